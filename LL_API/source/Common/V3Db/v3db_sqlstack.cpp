// The statement compiler's memory: five stacks of fixed-size objects sized
// once at start-up. A statement takes a parse state and, as it is parsed,
// entries of the other stacks; it gives them all back when it ends. A fast
// cursor keeps its parse state until it is destroyed.
#include <cstring>

#include "V3DbInt.h"
#include "V3DbStmtInt.h"
#include "VDbExt.h"

V3DB_SQLStack_t __V3DB_Compiler_SQLStack;

namespace {

VDbErrorE StackInit(VDbObjectStack_t* pStack, u32 objSize, u32 count) {
    *pStack = {objSize, 0, 0, nullptr};
    if (count == 0) return VDB_ERROR_BADARGUMENT;
    if (u64(objSize) * count > 0xFFFFFFFFull) return VDB_ERROR_NOMEM;
    void* pMem = nullptr;
    if (VDbExtMemAlloc(_vDbGlobalMemoryHeapID, objSize * count, &pMem) != VDB_ERROR_NONE)
        return VDB_ERROR_NOMEM;
    pStack->_iObjCount = count;
    pStack->_pStack = pMem;
    return VDB_ERROR_NONE;
}

void StackFree(VDbObjectStack_t* pStack) {
    if (pStack->_iObjSize && pStack->_iObjCount) VDbExtMemFree(_vDbGlobalMemoryHeapID, pStack->_pStack, 0);
    *pStack = {};
}

V3DB_ParseInfo_t* ParseInfoAt(u32 idx) {
    return static_cast<V3DB_ParseInfo_t*>(__V3DB_Compiler_SQLStack.ParseInfoStack._pStack) + idx;
}

u32 IndexOf(const VDbObjectStack_t& stack, const void* p) {
    return u32((static_cast<const u8*>(p) - static_cast<const u8*>(stack._pStack)) / stack._iObjSize);
}

// Gives back the parse state at the top and everything it took.
void PopParseInfo(V3DB_ParseInfo_t* pInfo) {
    V3DB_SQLStack_t& s = __V3DB_Compiler_SQLStack;
    s.ColLitStack._idxCurObj = pInfo->colBase;
    s.ColIntoStack._idxCurObj = pInfo->intoBase;
    s.JoinStack._idxCurObj = pInfo->joinBase;
    s.ExpressionStack._idxCurObj = pInfo->exprBase;
    s.ParseInfoStack._idxCurObj = IndexOf(s.ParseInfoStack, pInfo);
    pInfo->sqlObject.eCommand = V3DB_SQL_NONE;
}

} // namespace

VDbErrorE VDbSQLInit(u32 iMaxRecursion, u32 iMaxCols, u32 iMaxIntoCols, u32 iMaxJoins, u32 iMaxExpressions) {
    V3DB_SQLStack_t& s = __V3DB_Compiler_SQLStack;
    s = {};
    VDbErrorE e = StackInit(&s.ColIntoStack, sizeof(V3DB_IntoType_t), iMaxIntoCols);
    if (e == VDB_ERROR_NONE) e = StackInit(&s.ColLitStack, sizeof(VDbColLiteral_t), iMaxCols);
    if (e == VDB_ERROR_NONE) e = StackInit(&s.ExpressionStack, sizeof(VDbExprNode_t), iMaxExpressions);
    if (e == VDB_ERROR_NONE) e = StackInit(&s.JoinStack, sizeof(VDbJoinExpr_t), iMaxJoins);
    if (e == VDB_ERROR_NONE) e = StackInit(&s.ParseInfoStack, sizeof(V3DB_ParseInfo_t), iMaxRecursion);
    return e;
}

void VDbSQLShutdown(void) {
    V3DB_SQLStack_t& s = __V3DB_Compiler_SQLStack;
    StackFree(&s.ColIntoStack);
    StackFree(&s.ColLitStack);
    StackFree(&s.ExpressionStack);
    StackFree(&s.JoinStack);
    StackFree(&s.ParseInfoStack);
}

void* _V3DBStackTake(VDbObjectStack_t* pStack, u32 count) {
    if (!pStack->_pStack || count > pStack->_iObjCount - pStack->_idxCurObj) return nullptr;
    void* p = static_cast<u8*>(pStack->_pStack) + size_t(pStack->_idxCurObj) * pStack->_iObjSize;
    pStack->_idxCurObj += count;
    return p;
}

V3DB_ParseInfo_t* _V3DBParseInfoTake(const char* text) {
    V3DB_SQLStack_t& s = __V3DB_Compiler_SQLStack;
    V3DB_ParseInfo_t* pInfo = static_cast<V3DB_ParseInfo_t*>(_V3DBStackTake(&s.ParseInfoStack, 1));
    if (!pInfo) return nullptr;
    // The sort keys are read only up to nSortKeys, and the lexer resets itself.
    memset(pInfo, 0, offsetof(V3DB_ParseInfo_t, sortKeys));
    pInfo->sqlObject.destTbl = VDB_LIST_END;
    pInfo->bUnique = pInfo->bSelectStar = 0;
    pInfo->colBase = s.ColLitStack._idxCurObj;
    pInfo->intoBase = s.ColIntoStack._idxCurObj;
    pInfo->joinBase = s.JoinStack._idxCurObj;
    pInfo->exprBase = s.ExpressionStack._idxCurObj;
    V3DB_Lexer_Start(&pInfo->Lexer, text ? text : "");
    return pInfo;
}

void _V3DBParseInfoRelease(V3DB_ParseInfo_t* pInfo) {
    PopParseInfo(pInfo);
    // Fast cursors destroyed while this statement ran above them go too.
    V3DB_SQLStack_t& s = __V3DB_Compiler_SQLStack;
    while (s.ParseInfoStack._idxCurObj > 0) {
        V3DB_ParseInfo_t* pTop = ParseInfoAt(s.ParseInfoStack._idxCurObj - 1);
        if (pTop->sqlObject.eCommand != V3DB_SQL_DESTROYME) break;
        PopParseInfo(pTop);
    }
}

void _V3DBParseInfoDestroy(V3DB_ParseInfo_t* pInfo) {
    pInfo->sqlObject.eCommand = V3DB_SQL_DESTROYME;
    const VDbObjectStack_t& st = __V3DB_Compiler_SQLStack.ParseInfoStack;
    if (st._idxCurObj > 0 && ParseInfoAt(st._idxCurObj - 1) == pInfo) _V3DBParseInfoRelease(pInfo);
}

V3DB_ParseInfo_t* _V3DBFastCursorInfo(const VDbExprCursor_t* pCursor) {
    const VDbObjectStack_t& st = __V3DB_Compiler_SQLStack.ParseInfoStack;
    const V3DB_ParseInfo_t* p = pCursor->_pInfo;
    if (!p || !st._pStack) return nullptr;
    // Only a parse state in use, met at its start, is taken at its word.
    const uptr off = uptr(p) - uptr(st._pStack);
    if (uptr(p) < uptr(st._pStack) || off % sizeof(V3DB_ParseInfo_t) != 0 ||
        off / sizeof(V3DB_ParseInfo_t) >= st._idxCurObj)
        return nullptr;
    V3DB_ParseInfo_t* pInfo = ParseInfoAt(u32(off / sizeof(V3DB_ParseInfo_t)));
    if (pInfo->sqlObject.eCommand != V3DB_SQL_CREATEFASTCURSOR || pInfo->sqlObject.uData.pCursor != pCursor)
        return nullptr;
    return pInfo;
}
