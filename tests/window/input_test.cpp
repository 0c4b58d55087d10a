// The live controllers from synthetic SDL events, read through the remote
// layer: the keyboard map, focus, pads plugged and unplugged, triggers,
// sticks, the mouse pointer, and the recorded script replayed headless.
#include "support.h"

#include "kpad.h"
#include "sc.h"

#include <unistd.h>

#include <cmath>
#include <fstream>
#include <sstream>

namespace {

class InputTest : public testing::Test {
  protected:
    void SetUp() override {
        UseTestDrivers();
        WPADHostReset();
        m_Image.Show(640, 480);
    }
    void TearDown() override {
        for (s32 idx : m_Virtual)
            SDL_JoystickDetachVirtual(idx);
        for (SDL_Joystick* j : m_Joysticks)
            SDL_JoystickClose(j);
        HostWindowClose(nullptr);
        m_Remotes.Stop();
    }
    void Open(const std::string& record = "") {
        HostWindowOptions options;
        options.record = record;
        std::string why;
        ASSERT_TRUE(HostWindowOpen(options, &why)) << why;
        m_Remotes.Start();
        Step(); // remote 0 connects with its classic controller
        ASSERT_TRUE(m_Remotes.Connected(0));
    }
    void Step() { VIHostStepField(); }
    const WPADCLStatus& R(s32 chan = 0) const { return m_Remotes.Latest(chan); }

    // A virtual pad laid out as SDL's game controller, buttons and axes in
    // the order of SDL's enumerations; a mapping is added if SDL gives none.
    SDL_Joystick* PlugPad() {
        SDL_VirtualJoystickDesc desc = {};
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        desc.naxes = SDL_CONTROLLER_AXIS_MAX;
        desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
        desc.name = "test pad";
        s32 idx = SDL_JoystickAttachVirtualEx(&desc);
        EXPECT_GE(idx, 0) << SDL_GetError();
        if (!SDL_IsGameController(idx)) {
            char guid[64];
            SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(idx), guid, sizeof guid);
            std::string mapping = std::string(guid) +
                                  ",test pad,a:b0,b:b1,x:b2,y:b3,back:b4,guide:b5,start:b6,leftstick:b7,"
                                  "rightstick:b8,leftshoulder:b9,rightshoulder:b10,dpup:b11,dpdown:b12,"
                                  "dpleft:b13,dpright:b14,leftx:a0,lefty:a1,rightx:a2,righty:a3,"
                                  "lefttrigger:a4,righttrigger:a5,";
            EXPECT_GE(SDL_GameControllerAddMapping(mapping.c_str()), 0) << SDL_GetError();
        }
        SDL_Joystick* j = SDL_JoystickOpen(idx);
        EXPECT_NE(j, nullptr) << SDL_GetError();
        SDL_JoystickSetVirtualAxis(j, SDL_CONTROLLER_AXIS_TRIGGERLEFT, -32768);
        SDL_JoystickSetVirtualAxis(j, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, -32768);
        m_Joysticks.push_back(j);
        m_Virtual.push_back(idx);
        return j;
    }
    void UnplugPad(SDL_Joystick* j) {
        for (size_t i = 0; i < m_Joysticks.size(); i++) {
            if (m_Joysticks[i] != j) continue;
            SDL_JoystickID id = SDL_JoystickInstanceID(j);
            SDL_JoystickClose(j);
            for (s32 d = 0; d < SDL_NumJoysticks(); d++)
                if (SDL_JoystickGetDeviceInstanceID(d) == id) SDL_JoystickDetachVirtual(d);
            m_Joysticks.erase(m_Joysticks.begin() + long(i));
            m_Virtual.erase(m_Virtual.begin() + long(i));
            return;
        }
    }

    ShownImage m_Image;
    LiveRemotes m_Remotes;
    std::vector<SDL_Joystick*> m_Joysticks;
    std::vector<s32> m_Virtual;
};

