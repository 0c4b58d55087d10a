// The controller manager and model over the scripted host layer: connection,
// extension changes and their pointer modes, retries, pads, and the digest.
#include "support.h"
#include "hostlog.h"
#include "vi.h"
#include "wpad.h"

#include <algorithm>
#include <cmath>

namespace {

using namespace Zo::Input;

TEST_F(ManagerTest, ConnectedRemoteIsTypedAndAvailable) {
    Start("r0 connect btn=A\n");
    EXPECT_EQ(C(0).mControllerType, kControllerNone);
    Frame();
    EXPECT_EQ(C(0).mControllerType, kControllerRemote);
    EXPECT_TRUE(C(0).IsAvailable());
    EXPECT_EQ(C(0).GetInputValue(2016, false), 1.0f);
    EXPECT_FALSE(C(1).IsAvailable());
    EXPECT_EQ(WPADGetDataFormat(0), WPAD_FMT_CORE_ACC_DPD);
    Frame(); // the pointer command of the connection has been answered
    EXPECT_TRUE(WPADIsDpdEnabled(0));
}

TEST_F(ManagerTest, NunchukReadsAsNoRemoteUntilItsModeIsConfirmed) {
    // Full scale of the nunchuk stick is 75, so 75,-75 must read as 1 and -1.
    Start("r0 connect\nr0 ext=1 nstick=75,-75 nbtn=C\n");
    Frame();
    std::vector<u32> types;
    for (int i = 0; i < 4; i++) {
        Frame();
        types.push_back(C(0).mControllerType);
    }
    // For two frames after the nunchuk appears the type is 253, the value for a controller that
    // can't be used yet. It becomes 1 when the new data format has been confirmed, so nothing
    // reads nunchuk data in the old format.
    EXPECT_EQ(types, (std::vector<u32>{253, 253, 1, 1}));
    EXPECT_EQ(WPADGetDataFormat(0), WPAD_FMT_FREESTYLE_ACC_DPD);
    EXPECT_FLOAT_EQ(C(0).GetInputValue(2000, false), 1.0f);
    EXPECT_FLOAT_EQ(C(0).GetInputValue(2001, false), -1.0f);
    EXPECT_EQ(C(0).GetInputValue(2019, false), 1.0f);
    EXPECT_FLOAT_EQ(man->mfNunchukStickMultiplier, 1.0f / 75.0f);
    DeviceInfo info;
    C(0).GetDeviceInfo(info);
    EXPECT_EQ(info.mSubType, 8u);
}

// A pointer command answered -2 is issued again at the next frame, one a frame.
TEST_F(ManagerTest, BusyPointerCommandsAreRetriedOneAFrame) {
    Start("r0 connect\nr0 ext=2\nr0\nr0 busy=2\n");
    std::vector<u32> types;
    for (int i = 0; i < 7; i++) {
        Frame();
        types.push_back(C(0).mControllerType);
    }
    // Confirmed two frames later than without the refusals.
    EXPECT_EQ(types, (std::vector<u32>{0, 253, 253, 253, 253, 2, 2}));
}

struct ExtCase {
    s32 code;
    bool disconnected;
    u32 typeAfter;
};

// Three outcomes: 0, 251 and 252 leave a usable plain remote, 255 makes it unavailable but keeps
// the connection, and the remaining codes also disconnect it.
TEST_F(ManagerTest, ExtensionCodes) {
    const ExtCase cases[] = {{0, false, 0},     {251, false, 0},  {252, false, 0},
                             {255, false, 253}, {3, true, 253},   {250, true, 253},
                             {253, true, 253},  {254, true, 253}, {-1, true, 253}};
    for (const ExtCase& c : cases) {
        // Rebuilds the fixture by hand so that a case can't inherit the state of the one before.
        // The order keeps the calls paired with the SetUp before the test body and the TearDown
        // after it.
        TearDown();
        SetUp();
        Start("r0 connect\nr0 ext=" + std::to_string(c.code) + "\n");
        Frames(5);
        std::vector<std::string> log = PlatformHostCallLog();
        // Asks for exactly one call, so a disconnect repeated on each frame would fail too.
        bool disconnected = std::count(log.begin(), log.end(), "WPADDisconnect(0)") == 1;
        EXPECT_EQ(disconnected, c.disconnected) << c.code;
        EXPECT_EQ(C(0).mControllerType, c.typeAfter) << c.code;
        EXPECT_EQ(C(0).IsAvailable(), c.typeAfter != 253) << c.code;
    }
}

TEST_F(ManagerTest, DisconnectionResetsTheController) {
    Start("r0 connect ir=500,400,4;600,400,4\nr0\nr0 disconnect\n");
    Frames(2);
    EXPECT_GT(C(0).mLastValidDPDDist, 0.0f);
    Frame();
    EXPECT_EQ(C(0).mControllerType, kControllerNone);
    EXPECT_FALSE(C(0).IsAvailable());
    // -1 marks that no pointer distance is known. A distance kept from before would be taken for a
    // measured one after reconnecting.
    EXPECT_EQ(C(0).mLastValidDPDDist, -1.0f);
}

// Absent ports are reset every frame until a pad answers.
TEST_F(ManagerTest, AbsentPadPortsAreResetEachFrame) {
    Start("p1 btn=A stick=10,0\n*2 p1\np0 present p1 present\n");
    std::vector<std::string> resets;
    for (int i = 0; i < 4; i++) {
        PlatformHostClearCallLog();
        Frame();
        for (const std::string& call : PlatformHostCallLog())
            if (call.rfind("PADReset", 0) == 0) resets.push_back(call);
        // Keeps one entry per frame. A frame without a reset shows up as "none" in its place
        // instead of shifting the later entries.
        if (resets.size() != size_t(i + 1)) resets.push_back("none");
    }
    // The mask has one bit per port, port 0 in the highest. 0xB0000000 is 1011 in binary, so ports
    // 0, 2 and 3 are reset while port 1 answers; once port 0 answers as well, 0x30000000 leaves
    // ports 2 and 3.
    EXPECT_EQ(resets, (std::vector<std::string>{"PADReset(0xB0000000)", "PADReset(0xB0000000)",
                                                "PADReset(0xB0000000)", "PADReset(0x30000000)"}));
    EXPECT_TRUE(C(1).IsGCAvailable());
    EXPECT_EQ(C(1).mGCPadData.button, PAD_BUTTON_A);
    EXPECT_EQ(C(1).mGCPadData.stickX, 10);
    EXPECT_TRUE(C(0).IsGCAvailable());
    EXPECT_FALSE(C(2).IsGCAvailable());
}

// Statuses digested per frame: none without a field, one, several.
TEST_F(ManagerTest, NewStatusesPerFrame) {
    // Each "next" adds another status to the same field, so the second line delivers three at
    // once.
    Start("r0 connect btn=A\nr0 btn=B next btn=1 next btn=2\n");
    Frame();
    EXPECT_EQ(C(0).mNumNewStatus, 1u);
    man->PollDevices(); // no field stepped: nothing new
    // A poll with no new field leaves the count and the values of the previous poll in place
    // rather than clearing them.
    EXPECT_EQ(C(0).mNumNewStatus, 1u);
    EXPECT_EQ(C(0).GetInputValue(2016, false), 1.0f);
    Frame();
    EXPECT_EQ(C(0).mNumNewStatus, 3u);
    // The values come from the last of the three statuses, which holds button 2 alone.
    EXPECT_EQ(C(0).GetInputValue(2016, false), 0.0f);
    EXPECT_EQ(C(0).GetInputValue(2015, false), 1.0f);
}

TEST_F(ManagerTest, ErroneousStatusIsSkipped) {
    Start("r0 connect btn=A\nr0 btn=B err=-1\nr0 btn=B\n");
    Frame();
    Frame();
    // A field whose status carries an error does set the count to 0, unlike a poll without a
    // field. The values still come from the last good status, so A reads as held.
    EXPECT_EQ(C(0).mNumNewStatus, 0u);
    EXPECT_EQ(C(0).GetInputValue(2016, false), 1.0f);
    EXPECT_EQ(C(0).GetInputValue(2017, false), 0.0f);
    Frame();
    EXPECT_EQ(C(0).GetInputValue(2017, false), 1.0f);
}

// A press and release between frames: in the frame's list, not in the values.
TEST_F(ManagerTest, PressAndReleaseBetweenFramesOnlyInTheList) {
    Start("r0 connect\nr0 btn=A next btn=-\n");
    Frames(2);
    ASSERT_EQ(C(0).mNumNewStatus, 2u);
    // The list runs from oldest to newest, so the press is entry 0 and the release entry 1.
    EXPECT_EQ(C(0).mNewStatusData[0].core.button, WPAD_BUTTON_A);
    EXPECT_EQ(C(0).GetInputValue(2016, false), 0.0f);
    // Input 2016 has bit 16, its code minus 2000. Its state is the same at the end of both frames,
    // so no new press is recorded; code that must catch so short a press has to walk the list.
    EXPECT_EQ(C(0).mInputNewBitset & (u64(1) << 16), 0u);
}

struct ButtonCase {
    const char* script;
    u32 code;
};

TEST_F(ManagerTest, ButtonCodes) {
    const ButtonCase remote[] = {
        {"btn=Left", 2008}, {"btn=Up", 2009}, {"btn=Right", 2010}, {"btn=Down", 2011}, {"btn=minus", 2012},
        {"btn=+", 2013},    {"btn=1", 2014},  {"btn=2", 2015},     {"btn=A", 2016},    {"btn=B", 2017},
        {"btn=Home", 2018}, {"nbtn=C", 2019}, {"nbtn=Z", 2020}};
    const ButtonCase classic[] = {{"cbtn=Left", 2042}, {"cbtn=Up", 2043},    {"cbtn=Right", 2044},
                                  {"cbtn=Down", 2045}, {"cbtn=minus", 2046}, {"cbtn=+", 2047},
                                  {"cbtn=x", 2048},    {"cbtn=y", 2049},     {"cbtn=a", 2050},
                                  {"cbtn=b", 2051},    {"cbtn=Home", 2052},  {"cbtn=L", 2053},
                                  {"cbtn=R", 2054},    {"cbtn=ZR", 2055},    {"cbtn=ZL", 2056}};
    auto run = [&](const char* ext, const ButtonCase* cases, size_t n) {
        for (size_t i = 0; i < n; i++) {
            TearDown();
            SetUp();
            // The button goes down on the sixth script line, after the extension has had time to
            // be confirmed, and six frames are played. The check therefore falls on the frame of
            // the press, where the new-press bit is set.
            Start(std::string("r0 connect ") + ext + "\n*4 r0\nr0 " + cases[i].script + "\n");
            Frames(6);
            // The other button codes must stay 0, which catches a button mapped twice or one
            // showing up on both the remote and the classic side, as Home could.
            for (u32 code = 2008; code <= 2056; code++) {
                f32 expect = code == cases[i].code ? 1.0f : 0.0f;
                if (code >= 2021 && code < 2042) continue; // accelerations and angles
                EXPECT_EQ(C(0).GetInputValue(code, false), expect) << cases[i].script << " " << code;
            }
            // The highest code here is 2056, bit 56, so the mask needs 64 bits.
            EXPECT_NE(C(0).mInputNewBitset & (u64(1) << (cases[i].code - 2000)), 0u) << cases[i].script;
        }
    };
    run("ext=1", remote, std::size(remote));
    run("ext=2", classic, std::size(classic));
}

TEST_F(ManagerTest, ClassicSticksAndTriggers) {
    // Full scale is 322 for the sticks and 255 for the triggers: -161 / 322 is -0.5 and 51 / 255
    // is 0.2.
    Start("r0 connect ext=2 lstick=322,-161 rstick=400,0 trig=255,51\n");
    Frames(4);
    ASSERT_EQ(C(0).mControllerType, kControllerClassic);
    EXPECT_FLOAT_EQ(C(0).GetInputValue(2057, false), 1.0f);
    EXPECT_FLOAT_EQ(C(0).GetInputValue(2058, false), -0.5f);
    EXPECT_FLOAT_EQ(C(0).GetInputValue(2059, false), 1.0f); // clamped to the range
    EXPECT_FLOAT_EQ(C(0).GetInputValue(2061, false), 1.0f);
    EXPECT_FLOAT_EQ(C(0).GetInputValue(2062, false), 0.2f);
    // Codes 1999 and 2063 lie just outside the range of inputs and read as 0.
    EXPECT_EQ(C(0).GetInputValue(1999, false), 0.0f);
    EXPECT_EQ(C(0).GetInputValue(2063, false), 0.0f);
    // With true as second argument the same input gives 1.0 where the analog reading is -0.5, so
    // neither the size nor the sign of the deflection survives.
    EXPECT_EQ(C(0).GetInputValue(2058, true), 1.0f);
}

// With the stick dead zone honoured the clamp removes it and the factors
// change with it.
TEST_F(ManagerTest, StickDeadZoneOption) {
    ASSERT_TRUE(man->SetOption(InputMan::kOptionIgnoreStickDeadZone, 0.0f));
    // A fake controller count of 9 is out of range, and the false result tells the caller so.
    EXPECT_FALSE(man->SetOption(InputMan::kOptionFakeControllerCount, 9.0f));
    Start("r0 connect ext=1 nstick=10,71\n*3 r0\n");
    Frames(4);
    ASSERT_EQ(C(0).mControllerType, kControllerNunchuk);
    // The clamp takes 15 counts off, which leaves 56 as full scale: 71 - 15 = 56 reads as 1.0, and
    // 10 lies inside the dead zone and reads as 0.
    EXPECT_FLOAT_EQ(man->mfNunchukStickMultiplier, 1.0f / 56.0f);
    EXPECT_EQ(C(0).GetInputValue(2000, false), 0.0f);
    EXPECT_FLOAT_EQ(C(0).GetInputValue(2001, false), 1.0f);
}

TEST_F(ManagerTest, AccelerationsAreNormalisedAndReordered) {
    Start("r0 connect acc=-100,50,200\n");
    Frame();
    // (x, y, z) / 100 stored as (-x, -z, y).
    EXPECT_FLOAT_EQ(C(0).GetInputValue(2024, false), 1.0f);
    EXPECT_FLOAT_EQ(C(0).GetInputValue(2025, false), -2.0f);
    EXPECT_FLOAT_EQ(C(0).GetInputValue(2026, false), 0.5f);
}

TEST_F(ManagerTest, RingAllocationFailureLeavesControllersUnsampled) {
    // Set before Start, so that the allocations made from there on fail. The controller then takes
    // no samples, and its inputs read 0 although A is held.
    heap.fail = true;
    Start("r0 connect btn=A\n");
    Frames(2);
    EXPECT_EQ(C(0).mNumNewStatus, 0u);
    EXPECT_EQ(C(0).GetInputValue(2016, false), 0.0f);
}

TEST_F(ManagerTest, SensorBarPositionIsReadAtInit) {
    std::string error;
    // Does by hand what the other tests leave to Start: the script is loaded and a field stepped
    // before Init, because Init is where the bar position is read.
    ASSERT_TRUE(WPADHostSetScript("bar=above\n", "t", &error));
    VIHostStepField();
    ASSERT_TRUE(man->Init(&heap));
    EXPECT_TRUE(man->mbSensorBarAbove);
}

} // namespace
