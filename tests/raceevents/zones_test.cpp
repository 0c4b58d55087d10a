// Zones and slingshot on the harness's generated track: zone targets with
// their hysteresis and events, the slingshot charge of every source, the
// per-frame boost rules, zone tally awards and tether arguments.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

#include "cars/car.h"
#include "hudview.h"
#include "interface/HEGameEvents.h"
#include "interface/HUDManager.h"
#include "race/EventManager.h"
#include "race/pregreen.h"
#include "race/teammanager.h"
#include "race/zonemanager.h"
#include "racedoubles_objects.h"
#include "racemon/racemon.h"
#include "support.h"
#include "tallypoints/tallypoints.h"

namespace {

using ZM = ZoneManager;

// Cars standing on the line at the given distances (feet from the start of
// lap 1); car 0 a local player. Cars 0 and 1 are allies, 2 and 3, 4 and 5.
class ZonesTest : public testing::Test {
  protected:
    // Builds the field from the bottom up: harness and cars, then teams, entities and display, and
    // the zone manager last. The single frame at the end already counts one tick in a zone, which
    // the tests allow for. With player0 false every car is a computer car.
    void Begin(const std::vector<f32>& feet, bool player0 = true) {
        // Read before rmh::Begin because the scripts need start fractions. TrackLength loads the
        // track itself if that has not happened yet.
        const f32 length = rmh::TrackLength();
        std::vector<rmh::Script> scripts;
        for (f32 d : feet)
            scripts.push_back({d / length, 1, {}});
        rmh::Options o;
        if (player0) o.playerIds = {0};
        rmh::Begin(scripts, o);
        n = s32(feet.size());
        RaceDoublesResetTeams(n);
        // Pairs neighbours by index. With an odd number of cars the last one stays without an
        // ally.
        for (s32 i = 0; i + 1 < n; i += 2)
            RaceDoublesMakeAllies(i, i + 1);
        for (s32 i = 0; i < n; i++) {
            cars[i].pTeamInfo->eBehavior = i == 0 && player0 ? AI_BEHAVIOR_PLAYER : AI_BEHAVIOR_FILLER;
            cars[i].pTeamInfo->teamColor = _colorBlue;
            // The vector owns the entities and the cars hold plain pointers to them. The name
            // given here is what appears in the log, as in "TriggerEvent(car0, 14, 0)".
            entities.emplace_back(new RecCarEntity("car" + std::to_string(i)));
            cars[i].pEntity = entities.back().get();
        }
        // The zone pop-up is switched off in the game: on here, so the
        // display shows what the zone manager asks of it.
        hudEvents.events[HUD_GAME_EVENT_ZONE].mbEnabled = 1;
        // The manager outlives the fixture but now points at one of its members, so TearDown has
        // to clear this entry again.
        HUDManager::GetInstance()->mGameEvents[0] = &hudEvents;
        views = std::make_unique<HudPlayerViews>();
        // Charge does not drain while the countdown is running, so the decay tests need it
        // finished.
        ePreGreenCountdownState = PREGREEN_COUNTDOWN_DONE;
        ZM::CreateInstance();
        ZM::GetInstance()->Init();
        rmh::Run(1); // lines and lap fractions
        RaceDoubleLog().clear();
    }
    // Pointers held by the cars and the display manager are cleared before the objects they point
    // to go away. One test also calls this by hand between fields, so it has to leave everything
    // ready for another Begin.
    void TearDown() override {
        views.reset();
        HUDManager::GetInstance()->mGameEvents[0] = nullptr;
        for (s32 i = 0; i < n; i++)
            cars[i].pEntity = nullptr;
        ZM::DestroyInstance();
        rmh::End();
        entities.clear();
    }
    // Returns a reference, so tests use it both to set a charge and to read it.
    static f32& Charge(s32 car) { return cars[car].pZoneInfo->fSlingshotChargeFromZone; }
    // Searching from position 0 only makes this a prefix match: a line that merely contains the
    // text further on is left out.
    static std::vector<std::string> Log(const std::string& prefix) {
        std::vector<std::string> out;
        for (const std::string& l : RaceDoubleLog())
            if (l.rfind(prefix, 0) == 0) out.push_back(l);
        return out;
    }
    s32 n = 0;
    std::vector<std::unique_ptr<RecCarEntity>> entities;
    // The zone pop-up's showing and its picture (43 + xFactor).
    const HEGameEvents::HUDGameEvent& ZonePopUp() const { return hudEvents.events[HUD_GAME_EVENT_ZONE]; }
    HEGameEvents hudEvents;
    std::unique_ptr<HudPlayerViews> views;
};

// ---------------------------------------------------------------- zone targets

TEST_F(ZonesTest, InitFillsComputerCars) {
    // The player's car starts empty, while the computer car starts at 3.01, the most a car can
    // hold.
    Begin({1000, 1060, 1200, 1300});
    EXPECT_EQ(Charge(0), 0.0f);
    EXPECT_FLOAT_EQ(Charge(1), 3.01f);
    EXPECT_FLOAT_EQ(ZM::GetInstance()->GetZoneDistance(TEAM_RELATION_ALLIES), 65.6168f);
    EXPECT_EQ(ZM::GetInstance()->m_bShouldDraw, 1);
}

// 60 feet behind the team-mate: the zone counts at the sixteenth tick.
TEST_F(ZonesTest, TargetAfterSixteenTicksWithEvents) {
    // The gap of 60 feet lies inside the zone length of about 65.6. Cars 2 and 3 stand level, for
    // the equal-distance check further down.
    Begin({1000, 1060, 1500, 1500});
    ASSERT_TRUE(ZM::GetInstance()->IsCarAInCarBZone(&cars[0], &cars[1]));
    EXPECT_FALSE(ZM::GetInstance()->IsCarAInCarBZone(&cars[1], &cars[0]));
    rmh::Run(14); // 15 ticks with the set-up frame
    EXPECT_EQ(cars[0].pZoneInfo->pTarget, nullptr);
    // A car in the zone is first only a candidate in pNewTarget. It moves to pTarget when the
    // counter reaches 16, so brushing a zone for a moment causes no event.
    EXPECT_EQ(cars[0].pZoneInfo->pNewTarget, &cars[1]);
    EXPECT_EQ(cars[0].pZoneInfo->iInZoneTimer, 15);
    EXPECT_TRUE(Log("TriggerEvent").empty());
    EXPECT_FALSE(ZonePopUp().bIsActive);
    rmh::Run(1);
    EXPECT_EQ(cars[0].pZoneInfo->pTarget, &cars[1]);
    EXPECT_EQ(ZM::GetInstance()->GetCarImInTheZoneOf(&cars[0]), &cars[1]);
    EXPECT_TRUE(ZM::GetInstance()->CarIsInAZoneWithRelationship(&cars[0], TEAM_RELATION_ALLIES));
    EXPECT_TRUE(ZM::GetInstance()->CarHasSomeoneInTheirZoneWithRelationship(&cars[1], TEAM_RELATION_ALLIES));
    // Both cars get event 14 on entry, the follower and the car whose zone it is. Event 15 marks
    // the way out below.
    EXPECT_EQ(Log("TriggerEvent"),
              (std::vector<std::string>{"TriggerEvent(car0, 14, 0)", "TriggerEvent(car1, 14, 0)"}));
    // Player 0's display pops up the zone picture once; no boost pop-up.
    EXPECT_TRUE(ZonePopUp().bIsActive);
    EXPECT_EQ(ZonePopUp().xFactor, 0);
    EXPECT_FALSE(hudEvents.events[HUD_GAME_EVENT_BOOST].bIsActive);
    // Level cars (equal race distance) never; the lead car is never in the
    // zone of the car behind.
    EXPECT_EQ(cars[2].pZoneInfo->pTarget, nullptr);
    EXPECT_EQ(cars[2].pZoneInfo->iInZoneTimer, 0);
    EXPECT_EQ(cars[1].pZoneInfo->pTarget, nullptr);

    // The way back out: the lead car drives away; as many ticks out as the
    // counter holds before the target goes.
    RaceDoubleLog().clear();
    // Only the script is replaced: the car drives on from where it stands, and the start fraction
    // of 0 does not move it.
    rmh::SetScript(1, {0.0f, 1, {{1000, 240.0f, 0.0f}}});
    s32 ticks = 0;
    // Waits for the candidate to go, which happens as soon as the gap outgrows the zone. The limit
    // of 60 keeps the loop finite if it never does.
    while (cars[0].pZoneInfo->pNewTarget && ticks < 60) {
        rmh::Run(1);
        ticks++;
    }
    ASSERT_LT(ticks, 60);
    // The counter was full at 16 and the first tick outside took one off. Fourteen more leave 1,
    // with the target still held, and the next brings it to 0 and drops the target.
    EXPECT_EQ(cars[0].pZoneInfo->iInZoneTimer, 15);
    rmh::Run(14);
    EXPECT_EQ(cars[0].pZoneInfo->pTarget, &cars[1]);
    rmh::Run(1);
    EXPECT_EQ(cars[0].pZoneInfo->pTarget, nullptr);
    EXPECT_EQ(Log("TriggerEvent"),
              (std::vector<std::string>{"TriggerEvent(car0, 15, 0)", "TriggerEvent(car1, 15, 0)"}));
    // Leaving pops up nothing more.
    EXPECT_EQ(ZonePopUp().xFactor, 0);
}

TEST_F(ZonesTest, ConfigurationOffTheListChangesNothing) {
    for (PlayerConfiguration config :
         {PC_2_PLAYER_0_AI_NOTEAMMATE, PC_4_PLAYER_0_AI, PC_1_PLAYER_0_AI_NOTEAMMATE}) {
        SCOPED_TRACE(config);
        Begin({1000, 1060});
        EventManager::CurrentEvent()->mCurrentPlayerConfiguration = config;
        // The set-up frame ran before the configuration was changed, so the counter need not be 0.
        // The test asks only that 40 more frames leave it alone.
        const s32 timer = cars[0].pZoneInfo->iInZoneTimer; // the set-up frame's
        rmh::Run(40);
        EXPECT_EQ(cars[0].pZoneInfo->pTarget, nullptr);
        EXPECT_EQ(cars[0].pZoneInfo->iInZoneTimer, timer);
        // Closes this round's field by hand so that the next Begin starts from nothing.
        TearDown();
    }
    Begin({1000, 1060});
    EventManager::CurrentEvent()->mCurrentPlayerConfiguration = PC_3_PLAYER_1_AI;
    // With the set-up frame this makes 21 ticks, past the 16 a target needs, so the listed
    // configuration does get one.
    rmh::Run(20);
    EXPECT_EQ(cars[0].pZoneInfo->pTarget, &cars[1]);
}

// ---------------------------------------------------------------- charge

TEST_F(ZonesTest, ChargeBySourceAndAttribute) {
    // The wanted values are fractions of one charge after 60 ticks: 1/4 means a whole charge takes
    // 240. A computer car has rates of its own: at attribute 1 it gains 1/4 from a powerslide
    // where the player gains 1/6.
    struct Case {
        const char* name;
        ZM::SlingshotChargeType type;
        s32 car;       // 0 local player, 2 AI
        s8 attribute;  // the car's own; its team-mate's as well when paired
        bool teammate; // car 0 paired with car 1
        f32 want;      // after 60 ticks (or once for the fixed amounts)
    } cases[] = {
        {"powerslide, top", ZM::SLINGSHOT_CHARGE_POWERSLIDE, 0, 10, false, 1.0f / 4.0f},
        {"powerslide, bottom", ZM::SLINGSHOT_CHARGE_POWERSLIDE, 0, 1, false, 1.0f / 6.0f},
        {"powerslide, AI", ZM::SLINGSHOT_CHARGE_POWERSLIDE, 2, 1, false, 1.0f / 4.0f},
        {"ally zone, top", ZM::SLINGSHOT_CHARGE_ALLY_ZONE, 0, 10, false, 1.0f / 2.0f},
        {"ally zone, bottom", ZM::SLINGSHOT_CHARGE_ALLY_ZONE, 0, 1, false, 1.0f / 6.0f},
        {"ally zone, AI", ZM::SLINGSHOT_CHARGE_ALLY_ZONE, 2, 10, false, 1.0f / 4.0f},
        {"grinding, top", ZM::SLINGSHOT_CHARGE_GRINDING, 0, 10, false, 2.0f},
        {"grinding, bottom", ZM::SLINGSHOT_CHARGE_GRINDING, 0, 1, false, 1.0f / 3.0f},
        {"grinding, AI", ZM::SLINGSHOT_CHARGE_GRINDING, 2, 1, false, 1.0f / 2.0f},
        // A pair's sum passes the maximum: the quickest time, never below it.
        {"grinding, team-mate 6 + 6", ZM::SLINGSHOT_CHARGE_GRINDING, 0, 6, true, 2.0f},
        {"grinding, team-mate 10 + 10", ZM::SLINGSHOT_CHARGE_GRINDING, 0, 10, true, 2.0f},
        {"ally zone, team-mate 10 + 10", ZM::SLINGSHOT_CHARGE_ALLY_ZONE, 0, 10, true, 1.0f / 2.0f},
        {"powerslide, team-mate 1 + 1", ZM::SLINGSHOT_CHARGE_POWERSLIDE, 0, 1, true, 1.0f / 6.0f},
        {"pity", ZM::SLINGSHOT_CHARGE_PITY, 2, 0, false, 0.5f},
        {"aero push", ZM::SLINGSHOT_CHARGE_AERO_PUSH, 0, 0, false, 0.125f},
        {"fuel can", ZM::SLINGSHOT_CHARGE_FUEL_CAN, 0, 0, false, 0.2f},
        {"rev", ZM::SLINGSHOT_CHARGE_REV, 2, 0, false, 0.11f},
        {"slingshot", ZM::SLINGSHOT_CHARGE_SLINGSHOT, 0, 0, false, 0.33f},
        {"boosting", ZM::SLINGSHOT_CHARGE_BOOSTING, 0, 0, false, 0.0f},
    };
    Begin({1000, 1500, 2000, 2500});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Takes away the pairing of an earlier case, which could otherwise add the team-mate's
        // attribute to this one.
        RaceDoublesResetTeams(n);
        if (c.teammate) RaceDoublesMakeAllies(0, 1);
        for (s32 i = 0; i < 4; i++)
            cars[i].pInfo->powerslide = cars[i].pInfo->draft = cars[i].pInfo->grinding = c.attribute;
        Charge(c.car) = 0.0f;
        // Relies on the order of the enum: from the fuel can on, each type gives a fixed amount at
        // once and is called with -1 instead of a number of ticks.
        const bool fixed = c.type >= ZM::SLINGSHOT_CHARGE_FUEL_CAN;
        ZM::ChargeSlingshot(&cars[c.car], c.type, fixed ? -1 : 60);
        EXPECT_NEAR(Charge(c.car), c.want, 1e-5f);
    }
}

