// The message callbacks a channel gets in a race: driving input, items,
// boosts, look-back, pause and the Home Button menu; and the small handlers
// of the post-race screen, the camera fly-through and the demo.
#include "inputhandler.h"
#include "Inputmgr.h"
#include "ai/aistate.h"
#include "camera/camgame.h"
#include "cars/car.h"
#include "entities/gameentity.h"
#include "gamemanager/GameManager.h"
#include "gametime/gametime.h"
#include "interface/HomeMenu.h"
#include "interface/flash.h"
#include "items/itemmanager.h"
#include "nflowgroups/fgrace.h"
#include "nflowman/gsflowman.h"
#include "race/pregreen.h"
#include "race/racelogic.h"
#include "race/racemanager.h"
#include "race/racestate.h"
#include "race/zonemanager.h"
#include "racemon/racemon.h"
#include "tallypoints/tallypoints.h"
#include "vptmanager.h"

// Turns channel messages into changes on the player's car, the pause state, menus and the flow.
// InputHandlerRace finds the car through the channel's player, filters out states that may not
// act, then switches on the message number. It relies on the input scan having just relaxed the
// wheel and cleared the forward/back and look-back values, so what it writes lasts one frame
// unless the message repeats. The other handlers react to a few messages each and keep no state of
// their own.
const f32 TILT_ANGLE_CLAMP = 0.33f;
// Fraction of the clamped tilt at which the curve bends; STEERING_THRESHOLD is the steering
// reached there.
const f32 TILT_THRESHOLD = 0.75f;
const f32 STEERING_THRESHOLD = 0.8f;

namespace {

// Makes steering speed independent of the frame rate: 2 at 30 fps, 1 at 60 fps or when no rate is
// known.
f32 FrameScale(void) {
    return gameData.fps > 0.0f ? 60.0f / gameData.fps : 1.0f;
}

bool UnderLocalControl(const Car_t* car) {
    return _RMO_pCars && _RMO_pCars[car->carIndex].CurrentState == AI_STATE_LOCAL_PLAYER_CONTROL;
}

void OpenHomeMenu(void) {
    if (HomeMenu::sInstance) HomeMenu::sInstance->DisplayHomeMenu();
}

// Ignored while any player already holds the pause. In season mode, a lone offline player who has
// finished, wrecked or run out of gas cannot pause either.
void Pause(s32 player, Car_t* car) {
    if (RaceManagerGetPausePlayer() != PLAYER_ID_INVALID) return;
    if (GameGetGameMode() == GAMEMODE_SEASON && car) {
        bool out = (car->pPlayerInfo && car->pPlayerInfo->finished) || CarIsWreckedOrOutOfGas(car);
        if (out && !(GameIsOnline() || GameGetNumPlayersLocal() > 1)) return;
    }
    FlashDoPauseLogic(player);
}

// A held boost powerup is used up first, whichever way the item was to be sent.
void UseItem(Car_t* car, bool shoot) {
    if (car->pItems && car->pItems->bBoostPowerup)
        CarDoBoost(car, 0, 0);
    else if (shoot)
        ItemManager::ShootItem(car);
    else
        ItemManager::LeaveItem(car);
}

} // namespace

// Only channels 0 to 3 get the tilt curve; higher ones return the value unchanged.
f32 InputHandlerSteeringTarget(u32 uChannel, f32 v) {
    if (uChannel > 3) return v;
    f32 c = v < -TILT_ANGLE_CLAMP ? -TILT_ANGLE_CLAMP : v > TILT_ANGLE_CLAMP ? TILT_ANGLE_CLAMP : v;
    // Maps the clamped tilt from -0.33..0.33 to -1..1, so 0.165 becomes 0.5.
    f32 u = -1.0f + 2.0f * (c + TILT_ANGLE_CLAMP) / (2.0f * TILT_ANGLE_CLAMP);
    const f32 rise = 1.0f - STEERING_THRESHOLD; // 0.19999999 in single precision
    // The outer quarter on each side covers only the last 0.2 of steering: 0.75 gives 0.8 and 1
    // gives 1.
    if (u > TILT_THRESHOLD) return STEERING_THRESHOLD + (u - TILT_THRESHOLD) * rise / (1.0f - TILT_THRESHOLD);
    if (u < -TILT_THRESHOLD) return -1.0f + (u + 1.0f) * rise / (1.0f - TILT_THRESHOLD);
    // The middle part is a straight line through 0 that meets the outer parts at -0.8 and 0.8. A
    // tilt of 0.165 gives about 0.53.
    return -STEERING_THRESHOLD + (u + TILT_THRESHOLD) * (2.0f * STEERING_THRESHOLD) / (2.0f * TILT_THRESHOLD);
}

