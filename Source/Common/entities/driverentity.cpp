// The driver entity and its factory (see gameentity.h, DriverEntityFactory.h).
#include <cstdio>
#include <cstring>

#include "Char.h"
#include "Mem.h"
#include "Resource.h"
#include "DriverEntityFactory.h"
#include "entityutil.h"
#include "gameentity.h"
#include "mathbasic/random.h"
#include "render/carobj.h"

namespace {

// Animates and draws the figure that goes with a car, and holds the factory that builds it from a
// skeleton and an animation file. TriggerAnimation and Reset only set states and flags;
// UpdateAnimation, run in the curve-animation pass, turns them into calls to the animation state
// machine. That machine calls back through _StdStateSel into AnimStateSel, which picks an
// animation with _DriverChooseAnim and starts it on a channel. The composited joint frame reaches
// the render object in ProcessPerViewport, which has to run before Render. The factory registers
// the selectors and loads the skeleton before it builds a driver.
constexpr u32 kDriverJointBytes = sizeof(CharOrient3_t);

} // namespace

// ---------------------------------------------------------------- priorities

s32 DriverEntity::GetAnimationStatePriority(u16 state) {
    // A higher result outranks a lower one in TriggerAnimation. Of the 24 states, 1 and 2 have no
    // case and take the default 14, above state 15 with its 13, so a new state left out here
    // outranks every listed one.
    switch (state) {
    case 0:
    case 11:
    case 13:
        return 0;
    case 4:
    case 6:
    case 7:
        return 1;
    case 22:
    case 23:
        return 2;
    case 3:
        return 3;
    case 18:
    case 19:
        return 4;
    case 20:
    case 21:
        return 5;
    case 14:
        return 6;
    case 16:
        return 7;
    case 5:
        return 8;
    case 8:
    case 9:
        return 9;
    case 17:
        return 10;
    case 10:
        return 11;
    case 12:
        return 12;
    case 15:
        return 13;
    default:
        return 14;
    }
}

// ---------------------------------------------------------------- the entity

void* DriverEntity::operator new(size_t size) noexcept {
    return MemHAllocMem(MEM_HEAP_LO, u32(size), MEM_FLAG_ALIGN16, 0);
}
void DriverEntity::operator delete(void* p) noexcept {
    MemFree(p);
}

// A driver without a skeleton has no pose and no state machine: it follows
// its car and draws nothing of its own.
DriverEntity::DriverEntity(CharSkel_t* pInitialPose)
    : m_animObjHdr{}, m_animChannels{}, m_animStateInfo{}, m_animFrame{}, m_motionScale(1.0f),
      m_animLoopState(0), m_animLoopDirection(0), m_bAnimLoopStateChanged(false), m_animOneShotState(0),
      m_animOneShotDirection(0), m_bAnimOneShotStateChanged(false), m_bAnimOneShotStateActive(false),
      m_pCar(nullptr), m_bUpdateAnim(0), m_bAnimReady(false) {
    // The base constructor leaves the entity inactive; this call activates it and marks both
    // animation states as changed, so the first update has something to start.
    DriverEntity::Reset();
    MatPushUnit();
    // Angles are 2^24 per turn, so 0x400000 is a quarter turn and 0x800000 a half turn. Together
    // they turn the model's axes into the entity's.
    MatRotX(0x400000);
    MatRotY(0x800000);
    m_modelToLocalTransform = EntityMatTop();
    MatPop();
    if (!pInitialPose) return;
    const u32 joints = u32(pInitialPose->NumJoints) < u32(CHAR_MAX_JOINTS) ? u32(pInitialPose->NumJoints)
                                                                           : u32(CHAR_MAX_JOINTS);
    // A skeleton with no joints still asks for 16 bytes, so a null result means that the heap
    // refused and not that there was nothing to store.
    auto* euler = static_cast<CharOrient3_t*>(
        MemHAllocMem(MEM_HEAP_LO, joints ? joints * kDriverJointBytes : 16, 0, 0));
    if (!euler) return;
    for (u32 j = 0; j < joints; j++) {
        const CharRefAngle_t& r = pInitialPose->RefAngles[j];
        euler[j] = CharOrient3_t{s16(u16(r.v[0])), s16(u16(r.v[1])), s16(u16(r.v[2]))};
    }
    m_animFrame.SrcType = 0x100;
    m_animFrame.NumJoints = u16(joints);
    m_animFrame.Src.pEuler = euler;
    AnimInitHeader(&m_animObjHdr, 0, 0, DRIVER_ANIM_CHANNELS);
    AnimChanInitChannels(&m_animObjHdr, m_animChannels);
    AnimStInitStructure(&m_animStateInfo);
    // The driver passes itself as the user pointer, which _StdStateSel casts back to DriverEntity.
    AnimStStartState(&m_animStateInfo, &m_animObjHdr, m_animChannels, 0, 1.0f, this);
    AnimStForceCurrentState(&m_animStateInfo, &m_animObjHdr, m_animChannels, this);
    // Set last: both early returns above leave it false, and the update then keeps away from a
    // header and channels that were never set up.
    m_bAnimReady = true;
}

