// mktrack: writes a stadium oval or a road course (tk_phys.dat, track.obj),
// or describes a track file entry.
#include <cstdio>
#include <string>
#include <vector>

#include "mktracklib.h"
#include "mktrackrender.h"
#include "terflib.h"

// Runs the track builder from the command line. With info it takes one entry out of a track file,
// decodes it and prints a summary. Otherwise it parses shape options, builds the track in memory
// and writes files to a folder; with render in front, the built track is first turned into a
// render model, and that is written instead. Failures go to stderr with exit code 1.
static int Usage() {
    std::fprintf(
        stderr, "usage: mktrack --oval [--straight FT --radius FT --width FT --bank DEG --clockwise --lights "
                "--shadow] -o DIR\n"
                "       mktrack --road \"X,Y,R ...\" [--width FT --clockwise --lights --shadow] -o DIR\n"
                "       mktrack info FILE [INDEX]\n"
                "       mktrack render (--oval|--road) [shape options] -o DIR\n");
    return 1;
}

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) return Usage();
    std::string why;
    if (args[0] == "info") {
        if (args.size() < 2 || args.size() > 3) return Usage();
        u32 index = 0;
        if (args.size() == 3) {
            char* end = nullptr;
            const unsigned long v = std::strtoul(args[2].c_str(), &end, 10);
            // *end catches trailing text such as "3x". "-1" wraps to a value far above 0xFFFF and
            // fails on the limit.
            if (args[2].empty() || *end != '\0' || v > 0xFFFF) {
                std::fprintf(stderr, "mktrack: bad index %s\n", args[2].c_str());
                return 1;
            }
            index = u32(v);
        }
        terf::Bytes file, entry;
        if (!terf::ReadFile(args[1], &file, &why)) {
            std::fprintf(stderr, "mktrack: %s\n", why.c_str());
            return 1;
        }
        if (!terf::Extract(file, index, &entry, &why)) {
            std::fprintf(stderr, "mktrack: %s: entry %u: %s\n", args[1].c_str(), index, why.c_str());
            return 1;
        }
        // d owns the memory that d.hdr points into, so it has to live until Info has returned.
        mktrack::Decoded d;
        if (!mktrack::Decode(entry, false, &d, &why)) {
            std::fprintf(stderr, "mktrack: %s: entry %u refused: %s\n", args[1].c_str(), index, why.c_str());
            return 1;
        }
        std::fputs(mktrack::Info(d.hdr).c_str(), stdout);
        return 0;
    }
    const bool render = args[0] == "render";
    // The word is dropped so that ParseOptions sees the same list as for a plain build; it would
    // refuse render as an unknown option.
    if (render) args.erase(args.begin());
    mktrack::Options o;
    std::string dir;
    if (!mktrack::ParseOptions(args, &o, &dir, &why)) {
        std::fprintf(stderr, "mktrack: %s\n", why.c_str());
        return Usage();
    }
    if (dir.empty()) {
        std::fprintf(stderr, "mktrack: give -o DIR\n");
        return 1;
    }
    mktrack::Track t;
    if (render) {
        mkmodel::Model m;
        // The calls run in this order and stop at the first failure, so why holds the reason of
        // the call that failed.
        if (!mktrack::Build(o, &t, &why) || !mktrack::BuildRender(o, t, &m, &why) ||
            !mktrack::WriteRender(dir, m, &why)) {
            std::fprintf(stderr, "mktrack: %s\n", why.c_str());
            return 1;
        }
        std::printf("%s/tk_rend.dat: %zu chunks\n", dir.c_str(), m.chunks.size());
        return 0;
    }
    if (!mktrack::Build(o, &t, &why) || !mktrack::WriteFiles(dir, t, &why)) {
        std::fprintf(stderr, "mktrack: %s\n", why.c_str());
        return 1;
    }
    std::printf("%s: reference line %.3f ft, arc-length fit error at most %.4f ft\n", dir.c_str(),
                double(t.referenceLength), double(t.fitErrorBound));
    return 0;
}
