// Track properties loaded from the game database for the race's track.
#include <cstring>

#include "V3Db.h"
#include "V3DbStmt.h"
#include "track/ptrack.h"

// Runs in three dependent stages: the main row of the race's track, then the queries that add pole
// time and speech id, then the pit defaults worked out from what was read. Most accessors of the
// track read the result from _trackInfo.
void TrackInit(void) {
    InternalTrackT& t = _trackInfo;
    // The object file name column is wider than the game's buffer: read it
    // whole, keep what fits.
    char objFile[128] = {};
    // Read through a plain s32 and cast afterwards, so the query writes to an integer of known
    // width and not to the enum field.
    s32 trackType = TRACKTYPE_INVALID;
    // The output pointers are matched to the 'into' markers by position, so a column added or
    // moved here needs the same change in the argument list.
    VDbCompilePerformOp(
        nullptr,
        "select 'KCRT'.'LPRT' into \x83 and 'KCRT'.'KLCT' into \x83 and 'KCRT'.'TINT' into \x83 and "
        "'KCRT'.'EPNH' into \x83 and 'KCRT'.'PIOR' into \x83 and 'KCRT'.'PITR' into \x83 and "
        "'KCRT'.'WORP' into \x83 and 'KCRT'.'WTRP' into \x83 and 'KCRT'.'1PNT' into \x82 and "
        "'KCRT'.'PUFT' into \x82 and 'KCRT'.'DIRT' into \x83 and 'KCRT'.'DHPT' into \x83 and "
        "'KCRT'.'PYTT' into \x82 and 'KCRT'.'PTST' into \x83 and 'KCRT'.'NELT' into \x86 and "
        "'KCRT'.'PLCT' into \x80 and 'KCRT'.'MFTT' into \x86 and 'KCRT'.'FODQ' into \x86 and "
        "'KCRT'.'OSQT' into \x86 and 'KCRT'.'1TPE' into \x82 and 'KCRT'.'2TPE' into \x82 and "
        "'KCRT'.'OMGT' into \x88 from 'KCRT' inner join 'FNIG' on 'KCRT'.'DIRT' = 'FNIG'.'DIRT'\n",
        &t.bHasRestrictor, &t.bIsClockwise, &t.bIsNight, &t.bHasNarrowPitEntrance, &t.bHasInsidePits[0],
        &t.bHasInsidePits[1], &t.bPitHasFreeWall[0], &t.bPitHasFreeWall[1], &t.numPitsOnFirstRow,
        &t.firstUserPitStall, &t.trackId, &t.trackPhysicalId, &trackType, &t.trackSubtype, &t.trackLength,
        &t.cautionLaps, &t.fTwoTirePitFreqMod, &t.fQualifyDistOffset, &t.fQualifySpeedOffset,
        &t.iNumPitStallsNearPitRoadEntrance[0], &t.iNumPitStallsNearPitRoadEntrance[1], objFile);
    t.trackType = TrackTypeE(trackType);
    // Copies one byte less than the field holds; the terminator set next ends a name that was cut
    // short.
    std::memcpy(t.sGameObjFileName, objFile, sizeof(t.sGameObjFileName) - 1);
    t.sGameObjFileName[sizeof(t.sGameObjFileName) - 1] = '\0';
    // Needs trackPhysicalId from the first query, so it cannot move above it.
    VDbCompilePerformOp(nullptr, "select 'MITP' into \x86 from 'GSQD' where 'DHPT' = \x83\n", &t.poleTime,
                        u32(t.trackPhysicalId));
    // An offset of 30 becomes 44.
    t.fQualifySpeedOffset *= 1.4666667f; // miles per hour to feet per second
    VDbCompilePerformOp(nullptr,
                        "select 'DUAT'.'DIST' into \x81 from 'DUAT' inner join 'FNIG' on 'DUAT'.'DIRT' = "
                        "'FNIG'.'DIRT'\n",
                        &t.trackSpeechId);
    // A zero count means the database gives none, and 4 is used. The second row gets this default
    // only when the first row has fewer than 13 stalls; otherwise its zero stays.
    if (t.iNumPitStallsNearPitRoadEntrance[0] == 0) t.iNumPitStallsNearPitRoadEntrance[0] = 4;
    if (t.iNumPitStallsNearPitRoadEntrance[1] == 0 && t.numPitsOnFirstRow < 13)
        t.iNumPitStallsNearPitRoadEntrance[1] = 4;
    // With 10 stalls on the first row the index is 10; with 13 it is 12, one less than the count.
    // The second row's index is fixed at 12.
    t.iPitStallIndexAtPitRoadEntrance[0] =
        t.numPitsOnFirstRow < 13 ? t.numPitsOnFirstRow : t.numPitsOnFirstRow - 1;
    t.iPitStallIndexAtPitRoadEntrance[1] = 12;
    t.bInitialized = 1;
}
