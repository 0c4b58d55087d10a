// Race manager: a fixed number of 60 Hz race ticks per frame (one, or two
// with three or four local players), counted on the race tick clock, then
// the per-frame race services once with the number of ticks run.
#include "race/racemanager.h"

#include "FlowMan.h"
#include "ai/aicar.h"
#include "camera/camgame.h"
#include "cars/car.h"
#include "cars/carphysics.h"
#include "championship/championship.h"
#include "db/dbutil.h"
#include "entities/gameentity.h"
#include "eventqueue/eventqueue.h"
#include "gamemanager/GameManager.h"
#include "gametime/gametime.h"
#include "interface/HUDManager.h"
#include "interface/flash.h"
#include "items/itemmanager.h"
#include "nflowman/gsflowman.h"
#include "physics/PhysRep.h"
#include "physics/PhysicsManager.h"
#include "race/EventManager.h"
#include "race/pitmanager.h"
#include "race/racelogic.h"
#include "race/racestate.h"
#include "race/raceweekend.h"
#include "race/sharedraft.h"
#include "race/teammanager.h"
#include "race/track.h"
#include "race/zonemanager.h"
#include "racemon/racemon.h"
#include "render/particles.h"
#include "sound/nsndgame.h"
#include "stylepoints/StylePointsManager.h"

u8 _bPauseRaceLogic = 0;
u32 _RM_uTicks = 0;
u32 _RM_uActualTicks = 0;
u32 _RM_uProcessedTicks = 0;
u8 _RM_bFirstLoop = 1;
u8 _RM_bTimeCritical = 0;
s32 iPausePlayer = PLAYER_ID_INVALID;
u32 sLastViewportChange = 0;

namespace {

// The current event object and its type; null and invalid when none.
BaseEvent* CurrentEvent(EventTypeE* type) {
    BaseEvent* event = EventManager::CurrentEvent();
    *type = event ? EventManager::sEventManagerInstance->mEventType : EVENTTYPE_INVALID;
    return event;
}

bool IsRaceEvent(EventTypeE type) {
    return type == EVENTTYPE_RACE || type == EVENTTYPE_RACE_REVERSE;
}

// The first car allied to the car; its own driver id stands in when none.
s32 AllyDriverId(Car_t* car) {
    TeamManager* teams = TeamManager::GetInstance();
    Car_t* ally = teams ? teams->GetTeammate(car) : nullptr;
    return CarGetDriverID(ally ? ally : car);
}

// The spare fourth viewport follows the focus car, re-checked at most every
// 500 ms of real time; a missing target leaves the camera alone.
void UpdateFourthViewport() {
    const u32 now = TIMEGetTime();
    Car_t* target = RaceManagerGetCarToFocusOn();
    if (sLastViewportChange != 0 && now - sLastViewportChange <= RACEMANAGER_VIEWPORT_CHECK_MS) return;
    CamMain_t* camera = CamGameGetCamera(VIEWPORT_TYPE_BOTTOM_RIGHT);
    if (camera && target && camera->FollowRef != target) {
        HUDManager::GetInstance()->FadeReset(PLAYER_ID_FOUR);
        CamMainFollow(camera, 1, target, 0);
    }
    sLastViewportChange = now;
}

void RunFrameServices(u32 n) {
    TrackLightsCautionBlink(n);
    RespectPortraitProcess();
    PitManagerUpdate(f32(n));
    EQProcessEvents();
    if (GameEntityManager* em = GameEntityManager::GetInstance())
        em->ProcessAll(n, GameEntity::PROCESS_CURVEANIMATION);
    if (ZoneManager* zones = ZoneManager::GetInstance()) zones->mCurrentAnimFrame += s32(n);
    ZoneManager::UpdateZoneTargets(n);
    ZoneManager::UpdateTallyPoints(n);
    ZoneManager::UpdateSlingshotBoost(n);
    TrkObjUpdate(n);
    ParticlesUpdateAll(s32(n));
}

// A queued flow transition holds the frame's remaining ticks, except the main
// group's move to or from its home-menu stage, which starts and stops no race
// module: the frames the menu opens and closes in run their ticks as any
// other, so the race resumes exactly where it stood.
bool TicksHeld() {
    const s32 queued = flowManager.GetNumQueuedTransitions();
    if (queued != 1) return queued > 0;
    const s32 main = flowManager.GetQueuedTransition(FLOW_GROUP_MAIN);
    if (main < 0) return true;
    return main != FLOW_STAGE_MAIN_HOMEMENU &&
           flowManager.GetActiveStage(FLOW_GROUP_MAIN) != FLOW_STAGE_MAIN_HOMEMENU;
}

} // namespace

