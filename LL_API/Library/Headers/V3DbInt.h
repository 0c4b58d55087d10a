// Table database engine: records and module-private functions shared by the
// engine's source files (tables, rows, expressions, indexes, pools, queries).
#pragma once

#include <cstddef>

#include "types.h"
#include "V3Db.h"

struct VDbDatabase_t;
struct VDbTable_t;
struct VDbIndex_t;
struct VDbIndexNode_t;
struct VDbQuery_t;
struct VDbQryIdx_t;
struct VDbQrySearch_t;

// ---------------------------------------------------------------------------
// Block pools (v3db_mem)

// Each chunk starts with a header whose first word links to the chunk made
// before it; the header is 16 bytes on the host so blocks stay 16-aligned.
enum : u32 { VDB_MEM_CHUNK_HEADER = 16 };

struct VDbMemPool_t {
    void* freeList;  // given-back blocks, linked through their first word
    void* allocList; // chunks, newest first
    u8* newMem;      // next never-used block of the newest chunk
    u16 newMemCount;
    u32 dbMemID;
    u32 chunkSize; // block size
    u16 initialCount;
    u16 chunkCount; // growth step; 0: the pool never grows
};

VDbErrorE _VDbMemPoolInit(VDbMemPool_t* pMemPool, u32 iHeapID, u32 size, u16 initCount, u16 expandCount);
VDbErrorE _VDbMemPoolDeinit(VDbMemPool_t* pMemPool);
VDbErrorE _VDbMemPoolReset(VDbMemPool_t* pMemPool);
VDbErrorE __VDbMemPoolAlloc(VDbMemPool_t* pMemPool, void** ppBlock);
void __VDbMemPoolFree(VDbMemPool_t* pMemPool, void* pBlock);

// ---------------------------------------------------------------------------
// Databases and engine state (v3db)

enum : u8 { VDB_DBSTATE_IDLE = 0, VDB_DBSTATE_BUSY = 1, VDB_DBSTATE_HIDDEN = 31 };

struct VDbDatabase_t {
    VDbDatabase_t* pNextDb;
    VDbTable_t* pTables;
    u32 dbRef;
    u32 dbMemID;
    u8 uDbState;
};

enum : u32 { VDB_DEFAULT_DB_STACK_SIZE = 50, VDB_QRY_CALLBACK_NAMES = 15 };

struct _VDbStackElem_t {
    u32 dbRef;
    u32 tableRef; // 0: default for every table
};

typedef void (*VDbQryCallbackFunc_t)(VDbColLiteral_t* pColLits, u32 rowCount, u8 result);
struct VDbQryCallbackName_t {
    VDbQryCallbackFunc_t func;
    u32 name;
};

extern VDbDatabase_t* _vDbDatabaseList;
extern VDbQuery_t* _vDbQueries; // newest first
extern _VDbStackElem_t _vDbDefaultDbStack[VDB_DEFAULT_DB_STACK_SIZE];
extern u32 _vDbDefaultDbStackUsed; // 0xFFFFFFFF: the engine is not started
extern VDbMemPool_t _vDbGlobalExprPool;
extern VDbMemPool_t _vDbQryMem;
extern VDbMemPool_t _vDbQrySearchMem;
extern VDbMemPool_t _vDbIndexPool;
extern u32 _vDbGlobalMemoryHeapID;
extern VDbQryCallbackName_t _vDbQryCallbackNames[VDB_QRY_CALLBACK_NAMES];
extern VDbStrlenFunc_t VDbStrlen;
extern VDbStrncmpFunc_t VDbStrncmp;
extern VDbStrcpyFunc_t VDbStrcpy;
extern VDbStrncpyFunc_t VDbStrncpy;

// ---------------------------------------------------------------------------
// Tables, columns and rows (v3db_table, v3db_bitdata, v3db_data, v3db_blob)

