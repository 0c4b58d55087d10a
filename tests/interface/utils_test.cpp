// The interface utilities: text formatting, the string table, the music
// feature's switch, the car-parts and skin managers, the respect portrait.
#include <cmath>
#include <cstring>
#include <limits>

#include "Resource.h"
#include "cars/car.h"
#include "gluetest.h"
#include "interface/CarPartsResMgr.h"
#include "interface/FECarSkinMgr.h"
#include "interface/RespectPortrait.h"
#include "interface/StringTable.h"
#include "interface/UISUtils.h"
#include "interface/ZoSonx.h"
#include "race/racemanager.h"
#include "terflib.h"

// Checks the interface helpers by calling them directly and comparing what they leave behind: text
// in the caller's buffer, Flash traces, reference counts and the respect portrait's globals. The
// resource tests write a small archive to disk and register its handle through SetResManFile, and
// only then start the manager under test. Time is set rather than run: the portrait test writes
// the tick counter by hand.
void SetResManFile(ResManFileT file, void* handle);

// A time shows as the results print it (to the millisecond) rounded half
// up to the hundredths shown, carrying into the seconds and minutes.
TEST(UISUtils, TimesShowMinutesOnlyWhenThereAreAny) {
    // Rounding goes in two steps, milliseconds first: 14.19995 becomes 14.200 and then 14.20.
    // 59.999 rounds to 60.00, so it must carry into 1:00.00. The sign is dropped, and 60000
    // seconds, or 1000 minutes, no longer fits the three minute digits and shows as dashes, as do
    // NaN and infinity.
    const std::pair<f32, const char*> cases[] = {
        {0.0f, "0.00"},
        {5.25f, "5.25"},
        {14.2f, "14.20"},
        {14.19995f, "14.20"},
        {16.5f, "16.50"},
        {30.828f, "30.83"},
        {30.824f, "30.82"},
        {0.005f, "0.01"},
        {9.996f, "10.00"},
        {59.994f, "59.99"},
        {59.999f, "1:00.00"},
        {61.5f, "1:01.50"},
        {-61.5f, "1:01.50"},
        {3599.0f, "59:59.00"},
        {3600.0f, "60:00.00"},
        {59999.0f, "999:59.00"},
        {60000.0f, "---:--.--"},
        {99999.99f, "---:--.--"},
        {std::nanf(""), "---:--.--"},
        {5e9f, "---:--.--"},
        {std::numeric_limits<f32>::infinity(), "---:--.--"},
    };
    for (const auto& [seconds, text] : cases) {
        char out[UISUTILS_TIME_SIZE];
        UISUtils_FormatTimeString(seconds, out);
        EXPECT_STREQ(out, text) << seconds;
    }
}

TEST(UISUtils, PositionsTakeTheirEnglishSuffix) {
    // The last two digits decide before the last one: 11, 12, 13 and 111 take "th", while 21, 22
    // and 101 follow their final digit.
    const std::pair<s32, const char*> cases[] = {
        {1, "1st"},   {2, "2nd"},   {3, "3rd"},   {4, "4th"},     {11, "11th"},   {12, "12th"},
        {13, "13th"}, {21, "21st"}, {22, "22nd"}, {101, "101st"}, {111, "111th"}, {255, "255th"}};
    for (const auto& [pos, text] : cases) {
        char out[8];
        UISUtils_FormatPos(pos, out, sizeof out);
        EXPECT_STREQ(out, text);
    }
}

TEST(UISUtils, NumbersGroupTheirThousands) {
    // The second value is the size handed over in the UISString_t: 6 has room for five characters
    // and the terminator, so 1,234,567 is cut to 1,234. The lowest s32 is included because it has
    // no positive counterpart, so plain negation would overflow.
    const std::tuple<s32, u32, const char*> cases[] = {
        {1234567, 32, "1,234,567"},
        {123, 32, "123"},
        {1000, 32, "1,000"},
        {0, 32, "0"},
        {-1234, 32, "-1,234"},
        {-123, 32, "-123"},
        {-2147483647 - 1, 32, "-2,147,483,648"},
        {1234567, 6, "1,234"},
    };
    for (const auto& [n, size, text] : cases) {
        char buf[32];
        UISString_t s{0, size, buf};
        UISUtils_FormatNumber(n, &s);
        EXPECT_STREQ(buf, text) << n;
    }
}

