// Writes seeds for psys_fuzz: parameter files made by the mkpsys writer in
// both layouts and byte orders (first byte 2: read and run), and
// animated-texture blocks made by the mktex writer (first byte 1).
#include "mkpsys.h"
#include "mktex.h"

#include <cstdio>
#include <fstream>
#include <string>

namespace {

// The mode byte goes in front of the block because the fuzz target takes its first byte off to
// pick a reader. The result is the stream's state, so a path that cannot be opened gives false.
bool Save(const std::string& path, u8 mode, const std::vector<u8>& b) {
    std::ofstream out(path, std::ios::binary);
    out.put(char(mode));
    out.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
    return bool(out);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: psys_fuzz_seeds OUTDIR\n");
        return 1;
    }
    const std::string dir = argv[1];
    // Each text is built in two versions and two byte orders, so these three give 12 files, psys0
    // to psys11. The second text's particleLimit of 16 is under the 512 above which the target
    // skips the run.
    const char* texts[] = {
        "psys\nname sparks\nmass 1\ngravMul 1\nparticlesPerSec 240\nspeed 10\nlifespanMin 10\nlifespanMax "
        "40\n"
        "sizeBase 1\nrenderType bitmap\nuseRoll 1\nrollBaseSpeed 3\nemitterType cone\nemitter 0 0 0 0.5\n"
        "collisionType ground\ncollider 0\nelasticity 0.5\nuseColorRamp 1\ninterpType smooth\nnumColors 2\n"
        "node 0 1 0 0\nnode 1 0 0 1\ntexName !!sparks\n",
        "psys\nname csmoke\nmotionType gas\nmass 2\nbouyancy 0.5\nparticlesPerSec 60\ndPPS -10\nminPPS 0\n"
        "maxPPS 60\ntermCond emission\ntermVal 1\nlifespanMin 20\nlifespanMax 20\ndiffusion 1\n"
        "diffusionGrowth 2\nuseParticleLimit 1\nparticleLimit 16\nemitterType lineseg\n"
        "emitter 0 0 0 4 0 0 0 1 0 0 0.5\ncollisionType plane\ncollider 0 1 0 0 0 0\nuseSpeedComp 1\n"
        "speedCompCoef 0.1\nrandEmitVel 1\nrandEVVec 1 1 1\nuseLocalXform 1\nlocalRot 0 90 0\ntexName x!\n",
        ("psys\nname btimed\ntermCond timed\ntermVal 3\nmass 1\nparticlesPerSec 600\nlifespanMin 2\n"
         "lifespanMax 5\nemitterType directed\nemitter 0 0 0 0 1 0\n"),
    };
    int n = 0;
    for (const char* text : texts)
        for (const char* version : {"1.0b", "1.0"})
            for (bool big : {false, true}) {
                // Parsed afresh on every pass, so the version set below never carries over into
                // the next build.
                mkpsys::Desc d;
                mkpsys::Bytes b;
                std::string why;
                if (!mkpsys::Parse(text, &d, &why))
                    return std::fprintf(stderr, "psys_fuzz_seeds: %s\n", why.c_str()), 1;
                // Set after Parse, so the loop's version replaces whatever the parse left there.
                d.version = version;
                if (!mkpsys::Build(d, big, &b, &why))
                    return std::fprintf(stderr, "psys_fuzz_seeds: %s\n", why.c_str()), 1;
                // Mode 2 is even, which picks the parameter reader, and has bit 1 set, which makes
                // the target also run a set it accepts.
                if (!Save(dir + "/psys" + std::to_string(n++), 2, b)) return 1;
            }
    mktex::Raw1 raw;
    raw.width = raw.height = 8;
    raw.format = 8;
    raw.palFormat = 2;
    raw.frames.push_back(mktex::Frame{mktex::Bytes(32, 0x12), mktex::Bytes(32, 0x34)});
    mktex::AnimTex a;
    a.name = "flame";
    a.rows = 2;
    a.cols = 4;
    // Eight frames fill the grid exactly: 2 rows of 4 columns.
    a.frames = 8;
    a.animated = true;
    a.image = mktex::BuildRaw1(raw);
    mktex::Bytes b;
    std::string why;
    if (!mktex::BuildAnimTex(a, &b, &why))
        return std::fprintf(stderr, "psys_fuzz_seeds: %s\n", why.c_str()), 1;
    // Mode 1 is odd, so the target drops this byte and reads the rest as an animated-texture
    // block.
    if (!Save(dir + "/animtex0", 1, b)) return 1;
    // Here n is 12, the count of parameter files; the one added is animtex0, giving 13.
    std::printf("%d seeds\n", n + 1);
    return 0;
}
