// The host's remote reads for the home menu (probe, processed samples from
// the sampling ring) and the host menu library over the data mkdisc writes.
#include "hbm.h"
#include "kpad.h"
#include "mkdisclib.h"
#include "vi.h"
#include "wpad.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class Remote : public ::testing::Test {
  protected:
    void SetUp() override {
        WPADHostReset();
        WPADInit();
        WPADSetAutoSamplingBuf(0, ring, kRing);
    }
    void TearDown() override {
        WPADShutdown();
        WPADHostReset();
    }
    void Script(const std::string& text) {
        std::string why;
        ASSERT_TRUE(WPADHostSetScript(text, "test", &why)) << why;
    }
    static constexpr u32 kRing = 8;
    alignas(32) u8 ring[kRing * WPAD_STATUS_RING_ENTRY_SIZE] = {};
};

TEST_F(Remote, ProbeAnswersConnectedRemotesWithTheirDevice) {
    Script("r0 connect ext=2\nr0\n");
    u32 type = 99;
    EXPECT_EQ(WPADProbe(0, &type), WPAD_ERR_NO_CONTROLLER);
    VIHostStepField();
    VIHostStepField();
    EXPECT_EQ(WPADProbe(0, &type), WPAD_ERR_NONE);
    EXPECT_EQ(type, u32(WPAD_DEV_CLASSIC));
    EXPECT_EQ(WPADProbe(1, &type), WPAD_ERR_NO_CONTROLLER);
    EXPECT_EQ(WPADProbe(7, &type), WPAD_ERR_NO_CONTROLLER);
}

// A press shows in `trig` for the sample that first holds it, and a read
// answers each sample once.
TEST_F(Remote, ReadsEachSampleOnceWithPressesSinceThePreviousSample) {
    Script("r0 connect\nr0 btn=Home\nr0 btn=Home,A\nr0 btn=-\n");
    KPADStatus s[4];
    VIHostStepField();
    EXPECT_EQ(KPADRead(0, s, 4), 1);
    EXPECT_EQ(s[0].hold, 0u);
    VIHostStepField();
    ASSERT_EQ(KPADRead(0, s, 4), 1);
    EXPECT_EQ(s[0].hold, u32(WPAD_BUTTON_HOME));
    EXPECT_EQ(s[0].trig, u32(WPAD_BUTTON_HOME));
    EXPECT_EQ(KPADRead(0, s, 4), 0) << "no new sample in the same field";
    VIHostStepField();
    ASSERT_EQ(KPADRead(0, s, 1), 1);
    EXPECT_EQ(s[0].trig, u32(WPAD_BUTTON_A)) << "the held HOME is no new press";
    VIHostStepField();
    VIHostStepField();
    ASSERT_EQ(KPADRead(0, s, 4), 2) << "newest first";
    EXPECT_EQ(s[0].hold, 0u);
    EXPECT_EQ(s[1].release, u32(WPAD_BUTTON_HOME | WPAD_BUTTON_A));
    EXPECT_EQ(KPADRead(1, s, 4), 0);
    EXPECT_EQ(KPADRead(0, nullptr, 4), 0);
}

// The controller manager sets the ring again when the pointer or data
// format changes (opening the HOME menu turns the pointer on): a button held
// through it is no new press; a remote connected anew starts with none held.
TEST_F(Remote, ARingSetAgainKeepsWhatIsHeld) {
    Script("r0 connect ext=2\nr0 cbtn=Home btn=B\nr0 cbtn=Home btn=B\nr0 disconnect\nr0 connect ext=2 "
           "cbtn=Home\nr0 cbtn=Home\n");
    KPADStatus s[2];
    VIHostStepField();
    WPADSetDataFormat(0, WPAD_FMT_CLASSIC_ACC_DPD);
    VIHostStepField();
    ASSERT_EQ(KPADRead(0, s, 1), 1);
    EXPECT_EQ(s[0].ex_status.cl.trig, u32(WPAD_CL_BUTTON_HOME));
    WPADSetAutoSamplingBuf(0, ring, kRing);
    VIHostStepField();
    ASSERT_EQ(KPADRead(0, s, 2), 1);
    EXPECT_EQ(s[0].ex_status.cl.hold, u32(WPAD_CL_BUTTON_HOME));
    EXPECT_EQ(s[0].ex_status.cl.trig, 0u) << "held through the new ring";
    EXPECT_EQ(s[0].trig, 0u);
    VIHostStepField(); // disconnected
    VIHostStepField(); // connected again, holding Home
    WPADSetDataFormat(0, WPAD_FMT_CLASSIC_ACC_DPD);
    WPADSetAutoSamplingBuf(0, ring, kRing);
    VIHostStepField();
    ASSERT_EQ(KPADRead(0, s, 2), 1);
    EXPECT_EQ(s[0].ex_status.cl.trig, u32(WPAD_CL_BUTTON_HOME)) << "a new connection presses it";
}