enum : u32 {
    VDB_TBLFLAG_BUSY = 0x01,
    VDB_TBLFLAG_PERSISTENT = 0x02,
    VDB_TBLFLAG_MODIFIED = 0x04,
    VDB_TBLFLAG_ONDEMAND = 0x08,
    VDB_TBLFLAG_NOROWSSAVED = 0x10,
    VDB_TBLFLAG_BLOBPLAIN = 0x20,
    VDB_TBLFLAG_BLOBHUFF = 0x40,
    VDB_TBLFLAG_BLOB = VDB_TBLFLAG_BLOBPLAIN | VDB_TBLFLAG_BLOBHUFF,
};

enum : u32 {
    VDB_MAX_COLUMNS = 254,
    VDB_COLIDX_ROWNUM = 254,   // the row-number pseudo column of indexes
    VDB_COLIDX_NOTFOUND = 255, // "not found" in every resolver
    VDB_MAX_COLREF_POSITION = 254,
    VDB_ROW_NONE = 0xFFFF, // end of the deleted-row list; the null row of a join
    VDB_TABLE_TRIGSETS = 4,
};

typedef void (*VDbTblTrigFunc_t)(u32 dbRef, u32 tableRef, VDbTblTrigE eEvent, VDbColLiteral_t* pOld,
                                 VDbColLiteral_t* pNew);
struct VDbTblTrigSet_t {
    VDbTblTrigFunc_t trigFunc;
};

// Nothing installs a trigger function: the slots stay empty and the value
// lists null, so the engine makes no trigger call.
struct VDbTable_t {
    VDbDatabase_t* pParentDb;
    VDbTable_t* pNextTable;
    VDbIndex_t* pIndexes; // creation order
    VDbColLiteral_t* pOldTriggerData;
    VDbColLiteral_t* pNewTriggerData;
    u8* pRowData; // maxRows * rowSize bytes, null while the capacity is 0
    u8* pBlobData;
    u32 tableRef;
    u32 rowSize;
    u32 delFlagOffset;
    u32 tableFlags;
    u32 uBlobSize;
    VDbTblTrigSet_t trigSets[VDB_TABLE_TRIGSETS];
    u16 maxRowSave;
    u16 maxRows;
    u16 nextRow;
    u16 deleteCount;
    u16 rowDeleted;
    u8 colCount;
    VDbColDef_t ColDefList[]; // sorted by ascending ref
};

// Bytes of a table record with room for colCount definitions.
inline size_t _VDbTblRecordSize(u32 colCount) {
    return offsetof(VDbTable_t, ColDefList) + colCount * sizeof(VDbColDef_t);
}
inline u8* _VDbTblRow(const VDbTable_t* pTable, u32 row) {
    return pTable->pRowData + size_t(row) * pTable->rowSize;
}
inline bool _VDbColIsPointer(VDbColTypeE t) {
    return t <= VDB_COLTYPE_LAST_POINTER;
}
inline bool _VDbColIsBlob(VDbColTypeE t) {
    return t >= VDB_COLTYPE_FIRST_BLOB && t <= VDB_COLTYPE_LAST_BLOB;
}

// rowSize for columns adding up to sumBits: at least one bit more than the
// columns, rounded up to 4 bytes.
u32 _VDbTblRowSizeForBits(u64 sumBits);
// A definition a table can hold: storage or blob type, and a width its type
// allows (pointer types a multiple of 8, integers 1-32, float and blob 32).
bool _VDbTblCheckColDef(const VDbColDef_t* pDef);

VDbErrorE _VDbTblCreate(VDbDatabase_t* pDb, u32 tableRef, const VDbColDef_t* pColDefs, u16 maxRows, u8 flags,
                        VDbTable_t** ppTable);
VDbErrorE _VDbTblDestroy(VDbTable_t* pTable);
VDbTable_t* _VDbTblFindTable(VDbDatabase_t* pDb, u32 tableRef);
u8 _VDbTblResolveColRef(const VDbTable_t* pTable, u32 ref);
void _VDbTblFillColHeader(VDbTable_t* pTable, const VDbColDef_t* pColDefs);
VDbErrorE _VDbTblInsertRow(VDbTable_t* pTable, VDbColLiteral_t* pColLits, VDbReturn_t* pDbRet);
void _VDbTblDeleteSingleRow(VDbTable_t* pTable, u16 row);
VDbErrorE _VDbTblRowGrow(VDbTable_t* pTable, u16 newCapacity);
VDbErrorE _VDbTblRowTruncate(VDbTable_t* pTable);
VDbErrorE _VDbTblRowCopyTrig(VDbTable_t* pSrc, VDbTable_t* pDest, VDbReturn_t* pDbRet);
void _VDbTblGetFullRow(const VDbTable_t* pTable, u16 row, VDbColLiteral_t* pColLits);

