// The baking factory and its items, the bakeable cars from the database,
// the front-end slots and the in-game oven, over the generated car-parts
// data.
#include <gtest/gtest.h>

#include "Resource.h"
#include "V3DbStmt.h"
#include "createacar/BakeableCar.h"
#include "createacar/CustomCarMem.h"
#include "interface/CarPartsResMgr.h"
#include "resourceman/resourceman.h"
#include "support.h"

namespace {

// An item that reports done after `steps` Process calls.
class FakeItem : public IBakeable {
  public:
    explicit FakeItem(int steps = 1) : m_Steps(steps) {}
    void Start() override {
        m_eStatus = BAKEABLE_STATUS_BAKING;
        ++starts;
        // Start clears the count, so an item queued a second time needs all m_Steps calls again
        // instead of finishing early on its old total.
        processed = 0;
    }
    void Process() override {
        // The status becomes DONE whatever it was before, DROPPED included. With m_Steps at 2, the
        // first call gives 1 and leaves the status alone, the second gives 2 and sets DONE.
        if (++processed >= m_Steps) m_eStatus = BAKEABLE_STATUS_DONE;
    }
    void Cancel() override { CancelStatus(); }
    void QueueItem() override { QueueInFactory(); }
    void SetQueueFlag() override { m_eStatus = BAKEABLE_STATUS_QUEUED; }
    int starts = 0, processed = 0;

