/*
 * Stands in for the game around the input layer: questions are answered from one settings record,
 * and actions are written as text to its log. Tests call ResetDoubles, set answers through D(),
 * run the input code and compare the log, where the order of calls shows too. The flow manager is
 * driven for real, through groups that accept any stage, so SetFlowStages can put the interface
 * and the race wherever a test needs them. Entities, cameras and viewports have just enough body
 * to link and give neutral answers.
 */
#include "doubles.h"

#include "camera/camgame.h"
#include "gamemanager/GameManager.h"
#include "gametime/gametime.h"
#include "interface/HomeMenu.h"
#include "interface/flash.h"
#include "nflowgroups/fgrace.h"
#include "nflowman/gsflowman.h"
#include "race/zonemanager.h"
#include "sound/music.h"
#include "vptmanager.h"

#include <new>
#include <cstdio>

namespace {

// Writes a value in its shortest form for the log, so 1 is "1" and 0.5 is "0.5", with at most six
// significant digits.
std::string F(f32 v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", double(v));
    return buf;
}

// A group that can stand in any stage.
FlowStageT s_AllStages[FLOW_STAGE_RACE_RESTART + 2];
// Lists that hold nothing but their end mark: the test groups have no automatic transitions and no
// modules.
FlowStageTransitionT s_NoTransitions[1] = {{-1, -1}};
FlowModuleListEntryT s_NoModules[1] = {{nullptr}};

// Does no work in a stage and reports a transition as finished at once, so a stage change does not
// wait for further frames.
class TestGroup : public FlowGroupC {
  public:
    void GSProcess() override {}
    u8 GSTransition(s32, s32) override { return 1; }
    // Lists the stages from 0 to FLOW_STAGE_RACE_RESTART, then the -1 that ends the list; hence
    // the array's size of the last stage plus 2. The table is shared by the groups and refilled
    // with the same values at each call.
    FlowStageT* GSGetStageList() const override {
        for (s32 i = 0; i <= FLOW_STAGE_RACE_RESTART; i++)
            s_AllStages[i] = {i, "stage"};
        s_AllStages[FLOW_STAGE_RACE_RESTART + 1] = {-1, nullptr};
        return s_AllStages;
    }
    FlowStageTransitionT* GSGetTransitionList() const override { return s_NoTransitions; }
    FlowModuleListEntryT* GSGetStageModuleList(s32) const override { return s_NoModules; }
    const char* GSGetGroupName() const override { return "test"; }
};

} // namespace

// The one record of answers and log, built on first use and replaced by ResetDoubles.
InputDoubles& D() {
    static InputDoubles d;
    return d;
}

// Static storage behind the pointers in the car records, one entry for each of the 13 cars.
TestCarParts g_carParts[13];
RMOCar_t g_rmoCars[13];
TestCarEntity g_carEntities[13];

// Brings the whole double back to a known start and must run before each test, since these globals
// outlive it. It also empties the log, which is part of the record behind D().
void ResetDoubles() {
    D() = InputDoubles();
    for (u32 i = 0; i < 13; i++) {
        g_carParts[i] = TestCarParts{};
        g_rmoCars[i].CurrentState = AI_STATE_LOCAL_PLAYER_CONTROL;
        g_carEntities[i].dead = 0;
        Car_t& car = cars[i];
        // The record is cleared before its pointers are set, otherwise the wiring below would be
        // lost.
        car = Car_t{};
        car.carIndex = i;
        car.pInput = &g_carParts[i].input;
        car.pInfo = &g_carParts[i].info;
        car.pPhysics = &g_carParts[i].physics;
        car.pPlayerInfo = &g_carParts[i].player;
        car.pItems = &g_carParts[i].items;
        car.pTallyPoints = &g_carParts[i].points;
        car.pEntity = &g_carEntities[i];
        car.db.owner = CAR_OWNER_LOCAL;
        // Cars 0 to 3 belong to local players 0 to 3; the rest carry -1, for no player. This holds
        // whatever numPlayersLocal says.
        car.db.playerId = s8(i < 4 ? i : -1);
    }
    _RMO_pCars = g_rmoCars;
    g_eCurrentRaceStage = RS_STAGE_INVALID;
    bAdvanceToPostRace = 0;
    gameData = TorvikDataHolder{60.0f, 0, 0, 0.0f, 0};
    // The flow manager outlives the tests, so it is initialised once and then just brought back to
    // having neither group running.
    if (!flowManager.IsInitialized()) flowManager.Init();
    SetFlowStages(-1, -1);
}

