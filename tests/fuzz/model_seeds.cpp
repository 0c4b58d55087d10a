// Writes seeds for model_fuzz: model resources made by the mkmodel writer
// from the model tests' descriptions.
#include "mkcar.h"
#include "mkmodel.h"
#include "modelfixtures.h"

#include <cstdio>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: model_fuzz_seeds OUTDIR\n");
        return 1;
    }
    // Two full descriptions, then a small text for the edges: an Anim chunk with no data, one of
    // three bytes, and a Geom chunk with just a version and flags.
    const char* texts[] = {
        kFullModel, kCubeModel,
        "model\nchunk Anim empty\nchunk Anim\nhex 0a0b0c\nchunk Geom version 1\nflags 0\n"};
    int n = 0;
    for (const char* text : texts) {
        mkmodel::Model m;
        mkmodel::Bytes b;
        std::string why;
        // Build runs only if Parse succeeded, and both report into the same string, so the message
        // belongs to whichever step failed.
        if (!mkmodel::Parse(text, &m, &why) || !mkmodel::Build(m, &b, &why)) {
            std::fprintf(stderr, "model_fuzz_seeds: %s\n", why.c_str());
            return 1;
        }
        // n runs on through both loops: the texts become model0 to model2 and the car's levels
        // start at model3, so no seed overwrites another.
        std::ofstream out(std::string(argv[1]) + "/model" + std::to_string(n++), std::ios::binary);
        out.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
        if (!out) return 1;
    }
    // The sample car's five levels.
    for (s32 level = 0; level < mkcar::CAR_LEVELS; level++) {
        mkmodel::Bytes b;
        std::string why;
        // Every level comes from the same default car description; only the level number differs.
        if (!mkcar::BuildLevel(mkcar::CarDesc{}, level, &b, &why)) {
            std::fprintf(stderr, "model_fuzz_seeds: %s\n", why.c_str());
            return 1;
        }
        std::ofstream out(std::string(argv[1]) + "/model" + std::to_string(n++), std::ios::binary);
        out.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
        if (!out) return 1;
    }
    std::printf("%d seeds\n", n);
    return 0;
}
