// The in-race sound layer: pause, mute, settings, and the car's sound slots.
#pragma once

#include "Vector.h"
#include "types.h"

struct CarAudioInfo_t {
    s16 mPowerSlideIndex; // -1 none
    s16 mZoneIndex;       // -1 none
};

struct Car_t;
enum CphTireLocT : s32;

// The blown-tire sound of one tire of a car.
void NSndTiresBlownTire(Car_t* car, CphTireLocT tire);

u8 NSndGameIsActive(void);
void NSndGamePause(void);
void NSndGameResume(void);
void NSndGameMute(u8 mute);
// Does nothing.
void NSndGameUpdateDuringPause(f32 t);
void NSndRefreshSettings(void);
// Mute (1) or unmute (0) the players' and the AI cars' engine sounds.
void NSndEngineMute(u8 mute);
void NSndAIEngineMute(u8 mute);
// Resumes the players' engine sounds.
void NSndEngineResume(void);
// The per-frame in-race sound update, given the ticks run.
void NSndGameUpdate(f32 ticks);
u8 NSndGameIsPaused(void);

// Crash and scrape sounds of cars.
void NSndCollisionCarWall(Car_t* car, Vec4_t* away, f32 volume);
void NSndCollisionCarCar(Car_t* car, Car_t* other, Vec4_t* away, Vec4_t* otherAway, f32 volume);
void NSndScrapesStartCarWall(Car_t* car, Vec3_t* point, f32 volume);
void NSndScrapesStartCarCar(Car_t* car, Car_t* other, Vec3_t* point);
u8 NSndScrapesCarCarIsStarted(Car_t* car, Car_t* other);
void NSndScrapesContinueCarScrape(Car_t* car, Car_t* other, Vec3_t* point);
// The helicopter's sound follows the entity between these calls.
class HelicopterEntity;
void NSndGameInitCopter(HelicopterEntity* copter);
void NSndGameShutdownCopter(void);
