// Table database engine (v3db): the types every caller exchanges with it.
// Every call returns a VDbErrorE; nothing is thrown.
#pragma once

#include <cstddef>

#include "types.h"

// Ends every list handed to the engine (literals, sort keys, joins, column
// definitions, table lists).
enum : u32 { VDB_LIST_END = 0xFFFFFFFF };

enum VDbErrorE : u32 {
    VDB_ERROR_NONE = 0x00,
    VDB_ERROR_FIRST = 0x00,
    VDB_ERROR_UNEXPECTED = 0x01,
    VDB_ERROR_NOMEM = 0x02,
    VDB_ERROR_BADARGUMENT = 0x03,
    VDB_ERROR_DBEXISTS = 0x04,
    VDB_ERROR_DBNOTEXISTS = 0x05,
    VDB_ERROR_TABLEEXISTS = 0x06,
    VDB_ERROR_TABLENOTEXISTS = 0x07,
    VDB_ERROR_COLEXISTS = 0x08,
    VDB_ERROR_COLNOTEXISTS = 0x09,
    VDB_ERROR_CALLBACKEXISTS = 0x0A,
    VDB_ERROR_CALLBACKNOTEXISTS = 0x0B,
    VDB_ERROR_INDEXEXISTS = 0x0C,
    VDB_ERROR_INDEXNOTEXISTS = 0x0D,
    VDB_ERROR_TRIGEXISTS = 0x0E,
    VDB_ERROR_TRIGNOTEXISTS = 0x0F,
    VDB_ERROR_QUERYEXISTS = 0x10,
    VDB_ERROR_QUERYNOTEXISTS = 0x11,
    VDB_ERROR_NONUNIQUEVALUE = 0x12,
    VDB_ERROR_MAXROWSEXCEEDED = 0x13,
    VDB_ERROR_SEEKBOF = 0x14,
    VDB_ERROR_SEEKEOF = 0x15,
    VDB_ERROR_ROWDELETED = 0x16,
    VDB_ERROR_NOROWRESOLVE = 0x17,
    VDB_ERROR_TABLEMISMATCH = 0x18,
    VDB_ERROR_PENDING = 0x19,
    VDB_ERROR_OUTOFSYNC = 0x1A,
    VDB_ERROR_CLIENTONLYCALL = 0x1B,
    VDB_ERROR_SERVERONLYCALL = 0x1C,
    VDB_ERROR_NETWORK = 0x1D,
    VDB_ERROR_INUSE = 0x1E,
    VDB_ERROR_LOCKED = 0x1F,
    VDB_ERROR_NOTCONNECTED = 0x20,
    VDB_ERROR_SESSIONEXISTS = 0x21,
    VDB_ERROR_BADREQUEST = 0x22,
    VDB_ERROR_NETOUTOFRESENDS = 0x23,
    VDB_ERROR_IO_FAILED = 0x24,
    VDB_ERROR_VERSION_MISMATCH = 0x25,
    VDB_ERROR_RESOPEN = 0x26,
    VDB_ERROR_RESCLOSE = 0x27,
    VDB_ERROR_IO_NOMEDIA = 0x28,
    VDB_ERROR_IO_MEDIAUNFORMATTED = 0x29,
    VDB_ERROR_IO_MEDIAFULL = 0x2A,
    VDB_ERROR_IO_CRC = 0x2B,
    VDB_ERROR_IO_BADSTREAM = 0x2C,
    VDB_STATE_RUNNING = 0x2D,
    VDB_STATE_CREATED = 0x2E,
    VDB_ERROR_EXCEEDED = 0x2F,
    VDB_ERROR_MAX = 0x30,
    VDB_ERROR_INVALID = 0x31,
};

