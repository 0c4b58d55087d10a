// Camera library: the chase rule, the module and its viewports, and the two
// ready-made cameras.
#include "Camera.h"
#include "Matrix.h"
#include "animtest.h"

namespace {

TEST(CamChase, FloatStepsAndLandings) {
    f32 v = 0, vel = 0;
    EXPECT_EQ(CamLerp(&v, &vel, 10.0f, 0.2f, 0.1f), 0u);
    // The distance of 10 times both factors, 10 x 0.2 x 0.1, gives the first velocity.
    EXPECT_FLOAT_EQ(vel, 0.2f);
    EXPECT_FLOAT_EQ(v, 0.2f);
    EXPECT_EQ(CamLerp(&v, &vel, 10.0f, 0.2f, 0.1f), 0u);
    // Velocity builds up from step to step: the remaining 9.8 times both factors adds 0.196 to the
    // earlier 0.2, which makes 0.396.
    EXPECT_FLOAT_EQ(vel, 0.2f + 9.8f * 0.2f * 0.1f);

    struct Case {
        f32 from, to, velFactor, accFactor;
        const char* results; // per step, value after
    } cases[] = {
        {0, 1, 1.0f, 1.0f, "0:1 0:1 0:1"}, // lands exactly: no arrival, ever
        {0, 1, 1.5f, 1.0f, "1:1"},         // overshoots: arrival, snapped
        {5, 4, 1.5f, 1.0f, "1:4"},         // the same downwards
        {0, -1, 1.0f, 1.0f, "0:-1 0:-1"},  // exact landing downwards
        {2, 2, 0.2f, 0.1f, "0:2 0:2"},     // already there
    };
    for (const Case& c : cases) {
        f32 x = c.from, xv = 0;
        std::string r;
        // The number of steps comes from the length of the text. A result such as "0:1" takes four
        // characters with its space, so 11 characters give 12 / 4 = 3 steps. "0:-1 0:-1" still
        // gives 10 / 4 = 2 because the division rounds down, but four results with a minus sign
        // would count as five.
        for (size_t i = 0; i < (std::string(c.results).size() + 1) / 4; i++) {
            const u32 a = CamLerp(&x, &xv, c.to, c.velFactor, c.accFactor);
            char buf[32];
            std::snprintf(buf, sizeof buf, "%s%u:%g", r.empty() ? "" : " ", a, x);
            r += buf;
        }
        EXPECT_EQ(r, c.results) << c.from << " -> " << c.to;
    }
}

TEST(CamChase, AngleStepsTakeTheShortWay) {
    // Factors are fixed point with 24 fraction bits, so one is 1.0, 0x199999 about 0.1 and 0xCCCCC
    // about 0.05. Angles use the same 24 bits for a full turn, so 0xF00000 is reached from 0 by
    // going back 0x100000.
    const s32 one = 1 << 24;
    struct Case {
        const char* name;
        s32 from, to, velFactor, accFactor;
        // Without an arrival this is the signed distance times accFactor alone, unlike CamLerp,
        // where both factors enter. For 0x100000 and 0xCCCCC it comes to 0xCCCC.
        s32 firstVel;    // velocity after one step (0 after an arrival)
        u32 arrivals[2]; // results of the first two steps
    } cases[] = {
        {"towards 0xF00000 is negative",
         0,
         0xF00000,
         0x199999,
         0xCCCCC,
         -s32((0x100000ll * 0xCCCCC) >> 24),
         {0, 0}},
        {"half a turn goes positive",
         0,
         0x800000,
         0x199999,
         0xCCCCC,
         s32((0x800000ll * 0xCCCCC) >> 24),
         {0, 0}},
        {"exact landing, negative: at once", 0, 0xF00000, one, one, 0, {1, 1}},
        {"exact landing, positive: next step", 0, 0x100000, one, one, 0x100000, {0, 1}},
        {"passing the target arrives", 0, 0x100000, one * 2, one * 2, 0, {1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        s32 a = c.from, v = 0;
        EXPECT_EQ(CamRLerp(&a, &v, c.to, c.velFactor, c.accFactor), c.arrivals[0]);
        EXPECT_EQ(v, c.firstVel);
        EXPECT_EQ(CamRLerp(&a, &v, c.to, c.velFactor, c.accFactor), c.arrivals[1]);
        // After an arrival the angle must equal the target as given, so the backward case ends on
        // 0xF00000 and not on -0x100000.
        if (c.arrivals[1]) {
            EXPECT_EQ(a, c.to);
        }
    }
    // 0x1234567 is a full turn plus 0x234567, so once reduced it already stands on the target and
    // does not move.
    s32 a = 0x1234567, v = 0;
    CamRLerp(&a, &v, 0x234567, 0x199999, 0xCCCCC);
    EXPECT_EQ(a, 0x234567) << "stored angles are reduced to 24 bits first";
}

std::vector<std::string> g_CamCalls;
// The creator's user pointer has to lead to an int, whose value goes into the log and shows that
// it was passed through.
void Init(CamHdr_t*, void* ud) {
    g_CamCalls.push_back("init " + std::to_string(*static_cast<int*>(ud)));
}
void Shut(CamHdr_t*) {
    g_CamCalls.push_back("shutdown");
}
void Proc(VptViewportHdr_t*, CamHdr_t*) {
    g_CamCalls.push_back("process");
}
void User(CamHdr_t*) {
    g_CamCalls.push_back("user");
}

class Cameras : public ::testing::Test {
  protected:
    CamDef_t m_Def{Init, Shut, Proc};
    CamDef_t m_Focus{CamFocusAdd, CamFocusDelete, nullptr};
    // The index in this list is the type given to CamCreate: 0 logs its calls, 1 is the focus
    // camera. The object sizes differ, and one object type serves both, so its size must suffice
    // for the larger one.
    CamDescrip_t m_List[2] = {{&m_Def, sizeof(CamHdr_t) + 40, User}, {&m_Focus, sizeof(CamFocus_t), nullptr}};
    void SetUp() override {
        AnimTestEnvUp();
        MathInit();
        ObjInit(2);
        g_CamCalls.clear();
    }
    // Cameras are objects, so the camera module closes before the object module beneath it.
    void TearDown() override {
        CamShutdown();
        ObjShutdown();
        MathShutdown();
    }
};

TEST_F(Cameras, ModuleStaysInactiveWhenItsTypeCannotBeRegistered) {
    // ObjInit(2) provides two object types, so type 9 cannot be registered. The failed start has
    // to undo itself, or the next call would report the module as already active.
    EXPECT_NE(CamInit(5, 2, m_List, 9), 0u);
    EXPECT_EQ(CamShutdown(), CAM_ERR_NOTACTIVE);
    EXPECT_EQ(CamInit(5, 2, m_List, 0), 0u) << "a retry is not refused as already active";
    EXPECT_EQ(CamInit(5, 2, m_List, 0), CAM_ERR_ALREADYACTIVE);
    EXPECT_GE(_Obj_pTypeList[0].ObjSize, sizeof(CamFocus_t));
}

TEST_F(Cameras, ViewportsProcessTheirCamera) {
    ASSERT_EQ(CamInit(5, 2, m_List, 0), 0u);
    int ud = 3;
    CamHdr_t* cam = CamCreate(0, &ud);
    ASSERT_NE(cam, nullptr);
    EXPECT_EQ(cam->Fovy, 45.0f);
    EXPECT_EQ(cam->Aspect, 1.3333334f);
    VptViewportHdr_t vp{};
    vp.NearPlane = 1.0f;
    vp.FarPlane = 1000.0f;
    CamAddCameraToViewport(&vp, cam);
    EXPECT_EQ(cam->pViewport, &vp);
    EXPECT_EQ(vp.Fovy, 45.0f);
    // Called by hand in place of a render pass. The log at the end shows that this one call runs
    // the user function first and the process function after it.
    vp.pCameraFunction(&vp, vp.pCameraData);
    CamHdr_t* other = CamCreate(0, &ud);
    CamRemoveCameraFromViewport(&vp, other);
    EXPECT_EQ(VptGetCamera(&vp), cam) << "not the current camera: nothing happens";
    EXPECT_EQ(cam->pViewport, &vp);
    // An attached camera passes new values on to its viewport at once; the aspect is not part of
    // this call and stays as it was.
    CamSetNearAndFOV(cam, 2.5f, 60.0f);
    EXPECT_EQ(vp.NearPlane, 2.5f);
    EXPECT_EQ(vp.Fovy, 60.0f);
    EXPECT_EQ(vp.AspectRatio, 1.3333334f);
    EXPECT_EQ(cam->Aspect, 1.3333334f);
    // Null removes whichever camera is attached, while a camera that is named must be the current
    // one.
    CamRemoveCameraFromViewport(&vp, nullptr);
    EXPECT_EQ(VptGetCamera(&vp), nullptr);
    EXPECT_EQ(cam->pViewport, nullptr);
    CamSetFieldOfView(cam, 30.0f, 2.0f);
    EXPECT_EQ(vp.Fovy, 60.0f) << "an unattached camera only stores";
    CamDestroy(cam);
    CamDestroy(other);
    // The second camera was never shown, so it adds only its init and shutdown to the log.
    EXPECT_EQ(g_CamCalls,
              (std::vector<std::string>{"init 3", "user", "process", "init 3", "shutdown", "shutdown"}));
}

TEST_F(Cameras, FocusCameraOrbitsItsTarget) {
    MatInit(1);
    MatNewStack(VptGetMatrixStack(), 8);
    ASSERT_EQ(CamInit(5, 2, m_List, 0), 0u);
    auto* c = reinterpret_cast<CamFocus_t*>(CamCreate(1, nullptr));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->Target.Dist, 4.0f);
    EXPECT_EQ(c->AngVelFactor.vx, 0x199999);
    const Vec3_t target{10.0f, 0.0f, 0.0f};
    CamFocusSetTarget(c, &target);
    CamFocusMoveAngle(c, 0, 0x400000);
    // Jumps to the destination so that a single CamFocusProcess gives the final position. Chasing
    // with the default factors would cover only part of the way.
    CamFocusWarpToDest(c);
    CamFocusProcess(c);
    // (0, 0, 4) turned a quarter about Y (negated), from the target.
    EXPECT_NEAR(c->CamHeader.ObjHdr.Pos.vx, 10.0f - 4.0f, 1e-4);
    EXPECT_NEAR(c->CamHeader.ObjHdr.Pos.vz, 0.0f, 1e-4);
    CamDestroy(&c->CamHeader);
    MatDelStack(VptGetMatrixStack());
    MatShutdown();
}

TEST(CamFree, MovesTowardsItsDestination) {
    CamFreeFloat_t c{};
    // The free camera is used here without the camera module, on a zeroed structure, so its add
    // function has to supply the factors itself.
    CamFreeFloatAdd(&c.CamHeader, nullptr);
    CamFreeSetPos(&c, 1, 2, 3);
    CamFreeMovePos(&c, 11, 2, 3);
    CamFreeMoveAngle(&c, 0, 0xF00000, 0);
    CamFreeFloatProcess(&c);
    // Of the 10 units to go, the first step covers 0.2, as CamLerp does with factors 0.2 and 0.1.
    EXPECT_FLOAT_EQ(c.CamHeader.ObjHdr.Pos.vx, 1.2f);
    EXPECT_LT(c.AngVel.vy, 0);
    CamFreeClearVelocity(&c);
    EXPECT_EQ(c.PosVel.vx, 0.0f);
    // Setting an angle also moves the destination, since otherwise the next step would turn the
    // camera back.
    CamFreeSetAngle(&c, 5, 6, 7);
    EXPECT_EQ(c.DestAngle.vz, 7);
}

} // namespace
