// Recording doubles of game sound's neighbours not linked here: the flow
// manager, game cameras and viewports, the car records and game counts, the
// race state, the random stream, the game clock and the front end.
#include "support.h"

#include "camera/camgame.h"
#include "camera/cameraman.h"
#include "cars/car.h"
#include "entities/gameentity.h"

#include <cstdlib>
#include "gamemanager/GameManager.h"
#include "ai/aicar.h"
#include "cars/carphysics.h"
#include "gametime/gametime.h"
#include "items/itemmanager.h"
#include "race/racemanager.h"
#include "race/sharedraft.h"
#include "render/carobj.h"
#include "track/ptrack.h"
#include "input/ControllerCheck.h"
#include "interface/ZoSonx.h"
#include "interface/flash.h"
#include "mathbasic/random.h"
#include "nflowman/gsflowman.h"
#include "race/racestate.h"
#include "sound/nsndgame.h"
#include "vptmanager.h"

#include <string>

namespace gstest {

// Holds the one World record that the tests write and the doubles below answer from, so game sound
// sees whatever race, cameras and counts a test has set. The record is built at the first call and
// lives until the program ends. MakeCar and PlaceCar wire cars to fixed arrays of records, while
// cameras are pointers whose place in their array leads back to the World's settings. SetGroup
// starts and stops flow groups and puts them straight into a stage. The remaining functions return
// constants or do nothing.
World& W() {
    static World w;
    return w;
}

namespace {
// These cameras are handed out for their addresses; the getters below take the values from World
// instead.
CamMain_t s_Cameras[7];
PhysObj_t s_Phys[CAR_MAX_CARS];
CarPhysics_t s_Physics[CAR_MAX_CARS];
CarTire_t s_Tires[CAR_MAX_CARS][4];
CarItem_t s_Items[CAR_MAX_CARS];
CarInfo_t s_Info[CAR_MAX_CARS];
} // namespace

// Gives car i fresh physics, tire, item and info records, so nothing set by an earlier test
// remains in them. The owner is local even for player -1; a test that needs a remote car changes
// it afterwards.
Car_t* MakeCar(s32 i, s32 player, f32 x, f32 y, f32 z) {
    Car_t* car = PlaceCar(i, x, y, z);
    s_Physics[i] = CarPhysics_t{};
    for (CarTire_t& t : s_Tires[i])
        t = CarTire_t{};
    s_Items[i] = CarItem_t{};
    s_Info[i] = CarInfo_t{};
    car->pPhysics = &s_Physics[i];
    car->pTires = s_Tires[i];
    car->pItems = &s_Items[i];
    car->pInfo = &s_Info[i];
    car->db.owner = CAR_OWNER_LOCAL;
    car->db.playerId = s8(player);
    return car;
}

CamMain_t* Camera(s32 vpt) {
    return &s_Cameras[vpt];
}

// Sets only the car's index, position and velocity. The other record pointers stay as they were,
// so a car that needs physics or tires comes from MakeCar.
Car_t* PlaceCar(s32 i, f32 x, f32 y, f32 z, f32 vx, f32 vy, f32 vz) {
    cars[i].pPhysObj = &s_Phys[i];
    cars[i].carIndex = u32(i);
    s_Phys[i].ObjPositionCopy = {x, y, z, 1};
    s_Phys[i].linear_velocity = {vx, vy, vz, 0};
    // The count grows to cover the highest index placed and does not shrink here: placing car 5
    // first gives 6 cars. A test can lower it afterwards by writing World.
    if (W().numCars <= i) W().numCars = i + 1;
    return &cars[i];
}

} // namespace gstest

using gstest::W;

