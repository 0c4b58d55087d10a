// The game's host interface: the runtime's sizes for each interface mode, the
// extern variables the menus read, the heads-up movie chosen for the screen
// and player count; movie sounds, commands and messages have no effect.
#pragma once

#include "Adapt/AdaptInterface.h"
#include "interface/flash.h"

class AdaptTORVIK : public AdaptInterface {
  public:
    explicit AdaptTORVIK(FlashModeE eMode);

    void SendMessage(u32 uMessageID, const AdaptMessage& params, AdaptMessage* pReturns) override;
    KytValue* GetExternVariable(const char* szName) override;
    void SetExternVariable(const char* szName, const char* szValue) override;
    void SendCommand(const char* szCommand, const char* szParams) override;
    KytValue* LoadVariables(const char* szCommand) override;
    void CustomRender(const KytCXForm& cx, const char* szType, const char* szTarget, const char* szProperties,
                      f32 fLeft, f32 fTop, f32 fRight, f32 fBottom) override;
    bool OnLoadAnimation(const char* szName, KytSharedPtr<KytFile> file) override;
    bool OnOverrideAnimation(const char* szName, char* szNewName) override;
    bool OnLoadSound(s32 iID, const char* szName, void** pHandle) override;
    bool OnFreeSound(void* pHandle) override;
    bool OnStartSound(void* pHandle, const char* szName) override;
    void OnLibraryTextureLoaded(u32 uLibrary, u16 uItem, TMTexture_t* pTexture, TMClut_t* pClut) override;
    void ActiveFrontEndGamma(bool bActive);

    FlashModeE m_eMode;
    u32 m_timeLastPlayedLeftRight;
    u32 m_timeLastPlayedUpDown;

    static constexpr u32 kExternBufferSize = 255;
    static char m_aExternBuffer[kExternBufferSize];
};
