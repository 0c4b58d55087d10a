// Recording doubles of the runtime's parts not built yet: the holders'
// member tables, clearing, ticking and frame jumps, the display list's tick,
// drawing, placing and removal, the action queue and input processing, the
// clip stack, the sprite base, the random generator and the built-in
// classes' method tables.
#include "doubles.h"

#include "Kyt/Kyt.h"
#include "Kyt/KytActionInterpreter.h"
#include "Kyt/KytArray.h"
#include "Kyt/KytCIH.h"
#include "Kyt/KytDate.h"
#include "Kyt/KytAnimationPool.h"
#include "Kyt/KytCharacterInst.h"
#include "Kyt/KytError.h"
#include "Kyt/KytKey.h"
#include "Kyt/KytLoadVars.h"
#include "Kyt/KytMathObj.h"
#include "Kyt/KytObject.h"
#include "Kyt/KytScriptColour.h"
#include "Kyt/KytScriptFunction.h"
#include "Kyt/KytSound.h"
#include "Kyt/KytString.h"
#include "Kyt/KytXml.h"
#include "Kyt/KytCharacter.h"
#include "Kyt/KytGlobals.h"
#include "Kyt/KytNativeHash.h"
#include "Kyt/KytRandom.h"

#include <cstring>
#include <cstdlib>

namespace kyttest {
// Several methods below append their arguments to this global record or bump one of its counters,
// and a test reads the result afterwards. Nothing in these definitions resets it, so entries add
// up over calls. Other fields steer the run: bZombify changes how ClearCIH ends, while onTick and
// onRunActions let a test run code inside a runtime call. Some definitions do real work instead,
// making member tables, unlinking holders and deleting instance data. Removal goes from
// removeObject through ClearCIH to the instance's destructor, which frees the member table.
Doubles gDoubles;
}

using kyttest::gDoubles;

// The holder's member table is its instance data's, made on first use.
KytNativeHash* KytCIH::getNativeHash() {
    // Callers must cope with null for an undefined, empty or level holder.
    // ContainsNativeHashVirtual tests the same conditions without making a table, so the two must
    // change together.
    if (!getIsDefined() || !pData || getVtblIndex() == KytVFT_CharacterLevelInst) return nullptr;
    if (!pData->mpNativeHash) pData->mpNativeHash = new KytNativeHash(8);
    return pData->mpNativeHash;
}
KytNativeHash* KytCIH::GetNativeHashVirtual() {
    return getNativeHash();
}
bool KytCIH::ContainsNativeHashVirtual() const {
    return getIsDefined() && pData && getVtblIndex() != KytVFT_CharacterLevelInst;
}
// Of the clip member table, the six global functions every clip answers.
KytValue* KytCIH::objectMemberLookup(KytValue*, const ZoStringC* pName) {
    struct {
        const char* sz;
        KytNativeFunction* p;
    } const aGlobal[] = {{"setInterval", gpCBsetInterval},
                         {"clearInterval", gpCBclearInterval},
                         {"isNaN", gpCBisNaN},
                         {"unescape", gpCBunescape},
                         {"escape", gpCBescape},
                         {"Boolean", gpCBboolean}};
    // Comparing first characters spares a full string compare on a plain miss; "isFinite" passes
    // that test against "isNaN" and is then rejected by the second.
    for (auto& g : aGlobal)
        if ((*pName)[0] == g.sz[0] && *pName == g.sz) return g.p;
    return nullptr;
}
bool KytCIH::objectMemberSet(KytValue*, const ZoStringC*, KytValue*) {
    return false;
}
// Reads the field rather than calling getNativeHash, so registering references does not create
// tables.
void KytCIH::RegisterReferences() {
    if (pData && pData->mpNativeHash) pData->mpNativeHash->RegisterReferences(this);
}
// The walk starts at the holder itself, so a movie is its own root. Without a movie or level on
// the way up, the topmost holder is returned, never null.
KytCIH* KytCIH::getRootAnimation() {
    KytCIH* p = this;
    while (p->pParent && !(p->getIsDefined() && (p->getVtblIndex() == KytVFT_CharacterAnimationInst ||
                                                 p->getVtblIndex() == KytVFT_CharacterLevelInst)))
        p = p->pParent;
    return p;
}
void KytCIH::jumpToFrame(int nTarget) {
    gDoubles.jumps.push_back({this, nTarget});
}
int KytMovie::labelToFrame(const ZoStringC* pLabel) const {
    // A missing label table and an unknown label both give -1, which keeps them apart from frame
    // 0.
    KytValue* v = phLabels ? phLabels->Lookup(pLabel) : nullptr;
    return v ? v->toInteger() : -1;
}
void KytMovie::runFrameActions(KytCIH* pInst, int nFrame) const {
    gDoubles.frameRuns.push_back({pInst, nFrame});
}
void KytDisplayList::removeClonedObject(KytCIH* pItem) {
    gDoubles.removedClones.push_back(pItem);
}
KytCIH* KytDisplayList::placeObject(KytCIH*, int, KytCharacter*, ZoStringC*, KytCIH*, int, int, KytCXForm*,
                                    KytMatrix*, KytEventActionSet*, float, KytValue*) {
    return nullptr;
}
void KytAnimationPoolData::_tickNewInsts() {
    // Drops the reference held by each queued entry without ticking it; zeroing the count
    // afterwards keeps a second call from releasing the same entries again.
    for (int i = 0; i < nNewInsts; ++i)
        if (apNewInsts[i]) apNewInsts[i]->Release();
    nNewInsts = 0;
}

