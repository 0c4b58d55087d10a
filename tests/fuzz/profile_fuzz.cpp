// Fuzzes the profile image load: arbitrary bytes as a profile image into the
// sample game database, then the change check, a size measurement and a
// save. A load may refuse the bytes or take them; either way no table outside
// the save tables (BATS) may change, and the save must give exactly the
// measured number of bytes. Built with FUZZ_SEED_WRITER it is instead
// profile_fuzz_seeds OUTDIR, which saves the sample database's profile image
// (DbUserFileSave) as the seed.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "V3Db.h"
#include "V3DbStmt.h"
#include "VDbExt.h"
#include "VDbIO.h"
#include "db/dbuserfile.h"
#include "db/dbutil.h"
#include "fuzz_sampledb.h"
#include "terflib.h"
#include "vdbimage.h"

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

std::vector<u32> s_others; // every table outside BATS
u32 s_othersCrc = 0;

u32 OthersCrc() {
    u32 crc = 0;
    Check(VDbInfoGetDataEquivalenceCRC(DB_GAME, s_others.data(), u32(s_others.size()), 0, &crc) ==
          VDB_ERROR_NONE);
    return crc;
}

void Up() {
    const vdbtool::Database desc = FuzzStartSampleDb();

    u32 save[DBUSERFILE_MAX_TABLES];
    const u32 n = _DbUserFileGetSaveTables(save, DBUSERFILE_MAX_TABLES, 0);
    Check(n > 0);
    for (const vdbtool::Table& t : desc.tables) {
        bool inBats = false;
        for (u32 i = 0; i < n; ++i)
            inBats |= save[i] == t.ref;
        if (!inBats) s_others.push_back(t.ref);
    }
    s_othersCrc = OthersCrc();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool s_bUp = false;
    if (!s_bUp) {
        Up();
        s_bUp = true;
    }
    if (size > (1u << 20)) return 0;
    std::vector<u8> bytes(data, data + size);
    VDbIOMemSpecT spec = {bytes.data(), 0, u32(bytes.size()), 0};
    DbUserFileLoad(&spec, &vdbiomemCallback);
    Check(OthersCrc() == s_othersCrc);

    DbUserFileCalculateCRC(DbUserFileGetFile(), 0);
    const u32 measured = DbUserFileGetSize();
    std::vector<u8> image(measured);
    VDbIOMemSpecT out = {image.data(), 0, measured, 0};
    Check(DbUserFileSave(&out, &vdbiomemCallback) == VDB_ERROR_NONE);
    Check(vdbtool::VerifyImage(image).empty());
    return 0;
}

#if defined(FUZZ_SEED_WRITER)
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: profile_fuzz_seeds OUTDIR\n");
        return 1;
    }
    Up();
    DbUserFileCalculateCRC(DbUserFileGetFile(), 0);
    std::vector<u8> image(DbUserFileGetSize());
    VDbIOMemSpecT out = {image.data(), 0, u32(image.size()), 0};
    Check(DbUserFileSave(&out, &vdbiomemCallback) == VDB_ERROR_NONE);
    Check(terf::WriteFile(std::string(argv[1]) + "/profile0", image));
    return 0;
}
#endif
