// The contract between the movie runtime's host and the game: the sizes the
// host starts the runtime with, and what the host asks the game about extern
// variables, commands, movie names, sounds, textures and custom controls.
#pragma once

#include "Kyt/Kyt.h"
#include "Kyt/KytLoader.h"
#include "Kyt/KytRenderingContext.h"
#include "types.h"

class AdaptMessage;
struct TMTexture_t;
struct TMClut_t;

class AdaptInterface {
  public:
    AdaptInterface() = default;
    virtual ~AdaptInterface() = default;

    u8 m_uCamType = 0;
    u8 m_bWidescreen = 0;
    u8 m_bLetterbox = 0;
    f32 m_fStageWidth = 854.0f;
    f32 m_fStageHeight = 480.0f;
    u32 m_MainResHeapID = 0x40000000;
    u32 m_AuxResHeapID = 0x40000000;
    u32 m_uMaxLibraries = 0;
    u32 m_uMaxSwappables = 0;
    bool m_bAllowOnEnterFrame = true;
    s32 m_iButtonSetSize = 512;
    s32 m_iInputSetSize = 512;
    s32 m_iListenerSetSize = 64;
    s32 m_iActionPoolSize = 256;
    s32 m_iMaxIntervalFunctions = 64;
    s32 m_iMaxButtonInstances = 256;
    s32 m_iMaxNewMovieClipsPerFrame = 384;
    s32 m_iMaxQueuedInputs = 64;
    s32 m_iStackSize = 384;
    s32 m_iCallStackDepth = 32;
    s32 m_iDeferredVectorSize = 1024;
    s32 m_iStringPoolSize = 1024;
    s32 m_iZombieVectorSize = 8;
    bool m_bPrintZombieDump = false;
    u32 m_uRenderChainSize = 1024;
    u32 m_uGCMainPoolSize = 0x10000;
    u32 m_uGCOverflowPoolSize = 0x4000;
    u32 m_uNonGCMainPoolSize = 0x10000;
    u32 m_uNonGCOverflowPoolSize = 0x4000;

    virtual void SendMessage(u32 uMessageID, const AdaptMessage& params, AdaptMessage* pReturns) = 0;
    // Null for a name the game does not answer.
    virtual KytValue* GetExternVariable(const char* szName) = 0;
    virtual void SetExternVariable(const char* szName, const char* szValue) = 0;
    virtual void SendCommand(const char* szCommand, const char* szParams) = 0;
    virtual KytValue* LoadVariables(const char* szCommand) = 0;
    virtual void CustomRender(const KytCXForm& cx, const char* szType, const char* szTarget,
                              const char* szProperties, f32 fLeft, f32 fTop, f32 fRight, f32 fBottom) = 0;
    // True: the game loads the movie itself.
    virtual bool OnLoadAnimation(const char*, KytSharedPtr<KytFile>) { return false; }
    virtual void OnUnloadMemoryAnimation(const char*, void*) {}
    // True: use the data given.
    virtual bool OnLoadTexture(const char*, s32, void**, void**) { return false; }
    virtual void OnUnloadMemoryTexture(void*) {}
    // True: load the name written into szNewName (256 bytes) instead.
    virtual bool OnOverrideAnimation(const char*, char*) { return false; }
    virtual void OnLoadAnimationDone(const char*, KytSharedPtr<KytFile>) {}
    virtual bool OnLoadSound(s32, const char*, void**) { return false; }
    virtual bool OnFreeSound(void*) { return false; }
    virtual bool OnStartSound(void*, const char*) { return false; }
    // The font file's name, 32 bytes, may be rewritten.
    virtual void SetFontFile(char*) {}
    virtual void OnLibraryTextureLoaded(u32, u16, TMTexture_t*, TMClut_t*) {}
};
