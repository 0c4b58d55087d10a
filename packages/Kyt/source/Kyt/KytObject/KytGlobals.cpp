// The permanent object graph and name lookup.
#include "Kyt/KytGlobals.h"

#include <cstring>
#include <new>

#include "Kyt/Kyt.h"
#include "Kyt/KytActionInterpreter.h"
#include "Kyt/KytCIH.h"
#include "Kyt/KytKey.h"
#include "Kyt/KytMathObj.h"
#include "Kyt/KytPool.h"
#include "Kyt/KytRenderingContext.h"
#include "Kyt/KytScriptFunction.h"
#include "Kyt/KytStage.h"
#include "Kyt/KytString.h"
#include "Kyt/KytStringPool.h"

// Creates the long-lived script objects at start, releases them at the end and resolves script
// names against them. KytValueInitialize builds the shared values and singletons, fills "_global"
// with the built-in constructors and marks them as collection roots. KytValueShutdown releases
// that graph, and KytValueShutdownRemaining then deletes the undefined and extern values, which
// lookups hand out as results. findChild tries the special names first, then the prototype chain,
// then the extension object and "_global". What "this" and "super" mean depends on the
// interpreter's this and with stacks at the time of the call.
KytMathObj* gpGlobalMathObject = nullptr;
KytKey* gpGlobalKeyObject = nullptr;
KytStage* gpGlobalStageObject = nullptr;
KytValue* gpGlobalStringObject = nullptr;
KytPrototype* gpObjectPrototype = nullptr;
KytPrototype* gpGlobalObjectPrototype = nullptr;
KytPrototype* gpGlobalMovieclipPrototype = nullptr;
KytNativeFunction* gpCBsetInterval = nullptr;
KytNativeFunction* gpCBclearInterval = nullptr;
KytNativeFunction* gpCBisNaN = nullptr;
KytNativeFunction* gpCBunescape = nullptr;
KytNativeFunction* gpCBescape = nullptr;
KytNativeFunction* gpCBboolean = nullptr;
KytNativeFunction* gpASSetPropFlags = nullptr;
KytRenderingContext* gpRenderingContext = nullptr;
// Zero until KytValueInitialize runs, so neither this nor gIdentityCXForm is an identity before
// that.
KytMatrix gIdentityMatrix = {};
KytCXForm gIdentityCXForm = {};