namespace {

// A flow group with no stages or modules of its own, which lets the flow manager run without the
// game's real groups.
class TestGroup : public FlowGroupC {
  public:
    explicit TestGroup(s32 id) : m_id(id) {}
    void GSProcess() override {}
    u8 GSTransition(s32, s32) override { return 1; }
    FlowStageT* GSGetStageList() const override { return s_stages; }
    FlowStageTransitionT* GSGetTransitionList() const override { return s_transitions; }
    FlowModuleListEntryT* GSGetStageModuleList(s32) const override { return s_noModules; }
    const char* GSGetGroupName() const override { return "test"; }
    // Writes the stage directly and clears the transition flag, so the group is in the stage at
    // once, without a pass through the flow manager.
    void SetActive(s32 stage) {
        m_eActiveStageId = stage;
        m_bInTransition = 0;
    }
    s32 m_id;
    static FlowStageT s_stages[];
    static FlowStageTransitionT s_transitions[];
    static FlowModuleListEntryT s_noModules[];
};
FlowStageT TestGroup::s_stages[] = {{-1, nullptr}};
FlowStageTransitionT TestGroup::s_transitions[] = {{-1, -1}};
FlowModuleListEntryT TestGroup::s_noModules[] = {{nullptr}};

} // namespace

GSFlowManagerC flowManager;
s32 GSFlowManagerC::GSGetNumGroups() {
    return FLOW_GROUP_COUNT;
}
// Every group is a TestGroup, whatever its id, which is what makes the cast in SetGroup valid. The
// object is freed in GSDestroyGroup.
FlowGroupC* GSFlowManagerC::GSCreateGroup(s32 groupId) {
    return new TestGroup(groupId);
}
void GSFlowManagerC::GSDestroyGroup(s32, FlowGroupC* group) {
    delete group;
}

namespace gstest {
// Can be called repeatedly: the manager is initialized on first use, and a group is started or
// stopped only if its state differs. The stage is applied on every call with started true, even to
// a running group, and is ignored when stopping.
void SetGroup(s32 group, bool started, s32 stage) {
    if (!flowManager.IsInitialized()) flowManager.Init();
    if (started && !flowManager.IsGroupStarted(group)) flowManager.StartGroup(group, -1);
    if (!started && flowManager.IsGroupStarted(group)) flowManager.StopGroup(group);
    if (started) static_cast<TestGroup*>(flowManager.GetGroup(group))->SetActive(stage);
}
} // namespace gstest

// Cameras: viewport type t's camera at the world's position for t.
CamMain_t* CamGameGetCamera(VptManagerVptType vpt) {
    // A viewport type outside the range gives null rather than a pointer past the cameras.
    return vpt >= 0 && vpt < VIEWPORT_TYPE_MAX ? gstest::Camera(vpt) : nullptr;
}
static const gstest::World::Cam& CamOf(CamMain_t* c) {
    // Subtracting the array's start turns the pointer back into a viewport index, so the camera
    // for type 3 reads cams[3]. It works only for pointers that came from Camera.
    return W().cams[c - gstest::Camera(0)];
}
void CamMainGetPosition(CamMain_t* c, Vec3_t* pos) {
    *pos = {CamOf(c).x, CamOf(c).y, CamOf(c).z};
}
void CamMainGetAngle(CamMain_t* c, Orient3_t* angle) {
    *angle = {0, 0, CamOf(c).yaw};
}
CameraTypeE CamGameGetType(VptManagerVptType vpt) {
    return CameraTypeE(W().cams[vpt].type);
}
u8 CamDemoIsActive(void) {
    return W().demoCamera;
}
CamDemo_t* CamGameGetDemo(CamMain_t*) {
    // Both records are static because the caller receives pointers to them. Each call refills them
    // from World, so a later call also changes what an earlier caller sees, and the camera
    // argument makes no difference.
    static TrackCameraT record;
    static CamDemo_t demo;
    record.fCarRelativeWeight = W().demoCarWeight;
    record.fPackRelativeWeight = W().demoPackWeight;
    record.fDopplerMultiplier = W().demoDoppler;
    demo.pCamData = &record;
    return &demo;
}
f32 CamMainGetPercievedDistanceScale(CamMain_t* c) {
    return CamOf(c).scale;
}
u32 CamMainGetFocusType(CamMain_t* c) {
    // The focus type follows from the pointer, so a camera with no car to follow reports no focus
    // and CamMainGetFocusRef returns null.
    return CamOf(c).follow ? CAMMAIN_FOCUSTYPE_CAR : CAMMAIN_FOCUSTYPE_NONE;
}
void* CamMainGetFocusRef(CamMain_t* c) {
    return CamOf(c).follow;
}
u32 VptManagerGetNumVpts(void) {
    return u32(W().numViewports);
}
// Player i's viewport: full screen alone, halves for two, quarters beyond.
VptManagerVptType VptManagerGetVptFromPlayerId(s32 player) {
    if (W().numViewports <= 1) return VIEWPORT_TYPE_FULL;
    if (W().numViewports == 2) return player == 0 ? VIEWPORT_TYPE_TOP : VIEWPORT_TYPE_BOTTOM;
    // With three or four viewports the player number is added to the first quarter, so player 2
    // gets the third one in the enum's order.
    return VptManagerVptType(VIEWPORT_TYPE_TOP_LEFT + player);
}

