/*
 * Prepares the career tables at start-up and answers questions about the player's car. The rating
 * is built in a chain: the active series gives a car id, the id gives upgrade figures, and a
 * weighted sum of those gives the result. CareerMgrInit raises bDbUseCareerTrophyTable and
 * CareerMgrShutdown clears it.
 */
#include "CareerMgr.h"

#include "CareerUpgradeMgr.h"
#include "V3DbStmt.h"
#include "db/dbutil.h"

void CareerMgrInit(void) {
    VDbCompilePerformOp(nullptr, "update 'FNIG' set 'LPMN' = 1 and 'LLPN' = 1\n");
    VDbCompilePerformOp(nullptr, "update 'PMRC' set 'DILP' = \x82\n", -2);
    bDbUseCareerTrophyTable = 1;
}

void CareerMgrShutdown(void) {
    bDbUseCareerTrophyTable = 0;
}

s32 CareerMgrGetPlayerCarId(SeriesE eSeries) {
    // Returned unchanged if the select stores nothing.
    s32 car = -1;
    VDbCompilePerformOp(nullptr, "select 'DIRC' into \x82 from 'SIPC' where 'SRES' = \x82\n", &car,
                        s32(eSeries));
    return car;
}

s32 CareerMgrGetPlayerTeamId(SeriesE) {
    return 0;
}

void CareerMgrGetUpgrades(CareerMgrUpgradesT* pUpgrades, s32 iCarId) {
    const u8 e = u8(CareerUpgradeMgr_GetCarEngineUpgradeStat(iCarId));
    const u8 a = u8(CareerUpgradeMgr_GetCarAeroUpgradeStat(iCarId));
    const u8 s = u8(CareerUpgradeMgr_GetCarSuspensionUpgradeStat(iCarId));
    pUpgrades->fPower = pUpgrades->fFuelEff = f32(e);
    pUpgrades->fDrafting = pUpgrades->fDownforce = f32(a);
    pUpgrades->fTireGrip = pUpgrades->fTireWear = f32(s);
    // Integer division drops the remainder: 50, 60 and 71 give 60.
    pUpgrades->fDurability = f32((s32(e) + s32(a) + s32(s)) / 3);
}

f32 CareerMgrGetPlayerRating(void) {
    CareerMgrUpgradesT u = {};
    CareerMgrGetUpgrades(&u, CareerMgrGetPlayerCarId(GameGetActiveSeries()));
    // The weights add up to 1, so seven equal figures of 60 rate 60.
    return 0.5f * (u.fPower + u.fFuelEff) / 2.0f + 0.3f * (u.fTireGrip + u.fTireWear) / 2.0f +
           0.2f * (u.fDurability + u.fDrafting + u.fDownforce) / 3.0f;
}