TEST_F(ZonesTest, WholeChargeSoundCapAndLevel) {
    Begin({1000, 1500, 2000, 2500});
    Charge(0) = 0.9f;
    Charge(2) = 0.9f;
    ZM::ChargeSlingshot(&cars[0], ZM::SLINGSHOT_CHARGE_FUEL_CAN, -1);
    ZM::ChargeSlingshot(&cars[0], ZM::SLINGSHOT_CHARGE_FUEL_CAN, -1);
    ZM::ChargeSlingshot(&cars[2], ZM::SLINGSHOT_CHARGE_FUEL_CAN, -1);
    // Car 0 goes from 0.9 to 1.1 and then 1.3, so it passes a whole charge once and the sound
    // plays once. Car 2 makes the same first step but is a computer car and stays silent.
    EXPECT_EQ(RD().oneShots, std::vector<s32>{30});
    EXPECT_EQ(ZM::GetSlingshotChargeLevel(&cars[0]), 1);
    Charge(2) = 3.0f;
    // 3.0 plus 0.2 would be 3.2, but the charge stops at 3.01. That still counts as level 3, the
    // whole part.
    ZM::ChargeSlingshot(&cars[2], ZM::SLINGSHOT_CHARGE_FUEL_CAN, -1);
    EXPECT_FLOAT_EQ(Charge(2), 3.01f);
    EXPECT_FLOAT_EQ(ZM::GetMaxSlingshotCharge(), 3.01f);
    EXPECT_EQ(ZM::GetSlingshotChargeLevel(&cars[2]), 3);
    // A supporting AI car always counts as charged.
    Charge(2) = 0.0f;
    cars[2].pTeamInfo->eBehavior = AI_BEHAVIOR_SLAVE;
    EXPECT_TRUE(ZM::IsSlingshotCharged(&cars[2]));
    cars[2].pTeamInfo->eBehavior = AI_BEHAVIOR_FILLER;
    EXPECT_FALSE(ZM::IsSlingshotCharged(&cars[2]));
    Charge(2) = 1.0f;
    EXPECT_TRUE(ZM::IsSlingshotCharged(&cars[2]));
}

