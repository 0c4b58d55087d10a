// Recording doubles of the runtime's parts not built yet: the interpreter's
// variable access, calls and global functions, the holders' member tables,
// clearing and ticking, the display list's tick, drawing and removal, the
// action queue, timers and input processing, the clip stack, the sprite
// base, the script-function static data and the built-in classes' method
// tables.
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

#include <cstring>
#include <cstdlib>

namespace kyttest {
Doubles gDoubles;
}

using kyttest::gDoubles;

int KytActionInterpreter::setVariable(KytValue* pCurrentContext, KytValue* pWith, const ZoStringC* pVarName,
                                      KytValue* pValue, int bGlobal, int bLookInFunctionScope,
                                      int bIsMember) {
    gDoubles.setVariableCalls.push_back(
        {pCurrentContext, pWith, pVarName->c_str(), pValue, bGlobal, bLookInFunctionScope, bIsMember});
    return 1;
}

void KytActionInterpreter::getName(KytCIH*, ZoStringC& sName) {
    sName = ZoStringC("_level0.clip");
}

#define KYT_DOUBLE_GLOBAL_FUNCTION(name)                                                                     \
    KytValue* KytActionInterpreter::name(KytValue*, int) {                                                   \
        return gpUndefinedValue;                                                                             \
    }
KYT_DOUBLE_GLOBAL_FUNCTION(cbCallMethod_setInterval)
KYT_DOUBLE_GLOBAL_FUNCTION(cbCallMethod_clearInterval)
KYT_DOUBLE_GLOBAL_FUNCTION(cbCallMethod_isNaN)
KYT_DOUBLE_GLOBAL_FUNCTION(cbCallMethod_unescape)
KYT_DOUBLE_GLOBAL_FUNCTION(cbCallMethod_escape)
KYT_DOUBLE_GLOBAL_FUNCTION(cbCallMethod_boolean)
KYT_DOUBLE_GLOBAL_FUNCTION(cbCallMethod_ASSetPropFlags)

KytNativeHash* KytCIH::getNativeHash() {
    return nullptr;
}

KytValue* KytArray::get(s32) {
    return nullptr;
}

void KytArray::toString(ZoStringC& sBuf, const char*) {
    sBuf = ZoStringC("[array]");
}

void KytDate::toString(ZoStringC& sOut) {
    sOut = ZoStringC("[date]");
}

// Variables: "_levelN" paths name levels; everything else is undefined.
KytValue* KytActionInterpreter::getVariable(KytValue*, KytValue*, const char* szVarName, int, int, int) {
    gDoubles.getVariableNames.push_back(szVarName ? szVarName : "");
    if (szVarName && strncmp(szVarName, "_level", 6) == 0 && szVarName[6] >= '0' && szVarName[6] <= '9') {
        KytCIH* p = _KytGetAnimationAtLevel(atoi(szVarName + 6));
        if (p) return p;
    }
    auto it = gDoubles.variables.find(szVarName ? szVarName : "");
    if (it != gDoubles.variables.end()) return it->second;
    return gpUndefinedValue;
}

void KytActionInterpreter::callFunction(KytValue* pThis, KytValue* pFunction, int nParams) {
    kyttest::CallRecord r;
    r.pThis = pThis;
    r.pFunction = pFunction;
    for (int i = 0; i < nParams; ++i) {
        ZoStringC s;
        stackAt(i)->toString(s);
        r.args.push_back(s.c_str());
    }
    for (int i = 0; i < nParams; ++i)
        stackPop();
    gDoubles.calls.push_back(r);
    stackPush(gDoubles.pCallResult ? gDoubles.pCallResult : gpUndefinedValue);
}

void KytCIH::ClearCIH(KytCIH* pCIH, int bAllowZombie) {
    gDoubles.cleared.push_back(pCIH);
    // A movie other than level 0 that scripts still hold becomes a zombie.
    if (gDoubles.bZombify && bAllowZombie && pCIH->getVtblIndex() == KytVFT_CharacterAnimationInst &&
        pCIH->nDepth != 0 && pCIH->pData && gpZombieVector && !gpZombieVector->IsVectorFull()) {
        pCIH->mbIsZombie = 1;
        gpZombieVector->PushValue(pCIH);
        return;
    }
    if (KytCharacterInst* p = pCIH->pData) {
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
    pState->remove(pItem);
    KytCIH::ClearCIH(pItem, 0);
    pItem->Release();
}

void KytDisplayList::tick() {
    ++gDoubles.nDisplayListTicks;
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

void KytAnimationPoolData::tickIntervalTimers(int nMilliseconds) {
    gDoubles.timerTicks.push_back(nMilliseconds);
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
KytCharacterInst::~KytCharacterInst() {}
void KytCharacterInst::DestroyGCPointers() {
    mbGCPointersDestroyed = true;
}

static void* sStaticData = nullptr;
void KytScriptFunctionBase::InitializeStaticData(const KytInitParmsT&) {}
void KytScriptFunctionBase::ShutdownStaticData() {}
void* KytScriptFunctionBase::PushStaticData() {
    ++gDoubles.nStaticPushes;
    return &sStaticData;
}
void KytScriptFunctionBase::PopStaticData(void*) {
    ++gDoubles.nStaticPops;
}
KytValue* KytScriptFunctionBase::GetRegisterValue(int nRegister) {
    auto it = gDoubles.registers.find(nRegister);
    return it == gDoubles.registers.end() ? gpUndefinedValue : it->second;
}
void KytScriptFunctionBase::SetRegisterValue(int nRegister, KytValue* pValue) {
    gDoubles.registers[nRegister] = pValue;
}

#define KYT_DOUBLE_CLEAN(cls)                                                                                \
    void cls::CleanNativeFunctions() {                                                                       \
        ++gDoubles.nCleanNative;                                                                             \
    }
KYT_DOUBLE_CLEAN(KytArray)
KYT_DOUBLE_CLEAN(KytDate)
KYT_DOUBLE_CLEAN(KytMathObj)
KYT_DOUBLE_CLEAN(KytKey)
KYT_DOUBLE_CLEAN(KytLoadVars)
KYT_DOUBLE_CLEAN(KytSound)
KYT_DOUBLE_CLEAN(KytScriptColour)
KYT_DOUBLE_CLEAN(KytXml)
KYT_DOUBLE_CLEAN(KytXmlNode)
KYT_DOUBLE_CLEAN(KytCharacterInst)
KYT_DOUBLE_CLEAN(KytString)
KYT_DOUBLE_CLEAN(KytError)
