// Game cameras: one engine camera of the game's kind per viewport type,
// extended by a base behaviour (how the engine eases it), a game type (near
// and far chase, animated, free-float, post-finish scroll shot), a follow
// target, offsets and a per-type record. This header owns the record, the
// type and message sets and the per-viewport registry.
#pragma once

#include "types.h"
#include "Camera.h"
#include "Maths.h"
#include "Vector.h"
#include "race/track.h"

struct Car_t;
struct VptViewportHdr_t;

enum CameraTypeE : s32 {
    CAMERATYPE_INVALID = -1,
    CAMERATYPE_CHASE = 0,
    CAMERATYPE_CHASE_FAR = 1,
    CAMERATYPE_ANIMCAM = 2,
    CAMERATYPE_FREEFLOAT = 3,
    CAMERATYPE_SCROLL = 4,
    CAMERATYPE_MAX = 5,
};

enum VptManagerVptType : s32 {
    VIEWPORT_TYPE_FULL = 0,
    VIEWPORT_TYPE_TOP = 1,
    VIEWPORT_TYPE_BOTTOM = 2,
    VIEWPORT_TYPE_TOP_LEFT = 3,
    VIEWPORT_TYPE_TOP_RIGHT = 4,
    VIEWPORT_TYPE_BOTTOM_LEFT = 5,
    VIEWPORT_TYPE_BOTTOM_RIGHT = 6,
    VIEWPORT_TYPE_MAX = 7,
};

enum TORVIK_GameSpecificCamBase : s32 {
    CAM_BASETYPE_FREE = 0,
    CAM_BASETYPE_FOCUS = 1,
    CAM_BASETYPE_STATIC = 2
};

enum CamMainFocusTypeT : u32 {
    CAMMAIN_FOCUSTYPE_NONE = 0,
    CAMMAIN_FOCUSTYPE_CAR = 1,
    CAMMAIN_FOCUSTYPE_MAX = 2
};

// Flags bits.
enum : u32 {
    CAMMAIN_FLAG_FOLLOW = 0x1,
    CAMMAIN_FLAG_FOCUSCAR = 0x2,
    CAMMAIN_FLAG_WARP = 0x4,
    CAMMAIN_FLAG_ANGLE_ABSOLUTE = 0x10,
    CAMMAIN_FLAG_ANGLE_MASK = 0x30,
};
// The angle mode of CamMainSetAngle: stored angles are absolute.
enum : u32 { CAMMAIN_ANGLEMODE_ABSOLUTE = 4 };

enum CamMainMsg_t : s32 {
    CAMMAIN_MSG_INIT = 0,
    CAMMAIN_MSG_PROCESS = 1,
    CAMMAIN_MSG_ACTIVATE = 2,
    CAMMAIN_MSG_WARPTODEST = 3,
    CAMMAIN_MSG_FREEFLOAT_FORWARD = 4,
    CAMMAIN_MSG_FREEFLOAT_BACK = 5,
    CAMMAIN_MSG_FREEFLOAT_DOWN = 6,
    CAMMAIN_MSG_FREEFLOAT_UP = 7,
    CAMMAIN_MSG_FREEFLOAT_LEFT = 8,
    CAMMAIN_MSG_FREEFLOAT_RIGHT = 9,
    CAMMAIN_MSG_FREEFLOAT_PITCHUP = 10,
    CAMMAIN_MSG_FREEFLOAT_PITCHDOWN = 11,
    CAMMAIN_MSG_FREEFLOAT_YAWLEFT = 12,
    CAMMAIN_MSG_FREEFLOAT_YAWRIGHT = 13,
    CAMMAIN_MSG_FREEFLOAT_ROLLLEFT = 14,
    CAMMAIN_MSG_FREEFLOAT_ROLLRIGHT = 15,
    CAMMAIN_MSG_FREEFLOAT_ZOOMIN = 16,
    CAMMAIN_MSG_FREEFLOAT_ZOOMOUT = 17,
    CAMMAIN_MSG_FREEFLOAT_SETWAYPOINT = 18,
    CAMMAIN_MSG_FREEFLOAT_STARTWAYPOINTPATH = 19,
    CAMMAIN_MSG_FREEFLOAT_STARTMATRIXPATH = 20,
    CAMMAIN_MSG_FREEFLOAT_UNLOCK_CAR = 21,
    CAMMAIN_MSG_FREEFLOAT_LOCK_CAR = 22,
    CAMMAIN_MSG_MAX = 23,
};