// A negative stage leaves that group stopped. A running group is stopped first even if it is to
// run again, so that it starts in the stage asked for and not from where it stood.
void SetFlowStages(s32 interfaceStage, s32 raceStage) {
    s32 stages[2] = {interfaceStage, raceStage};
    s32 groups[2] = {FLOW_GROUP_INTERFACE, FLOW_GROUP_RACE};
    for (int i = 0; i < 2; i++) {
        if (flowManager.IsGroupStarted(groups[i])) flowManager.StopGroup(groups[i]);
        if (stages[i] >= 0) flowManager.StartGroup(groups[i], stages[i]);
    }
    // Drop queued transitions a test left behind.
    while (flowManager.GetNumQueuedTransitions() > 0)
        flowManager.Process();
}

// Leaves a transition waiting, for tests of what input does meanwhile. The next SetFlowStages or
// ResetDoubles works the queue off.
void QueueFlowTransition() {
    flowManager.QueueTransition(FLOW_GROUP_RACE, FLOW_STAGE_RACE_PAUSE);
}

// ---------------------------------------------------------------- flow
GSFlowManagerC flowManager;
s32 GSFlowManagerC::GSGetNumGroups() {
    return FLOW_GROUP_COUNT;
}
// The same kind of group serves whatever id is asked for; GSDestroyGroup below deletes it.
FlowGroupC* GSFlowManagerC::GSCreateGroup(s32) {
    return new TestGroup();
}
void GSFlowManagerC::GSDestroyGroup(s32, FlowGroupC* group) {
    delete group;
}
// Logs the request but queues nothing. The answer comes from the test, which can thus play both an
// accepted and a refused transition.
u8 FGRaceQueueTransition(s32 stage) {
    D().log.push_back("FGRaceQueueTransition(" + std::to_string(stage) + ")");
    return D().raceQueueResult;
}

// ---------------------------------------------------------------- clock, settings
TorvikDataHolder gameData;
// Real time, kept apart from the game time in gameData, so a test can move one while the other
// stands still.
u32 TIMEGetTime(void) {
    return D().realTime;
}
s32 GameGetNumPlayersLocal(void) {
    return D().numPlayersLocal;
}
GameModeE GameGetGameMode(void) {
    return GameModeE(D().gameMode);
}
bool GameIsOnline(void) {
    return D().online;
}

// ---------------------------------------------------------------- cars
Car_t cars[13];
// The flags are bytes but are printed as numbers, because to_string widens them to int: boosting
// car 2 with the first flag set logs "CarDoBoost(2, 1, 0)".
void CarDoBoost(Car_t* car, u8 consumeBoost, u8 slingshotBoost) {
    D().log.push_back("CarDoBoost(" + std::to_string(car->carIndex) + ", " + std::to_string(consumeBoost) +
                      ", " + std::to_string(slingshotBoost) + ")");
}
// One answer for the whole field; the car passed in makes no difference.
bool CarIsWreckedOrOutOfGas(Car_t*) {
    return D().wrecked;
}
// The rumble strip and the listed off-road surfaces shake the controller; a surface not named here
// gives 0.
u8 CarPhysShouldRumbleOnSurface(SurfaceType s) {
    switch (s) {
    case SURFACE_TYPE_OFFROAD_SAND:
    case SURFACE_TYPE_OFFROAD_GRASS:
    case SURFACE_TYPE_RUMBLE:
    case SURFACE_TYPE_OFFROAD_DIRT:
    case SURFACE_TYPE_OFFROAD_LEAF:
    case SURFACE_TYPE_OFFROAD_ROCK:
    case SURFACE_TYPE_OFFROAD_ROAD:
        return 1;
    default:
        return 0;
    }
}

// ---------------------------------------------------------------- race
RSRaceStageE g_eCurrentRaceStage = RS_STAGE_INVALID;
u8 bAdvanceToPostRace = 0;
RMOCar_t* _RMO_pCars = nullptr;
RSRaceStageE RSGetRaceStageNotInline(void) {
    return D().stageFromFlow;
}
bool RSRaceTypeIsDemo(void) {
    return D().demo;
}
u8 RaceManagerIsPaused(void) {
    return D().racePaused;
}
s32 RaceManagerGetPausePlayer(void) {
    return D().pausePlayer;
}
// Leaves just a log entry. Whether aborting is allowed is a separate answer, so a test can check
// that the one is asked before the other is done.
void AbortRaceCameraFlyThrough(void) {
    D().log.push_back("AbortRaceCameraFlyThrough()");
}
u8 RaceCameraFlyThroughCanAbort(void) {
    return D().flyThroughCanAbort;
}
bool ZoneManager::IsSlingshotCharged(Car_t*) {
    return D().slingshotCharged;
}

