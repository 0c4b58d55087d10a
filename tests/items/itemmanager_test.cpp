// The item manager: the weighted pick, the choice of table, grants, using
// items, the ring of running items and the free-pass warnings.
#include <vector>

#include "ai/aistate.h"
#include "gamemanager/GameManager.h"
#include "interface/HUDManager.h"
#include "interface/HudElements/HEShared.h"
#include "racemon/racemon.h"
#include "support.h"
#include "race/support.h"

namespace itemtest {
namespace {

using enttest::LogOf;

// Follows an item from its choice to its use. A grant stores a time in the car's selection timer,
// where 0 means nothing is pending; a later pass settles the choice, and using a held item moves
// it into the ring of running items. The pick and the table choice are also called directly,
// without that path. At sets the clock alone, while Tick also runs a pass.
TEST(ItemPick, RunningTotalPicksTheFirstRowNotBelowTheDraw) {
    const ItemTable_t& t = sItemsAvailableForLead; // 0.2, 0.2, 0.35, 0.25
    // The running totals are 0.2, 0.4, 0.75 and 1.0. A draw of 0.2 meets the first total and takes
    // that row, while 0.2001 passes it and takes the second. A draw of 1.5 lies above them all and
    // must still yield an item.
    const struct {
        f32 r;
        CarItemTypeT want;
    } cases[] = {{0.0f, ITEM_TYPE_BOOMSTICK},
                 {0.2f, ITEM_TYPE_BOOMSTICK},
                 {0.2001f, ITEM_TYPE_SHOCKWAVE},
                 {0.75f, ITEM_TYPE_OILSLICK},
                 {1.5f, ITEM_TYPE_BOTTLEROCKET}};
    for (const auto& c : cases)
        EXPECT_EQ(ItemManager::PickFrom(t.rows, t.count, c.r), c.want) << c.r;
}

// Lays eight cars on a bare track whose lap is so short that whole laps serve as distances. All
// start as fillers, and a test then gives roles and places. The two arrays are members because the
// track keeps pointers to them.
class ItemSelect : public ItemTest {
  protected:
    void SetUp() override {
        ItemTest::SetUp();
        track.totalLength[0] = 10.0f; // a lap is 10 m: laps measure gaps
        track.reference.pSegLenCoeffs = coeffs;
        track.reference.pSegLens = lens;
        Field(8);
        for (s32 i = 0; i < 8; i++) {
            Racer(i, -1, AI_BEHAVIOR_FILLER);
            RMOSetRaceStartTime(i, 0.0f);
            RMOSetLapNum(i, 1);
        }
        track.PlaceCars();
        At(100000);
    }
    // Car i at race position p, d metres into the race.
    void Put(s32 i, s32 p, s32 metres) {
        RMOSetRacePosition(i, s16(p));
        RMOUpdatePositionForLeaderboard(&cars[i], u8(p));
        // Distance exists only as completed laps: 1000 m is lap 101 and 1400 m lap 141, a gap of
        // 40 laps or 400 m. Metres must be multiples of 10, or the division drops the rest.
        RMOSetLapNum(i, s16(1 + metres / 10));
    }
    racetest::BareTrack track;
    f32 coeffs[3] = {};
    f32 lens[1] = {10.0f};
};

TEST_F(ItemSelect, RolesPlacesAndGapsChooseTheTable) {
    // Places count from 0. At 20 s an AI car's table follows its role, and a slave's also its
    // mate's. A player behind the lead goes by gap first, 400 m giving the catch-up table and 390
    // not, then by place. In "ally skipped" the ally 450 m ahead is ignored and the rival's 300 m
    // is too little; in "player further" the local player's 450 m is enough.
    struct Case {
        const char* name;
        AIBehaviourE role, mateRole;
        f32 raceSeconds;
        s32 place;
        s32 gapAhead;  // the car at place - 1 (a rival), metres
        s32 allyGap;   // >0: an ally sits directly ahead at this gap, the rival one place further
        s32 playerGap; // >0: a local player two places ahead at this gap
        const ItemTable_t* want;
    } cases[] = {
        {"early leader", AI_BEHAVIOR_WINNER, AI_BEHAVIOR_FILLER, 14.9f, 0, 0, 0, 0,
         &sItemsAvailableForFirstHalf},
        {"early mate", AI_BEHAVIOR_SLAVE, AI_BEHAVIOR_PLAYER, 14.9f, 3, 0, 0, 0,
         &sItemsAvailableForFirstHalf},
        {"winner", AI_BEHAVIOR_WINNER, AI_BEHAVIOR_FILLER, 20.0f, 3, 0, 0, 0, &sItemsForRivals},
        {"filler", AI_BEHAVIOR_FILLER, AI_BEHAVIOR_FILLER, 20.0f, 3, 0, 0, 0, &sItemsForFiller},
        {"mate of player", AI_BEHAVIOR_SLAVE, AI_BEHAVIOR_PLAYER, 20.0f, 3, 0, 0, 0,
         &sItemsForSlaveToHelpPlayer},
        {"mate of AI", AI_BEHAVIOR_SLAVE, AI_BEHAVIOR_WINNER, 20.0f, 3, 0, 0, 0, &sItemsForSlaveToHelpAI},
        {"no role", AI_BEHAVIOR_INVALID, AI_BEHAVIOR_FILLER, 20.0f, 3, 0, 0, 0, nullptr},
        {"400 m behind", AI_BEHAVIOR_PLAYER, AI_BEHAVIOR_FILLER, 20.0f, 5, 400, 0, 0, &sItemsToHelpCatchUp},
        {"390 m behind, 5th", AI_BEHAVIOR_PLAYER, AI_BEHAVIOR_FILLER, 20.0f, 5, 390, 0, 0,
         &sItemsAvailableForFirstHalf},
        {"390 m behind, 6th", AI_BEHAVIOR_PLAYER, AI_BEHAVIOR_FILLER, 20.0f, 6, 390, 0, 0,
         &sItemsAvailableForSecondHalf},
        {"ally skipped", AI_BEHAVIOR_PLAYER, AI_BEHAVIOR_FILLER, 20.0f, 5, 300, 450, 0,
         &sItemsAvailableForFirstHalf},
        {"player further", AI_BEHAVIOR_PLAYER, AI_BEHAVIOR_FILLER, 20.0f, 5, 300, 0, 450,
         &sItemsToHelpCatchUp},
        {"leader", AI_BEHAVIOR_PLAYER, AI_BEHAVIOR_FILLER, 20.0f, 0, 0, 0, 0, &sItemsAvailableForLead},
    };
    for (const Case& c : cases) {
        // Teams and leaderboard places outlast a case, so both are cleared first; a car left from
        // an earlier case could otherwise be taken for a neighbour.
        RaceDoublesResetTeams(13);
        for (s32 p = 0; p < 12; p++)
            RMOUpdatePositionForLeaderboard(nullptr, u8(p));
        Car_t* car = &cars[0];
        car->pTeamInfo->eBehavior = c.role;
        cars[7].pTeamInfo->eBehavior = c.mateRole;
        RaceDoublesMakeAllies(0, 7);
        // The clock stands at 100 s, so a start at 85.1 makes the race 14.9 s old.
        RMOSetRaceStartTime(0, 100.0f - c.raceSeconds);
        // The car's own place, its neighbours ahead in the order of the case.
        Put(0, c.place, 1000);
        // The closest free place ahead. It drops by one with each car put in, so the neighbours
        // stand without holes; for the leader it is -1 and nobody is placed.
        s32 next = c.place - 1;
        if (c.allyGap > 0) Put(7, next--, 1000 + c.allyGap);
        if (next >= 0) Put(1, next--, 1000 + c.gapAhead);
        if (c.playerGap > 0 && next >= 0) {
            Put(2, next--, 1000 + c.playerGap);
            cars[2].db.playerId = 1;
        } else {
            // Set back, because an earlier case may have made car 2 a local player.
            cars[2].db.playerId = -1;
        }
        EXPECT_EQ(IM()->SelectTable(car), c.want) << c.name;
    }
}

TEST_F(ItemTest, GrantsWaitForTheNextPassAndAreIgnoredWhileBusy) {
    Car_t* car = Racer(0, 0);
    // The busy function puts the car in a state before the grant. A pending choice keeps its
    // earlier time of 500. A grant at time 0 leaves nothing pending, because 0 in the timer stands
    // for no choice.
    struct Case {
        const char* name;
        void (*busy)(Car_t*);
        u32 at;
        bool pending;
    } cases[] = {
        {"free", [](Car_t*) {}, 1000, true},
        {"at time 0", [](Car_t*) {}, 0, false},
        {"pending", [](Car_t* c) { ItemManager::GetInstance()->mSelectionTimers[c->carIndex] = 500; }, 1000,
         true},
        {"holding", [](Car_t* c) { ItemManager::GetInstance()->InsertCarItem(c, ITEM_TYPE_SHIELD); }, 1000,
         false},
        {"boosting", [](Car_t* c) { c->pItems->bBoostPowerup = 1; }, 1000, false},
        {"free pass", [](Car_t* c) { c->pItems->bFreePassPowerup = 1; }, 1000, false},
    };
    for (const Case& c : cases) {
        ItemManager::InitItem(car);
        IM()->Init();
        c.busy(car);
        const u32 before = IM()->mSelectionTimers[0];
        At(c.at);
        IM()->GiveCarItem(car);
        const u32 want = c.pending ? (before ? before : c.at) : 0;
        EXPECT_EQ(IM()->mSelectionTimers[0], want) << c.name;
        // The offset is the held item's type, or else -1 while a choice is pending and 0 when
        // there is nothing.
        EXPECT_EQ(IM()->GetTextureOffset(car),
                  car->pItems->held ? car->pItems->held->GetItemType() : -s32(c.pending))
            << c.name;
    }
    // Resolved at the first pass after the grant's moment, not at it.
    ItemManager::InitItem(car);
    IM()->Init();
    Tick(2000);
    IM()->GiveCarItem(car);
    ItemManager::CarItemsProcess();
    EXPECT_EQ(IM()->mSelectionTimers[0], 2000u);
    Tick(2017);
    EXPECT_EQ(IM()->mSelectionTimers[0], 0u);
}

TEST_F(ItemTest, InsertReplacesTheHeldItemAndClearsThePendingChoice) {
    Car_t* car = Racer(0);
    IM()->InsertCarItem(car, ITEM_TYPE_BOOST);
    IM()->InsertCarItem(car, ITEM_TYPE_SHIELD);
    EXPECT_EQ(IM()->GetTextureOffset(car), ITEM_TYPE_SHIELD);
    // None of the three values makes an item. The first drops the shield held until then; the
    // others must leave the hand empty.
    for (CarItemTypeT t : {ITEM_TYPE_NONE, ITEM_TYPE_ROMANCANDLE, CarItemTypeT(99)}) {
        IM()->InsertCarItem(car, t);
        EXPECT_EQ(car->pItems->held, nullptr) << t;
    }
    IM()->mSelectionTimers[0] = 5;
    IM()->InsertCarItem(car, ITEM_TYPE_NONE);
    EXPECT_EQ(IM()->mSelectionTimers[0], 0u);
    EXPECT_EQ(IM()->GetTextureOffset(car), 0);
}

TEST_F(ItemTest, UsingMovesTheItemIntoTheRingAndTheTwentyFirstDisplacesTheOldest) {
    Car_t* car = Racer(0);
    At(1000);
    std::vector<Item*> used;
    // The clock stands still, so no shield runs out. The ring has 20 slots: the 21st use wraps to
    // slot 0 and pushes out the first item, slot 1 keeps the second, and the index moves on to 1.
    for (s32 i = 0; i < 21; i++)
        used.push_back(Use(car, ITEM_TYPE_SHIELD));
    EXPECT_EQ(car->pItems->held, nullptr);
    EXPECT_EQ(IM()->mpaActiveItems[0], used[20]);
    EXPECT_EQ(IM()->mpaActiveItems[1], used[1]);
    EXPECT_EQ(IM()->mCurrActiveItemIndex, 1);
    EXPECT_EQ(LogOf("TriggerEvent(car0, 1, 0)").size(), 21u); // USE_ITEM each time
}

TEST_F(ItemTest, AnEmptyBoxIsHeardByPlayersOnlyAndNothingIsUsedAfterTheRace) {
    Car_t* player = Racer(0, 0);
    Car_t* ai = Racer(1);
    ItemManager::ShootItem(player);
    ItemManager::LeaveItem(ai);
    EXPECT_EQ(RD().oneShots, std::vector<s32>{19});
    RD().oneShots.clear();
    IM()->InsertCarItem(player, ITEM_TYPE_SHIELD);
    // After the race the shot must leave the item in the box and make no sound.
    _RMO_pCars[0].CurrentState = AI_STATE_POSTRACE;
    ItemManager::ShootItem(player);
    EXPECT_NE(player->pItems->held, nullptr);
    EXPECT_TRUE(RD().oneShots.empty());
}

TEST_F(ItemTest, DefaultsKeepTheHeldItemAndTheAdsInitItemFreesIt) {
    Car_t* car = Racer(0);
    IM()->InsertCarItem(car, ITEM_TYPE_BOOST);
    CarItem_t* it = car->pItems;
    it->bShieldPowerup = it->bOilSlickEffect = it->bAdsActiveEffect = it->bFreePassPowerup = 1;
    it->fLightningBoltEffect = 0.65f;
    // Ends the effects but spares the held item and the advertisement effect; 1.0 is the lightning
    // factor at rest. InitItem below goes further and empties the hand.
    ItemManager::SetItemsToDefaults(car);
    EXPECT_NE(it->held, nullptr);
    EXPECT_EQ(it->bAdsActiveEffect, 1);
    EXPECT_EQ(it->bShieldPowerup + it->bOilSlickEffect + it->bFreePassPowerup, 0);
    EXPECT_EQ(it->fLightningBoltEffect, 1.0f);
    ItemManager::InitItem(car);
    EXPECT_EQ(it->held, nullptr);
}

TEST_F(ItemTest, AFreePassCloseBehindWarnsThePlayerUntilItPassesOrLeaves) {
    Racer(0, 0);
    Car_t* chaser = Racer(1);
    Racer(2);
    Racer(3);
    chaser->pItems->bFreePassPowerup = 1;
    RMOSetAmtRaceCompleted(0, 0.5f);
    // The chaser's y and race completed must agree: behind means a negative y and less than the
    // player's 0.5. At 200 ft it warns, at 300 ft it does not. With no slot free the glance is
    // still set, and the warning follows once a slot opens.
    struct Step {
        const char* name;
        f32 y;      // the chaser's place behind (negative) the player
        f32 amount; // the chaser's race completed
        s32 free;   // warning slots free
        s32 wantSlot;
        u8 wantGlance;
    } steps[] = {
        {"level", 0.0f, 0.5f, 5, -1, 0},
        {"200 ft behind", -200.0f, 0.49f, 5, 0, 1},
        {"still behind", -150.0f, 0.495f, 5, 0, 1},
        {"passed", 10.0f, 0.51f, 5, -1, 0},
        {"behind, slots full", -100.0f, 0.49f, 0, -1, 1},
        {"slots free again", -100.0f, 0.49f, 5, 0, 1},
        {"out of range", -300.0f, 0.48f, 5, -1, 0},
    };
    // The player's HUD warnings; the slots the item does not hold are
    // filled by other threats where a step says so.
    HEWarning warnings;
    HUDManager::GetInstance()->mWarning[0] = &warnings;
    // Marks the slots filled by the test, so that only those are emptied again and the item's own
    // warning is left alone.
    bool others[5] = {};
    for (const Step& s : steps) {
        Place(chaser, 0.0f, s.y);
        RMOSetAmtRaceCompleted(1, s.amount);
        // Slots from index s.free upwards are kept occupied: with 5 all are open, with 0 none.
        // Texture 92 tells these from the free pass's 93.
        for (s32 i = 0; i < 5; i++) {
            WarningSlot& slot = warnings.mWarningSlots[i];
            if (i >= s.free && !HEWarning::InUse(slot))
                slot.iWarningType = 0, slot.iTextureId = 92, others[i] = true;
            else if (i < s.free && others[i])
                slot = WarningSlot{}, others[i] = false;
        }
        IM()->ProcessFreePassWarnings();
        EXPECT_EQ(IM()->mWarningSlots[0], s.wantSlot) << s.name;
        EXPECT_EQ(IM()->mFreePassAnimActive[0], s.wantGlance) << s.name;
        if (s.wantSlot >= 0) {
            EXPECT_EQ(warnings.mWarningSlots[s.wantSlot].iTextureId, 93) << s.name;
        }
        // One free-pass warning while it holds a slot, none once removed.
        s32 shown = 0;
        for (const WarningSlot& w : warnings.mWarningSlots)
            shown += w.iTextureId == 93;
        EXPECT_EQ(shown, s.wantSlot >= 0 ? 1 : 0) << s.name;
    }
    // The warnings object lives on this stack frame, so the manager must not keep its address.
    HUDManager::GetInstance()->mWarning[0] = nullptr;
}

} // namespace
} // namespace itemtest
