// Teams: grid order, roles, colours and targets from the sample database's
// team-mates and the game manager's rivals; relations; role swaps.
#include <gtest/gtest.h>

#include <algorithm>

#include "cars/car.h"
#include "race/EventManager.h"
#include "race/teammanager.h"
#include "racemon/racemon.h"
#include "support.h"
#include "track/ptrack.h"

namespace {

// Compares the three colour channels one by one and looks at no other member, so two colours that
// agree in red, green and blue count as equal here.
bool SameColor(const Color& a, const Color& b) {
    return a.mRed == b.mRed && a.mGreen == b.mGreen && a.mBlue == b.mBlue;
}

// Each test builds a field with Begin, which ends in TeamMan.Init, and then reads the result back
// from the cars through Grid, Roles and Targets. TearDown closes one field, so a test that closes
// its own fields in a loop has to open another before it returns.
class TeamsTest : public testing::Test {
  protected:
    // n cars driven by drivers 0..n-1 (or as given), the first `players`
    // of them local players; database team-mates as given.
    void Begin(s32 n, s32 players, EventTypeE type, const std::vector<std::pair<s32, s32>>& pairs,
               s32 rival = -1, std::vector<s32> drivers = {}) {
        std::vector<s8> ids;
        for (s32 p = 0; p < players; p++)
            ids.push_back(s8(p));
        evtest::BeginField(n, ids);
        // With no condition the statement touches every row, so the sample data's own team-mate
        // links are gone before the wanted pairs are written. A driver not named in pairs then has
        // no team-mate.
        evtest::Exec("update 'PMRC' set 'IAMT' = -1\n");
        for (const auto& [a, b] : pairs)
            evtest::Pair(a, b);
        EventManager::sEventManagerInstance->SetEventType(type);
        evtest::SetRival(rival);
        for (s32 i = 0; i < CAR_MAX_CARS; i++) {
            // A car beyond the end of the drivers list falls back to its own index. With drivers
            // {5, 1}, car 0 gets driver 5, car 1 driver 1 and car 2 driver 2.
            cars[i].pInfo->driverId = size_t(i) < drivers.size() ? drivers[size_t(i)] : i;
            // An invalid role and place 99 are planted in every car, so one that Init passes over
            // shows up in Roles or Targets instead of matching by a value left from an earlier
            // case.
            cars[i].pTeamInfo->eBehavior = AI_BEHAVIOR_INVALID;
            cars[i].pTeamInfo->iTargetPlace = 99;
        }
        // Comes last because the roles and the grid depend on the drivers, pairs, event type and
        // rival set above.
        TeamMan.Init(n);
    }
    void TearDown() override {
        TeamMan.Shutdown();
        rmh::End();
    }
    // Car index per grid slot.
    static std::vector<s32> Grid(s32 n) {
        // -1 marks a slot nobody has claimed yet. It stays in the result if no car reports that
        // slot, so the comparison in the test fails there.
        std::vector<s32> grid(size_t(n), -1);
        for (s32 i = 0; i < n; i++) {
            const u8 slot = RMOGetRaceStartPosition(i);
            EXPECT_LT(slot, n) << "car " << i;
            // The expectation above does not stop the function, so this guard keeps a slot outside
            // the field from being used as an index.
            if (slot < n) {
                EXPECT_EQ(grid[slot], -1) << "slot " << s32(slot) << " twice";
                grid[slot] = i;
            }
        }
        return grid;
    }
    // Roles come in car order, not grid order: entry i belongs to car i wherever it starts.
    static std::vector<s32> Roles(s32 n) {
        std::vector<s32> r;
        for (s32 i = 0; i < n; i++)
            r.push_back(cars[i].pTeamInfo->eBehavior);
        return r;
    }
    // Places come back in the order of carList, so a test can write the expected values team by
    // team.
    static std::vector<s32> Targets(const std::vector<s32>& carList) {
        std::vector<s32> t;
        for (s32 i : carList)
            t.push_back(s32(cars[i].pTeamInfo->iTargetPlace));
        return t;
    }
};

constexpr s32 W = AI_BEHAVIOR_WINNER, F = AI_BEHAVIOR_FILLER, S = AI_BEHAVIOR_SLAVE, P = AI_BEHAVIOR_PLAYER;

// Rival team at the front, the player's team at the back, the other teams
// between them, the team found last first.
TEST_F(TeamsTest, RaceWithRivalAndTeamMate) {
    Begin(8, 1, EVENTTYPE_RACE, {{0, 1}, {2, 3}, {4, 5}, {6, 7}}, 6);
    // Entry k is the car in slot k: rival car 6 is in front with its team-mate 7 beside it, and
    // the player's car 0 takes slot 7, the last.
    EXPECT_EQ(Grid(8), (std::vector<s32>{6, 7, 5, 4, 3, 2, 1, 0}));
    // In each computer pair the lower car leads as filler and the other supports it. The rival
    // leads as winner, and the player's team-mate supports.
    EXPECT_EQ(Roles(8), (std::vector<s32>{P, S, F, S, F, S, W, S}));
    // Target places do not follow the grid: car 2 starts in slot 5 but aims for place 7, while the
    // rival pair aims for 0 and 1.
    EXPECT_EQ(Targets({6, 7, 2, 3, 4, 5}), (std::vector<s32>{0, 1, 7, 6, 5, 4}));
    EXPECT_TRUE(SameColor(cars[6].pTeamInfo->teamColor, _colorRed));
    EXPECT_TRUE(SameColor(cars[7].pTeamInfo->teamColor, _colorRed));
    EXPECT_TRUE(SameColor(cars[0].pTeamInfo->teamColor, _colorYellow));
    EXPECT_TRUE(SameColor(cars[1].pTeamInfo->teamColor, _colorYellow));
    EXPECT_TRUE(SameColor(cars[2].pTeamInfo->teamColor, _colorViolet));
    EXPECT_TRUE(SameColor(cars[3].pTeamInfo->teamColor, _colorViolet));
    EXPECT_TRUE(SameColor(cars[4].pTeamInfo->teamColor, _colorBlue));
    // Placed: race state 4, position 0, on the slot's grid position.
    for (s32 i = 0; i < 8; i++)
        EXPECT_EQ(RMOGetCarRaceState(i), 4) << i;
    ptrack_car_pos_t pos{};
    // Car 2 holds slot 5 in the grid checked above, so its position must be the track's grid
    // position 5. Only x and y are compared.
    ASSERT_TRUE(PtkGetInitPos(5, PTK_INITPOS_GRID, ColumnsWideE(0), &pos));
    EXPECT_FLOAT_EQ(cars[2].pPhysObj->ObjPositionCopy.vx, pos.Pos.vx);
    EXPECT_FLOAT_EQ(cars[2].pPhysObj->ObjPositionCopy.vy, pos.Pos.vy);
}

TEST_F(TeamsTest, Relations) {
    Begin(8, 1, EVENTTYPE_RACE_REVERSE, {{0, 1}, {2, 3}, {4, 5}, {6, 7}}, 6);
    // The rival relation covers the whole rival team: car 2 is a rival of car 7 as well, though
    // only driver 6 is set as the rival. Allies are checked in both directions.
    struct Case {
        s32 a, b;
        TeamRelation_t want;
    } cases[] = {
        {3, 3, TEAM_RELATION_SELF},   {2, 4, TEAM_RELATION_NEUTRAL}, {6, 2, TEAM_RELATION_RIVALS},
        {2, 7, TEAM_RELATION_RIVALS}, {2, 3, TEAM_RELATION_ALLIES},  {3, 2, TEAM_RELATION_ALLIES},
        {6, 7, TEAM_RELATION_ALLIES}, {0, 1, TEAM_RELATION_ALLIES},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TeamMan.GetRelationship(c.a, c.b), c.want) << c.a << " to " << c.b;
    EXPECT_EQ(TeamMan.GetTeammate(&cars[4]), &cars[5]);
    // After Shutdown the pairs are unknown, yet a car compared with itself is still SELF. TearDown
    // calls Shutdown again, so a second call has to be harmless.
    TeamMan.Shutdown();
    EXPECT_EQ(TeamMan.GetRelationship(2, 3), TEAM_RELATION_INVALID);
    EXPECT_EQ(TeamMan.GetRelationship(3, 3), TEAM_RELATION_SELF);
    EXPECT_EQ(TeamManager::GetInstance(), &TeamMan);
}

TEST_F(TeamsTest, GridOrders) {
    // Slots fill from the back, team by team. In "AI teams only" cars 0 and 1 take slots 5 and 4,
    // cars 2 and 5 take slots 3 and 2, and the single cars 3 and 4 end up in slots 1 and 0.
    struct Case {
        const char* name;
        s32 n, players;
        EventTypeE type;
        std::vector<std::pair<s32, s32>> pairs;
        s32 rival;
        std::vector<s32> drivers; // per car, when not 0..n-1
        std::vector<s32> grid;    // car per slot
        std::vector<s32> roles;
    } cases[] = {
        // The rival's team-mate (driver 7) is not in the field: the next
        // front slot stays free of rivals and the back fills to slot 1.
        {"rival alone",
         8,
         1,
         EVENTTYPE_RACE,
         {{0, 1}, {2, 3}, {4, 5}},
         6,
         {0, 1, 2, 3, 4, 5, 6, 8},
         {6, 7, 5, 4, 3, 2, 1, 0},
         {P, S, F, S, F, S, W, F}},
        {"outside race types",
         8,
         1,
         EVENTTYPE_BESTLAP,
         {{0, 1}, {2, 3}, {4, 5}, {6, 7}},
         6,
         {},
         {7, 6, 5, 4, 3, 2, 1, 0},
         {P, S, F, S, F, S, F, S}},
        {"showdown", 4, 1, EVENTTYPE_SHOWDOWN, {{2, 3}}, 2, {}, {3, 2, 1, 0}, {P, F, F, S}},
        // Players' teams at the back, player 0 in the last slot.
        {"two players with AI mates",
         6,
         2,
         EVENTTYPE_RACE,
         {{0, 2}, {1, 3}},
         -1,
         {},
         {5, 4, 3, 1, 2, 0},
         {P, P, S, S, F, F}},
        {"AI teams only",
         6,
         0,
         EVENTTYPE_COLLECTION,
         {{0, 1}, {2, 5}},
         -1,
         {},
         {4, 3, 5, 2, 1, 0},
         {F, S, F, F, F, S}},
        // A human pair: the team-mate is not placed with its player.
        {"human pair", 4, 2, EVENTTYPE_RACE, {{0, 1}}, -1, {}, {3, 2, 1, 0}, {P, P, F, F}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Begin(c.n, c.players, c.type, c.pairs, c.rival, c.drivers);
        EXPECT_EQ(Grid(c.n), c.grid);
        EXPECT_EQ(Roles(c.n), c.roles);
        // Two of these cases do name a rival, but outside the plain race no pair of cars may be
        // rivals, whichever car is asked first.
        if (c.type != EVENTTYPE_RACE) {
            for (s32 a = 0; a < c.n; a++)
                for (s32 b = 0; b < c.n; b++)
                    EXPECT_NE(TeamMan.GetRelationship(a, b), TEAM_RELATION_RIVALS);
        }
        TeamMan.Shutdown();
        rmh::End();
    }
    // The loop closed its last field, so this one gives TearDown something to shut down.
    Begin(2, 0, EVENTTYPE_RACE, {});
}

// Re-pairing driver 0 with driver 2 leaves driver 1 pointing at driver 0:
// the player's car stays the player's, every car has one slot in the field.
TEST_F(TeamsTest, OneSidedLinkKeepsRolesAndSlots) {
    Begin(4, 1, EVENTTYPE_BESTLAP, {{0, 1}, {0, 2}});
    // The first car's own link decides the answer: driver 1 still names driver 0, but driver 0 now
    // names driver 2, so the two directions differ.
    EXPECT_EQ(TeamMan.GetRelationship(1, 0), TEAM_RELATION_ALLIES);
    EXPECT_EQ(TeamMan.GetRelationship(0, 1), TEAM_RELATION_NEUTRAL);
    EXPECT_EQ(Roles(4), (std::vector<s32>{P, F, S, F}));
    // Car 0 has the last slot and its team-mate, car 2, the one before it. Car 1 is placed once,
    // as a lone car.
    EXPECT_EQ(Grid(4), (std::vector<s32>{3, 1, 2, 0}));
    EXPECT_EQ(Targets({1, 3}), (std::vector<s32>{3, 2}));
}

TEST_F(TeamsTest, Colors) {
    // A human pair shares the colour belonging to its lower driver id. With drivers {5, 1} that is
    // car 1, so both cars get the second colour, violet. In "wrap", car 7 is back at the first
    // colour, since 7 modulo 7 is 0.
    struct Case {
        const char* name;
        s32 n, players;
        std::vector<std::pair<s32, s32>> pairs;
        std::vector<s32> drivers;
        std::vector<Color> colors; // per car
    } cases[] = {
        {"players", 3, 3, {}, {}, {_colorYellow, _colorViolet, _colorBlue}},
        {"human pair, lower id first", 2, 2, {{0, 1}}, {}, {_colorYellow, _colorYellow}},
        {"human pair, lower id second", 2, 2, {{5, 1}}, {5, 1}, {_colorViolet, _colorViolet}},
        // Twelve single-car AI teams: the index wraps round the seven.
        {"wrap",
         12,
         0,
         {},
         {},
         {_colorYellow, _colorViolet, _colorBlue, _colorGreen, _colorOrange, _colorCyan, _colorTan,
          _colorYellow, _colorViolet, _colorBlue, _colorGreen, _colorOrange}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Begin(c.n, c.players, EVENTTYPE_BESTLAP, c.pairs, -1, c.drivers);
        for (s32 i = 0; i < c.n; i++)
            EXPECT_TRUE(SameColor(cars[i].pTeamInfo->teamColor, c.colors[size_t(i)])) << "car " << i;
        TeamMan.Shutdown();
        rmh::End();
    }
    Begin(2, 0, EVENTTYPE_RACE, {});
}

TEST_F(TeamsTest, ChangeMasterToSlave) {
    Begin(6, 1, EVENTTYPE_BESTLAP, {{0, 1}, {2, 3}});
    ASSERT_EQ(Roles(6), (std::vector<s32>{P, S, F, S, F, F}));
    // The cases share one field and the roles carry over from one to the next, so the only case
    // that swaps comes last. A larger position is further back: car 3 at 4 behind its lead at 2
    // takes over as filler, and car 2 becomes the supporting car.
    struct Case {
        const char* name;
        s32 car;
        s16 carPos, matePos;
        std::vector<s32> roles;
    } cases[] = {
        {"supporting car ahead", 3, 1, 2, {P, S, F, S, F, F}},
        {"lead car behind", 2, 4, 1, {P, S, F, S, F, F}},
        {"no team-mate", 4, 5, 0, {P, S, F, S, F, F}},
        {"team-mate is a player", 1, 5, 0, {P, S, F, S, F, F}},
        {"supporting car behind", 3, 4, 2, {P, S, S, F, F, F}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Car_t* mate = TeamMan.GetTeammate(&cars[c.car]);
        RMOSetRacePosition(c.car, c.carPos);
        // Car 4 has no team-mate, so mate is null there and matePos goes unused.
        if (mate) RMOSetRacePosition(s32(mate->carIndex), c.matePos);
        TeamMan.ChangeMasterToSlave(&cars[c.car]);
        EXPECT_EQ(Roles(6), c.roles);
    }
}

} // namespace