void InputHandlerRace(u32 uChannel, u32 MsgNum, f32 fValue) {
    if (uChannel >= EVENT_NUM_CONTEXT_CHANNELS) return;
    s32 player = _InputInfo[uChannel].iPlayerNum;
    if (player == PLAYER_ID_INVALID) return;
    Car_t* car = player >= 0 && player < GameGetNumPlayersLocal() ? &cars[player] : nullptr;
    // In the free-float camera every race message is dropped, pause included.
    if (CamGameGetType(VptManagerGetVptFromPlayerId(player)) == CAMERATYPE_FREEFLOAT) return;
    // Without a living car only the pause message still works.
    if (!car || !car->pEntity || car->pEntity->IsDead()) {
        if (MsgNum == 37) Pause(player, car);
        return;
    }
    // During a free pass only the Home Button menu, pause and look-back get through.
    if (car->pItems && car->pItems->bFreePassPowerup && MsgNum != 25 && MsgNum != 37 && MsgNum != 85) return;
    CarInput_t* in = car->pInput;
    f32 k = FrameScale();
    switch (MsgNum) {
    case 25:
        OpenHomeMenu();
        break;
    case 27:
        // The input scan has already moved the wheel 0.05 back towards centre, so a held left turn
        // gains 0.08 a frame at 60 fps: -0.30 relaxes to -0.25 and becomes -0.38.
        if (in && UnderLocalControl(car)) {
            f32 w = in->wheel - gSteeringStepDigital * k;
            in->wheel = w < -1.0f ? -1.0f : w;
        }
        break;
    case 28:
        if (in && UnderLocalControl(car)) {
            f32 w = in->wheel + gSteeringStepDigital * k;
            in->wheel = w > 1.0f ? 1.0f : w;
        }
        break;
    case 29:
        if (!in) break;
        if (fValue > 0.0f) {
            // Acts on the change only, so the tally flags are not set again on every frame of a
            // held slide.
            if (!in->powerSlide) {
                in->powerSlide = 1;
                if (car->pTallyPoints)
                    car->pTallyPoints->bPowerslideGood = car->pTallyPoints->bPowerslideAwesome = 1;
            }
        } else if (in->powerSlide) {
            in->powerSlide = 0;
            if (car->pTallyPoints)
                car->pTallyPoints->bPowerslideGood = car->pTallyPoints->bPowerslideAwesome = 0;
        }
        break;
    case 30:
        if (!in) break;
        in->throttle = fValue;
        // A car without setup data counts as automatic. Gear 5 changes to 1 in both the input and
        // the physics, even for a throttle value of 0.
        if (!car->pInfo || car->pInfo->defaultCarSetup.transmission != TRANSMISSION_MANUAL) {
            if (in->gear == 5) in->gear = 1;
            if (car->pPhysics && car->pPhysics->gear == 5) car->pPhysics->gear = 1;
        }
        break;
    case 31:
        if (in && UnderLocalControl(car)) in->brake = fValue;
        break;
    case 32: {
        if (!in || !UnderLocalControl(car)) break;
        f32 s = InputHandlerSteeringTarget(uChannel, fValue);
        // Twice the relaxing step, which leaves a net 0.05 a frame at 60 fps. With a target of
        // 0.5, a wheel at 0.30 relaxes to 0.25 and becomes 0.35; the last step lands exactly on
        // the target.
        f32 step = 2.0f * gSteeringStep * k;
        if (s > in->wheel)
            in->wheel = in->wheel + step < s ? in->wheel + step : s;
        else if (s < in->wheel)
            in->wheel = in->wheel - step > s ? in->wheel - step : s;
        break;
    }
    case 33:
        if (in) in->forwardBackAnalog = fValue;
        break;
    case 34:
        if (car->pItems && car->pItems->bBoostPowerup)
            CarDoBoost(car, 0, 0);
        else if (in && (in->forwardBackAnalog < -0.5f || in->forwardBackDigital < -0.5f))
            ItemManager::LeaveItem(car);
        else
            ItemManager::ShootItem(car);
        break;
    case 35:
        UseItem(car, true);
        break;
    case 36:
        UseItem(car, false);
        break;
    case 37:
        Pause(player, car);
        break;
    case 60:
        // The first nonzero direction of the frame wins over messages 60 and 61 that follow.
        if (in && in->forwardBackDigital == 0.0f) in->forwardBackDigital = fValue;
        break;
    case 61:
        if (in && in->forwardBackDigital == 0.0f) in->forwardBackDigital = -fValue;
        break;
    case 84:
        if (ZoneManager::IsSlingshotCharged(car) && UnderLocalControl(car)) CarDoBoost(car, 1, 0);
        break;
    case 85:
        // Only ever sets the flag; releasing works through the scan's clearing.
        if (fValue > 0.0f && car->pPlayerInfo) car->pPlayerInfo->bLookBack = 1;
        break;
    default:
        break;
    }
}

