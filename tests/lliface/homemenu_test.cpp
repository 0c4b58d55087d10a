// The home-menu wrapper over the host menu and remotes: opening pauses the
// game and switches the main group, choices close it or leave the program,
// closing puts back what it paused, the cursor moves by buttons, stick and
// pointer, and a damaged "HOME_MENU.DAT" opens nothing.
#include "FileIO.h"
#include "QZLLInput.h"
#include "hostlog.h"
#include "interface/HomeMenu.h"
#include "lliface_test.h"
#include "mkdisclib.h"
#include "nflowman/gsflowman.h"
#include "os.h"
#include "sc.h"
#include "screen.h"
#include "terflib.h"
#include "vi.h"
#include "wpad.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

// The directory is made on the first call and kept for the life of the process, because mkdtemp
// picks a new name each time and every test must write and read the same place. If mkdtemp returns
// null the root is /tmp itself.
std::string HomeRoot() {
    static std::string root = [] {
        char tmpl[] = "/tmp/lliface-home-XXXXXX";
        const char* made = mkdtemp(tmpl);
        return std::string(made ? made : "/tmp");
    }();
    return root;
}

// The file is truncated on opening, so a shorter menu leaves no tail of the one before. A failed
// ASSERT here returns only from this function; the calling test records the failure but runs on.
void WriteMenu(const std::vector<mkdisc::Bytes>& resources) {
    mkdisc::Bytes file;
    std::string why;
    ASSERT_TRUE(mkdisc::BuildHomeMenu(resources, &file, &why)) << why;
    std::ofstream out(HomeRoot() + "/HOME_MENU.DAT", std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
}

// Each test starts with a valid menu file, the full-init stage active, the menu enabled but
// closed, and one remote with a classic controller on channel 0.
class Home : public Screen {
  protected:
    void SetUp() override {
        Screen::SetUp();
        WriteMenu(mkdisc::HomeMenuResources());
        ASSERT_TRUE(terf::HostInit(HomeRoot()));
        StartMainGroup(FLOW_STAGE_MAIN_FULLINIT);
        WPADHostReset();
        WPADInit();
        WPADSetAutoSamplingBuf(0, ring, kRing);
        SCHostSetLanguage(SC_LANG_ENGLISH);
        OSHostClearExit();
        QZLLInputRequestDpdOn(0);
        HomeMenu::CreateInstance();
        HomeMenu::sInstance->EnableHomeMenu(1);
        // Each script line is one field and VIHostStepField plays one line, so the two steps below
        // connect the remote and then press Home. Home is therefore still held when a test body
        // begins.
        Script("r0 connect ext=2\nr0 btn=Home\n");
        VIHostStepField();
        WPADSetDataFormat(0, WPAD_FMT_CLASSIC_ACC_DPD); // connecting set the remote's own
        VIHostStepField();
        // Both logs are emptied last, so a test that compares a whole log sees only the calls it
        // caused itself.
        PlatformHostClearCallLog();
        D().log.clear();
    }
    void TearDown() override {
        HomeMenu::DestroyInstance();
        WPADShutdown();
        WPADHostReset();
        OSHostClearExit();
    }
    void Script(const std::string& text) {
        std::string why;
        ASSERT_TRUE(WPADHostSetScript(text, "test", &why)) << why;
    }
    // Plays the script's next line and draws one menu frame.
    void Frame() {
        // The step comes first so that the new sample is there when the menu reads the remotes.
        // Applying the stages last means that a close chosen in this draw has already switched the
        // main group when Frame returns.
        VIHostStepField();
        HomeMenu::sInstance->DrawHomeMenu();
        ApplyQueuedStages();
    }
    HomeMenu& M() { return *HomeMenu::sInstance; }
    // The ring takes eight samples. The sampling code is handed its address, so it is a member of
    // the fixture and TearDown shuts WPAD down before it goes away.
    static constexpr u32 kRing = 8;
    alignas(32) u8 ring[kRing * WPAD_STATUS_RING_ENTRY_SIZE] = {};
};

// Searching backwards from position 0 can match only at the very start of a line, so this is a
// prefix test. The lines keep the order in which they were logged.
std::vector<std::string> HostLines(const std::string& prefix) {
    std::vector<std::string> out;
    for (const std::string& l : PlatformHostCallLog())
        if (l.rfind(prefix, 0) == 0) out.push_back(l);
    return out;
}

// The whole log is compared at opening and at closing, so an extra call or a changed order fails
// as much as a missing one.
TEST_F(Home, OpeningPausesTheGameAndBackToTheGamePutsItAllBack) {
    M().DisplayHomeMenu();
    // The field it opens in is measured before game time stops.
    EXPECT_EQ(D().log, (std::vector<std::string>{"TIMEUpdate", "TIMEPause", "NSndGamePause", "RumblePause",
                                                 "FlashSetAllowProcessing 0"}));
    // The menu counts as active at once, while its stage is only queued; the group changes when
    // the queue is applied below.
    EXPECT_TRUE(HomeMenu::IsActive());
    EXPECT_EQ(QZLLInputIsDpdRequestedOn(), 1);
    EXPECT_EQ(HostLines("OSSetPairedSingleQuant"),
              (std::vector<std::string>{
                  "OSSetPairedSingleQuant(4, 0x00040004)", "OSSetPairedSingleQuant(5, 0x00050005)",
                  "OSSetPairedSingleQuant(6, 0x00060006)", "OSSetPairedSingleQuant(7, 0x00070007)"}));
    ApplyQueuedStages();
    EXPECT_EQ(flowManager.GetActiveStage(FLOW_GROUP_MAIN), FLOW_STAGE_MAIN_HOMEMENU);
    // Opening again while open does nothing.
    D().log.clear();
    M().DisplayHomeMenu();
    EXPECT_TRUE(D().log.empty());

    // The HOME still held does not close it; a frame drawn keeps game time.
    Script("r0 btn=Home\nr0 btn=-\nr0 btn=B\n");
    Frame();
    EXPECT_TRUE(HomeMenu::IsActive());
    EXPECT_EQ(D().Calls("TIMEUpdate").size(), 1u);
    EXPECT_EQ(D().Calls("RenderstReset").size(), 1u);
    Frame();
    EXPECT_TRUE(HomeMenu::IsActive());
    // Emptied between the second and third frames so that the comparison below holds the closing
    // frame alone.
    D().log.clear();
    Frame();
    EXPECT_FALSE(HomeMenu::IsActive());
    // After the input scan the pauses are undone in the reverse of the order in which opening made
    // them: Flash, rumble, sound, then game time.
    EXPECT_EQ(D().log, (std::vector<std::string>{"InputMgrDeviceScan", "FlashSetAllowProcessing 1",
                                                 "RumbleUnpause", "NSndGameResume", "TIMEResume"}));
    EXPECT_EQ(QZLLInputIsDpdRequestedOn(), 0) << "the pointer request is put back";
    EXPECT_EQ(flowManager.GetActiveStage(FLOW_GROUP_MAIN), FLOW_STAGE_MAIN_FULLINIT);
    EXPECT_EQ(HostLines("Select"), std::vector<std::string>{"Select Btn:0"});
    EXPECT_EQ(HostLines("Reassigned"), std::vector<std::string>{"Reassigned:0"});
    // B counts as choice 0, which closes the menu without asking the program to leave.
    EXPECT_EQ(OSHostGetExit(), OS_EXIT_NONE);
}

// The front end opens the menu from the press's own field and may draw it
// before another sample comes: the kept sample holds its buttons but does
// not press them again, so the Home that opened the menu, on the remote or
// on the classic controller, does not close it.
TEST_F(Home, TheHomePressThatOpensTheMenuDoesNotCloseIt) {
    // Both scripts have the same four fields: nothing, Home, release, and B. The two bare steps
    // use up the first two and the two Frame calls play the rest, so B arrives as a new press
    // after the release.
    for (const char* script :
         {"r0\nr0 btn=Home\nr0 btn=-\nr0 btn=B\n", "r0\nr0 cbtn=Home\nr0 cbtn=-\nr0 cbtn=b\n"}) {
        SCOPED_TRACE(script);
        Script(script);
        VIHostStepField(); // nothing held
        VIHostStepField();
        M().DisplayHomeMenu();
        ApplyQueuedStages();
        M().DrawHomeMenu(); // no sample since the one that opened it
        ApplyQueuedStages();
        EXPECT_TRUE(HomeMenu::IsActive());
        Frame();
        EXPECT_TRUE(HomeMenu::IsActive());
        Frame();
        EXPECT_FALSE(HomeMenu::IsActive()) << "B closes it";
    }
    // The host log is not cleared between the two rounds, so it must hold one selection from each.
    EXPECT_EQ(HostLines("Select"), (std::vector<std::string>{"Select Btn:0", "Select Btn:0"}));
}

// The cursor on a button and A: 1 returns to the console menu, 2 restarts.
TEST_F(Home, ChoicesOneAndTwoLeaveTheProgram) {
    const struct {
        s32 button;
        OSHostExitE exit;
    } cases[] = {{1, OS_EXIT_MENU}, {2, OS_EXIT_RESTART}};
    for (const auto& c : cases) {
        // An exit left over from the first round would fail the check for no exit after the aiming
        // frame of the second.
        OSHostClearExit();
        M().DisplayHomeMenu();
        ApplyQueuedStages();
        const mkdisc::HomeMenuButton& b = mkdisc::kHomeMenuButtons[c.button];
        // The sensor points of a remote aimed at the button's middle.
        DPDObject points[2];
        // The aim is given as fractions of the 608 by 456 picture. The button's middle is its
        // corner plus half its size, divided by the picture's width or height.
        WPADHostAimPoints((b.x + b.w / 2.0f) / 608.0f, (b.y + b.h / 2.0f) / 456.0f, false, points);
        const std::string ir = "ir=" + std::to_string(points[0].x) + "," + std::to_string(points[0].y) +
                               ",4;" + std::to_string(points[1].x) + "," + std::to_string(points[1].y) + ",4";
        // The first field only points, so the cursor is on the button before A goes down. The
        // second repeats the same aim with A pressed, which is why the exit is still unset after
        // one frame and set after two.
        Script("r0 btn=- " + ir + "\nr0 btn=A " + ir + "\n");
        Frame();
        EXPECT_EQ(OSHostGetExit(), OS_EXIT_NONE) << c.button;
        Frame();
        EXPECT_EQ(OSHostGetExit(), c.exit) << c.button;
        EXPECT_EQ(HostLines("Select").back(), "Select Btn:" + std::to_string(c.button));
        // Opening does nothing while a menu is up, so the menu is hidden here to make sure that
        // the next round really opens one.
        M().HideHomeMenu();
        ApplyQueuedStages();
    }
}

// A classic controller with no pointer aimed: a at once goes back to the
// game; Down then a quits (the console menu).
TEST_F(Home, WithNoPointerAGoesOnAndTheDpadMovesToQuit) {
    const struct {
        const char* script;
        OSHostExitE exit;
        const char* line;
    } cases[] = {{"r0 cbtn=-\nr0 cbtn=a\n", OS_EXIT_NONE, "Select Btn:0"},
                 {"r0 cbtn=Down\nr0 cbtn=-\nr0 cbtn=a\n", OS_EXIT_MENU, "Select Btn:1"}};
    for (const auto& c : cases) {
        OSHostClearExit();
        // The loop below stops at any selection line, so one left from the first case would end
        // the second before it drew a frame.
        PlatformHostClearCallLog();
        M().DisplayHomeMenu();
        ApplyQueuedStages();
        Script(c.script);
        // The scripts are two and three fields long, so four frames are enough for either. The
        // bound ends the loop even if no choice is ever made, and the comparison below then fails
        // on an empty list.
        for (int i = 0; i < 4 && HostLines("Select").empty(); i++)
            Frame();
        EXPECT_EQ(OSHostGetExit(), c.exit) << c.script;
        EXPECT_EQ(HostLines("Select"), std::vector<std::string>{c.line}) << c.script;
        M().HideHomeMenu();
        ApplyQueuedStages();
    }
}

// A pause is taken only from sound that is active and not yet paused, and only a pause that was
// taken is undone. Otherwise closing the menu would start sound that had been paused before it
// opened.
TEST_F(Home, SoundAlreadyPausedStaysPausedAndSilentGamesAreLeftAlone) {
    const struct {
        bool active, paused;
        std::vector<std::string> sound;
    } cases[] = {{true, false, {"NSndGamePause", "NSndGameResume"}}, {true, true, {}}, {false, false, {}}};
    for (const auto& c : cases) {
        D().log.clear();
        D().soundActive = c.active;
        D().soundPaused = c.paused;
        M().DisplayHomeMenu();
        ApplyQueuedStages();
        M().HideHomeMenu();
        ApplyQueuedStages();
        // The prefix picks up both the pause and the resume, so an empty list means that neither
        // was called.
        EXPECT_EQ(D().Calls("NSndGame"), c.sound) << c.active << c.paused;
        EXPECT_EQ(D().soundPaused, c.paused);
    }
}

// EnableHomeMenu returns the previous setting: 1 from SetUp on the first call, then 0 from that
// first call.
TEST_F(Home, OpensOnlyWhenEnabledAndNoStageChangeIsQueued) {
    EXPECT_EQ(M().EnableHomeMenu(0), 1);
    M().DisplayHomeMenu();
    EXPECT_FALSE(HomeMenu::IsActive());
    EXPECT_EQ(M().EnableHomeMenu(1), 0);
    // With a change to the main group waiting, the menu must not queue its own stage on top. Once
    // the change is applied, the same call opens it.
    flowManager.QueueTransition(FLOW_GROUP_MAIN, FLOW_STAGE_MAIN);
    M().DisplayHomeMenu();
    EXPECT_FALSE(HomeMenu::IsActive());
    EXPECT_TRUE(D().log.empty());
    ApplyQueuedStages();
    M().DisplayHomeMenu();
    EXPECT_TRUE(HomeMenu::IsActive());
    // Disabled while open: frames draw nothing.
    M().EnableHomeMenu(0);
    D().log.clear();
    M().DrawHomeMenu();
    EXPECT_TRUE(D().log.empty());
}

// Each damaged resource alone: nothing opens, nothing pauses, the stage
// stays, and the file is closed again.
TEST_F(Home, DamagedMenuDataOpensNothing) {
    // Resources are found by position: 0 is the English layout and 5 the configuration. Cutting
    // the list to 4 keeps 0 to 3, and cutting it to 6 keeps 0 to 5, which drops the messages but
    // leaves the configuration whole.
    const struct {
        const char* what;
        void (*damage)(std::vector<mkdisc::Bytes>*);
    } cases[] = {
        {"English layout cut short", [](std::vector<mkdisc::Bytes>* r) { (*r)[0].resize(100); }},
        {"English layout magic", [](std::vector<mkdisc::Bytes>* r) { (*r)[0][1] = 'X'; }},
        {"configuration magic", [](std::vector<mkdisc::Bytes>* r) { (*r)[5][0] = 0; }},
        {"configuration button count", [](std::vector<mkdisc::Bytes>* r) { (*r)[5][5] = 200; }},
        {"configuration cut short", [](std::vector<mkdisc::Bytes>* r) { (*r)[5].resize(10); }},
        {"no sound data", [](std::vector<mkdisc::Bytes>* r) { r->resize(4); }},
        {"no messages", [](std::vector<mkdisc::Bytes>* r) { r->resize(6); }},
    };
    for (const auto& c : cases) {
        // Each case damages a fresh list, so faults do not pile up from one round to the next.
        std::vector<mkdisc::Bytes> res = mkdisc::HomeMenuResources();
        c.damage(&res);
        WriteMenu(res);
        D().log.clear();
        M().DisplayHomeMenu();
        ApplyQueuedStages();
        EXPECT_FALSE(HomeMenu::IsActive()) << c.what;
        EXPECT_TRUE(D().log.empty()) << c.what;
        EXPECT_EQ(flowManager.GetActiveStage(FLOW_GROUP_MAIN), FLOW_STAGE_MAIN_FULLINIT) << c.what;
        EXPECT_EQ(M().mResFile, nullptr) << c.what;
    }
    // With the file gone, opening must fail as quietly as with damaged data. The next test's SetUp
    // writes the file again.
    std::filesystem::remove(HomeRoot() + "/HOME_MENU.DAT");
    M().DisplayHomeMenu();
    EXPECT_FALSE(HomeMenu::IsActive()) << "no file";
}

// Only French and Spanish have layouts of their own here; German and Japanese get the English
// layout and region 1.
TEST_F(Home, LanguageChoosesTheLayout) {
    const struct {
        u8 language;
        s32 layout, region;
    } cases[] = {{SC_LANG_ENGLISH, 0, 1},
                 {SC_LANG_FRENCH, 1, 3},
                 {SC_LANG_SPANISH, 2, 4},
                 {SC_LANG_GERMAN, 0, 1},
                 {SC_LANG_JAPANESE, 0, 1}};
    for (const auto& c : cases) {
        SCHostSetLanguage(c.language);
        ASSERT_TRUE(M().InitHomeButtonInfo()) << int(c.language);
        EXPECT_EQ(M().mHbmInfo.region, c.region) << int(c.language);
        // The size is checked separately because the comparison below walks only the expected
        // length and would not notice extra bytes in the buffer.
        EXPECT_EQ(M().mHbmInfo.layoutBufSize, mkdisc::HomeMenuLayout(u32(c.layout)).size());
        const mkdisc::Bytes want = mkdisc::HomeMenuLayout(u32(c.layout));
        EXPECT_TRUE(std::equal(want.begin(), want.end(), static_cast<const u8*>(M().mHbmInfo.layoutBuf)))
            << int(c.language);
        EXPECT_EQ(M().mHbmInfo.configBufSize, mkdisc::HomeMenuConfig().size());
        EXPECT_EQ(M().mHbmInfo.memSize, 0x80000u);
        EXPECT_EQ(M().mHbmInfo.backFlag, 1);
        EXPECT_EQ(M().mHbmInfo.frameDelta, 1.0f);
        EXPECT_EQ(M().mHbmInfo.adjust.x, 1.0f);
        M().ReleaseHomeButtonInfo();
    }
}

TEST(HomeCursor, DirectionButtonsMoveByTheStepAndStopAtTheEdge) {
    const struct {
        u32 buttons;
        Vec2 from, to;
        // Tells whether a direction was in effect, not whether the position changed. At the corner
        // (-1, -1) Up and Left still give 1, while Up and Down together cancel and give 0.
        u8 moved;
    } cases[] = {
        {WPAD_CL_BUTTON_UP, {0, 0}, {0, -0.03515625f}, 1},
        {WPAD_CL_BUTTON_RIGHT, {0, 0}, {0.03515625f, 0}, 1},
        {WPAD_CL_BUTTON_UP | WPAD_CL_BUTTON_LEFT, {0, 0}, {-0.024858983f, -0.024858983f}, 1},
        {WPAD_CL_BUTTON_DOWN | WPAD_CL_BUTTON_RIGHT, {0.99f, 0.99f}, {1.0f, 1.0f}, 1},
        {WPAD_CL_BUTTON_UP | WPAD_CL_BUTTON_LEFT, {-1, -1}, {-1, -1}, 1},
        {WPAD_CL_BUTTON_UP | WPAD_CL_BUTTON_DOWN, {0.5f, 0.5f}, {0.5f, 0.5f}, 0},
        {WPAD_CL_BUTTON_A, {0.5f, 0.5f}, {0.5f, 0.5f}, 0},
    };
    for (const auto& c : cases) {
        Vec2 p = c.from;
        EXPECT_EQ(calcDigitalCursorPos(c.buttons, &p), c.moved) << std::hex << c.buttons;
        EXPECT_FLOAT_EQ(p.x, c.to.x) << std::hex << c.buttons;
        EXPECT_FLOAT_EQ(p.y, c.to.y) << std::hex << c.buttons;
    }
}

// Per frame: buttons first, then the stick, and the pointer only when
// neither moved the cursor.
TEST_F(Home, CursorFollowsButtonsStickOrPointer) {
    M().DisplayHomeMenu();
    ApplyQueuedStages();
    HBMKPadData& pad = M().mConData.remoteCon[0];
    pad.pos = {0, 0};
    Script("r0 btn=- cbtn=Up,Left ir=256,192,4\n"
           "r0 cbtn=- lstick=308,-184\n"
           "r0 lstick=0,0\n"
           "r0 ir=-\n");
    // The pointer is also aimed in this field, yet only the buttons move the cursor, one diagonal
    // step up and left.
    Frame();
    EXPECT_FLOAT_EQ(pad.pos.x, -0.024858983f);
    EXPECT_FLOAT_EQ(pad.pos.y, -0.024858983f);
    Frame();
    // The stick's x of 308 gives a whole step to the right. Its y of -184 gives half a step down,
    // as 0.5 / 28.444445 is half of 0.03515625.
    EXPECT_FLOAT_EQ(pad.pos.x, -0.024858983f + 0.03515625f);
    EXPECT_FLOAT_EQ(pad.pos.y, -0.024858983f + 0.5f / 28.444445f);
    Frame();
    // A value that a script line leaves out stays as an earlier line set it, so the point from the
    // first line is still seen here. With buttons and stick at rest the cursor now jumps to it.
    EXPECT_FLOAT_EQ(pad.pos.x, 0.975f);
    EXPECT_FLOAT_EQ(pad.pos.y, 0.975f);
    Frame();
    EXPECT_FLOAT_EQ(pad.pos.x, 0.975f) << "no pointer: the cursor stays";
    EXPECT_EQ(pad.use_devtype, u32(WPAD_DEV_CLASSIC));
    EXPECT_NE(pad.kpad, nullptr);
    EXPECT_EQ(M().mConData.remoteCon[2].kpad, nullptr) << "no remote on channel 2";
}

} // namespace
