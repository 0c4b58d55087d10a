// Scrapes: one instance per scrape type, started and continued by the car
// entities' collision handlers and stopped once 0.05 s of game time pass
// without either.
#include "sound/nsndscrapes.h"

#include "Sound.h"
#include "cars/car.h"
#include "cars/carphysics.h"
#include "gametime/gametime.h"
#include "sound/nsndevents.h"
#include "sound/nsndgame.h"
#include "sound/nsndtires.h"

#include <algorithm>
#include <cstring>

// Turns car contacts into sound events, with one record per scrape type holding the event handle,
// the data last computed, the car and a deadline. A start places the sound and creates the event;
// while it sounds, later starts and continues at most rewrite the stored data and push the
// deadline on. NSndScrapesUpdate sends that data for car and wall scrapes, or ends them once the
// deadline has passed. Roof and rim scrapes are not visited there, so they last until a stop call
// or shutdown. NSndScrapesInit must have run before a start has any effect.
NSndScrapesT _nsndScrapes;

namespace {

struct ScrapeLookup {
    NSndTypeE type;
    u8 enabled;
    NSndEventClassE cls;
};
// Indexed by NSndScrapeTypesE, so the rows must stay in that enum's order. Roof scrapes share the
// event class of wall scrapes but keep their own sound type, which Place uses for the volume.
constexpr ScrapeLookup _NSndScrapes_Lookup[NSND_SCRAPE_TYPES] = {
    {NSND_TYPE_CAR_SCRAPE, 1, NSND_EVENT_SCRAPE_CAR2CAR},
    {NSND_TYPE_WALL_SCRAPE, 1, NSND_EVENT_SCRAPE_CAR2WALL},
    {NSND_TYPE_ROOF_SCRAPE, 1, NSND_EVENT_SCRAPE_CAR2WALL},
    {NSND_TYPE_RIM_SCRAPE, 1, NSND_EVENT_SCRAPE_RIM2GROUND},
};

// Both clocks count milliseconds and are scaled to seconds, so 2500 gives 2.5; the instance timers
// use this unit.
f32 Now() {
    return gameData._TIME_useFPSHack ? 0.001f * gameData.fGameMilliseconds
                                     : 0.001f * f32(gameData.uGameMilliseconds);
}

s32 Mph(const Car_t* car) {
    return car && car->pPhysics ? NSndMph(car->pPhysics->forwardSpeed) : 0;
}

s32 Clip(s32 v, s32 lo, s32 hi) {
    return v < lo ? lo : v > hi ? hi : v;
}

// Azimuth of the point from the car's listener and the type's volume.
void Place(NSndScrapeTypesE type, const Car_t* car, const Vec3_t* point, s32* azimuth, s32* volume) {
    NSndCameraInfoT* l = NSndGameCarListener(car);
    const NSndCarInfoT* info = NSndGameCarInfo(car);
    u16 a = NSndGameAzimuthFrom(l, point);
    s32 v = 0;
    // A car without a sound record is measured at distance 0.
    _NSndGameModifyAzimuthVolume(l->pCamera, &a, &v, info ? info->actualDistance : 0.0f,
                                 _NSndScrapes_Lookup[type].type);
    *azimuth = a;
    *volume = v;
}

bool LocalCar(const Car_t* car) {
    return car && car->db.owner == CAR_OWNER_LOCAL;
}

} // namespace

void NSndScrapesInit(void) {
    if (!SndEnabled()) return;
    // This overwrites handles without releasing them, so running scrapes must be ended by
    // NSndScrapesShutdown first.
    std::memset(&_nsndScrapes, 0, sizeof(_nsndScrapes));
    _nsndScrapes.bInitialized = 1;
}

void NSndScrapesShutdown(void) {
    if (!SndEnabled()) return;
    SndAcquireLock();
    for (NSndScrapeInstanceT& s : _nsndScrapes.instance) {
        NSndEventRelease(s.scrapeHandle);
        s.scrapeHandle = nullptr;
        // With no car recorded, later continue and stop calls match nothing.
        s.carScraping = nullptr;
    }
    NSndEventRelease(_nsndScrapes.pDonutHandle);
    _nsndScrapes.pDonutHandle = nullptr;
    SndReleaseLock();
    _nsndScrapes.bInitialized = 0;
}

