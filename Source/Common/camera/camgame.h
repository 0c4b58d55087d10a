// Game cameras.
#pragma once

#include "types.h"
#include "Camera.h"
#include "Maths.h"
#include "Vector.h"

struct Car_t;

enum CameraTypeE : s32 {
    CAMERATYPE_INVALID = -1,
    CAMERATYPE_CHASE = 0,
    CAMERATYPE_CHASE_FAR = 1,
    CAMERATYPE_ANIMCAM = 2,
    CAMERATYPE_FREEFLOAT = 3,
    CAMERATYPE_SCROLL = 4,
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

// The demo camera's record: its trackside camera and the cars it films
// (the animated camera of the intro is one).
struct CamDemo_t {
    void* pCamData;
    f32 CurrFovY, DestFovY, VelFovY, FocalLength;
    u8 bNewCam, bLockCameraChoice, bLockTarget;
    s32 CamID;
    Car_t* FocusCar;
    Car_t* FocusCar2;
    Car_t* pDesiredFocusCar;
    Car_t* pDesiredFocusCar2;
    f32 fCurrentLateralDist;
};

// A game camera's record of its type.
union CamMainInfo_t {
    CamDemo_t Demo;
};

// A viewport's game camera.
struct CamMain_t {
    CameraTypeE Type;
    Car_t* FollowRef;         // the followed car
    CamFreeFloat_t FreeFloat; // the free-float camera the animated camera moves
    CamMainInfo_t Info{};
};

// Messages a game camera takes.
enum CamMainMsg_t : s32 {};

// The type of a viewport's game camera; the chase camera when the slot is
// not active.
CameraTypeE CamGameGetType(VptManagerVptType vptType);
// The game camera of a viewport, or null.
CamMain_t* CamGameGetCamera(VptManagerVptType vptType);
// Stamps the race time as the last flag event: the crowd's camera flashes.
void CameraFlashTakePictures(void);
// What a game camera looks at.
enum : u32 { CAMMAIN_FOCUSTYPE_NONE = 0, CAMMAIN_FOCUSTYPE_CAR = 1 };
// The camera's position, its angles (yaw third) and the ratio by which
// distances from it are heard (at most 1.0).
void CamMainGetPosition(CamMain_t* camera, Vec3_t* pos);
void CamMainGetAngle(CamMain_t* camera, Orient3_t* angle);
f32 CamMainGetPercievedDistanceScale(CamMain_t* camera);
// The focus type and the focus reference (the followed car for a car focus).
u32 CamMainGetFocusType(CamMain_t* camera);
void* CamMainGetFocusRef(CamMain_t* camera);
// Makes a camera follow a car (focus type 1 with the car as reference).
void CamMainFollow(CamMain_t* camera, u32 focusType, Car_t* ref, u32 parm);
// Switches a viewport's camera type.
void CamGameChangeType(VptManagerVptType vptType, CameraTypeE type);
// Passes a message to the camera.
void CamMainMsg(CamMain_t* camera, CamMainMsg_t msg, void* data);
// The demo director's forced targets and trackside camera.
void CamDemoDirectorForceTargets(CamMain_t* camera, Car_t* first, Car_t* second);
void CamDemoDirectorForceCamera(CamMain_t* camera, s32 id);
// The yaw and pitch that aim from one point at another.
void CamToolTargetTrack(Vec3_t* from, const Vec3_t* to, Orient3_t* angles);
// Runs every active game camera's frame.
void CamGameProcess(void);
// The game cameras' far plane.
f32 CamGameGetFarPlane(void);
// Switches every crowd camera flash off.
void CameraFlashReset(void);
