// Viewports: opening, projection parameters, the render set-up with its
// slots and graphics calls, callbacks, trash; the video-memory table and the
// frustum's depth convention.
#include "TMRender.h"
#include "Viewport.h"
#include "Vram.h"
#include "doubles.h"
#include "mtx.h"
#include "gx.h"
#include "support.h"
#include "System.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// The first field is the viewport pool that PoolOfFiveViewportsInPriorityOrder fills. The second
// is NumCallbacks, which CallbackRegistry counts up to.
const VptInitBlock_t kGameInit = {5, 12, 80, 0, 8, {}}; // as the game starts it

class ViewportTest : public testing::Test {
  protected:
    void SetUp() override {
        // Drops calls recorded by earlier tests, so each test can expect exactly one scissor or
        // projection.
        g_gfx = GfxCalls{};
        ASSERT_EQ(VptInit(&kGameInit), 0u);
    }
    // Several tests leave viewports open, so shutdown has to succeed with them still in the list.
    void TearDown() override { EXPECT_EQ(VptShutdown(), 0u); }

    // Fields not set here stay zero. Returns null when the pool is used up.
    static VptViewportHdr_t* Open(u16 width, u16 height, u16 priority = 0) {
        VptViewportParms_t parms = {};
        parms.Priority = priority;
        parms.Width = width;
        parms.Height = height;
        return VptOpen(&parms);
    }
    // These nodes hold the callback record itself, unlike object lists, which hold pointers. The
    // result is a copy, so it stays readable after entries are removed.
    static std::vector<VptCallback_t> Callbacks() {
        std::vector<VptCallback_t> out;
        for (void* p = DSGetListNode(_Vpt_CallbackList, DS_NODE_FIRST); p;
             p = DSNextListNode(_Vpt_CallbackList, p))
            out.push_back(*static_cast<VptCallback_t*>(p));
        return out;
    }
};

// Treats m as row-major and v as a column: row i starts at m[4 * i].
Vec4_t Transform(const Mat_t& m, Vec4_t v) {
    f32 r[4];
    for (int i = 0; i < 4; ++i)
        r[i] = m.m[4 * i] * v.vx + m.m[4 * i + 1] * v.vy + m.m[4 * i + 2] * v.vz + m.m[4 * i + 3] * v.vw;
    return {r[0], r[1], r[2], r[3]};
}

void ExpectMatNear(const Mat_t& a, const Mat_t& b, f32 eps) {
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(a.m[i], b.m[i], eps) << "element " << i;
}

Mat_t Slot(u32 i) {
    Mat_t m;
    MatGetSlot(i, &m);
    return m;
}

