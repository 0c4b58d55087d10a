// Names and paths: splitting a path into a context and a name, reading and
// writing variables through frames, the with object, the clip and the
// globals, members, numbered properties, targets, local declarations and
// the path strings of clips.
#include <cstdio>
#include <cstring>

#include "KytActionPrivate.h"
#include "Kyt/KytAnimationPool.h"
#include "Kyt/KytArray.h"
#include "Kyt/KytGlobals.h"
#include "Kyt/KytNativeHash.h"
#include "Kyt/KytScriptFunction.h"
#include "Kyt/KytStringPool.h"

using namespace kytaction;

namespace {

constexpr int kPropertyCount = 22;
// The position in this table is the property number that GetProperty and SetProperty take from the
// stack: 0 is _x, 4 is _currentframe and 21 is _ymouse. Reordering it would make scripts read and
// write the wrong properties.
const StringCode gaszPropertyNames[kPropertyCount] = {
    SC__x,          SC__y,     SC__xscale,      SC__yscale,    SC__currentframe, SC__totalframes,  SC__alpha,
    SC__visible,    SC__width, SC__height,      SC__rotation,  SC__target,       SC__framesloaded, SC__name,
    SC__droptarget, SC__url,   SC__highquality, SC__focusrect, SC__soundbuftime, SC__quality,      SC__xmouse,
    SC__ymouse};

// A null result and an undefined value both count as not found, so path walking stops on either.
bool Found(KytValue* v) {
    return v && v->getIsDefined();
}

KytValue* RootMovie() {
    // There may be no pool or no display list state yet; callers then get null and treat an
    // absolute path as unresolved.
    if (!gpPool || !gpPool->displayList.getState()) return nullptr;
    return gpPool->displayList.getState()->pHead->pNext;
}

// The member table of the movie that the running function belongs to. Reads and writes fall back
// on it when the context is not a clip and has no place for the name. Null outside a function.
KytNativeHash* FunctionRootHash() {
    KytScriptFunctionBase* f = gKytActionInterpreter.mpCurrentFunction;
    return f && f->mpParentAnim ? f->mpParentAnim->GetNativeHashVirtual() : nullptr;
}

// The frame to search first: the current one, or the creator scope when the
// running function has none yet.
KytFrameStack* FirstFrame() {
    if (KytScriptFunctionBase::spFrameStack) return KytScriptFunctionBase::spFrameStack;
    KytScriptFunctionBase* f = gKytActionInterpreter.mpCurrentFunction;
    return f ? f->mpCreatorScope : nullptr;
}

void SetInHash(KytValue* pObject, KytNativeHash* h, const ZoStringC* pName, KytValue* pValue) {
    // The value is stored first; then the object is told whether the name was filled or cleared.
    // Null and undefined both count as cleared.
    h->Set(pName, pValue);
    h->UpdateObjectMethods(pObject, pName, !pValue || pValue->isUndefined());
}

// Stores into a context's member hash, or where a context without one sends it.
void StoreInContext(KytValue* pContext, const ZoStringC* pName, KytValue* pValue, int bIsMember) {
    KytActionInterpreter& I = gKytActionInterpreter;
    if (KytNativeHash* h = HashOf(pContext)) {
        SetInHash(pContext, h, pName, pValue);
        // A script function placed on the global Object prototype also gets the __proto__ entry of
        // its own prototype object set to null. SetOwnMember leaves this object to the general
        // store so that this step is not skipped.
        if (pContext == gpGlobalObjectPrototype && pValue && pValue->isScriptFunction()) {
            KytNativeHash* fh = pValue->GetNativeHashVirtual();
            KytValue* pProto = fh ? fh->mpPrototype : nullptr;
            if (KytNativeHash* ph = pProto ? pProto->GetNativeHashVirtual() : nullptr)
                ph->Set(&StringPool::GetString(SC___proto__), nullptr);
        }
        return;
    }
    // A context that is not a clip and has no table sends a plain variable to the running
    // function's movie. A member store must not do that, or setting a member of some value would
    // create a variable on the root.
    if (!pContext->isCIH(true) && I.mpCurrentFunction && !bIsMember) {
        if (KytNativeHash* h = FunctionRootHash())
            SetInHash(I.mpCurrentFunction->mpParentAnim, h, pName, pValue);
        return;
    }
    // A button without a member table stores into its parent clip. Other contexts that get this
    // far drop the value.
    if (pContext->getVtblIndex() == KytVFT_CharacterButtonInst && pContext->c_cih(true)->pParent) {
        KytCIH* pParent = pContext->c_cih(true)->pParent;
        if (KytNativeHash* h = HashOf(pParent)) SetInHash(pParent, h, pName, pValue);
    }
}

} // namespace

// ---- paths

