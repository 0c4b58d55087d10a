// Statement compiler of the table database: tokens, the lexer, the parse
// state and the compiler's stacks, shared by the lexer, compiler and executor.
#pragma once

#include <cstdarg>

#include "types.h"
#include "V3Db.h"
#include "V3DbStmt.h"

// ---------------------------------------------------------------------------
// Tokens (v3db_lex). A byte of 0x80 or above is a whole token of type byte - 0x80.

enum V3DB_TOKEN_TYPE : u32 {
    TOKEN_INT8_PARAM = 0x00,
    TOKEN_INT16_PARAM = 0x01,
    TOKEN_INT32_PARAM = 0x02,
    TOKEN_UINT8_PARAM = 0x03,
    TOKEN_UINT16_PARAM = 0x04,
    TOKEN_UINT32_PARAM = 0x05,
    TOKEN_FLOAT32_PARAM = 0x06,
    TOKEN_FLOAT64_PARAM = 0x07,
    TOKEN_STRING_PARAM = 0x08,
    TOKEN_BINARY_PARAM = 0x09,
    TOKEN_CURSOR_PARAM = 0x0A,
    TOKEN_INDEX_PARAM = 0x0B,
    TOKEN_REF32_PARAM = 0x0C,
    TOKEN_REF64_PARAM = 0x0D,
    TOKEN_ORDER_PARAM = 0x0E,
    TOKEN_EXPRESSION_PARAM = 0x0F,
    TOKEN_VAROPERATOR_PARAM = 0x10,
    TOKEN_SELECT = 0x11,
    TOKEN_INSERT = 0x12,
    TOKEN_FETCH = 0x13,
    TOKEN_WHERE = 0x14,
    TOKEN_DELETE = 0x15,
    TOKEN_FROM = 0x16,
    TOKEN_INTO = 0x17,
    TOKEN_INNER = 0x18,
    TOKEN_JOIN = 0x19,
    TOKEN_LEFT = 0x1a,
    TOKEN_OUTER = 0x1b,
    TOKEN_UPDATE = 0x1c,
    TOKEN_ON = 0x1d,
    TOKEN_SET = 0x1e,
    TOKEN_USES = 0x1f,
    TOKEN_ORDER = 0x20,
    TOKEN_BY = 0x21,
    TOKEN_ASCENDING = 0x22,
    TOKEN_DESCENDING = 0x23,
    TOKEN_DECLARE = 0x24,
    TOKEN_CREATE = 0x25,
    TOKEN_INDEX = 0x26,
    TOKEN_CURSOR = 0x27,
    TOKEN_FASTCURSOR = 0x28,
    TOKEN_FOR = 0x29,
    TOKEN_UNIQUE = 0x2a,
    TOKEN_COUNT = 0x2b,
    TOKEN_MIN = 0x2c,
    TOKEN_MAX = 0x2d,
    TOKEN_SUM = 0x2e,
    TOKEN_IDENTIFIER = 0x2f,
    TOKEN_INTCONSTANT = 0x30,
    TOKEN_FLOATCONSTANT = 0x31,
    TOKEN_STRING_LITERAL = 0x32,
    TOKEN_STRING_IDENTIFIER = 0x33,
    TOKEN_LE_OP = 0x34,
    TOKEN_GE_OP = 0x35,
    TOKEN_EQ_OP = 0x36,
    TOKEN_NE_OP = 0x37,
    TOKEN_AND_OP = 0x38,
    TOKEN_OR_OP = 0x39,
    TOKEN_LT = 0x3a,
    TOKEN_GT = 0x3b,
    TOKEN_LPAREN = 0x3c,
    TOKEN_RPAREN = 0x3d,
    TOKEN_FIELD = 0x3e,
    TOKEN_BOOLEAN_NOT = 0x3f,
    TOKEN_SUB = 0x40,
    TOKEN_MUL = 0x41,
    TOKEN_DIV = 0x42,
    TOKEN_MOD = 0x43,
    TOKEN_ADD = 0x44,
    TOKEN_XOR = 0x45,
    TOKEN_BITWISE_AND = 0x46,
    TOKEN_BITWISE_OR = 0x47,
    TOKEN_BITWISE_NOT = 0x48,
    TOKEN_EOF = 0x49,
    TOKEN_ERROR = 0xFFFFFFFF,

    TOKEN_COMPACT_FIRST = 0x00,
    TOKEN_COMPACT_LAST = 0x39,
    TOKEN_FIRST_AGGREGATE = TOKEN_COUNT,
    TOKEN_LAST_AGGREGATE = TOKEN_SUM,
};

union V3DB_TokenData_t {
    u32 nStringSize;
    char* stringData;
    f32 floatData;
    s32 intData;
};

struct V3DB_Token_t {
    V3DB_TOKEN_TYPE Type;
    V3DB_TokenData_t Data;
    const char* pSource; // where the token's text lies
    u32 Pad;
};

enum : u32 { V3DB_LEXER_STRINGS = 100 };

struct V3DB_Lexer_t {
    V3DB_Token_t TokenList[2]; // [0] the current token, [1] the look-ahead
    u32 nTokens;
    const char* pSourceText;          // the text still to scan
    char strings[V3DB_LEXER_STRINGS]; // texts of the statement's string literals
    s32 nStrOffset;
};