TEST(ViewportLifecycle, StatusesAndACleanFailure) {
    // Holds because ViewportTest shuts the module down after each of its tests.
    EXPECT_EQ(VptShutdown(), VPT_ERR_NOTACTIVE);
    ASSERT_EQ(VptInit(&kGameInit), 0u);
    EXPECT_EQ(VptInit(&kGameInit), VPT_ERR_ALREADYACTIVE);
    ASSERT_EQ(VptShutdown(), 0u);
    EXPECT_EQ(MatGetStackPtrFromIndex(0)->NumElements, 0u); // the viewport stack went with it
    EXPECT_EQ(_Vpt_pTrashCan, nullptr);

    // A step that fails leaves the module inactive with nothing made, and
    // the next start succeeds.
    const struct {
        const char* name;
        // Passed to failAfter, where -1 means no limit. The numbers follow the order of
        // allocations inside VptInit, so adding or moving one there shifts these rows. The first
        // row fails by size instead: 5000000 nodes of at least two 8-byte pointers take 80 million
        // bytes, above the heap's limit of 67108864.
        s32 servedBefore; // allocations that succeed first
        VptInitBlock_t block;
        u32 status;
    } failures[] = {
        {"callback list too large", -1, {5, 5000000, 80, 0, 8, {}}, VPT_ERR_NOMEMORY},
        {"viewport list", 0, kGameInit, VPT_ERR_NOMEMORY},
        {"matrix stack", 2, kGameInit, MAT_ERR_NOMEMORY},
        {"trash header", 3, kGameInit, VPT_ERR_NOMEMORY},
        {"trash list", 4, kGameInit, VPT_ERR_NOMEMORY},
    };
    for (const auto& f : failures) {
        SCOPED_TRACE(f.name);
        TestHeap().failAfter = f.servedBefore;
        EXPECT_EQ(VptInit(&f.block), f.status);
        // Both fields need resetting, because fail stays set once the allowance has run out.
        TestHeap().failAfter = -1;
        TestHeap().fail = false;
        // VptInit stores its status as well as returning it, unlike ObjInit.
        EXPECT_EQ(SysGetLastError(), f.status);
        EXPECT_EQ(_Vpt_ViewportList, nullptr);
        EXPECT_EQ(_Vpt_CallbackList, nullptr);
        EXPECT_EQ(_Vpt_pTrashCan, nullptr);
        EXPECT_EQ(MatGetStackPtrFromIndex(0)->NumElements, 0u);
        // Being refused shows that the failed start left the module inactive.
        EXPECT_EQ(VptShutdown(), VPT_ERR_NOTACTIVE);
        ASSERT_EQ(VptInit(&kGameInit), 0u);
        ASSERT_EQ(VptShutdown(), 0u);
    }
}

TEST_F(ViewportTest, OpenCentresVerticallyAndSetsDefaults) {
    // PosY is (456 - height) / 2: 114 for 228, 0 for 456 and 178 for 100. PosX stays 0 whatever
    // the width.
    const struct {
        u16 height;
        f32 posY;
    } cases[] = {{228, 114}, {456, 0}, {100, 178}};
    for (const auto& c : cases) {
        VptViewportHdr_t* vp = Open(608, c.height);
        ASSERT_NE(vp, nullptr);
        EXPECT_EQ(vp->PosY, c.posY);
        EXPECT_EQ(vp->PosX, 0);
        EXPECT_EQ(vp->SizeX, 608);
        EXPECT_EQ(vp->ScaleSizeX, 608);
        EXPECT_EQ(vp->SizeY, c.height);
        EXPECT_EQ(vp->ScaleSizeY, c.height);
        EXPECT_EQ(vp->Flags, VPT_FLAG_OPEN);
        EXPECT_EQ(vp->ZScale, 1);
        EXPECT_EQ(vp->OrthoScale, 1);
        EXPECT_EQ(vp->pCameraFunction, nullptr);
        EXPECT_EQ(vp->pObjectList, nullptr);
        VptClose(vp);
    }
}

TEST_F(ViewportTest, PoolOfFiveViewportsInPriorityOrder) {
    std::vector<VptViewportHdr_t*> open;
    // Opened with priorities 3, 1, 3, 0, 2, the list runs 0, 1, 2, 3, 3. The later of the two 3s
    // comes first, so open[2] precedes open[0].
    for (u16 prio : {3, 1, 3, 0, 2})
        open.push_back(Open(100, 100, prio));
    EXPECT_EQ(Open(100, 100), nullptr);
    std::vector<VptViewportHdr_t*> order;
    for (void* p = DSGetListNode(_Vpt_ViewportList, DS_NODE_FIRST); p;
         p = DSNextListNode(_Vpt_ViewportList, p))
        order.push_back(static_cast<VptViewportHdr_t*>(p));
    EXPECT_EQ(order, (std::vector<VptViewportHdr_t*>{open[3], open[1], open[4], open[2], open[0]}));
    // Closing one gives its place back to the pool, so the next open succeeds.
    VptClose(open[0]);
    EXPECT_NE(Open(100, 100), nullptr);
}

