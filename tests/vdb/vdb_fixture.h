// A database record (listed as the engine's only database) with the
// engine's pools, and small helpers to make tables, rows and indexes.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "V3DbInt.h"
#include "test_doubles.h"

namespace vdbtest {

constexpr u32 kDbHeap = 0x80000000;
constexpr u32 kTbl = FourCC('T', 'A', 'B', 'L');

inline VDbColDef_t Col(VDbColTypeE type, u32 ref, u32 size) {
    return {type, 0, ref, size};
}
inline VDbColDef_t EndCol() {
    return {VDB_COLTYPE_INT, 0, VDB_LIST_END, 0};
}

// One value for a row: numbers in uData, text through a pointer.
struct Val {
    u32 ref;
    u32 num;
    const char* text;
};
inline Val N(u32 ref, u32 v) {
    return {ref, v, nullptr};
}
inline Val S(u32 ref, const char* t) {
    return {ref, 0, t};
}

class VDbTest : public ::testing::Test {
  protected:
    VDbDatabase_t db{};

    void SetUp() override {
        // This comes first, because the pools below allocate through the double and their blocks
        // must be counted from zero.
        ResetDoubles();
        db.dbRef = FourCC('b', 'd', 'm', 'g');
        db.dbMemID = kDbHeap;
        _vDbGlobalMemoryHeapID = kDbHeap;
        _vDbQueries = nullptr;
        _vDbDatabaseList = &db;
        _vDbDefaultDbStackUsed = 0;
        ASSERT_EQ(_VDbMemPoolInit(&_vDbGlobalExprPool, kDbHeap, sizeof(VDbExprNode_t), 100, 20),
                  VDB_ERROR_NONE);
        ASSERT_EQ(_VDbMemPoolInit(&_vDbIndexPool, kDbHeap, _VDbIndexRecordSize(2), 100, 20), VDB_ERROR_NONE);
        ASSERT_EQ(_VDbMemPoolInit(&_vDbQryMem, kDbHeap, sizeof(VDbQuery_t), 10, 10), VDB_ERROR_NONE);
        ASSERT_EQ(_VDbMemPoolInit(&_vDbQrySearchMem, kDbHeap, sizeof(VDbQrySearch_t), 5, 5), VDB_ERROR_NONE);
    }

    void TearDown() override {
        // Lifts a limit the test may have left, so that it cannot disturb the clean-up.
        g_mem.failAfter = -1;
        // probe is a member of the fixture, not a record from the query pool, so it has to leave
        // the list before the loop below destroys what is on it.
        for (VDbQuery_t** pp = &_vDbQueries; *pp; pp = &(*pp)->pNextQuery)
            if (*pp == &probe) {
                *pp = probe.pNextQuery;
                break;
            }
        // Queries go before tables, because a table that a query uses is not destroyed; the pools
        // go last, since the records come from them.
        while (_vDbQueries)
            _VDbQryDestroy(_vDbQueries);
        while (db.pTables)
            ASSERT_EQ(_VDbTblDestroy(db.pTables), VDB_ERROR_NONE);
        _VDbMemPoolDeinit(&_vDbGlobalExprPool);
        _VDbMemPoolDeinit(&_vDbIndexPool);
        _VDbMemPoolDeinit(&_vDbQryMem);
        _VDbMemPoolDeinit(&_vDbQrySearchMem);
        _vDbDatabaseList = nullptr;
        _vDbDefaultDbStackUsed = 0xFFFFFFFF;
        // Catches leaks on failing paths as well: a block the engine has not freed by now keeps
        // the count above 0.
        EXPECT_EQ(g_mem.live, 0) << "heap blocks left allocated";
    }

    // An index query standing on a node, as an open cursor would; it is
    // unlinked at tear-down.
    VDbQuery_t probe{};
    VDbQuery_t* CursorOn(VDbIndex_t* idx, VDbIndexNode_t* node) {
        // There is a single probe, so a second call in one test needs it unlinked first; otherwise
        // its next pointer would lead to itself.
        probe = VDbQuery_t{};
        probe.pParentDb = &db;
        probe.qryType = VDB_QRYTYPE_INDEX;
        probe.obj.pIndex = idx;
        probe.cur.pNode = node;
        probe.pNextQuery = _vDbQueries;
        _vDbQueries = &probe;
        return &probe;
    }

    // The columns come by value, since the end marker is added to them. A failed creation is
    // reported without ending the test, so the caller has to check for null where it matters.
    VDbTable_t* MakeTable(std::vector<VDbColDef_t> cols, u16 maxRows, u32 ref = kTbl) {
        cols.push_back(EndCol());
        VDbTable_t* t = nullptr;
        EXPECT_EQ(_VDbTblCreate(&db, ref, cols.data(), maxRows, 0, &t), VDB_ERROR_NONE);
        return t;
    }