namespace {

constexpr s32 kObjectHashSize = 8;
constexpr s32 kGlobalHashSize = 11;

// The built-in classes, Object first.
const StringCode kBuiltInClasses[] = {SC_Object,    SC_Array, SC_Sound,    SC_Color, SC_Date,  SC_TextFormat,
                                      SC_MovieClip, SC_XML,   SC_LoadVars, SC_Error, SC_String};

// Marks p as a collection root and takes a reference, then hands it back so that creation and
// rooting fit in one assignment. Null passes through and leaves the global null.
template <class T> T* Rooted(T* p) {
    if (p) {
        p->setGCRoot(1);
        p->AddRef();
    }
    return p;
}

// Gives up the reference taken by Rooted. The links are destroyed before Release because the
// object may be gone afterwards, and nulling the caller's pointer makes a second Drop do nothing.
template <class T> void Drop(T*& p) {
    if (p) {
        p->DestroyGCPointers();
        p->Release();
        p = nullptr;
    }
}

void DrainReleaseQueue() {
    if (gpValuesToRelease) gpValuesToRelease->ReleaseValues();
}

KytValue* ProtoOf(KytValue* p) {
    KytNativeHash* h = p ? p->GetNativeHashVirtual() : nullptr;
    return h ? h->mp__proto__ : nullptr;
}

// Whether a "__proto__" link of p's chain is the target.
bool ChainReaches(KytValue* p, KytValue* pTarget) {
    // Starts at p's own "__proto__", so p being the target is not a match in itself. The step
    // limit ends the walk on a chain that loops back on itself.
    KytValue* q = ProtoOf(p);
    for (int n = 0; q && n < KytValue::kMaxProtoChain; ++n, q = ProtoOf(q))
        if (q == pTarget) return true;
    return false;
}

KytCIH* Topmost(KytCIH* p) {
    while (p->pParent)
        p = p->pParent;
    return p;
}

// The "prototype" of a built-in constructor of "_global".
KytValue* BuiltInPrototype(StringCode eClass) {
    // Goes through the constructor found in "_global" on each call, so the result follows whatever
    // that name is bound to at the moment. A missing "_global", constructor or hash gives null.
    if (!gpGlobalGlobalObject) return nullptr;
    KytValue* pConstructor = gpGlobalGlobalObject->Lookup(&StringPool::GetString(eClass));
    KytNativeHash* h = pConstructor ? pConstructor->GetNativeHashVirtual() : nullptr;
    return h ? h->mpPrototype : nullptr;
}

// Works in two passes: a constructor for each class goes into "_global", then each is looked up
// again and given its prototype. The constructors all wrap _constructorObject, so a class is told
// apart by its name and prototype, not by its native function.
void ConstructBuiltInObjects() {
    DrainReleaseQueue();
    for (StringCode eClass : kBuiltInClasses)
        gpGlobalGlobalObject->Set(&StringPool::GetString(eClass), new KytNativeFunction(_constructorObject));
    for (StringCode eClass : kBuiltInClasses) {
        KytValue* pConstructor = gpGlobalGlobalObject->Lookup(&StringPool::GetString(eClass));
        auto* pPrototype = new KytPrototype(kObjectHashSize);
        if (!pConstructor || !pPrototype) continue;
        pPrototype->setAllowsDelayedDeletion(false);
        KytNativeHash* h = pConstructor->GetNativeHashVirtual();
        h->Set(&StringPool::GetString(SC_prototype), pPrototype);
        // Object leads kBuiltInClasses so that gpObjectPrototype is set by the time the other
        // constructors take it as their "__proto__". A class placed before Object would be linked
        // to null.
        if (eClass == SC_Object) {
            gpObjectPrototype = pPrototype;
            gpGlobalObjectPrototype = pPrototype;
        } else {
            h->Set(&StringPool::GetString(SC___proto__), gpObjectPrototype);
        }
        if (eClass == SC_MovieClip) gpGlobalMovieclipPrototype = pPrototype;
        // Just the root flag is set, without an AddRef, which is why KytValueShutdown nulls the
        // prototype globals instead of calling Drop on them.
        pConstructor->setGCRoot(1);
        pPrototype->setGCRoot(1);
    }
    gpObjRegistrationFunc = Rooted(new KytNativeFunction(_gObjRegistrationFunc));
    DrainReleaseQueue();
}

// Special names in id order.
const ObjectIndexEntry kSpecialNames[] = {
    {"_target", 1},   {"this", 2},      {"_root", 3},     {"Key", 4},       {"Math", 5},
    {"_level0", 6},   {"_level1", 7},   {"_level2", 8},   {"_level3", 9},   {"_level4", 10},
    {"_level5", 11},  {"_level6", 12},  {"_level7", 13},  {"_level8", 14},  {"_level9", 15},
    {"_parent", 16},  {"extern", 17},   {"super", 18},    {"_global", 19},  {"Mouse", 20},
    {"_level10", 21}, {"_level11", 22}, {"_level12", 23}, {"_level13", 24}, {"_level14", 25},
    {"_level15", 26}, {"_level16", 27}, {"_level17", 28}, {"_level18", 29}, {"_level19", 30},
    {"_level20", 31}, {"_level21", 32}, {"_level22", 33}, {"_level23", 34}, {"_level24", 35},
    {"String", 36},   {"Stage", 37},
};

// B is the value being searched. The top of the this stack, T, is the answer unless another object
// inherits from it: first the with target, then B. If T is a prototype and B an instance linked to
// it, the script gets the instance B.
KytValue* FindThis(KytValue* B) {
    KytValue* T = gKytActionInterpreter.thisStack.top();
    KytValue* W = gKytActionInterpreter.withStack.top();
    if (T == B) return B;
    if (W && W->getIsDefined()) {
        if (W == T) return T;
        if (ChainReaches(W, T)) return W;
    }
    if (ChainReaches(B, T)) return B;
    return T;
}

// A CIH climbs to the top of its own parent chain. Other values use the CIH that the running
// function belongs to, and level 0 serves when there is no such function or CIH.
KytValue* FindRoot(KytValue* C) {
    if (C->isCIH()) return Topmost(C->c_cih());
    KytScriptFunctionBase* pFunction = gKytActionInterpreter.mpCurrentFunction;
    KytCIH* pAnim = pFunction ? pFunction->mpParentAnim : nullptr;
    if (pAnim && pAnim->isCIH()) return Topmost(pAnim);
    return _KytGetAnimationAtLevel(0);
}

// Chooses between P, one "__proto__" step above the current this value T, and the step above P. If
// T has no link at all, the script gets the undefined value rather than null.
KytValue* FindSuper(KytValue* B) {
    KytValue* T = gKytActionInterpreter.thisStack.top();
    KytValue* P = ProtoOf(T);
    if (!P) return gpUndefinedValue;
    // Handles an object that inherits from MovieClip without being a CIH and is not the value
    // being searched. With mbIsInMainInst set, the answer lies one link further up, or stays at P
    // if the chain ends there.
    if (T != B && T->isMCInParentChain() && !T->isCIH()) {
        if (T->isObject() && T->c_object()->mbIsInMainInst) {
            KytValue* PP = ProtoOf(P);
            return PP ? PP : P;
        }
        return P;
    }
    if (T->isPrototype()) return P;
    if (P->isPrototype() && P->c_prototype()->mp__constructor__) {
        // When T is also the with target, a CIH uses P while mbInCtor is set and the link above P
        // otherwise. An object with a class skips P as well.
        if (gKytActionInterpreter.withStack.top() == T) {
            if (T->isCIH()) return T->c_cih()->mbInCtor ? P : ProtoOf(P);
            if (T->isObject() && T->getHasClass()) return ProtoOf(P);
        }
        return P;
    }
    KytValue* PP = ProtoOf(P);
    return PP ? PP : gpUndefinedValue;
}

// B is the value being searched and C the context, which is B itself when findChild got none.
// findChild returns this result as it stands, so null ends the lookup without a try at the
// prototype chain or "_global".
KytValue* SpecialName(int id, const ZoStringC* pName, KytValue* B, KytValue* C) {
    switch (id) {
    case ObjectIndex::kTarget:
        return nullptr;
    case ObjectIndex::kThis:
        return FindThis(B);
    case ObjectIndex::kRoot:
        return FindRoot(C);
    case ObjectIndex::kKey:
        return gpGlobalKeyObject;
    case ObjectIndex::kMath:
        return gpGlobalMathObject;
    case ObjectIndex::kParent:
        return C->isCIH() ? C->c_cih()->pParent : nullptr;
    case ObjectIndex::kExtern:
        return gpExternValue;
    case ObjectIndex::kSuper:
        return FindSuper(B);
    case ObjectIndex::kGlobal:
        return gpGlobalGlobalObject;
    case ObjectIndex::kMouse:
        // The name is recognised but has no object behind it, so it yields the undefined value,
        // which counts as found, instead of null.
        return gpUndefinedValue;
    case ObjectIndex::kString:
        return gpGlobalStringObject;
    case ObjectIndex::kStage:
        return gpGlobalStageObject;
    default:
        // The level is read from the name, not the id: "_level" has six characters, so "_level12"
        // is parsed from offset 6 and gives 12. Two ranges are needed because the ids of levels 0
        // to 9 and 10 to 24 are not adjacent.
        if ((id >= ObjectIndex::kLevel0 && id < ObjectIndex::kLevel0 + 10) ||
            (id >= ObjectIndex::kLevel10 && id < ObjectIndex::kLevel10 + 15))
            return _KytGetAnimationAtLevel(Kyt_atoi(pName->c_str() + 6));
        return nullptr;
    }
}

} // namespace