// ---------------------------------------------------------------- items, entities
void ItemManager::ShootItem(Car_t* car) {
    // The item held is left as it is, so a second call for the same car logs a second shot.
    D().log.push_back("ShootItem(" + std::to_string(car->carIndex) + ")");
}
void ItemManager::LeaveItem(Car_t* car) {
    D().log.push_back("LeaveItem(" + std::to_string(car->carIndex) + ")");
}
// The car entity as far as the input layer sees it (its death state); the
// input tests do not link the entities and the car records they need.
GameEntity::GameEntity()
    : isActive(true), m_pRenderObj(nullptr), mPhysRep(nullptr), m_pAnim{}, m_pTextureXforms(nullptr),
      m_soundEffectIndex(-1), mPosition{}, mInitialPosition{}, mScale{1, 1, 1}, mOrient{}, mInitialOrient{},
      m_initialMat{}, mIsPermanent(1), mFlags(0), mParticleMat{}, mID(GAME_ENTITY_NO_ID),
      m_bEnableAnimation(1), m_bIsInDeathState(0), m_soundEffectActive(false) {}
GameEntity::~GameEntity() {}
// Being noexcept, this may return null when memory runs out, and the new expression then yields
// null without running the constructor. A throwing version would end the program here.
void* GameEntity::operator new(size_t size) noexcept {
    return ::operator new(size, std::nothrow);
}
void GameEntity::operator delete(void* p) noexcept {
    ::operator delete(p);
}
u32 GameEntity::GetType() {
    return 0;
}
bool GameEntity::IsActive() {
    return isActive;
}
// Kept working, unlike the empty setters further down: IsActive returns what was set here.
void GameEntity::SetActive(bool a) {
    isActive = a;
}
Vec4_t GameEntity::GetPos() {
    return mPosition;
}
Orient3_t GameEntity::GetOrient() {
    return mOrient;
}
// The setters of place and shape do nothing, so the getters go on returning the values from
// construction unless a member is written directly.
void GameEntity::SetPos(const Vec4_t*) {}
void GameEntity::SetOrient(const Orient3_t*) {}
void GameEntity::SetVelocity(const Vec4_t*) {}
void GameEntity::SetScale(const Vec3_t*) {}
Vec3_t GameEntity::GetScale() {
    return mScale;
}
void GameEntity::SetInitialPosAndOrient(const Vec4_t*, const Orient3_t*) {}
void GameEntity::Process(u32, ProcessType) {}
void GameEntity::ProcessPerViewport(u32, u32) {}
void GameEntity::Render(u32, u32) {}
void GameEntity::Reset() {}
void GameEntity::SetRenderObj(IRenderObject*) {}
// Null even after SetRenderObj; callers see an entity that has nothing to draw.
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
// Reads the flag itself. The functions that enter and leave the death state are empty and do not
// change it.
u8 GameEntity::IsDead() {
    return m_bIsInDeathState;
}
void GameEntity::EnterDeathState() {}
void GameEntity::DoDeathBehavior() {}
void GameEntity::LeaveDeathState() {}
// A collision counts as not handled.
u8 GameEntity::HandleCollision(GameEntity*, s32, float, Vec3_t) {
    return 0;
}
void* GameEntity::GetVoidInterfaceFromType(const u32) {
    return nullptr;
}
// Remembers its car and starts without a driver.
CarEntity::CarEntity(Car_t* car) : mCar(car), m_pDriver(nullptr) {}
CarEntity::~CarEntity() {}
u32 CarEntity::GetType() {
    return 0;
}
// A car entity answers with itself whatever interface is asked for, while the base class above
// answers null. The caller casts the pointer back, so it must expect a CarEntity.
void* CarEntity::GetVoidInterfaceFromType(const u32) {
    return this;
}
Vec4_t CarEntity::GetPos() {
    return mPosition;
}
Orient3_t CarEntity::GetOrient() {
    return mOrient;
}
void CarEntity::SetPos(const Vec4_t*) {}
void CarEntity::SetOrient(const Orient3_t*) {}
void CarEntity::Process(u32, ProcessType) {}
void CarEntity::Reset() {}
void CarEntity::EnterDeathState() {}
void CarEntity::DoDeathBehavior() {}
void CarEntity::LeaveDeathState() {}
u8 CarEntity::HandleCollision(GameEntity*, s32, float, Vec3_t) {
    return 0;
}
void CarEntity::SetDriverEntity(DriverEntity*) {}
// Null even after SetDriverEntity, so code under test has to manage without a driver.
DriverEntity* CarEntity::GetDriverEntity() {
    return nullptr;
}
void CarEntity::TriggerEvent(CarEntityEvent) {}
void CarEntity::SetIdleAnimationState(u16, u8) {}
void CarEntity::BoulderCollisionResponse() {}
void CarEntity::AttackResponse(Car_t*) {}
void CarEntity::UpdateCarLocalToDriverLocalTransform() {}
void CarEntity::UpdateDriverPosAndOrient() {}
void CarEntity::UpdateCarAnimation() {}
void CarEntity::UpdateDriverAnimation() {}
RenderObjectTransform::RenderObjectTransform()
    : m_modelToWorldTransform{}, m_numJoints(0), m_pEulersXYZ(nullptr) {}
