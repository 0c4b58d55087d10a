// Cluster skinning: the per-frame matrix buffers and the matrices computed
// from a skeleton's bind pose blended toward a pose, checked against the
// same transforms built with the engine's matrix stack.
#include "Char.h"
#include "Matrix.h"
#include "rendertest.h"

#include <cmath>
#include <cstring>

namespace {

class Skinning : public RenderTest {
  protected:
    // Top of the stack: a model-to-view matrix with a turn and a move.
    void SetUp() override {
        RenderTest::SetUp();
        MatResetStack();
        MatRotZYX(0x100000, 0x80000, -0x40000);
        const Vec3_t t = {3, -2, 10};
        MatTranslate(&t);
        M = Top();
    }
    static Mat_t Top() { return _Mat_pCurStack->pStack[_Mat_pCurStack->TopOfStack]; }
    // parent x translate(pos) x Rz Ry Rx of 16-bit angles.
    static Mat_t Local(const Mat_t& parent, const f32 pos[3], const s16 a[3]) {
        MatPush();
        MatLoad(&parent);
        const Vec3_t p = {pos[0], pos[1], pos[2]};
        MatTranslate(&p);
        MatRotZYX(s32(a[2]) * 256, s32(a[1]) * 256, s32(a[0]) * 256);
        Mat_t r = Top();
        MatPop();
        return r;
    }
    static void ExpectNear(const TMClusterMtx_t& got, const Mat_t& want) {
        for (u32 r = 0; r < 3; r++)
            for (u32 c = 0; c < 4; c++)
                EXPECT_NEAR(f32(got.m[r][c]), want.m[4 * r + c], 2e-5f) << r << "," << c;
    }
    Mat_t M;
};

const char* kArm = R"(model
chunk Skel
bone root 1 2 3 -1 0 1000 -2000 3000
bone mid 0 4 0 0 0 -5000 0 12000
bone tip 2 0 1 1 0 0 16384 -700
chunk Clst
cluster 0 0 4096
cluster 1 0 4096
cluster 2 1 4096
)";

TEST_F(Skinning, AllocationRoundsUpToEvenAndStaysInItsFrame) {
    TMClusterObj_t a, b, c;
    TMClusterObjAllocMatrices(&a, 3);
    EXPECT_EQ(a.nMatrices, 4);
    TMClusterObjAllocMatrices(&b, 1);
    EXPECT_EQ(b.pMatrices, a.pMatrices + 4);
    EXPECT_EQ(b.nMatrices, 2);
    TMClusterObjAllocMatrices(&c, 60); // 58 left of 64
    EXPECT_EQ(c.pMatrices, nullptr);
    EXPECT_EQ(c.nMatrices, 0);
    TMClusterObjAllocMatrices(&c, 58);
    EXPECT_EQ(c.nMatrices, 58);
    // Two frames later the same buffer starts again.
    TMClusterObjResetMatrices();
    TMClusterObj_t d;
    TMClusterObjAllocMatrices(&d, 2);
    EXPECT_NE(d.pMatrices, a.pMatrices);
    TMClusterObjResetMatrices();
    TMClusterObjAllocMatrices(&d, 2);
    EXPECT_EQ(d.pMatrices, a.pMatrices);
}

TEST_F(Skinning, FullWeightAtTheReferenceAnglesGivesTheChainedBindPose) {
    BoundModel* m = Load(kArm);
    const f32 pos[3][3] = {{1, 2, 3}, {0, 4, 0}, {2, 0, 1}};
    const s16 ref[3][3] = {{1000, -2000, 3000}, {-5000, 0, 12000}, {0, 16384, -700}};
    const CharOrient3_t pose[3] = {{1000, -2000, 3000}, {-5000, 0, 12000}, {0, 16384, -700}};
    Mat_t want[3];
    want[0] = Local(M, pos[0], ref[0]);
    want[1] = Local(want[0], pos[1], ref[1]);
    want[2] = Local(want[1], pos[2], ref[2]);
    for (const CharOrient3_t* p : {pose, static_cast<const CharOrient3_t*>(nullptr)}) {
        TMClusterObj_t obj;
        TMClusterObjInitObj(&obj);
        TMClusterObjAllocMatrices(&obj, 3);
        TMClusterObjSynthesizeMatrices(&obj, m->model.pSkeleton, m->model.pClusterList, p);
        for (u32 i = 0; i < 3; i++)
            ExpectNear(obj.pMatrices[i], want[i]);
    }
}

