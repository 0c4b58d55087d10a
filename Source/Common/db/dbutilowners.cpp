// Track owners by event type, and the controller settings of the profile.
#include "db/dbutil.h"

#include "Mem.h"
#include "V3DbStmt.h"
#include "VDbIO.h"
#include "championship/championship.h"
#include "input/rumble.h"
#include "race/EventManager.h"

// Finds the two drivers who own a track. During a championship they are the rival team's pair;
// otherwise the current event type decides between stored owners and the holder of the best
// record. Both references are outputs the caller presets, since some paths leave them unwritten.
void DbUtilGetOwnersForTrack(s32 trackId, s32& primaryOwnerDriverId, s32& secondaryOwnerDriverId) {
    if (flowManager.IsGroupStarted(FLOW_GROUP_CHAMPIONSHIP)) {
        const s32 team = ChampionshipGetRivalTeam();
        // Must come before the team-mate look-up, which excludes the driver found here.
        VDbCompilePerformOp(nullptr, "select 'DIRD' into \x82 from 'MAET' where 'DIMT' = \x82\n",
                            &primaryOwnerDriverId, team);
        secondaryOwnerDriverId = _DbUtilTeammateInTeam(team, primaryOwnerDriverId);
        return;
    }
    s32 skill = -1;
    VDbCompilePerformOp(nullptr, "select 'FIDS' into \x82 from 'PPGS'\n", &skill);
    const EventManager* events = EventManager::sEventManagerInstance;
    // Without an event manager the type is invalid, and the switch leaves both owners as the
    // caller set them.
    const EventTypeE eventType = events ? events->mEventType : EVENTTYPE_INVALID;
    switch (eventType) {
    case EVENTTYPE_RACE:
    case EVENTTYPE_RACE_REVERSE:
        // With no row for the track, the caller's values stay.
        VDbCompilePerformOp(nullptr,
                            "select 'NWOP' into \x82 and 'NWOS' into \x82 from 'NWOT' where 'DIRT' = \x83\n",
                            &primaryOwnerDriverId, &secondaryOwnerDriverId, u32(u8(trackId)));
        break;
    case EVENTTYPE_BESTLAP:
    case EVENTTYPE_BESTLAP_REVERSE:
    case EVENTTYPE_COLLECTION:
    case EVENTTYPE_COLLECTION_REVERSE:
    case EVENTTYPE_TIMEDCOLLECTION:
    case EVENTTYPE_TIMEDCOLLECTION_REVERSE: {
        const s32 winner =
            DbUtilGetHighestScoreForEvent(SkillLevelE(skill), eventType, trackId, false, nullptr);
        // These records belong to one driver, who fills both places.
        primaryOwnerDriverId = winner;
        secondaryOwnerDriverId = winner;
        break;
    }
    case EVENTTYPE_TEAMBESTLAP:
    case EVENTTYPE_TEAMBESTLAP_REVERSE: {
        const s32 winner =
            DbUtilGetHighestScoreForEvent(SkillLevelE(skill), eventType, trackId, false, nullptr);
        primaryOwnerDriverId = winner;
        // A team record names one driver; the second owner comes from his team.
        secondaryOwnerDriverId = DbUtilGetDefaultTeammate(winner);
        break;
    }
    default:
        break;
    }
}

void DbUtilsRefreshControllerSettings(void) {
    u8 rumble = 1; // the rumble module's start value: on
    VDbCompilePerformOp(nullptr, "select 'BIVS' into \x83 from 'NOCC'\n", &rumble);
    // Only a stored 1 enables rumble; any other value turns it off.
    RumbleEnableWiredPadRumble(rumble == 1 ? 1 : 0);
}