DriverEntity::~DriverEntity() {
    MemFree(m_animFrame.Src.pEuler);
    m_animFrame.Src.pEuler = nullptr;
}

u32 DriverEntity::GetType() {
    return EntityCode("DRVR");
}
void* DriverEntity::GetVoidInterfaceFromType(const u32 type) {
    // A driver answers to its own code and to the base one with the same pointer; another code
    // gives null, which callers have to test.
    return type == EntityCode("DRVR") || type == EntityCode("GAME") ? this : nullptr;
}
PhysRep* DriverEntity::GetPhysRep() {
    return nullptr;
}
// Drivers take no physics body and no curve animation: what is passed in is dropped, neither
// stored nor owned, so the base passes find nothing to run.
void DriverEntity::SetPhysRep(PhysRep*) {}
void DriverEntity::SetCurveAnimation(const StaticObjCurveAnimation*, u32) {}
StaticObjCurveAnimationInstance* DriverEntity::GetCurveAnimation(u32) {
    return nullptr;
}
void DriverEntity::SetRenderObj(IRenderObject* obj) {
    m_pRenderObj = obj;
}

void DriverEntity::Reset() {
    GameEntity::Reset();
    m_animLoopState = 0;
    m_animLoopDirection = 0;
    // With both flags raised, the next update plays state 0 as a one-shot first and starts the
    // loop only once that has ended.
    m_bAnimLoopStateChanged = true;
    m_animOneShotState = 0;
    m_animOneShotDirection = 0;
    m_bAnimOneShotStateChanged = true;
    m_bAnimOneShotStateActive = false;
    m_bUpdateAnim = 1;
}

void DriverEntity::Process(u32 ticks, ProcessType type) {
    if (!IsActive()) return;
    // Only this pass advances the skeleton; reacting to the others too would move the animation
    // several times in one tick.
    if (type == PROCESS_CURVEANIMATION && m_bUpdateAnim) UpdateAnimation(f32(ticks));
    GameEntity::Process(ticks, type);
}

void DriverEntity::UpdateAnimation(f32 ticks) {
    if (!m_bAnimReady) {
        UpdateAnimationState();
        return;
    }
    // The order matters. Processing can call AnimStateSel, which clears the active flag when a
    // one-shot runs out; UpdateAnimationState then sees that in the same pass and starts the loop
    // before the frame is composited.
    AnimStProcess(&m_animStateInfo, &m_animObjHdr, m_animChannels, this, ticks);
    AnimChanProcess(&m_animObjHdr, m_animChannels, ticks, this);
    UpdateAnimationState();
    LLMotAnimCompositeFrame(&m_animFrame,
                            AnimMotCreateWeightList(&m_animObjHdr, m_animChannels, &m_animStateInfo));
}

