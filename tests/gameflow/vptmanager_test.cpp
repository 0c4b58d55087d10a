// The viewport manager: player rectangles and types, the camera stack's
// push, pop and replace, and calls on viewports it does not manage.
#include <gtest/gtest.h>

#include "V3DbStmt.h"
#include "gamemanager/GameManager.h"
#include "racedoubles.h"
#include "vptmanager.h"

namespace {

// Checks the viewport manager from outside: tests add viewport headers, push cameras on them and
// compare the answers with two logs. The doubles' log shows the rectangle that reached the console
// half, and s_calls shows which cameras were attached or detached, in order. The manager and the
// player count are global state, so the fixture starts the manager before a test and afterwards
// removes the viewports, shuts it down and goes back to one local player.
class VptManagerTest : public testing::Test {
  protected:
    void SetUp() override {
        VptManagerInit();
        RaceDoubleLog().clear();
    }
    void TearDown() override {
        // A header that was never added is just refused, so the loop can pass the whole array
        // without knowing which ones a test used.
        for (VptViewportHdr_t& v : m_vpt)
            VptManagerRemoveViewport(&v);
        VptManagerShutdown();
        Players(1);
    }
    // The local players the front end chose, as the game manager reads them.
    static void Players(s8 local) {
        VDbCompilePerformOp(nullptr, "update 'FNIG' set 'LLPN' = \x80\n", local);
    }
    VptViewportHdr_t m_vpt[6] = {};
    CamHdr_t m_cam[6] = {};
};

// Attach and detach functions that log and answer as told.
std::vector<std::string> s_calls;
// With 0 here the manager keeps the camera it has on top, and the push that wanted to cover it
// fails.
u8 s_detachAnswer = 1;
CamHdr_t* s_cams = nullptr;
// Subtracts pointers, so s_cams must point at the array that holds the camera before a callback
// can run.
s32 Index(CamHdr_t* cam) {
    return s32(cam - s_cams);
}
u8 AttachFn(VptViewportHdr_t*, CamHdr_t* cam) {
    s_calls.push_back("attach " + std::to_string(Index(cam)));
    return 1;
}
u8 DetachFn(VptViewportHdr_t*, CamHdr_t* cam) {
    s_calls.push_back("detach " + std::to_string(Index(cam)));
    return s_detachAnswer;
}

} // namespace

TEST_F(VptManagerTest, PlayersViewportTypesAndRectangles) {
    // The rectangles divide a 608 by 456 screen: half the height is 228 and half the width 304, so
    // the second of three players gets x 304, y 0. A player number at or beyond the local count,
    // or a count of five, gives the full screen.
    struct Row {
        s8 local;
        s32 player;
        VptManagerVptType type;
        const char* rect; // the console half's viewport: type, x, y, w, h
    } rows[] = {
        {1, 0, VIEWPORT_TYPE_FULL, "LLVPTMGR_AddViewport(0, 0, 0, 608, 456)"},
        {1, 3, VIEWPORT_TYPE_FULL, "LLVPTMGR_AddViewport(0, 0, 0, 608, 456)"},
        {2, 0, VIEWPORT_TYPE_TOP, "LLVPTMGR_AddViewport(1, 0, 0, 608, 228)"},
        {2, 1, VIEWPORT_TYPE_BOTTOM, "LLVPTMGR_AddViewport(2, 0, 228, 608, 228)"},
        {2, 2, VIEWPORT_TYPE_FULL, "LLVPTMGR_AddViewport(0, 0, 0, 608, 456)"},
        {3, 1, VIEWPORT_TYPE_TOP_RIGHT, "LLVPTMGR_AddViewport(4, 304, 0, 304, 228)"},
        {4, 3, VIEWPORT_TYPE_BOTTOM_RIGHT, "LLVPTMGR_AddViewport(6, 304, 228, 304, 228)"},
        {4, 4, VIEWPORT_TYPE_FULL, "LLVPTMGR_AddViewport(0, 0, 0, 608, 456)"},
        {5, 0, VIEWPORT_TYPE_FULL, "LLVPTMGR_AddViewport(0, 0, 0, 608, 456)"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::to_string(r.local) + " players, player " + std::to_string(r.player));
        Players(r.local);
        const VptManagerVptType type = VptManagerGetDefaultVptForPlayerId(r.player);
        EXPECT_EQ(type, r.type);
        RaceDoubleLog().clear();
        ASSERT_TRUE(VptManagerAddViewport(&m_vpt[0], type));
        EXPECT_EQ(RaceDoubleLog(), std::vector<std::string>{r.rect});
        // The next row adds the same header again, which would be refused while it is still
        // managed.
        VptManagerRemoveViewport(&m_vpt[0]);
    }
    // Back from a type to its player.
    const s32 players[] = {0, 0, 1, 0, 1, 2, 3};
    // Types 0, 1 and 3 lead back to player 0: a type gives one player, but a player does not give
    // one type.
    for (s32 t = 0; t < VIEWPORT_TYPE_MAX; t++)
        EXPECT_EQ(VptManagerGetPlayerIdFromVptType(VptManagerVptType(t)), players[t]) << t;
    EXPECT_EQ(VptManagerGetPlayerIdFromVptType(VIEWPORT_TYPE_MAX), 0);
}