// ---------------------------------------------------------------- frame and tick

// One frame. A queued flow transition drops the frame's remaining ticks (but
// for the home menu's, above); a paused race runs none and moves no clock.
void RaceManagerProcess(void) {
    _RM_uProcessedTicks = 0;
    if (_bPauseRaceLogic == 1) {
        if (NSndGameIsActive()) NSndGameUpdateDuringPause(1.0f);
        return;
    }
    TIMEUpdate();
    if (_RM_bFirstLoop) {
        _RM_bFirstLoop = 0;
        _RM_uActualTicks = TIMEGetGameTick() - 1;
    }
    _RM_uTicks = TIMEGetGameTick();
    s32 ticks = GameGetNumPlayersLocal() > 2 ? 2 : 1;
    while (ticks >= 1) {
        if (TicksHeld()) break;
        RaceManagerPerTickLoop();
        ticks--;
        _RM_uActualTicks++;
        _RM_uProcessedTicks++;
    }
    if (!_RM_bTimeCritical) _RM_uActualTicks = _RM_uTicks;
    if (_RM_uProcessedTicks == 0) return;
    RunFrameServices(_RM_uProcessedTicks);
    if (GameGetNumPlayers() == 3) UpdateFourthViewport();
}

void RaceManagerPerTickLoop(void) {
    ItemManager::CarItemsProcess();
    if (GameEntityManager* em = GameEntityManager::GetInstance())
        em->ProcessAll(1, GameEntity::PROCESS_BEHAVIOR);
    if (GameEntityManager* em = GameEntityManager::GetInstance()) em->ProcessDeathBehavior();
    UpdateCars(1);
    // The support flag is cleared before the step sets it again from contacts.
    const s32 racers = GameGetNumRacers();
    for (s32 i = 0; i < racers && i < CAR_MAX_CARS; i++) {
        if (!cars[i].pEntity) continue;
        if (PhysRep* rep = cars[i].pEntity->GetPhysRep()) rep->SetIsSupported(false);
    }
    if (FMPhysics.IsStarted()) PhysicsManager::GetInstance()->UpdateFrame();
    if (GameEntityManager* em = GameEntityManager::GetInstance())
        em->ProcessAll(1, GameEntity::PROCESS_PHYSICS);
    RMOProcess();
    ShareDraftUpdate();
    switch (RSGetRaceType()) {
    case RS_RACETYPE_RACE: {
        const RSRaceStageE stage =
            g_eCurrentRaceStage != RS_STAGE_INVALID ? g_eCurrentRaceStage : RSGetRaceStageNotInline();
        if (stage != RS_STAGE_INTRO && !FlashIsRaceWeekend()) RaceLogicUpdateRace();
        break;
    }
    case RS_RACETYPE_PRACTICE:
    case RS_RACETYPE_QUELLMOOR:
        RaceLogicUpdatePracticeOrQualify();
        break;
    case RS_RACETYPE_DEMO:
        RaceLogicUpdateDemo();
        break;
    default:
        break;
    }
    AIUpdate();
}

// ---------------------------------------------------------------- start and end

// The game clock restarts at tick 0 and the next frame resynchronises.
void RaceManagerLogicInit(void) {
    if (gameData._TIME_useFPSHack) {
        gameData.fGameMilliseconds = 1.0f;
        gameData.uGameVsync = u32(0.001f * GAMETICKS_PER_SECOND_FLOAT * 1.0f);
    }
    gameData.uGameMilliseconds = 1;
    TIMEGameElapsedDeficitReset();
    _RM_uTicks = _RM_uActualTicks = TIMEGetGameTick();
    _RM_uProcessedTicks = 0;
    _bPauseRaceLogic = 0;
    _RM_bFirstLoop = 1;
    RaceLogicInit();
    RMORaceStatsInit();
    EQProcessEvents();
    TIMEResume();
    iPausePlayer = PLAYER_ID_INVALID;
}