// A one-shot plays to its end; the looping state then starts again.
void DriverEntity::UpdateAnimationState() {
    if (m_bAnimOneShotStateActive) return;
    if (m_bAnimOneShotStateChanged) {
        m_bAnimOneShotStateChanged = false;
        m_bAnimOneShotStateActive = true;
        // The one-shot displaces the loop, so the loop is marked as changed and will be started
        // again afterwards even if its state number stayed the same.
        m_bAnimLoopStateChanged = true;
        if (m_bAnimReady) {
            AnimStStartState(&m_animStateInfo, &m_animObjHdr, m_animChannels, m_animOneShotState, 1.0f, this);
            AnimStForceCurrentState(&m_animStateInfo, &m_animObjHdr, m_animChannels, this);
        }
    } else if (m_bAnimLoopStateChanged) {
        m_bAnimLoopStateChanged = false;
        if (m_bAnimReady)
            AnimStStartState(&m_animStateInfo, &m_animObjHdr, m_animChannels, m_animLoopState, 1.0f, this);
    }
}

void DriverEntity::TriggerAnimation(u16 newAnimState, u8 direction) {
    // A request must rank at least as high as the loop state and as a running one-shot; equal rank
    // replaces it. With loop state 0 (rank 0) and one-shot 14 (rank 6) playing, state 5 (rank 8)
    // cuts in, while state 4 (rank 1) is dropped.
    const s32 p = GetAnimationStatePriority(newAnimState);
    if (p < GetAnimationStatePriority(m_animLoopState)) return;
    if (m_bAnimOneShotStateActive && p < GetAnimationStatePriority(m_animOneShotState)) return;
    m_animOneShotState = newAnimState;
    m_animOneShotDirection = direction;
    m_bAnimOneShotStateChanged = true;
    // Clearing the flag lets UpdateAnimationState past its first test, so the new one-shot starts
    // at the next update instead of waiting for the old one to end.
    m_bAnimOneShotStateActive = false;
}

u32 DriverEntity::AnimStateSel(AnimFileStateAnimList_t* pStateAnimList, u16 State, AnimObjHdr_t* pAnimHeader,
                               AnimChannel_t* pChannels, u32 reason) {
    if (reason != ANIMST_REASON_START && reason != ANIMST_REASON_NOANIM) return 0;
    if (!pStateAnimList || pStateAnimList->NumAnims == 0) return 0;
    // Running out of animation while a one-shot is active is how its end is noticed. The first
    // animation in the list is started with 0.0f in place of the usual 1.0f, and the cleared flag
    // lets the loop return.
    if (reason == ANIMST_REASON_NOANIM && m_bAnimOneShotStateActive) {
        m_bAnimOneShotStateActive = false;
        const AnimFileStateAnimId_t& a = pStateAnimList->Anims[0];
        AnimChanStartAnim(pAnimHeader, pChannels, a.Slot, a.AnimNum, 0.0f, State, this);
        return 0;
    }
    // When the loop and the one-shot share a state number, the one-shot's direction is used.
    const u8 d = State == m_animOneShotState ? m_animOneShotDirection : m_animLoopDirection;
    const u8 parms[2] = {1, d};
    const s8 i = _DriverChooseAnim(pStateAnimList, parms, 2);
    if (i < 0) return 0;
    const AnimFileStateAnimId_t& a = pStateAnimList->Anims[i];
    AnimChanStartAnim(pAnimHeader, pChannels, a.Slot, a.AnimNum, 1.0f, State, this);
    return 0;
}