/* ---- Per-type records ---- */

struct CamBezier_t {
    Vec3_t p[4];
};

// The hand-held shake's constants.
struct CamShakySetupT {
    f32 fMaxDistanceScale;
    f32 fBaselineShakiness;
    f32 fMinDistanceMultiplier;
    f32 fMaxDistanceMultiplier;
    f32 fAxisWeighting;
    f32 fMinFrames;
    f32 fMaxFrames;
    f32 fCV1Min;
    f32 fCV1Max;
    f32 fCV2Min;
    f32 fCV2Max;
    u8 m_bMounted;
};

struct CamShakyT {
    CamShakySetupT constants;
    CamBezier_t bez;
    f32 fCurFrame;
    f32 fNumFrames;
    Vec3_t PosMean; // the last four serve the mounted mode only
    Vec3_t Deflection;
    Vec3_t PosHistory[4];
    u32 uPosHistoryIdx;
};

// One chase tuning entry.
struct CamChaseModeT {
    Vec3_t Offset; // feet: x right, y forward, z up, turned by the lagged heading and pitch
    f32 fOrientMult;
    Vec3_t TrgPnt; // look-at point, turned with the car's heading
    f32 Fovy;
    f32 fAccelForceMultiplier;
    f32 fAccelInterpMultiplier;
    f32 fBrakeForceMultiplier;
    f32 fBrakeInterpMultiplier;
};

struct CamChase_t {
    const CamChaseModeT* Mode;
    PTrackLoc_t PTrackLoc;
    Vec3_t CurrOffset;
    Vec3_t CurScrollTrgPos;
    s32 RotAngle;
    s32 AngleIncrement;
    Vec3_t CurrPosVelocity;
    Orient3_t CurrOffsetOrient; // lagged pitch in vx, heading in vz
    u8 IsInit;
    Vec3_t CockpitOffset;
    s32 LastTick;
    Vec4_t LastLinearMomentum;
    f32 fFrontBackOffset;
    u8 bShouldInterpolate;
    CamShakyT Shaky;
};

enum CamFloatModeE : s32 {
    CAMFLOAT_MODE_INVALID = -1,
    CAMFLOAT_MODE_FREEFLOAT = 0,
    CAMFLOAT_MODE_WAYPOINT = 1,
    CAMFLOAT_MODE_MATRIX = 2,
};

struct CamFloat_t {
    u32 MoveFlags; // bit n: message n pending
    f32 MoveValue;
    Car_t* FocusCar;
    CamFloatModeE eCameraMode;
    u8 PauseFlag;
    s32 CurrentWaypoint;
    Vec3_t MoveSpeed;
    Orient3_t OrientSpeed;
    f32 MtxDistance;
    f32 MtxHeight;
    s32 MtxCurrentAngle;
    s32 MtxIncAngle;
    s32 MtxDeceleration;
    s32 MtxStartDecelerationAngle;
    s32 MtxStopAngle;
    CameraTypeE ctOldCameraType;
    s32 iCamMatrixIndicator;
    u8 bOldPauseFlag;
};

enum CamDriveModeE : s32 { CAMDRIVE_MODE_FEETPERSEC = 0, CAMDRIVE_MODE_FOLLOWCAR = 1 };

struct CamDrive_t {
    PtkAILineT lineType;
    u8 lineIndex;
    s32 bezIndex;
    f32 bezT;
    f32 bezFeet;
    f32 feetPerSec;
    Vec4_t posOffset;
    Orient3_t orientOffset;
    CamDriveModeE mode;
    Car_t* car;
    f32 followDistance;
    Vec3_t InterpVel;
    f32 fAcceleration;
    CameraTypeE ePrevCamType;
};

enum CamDemoShotE : s32 {
    CAM_DEMO_TIGHT_ONE_SHOT = 0,
    CAM_DEMO_LOOSE_ONE_SHOT = 1,
    CAM_DEMO_TWO_SHOT = 2,
    CAM_DEMO_DEFAULT_ONE_SHOT = 3,
    CAM_DEMO_DEFAULT_TWO_SHOT = 4,
    CAM_DEMO_CHASE_SHOT = 5,
};

struct TrackCameraT;