enum VDbColTypeE : u32 {
    VDB_COLTYPE_STRING = 0,
    VDB_COLTYPE_BINARY = 1,
    VDB_COLTYPE_INT = 2,
    VDB_COLTYPE_UINT = 3,
    VDB_COLTYPE_FLOAT = 4,
    VDB_COLTYPE_COLREF = 5,
    VDB_COLTYPE_TABLECOLREF = 6,
    VDB_COLTYPE_RANGEINT = 7,
    VDB_COLTYPE_RANGEUINT = 8,
    VDB_COLTYPE_RANGEFLOAT = 9,
    VDB_COLTYPE_INTEXPR = 10,
    VDB_COLTYPE_UINTEXPR = 11,
    VDB_COLTYPE_FLOATEXPR = 12,
    VDB_COLTYPE_VARSTRING8 = 13,
    VDB_COLTYPE_VARSTRING16 = 14,
    VDB_COLTYPE_VARSTRING32 = 15,
    VDB_COLTYPE_NULL = 16,
    VDB_COLTYPE_MAX = 17,
    VDB_COLTYPE_INVALID = 18,

    VDB_COLTYPE_FIRST = 0,
    VDB_COLTYPE_FIRST_POINTER = 0,
    VDB_COLTYPE_LAST_POINTER = 1,
    VDB_COLTYPE_LAST_STORAGETYPE = 4,
    VDB_COLTYPE_FIRST_RANGE = 7,
    VDB_COLTYPE_LAST_RANGE = 9,
    VDB_COLTYPE_FIRST_EXPR = 10,
    VDB_COLTYPE_LAST_EXPR = 12,
    VDB_COLTYPE_FIRST_BLOB = 13,
    VDB_COLTYPE_LAST_BLOB = 15,
};

// A column value. Text, binary and blob values are pointers to caller
// buffers; on the host the union is pointer-sized.
union VDbColData_u {
    u32 uintData;
    s32 intData;
    f32 floatData;
    char* stringData;
    u8* binaryData;
};

// A column definition as passed in and as kept by a table.
struct VDbColDef_t {
    VDbColTypeE eType;
    u32 _offset; // first bit in the row, computed by the engine
    u32 ref;     // 255 or more, unique in the table
    u32 size;    // width in bits
};

// A column value exchanged with the engine; colRef VDB_LIST_END ends a list.
struct VDbColLiteral_t {
    VDbColData_u uData;
    u32 tableRef; // in joins: the column's table (0: the first)
    u32 colRef;   // reference, or a position below 255
    u32 _colIdx;  // resolved position, filled by the engine
};

struct VDbReturn_t {
    u16 rowsAffected;
    u16 localTrans;
    VDbErrorE eError;
    VDbErrorE eErrorSecondary;
};

// Expression operations: class in the high half, grid row in the low 16 bits.
enum VDbExprOpE : u32 {
    VDB_OP_NONE = 0x00000,
    VDB_OP_FIRST = 0x00000,
    VDB_OPRELAT_LT = 0x10001,
    VDB_OPRELAT_LE = 0x10002,
    VDB_OPRELAT_EQ = 0x10003,
    VDB_OPRELAT_GT = 0x10004,
    VDB_OPRELAT_GE = 0x10005,
    VDB_OPRELAT_NE = 0x10006,
    VDB_OPRELAT_IR = 0x10007,
    VDB_OPRELAT_NR = 0x10008,
    VDB_OPLOGIC_AND = 0x20009,
    VDB_OPLOGIC_OR = 0x2000A,
    VDB_OPLOGIC_XOR = 0x2000B,
    VDB_OPLOGIC_NOT = 0x2000C,
    VDB_OPSMATH_ADD = 0x4000D,
    VDB_OPSMATH_SUB = 0x4000E,
    VDB_OPSMATH_DIV = 0x4000F,
    VDB_OPSMATH_MUL = 0x40010,
    VDB_OPSMATH_PCT = 0x40011,
    VDB_OPSMATH_MINOF = 0x40012,
    VDB_OPSMATH_MAXOF = 0x40013,
    VDB_OPBMATH_AND = 0x80014,
    VDB_OPBMATH_OR = 0x80015,
    VDB_OPBMATH_XOR = 0x80016,
    VDB_OPBMATH_NOT = 0x80017,
    VDB_OPFMATH_FDIV = 0x100018,
    VDB_OPFMATH_ROUND = 0x100019,
    VDB_OPFMATH_SQRT = 0x10001A,
    VDB_OPFMATH_MKPCT = 0x10001B,
    VDB_OP_INVALID = 0x10001C,
    VDB_OP_LAST = 0x10001B,