bool KytActionInterpreter::getContext(KytValue* pCurrentContext, KytValue* pWith, const ZoStringC* pVarName,
                                      KytValue** ppContext, ZoStringC& sName) {
    // Splits a path into the object that should hold the last name and that name. A null
    // *ppContext on return means that the path did not resolve; the return value tells only
    // whether the path began with "/". "a.b.c" gives the object b found in a, with the name "c".
    const char* s = pVarName->c_str();
    u32 n = pVarName->Size();
    *ppContext = nullptr;
    sName.Clear();
    // The common case: one plain name and no with object needs no walking. A name of kMaxNameSize
    // or more leaves the context null, as it does on the longer route.
    if (IsSimpleName(pVarName) && !pWith) {
        if (n >= kMaxNameSize) return false;
        *ppContext = pCurrentContext;
        sName = *pVarName;
        return false;
    }
    KytValue* pContext = pCurrentContext;
    bool bAbsolute = false;
    bool bSeparated = false;
    bool bFirst = true;
    u32 i = 0;
    // A leading slash starts at the root movie instead of the current context. Setting bSeparated
    // makes the end of the function use that root, not the with object. A lone "/" gives the root
    // and an empty name.
    if (n > 0 && s[0] == '/') {
        pContext = RootMovie();
        bAbsolute = true;
        bSeparated = true;
        i = 1;
        if (!pContext) return bAbsolute;
    }
    // Resolves one segment; the first lookup of a path looks in the with object.
    auto Resolve = [&](u32 nStart, u32 nEnd) -> KytValue* {
        if (nEnd - nStart >= kMaxNameSize || !pContext) return nullptr;
        // The copy runs to the end of the path and is then cut back to the segment: for "ab.cd"
        // and the segment 0 to 2, the last 3 of 5 characters are deleted.
        ZoStringC sSeg(s + nStart);
        sSeg.Delete(s32(nEnd - nStart), s32(sSeg.Size() - (nEnd - nStart)));
        // Cleared even when the lookup fails, so later segments are searched only in the object
        // reached so far.
        KytValue* pIn = bFirst && pWith ? pWith : nullptr;
        bFirst = false;
        KytValue* v = pContext->findChild(&sSeg, pIn);
        return Found(v) ? v : nullptr;
    };
    u32 nSeg = i;
    while (i < n) {
        char c = s[i];
        // Two dots in a row are not separators. Both are stepped over and stay in the segment, so
        // "../a.b" resolves "../a" as one piece and leaves "b" as the name.
        if (c == '.' && i + 1 < n && s[i + 1] == '.') {
            i += 2;
            continue;
        }
        if (c == '.') {
            KytValue* v = Resolve(nSeg, i);
            // An unresolved segment before a dot ends the walk with a null context; nothing is
            // looked up in a partly resolved path.
            if (!v) return bAbsolute;
            pContext = v;
            bSeparated = true;
            nSeg = ++i;
            continue;
        }
        if (c == ':') {
            // The text after a colon is the name as a whole, so "a:b.c" gives the context a and
            // the name "b.c". If the part before the colon is not found, it is dropped and the
            // walk goes on from the same context, unlike at a dot.
            KytValue* v = Resolve(nSeg, i);
            bSeparated = true;
            if (v) {
                if (n - i - 1 >= kMaxNameSize) return bAbsolute;
                *ppContext = v;
                sName = ZoStringC(s + i + 1);
                return bAbsolute;
            }
            nSeg = ++i;
            continue;
        }
        ++i;
    }
    // A path that ends in a dot has no last name, so it leaves the context null.
    if (n > 0 && s[n - 1] == '.') return bAbsolute;
    // What is left is the last name. After a separator its context is the object reached; a single
    // name without one goes to the with object if there is one, else to the current context.
    if (n - nSeg >= kMaxNameSize) return bAbsolute;
    *ppContext = bSeparated ? pContext : (pWith ? pWith : pCurrentContext);
    sName = ZoStringC(s + nSeg);
    return bAbsolute;
}

KytValue* KytActionInterpreter::getObject(KytValue* pCurrentContext, KytValue* pWith,
                                          const ZoStringC* pPathName) {
    // An empty path means the current context itself.
    if (pPathName->Size() == 0) return pCurrentContext;
    KytValue* pContext = nullptr;
    ZoStringC sName;
    getContext(pCurrentContext, pWith, pPathName, &pContext, sName);
    if (!Found(pContext)) return nullptr;
    // An empty name means that the path named the context itself, as "/" does for the root movie.
    KytValue* v = sName.Size() == 0 ? pContext : pContext->findChild(&sName, pWith);
    // Only a value with a member table counts as an object; a number or another plain value found
    // under that name gives null.
    return v && v->ContainsNativeHashVirtual() ? v : nullptr;
}

