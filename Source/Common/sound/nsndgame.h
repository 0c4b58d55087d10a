// Game sound: the start-up in two steps, the resident banks and settings
// (main), and the in-race sound frame: listeners at the viewports' cameras,
// the cars measured against them, ducking, and the one formula that turns a
// distance, an azimuth and a sound category into a volume and an azimuth.
#pragma once

#include "Maths.h"
#include "Vector.h"
#include "sound/nsndcollision.h"
#include "sound/nsndengine.h"
#include "sound/nsndscrapes.h"
#include "sound/nsndtires.h"
#include "sound/nsndwind.h"
#include "types.h"

struct CarAudioInfo_t {
    s16 mPowerSlideIndex; // -1 none
    s16 mZoneIndex;       // -1 none
};

struct Car_t;
struct CamMain_t;
struct SndBankInfo_t;
struct SndYorpBankInfo_t;
class GameEntity;
class HelicopterEntity;
enum VptManagerVptType : s32;

// ---------------------------------------------------------------- main

enum NSndModeE : s32 {
    NSND_MODE_MONO = 0,
    NSND_MODE_STEREO = 1,
    NSND_MODE_SURROUND = 2,
};

enum NSndHeapE : s32 {
    NSND_HEAP_RESERVED = 0,
    NSND_HEAP_YORP_PRIMARY = 1,
    NSND_HEAP_YORP_AI = 2,
    NSND_HEAP_YORP_PACK = 3,
    NSND_HEAP_YORP_MAIN_1PL = 4,
    NSND_HEAP_BANK_MENUFX = 5,
    NSND_HEAP_BANK_COLLISION = 6,
    NSND_HEAP_BANK_QUELLMOOR1 = 7,
    NSND_HEAP_BANK_DRIVER_VOICEOVER = 8,
    NSND_HEAP_BANK_SWAPPABLE = 9,
    NSND_HEAP_STREAM = 10,
    NSND_HEAP_RESERVED_FX = 11,
    NSND_HEAP_MAX = 12,
    NSND_HEAP_INVALID = 13,
};

enum NSndPatchBankE : s32 {
    NSND_PATCH_BANK_MENUFX_FRONTEND = 0,
    NSND_PATCH_BANK_MENUFX_INGAME = 1,
    NSND_PATCH_BANK_COLLISION = 2,
    NSND_PATCH_BANK_PREPOSTRACE = 3,
    NSND_PATCH_BANK_EXTRA_COLLISIONS = 4,
    NSND_PATCH_BANK_SPEEDZONE = 5,
    NSND_PATCH_BANK_MENUFX_ONLINE = 6,
    NSND_PATCH_BANK_QUELLMOOR1 = 7,
    NSND_PATCH_BANK_MAX = 8,
    NSND_PATCH_BANK_INVALID = 9,
};

enum NSndYorpBankE : s32 {
    NSND_YORP_BANK_PRIMARY = 0,
    NSND_YORP_BANK_AI = 1,
    NSND_YORP_BANK_PACK = 2,
    NSND_YORP_BANK_MAIN_1PL = 3,
    NSND_YORP_BANK_MAX = 4,
    NSND_YORP_BANK_INVALID = 5,
};

enum NSndSettingsE : s32 {
    NSND_SETTINGS_MASTER = 0,
    NSND_SETTINGS_MENUFX = 1,
    NSND_SETTINGS_MUSIC_MENU = 2,
    NSND_SETTINGS_MUSIC_INGAME = 3,
    NSND_SETTINGS_SPOTTER_CREWCHIEF_SPEECH = 4,
    NSND_SETTINGS_COMMENTATOR_SPEECH = 5,
    NSND_SETTINGS_FRONTEND_SPEECH = 6,
    NSND_SETTINGS_PREPOSTRACEFX = 7,
    NSND_SETTINGS_ENGINE = 8,
    NSND_SETTINGS_INGAMEFX = 9,
    NSND_SETTINGS_FMV = 10,
    NSND_SETTINGS_MAX = 11,
    NSND_SETTINGS_INVALID = 12,
};

// Number of drivers with an audio file ("DRIVERnn.DAT").
constexpr s32 NSND_NUM_DRIVER_FILES = 24;

