/*
 * Lets the track render tests run the graphics module on the host and see which materials each
 * draw binds. A process-wide environment makes a temporary disc folder and starts the maths and
 * matrix modules once; the fixture then starts the model, render and shader modules for each test
 * and hooks three shaders. A test model goes from struct to text, to bytes, to a relocated model
 * bound to the renderer. Drawing it appends to one file-wide list, which TakeDraws hands over and
 * empties.
 */
#include "support.h"

#include "Maths.h"
#include "Matrix.h"
#include "Mem.h"
#include "Viewport.h"
#include "../render/renderpools.h"
#include "shaders.h"
#include "terflib.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::string s_Root;
std::vector<Draw> s_Draws;
// Its address becomes the current viewport, so it must outlive SetViewport; Viewport() returns the
// same object for a test to edit.
VptViewportHdr_t s_Viewport;

class Environment : public ::testing::Environment {
  public:
    void SetUp() override {
        // The process id keeps test processes running at the same time out of each other's folder.
        s_Root = (fs::temp_directory_path() / ("trackrender_tests." + std::to_string(getpid()))).string();
        fs::create_directories(s_Root);
        ASSERT_TRUE(terf::HostInit(s_Root));
        MathInit();
        MatInit(1);
        MatNewStack(0, 16);
        MatSetStack(0);
    }
    void TearDown() override {
        // With an error code the removal reports failure without throwing, so leftovers cannot
        // fail the run.
        std::error_code ec;
        fs::remove_all(s_Root, ec);
    }
};
// GoogleTest takes ownership of the environment, and this initialiser registers it before
// RUN_ALL_TESTS.
const auto* s_Env = ::testing::AddGlobalTestEnvironment(new Environment);

// Records each material bind of a draw; the draws tested bind a material
// of their own, so every draw binds.
void Record(const TMMaterial_t* m) {
    // The material is recorded by its place in the bound list, which tests can compare with a
    // geometry's number; a pointer would tell them nothing.
    const TMMaterialList_t* list = TMRender_State.pMaterialList;
    s32 index = -1;
    for (u32 i = 0; list && i < list->nMaterials; i++)
        if (list->ppMaterials[i] == m) index = s32(i);
    if (index < 0) return; // a material bound outside a draw (the dome's own)
    const GXHostState& gx = *GXHostGetState();
    s_Draws.push_back(Draw{index, gx.tevKColor[1].a, gx.clipMode, gx.zCompare, gx.zUpdate, gx.alphaComp[0],
                           gx.alphaRef[0], gx.zCompBeforeTex});
}

// The recording shaders: "stock/Flat", "stock/OnePass" and the written
// models' "common/ComOnePassNL", whose bindings
// also install the recorder as the material binding (a shader change
// uninstalls it).
const char* const kRecording[3] = {"stock/Flat", "stock/OnePass", "common/ComOnePassNL"};
TMShader_T* s_pShader[3];
TMShaderFunc_T s_Bind[3];
// The shader's own bind function runs first. Record goes in last, so it replaces whatever material
// function that one installed.
void BindRecording(TMShader_T* s) {
    for (u32 i = 0; i < 3; i++)
        if (s == s_pShader[i] && s_Bind[i]) s_Bind[i](s);
    TMRenderBindMaterialBindFunc(Record);
}

// Writes minimum, maximum and centre, each with a fourth component of 1, then a radius made of the
// x and y sides. Around(0, 0, 0, 5) gives corners of -5 and 5, centre 0 and radius 10 + 10 = 20.
// The line ends in a newline.
void Box(std::ostringstream& o, const TestBox& b) {
    o << b.min[0] << " " << b.min[1] << " " << b.min[2] << " 1 " << b.max[0] << " " << b.max[1] << " "
      << b.max[2] << " 1 ";
    const f32 c[3] = {(b.min[0] + b.max[0]) / 2, (b.min[1] + b.max[1]) / 2, (b.min[2] + b.max[2]) / 2};
    o << c[0] << " " << c[1] << " " << c[2] << " 1 " << (b.max[0] - b.min[0] + b.max[1] - b.min[1]) << "\n";
}

} // namespace

std::ostream& operator<<(std::ostream& o, const Draw& d) {
    return o << "{material " << d.material << ", alpha " << d.alpha << ", clip " << d.clipMode << "}";
}

TestBox Around(f32 x, f32 y, f32 z, f32 r) {
    return TestBox{{x - r, y - r, z - r}, {x + r, y + r, z + r}};
}