// Row slots: take one (deleted-row list first, then nextRow) and give it back
// after a failed insert.
VDbErrorE _VDbTblTakeRow(VDbTable_t* pTable, u16* pRow, u8* pbFromDeleted);
void _VDbTblGiveRowBack(VDbTable_t* pTable, u16 row, u8 bFromDeleted);
// Adds a row to every index of the table; a refusal takes it out of all of them.
VDbErrorE _VDbTblAddRowToIndexes(VDbTable_t* pTable, u16 row);
bool _VDbTblRowIsDeleted(const VDbTable_t* pTable, u16 row);

// Read rule: one column of a row into a literal (text terminated when asked).
void _VDbTblReadCol(const VDbTable_t* pTable, u32 colIdx, const u8* pRow, VDbColLiteral_t* pLit,
                    u8 bTerminate);
// Write rule: a literal into one column of a row (blob columns are skipped).
void _VDbTblWriteCol(const VDbTable_t* pTable, u32 colIdx, u8* pRow, const VDbColLiteral_t* pLit);

void _VDbDataGetBitData(const u8* pRow, u32 BitOffset, u32 bitCount, u32* pDest, u8 bSignExtend);
void _VDbDataSetBitData(u8* pRow, u32 bitOffset, u32 bitCount, u32 src);
void _VDbDataGetPtrData(const u8* pRow, u32 bitOffset, u32 fieldBits, u8* bufStart, u32 bufSize);
void _VDbDataSetPtrData(u8* memStart, u32 bitOffset, u32 fieldBits, const u8* pSrc, u32 srcLen);

// Blob text. The area comes from files: offsets, length prefixes and tree
// nodes are checked against it; a bad text reads as the empty text and
// answers VDB_ERROR_IO_BADSTREAM.
VDbErrorE _VDbBlobGetData(const VDbTable_t* pTable, const VDbColDef_t* pColDef, const u8* pRow,
                          char* strData);
// Stored length of a blob column's text (0 for the empty marker or a bad offset).
u32 _VDbBlobGetLength(const VDbTable_t* pTable, const VDbColDef_t* pColDef, const u8* pRow);
// Decodes count characters; the tree is treeSize bytes, the stream dataSize
// bytes. False when the stream ends or a branch leaves the tree.
bool _VDbBlobHuffDecode(const u8* pTree, u32 treeSize, const u8* pData, u32 dataSize, u32 count, char* pOut);

// ---------------------------------------------------------------------------
// Expressions (v3db_expr)

void _VDbExprTest(const VDbExprNode_t* pExpr, VDbExprValue_t* pResult, VDbTable_t* const* ppTables,
                  const u16* rowNums);
VDbErrorE _VDbExprPrepare(const VDbExprNode_t* pOrigExpr, VDbExprNode_t** ppExpr, VDbTable_t* const* ppTables,
                          u32 tblCount, u8 bReadFromDisk);
VDbErrorE _VDbExprCopy(const VDbExprNode_t* pOrigExpr, VDbExprNode_t** ppNewExpr);
void _VDbExprFree(VDbExprNode_t* pExprTree);
u8 _VDbExprFindTableCol(const VDbExprNode_t* pExpr, VDbTableColRef_t tableColRef);
// True when a bound filter passes for the row combination.
bool _VDbExprPasses(const VDbExprNode_t* pExpr, VDbTable_t* const* ppTables, const u16* rowNums);
// A column operand bound to the first tblCount tables: {table position, column position}.
VDbErrorE _VDbExprBindColumn(const VDbExprValue_t* pSrc, VDbExprValue_t* pDst, VDbTable_t* const* ppTables,
                             u32 tblCount);