struct NSndPatchBank {
    NSndHeapE mHeap = NSND_HEAP_INVALID;
    SndBankInfo_t* mpBank = nullptr;
    void (*mLoadAsyncCallback)(void*) = nullptr;
};

struct NSndInfoT {
    u8 bInitialized;
    NSndModeE soundMode;
    SndYorpBankInfo_t* YorpBank[NSND_YORP_BANK_MAX];
    s32 iYorpBankResID[NSND_YORP_BANK_MAX];
    void* pCustomFX;
    void* resFile;
    s32 iSettingsVolume[NSND_SETTINGS_MAX];
    f32 fVolumeAttenuation[NSND_SETTINGS_MAX];
};

extern NSndInfoT _soundInfo;
extern NSndPatchBank _NSndPatchBanks[NSND_PATCH_BANK_MAX];

u32 NSndInitMinimal(NSndModeE mode);
void NSndShutdownMinimal(void);
void NSndInit(void);
void NSndShutdown(void);
void NSndProcess(void);
void NSndLoadYorpBank(NSndYorpBankE bank, s32 iResID);
void NSndUnloadYorpBank(NSndYorpBankE bank);
s32 NSndPlayMenuFX(u16 PatchNum);
// The azimuth moved from current toward target by at most step, the short
// way round (65536 = one turn).
u16 NSndRampAzimuth(u16 current, u16 target, u16 step);
void NSndRefreshSettings(void);
void NSndDriverVoiceoversInit(void);
void NSndDriverVoiceoversShutdown(void);
// The voice-over bank of a driver in the race, or null.
NSndPatchBank* NSndGetDriverVoiceoverBank(s32 driverId);
// A driver's audio file, or null.
void* NSndGetDriverAudioFile(s32 driverId);

// ---------------------------------------------------------------- in-race frame

enum NSndTypeE : s32 {
    NSND_TYPE_INVALID = -1,
    NSND_TYPE_AI_PACK = 0,
    NSND_TYPE_AI_ENGINE,
    NSND_TYPE_AI_START,
    NSND_TYPE_PLAYER_ENGINE,
    NSND_TYPE_GROUND_COLLISION,
    NSND_TYPE_WALL_COLLISION,
    NSND_TYPE_CAR_COLLISION,
    NSND_TYPE_DEBRIS,
    NSND_TYPE_WALL_SCRAPE,
    NSND_TYPE_ROOF_SCRAPE,
    NSND_TYPE_CAR_SCRAPE,
    NSND_TYPE_RIM_SCRAPE,
    NSND_TYPE_TERRAIN,
    NSND_TYPE_SKID,
    NSND_TYPE_BLOWN_TIRE,
    NSND_TYPE_ENGINE_FIRE,
    NSND_TYPE_HELICOPTER,
    NSND_TYPE_WIND_NOISE,
    NSND_TYPE_DONUT,
    NSND_TYPE_AMBIENCE,
    NSND_TYPE_AI_SKID,
    NSND_TYPE_DAMAGE,
    NSND_TYPE_MISCFX,
    NSND_TYPE_PREPOSTRACEFX,
    NSND_TYPE_DRAFT_NOISE,
    NSND_TYPE_SPEEDZONE,
    NSND_TYPE_ITEMEFFECT,
    NSND_TYPE_DRIVER_VOICEOVER,
    NSND_TYPE_FISTBOULDER,
    NSND_TYPE_JETFLYOVER,
    NSND_TYPE_CROWD,
    NSND_TYPE_MAX,
};

struct NSndGameVolumeScaleT {
    NSndTypeE soundType;
    NSndSettingsE settingType;
    s32 maxInternalVolumeWithAI;
    s32 maxExternalVolumeWithAI;
    s32 maxInternalVolumeNoAI;
    s32 maxExternalVolumeNoAI;
    s32 maxNonInteractiveVolume;
    f32 maxSettingsVolume;
};
struct NSndGameMaxDistanceInfo {
    NSndTypeE soundType;
    f32 maxDistance;
};
extern NSndGameVolumeScaleT _nsndGameVolumes[NSND_TYPE_MAX];
extern const NSndGameMaxDistanceInfo _nsndGameMaxDistances[NSND_TYPE_MAX];

