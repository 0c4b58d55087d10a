// The timed items and the effects on other cars: power-ups, advertisements,
// lightning, zone freeze, the shockwave and the free pass.
#include <functional>
#include <string>

#include "ai/aicar.h"
#include "cars/carphysparams.h"
#include "cars/physobj.h"
#include "game/sampledb.h"
#include "gamemanager/GameManager.h"
#include "interface/HUDManager.h"
#include "interface/HudElements/HEShared.h"
#include "items/itemobjects/itemobjects.h"
#include "racemon/racemon.h"
#include "support.h"

namespace itemtest {
namespace {

using enttest::LogOf;

TEST_F(ItemTest, TimedItemsActUntilTheirTimeHasPassed) {
    struct Case {
        CarItemTypeT type;
        u32 ms;
        std::function<bool()> on; // the effect, read on the user or a rival
    } cases[] = {
        {ITEM_TYPE_BOOST, 5000, [] { return cars[0].pItems->bBoostPowerup == 1; }},
        {ITEM_TYPE_SHIELD, 5000, [] { return cars[0].pItems->bShieldPowerup == 1; }},
        {ITEM_TYPE_INVULNERABILITY, 5000, [] { return cars[0].pItems->bInvulnerabilityPowerup == 1; }},
        {ITEM_TYPE_OFFROADWHEELS, 5000, [] { return cars[0].pItems->bOffroadWheelsPowerup == 1; }},
        {ITEM_TYPE_ADS, 5000, [] { return cars[1].pItems->bAdsActiveEffect == 1; }},
        {ITEM_TYPE_LIGHTNINGBOLT, 3000, [] { return cars[1].pItems->fLightningBoltEffect == 0.65f; }},
    };
    for (const Case& c : cases) {
        Racer(0);
        Racer(1);
        IM()->Init();
        At(1000);
        Use(&cars[0], c.type);
        EXPECT_TRUE(c.on()) << c.type;
        Tick(1000 + c.ms);
        EXPECT_TRUE(c.on()) << c.type;
        Tick(1000 + c.ms + 1);
        EXPECT_FALSE(c.on()) << c.type;
    }
    // The wheels' effect is asked for on each tyre (no system ever shows, so
    // no stop is asked for).
    EXPECT_EQ(TakeParticles(), std::vector<std::string>(4, "0 on 16"));
}

// A timed item displaced from the full ring of running items before its end
// ends its effect: left set, it lasted the rest of the race.
TEST_F(ItemTest, TimedItemsDisplacedFromTheFullRingEndTheirEffect) {
    struct Case {
        CarItemTypeT type;
        std::function<bool()> on; // the effect, read on the user or a rival
    } cases[] = {
        {ITEM_TYPE_BOOST, [] { return cars[0].pItems->bBoostPowerup == 1; }},
        {ITEM_TYPE_SHIELD, [] { return cars[0].pItems->bShieldPowerup == 1; }},
        {ITEM_TYPE_INVULNERABILITY, [] { return cars[0].pItems->bInvulnerabilityPowerup == 1; }},
        {ITEM_TYPE_LIGHTNINGBOLT, [] { return cars[1].pItems->fLightningBoltEffect == 0.65f; }},
        {ITEM_TYPE_ZONEFREEZE, [] { return cars[1].pItems->fZoneFreezeEffect == 0.5f; }},
    };
    for (const Case& c : cases) {
        IM()->Shutdown();
        IM()->Init();
        Racer(0);
        Racer(1);
        Racer(2);
        At(1000);
        Item* it = Use(&cars[0], c.type);
        if (c.type == ITEM_TYPE_ZONEFREEZE)
            cars[1].pItems->fZoneFreezeEffect = 0.5f; // as a zone would have left it
        Tick(1500);
        ASSERT_TRUE(c.on()) << c.type;
        ASSERT_EQ(IM()->mpaActiveItems[0], it) << c.type;
        for (s32 i = 0; i < ItemManager::ACTIVE_ITEMS; i++)
            Use(&cars[2], ITEM_TYPE_OFFROADWHEELS);
        EXPECT_NE(IM()->mpaActiveItems[0], it) << c.type;
        EXPECT_FALSE(c.on()) << c.type;
    }
    // An item replaced in the hand never ran: a running bolt keeps its hold.
    IM()->Shutdown();
    IM()->Init();
    At(1000);
    Use(&cars[0], ITEM_TYPE_LIGHTNINGBOLT);
    IM()->InsertCarItem(&cars[0], ITEM_TYPE_LIGHTNINGBOLT);
    IM()->InsertCarItem(&cars[0], ITEM_TYPE_ZONEFREEZE);
    IM()->InsertCarItem(&cars[0], ITEM_TYPE_BOOST);
    EXPECT_EQ(cars[1].pItems->fLightningBoltEffect, 0.65f);
}

TEST_F(ItemTest, ZoneFreezeStartsItsTimeAtTheFirstPassAndRestoresEveryone) {
    Car_t* user = Racer(0);
    Racer(1);
    At(1000);
    Use(user, ITEM_TYPE_ZONEFREEZE);
    cars[1].pItems->fZoneFreezeEffect = 0.5f; // as a zone would have left it
    Tick(1500);                               // the first pass: 2 s from here
    Tick(3499);
    EXPECT_EQ(cars[1].pItems->fZoneFreezeEffect, 0.5f);
    Tick(3500);
    EXPECT_EQ(cars[1].pItems->fZoneFreezeEffect, 1.0f);
}

TEST_F(ItemTest, AdsBlindEveryoneButTheUserAndItsAllies) {
    ASSERT_EQ(StartSampleDb(), VDB_ERROR_NONE);
    VDbCompilePerformOp(nullptr, "update 'FNIG' set 'LPMN' = \x80\n", s8(2));
    ASSERT_EQ(GameGetNumPlayers(), 2);
    Racer(0, 0); // a player, neutral
    Car_t* user = Racer(1, 1);
    Racer(2); // ally
    Racer(3); // rival
    RaceDoublesMakeAllies(1, 2);
    HEAds ads[2]; // the two players' HUD ads
    for (s32 p = 0; p < 2; p++)
        HUDManager::GetInstance()->mAds[p] = &ads[p];
    At(1000);
    Use(user, ITEM_TYPE_ADS);
    EXPECT_EQ(cars[1].pItems->bAdsActiveEffect + cars[2].pItems->bAdsActiveEffect, 0);
    EXPECT_EQ(cars[0].pItems->bAdsActiveEffect + cars[3].pItems->bAdsActiveEffect, 2);
    EXPECT_EQ(ads[0].bAdsAreShowing, 1);
    EXPECT_EQ(ads[0].pUsingCar, user);
    EXPECT_EQ(ads[1].bAdsAreShowing, 0); // the user's own screen
    EXPECT_EQ(RD().oneShots, std::vector<s32>{10});
    Tick(6001);
    EXPECT_EQ(ads[0].bAdsAreShowing, 0);
    EXPECT_EQ(cars[0].pItems->bAdsActiveEffect, 0);
    // The allied user of the player's screen does not blind it.
    RaceDoublesMakeAllies(0, 1);
    Use(user, ITEM_TYPE_ADS);
    EXPECT_EQ(ads[0].bAdsAreShowing, 0);
    for (s32 p = 0; p < 2; p++)
        HUDManager::GetInstance()->mAds[p] = nullptr;
    StopSampleDb();
}

TEST_F(ItemTest, TheFirstLightningToEndRestoresEveryCar) {
    Racer(0);
    Racer(1);
    Racer(2);
    At(1000);
    Use(&cars[0], ITEM_TYPE_LIGHTNINGBOLT);
    At(2000);
    Use(&cars[1], ITEM_TYPE_LIGHTNINGBOLT);
    EXPECT_EQ(cars[2].pItems->fLightningBoltEffect, 0.65f);
    Tick(4001);
    for (s32 i = 0; i < 3; i++)
        EXPECT_EQ(cars[i].pItems->fLightningBoltEffect, 1.0f) << i;
}

TEST_F(ItemTest, ShockwavePulsesUntilItEndsSparingAlliesAndSpinningCars) {
    Car_t* user = Racer(0);
    Car_t* shielded = Racer(1);
    Car_t* ally = Racer(2);
    Car_t* far = Racer(3);
    Place(shielded, 30.0f, 0.0f);
    Place(ally, -30.0f, 0.0f);
    Place(far, 0.0f, 60.0f);
    RaceDoublesMakeAllies(0, 2);
    shielded->pItems->bShieldPowerup = 1;
    const f32 mass = Physics_Constants[0].mass;
    Physics_Constants[0].mass = 100.0f;
    At(1000);
    Use(user, ITEM_TYPE_SHOCKWAVE);
    EXPECT_EQ(TakeParticles(), (std::vector<std::string>{"0 on 14", "0 on 21"}));
    Tick(1200);
    EXPECT_EQ(shielded->pItems->bShieldPowerup, 1); // the pulse waits past 200 ms
    Tick(1217);
    EXPECT_EQ(shielded->pItems->bShieldPowerup, 0); // spent, not hit
    EXPECT_EQ(shielded->pPhysics->mIsSpinning, 0);
    Tick(1234);
    EXPECT_EQ(shielded->pPhysics->mIsSpinning, 1); // hit on the next tick
    EXPECT_EQ(shielded->pItems->bShockwaveEffect, 1);
    Tick(1251);
    Tick(1300);
    EXPECT_EQ(LogOf("TriggerEvent(car1").size(), 1u); // spinning: not hit again
    EXPECT_EQ(ally->pPhysics->mIsSpinning + far->pPhysics->mIsSpinning, 0);
    EXPECT_NE(IM()->mpaActiveItems[0], nullptr);
    Tick(1301);
    EXPECT_EQ(IM()->mpaActiveItems[0], nullptr);
    // Pushed sideways, away from the user.
    EXPECT_FLOAT_EQ(shielded->pPhysics->mModList[MOMENTUM_MODIFIER_BUMP].vMomentumChange.vx, 21.872267f);
    Physics_Constants[0].mass = mass;
}

TEST_F(ItemTest, FreePassStepsBackOffATakenSegmentAndTheLeadersEndsAfterTwoAndAHalfSeconds) {
    Car_t* car = Racer(0);
    Car_t* other = Racer(1);
    AILine_t lines[2] = {};
    lines[0].locId.segId.uSegIndex = 3;
    lines[1].locId.segId.uSegIndex = 3;
    car->ai.pRefLine = &lines[0];
    other->ai.pRefLine = &lines[1];
    other->pItems->bFreePassPowerup = 1;
    // The teleport moves the car's reference point, as the AI's does.
    g_RaceLogHook = [&](const std::string& l) {
        if (l.rfind("AICarTeleportRelativeToLine(0", 0) == 0) lines[0].locId.segId.uSegIndex = 2;
    };
    RMOSetRacePosition(0, 0);
    At(1000);
    Use(car, ITEM_TYPE_FREEPASS);
    g_RaceLogHook = nullptr;
    EXPECT_EQ(LogOf("AICarTeleport"), std::vector<std::string>{"AICarTeleportRelativeToLine(0, 0, 0, 2)"});
    EXPECT_EQ(car->ai.moModel, AI_MOTION_SPLINE);
    EXPECT_EQ(car->ai.targetSpeed, 90.0f);
    u32 t = 1000;
    while (IM()->mpaActiveItems[0] && t < 20000)
        Tick(t += 17);
    EXPECT_GE(t, 3500u);
    EXPECT_LT(t, 6000u);
    CarPhysicsParameters p;
    GetCarPhysicsParameters(&p, CarPhysGetSkill(), NORMAL);
    EXPECT_EQ(car->pItems->bFreePassPowerup, 0);
    EXPECT_EQ(car->ai.moModel, AI_MOTION_PHYSICS);
    EXPECT_FLOAT_EQ(car->pPhysics->forwardSpeed, 60.0f * p.mMaxForward); // feet per second
}

} // namespace
} // namespace itemtest
