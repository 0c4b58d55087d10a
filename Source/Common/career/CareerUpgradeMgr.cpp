/*
 * Reads and writes car upgrade state through database statements, keeping no copy of the levels in
 * memory. Car and pit crew levels are read from 'RMTC' by car id, while engine, aero and
 * suspension levels are written to 'SRAC'. Upgrades kept per series live in 'PUCC', where
 * CareerUpgradeMgr_CarSetUpgrade stores the current level that
 * CareerUpgradeMgr_CarGetUpgradePercent later compares with the maximum.
 */
#include "CareerUpgradeMgr.h"

#include "V3DbStmt.h"

u8 bDBPopulated = 0;

s32 CareerUpgradeMgr_GetCarUpgradeStat(s32) {
    return 0;
}
s32 CareerUpgradeMgr_GetPitCrewUpgradeStat(s32) {
    return 0;
}
s32 CareerUpgradeMgr_GetCarEngineUpgradeStat(s32) {
    return 0;
}
s32 CareerUpgradeMgr_GetCarAeroUpgradeStat(s32) {
    return 0;
}
s32 CareerUpgradeMgr_GetCarSuspensionUpgradeStat(s32) {
    return 0;
}

u8 CareerUpgradeMgr_GetCarUpgradeLevel(s32 carId) {
    // Level 1 is the answer if the select stores nothing.
    u8 level = 1;
    VDbCompilePerformOp(nullptr, "select 'PUAC' into \x83 from 'RMTC' where 'DIRC' = \x82\n", &level, carId);
    return level;
}

u8 CareerUpgradeMgr_GetPitCrewUpgradeLevel(s32 carId) {
    u8 level = 1;
    VDbCompilePerformOp(nullptr, "select 'PUCP' into \x83 from 'RMTC' where 'DIRC' = \x82\n", &level, carId);
    return level;
}

void CareerUpgradeMgr_SetCarEngineUpgradeLevel(s32 carId, u8 level) {
    VDbCompilePerformOp(nullptr, "update 'SRAC' set 'LEUC' = \x83 where 'DIRC' = \x82\n", u32(level), carId);
}

void CareerUpgradeMgr_SetCarAeroUpgradeLevel(s32 carId, u8 level) {
    VDbCompilePerformOp(nullptr, "update 'SRAC' set 'LAUC' = \x83 where 'DIRC' = \x82\n", u32(level), carId);
}

void CareerUpgradeMgr_SetCarSuspensionUpgradeLevel(s32 carId, u8 level) {
    VDbCompilePerformOp(nullptr, "update 'SRAC' set 'LSUC' = \x83 where 'DIRC' = \x82\n", u32(level), carId);
}

void CareerUpgradeMgr_CarSetUpgrade(SeriesE eSeries, CarUpgradeE eUpgrade, int level) {
    VDbCompilePerformOp(nullptr, "update 'PUCC' set 'CVUC' = \x80 where 'SRES' = \x80 and 'TUUC' = \x80\n",
                        level, s32(eSeries), s32(eUpgrade));
}

// Returns a fraction, not a figure out of 100: level 3 of 5 gives 0.6. The select runs before
// maximum is tested, so a failed look-up or a zero maximum gives 0 and never divides.
f32 CareerUpgradeMgr_CarGetUpgradePercent(SeriesE eSeries, CarUpgradeE eUpgrade) {
    s8 current = 0, maximum = 0;
    if (VDbCompilePerformOp(
            nullptr,
            "select 'CVUC' into \x80 and 'MLUC' into \x80 from 'PUCC' where 'SRES' = \x80 and 'TUUC' = "
            "\x80\n",
            &current, &maximum, s32(eSeries), s32(eUpgrade)) != VDB_ERROR_NONE ||
        maximum == 0)
        return 0.0f;
    return f32(current) / f32(maximum);
}

namespace {

// The percentage is matched by equality, so it must be one the table has a row for. The active
// series also picks the row, so the same attribute can differ between series.
f32 UpgradeEffect(u32 percent, CarAttributesE eAttribute) {
    f32 effect = 0.0f;
    VDbCompilePerformOp(
        nullptr,
        "select 'FEUC' into \x86 from 'TTAC' where 'GPUC' = \x83 and 'RTAC' = \x83 and 'SRES' = \x83\n",
        &effect, percent, u32(eAttribute), u32(GameGetActiveSeries()));
    return effect;
}

} // namespace

// The minimum is the row for 50 percent, not for 0; the maximum is the row for 100.
f32 CareerUpgradeMgr_GetMinUpgradeEffect(CarAttributesE eAttribute) {
    return UpgradeEffect(50, eAttribute);
}
f32 CareerUpgradeMgr_GetMaxUpgradeEffect(CarAttributesE eAttribute) {
    return UpgradeEffect(100, eAttribute);
}
void CareerUpgradeMgr_SetDBPopulatedFlag(u8 flag) {
    bDBPopulated = flag;
}