KytValue* _constructorObject(KytValue*, int) {
    return gpUndefinedValue;
}

const ObjectIndexEntry* ObjectIndex::in_word_set(const char* szName, unsigned int nLength) {
    // Special names run from 3 characters ("Key") to 8 ("_level10"). A new entry outside these
    // lengths, or with a first letter missing from the switch, would not be found until these
    // tests are widened.
    if (nLength < 3 || nLength > 8) return nullptr;
    // Every special name starts with one of these.
    switch (szName[0]) {
    case '_':
    case 't':
    case 'K':
    case 'M':
    case 'e':
    case 's':
    case 'S':
        break;
    default:
        return nullptr;
    }
    // Levels are indexed directly, which relies on each entry of kSpecialNames sitting at its id
    // minus one: "_level7" is at index 12 with id 13. Names such as "_level25" or "_level07" are
    // not special, and findChild goes on to treat them as ordinary members.
    if (nLength >= 7 && memcmp(szName, "_level", 6) == 0) {
        if (nLength == 7 && szName[6] >= '0' && szName[6] <= '9')
            return &kSpecialNames[kLevel0 - 1 + (szName[6] - '0')];
        if (nLength == 8 && (szName[6] == '1' || szName[6] == '2') && szName[7] >= '0' && szName[7] <= '9') {
            int n = (szName[6] - '0') * 10 + (szName[7] - '0');
            if (n <= 24) return &kSpecialNames[kLevel10 - 1 + (n - 10)];
        }
        return nullptr;
    }
    for (const ObjectIndexEntry& e : kSpecialNames)
        if (e.name[0] == szName[0] && strlen(e.name) == nLength && memcmp(e.name, szName, nLength) == 0)
            return &e;
    return nullptr;
}

