/*
 * Records achievements, checks whether a track's records have been beaten and turns skill points
 * into levels, all by way of database statements. An achievement enters through
 * SetAchievementCompleted or CheckForCompletedTasks and waits in a fixed-size queue inside the
 * single manager object. LogAchievements empties that queue into completion counts and trophies.
 * In the front end this happens as soon as an achievement is recorded; elsewhere the ids wait
 * until LogAchievements runs. Create has to come first, since SetAchievementCompleted does nothing
 * without the object.
 */
#include "StylePointsManager.h"

#include "V3DbStmt.h"
#include "gamemanager/GameManager.h"
#include "memorycard/ProfileManager.h"
#include "nflowman/gsflowman.h"
#include "race/track.h"
#include "unlock/unlock.h"

StylePointsManagerC* StylePointsManagerC::s_pInstance = nullptr;

// Point totals at which each level is reached. Each table must stay in rising order, because
// GetMaxSkillClassLevel stops at the first total not reached.
const s32 m_aSkillClassLevels_FrontRunning[SKILLCLASS_LEVELS] = {
    3600, 8400, 15400, 24400, 35600, 49200, 65400, 84400, 106400, 131600, 164100, 206100};
const s32 m_aSkillClassLevels_OnTheCharge[SKILLCLASS_LEVELS] = {
    4320, 10560, 18960, 29760, 43200, 59520, 78960, 101760, 128160, 158400, 197400, 247800};
const s32 m_aSkillClassLevels_RaceStrategy[SKILLCLASS_LEVELS] = {1080,  2640,  4740,  7440,  10800, 14880,
                                                                 19740, 25440, 32040, 39600, 49350, 61950};
// Indexed by skill class, in the same order as the statements in GetMaxSkillClassLevel; change
// both together.
const s32* const m_aSkillClassLevelArrays[SKILLCLASS_COUNT] = {
    m_aSkillClassLevels_FrontRunning, m_aSkillClassLevels_OnTheCharge,  m_aSkillClassLevels_RaceStrategy,
    m_aSkillClassLevels_FrontRunning, m_aSkillClassLevels_FrontRunning, m_aSkillClassLevels_FrontRunning};

namespace {

// Table references as the statements take them: the first character in the
// most significant byte.
constexpr u32 Ref(const char (&code)[5]) {
    // "MTLB" becomes 0x4D544C42. The cast to u8 keeps a character above 0x7F from spreading its
    // sign into the higher bytes, and the array size admits only four-character literals.
    return (u32(u8(code[0])) << 24) | (u32(u8(code[1])) << 16) | (u32(u8(code[2])) << 8) | u32(u8(code[3]));
}

bool InFrontEnd() {
    return flowManager.IsGroupStarted(FLOW_GROUP_INTERFACE) &&
           flowManager.GetActiveStage(FLOW_GROUP_INTERFACE) == FLOW_STAGE_INTERFACE_FRONTEND;
}

} // namespace

StylePointsManagerC* StylePointsManagerC::Create() {
    if (!s_pInstance) s_pInstance = new StylePointsManagerC();
    return s_pInstance;
}

void StylePointsManagerC::Destroy() {
    delete s_pInstance;
    s_pInstance = nullptr;
}

// Ids still waiting in the queue are dropped here without being logged.
void StylePointsManagerC::ResetAchievementsLog() {
    m_iNumNewAchievements = 0;
    m_iNumAlliesPreRace = 0;
    m_iNumGrudgesPreRace = 0;
    m_iPreRaceHVPoints = 0;
    m_bPreRaceStatsValid = 0;
    m_iPreRacePrestigePoints = 0;
    m_fLongestDraft = 0.0f;
    m_fLongestIntimidate = 0.0f;
}

