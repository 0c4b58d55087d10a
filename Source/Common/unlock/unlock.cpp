/*
 * Keeps the player's unlocks in the game database, where deleting a lock row opens an item and
 * inserting a trophy row records it. Opening an event can open reverse events too, and earning a
 * trophy can unlock drivers and further trophies, so one call may change several tables. The event
 * manager must exist before reverse events are looked up, and the profile manager before a trophy
 * is recorded.
 */
#include "unlock.h"

#include "V3DbStmt.h"
#include "memorycard/ProfileManager.h"
#include "race/EventManager.h"

bool _StatMgrInit = false;

namespace {

// The forward types with a reverse partner; the showdown pair does not open
// the reverse mode.
const EventTypeE kPairedForward[] = {EVENTTYPE_RACE, EVENTTYPE_BESTLAP, EVENTTYPE_TEAMBESTLAP,
                                     EVENTTYPE_COLLECTION, EVENTTYPE_TIMEDCOLLECTION};

// Uses the event manager without a null check, so it must have been created before any reverse
// query.
EventTypeE ReverseOf(EventTypeE forward) {
    return EventManager::sEventManagerInstance->GetReverseEventFromNormalEvent(forward);
}

// Starts at -1, so a count that was not read stays below both thresholds in UnlockTrophy.
s32 TrophyCount() {
    s32 count = -1;
    VDbCompilePerformOp(nullptr, "select count(*) into \x82 from 'RERT'\n", &count);
    return count;
}

} // namespace

VDbErrorE UnlockAllDrivers(void) {
    return VDbCompilePerformOp(nullptr, "delete from 'RDLU'\n");
}
VDbErrorE UnlockAllTracks(void) {
    return VDbCompilePerformOp(nullptr, "delete from 'DCLU'\n");
}
VDbErrorE UnlockAllEvents(void) {
    return VDbCompilePerformOp(nullptr, "delete from 'VELU'\n");
}

// Deleting a row that is already gone changes nothing, so repeated unlocks are harmless.
VDbErrorE UnlockDriver(s32 driverId) {
    return VDbCompilePerformOp(nullptr, "delete from 'RDLU' where 'DIRD' = \x82\n", driverId);
}

VDbErrorE UnlockTrack(s32 trackId) {
    return VDbCompilePerformOp(nullptr, "delete from 'DCLU' where 'DIRT' = \x82\n", trackId);
}

bool UnlockIsDriverLocked(s32 driverId) {
    return VDbCompilePerformOp(nullptr, "select 'DIRD' from 'RDLU' where 'DIRD' = \x82\n", driverId) !=
           VDB_ERROR_NOROWRESOLVE;
}

bool UnlockIsTrackLocked(s32 trackId) {
    return VDbCompilePerformOp(nullptr, "select 'DIRT' from 'DCLU' where 'DIRT' = \x82\n", trackId) !=
           VDB_ERROR_NOROWRESOLVE;
}

bool UnlockIsEventLocked(EventTypeE eventType) {
    return VDbCompilePerformOp(nullptr, "select 'PTVE' from 'VELU' where 'PTVE' = \x82\n", s32(eventType)) !=
           VDB_ERROR_NOROWRESOLVE;
}

bool UnlockIsReverseLocked(void) {
    // One open partner is enough to end the search; a failed query counts that partner as locked.
    for (EventTypeE forward : kPairedForward)
        if (!UnlockIsEventLocked(ReverseOf(forward))) return false;
    return true;
}

void UnlockEvent(EventTypeE eventType) {
    VDbCompilePerformOp(nullptr, "delete from 'VELU' where 'PTVE' = \x82\n", s32(eventType));
    // Checked after the delete, so opening the first reverse type takes effect in this same call.
    // If race and best lap are open and reverse race is unlocked, reverse best lap opens as well.
    if (UnlockIsReverseLocked()) return;
    for (EventTypeE forward : kPairedForward) {
        if (UnlockIsEventLocked(forward)) continue;
        VDbCompilePerformOp(nullptr, "delete from 'VELU' where 'PTVE' = \x82\n", s32(ReverseOf(forward)));
    }
}

void UnlockTrophy(AchievementE trophyId) {
    s32 shown = -1;
    // Goes on only when the query finds no row. A trophy already held, or a failed query, ends
    // here, which also stops the recursion below.
    if (VDbCompilePerformOp(nullptr, "select 'SMHS' into \x82 from 'RERT' where 'DIIA' = \x81\n", &shown,
                            s32(trophyId)) != VDB_ERROR_NOROWRESOLVE)
        return;
    VDbCompilePerformOp(nullptr, "insert into 'RERT' set 'DIIA' = \x81 and 'SMHS' = 0\n", s32(trophyId));
    // The 43rd trophy unlocks driver 23 and records one more, making 44. The nested call passes
    // this test too, but its own call returns at once because the row exists.
    if (TrophyCount() >= 43) {
        UnlockDriver(23);
        UnlockTrophy(ACHIEVEMENT_UNLOCK_DRIVER_11);
    }
    // Counted afresh, since the step above may have added a row.
    if (TrophyCount() >= 51) {
        UnlockDriver(22);
        UnlockTrophy(ACHIEVEMENT_UNLOCK_DRIVER_10);
    }
    ProfileManager* profiles = ProfileManager::GetInstance();
    // Nested calls store the count as well; the outermost call writes last, with the final number.
    profiles->SetProfileNumTrophies(profiles->GetActiveProfile(), TrophyCount());
}

void StatMgrInit(void) {
    VDbCompilePerformOp(nullptr, "delete from 'TTSR'\n");
    VDbCompilePerformOp(nullptr, "delete from 'SRRD'\n");
    _StatMgrInit = true;
}

void StatMgrShutdown(void) {
    _StatMgrInit = false;
}
