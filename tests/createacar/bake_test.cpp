// Create-a-car on the built disc: the first player's sample custom car
// baked through the factory in the front end (the 32-bit body) and in a
// race (the 8-bit body through the oven, and its pit banner), each compared
// with a golden image; two runs give the same bytes.
#include <gtest/gtest.h>

#include <cstring>

#include "BigEndian.h"
#include "Resource.h"
#include "V3Db.h"
#include "V3DbStmt.h"
#include "VDbExt.h"
#include "VDbIO.h"
#include "createacar/BakeableCar.h"
#include "createacar/CustomCarMem.h"
#include "createacar/CustomCarTex.h"
#include "db/dbutil.h"
#include "golden.h"
#include "interface/CarPartsResMgr.h"
#include "llcustomcar_double.h"
#include "llobjects/llcustomcar.h"
#include "resourceman/resourceman.h"
#include "../game/sampledb.h"
#include "terflib.h"

namespace {

// Copies of the baked bytes, kept by value so they can be compared after the cars and the factory
// are shut down. tiled32 holds texels alone; body8 and banner8 hold texels followed directly by
// their palette, so an index into them has to know where the texels end.
struct Bakes {
    std::vector<u8> tiled32, body8, banner8;
};

class DiscBake : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(terf::HostInit(GAME_DISC_DIR));
        terf::Bytes db;
        ASSERT_TRUE(terf::ReadFile(std::string(GAME_DISC_DIR) + "/torvik.db", &db));
        ASSERT_EQ(StartDbFromImage(db.data(), u32(db.size())), VDB_ERROR_NONE);
        // The first player holds custom car 200, as the car selection leaves it.
        ASSERT_EQ(VDbCompilePerformOp(nullptr, "update 'PMRC' set 'DILP' = 0 where 'DIRC' = 200\n"),
                  VDB_ERROR_NONE);
        // The resource manager and the recorder start empty, so that what one test left behind
        // cannot satisfy the next one's counts.
        ResManClear();
        g_LLCustomCar.Reset();
    }
    void TearDown() override { StopSampleDb(); }
    static void RunFactory() {
        int calls = 0;
        // The factory is stepped at least once before its status is read, and stops after 40
        // steps, so a bake that never finishes fails the assert below and does not hang the test.
        // That assert leaves RunFactory alone; the calling bake carries on.
        do
            BakingFactoryC::_pInstance->Process();
        while (BakingFactoryC::_pInstance->m_eStatus != FACTORY_IDLE && ++calls < 40);
        ASSERT_EQ(BakingFactoryC::_pInstance->m_eStatus, FACTORY_IDLE);
    }
    static std::vector<u8> Bytes(TexMatTypeHdr_t* hdr, bool palette) {
        // A missing texture gives an empty vector, which the size asserts in the tests then
        // report.
        if (!hdr) return {};
        TexTextureChunk_t* c = TexGetTextureByIndex(hdr, 0);
        std::vector<u8> out(c->pData.Get(), c->pData.Get() + c->DataSize);
        if (palette) {
            TexPaletteChunk_t* p = TexGetPaletteByIndex(hdr, 0);
            out.insert(out.end(), p->pData.Get(), p->pData.Get() + p->DataSize);
        }
        return out;
    }
    // One whole bake: the front end's, then the race's.
    Bakes Bake() {
        Bakes b;
        // Cleared on every bake: the counts of one decal build and one banner below would fail on
        // the second bake if the first one's entries were still recorded.
        g_LLCustomCar.Reset();
        BakingFactoryC::Init();
        ResManOpenResource(RESFILE_CARDATFE);
        ResManOpenResource(RESFILE_CARPARTS);
        CarPartsResMgrInit();
        BakeableCarC::InitCars(BAKEABLE_MODE_FRONTEND, 1);
        // 200 is the car given to the first player in SetUp, so this checks that the set-up
        // reached the car through the database.
        EXPECT_EQ(BakeableCarC::_m_apCustomCar[0]->m_Specs.iCarID, 200);
        BakeableCarC::_m_apCustomCar[0]->QueueItem();
        RunFactory();
        // The slot's texels are copied out before ShutdownCars, so the result does not depend on
        // what the slot holds afterwards.
        TexMatTypeHdr_t* shown = nullptr;
        CustomCarMemGetCustomTextureSlot(PlayerIdE(0), &shown);
        b.tiled32 = Bytes(shown, false);
        BakeableCarC::ShutdownCars();
        CarPartsResMgrShutdown();
        ResManCloseResource(RESFILE_CARPARTS);
        ResManCloseResource(RESFILE_CARDATFE);

        BakeableCarC::InitCars(BAKEABLE_MODE_INGAME, 0);
        const CustomCarInfoT& s = BakeableCarC::_m_apCustomCar[0]->m_Specs;
        // The palette and the number text are arrays, which cannot be initialised from another
        // array, so they start empty here and are copied in below.
        CustomBannerInfoT info{s.ePlayerID, s.iCarID, s.aSponsor[0], {}, {}, s.number, s.numberstyle};
        std::memcpy(info.Palette, s.Palette, sizeof(info.Palette));
        std::memcpy(info.carnumber, s.carnumber, sizeof(info.carnumber));
        // The banner is a local object: it has to stay alive while the factory works on it, which
        // is why RunFactory is called inside this function.
        BakeableBannerC banner(info);
        BakeableCarC::_m_apCustomCar[0]->QueueItem();
        banner.QueueItem();
        // The body and the banner are both queued by now and share the one limit of 40 steps.
        RunFactory();
        EXPECT_EQ(g_LLCustomCar.decals.size(), 1u);
        EXPECT_EQ(g_LLCustomCar.banners.size(), 1u);
        // The size expectations above do not stop the function, so back() is guarded against an
        // empty list.
        if (!g_LLCustomCar.decals.empty()) {
            EXPECT_NE(g_LLCustomCar.decals.back(), nullptr) << "the race's decal build gets a baked body";
            b.body8 = Bytes(g_LLCustomCar.decals.back(), true);
        }
        if (!g_LLCustomCar.banners.empty()) b.banner8 = Bytes(g_LLCustomCar.banners.back(), true);
        BakeableCarC::ShutdownCars();
        BakingFactoryC::Shutdown();
        return b;
    }
};