// Material i, batch i, extent i and vertices 4i to 4i + 3 all belong to geometry i, so the loops
// below must keep the same order.
std::string TestModelText(const TestModel& m) {
    std::ostringstream o;
    o << "model fileid 0x544D646C\nchunk Info\nname test\n" << m.extra;
    o << "chunk Matl\n";
    for (size_t i = 0; i < m.geoms.size(); i++) {
        if (i < m.materials.size())
            o << "material " << m.materials[i] << "\n";
        else
            o << "material m" << i << " shader stock/Flat\n";
    }
    o << "chunk Geom\nchannel attr 9 stride 12 cnt 1 type 4 desc 2 data f32";
    // Four corners of a 2 by 2 square, facing along z, around the geometry's centre.
    for (const TestGeom& g : m.geoms)
        o << " " << g.x - 1 << " " << g.y - 1 << " " << g.z << " " << g.x + 1 << " " << g.y - 1 << " " << g.z
          << " " << g.x + 1 << " " << g.y + 1 << " " << g.z << " " << g.x - 1 << " " << g.y + 1 << " " << g.z;
    o << "\n";
    // Geometry 2, for example, draws vertices 8, 9, 10 and 11.
    for (size_t i = 0; i < m.geoms.size(); i++)
        o << "batch material " << i << " extent " << i << " channels 0 1\nquads " << 4 * i << " " << 4 * i + 1
          << " " << 4 * i + 2 << " " << 4 * i + 3 << "\n";
    o << "chunk Extn\n";
    for (const TestGeom& g : m.geoms) {
        const TestBox b = Around(g.x, g.y, g.z, g.r);
        o << "extent " << b.min[0] << " " << b.min[1] << " " << b.min[2] << " 1 " << b.max[0] << " "
          << b.max[1] << " " << b.max[2] << " 1 " << g.x << " " << g.y << " " << g.z << " 1 " << g.r << "\n";
    }
    // One more extent, wide enough for the whole scene. Coming last, it leaves the numbers of the
    // geometries' extents alone.
    o << "extent -1e4 -1e4 -1e4 1 1e4 1e4 1e4 1 0 0 0 1 2e4\n";
    o << "chunk Swap\n";
    if (m.nodes.empty()) {
        for (size_t i = 0; i < m.geoms.size(); i++)
            o << "node n" << i << "\nstate s refs " << i << "\n";
    } else {
        for (size_t n = 0; n < m.nodes.size(); n++) {
            o << "node n" << n << "\nstate s refs";
            for (u16 g : m.nodes[n])
                o << " " << g;
            o << "\n";
        }
    }
    if (!m.instances) return o.str();
    o << "chunk Inst\n";
    for (size_t i = 0; i < m.geoms.size(); i++)
        o << "node " << i << " " << i + 1 << "\n";
    // Definitions past the end of either list fall back to matrix 0 and to the geometry of their
    // own number.
    for (size_t i = 0; i < m.geoms.size(); i++)
        o << "def 0 " << (i < m.defMatrices.size() ? m.defMatrices[i] : s16(0)) << " "
          << (i < m.defGeoms.size() ? m.defGeoms[i] : s16(i)) << "\n";
    for (size_t i = 0; i < m.bones.size(); i++)
        o << "bone b" << i << " " << m.bones[i] << "\n";
    // LODs are written only along with regions; a model with LODs alone gets no "Rint" chunk.
    if (!m.regions.empty()) {
        o << "chunk Rint\n";
        for (const TestLod& l : m.lods) {
            o << "lod ";
            Box(o, l.box);
            if (!l.refs.empty()) {
                o << "refs 0";
                for (auto [d, i] : l.refs)
                    o << " " << u16(d) << " " << u16(i);
                o << "\n";
            }
        }
        for (const TestRegion& r : m.regions) {
            o << "region ";
            std::ostringstream b;
            Box(b, r.box);
            std::string s = b.str();
            // Box ended the line; dropping its newline keeps the junctions on the region's own
            // line.
            s.pop_back();
            o << s;
            if (!r.junctions.empty()) {
                o << " junctions";
                // Through u16 a -1 is written as 65535, the same 16 bits as an unsigned number.
                for (auto [a, b2] : r.junctions)
                    o << " " << u16(a) << " " << u16(b2);
            }
            o << "\n";
        }
    }
    return o.str();
}

// A failure is reported with the text that caused it but does not stop the test; the bytes
// returned may then be empty.
mkmodel::Bytes BuildModel(const std::string& text) {
    mkmodel::Model m;
    mkmodel::Bytes out;
    std::string why;
    EXPECT_TRUE(mkmodel::Parse(text, &m, &why)) << why << "\n" << text;
    EXPECT_TRUE(mkmodel::Build(m, &out, &why)) << why;
    return out;
}

void TrackRenderTest::SetUp() {
    GXTest::SetUp();
    MatResetStack();
    TMModelInit(19);
    TMModelResAddChunkType(TMChunkId("Loca"), nullptr, 0);
    TMModelResAddChunkType(TMChunkId("Acam"), nullptr, 0);
    TMRenderInit();
    StartRenderPools();
    for (u32 i = 0; i < 3; i++) {
        s_pShader[i] = TMShaderLibGetShader(kRecording[i]);
        ASSERT_NE(s_pShader[i], nullptr);
        // The shader's own function is saved before the hook replaces it, as BindRecording calls
        // it and TearDown puts it back.
        s_Bind[i] = s_pShader[i]->pBindFunc;
        TMShaderSetBindFunc(s_pShader[i], BindRecording);
    }
    TMRenderBeginFrame();
    SetViewport(608, 456);
    // Cleared last, so nothing recorded during the set-up reaches the test.
    s_Draws.clear();
}

