// The created driver's gear reset.
#include "createadriver/CreateADriver.h"

#include "FlowMan.h"
#include "V3DbStmt.h"
#include "nflowman/gsflowman.h"

// Resets a series' gear in the database and repeats the same values in the cached record in use,
// so the two have to change together.
CADInfoT _CAD_Info[2] = {};

void CreateADriverGearClearSeries(SeriesE series) {
    // The series number is the value of three columns and the row's key, hence four arguments.
    VDbCompilePerformOp(
        nullptr,
        "update 'GDAC' set 'CDAC' = \x82 and 'THDC' = 3 and 'DHDC' = \x82 and 'DDAC' = \x82 and "
        "'GSDC' = 0 where 'SRES' = \x82\n",
        s32(series), s32(series), s32(series), s32(series));
    CADInfoT& info = _CAD_Info[flowManager.IsGroupStarted(FLOW_GROUP_CAREER) ? 1 : 0];
    info.uHairColor = u8(series);
    info.uHelmetType = 3;
    info.uHelmetDesign = u8(series);
    info.uDriverSuit = u8(series);
    info.uSunglasses = 0;
}
