// The created driver: its cached records and the gear reset of a series.
#pragma once

#include "gamemanager/GameManager.h"

struct CADInfoT {
    s32 iCurrentSeries;
    u32 Colors[4];
    char aFirstName[15];
    char aLastName[15];
    char aCity[20];
    char aTeamName[30];
    u8 uWeight, uAge, uFaceSkin, uHairColor, uFace, uFaceShape, uBodyType, uHelmetType, uHelmetDesign,
        uDriverSuit, uSunglasses, bCacheInitialized, bForcedSeries;
    s32 iSponsor;
};

// Entry 0 for the front end, entry 1 while the career group runs.
extern CADInfoT _CAD_Info[2];

// Resets the created driver's gear of a series to that series' values.
void CreateADriverGearClearSeries(SeriesE series);