TEST_F(Remote, PointerAndClassicControllerAreScaled) {
    const struct {
        const char* keys;
        s8 valid;
        f32 x, y, lx, ly;
        u32 clHold;
    } cases[] = {
        {"ir=512,384,4", 1, 0.0f, 0.0f, 0, 0, 0},
        {"ir=0,0,4;1024,768,4", 2, 0.0f, 0.0f, 0, 0, 0},
        // The controller manager's tuning (bar below): a quarter of the
        // sensor off its middle is 0.975 of the way to the screen's edge.
        {"ir=256,192,4", 1, 0.975f, 0.975f, 0, 0, 0},
        {"bar=above ir=256,192,4", 1, 1.0f, 0.8f, 0, 0, 0},
        {"ir=- lstick=308,-308", 0, 0.0f, 0.0f, 1.0f, -1.0f, 0},
        {"lstick=60,-184 cbtn=Up,Left", 0, 0.0f, 0.0f, 0.0f, -0.5f, WPAD_CL_BUTTON_UP | WPAD_CL_BUTTON_LEFT},
    };
    for (const auto& c : cases) {
        SetUp();
        Script(std::string("r0 connect ext=2\nr0 ") + c.keys + "\n");
        VIHostStepField();
        WPADSetDataFormat(0, WPAD_FMT_CLASSIC_ACC_DPD); // connecting set the remote's own
        VIHostStepField();
        KPADStatus s[2];
        ASSERT_EQ(KPADRead(0, s, 2), 2) << c.keys;
        EXPECT_EQ(s[0].dpd_valid_fg, c.valid) << c.keys;
        EXPECT_FLOAT_EQ(s[0].pos.x, c.x) << c.keys;
        EXPECT_FLOAT_EQ(s[0].pos.y, c.y) << c.keys;
        EXPECT_FLOAT_EQ(s[0].ex_status.cl.lstick.x, c.lx) << c.keys;
        EXPECT_FLOAT_EQ(s[0].ex_status.cl.lstick.y, c.ly) << c.keys;
        EXPECT_EQ(s[0].ex_status.cl.hold, c.clHold) << c.keys;
        TearDown();
    }
}

// ---------------------------------------------------------------- menu

struct MenuData {
    mkdisc::Bytes layout = mkdisc::HomeMenuLayout(0), config = mkdisc::HomeMenuConfig();
    HBMDataInfo info = {};
    MenuData() { Point(); }
    void Point() {
        info.layoutBuf = layout.data();
        info.layoutBufSize = u32(layout.size());
        info.configBuf = config.data();
        info.configBufSize = u32(config.size());
        info.adjust = {1.0f, 1.0f};
    }
};

