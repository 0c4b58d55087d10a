/*
 * Logs what the engine does with an image, builds and maps images through the vdb tool, and gives
 * the tests a database to load and save. The Rec callbacks hand each call to the in-memory back
 * end and keep the position and the ranges in g_io, so a test clears g_io, loads or saves with
 * kRecordingMem and then reads the log. Rows are checked by a detour: the database is saved, and
 * the tool turns that image back into text.
 */
#include "support.h"

#include <sstream>

namespace vdbimg {

IoLog g_io;

namespace {

VDbErrorE RecOpen(void* p, u32 n, const void* loc, u8 bRead) {
    // Only the position restarts; counts and transfers keep growing until g_io is reset.
    g_io.pos = 0;
    g_io.opens++;
    return vdbiomemCallback.fOpen(p, n, loc, bRead);
}
VDbErrorE RecClose(void* p) {
    g_io.closes++;
    return vdbiomemCallback.fClose(p);
}
VDbErrorE RecRead(void* p, void* buf, u32 n, u32* got) {
    VDbErrorE err = vdbiomemCallback.fRead(p, buf, n, got);
    if (err == VDB_ERROR_BADARGUMENT && g_io.shortReads) {
        // What is left of the image, and no complaint.
        u32 left = 0;
        // With 10 bytes left and 24 wanted, ten single reads succeed and the eleventh fails; got
        // serves them as scratch and is then set to 10.
        while (left < n && vdbiomemCallback.fRead(p, static_cast<u8*>(buf) + left, 1, got) == VDB_ERROR_NONE)
            ++left;
        *got = left;
        err = VDB_ERROR_NONE;
    }
    g_io.transfers.push_back({g_io.pos, g_io.pos + *got, false});
    g_io.pos += *got;
    return err;
}
VDbErrorE RecWrite(void* p, const void* buf, u32 n, u32* done) {
    const VDbErrorE err = vdbiomemCallback.fWrite(p, buf, n, done);
    g_io.transfers.push_back({g_io.pos, g_io.pos + *done, false});
    g_io.pos += *done;
    return err;
}
VDbErrorE RecSeek(void* p, s32 off) {
    const VDbErrorE err = vdbiomemCallback.fSeek(p, off);
    if (err == VDB_ERROR_NONE) {
        // A negative offset works through unsigned wrap-around: position 100 and offset -20 give
        // 80.
        g_io.transfers.push_back({g_io.pos, u32(g_io.pos + off), true});
        g_io.pos += u32(off);
    }
    return err;
}

} // namespace

const VDbIOCallback_t kRecordingMem = {RecOpen,
                                       RecClose,
                                       RecRead,
                                       RecWrite,
                                       RecSeek,
                                       vdbiomemCallback.fPadding,
                                       vdbiomemCallback.internalDataSize};

Bytes Image(const std::string& text) {
    vdbtool::Database d;
    Bytes out;
    std::string err;
    EXPECT_TRUE(vdbtool::ParseText(text, &d, &err)) << err;
    EXPECT_TRUE(vdbtool::BuildImage(d, &out, &err)) << err;
    return out;
}

vdbtool::ImageMap Map(const Bytes& image) {
    vdbtool::ImageMap map;
    std::string err;
    EXPECT_TRUE(vdbtool::MapImage(image, &map, &err)) << err;
    return map;
}

void FlipByte(Bytes* pImage, size_t offset) {
    (*pImage)[offset] ^= 0x10;
}

void ImgTest::SetUp() {
    g_mem = MemLog{};
    g_io = IoLog{};
    ASSERT_EQ(VDbInit(nullptr), VDB_ERROR_NONE);
    ASSERT_EQ(VDbCreate(kDb, 0), VDB_ERROR_NONE);
    for (db = _vDbDatabaseList; db && db->dbRef != kDb; db = db->pNextDb) {
    }
    ASSERT_NE(db, nullptr);
}

void ImgTest::TearDown() {
    // A test that stopped early may have left a limit on. The count of live blocks means something
    // only after the shutdown has freed the engine's own.
    g_mem.failAfter = -1;
    VDbShutdown();
    EXPECT_EQ(g_mem.live, 0) << "heap blocks left allocated";
}

VDbErrorE ImgTest::Load(const Bytes& image, VDbLoadTypeE type, std::vector<u32> tables,
                        const VDbIOCallback_t* pIO) {
    Bytes copy = image;
    VDbIOMemSpecT spec = {copy.data(), 0, u32(copy.size()), 0};
    // An empty list becomes null, which loads all tables; only a real list gets the end mark.
    if (!tables.empty()) tables.push_back(VDB_LIST_END);
    return _VDbIOLoadDatabase(db, tables.empty() ? nullptr : tables.data(), &spec, type, pIO);
}

Bytes ImgTest::Save() {
    std::vector<VDbIOTblOff_t> dir(64);
    u32 n = 0;
    for (VDbTable_t* t = db->pTables; t; t = t->pNextTable)
        n += (t->tableFlags & 0x02) ? 1 : 0;
    // 24 bytes of header, 8 for each counted table's directory entry and 4 for the directory's
    // check come on top of the sections: 36 + 152 = 188 for the ten-row image of the format tests.
    // The size must be exact, as a save that leaves a byte of the buffer over fails.
    Bytes out(28 + 8 * n + _VDbIODatabaseSaveSize(db, dir.data()));
    VDbIOMemSpecT spec = {out.data(), 0, u32(out.size()), 0};
    EXPECT_EQ(_VDbIOSaveDatabase(db, &spec, &vdbiomemCallback), VDB_ERROR_NONE);
    return out;
}

std::vector<u32> ImgTest::TableRefs() const {
    std::vector<u32> refs;
    for (VDbTable_t* t = db->pTables; t; t = t->pNextTable)
        refs.push_back(t->tableRef);
    return refs;
}

std::vector<std::string> ImgTest::Rows(u32 ref) {
    vdbtool::Database d;
    std::string err;
    EXPECT_TRUE(vdbtool::ReadImage(Save(), &d, &err)) << err;
    std::vector<std::string> rows;
    for (const vdbtool::Table& t : d.tables) {
        if (t.ref != ref) continue;
        vdbtool::Database one;
        one.tables.push_back(t);
        std::istringstream in(vdbtool::FormatText(one));
        for (std::string line; std::getline(in, line);) {
            const size_t at = line.find_first_not_of(' ');
            if (at == std::string::npos) continue;
            // For a word with nothing after it, find gives npos, and the huge length is cut at the
            // line's end.
            const std::string word = line.substr(at, line.find(' ', at) - at);
            if (word == "row" || word == "deleted" || word == "spare") rows.push_back(line.substr(at));
        }
    }
    return rows;
}

VDbIndex_t* ImgTest::Index(u32 tableRef, u32 indexRef) {
    VDbTable_t* t = Table(tableRef);
    for (VDbIndex_t* i = t ? t->pIndexes : nullptr; i; i = i->pNextIndex)
        if (i->ref == indexRef) return i;
    return nullptr;
}

std::vector<u16> ImgTest::Walk(const VDbIndex_t* idx) {
    std::vector<u16> rows;
    // Starting from null gives the first node in index order.
    for (VDbIndexNode_t* n = _VDbIdxTreeMoveRight(&idx->idxTree, nullptr); n;
         n = _VDbIdxTreeMoveRight(&idx->idxTree, n))
        rows.push_back(u16(n->Data.Value));
    return rows;
}

} // namespace vdbimg
