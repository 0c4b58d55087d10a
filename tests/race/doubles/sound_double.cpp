// The car sound families (engines, tires, scrapes, wind, collisions) the
// in-race sound frame and the sound flow modules call.
#include "racedoubles.h"
#include "sound/nsndgame.h"

// The tire is logged as its enum number.
void NSndTiresBlownTire(Car_t* car, CphTireLocT tire) {
    RaceLog(RaceCall("NSndTiresBlownTire", {CarArg(car), tire}));
}
// The volume is cut to a whole number for the log, so 0.75 reads as 0 and 63.9 as 63. The vector
// is left out.
void NSndCollisionCarWall(Car_t* car, Vec4_t*, f32 volume) {
    RaceLog(RaceCall("NSndCollisionCarWall", {CarArg(car), s64(volume)}));
}
// The cars are logged in argument order, so a swapped pair gives a different line.
void NSndCollisionCarCar(Car_t* car, Car_t* other, Vec4_t*, Vec4_t*, f32 volume) {
    RaceLog(RaceCall("NSndCollisionCarCar", {CarArg(car), CarArg(other), s64(volume)}));
}
// Neither the vector nor the f32 shows in the log, only the car.
void NSndScrapesStartCarWall(Car_t* car, Vec3_t*, f32) {
    RaceLog(RaceCall("NSndScrapesStartCarWall", {CarArg(car)}));
}
void NSndScrapesStartCarCar(Car_t* car, Car_t* other, Vec3_t*) {
    RaceLog(RaceCall("NSndScrapesStartCarCar", {CarArg(car), CarArg(other)}));
}
// Answers 0 for every pair, even after NSndScrapesStartCarCar ran for it, because no scrape state
// is kept.
u8 NSndScrapesCarCarIsStarted(Car_t*, Car_t*) {
    return 0;
}
void NSndScrapesContinueCarScrape(Car_t* car, Car_t* other, Vec3_t*) {
    RaceLog(RaceCall("NSndScrapesContinueCarScrape", {CarArg(car), CarArg(other)}));
}
// The flag is part of the line, so muting and unmuting can be told apart.
void NSndEngineMute(u8 mute) {
    RaceLog(RaceCall("NSndEngineMute", {mute}));
}
void NSndAIEngineMute(u8 mute) {
    RaceLog(RaceCall("NSndAIEngineMute", {mute}));
}
void NSndEngineResume(void) {
    RaceLog("NSndEngineResume()");
}

// Defines a function without arguments or result that logs its own name: #name turns the parameter
// into a string and the compiler joins "()" to it, so NSndWindInit logs "NSndWindInit()".
// Functions with arguments or an answer need a body of their own.
#define SOUND_FAMILY_DOUBLE(name)                                                                            \
    void name(void) {                                                                                        \
        RaceLog(#name "()");                                                                                 \
    }
// Each use is a whole function definition, so no semicolon follows it.
SOUND_FAMILY_DOUBLE(NSndEngineInit)
SOUND_FAMILY_DOUBLE(NSndEngineShutdown)
SOUND_FAMILY_DOUBLE(NSndEngineCameraChanged)
SOUND_FAMILY_DOUBLE(NSndEngineUpdatePlayers)
SOUND_FAMILY_DOUBLE(NSndAIEngineInit)
SOUND_FAMILY_DOUBLE(NSndAIEngineShutdown)
SOUND_FAMILY_DOUBLE(NSndAIEngineCameraCut)
SOUND_FAMILY_DOUBLE(_NSndAIPackUpdate)
SOUND_FAMILY_DOUBLE(_NSndAICarUpdate)
SOUND_FAMILY_DOUBLE(NSndAIEngineFrameEnd)
SOUND_FAMILY_DOUBLE(NSndTiresInit)
SOUND_FAMILY_DOUBLE(NSndTiresShutdown)
SOUND_FAMILY_DOUBLE(_NSndUpdateNonPlayerTires)
SOUND_FAMILY_DOUBLE(NSndScrapesInit)
SOUND_FAMILY_DOUBLE(NSndScrapesShutdown)
SOUND_FAMILY_DOUBLE(NSndScrapesUpdate)
SOUND_FAMILY_DOUBLE(NSndWindInit)
SOUND_FAMILY_DOUBLE(NSndWindShutdown)
SOUND_FAMILY_DOUBLE(NSndWindUpdate)
SOUND_FAMILY_DOUBLE(NSndWindSilence)
SOUND_FAMILY_DOUBLE(NSndCollisionInit)
SOUND_FAMILY_DOUBLE(NSndCollisionShutdown)
SOUND_FAMILY_DOUBLE(NSndCollisionUpdate)
SOUND_FAMILY_DOUBLE(NSndDamageInit)
SOUND_FAMILY_DOUBLE(NSndDamageShutdown)
SOUND_FAMILY_DOUBLE(NSndDebrisInit)
SOUND_FAMILY_DOUBLE(NSndDebrisShutdown)
#undef SOUND_FAMILY_DOUBLE

void NSndEngineSetUpdateTicks(f32) {}
// Answers 1 whether or not NSndEngineInit or NSndEngineShutdown was called.
u8 NSndEngineIsInitialized(void) {
    return 1;
}
void NSndEngineSetPause(u8 paused) {
    RaceLog(RaceCall("NSndEngineSetPause", {paused}));
}
// Like the engines' answer, this does not follow the tires' init and shutdown calls.
u8 NSndTiresIsInitialized(void) {
    return 1;
}
void NSndTiresUpdateCar(Car_t* car) {
    RaceLog(RaceCall("NSndTiresUpdateCar", {CarArg(car)}));
}
