// Statements of the table database: text compiled and run at once, with
// typed placeholder bytes (0x80 and up) taking their arguments in text order.
#pragma once

#include "V3Db.h"

struct V3DB_ParseInfo_t;

// A cursor owned by the caller; declared, fetched row by row, destroyed.
struct VDbExprCursor_t {
    u32 QueryRef;
    u16 CurrentRow; // next row to fetch
    u32 TableRef;
    V3DB_ParseInfo_t* _pInfo; // the parse state a fast cursor keeps, else null
};

// Sizes the compiler's stacks once; the game passes (5, 1270, 400, 30, 150).
VDbErrorE VDbSQLInit(u32 iMaxRecursion, u32 iMaxCols, u32 iMaxIntoCols, u32 iMaxJoins, u32 iMaxExpressions);
void VDbSQLShutdown(void);

// Runs one statement; ret may be null. Answers ret->eError.
VDbErrorE VDbCompilePerformOp(VDbReturn_t* ret, const char* text, ...);
VDbErrorE VDbSQLDestroyCursor(VDbExprCursor_t* pCursor);

// What a placeholder asks of its argument, for callers that hold the
// arguments as data (tools, test drivers) instead of a variable list.
enum VDbStmtArgKindE : u32 {
    VDB_STMTARG_INTO = 0,       // p: where a fetched value goes
    VDB_STMTARG_VALUE = 1,      // i/u (0x80-0x85), f (0x86, 0x87), p (0x88, 0x89)
    VDB_STMTARG_CURSOR = 2,     // p: a VDbExprCursor_t
    VDB_STMTARG_INDEX = 3,      // u: an index reference
    VDB_STMTARG_REF32 = 4,      // u: a table, column or database reference
    VDB_STMTARG_ORDER = 5,      // u: a VDbSortOrderE
    VDB_STMTARG_EXPRESSION = 6, // p: a VDbExprNode_t tree
    VDB_STMTARG_OPERATOR = 7,   // u: a VDbExprOpE
};

union VDbStmtArg_u {
    s32 i;
    u32 u;
    f64 f;
    void* p;
};

// Answers the next argument; false ends the statement with VDB_ERROR_BADARGUMENT.
typedef bool (*VDbStmtArgFunc_t)(void* pCtx, VDbStmtArgKindE eKind, u32 placeholderByte, VDbStmtArg_u* pArg);

// VDbCompilePerformOp with its arguments asked of a function, one at a time.
VDbErrorE VDbCompilePerformOpArgs(VDbReturn_t* ret, const char* text, VDbStmtArgFunc_t pArgFunc, void* pCtx);