TEST(UISUtils, SeriesNamesAndTheBufferEnd) {
    // SeriesE(4) has no name: its expected text is the buffer's own filling, cut off by a
    // terminator in the last byte.
    const std::pair<SeriesE, const char*> cases[] = {{SeriesE(0), "Vaskel Cup"},
                                                     {SeriesE(1), "Brellinwyk"},
                                                     {SeriesE(2), "Tolmarker Truck"},
                                                     {SeriesE(3), "Pemrow Modified"},
                                                     {SeriesE(4), "abcdefg"}};
    for (const auto& [series, text] : cases) {
        char buf[8];
        // All eight bytes are filled and none is a terminator, so reading buf as a string below
        // relies on the call having written one.
        std::memcpy(buf, "abcdefgh", 8);
        UISUtils_GetSeriesName(series, buf, sizeof buf);
        EXPECT_EQ(std::string(buf), std::string(text).substr(0, 7)) << series;
    }
    char one = 'x';
    UISUtils_GetSeriesName(SeriesE(0), &one, 0);
    EXPECT_EQ(one, 'x') << "size 0 writes nothing";
}

TEST_F(GlueTest, TheStringTableAnswersByKey) {
    const std::tuple<const char*, u32, const char*> cases[] = {
        {"PRESS_START", 377, "Press START"},
        {"AGENT_ROOKIE", 10, "Your care"},
        {"NO_SUCH_KEY", 377, "Invalid"},
    };
    for (const auto& [key, size, text] : cases) {
        char out[400];
        // The filling turns out[size] into a guard byte. With size 10 the text is cut to nine
        // characters and a terminator.
        std::memset(out, 'x', sizeof out);
        StringTable::GetString(key, out, size);
        EXPECT_STREQ(out, text) << key;
        EXPECT_EQ(out[size], 'x') << "nothing written past the size";
    }
}

TEST_F(GlueTest, TheMusicFeatureSwitchAndItsTicker) {
    FlashStart(FLASH_MODE_INGAME);
    FlashLoad("game", "_level0");
    FlashProcess(100);
    // Read and dropped, so that traces from loading the movie do not count in the checks below.
    Traces();
    ZoSonxHide();
    EXPECT_TRUE(Traces().empty());
    ZoSonxInit(1);
    EXPECT_TRUE(ZoSonxIsEnabled());
    ZoSonxHide();
    EXPECT_EQ(Traces(), std::vector<std::string>{"HideSonx"});
    ZoSonxShutdown();
    EXPECT_FALSE(ZoSonxIsEnabled());
    EXPECT_EQ(ZoSonxInfo.bInitialized, 0);
}

// ---------------------------------------------------------------- car parts and skins

namespace {

// Gives a resource manager a real file to work on. Open keeps the handle so that tests can ask
// ResIsLoaded about single items and TearDown can close it.
class ResourceTest : public GlueTest {
  protected:
    // A resource file of n small items, opened as the given named file.
    void Open(ResManFileT file, const std::string& name, u32 n) {
        std::vector<terf::Entry> e(n);
        std::string why;
        for (u32 i = 0; i < n; ++i)
            ASSERT_TRUE(terf::MakeEntry("p" + std::to_string(i), terf::Bytes(64, u8(i)), 0, &e[i], &why));
        terf::Bytes out;
        ASSERT_TRUE(terf::Build(e, terf::PackOptions{}, &out, &why));
        ASSERT_TRUE(terf::WriteFile(AdaptDiscRoot() + "/" + name, out));
        handle = ResOpenDevice(name.c_str(), 44);
        ASSERT_NE(handle, nullptr);
        SetResManFile(file, handle);
    }
    void TearDown() override {
        // The handle is closed here, so the registrations must go too, or a later test would find
        // a closed file. Both are cleared because Open may have set either.
        if (handle) ResClose(handle);
        SetResManFile(RESFILE_CARPARTS, nullptr);
        SetResManFile(RESFILE_CARDATFE, nullptr);
        GlueTest::TearDown();
    }
    void* handle = nullptr;
};

} // namespace