TEST_F(ZonesTest, DecayAndBoost) {
    Begin({1000, 1500, 2000, 2500, 3000, 3500}, false);
    RaceDoublesResetTeams(n); // no team-mates
    Charge(4) = 2.3f;
    // Natural loss is 0.5 per 60 ticks but stops at the whole charge below: 2.3 would fall to 1.8
    // and is held at 2.0. The second call therefore takes nothing.
    ZM::DechargeSlingshot(&cars[4], ZM::SLINGSHOT_CHARGE_ALLY_ZONE, 60);
    EXPECT_FLOAT_EQ(Charge(4), 2.0f);
    ZM::DechargeSlingshot(&cars[4], ZM::SLINGSHOT_CHARGE_ALLY_ZONE, 60);
    EXPECT_FLOAT_EQ(Charge(4), 2.0f);
    Charge(4) = 2.9f;
    ZM::DechargeSlingshot(&cars[4], ZM::SLINGSHOT_CHARGE_ALLY_ZONE, 30);
    // 30 ticks cost half as much, 0.25, and 2.65 is still above the floor of 2.
    EXPECT_FLOAT_EQ(Charge(4), 2.65f);
    Charge(4) = 2.5f;
    // A boost takes one whole charge at once and ignores the floor, so 2.5 becomes 1.5. From 0.5
    // it ends at 0, not below.
    ZM::DechargeSlingshot(&cars[4], ZM::SLINGSHOT_CHARGE_BOOSTING, -1);
    EXPECT_FLOAT_EQ(Charge(4), 1.5f);
    // A type that does not stand for a loss leaves the charge as it is.
    ZM::DechargeSlingshot(&cars[4], ZM::SLINGSHOT_CHARGE_FUEL_CAN, 60);
    EXPECT_FLOAT_EQ(Charge(4), 1.5f);
    Charge(4) = 0.5f;
    ZM::DechargeSlingshot(&cars[4], ZM::SLINGSHOT_CHARGE_BOOSTING, -1);
    EXPECT_EQ(Charge(4), 0.0f);
    // Nothing under the boost power-up, not even the floor.
    cars[4].pItems->bBoostPowerup = 1;
    Charge(4) = 0.5f;
    ZM::DechargeSlingshot(&cars[4], ZM::SLINGSHOT_CHARGE_BOOSTING, -1);
    ZM::DechargeSlingshot(&cars[4], ZM::SLINGSHOT_CHARGE_ALLY_ZONE, 60);
    EXPECT_FLOAT_EQ(Charge(4), 0.5f);
}

