// Statement execution: VDbCompilePerformOp compiles one statement and hands
// its structures to the engine at once; cursors, aggregates, select into a
// table, and the fetched values written to the caller's variables.
#include <cstring>

#include "V3DbInt.h"
#include "V3DbStmtInt.h"

namespace {

// These codes mean that no row was found or that a seek ran past either end. Code below that tests
// for success or soft goes on as after success, so an empty result can still make a table or a
// cursor.
bool IsSoft(VDbErrorE e) {
    return e == VDB_ERROR_NOROWRESOLVE || e == VDB_ERROR_SEEKBOF || e == VDB_ERROR_SEEKEOF;
}
bool IsSuccessOrSoft(VDbErrorE e) {
    return e == VDB_ERROR_NONE || IsSoft(e);
}
// True only for a text or binary destination with an address. FillScratch leaves the column's
// pointer alone for such a destination, so the engine writes straight into the caller's memory.
bool IsPointerDest(const V3DB_IntoType_t& d) {
    return d.pAddress && (d.Type == VDB_COLTYPE_STRING || d.Type == VDB_COLTYPE_BINARY);
}

// The tables a statement's columns may name, by position (0: the first).
struct TableSet {
    // Slots keep the order of the statement's tables, and a slot can be null when its table was
    // not found.
    VDbTable_t* tables[VDB_MAX_JOIN_TABLES] = {};
    u32 count = 0;

    void FromJoins(u32 dbRef, const VDbJoinExpr_t* joins) {
        // Stops at the VDB_LIST_END entry or when the array is full; a null list gives an empty
        // set.
        for (count = 0; joins && joins[count].tableRef != VDB_LIST_END && count < VDB_MAX_JOIN_TABLES;
             ++count) {
            VDbDatabase_t* db = nullptr;
            // A failed lookup still uses up its slot, so the tables after it keep their positions.
            if (_VDbTblFindDbTable(dbRef, joins[count].tableRef, &db, &tables[count]) != VDB_ERROR_NONE)
                tables[count] = nullptr;
        }
    }

    // A fetch has only a query to go by, so the tables come from whatever the query runs on: a
    // table, the table of an index, or the table list of a joined search. A null query leaves the
    // set empty, and Find then returns null.
    void FromQuery(const VDbQuery_t* q) {
        count = 0;
        if (!q) return;
        switch (q->qryType) {
        case VDB_QRYTYPE_TABLE:
            tables[count++] = q->obj.pTable;
            break;
        case VDB_QRYTYPE_INDEX:
        case VDB_QRYTYPE_TINDEX:
            tables[count++] = q->obj.pIndex->pTable;
            break;
        case VDB_QRYTYPE_QINDEX:
            for (const VDbQrySearch_t* s = q->obj.pQIdx->searchData; count < s->tblCount; ++count)
                tables[count] = s->pTables[count];
            break;
        }
    }

    VDbTable_t* Find(u32 tableRef) const {
        // Reference 0 means the first table, and with a single table the reference is not
        // compared. With tables 5 and 9, 0 gives slot 0 and 9 gives slot 1, while 7 gives null.
        if (tableRef == 0 || count == 1) return count ? tables[0] : nullptr;
        for (u32 i = 0; i < count; ++i)
            if (tables[i] && tables[i]->tableRef == tableRef) return tables[i];
        return nullptr;
    }

