// Fixtures of the model-renderer tests: the graphics module started as the
// game starts it (renderer, model chunk types, material pools, texture
// registry, the four shader libraries) over the host graphics processor,
// and writer-made models bound with their materials.
#pragma once

#include "TMRender.h"
#include "gxtest.h"
#include "mkmodel.h"

#include <string>
#include <vector>

// A pixel-space cube (x, y in [8, 24], front face at z -0.75, facing the
// viewer) with one batch of each kind: plain (0), a second material with the
// same vertex format (1), per-vertex colour (2), skinned over 3 clusters
// (3), and 16-bit positions that a caller may replace by floats (4).
extern const char* kTestCube;
// Materials only: multi-pass track materials naming 3, 3, 2, 1 and 0
// textures, "MP_SBT" with 2, "MP_LBT" with 3, and a common one.
extern const char* kTrackMaterials;

// The viewport index VptParmGetVpt answers.
extern s32 g_TestVpt;

struct BoundModel {
    mkmodel::Bytes bytes;
    TMModel_T model{};
    TMTexLib_t lib{};
    TMMaterialList_t list{};
    const TMGeom_T* Batch(u32 i) const { return model.pGeometry->pGeom.Get<TMGeom_T>() + i; }
    TMMaterial_t* Material(s32 i) const { return TMMaterialListGetMaterial(&list, i); }
    const TMChannel_T* Channel(u32 i) const { return model.pGeometry->pChannels.Get<TMChannel_T>() + i; }
};

class RenderTest : public GXTest {
  protected:
    void SetUp() override;
    void TearDown() override;
    // Relocates and binds a model text, loads its textures, builds its
    // materials and binds model and list to the renderer.
    BoundModel* Load(const std::string& text);
    std::vector<BoundModel*> models;
};

inline const GXHostState& GX() {
    return *GXHostGetState();
}