// The demo director's record; one per viewport slot, apart from the
// camera's own per-type record.
struct CamDemo_t {
    TrackCameraT* pCamData;
    f32 CurrFovY;
    f32 DestFovY;
    f32 VelFovY;
    f32 FocalLength;
    u8 bNewCam;
    u8 bLockCameraChoice;
    u8 bLockTarget;
    s32 CamID; // trackside id, car camera below zero, or CAMDEMO_NO_CAMERA
    Car_t* FocusCar;
    Car_t* FocusCar2;
    Car_t* pDesiredFocusCar;
    Car_t* pDesiredFocusCar2;
    f32 fCurrentLateralDist;
    CamDemoShotE shotType;
    Vec3_t targetPos;
    u32 Timer; // ms of the last camera change
    u32 uTargetCuts;
    CamShakyT shaky;
    PTrackLoc_t PTrackLoc;
};

enum : s32 { CAMDEMO_NO_CAMERA = -99999 };

/* ---- The game camera ---- */

struct CamMain_t;
typedef void (*CamMainMsgFunc_t)(CamMain_t* camera, CamMainMsg_t msg, void* data);

struct CamMain_t {
    union {
        CamFreeFloat_t Free;
        CamFocus_t Focus;
    } BaseCam;
    TORVIK_GameSpecificCamBase Base;
    u32 Flags;
    CameraTypeE Type;
    CameraTypeE PrevType;
    CamMainFocusTypeT FocusType;
    Car_t* FocusRef;
    Car_t* FollowRef;
    u32 FollowParm;
    Vec3_t PosDelta;
    Mat_t CamMat;
    union {
        Orient3_t Ang3;
        Orient2_t Ang2;
    } AngDelta;
    CamMainMsgFunc_t pMsgFunc;
    f32 carSwapControlTimer;
    s32 iLastTime;
    union {
        CamFloat_t FreeFloat;
        CamChase_t Chase;
        CamDrive_t Drive;
    } Info;
};

// The engine camera kinds: 0 and 1 plain free-float, 2 the game camera.
enum : u32 { CAMTYPE_GAME = 2, CAMTYPE_NUM = 3 };
extern CamDescrip_t CamType_CameraList[CAMTYPE_NUM];

/* ---- Registry ---- */

void CamGameStart(VptViewportHdr_t* viewport, VptManagerVptType vptType);
void CamGameShutdown(VptManagerVptType vptType);
// The game camera of a viewport, or null when its slot is not active.
CamMain_t* CamGameGetCamera(VptManagerVptType vptType);
// The first viewport type whose active slot holds the camera; VIEWPORT_TYPE_MAX if none.
VptManagerVptType CamGameGetVptType(CamMain_t* camera);
// The type of a viewport's game camera; the chase camera when the slot is not active.
CameraTypeE CamGameGetType(VptManagerVptType vptType);
// Runs every active game camera's frame.
void CamGameProcess(void);
// Switches a viewport's camera type; a type outside the table changes nothing.
void CamGameChangeType(VptManagerVptType vptType, CameraTypeE type);
// Applies the player's saved camera type.
void CamGameLoadDBDefaults(s32 playerId);
// The demo director's record of the camera's slot, or null.
CamDemo_t* CamGameGetDemo(CamMain_t* camera);
// The jitter angle (degrees) of a local player.
f32 CamGameGetJitter(s32 player);

/* ---- One camera ---- */

// Engine-side entries of the game camera kind.
void CamMainInit(CamHdr_t* header, void* userData);
void CamMainUninit(CamHdr_t* header);
void CamMainUpdate(VptViewportHdr_t* viewport, CamHdr_t* header);

void CamMainFollow(CamMain_t* camera, u32 focusType, Car_t* ref, u32 parm);
void CamMainSetOffset(CamMain_t* camera, const void* data);
void CamMainSetAngle(CamMain_t* camera, const void* data, u32 mode);
void CamMainWarpToDest(CamMain_t* camera);
// Passes a message to the camera's message function, if any.
void CamMainMsg(CamMain_t* camera, CamMainMsg_t msg, void* data);
void CamMainGetPosition(CamMain_t* camera, Vec3_t* pos);
// The header angles negated (the header holds the view's inverse rotation).
void CamMainGetAngle(CamMain_t* camera, Orient3_t* angle);
// How much nearer objects look than with a 55-degree field of view.
f32 CamMainGetPercievedDistanceScale(CamMain_t* camera);
u32 CamMainGetFocusType(CamMain_t* camera);
void* CamMainGetFocusRef(CamMain_t* camera);
// Starts a camera shake for a local player.
void CamMainJitterInstigate(s32 player, f32 intensity);
// Aims from the camera position at the target; returns the distance along the view.
f32 CamToolTargetTrack(Vec3_t* from, const Vec3_t* to, Orient3_t* angles);

