// Drawing set-up of interface textures: the shared texture and palette
// objects from a node, loaded for the host's draw.
#include "TMRender.h"
#include "Tex.h"
#include "UIGraphics.h"

GXTexObj LLUIGTexTexObj;
GXTexObj LLUIGTexTlutTexObj;
GXTlutObj LLUIGTexTlutObj;

void LLUIGSetClamp(GXTexWrapMode wrapS, GXTexWrapMode wrapT, UIGTexNode_t* node) {
    if (!node) return;
    const GlibTexture_t& t = node->LLTexNode.Texture;
    if (!t.pPaletteData || t.PalStorageType == GLIB_PALSTORAGETYPE_NONE) {
        GXInitTexObj(&LLUIGTexTexObj, t.pTexData, t.Width, t.Height, u32(t.TexStorageType), wrapS, wrapT,
                     GX_FALSE);
        GXInitTexObjLOD(&LLUIGTexTexObj, GX_LINEAR, GX_LINEAR, 0, 0, 0, GX_FALSE, GX_FALSE, GX_ANISO_1);
    } else if (t.PalStorageType != GLIB_PALSTORAGETYPE_32BIT) {
        GXInitTexObjCI(&LLUIGTexTexObj, t.pTexData, t.Width, t.Height, u32(t.TexStorageType), wrapS, wrapT,
                       GX_FALSE, GX_TLUT15);
        GXInitTexObjLOD(&LLUIGTexTexObj, GX_LINEAR, GX_LINEAR, 0, 0, 0, GX_FALSE, GX_FALSE, GX_ANISO_1);
        GXInitTlutObj(&LLUIGTexTlutObj, t.pPaletteData, GXTlutFmt(t.PalStorageType),
                      t.TexStorageType == GLIB_TEXSTORAGETYPE_C8 ? 256 : 16);
    } else {
        // 32-bit palettes: the indices are read as an intensity-alpha
        // texture and looked up in the palette held as a 16 x 16 RGBA8 texture.
        GXInitTexObj(&LLUIGTexTexObj, t.pTexData, t.Width, t.Height, GX_TF_IA4, wrapS, wrapT, GX_FALSE);
        GXInitTexObjLOD(&LLUIGTexTexObj, GX_NEAR, GX_NEAR, 0, 0, 0, GX_FALSE, GX_FALSE, GX_ANISO_1);
        GXInitTexObj(&LLUIGTexTlutTexObj, t.pPaletteData, 16, 16, GX_TF_RGBA8, GX_CLAMP, GX_CLAMP, GX_FALSE);
        GXInitTexObjLOD(&LLUIGTexTlutTexObj, GX_NEAR, GX_NEAR, 0, 0, 0, GX_FALSE, GX_FALSE, GX_ANISO_1);
    }
}

// Programs the graphics processor directly: the renderer's caches are
// emptied first so the next model drawn sends its state again.
s32 LLUIGTexNodeRegisterObj(UIGTexNode_t* node) {
    TMRenderBindMaterial(nullptr);
    TMRenderBindModel(nullptr);
    s32 indirect = 0;
    if (node && node->LLTexNode.Texture.pPaletteData &&
        node->LLTexNode.Texture.PalStorageType == GLIB_PALSTORAGETYPE_32BIT) {
        GXLoadTexObj(&LLUIGTexTlutTexObj, GX_TEXMAP1);
        GXSetNumIndStages(1);
        GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP1, GX_COLOR_NULL);
        GXSetIndTexOrder(GX_INDTEXSTAGE0, GX_TEXCOORD0, GX_TEXMAP0);
        // The coordinate serves both maps: it reads the index texture in its
        // own texels, not the palette's.
        const GlibTexture_t& t = node->LLTexNode.Texture;
        GXSetTexCoordScaleManually(GX_TEXCOORD0, GX_TRUE, t.Width, t.Height);
        const f32 m[2][3] = {{1.0f / 1024.0f, 0, 0}, {0, 1.0f / 1024.0f, 0}};
        GXSetIndTexMtx(GX_ITM_0, m, 10);
        GXSetTevIndirect(GX_TEVSTAGE0, GX_INDTEXSTAGE0, GX_ITF_4, GX_ITB_NONE, GX_ITM_0, GX_ITW_0, GX_ITW_0,
                         GX_FALSE, GX_FALSE, 0);
        indirect = 1;
    } else if (node && node->LLTexNode.Texture.pPaletteData &&
               node->LLTexNode.Texture.PalStorageType != GLIB_PALSTORAGETYPE_NONE) {
        GXLoadTlut(&LLUIGTexTlutObj, GX_TLUT15);
    }
    GXLoadTexObj(&LLUIGTexTexObj, GX_TEXMAP0);
    return indirect;
}
