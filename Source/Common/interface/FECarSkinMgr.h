// The front-end car skin manager: one slot per resource of the front-end car
// data file, shared with the resource system's asynchronous completions.
#pragma once

#include "System.h"
#include "types.h"

struct TexMatTypeHdr_t;

typedef void (*FECarSkinReadyFn)(u32, u16, TexMatTypeHdr_t*, void*);

struct SkinRequestT {
    FECarSkinReadyFn m_ReadyCallback;
    void* m_ReadyCallbackUserData;
    u16 m_ResId; // 0xFFFF none
};

struct SkinStateT {
    TexMatTypeHdr_t* m_pTexture;
    u16 m_uNextDoneLoading; // 0xFFFF none
    u8 m_uRefCount;
    u8 m_uState; // 0 free, 1 loading, 2 and 3 loaded
};

enum : u32 { FECARSKIN_NUM_SKINS = 404, FECARSKIN_NUM_REQUESTS = 4 };
enum : u8 { FECARSKIN_FREE = 0, FECARSKIN_LOADING = 1, FECARSKIN_LOADED = 2, FECARSKIN_SHOWN = 3 };
constexpr u16 FECARSKIN_NONE = 0xFFFF;

class FECarSkinMgrC {
  public:
    static void Create();
    static void Destroy();
    static FECarSkinMgrC* GetInstance() { return s_pInstance; }
    // Unloads every slot, waiting (outside the lock) for a load in flight.
    void UnloadSkins();

    SkinRequestT m_Request[FECARSKIN_NUM_REQUESTS];
    SkinStateT* m_pSkin;
    u16 m_uNotified[FECARSKIN_NUM_REQUESTS];
    u16 m_uDisplayed[FECARSKIN_NUM_REQUESTS];
    u16 m_uDoneLoadingList_Head;

    static FECarSkinMgrC* s_pInstance;
    static SysCriticalSection_t s_CritSection;
};