void RaceManagerLogicExit(void) {
    const RSRaceTypeE type = RSGetRaceType();
    if (type != RS_RACETYPE_PRACTICE && type != RS_RACETYPE_QUELLMOOR) {
        RaceEventFlag flag = {nullptr, RS_FLAG_INVALID, 0, _RM_uActualTicks, 14};
        EQEnqueueEvent(sizeof(flag), RACEEVENT_FLAG, &flag, 0);
    }
    RSIM_SimulatePartialRace();
    bAdvanceToPostRace = 0;
    const s32 racers = GameGetNumRacers();
    for (s32 i = 0; i < racers; i++)
        RMOSetRaceFinishPosition(i, u8(RMOGetRacePosition(i)));
    RMOSetTotalNumCautionLaps(u16(RMOGetCautionLapsLeft() + RMOCalculateNumCautionLaps()));
    RMOSetNumCautions(u16(RMOCalculateNumCautionFlags()));

    EventTypeE eventType;
    BaseEvent* event = CurrentEvent(&eventType);
    if (IsRaceEvent(eventType)) {
        Car_t* winner = RMOGetCarByPosition(0);
        if (winner && RMOGetAmtRaceCompleted(s32(winner->carIndex)) == f32(GameGetNumLaps()))
            DbUtilSetOwnersForTrack(TrackGetTrackID(), CarGetDriverID(winner), AllyDriverId(winner));
    }
    RMODumpPostRaceStats("04postsim.csv");
    if (StylePointsManagerC::s_pInstance) StylePointsManagerC::s_pInstance->CheckForCompletedTasks();
    if (flowManager.IsGroupStarted(FLOW_GROUP_CHAMPIONSHIP) && event) {
        const s32 players = GameGetNumPlayers(), local = GameGetNumPlayersLocal();
        for (s32 p = 0; p < players && p < local; p++) {
            Car_t* car = &cars[p];
            if (event->IsWinner(car))
                SetChampionshipEventComplete(ChampionshipGetActiveEventIndex(), true, CarGetDriverID(car),
                                             AllyDriverId(car));
        }
    }
    _RM_uTicks = _RM_uActualTicks = TIMEGetGameTick();
    _RM_uProcessedTicks = 0;
}

// ---------------------------------------------------------------- pause

void RaceManagerPause(u8 pauseSound, u8) {
    if (_bPauseRaceLogic) return;
    _bPauseRaceLogic = 1;
    if (pauseSound) NSndGamePause();
    TIMEPause();
}

// The frame time is re-measured before the clock runs again.
void RaceManagerResume(u8 resumeSound, u8) {
    if (_bPauseRaceLogic != 1) return;
    _bPauseRaceLogic = 0;
    if (resumeSound) {
        NSndGameResume();
        NSndGameMute(0);
    }
    TIMEUpdate();
    TIMEResume();
}

u8 RaceManagerIsPaused(void) {
    return _bPauseRaceLogic;
}

s32 RaceManagerGetPausePlayer(void) {
    return iPausePlayer;
}

void RaceManagerSetPausePlayer(s32 player) {
    iPausePlayer = player;
}

u32 RaceManagerGetProcessedTicks(u8 exact) {
    if (exact) return _RM_uProcessedTicks;
    return _RM_uProcessedTicks ? _RM_uProcessedTicks : 1;
}

void RaceManagerSetFirstLoop(void) {
    _RM_bFirstLoop = 1;
}

void RaceManagerTimeCriticalSet(u8 on) {
    _RM_bTimeCritical = on;
}

// A race follows the rival's car, other events their leading car; without a
// rival car or a current event, the car in first place.
Car_t* RaceManagerGetCarToFocusOn(void) {
    EventTypeE type;
    BaseEvent* event = CurrentEvent(&type);
    if (IsRaceEvent(type)) {
        s32 rival = -1, rivalMate = -1;
        GameManagerGetRivals(rival, rivalMate);
        TeamManager* teams = TeamManager::GetInstance();
        const s32 n = teams ? teams->mNumCars : 0;
        for (s32 i = 0; i < n && i < CAR_MAX_CARS; i++)
            if (cars[i].pInfo && cars[i].pInfo->driverId == rival) return &cars[i];
        return RMOGetCarByPosition(0);
    }
    return event ? event->GetLeadingCar() : RMOGetCarByPosition(0);
}
