// Car-to-wall, car-to-car and rim scrapes.
#pragma once

void NSndScrapesInit(void);
void NSndScrapesShutdown(void);
void NSndScrapesUpdate(void);