    // Bytes a read of the column writes into a caller buffer (0: none).
    u32 BufferBytes(u32 tableRef, u32 colRef) const {
        const VDbTable_t* t = Find(tableRef);
        if (!t) return 0;
        // An unknown column resolves to an index at or past colCount, so the range test must come
        // before ColDefList is read.
        const u8 idx = _VDbTblResolveColRef(t, colRef);
        if (idx >= t->colCount) return 0;
        const VDbColDef_t& def = t->ColDefList[idx];
        // Sizes are in bits. A 64-bit text column needs 64 / 8 + 1 = 9 bytes: _VDbTblReadCol can
        // put a terminating zero just after the 8 bytes of the field.
        if (_VDbColIsPointer(def.eType)) return def.size / 8 + 1;
        // No blob text is longer than the blob area.
        if (_VDbColIsBlob(def.eType)) return t->uBlobSize + 1;
        return 0;
    }
};

// Operands the engine reads as text or binary against those it reads as
// numbers; a mix would have the engine take a number for a text address.
enum OperandKind { KIND_OTHER, KIND_NUMBER, KIND_POINTER };

// An unknown table or column gives KIND_OTHER, which Mismatch accepts against anything, so a bad
// reference is not reported as a type error here.
OperandKind ColumnKind(const TableSet& tables, u32 tableRef, u32 colRef) {
    const VDbTable_t* t = tables.Find(tableRef);
    if (!t) return KIND_OTHER;
    const u8 idx = _VDbTblResolveColRef(t, colRef);
    if (idx >= t->colCount) return KIND_OTHER;
    const VDbColTypeE type = t->ColDefList[idx].eType;
    if (_VDbColIsPointer(type)) return KIND_POINTER;
    return type <= VDB_COLTYPE_LAST_STORAGETYPE ? KIND_NUMBER : KIND_OTHER;
}

OperandKind TypeKind(VDbColTypeE type) {
    if (_VDbColIsPointer(type)) return KIND_POINTER;
    return type <= VDB_COLTYPE_LAST_STORAGETYPE ? KIND_NUMBER : KIND_OTHER;
}

// A column reference takes the kind of the column it names; any other value takes the kind of its
// own type.
OperandKind ValueKind(const VDbExprValue_t& v, const TableSet& tables) {
    if (v.type == VDB_COLTYPE_TABLECOLREF)
        return ColumnKind(tables, v.d.tableColRef.tableRef, v.d.tableColRef.colRef);
    return TypeKind(v.type);
}

// Both sides must be known for a mismatch: number against text is one, number against KIND_OTHER
// is not.
bool Mismatch(OperandKind a, OperandKind b) {
    return a != KIND_OTHER && b != KIND_OTHER && a != b;
}

// Comparisons of the statement's own conditions, and assignments, must not
// mix text or binary with numbers.
VDbErrorE CheckOperandTypes(const V3DB_ParseInfo_t* pInfo, const TableSet& tables) {
    for (u32 i = 0; i < pInfo->nExpressions; ++i) {
        const VDbExprNode_t& n = pInfo->Expressions[i];
        if (Mismatch(ValueKind(n.leftVal, tables), ValueKind(n.rightVal, tables)))
            return VDB_ERROR_BADARGUMENT;
    }
    // Only insert and update assign values to columns. For other statements intoType describes
    // where results go, and FillFetchedValues stores those by width without conversion.
    if (pInfo->eStatement != TOKEN_INSERT && pInfo->eStatement != TOKEN_UPDATE) return VDB_ERROR_NONE;
    if (!pInfo->intoType) return VDB_ERROR_NONE;
    // nCols counts the end entry too, so the last entry is skipped. Writing the test as i + 1 <
    // nCols also keeps nCols = 0 from wrapping round to a huge unsigned bound.
    for (u32 i = 0; i + 1 < pInfo->nCols; ++i) {
        const VDbColLiteral_t& c = pInfo->columns[i];
        const V3DB_IntoType_t& slot = pInfo->intoType[i];
        if (Mismatch(ColumnKind(tables, c.tableRef, c.colRef), TypeKind(slot.Type)))
            return VDB_ERROR_BADARGUMENT;
        // Binary columns take their whole width from the value: a literal must be that long.
        const VDbTable_t* t = tables.Find(c.tableRef);
        const u8 idx = t ? _VDbTblResolveColRef(t, c.colRef) : u8(VDB_COLIDX_NOTFOUND);
        // Both sizes are in bits. A 128-bit binary column given a 64-bit literal is refused,
        // because _VDbTblWriteCol copies the full 16 bytes from the source whatever its length. An
        // iSize of 0 skips this test.
        if (t && idx < t->colCount && t->ColDefList[idx].eType == VDB_COLTYPE_BINARY && slot.iSize != 0 &&
            t->ColDefList[idx].size > slot.iSize)
            return VDB_ERROR_BADARGUMENT;
    }
    return VDB_ERROR_NONE;
}

// A bump area for the text of columns that have no buffer of the caller's.
struct Scratch {
    // The bytes live inside the object, which callers keep as a local. Column pointers into it are
    // therefore good only until that local goes out of scope.
    char bytes[V3DB_SCRATCH_BYTES];
    u32 used = 0;

