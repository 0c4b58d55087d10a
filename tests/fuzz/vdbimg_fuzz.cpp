// Fuzzes the database image loader with images of any shape, through the
// memory back end: a whole-database load, then appends of the same image
// onto what was loaded. Each image goes in as it is and, when the vdb tool
// can follow its structure, once more with its checks made sound, so that
// crafted contents get past the CRCs. Whatever a load accepts, the writer must give back
// as an image that loads again and saves to the same bytes. Seed images:
// `vdb build` over descriptions such as those of tests/vdbimg.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "Mem.h"
#include "V3DbInt.h"
#include "VDbIO.h"
#include "vdbimage.h"

// The heap manager under the database: plain blocks, and a refusal for
// sizes no image of fuzzer size can justify.
void* MemHAllocMem(u32, u32 iSize, u32, u32) {
    if (iSize > (16u << 20)) return nullptr;
    return std::aligned_alloc(16, (size_t(iSize) + 15) & ~size_t(15));
}
s32 MemFree(void* pAddr) {
    std::free(pAddr);
    return 0;
}
void* MemReallocMem(void*, u32, u32, u32) {
    return nullptr;
}

namespace {

using Bytes = std::vector<u8>;

void Check(bool ok) {
    if (!ok) std::abort();
}

VDbDatabase_t* Create(u32 ref) {
    Check(VDbCreate(ref, 0) == VDB_ERROR_NONE);
    VDbDatabase_t* db = _vDbDatabaseList;
    while (db->dbRef != ref)
        db = db->pNextDb;
    return db;
}

VDbErrorE Load(VDbDatabase_t* db, const Bytes& image, VDbLoadTypeE type) {
    Bytes copy = image;
    VDbIOMemSpecT spec = {copy.data(), 0, u32(copy.size()), 0};
    return _VDbIOLoadDatabase(db, nullptr, &spec, type, &vdbiomemCallback);
}

Bytes Save(VDbDatabase_t* db) {
    std::vector<VDbIOTblOff_t> dir(256);
    u32 n = 0;
    for (VDbTable_t* t = db->pTables; t; t = t->pNextTable)
        n += (t->tableFlags & VDB_TBLFLAG_PERSISTENT) ? 1 : 0;
    Check(n <= dir.size());
    Bytes out(28 + 8 * n + _VDbIODatabaseSaveSize(db, dir.data()));
    VDbIOMemSpecT spec = {out.data(), 0, u32(out.size()), 0};
    const VDbErrorE err = _VDbIOSaveDatabase(db, &spec, &vdbiomemCallback);
    // A filter the image cannot hold is refused before anything is written.
    Check(err == VDB_ERROR_NONE || err == VDB_ERROR_BADARGUMENT);
    return err == VDB_ERROR_NONE ? out : Bytes();
}

void LoadAll(const Bytes& image) {
    Check(VDbInit(nullptr) == VDB_ERROR_NONE);
    VDbDatabase_t* db = Create(FourCC('f', 'u', 'z', 'z'));
    if (Load(db, image, VDB_LOADTYPE_REPLACE) == VDB_ERROR_NONE) {
        const Bytes saved = Save(db);
        if (!saved.empty()) {
            VDbDatabase_t* again = Create(FourCC('a', 'g', 'i', 'n'));
            Check(Load(again, saved, VDB_LOADTYPE_REPLACE) == VDB_ERROR_NONE);
            Check(Save(again) == saved);
        }
    }
    Load(db, image, VDB_LOADTYPE_TABLEAPPEND);
    Load(db, image, VDB_LOADTYPE_TABLEREPLACE);
    Save(db);
    VDbShutdown();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Bytes image(data, data + size);
    LoadAll(image);
    vdbtool::ImageMap map;
    if (vdbtool::MapImage(image, &map, nullptr)) {
        vdbtool::FixChecks(&image, map);
        LoadAll(image);
        vdbtool::Database described; // the tool's dump gives back its bytes or refuses
        vdbtool::ReadImage(image, &described, nullptr);
    }
    return 0;
}