Mat_t* RenderObjectTransform::GetModelToWorldTransform() const {
    return nullptr;
}
// The joint count passed by reference is left untouched, so it means nothing when the result is
// null.
CharOrient3_t* RenderObjectTransform::GetEulersXYZ(u32&) const {
    return nullptr;
}
void RenderObjectTransform::SetModelToWorldTransform(const Mat_t*) {}
void RenderObjectTransform::SetFromAnimFrame(const Mat_t*, CharFrame_t*, f32) {}
void RenderObjectTransform::SetEulersXYZ(u32, CharOrient3_t*) {}

// ---------------------------------------------------------------- cameras, viewports
CameraTypeE CamGameGetType(VptManagerVptType) {
    return CameraTypeE(D().cameraType);
}
// The matrix orbit's end: only the handler's own tests reach these.
void CamMainGetPosition(CamMain_t*, Vec3_t* pos) {
    *pos = {0, 0, 0};
}
// Logs the change but leaves D().cameraType alone; CamGameGetType goes on giving the old type
// until the test sets another.
void CamGameChangeType(VptManagerVptType vpt, CameraTypeE type) {
    D().log.push_back("CamGameChangeType(" + std::to_string(vpt) + ", " + std::to_string(type) + ")");
}
// There is no camera object. The null can be passed on to the CamMain functions here because they
// do not look at it.
CamMain_t* CamGameGetCamera(VptManagerVptType) {
    return nullptr;
}
void CamMainFollow(CamMain_t*, u32, Car_t*, u32) {}
void CamMainSetOffset(CamMain_t*, const void*) {}
void CamMainSetAngle(CamMain_t*, const void*, u32) {}
void CamMainWarpToDest(CamMain_t*) {}
void CamFloatSetFreeLookText(void) {}
// The viewport number is the player number, with a negative player mapped to 0. Logged camera
// calls can so be read by player: player 2 appears as viewport 2.
VptManagerVptType VptManagerGetVptFromPlayerId(s32 player) {
    return VptManagerVptType(player < 0 ? 0 : player);
}

// ---------------------------------------------------------------- front end, sound
void FlashAddUserInput(u32 channel, u32 msg, f32 value) {
    D().log.push_back("Flash(" + std::to_string(channel) + ", " + std::to_string(msg) + ", " + F(value) +
                      ")");
}
void FlashDoPauseLogic(s32 player) {
    D().log.push_back("FlashDoPauseLogic(" + std::to_string(player) + ")");
}
u8 FlashIsRaceWeekend(void) {
    return D().raceWeekend;
}
// Set by the test alone; logging a Flash message does not make the front end count as started.
u8 FlashIsStarted(void) {
    return D().flashStarted;
}
// Logs the controller port and not a player number.
void FlashShowControllerDisconnectPopup(s32 port) {
    D().log.push_back("Popup(" + std::to_string(port) + ")");
}

namespace {
HomeMenu s_HomeMenu;
}
// Points at the static menu from the start, so code that reaches the menu through its instance
// pointer finds one without set-up. ResetDoubles does not touch it.
HomeMenu* HomeMenu::sInstance = &s_HomeMenu;
void HomeMenu::DisplayHomeMenu() {
    D().log.push_back("DisplayHomeMenu()");
}
// Logged like the other actions, so a test can check its place among them.
void MusicResume(void) {
    D().log.push_back("MusicResume()");
}