// Each parameter matching the animation's stored one is worth a digit; the
// random last digit breaks ties among equal matches. A parameter block
// shorter than 8 bytes compares only the parameters it holds.
s8 _DriverChooseAnim(AnimFileStateAnimList_t* pStateAnimList, const u8* pAnimParms, s32 numAnimParams) {
    s8 best = -1;
    s32 bestScore = -1;
    const u32 n = u32(pStateAnimList->NumAnims) < u32(ANIMFILE_MAXSTATEANIMS) ? u32(pStateAnimList->NumAnims)
                                                                              : u32(ANIMFILE_MAXSTATEANIMS);
    // At most four parameters count, whatever the caller passes.
    const s32 k = numAnimParams < 4 ? numAnimParams : 4;
    // The index is returned as an s8, so the search stops at 127, the highest value that type
    // holds.
    for (u32 i = 0; i < n && i < 128; i++) {
        const AnimFilePluginData_t* data = pStateAnimList->Anims[i].pStateData;
        const u8* bytes = reinterpret_cast<const u8*>(data);
        // Missing data counts as 0 bytes held, which makes the test below fail before the null
        // pointer is read.
        const u32 held = data ? u32(data->DataSize) : 0;
        s32 score = 0;
        for (s32 p = 0; p < k; p++)
            if (u32(4 + p) < held && pAnimParms[p] == bytes[4 + p]) score = score * 10 + 10;
        // Two matches give 10, then 110, then 1100 to 1109 here; one match gives 100 to 109 and
        // none 0 to 9. The number of matches therefore decides before chance does, and it makes no
        // difference which parameter matched.
        score = score * 10 + s32(Rand32(10));
        if (score > bestScore) {
            bestScore = score;
            best = s8(i);
        }
    }
    return best;
}

void DriverEntity::ProcessPerViewport(u32, u32 vpt) {
    if (!m_pRenderObj) return;
    EntityMaskOrient(&mOrient);
    // The model's turn is applied first and the entity's position and angles after it; swapping
    // the operands would swing the position around as well.
    const Mat_t w = EntityMul(EntityFrame(mPosition, mOrient), m_modelToLocalTransform);
    m_renderObjectTransform.SetFromAnimFrame(&w, &m_animFrame, m_motionScale);
    MatPush();
    MatLoad(m_renderObjectTransform.GetModelToWorldTransform());
    // The scale goes on top of the matrix that SetFromAnimFrame produced, so it has to follow that
    // call. The stack serves only as scratch space and is popped again.
    MatScale(100.0f);
    const Mat_t scaled = EntityMatTop();
    MatPop();
    m_renderObjectTransform.SetModelToWorldTransform(&scaled);
    m_pRenderObj->SetTransform(m_renderObjectTransform);
    m_pRenderObj->ClipUpdate(vpt);
    m_pRenderObj->PreprocessPerViewport(vpt);
}

void DriverEntity::Render(u32, u32 vpt) {
    if (!m_pRenderObj) return;
    // A driver without a car is still drawn, just without that car's lights being bound.
    if (m_pCar && m_pCar->mCar) _LLCarObjBindCarSpecifcLights(m_pCar->mCar);
    m_pRenderObj->Render(vpt);
}

u32 _StdStateSel(AnimFileStateAnimList_t* pStateAnimList, u16 State, AnimObjHdr_t* pAnimHeader,
                 AnimChannel_t* pChannels, void* pUser, u32 reason) {
    // The state machine takes plain function pointers, so this forwards to the member function; a
    // null user pointer selects nothing.
    auto* driver = static_cast<DriverEntity*>(pUser);
    return driver ? driver->AnimStateSel(pStateAnimList, State, pAnimHeader, pChannels, reason) : 0;
}

// ---------------------------------------------------------------- the factory

namespace {

const char kDriverFile[] = "driveranim.dat";

} // namespace