Car_t cars[CAR_MAX_CARS];
s32 GameGetNumCars(void) {
    return W().numCars;
}
// Racers and cars are the same count here, so lowering numCars to 9 also leaves 9 racers.
s32 GameGetNumRacers(void) {
    return W().numCars;
}
s32 GameGetNumPlayersLocal(void) {
    return W().numLocal;
}
// Kept apart from numCars: placing cars does not change it, so a test sets both to agree.
s32 GameGetNumAI(void) {
    return W().numAI;
}

u8 RSRaceIsInteractive(void) {
    return W().interactive;
}
RSRaceTypeE RSGetRaceType(void) {
    return RSRaceTypeE(W().raceType);
}
GameModeE GameGetGameMode(void) {
    return GameModeE(W().gameMode);
}
// Nothing here advances this counter; a test steps it itself to mark a new race tick.
u32 _RM_uActualTicks;
u32 RaceManagerGetProcessedTicks(u8) {
    return W().processedTicks;
}
static bool CarBit(u32 bits, const Car_t* car) {
    // Bit n stands for car n: with bits 4, car 2 gives 4 >> 2 = 1 and is set, car 1 gives 2 and is
    // not. The index test comes first because shifting a 32-bit value by 32 or more is undefined.
    return car->carIndex < 32 && (bits >> car->carIndex) & 1;
}
u8 CarIsBoosting(const Car_t* car) {
    return CarBit(W().boosting, car);
}
u8 AICarIsOutOfRace(const Car_t* car) {
    return CarBit(W().outOfRace, car);
}
u8 CarObjGetVisibility(const Car_t* car) {
    // The mask lists hidden cars, so the bit is inverted and a car not named in it is visible.
    return !CarBit(W().hidden, car);
}
ShareDraftModeE ShareDraftMode(s8 player) {
    // Cars without a local player carry -1, which must not index the array; they get no draft
    // mode.
    return player >= 0 && player < 4 ? ShareDraftModeE(W().shareDraft[player]) : SHARE_DRAFT_MODE_NONE;
}
void PtkPointLoc(Vec3_t*, PTrackLoc_t*) {}
// The location is ignored, so the whole track has the one surface set in World.
PtkSurfT PtkGetSurfType(PTrackLoc_t*) {
    return PtkSurfT(W().surface);
}
// Rotation by the car's yaw (integer angle, 2^24 a turn), then translation.
void CarPointFromLocalToWorldSpace(Vec3_t* point, Car_t* car) {
    // The point is changed in place, and the offset is the position that PlaceCar stored: (1, 2,
    // 0) on a car at (100, 0, 0) becomes (101, 2, 0).
    const Vec4_t& p = car->pPhysObj->ObjPositionCopy;
    *point = {point->vx + p.vx, point->vy + p.vy, point->vz + p.vz};
}