    char* Take(u32 size) {
        // Rounds up to a multiple of 4, so 9 bytes take 12 and used stays a multiple of 4.
        size = (size + 3) & ~3u;
        // used never passes V3DB_SCRATCH_BYTES, so the subtraction cannot wrap, while used + size
        // could. A refused request leaves used unchanged.
        if (size > V3DB_SCRATCH_BYTES - used) return nullptr;
        char* p = bytes + used;
        used += size;
        // Zeroed so that a text the engine does not write to reads as empty.
        memset(p, 0, size);
        return p;
    }
};

// Gives every text, binary or blob column without a caller buffer a place
// in the scratch area, so the engine never writes through a null or short
// pointer. VDB_ERROR_EXCEEDED when the area is too small.
VDbErrorE FillScratch(VDbColLiteral_t* cols, const V3DB_IntoType_t* into, u32 nCols, const TableSet& tables,
                      Scratch* scratch) {
    for (u32 i = 0; i + 1 < nCols; ++i) {
        if (into && IsPointerDest(into[i])) continue;
        const u32 bytes = tables.BufferBytes(cols[i].tableRef, cols[i].colRef);
        // Numeric columns keep their value in the literal itself and need no buffer; columns that
        // cannot be resolved are skipped as well.
        if (bytes == 0) continue;
        char* p = scratch->Take(bytes);
        if (!p) return VDB_ERROR_EXCEEDED;
        cols[i].uData.stringData = p;
    }
    return VDB_ERROR_NONE;
}

// Writes fetched values to the destinations by their width; no conversion
// between the column's type and the destination's.
void FillFetchedValues(const VDbColLiteral_t* cols, const V3DB_IntoType_t* into, u32 nCols) {
    if (!into) return;
    for (u32 i = 0; i + 1 < nCols; ++i) {
        const V3DB_IntoType_t& d = into[i];
        if (!d.pAddress) continue;
        // The raw 32 bits of the column, whatever its type; the destination's type and width
        // decide how they are stored.
        const u32 v = cols[i].uData.uintData;
        switch (d.Type) {
        case VDB_COLTYPE_INT:
        case VDB_COLTYPE_UINT:
            // Narrow destinations get the low bits: 70000 stored in 16 bits becomes 70000 - 65536
            // = 4464, while -1 stays -1 in a signed variable. memcpy works for any alignment of
            // the address.
            if (d.iSize <= 8) {
                const u8 b = u8(v);
                memcpy(d.pAddress, &b, 1);
            } else if (d.iSize <= 16) {
                const u16 h = u16(v);
                memcpy(d.pAddress, &h, 2);
            } else {
                memcpy(d.pAddress, &v, 4);
            }
            break;
        case VDB_COLTYPE_FLOAT:
            if (d.iSize <= 32) {
                memcpy(d.pAddress, &v, 4);
            } else {
                // The column holds a 32-bit float, so an 8-byte destination needs a real
                // conversion: copying the bits alone would not give the same number.
                f32 f;
                memcpy(&f, &v, 4);
                const f64 w = f;
                memcpy(d.pAddress, &w, 8);
            }
            break;
        default: // text and binary: the engine wrote into the buffer itself
            break;
        }
    }
}

void _V3DBFillFetchedValues(const V3DB_ParseInfo_t* pInfo) {
    FillFetchedValues(pInfo->columns, pInfo->intoType, pInfo->nCols);
}

// A column list of every column of the statement's one table, text columns
// pointing into the scratch area.
VDbErrorE _V3DBEnumColumnLiterals(u32 dbRef, V3DB_ParseInfo_t* pInfo, Scratch* scratch) {
    // nJoins counts the end entry, so 2 means exactly one table. A join is refused because the
    // list is built from one table's columns.
    if (pInfo->nJoins != 2) return VDB_ERROR_BADARGUMENT;
    const u32 tableRef = pInfo->joins[0].tableRef;
    VDbDatabase_t* db = nullptr;
    VDbTable_t* t = nullptr;
    const VDbErrorE e = _VDbTblFindDbTable(dbRef, tableRef, &db, &t);
    if (e != VDB_ERROR_NONE) return e;
    // One entry more than the table has columns, to hold the VDB_LIST_END entry that closes the
    // list.
    VDbColLiteral_t* cols = static_cast<VDbColLiteral_t*>(
        _V3DBStackTake(&__V3DB_Compiler_SQLStack.ColLitStack, t->colCount + 1u));
    if (!cols) return VDB_ERROR_NOMEM;
    TableSet one;
    one.tables[0] = t;
    one.count = 1;
    for (u32 i = 0; i < t->colCount; ++i)
        cols[i] = {{}, tableRef, t->ColDefList[i].ref, 0};
    cols[t->colCount] = {{}, VDB_LIST_END, VDB_LIST_END, 0};
    pInfo->columns = cols;
    pInfo->nCols = t->colCount + 1u;
    // The list no longer matches any destinations of the caller, so every text, binary or blob
    // column gets scratch space.
    pInfo->intoType = nullptr;
    return FillScratch(cols, nullptr, pInfo->nCols, one, scratch);
}

// A statement without sort keys hands the engine null instead of an empty list.
const VDbColSort_t* SortKeys(const V3DB_ParseInfo_t* pInfo) {
    return pInfo->nSortKeys ? pInfo->sortKeys : nullptr;
}

// Select into a table: the query's rows become a new table.
VDbErrorE _V3DBCreateOutputTable(u32 dbRef, V3DB_ParseInfo_t* pInfo, VDbReturn_t* ret) {
    Scratch scratch;
    u32 qry = 0;
    VDbErrorE e = _VDbQrySelect(dbRef, pInfo->joins, pInfo->pFilter,
                                const_cast<VDbColSort_t*>(SortKeys(pInfo)), &qry, ret);
    // A soft result still goes on to create the table. The result of the creation then replaces
    // the soft code.
    if (IsSuccessOrSoft(e)) {
        // nCols is 0 when the statement has no column list, and then all columns of its single
        // table are taken.
        VDbErrorE ce = pInfo->nCols == 0 ? _V3DBEnumColumnLiterals(dbRef, pInfo, &scratch) : VDB_ERROR_NONE;
        // pairs has room for V3DB_MAX_COLREFS entries and the fill call is given no length, so the
        // count must be checked first.
        if (ce == VDB_ERROR_NONE && pInfo->nCols > V3DB_MAX_COLREFS) ce = VDB_ERROR_EXCEEDED;
        if (ce == VDB_ERROR_NONE) {
            u64 pairs[V3DB_MAX_COLREFS];
            VDbUtilFillTableColRefsForTableColLits(pInfo->columns, pairs);
            ce = VDbQryCreateTbl(pInfo->sqlObject.destDb, pInfo->sqlObject.destTbl, qry, pairs, ret);
        }
        e = ce;
    }
    // The query is only a means to fill the table, so it is destroyed on every path. Its own error
    // is returned only if nothing failed before.
    const VDbErrorE d = VDbQryDestroy(qry);
    if (e == VDB_ERROR_NONE) e = d;
    return e;
}

void ExecCursor(u32 dbRef, V3DB_ParseInfo_t* pInfo, VDbReturn_t* ret) {
    V3DB_SQLObject_t& so = pInfo->sqlObject;
    VDbExprCursor_t* c = so.uData.pCursor;
    VDbColSort_t* keys = const_cast<VDbColSort_t*>(SortKeys(pInfo));
    switch (so.eCommand) {
    case V3DB_SQL_CREATECURSOR:
    case V3DB_SQL_CREATEFASTCURSOR: {
        c->CurrentRow = 0;
        c->TableRef = pInfo->joins[0].tableRef;
        const bool bFast = so.eCommand == V3DB_SQL_CREATEFASTCURSOR;
        // A fast cursor keeps the parse state of its declaration, whose column list and
        // destinations every later fetch uses. A plain cursor takes them from each fetch
        // statement.
        c->_pInfo = bFast ? pInfo : nullptr;
        ret->eError = _VDbQrySelect(dbRef, pInfo->joins, pInfo->pFilter, keys, &c->QueryRef, ret);
        if (bFast && !IsSuccessOrSoft(ret->eError)) {
            // Kept as a plain cursor, so its parse state is given back.
            c->_pInfo = nullptr;
            // Perform looks at eCommand after the run and keeps the parse state only for a fast
            // cursor. The cursor's pointer is cleared as well, or a later fetch would use a state
            // that was given back.
            so.eCommand = V3DB_SQL_CREATECURSOR;
        }
        break;
    }
    case V3DB_SQL_CREATETABLE_AND_CURSOR: {
        c->CurrentRow = 0;
        c->_pInfo = nullptr;
        ret->eError = _V3DBCreateOutputTable(dbRef, pInfo, ret);
        if (!IsSuccessOrSoft(ret->eError)) break;
        VDbJoinExpr_t* j = pInfo->joins;
        // The join list now names the new table, so the cursor walks the copied rows. This must
        // follow _V3DBCreateOutputTable, which still reads the source tables from the same list.
        // The filter is null because the copied rows have already passed it.
        j[0] = {so.destTbl, VDB_JOINTYPE_INVALID, nullptr};
        j[1] = {VDB_LIST_END, VDB_JOINTYPE_INVALID, nullptr};
        c->TableRef = so.destTbl;
        ret->eError = _VDbQrySelect(so.destDb, j, nullptr, keys, &c->QueryRef, ret);
        break;
    }
    default: // a fast cursor whose select has "into": nothing to run
        break;
    }
}

void ExecFetch(V3DB_ParseInfo_t* pInfo, VDbReturn_t* ret) {
    VDbExprCursor_t* c = pInfo->sqlObject.uData.pCursor;
    // A fast cursor reads into the variables of its declaration, a plain one into those of this
    // fetch. The lookup can return null, which is answered with VDB_ERROR_BADARGUMENT before the
    // row moves.
    V3DB_ParseInfo_t* src = c->_pInfo ? _V3DBFastCursorInfo(c) : pInfo;
    if (!src) {
        ret->eError = VDB_ERROR_BADARGUMENT;
        return;
    }
    // The position moves on before the read, so a fetch that fails also uses up its row. The first
    // fetch reads row 0 and leaves CurrentRow at 1.
    const u16 row = c->CurrentRow++;
    TableSet tables;
    tables.FromQuery(_VDbQryFind(c->QueryRef));
    Scratch scratch;
    // Done anew on every fetch: a fast cursor's columns outlive this call, but the scratch area
    // they point into does not.
    ret->eError = FillScratch(src->columns, src->intoType, src->nCols, tables, &scratch);
    if (ret->eError == VDB_ERROR_NONE)
        ret->eError = VDbQryRetrieve(c->QueryRef, VDB_SEEK_TOP, row, src->columns);
    if (ret->eError == VDB_ERROR_NONE) {
        _V3DBFillFetchedValues(src);
        ret->rowsAffected = 1;
    } else {
        ret->rowsAffected = 0;
    }
}

void ExecSelect(u32 dbRef, V3DB_ParseInfo_t* pInfo, VDbReturn_t* ret) {
    TableSet tables;
    tables.FromJoins(dbRef, pInfo->joins);
    Scratch scratch;
    // Must come before the read, since the engine writes text through the pointers set here. If no
    // row is found, FillFetchedValues is not called and numeric destinations keep their old
    // values.
    ret->eError = FillScratch(pInfo->columns, pInfo->intoType, pInfo->nCols, tables, &scratch);
    if (ret->eError == VDB_ERROR_NONE)
        ret->eError = VDbQryGetSingleRow(dbRef, pInfo->joins, pInfo->pFilter, pInfo->columns);
    if (ret->eError == VDB_ERROR_NONE) {
        _V3DBFillFetchedValues(pInfo);
        ret->rowsAffected = 1;
    } else {
        ret->rowsAffected = 0;
    }
}

// Aggregates over one column share one statistics call; every count joins
// the first group whose count slot is free.
void _V3DBExec_Aggregate(u32 dbRef, V3DB_ParseInfo_t* pInfo, VDbReturn_t* ret) {
    // Leaves out the end entry of the column list.
    const u32 n = pInfo->nCols - 1;
    VDbColLiteral_t* cols = pInfo->columns;
    u32 group[V3DB_MAX_COLREFS];
    if (n > V3DB_MAX_COLREFS) {
        ret->eError = VDB_ERROR_EXCEEDED;
        return;
    }
    for (u32 i = 0; i < n; ++i)
        group[i] = VDB_LIST_END;
    TableSet tables;
    tables.FromJoins(dbRef, pInfo->joins);
    // For an aggregate, _colIdx carries the token of its function.
    auto kindOf = [&](u32 i) { return V3DB_TOKEN_TYPE(cols[i]._colIdx); };
    VDbErrorE e = VDB_ERROR_NONE;
    // Each pass starts a group at the first column that has none yet and gathers the later ones it
    // can serve. For min(a), count(*), max(a), sum(b), the first pass takes the first three and
    // the second takes sum(b): two statistics calls instead of four.
    for (u32 lead = 0; lead < n; ++lead) {
        if (group[lead] != VDB_LIST_END) continue;
        group[lead] = lead;
        bool bCountTaken = kindOf(lead) == TOKEN_COUNT;
        u32 members = 1;
        for (u32 j = lead + 1; j < n; ++j) {
            if (group[j] != VDB_LIST_END) continue;
            const bool bSameCol =
                cols[j].tableRef == cols[lead].tableRef && cols[j].colRef == cols[lead].colRef;
            const bool bCount = kindOf(j) == TOKEN_COUNT && !bCountTaken;
            if (!bSameCol && !bCount) continue;
            // Two aggregates of one kind on one column both get the value.
            group[j] = lead;
            bCountTaken |= kindOf(j) == TOKEN_COUNT;
            ++members;
        }
        // A leading count whose uintData is 0 is count(*), which names no column of its own.
        const bool bStar = cols[lead].uData.uintData == 0 && kindOf(lead) == TOKEN_COUNT;
        VDbColStats_t stats{};
        // A lone count over one table needs no statistics, only the number of rows that pass the
        // filter.
        if (members == 1 && kindOf(lead) == TOKEN_COUNT && pInfo->nJoins == 2) {
            e = VDbTblGetCount(dbRef, pInfo->joins[0].tableRef, pInfo->pFilter, &ret->rowsAffected);
            stats.count = ret->rowsAffected;
        } else {
            // count(*) counts rows: the first column of the first table
            // exists wherever the table has one.
            const VDbTableColRef_t col =
                bStar ? VDbTableColRef_t{0, 0} : VDbTableColRef_t{cols[lead].tableRef, cols[lead].colRef};
            Scratch scratch;
            const u32 bytes = tables.BufferBytes(col.tableRef, col.colRef);
            if (bytes) {
                stats.uMin.stringData = scratch.Take(bytes);
                stats.uMax.stringData = scratch.Take(bytes);
                // Testing the second pointer is enough: both requests have the same size, and if
                // the first is refused nothing was used up, so the second is refused too.
                if (!stats.uMax.stringData) {
                    e = VDB_ERROR_EXCEEDED;
                    ret->rowsAffected = 0;
                    break;
                }
            }
            e = VDbQryColStats(dbRef, pInfo->joins, pInfo->pFilter, col, &stats, ret);
            // Each group overwrites this, so the count of the last group is the one that stays.
            ret->rowsAffected = u16(stats.count);
            if (IsSuccessOrSoft(e) && bytes) {
                // Text results go to each text destination, never as pointer bits.
                for (u32 j = lead; j < n; ++j) {
                    if (group[j] != lead || kindOf(j) == TOKEN_COUNT || kindOf(j) == TOKEN_SUM) continue;
                    const char* from = kindOf(j) == TOKEN_MIN ? stats.uMin.stringData : stats.uMax.stringData;
                    if (pInfo->intoType && IsPointerDest(pInfo->intoType[j]))
                        memcpy(pInfo->intoType[j].pAddress, from, bytes);
                }
                // The texts are in scratch space that ends with this block. Zero is put in their
                // place, so a numeric destination for a text minimum gets 0.
                stats.uMin.uintData = stats.uMax.uintData = 0;
            }
        }
        // A hard error ends the whole statement: no later group is run and FillFetchedValues is
        // not called. A soft code lets the next group run.
        if (!IsSuccessOrSoft(e)) {
            ret->rowsAffected = 0;
            break;
        }
        // Starting at lead is enough, because a group never has a member before its leading
        // column.
        for (u32 j = lead; j < n; ++j) {
            if (group[j] != lead) continue;
            switch (kindOf(j)) {
            case TOKEN_COUNT:
                cols[j].uData.uintData = stats.count;
                break;
            case TOKEN_MIN:
                // Slots with a text or binary destination are left alone here; their text was
                // copied above, straight to the caller's address.
                if (!pInfo->intoType || !IsPointerDest(pInfo->intoType[j])) cols[j].uData = stats.uMin;
                break;
            case TOKEN_MAX:
                if (!pInfo->intoType || !IsPointerDest(pInfo->intoType[j])) cols[j].uData = stats.uMax;
                break;
            default:
                if (!pInfo->intoType || !IsPointerDest(pInfo->intoType[j])) cols[j].uData = stats.uSum;
                break;
            }
        }
    }
    ret->eError = e;
    // Runs after a soft code too, so a count over no rows still reaches the caller's variable.
    if (IsSuccessOrSoft(e)) _V3DBFillFetchedValues(pInfo);
}

void ExecInsert(u32 dbRef, V3DB_ParseInfo_t* pInfo, VDbReturn_t* ret) {
    const V3DB_SQLObject_t& so = pInfo->sqlObject;
    switch (so.eCommand) {
    case V3DB_SQL_APPEND_TABLE: {
        // With one source table and no filter, whole rows are copied from table to table and no
        // column list is needed.
        if (!pInfo->pFilter && pInfo->nJoins == 2) {
            ret->eError =
                VDbTblRowCopyTrig(dbRef, pInfo->joins[0].tableRef, so.destDb, so.destTbl, ret, nullptr);
            return;
        }
        Scratch scratch;
        // Reached with a filter or a join. The column list can be built for a single table only,
        // so a join without named columns ends in VDB_ERROR_BADARGUMENT.
        ret->eError = _V3DBEnumColumnLiterals(dbRef, pInfo, &scratch);
        if (ret->eError == VDB_ERROR_NONE)
            ret->eError = VDbQryRowCopyTrig(dbRef, pInfo->joins, pInfo->pFilter, pInfo->columns, so.destDb,
                                            so.destTbl, ret, nullptr);
        return;
    }
    case V3DB_SQL_APPEND_TABLE_COLUMNS: {
        TableSet tables;
        tables.FromJoins(dbRef, pInfo->joins);
        Scratch scratch;
        // Null is passed for the destinations because the values go to another table, so each text
        // column needs scratch space to pass through.
        ret->eError = FillScratch(pInfo->columns, nullptr, pInfo->nCols, tables, &scratch);
        if (ret->eError == VDB_ERROR_NONE)
            ret->eError = VDbQryRowCopyTrig(dbRef, pInfo->joins, pInfo->pFilter, pInfo->columns, so.destDb,
                                            so.destTbl, ret, nullptr);
        return;
    }
    default:
        // Plain insert of values: the first join entry names the table that receives the row.
        ret->eError = VDbInsertRow(dbRef, pInfo->joins[0].tableRef, pInfo->columns, ret, nullptr);
        return;
    }
}

VDbErrorE Perform(VDbReturn_t* ret, const char* text, const V3DB_ArgSource_t& args) {
    VDbReturn_t local;
    // The caller may pass null; with the local in its place, the code below can write results
    // without testing.
    if (!ret) ret = &local;
    *ret = {};
    V3DB_ParseInfo_t* pInfo = _V3DBParseInfoTake(text);
    if (!pInfo) {
        // Every parse state is in use: statements nested too deep, or
        // too many live fast cursors.
        ret->eError = VDB_ERROR_NOMEM;
        return ret->eError;
    }
    pInfo->args = args;
    _V3DBParse_Start(pInfo, ret);
    // The argument source can point at the va_list of VDbCompilePerformOp, which ends with that
    // call. A fast cursor's parse state lives on, so the pointers are cleared.
    pInfo->args = {};
    // eCommand is read only after the run, because a failed parse or a failed fast cursor select
    // changes it so that the state is given back here.
    if (pInfo->sqlObject.eCommand != V3DB_SQL_CREATEFASTCURSOR) _V3DBParseInfoRelease(pInfo);
    return ret->eError;
}

} // namespace