// A cleared node from the expression pool.
VDbErrorE _VDbExprNewNode(VDbExprNode_t** ppNode);
// Copies a text or binary literal into a block of the engine's memory.
VDbErrorE _VDbExprCopyLiteral(const VDbExprValue_t* pSrc, VDbExprValue_t* pDst);
// LT and GT exchange, LE and GE exchange; the others stay.
VDbExprOpE _VDbExprMirror(VDbExprOpE op);

// ---------------------------------------------------------------------------
// Indexes (v3db_index)

enum : u8 {
    VDB_IDXFLAG_PTRKEY = 0x01, // a key column is text or binary: key words point into rows
    VDB_IDXFLAG_POOLED = 0x04, // the record came from _vDbIndexPool
};
enum : u32 {
    VDB_IDX_POOLED_COLS = 2,  // key columns of a pooled index record
    VDB_IDX_GROW_NODES = 100, // growth of every node pool
    VDB_IDX_SPARE_NODES = 5,  // first chunk: capacity (or a quarter of it) plus these
    VDB_IDX_LINK_AFTER = 0,   // keys that sort after the node
    VDB_IDX_LINK_BEFORE = 1,  // keys that sort before it
    VDB_IDX_BLACK = 0,
    VDB_IDX_RED = 1,
};

struct VDbIndexColSort_t {
    VDbTable_t* pTable;
    u8 tblIdx;      // the table's position in a query's search; 0 in table indexes
    u8 colIdx;      // VDB_COLIDX_ROWNUM for the row number
    u8 bSortAscend; // 1 ascending, 0 descending
};

union VDbIndexData_u {
    u32 Value;    // the row, in a table index
    u16* Pointer; // the row array, in a query index
};

struct VDbIndexNode_t {
    VDbIndexNode_t* link[2]; // [VDB_IDX_LINK_AFTER], [VDB_IDX_LINK_BEFORE]
    VDbIndexNode_t* pParent;
    s16 color;
    s16 Flags;
    VDbIndexData_u Data;
    VDbColData_u KeyData[]; // one per key column
};

inline u32 _VDbIdxNodeSize(u32 colCount) {
    return u32(offsetof(VDbIndexNode_t, KeyData) + colCount * sizeof(VDbColData_u));
}

struct VDbIndexTree_t {
    VDbIndexNode_t* RootNode;
    s8 DuplicatesOk; // 0 for a unique index
    u8 colCount;
    VDbIndexColSort_t* colList; // colCount entries, stored behind the owning record
};

struct VDbIndex_t {
    VDbTable_t* pTable;
    VDbIndex_t* pNextIndex;
    VDbExprNode_t* pExprTree; // bound filter or null
    u32 ref;                  // 0 for a temporary index
    VDbMemPool_t nodeMem;
    u32 nodeCount;
    u8 flags;
    u8 qryCount;
    u8 changeFlag;
    u8 bIsTemp;
    VDbIndexTree_t idxTree;
};

// Bytes of an index record with room for colCount key columns.
inline u32 _VDbIndexRecordSize(u32 colCount) {
    return u32(sizeof(VDbIndex_t) + colCount * sizeof(VDbIndexColSort_t));
}

VDbErrorE _VDbIndexCreate(VDbTable_t* pTable, u32 indexRef, const VDbColSort_t* pColSort,
                          const VDbExprNode_t* pFilter, u8 bUnique, VDbIndex_t** ppIndex);
// An empty index over count resolved sort keys, owning the bound filter
// (freed on failure too); neither filled nor listed in its table.
VDbErrorE _VDbIndexMake(VDbTable_t* pTable, u32 indexRef, const VDbColSort_t* pColSort, u32 count,
                        VDbExprNode_t* pBoundFilter, u8 bUnique, VDbIndex_t** ppIndex);
