// Render units: movie shapes triangulated off-line into chunks of styles,
// each a list of triangles in one colour or one bitmap fill; parsed once from
// big-endian, unaligned data and drawn normally or as a mask.
#pragma once

#include "Adapt/AdaptProject.h"
#include "Kyt/Kyt.h"
#include "Kyt/KytRenderingContext.h"
#include "Vector.h"
#include "types.h"

class AdaptTexture;

enum StyleType : u32 {
    STYLE_TYPE_TEXTURE_CLAMPED = 0,
    STYLE_TYPE_TEXTURE_WRAPPED = 1,
    STYLE_TYPE_SOLID = 2,
    STYLE_TYPE_LINE = 3
};

// Stored sizes of the render-unit data.
constexpr u32 kAdaptStyleHeaderSize = 44;
constexpr u32 kAdaptTriangleSize = 24;

struct AdaptRenderUnitBounds {
    f32 m_fLeft, m_fTop, m_fRight, m_fBottom;
};
struct AdaptRenderUnitColor {
    u8 m_uRed, m_uGreen, m_uBlue, m_uAlpha;
};

class AdaptRenderUnit : public AdaptAsset {
  public:
    typedef KytMath::ClipTransform_t ClipTransform_t;
    struct TriPoint {
        Vec2_t m_Pos;
        Vec2_t m_Uv;
    };
    struct Triangle {
        TriPoint m_aPoints[3];
    };
    struct Style {
        StyleType m_eType;
        f32 m_fLineWidth;
        u32 Color; // alpha, red, green, blue from the most significant byte
        s32 m_iTexID;
        AdaptTexture* m_pTexture;
        f32 m_fTexA, m_fTexB, m_fTexC, m_fTexD, m_fTexX, m_fTexY;
        u16 m_uNumTris;
        Triangle* m_pTris;
    };
    struct Chunk {
        u16 m_uNumStyles;
        Style* m_pStyles;
    };

    // Parses uSize bytes; bad data gives a unit with no chunks (printed).
    AdaptRenderUnit(s32 iID, const void* pData, u32 uSize);
    ~AdaptRenderUnit() override;
    bool IsValid() const { return m_bValid; }
    void BindTexture(AdaptTexture* pTexture, s32 iTexID);
    // False when the chunk or style does not exist (colour left unchanged).
    bool GetStyleColor(u16 uChunk, u16 uStyle, AdaptRenderUnitColor* pOut) const;
    void Draw(const KytCXForm& cx, KytMaskRenderOperation eOp, ClipTransform_t* pTransform);
    void FlushMask();

    virtual void OnDraw(ClipTransform_t* pTransform, u8 bMask) = 0;
    virtual void OnClearMask() = 0;
    virtual void SynthesizeTexCoord(Style* pStyle);

    // Loads the screen matrix: the camera slot times the clip's 2D affine
    // (null: the engine's current matrix is kept).
    static void LoadScreenMatrix(const ClipTransform_t* pTransform);
    // A colour (alpha, red, green, blue from the top) through a colour
    // multiply and add (channels alpha, red, green, blue): red, green, blue,
    // alpha out, each 0..255.
    static void TransformColor(u32 uColor, const f32 mul[4], const f32 add[4], u8 out[4]);

    u16 m_uNumChunks = 0;
    Chunk* m_pChunks = nullptr;
    AdaptRenderUnitBounds m_LocalBounds = {0, 0, 0, 0};

    static bool s_bMaskOn;
    static bool s_bMaskDrawn;

  private:
    void Free();
    bool m_bValid = true;
};

// The console drawing back end.
class AdaptRenderUnitConsole : public AdaptRenderUnit {
  public:
    using AdaptRenderUnit::AdaptRenderUnit;
    void OnDraw(ClipTransform_t* pTransform, u8 bMask) override;
    void OnClearMask() override;
    void DrawGeometry(ClipTransform_t* pTransform, u8 bMask);
    static void ConsoleSetColorState();
    static void ConsoleSetUseTexture(bool bUse);
};

// The host's render-chain buffer: reserved with the host, read by nothing.
class AdaptRenderChainC {
  public:
    ~AdaptRenderChainC() { ChainDelete(); }
    void ChainCreate(u32 uSize);
    void ChainDelete();
    void* m_pOpenHdr = nullptr;
    u8* m_pChainMaster = nullptr;
    u8* m_pChainWriter = nullptr;
    u8* m_pChainReader = nullptr;
    u32 m_uiChainSize = 0;
};
