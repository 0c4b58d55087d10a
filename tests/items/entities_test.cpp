// The weapon entities and the pickups: contacts, untouchable windows, the
// lifetime, the rocket's counter, and what each pickup gives.
#include <memory>
#include <string>

#include "items/itemobjects/weaponentities.h"
#include "objects/pickups.h"
#include "support.h"

namespace itemtest {
namespace {

using enttest::LogOf;

// Puts weapon and pickup entities through contacts by hand. A test makes its cars with Racer, sets
// the clock with At, calls HandleCollision or Process itself, and then reads the entity's flags,
// the cars' records and the log of calls. Time windows run from the clock's value when a weapon is
// made or a pickup is taken, so the order of At and those steps matters.
constexpr s32 kRoad = SURFACE_TYPE_ROAD, kWall = SURFACE_TYPE_WALL, kDeath = SURFACE_TYPE_DEATH;

TEST_F(ItemTest, ThrowablesIgnoreTheirThrowerAndTheWorldForAMoment) {
    Car_t* thrower = Racer(0);
    Car_t* other = Racer(1);
    // The ages lie on either side of each window: a stick spares its thrower at 300 ms but not at
    // 600, a rocket at 7.9 s but not at 8.1, and for a stick the world counts at 251 ms but not at
    // 100. wantResult does not tell whether a hit counted: it is 1 for a car even when the contact
    // is ignored.
    struct Case {
        const char* name;
        bool rocket;
        Car_t* car; // null: a world contact
        s32 surface;
        u32 ageMs;
        u8 wantResult;
        bool wantCar, wantWorld, wantWall, wantTrack;
    } cases[] = {
        {"thrower at 300 ms", false, thrower, kRoad, 300, 1, false, false, false, false},
        {"thrower at 600 ms", false, thrower, kRoad, 600, 1, true, false, false, false},
        {"rocket's thrower at 7.9 s", true, thrower, kRoad, 7900, 1, false, false, false, false},
        {"rocket's thrower at 8.1 s", true, thrower, kRoad, 8100, 1, true, false, false, false},
        {"another car at once", false, other, kRoad, 0, 1, true, false, false, false},
        {"world at 100 ms", false, nullptr, kWall, 100, 0, false, false, false, false},
        {"wall at 251 ms", false, nullptr, kWall, 251, 0, false, true, true, false},
        {"road at 251 ms", false, nullptr, kRoad, 251, 0, false, true, false, true},
        {"rocket, world at once", true, nullptr, kRoad, 1, 0, false, true, false, true},
    };
    for (const Case& c : cases) {
        // Set before the entity is made, as its age is counted from here.
        At(1000);
        std::unique_ptr<ThrowableEntity> t;
        if (c.rocket)
            t = std::make_unique<BottleRocketEntity>();
        else
            t = std::make_unique<BoomstickEntity>();
        t->SetThrowingCar(thrower);
        At(1000 + c.ageMs);
        // The qualified name bypasses virtual dispatch, so a rocket is held to the common rules of
        // ThrowableEntity and not to handling of its own.
        const u8 r = c.rocket ? t->ThrowableEntity::HandleCollision(c.car ? c.car->pEntity : nullptr,
                                                                    c.surface, 0.0f, {})
                              : t->HandleCollision(c.car ? c.car->pEntity : nullptr, c.surface, 0.0f, {});
        EXPECT_EQ(r, c.wantResult) << c.name;
        EXPECT_EQ(t->HasCollidedWithCar() != nullptr, c.wantCar) << c.name;
        EXPECT_EQ(t->HasCollidedWithWorld(), c.wantWorld) << c.name;
        EXPECT_EQ(t->HasCollidedWithWall(), c.wantWall) << c.name;
        EXPECT_EQ(t->HasCollidedWithTrack(), c.wantTrack) << c.name;
    }
    // A hit on another car: both drivers hear of it and the spin-outs count.
    EXPECT_EQ(LogOf("TriggerEvent(car0, 2").size(), 1u);
    // One each over all nine cases: only "another car at once" hits car 1, and the thrower's hits
    // on itself add no such event.
    EXPECT_EQ(LogOf("TriggerEvent(car1, 3").size(), 1u);
}

TEST_F(ItemTest, ThrowablesExpireAfterThirtySecondsOrOnADeathPlane) {
    Racer(0);
    At(1000);
    BoomstickEntity aged;
    BoomstickEntity dropped;
    // Made at 1000, the stick is exactly 30000 ms old here and still lives; one millisecond more
    // ends it.
    At(31000);
    aged.Process(1, GameEntity::PROCESS_BEHAVIOR);
    EXPECT_FALSE(aged.IsDead());
    At(31001);
    aged.Process(1, GameEntity::PROCESS_BEHAVIOR);
    EXPECT_TRUE(aged.IsDead());
    // Process was not called on this one, so its death comes from the contact with the surface.
    EXPECT_EQ(dropped.HandleCollision(nullptr, kDeath, 0.0f, {}), 0);
    EXPECT_TRUE(dropped.IsDead());
    for (ThrowableEntity* t :
         {static_cast<ThrowableEntity*>(&aged), static_cast<ThrowableEntity*>(&dropped)}) {
        t->DoDeathBehavior();
        EXPECT_EQ(t->bQueuedForDelete, 1);
    }
}

TEST_F(ItemTest, ASlickIsATrackObjectToOtherWeaponsAndIgnoresContactsOnceSpent) {
    Car_t* car = Racer(0);
    At(1000);
    OilSlickEntity slick(OilSlickEntity::DO_NOT_SHOW_TRANSITION_PARTICLES);
    slick.SetActive(true);
    BoomstickEntity stick;
    EXPECT_EQ(stick.HandleCollision(&slick, 0, 0.0f, {}), 0);
    EXPECT_EQ(stick.HasCollidedWithTrackObject(), 1);
    EXPECT_EQ(stick.HasCollidedWithOtherThrowable(), 0);
    EXPECT_EQ(slick.HandleCollision(car->pEntity, 0, 0.0f, {}), 1);
    EXPECT_FALSE(slick.IsActive());
    // Cleared so that a second contact would show. The spent slick still answers 1, but must not
    // record the car again.
    slick.pCollidedWithCar = nullptr;
    EXPECT_EQ(slick.HandleCollision(car->pEntity, 0, 0.0f, {}), 1);
    EXPECT_EQ(slick.HasCollidedWithCar(), nullptr);
}

TEST_F(ItemTest, ARocketStruckByItsTargetsBoomstickFizzlesAndRewardsTheTarget) {
    Car_t* thrower = Racer(0);
    Car_t* target = Racer(1);
    At(1000);
    BottleRocketEntity rocket;
    rocket.SetActive(true); // placed
    rocket.SetThrowingCar(thrower);
    rocket.SetTargetCar(target);
    BoomstickEntity stick;
    stick.SetActive(true);
    // Thrown by the rocket's own target, which is what earns that car the counter award. Both
    // weapons are used up.
    stick.SetThrowingCar(target);
    EXPECT_EQ(rocket.HandleCollision(&stick, 0, 0.0f, {}), 1);
    EXPECT_EQ(rocket.bExploding, 1);
    EXPECT_FALSE(rocket.IsActive());
    EXPECT_FALSE(stick.IsActive());
    EXPECT_EQ(stick.bQueuedForDelete, 1);
    EXPECT_EQ(target->pTallyPoints->iPoints,
              TallyPoints::GetPointsForAward(TallyPoints::TALLY_POINT_BOTTLEROCKET_COUNTER));
    // Done exploding 200 ms on.
    At(1201);
    rocket.Process(1, GameEntity::PROCESS_BEHAVIOR);
    EXPECT_EQ(rocket.bDoneExploding, 1);
}

TEST_F(ItemTest, ARocketHittingACarFlipsIt) {
    Car_t* thrower = Racer(0);
    Car_t* victim = Racer(1, 0);
    At(1000);
    BottleRocketEntity rocket;
    rocket.SetActive(true);
    rocket.SetThrowingCar(thrower);
    EXPECT_EQ(rocket.HandleCollision(victim->pEntity, 0, 0.0f, {}), 1);
    EXPECT_EQ(victim->pPhysics->mIsFlipping, 1);
    EXPECT_EQ(rocket.pCarHit, victim);
    EXPECT_EQ(LogOf("AttackResponse(car1, 0)").size(), 1u);
    EXPECT_EQ(TakeParticles(), (std::vector<std::string>{"1 on 17", "1 on 22"}));
}

TEST_F(ItemTest, PowerupsGrantComeBackAndCountQuickChains) {
    Car_t* car = Racer(0);
    PickupEntity p;
    p.Reset(); // placed
    At(1000);
    // A contact with no entity takes nothing, so the car's contact after it still finds the pickup
    // active.
    EXPECT_EQ(p.HandleCollision(nullptr, 0, 0.0f, {}), 0);
    EXPECT_EQ(p.HandleCollision(car->pEntity, 0, 0.0f, {}), 1);
    EXPECT_FALSE(p.IsActive());
    EXPECT_EQ(IM()->mSelectionTimers[0], 1000u);
    EXPECT_EQ(p.HandleCollision(car->pEntity, 0, 0.0f, {}), 1); // inactive: nothing more
    EXPECT_EQ(car->pTallyPoints->iPickupCount, 1);
    At(1250);
    p.Process(1, GameEntity::PROCESS_BEHAVIOR);
    // The pickup returns only after more than 250 ms: taken at 1000, it is absent at 1250 and back
    // at 1251.
    EXPECT_FALSE(p.IsActive());
    At(1251);
    p.Process(1, GameEntity::PROCESS_BEHAVIOR);
    EXPECT_TRUE(p.IsActive());
    // The second quick pickup earns nothing, the third earns the chain award.
    const s32 award = TallyPoints::GetPointsForAward(TallyPoints::TALLY_POINT_PICKUP_COLLECTION);
    p.HandleCollision(car->pEntity, 0, 0.0f, {});
    EXPECT_EQ(car->pTallyPoints->iPoints, 0u);
    // Reset brings the pickup back at once instead of after its wait, so the third take comes 49
    // ms after the second.
    p.Reset();
    At(1300);
    p.HandleCollision(car->pEntity, 0, 0.0f, {});
    EXPECT_EQ(car->pTallyPoints->iPickupCount, 3);
    EXPECT_EQ(car->pTallyPoints->iPoints, award);
}

TEST_F(ItemTest, ACollectionItemCountsOncePerCar) {
    Car_t* a = Racer(0);
    Car_t* b = Racer(1);
    CollectionEventPickupEntity c;
    c.Reset();
    At(1000);
    c.HandleCollision(a->pEntity, 0, 0.0f, {});
    c.HandleCollision(a->pEntity, 0, 0.0f, {});
    c.HandleCollision(b->pEntity, 0, 0.0f, {});
    // Taking it does not remove it, because other cars must still be able to collect it. The table
    // remembers who has, so the second contact of the same car is silent: three contacts, two
    // sounds.
    EXPECT_TRUE(c.IsActive());
    EXPECT_TRUE(c.mCarCollectionTable[0] && c.mCarCollectionTable[1]);
    EXPECT_EQ(IM()->mSelectionTimers[0], 0u); // no item
    EXPECT_EQ(LogOf("NSndFXPlayPositionalOneShot(1)").size(), 2u);
    c.Reset();
    EXPECT_FALSE(c.mCarCollectionTable[0]);
}

TEST_F(ItemTest, AFuelCanChargesTheSlingshotUpToItsCap) {
    Car_t* car = Racer(0);
    TimedCollectionEventPickupEntity can;
    can.Reset();
    u32 t = 1000;
    for (s32 i = 0; i < 20; i++) {
        // Steps of 600 ms leave the can time to come back, which happens in Process, before the
        // next contact.
        At(t += 600);
        can.Process(1, GameEntity::PROCESS_BEHAVIOR);
        ASSERT_TRUE(can.IsActive()) << i;
        can.HandleCollision(car->pEntity, 0, 0.0f, {});
        EXPECT_FALSE(can.IsActive());
        if (i == 0) {
            EXPECT_FLOAT_EQ(car->pZoneInfo->fSlingshotChargeFromZone, 0.2f);
        }
    }
    // Twenty cans at 0.2 would add up to 4.0; the charge stops at 3.01.
    EXPECT_FLOAT_EQ(car->pZoneInfo->fSlingshotChargeFromZone, 3.01f);
}

} // namespace
} // namespace itemtest