void InputHandlerPostRace(u32, u32 MsgNum, f32 fValue) {
    if (MsgNum == 25)
        OpenHomeMenu();
    else if ((MsgNum == 0 || MsgNum == 37) && fValue == 1.0f)
        bAdvanceToPostRace = 1;
}

// The type change may replace the camera, so the full-screen slot's camera
// is taken again after it.
void InputHandlerMatrixToChase(CamMain_t* pCamera) {
    // Type, car, position and angles are all read before the type change, after which pCamera may
    // no longer be the live camera.
    CameraTypeE type = pCamera->Info.FreeFloat.ctOldCameraType;
    if (type == CAMERATYPE_SCROLL) type = CAMERATYPE_CHASE;
    Car_t* focusCar = pCamera->Info.FreeFloat.FocusCar;
    Vec3_t pos;
    CamMainGetPosition(pCamera, &pos);
    const Orient3_t& a = pCamera->BaseCam.Free.CamHeader.Angle;
    // Copied by value, because the angle reference points into the old camera. The middle angle is
    // levelled to 0.
    const s32 angles[3] = {a.vx, 0, a.vz};
    CamGameChangeType(VIEWPORT_TYPE_FULL, type);
    CamMain_t* camera = CamGameGetCamera(VIEWPORT_TYPE_FULL);
    if (!camera) return;
    if (type == CAMERATYPE_FREEFLOAT) {
        // A free-float camera follows nothing, so the saved position and angles are put back by
        // hand; other types take their place from the focus car.
        CamMainFollow(camera, CAMMAIN_FOCUSTYPE_NONE, nullptr, 0);
        CamMainSetOffset(camera, &pos);
        CamMainSetAngle(camera, angles, CAMMAIN_ANGLEMODE_ABSOLUTE);
        CamMainWarpToDest(camera);
        if (camera->Type == CAMERATYPE_FREEFLOAT) camera->Info.FreeFloat.FocusCar = focusCar;
        CamFloatSetFreeLookText();
        return;
    }
    CamMainFollow(camera, CAMMAIN_FOCUSTYPE_CAR, focusCar, 0);
    CamMainWarpToDest(camera);
}

void InputHandleCameraFlyThrough(u32, u32 MsgNum, f32) {
    if (MsgNum == 0 || MsgNum == 7) {
        // The fly-through decides whether it may be cut short; otherwise the message has no
        // effect.
        if (RaceCameraFlyThroughCanAbort()) AbortRaceCameraFlyThrough();
    } else if (MsgNum == 25) {
        OpenHomeMenu();
    }
}

void InputHandlerDemo(u32, u32 MsgNum, f32 fValue) {
    // An empty transition queue is required, so repeated presses do not queue a second quit.
    if (MsgNum == 38 && fValue == 1.0f && flowManager.GetNumQueuedTransitions() == 0)
        FGRaceQueueTransition(FLOW_STAGE_RACE_QUIT);
}