TEST_F(Skinning, WeightBlendsTowardThePose) {
    BoundModel* m = Load(kArm);
    auto* cl = m->model.pClusterList->pClusters.Get<TMClusterDef_t>();
    const f32 pos[3] = {1, 2, 3};
    // Weight 2048 half-way; the difference wraps as a signed 16-bit angle.
    const CharOrient3_t pose[3] = {{3000, 31000, 3000}, {}, {}};
    const size_t at = size_t(reinterpret_cast<u8*>(cl) - m->bytes.data());
    m->bytes[at + 2] = 0x08; // weight 2048
    m->bytes[at + 3] = 0x00;
    const s16 half[3] = {2000, -18268, 3000};
    TMClusterObj_t obj;
    TMClusterObjAllocMatrices(&obj, 1);
    TMClusterObjSynthesizeMatrices(&obj, m->model.pSkeleton, m->model.pClusterList, pose);
    ExpectNear(obj.pMatrices[0], Local(M, pos, half));
    EXPECT_EQ(obj.nMatrices, 2) << "one cluster written of the 2 taken";
}

TEST_F(Skinning, OneClusterGivesModelViewTimesLocal) {
    BoundModel* m = Load(kArm);
    m->model.pClusterList->nClusters = 1;
    TMClusterObj_t obj;
    TMClusterObjAllocMatrices(&obj, 2);
    std::memset(static_cast<void*>(obj.pMatrices), 0x55, 2 * sizeof(TMClusterMtx_t));
    TMClusterObjSynthesizeMatrices(&obj, m->model.pSkeleton, m->model.pClusterList, nullptr);
    const f32 pos[3] = {1, 2, 3};
    const s16 ref[3] = {1000, -2000, 3000};
    ExpectNear(obj.pMatrices[0], Local(M, pos, ref));
    EXPECT_EQ(obj.pMatrices[1].m[0][0].b[0], 0x55) << "only the clusters are written";
    // Stored big-endian, as the graphics processor reads them.
    u32 bits;
    const f32 v = obj.pMatrices[0].m[0][3];
    std::memcpy(&bits, &v, 4);
    EXPECT_EQ(obj.pMatrices[0].m[0][3].b[0], u8(bits >> 24));
}

// Clusters built in memory: a parent not computed yet, or a bone beyond
// the skeleton, hang off the model-to-view matrix.
TEST_F(Skinning, UnusableParentOrBoneTakesTheModelViewMatrix) {
    BoundModel* m = Load(kArm);
    // The list (8 bytes) then three clusters: bone, parent, weight.
    alignas(8) u8 blk[8 + 3 * 4] = {};
    BEPut32(blk, 8); // from the field itself
    BEPut32(blk + 4, 3);
    const u8 defs[3][2] = {{0, 0}, {1, 2}, {9, 0}}; // parent 2 comes later; no bone 9
    for (u32 i = 0; i < 3; i++) {
        blk[8 + 4 * i] = defs[i][0];
        blk[9 + 4 * i] = defs[i][1];
        BEPut16(blk + 10 + 4 * i, 4096);
    }
    const auto* list = reinterpret_cast<const TMClusterList_t*>(blk);
    TMClusterObj_t obj;
    TMClusterObjAllocMatrices(&obj, 3);
    TMClusterObjSynthesizeMatrices(&obj, m->model.pSkeleton, list, nullptr);
    const f32 pos1[3] = {0, 4, 0};
    const s16 ref1[3] = {-5000, 0, 12000};
    ExpectNear(obj.pMatrices[1], Local(M, pos1, ref1));
    ExpectNear(obj.pMatrices[2], M);
}

} // namespace
