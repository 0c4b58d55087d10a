// Car-to-wall, car-to-car and rim scrapes.
#pragma once

#include "Vector.h"
#include "types.h"

struct Car_t;

void NSndScrapesInit(void);
void NSndScrapesShutdown(void);
void NSndScrapesUpdate(void);
// Scrapes, from the car entity's collision handlers.
void NSndScrapesStartCarWall(Car_t* car, Vec3_t* point, f32 impact);
void NSndScrapesStartCarCar(Car_t* car, Car_t* other, Vec3_t* point);
u8 NSndScrapesCarCarIsStarted(Car_t* car, Car_t* other);
void NSndScrapesContinueCarScrape(Car_t* car, Car_t* other, Vec3_t* point);