// Car 2 (an AI car with 2.3) keeps its charge under each condition.
TEST_F(ZonesTest, NaturalLossConditions) {
    // The name is more than a label: a case with "close" in it is tried on car 4, whose team-mate
    // is 50 feet ahead, the others on car 2, whose team-mate is 500 feet ahead.
    struct Case {
        const char* name;
        std::function<void()> set;
        bool keeps;
    } cases[] = {
        {"nothing holds", [] {}, false},
        {"supporting car far behind its team-mate", [] { cars[2].pTeamInfo->eBehavior = AI_BEHAVIOR_SLAVE; },
         true},
        {"supporting car close to its team-mate", [] { cars[4].pTeamInfo->eBehavior = AI_BEHAVIOR_SLAVE; },
         false},
        {"an ally in its zone", [] { cars[3].pZoneInfo->pTarget = &cars[2]; }, true},
        {"a non-ally in its zone", [] { cars[0].pZoneInfo->pTarget = &cars[2]; }, false},
        {"grinding", [] { cars[2].pPlayerInfo->pCarGrindingWith = &cars[0]; }, true},
        {"before the countdown ends", [] { ePreGreenCountdownState = PREGREEN_COUNTDOWN_INPROGRESS; }, true},
        {"a human team-mate", [] { cars[3].pTeamInfo->eBehavior = AI_BEHAVIOR_PLAYER; }, true},
        {"powersliding", [] { cars[2].pPhysics->mMotionState = POWERSLIDING; }, true},
        {"in the air from a powerslide",
         [] {
             // Being in the air is not enough by itself. The previous state has to be the
             // powerslide, as the last case shows by leaving it out.
             cars[2].pPhysics->mMotionState = INAIR;
             cars[2].pPhysics->mPreviousMotionState = POWERSLIDING;
         },
         true},
        {"in the air otherwise", [] { cars[2].pPhysics->mMotionState = INAIR; }, false},
    };
    // Car 3 runs 500 feet ahead of car 2; car 5 50 feet ahead of car 4.
    Begin({1000, 1500, 2000, 2500, 3000, 3050}, false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases write straight into global car state, so everything one of them may have set
        // is put back before the next.
        for (s32 i = 0; i < n; i++) {
            cars[i].pTeamInfo->eBehavior = AI_BEHAVIOR_FILLER;
            cars[i].pZoneInfo->pTarget = nullptr;
            cars[i].pPlayerInfo->pCarGrindingWith = nullptr;
            cars[i].pPhysics->mMotionState = MotionState(0);
            cars[i].pPhysics->mPreviousMotionState = MotionState(0);
        }
        ePreGreenCountdownState = PREGREEN_COUNTDOWN_DONE;
        c.set();
        const s32 car = std::string(c.name).find("close") != std::string::npos ? 4 : 2;
        Charge(car) = 2.3f;
        // Called directly, with no frame run in between, so the zone manager has no chance to
        // replace the targets set by the case.
        ZM::DechargeSlingshot(&cars[car], ZM::SLINGSHOT_CHARGE_ALLY_ZONE, 60);
        EXPECT_FLOAT_EQ(Charge(car), c.keeps ? 2.3f : 2.0f);
    }
}