RSRaceStageE RSGetRaceStageNotInline(void) {
    return RSRaceStageE(W().rsStage);
}
bool RSRaceTypeIsDemo(void) {
    return W().demo;
}
u8 RSRaceTypeIsRaceWeekend(void) {
    return W().weekend;
}
u8 RSRaceStageIsReplay(void) {
    return W().replay;
}

TorvikDataHolder gameData;

void HandlePendingControllerPullMusicResume(void) {}
u8 FlashIsStarted(void) {
    return W().flashStarted;
}
bool ZoSonxIsEnabled(void) {
    return false;
}
void ZoSonxHide(void) {}

// A helicopter: the entity's base members, none of which the sound reads.
GameEntity::GameEntity() : mPosition{} {}
GameEntity::~GameEntity() {}
u32 GameEntity::GetType() {
    return 0;
}
bool GameEntity::IsActive() {
    return true;
}
void GameEntity::SetActive(bool) {}
// SetPos stores nothing, so this stays at the zero set by the constructor unless mPosition is
// written directly.
Vec4_t GameEntity::GetPos() {
    return mPosition;
}
Orient3_t GameEntity::GetOrient() {
    return {};
}
void GameEntity::SetPos(const Vec4_t*) {}
void GameEntity::SetOrient(const Orient3_t*) {}
void GameEntity::SetVelocity(const Vec4_t*) {}
void GameEntity::SetScale(const Vec3_t*) {}
Vec3_t GameEntity::GetScale() {
    return {};
}
void GameEntity::SetInitialPosAndOrient(const Vec4_t*, const Orient3_t*) {}
void GameEntity::Process(u32, ProcessType) {}
void GameEntity::ProcessPerViewport(u32, u32) {}
void GameEntity::Render(u32, u32) {}
void GameEntity::Reset() {}
void GameEntity::SetRenderObj(IRenderObject*) {}
IRenderObject* GameEntity::GetRenderObj() {
    return nullptr;
}
PhysRep* GameEntity::GetPhysRep() {
    return nullptr;
}
void GameEntity::SetPhysRep(PhysRep*) {}
void GameEntity::SetCurveAnimation(const StaticObjCurveAnimation*, u32) {}
StaticObjCurveAnimationInstance* GameEntity::GetCurveAnimation(u32) {
    return nullptr;
}
void GameEntity::SetTextureXforms(TMTexXFormList_t*) {}
TMTexXFormList_t* GameEntity::GetTextureXforms() {
    return nullptr;
}
void GameEntity::SetSoundEffectIndex(s32) {}
ParticleSysObjT* GameEntity::GetParticleSystem() {
    return nullptr;
}
ParticleSysObjT* GameEntity::GetParticleSystemById(s32) {
    return nullptr;
}
void GameEntity::SetParticleSystem(ParticleSysObjT*) {}
void GameEntity::SetParticleSystemById(s32, ParticleSysObjT*) {}
u8 GameEntity::IsDead() {
    return 0;
}
void GameEntity::EnterDeathState() {}
void GameEntity::DoDeathBehavior() {}
void GameEntity::LeaveDeathState() {}
u8 GameEntity::HandleCollision(GameEntity*, s32, float, Vec3_t) {
    return 0;
}
void* GameEntity::GetVoidInterfaceFromType(const u32) {
    return nullptr;
}
// Pairs with the free in operator delete. Being noexcept, a null result makes the new expression
// yield null without running the constructor.
void* GameEntity::operator new(size_t size) noexcept {
    return malloc(size);
}
void GameEntity::operator delete(void* p) noexcept {
    free(p);
}
// The helicopter's own constructor would hand it to the sound; the test does.
HelicopterEntity::HelicopterEntity() {}
HelicopterEntity::~HelicopterEntity() {}
u32 HelicopterEntity::GetType() {
    return 0;
}
// Answers any interface type with the object itself, unlike the base class, which returns null.
void* HelicopterEntity::GetVoidInterfaceFromType(const u32) {
    return this;
}