TEST_F(ViewportTest, PerspectiveZScaleAndSize) {
    VptViewportHdr_t* vp = Open(608, 456);
    // Set beforehand to show that VptSetPerspective clears it and leaves only the perspective flag
    // beside the open one.
    vp->Flags |= VPT_FLAG_ORTHOGRAPHIC;
    VptSetPerspective(vp, 45, 4.0f / 3.0f, 0.5f, 1000);
    // The top edge is near * tan(fov / 2) = 0.5 * tan(22.5 degrees) = 0.2071, and the right edge
    // is that times the aspect 4/3 = 0.2761.
    EXPECT_NEAR(vp->Top, 0.5 * std::tan(M_PI / 8), 1e-6);
    EXPECT_NEAR(vp->Bottom, -vp->Top, 0);
    EXPECT_NEAR(vp->Right, 0.27614, 1e-5);
    EXPECT_NEAR(vp->Left, -vp->Right, 0);
    EXPECT_EQ(vp->Flags, VPT_FLAG_OPEN | VPT_FLAG_PERSPECTIVE);
    // The scale is relative to a 45 degree view: at 45 a factor of 4 stays 4, and at 90 it becomes
    // 4 * tan(22.5) / tan(45) = 1.657.
    VptSetZScale(vp, 4);
    EXPECT_NEAR(vp->ZScale, 4, 1e-5);
    VptSetPerspective(vp, 90, 1, 2, 1000);
    VptSetZScale(vp, 4);
    EXPECT_NEAR(vp->ZScale, 4 * std::tan(M_PI / 8), 1e-5); // wider view, smaller scale

    VptSetPos(vp, 20, 30);
    // Replaces the near-window edges from VptSetPerspective with screen coordinates: 20 + 300 =
    // 320 and 30 + 200 = 230. Both setters write the same four fields, so the later one decides
    // the projection.
    VptSetSize(vp, 300, 200);
    EXPECT_EQ(vp->Left, 20);
    EXPECT_EQ(vp->Top, 30);
    EXPECT_EQ(vp->Right, 320);
    EXPECT_EQ(vp->Bottom, 230);
    EXPECT_EQ(vp->ScaleSizeX, 300); // followed the size
    vp->ScaleSizeY = 50;            // set apart: kept
    // A scale size follows only while it equals the old size. X was 300 on both sides and moves to
    // 100; Y was 50 against 200 and stays.
    VptSetSize(vp, 100, 100);
    EXPECT_EQ(vp->ScaleSizeX, 100);
    EXPECT_EQ(vp->ScaleSizeY, 50);
}

// Leaves a view matrix with a translation and a bottom row that is not affine.
void TestCamera(VptViewportHdr_t*, void* data) {
    MatRotZ(0x200000);
    const Vec3_t t = {1, 2, 3};
    MatTranslate(&t);
    // Element 12 opens the bottom row. The 7 must reach CameraMatrix but be gone from the camera
    // slot.
    _Mat_pCurStack->pStack[_Mat_pCurStack->TopOfStack].m[12] = 7;
    ++*static_cast<int*>(data);
}