// One source per car per frame: grinding, the ally's zone, aero push, pity.
TEST_F(ZonesTest, UpdateSlingshotBoostPrecedence) {
    // The first case sets two sources at once and wants 0.5, the grinding amount alone, where
    // adding the zone's 0.25 would give 0.75. Pity goes to car 2, 500 feet behind its team-mate,
    // but not to car 4, which is only 50 feet behind.
    struct Case {
        const char* name;
        s32 car;
        std::function<void()> set;
        f32 want;
    } cases[] = {
        {"grinding before the zone", 0,
         [] {
             cars[0].pPlayerInfo->pCarGrindingWith = &cars[4];
             cars[0].pZoneInfo->pTarget = &cars[1];
         },
         0.5f},
        {"the ally's zone", 0, [] { cars[0].pZoneInfo->pTarget = &cars[1]; }, 0.25f},
        {"a zone behind counts for nothing", 1, [] { cars[1].pZoneInfo->pTarget = &cars[0]; }, 0.0f},
        {"aero push for the car ahead", 1, [] { cars[0].pZoneInfo->pTarget = &cars[1]; }, 0.125f},
        {"pity far behind", 2, [] { cars[2].pTeamInfo->eBehavior = AI_BEHAVIOR_SLAVE; }, 0.5f},
        {"no pity close behind", 4, [] { cars[4].pTeamInfo->eBehavior = AI_BEHAVIOR_SLAVE; }, 0.0f},
        {"nothing", 4, [] {}, 0.0f},
    };
    Begin({1000, 1050, 2000, 2500, 3000, 3050}, false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (s32 i = 0; i < n; i++) {
            cars[i].pTeamInfo->eBehavior = AI_BEHAVIOR_FILLER;
            cars[i].pZoneInfo->pTarget = nullptr;
            cars[i].pPlayerInfo->pCarGrindingWith = nullptr;
            Charge(i) = 0.0f;
        }
        c.set();
        // All 60 ticks go in as one step, so the wanted values are the computer cars' amounts from
        // the charge table.
        ZM::UpdateSlingshotBoost(60);
        EXPECT_NEAR(Charge(c.car), c.want, 1e-5f);
    }
}