// The hooks come off while the shaders still exist, and the model and material list are unbound
// before the modules that serve them shut down.
void TrackRenderTest::TearDown() {
    for (u32 i = 0; i < 3; i++)
        TMShaderSetBindFunc(s_pShader[i], s_Bind[i]);
    TMRenderBindModel(nullptr);
    TMRenderBindMaterialList(nullptr);
    ShadersShutdown();
    TMTexLibRegistryShutdown();
    TMMaterialListShutdown();
    TMMaterialShutdown();
    TMRenderShutdown();
    TMModelShutdown();
    VptSetCurrentViewport(nullptr);
}

void TrackRenderTest::SetViewport(f32 width, f32 height) {
    VptViewportHdr_t& v = s_Viewport;
    v = VptViewportHdr_t{};
    v.SizeX = v.ScaleSizeX = width;
    v.SizeY = v.ScaleSizeY = height;
    v.Fovy = 60.0f;
    v.AspectRatio = 1.0f;
    v.NearPlane = 1.0f;
    v.FarPlane = 10000.0f;
    // The tangent of 30 degrees, half the 60 degree field of view, at a near plane of 1. The
    // volume stays square whatever width and height are passed.
    v.Top = 0.57735f;
    v.Bottom = -0.57735f;
    v.Left = -0.57735f;
    v.Right = 0.57735f;
    VptSetCurrentViewport(&v);
    TMClipUpdatePerViewport();
    Mat_t proj;
    VptFrustum(&proj, v.Left, v.Right, v.Bottom, v.Top, v.NearPlane, v.FarPlane);
    TMClipProjection(&proj);
    Mat_t unit;
    // With a unit matrix, model space is view space, so a test places geometries directly in front
    // of the eye.
    MatMakeUnitMatrix(&unit);
    TMClipMatrix(&unit);
}

VptViewportHdr_t* TrackRenderTest::Viewport() {
    return &s_Viewport;
}

std::vector<Draw> TakeDraws() {
    std::vector<Draw> d;
    d.swap(s_Draws);
    // The next draw binds again whatever it draws.
    TMRender_State.pMaterial = nullptr;
    return d;
}

// Entries have no names and keep the order of the blobs. A file of the same name is replaced, so a
// test can write and load it repeatedly.
void WriteResourceFile(const std::string& name, const std::vector<mkmodel::Bytes>& blobs) {
    std::vector<terf::Entry> entries;
    for (const mkmodel::Bytes& b : blobs) {
        terf::Entry e;
        std::string why;
        EXPECT_TRUE(terf::MakeEntry("", b, 0, &e, &why)) << why;
        entries.push_back(e);
    }
    terf::Bytes file;
    std::string why;
    EXPECT_TRUE(terf::Build(entries, terf::PackOptions{}, &file, &why)) << why;
    std::ofstream out(fs::path(s_Root) / name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
}

// Another model may have been bound since, so only this one's own bindings are undone, and before
// its lists are freed.
BoundTestModel::~BoundTestModel() {
    if (TMRender_State.pGeometry == model.pGeometry) TMRenderBindModel(nullptr);
    if (TMRender_State.pMaterialList == &list) TMRenderBindMaterialList(nullptr);
    GeomInstListsFree(&lists);
    TMMaterialListFree(&list);
}

// The caller owns the result. The header lies inside its bytes, which must stay in place as long
// as the model is used.
BoundTestModel* BindTestModel(const TestModel& m) {
    auto* b = new BoundTestModel;
    b->bytes = BuildModel(TestModelText(m));
    auto* hdr = reinterpret_cast<TMHeader_t*>(b->bytes.data());
    EXPECT_TRUE(TMModelResRelocate(hdr, u32(b->bytes.size())));
    TMModelReset(&b->model);
    TMModelBindModelRes(&b->model, hdr);
    b->bound = GeomInstListsAlloc(&b->lists, &b->model);
    TMMaterialListAllocDefs(&b->list, b->model.pMatDefList);
    TMRenderBindModel(&b->model);
    TMRenderBindMaterialList(&b->list);
    return b;
}

// The lists are emptied before the walk fills them, so a second walk does not add to the first;
// the renderer gets them afterwards.
void BoundTestModel::Walk() {
    GeomInstClipSetDefLists(&lists);
    GeomInstClearDefLists();
    GeomInstClipWalk();
    GeomInstRenderSetDefLists(&lists);
}

// Follows the chain from the group's head to a negative link. The size check ends a chain that
// loops: with 3 definitions at most 4 come back, and a fourth shows the fault. A group out of
// range gives an empty list.
std::vector<s32> BoundTestModel::List(u32 g) const {
    std::vector<s32> out;
    if (g >= lists.nHeads) return out;
    for (s32 d = lists.pHeads[g]; d >= 0 && out.size() <= lists.nDefs; d = lists.pNext[d])
        out.push_back(d);
    return out;
}
