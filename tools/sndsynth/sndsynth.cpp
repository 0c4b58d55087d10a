// sndsynth DESC.txt -o OUT.wav: renders a sound description to a WAV file.
#include "sndsynthlib.h"
#include "toolfile.h"

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 4 || std::string(argv[2]) != "-o") {
        std::fprintf(stderr, "usage: sndsynth DESC.txt -o OUT.wav\n");
        return 1;
    }
    std::string text, why;
    if (!toolfile::Read(argv[1], &text, &why)) {
        std::fprintf(stderr, "sndsynth: %s\n", why.c_str());
        return 1;
    }
    sndsynth::Sound sound;
    if (!sndsynth::Render(text, &sound, &why)) {
        std::fprintf(stderr, "sndsynth: %s: %s\n", argv[1], why.c_str());
        return 1;
    }
    // The WAV is built only once the description has rendered, so a bad description leaves an
    // existing output file untouched.
    const std::vector<u8> wav = sndsynth::WavBytes(sound);
    std::ofstream f(argv[3], std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(wav.data()), std::streamsize(wav.size()));
    // A failed open already puts the stream in a failed state and the write then does nothing, so
    // this one test reports both.
    if (!f) {
        std::fprintf(stderr, "sndsynth: cannot write %s\n", argv[3]);
        return 1;
    }
    return 0;
}
