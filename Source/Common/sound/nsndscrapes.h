// Car-to-wall, car-to-car, roof and rim scrapes.
#pragma once

#include "Vector.h"
#include "types.h"

struct Car_t;
struct NSndEventInstance;

enum NSndScrapeTypesE : s32 {
    CAR_SCRAPE = 0,
    WALL_SCRAPE = 1,
    ROOF_SCRAPE = 2,
    RIM_SCRAPE = 3,
    NSND_SCRAPE_TYPES = 4,
};

// Every scrape class takes the same member data.
struct ScrapeEventStruct {
    s32 scrapeIntensity;
    s32 mPH;
    s32 azimuth;
    s32 volume;
};
struct DonutEventStruct {
    s32 mPH;
    s32 volume;
    s32 azimuth;
};

struct NSndScrapeInstanceT {
    NSndEventInstance* scrapeHandle;
    ScrapeEventStruct scrapeEvent;
    Car_t* carScraping;
    f32 timer; // game seconds: the scrape ends unless continued before
    f32 distance;
};

struct NSndScrapesT {
    NSndScrapeInstanceT instance[NSND_SCRAPE_TYPES];
    DonutEventStruct donutEvent;
    NSndEventInstance* pDonutHandle;
    u8 bInitialized;
};
extern NSndScrapesT _nsndScrapes;

// A scrape not continued for this long (game seconds) stops.
constexpr f32 CAR_SCRAPE_UPDATE_TIME = 0.05f;

void NSndScrapesInit(void);
void NSndScrapesShutdown(void);
void NSndScrapesUpdate(void);
// Scrapes, from the car entity's collision handlers.
void NSndScrapesStartCarWall(Car_t* car, Vec3_t* point, f32 impact);
void NSndScrapesStartCarCar(Car_t* car, Car_t* other, Vec3_t* point);
u8 NSndScrapesCarCarIsStarted(Car_t* car, Car_t* other);
void NSndScrapesContinueCarScrape(Car_t* car, Car_t* other, Vec3_t* point);
void _NSndScrapesStartCarToSurface(NSndScrapeTypesE type, Car_t* car, Vec3_t* point, s32 intensity,
                                   f32 distance);
void _NSndScrapesContinueCarToSurface(NSndScrapeTypesE type, Car_t* car, Vec3_t* point, s32 intensity,
                                      f32 distance);
void _NSndScrapesStopCarToSurface(NSndScrapeTypesE type, Car_t* car);