constexpr s32 NSND_MAX_CARS = 13;
constexpr s32 NSND_MAX_LISTENERS = 4;
constexpr s32 NSND_DOPPLER_WINDOW = 12;
// Feet per tick; a listener faster than this between two frames was cut.
constexpr f32 NSND_SPEED_OF_SOUND = 18.124451f;
constexpr f32 NSND_CAMERA_CUT_SPEED_SQUARED = 328.49573f;

struct NSndCarInfoT {
    Car_t* car;
    f32 actualDistance;
    f32 perceivedDistance;
    f32 fDopplerShift;
    f32 fPrevDopplerShift;
    f32 relativeCameraVelocityQueue[NSND_DOPPLER_WINDOW];
    f32 relativeCameraVelocitySum;
    f32 cameraToCarDistance;
    f32 relativeCarVelocityPerTick;
    s32 queuePtr;
    Vec3_t position;
    u16 azimuth;
    u16 carIndex;
    NSndTypeE fireType;
    u8 cameraIndex;
    u8 bCarIsFocus;
    u8 bCarOnFire;
    u8 bCarIgnited;
};

struct NSndCameraInfoT {
    Vec3_t cameraPos;
    Vec3_t cameraVelocity;
    Orient3_t cameraOrient;
    f32 perceivedDistanceRatio;
    f32 fCameraVelocityPerTickSquared;
    CamMain_t* pCamera;
    Vec3_t camPreviousPosition;
    u8 bCameraChanged;
};

enum FireEventWhoompType : s32 {
    FIREEVENTWHOOMPTYPE_NSND_FIRE_WHOOMP_OFF = 0,
    FIREEVENTWHOOMPTYPE_NSND_FIRE_WHOOMP_ON = 1,
};
struct FireEventStruct {
    s32 azimuth;
    s32 volume;
    s32 whoomp;
    s32 pitch;
};
struct HelicopterEventStruct {
    s32 volume;
};
struct NSndEventInstance;

struct NSndGameInfoT {
    NSndCarInfoT carInfo[NSND_MAX_CARS];
    NSndCarInfoT* pCarSortedInfo[NSND_MAX_CARS];
    s32 iSortedCars;
    u8 bIgniteFire;
    FireEventStruct fireEvent;
    NSndEventInstance* pFireHandle;
    HelicopterEventStruct copterEvent;
    NSndEventInstance* pCopterHandle;
    NSndEventInstance* pPauseHandle;
    NSndCameraInfoT cameraInfo[NSND_MAX_LISTENERS];
    f32 duckedVolumeRampMusicSpeech;
    f32 duckedVolumeRampRequested;
    f32 speechVolumeRampMinimum;
    f32 fSpeechReplayVolumeRampMinimum;
    f32 musicVolumeRampMinimum;
    f32 fMuteMultiplier;
    u8 bInitialized;
    s32 iNumListeners; // listeners placed by the last car update
};
extern NSndGameInfoT _nsndGame;

void NSndGameInit(void);
void NSndGameShutdown(void);
u8 NSndGameIsActive(void);
u8 NSndGameIsPaused(void);
void NSndGamePause(void);
void NSndGameResume(void);
void NSndGameMute(u8 mute);
// The per-frame in-race sound update, given the ticks run.
void NSndGameUpdate(f32 ticks);
// Does nothing.
void NSndGameUpdateDuringPause(f32 t);
void NSndGameUpdateCars(f32 ticks);
void NSndGameRefreshSettings(void);
void NSndGameInitCopter(HelicopterEntity* copter);
void NSndGameShutdownCopter(void);
void NSndGameCameraChanged(VptManagerVptType type);
void NSndGameCalcGenericSoundParams(const Vec3_t* point, u16* azimuth, s32* volume, NSndTypeE type);
// The azimuth of a world point heard from a listener (0 in front, 16384
// right).
u16 NSndGameAzimuthFrom(const NSndCameraInfoT* listener, const Vec3_t* point);
// A car's sound record and the listener it is heard through.
NSndCarInfoT* NSndGameCarInfo(const Car_t* car);
NSndCameraInfoT* NSndGameCarListener(const Car_t* car);
void _NSndGameModifyAzimuthVolume(CamMain_t* camera, u16* azimuth, s32* volume, f32 distance, NSndTypeE type);
// Does nothing (the bank-swap flow modules call it).
void NSndGameSwapBanks(NSndPatchBankE bank, void (*callback)(void*));
