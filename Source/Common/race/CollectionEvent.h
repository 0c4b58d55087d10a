// The collection event: each player drives one lap against a time limit and
// collects stars; the timed variant derives. High scores per track,
// direction and difficulty are kept in the database; the leaderboard at the
// end mixes them with the players' results.
#pragma once

#include "race/EventManager.h"
#include "race/eventrules.h"

// One leaderboard row.
struct CollectionPlace {
    s32 driverId;
    s32 numberOfItemsCollected; // the score
    s32 playerId; // 0-3 a player of this race, 4 a CPU or rival row, 5 a stored player row, -2 empty
    u8 bFinished;
    u8 bQualified;
};

class CollectionEvent : public BaseEvent {
  public:
    static constexpr const char* ITEMS_COLLECTED_POST_RACE_STRING = "stars";

    ~CollectionEvent() override;
    void InitUI() override;
    void Reset() override;
    void PerFrameProcess(Car_t* car) override;
    void PerLapProcess(Car_t* car) override;
    CarPlaceCompareT GetComparator() override;
    void GetPostRaceResultString(Car_t* car, char* buf) override;
    u8 IsWinner(Car_t* car) override;
    f32 GetTimeLimit() override;
    Car_t* GetLeadingCar() override;
    void GenerateLeaderboard() override;
    s32 GetNumLeaderboardRows() override;
    // Returns the next free leaderboard index.
    virtual s32 AddToDbLeaderboardFromTable(u32 table, s32 index, s32 playerId);
    virtual void EndRace(Car_t* car);
    virtual void UpdateDatabase();

    // The best stored score and its holder by type; score and driver are
    // in-out, the caller presets score; equal scores go to the later table.
    static void GetTopScoreByType(ScoreTypeE type, s32 track, u8 reverse, SkillLevelE difficulty, s32& score,
                                  s32& driver);

    // The leaderboard in place order (from 0); a place out of range or
    // before any leaderboard answers as an empty row.
    static s32 GetDriverIdInPlace(s32 place);
    static s32 GetDriverScoreInPlace(s32 place);
    static s32 GetDriverPlayerInPlace(s32 place);
    static u8 GetDriverFinishedInPlace(s32 place);
    static u8 GetDriverQualifiedInPlace(s32 place);

    static CollectionPlace sCarPositions[EVENT_LEADERBOARD_PLACES];
    static CollectionPlace* sCarPointers[EVENT_LEADERBOARD_PLACES];
    // Per player: the run ended by completing it.
    static u8 bPlayerFinished[MAX_PLAYERS];
    // What a player must score to win before the leaderboard exists.
    static s32 mScoreToBeat;

    u8 bLeaderboardGenerated = 0;
    f32 mTimeLimit = 0.0f;
    s32 mNumLeaderboardRows = 0;

  protected:
    // The CPU and player score tables of a variant.
    struct Tables {
        u32 cpu;
        u32 player;
    };
    static const Tables kCollectionTables;
    static const Tables kTimedTables;

    static void ResetScoreToBeat(const Tables& tables);
    static void TopScoreByType(const Tables& tables, ScoreTypeE type, s32 track, u8 reverse,
                               SkillLevelE difficulty, s32& score, s32& driver);
    // Ends the car's run once the limit (seconds from the race start) is up.
    void CheckTimeLimit(Car_t* car, f32 limit);
    // The run's end: race completed, post-race; a local player's car gets its
    // finish time and goes to the AI.
    static void CloseRun(Car_t* car, bool keepLine);
    void BuildLeaderboard(const Tables& tables, bool timed);
    static void StoreScores(const Tables& tables, bool timed);
    // The players' car with the highest score (timed: distance), lower index on ties.
    static Car_t* LeadingPlayer(bool timed);
};

// Run over before not run; then the greater star count.
s32 _CarPlaceCompareCollectionEvent(const void* a, const void* b);
s32 _CarPlaceCompareTimedCollectionEvent(const void* a, const void* b);
// Finished before unfinished; never 0.
s32 _CollectionPlaceCompareCollectionEvent(const void* a, const void* b);
s32 _CollectionPlaceCompareTimedCollectionEvent(const void* a, const void* b);