void KytValueInitialize() {
    gpUndefinedValue = new KytNone();
    // Placement new in pool memory means that KytValueShutdown has to run the destructor by hand
    // and give the same size back to the pool.
    if (void* p = gpNonGCPoolManager->Allocate(sizeof(KytRenderingContext)))
        gpRenderingContext = new (p) KytRenderingContext();
    gpExternValue = new KytExtern();
    // Gets the root flag but no extra reference; it ends through ForceDelete rather than Drop.
    if (gpExternValue) gpExternValue->setGCRoot(1);

    gpGlobalMathObject = Rooted(new KytMathObj());
    gpGlobalKeyObject = Rooted(new KytKey());
    gpGlobalStageObject = Rooted(new KytStage());
    gpGlobalGlobalObject = Rooted(new KytGlobal(kGlobalHashSize));
    gpGlobalExtensionObject = Rooted(new KytGlobalExtensionObject(kObjectHashSize));

    gpGlobalStringObject = Rooted(KytString::Create());
    gpObjRegistrationHash = nullptr;

    if (gpGlobalGlobalObject) ConstructBuiltInObjects();

    gIdentityCXForm = KytCXForm{{1.0f, 1.0f, 1.0f, 1.0f}, {0.0f, 0.0f, 0.0f, 0.0f}};
    gIdentityMatrix = KytMatrix{1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f};

    gpCBsetInterval = Rooted(new KytNativeFunction(KytActionInterpreter::cbCallMethod_setInterval));
    gpCBclearInterval = Rooted(new KytNativeFunction(KytActionInterpreter::cbCallMethod_clearInterval));
    gpCBisNaN = Rooted(new KytNativeFunction(KytActionInterpreter::cbCallMethod_isNaN));
    gpCBunescape = Rooted(new KytNativeFunction(KytActionInterpreter::cbCallMethod_unescape));
    gpCBescape = Rooted(new KytNativeFunction(KytActionInterpreter::cbCallMethod_escape));
    gpCBboolean = Rooted(new KytNativeFunction(KytActionInterpreter::cbCallMethod_boolean));
    gpASSetPropFlags = Rooted(new KytNativeFunction(KytActionInterpreter::cbCallMethod_ASSetPropFlags));

    for (KytValue*& p : gKytActionInterpreter.apRegisters)
        p = nullptr;
    DrainReleaseQueue();
}