void StylePointsManagerC::LogAchievements() {
    s16 ids[STYLEPOINTS_MAX_PENDING];
    const s32 count = m_iNumNewAchievements;
    // The queue is copied and emptied before any id is handled, so an achievement recorded while
    // the loop runs enters a fresh queue and the ids in hand are not logged twice.
    for (s32 i = 0; i < count; ++i)
        ids[i] = m_aiNewAchievementIDs[i];
    m_iNumNewAchievements = 0;
    for (s32 i = 0; i < count; ++i) {
        const s32 id = ids[i];
        s32 completed = -1;
        VDbCompilePerformOp(nullptr, "select 'CATS' into \x82 from 'AKTS' where 'IITS' = \x81\n", &completed,
                            id);
        // Each completion adds one, so a count of 2 becomes 3.
        VDbCompilePerformOp(nullptr, "update 'AKTS' set 'CATS' = \x82 where 'IITS' = \x81\n", completed + 1,
                            id);
        s32 shown = -1;
        // The trophy is unlocked only while 'RERT' has no row for this id, so repeating an
        // achievement raises its count without unlocking again.
        if (VDbCompilePerformOp(nullptr, "select 'SMHS' into \x82 from 'RERT' where 'DIIA' = \x81\n", &shown,
                                id) == VDB_ERROR_NOROWRESOLVE &&
            s_pInstance)
            UnlockTrophy(AchievementE(id));
        ProfileManager* profiles = ProfileManager::GetInstance();
        if (profiles->IsSavingEnabled()) {
            // Counted after the unlock so that the profile's number takes in a row added by it.
            s32 trophies = -1;
            VDbCompilePerformOp(nullptr, "select count(*) into \x82 from 'RERT'\n", &trophies);
            profiles->SetProfileNumTrophies(profiles->GetActiveProfile(), trophies);
        }
    }
}

void StylePointsManagerC::_recordAchievement(AchievementE id) {
    // With the queue full, a further id is dropped.
    if (m_iNumNewAchievements >= STYLEPOINTS_MAX_PENDING) return;
    if (!InFrontEnd()) {
        // Outside the front end an id is only queued, and in an online game it is not recorded at
        // all.
        if (!GameIsOnline()) m_aiNewAchievementIDs[m_iNumNewAchievements++] = s16(id);
        return;
    }
    m_aiNewAchievementIDs[m_iNumNewAchievements++] = s16(id);
    LogAchievements();
}

void StylePointsManagerC::SetAchievementCompleted(AchievementE iAchievementID) {
    if (s_pInstance) s_pInstance->_recordAchievement(iAchievementID);
}

// Only the presence of a row matters; the value read into shown is ignored.
bool StylePointsManagerC::TrophyHasBeenAchieved(AchievementE iAchievementID) {
    s32 shown = -1;
    return VDbCompilePerformOp(nullptr, "select 'SMHS' into \x82 from 'RERT' where 'DIIA' = \x81\n", &shown,
                               s32(iAchievementID)) != VDB_ERROR_NOROWRESOLVE;
}

bool StylePointsManagerC::_hasBeatenBestLapType(s32 iTrackId, u32 bestLapTable, u32 bestLapHistoricalTable) {
    bool forward = false, reverse = false;
    for (s32 level = 0; level < 3; ++level) {
        s32 fwdTarget = -1, revTarget = -1, fwdBest = -1, revBest = -1;
        VDbCompilePerformOp(
            nullptr,
            "select 'TPAL' into \x82 from \x8c where 'DHPT' = \x83 and 'SRVR' = 0 and 'FIDS' = \x82\n",
            &fwdTarget, bestLapHistoricalTable, iTrackId, level);
        VDbCompilePerformOp(
            nullptr,
            "select 'TPAL' into \x82 from \x8c where 'DHPT' = \x83 and 'SRVR' = 1 and 'FIDS' = \x82\n",
            &revTarget, bestLapHistoricalTable, iTrackId, level);
        const VDbErrorE fwdErr = VDbCompilePerformOp(
            nullptr,
            "select min('TPAL') into \x82 from \x8c where 'DHPT' = \x83 and 'SRVR' = 0 and 'FIDS' = \x82\n",
            &fwdBest, bestLapTable, iTrackId, level);
        const VDbErrorE revErr = VDbCompilePerformOp(
            nullptr,
            "select min('TPAL') into \x82 from \x8c where 'DHPT' = \x83 and 'SRVR' = 1 and 'FIDS' = \x82\n",
            &revBest, bestLapTable, iTrackId, level);
        // Lower is better and a tie counts. Without the error test, a missing player time could
        // leave fwdBest at -1 and pass as a very fast lap.
        if (fwdErr != VDB_ERROR_NOROWRESOLVE && fwdBest <= fwdTarget) forward = true;
        if (revErr != VDB_ERROR_NOROWRESOLVE && revBest <= revTarget) reverse = true;
    }
    // Both directions are needed, but they may be won at different levels: forward at level 0 and
    // reverse at level 2 is enough.
    return forward && reverse;
}