KytValue* KytActionInterpreter::getVariable(KytValue* pCurrentContext, KytValue* pWith, const char* szVarName,
                                            int bGlobal, int bLookInFunctionScope, int bIsMember) {
    // A null name is taken as an empty one, which the other overload answers with the context.
    ZoStringC sName(szVarName ? szVarName : "");
    return getVariable(pCurrentContext, pWith, &sName, bGlobal, bLookInFunctionScope, bIsMember);
}

KytValue* KytActionInterpreter::getVariable(KytValue* pCurrentContext, KytValue* pWith,
                                            const ZoStringC* pVarName, int bGlobal, int bLookInFunctionScope,
                                            int bIsMember) {
    // A name that starts with "$" is not looked up at all: it comes back as a new string holding
    // the name.
    if (pVarName->Size() > 0 && (*pVarName)[0] == '$') return NewString(*pVarName);
    KytValue* pContext;
    const ZoStringC* pName = pVarName;
    ZoStringC sName;
    bool bAbsolute = false;
    // For a member the context is the object itself and the name is used whole, so "a.b" is a
    // single key and not a path. A name that is too long gives undefined.
    if (bIsMember) {
        pContext = pCurrentContext;
        if (pVarName->Size() >= kMaxNameSize) pContext = nullptr;
    } else {
        bAbsolute = getContext(pCurrentContext, pWith, pVarName, &pContext, sName);
        pName = &sName;
    }
    if (pName->Size() == 0) return pContext ? pContext : gpUndefinedValue;
    if (!pContext || !pContext->getIsDefined()) {
        // The with object could not supply a context, so the name is tried again without it. The
        // second call has no with object, which limits this to one retry.
        if (pWith) return getVariable(pCurrentContext, nullptr, pVarName, bGlobal, 1, 0);
        return gpUndefinedValue;
    }
    // An absolute path tries the child before the function's frames, so that a local x does not
    // hide "/x". If that fails, the normal search goes on.
    if (bAbsolute)
        if (KytValue* v = pContext->findChild(pName, pWith)) return v;
    // The running function's frame is searched first and then each enclosing scope, so the
    // innermost variable of that name is the one found. This comes before the context's own
    // members.
    if (bLookInFunctionScope && mpCurrentFunction) {
        for (KytFrameStack* f = FirstFrame(); f; f = f->mpParentScope)
            if (KytValue* v = f->mNativeHash.Lookup(pName)) return v;
    }
    // The object's member lookup is asked before its children; a name that neither knows falls
    // through to the retry without the with object.
    if (KytValue* v = pContext->objectMemberLookup(pContext, pName)) return v;
    if (KytValue* v = pContext->findChild(pName, pWith)) return v;
    if (pWith) return getVariable(pCurrentContext, nullptr, pVarName, bGlobal, 1, 0);
    // Outside member access, a context that is not a clip gets a last try in the movie that the
    // running function belongs to.
    if (!pContext->isCIH(true) && mpCurrentFunction && !bIsMember) {
        if (KytNativeHash* h = FunctionRootHash())
            if (KytValue* v = h->Lookup(pName)) return v;
        return gpUndefinedValue;
    }
    // The host is told of the name that was not found, if it has set the callback; the result is
    // undefined either way.
    if (gKytFuncs.pfnUninitializedVarAccess) gKytFuncs.pfnUninitializedVarAccess(pVarName->c_str());
    return gpUndefinedValue;
}

int KytActionInterpreter::setVariable(KytValue* pCurrentContext, KytValue* pWith, const ZoStringC* pVarName,
                                      KytValue* pValue, int bGlobal, int bLookInFunctionScope,
                                      int bIsMember) {
    // Returns 1 once the store has been dealt with and 0 when the path has no context or the
    // context is a shape. A null pValue is how the delete opcodes clear a name.
    KytValue* pContext;
    const ZoStringC* pName = pVarName;
    ZoStringC sName;
    if (bIsMember) {
        pContext = pVarName->Size() < kMaxNameSize ? pCurrentContext : nullptr;
    } else {
        getContext(pCurrentContext, pWith, pVarName, &pContext, sName);
        pName = &sName;
    }
    if (!pContext) return 0;
    if (pContext->getVtblIndex() == KytVFT_CharacterShapeInst) return 0;
    // Names that the object handles itself are set here and must not reach the tables below.
    if (pContext->getIsDefined() && pContext->objectMemberSet(pContext, pName, pValue)) return 1;
    // A local declaration: inside a function it goes to the function's own frame, made if needed,
    // and outer scopes with the same name are not touched. Outside a function it becomes a member
    // of the context.
    if (!bGlobal) {
        if (mpCurrentFunction) {
            if (KytFrameStack* f = KytScriptFunctionBase::EnsureFrame()) f->mNativeHash.Set(pName, pValue);
            return 1;
        }
        StoreInContext(pContext, pName, pValue, bIsMember);
        return 1;
    }
    if (bLookInFunctionScope && mpCurrentFunction) {
        // An assignment changes the nearest scope that already holds the name. If none does, it
        // falls to the context below, so setting an undeclared x inside a function creates x on
        // the clip and not a local.
        for (KytFrameStack* f = FirstFrame(); f; f = f->mpParentScope) {
            if (f->mNativeHash.Lookup(pName)) {
                f->mNativeHash.Set(pName, pValue);
                return 1;
            }
        }
    }
    StoreInContext(pContext, pName, pValue, bIsMember);
    return 1;
}