void KytValueShutdown(int) {
    if (gpObjRegistrationHash) {
        gpObjRegistrationHash->DestroyGCPointers();
        delete gpObjRegistrationHash;
        gpObjRegistrationHash = nullptr;
    }
    Drop(gpGlobalExtensionObject);
    Drop(gpGlobalGlobalObject);
    Drop(gpGlobalMathObject);
    Drop(gpGlobalKeyObject);
    Drop(gpGlobalStageObject);
    Drop(gpGlobalStringObject);
    if (gpRenderingContext) {
        gpRenderingContext->~KytRenderingContext();
        gpNonGCPoolManager->Deallocate(gpRenderingContext, sizeof(KytRenderingContext));
        gpRenderingContext = nullptr;
    }
    Drop(gpCBsetInterval);
    Drop(gpCBclearInterval);
    Drop(gpCBisNaN);
    Drop(gpCBunescape);
    Drop(gpCBescape);
    Drop(gpCBboolean);
    Drop(gpASSetPropFlags);
    Drop(gpObjRegistrationFunc);
    // The built-in constructors and prototypes go with the collection that follows.
    gpObjectPrototype = nullptr;
    gpGlobalObjectPrototype = nullptr;
    gpGlobalMovieclipPrototype = nullptr;
}

void KytValueShutdownRemaining() {
    if (gpUndefinedValue) gpUndefinedValue->ForceDelete();
    if (gpExternValue) gpExternValue->ForceDelete();
    gpUndefinedValue = nullptr;
    gpExternValue = nullptr;
}

KytValue* KytValue::findChild(const ZoStringC* pName, KytValue* pContext) {
    KytValue* C = pContext ? pContext : this;
    // Special names are settled before the members, so a member stored under "this" or "Key" is
    // not reached through this method.
    if (const ObjectIndexEntry* e = ObjectIndex::in_word_set(pName->c_str(), pName->Size()))
        return SpecialName(e->id, pName, this, C);
    if (!C->getIsDefined()) return nullptr;
    KytNativeHash* h = C->GetNativeHashVirtual();
    // A button instance can come back from the virtual call without a hash, so its hash is then
    // taken from the CIH itself.
    if (!h && C->getVtblIndex() == KytVFT_CharacterButtonInst) h = C->c_cih()->getNativeHash();
    // The nearest object that has the name wins, and the step limit keeps a circular "__proto__"
    // chain from hanging the lookup.
    for (int n = 0; h && n < kMaxProtoChain; ++n) {
        if (KytValue* p = h->Lookup(pName)) return p;
        KytValue* pProto = h->mp__proto__;
        h = pProto ? pProto->GetNativeHashVirtual() : nullptr;
    }
    if (gpGlobalExtensionObject)
        if (KytValue* p = gpGlobalExtensionObject->Lookup(pName)) return p;
    return gpGlobalGlobalObject ? gpGlobalGlobalObject->Lookup(pName) : nullptr;
}

bool KytValue::isMCInParentChain() {
    KytValue* M = BuiltInPrototype(SC_MovieClip);
    KytValue* O = BuiltInPrototype(SC_Object);
    if (this == M) return true;
    KytValue* p = ProtoOf(this);
    // Stops at Object's prototype as well as at the end of the chain, since MovieClip's prototype
    // is not sought above it.
    for (int n = 0; p && p != O && n < kMaxProtoChain; ++n, p = ProtoOf(p))
        if (p == M) return true;
    return false;
}