// Drops the leading alpha byte of each four-byte texel: FF 10 20 30 becomes 10 20 30. An
// incomplete texel at the end is ignored.
std::vector<u8> Rgb32(const std::vector<u8>& argb) {
    std::vector<u8> rgb;
    for (size_t i = 0; i + 3 < argb.size(); i += 4)
        rgb.insert(rgb.end(), {argb[i + 1], argb[i + 2], argb[i + 3]});
    return rgb;
}

TEST_F(DiscBake, TheSampleCarBakesToItsGoldenImages) {
    const Bakes first = Bake();
    // An assert, because the swizzle below works on the buffer as 384 x 384 texels of 32 bits
    // whatever its real size.
    ASSERT_EQ(first.tiled32.size(), 384u * 384 * 4);
    // The shown texture is tiled: back to linear, and tiled again it is the same.
    std::vector<u8> linear = first.tiled32;
    LLCustomCarTexSwizzleTexture(linear.data(), 384, 384, 32, 0);
    std::vector<u8> again = linear;
    LLCustomCarTexSwizzleTexture(again.data(), 384, 384, 32, 1);
    EXPECT_EQ(again, first.tiled32);
    ExpectGolden(CREATEACAR_GOLDEN_DIR, CREATEACAR_OUT_DIR, "frontend_body32", Rgb32(linear), 384, 384);

    // The race's body: 384 x 384 indices and a 256-entry RGB5A3 palette.
    ASSERT_EQ(first.body8.size(), 384u * 384 + 512);
    std::vector<u8> body;
    for (size_t i = 0; i < 384u * 384; ++i) {
        // Two lookups: body8[i] is the index, and its entry lies two bytes per index past the
        // 147,456 texels. Index 3 is read at offset 147,462, high byte first.
        const u32 c = CustomCarTexDecodeRGB5A3(BEGet16(&first.body8[384 * 384 + 2 * first.body8[i]]));
        body.insert(body.end(), {u8(c >> 16), u8(c >> 8), u8(c)});
    }
    ExpectGolden(CREATEACAR_GOLDEN_DIR, CREATEACAR_OUT_DIR, "race_body8", body, 384, 384);

    // The banner: tiled 128 x 32 indices, a palette of two 256-entry halves.
    ASSERT_EQ(first.banner8.size(), 128u * 32 + 1024);
    std::vector<u8> idx(first.banner8.begin(), first.banner8.begin() + 128 * 32), banner;
    LLCustomCarTexSwizzleTexture(idx.data(), 128, 32, 8, 0);
    const u8* pal = &first.banner8[128 * 32];
    for (u8 i : idx) {
        // A colour is split over the two halves: entry 5 has green and red at bytes 10 and 11, and
        // blue at byte 523. The byte at 522 is not used for the image.
        const u16 gr = BEGet16(pal + 2 * i), ab = BEGet16(pal + 512 + 2 * i);
        banner.insert(banner.end(), {u8(gr), u8(gr >> 8), u8(ab)});
    }
    ExpectGolden(CREATEACAR_GOLDEN_DIR, CREATEACAR_OUT_DIR, "race_banner8", banner, 128, 32);

    // The second bake runs in the same process on the same database, so state left over from the
    // first would show as a difference in the bytes.
    const Bakes second = Bake();
    EXPECT_EQ(second.tiled32, first.tiled32);
    EXPECT_EQ(second.body8, first.body8);
    EXPECT_EQ(second.banner8, first.banner8);
}

// The race's cars leave nothing loaded once shut down.
TEST_F(DiscBake, ShutdownLeavesNothingLoaded) {
    BakeableCarC::InitCars(BAKEABLE_MODE_INGAME, 0);
    // The car is stepped by hand, without the factory; one Process after Start is enough for the
    // decal build to be recorded.
    BakeableCarC::_m_apCustomCar[0]->Start();
    BakeableCarC::_m_apCustomCar[0]->Process();
    ASSERT_EQ(g_LLCustomCar.decals.size(), 1u);
    EXPECT_NE(g_LLCustomCar.decals[0], nullptr);
    // Opened by the test itself before the shutdown, so that both files are still there afterwards
    // and their entries can be asked whether they are loaded.
    ResManOpenResource(RESFILE_CARPARTS);
    ResManOpenResource(RESFILE_CARDATFE);
    BakeableCarC::ShutdownCars();
    for (ResManFileT f : {RESFILE_CARPARTS, RESFILE_CARDATFE}) {
        void* file = ResManGetResource(f);
        ASSERT_NE(file, nullptr);
        for (u32 i = 0; i < ResGetNumResources(file); ++i)
            EXPECT_FALSE(ResIsLoaded(file, s32(i))) << f << " entry " << i;
        ResManCloseResource(f);
    }
}

} // namespace