  private:
    int m_Steps;
};

class Factory : public ::testing::Test {
  protected:
    void SetUp() override { BakingFactoryC::Init(); }
    void TearDown() override { BakingFactoryC::Shutdown(); }
    BakingFactoryC& F() { return *BakingFactoryC::_pInstance; }
};

TEST_F(Factory, StatesFromIdleThroughDoneBackToIdle) {
    FakeItem a(2);
    F().Process();
    EXPECT_EQ(F().m_eStatus, FACTORY_IDLE) << "nothing queued";
    a.QueueItem();
    EXPECT_EQ(a.m_eStatus, BAKEABLE_STATUS_QUEUED);
    EXPECT_EQ(a.pFactory, &F());
    const struct {
        FactoryStatusE factory;
        BakeableStatusE item;
        u8 items;
    } steps[] = {
        {FACTORY_BAKING, BAKEABLE_STATUS_BAKING, 1}, // started
        {FACTORY_BAKING, BAKEABLE_STATUS_BAKING, 1}, // step 1
        {FACTORY_BAKING, BAKEABLE_STATUS_DONE, 1},   // step 2 reports done
        {FACTORY_DONE, BAKEABLE_STATUS_DONE, 0},     // removed
        {FACTORY_IDLE, BAKEABLE_STATUS_DONE, 0},
    };
    for (const auto& s : steps) {
        F().Process();
        EXPECT_EQ(F().m_eStatus, s.factory);
        EXPECT_EQ(a.m_eStatus, s.item);
        EXPECT_EQ(F().m_uNumItems, s.items);
    }
    // DONE goes straight back to baking when an item arrives.
    FakeItem b;
    a.QueueItem();
    // Start, two steps and removal make four calls. A fifth would reach IDLE and miss the DONE to
    // BAKING change tested next.
    for (int i = 0; i < 4; ++i)
        F().Process();
    EXPECT_EQ(F().m_eStatus, FACTORY_DONE);
    b.QueueItem();
    F().Process();
    EXPECT_EQ(F().m_eStatus, FACTORY_BAKING);
    EXPECT_EQ(b.m_eStatus, BAKEABLE_STATUS_BAKING);
}

TEST_F(Factory, RequeueingTheItemBeingBakedSendsItToTheBack) {
    FakeItem a(5), b(1);
    a.QueueItem();
    b.QueueItem();
    F().Process(); // a starts
    F().Process(); // a steps
    a.QueueItem();
    EXPECT_EQ(a.m_eStatus, BAKEABLE_STATUS_QUEUED) << "cancelled (dropped), then queued again";
    ASSERT_EQ(F().m_uNumItems, 2);
    EXPECT_EQ(F().m_pItems[0], &b);
    EXPECT_EQ(F().m_pItems[1], &a);
    F().Process(); // b is queued: started
    EXPECT_EQ(b.m_eStatus, BAKEABLE_STATUS_BAKING);
    // The first call takes b to DONE, since it needs one step. The second removes b and starts a
    // in the same call, so a waiting item costs no extra call in between.
    F().Process();
    F().Process(); // b removed, a restarted
    EXPECT_EQ(a.starts, 2);
    EXPECT_EQ(a.processed, 0);
}

TEST_F(Factory, ADroppedItemKeepsSteppingUntilDone) {
    FakeItem a(3);
    a.QueueItem();
    F().Process();
    // Cancel on a baking item only marks it. It stays with the factory, which goes on calling
    // Process until the third step overwrites DROPPED with DONE.
    a.Cancel();
    EXPECT_EQ(a.m_eStatus, BAKEABLE_STATUS_DROPPED);
    for (int i = 0; i < 3; ++i)
        F().Process();
    EXPECT_EQ(a.processed, 3);
    EXPECT_EQ(a.m_eStatus, BAKEABLE_STATUS_DONE);
    FakeItem idle;
    idle.Cancel();
    EXPECT_EQ(idle.m_eStatus, BAKEABLE_STATUS_IDLE);
}

TEST_F(Factory, ATenthItemIsRefused) {
    FakeItem items[10];
    for (FakeItem& i : items)
        i.QueueItem();
    EXPECT_EQ(F().m_uNumItems, 9);
    EXPECT_EQ(items[9].m_eStatus, BAKEABLE_STATUS_IDLE);
    EXPECT_EQ(items[9].pFactory, nullptr);
    // The queue is full at nine, yet the item goes to the last slot, index 8, because its own old
    // place makes room.
    items[3].QueueItem(); // already queued: moves, never refused
    EXPECT_EQ(F().m_pItems[8], &items[3]);
}

// Uses plain TEST because the Factory fixture would create the very instance that has to be absent
// here.
TEST(FactoryNone, QueueingWithoutAFactoryDoesNothing) {
    FakeItem a;
    a.QueueItem();
    EXPECT_EQ(a.m_eStatus, BAKEABLE_STATUS_IDLE);
}

// ---------------------------------------------------------------- cars

class Cars : public CreateACar {
  protected:
    BakeableCarC& Car(s32 p) { return *BakeableCarC::_m_apCustomCar[p]; }
    // Item Process calls until the car reports done.
    int StepsToDone(BakeableCarC& car) {
        car.Start();
        int n = 0;
        // The cap of 100 keeps a car that never reports done from hanging the run; the result 100
        // then fails the caller's comparison. Start itself is not counted as a step.
        while (car.m_eStatus != BAKEABLE_STATUS_DONE && n < 100) {
            car.Process();
            ++n;
        }
        return n;
    }
    u32 Refs(s32 id) { return CarPartsResMgrFileList[RESFILE_CARPARTS].pItems[id].uNumRefs; }
};

TEST_F(Cars, InitCarsReadsTheCustomCars) {
    BakeableCarC::SetSeriesAll(SeriesE(3)); // before the cars: stored, taken at creation
    BakeableCarC::InitCars(BAKEABLE_MODE_FRONTEND, 1);
    const CustomCarInfoT& s = Car(0).m_Specs;
    EXPECT_EQ(s.iCarID, 200);
    EXPECT_EQ(s.scheme, 1);
    EXPECT_EQ(s.iSkinID, 2);
    EXPECT_EQ(s.aSponsor[0], 1);
    EXPECT_EQ(s.aSponsor[1], 2);
    EXPECT_EQ(s.aSponsor[2], 3);
    EXPECT_EQ(s.aSponsor[3], 4);
    EXPECT_EQ(s.aSponsor[4], -1);
    EXPECT_EQ(s.numberstyle, 16);
    EXPECT_STREQ(s.carnumber, "24");
    EXPECT_EQ(s.number, 24);
    EXPECT_EQ(s.eSeries, 2) << "the car's own series";
    EXPECT_EQ(s.eSchemeType, PALETTETYPE_3_COLORS);
    EXPECT_EQ(s.Palette[7].uRed, 250);
    EXPECT_EQ(s.Palette[7].uBlue, 0);
    EXPECT_EQ(s.Palette[3].uRed, 0) << "no row: default";
    EXPECT_EQ(Car(0).m_pWorkingBuffer32, _CustomCarMemBuffer32[2]);
    // These players have no custom car, so iCarID is -1 and the series stored before InitCars, 3,
    // remains. Car 0 had it replaced by 2 from its own data.
    for (s32 p = 1; p < 4; ++p) {
        EXPECT_EQ(Car(p).m_Specs.iCarID, -1) << p;
        EXPECT_EQ(Car(p).m_Specs.eSeries, 3) << p;
        EXPECT_EQ(Car(p).m_Specs.ePlayerID, p);
    }
    // With the cars in place the call reaches them directly and overrides even the series that car
    // 0 read for itself.
    BakeableCarC::SetSeriesAll(SeriesE(1));
    EXPECT_EQ(Car(0).m_Specs.eSeries, 1);
}

// The number column is wider than the field: the text is cut.
TEST_F(Cars, ALongNumberTextIsCut) {
    // The update must run before InitCars, which reads the row into m_Specs. Of the seven
    // characters, three are kept, with a terminator after them.
    ASSERT_EQ(
        VDbCompilePerformOp(nullptr, "update 'RACC' set 'DMNC' = \x88 where 'DIRC' = \x82\n", "1234567", 200),
        VDB_ERROR_NONE);
    BakeableCarC::InitCars(BAKEABLE_MODE_FRONTEND, 1);
    EXPECT_STREQ(Car(0).m_Specs.carnumber, "123");
}

TEST_F(Cars, ResourceIds) {
    struct Case {
        CustomCarTexE kind;
        s32 index, model;
        u8 inGame;
        s32 series, id;
    } cases[] = {
        {CUSTOMCAR_TEX_DETAIL, 0, 0, 0, 2, 14},         {CUSTOMCAR_TEX_DETAIL, 0, 0, 1, 2, 6},
        {CUSTOMCAR_TEX_SCHEME, 3, 0, 0, 3, 76},         {CUSTOMCAR_TEX_SCHEME, 3, -1, 0, 3, 19},
        {CUSTOMCAR_TEX_SCHEME, 3, 0, 0, 7, 19},         {CUSTOMCAR_TEX_HOOD, 2, 0, 1, 2, 764},
        {CUSTOMCAR_TEX_HOOD, 9, 0, 1, 0, 178},          {CUSTOMCAR_TEX_PITBANNER, -1, 0, 1, 0, 1934},
        {CUSTOMCAR_TEX_PITBANNER, 4, 0, 1, 3, 1938},    {CUSTOMCAR_TEX_SMALLFONT, 30, 0, 0, 1, 2029},
        {CUSTOMCAR_TEX_RIGHTSTICKERS, 1, 0, 0, 2, 108}, {CUSTOMCAR_TEX_LARGEFONT, 0, 0, 0, 0, 146},
    };
    // Neighbouring rows show the choices: SCHEME 3 gives 76 for series 3 with model 0, but 19 when
    // the model is -1 or the series is 7. PITBANNER 4 gives 1938, four above the 1934 that index
    // -1 gives.
    for (const Case& c : cases)
        EXPECT_EQ(_CustomCarMemConvertResId(c.kind, c.index, CarModelE(c.model), c.inGame, SeriesE(c.series)),
                  c.id)
            << c.kind << " " << c.index << " series " << c.series;
}

TEST_F(Cars, FrontEndSlotsLoadOnceAndReleaseFirst) {
    BakeableCarC::InitCars(BAKEABLE_MODE_FRONTEND, 1);
    // Every font was measured once at preparation and released again.
    for (s32 id = 115; id <= 176; ++id)
        EXPECT_EQ(Refs(id), 0u) << id;
    // Styles lie 11 entries apart, so style 30 reads entry 331. A positive offset shows that the
    // measuring filled the table in, and that its results outlive the released fonts.
    for (s32 style = 0; style < 31; ++style)
        EXPECT_GT(_CustomCarFontsKerning[11 * style + 1].uOffset[10], 0) << style;
    const _CustomCarTex_t& slot = _CustomCarMemTexs[0][CUSTOMCAR_TEX_SCHEME];
    CustomCarMemFELoadTex(PlayerIdE(0), CUSTOMCAR_TEX_SCHEME, 1, CarModelE(0));
    const s32 first = slot.iResId;
    EXPECT_EQ(first, 57);
    ASSERT_NE(slot.pHdr, nullptr);
    CustomCarMemFELoadTex(PlayerIdE(0), CUSTOMCAR_TEX_SCHEME, 1, CarModelE(0));
    EXPECT_EQ(Refs(first), 1u) << "the same id again is skipped";
    CustomCarMemFELoadTex(PlayerIdE(0), CUSTOMCAR_TEX_SCHEME, 2, CarModelE(0));
    EXPECT_EQ(Refs(first), 0u) << "another id releases the old one first";
    EXPECT_EQ(Refs(58), 1u);
    CustomCarMemFEUnLoadAllTexs(PlayerIdE(3)); // no slots: nothing
    EXPECT_EQ(Refs(58), 1u);
    CustomCarMemFEUnLoadAllTexs(PlayerIdE(0));
    EXPECT_EQ(Refs(58), 0u);
    EXPECT_EQ(slot.pHdr, nullptr);
}

TEST_F(Cars, StepCounts) {
    BakeableCarC::InitCars(BAKEABLE_MODE_FRONTEND, 1);
    EXPECT_EQ(StepsToDone(Car(0)), 12);
    EXPECT_EQ(g_LLCustomCar.Count("SwizzleTexture 384x384 32 1"), 1u);
    // Players 2 and 3 have no front-end slots: done at once, nothing loaded.
    g_LLCustomCar.Reset();
    EXPECT_EQ(StepsToDone(Car(2)), 1);
    EXPECT_TRUE(g_LLCustomCar.calls.empty());
    // A step with no row runs the DONE row (nothing) and moves to DONE.
    Car(1).Start();
    // Sets the step by hand to one the front end has no row for. The status stays BAKING for that
    // call and only the next one reports DONE, so a skipped step still costs one call.
    Car(1).m_eCurBakeStep = CAR_BAKE_STEP_BASE_SCHEME;
    Car(1).Process();
    EXPECT_EQ(Car(1).m_eCurBakeStep, CAR_BAKE_STEP_DONE);
    EXPECT_EQ(Car(1).m_eStatus, BAKEABLE_STATUS_BAKING);
    Car(1).Process();
    EXPECT_EQ(Car(1).m_eStatus, BAKEABLE_STATUS_DONE);
    BakeableCarC::ShutdownCars();
    BakeableCarC::InitCars(BAKEABLE_MODE_INGAME, 0);
    EXPECT_EQ(StepsToDone(Car(0)), 2);
}

TEST_F(Cars, TheFrontEndMapNeverUnloads) {
    BakeableCarC::InitCars(BAKEABLE_MODE_FRONTEND, 1);
    StepsToDone(Car(0));
    const s32 hood = _CustomCarMemTexs[0][CUSTOMCAR_TEX_HOOD].iResId;
    // Refs indexes the resource list with this id, so a negative one has to stop the test here.
    ASSERT_GE(hood, 0);
    EXPECT_EQ(Refs(hood), 1u);
    // Changes one colour before the second bake. A count of 2 afterwards would mean the hood was
    // loaded again, and 0 that it was released.
    Car(0).m_Specs.Palette[0] = {1, 2, 3};
    StepsToDone(Car(0));
    EXPECT_EQ(Refs(hood), 1u) << "a re-bake reloads nothing";
}

TEST_F(Cars, TheOvenBakesAndUnloadsEverything) {
    TexMatTypeHdr_t* none = CustomCarMemIGBakeInOven(200, CC_BAKEOUTPUT_8BIT);
    EXPECT_EQ(none, nullptr) << "no cars, no preheat";
    BakeableCarC::InitCars(BAKEABLE_MODE_FRONTEND, 1);
    EXPECT_EQ(CustomCarMemIGBakeBannerInOven(200, nullptr), nullptr) << "front end: the oven is cold";
    BakeableCarC::ShutdownCars();

    BakeableCarC::InitCars(BAKEABLE_MODE_INGAME, 0);
    ASSERT_NE(BakeableCarC::_m_refTex, nullptr);
    BakingFactoryC::Init();
    BakeableBannerC banner(CustomBannerInfoT{PlayerIdE(0), 200, 1, {}, "24", 24, 16});
    Car(0).QueueItem();
    banner.QueueItem();
    // The car starts on the first call and is done on the third, after its two in-game steps. The
    // remaining five must carry the banner through baking and removal and then let the factory
    // reach IDLE.
    for (int i = 0; i < 8; ++i)
        BakingFactoryC::_pInstance->Process();
    EXPECT_EQ(BakingFactoryC::_pInstance->m_eStatus, FACTORY_IDLE);
    BakingFactoryC::Shutdown();
    ASSERT_EQ(g_LLCustomCar.decals.size(), 1u);
    EXPECT_EQ(g_LLCustomCar.decals[0], _CustomCarMemBuffer8);
    // The comparison above would also pass if both pointers were null, so the oven's result is
    // checked for null separately.
    EXPECT_NE(g_LLCustomCar.decals[0], nullptr);
    ASSERT_EQ(g_LLCustomCar.banners.size(), 1u);
    EXPECT_EQ(g_LLCustomCar.banners[0], _CustomCarMemPitBuffer8);
    EXPECT_NE(g_LLCustomCar.banners[0], nullptr);
    EXPECT_EQ(g_LLCustomCar.Count("SwizzleTexture 128x32 8 1"), 1u);
    void* parts = ResManGetResource(RESFILE_CARPARTS);
    // The size handed back is the returned 8-bit banner's, which the caller copies.
    u32 size = 0;
    // The oven still answers this direct call because the in-game cars have not been shut down
    // yet.
    EXPECT_EQ(CustomCarMemIGBakeBannerInOven(200, &size), _CustomCarMemPitBuffer8);
    EXPECT_EQ(size, ResGetSize(parts, 1932));
    EXPECT_NE(size, ResGetSize(parts, 1935)) << "not the logo's";
    // Ids below 1932 must all be unloaded after the bakes. 1932 itself is left out, as its size is
    // the returned banner's, and is checked after ShutdownCars. ASSERT stops at the first id still
    // loaded.
    for (s32 id = 0; id < 1932; ++id)
        ASSERT_FALSE(ResIsLoaded(parts, id)) << id;
    EXPECT_FALSE(ResIsLoaded(parts, 1934 + 1));
    for (const _CustomCarTex_t& slot : _CustomCarMemTexs[0])
        EXPECT_EQ(slot.pHdr, nullptr);
    BakeableCarC::ShutdownCars();
    EXPECT_FALSE(ResIsLoaded(parts, 1932));
    EXPECT_EQ(BakeableCarC::_m_refTex, nullptr);
    EXPECT_EQ(CustomCarMemIGBakeInOven(200, CC_BAKEOUTPUT_8BIT), nullptr) << "cars shut down";
}

} // namespace