TEST_F(ViewportTest, SetUpRenderFillsSlotsAndProgramsTheGraphics) {
    VptViewportHdr_t* vp = Open(600, 228);
    VptSetPos(vp, 10, 114);
    VptSetPerspective(vp, 45, 600.0f / 228.0f, 1, 100);
    int calls = 0;
    VptSetCamera(vp, TestCamera, &calls);
    // Returns the data pointer given to VptSetCamera, not the function.
    EXPECT_EQ(VptGetCamera(vp), &calls);
    VptUpdateCamera(vp);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(vp->CameraUpdated, 1);
    EXPECT_EQ(vp->CameraMatrix.m[12], 7);

    g_gfx.zDepthBits = 24;
    const MatStack_t* stack = MatGetStackPtrFromIndex(VptGetMatrixStack());
    // Remembered because the set-up must balance its own pushes and pops.
    u32 depth = stack->TopOfStack;
    VptSetUpRender(vp);
    EXPECT_EQ(stack->TopOfStack, depth);

    // Slot 1: the viewport transform, no Y flip.
    const Mat_t mv = Slot(VPT_SLOT_VIEWPORT);
    const f32 half = f32((1 << 24) - 1) * 0.0625f * 0.5f;
    // Scale is half the size and offset is the centre: x gives 600 / 2 = 300 and 10 + 300 = 310, y
    // gives 228 / 2 = 114 and 114 + 114 = 228.
    const Mat_t wantMv = {{300, 0, 0, 310, 0, 114, 0, 228, 0, 0, -half, half, 0, 0, 0, 1}};
    ExpectMatNear(mv, wantMv, 1e-3f);
    // Slot 2: the projection, also kept and handed to the graphics engine.
    const Mat_t p = Slot(VPT_SLOT_PROJECTION);
    ExpectMatNear(p, vp->ProjectionMatrix, 0);
    ASSERT_EQ(g_gfx.projections.size(), 1u);
    ExpectMatNear(g_gfx.projections[0], p, 0);
    EXPECT_EQ(p.m[14], -1); // perspective
    // Slot 3: the camera's top three rows; the stack's top became the same.
    Mat_t v = vp->CameraMatrix;
    // Resets the bottom row to 0, 0, 0, 1, which wipes out the 7 left by TestCamera.
    v.m[12] = v.m[13] = v.m[14] = 0, v.m[15] = 1;
    ExpectMatNear(Slot(VPT_SLOT_CAMERA), v, 0);
    // The top matrix is replaced in place at the same depth, so whatever is pushed next starts
    // from the camera.
    ExpectMatNear(stack->pStack[stack->TopOfStack], v, 0);
    // Slots 4 to 6: P·V, MV·P·V and MV·P.
    Mat_t pv, mvp, all;
    MatMulMatrices4x4(&pv, &p, &v);
    // The zero tolerances below hold only if VptSetUpRender groups its products the same way,
    // (MV·P)·V, as float matrix products are not associative.
    MatMulMatrices4x4(&mvp, &mv, &p);
    MatMulMatrices4x4(&all, &mvp, &v);
    ExpectMatNear(Slot(VPT_SLOT_PROJCAMERA), pv, 0);
    ExpectMatNear(Slot(VPT_SLOT_VIEWPROJ), mvp, 0);
    ExpectMatNear(Slot(VPT_SLOT_ALL), all, 0);

    ASSERT_EQ(g_gfx.scissors.size(), 1u);
    EXPECT_EQ(g_gfx.scissors[0].x, 10u); // x, width, y, height
    EXPECT_EQ(g_gfx.scissors[0].width, 600u);
    EXPECT_EQ(g_gfx.scissors[0].y, 114u);
    EXPECT_EQ(g_gfx.scissors[0].height, 228u);
    f32 viewport[6];
    // Entry 0 is x, entry 3 the height and entry 5 the far depth.
    GXGetViewportv(viewport); // the host graphics processor's own record
    EXPECT_EQ(viewport[0], 10);
    EXPECT_EQ(viewport[3], 228);
    EXPECT_EQ(viewport[5], 1);
    // The model renderer took the viewport as set.
    EXPECT_EQ(TMRender_State.VptParm[0], 10);
    EXPECT_EQ(TMRender_State.VptParm[3], 228);

    VptRemoveCamera(vp);
    EXPECT_EQ(VptGetCamera(vp), nullptr);
    VptUpdateCamera(vp); // no camera: nothing runs
    EXPECT_EQ(calls, 1);
}