    // A literal list with resolved column positions.
    static std::vector<VDbColLiteral_t> Lits(const VDbTable_t* t, const std::vector<Val>& vals) {
        std::vector<VDbColLiteral_t> lits;
        for (const Val& v : vals) {
            VDbColLiteral_t l{};
            // A null text marks a number. The choice follows the value and not the column's type,
            // so the caller picks N or S to suit the column.
            if (v.text)
                l.uData.stringData = const_cast<char*>(v.text);
            else
                l.uData.uintData = v.num;
            l.colRef = v.ref;
            // A reference the table does not have resolves to 255 and is passed on unchecked.
            l._colIdx = _VDbTblResolveColRef(t, v.ref);
            lits.push_back(l);
        }
        VDbColLiteral_t end{};
        end.colRef = VDB_LIST_END;
        lits.push_back(end);
        return lits;
    }

    static VDbErrorE Insert(VDbTable_t* t, const std::vector<Val>& vals, VDbReturn_t* ret = nullptr) {
        std::vector<VDbColLiteral_t> lits = Lits(t, vals);
        return _VDbTblInsertRow(t, lits.data(), ret);
    }

    static u32 Get(const VDbTable_t* t, u16 row, u32 ref) {
        VDbColLiteral_t l{};
        _VDbTblReadCol(t, _VDbTblResolveColRef(t, ref), _VDbTblRow(t, row), &l, 1);
        return l.uData.uintData;
    }

    static std::string GetText(const VDbTable_t* t, u16 row, u32 ref) {
        char buf[256];
        // The non-zero fill makes a missing terminator show, and the column must be narrower than
        // these 256 bytes.
        memset(buf, 0x7E, sizeof(buf));
        VDbColLiteral_t l{};
        l.uData.stringData = buf;
        _VDbTblReadCol(t, _VDbTblResolveColRef(t, ref), _VDbTblRow(t, row), &l, 1);
        return buf;
    }

    // Writes one column of a live row in place (as an update does).
    static void Set(VDbTable_t* t, u16 row, const Val& v) {
        std::vector<VDbColLiteral_t> lits = Lits(t, {v});
        _VDbTblWriteCol(t, lits[0]._colIdx, _VDbTblRow(t, row), &lits[0]);
    }

    // Deletes a row as the query layer does: out of the indexes, then marked.
    static void Delete(VDbTable_t* t, u16 row) {
        // This must come first: marking the row stores the deleted-row link in its bytes, which
        // can overwrite a key, and in an on-demand table the last deletion frees the rows.
        for (VDbIndex_t* i = t->pIndexes; i; i = i->pNextIndex)
            ASSERT_EQ(_VDbIndexRowDelete(i, row), VDB_ERROR_NONE);
        _VDbTblDeleteSingleRow(t, row);
    }

    // Sort keys by column reference; descending where asked.
    static VDbIndex_t* MakeIndex(VDbTable_t* t, u32 ref, std::vector<std::pair<u32, bool>> keys, bool unique,
                                 const VDbExprNode_t* filter = nullptr, VDbErrorE expect = VDB_ERROR_NONE) {
        std::vector<VDbColSort_t> sort;
        // VDB_COLIDX_ROWNUM is no column of the table, so it is passed as its own position instead
        // of being looked up.
        for (auto& [col, desc] : keys)
            sort.push_back({0, col, desc ? VDB_SORTORDER_DESCEND : VDB_SORTORDER_ASCEND,
                            col == VDB_COLIDX_ROWNUM ? u8(VDB_COLIDX_ROWNUM) : _VDbTblResolveColRef(t, col)});
        sort.push_back({0, VDB_LIST_END, VDB_SORTORDER_ASCEND, 0});
        VDbIndex_t* idx = nullptr;
        EXPECT_EQ(_VDbIndexCreate(t, ref, sort.data(), filter, unique, &idx), expect);
        return idx;
    }

    // Rows of an index in index order.
    static std::vector<u16> Walk(const VDbIndex_t* idx) {
        std::vector<u16> rows;
        // A null node starts the walk at the first node in order, and a null result ends it.
        for (VDbIndexNode_t* n = _VDbIdxTreeMoveRight(&idx->idxTree, nullptr); n;
             n = _VDbIdxTreeMoveRight(&idx->idxTree, n))
            rows.push_back(u16(n->Data.Value));
        return rows;
    }
};

} // namespace vdbtest
