// Tables: column placement, packed values, row slots, inserts, on-demand
// storage, blob text and the table-to-table copy.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "Mem.h"
#include "vdb_fixture.h"

namespace vdbtest {
namespace {

constexpr u32 A = FourCC('A', 'A', 'A', 'A');
constexpr u32 B = FourCC('B', 'B', 'B', 'B');
constexpr u32 C = FourCC('C', 'C', 'C', 'C');
constexpr u32 D = FourCC('D', 'D', 'D', 'D');
constexpr u32 E = FourCC('E', 'E', 'E', 'E');

using TableTest = VDbTest;

// Offsets are in bits, and the row is rounded up to whole 32-bit words after one bit is added for
// the delete flag. In the last case D takes bits 0 to 31, C 32 to 47, E 48 to 63, B 64 to 87 and A
// 88 to 90; the flag makes 92 bits, hence 12 bytes.
TEST_F(TableTest, ColumnPlacementAndRowSize) {
    struct Case {
        const char* name;
        std::vector<VDbColDef_t> cols;
        std::vector<std::pair<u32, u32>> offsets; // ref -> bit
        u32 rowSize;
    } cases[] = {
        {"8, 32 and 5 bits",
         {Col(VDB_COLTYPE_UINT, C, 8), Col(VDB_COLTYPE_UINT, A, 32), Col(VDB_COLTYPE_INT, B, 5)},
         {{A, 0}, {C, 32}, {B, 40}},
         8},
        {"one bit", {Col(VDB_COLTYPE_UINT, A, 1)}, {{A, 0}}, 4},
        {"32 bits need a second word for the delete flag", {Col(VDB_COLTYPE_FLOAT, A, 32)}, {{A, 0}}, 8},
        {"31 bits fit one word", {Col(VDB_COLTYPE_UINT, A, 31)}, {{A, 0}}, 4},
        {"groups: 32, 16, whole bytes, then bits",
         {Col(VDB_COLTYPE_UINT, A, 3), Col(VDB_COLTYPE_STRING, B, 24), Col(VDB_COLTYPE_UINT, C, 16),
          Col(VDB_COLTYPE_FLOAT, D, 32), Col(VDB_COLTYPE_INT, E, 16)},
         {{D, 0}, {C, 32}, {E, 48}, {B, 64}, {A, 88}},
         12},
    };
    for (const Case& c : cases) {
        VDbTable_t* t = MakeTable(c.cols, 3);
        ASSERT_NE(t, nullptr) << c.name;
        EXPECT_EQ(t->rowSize, c.rowSize) << c.name;
        // The flag is the very last bit of the row, not the bit after the last column: an 8-byte
        // row has it at bit 63.
        EXPECT_EQ(t->delFlagOffset, c.rowSize * 8 - 1) << c.name;
        for (u32 i = 1; i < t->colCount; ++i)
            EXPECT_LT(t->ColDefList[i - 1].ref, t->ColDefList[i].ref) << c.name;
        for (auto [ref, bit] : c.offsets)
            EXPECT_EQ(t->ColDefList[_VDbTblResolveColRef(t, ref)]._offset, bit) << c.name;
        ASSERT_EQ(_VDbTblDestroy(t), VDB_ERROR_NONE);
    }
}

TEST_F(TableTest, DefinitionsTheTableRefuses) {
    std::vector<VDbColDef_t> many;
    for (u32 i = 0; i < 254; ++i)
        many.push_back(Col(VDB_COLTYPE_UINT, 1000 + i, 1));
    many.push_back(EndCol());
    VDbTable_t* t = nullptr;
    ASSERT_EQ(_VDbTblCreate(&db, kTbl, many.data(), 2, 0, &t), VDB_ERROR_NONE);
    EXPECT_EQ(t->colCount, 254);
    // The old end marker becomes a column and a new marker follows, which makes 255 columns, one
    // more than the limit.
    many.back() = Col(VDB_COLTYPE_UINT, 5000, 1);
    many.push_back(EndCol());
    EXPECT_EQ(_VDbTblCreate(&db, kTbl + 1, many.data(), 2, 0, &t), VDB_ERROR_EXCEEDED);

    struct Case {
        VDbColDef_t def;
        VDbErrorE err;
    } cases[] = {
        {Col(VDB_COLTYPE_UINT, 254, 8), VDB_ERROR_BADARGUMENT}, // a position, not a reference
        {Col(VDB_COLTYPE_INT, A, 0), VDB_ERROR_BADARGUMENT},
        {Col(VDB_COLTYPE_UINT, A, 33), VDB_ERROR_BADARGUMENT},
        {Col(VDB_COLTYPE_FLOAT, A, 16), VDB_ERROR_BADARGUMENT},
        {Col(VDB_COLTYPE_STRING, A, 12), VDB_ERROR_BADARGUMENT},
        {Col(VDB_COLTYPE_VARSTRING8, A, 8), VDB_ERROR_BADARGUMENT},
        {Col(VDB_COLTYPE_RANGEINT, A, 32), VDB_ERROR_BADARGUMENT},
        {Col(VDB_COLTYPE_BINARY, A, 0xFFFFFFF8), VDB_ERROR_BADARGUMENT}, // the delete flag's offset overflows
    };
    for (const Case& c : cases) {
        VDbColDef_t defs[] = {c.def, EndCol()};
        EXPECT_EQ(_VDbTblCreate(&db, kTbl + 2, defs, 2, 0, &t), c.err) << c.def.eType << "/" << c.def.size;
    }
    // The 254-column table is the one entry, so a second one, linked before or after it, would
    // make this pointer non-null.
    EXPECT_EQ(db.pTables->pNextTable, nullptr) << "no refused table is listed";
}

TEST_F(TableTest, AllocationFailuresLeaveNoTable) {
    const VDbColDef_t defs[] = {Col(VDB_COLTYPE_UINT, A, 8), EndCol()};
    VDbTable_t* t = nullptr;
    // A limit of 0 fails the first allocation; 1 lets the record through and fails the rows. In
    // the second case the record must be freed again, or tear-down finds a live block.
    for (s32 fail : {0, 1}) { // the record, then the rows
        g_mem.failAfter = fail;
        EXPECT_EQ(_VDbTblCreate(&db, kTbl, defs, 10, 0, &t), VDB_ERROR_NOMEM);
        EXPECT_EQ(db.pTables, nullptr);
    }
}

TEST_F(TableTest, ColumnReferencesAndPositions) {
    const u32 X = FourCC('X', 'X', 'X', 'X');
    VDbTable_t* t =
        MakeTable({Col(VDB_COLTYPE_UINT, C, 8), Col(VDB_COLTYPE_UINT, A, 8), Col(VDB_COLTYPE_UINT, B, 8)}, 1);
    // Values up to 254 are positions in the sorted list and 255 means no such column: 2 gives the
    // third column, while 3 is past the end of three columns.
    struct Case {
        u32 ref;
        u8 pos;
    } cases[] = {{A, 0}, {B, 1}, {C, 2}, {X, 255}, {0, 0}, {2, 2}, {3, 255}, {254, 255}};
    for (const Case& c : cases)
        EXPECT_EQ(_VDbTblResolveColRef(t, c.ref), c.pos) << c.ref;

    // A first column with reference 65535 is not searched by reference.
    VDbTable_t* h = MakeTable({Col(VDB_COLTYPE_UINT, 65535, 8), Col(VDB_COLTYPE_UINT, A, 8)}, 1, kTbl + 1);
    EXPECT_EQ(_VDbTblResolveColRef(h, 65535), 255);
    EXPECT_EQ(_VDbTblResolveColRef(h, A), 1);
}

TEST_F(TableTest, BitFieldsStraddleBytesAndKeepTheirNeighbours) {
    struct Case {
        // Only the low bits of value that fit the field are stored, and with sign set the field's
        // top bit is copied upwards on reading. 0x1BEEF in 16 bits comes back as 0xBEEF; 0x1D in 5
        // bits is 11101, so it reads as -3 signed and 29 unsigned.
        u32 offset, bits, value;
        bool sign;
        u32 read;
    } cases[] = {
        {0, 32, 0xDEADBEEF, false, 0xDEADBEEF},
        {7, 32, 0x80000001, false, 0x80000001}, // five bytes
        {30, 5, 0x1D, true, 0xFFFFFFFD},        // -3 across a word boundary
        {30, 5, 0x1D, false, 29},
        {3, 1, 1, true, 0xFFFFFFFF},
        {12, 12, 0xFFFFF800, true, 0xFFFFF800},
        {12, 12, 0xFFFFF800, false, 0x800},
        {4, 16, 0x1BEEF, false, 0xBEEF},      // three bytes
        {4, 28, 0x8765432, true, 0xF8765432}, // four bytes, not on a byte
        {16, 16, 0x8001, true, 0xFFFF8001},   // whole bytes
        {40, 8, 0x7F, true, 0x7F},
    };
    for (const Case& c : cases) {
        u8 row[12];
        memset(row, 0xA5, sizeof(row));
        _VDbDataSetBitData(row, c.offset, c.bits, c.value);
        u32 v = 0;
        _VDbDataGetBitData(row, c.offset, c.bits, &v, c.sign);
        EXPECT_EQ(v, c.read) << c.offset << "/" << c.bits;
        // Each bit of the 96 outside the field is read back singly and must still carry the
        // pattern. Bits count from the top of each byte: bit 8 is the highest bit of byte 1 and
        // must be 1.
        for (u32 bit = 0; bit < 96; ++bit) {
            if (bit >= c.offset && bit < c.offset + c.bits) continue;
            u32 b;
            _VDbDataGetBitData(row, bit, 1, &b, 0);
            ASSERT_EQ(b, (0xA5u >> (7 - bit % 8)) & 1) << "bit " << bit << " of case " << c.offset;
        }
    }
}

TEST_F(TableTest, IntegersReadSignExtendedOrUnsigned) {
    VDbTable_t* t =
        MakeTable({Col(VDB_COLTYPE_INT, A, 5), Col(VDB_COLTYPE_UINT, B, 5), Col(VDB_COLTYPE_INT, C, 32)}, 2);
    // Both 5-bit columns store the same bits, 11101; only the column type decides between -3 and
    // 29 on reading.
    ASSERT_EQ(Insert(t, {N(A, u32(-3)), N(B, u32(-3)), N(C, 0x80000000)}), VDB_ERROR_NONE);
    EXPECT_EQ(s32(Get(t, 0, A)), -3);
    EXPECT_EQ(Get(t, 0, B), 29u);
    EXPECT_EQ(Get(t, 0, C), 0x80000000u);
}

TEST_F(TableTest, TextIsCutAtTheColumnWidth) {
    VDbTable_t* t = MakeTable({Col(VDB_COLTYPE_STRING, A, 32), Col(VDB_COLTYPE_UINT, B, 8)}, 2);
    // Four of the eight letters fit in 32 bits. B is all ones, so a fifth letter or a terminator
    // written past A would change it.
    ASSERT_EQ(Insert(t, {S(A, "abcdefgh"), N(B, 0xFF)}), VDB_ERROR_NONE);
    ASSERT_EQ(Insert(t, {S(A, "xy"), N(B, 0x11)}), VDB_ERROR_NONE);
    const u8* row0 = _VDbTblRow(t, 0);
    EXPECT_EQ(memcmp(row0, "abcd", 4), 0) << "stored without terminator";
    EXPECT_EQ(row0[4], 0xFF) << "the next column is untouched";
    EXPECT_EQ(GetText(t, 0, A), "abcd");
    EXPECT_EQ(memcmp(_VDbTblRow(t, 1), "xy\0\0", 4), 0);
    EXPECT_EQ(GetText(t, 1, A), "xy");

    char buf[8];
    // The fill is not zero, so the read must write its own terminator. A text buffer therefore
    // needs one byte more than the column, here five.
    memset(buf, 0x7E, sizeof(buf));
    VDbColLiteral_t full[3] = {};
    full[0].uData.stringData = buf;
    _VDbTblGetFullRow(t, 0, full);
    EXPECT_STREQ(buf, "abcd");
    EXPECT_EQ(full[0].colRef, A);
    EXPECT_EQ(full[1].colRef, B);
    EXPECT_EQ(full[1].uData.uintData, 0xFFu);
    EXPECT_EQ(full[2].colRef, VDB_LIST_END);
}

TEST_F(TableTest, DeletedRowsAreReusedLastDeletedFirst) {
    VDbTable_t* t = MakeTable({Col(VDB_COLTYPE_UINT, A, 16)}, 10);
    for (u32 i = 0; i < 10; ++i)
        ASSERT_EQ(Insert(t, {N(A, i)}), VDB_ERROR_NONE);
    // Deleted rows form a list with the newest at its head: after 3 and 7 the head is 7, which
    // links on to 3. Inserts take the head first, so 100 lands in row 7 and 101 in row 3.
    Delete(t, 3);
    Delete(t, 7);
    EXPECT_EQ(t->deleteCount, 2);
    EXPECT_TRUE(_VDbTblRowIsDeleted(t, 3));
    EXPECT_EQ(t->rowDeleted, 7);
    VDbReturn_t ret{};
    ASSERT_EQ(Insert(t, {N(A, 100)}, &ret), VDB_ERROR_NONE);
    EXPECT_EQ(ret.rowsAffected, 1);
    ASSERT_EQ(Insert(t, {N(A, 101)}), VDB_ERROR_NONE);
    EXPECT_EQ(Get(t, 7, A), 100u);
    EXPECT_EQ(Get(t, 3, A), 101u);
    EXPECT_FALSE(_VDbTblRowIsDeleted(t, 3));
    EXPECT_EQ(t->rowDeleted, VDB_ROW_NONE);
    EXPECT_EQ(Insert(t, {N(A, 102)}, &ret), VDB_ERROR_MAXROWSEXCEEDED);
    EXPECT_EQ(ret.rowsAffected, 0);
    EXPECT_EQ(ret.eError, VDB_ERROR_MAXROWSEXCEEDED);
    EXPECT_EQ(t->nextRow, 10);
}

TEST_F(TableTest, ABrokenDeletedRowListIsNotFollowed) {
    VDbTable_t* t = MakeTable({Col(VDB_COLTYPE_UINT, A, 16)}, 4);
    ASSERT_EQ(Insert(t, {N(A, 1)}), VDB_ERROR_NONE);
    ASSERT_EQ(Insert(t, {N(A, 2)}), VDB_ERROR_NONE);
    Delete(t, 0);
    t->rowDeleted = 3000; // as a bad file could leave it
    // Row 3000 lies past the four rows. Rows 2 and 3 were never used, but the deleted-row list
    // comes first, so the insert fails rather than fall back to them.
    EXPECT_EQ(Insert(t, {N(A, 3)}), VDB_ERROR_MAXROWSEXCEEDED);
}

static u32 s_triggerCalls;
static void CountTrigger(u32) {
    ++s_triggerCalls;
}

TEST_F(TableTest, UniqueViolationLeavesTableAndIndexesAsBefore) {
    VDbTable_t* t = MakeTable({Col(VDB_COLTYPE_UINT, A, 16), Col(VDB_COLTYPE_UINT, B, 16)}, 8);
    // A table query with a trigger hears of every successful insert.
    VDbQuery_t* q = CursorOn(nullptr, nullptr);
    q->qryType = VDB_QRYTYPE_TABLE;
    q->obj.pTable = t;
    q->pTrigger = CountTrigger;
    s_triggerCalls = 0;
    // The rejected rows below clash in byA alone. If byB has already taken the row when the clash
    // is found, its entry has to be removed again.
    VDbIndex_t* byB = MakeIndex(t, FourCC('I', 'B', '_', '_'), {{B, false}}, false);
    VDbIndex_t* byA = MakeIndex(t, FourCC('I', 'A', '_', '_'), {{A, false}}, true);
    for (u32 i = 0; i < 5; ++i)
        ASSERT_EQ(Insert(t, {N(A, i * 10), N(B, 50 - i)}), VDB_ERROR_NONE);
    // The first pass takes its slot from nextRow, the second from the deleted-row list, so both
    // ways of giving a slot back are tried.
    for (bool fromDeleted : {false, true}) {
        if (fromDeleted) Delete(t, 2);
        const u16 nextRow = t->nextRow, deleteCount = t->deleteCount, head = t->rowDeleted;
        const std::vector<u16> walkA = Walk(byA), walkB = Walk(byB);
        const u32 rootKey = byA->idxTree.RootNode->KeyData[0].uintData;
        for (u32 dup : {rootKey, 0u, 40u}) { // the root's key and deeper ones
            VDbReturn_t ret{};
            // B holds 46 to 50, so a leftover entry for 7 would show both in the walk of byB and
            // in its node count.
            EXPECT_EQ(Insert(t, {N(A, dup), N(B, 7)}, &ret), VDB_ERROR_NONUNIQUEVALUE) << dup;
            EXPECT_EQ(ret.rowsAffected, 0);
            EXPECT_EQ(ret.eError, VDB_ERROR_NONUNIQUEVALUE);
            EXPECT_EQ(t->nextRow, nextRow);
            EXPECT_EQ(t->deleteCount, deleteCount);
            EXPECT_EQ(t->rowDeleted, head);
            EXPECT_EQ(Walk(byA), walkA);
            EXPECT_EQ(Walk(byB), walkB);
            EXPECT_EQ(byB->nodeCount, walkB.size());
        }
        if (fromDeleted) {
            EXPECT_TRUE(_VDbTblRowIsDeleted(t, 2));
            EXPECT_EQ(Get(t, 2, B), 0u) << "the row given back is cleared";
            // A deleted row keeps the link to the next one in its own bytes, here those of A.
            EXPECT_EQ(Get(t, 2, A), 0xFFFFu) << "and ends the deleted-row list again";
        }
    }
    EXPECT_EQ(s_triggerCalls, 5u) << "query triggers run after successful inserts only";
}

TEST_F(TableTest, OnDemandStorageIsReleasedAndTakenAgain) {
    VDbTable_t* t = MakeTable({Col(VDB_COLTYPE_UINT, A, 8)}, 4);
    VDbIndex_t* idx = MakeIndex(t, FourCC('I', 'D', 'X', '_'), {{A, false}}, false);
    t->tableFlags |= VDB_TBLFLAG_ONDEMAND;
    ASSERT_EQ(Insert(t, {N(A, 5)}), VDB_ERROR_NONE);
    ASSERT_EQ(Insert(t, {N(A, 6)}), VDB_ERROR_NONE);
    Delete(t, 0);
    EXPECT_EQ(t->maxRows, 4);
    // Deleting row 0 left row 1 live and the storage in place. This removes the last live row, so
    // the rows are freed and the counters and the list start over; maxRowSave keeps the capacity
    // of 4.
    Delete(t, 1);
    EXPECT_EQ(t->maxRows, 0);
    EXPECT_EQ(t->pRowData, nullptr);
    EXPECT_EQ(t->nextRow, 0);
    EXPECT_EQ(t->deleteCount, 0);
    EXPECT_EQ(t->rowDeleted, VDB_ROW_NONE);
    EXPECT_EQ(t->maxRowSave, 4);

    // The insert allocates the rows again at the saved size. The index was emptied along with the
    // rows, so row 0 can enter it as new.
    ASSERT_EQ(Insert(t, {N(A, 9)}), VDB_ERROR_NONE);
    EXPECT_EQ(t->maxRows, 4);
    EXPECT_EQ(Get(t, 0, A), 9u);
    EXPECT_EQ(Walk(idx), std::vector<u16>{0});

    Delete(t, 0);
    // The deletion above freed the rows again, so the insert has to allocate, and that allocation
    // fails.
    g_mem.failAfter = 0;
    EXPECT_EQ(Insert(t, {N(A, 1)}), VDB_ERROR_MAXROWSEXCEEDED) << "a failed growth shows as no free row";
    EXPECT_EQ(t->maxRows, 0);
}

TEST_F(TableTest, CapacityIsNeverEnlarged) {
    VDbTable_t* t = MakeTable({Col(VDB_COLTYPE_UINT, A, 8)}, 2);
    ASSERT_EQ(Insert(t, {N(A, 1)}), VDB_ERROR_NONE);
    u8* rows = t->pRowData;
    EXPECT_EQ(_VDbTblRowGrow(t, 10), VDB_ERROR_NOMEM);
    EXPECT_EQ(t->maxRows, 2);
    EXPECT_EQ(t->pRowData, rows);
    EXPECT_EQ(Get(t, 0, A), 1u);

    // A table made for 0 rows cannot take an insert until growth gives it storage, which also sets
    // maxRowSave.
    VDbTable_t* empty = MakeTable({Col(VDB_COLTYPE_UINT, A, 8)}, 0, kTbl + 1);
    EXPECT_EQ(Insert(empty, {N(A, 1)}), VDB_ERROR_MAXROWSEXCEEDED);
    ASSERT_EQ(_VDbTblRowGrow(empty, 3), VDB_ERROR_NONE);
    EXPECT_EQ(empty->maxRows, 3);
    EXPECT_EQ(empty->maxRowSave, 3);
    EXPECT_EQ(Insert(empty, {N(A, 1)}), VDB_ERROR_NONE);
}

TEST_F(TableTest, BusyTableRefusesChanges) {
    VDbTable_t* t = MakeTable({Col(VDB_COLTYPE_UINT, A, 8)}, 2);
    VDbTable_t* src = MakeTable({Col(VDB_COLTYPE_UINT, A, 8)}, 2, kTbl + 1);
    t->tableFlags |= VDB_TBLFLAG_BUSY;
    VDbReturn_t ret{};
    EXPECT_EQ(Insert(t, {N(A, 1)}, &ret), VDB_ERROR_INUSE);
    EXPECT_EQ(ret.eError, VDB_ERROR_INUSE);
    EXPECT_EQ(_VDbTblRowCopyTrig(src, t, &ret), VDB_ERROR_INUSE);
    EXPECT_EQ(t->nextRow, 0);
}

TEST_F(TableTest, TableUsedByAQueryIsNotDestroyed) {
    VDbTable_t* t = MakeTable({Col(VDB_COLTYPE_UINT, A, 8)}, 4);
    VDbTable_t* other = MakeTable({Col(VDB_COLTYPE_UINT, A, 8)}, 4, kTbl + 1);
    ASSERT_EQ(Insert(other, {N(A, 7)}), VDB_ERROR_NONE);
    const VDbJoinExpr_t joins[] = {{kTbl + 1, VDB_JOINTYPE_INVALID, nullptr},
                                   {kTbl, VDB_JOINTYPE_INNER, nullptr},
                                   {VDB_LIST_END, VDB_JOINTYPE_INVALID, nullptr}};
    VDbReturn_t ret{};
    // t is still empty, so the inner join finds no row. That result does not undo the creation:
    // the query is listed and its index is used below.
    ASSERT_EQ(_VDbQryCreate(db.dbRef, joins, nullptr, nullptr, 1, &ret), VDB_ERROR_NOROWRESOLVE);
    VDbQryIdx_t* qidx = _vDbQueries->obj.pQIdx;
    EXPECT_EQ(_VDbTblDestroy(t), VDB_ERROR_QUERYEXISTS);

    // An insert rebuilds the query indexes whose search includes the table.
    ASSERT_EQ(Insert(t, {N(A, 1)}), VDB_ERROR_NONE);
    // No condition is given, so each pair of rows counts: one row in other and one in t make 1
    // node, then two in t make 2.
    EXPECT_EQ(qidx->nodeCount, 1u);
    ASSERT_EQ(Insert(t, {N(A, 2)}), VDB_ERROR_NONE);
    EXPECT_EQ(qidx->nodeCount, 2u);
    ASSERT_EQ(_VDbQryDestroy(_vDbQueries), VDB_ERROR_NONE);

    VDbQuery_t* q = CursorOn(nullptr, nullptr);
    q->qryType = VDB_QRYTYPE_TABLE;
    q->obj.pTable = t;
    EXPECT_EQ(_VDbTblDestroy(t), VDB_ERROR_QUERYEXISTS);
    // The probe is the only query left, so clearing the head unlinks it.
    _vDbQueries = nullptr;
    EXPECT_EQ(_VDbTblDestroy(t), VDB_ERROR_NONE);
    EXPECT_EQ(db.pTables, other);
}

// A blob table: one column of each blob width over a hand-made area.
class BlobTest : public VDbTest {
  protected:
    VDbTable_t* t = nullptr;
    static constexpr u32 V8 = FourCC('V', '8', '_', '_');
    static constexpr u32 V16 = FourCC('V', '1', '6', '_');
    static constexpr u32 V32 = FourCC('V', '3', '2', '_');

