// Seeds of anim_fuzz made by the mkanim writer: plain, bit-packed and
// per-state files, both containers and a skeleton.
#include "mkanim.h"

#include <cstdio>
#include <fstream>
#include <string>

namespace {

// Builds three animation files in memory from text descriptions, wraps those same bytes in each
// container format, adds one skeleton and saves every result under the output directory. All three
// descriptions are parsed and built before the first write, so a bad one ends the run with no seed
// on disk. Later failures only clear a flag: the remaining seeds are still attempted, and the exit
// status tells the outcome.
const char* const kFile0 =
    "joints 3\nmirror 0 2 1\ncompressed 12\nstate 1\nanim 0\nanim 1\n"
    "trans 0x8000 2 0xFFFF 0 0xFFFF plugin trans 1 4 0.5 0 2\nstate 2\nanim 2\n"
    "seq 32 0 : 0 1 2 3 0x8001\nseq 16 0 : 0x8002 3 2 0x8003 1 0x8000\nseq 24 5 : 1 0xC000 2 0xD001 0x0042 3 "
    "0 0x8001\n"
    "frame : 0 0 0 1000 2000 3000 -4000 -5000 -6000\nframe hip 256 root 4096 0 0 : 8000 -8000 16000 1 2 3 4 "
    "5 6\n"
    "frame ext 0xA8 : 16000 -16000 32000 7 8 9 10 11 12\nframe : -16000 16000 -32000 0 0 0 0 0 0\n";
const char* const kFile1 =
    "joints 2\ntable\nstate 1\nanim 0 plugin std 1 2 3 4\nstate 0x4003 plugin raw 9 1 2\nanim 1\n"
    "trans 2 1 0xFFFF 0 0xFFFF plugin trans 3 0 0.5 0 1\n"
    "seq 16 0 : 0 1 0x8001\nseq 16 4 : 1 0 1 0 0x8004 0x1FFF 0xFFFF 0x8000\nframe : 1 2 3 4 5 6\nframe : 6 5 "
    "4 3 2 1\n";
const char* const kFile2 =
    "joints 1\ncompressed 8\nperstate\nstate 1\nanim 0\nstate 2\nanim 0\nseq 16 0 : 0 1 0x8001\n"
    "frame group 0 : 1 2 3\nframe group 0 : 3 2 1\nframe group 1 : 4 5 6\n";
const char* const kFiles[] = {kFile0, kFile1, kFile2};

// A path that cannot be opened comes back as false too: the failed open sets the stream's fail
// bit, the write then does nothing, and the stream converts to false.
bool Save(const std::string& path, const mkanim::Bytes& b) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
    return bool(f);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: anim_fuzz_seeds OUTDIR\n");
        return 1;
    }
    const std::string dir = argv[1];
    std::vector<mkanim::Bytes> files;
    std::string why;
    for (const char* text : kFiles) {
        mkanim::File f;
        mkanim::Bytes b;
        if (!mkanim::Parse(text, &f, &why) || !mkanim::Build(f, &b, &why)) {
            std::fprintf(stderr, "anim_fuzz_seeds: %s\n", why.c_str());
            return 1;
        }
        files.push_back(b);
    }
    bool ok = true;
    // &= does not short-circuit, so each file is attempted even after an earlier save failed.
    for (size_t i = 0; i < files.size(); i++)
        ok &= Save(dir + "/file" + std::to_string(i), files[i]);
    mkanim::Bytes big;
    // Here && does short-circuit: a container that fails to build is not saved.
    ok &= mkanim::BuildBig(false, files, 0, &big, &why) && Save(dir + "/big_old", big);
    ok &= mkanim::BuildBig(true, files, 252, &big, &why) && Save(dir + "/big_new", big);
    mkanim::Skel s;
    mkanim::Bytes skel;
    ok &= mkanim::ParseSkel("joint hips - 0 0 1\njoint spine hips 0 0 1\njoint head spine 0 0 1\n"
                            "joint larm spine 1 0 0\njoint rarm spine -1 0 0\njoint leg hips 0 0 -1\n",
                            &s, &why) &&
          mkanim::BuildSkel(s, &skel, &why) && Save(dir + "/skel", skel);
    if (!ok) std::fprintf(stderr, "anim_fuzz_seeds: cannot write the seeds\n");
    return ok ? 0 : 1;
}
