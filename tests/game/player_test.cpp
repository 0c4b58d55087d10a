// Player slots, driver bindings and names.
#include <gtest/gtest.h>

#include <cstring>

#include "player/player.h"
#include "support.h"

namespace {

using gametest::GameDb;

// Fixture that adds nothing to GameDb. gtest builds a fresh one for each test and runs the
// inherited SetUp and TearDown around it.
class Players : public GameDb {};

TEST_F(Players, SlotsAndActivePlayers) {
    PlayerStartup();
    EXPECT_TRUE(_Player_bInit);
    EXPECT_FALSE(PlayerIsActive(PLAYER_ID_INVALID)); // free slots hold -2
    for (s32 i = 0; i < MAX_PLAYERS; ++i)
        PlayerAssign(i, i, "Player");
    EXPECT_TRUE(PlayerIsActive(3));
    EXPECT_FALSE(PlayerIsActive(7));
    EXPECT_FALSE(PlayerIsActive(PLAYER_ID_INVALID));
    // Slot 0 is already taken, so this call assigns over it. The long name is cut to fifteen
    // characters, the last being the space after "name".
    PlayerAssign(0, 0, "A profile name longer than fifteen");
    EXPECT_EQ(_Player_uNumAssigned, 5u);
    EXPECT_STREQ(_Player_aPlayerInfoMaps[0].strProfileName, "A profile name ");
    EXPECT_EQ(_Player_aPlayerInfoMaps[0].iMachineID, -1);
    PlayerShutdown();
    EXPECT_FALSE(_Player_bInit);
    EXPECT_EQ(_Player_uNumAssigned, 0u);
    EXPECT_FALSE(PlayerIsActive(0));
}

TEST_F(Players, DriverSelectBindsAndReleases) {
    DriverSelect(0, 3, 5);
    EXPECT_EQ(PlayerGetCarId(PLAYER_ID_ONE), 3);
    EXPECT_EQ(PlayerGetDriverId(PLAYER_ID_ONE), 3);
    // This read uses \x80 for its output where the others use \x82, and the mask compares just the
    // low byte.
    EXPECT_EQ(Int("select 'NTSC' into \x80 from 'PMRC' where 'DIRC' = \x82\n", 3) & 0xFF, 5);
    // A car without a row changes nothing, not even the player's current car.
    DriverSelect(0, 99, 0);
    EXPECT_EQ(PlayerGetCarId(PLAYER_ID_ONE), 3);
    DriverRequest(1, 4, 0);
    EXPECT_EQ(PlayerGetCarId(PLAYER_ID_TWO), 4);
    // A negative car only releases.
    DriverSelect(1, -1, 0);
    EXPECT_EQ(PlayerGetCarId(PLAYER_ID_TWO), -1);
    EXPECT_EQ(Int("select 'DILP' into \x82 from 'PMRC' where 'DIRC' = \x82\n", 4), PLAYER_ID_INVALID);
    // Moving from car 3 to car 6 must also free car 3, or two cars would name the same player.
    DriverSelect(0, 6, 0);
    EXPECT_EQ(PlayerGetCarId(PLAYER_ID_ONE), 6);
    EXPECT_EQ(Int("select 'DILP' into \x82 from 'PMRC' where 'DIRC' = \x82\n", 3), PLAYER_ID_INVALID);
    // In the career the player drives the created driver.
    doubles::SetGroupStarted(FLOW_GROUP_CAREER, true);
    EXPECT_EQ(PlayerGetDriverId(PLAYER_ID_ONE), 4321);
    doubles::SetGroupStarted(FLOW_GROUP_CAREER, false);
}

TEST_F(Players, DriverNamesAndIds) {
    char first[DRIVER_FIRSTNAME_SIZE];
    char last[DRIVER_LASTNAME_SIZE];
    DriverGetName(0, first, last);
    EXPECT_STREQ(first, "Rusty");
    EXPECT_STREQ(last, "Calder");
    // The buffers still hold "Rusty" and "Calder", so the empty strings prove that an unknown
    // driver overwrites both.
    DriverGetName(999, first, last);
    EXPECT_STREQ(first, "");
    EXPECT_STREQ(last, "");
    EXPECT_EQ(DriverGetId(9), 9);
    EXPECT_EQ(DriverGetId(999), -1);
}

TEST_F(Players, DemoTimerTakesTheTime) {
    // A preset marker: the test passes once the reset has stored some other value.
    _DemoTimer_uTimerStart = 0xFFFFFFFF;
    DemoTimerReset();
    EXPECT_NE(_DemoTimer_uTimerStart, 0xFFFFFFFFu);
}

} // namespace