TEST_F(InputTest, EachKeyPressesItsClassicControlUntilReleased) {
    Open();
    struct Case {
        SDL_Scancode key;
        u16 button;
        u8 trigL, trigR;
    } cases[] = {
        {SDL_SCANCODE_LEFT, WPAD_CL_BUTTON_LEFT, 0, 0},
        {SDL_SCANCODE_RIGHT, WPAD_CL_BUTTON_RIGHT, 0, 0},
        {SDL_SCANCODE_UP, WPAD_CL_BUTTON_UP, 0, 0},
        {SDL_SCANCODE_DOWN, WPAD_CL_BUTTON_DOWN, 0, 0},
        {SDL_SCANCODE_X, WPAD_CL_BUTTON_A, 0, 0},
        {SDL_SCANCODE_Z, WPAD_CL_BUTTON_Y, 0, 0},
        {SDL_SCANCODE_C, WPAD_CL_BUTTON_B, 0, 0},
        {SDL_SCANCODE_A, WPAD_CL_BUTTON_X, 0, 0},
        {SDL_SCANCODE_S, WPAD_CL_TRIGGER_R, 0, 255},
        {SDL_SCANCODE_D, WPAD_CL_TRIGGER_L, 255, 0},
        {SDL_SCANCODE_Q, WPAD_CL_TRIGGER_ZL, 0, 0},
        {SDL_SCANCODE_E, WPAD_CL_TRIGGER_ZR, 0, 0},
        {SDL_SCANCODE_RETURN, WPAD_CL_BUTTON_PLUS, 0, 0},
        {SDL_SCANCODE_BACKSPACE, WPAD_CL_BUTTON_MINUS, 0, 0},
        {SDL_SCANCODE_ESCAPE, WPAD_CL_BUTTON_HOME, 0, 0},
        {SDL_SCANCODE_M, 0, 0, 0},
    };
    for (const Case& c : cases) {
        PushKey(c.key, true);
        Step();
        EXPECT_EQ(R().clButton, c.button) << SDL_GetScancodeName(c.key);
        EXPECT_EQ(R().clTriggerL, c.trigL) << SDL_GetScancodeName(c.key);
        EXPECT_EQ(R().clTriggerR, c.trigR) << SDL_GetScancodeName(c.key);
        EXPECT_EQ(R().button, 0);
        PushKey(c.key, false);
        Step();
        EXPECT_EQ(R().clButton, 0) << SDL_GetScancodeName(c.key);
        EXPECT_EQ(R().clTriggerL | R().clTriggerR, 0);
    }
    // The mouse's buttons are the remote's A and B.
    PushMouseButton(SDL_BUTTON_LEFT, true);
    PushMouseButton(SDL_BUTTON_RIGHT, true);
    Step();
    EXPECT_EQ(R().button, WPAD_BUTTON_A | WPAD_BUTTON_B);
    PushMouseButton(SDL_BUTTON_LEFT, false);
    Step();
    EXPECT_EQ(R().button, WPAD_BUTTON_B);
}

// A tap that goes down and up while the game is busy with one field (a
// stall of a slow frame) still reaches the game: down for the next field,
// then up. Keys, mouse buttons and pad buttons alike.
TEST_F(InputTest, ATapBetweenTwoFieldsShowsForOneField) {
    Open();
    SDL_Joystick* pad = PlugPad();
    Step();
    PushKey(SDL_SCANCODE_UP, true);
    PushKey(SDL_SCANCODE_UP, false);
    PushMouseButton(SDL_BUTTON_LEFT, true);
    PushMouseButton(SDL_BUTTON_LEFT, false);
    SDL_JoystickSetVirtualButton(pad, SDL_CONTROLLER_BUTTON_B, 1);
    SDL_JoystickUpdate();
    SDL_PumpEvents();
    SDL_JoystickSetVirtualButton(pad, SDL_CONTROLLER_BUTTON_B, 0);
    SDL_JoystickUpdate();
    Step();
    EXPECT_EQ(R().clButton, WPAD_CL_BUTTON_UP | WPAD_CL_BUTTON_B);
    EXPECT_EQ(R().button, WPAD_BUTTON_A);
    Step();
    EXPECT_EQ(R().clButton, 0);
    EXPECT_EQ(R().button, 0);
    // A key still held stays down; a tap repeated within a field is one press.
    PushKey(SDL_SCANCODE_LEFT, true);
    Step();
    Step();
    EXPECT_EQ(R().clButton, WPAD_CL_BUTTON_LEFT);
    PushKey(SDL_SCANCODE_LEFT, false);
    Step();
    EXPECT_EQ(R().clButton, 0);
}

TEST_F(InputTest, FocusLossReleasesEverything) {
    Open();
    PushKey(SDL_SCANCODE_X, true);
    PushKey(SDL_SCANCODE_LEFT, true);
    PushMouseButton(SDL_BUTTON_LEFT, true);
    Step();
    ASSERT_EQ(R().clButton, WPAD_CL_BUTTON_A | WPAD_CL_BUTTON_LEFT);
    PushWindowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
    Step();
    EXPECT_EQ(R().clButton, 0);
    EXPECT_EQ(R().button, 0);
    PushKey(SDL_SCANCODE_C, true); // unfocused: not ours
    Step();
    EXPECT_EQ(R().clButton, 0);
    PushWindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
    PushKey(SDL_SCANCODE_Z, true);
    Step();
    EXPECT_EQ(R().clButton, WPAD_CL_BUTTON_Y);
}

