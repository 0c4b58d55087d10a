// Writes the physics archive fuzz seeds: every fixture shape of the reader's
// tests, in file versions 1 and 2. Usage: qkarchive_fuzz_seeds OUTDIR
#include <cstdio>
#include <string>

#include "../physics/archive_builder.h"

using namespace archivetest;

namespace {

bool Save(const std::string& path, const std::vector<u8>& b) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(b.data(), 1, b.size(), f) == b.size();
    return std::fclose(f) == 0 && ok;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: qkarchive_fuzz_seeds OUTDIR\n");
        return 1;
    }
    const std::string dir = argv[1];
    for (u32 version : {1u, 2u}) {
        const std::string v = "_v" + std::to_string(version);
        // Every volume type.
        Writer vols(version);
        vols.FileHeader();
        for (u32 t = 1; t <= 5; ++t)
            vols.Volume(t, t, t);
        vols.End();
        // Two parts with a joint and a drive, an assembly before its
        // definition, a culling table.
        for (u32 form = 0; form < 2; ++form) {
            Writer w(version);
            w.FileHeader();
            DefinitionSpec d;
            d.cull = 50;
            d.volumes = {10, 11};
            d.joints = {{0, 1}};
            d.drives = {{1, 0}};
            AssemblySpec a;
            a.cull = 50;
            a.descVer = a.objVer = a.partVer = form ? 1 : 2;
            a.jointRefs = {{3000, 3001}};
            a.driveRefs = {{3001, 3000}};
            AssemblyRecord(w, d, a);
            Definition(w, d);
            w.Volume(10, 1);
            w.Volume(11, 4);
            w.BitTable(50, 4, 4, {0x8421}, 1);
            w.End();
            if (!Save(dir + "/twopart" + (form ? "_first" : "") + v, w.bytes)) return 1;
        }
        // A symmetric 4x4 culling table and a box part.
        Writer c(version);
        c.FileHeader();
        c.BitTable(1, 4, 4, {0x1248 | 0x8421}, 1);
        c.Volume(2, 4);
        DefinitionSpec d;
        d.id = 3;
        d.cull = 1;
        d.volumes = {2};
        Definition(c, d);
        c.End();
        // An aggregate volume before its mapped array of mixed volumes.
        Writer agg(version);
        agg.FileHeader();
        agg.Volume(1, 6, 0, 2);
        agg.MappedArray(2, {1, 2, 3, 4, 5});
        agg.End();
        if (!Save(dir + "/mapped" + v, agg.bytes)) return 1;
        if (!Save(dir + "/volumes" + v, vols.bytes) || !Save(dir + "/boxpart" + v, c.bytes)) return 1;
    }
    return 0;
}