TEST(HostMenu, RefusesDamagedLayoutsAndConfigurations) {
    const struct {
        const char* what;
        void (*damage)(MenuData*);
    } cases[] = {
        {"layout magic", [](MenuData* d) { d->layout[0] = 'X'; }},
        {"layout cut short", [](MenuData* d) { d->layout.resize(d->layout.size() - 1); }},
        {"layout header only", [](MenuData* d) { d->layout.resize(40); }},
        {"layout format", [](MenuData* d) { d->layout[11] = 6; }},
        {"layout width 0", [](MenuData* d) { d->layout[4] = d->layout[5] = 0; }},
        {"layout offset past the end", [](MenuData* d) { d->layout[12] = 0x7F; }},
        {"layout size claims 4 GB", [](MenuData* d) { d->layout[16] = 0xFF; }},
        {"config magic", [](MenuData* d) { d->config[3] = 'X'; }},
        {"config no buttons", [](MenuData* d) { d->config[5] = 0; }},
        {"config nine buttons", [](MenuData* d) { d->config[5] = 9; }},
        {"config cut short", [](MenuData* d) { d->config.pop_back(); }},
        {"config empty button", [](MenuData* d) { d->config[6 + 4] = d->config[6 + 5] = 0; }},
        {"no layout", [](MenuData* d) { d->layout.clear(); }},
    };
    MenuData good;
    EXPECT_EQ(HBMCreate(&good.info), 1);
    HBMDelete();
    for (const auto& c : cases) {
        MenuData d;
        c.damage(&d);
        d.Point();
        if (d.layout.empty()) d.info.layoutBuf = nullptr;
        EXPECT_EQ(HBMCreate(&d.info), 0) << c.what;
        HBMInit();
        EXPECT_LT(HBMCalc(nullptr), 0) << c.what;
    }
    EXPECT_EQ(HBMCreate(nullptr), 0);
}

// The pointer over a button (layout units to -1..1) and the buttons pressed.
TEST(HostMenu, ChoosesByAOnAButtonOrBOrHome) {
    auto at = [](const mkdisc::HomeMenuButton& b) {
        return Vec2{(f32(b.x) + f32(b.w) / 2) / 304.0f - 1.0f, (f32(b.y) + f32(b.h) / 2) / 228.0f - 1.0f};
    };
    const struct {
        const char* what;
        Vec2 pos;
        u32 trig, clTrig, dev;
        s32 want;
    } cases[] = {
        {"A on button 0", at(mkdisc::kHomeMenuButtons[0]), WPAD_BUTTON_A, 0, 0, 0},
        {"A on button 1", at(mkdisc::kHomeMenuButtons[1]), WPAD_BUTTON_A, 0, 0, 1},
        {"A on button 2", at(mkdisc::kHomeMenuButtons[2]), WPAD_BUTTON_A, 0, 0, 2},
        {"A off the buttons", {-0.9f, -0.9f}, WPAD_BUTTON_A, 0, 0, -1},
        {"B anywhere", {-0.9f, -0.9f}, WPAD_BUTTON_B, 0, 0, 0},
        {"HOME anywhere", at(mkdisc::kHomeMenuButtons[2]), WPAD_BUTTON_HOME, 0, 0, 0},
        {"classic a on button 2", at(mkdisc::kHomeMenuButtons[2]), 0, WPAD_CL_BUTTON_A, WPAD_DEV_CLASSIC, 2},
        {"classic HOME", {0, 0}, 0, WPAD_CL_BUTTON_HOME, WPAD_DEV_CLASSIC, 0},
        {"classic bits of a remote", at(mkdisc::kHomeMenuButtons[1]), 0, WPAD_CL_BUTTON_A, WPAD_DEV_CORE, -1},
        {"nothing pressed", at(mkdisc::kHomeMenuButtons[1]), 0, 0, 0, -1},
    };
    MenuData d;
    for (const auto& c : cases) {
        ASSERT_EQ(HBMCreate(&d.info), 1);
        HBMInit();
        KPADStatus k = {};
        k.trig = c.trig;
        k.ex_status.cl.trig = c.clTrig;
        k.dpd_valid_fg = 2;
        HBMControllerData con = {};
        con.remoteCon[1] = {&k, c.pos, c.dev};
        EXPECT_EQ(HBMCalc(&con), c.want) << c.what;
        EXPECT_EQ(HBMGetSelectBtnNum(), c.want) << c.what;
        HBMDelete();
    }
    EXPECT_EQ(HBMIsReassignedControllers(), 0);
}