TEST_F(InputTest, KeyboardAndFirstPadPlayRemoteZeroTogether) {
    Open();
    SDL_Joystick* pad = PlugPad();
    Step();
    SDL_JoystickSetVirtualButton(pad, SDL_CONTROLLER_BUTTON_A, 1);
    SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_LEFTX, 32767);
    PushKey(SDL_SCANCODE_Z, true);
    Step();
    EXPECT_EQ(R().clButton, WPAD_CL_BUTTON_A | WPAD_CL_BUTTON_Y);
    EXPECT_EQ(R().clLStickX, 322);
    EXPECT_FALSE(m_Remotes.Connected(1)); // the first pad takes no channel of its own
    // Unplugged mid-press: the keyboard's key stays, the pad's go.
    UnplugPad(pad);
    Step();
    EXPECT_EQ(R().clButton, WPAD_CL_BUTTON_Y);
    EXPECT_EQ(R().clLStickX, 0);
    EXPECT_TRUE(m_Remotes.Connected(0));
}

TEST_F(InputTest, FurtherPadsComeAndGoOnTheirOwnChannels) {
    Open();
    PlugPad();
    SDL_Joystick* second = PlugPad();
    Step();
    ASSERT_TRUE(m_Remotes.Connected(1));
    EXPECT_EQ(WPADGetDataFormat(1), u32(WPAD_FMT_CLASSIC_ACC_DPD));
    SDL_JoystickSetVirtualButton(second, SDL_CONTROLLER_BUTTON_B, 1);
    SDL_JoystickSetVirtualButton(second, SDL_CONTROLLER_BUTTON_START, 1);
    Step();
    EXPECT_EQ(R(1).clButton, WPAD_CL_BUTTON_B | WPAD_CL_BUTTON_PLUS);
    EXPECT_EQ(R(0).clButton, 0);
    UnplugPad(second); // mid-press
    Step();
    EXPECT_FALSE(m_Remotes.Connected(1));
    PlugPad();
    Step();
    EXPECT_TRUE(m_Remotes.Connected(1));
    EXPECT_EQ(m_Remotes.Connects(1), 2u);
    EXPECT_EQ(R(1).clButton, 0);
}

TEST_F(InputTest, PadButtonsTriggersAndSticks) {
    Open();
    SDL_Joystick* pad = PlugPad();
    Step();
    struct Button {
        SDL_GameControllerButton button;
        u16 classic;
    } buttons[] = {
        {SDL_CONTROLLER_BUTTON_X, WPAD_CL_BUTTON_X},
        {SDL_CONTROLLER_BUTTON_Y, WPAD_CL_BUTTON_Y},
        {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, WPAD_CL_TRIGGER_ZL},
        {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, WPAD_CL_TRIGGER_ZR},
        {SDL_CONTROLLER_BUTTON_BACK, WPAD_CL_BUTTON_MINUS},
        {SDL_CONTROLLER_BUTTON_GUIDE, WPAD_CL_BUTTON_HOME},
        {SDL_CONTROLLER_BUTTON_DPAD_UP, WPAD_CL_BUTTON_UP},
        {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, WPAD_CL_BUTTON_RIGHT},
    };
    for (const Button& b : buttons) {
        SDL_JoystickSetVirtualButton(pad, b.button, 1);
        Step();
        EXPECT_EQ(R().clButton, b.classic) << b.button;
        SDL_JoystickSetVirtualButton(pad, b.button, 0);
    }
    Step();
    // Triggers: analog, and digital past half.
    struct Trigger {
        s16 axis;
        u8 analog;
        bool digital;
    } triggers[] = {{-32768, 0, false}, {0, 127, false}, {16384, 191, true}, {32767, 255, true}};
    for (const Trigger& t : triggers) {
        SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_TRIGGERLEFT, t.axis);
        SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, t.axis);
        Step();
        EXPECT_NEAR(R().clTriggerL, t.analog, 1) << t.axis;
        EXPECT_EQ(R().clTriggerR, R().clTriggerL);
        EXPECT_EQ(R().clButton, t.digital ? WPAD_CL_TRIGGER_L | WPAD_CL_TRIGGER_R : 0) << t.axis;
    }
    SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_TRIGGERLEFT, -32768);
    SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, -32768);
    // Full deflection reads the clamp's cap, so +-1 to the controller
    // manager, with and without the dead zone; up on the pad is up.
    struct Stick {
        s16 x, y;
        s16 lx, ly, dzx, dzy;
    } sticks[] = {
        {32767, -32768, 322, 322, 248, 248}, {-32768, 32767, -322, -322, -248, -248}, {0, 0, 0, 0, 0, 0}};
    for (const Stick& s : sticks) {
        for (SDL_GameControllerAxis a : {SDL_CONTROLLER_AXIS_LEFTX, SDL_CONTROLLER_AXIS_RIGHTX})
            SDL_JoystickSetVirtualAxis(pad, a, s.x);
        for (SDL_GameControllerAxis a : {SDL_CONTROLLER_AXIS_LEFTY, SDL_CONTROLLER_AXIS_RIGHTY})
            SDL_JoystickSetVirtualAxis(pad, a, s.y);
        Step();
        WPADCLStatus capped = R(), dead = R();
        WPADClampStick(0, &capped, WPAD_STICK_CLAMP_NO_DEAD_ZONE);
        WPADClampStick(0, &dead, WPAD_STICK_CLAMP_WITH_DEAD_ZONE);
        EXPECT_EQ(capped.clLStickX, s.lx);
        EXPECT_EQ(capped.clLStickY, s.ly);
        EXPECT_EQ(capped.clRStickX, s.lx);
        EXPECT_EQ(capped.clRStickY, s.ly);
        EXPECT_EQ(dead.clLStickX, s.dzx);
        EXPECT_EQ(dead.clLStickY, s.dzy);
    }
}

