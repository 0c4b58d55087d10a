/*
 * Builds the surroundings each render test runs in. Process-wide services start once, while the
 * renderer and its registries start and stop around each test through the fixture's SetUp and
 * TearDown. Load turns a model written as text into bytes, relocates them, resolves its textures
 * and materials, and leaves the result bound for drawing. The fixture's models list owns what Load
 * returns, so TearDown can release it before the libraries it depends on shut down.
 */
#include "DS.h"
#include "Maths.h"
#include "Matrix.h"
#include "gcmphost.h"
#include "rendertest.h"
#include "renderpools.h"
#include "shaders.h"
#include "vptmanager.h"

s32 g_TestVpt;
// The game's viewport parameters are not built yet.
s32 VptParmGetVpt(void) {
    return g_TestVpt;
}

// The quads span 8 to 24 in x and y, so pixel (16, 16) is their centre when units are pixels.
// Material tx names a texture that the Text chunk lacks, and the batch with matrices gives its
// four vertices the slots 0, 1, 2 and 0.
const char* kTestCube = R"(model
chunk Info
name testcube
chunk Text
mmap
material red
texture RGBA8 4 4
texels fill 0xc04020ff
material green
texture RGBA8 4 4
texels fill 0x20c040ff
end
chunk Matl
material plain shader stock/OnePass textures red
material second shader common/ComOnePassNL textures green
material vcol shader stock/OnePass textures red
material skin shader stock/Flat
material tx shader stock/OnePassTX textures nothere
chunk Txfm
xform red 0.5 0.25 2 4 0 0
chunk Skel
bone root 0 0 0 -1 0 0 0 0
bone mid 1 0 0 0 0 0 0 0
bone tip 0 1 0 1 0 0 0 0
chunk Clst
cluster 0 0 4096
cluster 1 0 4096
cluster 2 1 4096
chunk Geom
channel attr 9 stride 12 cnt 1 type 4 desc 2 data f32 8 8 -0.75 24 8 -0.75 24 24 -0.75 8 24 -0.75 8 8 -0.25 24 8 -0.25 24 24 -0.25 8 24 -0.25
channel attr 13 stride 8 cnt 1 type 4 desc 2 data f32 0 0 1 0 1 1 0 1 0 0 1 0 1 1 0 1
channel attr 10 stride 12 cnt 0 type 4 desc 2 data f32 0 0 -1 0 0 -1 0 0 -1 0 0 -1 0 0 1 0 0 1 0 0 1 0 0 1
channel attr 11 stride 4 cnt 1 type 5 desc 2 data hex 80ff80ff80ff80ff80ff80ff80ff80ff80ff80ff80ff80ff80ff80ff80ff80ff
channel attr 9 stride 6 cnt 1 type 3 desc 2 data s16 8 8 0 24 8 0 24 24 0 8 24 0
batch material 0 extent -1 channels 0 3
quads 0 1 2 3
batch material 1 extent -1 channels 0 3
quads 0 1 2 3
batch material 2 extent -1 channels 0 4
quads 0 1 2 3
batch material 3 extent -1 channels 0 3 flags 1
matrix 0 0
matrix 1 1
matrix 2 2
quads 0/0 1/1 2/2 3/0
batch material 3 extent -1 channels 4 1 flags 8
quads 0 1 2 3
chunk Swap
node lights
state off refs 2
state on refs 1 0
)";

const char* kTrackMaterials = R"(model
chunk Text
mmap
material red
texture RGBA8 4 4
texels fill 0xff0000ff
material green
texture RGBA8 4 4
texels fill 0x00ff00ff
material blue
texture RGBA8 4 4
texels fill 0x0000ffff
end
chunk Matl
material mp3a shader trackshaders/MP_BT textures red green blue
material mp3b shader trackshaders/MP_BT textures blue green red
material mp2 shader trackshaders/MP_BT textures red green
material mp1 shader trackshaders/MP_BT textures red
material mp0 shader trackshaders/MP_BT
material sbt2 shader trackshaders/MP_SBT textures red green
material lbt3 shader trackshaders/MP_LBT textures red green blue
material com shader common/ComOnePassNL textures red
)";

namespace {
class Environment : public ::testing::Environment {
  public:
    void SetUp() override {
        ASSERT_TRUE(GCmpHostInit());
        DSInit();
        MathInit();
        MatInit(1);
        MatNewStack(0, 8);
        MatSetStack(0);
    }
};
const auto* s_Env = ::testing::AddGlobalTestEnvironment(new Environment);
} // namespace

void RenderTest::SetUp() {
    GXTest::SetUp();
    MatResetStack();
    TMModelInit(19);
    TMModelResAddChunkType(TMChunkId("Loca"), nullptr, 0);
    TMModelResAddChunkType(TMChunkId("Anim"), nullptr, 0);
    TMModelResAddChunkType(TMChunkId("Acam"), nullptr, 0);
    TMRenderInit();
    StartRenderPools();
    TMClusterObjInit(64, TMCLUSTEROBJ_DOUBLEBUFFERED);
    TMRenderBeginFrame();
    g_TestVpt = 0;
}

void RenderTest::TearDown() {
    // Unbind first, so the renderer holds no pointer to a model or list that the loop below frees.
    TMRenderBindModel(nullptr);
    TMRenderBindClusterObj(nullptr); // frame starts leave it bound
    TMRenderBindMaterialList(nullptr);
    for (BoundModel* m : models) {
        // The list was built from this library's textures, so it goes first; delete then frees the
        // bytes the model points into.
        TMMaterialListFree(&m->list);
        TMTexLibUnload(&m->lib);
        delete m;
    }
    models.clear();
    TMClusterObjShutdown();
    ShadersShutdown();
    TMTexLibRegistryShutdown();
    TMMaterialListShutdown();
    TMMaterialShutdown();
    TMRenderShutdown();
    TMModelShutdown();
}

BoundModel* RenderTest::Load(const std::string& text) {
    auto* b = new BoundModel;
    // Stored before any check can fail: the EXPECTs below carry on after a failure, and TearDown
    // still frees the model.
    models.push_back(b);
    mkmodel::Model m;
    std::string why;
    EXPECT_TRUE(mkmodel::Parse(text, &m, &why)) << why;
    EXPECT_TRUE(mkmodel::Build(m, &b->bytes, &why)) << why;
    // The header lies inside b->bytes and is relocated in place, so that buffer must not be
    // resized or moved while the model is in use.
    auto* hdr = reinterpret_cast<TMHeader_t*>(b->bytes.data());
    EXPECT_TRUE(TMModelResRelocate(hdr, u32(b->bytes.size())));
    TMModelReset(&b->model);
    TMModelBindModelRes(&b->model, hdr);
    TMModelResChunkHdr_t* chunk = nullptr;
    if (auto* res = static_cast<TexMatTypeHdr_t*>(TMModelResGetChunk(hdr, TMChunkId("Text"), &chunk))) {
        TMTexLibLoad(&b->lib, res, chunk->Length);
        // Registered under a fixed name just while the materials below are resolved, so several
        // loaded models can use the same name in turn.
        TMTexLibRegister("model", &b->lib);
    }
    TMTexXformSelect(b->model.pTexXFormDefList);
    TMMaterialListAllocDefs(&b->list, b->model.pMatDefList);
    TMTexLibUnregister(&b->lib);
    TMTexXformSelect(nullptr);
    TMRenderBindModel(&b->model);
    TMRenderBindMaterialList(&b->list);
    return b;
}
