// Fixtures of the track render tests: the graphics module started as the
// race starts it over the host graphics processor, a disc folder the tests
// write resource files into, a recorder of the geometries drawn, and
// writer-made models of geometries placed in view space.
#pragma once

#include "TMRender.h"
#include "Viewport.h"
#include "geominst.h"
#include "gxtest.h"
#include "mkmodel.h"

#include <string>
#include <vector>

// One draw: the material bound (its index in the bound list) and the
// combiner's constant alpha, clip mode and depth state at that moment.
struct Draw {
    s32 material;
    u32 alpha;
    u32 clipMode;
    u8 zCompare = 0, zUpdate = 0;
    u8 alphaComp = 0, alphaRef = 0, zBeforeTex = 0;
    bool operator==(const Draw& o) const {
        return material == o.material && alpha == o.alpha && clipMode == o.clipMode;
    }
};
std::ostream& operator<<(std::ostream& o, const Draw& d);

// A geometry of a test model: a sphere extent (centre, radius) in the
// model's space, drawn with material of the same index.
struct TestGeom {
    f32 x, y, z, r;
};
// A region of a test model's tree: its box and junctions ((child, -1) or
// (first, LOD index)); a LOD reference: its box and level-0 references
// (definition node, instance).
struct TestBox {
    f32 min[3], max[3];
};
struct TestLod {
    TestBox box;
    std::vector<std::pair<s16, s16>> refs;
};
struct TestRegion {
    TestBox box;
    std::vector<std::pair<s16, s16>> junctions;
};
struct TestModel {
    std::vector<TestGeom> geoms;
    std::vector<TestLod> lods;
    std::vector<TestRegion> regions;
    // Swap nodes: the geometries each draws (one state); empty: one per geometry.
    std::vector<std::vector<u16>> nodes;
    std::string extra; // more chunks, as mkmodel text
    std::vector<s16> defGeoms;
    // "NAME shader ... textures ..." of the first materials; the rest are
    // "m<i> shader stock/Flat".
    std::vector<std::string> materials;
    bool instances = true; // false: no "Inst" (nor "Rint") chunk // each definition's geometry; empty:
                           // definition i draws geometry i
    // Each definition's instance matrix (empty: 0) and the "Inst" skeleton's
    // bones, as mkmodel lines "X Y Z PARENT PUSH AX AY AZ [scale SX SY SZ]".
    std::vector<s16> defMatrices;
    std::vector<std::string> bones;
};
// The model as mkmodel text: every geometry one definition (node i, def i,
// geometry i) and a quad at its centre.
std::string TestModelText(const TestModel& m);
mkmodel::Bytes BuildModel(const std::string& text);

// A box around a point.
TestBox Around(f32 x, f32 y, f32 z, f32 r);

// A test model bound as the track and the sky bind theirs: relocated, its
// lists allocated (refused trees leave `bound` false), materials built and
// model and list bound to the renderer.
struct BoundTestModel {
    mkmodel::Bytes bytes;
    TMModel_T model{};
    TMMaterialList_t list{};
    GeomInstLists_t lists{};
    bool bound = false;
    ~BoundTestModel();
    // Clip walk with the current clip state, the lists then handed to the renderer.
    void Walk();
    // Definitions of geometry g's list, in list order.
    std::vector<s32> List(u32 g) const;
};
BoundTestModel* BindTestModel(const TestModel& m);

class TrackRenderTest : public GXTest {
  protected:
    void SetUp() override;
    void TearDown() override;
    // The viewport the dropout reads (width, height) and the clip volume
    // (60 degree field of view, square, near 1, far 10000).
    void SetViewport(f32 width, f32 height);
    VptViewportHdr_t* Viewport();
    std::vector<Draw> draws;
};

// The draws recorded since the last call, cleared.
std::vector<Draw> TakeDraws();
// Writes a one-entry-per-blob resource file into the test disc folder.
void WriteResourceFile(const std::string& name, const std::vector<mkmodel::Bytes>& entries);