void _VDbIndexAppend(VDbTable_t* pTable, VDbIndex_t* pIndex);
// Fills an empty index from every row of its table, as row-by-row adds
// would; the caller drops the index on failure.
VDbErrorE _VDbIndexBuild(VDbIndex_t* pIndex);
VDbErrorE _VDbIndexDestroy(VDbIndex_t* pIndex);
VDbErrorE _VDbIndexZap(VDbIndex_t* pIndex);
VDbErrorE _VDbIndexRowAdd(VDbIndex_t* pIndex, u16 rowNum);
VDbErrorE _VDbIndexRowUpdated(VDbIndex_t* pIndex, VDbIndexNode_t* pNode, u16 rowNum);
VDbErrorE _VDbIndexRowDelete(VDbIndex_t* pIndex, u16 rowNum);
VDbIndexNode_t* _VDbIndexRowFindNode(VDbIndex_t* pIndex, u16 rowNum);

void _VDbIdxCreateKey(const VDbIndexTree_t* pIdxTree, u16 rowNum, VDbIndexNode_t* pNode);
s32 _VDbIdxCompare(const VDbIndexTree_t* pTree, const VDbColData_u* n1Data, const VDbColData_u* n2Data,
                   u32 numCols);
VDbErrorE _VDbIdxTreeInsert(VDbIndexTree_t* pTree, VDbIndexNode_t* pNewNode, VDbIndexNode_t* pRootNode);
void _VDbIdxTreeInsertFixup(VDbIndexTree_t* pTree, VDbIndexNode_t* pNode);
void _VDbIdxTreeRotate(VDbIndexTree_t* pTree, VDbIndexNode_t* pNode, u32 side);
VDbIndexNode_t* _VDbIdxTreeDelete(VDbIndexTree_t* pTree, VDbIndexNode_t* pNode);
VDbIndexNode_t* _VDbIdxTreeMoveRight(const VDbIndexTree_t* pTree, VDbIndexNode_t* pNode);
VDbIndexNode_t* _VDbIdxTreeMoveLeft(const VDbIndexTree_t* pTree, VDbIndexNode_t* pNode);
VDbIndexNode_t* _VDbIdxSeek(const VDbIndexTree_t* pIndexTree, const VDbColData_u* pSeekData,
                            VDbExprOpE seekType);
VDbIndexNode_t* _VDbIdxSeekClosest(const VDbIndexTree_t* pIndexTree, const VDbColData_u* pSeekData);

// ---------------------------------------------------------------------------
// Searches and queries (v3db_query): the records the storage layer walks.

enum : u32 { VDB_MAX_JOIN_TABLES = 10, VDB_QIDX_MAX_KEYS = 10 };

struct VDbQrySearch_t {
    u32 tblCount;
    VDbExprNode_t* pFilter;
    VDbTable_t* pTables[VDB_MAX_JOIN_TABLES];
    VDbExprNode_t* pExprs[VDB_MAX_JOIN_TABLES];
    VDbIndex_t* pIndexes[VDB_MAX_JOIN_TABLES];
    VDbExprNode_t* pSeekExpr[VDB_MAX_JOIN_TABLES];
    VDbIndexNode_t* pIdxNodes[VDB_MAX_JOIN_TABLES];
    u32 parentTables[VDB_MAX_JOIN_TABLES];
    u16 rowNums[VDB_MAX_JOIN_TABLES];
    VDbJoinTypeE joinType[VDB_MAX_JOIN_TABLES];
    // The table's walk started at a seek: once the seek term fails, the
    // index range is over.
    u8 bSeekActive[VDB_MAX_JOIN_TABLES];
};

struct VDbQryIdx_t {
    VDbQrySearch_t* searchData;
    u32 nodeCount;
    VDbMemPool_t nodeMem;
    VDbMemPool_t nodeData;
    u8 changeFlag;
    VDbIndexTree_t idxTree;
    VDbIndexColSort_t colList[VDB_QIDX_MAX_KEYS];
    // Zero bytes as wide as the widest text or binary key: the key of a
    // left outer join's null row.
    u8* pNullKey;
};

enum VDbQryTypeE : u32 {
    VDB_QRYTYPE_TABLE = 0,
    VDB_QRYTYPE_INDEX = 1,
    VDB_QRYTYPE_TINDEX = 2,
    VDB_QRYTYPE_QINDEX = 3,
};

union VDbQryObj_u {
    VDbTable_t* pTable;
    VDbIndex_t* pIndex;
    VDbQryIdx_t* pQIdx;
};

