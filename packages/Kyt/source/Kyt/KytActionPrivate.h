// Helpers shared by the interpreter's handler files.
#pragma once

#include "Kyt/Kyt.h"
#include "Kyt/KytActionInterpreter.h"
#include "Kyt/KytCIH.h"
#include "Kyt/KytScriptFunction.h"
#include "Kyt/KytString.h"
#include "LLAssert.h"

// What a call entered in the running loop puts back when it returns: the
// caller's place, the call's saved interpreter state and the references the
// call opcode holds.
struct KytActionInterpreter::CallFrame {
    LocalContextT local;
    KytConstantPool savedPool;
    KytScriptFunctionBase* pSavedFunction;
    KytScriptFunction2* pFunction;
    KytValue* pFuncDef;
    KytValue* pThis;
    _KytScriptFunctionState state;
    s32 nBase;      // the stack's height below the arguments
    s32 nSavedBase; // the caller's stack frame base
};

namespace kytaction {

using I = KytActionInterpreter;
using L = KytActionInterpreter::LocalContextT;

inline bool V7() {
    return KytGetMovieVersion() == 7;
}

// Values above the running stream's base.
inline s32 Avail(I* p) {
    return p->stack.m_nElements - p->mnStackFrameBase;
}

// Pops up to n values, never below the running stream's base.
inline void PopN(I* p, s32 n) {
    while (n-- > 0 && p->stack.m_nElements > p->mnStackFrameBase)
        p->stackPop();
}

// The result of an n-operand handler takes the operands' place.
inline void Replace(I* p, s32 n, KytValue* v) {
    if (v) v->AddRef(); // a new value survives the pops
    PopN(p, n);
    p->stackPush(v ? v : gpUndefinedValue);
    if (v) v->Release();
}

// The same for a value made by the handler: nothing the pops release can
// free it.
inline void ReplaceNew(I* p, s32 n, KytValue* v) {
    PopN(p, n);
    p->stackPush(v ? v : gpUndefinedValue);
}

// A number or boolean result of an n-operand step takes the operands' place
// in its slot: nothing is made or counted.
inline void ReplaceSlot(I* p, s32 n, KytSlot r) {
    PopN(p, n);
    p->stackPushSlot(r);
}

inline void ReplaceInt(I* p, s32 n, s32 nValue) {
    ReplaceSlot(p, n, KytSlot::Int(nValue));
}

inline void ReplaceFloat(I* p, s32 n, float fValue) {
    ReplaceSlot(p, n, KytSlot::Float(fValue));
}

// Empties the release queue when the stack holds nothing that needs it.
inline void ReleasePoint(I* p) {
    if (p->stack.m_nElements == 0 && gpValuesToRelease && gpValuesToRelease->GetNumValues() > 0)
        gpValuesToRelease->ReleaseValues();
}

// The stream's "super", looked up once.
inline KytValue* Super(I* p, L* l) {
    if (!l->pSuper) l->pSuper = p->getVariable(l->pCurrentContext, nullptr, "super", 1, 1, 0);
    return l->pSuper;
}

// Looked up directly in the context: every byte at or above "0", below
// 0x80, and no ":".
inline bool IsSimpleName(const ZoStringC* pName) {
    const u8* q = reinterpret_cast<const u8*>(pName->c_str());
    for (u32 i = 0, n = pName->Size(); i < n; ++i)
        if (q[i] < 0x30 || q[i] >= 0x80 || q[i] == ':') return false;
    return true;
}

inline KytValue* Dict(I* p, s32 n) {
    if (n < 0 || n >= p->constantPool.nItems || !p->constantPool.apItems) return gpUndefinedValue;
    KytValue* v = p->constantPool.apItems[n];
    return v ? v : gpUndefinedValue;
}

inline ZoStringC Text(const KytValue* v) {
    ZoStringC s;
    v->toString(s);
    return s;
}

// A movie clip or loaded movie.
inline bool IsClip(const KytValue* v) {
    u32 t = v->getVtblIndex();
    return v->getIsDefined() && (t == KytVFT_CharacterSpriteInst || t == KytVFT_CharacterAnimationInst);
}

// The value's member table (a holder's is its instance data's).
inline KytNativeHash* HashOf(KytValue* v) {
    return v->getIsDefined() ? v->GetNativeHashVirtual() : nullptr;
}

inline KytValue* NewString(const ZoStringC& s) {
    KytString* p = KytString::Create();
    if (p) p->str = s;
    return p;
}

} // namespace kytaction