void KytActionInterpreter::valueToObject(KytValue* pCurrentContext, KytValue* pWith, KytValue* pVal,
                                         KytValue** ppInst) {
    // *ppInst is not written when the value is neither an object nor a string, so the caller must
    // set it beforehand. For a string it becomes the object at that path, or null.
    if (pVal->isCIH() || pVal->ContainsNativeHashVirtual()) {
        *ppInst = pVal;
    } else if (pVal->isString()) {
        ZoStringC s = Text(pVal);
        *ppInst = getObject(pCurrentContext, pWith, &s);
    }
}

// ---- clip path strings

namespace {

// type 1: dot form; type 0: slash form.
void _getNameString(KytCIH* p, ZoStringC& sBuf, int nType) {
    if (!p->pParent) {
        // The slash form leaves level 0 out, and the dot form names each level. A clip b inside a
        // on level 0 is "_level0.a.b" in one and "/a/b" in the other.
        if (nType == 1 || (nType == 0 && p->nDepth != 0)) {
            char sz[32];
            snprintf(sz, sizeof(sz), "_level%d", int(p->nDepth));
            sBuf += sz;
        }
        return;
    }
    // The parent is written first, so the names come out from the level down to this clip.
    _getNameString(p->pParent, sBuf, nType);
    if (p->mMyName.Size() == 0) {
        // Unnamed holders are timeline placements: named by the depth their
        // record gave, as a level is named by its own.
        char sz[32];
        snprintf(sz, sizeof(sz), "instance%ld", long(p->nDepth));
        // The name is kept, and the clip is entered under it in the parent's table. Asking for a
        // path therefore changes an unnamed clip: one at depth 5 becomes "instance5" from then on
        // and can be found by that name.
        p->mMyName = ZoStringC(sz);
        if (KytNativeHash* h = p->pParent->GetNativeHashVirtual()) h->Set(&p->mMyName, p);
    }
    sBuf += nType == 1 ? "." : "/";
    sBuf += p->mMyName;
}

} // namespace

void KytActionInterpreter::getName(KytCIH* pCIH, ZoStringC& sName) {
    sName.Clear();
    _getNameString(pCIH, sName, 1);
}

void KytActionInterpreter::getName2(KytCIH* pCIH, ZoStringC& sName) {
    sName.Clear();
    _getNameString(pCIH, sName, 0);
    // Level 0 itself comes out empty in the slash form, so the root gets its own sign.
    if (sName.Size() == 0) sName = ZoStringC("/");
}

// ---- handlers