union VDbQryCursor_u {
    u16 rowNum;            // table queries
    VDbIndexNode_t* pNode; // otherwise; null: not placed
};

struct VDbQuery_t {
    VDbDatabase_t* pParentDb;
    VDbQuery_t* pNextQuery;
    void (*pTrigger)(u32 qryRef);
    u32 ref;
    VDbQryObj_u obj;
    VDbQryCursor_u cur;
    VDbQryTypeE qryType;
    // Fetches walk a query as TOP plus 0, 1, 2, ...: after a TOP move to n,
    // seqNext is n + 1 and a TOP move to it continues from the cursor, so
    // rows deleted meanwhile do not shift the walk. 0: no such walk.
    u32 seqNext;
    // The deletion fix-ups moved the cursor onto the row that follows the
    // one last read (or cleared it when nothing precedes).
    u8 bSeqAhead;
};

enum : u32 {
    VDB_QRY_MAX_REF = 255,
    VDB_QIDX_POOL_COUNT = 100,  // first chunk and growth of a query index's pools
    VDB_QIDX_MIN_ROWS = 4,      // row numbers kept per query-index node, at least
    VDB_UPDATE_INDEX_AREA = 30, // index nodes an update notes without allocating
    VDB_UPDATE_COMBO_AREA = 64, // qualifying rows an update notes without allocating
    VDB_SCORE_UNUSABLE = 0xFFFFFFFF,
    VDB_SCORE_NO_SEEK = 65535, // added to the scores of indexes walked whole
};

// Query-layer upkeep the storage layer calls.
void _VDbQryClearModFlags(void);
void _VDbQryCallTriggers(void);
VDbErrorE _VDbQryRebuildQIdx(VDbQryIdx_t* pQIdx, VDbIndexNode_t** ppCurrent);
void _VDbQryQueryDeleteFixEx(VDbIndex_t* pIndex, VDbIndexNode_t* pOldNode, VDbIndexNode_t* pNewNode);

// Searches (v3db_search)
VDbErrorE _VDbQryPrepSearch(u32 dbRef, const VDbJoinExpr_t* pJoins, const VDbExprNode_t* pFilter,
                            VDbQrySearch_t* pQData);
void _VDbQryPrepFree(VDbQrySearch_t* pQData);
VDbErrorE _VDbQryPrepSimple(VDbQrySearch_t* pQData, VDbColSort_t* pColSort, u8 bCreateTemp);
VDbErrorE _VDbQryPrepComplex(VDbQrySearch_t* pQData);
// Plans a one-off search: one table without temporary index, else several.
VDbErrorE _VDbQryPlan(VDbQrySearch_t* pQData);
VDbErrorE _VDbQrySyncStart(VDbQrySearch_t* pQData, u32 tblNum);
VDbErrorE _VDbQrySyncSkip(VDbQrySearch_t* pQData, u32 tblNum);
VDbErrorE _VDbQryPrepComplexFilter(VDbQrySearch_t* pQData, const VDbExprNode_t* pOrigTree,
                                   VDbExprNode_t** ppExpr, u8 bUnderAnd);
u32 _VDbQryScoreIndex(const VDbIndex_t* pIndex, const VDbExprNode_t* pCond, const VDbColSort_t* pColSort,
                      VDbExprNode_t** ppSeekTerm);
u32 _VDbQryScoreIndexComplex(const VDbIndex_t* pIndex, const VDbExprNode_t* pCond, u32 tblNum, u8 joinCol,
                             const VDbExprNode_t* pJoinTerm);
u8 _VDbQryCompareIndexCol(VDbExprNode_t* pExpr, const VDbIndexColSort_t* pCol, VDbExprNode_t** ppTerm);
s32 _VDbQryCompareIndexExpr(const VDbExprNode_t* pExpr, const VDbExprNode_t* pFilter, u32 tblNum);
u8 _VDbQryFindJoinColumn(VDbExprNode_t* pCond, u32 tblNum, const VDbQrySearch_t* pQData, u32* pOtherTable,
                         VDbExprNode_t** ppTerm);