    void Make(u32 flags, std::vector<u8> area) {
        t = MakeTable({Col(VDB_COLTYPE_VARSTRING8, V8, 32), Col(VDB_COLTYPE_VARSTRING16, V16, 32),
                       Col(VDB_COLTYPE_VARSTRING32, V32, 32)},
                      2);
        // The block comes from the database heap because the table's destruction frees it, and
        // tear-down counts live blocks.
        t->pBlobData = static_cast<u8*>(MemHAllocMem(kDbHeap, u32(area.size() + 1), 0, 0));
        memcpy(t->pBlobData, area.data(), area.size());
        t->uBlobSize = u32(area.size());
        t->tableFlags |= flags;
        // Blob tables refuse inserts, so row 0 is made live by moving nextRow past it.
        t->nextRow = 1;
    }
    // A blob column keeps no text in the row, only a 32-bit offset into the area, which is written
    // here directly.
    void Point(u32 ref, u32 offset) {
        const VDbColDef_t* d = &t->ColDefList[_VDbTblResolveColRef(t, ref)];
        _VDbDataSetBitData(_VDbTblRow(t, 0), d->_offset, 32, offset);
    }
    VDbErrorE Read(u32 ref, std::string* out) {
        char buf[64];
        // Filled with non-zero bytes and then read as a C string, so the engine must write a
        // terminator on errors too.
        memset(buf, 0x7E, sizeof(buf));
        const VDbErrorE err =
            _VDbBlobGetData(t, &t->ColDefList[_VDbTblResolveColRef(t, ref)], _VDbTblRow(t, 0), buf);
        *out = buf;
        return err;
    }
};

TEST_F(BlobTest, PlainTextWithEachLengthPrefix) {
    // Length prefixes are 1, 2 or 4 bytes wide by column type, high byte first. The area has 3 and
    // abc at offset 0, 0 3 and abc at 4, and 0 0 0 3 and abc at 9.
    Make(VDB_TBLFLAG_BLOBPLAIN, {3, 'a', 'b', 'c', 0, 3, 'a', 'b', 'c', 0, 0, 0, 3, 'a', 'b', 'c', 0, 0});
    std::string s;
    for (auto [ref, off] : {std::pair{V8, 0u}, {V16, 4u}, {V32, 9u}}) {
        Point(ref, off);
        EXPECT_EQ(Read(ref, &s), VDB_ERROR_NONE);
        EXPECT_EQ(s, "abc");
    }
    // This offset stands for an absent text and gives empty text without an error, whereas one
    // such as 0x7FFFFFF0 is refused.
    Point(V8, 0xFFFFFFFF);
    EXPECT_EQ(Read(V8, &s), VDB_ERROR_NONE);
    EXPECT_EQ(s, "");
    Point(V8, 16); // length 0 at the area's end
    EXPECT_EQ(Read(V8, &s), VDB_ERROR_NONE);
    EXPECT_EQ(s, "");
}

// Tree: node 0 = {0 -> 'a', 1 -> node 1}; node 1 = {0 -> 'b', 1 -> 'c'}.
// Codes a = 0, b = 10, c = 11.
static std::vector<u8> HuffArea(const std::vector<u8>& strings) {
    // Each node is four bytes: a pair for bit 0, then a pair for bit 1. A pair with a letter in
    // its second byte is a leaf; the pair 1, 0 leads to node 1. Two nodes take 8 bytes, so the
    // strings start at offset 8.
    static const u8 kTree[] = {0, 'a', 1, 0, 0, 'b', 0, 'c'};
    // Sized once and copied into: g++ 12 under -fsanitize=thread misreads an
    // insert into an 8-byte vector as an overflow (-Warray-bounds).
    std::vector<u8> a(sizeof kTree + strings.size());
    std::copy(std::begin(kTree), std::end(kTree), a.begin());
    std::copy(strings.begin(), strings.end(), a.begin() + sizeof kTree);
    return a;
}

TEST_F(BlobTest, HuffmanCodedText) {
    // "abcabc" = 0 10 11 0 10 11 = 0101 1010 | 11.. = 0x5A 0xC0
    Make(VDB_TBLFLAG_BLOBHUFF, HuffArea({6, 0x5A, 0xC0, 0, 0, 0, 0, 0}));
    std::string s;
    // The prefix counts letters, not coded bytes: the 6 letters lie in 10 bits here.
    Point(V8, 8);
    EXPECT_EQ(Read(V8, &s), VDB_ERROR_NONE);
    EXPECT_EQ(s, "abcabc");
    Point(V16, 11); // length 0: the empty text
    EXPECT_EQ(Read(V16, &s), VDB_ERROR_NONE);
    EXPECT_EQ(s, "");
}

TEST_F(BlobTest, BadAreasReadAsEmptyTextWithoutOverreading) {
    struct Case {
        const char* name;
        u32 flags;
        std::vector<u8> area;
        // Offset 4 equals the first area's size and so is already outside. In the stream that ends
        // early, 0xFF holds four c's of the five letters promised. Node 200 would lie at byte 800
        // of a 6-byte area. In the tree cycle both pairs of node 0 lead back to it, so the read
        // must give up without a letter.
        u32 ref, offset;
    } cases[] = {
        {"offset past the area", VDB_TBLFLAG_BLOBPLAIN, {3, 'a', 'b', 'c'}, V8, 4},
        {"offset far past the area", VDB_TBLFLAG_BLOBPLAIN, {3, 'a', 'b', 'c'}, V8, 0x7FFFFFF0},
        {"length prefix past the area", VDB_TBLFLAG_BLOBPLAIN, {0, 0, 0}, V32, 0},
        {"plain text past the area", VDB_TBLFLAG_BLOBPLAIN, {4, 'a', 'b', 'c'}, V8, 0},
        {"huge length", VDB_TBLFLAG_BLOBPLAIN, {0xFF, 0xFF, 0xFF, 0xF0, 'a'}, V32, 0},
        {"coded stream ends early", VDB_TBLFLAG_BLOBHUFF, HuffArea({5, 0xFF}), V8, 8},
        {"branch to a node past the area", VDB_TBLFLAG_BLOBHUFF, {0, 'a', 200, 0, 2, 0xFF}, V8, 4},
        {"tree cycle", VDB_TBLFLAG_BLOBHUFF, {0, 0, 0, 0, 1, 0xFF, 0xFF}, V8, 4},
    };
    for (const Case& c : cases) {
        Make(c.flags, c.area);
        Point(c.ref, c.offset);
        std::string s = "x";
        // An error also empties the text, even where some letters could already be decoded, as in
        // the stream that ends early.
        EXPECT_EQ(Read(c.ref, &s), VDB_ERROR_IO_BADSTREAM) << c.name;
        EXPECT_EQ(s, "") << c.name;
        ASSERT_EQ(_VDbTblDestroy(t), VDB_ERROR_NONE);
    }
}

TEST_F(BlobTest, BlobTablesRefuseNewRows) {
    Make(VDB_TBLFLAG_BLOBPLAIN, {3, 'a', 'b', 'c'});
    VDbReturn_t ret;
    // A fixed pattern makes a write to the record show. Other refusals, such as that of a busy
    // table, do fill it in.
    memset(&ret, 0x5C, sizeof(ret));
    const VDbReturn_t before = ret;
    EXPECT_EQ(Insert(t, {}, &ret), VDB_ERROR_INVALID);
    EXPECT_EQ(memcmp(&ret, &before, sizeof(ret)), 0) << "the return record is not touched";
    EXPECT_EQ(_VDbTblRowGrow(t, 5), VDB_ERROR_INVALID);
    EXPECT_EQ(_VDbTblRowTruncate(t), VDB_ERROR_INVALID);
    VDbTable_t* src = MakeTable({Col(VDB_COLTYPE_UINT, V8, 32)}, 1, kTbl + 1);
    EXPECT_EQ(_VDbTblRowCopyTrig(src, t, &ret), VDB_ERROR_INVALID);
    EXPECT_EQ(t->nextRow, 1);
}

class CopyTest : public VDbTest {};

TEST_F(CopyTest, CopiesLiveRowsColumnByReference) {
    const u32 X = FourCC('X', 'X', 'X', 'X');
    VDbTable_t* src = MakeTable({Col(VDB_COLTYPE_INT, A, 6), Col(VDB_COLTYPE_STRING, B, 64),
                                 Col(VDB_COLTYPE_UINT, C, 8), Col(VDB_COLTYPE_UINT, X, 8)},
                                6, kTbl);
    // Destination: A wider, B narrower, C now text (a type that cannot take a number), D missing in the
    // source.
    VDbTable_t* dst = MakeTable({Col(VDB_COLTYPE_INT, A, 16), Col(VDB_COLTYPE_STRING, B, 24),
                                 Col(VDB_COLTYPE_STRING, C, 32), Col(VDB_COLTYPE_UINT, D, 8)},
                                6, kTbl + 1);
    for (s32 i = 0; i < 4; ++i)
        ASSERT_EQ(Insert(src, {N(A, u32(-i)), S(B, std::string(1, char('p' + i)).append("ointer").c_str()),
                               N(C, u32(i)), N(X, 9)}),
                  VDB_ERROR_NONE);
    // The copy skips row 1 and the live rows close up: source rows 0, 2 and 3 become rows 0, 1 and
    // 2.
    Delete(src, 1);
    VDbReturn_t ret{};
    ASSERT_EQ(_VDbTblRowCopyTrig(src, dst, &ret), VDB_ERROR_NONE);
    EXPECT_EQ(ret.rowsAffected, 3);
    EXPECT_EQ(dst->nextRow, 3);
    const s32 want[] = {0, -2, -3};
    for (u16 r = 0; r < 3; ++r) {
        EXPECT_EQ(s32(Get(dst, r, A)), want[r]);
        EXPECT_EQ(GetText(dst, r, B), std::string(1, char('p' - want[r])) + "oi");
        EXPECT_EQ(GetText(dst, r, C), "") << "a number does not become text";
        EXPECT_EQ(Get(dst, r, D), 0u);
    }
    // The copy must clear the busy flag, or later inserts would be refused, and it marks the
    // destination as modified.
    EXPECT_EQ(dst->tableFlags & (VDB_TBLFLAG_BUSY | VDB_TBLFLAG_MODIFIED), VDB_TBLFLAG_MODIFIED);
}

TEST_F(CopyTest, FirstFailureEndsTheCopyAndKeepsEarlierRows) {
    VDbTable_t* src = MakeTable({Col(VDB_COLTYPE_UINT, A, 8)}, 6, kTbl);
    for (u32 v : {1u, 2u, 2u, 3u})
        ASSERT_EQ(Insert(src, {N(A, v)}), VDB_ERROR_NONE);

    VDbTable_t* uniq = MakeTable({Col(VDB_COLTYPE_UINT, A, 8)}, 6, kTbl + 1);
    VDbIndex_t* idx = MakeIndex(uniq, FourCC('U', 'N', 'I', 'Q'), {{A, false}}, true);
    VDbReturn_t ret{};
    EXPECT_EQ(_VDbTblRowCopyTrig(src, uniq, &ret), VDB_ERROR_NONUNIQUEVALUE);
    EXPECT_EQ(ret.rowsAffected, 2);
    EXPECT_EQ(ret.eError, VDB_ERROR_NONUNIQUEVALUE);
    EXPECT_EQ(uniq->nextRow, 2);
    EXPECT_EQ(Walk(idx), (std::vector<u16>{0, 1}));
    // The flag has to be cleared on the failing path too, or the table would refuse later inserts.
    EXPECT_EQ(uniq->tableFlags & VDB_TBLFLAG_BUSY, 0u);

    VDbTable_t* small = MakeTable({Col(VDB_COLTYPE_UINT, A, 8)}, 3, kTbl + 2);
    EXPECT_EQ(_VDbTblRowCopyTrig(src, small, &ret), VDB_ERROR_MAXROWSEXCEEDED);
    EXPECT_EQ(ret.rowsAffected, 3);

    // A table copied into itself takes the rows it had when the copy began.
    VDbTable_t* self = MakeTable({Col(VDB_COLTYPE_UINT, A, 8)}, 8, kTbl + 3);
    for (u32 v : {7u, 8u})
        ASSERT_EQ(Insert(self, {N(A, v)}), VDB_ERROR_NONE);
    EXPECT_EQ(_VDbTblRowCopyTrig(self, self, &ret), VDB_ERROR_NONE);
    // Two rows became four. Had the copy followed nextRow as it grew, it would have run on into
    // the remaining slots.
    EXPECT_EQ(self->nextRow, 4);
}

// Tables of one layout are copied row by row whole; the rows must still be
// what the column-by-column copy writes.
TEST_F(CopyTest, SameLayoutCopyWritesWhatTheColumnsWould) {
    const u32 F = FourCC('F', 'F', 'F', 'F');
    const std::vector<VDbColDef_t> cols = {
        Col(VDB_COLTYPE_INT, A, 5),    Col(VDB_COLTYPE_STRING, B, 48), Col(VDB_COLTYPE_BINARY, C, 16),
        Col(VDB_COLTYPE_FLOAT, D, 32), Col(VDB_COLTYPE_UINT, E, 3),    Col(VDB_COLTYPE_VARSTRING8, F, 32)};
    VDbTable_t* src = MakeTable(cols, 2, kTbl);
    VDbTable_t* dst = MakeTable(cols, 2, kTbl + 1);
    VDbTable_t* clean = MakeTable(cols, 2, kTbl + 2);
    // Binary data may hold a zero byte, which must not end it as it would end a text.
    const char bin[2] = {0, char(0xAB)};
    // One text is shorter than the 6-byte column and the other fills it exactly, leaving no zero
    // at its end.
    for (const char* text : {"ab", "abcdef"}) {
        const std::vector<Val> vals = {N(A, u32(-7)), S(B, text), S(C, bin), N(D, 0x3FC00000), N(E, 5)};
        ASSERT_EQ(Insert(src, vals), VDB_ERROR_NONE);
        ASSERT_EQ(Insert(clean, vals), VDB_ERROR_NONE);
    }
    // What a loaded file may hold: bytes after a text's terminating zero,
    // a blob offset without a blob area, and set bits past the columns.
    u8* row = _VDbTblRow(src, 0);
    const VDbColDef_t& textDef = src->ColDefList[_VDbTblResolveColRef(src, B)];
    // The text ab ends with a zero at byte 2, so a text read never reaches bytes 3 to 5; the copy
    // must still write zeros there.
    memcpy(row + textDef._offset / 8 + 3, "xyz", 3);
    _VDbDataSetBitData(row, src->ColDefList[_VDbTblResolveColRef(src, F)]._offset, 32, 12);
    const u32 columnBits = 5 + 48 + 16 + 32 + 3 + 32;
    // The columns take 136 bits and a row is 20 bytes, so bits 136 to 158 are spare. The run stops
    // just short of bit 159, the delete flag, since setting that would turn the row into a deleted
    // one.
    _VDbDataSetBitData(row, columnBits, src->delFlagOffset - columnBits, 0xFFFFFFFF);

    VDbReturn_t ret{};
    ASSERT_EQ(_VDbTblRowCopyTrig(src, dst, &ret), VDB_ERROR_NONE);
    EXPECT_EQ(ret.rowsAffected, 2);
    // The compare covers whole rows, because reading the columns back would miss differences in
    // the spare bits.
    for (u16 r = 0; r < 2; ++r)
        EXPECT_EQ(memcmp(_VDbTblRow(dst, r), _VDbTblRow(clean, r), dst->rowSize), 0) << "row " << r;
}

TEST_F(CopyTest, BlobTextIsCopiedAsText) {
    VDbTable_t* src = MakeTable({Col(VDB_COLTYPE_VARSTRING8, A, 32)}, 2, kTbl);
    const u8 area[] = {11, 'l', 'o', 'n', 'g', 'e', 'r', ' ', 't', 'e', 'x', 't', 2, 'h', 'i'};
    src->pBlobData = static_cast<u8*>(MemHAllocMem(kDbHeap, sizeof(area), 0, 0));
    memcpy(src->pBlobData, area, sizeof(area));
    src->uBlobSize = sizeof(area);
    src->tableFlags |= VDB_TBLFLAG_BLOBPLAIN;
    src->nextRow = 2;
    // The sole column lies at bit 0, and the offsets pick the second text, at 12, for row 0 and
    // the first for row 1.
    _VDbDataSetBitData(_VDbTblRow(src, 0), 0, 32, 12);
    _VDbDataSetBitData(_VDbTblRow(src, 1), 0, 32, 0);

    VDbTable_t* dst = MakeTable({Col(VDB_COLTYPE_STRING, A, 16 * 8)}, 2, kTbl + 1);
    ASSERT_EQ(_VDbTblRowCopyTrig(src, dst, nullptr), VDB_ERROR_NONE);
    EXPECT_EQ(GetText(dst, 0, A), "hi");
    EXPECT_EQ(GetText(dst, 1, A), "longer text");
}

} // namespace
} // namespace vdbtest