TEST_F(ViewportTest, OrthographicSetUpAndOffScreenScissor) {
    VptViewportHdr_t* vp = Open(200, 100);
    VptSetPerspective(vp, 45, 2, 1, 50);
    // Comes after VptSetPerspective, so the edges hold the screen rectangle. The right edge is
    // -5.5 + 200 = 194.5, and right minus left is 200.
    VptSetPos(vp, -5.5f, 20);
    VptSetSize(vp, 200, 100);
    // Both projection flags are now set; element 14 being 0 below shows that orthographic wins.
    vp->Flags |= VPT_FLAG_ORTHOGRAPHIC;
    VptSetUpRender(vp);
    const Mat_t& p = vp->ProjectionMatrix;
    EXPECT_FLOAT_EQ(p.m[0], 2.0f / 200);        // right - left
    EXPECT_FLOAT_EQ(p.m[5], 2.0f / (20 - 120)); // top - bottom: screen Y grows down
    EXPECT_FLOAT_EQ(p.m[10], 2.0f / 49);        // near and far passed negated
    EXPECT_EQ(p.m[14], 0);
    // at() throws if no scissor was recorded, so the test fails instead of reading past the end.
    EXPECT_EQ(g_gfx.scissors.at(0).x, 0u); // a negative position clips to 0
}

TEST_F(ViewportTest, CallbackRegistry) {
    VptViewportHdr_t* a = Open(100, 100);
    VptViewportHdr_t* b = Open(100, 100);
    VptCallbackFunc_t f1 = [](void*) {}, f2 = [](void*) {};
    // Priorities 5, 3 and 1 go in, so the list runs f2 of a, f1 of b, f1 of a.
    ASSERT_EQ(VptSetCallback(a, VPT_CALLBACK_PREPROCESS, f1, 5), 0u);
    ASSERT_EQ(VptSetCallback(b, VPT_CALLBACK_POSTPROCESS, f1, 3), 0u);
    ASSERT_EQ(VptSetCallback(a, VPT_CALLBACK_POSTPROCESS, f2, 1), 0u);
    ASSERT_EQ(Callbacks().size(), 3u);
    EXPECT_EQ(Callbacks()[0].pCallbackFunction, f2); // ascending priority

    // A null function matches any callback of the viewport. Of a's two entries only the one with
    // priority 1 goes.
    VptRemoveCallback(a, nullptr); // only the first of a's, in list order
    auto left = Callbacks();
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(left[0].pViewport, b);
    EXPECT_EQ(left[1].pCallbackFunction, f1);
    EXPECT_EQ(left[1].pViewport, a);

    VptRemoveCallback(b, f2); // no such entry
    EXPECT_EQ(Callbacks().size(), 2u);
    VptClose(b); // takes b's first callback with it
    left = Callbacks();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].pViewport, a);

    // One entry is left, so 11 more fill the 12 places and the next is refused.
    for (u32 i = 1; i < kGameInit.NumCallbacks; ++i)
        ASSERT_EQ(VptSetCallback(a, VPT_CALLBACK_PREPROCESS, f1, i), 0u);
    EXPECT_EQ(VptSetCallback(a, VPT_CALLBACK_PREPROCESS, f1, 0), DS_ERR_NONODES);
}

TEST_F(ViewportTest, TrashIsClearedOnFlush) {
    // Static so that the lambda can reach it without a capture and still convert to a function
    // pointer. The reset below matters when tests are repeated in one run.
    static int deleted;
    deleted = 0;
    ASSERT_EQ(ObjNewType_(2, sizeof(ObjHdr_t), 2, nullptr, [](void*) { ++deleted; }), 0u);
    ASSERT_NE(_Vpt_pTrashCan, nullptr);
    // The trash becomes the object's only list, so clearing it deletes the object.
    ASSERT_EQ(ObjAddToList(_Vpt_pTrashCan, ObjNew(2, 0, nullptr)), 0u);
    // With a latency of 2, the first two flushes only wait and the third clears.
    _Vpt_TrashLatency = 2;
    VptFlushObjectTrash();
    VptFlushObjectTrash();
    EXPECT_EQ(deleted, 0); // waited out the latency
    VptFlushObjectTrash();
    EXPECT_EQ(deleted, 1);

    ASSERT_EQ(ObjAddToList(_Vpt_pTrashCan, ObjNew(2, 0, nullptr)), 0u);
    // Clears within this one call and records one frame sync.
    VptFlushObjectTrashSync();
    EXPECT_EQ(deleted, 2);
    EXPECT_EQ(g_gfx.syncFrames, 1);
    // The trash list is empty by now, so no object of this type is left for the fixture's shutdown
    // to release.
    ObjDelType(2);
}

