// Textures on the console: a texture-material resource loaded as a one-texture
// library, bound through the model renderer's texture slots.
#include <cstring>

#include "Adapt/Adapt.h"
#include "Adapt/AdaptControls.h"
#include "os.h"

AdaptTextureConsole::AdaptTextureConsole(s32 iID, void* pData, u32 uSize, void* pUserData)
    : AdaptTexture(iID, pUserData) {
    m_pTexLib = static_cast<TMTexLib_t*>(Adapt::AllocateMem(s32(sizeof(TMTexLib_t))));
    if (!m_pTexLib) return;
    TMTexLibLoad(m_pTexLib, static_cast<TexMatTypeHdr_t*>(pData), uSize);
    if (m_pTexLib->nTextures <= 0) return;
    // The library's texture is the one of the empty name; a resource whose
    // material is named gives its first.
    const char* name = "";
    m_pTexture = TMTexLibGetTexture(m_pTexLib, name);
    if (!m_pTexture && m_pTexLib->nTexNodes > 0 && m_pTexLib->pTexNodes[0].pName) {
        name = m_pTexLib->pTexNodes[0].pName;
        m_pTexture = TMTexLibGetTexture(m_pTexLib, name);
    }
    m_pClut = m_pTexture ? TMTexLibGetClut(m_pTexLib, name, 0) : nullptr;
    if (!m_pTexture) return;
    TMTextureSetWrap(m_pTexture, GX_CLAMP, GX_CLAMP);
    DCFlushRange(const_cast<void*>(GXGetTexObjData(&m_pTexture->TexObj)), m_pTexture->uDataSize);
}

AdaptTextureConsole::~AdaptTextureConsole() {
    if (!m_pTexLib) return;
    TMTexLibUnload(m_pTexLib);
    std::memset(m_pTexLib, 0, sizeof *m_pTexLib);
    Adapt::FreeMem(m_pTexLib);
}

void AdaptTextureConsole::BindTexture() {
    m_bUploaded = 1;
}

void AdaptTextureConsole::FinishLibraryLoad(u32 uLibrary, u16 uItem) {
    if (Adapt* a = Adapt::s_pInstance; a && a->GetInterface())
        a->GetInterface()->OnLibraryTextureLoaded(uLibrary, uItem, m_pTexture, m_pClut);
}

void AdaptTextureConsole::Bind(bool bWrap) {
    if (!m_pTexture) return;
    TMTextureSetWrap(m_pTexture, bWrap ? GX_REPEAT : GX_CLAMP, bWrap ? GX_REPEAT : GX_CLAMP);
    TMRenderBindTexture(0, m_pTexture, m_pClut);
}
