// Career progression data: upgrades, ratings and money over the sample game
// database.
#include <gtest/gtest.h>

#include <cstring>

#include "career/CareerMgr.h"
#include "career/CareerPlayerRatings.h"
#include "career/CareerUpgradeMgr.h"
#include "career/EconomyManager.h"
#include "mathbasic/random.h"
#include "support.h"

using doubles::g;

namespace {

class Career : public gametest::GameDb {
  protected:
    static void SetHvsV(s32 h) { VDbCompilePerformOp(nullptr, "update 'RLPC' set 'RVVH' = \x82\n", h); }
};

TEST_F(Career, NeutralUpgradesInEveryRace) {
    CareerMgrUpgradesT u;
    // Filling with 0x7F makes each float about 3.4e38, so a field that CareerMgrGetUpgrades left
    // unwritten would fail the comparison with 0.
    memset(&u, 0x7F, sizeof(u));
    CareerMgrGetUpgrades(&u, 200);
    for (f32 v : {u.fPower, u.fFuelEff, u.fDrafting, u.fDownforce, u.fDurability, u.fTireGrip, u.fTireWear})
        EXPECT_EQ(v, 0.0f);
    EXPECT_EQ(CareerMgrGetPlayerRating(), 0.0f);
    EXPECT_EQ(CareerMgrGetPlayerCarId(SeriesE(2)), 200);
    EXPECT_EQ(CareerMgrGetPlayerCarId(SeriesE(9)), -1);
    EXPECT_EQ(CareerUpgradeMgr_GetPitCrewUpgradeLevel(77), 1); // no row
    EXPECT_EQ(CareerUpgradeMgr_GetCarUpgradeLevel(77), 1);
    EXPECT_EQ(CareerUpgradeMgr_GetPitCrewUpgradeLevel(200), 2);
    EXPECT_EQ(CareerUpgradeMgr_GetMinUpgradeEffect(CARATTRIBUTES_ENGINE), 0.02f);
    EXPECT_EQ(CareerUpgradeMgr_GetMaxUpgradeEffect(CARATTRIBUTES_TIREWEAR), 0.05f);
    CareerUpgradeMgr_SetCarEngineUpgradeLevel(3, 4);
    EXPECT_EQ(Int("select 'LEUC' into \x82 from 'SRAC' where 'DIRC' = \x82\n", 3), 4);
}

TEST_F(Career, UpgradePercent) {
    // The percentage is current over maximum as a fraction: 3 of 5 gives 0.6. A maximum of 0 gives
    // 0 instead of a division by zero.
    struct Case {
        s32 series, upgrade, current, maximum;
        f32 percent;
    } cases[] = {{0, 0, 0, 5, 0.0f}, {0, 1, 3, 5, 0.6f}, {1, 2, 5, 5, 1.0f}, {2, 3, 3, 0, 0.0f}};
    for (const Case& c : cases) {
        VDbCompilePerformOp(nullptr,
                            "update 'PUCC' set 'MLUC' = \x80 where 'SRES' = \x80 and 'TUUC' = \x80\n",
                            c.maximum, c.series, c.upgrade);
        CareerUpgradeMgr_CarSetUpgrade(SeriesE(c.series), CarUpgradeE(c.upgrade), c.current);
        EXPECT_EQ(CareerUpgradeMgr_CarGetUpgradePercent(SeriesE(c.series), CarUpgradeE(c.upgrade)), c.percent)
            << c.series << ":" << c.upgrade;
    }
    EXPECT_EQ(CareerUpgradeMgr_CarGetUpgradePercent(SeriesE(9), CARUPGRADE_TIRES), 0.0f); // no row
}

TEST_F(Career, BalanceClamps) {
    // Balances are held within plus and minus 999999999; a value on the limit or inside it is
    // stored as given. The inputs fit in s32, so the clamp sees them before any wrap.
    struct Case {
        s32 in, stored;
    } cases[] = {{2000000000, 999999999}, {-1000000000, -999999999}, {999999999, 999999999}, {-5, -5}};
    for (const Case& c : cases) {
        EconomyManagerC::SetBalance(c.in);
        EXPECT_EQ(EconomyManagerC::GetBalance(), c.stored) << c.in;
    }
}

TEST_F(Career, HeroVersusVillainBands) {
    // The cases sit on both sides of the band edges: 100 is still level 0 and 101 is level 1.
    // Below zero the percentage runs from -100 at the far end of a band to 0 at its near end,
    // above zero from 0 to 100. Level 0 scales its two sides separately: -100 of -200 is -50, and
    // 50 of 100 is 50.
    struct Case {
        s32 h, level;
        f32 percent;
    } cases[] = {{-3000, -3, -100.0f}, {-1801, -3, 0.0f}, {-1800, -2, -100.0f}, {-801, -2, 0.0f},
                 {-800, -1, -100.0f},  {-201, -1, 0.0f},  {-200, 0, -100.0f},   {-100, 0, -50.0f},
                 {0, 0, 0.0f},         {50, 0, 50.0f},    {100, 0, 100.0f},     {101, 1, 0.0f},
                 {400, 1, 100.0f},     {401, 2, 0.0f},    {800, 2, 100.0f},     {801, 3, 0.0f},
                 {3000, 3, 100.0f}};
    for (const Case& c : cases) {
        SetHvsV(c.h);
        EXPECT_EQ(CareerPlayerLevelGetHvsV(), c.level) << c.h;
        // The tolerance is tight enough to fix the band start: counting level 1 from 100 instead
        // of 101 would give about 0.33 for the value 101.
        EXPECT_NEAR(CareerPlayerLevelGetHvsVPercentToNextLevel(), c.percent, 1e-3) << c.h;
    }
}

// One appointment with qualifying and race, on a seeded random stream.
TEST_F(Career, RatingUpdateAfterAppointment) {
    Exec("update 'ULSP' set 'DOMP' = 50 where 'SRES' = 1\n");
    Exec("update 'PMRC' set 'DILP' = 0 where 'DIRD' = 5\n");
    Exec("insert into 'SRRD' set 'DIAR' = 1 and 'DIRD' = 5 and 'SRES' = 1 and 'SOPE' = 1\n");
    // Driver 5 qualified second in series 1: position 2.
    Exec("delete from 'SQRD'\n");
    const s32 order[][2] = {{7, 50000}, {5, 51000}, {8, 52000}}; // driver, lap time
    for (const auto& q : order)
        VDbCompilePerformOp(
            nullptr, "insert into 'SQRD' set 'TPAL' = \x82 and 'DIRD' = \x82 and 'SRES' = 1\n", q[1], q[0]);
    g.respectEnabled = true;
    g.ratingChange = 40.0f;
    g.respect = 30.0f;
    SeasonAppointmentT appt = {1, 0x22, 0, 0, false, 1};

    // The factors are drawn in advance in the order the update draws them, and each part of the
    // result takes its own factor.
    InitRand(7);
    f32 r[6];
    for (f32& v : r)
        v = RangeRandF(0.9f, 1.1f);
    // ULQP 2 -> 250, ULRP 1 -> 1100, LRSF 1 -> 4600, team level 1 -> 110 %, modifier 50 %.
    const s32 prestige = s32(125.0f * r[0]) + s32(550.0f * r[1]);
    // 4600 times 1.1 times 0.5 is 2530. Each product is cut to an integer before any sum, so
    // adding first and cutting afterwards could differ by one.
    const s32 fans = s32(2530.0f * r[2]);
    const s32 h = s32(40.0f * r[3]) + s32(30.0f * r[4]);

    // Seeding again with 7 replays the same stream; an extra or reordered draw inside the update
    // would change the results.
    InitRand(7);
    CareerPlayerRatingsUpdateAfterAppt(&appt);
    EXPECT_EQ(CareerPlayerRatingsGetPrestige(), prestige);
    EXPECT_EQ(Int("select 'SAFC' into \x82 from 'RLPC'\n", 0), fans);
    EXPECT_EQ(Int("select 'RVVH' into \x82 from 'RLPC'\n", 0), h);
    EXPECT_EQ(_CPRLastApptPrestige, prestige);
    EXPECT_EQ(_CPRLastApptFanSupport, fans);
    EXPECT_EQ(_CPRLastApptHvsV, h);
    EXPECT_EQ(_CPRLastApptTeamPrestige, 0);
}

TEST_F(Career, PrestigeClamps) {
    Exec("update 'ULSP' set 'DOMP' = 100 where 'SRES' = 1\n");
    Exec("insert into 'SRRD' set 'DIAR' = 1 and 'DIRD' = 5 and 'SRES' = 1 and 'SOPE' = 11\n");
    Exec("update 'PMRC' set 'DILP' = 0 where 'DIRD' = 5\n");
    // Prestige stays within 0 and 2000000. With factors from 0.9 to 1.1 both cases pass a limit
    // whatever is drawn: 1000 points add at least 900 to 1999990, and -5000 points take at least
    // 4500 from 100.
    struct Case {
        s32 before, points, after;
    } cases[] = {{1999990, 1000, 2000000}, {100, -5000, 0}};
    for (const Case& c : cases) {
        VDbCompilePerformOp(nullptr, "update 'RLPC' set 'RPLP' = \x82\n", c.before);
        VDbCompilePerformOp(nullptr, "update 'ULRP' set 'OPRP' = \x82 where 'SOPE' = 11\n", c.points);
        SeasonAppointmentT appt = {1, 0x20, 0, 0, false, 1};
        InitRand(3);
        CareerPlayerRatingsUpdateAfterAppt(&appt);
        EXPECT_EQ(CareerPlayerRatingsGetPrestige(), c.after) << c.before;
    }
}

} // namespace
