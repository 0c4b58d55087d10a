// Writes the track file fuzz target's seeds: mktrack's ovals (flat, banked,
// clockwise, with lights and shadow) and road courses, and hand-made entries
// (one pace line and no fast lines, lines of 3 and 4 segments, node lists
// of 1 and 2, no-data marks):
//   ptrack_fuzz_seeds OUTDIR
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "mktracklib.h"
#include "track_fixture.h"

namespace {

bool Write(const std::filesystem::path& dir, const std::string& name, const std::vector<u8>& bytes) {
    std::filesystem::create_directories(dir);
    std::ofstream f(dir / name, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(f);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: ptrack_fuzz_seeds OUTDIR\n");
        return 1;
    }
    const std::filesystem::path out = argv[1];
    const std::vector<std::vector<std::string>> shapes = {
        {"--oval", "--straight", "400", "--radius", "200", "--width", "40"},
        {"--oval", "--bank", "24", "--clockwise", "--lights", "--shadow"},
        {"--road", "0,0,150 2400,0,200 2400,1600,150 1200,700,200 0,1600,150", "--width", "45"},
        {"--road", "0,0,200 3200,0,250 3200,2400,200 0,2400,250", "--clockwise", "--lights"},
    };
    bool ok = true;
    for (size_t i = 0; i < shapes.size(); ++i) {
        mktrack::Options o;
        std::string dir, why;
        mktrack::Track t;
        if (!mktrack::ParseOptions(shapes[i], &o, &dir, &why) || !mktrack::Build(o, &t, &why)) {
            std::fprintf(stderr, "ptrack_fuzz_seeds: shape %zu: %s\n", i, why.c_str());
            return 1;
        }
        ok = ok && Write(out, "mktrack_" + std::to_string(i), t.entry);
    }
    tracktest::Maker one;
    one.Build();
    ok = ok && Write(out, "one_pace_line", one.Bytes());
    tracktest::Maker two;
    two.pace = {{3, {1, 2}}};
    two.fast = {{4, {0, 0, 0, 0, 2}}};
    two.numLights = 2;
    two.numOut = 1;
    two.closed = true;
    two.Build();
    two.inOuts[22] = PTRACK_NO_DATA;
    two.inner[0] = PTRACK_NO_DATA;
    ok = ok && Write(out, "lines_3_4", two.Bytes());
    if (!ok) std::fprintf(stderr, "ptrack_fuzz_seeds: cannot write %s\n", argv[1]);
    return ok ? 0 : 1;
}