// The controller manager's pointer from two level points (bar below the
// screen), in image pixels: the mapping the window inverts.
void ManagerPointer(const DPDObject* obj, f32 w, f32 h, f32* x, f32* y) {
    f32 mx = (obj[0].x + obj[1].x) / 2.0f, my = (obj[0].y + obj[1].y) / 2.0f;
    f32 X = (1.0f - 2.0f * mx / 1024.0f) * 0.75f * 1.3f + 0.5f;
    f32 Y = (1.0f - 2.0f * my / 768.0f) * 0.75f * 1.3f + 0.5f;
    *x = X * w;
    *y = Y * h;
}

TEST_F(InputTest, MousePutsThePointerUnderTheCursor) {
    Open();
    SDL_SetWindowSize(static_cast<SDL_Window*>(HostWindowHandle()), 1280, 720);
    // A 1280 x 720 window at 4:3: the image is 960 wide from x = 160.
    struct Case {
        s32 x, y;
        bool over;
        f32 ix, iy; // image pixels
    } cases[] = {
        {640, 360, true, 320, 240},   {160, 0, true, 0, 0},    {1119, 719, true, 639, 479},
        {400, 100, true, 160, 66.7f}, {100, 360, false, 0, 0}, {1200, 10, false, 0, 0},
        {1120, 360, false, 0, 0},
    };
    for (const Case& c : cases) {
        PushMouseMotion(c.x, c.y);
        Step();
        const WPADCLStatus& s = R();
        if (!c.over) {
            EXPECT_EQ(s.obj[0].size | s.obj[1].size, 0) << c.x << "," << c.y;
            continue;
        }
        ASSERT_GT(s.obj[0].size, 2) << c.x;
        EXPECT_EQ(s.obj[1].x - s.obj[0].x, 200);
        EXPECT_EQ(s.obj[1].y, s.obj[0].y);
        f32 x, y;
        ManagerPointer(s.obj, 640, 480, &x, &y);
        // A sensor pixel is 1.2 image pixels: the pointer lands on the
        // cursor's pixel or its neighbour.
        EXPECT_NEAR(x, c.ix, 1.5f) << c.x << "," << c.y;
        EXPECT_NEAR(y, c.iy, 1.5f) << c.x << "," << c.y;
    }
    PushWindowEvent(SDL_WINDOWEVENT_LEAVE);
    Step();
    EXPECT_EQ(R().obj[0].size, 0);
}