DriverEntityFactory::DriverEntityFactory(Zo::Allocator::ICoreAllocator* pAlloc)
    : mpAlloc(pAlloc), mDriverResourceFile(nullptr), mpaDriverInitialPose(nullptr),
      mpaStateSelFunctions(nullptr), mStateDef{}, mAnimsLoaded(false) {
    // Holds the first reason for failure; while it stays null the setup has succeeded.
    const char* why = nullptr;
    mDriverResourceFile = ResOpenDevice(kDriverFile, s32(DRIVER_RES_DEVICE));
    if (!mDriverResourceFile) {
        why = "it cannot be opened";
    } else {
        ResSetFlags(mDriverResourceFile, 1);
        auto* skel =
            static_cast<CharSkel_t*>(ResLoad(mDriverResourceFile, s32(DRIVER_RES_SKELETON), MEM_HEAP_HI));
        const u32 size = skel ? ResGetSize(mDriverResourceFile, s32(DRIVER_RES_SKELETON)) : 0;
        if (!skel)
            why = "its skeleton (resource 6) does not load";
        else if (size < sizeof(CharSkel_t) || !CharRelocateSkeleton(skel, size))
            why = "its skeleton (resource 6) is damaged";
        else
            mpaDriverInitialPose = skel;
    }
    if (mpaDriverInitialPose) {
        mpaStateSelFunctions = static_cast<AnimStSelectFunc_t*>(
            pAlloc ? pAlloc->Alloc(u32(DRIVER_ANIM_STATES * sizeof(AnimStSelectFunc_t)),
                                   "RenderSkinnedDriverFactory", 1)
                   : nullptr);
        if (!mpaStateSelFunctions) {
            why = "no memory for its state table";
        } else {
            for (u32 i = 0; i < DRIVER_ANIM_STATES; i++)
                mpaStateSelFunctions[i] = _StdStateSel;
            mStateDef.NumStates = DRIVER_ANIM_STATES;
            mStateDef.pSelectAnimFuncs = mpaStateSelFunctions;
            // The table is registered by address, so it has to stay allocated while drivers
            // animate. The destructor frees it.
            AnimStSetUpObjectType(0, &mStateDef);
            if (AnimFileLoadResident(DRIVER_RES_ANIMATIONS, nullptr) != 0)
                why = "its driver animations (resource 7) are refused";
            else
                mAnimsLoaded = true;
        }
    }
    if (why) {
        std::printf("DriverEntityFactory: no drivers: \"%s\": %s\n", kDriverFile, why);
        if (mAnimsLoaded) AnimFileUnloadFile(DRIVER_RES_ANIMATIONS);
        mAnimsLoaded = false;
        if (mpaDriverInitialPose) ResUnLoad(mDriverResourceFile, s32(DRIVER_RES_SKELETON));
        // A null pose is the mark of failure that CreateDriverEntity tests. The file stays open
        // until the destructor.
        mpaDriverInitialPose = nullptr;
    }
}

DriverEntityFactory::~DriverEntityFactory() {
    // Animations go before the selector table they are used with, and the skeleton before the
    // file, because unloading it needs the open handle.
    if (mAnimsLoaded) AnimFileUnloadFile(DRIVER_RES_ANIMATIONS);
    if (mpaStateSelFunctions && mpAlloc) mpAlloc->Free(mpaStateSelFunctions);
    mpaStateSelFunctions = nullptr;
    if (mpaDriverInitialPose) ResUnLoad(mDriverResourceFile, s32(DRIVER_RES_SKELETON));
    mpaDriverInitialPose = nullptr;
    if (mDriverResourceFile) ResClose(mDriverResourceFile);
    mDriverResourceFile = nullptr;
}

DriverEntity* DriverEntityFactory::CreateDriverEntity(Car_t* const pCar) {
    if (!mpaDriverInitialPose) return nullptr;
    DriverEntity* driver = new DriverEntity(mpaDriverInitialPose);
    // The class's operator new is noexcept, so a failed allocation skips the constructor and
    // yields null instead of throwing.
    if (!driver) return nullptr;
    driver->SetRenderObj(mRenderSkinnedDriverFactory.CreateDriverRenderObject(mpAlloc, pCar));
    return driver;
}