TEST_F(VptManagerTest, OneManagedViewportIsFullScreenForEveryPlayer) {
    Players(2);
    VptManagerAddViewport(&m_vpt[0], VIEWPORT_TYPE_TOP);
    // The count of managed viewports matters here, not just the two players set above: with one
    // viewport player 1 gets the full screen, with two the bottom half.
    EXPECT_EQ(VptManagerGetVptFromPlayerId(1), VIEWPORT_TYPE_FULL);
    VptManagerAddViewport(&m_vpt[1], VIEWPORT_TYPE_BOTTOM);
    EXPECT_EQ(VptManagerGetVptFromPlayerId(1), VIEWPORT_TYPE_BOTTOM);
    EXPECT_EQ(VptManagerGetNumVpts(), 2u);
}

TEST_F(VptManagerTest, CameraStackPushPopReplace) {
    s_cams = m_cam;
    s_detachAnswer = 1;
    VptViewportHdr_t* v = &m_vpt[0];
    ASSERT_TRUE(VptManagerAddViewport(v, VIEWPORT_TYPE_FULL));
    struct Step {
        const char* what;
        s32 a, b;        // cameras
        u8 detachAnswer; // what the detach function answers
        u8 result;
        std::vector<std::string> calls;
        s32 top; // -1 none
    } steps[] = {
        {"push", 0, -1, 1, 1, {"attach 0"}, 0},
        {"push", 0, -1, 1, 1, {}, 0}, // already on top: nothing detached or attached
        {"push", 1, -1, 1, 1, {"detach 0", "attach 1"}, 1},
        {"push", 2, -1, 0, 0, {"detach 1"}, 1}, // the top will not leave: nothing changes
        {"replace", 0, 3, 1, 1, {}, 1},         // below the top: the pointer only
        {"pop", 1, -1, 1, 1, {"detach 1", "attach 3"}, 3},
        {"pop", 1, -1, 1, 0, {}, 3}, // not in the stack
        {"replace", 3, 4, 1, 1, {"detach 3", "attach 4"}, 4},
        {"pop", 4, -1, 1, 1, {"detach 4"}, -1},
    };
    // The rows share one stack and depend on their order. From the bottom up it holds 0, then 0 1,
    // after the replace 3 1, after the pop 3, then 4, and at last nothing. Pop and replace are
    // given no functions, so their attach and detach calls use those handed over with the push.
    for (const Step& s : steps) {
        SCOPED_TRACE(std::string(s.what) + " " + std::to_string(s.a));
        s_calls.clear();
        s_detachAnswer = s.detachAnswer;
        u8 result = 0;
        if (std::string(s.what) == "push")
            result = VptManagerPushCamera(v, &m_cam[s.a], AttachFn, DetachFn);
        else if (std::string(s.what) == "pop")
            result = VptManagerPopCamera(v, &m_cam[s.a]);
        else
            result = VptManagerReplaceCamera(v, &m_cam[s.a], &m_cam[s.b]);
        EXPECT_EQ(result, s.result);
        EXPECT_EQ(s_calls, s.calls);
        EXPECT_EQ(VptManagerGetCurrentCamera(v), s.top < 0 ? nullptr : &m_cam[s.top]);
    }
    EXPECT_EQ(VptManagerGetCurrentCameraPosition(v), nullptr);
}

TEST_F(VptManagerTest, SixthViewportOrCameraAndUnknownViewportsAreRefused) {
    s_cams = m_cam;
    s_detachAnswer = 1;
    for (s32 i = 0; i < 5; i++)
        ASSERT_TRUE(VptManagerAddViewport(&m_vpt[i], VIEWPORT_TYPE_FULL));
    EXPECT_FALSE(VptManagerAddViewport(&m_vpt[5], VIEWPORT_TYPE_FULL));
    EXPECT_FALSE(VptManagerAddViewport(&m_vpt[0], VIEWPORT_TYPE_TOP)); // already managed
    EXPECT_EQ(VptManagerGetNumVpts(), 5u);
    for (s32 i = 0; i < 5; i++)
        ASSERT_TRUE(VptManagerPushCamera(&m_vpt[0], &m_cam[i], AttachFn, DetachFn));
    // Emptied to show that a refused push leaves the top camera attached: the room is checked
    // before a detach.
    s_calls.clear();
    EXPECT_FALSE(VptManagerPushCamera(&m_vpt[0], &m_cam[5], AttachFn, DetachFn));
    EXPECT_TRUE(s_calls.empty());
    EXPECT_EQ(VptManagerGetCurrentCamera(&m_vpt[0]), &m_cam[4]);
    // A viewport never added: nothing changes, nothing answers.
    VptViewportHdr_t stranger = {};
    EXPECT_FALSE(VptManagerRemoveViewport(&stranger));
    EXPECT_FALSE(VptManagerPushCamera(&stranger, &m_cam[0], AttachFn, DetachFn));
    EXPECT_FALSE(VptManagerPopCamera(&stranger, &m_cam[0]));
    EXPECT_FALSE(VptManagerReplaceCamera(&stranger, &m_cam[0], &m_cam[1]));
    EXPECT_EQ(VptManagerGetCurrentCamera(&stranger), nullptr);
    EXPECT_EQ(VptManagerGetNumVpts(), 5u);
    // Removing one keeps the others in their order.
    EXPECT_TRUE(VptManagerRemoveViewport(&m_vpt[1]));
    EXPECT_EQ(VptManagerGetNumVpts(), 4u);
    // The removal freed a place, so the header refused above now fits.
    EXPECT_TRUE(VptManagerAddViewport(&m_vpt[5], VIEWPORT_TYPE_FULL));
}