    VDB_OPRELAT_MASK = 0x10000,
    VDB_OPLOGIC_MASK = 0x20000,
    VDB_OPSMATH_MASK = 0x40000,
    VDB_OPBMATH_MASK = 0x80000,
    VDB_OPFMATH_MASK = 0x100000,
    VDB_OPRELAT_FIRST = VDB_OPRELAT_LT,
    VDB_OPRELAT_LAST = VDB_OPRELAT_NR,
    VDB_OPLOGIC_FIRST = VDB_OPLOGIC_AND,
    VDB_OPLOGIC_LAST = VDB_OPLOGIC_NOT,
    VDB_OPSMATH_FIRST = VDB_OPSMATH_ADD,
    VDB_OPSMATH_LAST = VDB_OPSMATH_MAXOF,
    VDB_OPBMATH_FIRST = VDB_OPBMATH_AND,
    VDB_OPBMATH_LAST = VDB_OPBMATH_NOT,
    VDB_OPFMATH_FIRST = VDB_OPFMATH_FDIV,
    VDB_OPFMATH_LAST = VDB_OPFMATH_MKPCT,
};

struct VDbExprNode_t;

// Before binding {table reference, column reference or position}; after
// binding {table position in the search, column position}.
struct VDbTableColRef_t {
    u32 tableRef;
    u32 colRef;
};

struct VDbRangeData_t {
    u32 low;
    u32 high;
};

// An operand's data: two 32-bit words, or a pointer on the host.
union VDbExprData_u {
    u32 uintData;
    s32 intData;
    f32 floatData;
    char* stringData;
    u8* binaryData;
    VDbTableColRef_t tableColRef;
    VDbRangeData_t rangeData;
    VDbExprNode_t* expression;
};

struct VDbExprValue_t {
    VDbColTypeE type;
    u32 size; // bytes of a text (terminator included) or binary literal
    VDbExprData_u d;
};

// A binary expression node; a null tree is always true.
struct VDbExprNode_t {
    VDbExprValue_t leftVal;
    VDbExprValue_t rightVal;
    VDbExprOpE operation;
    u16 _bFreePointers;
    u16 _iPad;
};

enum VDbSortOrderE : u32 {
    VDB_SORTORDER_ASCEND = 0,
    VDB_SORTORDER_DESCEND = 1,
    VDB_SORTORDER_FIRST = 0,
    VDB_SORTORDER_MAX = 2,
    VDB_SORTORDER_INVALID = 3,
};

// One sort key; colRef VDB_LIST_END ends a list.
struct VDbColSort_t {
    u32 tableRef;
    u32 colRef;
    VDbSortOrderE eOrder;
    u8 _colIdx;
};

enum VDbJoinTypeE : u32 {
    VDB_JOINTYPE_INNER = 0,
    VDB_JOINTYPE_LEFTOUTER = 1,
    VDB_JOINTYPE_INVALID = 2,
};

// One join entry; tableRef VDB_LIST_END ends a list, the first names the main table.
struct VDbJoinExpr_t {
    u32 tableRef;
    VDbJoinTypeE joinType;
    VDbExprNode_t* exprTree;
};

enum VDbSeekE : u32 {
    VDB_SEEK_CURRENT = 0,
    VDB_SEEK_TOP = 1,
    VDB_SEEK_BOTTOM = 2,
};

enum VDbTblTrigE : u32 {
    VDB_TBLTRIG_INSERT = 0,
    VDB_TBLTRIG_DELETE = 1,
    VDB_TBLTRIG_UPDATE = 2,
    VDB_TBLTRIG_RESYNC = 3,
    VDB_TBLTRIG_FIRST = 0,
    VDB_TBLTRIG_MAX = 3,
    VDB_TBLTRIG_INVALID = 4,
};

// The engine's string functions; a null member keeps the library's.
typedef size_t (*VDbStrlenFunc_t)(const char* s);
typedef int (*VDbStrncmpFunc_t)(const char* a, const char* b, size_t n);
typedef char* (*VDbStrcpyFunc_t)(char* dst, const char* src);
typedef char* (*VDbStrncpyFunc_t)(char* dst, const char* src, size_t n);

