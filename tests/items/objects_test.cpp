// The game object manager (tables and locators from files, entity kinds by
// name, placement) and the thrown weapons it places.
#include <cstring>
#include <string>
#include <vector>

#include "items/itemobjects/itemweapons.h"
#include "items/itemobjects/weaponentities.h"
#include "llobjects/renderobjectfactory.h"
#include "race/teammanager.h"
#include "objects/gameobjectmanager.h"
#include "objects/pickups.h"
#include "racemon/racemon.h"
#include "support.h"
#include "race/support.h"

namespace itemtest {
namespace {

using enttest::LogOf;

// Writes the most significant byte first, so 0x01020304 is appended as 01 02 03 04. The shift
// counter must be signed: the loop ends when s drops from 0 to -8, and an unsigned counter would
// never fall below zero.
void PutBE(std::vector<u8>& b, u32 v) {
    for (s32 s = 24; s >= 0; s -= 8)
        b.push_back(u8(v >> s));
}
// Copies the float's bit pattern into an integer before writing it, so no numeric conversion takes
// place. For example, 1.0f is appended as 3F 80 00 00, and NAN and INFINITY reach the decoder as
// bit patterns too.
void PutF(std::vector<u8>& b, f32 f) {
    u32 v;
    std::memcpy(&v, &f, 4);
    PutBE(b, v);
}
// Builds one 48-byte table record: a 32-byte name field padded with zeros, then the render,
// physics and sound indices and the flags as four big-endian words (32 + 4 * 4 = 48). An index of
// -1 is written as FF FF FF FF.
std::vector<u8> Entry(const char* name, s32 render, s32 phys, s32 sound, s32 flags, u32 nameBytes = 32) {
    std::vector<u8> b(32, 0);
    // The copy stops at the field's width and adds no terminator. A short name is ended by the
    // zero fill, while a name of 32 characters fills the field and leaves no zero in it, which is
    // what the unterminated case needs.
    std::memcpy(b.data(), name, std::min<size_t>(std::strlen(name), nameBytes));
    if (nameBytes == 32 && std::strlen(name) >= 32) b[31] = 'x';
    for (s32 v : {render, phys, sound, flags})
        PutBE(b, u32(v));
    return b;
}

// Each case feeds the decoder one damaged or good table. A refusal must leave a count of 0 even
// when an earlier record was good, so a caller that looks at the count alone still sees an empty
// table.
TEST(GameObjTables, DamagedTablesAreRefusedWhole) {
    // Joins the parts into one buffer. In the second case a whole 48-byte record is followed by 5
    // stray bytes, 53 in all, so the first record alone would have decoded.
    auto cat = [](std::initializer_list<std::vector<u8>> parts) {
        std::vector<u8> all;
        for (const auto& p : parts)
            all.insert(all.end(), p.begin(), p.end());
        return all;
    };
    const std::string longName(32, 'n');
    struct Case {
        const char* name;
        std::vector<u8> bytes;
        bool ok;
        u32 count;
    } cases[] = {
        {"two entries", cat({Entry("cone", 1, 2, -1, 1), Entry("powerup", -1, -1, 3, 0)}), true, 2},
        {"not a multiple of 48", cat({Entry("cone", 1, 2, -1, 1), std::vector<u8>(5, 0)}), false, 0},
        {"unterminated name", Entry(longName.c_str(), -1, -1, -1, 0), false, 0},
        {"render index past the file", Entry("cone", 4, -1, -1, 0), false, 0},
        {"negative physics index", Entry("cone", -1, -7, -1, 0), false, 0},
    };
    for (const Case& c : cases) {
        // Four is both the limit for indices and the room in the output array. A render index of 4
        // is therefore one past the end and refused, although 1 and 2 pass and -1 is accepted as
        // no part.
        LookupTableEntry out[4];
        // Starts at a value that no case expects, so a decoder that returned without setting the
        // count would be noticed.
        u32 n = 99;
        EXPECT_EQ(GameObjDecodeTable(c.bytes.data(), u32(c.bytes.size()), 4, out, 4, &n), c.ok) << c.name;
        EXPECT_EQ(n, c.count) << c.name;
    }
    LookupTableEntry e[1];
    u32 n;
    // Four different numbers show that each word lands in its own field, and the capital letter
    // shows that decoding keeps the name's case. The output array has room for exactly this one
    // record.
    const std::vector<u8> b = Entry("Cone", 1, 2, 3, 5);
    ASSERT_TRUE(GameObjDecodeTable(b.data(), 48, 4, e, 1, &n));
    EXPECT_STREQ(e[0].mName, "Cone");
    EXPECT_EQ(e[0].mRenderIndex, 1);
    EXPECT_EQ(e[0].mPhysicsIndex, 2);
    EXPECT_EQ(e[0].mSoundIndex, 3);
    EXPECT_EQ(e[0].mFlags, 5);
}

TEST(GameObjTables, DamagedLocatorChunksPlaceNothing) {
    // Builds a locator chunk: a 4-byte count, then records of six floats and a 16-byte name, 40
    // bytes each. The count is passed separately from the number of records so the two can
    // disagree: a count of 3 asks for 124 bytes where two records supply 84.
    auto loca = [](u32 count, u32 records, f32 value, bool terminate) {
        std::vector<u8> b;
        PutBE(b, count);
        for (u32 i = 0; i < records; i++) {
            // The tested value goes into the first float alone, so one bad number among the six
            // must be enough to refuse the chunk.
            for (s32 k = 0; k < 6; k++)
                PutF(b, k == 0 ? value : 1.0f);
            std::vector<u8> name(16, 'a');
            // With the zero in place the name reads "aaaa". Without it all 16 bytes are letters
            // and the name has no end inside its field.
            if (terminate) name[4] = 0;
            b.insert(b.end(), name.begin(), name.end());
        }
        return b;
    };
    struct Case {
        const char* name;
        std::vector<u8> bytes;
        bool ok;
    } cases[] = {
        {"two locators", loca(2, 2, 5.0f, true), true},
        {"count past the chunk", loca(3, 2, 5.0f, true), false},
        {"unterminated name", loca(1, 1, 5.0f, false), false},
        {"not finite", loca(1, 1, NAN, true), false},
        {"infinite", loca(1, 1, INFINITY, true), false},
        {"shorter than its count", std::vector<u8>{0, 0}, false},
    };
    for (const Case& c : cases) {
        GameObjLocator out[4];
        u32 n = 99;
        EXPECT_EQ(GameObjDecodeLocators(c.bytes.data(), u32(c.bytes.size()), out, 4, &n), c.ok) << c.name;
        // The good case holds two locators. Every refused chunk must reset the count to 0,
        // including the two-byte one, which is too short to hold even its own count.
        EXPECT_EQ(n, c.ok ? 2u : 0u) << c.name;
    }
}

// The item table set up by hand: every weapon's name and a few objects.
class ObjTest : public ItemTest {
  protected:
    void SetUp() override {
        ItemTest::SetUp();
        static const LookupTableEntry kTable[] = {{"oil_container", -1, -1, -1, 0},
                                                  {"oilslick", -1, -1, -1, 0},
                                                  {"boomstick", -1, -1, -1, 0},
                                                  {"boomstick_explosion", -1, -1, -1, 0},
                                                  {"missile", -1, -1, -1, 0},
                                                  {"cone", 3, -1, 7, GAME_ENTITY_FLAG_OBSTACLE},
                                                  {"raceonly", -1, -1, -1, GAME_ENTITY_FLAG_RACEONLY},
                                                  {"needsphysics", -1, 2, -1, 0}};
        // The manager is given a pointer into this vector, not a copy, so the vector must stay
        // alive and must not be resized until TearDown has cleared that pointer.
        table.assign(std::begin(kTable), std::end(kTable));
        GOM()->mItems.table = table.data();
        GOM()->mItems.size = u32(table.size());
        // A track table too: without both, nothing is placed.
        static const LookupTableEntry kTrack[] = {{"billboard", -1, -1, -1, 0}};
        GOM()->mTrack.table = const_cast<LookupTableEntry*>(kTrack);
        GOM()->mTrack.size = 1;
        // The cone's entry names render index 3, so that slot needs a factory before the cone can
        // be placed. The needsphysics entry points at physics index 2, whose slot is left null to
        // make its placement fail.
        GOM()->mItems.render[3] = new RenderObjectFactory(nullptr, 3);
        GOM()->mItems.physics[2] = nullptr; // an archive that made no factory
    }
    // Running items are shut down first, while the tables and the object manager they were placed
    // with still exist. The table pointers are then cleared before the manager's own Shutdown, so
    // it never sees memory that belongs to this fixture.
    void TearDown() override {
        IM()->Shutdown();
        IM()->Init();
        GOM()->mItems.table = nullptr;
        GOM()->mItems.size = 0;
        GOM()->mTrack.table = nullptr;
        GOM()->mTrack.size = 0;
        GOM()->Shutdown();
        ItemTest::TearDown();
    }
    static GameObjectManager* GOM() { return GameObjectManager::GetInstance(); }
    std::vector<LookupTableEntry> table;
};

// Names such as "bouldera" and "helicopter" are not in the fixture's tables, yet an entity is
// still made: the kind follows from the name alone. A name with no special kind, here "billboard",
// gives a plain GAME entity.
TEST_F(ObjTest, NamesChooseTheEntityKindAndItsBody) {
    struct Case {
        const char* name;
        u32 type;
        s32 phys;
    } cases[] = {
        {"bouldera", EntityCode("BLDR"), 1},
        {"LeftArm", EntityCode("BLDR"), 1},
        {"cone", EntityCode("CONE"), 0},
        {"powerup", EntityCode("PICK"), 1},
        {"collection_item", EntityCode("CPIC"), 1},
        {"fuel_challenge_gas_can", EntityCode("PPIC"), 1},
        {"oilslick", EntityCode("OILS"), 0},
        {"boomstick", EntityCode("BSTK"), 0},
        {"tanksideofroad", EntityCode("TANK"), 2},
        {"helicopter", EntityCode("HPTR"), 0},
        {"crowd", EntityCode("CRWD"), 0},
        {"billboard", EntityCode("GAME"), 0},
    };
    for (const Case& c : cases) {
        GameEntity* e = GOM()->CreateEntityFromString(c.name);
        ASSERT_NE(e, nullptr) << c.name;
        EXPECT_EQ(e->GetType(), c.type) << c.name;
        EXPECT_EQ(GameObjectManager::GetPhysTypeFromString(c.name), c.phys) << c.name;
        // These entities were created but never set up, so a plain delete is used here instead of
        // the GameObjDeleteEntity call that the placement tests make.
        delete e;
    }
}

// Creating an entity and placing it are separate steps, and it is SetupEntityInstance that
// consults the tables. "CONE" finds the entry spelled "cone", so the lookup ignores case. The
// other names fail for an unlisted name, a race-only flag outside a race, and a physics index with
// no factory.
TEST_F(ObjTest, PlacementTakesTheEntrysPartsOrPlacesNothing) {
    RaceDoublesSetEventType(EVENTTYPE_BESTLAP);
    struct Case {
        const char* name;
        u8 want;
    } cases[] = {{"CONE", 1}, {"unknown", 0}, {"raceonly", 0}, {"needsphysics", 0}};
    for (const Case& c : cases) {
        GameEntity* e = GOM()->CreateEntityFromString(c.name);
        Vec4_t pos = {1, 2, 3, 1};
        Orient3_t o = {0, 0, 0};
        EXPECT_EQ(GOM()->SetupEntityInstance(e, c.name, pos, o), c.want) << c.name;
        if (c.want) {
            EXPECT_TRUE(e->IsActive());
            // The flags and the sound index 7 come from the cone's table entry. Nothing in the
            // test sets them on the entity.
            EXPECT_EQ(e->mFlags, GAME_ENTITY_FLAG_OBSTACLE);
            EXPECT_EQ(e->m_soundEffectIndex, 7);
            EXPECT_EQ(NameOf(e->GetRenderObj()), "?");
            EXPECT_EQ(GameEntityManager::GetInstance()->Find(e->mID), e);
        }
        // The caller still holds the entity after a refused placement, so it is deleted in both
        // outcomes.
        GameObjDeleteEntity(e);
    }
    // Race-only objects are placed in races.
    RaceDoublesSetEventType(EVENTTYPE_RACE_REVERSE);
    GameEntity* e = GOM()->CreateEntityFromString("raceonly");
    Vec4_t pos = {0, 0, 0, 1};
    Orient3_t o = {0, 0, 0};
    EXPECT_EQ(GOM()->SetupEntityInstance(e, "raceonly", pos, o), 1);
    GameObjDeleteEntity(e);
    // Without the track's table (its file missing or damaged) nothing is placed.
    GOM()->mTrack.table = nullptr;
    // The item table still lists the cone and its factory is still there, so the refusal can come
    // from the missing track table alone.
    e = GOM()->CreateEntityFromString("cone");
    EXPECT_EQ(GOM()->SetupEntityInstance(e, "cone", pos, o), 0);
    GameObjDeleteEntity(e);
}

TEST_F(ObjTest, BoomstickBlastFlipsRivalsAndRewardsTheThrower) {
    struct Case {
        const char* name;
        TeamRelation_t second;
        TallyPoints::TallyPointTypeE award;
    } cases[] = {{"two rivals", TEAM_RELATION_RIVALS, TallyPoints::TALLY_POINT_RIVAL_BOOMSTICK_X2},
                 {"a rival and a neutral", TEAM_RELATION_NEUTRAL, TallyPoints::TALLY_POINT_BOOMSTICK_X2}};
    for (const Case& c : cases) {
        // Relationships and the allies set below belong to one case, so the teams are reset on
        // each pass before new ones are written.
        RaceDoublesResetTeams(13);
        Car_t* thrower = Racer(0);
        Car_t* a = Racer(1);
        Car_t* b = Racer(2);
        Car_t* ally = Racer(3);
        Car_t* far = Racer(4);
        TeamMan.mRelationships[0][1] = TEAM_RELATION_RIVALS;
        TeamMan.mRelationships[0][2] = c.second;
        RaceDoublesMakeAllies(0, 3);
        // The near rival and the ally both stand 10 from the thrower, the second car stands at 21
        // and the last at 200. The distance of 21 is chosen to lie between two successive blast
        // radii, 20 and 21.33.
        Place(thrower, 0, 0);
        Place(a, 10, 0);
        Place(b, 0, 21);
        Place(ally, -10, 0);
        Place(far, 0, 200);
        At(1000);
        ItemBoomstick* it = static_cast<ItemBoomstick*>(Use(thrower, ITEM_TYPE_BOOMSTICK));
        ASSERT_NE(it->pEntity, nullptr) << c.name;
        // The contact flag is set by hand because no track collision runs here. The next tick
        // reads it as the landing, and the one after that replaces the thrown entity with the
        // explosion.
        it->pEntity->collidedWithTrack = 1; // lands
        Tick(1017);                         // the landing tick
        Tick(1034);                         // explodes
        ASSERT_NE(it->pExplosionEntity, nullptr) << c.name;
        EXPECT_EQ(it->pEntity, nullptr);
        Tick(1051); // radius 20: only the near rival
        EXPECT_EQ(a->pPhysics->mIsFlipping, 1) << c.name;
        EXPECT_EQ(b->pPhysics->mIsFlipping, 0) << c.name;
        Tick(1068); // 21.33: the second car too
        EXPECT_EQ(b->pPhysics->mIsFlipping, 1) << c.name;
        EXPECT_EQ(ally->pPhysics->mIsFlipping + far->pPhysics->mIsFlipping, 0) << c.name;
        // Read after the two blast ticks at 1051 and 1068, each of which charged the thrower for
        // the ally, hence twice the teammate points. Taking the total here keeps those charges out
        // of the award measured below.
        const s32 before = thrower->pTallyPoints->iPoints;
        // The ally in the blast is counted against the thrower on every tick.
        EXPECT_EQ(before, 2 * TallyPoints::GetPointsForAward(TallyPoints::TALLY_POINT_TEAMMATE_BOOMSTICK))
            << c.name;
        // One jump to 1535 ends the item. The difference then equals exactly one double award,
        // chosen by whether both victims were rivals, with no further charge for the ally.
        Tick(1535);
        EXPECT_EQ(IM()->mpaActiveItems[0], nullptr) << c.name;
        EXPECT_EQ(thrower->pTallyPoints->iPoints - before, TallyPoints::GetPointsForAward(c.award)) << c.name;
        IM()->Init();
    }
}

// The slick is followed from throw to end for a bare car and for three kinds of protection. A
// slide shows up as power sliding in a new direction, so five slides are seen as the car being
// thrown from side to side.
TEST_F(ObjTest, OilSlickSlidesACarFiveTimesUnlessItIsProtected) {
    struct Case {
        const char* name;
        void (*protect)(CarItem_t*);
        bool slides;
    } cases[] = {{"unprotected", [](CarItem_t*) {}, true},
                 {"off-road wheels", [](CarItem_t* i) { i->bOffroadWheelsPowerup = 1; }, false},
                 {"shield", [](CarItem_t* i) { i->bShieldPowerup = 1; }, false},
                 {"invulnerable", [](CarItem_t* i) { i->bInvulnerabilityPowerup = 1; }, false}};
    for (const Case& c : cases) {
        Car_t* thrower = Racer(0);
        Car_t* victim = Racer(1);
        c.protect(victim->pItems);
        At(1000);
        ItemOilSlick* it = static_cast<ItemOilSlick*>(Use(thrower, ITEM_TYPE_OILSLICK));
        ASSERT_NE(it->pEntity, nullptr) << c.name;
        it->pEntity->collidedWithTrack = 1;
        Tick(1017); // lands: the slick takes the container's place
        ASSERT_NE(it->pEntity, nullptr) << c.name;
        EXPECT_EQ(it->bSwap, 0);
        // The hit is reported by hand, after landing, because the container has just been
        // replaced: a car set on the earlier entity would not be on the slick.
        it->pEntity->pCollidedWithCar = victim;
        u32 t = 1017, slides = 0;
        MotionDirection last = MOTION_LEFT;
        // The time limit makes a slick that never ends fail the check after the loop instead of
        // hanging the test.
        while (IM()->mpaActiveItems[0] && t < 10000) {
            Tick(t += 17);
            // Several ticks in one direction count as a single slide. The first slide is counted
            // whatever its side, so the starting value of last does not matter.
            if (victim->pPhysics->mMotionState == POWERSLIDING &&
                (slides == 0 || victim->pPhysics->mSlideDirection != last)) {
                slides++;
                last = victim->pPhysics->mSlideDirection;
            }
        }
        EXPECT_EQ(IM()->mpaActiveItems[0], nullptr) << c.name;
        EXPECT_EQ(slides, c.slides ? 5u : 0u) << c.name;
        if (c.slides) {
            // Timing starts at 1034, the first tick after the hit. Five slides of 167 to 666 each
            // give 835 to 3330, and the upper bound adds 34, two ticks, because the end is noticed
            // only on a tick.
            EXPECT_GE(t - 1034, 5u * 167u) << c.name;
            EXPECT_LE(t - 1034, 5u * 666u + 34u) << c.name;
        }
        // The shield case set this flag before the throw, so finding it cleared means the slick
        // used the shield up.
        EXPECT_EQ(victim->pItems->bShieldPowerup, 0) << c.name;
        EXPECT_EQ(victim->pItems->bOilSlickEffect, 0) << c.name;
        EXPECT_EQ(victim->pPhysics->mMotionState, NORMAL) << c.name;
        IM()->Init();
    }
}

// A slick displaced from the full ring of running items in mid-slide lets
// the car go: left set, its effect forced the steering to one side for
// good, and a car spun against a wall could never turn round.
TEST_F(ObjTest, OilSlickDisplacedMidSlideLetsTheCarGo) {
    Car_t* victim = Racer(1);
    At(1000);
    ItemOilSlick* it = static_cast<ItemOilSlick*>(Use(Racer(0), ITEM_TYPE_OILSLICK));
    ASSERT_NE(it->pEntity, nullptr);
    it->pEntity->collidedWithTrack = 1;
    Tick(1017);
    ASSERT_NE(it->pEntity, nullptr);
    it->pEntity->pCollidedWithCar = victim;
    Tick(1034);
    // Both checks are needed before the ring is filled: the effect must be on, and the slick must
    // be in slot 0, or the checks below would pass without a slide being interrupted.
    ASSERT_EQ(victim->pItems->bOilSlickEffect, 1);
    ASSERT_EQ(IM()->mpaActiveItems[0], it);
    // As many new items as the ring has slots are used, so the slot holding the slick is taken
    // over. No tick runs in between, so the car has to be released by the displacement itself.
    for (s32 i = 0; i < ItemManager::ACTIVE_ITEMS; i++)
        Use(Racer(2), ITEM_TYPE_SHIELD);
    EXPECT_NE(IM()->mpaActiveItems[0], static_cast<Item*>(it));
    EXPECT_EQ(victim->pItems->bOilSlickEffect, 0);
    EXPECT_EQ(victim->pPhysics->mMotionState, NORMAL);
    IM()->Init();
}

TEST_F(ObjTest, TheRocketHomesOnTheLastCarAheadInCarOrderAndFizzlesOnADeadTarget) {
    Car_t* thrower = Racer(0);
    Car_t* near = Racer(1);
    Car_t* far = Racer(2);
    Car_t* behind = Racer(3);
    Car_t* mate = Racer(4);
    RaceDoublesMakeAllies(0, 4);
    racetest::BareTrack track; // every car on the road: none on a shortcut
    track.PlaceCars();
    Place(thrower, 0, 0);
    Place(near, 0, 50);
    Place(far, 10, 150);
    Place(behind, 0, -60);
    // The ally is ahead, within range and last in car order. Were allies not skipped, it would be
    // chosen over the car at 150.
    Place(mate, 0, 100);
    At(1000);
    ItemBottleRocket rocket;
    rocket.pEntity = new BottleRocketEntity;
    rocket.pEntity->SetThrowingCar(thrower);
    rocket.pEntity->SetActive(true);
    const Vec4_t origin = {0, 0, 0, 1};
    rocket.pEntity->SetPos(&origin);
    // The vectors give the direction to search in, and the sign of vy decides whether cars in
    // front or behind qualify.
    Vec4_t ahead = {0, 5, 0, 1}, back = {0, -5, 0, 1};
    EXPECT_EQ(rocket.FindClosestCarWithinRadius(&ahead), far); // later in car order, though farther
    EXPECT_EQ(rocket.FindClosestCarWithinRadius(&back), behind);
    // At about 250 this car is beyond the rocket's reach, which leaves the one at 50 as the only
    // rival ahead.
    Place(far, 10, 250); // out of its 200 ft
    EXPECT_EQ(rocket.FindClosestCarWithinRadius(&ahead), near);
    // A dead target stops the rocket, which fizzles at its next contact.
    rocket.state = ItemBottleRocket::STATE_FOLLOWING_TARGET;
    rocket.pTargetCar = near;
    near->pEntity->m_bIsInDeathState = 1;
    rocket.Move();
    EXPECT_EQ(rocket.pEntity->bTargetCarHasDied, 1);
    EXPECT_EQ(rocket.pEntity->GetPos().vy, 0.0f);
    // A road contact without a car ends the rocket. It is marked as exploding, yet the target is
    // not flipped.
    rocket.pEntity->HandleCollision(nullptr, SURFACE_TYPE_ROAD, 0.0f, {});
    EXPECT_EQ(rocket.pEntity->bExploding, 1);
    EXPECT_EQ(near->pPhysics->mIsFlipping, 0);
}

TEST_F(ObjTest, AWeaponThatCannotBePlacedEndsAtOnce) {
    // With a size of 0 no name can be found, although the table pointer is still set. Use must
    // still return an item, marked done, and the following tick has to empty every slot of the
    // ring.
    GOM()->mItems.size = 0; // no tables
    Car_t* car = Racer(0);
    At(1000);
    for (CarItemTypeT t : {ITEM_TYPE_OILSLICK, ITEM_TYPE_BOOMSTICK, ITEM_TYPE_BOTTLEROCKET}) {
        Item* it = Use(car, t);
        EXPECT_EQ(it->mbDone, 1) << t;
    }
    Tick(1017);
    for (Item* it : IM()->mpaActiveItems)
        EXPECT_EQ(it, nullptr);
}

} // namespace
} // namespace itemtest