// ---------------------------------------------------------------- tally awards

TEST_F(ZonesTest, TeammateZoneAwardOncePerStay) {
    Begin({1000, 1060, 2000, 2500});
    TallyPoints::Reset();
    const s32 timer = TallyPoints::GetTimer(TallyPoints::TALLY_POINT_TEAMMATE_ZONE);
    cars[0].pTallyPoints->iInTheZoneTimer = 0; // the set-up frame counted one
    // Stopping exactly at the limit earns nothing yet. The award comes with the first tick beyond
    // it.
    ZM::UpdateTallyPoints(u32(timer));
    EXPECT_EQ(cars[0].pTallyPoints->iInTheZoneTimer, timer);
    EXPECT_EQ(cars[0].pTallyPoints->iPoints, 0);
    ZM::UpdateTallyPoints(1);
    // -1 marks this stay as already paid, which is why 1000 more ticks add no points.
    EXPECT_EQ(cars[0].pTallyPoints->iInTheZoneTimer, -1);
    EXPECT_EQ(cars[0].pTallyPoints->iPoints, 5);
    ZM::UpdateTallyPoints(1000);
    EXPECT_EQ(cars[0].pTallyPoints->iPoints, 5);
    // Without its ally the car is no longer in a team-mate's zone. The mark goes back to 0, and a
    // later stay can count again.
    RaceDoublesResetTeams(n);
    ZM::UpdateTallyPoints(1);
    EXPECT_EQ(cars[0].pTallyPoints->iInTheZoneTimer, 0);
}