void _V3DBParse_Start(V3DB_ParseInfo_t* pInfo, VDbReturn_t* ret) {
    const VDbErrorE e = _V3DBParse_Statement(pInfo);
    if (e != VDB_ERROR_NONE) {
        // Clears whatever command the parser had set before it failed, so Perform does not mistake
        // the state for that of a live fast cursor.
        pInfo->sqlObject.eCommand = V3DB_SQL_NONE;
        ret->eError = e;
        return;
    }
    _V3DBExec_Statement(pInfo, ret);
}

void _V3DBExec_Statement(V3DB_ParseInfo_t* pInfo, VDbReturn_t* ret) {
    const u32 db = pInfo->dbRef;
    // Operand kinds are checked before the engine is called, so a refused statement has changed no
    // rows. Statements with neither conditions nor assignments skip the table lookups.
    if (pInfo->nExpressions || pInfo->eStatement == TOKEN_INSERT || pInfo->eStatement == TOKEN_UPDATE) {
        TableSet tables;
        tables.FromJoins(db, pInfo->joins);
        ret->eError = CheckOperandTypes(pInfo, tables);
        if (ret->eError != VDB_ERROR_NONE) return;
    }
    // The statement's token picks the branch, and eCommand then tells apart its forms, such as a
    // plain select, an aggregate and a select into a table.
    switch (pInfo->eStatement) {
    case TOKEN_SELECT:
        if (pInfo->sqlObject.eCommand == V3DB_SQL_AGGREGATE)
            _V3DBExec_Aggregate(db, pInfo, ret);
        else if (pInfo->sqlObject.eCommand == V3DB_SQL_CREATETABLE)
            ret->eError = _V3DBCreateOutputTable(db, pInfo, ret);
        else
            ExecSelect(db, pInfo, ret);
        break;
    case TOKEN_DECLARE:
    case TOKEN_CREATE:
        if (pInfo->sqlObject.eCommand == V3DB_SQL_CREATEINDEX)
            ret->eError =
                VDbIdxCreate(db, pInfo->joins[0].tableRef, pInfo->sqlObject.uData.indexRef,
                             const_cast<VDbColSort_t*>(SortKeys(pInfo)), pInfo->pFilter, pInfo->bUnique);
        else
            ExecCursor(db, pInfo, ret);
        break;
    case TOKEN_FETCH:
        ExecFetch(pInfo, ret);
        break;
    case TOKEN_INSERT:
        ExecInsert(db, pInfo, ret);
        break;
    case TOKEN_UPDATE:
        ret->eError = VDbQrySetRow(db, pInfo->joins, pInfo->pFilter, pInfo->columns, ret, nullptr);
        break;
    case TOKEN_DELETE:
        ret->eError = VDbQryDeleteRow(db, pInfo->joins, pInfo->pFilter, ret, nullptr);
        break;
    default:
        ret->eError = VDB_ERROR_BADARGUMENT;
        break;
    }
}