TEST_F(ResourceTest, CarPartsAreCountedPerItem) {
    Open(RESFILE_CARPARTS, "carparts.dat", 3);
    CarPartsResMgrInit();
    EXPECT_EQ(CarPartsResMgrFileList[RESFILE_CARPARTS].uNumItems, 3u);
    void* a = CarPartsResMgrLoad(RESFILE_CARPARTS, 1, 0);
    ASSERT_NE(a, nullptr);
    // A repeated load hands back the same memory and raises the count to 2. The first unload
    // brings it to 1 and the second to 0, and only then does the item leave memory.
    EXPECT_EQ(CarPartsResMgrLoad(RESFILE_CARPARTS, 1, 0), a);
    CarPartsResMgrUnLoad(RESFILE_CARPARTS, 1);
    EXPECT_TRUE(ResIsLoaded(handle, 1)) << "loaded twice, unloaded once";
    CarPartsResMgrUnLoad(RESFILE_CARPARTS, 1);
    EXPECT_FALSE(ResIsLoaded(handle, 1));
    // Item 1 is at zero and item 2 was never loaded; the unsigned count must stay at 0 and not
    // wrap.
    CarPartsResMgrUnLoad(RESFILE_CARPARTS, 1);
    CarPartsResMgrUnLoad(RESFILE_CARPARTS, 2);
    EXPECT_EQ(CarPartsResMgrFileList[RESFILE_CARPARTS].pItems[1].uNumRefs, 0u) << "nothing to unload";
    // Other files and items past the file answer null and count nothing.
    EXPECT_EQ(CarPartsResMgrLoad(RESFILE_CARDAT, 1, 0), nullptr);
    EXPECT_EQ(CarPartsResMgrLoad(RESFILE_CARPARTS, 3, 0), nullptr);
    CarPartsResMgrUnLoad(RESFILE_CARPARTS, 99);
    CarPartsResMgrShutdown();
    EXPECT_EQ(CarPartsResMgrLoad(RESFILE_CARPARTS, 1, 0), nullptr) << "not initialised";
}

TEST_F(ResourceTest, UnloadingSkinsFreesEveryLoadedSlot) {
    Open(RESFILE_CARDATFE, "cardatfe.dat", 4);
    FECarSkinMgrC::Create();
    FECarSkinMgrC* m = FECarSkinMgrC::GetInstance();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->m_uDoneLoadingList_Head, FECARSKIN_NONE);
    EXPECT_EQ(m->m_Request[3].m_ResId, FECARSKIN_NONE);
    // Slots 1 and 3 are filled by hand, one in the loaded state and one in the state numbered one
    // higher, because UnloadSkins has to free both. The reference count of 1 must not hold a skin
    // back.
    for (u32 i : {1u, 3u}) {
        m->m_pSkin[i].m_pTexture = static_cast<TexMatTypeHdr_t*>(ResLoad(handle, s32(i), 0));
        m->m_pSkin[i].m_uState = u8(FECARSKIN_LOADED + (i == 3));
        m->m_pSkin[i].m_uRefCount = 1;
    }
    m->UnloadSkins();
    for (u32 i = 0; i < 4; ++i) {
        EXPECT_FALSE(ResIsLoaded(handle, s32(i))) << i;
        EXPECT_EQ(m->m_pSkin[i].m_uState, FECARSKIN_FREE);
        EXPECT_EQ(m->m_pSkin[i].m_pTexture, nullptr);
    }
    FECarSkinMgrC::Destroy();
    EXPECT_EQ(FECarSkinMgrC::GetInstance(), nullptr);
    FECarSkinMgrC::Destroy();
}

// ---------------------------------------------------------------- respect portrait

TEST_F(GlueTest, ACourtesyHeldPastItsTimeIsRecordedAndAnotherManoeuvreForgetsIt) {
    Car_t player{}, other{}, ai{};
    player.db.playerId = 0;
    ai.db.playerId = -1;
    other.ai.maneuver.eType = AI_MANEUVER_MOVE_ASIDE;
    g_Doubles.localPlayers = 1;
    _RM_uActualTicks = 100;
    // The other car is kept at index 0, the player's slot, with its start at tick 100. The AI car
    // has playerId -1 and so must leave that slot alone.
    RespectPortraitRegisterMoveAside(&player, &other);
    RespectPortraitRegisterBlocking(&player, &other);
    RespectPortraitRegisterMoveAside(&ai, &other);
    RespectPortraitRegisterNoBlock(&player, &other);
    EXPECT_EQ(_RespectPortrait_pMoveAsideCar[0], &other);
    _RM_uActualTicks = 280;
    RespectPortraitProcess();
    EXPECT_EQ(_RespectPortrait_bMoveAsideDone[0], 0) << "180 ticks are not more than 180";
    EXPECT_EQ(_RespectPortrait_pBlockingCar[0], nullptr) << "moving aside is not blocking";
    _RM_uActualTicks = 281;
    // Registering the same car again must not restart its time: counted from tick 100 it has 181
    // ticks, more than 180, but from 281 it would have none.
    RespectPortraitRegisterMoveAside(&player, &other);
    RespectPortraitProcess();
    EXPECT_EQ(_RespectPortrait_bMoveAsideDone[0], 1) << "the same car keeps its start";
    other.ai.maneuver.eType = AI_MANEUVER_PASS;
    RespectPortraitProcess();
    EXPECT_EQ(_RespectPortrait_pMoveAsideCar[0], nullptr);
    // The flag is a global that outlives the test, so it is put back for whatever runs next.
    _RespectPortrait_bMoveAsideDone[0] = 0;
}