// The rival's team-mate (car 3) sits in the rival's (car 2) zone, behind it
// on the lap: it steals, counted once from each side of the pair.
TEST_F(ZonesTest, ZoneStealingAgainstTheRivalAndItsTeamMate) {
    Begin({1000, 1500, 2060, 2000}, false);
    TallyPoints::Reset();
    // Drivers 24 and 25 are used because the rival's team-mate is looked up by driver, not by car
    // index.
    cars[2].pInfo->driverId = 24;
    cars[3].pInfo->driverId = 25;
    evtest::SetRival(24);
    ASSERT_TRUE(ZM::GetInstance()->IsCarAInCarBZone(&cars[3], &cars[2]));
    ASSERT_LT(RMOGetLapPctComplete(3), RMOGetLapPctComplete(2));
    ZM::UpdateTallyPoints(30);
    // 30 ticks count as 60 because the pair is met from both sides. The second call makes 120 with
    // no point yet. The third makes 180, which pays one point and leaves 30, so a steal costs 150.
    EXPECT_EQ(cars[3].pTallyPoints->iRivalZoneSteal, 60);
    ZM::UpdateTallyPoints(30);
    EXPECT_EQ(cars[3].pTallyPoints->iPoints, 0);
    ZM::UpdateTallyPoints(30);
    EXPECT_EQ(cars[3].pTallyPoints->iPoints, 1);
    EXPECT_EQ(cars[2].pTallyPoints->iPoints, -1);
    EXPECT_EQ(cars[3].pTallyPoints->iRivalZoneSteal, 30);
    EXPECT_EQ(cars[2].pTallyPoints->iRivalZoneSteal, 0);
    EXPECT_TRUE(TallyPoints::IsPlayerInAwardQueue(3, TallyPoints::TALLY_POINT_RIVAL_STEAL));
    EXPECT_TRUE(TallyPoints::IsPlayerInAwardQueue(2, TallyPoints::TALLY_POINT_RIVAL_IS_STEALING));
    // Out of the zone the counter drops.
    RaceDoublesResetTeams(n);
    ZM::UpdateTallyPoints(30);
    EXPECT_EQ(cars[3].pTallyPoints->iRivalZoneSteal, 0);
}

TEST_F(ZonesTest, RivalOnCarZeroCountsAsNone) {
    Begin({2060, 2000, 3000, 3500}, false);
    TallyPoints::Reset();
    // The rival's team-mate (driver 25) is not in the field.
    cars[0].pInfo->driverId = 24;
    evtest::SetRival(24);
    // The test above needed 90 ticks for a point. After 200 a pair that counted would have scored,
    // so zeros here mean that nothing was counted.
    ZM::UpdateTallyPoints(200);
    EXPECT_EQ(cars[1].pTallyPoints->iRivalZoneSteal, 0);
    EXPECT_EQ(cars[1].pTallyPoints->iPoints, 0);
}