namespace {

void GetVar(I* p, L* l, const ZoStringC& sName) {
    p->stackPush(p->getVariable(l->pCurrentContext, l->pCurWith, &sName, 1, 1, 0));
}

void _FunctionKytActionGetVariable(I* p, L* l) {
    KytValue* a = p->stackAt(0);
    // An undefined name is left on the stack and serves as the result.
    if (a->isUndefined()) return;
    KytValue* v;
    // A plain string lends its own text to the lookup, which saves a copy. It stays alive because
    // it is popped only when the result replaces it.
    if (a->getVtblIndex() == KytVFT_StringValue)
        v = p->getVariable(l->pCurrentContext, l->pCurWith, &a->c_string()->str, 1, 1, 0);
    else {
        ZoStringC s = Text(a);
        v = p->getVariable(l->pCurrentContext, l->pCurWith, &s, 1, 1, 0);
    }
    Replace(p, 1, v);
}

// Stores without popping: the name may be read straight out of the stack value, so callers pop
// only after this returns.
void SetVar(I* p, L* l, KytValue* pName, KytValue* pValue) {
    if (pName->getVtblIndex() == KytVFT_StringValue) {
        p->setVariable(l->pCurrentContext, l->pCurWith, &pName->c_string()->str, pValue, 1, 1, 0);
    } else {
        ZoStringC s = Text(pName);
        p->setVariable(l->pCurrentContext, l->pCurWith, &s, pValue, 1, 1, 0);
    }
}

void _FunctionKytActionSetVariable(I* p, L* l) {
    SetVar(p, l, p->stackAt(1), p->stackAt(0));
    PopN(p, 2);
    ReleasePoint(p);
}

void _FunctionKytActionPushZeroSetVar(I* p, L* l) {
    // The zero is part of the opcode and is not on the stack, so the name is on top and only one
    // value is popped.
    SetVar(p, l, p->stackAt(0), KytInteger::Create(0));
    PopN(p, 1);
    ReleasePoint(p);
}

void _FunctionKytActionPushStringGetVar(I* p, L* l) {
    GetVar(p, l, ZoStringC(l->pCurrent->szText));
}

void _FunctionKytActionStringDictByteGetVar(I* p, L* l) {
    KytValue* d = Dict(p, l->pCurrent->nValue);
    // Same saving as in GetVariable: a plain string entry is used directly, and another kind goes
    // through a copied text.
    if (d->getVtblIndex() == KytVFT_StringValue)
        p->stackPush(p->getVariable(l->pCurrentContext, l->pCurWith, &d->c_string()->str, 1, 1, 0));
    else
        GetVar(p, l, Text(d));
}

void _FunctionKytActionPushStringSetVar(I* p, L* l) {
    KytValue* v = KytString::Create(l->pCurrent->szText);
    // The new value has no owner yet. This reference keeps it alive during the store, and the
    // release leaves it to the variable that took it or frees it.
    v->AddRef();
    SetVar(p, l, p->stackAt(0), v);
    v->Release();
    PopN(p, 1);
    ReleasePoint(p);
}

void _FunctionKytActionDefineLocal(I* p, L* l) {
    ZoStringC sName = Text(p->stackAt(1));
    KytValue* a = p->stackAt(0);
    // Inside a function the name goes into the frame's table as it is, without path splitting.
    // Outside, setVariable stores it in the current context, with bGlobal 0 as the mark of a
    // declaration.
    if (p->mpCurrentFunction) {
        if (KytFrameStack* f = KytScriptFunctionBase::EnsureFrame()) f->mNativeHash.Set(&sName, a);
    } else {
        p->setVariable(l->pCurrentContext, l->pCurWith, &sName, a, 0, 1, 0);
    }
    PopN(p, 2);
}

void _FunctionKytActionDefineLocal2(I* p, L* l) {
    ZoStringC sName = Text(p->stackAt(0));
    if (p->mpCurrentFunction) {
        KytFrameStack* f = FirstFrame();
        // A declaration without a value must not wipe an existing variable: if the name already
        // holds 3, it keeps 3. Only the first frame is checked, since the same name in an outer
        // scope is a different variable.
        if (!f || !f->mNativeHash.Lookup(&sName))
            if (KytFrameStack* g = KytScriptFunctionBase::EnsureFrame())
                g->mNativeHash.Set(&sName, gpUndefinedValue);
    } else if (p->getVariable(l->pCurrentContext, l->pCurWith, &sName, 0, 1, 0)->isUndefined()) {
        p->setVariable(l->pCurrentContext, l->pCurWith, &sName, gpUndefinedValue, 0, 1, 0);
    }
    PopN(p, 1);
}

void _FunctionKytActionDelete(I* p, L*) {
    KytValue* b = p->stackAt(1);
    if (HashOf(b)) {
        ZoStringC sName = Text(p->stackAt(0));
        // The name is on top and the object below it. The object is the context and the name one
        // of its members, so function scopes are not searched.
        p->setVariable(b, nullptr, &sName, nullptr, 1, 0, 1);
    }
    // The result is 1 whether or not there was something to delete.
    Replace(p, 2, KytInteger::Create(1));
}

void _FunctionKytActionDelete2(I* p, L* l) {
    ZoStringC sName = Text(p->stackAt(0));
    // With no object given, the name is resolved like an assignment, through the scopes and then
    // the context, and null is stored where it is found.
    p->setVariable(l->pCurrentContext, l->pCurWith, &sName, nullptr, 1, 1, 0);
    Replace(p, 1, KytInteger::Create(1));
}

// A plain object's own member named by a string value, found in its member
// table alone; null leaves the name to the general lookup (special and
// "$" names, "registerClass", names too long for a path, members it does
// not hold itself).
KytValue** OwnMember(KytValue* pObject, KytValue* pName) {
    if (pObject->getVtblIndex() != KytVFT_Object || !pObject->getIsDefined() ||
        pName->getVtblIndex() != KytVFT_StringValue || !pName->getIsDefined())
        return nullptr;
    const ZoStringC& s = pName->c_string()->str;
    const u32 n = s.Size();
    // The length is compared first, so the text is only checked for names of 13 characters. Names
    // in the ObjectIndex word set have to go through the object's special member handling.
    if (n == 0 || n >= I::kMaxNameSize || s[0] == '$' || (n == 13 && s == "registerClass") ||
        ObjectIndex::in_word_set(s.c_str(), n))
        return nullptr;
    return pObject->c_object()->mNativeHash.FindMember(&s);
}

// Member a of object b replaces both.
void GetMember(I* p) {
    if (Avail(p) < 2) return;
    KytValue* a = p->stackAt(0);
    KytValue* b = p->stackAt(1);
    KytValue* r;
    // Tried first because it needs neither a name lookup nor a scope search; a null result means
    // only that the slower cases below have to decide.
    if (KytValue** m = OwnMember(b, a)) {
        r = *m;
    } else if (a->isUndefined() || b->isUndefined()) {
        r = gpUndefinedValue;
    } else if (b->isArray() && (a->isInteger() || a->isFloat())) {
        r = b->c_array()->get(a->toInteger());
    } else if (b->isExtern()) {
        // The host may not have set the callback, and the callback may return null; both end as
        // undefined.
        r = gKytFuncs.pfnGetExternVariable ? gKytFuncs.pfnGetExternVariable(Text(a).c_str()) : nullptr;
        if (!r) r = gpUndefinedValue;
    } else if (a->getVtblIndex() == KytVFT_StringValue) {
        r = p->getVariable(b, nullptr, &a->c_string()->str, 1, 0, 1);
    } else {
        ZoStringC s = Text(a);
        r = p->getVariable(b, nullptr, &s, 1, 0, 1);
    }
    // The member may be held only by object b, and popping b can free that object. Replace takes
    // its own reference before the pops, so r survives.
    Replace(p, 2, r);
}

void _FunctionKytActionGetMember(I* p, L*) {
    GetMember(p);
}

void _FunctionKytActionPushStringGetMember(I* p, L* l) {
    // The name is pushed so that the stack looks just as it does for the plain opcode. GetMember
    // then pops both the name and the object.
    p->stackPush(KytString::Create(l->pCurrent->szText));
    GetMember(p);
}

void _FunctionKytActionStringDictByteGetMember(I* p, L* l) {
    p->stackPush(Dict(p, l->pCurrent->nValue));
    GetMember(p);
}

// A new value for a plain object's member it holds already, where the
// general store would do no more than replace it; false leaves the store
// to it. An integer member that only the object holds takes an integer
// in place.
bool SetOwnMember(I* p, KytValue* c, KytValue* b) {
    KytValue** m = OwnMember(c, b);
    // Stores on the global Object prototype need the extra step in StoreInContext.
    if (!m || c == gpGlobalObjectPrototype) return false;
    // Handler names ("on...") keep the object's event bits.
    const ZoStringC& s = b->c_string()->str;
    if (s.Size() > 1 && s[0] == 'o' && s[1] == 'n') return false;
    // The raw slot is looked at first, so the integer case makes no value object.
    KytSlot a = p->slotAt(0);
    KytValue* pOld = *m;
    // Changing the integer in place is allowed only when this member is its single owner;
    // otherwise another variable sharing the value would change with it. A count that has hit its
    // maximum no longer tells the number of owners, so it is ruled out too.
    if (a.isInt() && pOld->getVtblIndex() == KytVFT_Integer && pOld->getIsDefined() &&
        pOld->getRefCount() == 1 && !pOld->getMaxRefCountHit()) {
        pOld->c_integer()->SetIntInPlace(a.i());
        return true;
    }
    KytValue* v = p->stackAt(0);
    // The new value is referenced before the old one is released, as both can be the same object.
    // The slot is also updated before the release, so the table does not point at a freed value.
    v->AddRefInline();
    *m = v;
    // The slot was written without going through Set, so the table's change has to be announced
    // here. The in-place path above does not need it: its slot still points at the same value.
    KytNativeHash::Touch();
    pOld->ReleaseInline();
    return true;
}

// Member b of object c = a.
void SetMember(I* p, L* l) {
    // The value is on top, the member name below it and the object at the bottom.
    KytValue* b = p->stackAt(1);
    KytValue* c = p->stackAt(2);
    // The short route for existing members of plain objects does the store itself but leaves the
    // popping here, so both routes end with the stack three values lower.
    if (SetOwnMember(p, c, b)) {
        PopN(p, 3);
        ReleasePoint(p);
        return;
    }
    KytValue* a = p->stackAt(0);
    if (c->isArray() && (b->isInteger() || b->isFloat())) {
        c->c_array()->set(b->toInteger(), a);
    } else if (!c->ContainsNativeHashVirtual() && !c->isCIH()) {
        if (c->isExtern() && gKytFuncs.pfnSetExternVariable)
            gKytFuncs.pfnSetExternVariable(Text(b).c_str(), Text(a).c_str());
    } else {
        // A string value's own text serves as the name: the stack holds it
        // until the pops below.
        ZoStringC sText;
        const ZoStringC* pName = &sText;
        if (b->getVtblIndex() == KytVFT_StringValue)
            pName = &b->c_string()->str;
        else
            b->toString(sText);
        p->setVariable(c, l->pCurWith, pName, a, 1, 0, 1);
        // Giving an object a new __proto__ also marks it as having a class. The length test spares
        // the text comparison for names of other sizes.
        if (pName->Size() == 9 && *pName == "__proto__" && (c->isObject() || c->isCIH())) c->setHasClass(1);
    }
    PopN(p, 3);
    ReleasePoint(p);
}

void _FunctionKytActionSetMember(I* p, L* l) {
    SetMember(p, l);
}

void _FunctionKytActionPushStringSetMember(I* p, L* l) {
    p->stackPush(KytString::Create(l->pCurrent->szText));
    SetMember(p, l);
}

// Turns an operand into the object to act on: objects and clips stand for themselves, and a string
// is resolved as a path. Null when nothing fits, which callers have to check.
KytValue* Target(I* p, L* l, KytValue* v) {
    if (v->isCIH() || v->ContainsNativeHashVirtual()) return v;
    if (v->isString()) {
        ZoStringC s = Text(v);
        return p->getObject(l->pCurrentContext, l->pCurWith, &s);
    }
    return nullptr;
}

// A property number outside the table names nothing.
const ZoStringC* PropertyName(KytValue* v) {
    s32 n = v->toInteger();
    if (n < 0 || n >= kPropertyCount) return nullptr;
    return &StringPool::GetString(gaszPropertyNames[n]);
}

void _FunctionKytActionGetProperty(I* p, L* l) {
    KytValue* t = Target(p, l, p->stackAt(1));
    const ZoStringC* pName = PropertyName(p->stackAt(0));
    // Property 4 on a clip reads its _currentframe through the ordinary variable lookup. An
    // unresolved target or number gives undefined, and the two operands are replaced either way.
    KytValue* r = t && pName ? p->getVariable(t, l->pCurWith, pName, 1, 1, 0) : gpUndefinedValue;
    Replace(p, 2, r);
}

void _FunctionKytActionSetProperty(I* p, L* l) {
    KytValue* t = Target(p, l, p->stackAt(2));
    const ZoStringC* pName = PropertyName(p->stackAt(1));
    // The target is at the bottom, the property number above it and the value on top. An invalid
    // target or number skips the store, but the three values are still popped.
    if (t && pName) p->setVariable(t, l->pCurWith, pName, p->stackAt(0), 1, 1, 0);
    PopN(p, 3);
}

void _FunctionKytActionTargetPath(I* p, L* l) {
    KytValue* t = Target(p, l, p->stackAt(0));
    KytValue* r = gpUndefinedValue;
    // A clip answers with its dot path, such as "_level0.a". A target that does not resolve stays
    // undefined.
    if (t && t->isCIH()) {
        ZoStringC s;
        p->getName(t->c_cih(), s);
        r = NewString(s);
    } else if (t) {
        r = KytString::Create("");
    }
    Replace(p, 1, r);
}

// ---- targets and with

void SetWith(L* l, KytValue* pTarget, const KytInstruction* pEnd) {
    // The new object is referenced before the old one is released, because they may be the same
    // object or the old one may hold the last reference to the new one.
    if (pTarget) pTarget->AddRef();
    if (l->pCurWith) l->pCurWith->Release();
    l->pCurWith = pTarget;
    // Only a with block passes an end instruction. SetTarget passes null, so its object stays in
    // force until another opcode replaces it.
    l->pRemoveWithAt = pTarget ? pEnd : nullptr;
}

void _FunctionKytActionSetTarget(I* p, L* l) {
    const char* s = l->pCurrent->szText;
    // SetTarget without a name ends the earlier one and returns to the running clip.
    if (!s || !*s) {
        SetWith(l, nullptr, nullptr);
        return;
    }
    KytValue* pTarget;
    if (s[0] == '.' || s[0] == '/') {
        KytCIH* c = l->pCurrentContext;
        for (const char* q = s; c && q[0] == '.' && q[1] == '.'; q += 2) {
            if (!c->pParent) break;
            c = c->pParent;
        }
        pTarget = c;
    } else {
        ZoStringC sName(s);
        // Trailing slashes are cut off before the lookup, so "menu/" finds the clip menu. The name
        // is resolved from the running clip, not from the with object that is being replaced.
        while (sName.Size() > 0 && sName[s32(sName.Size()) - 1] == '/')
            sName.Delete(s32(sName.Size()) - 1, 1);
        pTarget = p->getObject(l->pCurrentContext, nullptr, &sName);
    }
    SetWith(l, pTarget, nullptr);
}

void _FunctionKytActionSetTarget2(I* p, L* l) {
    ZoStringC sName = Text(p->stackAt(0));
    PopN(p, 1);
    // The path is resolved relative to the present with object. That happens while the arguments
    // are evaluated, before SetWith releases the object.
    SetWith(l, sName.Size() == 0 ? nullptr : p->getObject(l->pCurrentContext, l->pCurWith, &sName), nullptr);
}

void _FunctionKytActionWith(I* p, L* l) {
    KytValue* a = p->stackAt(0);
    // Keeps the operand alive after the pop until SetWith has taken its own reference to it.
    a->AddRef();
    PopN(p, 1);
    if (a->isUndefined()) {
        SetWith(l, nullptr, nullptr);
        // With an undefined object the block is skipped: execution goes on at the instruction that
        // ends it.
        l->pInstruction = l->pCurrent->pTarget;
    } else {
        KytValue* t = a;
        // A plain string is a path, resolved from the running clip even inside another with block.
        // If nothing is found, the with object is cleared and the block still runs.
        if (a->isString() && !a->isCIH() && !a->ContainsNativeHashVirtual()) {
            ZoStringC s = Text(a);
            t = p->getObject(l->pCurrentContext, nullptr, &s);
        }
        SetWith(l, t, l->pCurrent->pTarget);
    }
    a->Release();
}

// Links between objects are not listed by an enumeration. The case is ignored, so "__PROTO__" is
// hidden as well.
bool IsHiddenMember(const ZoStringC& s) {
    return s.EqualNoCase("__proto__") || s.EqualNoCase("prototype");
}

void Enumerate(I* p, L* l) {
    KytValue* a = p->stackAt(0);
    a->AddRef();
    KytValue* pObject = a;
    if (a->isString()) {
        ZoStringC s = Text(a);
        // A string operand is the name of a variable, and the object to list is that variable's
        // value.
        pObject = p->getVariable(l->pCurrentContext, l->pCurWith, &s, 1, 1, 0);
    }
    // Held separately from the operand, because it may be a different object and must outlive the
    // pops and pushes below.
    pObject->AddRef();
    PopN(p, 1);
    // Pushed before the names, so it lies beneath them. A loop that pops one name at a time meets
    // undefined after the last one and knows that it is done.
    p->stackPush(gpUndefinedValue);
    KytNativeHash* h = HashOf(pObject);
    // Walks from the object up its __proto__ chain, so inherited members are listed too; a name
    // held at two levels is pushed twice. The step limit ends the walk when the chain loops back
    // on itself.
    for (int n = 0; h && n < KytValue::kMaxProtoChain && !p->mbAbort; ++n) {
        for (KytHashItem* it = h->GetFirstItem(); it && !p->mbAbort; it = h->GetNextItem(it))
            if (!IsHiddenMember(it->Key)) p->stackPush(NewString(it->Key));
        KytValue* pProto = h->mp__proto__;
        h = pProto ? pProto->GetNativeHashVirtual() : nullptr;
    }
    pObject->Release();
    a->Release();
}

void _FunctionKytActionEnumerate(I* p, L* l) {
    Enumerate(p, l);
}

} // namespace

