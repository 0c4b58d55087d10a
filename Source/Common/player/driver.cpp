// Drivers: a player's car and skin in the race-entry table, and driver names.
#include <cstring>

#include "V3DbStmt.h"
#include "player/player.h"

// Binds player indices to cars by writing 'DILP' in the 'PMRC' table, and looks up driver ids and
// names. DriverSelect tests the car first, then releases what the player held, then binds the new
// car, so an unknown car leaves the old binding alone.
void DriverSelect(s32 iPlayerIndex, s32 iCarID, s32 iSkinID) {
    if (iCarID >= 0) {
        s32 holder = -1;
        if (VDbCompilePerformOp(nullptr, "select 'DILP' into \x82 from 'PMRC' where 'DIRC' = \x82\n", &holder,
                                iCarID) != VDB_ERROR_NONE) {
            return; // no such car: nothing changes
        }
    }
    // Must run before the new row is bound, or it would release that row too. With a negative
    // iCarID this is the only step, which leaves the player without a car.
    VDbCompilePerformOp(nullptr, "update 'PMRC' set 'DILP' = \x82 where 'DILP' = \x80\n",
                        s32(PLAYER_ID_INVALID), s32(s8(iPlayerIndex)));
    if (iCarID >= 0) {
        VDbCompilePerformOp(nullptr,
                            "update 'PMRC' set 'DILP' = \x80 and 'NTSC' = \x82 where 'DIRC' = \x82\n",
                            s32(s8(iPlayerIndex)), iSkinID, iCarID);
    }
}

void DriverRequest(s32 iPlayerIndex, s32 iCarID, s32 iSkinID) {
    DriverSelect(iPlayerIndex, iCarID, iSkinID);
}

void DriverGetName(s32 iDriverId, char* strFirstName, char* strLastName) {
    // A lookup that writes nothing thus leaves two valid empty strings.
    strFirstName[0] = '\0';
    strLastName[0] = '\0';
    VDbCompilePerformOp(nullptr,
                        "select 'MANF' into \x88 and 'MANL' into \x88 from 'RVRD' where 'DIRD' = \x82\n",
                        strFirstName, strLastName, iDriverId);
}

s32 DriverGetId(s32 iCarId) {
    s32 driver = -1;
    VDbCompilePerformOp(nullptr, "select 'DIRD' into \x82 from 'PMRC' where 'DIRC' = \x82\n", &driver,
                        iCarId);
    return driver;
}