// ---------------------------------------------------------------- tethers

TEST_F(ZonesTest, TetherArguments) {
    Begin({1000, 1060, 2000, 2500});
    // Full red, no green and a fifth of blue: three different channels let the checks below tell
    // the team colour from the white mixed into it.
    cars[0].pTeamInfo->teamColor = Color{255, 0, 51};
    rmh::Run(20);
    ASSERT_EQ(cars[0].pZoneInfo->pTarget, &cars[1]);
    const Vec4_t& a = cars[0].pPhysObj->ObjPositionCopy;
    const Vec4_t& b = cars[1].pPhysObj->ObjPositionCopy;
    // The gap as a share of the zone length. The tether's width runs from 2 with the cars together
    // to 25 at the zone's edge, so a gap of 60 feet gives about 23.
    const f32 s = std::sqrt((a.vx - b.vx) * (a.vx - b.vx) + (a.vy - b.vy) * (a.vy - b.vy) +
                            (a.vz - b.vz) * (a.vz - b.vz)) /
                  65.6168f;
    for (s32 frame : {0, 15}) {
        SCOPED_TRACE(frame);
        // Both records are emptied for each frame number, so that the count of one tether and the
        // exact list of calls hold every time round.
        RD().tethers.clear();
        RaceDoubleLog().clear();
        ZM::GetInstance()->mCurrentAnimFrame = frame;
        ZM::GetInstance()->DrawZoneInfoForPlayer(0);
        ASSERT_EQ(RD().tethers.size(), 1u);
        const RaceDoubleState::Tether& t = RD().tethers[0];
        EXPECT_EQ(t.a, 0);
        EXPECT_EQ(t.b, 1);
        EXPECT_NEAR(t.width, 25.0f * s + 2.0f * (1.0f - s), 1e-4f);
        EXPECT_FLOAT_EQ(t.alpha, 0.5f);
        EXPECT_FLOAT_EQ(t.completeness, 1.0f);
        // A 60-frame period: the pulse peaks a quarter of the way in.
        const f32 pulse = frame == 0 ? 0.525f : 0.65f;
        // The pulse mixes the team colour with white. At frame 0 green is 1 - 0.525 = 0.475 and
        // blue 0.525 * 0.2 + 0.475 = 0.58. At frame 15 they are 0.35 and 0.48.
        EXPECT_NEAR(t.red, 1.0f, 1e-5f);
        EXPECT_NEAR(t.green, 1.0f - pulse, 1e-3f);
        EXPECT_NEAR(t.blue, pulse * 0.2f + (1.0f - pulse), 1e-3f);
        EXPECT_EQ(t.frame, frame);
        // The order matters as well: the tether first, then the player's own indicator and its
        // target's, all between the begin and end calls.
        EXPECT_EQ(
            RaceDoubleLog(),
            (std::vector<std::string>{"RenderBegin()", "DrawZoneTether(0, 1, " + std::to_string(frame) + ")",
                                      "DrawZoneIndicator(0, " + std::to_string(frame) + ")",
                                      "DrawZoneIndicator(1, " + std::to_string(frame) + ")", "RenderEnd()"}));
    }
    // Half-way into the zone: completeness from the larger counter.
    cars[0].pZoneInfo->iInZoneTimer = 8;
    RD().tethers.clear();
    // No frame has run since the counter was set, so it is still 8, and 8 of 16 ticks give 0.5.
    ZM::GetInstance()->DrawZoneInfoForPlayer(0);
    ASSERT_EQ(RD().tethers.size(), 1u);
    EXPECT_FLOAT_EQ(RD().tethers[0].completeness, 0.5f);
    // Nothing drawn while drawing is off.
    ZM::GetInstance()->m_bShouldDraw = 0;
    RD().tethers.clear();
    ZM::GetInstance()->DrawZoneInfoForPlayer(0);
    EXPECT_TRUE(RD().tethers.empty());
}

} // namespace