VDbErrorE _VDbQryCreateTIdx(VDbTable_t* pTable, const VDbColSort_t* pColSort, const VDbExprNode_t* pCond,
                            VDbIndex_t** ppIndex);
// Position of a table in a search by reference (0: the first); tblCount when absent.
u32 _VDbQryFindSearchTable(const VDbQrySearch_t* pQData, u32 tableRef);
// True when the current combination passes the search's filter.
bool _VDbQryFilterPasses(const VDbQrySearch_t* pQData);

// Queries and cursors (v3db_query)
VDbErrorE _VDbQryCreate(u32 dbRef, const VDbJoinExpr_t* pJoins, const VDbExprNode_t* pFilter,
                        VDbColSort_t* pColSort, u32 qryRef, VDbReturn_t* pRet);
VDbErrorE _VDbQryDestroy(VDbQuery_t* pQuery);
VDbErrorE _VDbQryRetrieve(VDbQuery_t* pQry, VDbSeekE eSeek, s32 iSeekOffset, VDbColLiteral_t* pColLitLst);
VDbQuery_t* _VDbQryFind(u32 qryRef);
VDbErrorE _VDbQryCreateQIdx(VDbQrySearch_t* pQData, VDbColSort_t* pColSort, VDbQryIdx_t** ppNewQIdx);
VDbErrorE _VDbQryCreateQIdxKey(VDbQryIdx_t* pQIndex, VDbIndexNode_t** ppNode);
u8 _VDbQryCheckQIdxUsage(const VDbTable_t* pTable, u32 colIdx, const VDbQryIdx_t* pQIdx);
void _VDbQryUpdateQIdxsFromLits(const VDbQrySearch_t* pQData, const VDbColLiteral_t* pColLits,
                                const VDbTblColBits_t* pChangeBits);
void _VDbQryQIdxRowDelete(VDbTable_t* pTable, u16 rowNum);
void _VDbQryQueryDeleteFix(VDbTable_t* pTable, u16 rowNum);
// The table restarted from row 0: fetch walks over it start again from the top.
void _VDbQryTableReset(const VDbTable_t* pTable);

// Row operations through searches (v3db_rowop)
VDbErrorE _VDbQryPrepColLits(const VDbQrySearch_t* pQData, VDbColLiteral_t* pColLits);
void _VDbQryFillToColLits(const VDbQrySearch_t* pQData, VDbColLiteral_t* pColLits);
// Reads one column of a table's row into a literal; the null row reads 0 or
// the empty text.
void _VDbQryReadLit(const VDbTable_t* pTable, u16 row, VDbColLiteral_t* pLit);
VDbErrorE _VDbQrySetRow(u32 dbRef, VDbQrySearch_t* pQData, VDbColLiteral_t* pColLitLst, u8 bSingleRow,
                        VDbReturn_t* pDbRet);
VDbErrorE _VDbQryDeleteRow(u32 dbRef, VDbQrySearch_t* pQData, VDbReturn_t* pDbRet);
VDbErrorE _VDbQryRowCopyTrig(u32 dbRef, VDbQrySearch_t* pQData, VDbColLiteral_t* pSrcLits,
                             VDbTable_t* pDestTbl, VDbReturn_t* pRet);
VDbErrorE _VDbQryColStats(u32 dbRef, const VDbJoinExpr_t* pJoinList, const VDbExprNode_t* pFilter,
                          VDbTableColRef_t tblColRef, VDbColStats_t* pColStats, VDbReturn_t* pRet);
VDbErrorE _VDbQryCreateTbl(VDbDatabase_t* pDb, u32 tableRef, VDbQuery_t* pQry, const u64* pTblColRefLst,
                           VDbReturn_t* pDbRet);

// Engine look-ups (v3db)
// A database by reference; hidden ones only when asked.
VDbDatabase_t* _VDbFindDatabase(u32 dbRef, u8 bIncludeHidden);
u32 _VDbTblDefaultDbFind(u32 tableRef);
VDbErrorE _VDbTblFindDbTable(u32 dbRef, u32 tableRef, VDbDatabase_t** ppDb, VDbTable_t** ppTable);