bool StylePointsManagerC::_hasBeatenCollectionType(s32 iTrackId, u32 cpuTable, u32 playerTable) {
    bool forward = false, reverse = false;
    for (s32 level = 0; level < 3; ++level) {
        s32 cpuFwd = 0, playerFwd = 0, cpuRev = 0, playerRev = 0;
        const char* fwd =
            "select max('ERCS') into \x82 from \x8c where 'DHPT' = \x82 and 'SRVR' = 0 and 'FIDS' = \x82\n";
        const char* rev =
            "select max('ERCS') into \x82 from \x8c where 'DHPT' = \x82 and 'SRVR' = 1 and 'FIDS' = \x82\n";
        VDbCompilePerformOp(nullptr, fwd, &cpuFwd, cpuTable, iTrackId, level);
        VDbCompilePerformOp(nullptr, fwd, &playerFwd, playerTable, iTrackId, level);
        VDbCompilePerformOp(nullptr, rev, &cpuRev, cpuTable, iTrackId, level);
        VDbCompilePerformOp(nullptr, rev, &playerRev, playerTable, iTrackId, level);
        // Here the higher score wins, and an equal one counts as beaten.
        if (playerFwd >= cpuFwd) forward = true;
        if (playerRev >= cpuRev) reverse = true;
    }
    return forward && reverse;
}

void StylePointsManagerC::CheckForCompletedTasks() {
    const s32 track = TrackGetTrackID() & 0xFF;
    // All four comparisons must hold, and the first that fails skips the rest. The id is the track
    // number added to a base, so track numbers and these achievement ids must run in the same
    // order.
    if (_hasBeatenBestLapType(track, Ref("MTLB"), Ref("SHLB")) &&
        _hasBeatenBestLapType(track, Ref("TLBT"), Ref("SHBT")) &&
        _hasBeatenCollectionType(track, Ref("CSLC"), Ref("LPSC")) &&
        _hasBeatenCollectionType(track, Ref("SCDT"), Ref("PCDT")))
        _recordAchievement(AchievementE(track + ACHIEVEMENT_OWN_VESPARO));
    // Cleared whether or not the achievement was earned.
    m_bPreRaceStatsValid = 0;
}

s32 StylePointsManagerC::GetMaxSkillClassLevel() {
    const char* statements[SKILLCLASS_COUNT] = {
        "select 'FPTS' into \x82 from 'AAPS'\n", "select 'OPTS' into \x82 from 'AAPS'\n",
        "select 'RPTS' into \x82 from 'AAPS'\n", "select 'EPTS' into \x82 from 'AAPS'\n",
        "select 'CPTS' into \x82 from 'AAPS'\n", "select 'PPTS' into \x82 from 'AAPS'\n"};
    s32 best = 0;
    for (s32 c = 0; c < SKILLCLASS_COUNT; ++c) {
        s32 points = 0;
        VDbCompilePerformOp(nullptr, statements[c], &points);
        s32 level = 0;
        // Counts the totals reached, testing the bound before reading the table. With 9000 points
        // in the first class, 3600 and 8400 are reached but 15400 is not, so the level is 2; below
        // 3600 it is 0.
        while (level < SKILLCLASS_LEVELS && points >= m_aSkillClassLevelArrays[c][level])
            ++level;
        if (level > best) best = level;
    }
    return best;
}