struct VDbStringCallback_t {
    VDbStrlenFunc_t Strlen;
    VDbStrncmpFunc_t Strncmp;
    VDbStrcpyFunc_t Strcpy;
    VDbStrncpyFunc_t Strncpy;
};

struct VDbInitParms_t {
    u32 uMaxMem;
    u32 uExprNodeCount;
    u32 uExprNodeExpandCount;
    u32 uQueryCount;
    u32 uQueryExpandCount;
    u32 uQrySearchCount;
    u32 uQrySearchExpandCount;
    u32 uIndexCount;
    u32 uIndexExpandCount;
    VDbStringCallback_t* pStringCallback;
};

// Optional completion callback of the row-changing calls. Every call
// completes before it returns, so it is never called; given without a
// return record it answers VDB_ERROR_BADARGUMENT.
typedef void (*VDbCallback_t)(u16 rowsAffected, VDbErrorE eError);

// Statistics of one column over the matching rows. For text and binary
// columns uMax and uMin point to caller buffers (width, plus one byte for text).
struct VDbColStats_t {
    u32 count;
    VDbColData_u uMax;
    VDbColData_u uMin;
    VDbColData_u uSum;
};

// The change set of an update: bit i (of word i / 32) for literal position i.
struct VDbTblColBits_t {
    u32 colBits[8];
};

enum VDbMemAllocTypeE : u32 {
    VDB_MEMTYPE_DBOVERHEAD = 0,
    VDB_MEMTYPE_DATABASE = 1,
    VDB_MEMTYPE_TABLE = 2,
    VDB_MEMTYPE_QUERY = 3,
    VDB_MEMTYPE_INVALID = 4,
};

struct VDbMemAllocInfo_t {
    VDbMemAllocTypeE eAllocType;
    u32 DbRef;
    u32 TableRef;
};

// Allocation attribution; nothing installs it, so it stays null.
typedef void (*VDbMemAllocInfoCallback_t)(const VDbMemAllocInfo_t* pInfo);
extern VDbMemAllocInfoCallback_t _vDbMemAllocInfoCallback;

// ---------------------------------------------------------------------------
// Engine lifecycle and databases. A database reference of 0 means the
// default database (VDbTblDefaultDbPush).

void VDbSetDefaultInitParms(VDbInitParms_t* pParms);
VDbErrorE VDbInit(const VDbInitParms_t* pParms);
void VDbShutdown(void);
VDbErrorE VDbCreate(u32 dbRef, u32 uMaxMem);
VDbErrorE VDbDestroy(u32 dbRef);
VDbErrorE VDbTblDefaultDbPush(u32 dbRef, const u32* pTableRefs, const u32* pDbRefs);

// Images (VDbIO.h): the load types and the I/O back ends.
enum VDbLoadTypeE : u32;
struct VDbIOCallback_t;
// Loads every table of the image, whatever the database's state.
VDbErrorE VDbLoad(u32 dbRef, const void* pIOData, VDbLoadTypeE eLoadType, const VDbIOCallback_t* pCallbacks);
// Loads the listed tables (ended by VDB_LIST_END) of the image.
VDbErrorE VDbTblLoadMulti(u32 dbRef, const u32* pTableList, const void* pIOData, VDbLoadTypeE eLoadType,
                          const VDbIOCallback_t* pCallbacks);
// Writes the persistent tables.
VDbErrorE VDbSave(u32 dbRef, const void* pIOData, const VDbIOCallback_t* pCallbacks);
// VDbLoad from an image in memory.
VDbErrorE VDbExtLoadFromMemory(u32 dbRef, void* pBuffer, u32 bufferSize, VDbLoadTypeE eLoadType);
// Content checksum of the persistent tables, independent of where the rows
// sit and (unless bit 0 of uFlags is set) of their order.
VDbErrorE VDbInfoGetDataEquivalenceCRC(u32 dbRef, const u32* pTableList, u32 uNumTables, u32 uFlags,
                                       u32* pCRC);

// ---------------------------------------------------------------------------
// Tables

