// Share-draft mode: when it is on, its constants from the sample database,
// each player's draft car, the end of a session without a partner, shutdown.
#include <gtest/gtest.h>

#include "cars/car.h"
#include "gamemanager/GameManager.h"
#include "race/EventManager.h"
#include "race/racestate.h"
#include "race/sharedraft.h"
#include "support.h"

namespace {

class ShareDraftTest : public testing::Test {
  protected:
    // The race and event types are written after the field is built and before ShareDraftInit,
    // which decides from them whether the mode is on. Player ids run from 0, so player p drives
    // car p in these tests.
    void Begin(RSRaceTypeE race, EventTypeE event, s32 players = 2) {
        std::vector<s8> ids;
        for (s32 p = 0; p < players; p++)
            ids.push_back(s8(p));
        evtest::BeginField(4, ids);
        _rsRaceState.raceType = race;
        EventManager::sEventManagerInstance->SetEventType(event);
        ShareDraftInit();
    }
    // Share-draft is shut down while the race still exists, because its player records hold
    // pointers into the cars.
    void TearDown() override {
        ShareDraftShutdown();
        rmh::End();
    }
};

TEST_F(ShareDraftTest, OnInRacesAndPracticesOutsideBestLap) {
    struct Case {
        RSRaceTypeE race;
        EventTypeE event;
        bool on;
    } cases[] = {
        {RS_RACETYPE_RACE, EVENTTYPE_RACE, true},
        {RS_RACETYPE_PRACTICE, EVENTTYPE_RACE_REVERSE, true},
        {RS_RACETYPE_QUELLMOOR, EVENTTYPE_COLLECTION, true},
        {RS_RACETYPE_RACE, EVENTTYPE_TEAMBESTLAP, true},
        {RS_RACETYPE_RACE, EVENTTYPE_BESTLAP, false},
        {RS_RACETYPE_PRACTICE, EVENTTYPE_BESTLAP_REVERSE, false},
        {RS_RACETYPE_DEMO, EVENTTYPE_RACE, false},
        {RS_RACETYPE_SPEEDZONE, EVENTTYPE_RACE, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "race type " << c.race << ", event " << c.event);
        Begin(c.race, c.event);
        EXPECT_EQ(_ShareDraft_ModuleData.bInit, c.on);
        EXPECT_EQ(_ShareDraft_pPlayerStatus != nullptr, c.on);
        // The physics names the draft car by index, and the update turns it into a pointer. With
        // the mode off the update is still called, though there is no player array then.
        cars[0].pPhysics->iDraftCarIndex = 2;
        ShareDraftUpdate();
        if (c.on) {
            EXPECT_EQ(_ShareDraft_ModuleData.iNumPlayers, 2);
            EXPECT_EQ(_ShareDraft_pPlayerStatus[0].pDraftCar, &cars[2]);
        }
        // Having a car to draft does not start a session, so the mode is none in the rows that are
        // on as well.
        EXPECT_EQ(ShareDraftMode(0), SHARE_DRAFT_MODE_NONE);
        // Called by hand to close each case; the Begin after the loop gives the fixture's own
        // TearDown a race to close.
        TearDown();
    }
    Begin(RS_RACETYPE_RACE, EVENTTYPE_RACE);
}

TEST_F(ShareDraftTest, ConstantsBySampleRows) {
    struct Case {
        u8 raceLength;
        SkillLevelE difficulty;
        f32 minDraft;
        u8 maxPoints;
        f32 changeRate;
        u8 lossPoints;
        f32 lossChangeRate, dropLossPct;
    } cases[] = {
        {4, SKILLLEVEL_ROOKIE, 0.4f, 1, 2.0f, 1, 4.0f, 0.25f},
        {25, SKILLLEVEL_LEGEND, 0.5f, 2, 4.0f, 3, 2.0f, 0.75f},
        {100, SKILLLEVEL_VETERAN, 0.55f, 3, 6.0f, 2, 3.0f, 0.5f},
    };
    // Race length and difficulty must be in place before Begin, since ShareDraftInit looks up the
    // constants during that call.
    for (const Case& c : cases) {
        SCOPED_TRACE(s32(c.raceLength));
        _gmData.raceLength = c.raceLength;
        _gmData.difficulty = c.difficulty;
        Begin(RS_RACETYPE_RACE, EVENTTYPE_RACE);
        const ShareDraftInfo_t& m = _ShareDraft_ModuleData;
        EXPECT_FLOAT_EQ(m.fMinDraft, c.minDraft);
        EXPECT_EQ(m.uMaxPoints, c.maxPoints);
        EXPECT_FLOAT_EQ(m.fChangeRate, c.changeRate);
        EXPECT_EQ(m.uLossPoints, c.lossPoints);
        EXPECT_FLOAT_EQ(m.fLossChangeRate, c.lossChangeRate);
        EXPECT_FLOAT_EQ(m.fDropLossPct, c.dropLossPct);
        EXPECT_EQ(m.pRespectCurve, _ShareDraft_RespectCurve);
        EXPECT_EQ(m.uNumRespEntries, 10);
        EXPECT_EQ(m.fRespectTweak, 1.0f);
        EXPECT_EQ(m.fDraftTweak, 1.0f);
        // The timer rests at -1, not 0; the average draft below uses the same idle value.
        EXPECT_EQ(_ShareDraft__fDraftTimer, -1.0f);
        for (s32 p = 0; p < 2; p++) {
            const ShareDraftPlayerStatus_t& s = _ShareDraft_pPlayerStatus[p];
            EXPECT_EQ(s.eMode, SHARE_DRAFT_MODE_NONE);
            EXPECT_EQ(s.pDraftCar, nullptr);
            EXPECT_EQ(s.pLockedCar, nullptr);
            EXPECT_EQ(s.fAvgDraft, -1.0f);
            EXPECT_EQ(s.iHeroVillainLevel, 3);
        }
        TearDown();
    }
    // Constants set from outside are left as they are.
    _ShareDraft_bUseExternalBonusParams = 1;
    // 9.0 is in none of the rows above, so finding it after Begin proves the lookup was skipped.
    // It is set after the last TearDown, so no shutdown comes between it and the init.
    _ShareDraft_ModuleData.fMinDraft = 9.0f;
    Begin(RS_RACETYPE_RACE, EVENTTYPE_RACE);
    EXPECT_EQ(_ShareDraft_ModuleData.fMinDraft, 9.0f);
}

TEST_F(ShareDraftTest, DraftCarFollowedToNull) {
    Begin(RS_RACETYPE_RACE, EVENTTYPE_RACE);
    // Each update reads the index afresh. Index 1 is the player's own car and is followed like the
    // others, while -1 must clear the pointer left by the step before.
    for (s8 index : {3, 1, -1}) {
        cars[1].pPhysics->iDraftCarIndex = index;
        ShareDraftUpdate();
        EXPECT_EQ(_ShareDraft_pPlayerStatus[1].pDraftCar, index < 0 ? nullptr : &cars[index]) << s32(index);
    }
}

TEST_F(ShareDraftTest, EndWithoutPartnerAndShutdown) {
    Begin(RS_RACETYPE_RACE, EVENTTYPE_RACE);
    // Only the draft car is filled in; pLockedCar is still null from the init. Ending the session
    // in that state must leave the car, the average and the timer as they are, which is why all
    // three get values unlike their starting ones.
    _ShareDraft_pPlayerStatus[0].pDraftCar = &cars[2];
    _ShareDraft_pPlayerStatus[0].fAvgDraft = 0.5f;
    _ShareDraft__fDraftTimer = 2.0f;
    ShareDraftEnd(0);
    EXPECT_EQ(_ShareDraft_pPlayerStatus[0].pDraftCar, &cars[2]);
    EXPECT_EQ(_ShareDraft_pPlayerStatus[0].fAvgDraft, 0.5f);
    EXPECT_EQ(_ShareDraft__fDraftTimer, 2.0f);
    // Raised so that the shutdown can be seen to clear it.
    _ShareDraft_bUseExternalTweakParams = 1;
    // TearDown shuts down once more after this, so a second call with the player array already
    // gone has to work.
    ShareDraftShutdown();
    EXPECT_EQ(_ShareDraft_pPlayerStatus, nullptr);
    EXPECT_EQ(_ShareDraft_ModuleData.bInit, 0);
    // The player count goes back to -1, which cannot be mistaken for a running mode with no
    // players.
    EXPECT_EQ(_ShareDraft_ModuleData.iNumPlayers, -1);
    EXPECT_EQ(_ShareDraft_bUseExternalTweakParams, 0);
    EXPECT_EQ(_ShareDraft__fDraftTimer, -1.0f);
    // The player array is null by now, so the query has to answer without reading it.
    EXPECT_EQ(ShareDraftMode(0), SHARE_DRAFT_MODE_NONE);
}

} // namespace