// Counterpart of KytRegisterOpcodeHandlers for the variable, member and target opcodes. It writes
// only its own entries of the same kind of table, indexed by opcode.
void KytRegisterVariableHandlers(KytActionInterpreter::Handler* t) {
    t[KytActionGetVariable] = _FunctionKytActionGetVariable;
    t[KytActionSetVariable] = _FunctionKytActionSetVariable;
    t[KytActionPushZeroSetVar] = _FunctionKytActionPushZeroSetVar;
    t[KytActionPushStringGetVar] = _FunctionKytActionPushStringGetVar;
    t[KytActionStringDictByteGetVar] = _FunctionKytActionStringDictByteGetVar;
    t[KytActionPushStringSetVar] = _FunctionKytActionPushStringSetVar;
    t[KytActionDefineLocal] = _FunctionKytActionDefineLocal;
    t[KytActionDefineLocal2] = _FunctionKytActionDefineLocal2;
    t[KytActionDelete] = _FunctionKytActionDelete;
    t[KytActionDelete2] = _FunctionKytActionDelete2;
    t[KytActionGetMember] = _FunctionKytActionGetMember;
    t[KytActionPushStringGetMember] = _FunctionKytActionPushStringGetMember;
    t[KytActionStringDictByteGetMember] = _FunctionKytActionStringDictByteGetMember;
    t[KytActionSetMember] = _FunctionKytActionSetMember;
    t[KytActionPushStringSetMember] = _FunctionKytActionPushStringSetMember;
    t[KytActionGetProperty] = _FunctionKytActionGetProperty;
    t[KytActionSetProperty] = _FunctionKytActionSetProperty;
    t[KytActionTargetPath] = _FunctionKytActionTargetPath;
    t[KytActionSetTarget] = _FunctionKytActionSetTarget;
    t[KytActionSetTarget2] = _FunctionKytActionSetTarget2;
    t[KytActionWith] = _FunctionKytActionWith;
    t[KytActionEnumerate] = _FunctionKytActionEnumerate;
    // Both forms share one handler, since Enumerate tells a variable name from an object by
    // looking at the operand itself.
    t[KytActionEnumerate2] = _FunctionKytActionEnumerate;
}