void KytCIH::ClearCIH(KytCIH* pCIH, int bAllowZombie) {
    // Recorded before the zombie test, so zombies are listed too. The list holds no references:
    // after a removal, use its pointers for comparing addresses only.
    gDoubles.cleared.push_back(pCIH);
    // A movie other than level 0 that scripts still hold becomes a zombie.
    if (gDoubles.bZombify && bAllowZombie && pCIH->getVtblIndex() == KytVFT_CharacterAnimationInst &&
        pCIH->nDepth != 0 && pCIH->pData && gpZombieVector && !gpZombieVector->IsVectorFull()) {
        // A zombie keeps its instance data, as the return skips the teardown below. With bZombify
        // off, bAllowZombie 0 or a full vector, the same movie is torn down.
        pCIH->mbIsZombie = 1;
        gpZombieVector->PushValue(pCIH);
        return;
    }
    if (KytCharacterInst* p = pCIH->pData) {
        // The holder is emptied first, so code reached during the teardown finds no instance data
        // and a nested clear cannot delete it twice. DestroyGCPointers must precede the delete
        // because it works on the member table the destructor frees.
        pCIH->pData = nullptr;
        p->PreDestroy();
        p->DestroyGCPointers();
        delete p;
    }
}

void KytCIH::tick() {
    gDoubles.ticked.push_back(this);
    if (gDoubles.onTick) gDoubles.onTick(this);
}

void KytDisplayList::removeObject(KytCIH* pItem) {
    // Release comes last since it may free the holder that the two steps before it still use. The
    // 0 rules out a zombie on this path.
    pState->remove(pItem);
    KytCIH::ClearCIH(pItem, 0);
    pItem->Release();
}

void KytDisplayList::tick() {
    ++gDoubles.nDisplayListTicks;
    // The head itself is not ticked. The next link is read after the tick, so an item that onTick
    // inserts behind p is reached in the same pass, and p must still be alive when the callback
    // returns.
    for (KytCIH* p = pState->pHead->pNext; p; p = p->pNext)
        if (p->getIsDefined() && p->pData) p->tick();
}

void KytDisplayList::render(KytRenderingContext*, int) {
    ++gDoubles.nRenders;
}

void KytAnimationPoolData::runActions() {
    ++gDoubles.nRunActions;
    if (gDoubles.onRunActions) gDoubles.onRunActions();
}

void KytAnimationPoolData::ProcessInputs() {
    gDoubles.processedInputs.insert(gDoubles.processedInputs.end(), aQueuedInputs,
                                    aQueuedInputs + nQueuedInputs);
    nQueuedInputs = 0;
}

void KytMath::ClipStackInit(int) {}
void KytMath::ClipStackShutdown() {}
void KytMath::ClipStackPush(const KytMatrix*) {}
void KytMath::ClipStackPop() {}

KytCharacterSpriteInstBase::KytCharacterSpriteInstBase()
    : nFrame(-1), nObjectClipActions(0), bJustLoaded(0), bIsPlaying(1), nIsCustomControl(0),
      mnUnusedFlagBits(0), pClipActions(nullptr), nGotoAnded(0), bCreatedDynamic(0) {}
KytCharacterSpriteInstBase::~KytCharacterSpriteInstBase() {}
void KytCharacterSpriteInstBase::PreDestroy() {
    displayList.PreDestroy();
}
KytCharacterInst::~KytCharacterInst() {
    delete mpNativeHash;
}
void KytCharacterInst::DestroyGCPointers() {
    // Only the table's references go here; the table object itself stays until the destructor.
    mbGCPointersDestroyed = true;
    if (mpNativeHash) mpNativeHash->DestroyGCPointers();
}

// Each class the macro is applied to adds to the same counter, so a test sees a sum, not which
// class was cleaned.
#define KYT_DOUBLE_CLEAN(cls)                                                                                \
    void cls::CleanNativeFunctions() {                                                                       \
        ++gDoubles.nCleanNative;                                                                             \
    }
KYT_DOUBLE_CLEAN(KytCharacterInst)

// The holder's colour offsets; the other placement properties are not
// doubled.
float KytCIH::GetProceduralProperty(KytProceduralProperty eProperty) {
    // Offsets are stored as fractions of 255: a stored 0.5 reads as 127.5. The range test relies
    // on the offset enumerators being contiguous, and the index counts from Alpha.
    if (eProperty >= KytProceduralProperty_RedOffset && eProperty <= KytProceduralProperty_BlueOffset)
        return 255.0f * cxform.translate[eProperty - KytProceduralProperty_Alpha];
    return -1.0f;
}
void KytCIH::setProceduralProperty(KytProceduralProperty eProperty, float fValue, bool bScript) {
    // Recorded before the range test, so writes to properties that change nothing here still show
    // up. For an offset, 51 is stored as 0.2.
    gDoubles.propertyWrites.push_back({int(eProperty), fValue, bScript});
    if (eProperty >= KytProceduralProperty_RedOffset && eProperty <= KytProceduralProperty_BlueOffset)
        cxform.translate[eProperty - KytProceduralProperty_Alpha] = fValue / 255.0f;
}