// Frames of one remote; each: the pointer aimed (at pos) or not, the
// presses. The last frame's choice is wanted.
struct MenuFrame {
    bool aimed;
    Vec2 pos;
    u32 trig, clTrig;
};

// With no pointer aimed the menu opens holding back to the game, so a at
// once goes on with the game, and the d-pad steps between the buttons, kept
// at the ends; a pointer that leaves keeps the button it was on, and one
// that leaves off the buttons hands back to back to the game.
TEST(HostMenu, WithNoPointerTheDpadStepsBetweenTheButtons) {
    const Vec2 on2 = {0.0f, (280.0f + 30.0f) / 228.0f - 1.0f}, off = {-0.9f, -0.9f};
    const MenuFrame A = {false, {}, WPAD_BUTTON_A, 0}, Down = {false, {}, WPAD_BUTTON_DOWN, 0},
                    Up = {false, {}, WPAD_BUTTON_UP, 0}, clDown = {false, {}, 0, WPAD_CL_BUTTON_DOWN},
                    clA = {false, {}, 0, WPAD_CL_BUTTON_A}, still = {false, {}, 0, 0};
    const struct {
        const char* what;
        u32 dev;
        std::vector<MenuFrame> frames;
        s32 want;
    } cases[] = {
        {"a at once", WPAD_DEV_CORE, {A}, 0},
        {"classic a at once", WPAD_DEV_CLASSIC, {clA}, 0},
        {"down", WPAD_DEV_CORE, {Down, still, A}, 1},
        {"classic down", WPAD_DEV_CLASSIC, {clDown, clA}, 1},
        {"down past the last", WPAD_DEV_CORE, {Down, Down, Down, A}, 2},
        {"up past the first", WPAD_DEV_CORE, {Down, Up, Up, A}, 0},
        {"pointer left on button 2", WPAD_DEV_CORE, {{true, on2, 0, 0}, A}, 2},
        {"pointer left off the buttons", WPAD_DEV_CORE, {{true, off, 0, 0}, A}, 0},
        {"pointer aimed off the buttons", WPAD_DEV_CORE, {{true, off, WPAD_BUTTON_A, 0}}, -1},
    };
    MenuData d;
    for (const auto& c : cases) {
        ASSERT_EQ(HBMCreate(&d.info), 1);
        HBMInit();
        s32 got = -1;
        for (const MenuFrame& f : c.frames) {
            KPADStatus k = {};
            k.trig = f.trig;
            k.ex_status.cl.trig = f.clTrig;
            k.dpd_valid_fg = f.aimed ? 2 : 0;
            HBMControllerData con = {};
            con.remoteCon[0] = {&k, f.pos, c.dev};
            got = HBMCalc(&con);
        }
        EXPECT_EQ(got, c.want) << c.what;
        HBMDelete();
    }
}

// The pointer spans the screen: on a wide screen the home-menu projection
// is adjust.x times the layout's width and the layout is drawn narrowed by
// it, so the buttons (184-424 of 608) lie within 0.211 of the middle.
TEST(HostMenu, WideScreenPointerLandsWhereTheLayoutIsDrawn) {
    const f32 row1 = (200.0f + 30.0f) / 228.0f - 1.0f;
    const struct {
        bool wide;
        f32 x;
        s32 want;
    } cases[] = {{false, 0.3f, 1}, {false, 0.41f, -1}, {true, 0.2f, 1}, {true, -0.2f, 1}, {true, 0.3f, -1}};
    MenuData d;
    d.info.adjust = {1.3684211f, 1.0f};
    for (const auto& c : cases) {
        ASSERT_EQ(HBMCreate(&d.info), 1);
        HBMInit();
        HBMSetAdjustFlag(c.wide);
        KPADStatus k = {};
        k.trig = WPAD_BUTTON_A;
        k.dpd_valid_fg = 2;
        HBMControllerData con = {};
        con.remoteCon[0] = {&k, {c.x, row1}, WPAD_DEV_CORE};
        EXPECT_EQ(HBMCalc(&con), c.want) << c.wide << " " << c.x;
        HBMDelete();
    }
}

} // namespace