void _NSndScrapesStartCarToSurface(NSndScrapeTypesE type, Car_t* car, Vec3_t* point, s32 intensity,
                                   f32 distance) {
    if (!SndEnabled() || !_nsndScrapes.bInitialized || type < 0 || type >= NSND_SCRAPE_TYPES || !car) return;
    NSndScrapeInstanceT& s = _nsndScrapes.instance[type];
    if (s.scrapeHandle) {
        // The event already sounds, so none is created. Only car and wall scrapes take new data
        // here, and their azimuth and volume stay as they are until a continue call places the
        // scrape again.
        if (type == CAR_SCRAPE || type == WALL_SCRAPE) {
            s.scrapeEvent.scrapeIntensity = Clip(intensity, 0, 127);
            s.scrapeEvent.mPH = Mph(car);
            s.timer = Now() + CAR_SCRAPE_UPDATE_TIME;
        }
        return;
    }
    s32 azimuth = 0, volume = 0;
    Place(type, car, point, &azimuth, &volume);
    // A start that would be silent leaves the instance unclaimed, so continue calls for this car
    // are ignored until a later start is audible.
    if (volume <= 0) return;
    s.carScraping = car;
    s.distance = distance;
    s.timer = Now() + CAR_SCRAPE_UPDATE_TIME;
    if (!_NSndScrapes_Lookup[type].enabled) return;
    s.scrapeEvent = {Clip(intensity, 0, 127), Clip(Mph(car), 0, 255), azimuth, volume};
    SndAcquireLock();
    s.scrapeHandle = NSndEventCreate(_NSndScrapes_Lookup[type].cls, NSndEventFields(s.scrapeEvent));
    SndReleaseLock();
}

void _NSndScrapesContinueCarToSurface(NSndScrapeTypesE type, Car_t* car, Vec3_t* point, s32 intensity,
                                      f32 distance) {
    if (type < 0 || type >= NSND_SCRAPE_TYPES) return;
    NSndScrapeInstanceT& s = _nsndScrapes.instance[type];
    // Only the car that started the scrape may continue it; the null test keeps a null car from
    // matching an idle instance.
    if (!car || s.carScraping != car) return;
    s32 azimuth = 0, volume = 0;
    Place(type, car, point, &azimuth, &volume);
    s.timer = Now() + CAR_SCRAPE_UPDATE_TIME;
    s.distance = distance;
    // Only stored here: NSndScrapesUpdate sends it for car and wall scrapes.
    s.scrapeEvent = {Clip(intensity, 0, 127), Mph(car), azimuth, volume};
}

void _NSndScrapesStopCarToSurface(NSndScrapeTypesE type, Car_t* car) {
    if (type < 0 || type >= NSND_SCRAPE_TYPES) return;
    NSndScrapeInstanceT& s = _nsndScrapes.instance[type];
    if (!car || s.carScraping != car) return;
    SndAcquireLock();
    NSndEventRelease(s.scrapeHandle);
    SndReleaseLock();
    s.scrapeHandle = nullptr;
    s.carScraping = nullptr;
}

void NSndScrapesStartCarCar(Car_t* a, Car_t* b, Vec3_t* point) {
    // If a is not local, b carries the scrape whether or not it is local itself.
    Car_t* car = LocalCar(a) ? a : b;
    _NSndScrapesStartCarToSurface(CAR_SCRAPE, car, point, Clip(Mph(car), 0, 127), 0.0f);
}

void NSndScrapesContinueCarScrape(Car_t* a, Car_t* b, Vec3_t* point) {
    Car_t* scraping = _nsndScrapes.instance[CAR_SCRAPE].carScraping;
    // The scrape belongs to whichever car the start chose, so the pair may come in either order.
    if (!scraping || (scraping != a && scraping != b)) return;
    _NSndScrapesContinueCarToSurface(CAR_SCRAPE, scraping, point, Mph(scraping), 0.0f);
}

// Harder impacts scrape more quietly: an impact of 1.0 scrapes at 0.
void NSndScrapesStartCarWall(Car_t* car, Vec3_t* point, f32 impact) {
    const f32 s = f32(Clip(Mph(car), 0, 127));
    f32 k = impact;
    // The negated test also turns a NaN impact into 0.
    if (!(k >= 0.0f)) k = 0.0f;
    k = std::min(k, 1.0f);
    // At 80 mph an impact of 0.25 gives an intensity of 80 - 20 = 60, and an impact of 0 the full
    // 80.
    _NSndScrapesStartCarToSurface(WALL_SCRAPE, car, point, NSndF2I(s) - NSndF2I(s * k), impact);
}

u8 NSndScrapesCarCarIsStarted(Car_t* a, Car_t* b) {
    Car_t* scraping = _nsndScrapes.instance[CAR_SCRAPE].carScraping;
    return scraping && (scraping == a || scraping == b);
}

void NSndScrapesUpdate(void) {
    if (!SndEnabled() || !_nsndScrapes.bInitialized) return;
    const f32 now = Now();
    for (NSndScrapeTypesE type : {CAR_SCRAPE, WALL_SCRAPE}) {
        NSndScrapeInstanceT& s = _nsndScrapes.instance[type];
        if (!s.carScraping) continue;
        // A contact at 10.00 s sets the timer to 10.05: an update at 10.04 still sends, one at
        // 10.06 stops the scrape.
        if (now < s.timer) {
            ScrapeEventStruct e = s.scrapeEvent;
            // The stored speed may lie outside 0 to 255, so it is limited in the copy that is
            // sent.
            e.mPH = Clip(e.mPH, 0, 255);
            SndAcquireLock();
            NSndEventSend(s.scrapeHandle, NSndEventFields(e));
            SndReleaseLock();
        } else {
            // The sound lock is not held here, since the stop call takes it itself.
            _NSndScrapesStopCarToSurface(type, s.carScraping);
        }
    }
}