/* ---- Far plane (console half) ---- */

f32 CamGameGetFarPlane(void);
void CamGameSetFarPlane(f32 farPlane);
f32 CamGameGetDefaultFarPlaneForTrack(s32 trackId);

/* ---- Crowd camera flashes (the effects' half) ---- */

// Stamps the race time as the last flag event: the crowd's camera flashes.
void CameraFlashTakePictures(void);
// Switches every crowd camera flash off.
void CameraFlashReset(void);
// Creates the crowd's camera flashes as optical effects; removes them.
void CameraFlashInit(void);
void CameraFlashShutdown(void);

/* ---- Chase, demo, shake, free-float, line drive ---- */

void _CamChaseInit(CamHdr_t* header, void* userData);
void _CamChaseUninit(CamHdr_t* header);
void _CamChaseMsgFunc(CamMain_t* camera, CamMainMsg_t msg, void* data);
// The tuning entry for a camera type with the current number of local players.
const CamChaseModeT* CamChaseGetMode(CameraTypeE type);
extern u8 _CamChase_bWarpUserCam;

void _CamDemoInit(CamHdr_t* header, void* userData);
void _CamDemoUninit(CamHdr_t* header);
void _CamDemoMsgFunc(CamMain_t* camera, CamMainMsg_t msg, void* data);
u8 CamDemoIsActive(void);
void CamDemoInitDemoCam(void);
void CamDemoShutdownDemoCam(void);
void CamDemoDirectorForceTargets(CamMain_t* camera, Car_t* first, Car_t* second);
void CamDemoDirectorInvalidatePreviousCamera(CamMain_t* camera);
void CamDemoDirectorForceCamera(CamMain_t* camera, s32 id);
void CamDemoListUpdate(s32 camId, Car_t* car);
u8 CamDemoListCameraIsValidForCar(s32 camId, Car_t* car);
// The director's per-frame rules (dormant in play: see _CamDemoMsgFunc).
// Whether the full camera's shot has run its course.
u8 _CamDemoDirectorShouldChangeCameras(CamMain_t* camera);
// Picks the cars to film: kept while filmable unless fresh is set.
void _CamDemoDirectorChooseTargets(CamMain_t* camera, bool fresh);
void _CamDemoDirectorChangeTargets(CamMain_t* camera);
// Cuts to the next camera.
void _CamDemoDirectorChangeCamera(CamMain_t* camera);
// A filmable car: racing on the track, and the leader alone on a demo race's last lap.
u8 _CamDemoDirectorCarIsValidTarget(Car_t* car);
// A trackside camera by weighting with the given per-cent chance, else a
// car camera other than the current one.
s32 CamDemoListGetRandomCamID(u32 uPercentTrackCam);
// Resets a demo record as a new animated camera does.
void CamDemoResetRecord(CamDemo_t* demo);

void CamShakyInit(CamShakyT* shaky, CameraTypeE type);
void CamShakyCam(CamShakyT* shaky, Vec3_t* position, const Vec3_t* velocity, f32 speed);
void CamShakyCamRetarget(CamShakyT* shaky, const Vec3_t* oldTarget, const Vec3_t* newTarget,
                         const Vec3_t* velocity, f32 speed);

void _CamFreeFloatInit(CamHdr_t* header, void* userData);
void _CamFreeFloatUninit(CamHdr_t* header);
void _CamFreeFloatMsgFunc(CamMain_t* camera, CamMainMsg_t msg, void* data);
void CamFloatSetFreeLookText(void);

void _CamDriveInit(CamHdr_t* header, void* userData);
void _CamDriveUninit(CamHdr_t* header);
void _CamDriveMsgFunc(CamMain_t* camera, CamMainMsg_t msg, void* data);
// Moves the camera `feet` along its racing line across segment and lap
// boundaries (with avoidPaceCar, stopping its follow distance short of the
// pace car ahead), onto the track under the line point plus its offset,
// facing along the line plus its orientation offset.
void _CamDriveMoveAlongLine(CamMain_t* camera, f32 feet, u8 avoidPaceCar);

// The matrix orbit of a free-float camera around its car; 1 when it ended.
void CamMatrixInit(CamMain_t* camera);
void CamMatrixInitFromChase(CamMain_t* camera);
u8 CamMatrixMove(CamMain_t* camera);