// The pointer the remote reads answer (the HOME menu's: -1..1 across the
// picture) lands where the mouse is on the picture, at two window sizes in
// both aspects, with the picture letterboxed or pillarboxed.
TEST_F(InputTest, MouseIsTheRemotesPointerAtAnyWindowSizeAndAspect) {
    Open();
    const struct {
        s32 w, h;
        u8 wide;
        s32 left, top, iw, ih; // where the picture lies in the window
    } windows[] = {
        {1280, 720, 0, 160, 0, 960, 720},
        {1280, 720, 1, 0, 0, 1280, 720},
        {800, 800, 0, 0, 100, 800, 600},
        {800, 800, 1, 0, 175, 800, 450},
    };
    const f32 spots[][2] = {{0.5f, 0.5f}, {0.25f, 0.75f}, {0.9f, 0.1f}, {0.02f, 0.98f}};
    for (const auto& win : windows) {
        SCHostSetAspectRatio(win.wide);
        SDL_SetWindowSize(static_cast<SDL_Window*>(HostWindowHandle()), win.w, win.h);
        for (const auto& spot : spots) {
            const s32 x = win.left + s32(spot[0] * f32(win.iw)), y = win.top + s32(spot[1] * f32(win.ih));
            PushMouseMotion(x, y);
            Step();
            KPADStatus k[8];
            ASSERT_GE(KPADRead(0, k, 8), 1);
            ASSERT_GE(k[0].dpd_valid_fg, 1) << win.w << "x" << win.h << " " << x << "," << y;
            // The mouse's pixel middle as a fraction of the picture.
            const f32 u = (f32(x - win.left) + 0.5f) / f32(win.iw),
                      v = (f32(y - win.top) + 0.5f) / f32(win.ih);
            // A sensor pixel is within 0.002 of the picture's width.
            EXPECT_NEAR(k[0].pos.x, 2.0f * u - 1.0f, 0.006f)
                << win.w << "x" << win.h << " wide " << int(win.wide);
            EXPECT_NEAR(k[0].pos.y, 2.0f * v - 1.0f, 0.006f)
                << win.w << "x" << win.h << " wide " << int(win.wide);
        }
    }
    SCHostSetAspectRatio(0);
}

struct Fields {
    std::vector<WPADCLStatus> status;
    std::vector<bool> connected;
};

bool Same(const WPADCLStatus& a, const WPADCLStatus& b) {
    bool same = a.button == b.button && a.clButton == b.clButton && a.clLStickX == b.clLStickX &&
                a.clLStickY == b.clLStickY && a.clRStickX == b.clRStickX && a.clRStickY == b.clRStickY &&
                a.clTriggerL == b.clTriggerL && a.clTriggerR == b.clTriggerR;
    for (s32 i = 0; i < WPAD_MAX_DPD_OBJECTS; i++)
        same = same && a.obj[i].x == b.obj[i].x && a.obj[i].y == b.obj[i].y && a.obj[i].size == b.obj[i].size;
    return same;
}

TEST_F(InputTest, RecordedScriptReplaysTheSameStates) {
    std::string path = testing::TempDir() + "/window_record_" + std::to_string(getpid()) + ".txt";
    Open(path);
    Fields live;
    auto take = [&](Fields* f) {
        f->status.push_back(R());
        f->connected.push_back(m_Remotes.Connected(0));
    };
    take(&live);
    // Four fields of nothing, X held three, the pointer at the centre with
    // Left, then all let go.
    for (int f = 0; f < 4; f++) {
        Step();
        take(&live);
    }
    PushKey(SDL_SCANCODE_X, true);
    for (int f = 0; f < 3; f++) {
        Step();
        take(&live);
    }
    PushMouseMotion(640, 480);
    PushKey(SDL_SCANCODE_LEFT, true);
    Step();
    take(&live);
    PushKey(SDL_SCANCODE_X, false);
    PushKey(SDL_SCANCODE_LEFT, false);
    PushWindowEvent(SDL_WINDOWEVENT_LEAVE);
    Step();
    take(&live);
    ASSERT_TRUE(HostWindowClose(nullptr));

    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "# torvik --input-record: one line a field\n"
                          "r0 connect ext=2\n"
                          "*4 r0\n"
                          "r0 cbtn=0x0010\n"
                          "*2 r0\n"
                          "r0 cbtn=0x0012 ir=412,384,4;612,384,4\n"
                          "r0 cbtn=0x0000 ir=-\n");

    // Headless, the script plays the same states field for field.
    m_Remotes.Stop();
    m_Remotes.Start();
    std::string why;
    ASSERT_TRUE(WPADHostLoadScript(path.c_str(), &why)) << why;
    Fields replay;
    for (size_t f = 0; f < live.status.size(); f++) {
        Step();
        take(&replay);
    }
    for (size_t f = 0; f < live.status.size(); f++) {
        EXPECT_TRUE(Same(live.status[f], replay.status[f])) << "field " << f;
        EXPECT_EQ(live.connected[f], replay.connected[f]) << "field " << f;
    }
    std::remove(path.c_str());
}

} // namespace