VDbErrorE VDbTblDestroy(u32 dbRef, u32 tableRef);
// Enumerations take the capacity of the array in *pCount and give back the
// total (writing at most the capacity; a null array gives the total only).
VDbErrorE VDbTblEnum(u32 dbRef, u32* pTableRefs, u32* pCount);
VDbErrorE VDbTblColEnum(u32 dbRef, u32 tableRef, VDbColDef_t* pColDefLst, u32* pMaxItems);
VDbErrorE VDbTblInfoGetMaxRows(u32 dbRef, u32 tableRef, u16* pMaxRowCount);
VDbErrorE VDbTblInfoGetPersistent(u32 dbRef, u32 tableRef, u8* bPersistent);
VDbErrorE VDbTblInfoSetPersistent(u32 dbRef, u32 tableRef, u8 bPersistent);
VDbErrorE VDbTblGetCount(u32 dbRef, u32 tableRef, const VDbExprNode_t* pFilter, u16* pRowCount);
VDbErrorE VDbIdxCreate(u32 dbRef, u32 tableRef, u32 indexRef, VDbColSort_t* pColSort,
                       const VDbExprNode_t* pFilter, u8 bUnique);

// ---------------------------------------------------------------------------
// Rows

VDbErrorE VDbInsertRow(u32 dbRef, u32 tableRef, VDbColLiteral_t* pColLitLst, VDbReturn_t* pDbRet,
                       VDbCallback_t pCallback);
VDbErrorE VDbTblRowCopyTrig(u32 dbRef, u32 tableRef, u32 destDb, u32 destTbl, VDbReturn_t* pDbRet,
                            VDbCallback_t pCallback);
VDbErrorE VDbQryRowCopyTrig(u32 dbRef, const VDbJoinExpr_t* pJoinList, const VDbExprNode_t* pFilter,
                            VDbColLiteral_t* pSrcLits, u32 destDb, u32 destTbl, VDbReturn_t* pRet,
                            VDbCallback_t pCallback);
VDbErrorE VDbQryDeleteRow(u32 dbRef, const VDbJoinExpr_t* pJoinList, const VDbExprNode_t* pFilter,
                          VDbReturn_t* pDbRet, VDbCallback_t pCallback);
VDbErrorE VDbQryGetSingleRow(u32 dbRef, const VDbJoinExpr_t* pJoinList, const VDbExprNode_t* pFilter,
                             VDbColLiteral_t* pColLitLst);
VDbErrorE VDbQrySetRow(u32 dbRef, const VDbJoinExpr_t* pJoinList, const VDbExprNode_t* pFilter,
                       VDbColLiteral_t* pColLitLst, VDbReturn_t* pDbRet, VDbCallback_t pCallback);
// tblColRef: {table reference (0: the first table), column reference or position}.
VDbErrorE VDbQryColStats(u32 dbRef, const VDbJoinExpr_t* pJoinList, const VDbExprNode_t* pFilter,
                         VDbTableColRef_t tblColRef, VDbColStats_t* pColStats, VDbReturn_t* pRet);

// ---------------------------------------------------------------------------
// Queries: cursors over one table or over joined tables, references 1 to 255.

VDbErrorE _VDbQrySelect(u32 dbRef, const VDbJoinExpr_t* pJoinList, const VDbExprNode_t* pFilter,
                        VDbColSort_t* pColSort, u32* pQryRef, VDbReturn_t* pRet);
VDbErrorE VDbQryDestroy(u32 qryRef);
VDbErrorE VDbQryRetrieve(u32 qryRef, VDbSeekE eSeek, s32 iSeekOffset, VDbColLiteral_t* pColLitLst);
// A new table holding the query's rows. pTblColRefLst: table reference in
// the high word and column reference in the low word, ended by all ones.
VDbErrorE VDbQryCreateTbl(u32 dbRef, u32 tableRef, u32 qryRef, const u64* pTblColRefLst, VDbReturn_t* pDbRet);
// Copies each literal's {tableRef, colRef} into one 64-bit entry, the
// terminating literal included.
VDbErrorE VDbUtilFillTableColRefsForTableColLits(const VDbColLiteral_t* pColLits, u64* pTblColRefs);
