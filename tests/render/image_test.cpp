// Every shader drawn headless on a writer-made cube, the centre pixel
// checked against what the host's combiner definitions give for the inputs
// chosen here; and golden images (golden.h).
#include "Char.h"
#include "Matrix.h"
#include "rendertest.h"

#include "golden.h"
#include "texel.h"

#include <cstring>
#include <string>

namespace {

// Inputs: texture T, environment texture E, vertex colour V; lights 0 to 2
// white, straight in front of the face, so a lit channel of white material
// and black ambient is white; specular terms are 0.
constexpr u8 T[3] = {0xc0, 0x40, 0x20};
constexpr u8 E[3] = {0x40, 0xc0, 0x80};
constexpr u8 V[3] = {0x00, 0xff, 0xff};

// The host combiner: lerp with c = 255 counted as 256, rounded.
s32 Lerp(s32 a, s32 b, s32 c) {
    const s32 w = c == 255 ? 256 : c;
    return (a * (256 - w) + b * w + 128) >> 8;
}
s32 Clamp(s32 v) {
    return v < 0 ? 0 : v > 255 ? 255 : v;
}

struct Expect {
    const char* shader;
    const char* textures; // material's texture names
    u8 rgb[3];
};

const char* kFlatTextures = "material tex\ntexture RGBA8 4 4\ntexels fill 0xc04020ff\n"
                            "material env\ntexture RGBA8 4 4\ntexels fill 0x40c080ff\n";

// An RGBA8 texture of w x h texels from fn as a model text's lines.
std::string TextureLines(const char* name, u32 w, u32 h, u32 (*fn)(u32, u32)) {
    std::vector<u32> px(w * h);
    for (u32 y = 0; y < h; y++)
        for (u32 x = 0; x < w; x++)
            px[y * w + x] = fn(x, y);
    std::vector<u8> img(TexelLevelSize(GX_TF_RGBA8, w, h));
    TexelEncode(GX_TF_RGBA8, px.data(), w, h, img.data(), u32(img.size()));
    static const char kHex[] = "0123456789abcdef";
    std::string hex;
    for (u8 b : img)
        hex += kHex[b >> 4], hex += kHex[b & 15];
    return std::string("material ") + name + "\ntexture RGBA8 " + std::to_string(w) + " " +
           std::to_string(h) + "\ntexels hex " + hex + "\n";
}

std::string ShaderModel(const std::vector<Expect>& rows, const std::string& textures = kFlatTextures) {
    std::string s = "model\nchunk Text\nmmap\n" + textures + "end\nchunk Matl\n";
    for (size_t i = 0; i < rows.size(); i++) {
        s += "material m" + std::to_string(i);
        if (rows[i].shader) s += std::string(" shader ") + rows[i].shader;
        if (rows[i].textures[0]) s += std::string(" textures ") + rows[i].textures;
        s += "\n";
    }
    s += "chunk Skel\n"
         "bone root 16 16 -0.5 -1 0 0 0 0\n"
         "bone mid 0 0 0 0 0 0 0 0\n"
         "bone tip 0 0 0 1 0 0 0 0\n"
         "chunk Clst\ncluster 0 0 4096\ncluster 1 0 4096\ncluster 2 1 4096\n"
         "chunk Geom\n"
         "channel attr 9 stride 12 cnt 1 type 4 desc 2 data f32 8 8 -0.75 24 8 -0.75 24 24 -0.75 8 24 -0.75\n"
         "channel attr 13 stride 8 cnt 1 type 4 desc 2 data f32 0 0 1 0 1 1 0 1\n"
         "channel attr 10 stride 12 cnt 0 type 4 desc 2 data f32 0 0 -1 0 0 -1 0 0 -1 0 0 -1\n"
         "channel attr 11 stride 4 cnt 1 type 5 desc 2 data hex 00ffffff00ffffff00ffffff00ffffff\n"
         "channel attr 9 stride 12 cnt 1 type 4 desc 2 data f32 -8 -8 -0.25 8 -8 -0.25 8 8 -0.25 -8 8 -0.25\n"
         "batch material 0 extent -1 channels 0 4\nquads 0 1 2 3\n"
         // Skinned: a quad centred on each cluster's origin, one corner per cluster.
         "batch material 0 extent -1 channels 4 1 flags 1\nmatrix 0 0\nmatrix 1 1\nmatrix 2 2\n"
         "quads 0/0 1/1 2/2 3/1\n";
    return s;
}

class Images : public RenderTest {
  protected:
    void SetUp() override {
        RenderTest::SetUp();
        GXSetPixelFmt(GX_PF_RGB8_Z24, GX_ZC_LINEAR);
        GXSetZMode(GX_FALSE, GX_ALWAYS, GX_FALSE);
        Mat_t view = {
            {1, 0, 0, 16, 0, 1, 0, 16, 0, 0, -1, 0, 0, 0, 0, 1}}; // light 1 of the track shaders ahead
        MatSetSlot(3, &view);
    }
    void Lights() {
        for (GXChannelID c : {GX_COLOR0A0, GX_COLOR1A1}) {
            GXSetChanAmbColor(c, GXColor{0, 0, 0, 0});
            GXSetChanMatColor(c, GXColor{255, 255, 255, 255});
        }
        for (u32 i = 0; i < 3; i++) {
            const GXLightID id = GXLightID(GX_LIGHT0 << i);
            GXLightObj l{};
            std::memset(&l, 0, sizeof(l));
            GXInitLightColor(&l, GXColor{255, 255, 255, 255});
            GXInitLightPos(&l, lightPos[i][0], lightPos[i][1], lightPos[i][2]);
            // A full specular term when asked: attenuation 1 whatever the angle.
            if (specular) GXInitLightAttn(&l, 1, 0, 0, 1, 0, 0);
            GXLoadLightObjImm(&l, id);
        }
        for (u32 k = 0; k < 4; k++)
            GXSetTevKColor(GXTevKColorID(k), GXColor{0, 0, 0, 0});
        GXSetNumTexGens(1);
        GXSetTexCoordGen(GX_TEXCOORD0, GX_TG_MTX2x4, GX_TG_TEX0, GX_IDENTITY);
        GXSetCopyClear(GXColor{0, 0, 0, 0}, 0xFFFFFF);
        GXCopyDisp(nullptr, GX_TRUE);
    }
    bool specular = false;
    f32 lightPos[3][3] = {{16, 16, -1000}, {16, 16, -1000}, {16, 16, -1000}};
    // Draws batch b with material i from the start of a frame.
    void Draw(BoundModel* m, u32 b, s32 i) {
        TMRenderBeginFrame();
        Lights();
        TMRenderBindModel(&m->model);
        TMRenderBindMaterialList(&m->list);
        TMXform(0, nullptr);
        SetMaterial(m, b, i);
        TMRenderGeomPtr(m->Batch(b));
    }
    // The batch's material index, written in the block.
    static void SetMaterial(BoundModel* m, u32 b, s32 i) {
        const size_t at = size_t(reinterpret_cast<const u8*>(m->Batch(b)) - m->bytes.data()) + 6;
        m->bytes[at] = u8(u16(i) >> 8);
        m->bytes[at + 1] = u8(i);
    }
    static std::vector<u8> Screen() {
        std::vector<u8> px(kW * kH * 3);
        for (u32 y = 0; y < kH; y++)
            for (u32 x = 0; x < kW; x++) {
                const GXColor c = Peek(x, y);
                u8* p = &px[(y * kW + x) * 3];
                p[0] = c.r, p[1] = c.g, p[2] = c.b;
            }
        return px;
    }
    void Golden(const std::string& name) {
        ExpectGolden(TORVIK_RENDER_GOLDEN_DIR, TORVIK_RENDER_OUT_DIR, name, Screen(), kW, kH);
    }
};

std::vector<Expect> Table() {
    const u8 W[3] = {255, 255, 255};
    auto mul = [](const u8* a, const u8* b, s32 scale, u8* out) {
        for (u32 i = 0; i < 3; i++)
            out[i] = u8(Clamp(Lerp(0, a[i], b[i]) * scale));
    };
    std::vector<Expect> t;
    auto row = [&](const char* s, const char* tex, const u8* rgb) {
        Expect e{s, tex, {rgb[0], rgb[1], rgb[2]}};
        t.push_back(e);
    };
    u8 tv[3], tv2[3], t2[3], grey[3], spec[3], decal[3];
    mul(T, V, 1, tv);  // texture x vertex colour
    mul(T, V, 2, tv2); // twice that
    mul(T, W, 2, t2);  // twice the texture lit white
    for (u32 i = 0; i < 3; i++) {
        grey[i] = u8(Clamp(Lerp(0, T[i], 127) * 2));     // the grey register of "1P_BT"
        spec[i] = u8(Lerp(0, 240, T[i]));                // the specular constant over the texture
        decal[i] = u8(Clamp(T[i] + Lerp(0, E[i], 128))); // texture plus half the environment
    }
    row(nullptr, "", W); // the null shader: the white material register
    row("stock/NULL", "", W);
    row("stock/Flat", "", W);
    row("stock/Replace", "tex", T);
    row("stock/OnePass", "tex", tv);
    row("stock/OnePassTX", "tex", tv);
    row("common/ComColorNL", "", V);
    row("common/ComOnePassNL", "tex", tv);
    row("common/OnePass2XModNL", "tex", tv2);
    row("common/ComOnePassL", "tex", t2);
    row("common/ComOnePassSL", "tex", t2);
    row("common/ComOnePassVSL", "tex", tv2);
    row("common/ComTVC", "tex", tv);
    row("car/CarUnivL", "tex", t2);
    row("car/CarTireL", "tex", t2);
    row("car/CarFEDecal3L", "tex", W); // the null shader's stage stays
    row("car/CarLowWinL", "tex", t2);
    row("car/CarWinL", "tex", t2);
    row("car/CarLowDecalL", "tex env", T);
    row("car/CarDecalL", "tex env", decal);
    row("trackshaders/FL_BT", "", W);
    row("trackshaders/FL_LBT", "", W);
    row("trackshaders/FL_VBT", "", V);
    row("trackshaders/1P_BT", "tex", grey);
    row("trackshaders/1P_LBT", "tex", T);
    row("trackshaders/1P_VBT", "tex", V); // worked out below
    row("trackshaders/MP_BT", "tex", T);
    row("trackshaders/MP_LBT", "tex", t2);
    row("trackshaders/MP_VBT", "tex", tv);
    row("trackshaders/MP_SBT", "tex", spec);
    row("trackshaders/MP_DBT", "tex", T);
    row("trackshaders/MP_DLBT", "tex", t2);
    row("trackshaders/MP_DVBT", "tex", tv);
    row("trackshaders/MP_DSBT", "tex", spec);
    row("trackshaders/MP_EBT", "tex env", T);
    // "1P_VBT": vertex colour lit by ambient 130 and light 1 of 10, both
    // grey; twice the texture times that.
    u8 v140[3];
    for (u32 i = 0; i < 3; i++)
        v140[i] = u8(V[i] * 140 / 255);
    for (u32 i = 0; i < 3; i++)
        t[25].rgb[i] = u8(Clamp(Lerp(0, T[i], v140[i]) * 2));
    return t;
}

TEST_F(Images, EveryShaderCentrePixel) {
    const std::vector<Expect> rows = Table();
    BoundModel* m = Load(ShaderModel(rows));
    ASSERT_NE(m->model.pGeometry, nullptr);
    for (size_t i = 0; i < rows.size(); i++) {
        SCOPED_TRACE(rows[i].shader ? rows[i].shader : "null shader");
        if (!rows[i].shader) {
            // A material of no shader path has the null shader.
            ASSERT_EQ(m->Material(s32(i))->pShader, TMShaderLibGetShader(nullptr));
        }
        Draw(m, 0, s32(i));
        const GXColor c = Peek(kW / 2, kH / 2);
        EXPECT_NEAR(c.r, rows[i].rgb[0], 1);
        EXPECT_NEAR(c.g, rows[i].rgb[1], 1);
        EXPECT_NEAR(c.b, rows[i].rgb[2], 1);
        const GXColor out = Peek(2, 2);
        EXPECT_EQ(out.r + out.g + out.b, 0) << "outside the cube";
    }
}

TEST_F(Images, SpecularWordZeroDrawsAsTheLitShader) {
    const std::vector<Expect> rows = {{"common/ComOnePassL", "tex", {}}, {"common/ComOnePassSL", "tex", {}}};
    BoundModel* m = Load(ShaderModel(rows));
    specular = true;
    m->Material(1)->ConstData[0] = 0; // no specular colour
    Draw(m, 0, 0);
    const std::vector<u8> lit = Screen();
    Draw(m, 0, 1);
    EXPECT_EQ(Screen(), lit);
    // The term is there: a specular colour adds to the lit texture.
    m->Material(1)->ConstData[0] = 0x20202000;
    TMRenderBindMaterial(nullptr);
    Draw(m, 0, 1);
    const GXColor c = Peek(kW / 2, kH / 2);
    EXPECT_EQ(c.b, lit[(kH / 2 * kW + kW / 2) * 3 + 2] + 0x20);
}

TEST_F(Images, Goldens) {
    const std::vector<Expect> rows = {{"common/ComOnePassL", "tex", {}},
                                      {"car/CarDecalL", "tex env", {}},
                                      {"trackshaders/MP_SBT", "tex env", {}},
                                      {"common/ComOnePassNL", "tex", {}}};
    BoundModel* m = Load(ShaderModel(rows));
    struct Case {
        const char* name;
        u32 batch;
        s32 material;
    };
    for (const Case& c :
         {Case{"ComOnePassL", 0, 0}, Case{"CarDecalL_envmap", 0, 1}, Case{"MP_SBT_2textures", 0, 2}}) {
        SCOPED_TRACE(c.name);
        Draw(m, c.batch, c.material);
        Golden(c.name);
    }
    // The 3-cluster model in a pose: each bone turned an eighth of a turn
    // about z, drawn through the skinning matrices.
    TMRenderBeginFrame();
    Lights();
    TMRenderBindModel(&m->model);
    TMRenderBindMaterialList(&m->list);
    TMClusterObj_t obj;
    TMClusterObjInitObj(&obj);
    TMClusterObjAllocMatrices(&obj, 3);
    const CharOrient3_t pose[3] = {{0, 0, 8192}, {0, 0, 8192}, {0, 0, 8192}};
    MatResetStack();
    TMClusterObjSynthesizeMatrices(&obj, m->model.pSkeleton, m->model.pClusterList, pose);
    TMRenderBindClusterObj(&obj);
    SetMaterial(m, 1, 3);
    TMRenderGeomPtr(m->Batch(1));
    Golden("skinned_pose");
}

// The decal shader on a detailed decal (cells, stripes and a border) over a
// patterned environment map, lit from the left and in front by close lights:
// texels must land where their coordinates say and the light must fall off
// across the face, as single-colour textures and head-on lights cannot show.
TEST_F(Images, SideLitDecalGolden) {
    const std::string textures =
        TextureLines("tex", 16, 16,
                     [](u32 x, u32 y) {
                         if (x == 0 || y == 0 || x == 15 || y == 15) return TexelPack(250, 250, 250, 255);
                         const bool cell = ((x / 4) + (y / 4)) & 1;
                         const u32 stripe = (y & 1) ? 40 : 0;
                         return cell ? TexelPack(220, 60 + stripe, 40, 255)
                                     : TexelPack(40, 90 + stripe, 220, 255);
                     }) +
        TextureLines("env", 8, 8, [](u32 x, u32 y) { return TexelPack(x * 32, y * 32, 128, 255); });
    BoundModel* m = Load(ShaderModel({{"car/CarDecalL", "tex env", {}}}, textures));
    // Lights 0 and 1 close on the left; light 2 (whose term greys the decal)
    // stays ahead.
    for (u32 i = 0; i < 2; i++)
        lightPos[i][0] = -8, lightPos[i][1] = 12, lightPos[i][2] = -12;
    Draw(m, 0, 0);
    Golden("CarDecalL_side_lit");
}

} // namespace