// Starts a lexer on a text with an empty literal area and fills both slots.
void V3DB_Lexer_Start(V3DB_Lexer_t* pLexer, const char* text);
void V3DB_Lexer_GetTokens(V3DB_Lexer_t* pLexer, u32 nTokens);
const char* V3DB_Lexer_Identifier(V3DB_Lexer_t* pLexer, const char* text);
const char* V3DB_Lexer_Number(V3DB_Lexer_t* pLexer, const char* text);
const char* V3DB_Lexer_StringLiteral(V3DB_Lexer_t* pLexer, const char* text);

// ---------------------------------------------------------------------------
// Parse state (v3db_compile)

enum V3DB_SQLCommandE : u32 {
    V3DB_SQL_NONE = 0,
    V3DB_SQL_CREATECURSOR = 1,
    V3DB_SQL_CREATEFASTCURSOR = 2,
    V3DB_SQL_CREATEINDEX = 3,
    V3DB_SQL_CREATETABLE = 4,
    V3DB_SQL_CREATETABLE_AND_CURSOR = 5,
    V3DB_SQL_APPEND_TABLE = 6,
    V3DB_SQL_APPEND_TABLE_COLUMNS = 7,
    V3DB_SQL_AGGREGATE = 8,
    V3DB_SQL_FETCH = 9,
    V3DB_SQL_DESTROYME = 10,
};

struct V3DB_SQLObject_t {
    V3DB_SQLCommandE eCommand;
    u32 destDb;  // database of the destination, 0: the default
    u32 destTbl; // destination table, VDB_LIST_END: none
    union {
        VDbExprCursor_t* pCursor; // cursor declarations and fetches
        u32 indexRef;             // index declarations
    } uData;
};

struct V3DB_IntoType_t {
    void* pAddress; // null: the value goes nowhere
    VDbColTypeE Type;
    u32 iSize; // bits
};

// Where the statement's arguments come from: a variable list or a function.
struct V3DB_ArgSource_t {
    va_list* pArgs;
    VDbStmtArgFunc_t pFunc;
    void* pCtx;
};

enum : u32 {
    V3DB_MAX_SORTKEYS = 8,     // end entry included
    V3DB_SCRATCH_BYTES = 2048, // text of enumerated or undestined columns
    V3DB_MAX_COLREFS = 256,    // table-and-column pairs of a table made from a query
};

struct V3DB_ParseInfo_t {
    V3DB_ArgSource_t args;
    s32 nParams;
    V3DB_SQLObject_t sqlObject;
    V3DB_TOKEN_TYPE eStatement; // the statement keyword
    u32 dbRef;                  // "use": the database of every engine call, 0: the default
    u32 nCols;                  // column entries, end entry included
    VDbColLiteral_t* columns;
    V3DB_IntoType_t* intoType; // one per column entry, null without destinations
    u32 nJoins;                // join entries, end entry included
    VDbJoinExpr_t* joins;
    VDbExprNode_t* pFilter;
    u32 nExpressions;
    VDbExprNode_t* Expressions;
    u32 nSortKeys; // end entry included; 0: no order-by
    VDbColSort_t sortKeys[V3DB_MAX_SORTKEYS];
    u8 bUnique;
    u8 bSelectStar;
    // What the statement took of each stack, given back when it ends.
    u32 colBase, intoBase, joinBase, exprBase;
    V3DB_Lexer_t Lexer;
};

// ---------------------------------------------------------------------------
// The compiler's stacks (v3db_exec)

struct VDbObjectStack_t {
    u32 _iObjSize;
    u32 _iObjCount;
    u32 _idxCurObj;
    void* _pStack;
};

struct V3DB_SQLStack_t {
    VDbObjectStack_t ParseInfoStack;
    VDbObjectStack_t ColLitStack;
    VDbObjectStack_t ColIntoStack;
    VDbObjectStack_t JoinStack;
    VDbObjectStack_t ExpressionStack;
};

extern V3DB_SQLStack_t __V3DB_Compiler_SQLStack;

// Takes count objects from the top of a stack; null when they do not fit.
void* _V3DBStackTake(VDbObjectStack_t* pStack, u32 count);

// Takes and clears the next parse state (null: none left), points its lexer
// at the text and notes where its entries start.
V3DB_ParseInfo_t* _V3DBParseInfoTake(const char* text);
// Gives back a parse state and everything above its entries on every stack.
void _V3DBParseInfoRelease(V3DB_ParseInfo_t* pInfo);
// Marks a fast cursor's parse state for release; the marked states at the
// top of the stack go at once, the others with the last live one above them.
void _V3DBParseInfoDestroy(V3DB_ParseInfo_t* pInfo);
// The parse state of a live fast cursor, or null for anything else.
V3DB_ParseInfo_t* _V3DBFastCursorInfo(const VDbExprCursor_t* pCursor);

// Reads the whole statement into the parse state; VDB_ERROR_BADARGUMENT for
// text outside the grammar, VDB_ERROR_NOMEM when a stack is full.
VDbErrorE _V3DBParse_Statement(V3DB_ParseInfo_t* pInfo);
// Gives every column reference that names no table the first table of the join list.
void _V3DBFillPartialTableColRefs(V3DB_ParseInfo_t* pInfo);
// Parses and runs the statement of a parse state; errors go to ret.
void _V3DBParse_Start(V3DB_ParseInfo_t* pInfo, VDbReturn_t* ret);
// Runs a parsed statement (statement dispatch).
void _V3DBExec_Statement(V3DB_ParseInfo_t* pInfo, VDbReturn_t* ret);