VDbErrorE VDbCompilePerformOp(VDbReturn_t* ret, const char* text, ...) {
    va_list args;
    va_start(args, text);
    // The list is passed by address, so it must stay open until Perform returns; va_end comes
    // after that.
    const VDbErrorE e = Perform(ret, text, {&args, nullptr, nullptr});
    va_end(args);
    return e;
}

VDbErrorE VDbCompilePerformOpArgs(VDbReturn_t* ret, const char* text, VDbStmtArgFunc_t pArgFunc, void* pCtx) {
    if (!pArgFunc) {
        // Perform is not reached on this path, so the result is filled in here and the caller
        // never reads an old one.
        if (ret) *ret = {0, 0, VDB_ERROR_BADARGUMENT, VDB_ERROR_NONE};
        return VDB_ERROR_BADARGUMENT;
    }
    return Perform(ret, text, {nullptr, pArgFunc, pCtx});
}

VDbErrorE VDbSQLDestroyCursor(VDbExprCursor_t* pCursor) {
    if (!pCursor) return VDB_ERROR_BADARGUMENT;
    // The parse state is found through the cursor, so it must be destroyed before _pInfo is
    // cleared. For a plain cursor the lookup gives null and only the query is destroyed.
    if (V3DB_ParseInfo_t* pInfo = _V3DBFastCursorInfo(pCursor)) _V3DBParseInfoDestroy(pInfo);
    pCursor->_pInfo = nullptr;
    const VDbErrorE e = VDbQryDestroy(pCursor->QueryRef);
    // A second destroy must not reach a query that took the reference since.
    if (e == VDB_ERROR_NONE) pCursor->QueryRef = 0;
    return e;
}