TEST(ViewportTrash, NoTrashListMeansNothingToFlush) {
    VptInitBlock_t block = kGameInit;
    // Without trash items no list is made, and both flush functions must cope with the null
    // pointer.
    block.MaxTrashItems = 0;
    ASSERT_EQ(VptInit(&block), 0u);
    EXPECT_EQ(_Vpt_pTrashCan, nullptr);
    VptFlushObjectTrash();
    VptFlushObjectTrashSync();
    EXPECT_EQ(VptShutdown(), 0u);
}

TEST(Vram, TableLifecycle) {
    EXPECT_EQ(VramShutdown(), VRAM_ERR_NOTACTIVE);
    const VramInitBlock_t block = {3};
    ASSERT_EQ(VramInit(&block), 0u);
    EXPECT_EQ(VramInit(&block), VRAM_ERR_ALREADYACTIVE);
    EXPECT_EQ(_Vram_NextHandle, 0u);
    ASSERT_EQ(_Vram_MaxBlocks, 3u);
    for (u32 i = 0; i < 3; ++i)
        EXPECT_EQ(_Vram_Blocks[i].Type, VRAM_TYPE_FREE);
    EXPECT_EQ(VramShutdown(), 0u);
    // Shutdown sets the next handle to all ones, whereas a start sets it to 0.
    EXPECT_EQ(_Vram_NextHandle, 0xFFFFFFFFu);
    EXPECT_EQ(_Vram_MaxBlocks, 0u);
}

TEST(Frustum, DepthRunsFromMinusOneAtNearToZeroAtFar) {
    Mat_t m;
    VptFrustum(&m, -2, 2, -1, 1, 1, 10); // left, right, bottom, top, near, far
    // With near 1 and far 10, clip z is -z/9 - 10/9. At z = -2 that is -8/9, and dividing by w = 2
    // gives -4/9.
    const struct {
        Vec4_t eye;
        f32 x, y, depth;
    } cases[] = {
        {{2, 1, -1, 1}, 1, 1, -1}, // top right corner of the near window
        {{-2, -1, -1, 1}, -1, -1, -1},
        {{0, 0, -10, 1}, 0, 0, 0},        // the far plane
        {{0, 0, -2, 1}, 0, 0, -4.0f / 9}, // deeper points get larger depths
    };
    for (const auto& c : cases) {
        // w comes out as the distance in front of the eye, so dividing by it brings x and y to
        // -1..1 at the window edges.
        Vec4_t clip = Transform(m, c.eye);
        EXPECT_NEAR(clip.vw, -c.eye.vz, 1e-6);
        EXPECT_NEAR(clip.vx / clip.vw, c.x, 1e-6);
        EXPECT_NEAR(clip.vy / clip.vw, c.y, 1e-6);
        EXPECT_NEAR(clip.vz / clip.vw, c.depth, 1e-6);
    }
    // An off-centre window shifts x and y, not depth.
    Mtx44 raw;
    // Takes top, bottom, left, right, near, far, unlike VptFrustum's left, right, bottom, top. The
    // shifts are (4 + 0) / (4 - 0) = 1 for x and (2 + 0) / (2 - 0) = 1 for y.
    C_MTXFrustum(raw, 2, 0, 0, 4, 1, 10);
    EXPECT_FLOAT_EQ(raw[0][2], 1);
    EXPECT_FLOAT_EQ(raw[1][2], 1);
    EXPECT_FLOAT_EQ(raw[2][2], -1.0f / 9);
}

} // namespace
