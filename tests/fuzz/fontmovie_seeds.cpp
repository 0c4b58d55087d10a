// Writes seeds for font_fuzz (OUTDIR/font_fuzz: fonts from the mkfont
// writer, with and without kerning, an outline font) and movie_fuzz
// (OUTDIR/movie_fuzz: raw movies from the mkmovie writer).
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "mkfont.h"
#include "mkmovie.h"

namespace {

// Opening the stream makes the file but not its folder, so main creates both folders first; if
// that failed, it shows here as false.
bool Save(const std::string& path, const std::vector<u8>& b) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
    return bool(out);
}

// Builds one small font in memory for main to encode; kern and flags are all that differ between
// the seeds.
mkfont::Font Font(bool kern, u32 flags) {
    mkfont::Font f;
    f.flags = flags;
    f.descent = 12;
    f.sheetWidth = 16;
    f.sheetHeight = 8;
    // One byte for each pixel of the 16 by 8 sheet; each row repeats the values 0 to 15.
    f.pixels.assign(128, 0);
    for (u32 i = 0; i < 128; i++)
        f.pixels[i] = u8(i % 16);
    u32 codes[] = {5, 32, 33, 65, 66, 160, 8482};
    // The fourth value steps 0, 2, up to 12, inside the sheet's 16 columns, and the sixth runs
    // from -2 to 4, so negative, zero and positive values all occur.
    for (u32 i = 0; i < 7; i++)
        f.glyphs.push_back({codes[i], 2, 3, (i * 2) % 16, 0, s32(i) - 2, 1, -1});
    if (kern) {
        f.hasKern = true;
        // Both codes of each pair are among the glyphs above, and the amounts cover negative, zero
        // and positive.
        f.kerns = {{65, 66, -2}, {65, 65, 0}, {66, 65, 3}};
    }
    return f;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fontmovie_fuzz_seeds OUTDIR\n");
        return 1;
    }
    std::string out = argv[1];
    std::error_code ec;
    std::filesystem::create_directories(out + "/font_fuzz", ec);
    std::filesystem::create_directories(out + "/movie_fuzz", ec);
    int n = 0;
    // Four fonts: seed0 and seed1 without kerning, seed2 and seed3 with it, each pair with flags
    // 0x9 and then 0x4.
    for (bool kern : {false, true})
        for (u32 flags : {0x9u, 0x4u}) {
            mkfont::Bytes b;
            std::string why;
            if (!mkfont::Encode(Font(kern, flags), &b, &why) ||
                !Save(out + "/font_fuzz/seed" + std::to_string(n++), b)) {
                std::fprintf(stderr, "fontmovie_fuzz_seeds: %s\n", why.c_str());
                return 1;
            }
        }
    const char* movies[] = {
        "header 16 8 30000 1001 raw\nkey blocks 0\ninter blocks 1\ninter blocks 2\nkey blocks 3\n",
        "chunk SCHl 00010203\nheader 8 4 25 1 raw\nchunk SCDl 0405\nkey grey 40\nkey grey 200\n",
        "header 8 4 25 1 raw\nkey bars\ninter grey 9\nchunk MV0F 80\nchunk MADk 00\n",
    };
    // Numbering restarts, as the movies have their own folder.
    n = 0;
    for (const char* text : movies) {
        std::vector<mkmovie::Chunk> chunks;
        std::string why;
        if (!mkmovie::Parse(text, "", &chunks, &why) ||
            !Save(out + "/movie_fuzz/seed" + std::to_string(n++), mkmovie::Write(chunks))) {
            std::fprintf(stderr, "fontmovie_fuzz_seeds: %s\n", why.c_str());
            return 1;
        }
    }
    return 0;
}
