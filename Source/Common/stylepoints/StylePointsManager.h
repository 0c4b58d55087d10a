// The achievement manager: achievements completed in a race wait in a
// pending list written out when the race's style-point monitor stops; those
// completed in the front end are written at once.
#pragma once

#include "stylepoints/achievements.h"
#include "types.h"

enum : s32 { STYLEPOINTS_MAX_PENDING = 60, SKILLCLASS_COUNT = 6, SKILLCLASS_LEVELS = 12 };

class StylePointsManagerC {
  public:
    static StylePointsManagerC* s_pInstance;
    static StylePointsManagerC* Create();
    static void Destroy();

    void ResetAchievementsLog();
    void LogAchievements();
    void SetAchievementCompleted(AchievementE iAchievementID);
    bool TrophyHasBeenAchieved(AchievementE iAchievementID);
    // Records the ownership achievement of the race's track when its four
    // record goals are all beaten.
    void CheckForCompletedTasks();
    // The highest level over the six skill classes, 0..12.
    s32 GetMaxSkillClassLevel();

    u8 m_bPlayerLeadingLastLap = 0;
    s32 m_iNumAlliesPreRace = 0;
    s32 m_iNumGrudgesPreRace = 0;
    s32 m_iPreRaceHVPoints = 0;
    u8 m_bPreRaceStatsValid = 0;
    s32 m_iLastRaceStylePoints[SKILLCLASS_COUNT] = {};
    f32 m_fLastRaceStylePointsMultipliers[SKILLCLASS_COUNT] = {};
    s32 m_iNumNewAchievements = 0;
    s16 m_aiNewAchievementIDs[STYLEPOINTS_MAX_PENDING] = {};
    s32 m_iPreRacePrestigePoints = 0;
    f32 m_fLongestDraft = 0.0f;
    f32 m_fLongestIntimidate = 0.0f;

  private:
    void _recordAchievement(AchievementE id);
    static bool _hasBeatenBestLapType(s32 iTrackId, u32 bestLapTable, u32 bestLapHistoricalTable);
    static bool _hasBeatenCollectionType(s32 iTrackId, u32 cpuTable, u32 playerTable);
};

// Points needed for levels 1..12 of each skill class, in class order.
extern const s32 m_aSkillClassLevels_FrontRunning[SKILLCLASS_LEVELS];
extern const s32 m_aSkillClassLevels_OnTheCharge[SKILLCLASS_LEVELS];
extern const s32 m_aSkillClassLevels_RaceStrategy[SKILLCLASS_LEVELS];
extern const s32* const m_aSkillClassLevelArrays[SKILLCLASS_COUNT];
