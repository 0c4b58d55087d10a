// The host facade and the runtime's callbacks. Adapt::Init fills the
// callback table, starts the runtime with the game's sizes and registers
// "Msg"; every callback reaches the host through Adapt::s_pInstance.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "Adapt/Adapt.h"
#include "Adapt/AdaptControls.h"
#include "Adapt/AdaptMessage.h"
#include "Adapt/AdaptRenderUnit.h"
#include "GLib.h"
#include "Kyt/KytLoader.h"
#include "Kyt/KytValue.h"
#include "Maths.h"
#include "Mem.h"
#include "UIGraphics.h"
#include "gx.h"
#include "os.h"

// Builds and tears down the state behind the movie runtime and answers the runtime's requests. The
// callbacks are plain functions without a host argument, so they find their state through Opaque
// and Interface, and most offer a request to the game before falling back on the host's own
// handling. A movie's data reaches the runtime through _KytCallbackLoadAnimation and
// CompleteLoadAnimation, which passes an AdaptAnimation along as the handle that later asset
// requests bring back. Init must come before loading or drawing. Exit shuts the runtime down while
// the host still exists, since the freeing callbacks need it.
Adapt* Adapt::s_pInstance = nullptr;
AdaptRenderChainC AdaptOpaque::s_RenderChain;

namespace {

constexpr char kFontFile[] = "FONTS.DAT";
constexpr char kFmvLibraryFile[] = "UIMOVIES.DAT";

void (*s_pfnDebugHook)(const char*) = nullptr;
UIGLibraryInfo_t* s_pFmvSet = nullptr;

// Null before Init, after Exit and also while the AdaptOpaque constructor runs, because Init
// stores the pointer after the constructor returns. Callers must check the result.
AdaptOpaque* Opaque() {
    return Adapt::s_pInstance ? Adapt::s_pInstance->GetOpaque() : nullptr;
}
AdaptInterface* Interface() {
    AdaptOpaque* o = Opaque();
    return o ? o->m_pInterface : nullptr;
}

// Camera and viewport both take their ratio from here, so that the two agree.
f32 Aspect(const AdaptInterface* pInterface) {
    return pInterface->m_bWidescreen ? 1.7791667f : 1.3333334f;
}

// Movies the project does not hold are printed once each.
void PrintMissingOnce(const char* szName) {
    // A ring of 16 names. The 17th lands at 16 % 16 = slot 0 and pushes out the oldest, which
    // would be printed again if it came back. Names are compared by their first 63 characters.
    static char s_aSeen[16][64];
    static u32 s_uSeen = 0;
    for (u32 i = 0; i < s_uSeen && i < 16; ++i)
        if (std::strncmp(s_aSeen[i], szName, 63) == 0) return;
    std::printf("Adapt: movie %s is not in the project\n", szName);
    const size_t n = strnlen(szName, 63);
    std::memcpy(s_aSeen[s_uSeen % 16], szName, n);
    s_aSeen[s_uSeen % 16][n] = 0;
    ++s_uSeen;
}

// ---------------------------------------------------------------------------
// Callbacks

void* _KytCallbackMemAlloc(u32 nSize) {
    return MemAllocMem(nSize, 0, 0);
}
void _KytCallbackMemFree(void* p) {
    MemFree(p);
}
void _KytCallbackAssertFail(const char*, const char*, u32) {}
void _KytCallbackSetBackgroundColour(u32 nColour) {
    // The colour comes as alpha, red, green, blue from the top byte: 0x80FF4020 gives red 0xFF,
    // green 0x40, blue 0x20, alpha 0x80. The second argument below is the greatest 24-bit depth,
    // so the cleared depth is the farthest.
    const GXColor c = {u8(nColour >> 16), u8(nColour >> 8), u8(nColour), u8(nColour >> 24)};
    GXSetCopyClear(c, 0xFFFFFF);
}
void _KytCallbackDebugPrint(const char* szFormat, ...) {
    // Leaving before the formatting keeps traces cheap when nobody listens. With a hook, text past
    // 511 characters is cut off.
    if (!s_pfnDebugHook) return;
    char buf[512];
    va_list ap;
    va_start(ap, szFormat);
    std::vsnprintf(buf, sizeof buf, szFormat, ap);
    va_end(ap);
    s_pfnDebugHook(buf);
}
void _KytCallbackDebugAddSavedInput(KytSavedInputRecord*, int) {}
void _KytCallbackDebugSetScreenGrabPending(const char*) {}

void _KytCallbackLoadAnimation(const char* szBaseName, KytSharedPtr<KytFile> file) {
    AdaptInterface* i = Interface();
    // If the game takes the movie, nothing is completed here; the game can finish the job later by
    // calling CompleteLoadAnimation with the same file.
    if (i && i->OnLoadAnimation(szBaseName, file)) return;
    Adapt::s_pInstance->CompleteLoadAnimation(szBaseName, file);
}

void _KytCallbackFreeAnimation(void* pUserHandle) {
    auto* a = static_cast<AdaptAnimation*>(pUserHandle);
    if (!a) return;
    // The game is told first, because the name and the user data it receives live in the record
    // destroyed below.
    if (AdaptInterface* i = Interface()) i->OnUnloadMemoryAnimation(a->m_strBaseName, a->m_pUserData);
    // The record was built with placement new in a MemAllocMem block, so it takes an explicit
    // destructor call and MemFree; delete would not match.
    a->~AdaptAnimation();
    MemFree(a);
}

void _KytCallbackFreeConstantTable(void* pConstTable) {
    // The runtime passes just the table's address, so its owner is found through the loading
    // animation, which is set solely during KytCompleteAnimationAsyncLoad. A request at another
    // time, or for another table, is ignored.
    AdaptOpaque* o = Opaque();
    AdaptAnimation* a = o ? o->GetLoadingAnimation() : nullptr;
    if (a && pConstTable && a->GetConstData() == pConstTable) a->FreeConstData();
}

void _KytCallbackCommand(const char* szCommand, const char* szParams) {
    // The controls come first, so a command named like one of them does not reach the game. They
    // get an empty text for null parameters, while the game gets the pointer as it came and must
    // expect null.
    if (AdaptFmv::IsTypeOf(szCommand))
        AdaptFmv::GetInstance()->ProcessAction(szParams ? szParams : "");
    else if (AdaptSwappableC::IsTypeOf(szCommand))
        AdaptSwappableC::GetInstance()->ProcessAction(szParams ? szParams : "");
    else if (AdaptInterface* i = Interface())
        i->SendCommand(szCommand, szParams);
}

KytValue* _KytCallbackLoadVariables(const char* szCommand) {
    AdaptInterface* i = Interface();
    KytValue* v = i ? i->LoadVariables(szCommand) : nullptr;
    // The runtime gets an undefined value in place of a null pointer, so the game may return null
    // for a request it does not know.
    return v ? v : KytValueFactory::CreateUndefined();
}
KytValue* _KytCallbackLoadVariablesNULL() {
    return KytValueFactory::CreateUndefined();
}

void _KytCallbackSetExternVariable(const char* szVar, const char* szValue) {
    // Each control returns true for a name it owns. The game sees what both have declined, in the
    // same order as in _KytCallbackGetExternVariable.
    if (AdaptFmv::GetInstance()->SetExternVariable(szVar, szValue)) return;
    if (AdaptSwappableC::GetInstance()->SetExternVariable(szVar, szValue)) return;
    if (AdaptInterface* i = Interface()) i->SetExternVariable(szVar, szValue);
}

KytValue* _KytCallbackGetExternVariable(const char* szVar) {
    KytValue* v = AdaptFmv::GetInstance()->GetExternVariable(szVar);
    if (!v) v = AdaptSwappableC::GetInstance()->GetExternVariable(szVar);
    if (!v)
        if (AdaptInterface* i = Interface()) v = i->GetExternVariable(szVar);
    return v ? v : KytValueFactory::CreateUndefined();
}

void* _KytCallbackAllocateString(KytAllocateStringParameters* pParameters) {
    AdaptOpaque* o = Opaque();
    // Taken from the runtime's non-GC pool with its size saved beside it, which is why
    // _KytCallbackDeallocateString can ignore the size it is given.
    void* block = o ? KytNonGCAllocSaveSize(u32(sizeof(AdaptString))) : nullptr;
    if (!block) return nullptr;
    return new (block) AdaptString(o->m_fonts, pParameters);
}

void _KytCallbackDeallocateString(void* asset, u32) {
    auto* s = static_cast<AdaptString*>(asset);
    if (!s) return;
    s->~AdaptString();
    KytNonGCFreeSavedSize(s);
}

void _KytCallbackDrawString(void* string, KytMaskRenderOperation eMaskOperation) {
    AdaptOpaque* o = Opaque();
    // Text is drawn in normal passes and left out of masks: with another mask operation it neither
    // draws nor shapes the mask.
    if (!string || !o || eMaskOperation != KytMaskRender_None) return;
    KytMath::ClipTransform_t* t = KytMath::ClipStackTop();
    AdaptRenderUnit::LoadScreenMatrix(t);
    static_cast<AdaptString*>(string)->Draw(o->m_fonts, t);
}

void* _KytCallbackLoadSound(void* userData, int nID, const char* szName) {
    void* handle = nullptr;
    AdaptInterface* i = Interface();
    // The handle may be an object of the game's own type. Freeing and starting therefore ask the
    // game first as well, before the pointer is treated as an AdaptSound.
    if (i && i->OnLoadSound(nID, szName, &handle)) return handle;
    auto* a = static_cast<AdaptAnimation*>(userData);
    return a && a->HasAsset(nID, ASSET_TYPE_SOUND) ? a->LoadAsset(nID, nullptr, nullptr) : nullptr;
}

void _KytCallbackFreeSound(void* sound) {
    AdaptInterface* i = Interface();
    if (i && i->OnFreeSound(sound)) return;
    // A handle that came from OnLoadSound must be claimed by OnFreeSound, or it would be deleted
    // here as an AdaptSound.
    delete static_cast<AdaptSound*>(sound);
}

void _KytCallbackStartSound(void* sound, const char* szName) {
    AdaptInterface* i = Interface();
    if (i && i->OnStartSound(sound, szName)) return;
    if (sound) static_cast<AdaptSound*>(sound)->Play();
}

void _KytCallbackStartSoundStream(void*, int) {}

void* _KytCallbackLoadTexture(void* userData, int nID) {
    auto* a = static_cast<AdaptAnimation*>(userData);
    // The table is checked before the game is asked, so the game can replace the data of a texture
    // the movie lists but cannot add one under a new id.
    if (!a || !a->HasAsset(nID, ASSET_TYPE_TEXTURE)) return nullptr;
    void* data = nullptr;
    void* user = nullptr;
    AdaptInterface* i = Interface();
    if (i && i->OnLoadTexture(a->m_strBaseName, nID, &data, &user)) return a->LoadAsset(nID, data, user);
    // The result leaves as a void pointer to AdaptAsset and is later cast straight to
    // AdaptTexture. This relies on AdaptAsset being the first base, at the same address; a base
    // class put in front of it would break the casts.
    return a->LoadAsset(nID, nullptr, nullptr);
}

void _KytCallbackFreeTexture(void* texture) {
    auto* t = static_cast<AdaptTexture*>(texture);
    if (!t) return;
    // The user pointer is the sole sign that the game supplied the data. A game that wants to hear
    // of the release must return one that is not null from OnLoadTexture.
    if (t->m_pUserData)
        if (AdaptInterface* i = Interface()) i->OnUnloadMemoryTexture(t->m_pUserData);
    delete t;
}

void _KytCallbackBindTexture(void* userData, int nID, void* texture) {
    if (auto* a = static_cast<AdaptAnimation*>(userData))
        a->BindTexture(static_cast<AdaptTexture*>(texture), nID);
}

void* _KytCallbackLoadRenderingUnit(void* userData, int nID) {
    auto* a = static_cast<AdaptAnimation*>(userData);
    return a && a->HasAsset(nID, ASSET_TYPE_RENDER_UNIT) ? a->LoadAsset(nID, nullptr, nullptr) : nullptr;
}

void _KytCallbackFreeRenderingUnit(void* renderingUnit) {
    delete static_cast<AdaptRenderUnit*>(renderingUnit);
}

void _KytCallbackSetVertexMatrix(KytMatrix* pMatrix) {
    AdaptOpaque* o = Opaque();
    if (!o || !pMatrix) return;
    f32* m = o->m_matVertex.m;
    // Stores the 2D affine in rows of four: x' = a*x + c*y + tx and y' = b*x + d*y + ty. The
    // entries not written here keep the unit matrix values from the constructor.
    m[0] = pMatrix->a;
    m[1] = pMatrix->c;
    m[3] = pMatrix->tx;
    m[4] = pMatrix->b;
    m[5] = pMatrix->d;
    m[7] = pMatrix->ty;
}

// Ignored, since colour multiply and add are read from the transform on top of the clip stack when
// something is drawn.
void _KytCallbackSetColourTransform(KytCXForm*) {}

void _KytCallbackDrawRenderingUnit(void* renderingUnit, KytMaskRenderOperation eMaskOperation) {
    auto* u = static_cast<AdaptRenderUnit*>(renderingUnit);
    if (!u) return;
    // Every unit is passed the same neutral colour, multiply by 1 and add 0; what differs between
    // units is the clip transform.
    static const KytCXForm unused = {{1, 1, 1, 1}, {0, 0, 0, 0}};
    u->Draw(unused, eMaskOperation, KytMath::ClipStackTop());
}

void _KytCallbackCustomControlRender(const char* szType, const char* szTarget, void* renderingUnit,
                                     const char* szCustomProperties) {
    auto* u = static_cast<AdaptRenderUnit*>(renderingUnit);
    AdaptCustomRender::Enter();
    if (u) u->FlushMask();
    KytMath::ClipTransform_t* t = KytMath::ClipStackTop();
    AdaptRenderUnit::LoadScreenMatrix(t);
    // Neutral colours stand when the clip stack is empty; otherwise the clip's multiply and add
    // replace them.
    KytCXForm cx = {{1, 1, 1, 1}, {0, 0, 0, 0}};
    if (t) {
        std::memcpy(cx.scale, t->vColorMul4, sizeof cx.scale);
        std::memcpy(cx.translate, t->vColorAdd4, sizeof cx.translate);
    }
    if (AdaptFmv::IsTypeOf(szType)) {
        AdaptFmv::GetInstance()->CustomRender(cx, u, szType, szTarget, szCustomProperties);
    } else if (AdaptSwappableC::IsTypeOf(szType)) {
        AdaptSwappableC::GetInstance()->CustomRender(cx, u, szType, szTarget, szCustomProperties);
    } else if (AdaptInterface* i = Interface()) {
        // The bounds are in the unit's own coordinates, since the screen matrix is already loaded.
        // Without a unit the game gets an empty rectangle at 0, 0.
        const AdaptRenderUnitBounds b = u ? u->m_LocalBounds : AdaptRenderUnitBounds{0, 0, 0, 0};
        i->CustomRender(cx, szType, szTarget, szCustomProperties, b.m_fLeft, b.m_fTop, b.m_fRight,
                        b.m_fBottom);
    }
    AdaptCustomRender::Exit();
}

int _KytCallbackPointHitTest(float, float, void*) {
    return 0;
}

// The console calendar time; local time is universal time on this console.
// Headless, the time base follows the field clock, so runs stay deterministic.
void _KytCallbackGetRealTimeClock(KytSysClock* pClock, bool) {
    OSCalendarTime ct;
    OSTicksToCalendarTime(OSGetTime(), &ct);
    pClock->Second = ct.sec;
    pClock->Minute = ct.min;
    pClock->Hour = ct.hour;
    // Day is the day of the week and Date the day of the month.
    pClock->Day = ct.wday;
    pClock->Date = ct.mday;
    pClock->Month = ct.mon;
    pClock->Year = ct.year;
    // Rounds down: 987 milliseconds give 98 hundredths, so the result stays within 0 to 99.
    pClock->Hundredths = ct.msec / 10;
}

// Total and loaded size both answer 0, so a script cannot measure loading progress through them.
int _KytCallbackGetBytesTotal(const char*, KytGetBytesEnum) {
    return 0;
}
int _KytCallbackGetBytesLoaded(const char*, KytGetBytesEnum) {
    return 0;
}
float _KytCallbackGetStageHeight() {
    AdaptInterface* i = Interface();
    return i ? i->m_fStageHeight : 0.0f;
}
float _KytCallbackGetStageWidth() {
    AdaptInterface* i = Interface();
    return i ? i->m_fStageWidth : 0.0f;
}

} // namespace

void AdaptSetDebugPrintHook(void (*pfnHook)(const char*)) {
    s_pfnDebugHook = pfnHook;
}

UIGLibraryInfo_t* AdaptGetFmvLibrarySet() {
    return s_pFmvSet;
}

void _VptCallback(void*) {
    AdaptOpaque* o = Opaque();
    // The same flag holds back Process, so an inactive host neither advances nor draws.
    if (o && o->m_bActive) KytRender();
}

// ---------------------------------------------------------------------------
// Host state

AdaptOpaque::AdaptOpaque(AdaptInterface* pInterface, VptCallbackFunc_t pfnCallback)
    : m_pInterface(pInterface), m_pFnViewportCallback(pfnCallback), m_colorTrans{{1, 1, 1, 1}, {0, 0, 0, 0}} {
    MatMakeUnitMatrix(&m_matVertex);
    for (AdaptAnalogStickPos& s : m_aAnalogSticks)
        s = {0.0f, 0.0f};
    // The viewport comes first because the camera and the draw callback are attached to it. Either
    // object may fail to open, and the steps that need it are then skipped.
    InitViewport();
    m_pMainCam = CamCreate(pInterface->m_uCamType, nullptr);
    if (m_pMainCam) {
        auto* free = reinterpret_cast<CamFreeFloat_t*>(m_pMainCam);
        CamFreeSetAngle(free, 0x800000, 0, 0);
        // Centres the camera on the stage, at 427, 240 for the default 854 by 480. The distance
        // uses a fixed 240 and not half the stage height, so another height moves the centre but
        // not the distance.
        CamFreeSetPos(free, pInterface->m_fStageWidth * 0.5f, pInterface->m_fStageHeight * 0.5f,
                      -(240.0f / MathTan(0x100000)));
        CamSetFieldOfView(m_pMainCam, 45.0f, Aspect(pInterface));
        CamSetZScale(m_pMainCam, 1.0f);
        if (m_pMainVpt) CamAddCameraToViewport(m_pMainVpt, m_pMainCam);
    }
    // The callback is in place before the host is finished, but _VptCallback finds no host until
    // Init has stored the pointer, so it cannot draw a half-built one.
    if (m_pMainVpt) VptSetCallback(m_pMainVpt, VPT_CALLBACK_POSTPROCESS, pfnCallback, 5);
    char name[32] = {};
    std::memcpy(name, kFontFile, sizeof kFontFile);
    pInterface->SetFontFile(name);
    // The game may rewrite the whole 32-byte buffer, so the last byte is set again to keep the
    // name terminated.
    name[31] = 0;
    m_fonts.Init(name);
    m_uMaxLibraries = pInterface->m_uMaxLibraries;
    m_pLibraries = m_uMaxLibraries ? new AdaptLibraryC[m_uMaxLibraries] : nullptr;
    // With a count of 0, GetLibrary gives null for every number, and no caller indexes a missing
    // array.
    if (!m_pLibraries) m_uMaxLibraries = 0;
    AdaptSwappableC::GetInstance()->Init(pInterface->m_uMaxSwappables, this);
    s_RenderChain.ChainCreate(pInterface->m_uRenderChainSize);
}

AdaptOpaque::~AdaptOpaque() {
    s_RenderChain.ChainDelete();
    delete[] m_pLibraries;
    m_pLibraries = nullptr;
    m_uMaxLibraries = 0;
    AdaptSwappableC::GetInstance()->Shutdown();
    m_fonts.Exit();
    // The callback goes before the objects it draws with, and the camera before the viewport it
    // was added to.
    if (m_pMainVpt) VptRemoveCallback(m_pMainVpt, m_pFnViewportCallback);
    if (m_pMainCam) CamDestroy(m_pMainCam);
    if (m_pMainVpt) VptClose(m_pMainVpt);
    // The member's destructor calls Close once more after this body, so Close has to bear a second
    // call.
    m_project.Close();
}

void AdaptOpaque::InitViewport() {
    VptViewportParms_t p;
    std::memset(&p, 0, sizeof p);
    p.Priority = 5;
    p.DrawRoutineIndex = 0;
    p.RenderRegionsDefined = 2;
    if (m_pInterface->m_bLetterbox) {
        p.Height = u16(GlibGetScreenLetterBoxHeight());
        p.Width = u16(GlibGetScreenLetterBoxWidth());
    } else {
        // The fixed size is 4:3 in pixels, 456 * 4 / 3 = 608. The widescreen flag leaves it alone
        // and changes just the aspect given to VptSetPerspective.
        p.Height = 456;
        p.Width = 608;
    }
    m_pMainVpt = VptOpen(&p);
    if (!m_pMainVpt) return;
    VptSetPerspective(m_pMainVpt, 45.0f, Aspect(m_pInterface), 300.0f, 750.0f);
    m_pMainVpt->Flags &= ~1u;
    VptSetEraseColor(m_pMainVpt, 0.0f, 0.0f, 0.0f);
}

AdaptLibraryC* AdaptOpaque::GetLibrary(u32 uNumber) {
    return uNumber < m_uMaxLibraries ? &m_pLibraries[uNumber] : nullptr;
}

// ---------------------------------------------------------------------------
// Facade

Adapt::Adapt() : m_pOpaque(nullptr) {
    // The object made last is the one the callbacks serve.
    s_pInstance = this;
}

Adapt::~Adapt() {
    // An older object that goes away leaves a newer one registered. The host state is not released
    // here but in Exit, which has to be called first.
    if (s_pInstance == this) s_pInstance = nullptr;
}

void Adapt::Init(AdaptInterface* pInterface) {
    // The video control plays from library set 1, which nothing else in the
    // game installs: made once and kept.
    if (!s_pFmvSet) {
        s_pFmvSet = UIGLibraryCreateSet(MEM_HEAP_HI, 1, 0, 1);
        if (s_pFmvSet) {
            // The set keeps this pointer and not a copy, so the name must be storage that lasts as
            // long as the program.
            s_pFmvSet->pEntries[0].Name.pFilename = kFmvLibraryFile;
            s_pFmvSet->pEntries[0].eType = UIGLIBRARY_FMV;
            UIGLibrarySetGlobal(UIGLIBRARY_GLOBAL_1, s_pFmvSet);
        }
    }
    // Built before the callback table is filled and the runtime started, so on a first Init the
    // constructor and what it calls cannot draw on the runtime's pools. Exit undoes it with the
    // matching destructor call and MemFree.
    void* block = MemAllocMem(u32(sizeof(AdaptOpaque)), 0, 0);
    m_pOpaque = block ? new (block) AdaptOpaque(pInterface, _VptCallback) : nullptr;

    KytUserFunctions& f = gKytFuncs;
    // Clearing first leaves a null, not an old pointer, in an entry that is not assigned below.
    std::memset(&f, 0, sizeof f);
    f.pfnMemAlloc = _KytCallbackMemAlloc;
    f.pfnMemFree = _KytCallbackMemFree;
    f.pfnAssertFail = _KytCallbackAssertFail;
    f.pfnSetBackgroundColour = _KytCallbackSetBackgroundColour;
    f.pfnDebugPrint = _KytCallbackDebugPrint;
    f.pfnDebugAddSavedInput = _KytCallbackDebugAddSavedInput;
    f.pfnDebugSetScreenGrabPending = _KytCallbackDebugSetScreenGrabPending;
    f.pfnLoadAnimation = _KytCallbackLoadAnimation;
    f.pfnFreeAnimation = _KytCallbackFreeAnimation;
    f.pfnFreeConstantTable = _KytCallbackFreeConstantTable;
    f.pfnCommand = _KytCallbackCommand;
    f.pfnLoadVariables = _KytCallbackLoadVariables;
    f.pfnLoadVariablesNULL = _KytCallbackLoadVariablesNULL;
    f.pfnSetExternVariable = _KytCallbackSetExternVariable;
    f.pfnGetExternVariable = _KytCallbackGetExternVariable;
    f.pfnAllocateString = _KytCallbackAllocateString;
    f.pfnDeallocateString = _KytCallbackDeallocateString;
    f.pfnDrawString = _KytCallbackDrawString;
    f.pfnLoadSound = _KytCallbackLoadSound;
    f.pfnFreeSound = _KytCallbackFreeSound;
    f.pfnStartSound = _KytCallbackStartSound;
    f.pfnStartSoundStream = _KytCallbackStartSoundStream;
    f.pfnLoadTexture = _KytCallbackLoadTexture;
    f.pfnFreeTexture = _KytCallbackFreeTexture;
    f.pfnBindTexture = _KytCallbackBindTexture;
    f.pfnLoadRenderingUnit = _KytCallbackLoadRenderingUnit;
    f.pfnFreeRenderingUnit = _KytCallbackFreeRenderingUnit;
    f.pfnSetVertexMatrix = _KytCallbackSetVertexMatrix;
    f.pfnSetColourTransform = _KytCallbackSetColourTransform;
    f.pfnDrawRenderingUnit = _KytCallbackDrawRenderingUnit;
    f.pfnCustomControlRender = _KytCallbackCustomControlRender;
    f.pfnPointHitTest = _KytCallbackPointHitTest;
    f.pfnGetRealTimeClock = _KytCallbackGetRealTimeClock;
    f.pfnGetBytesTotal = _KytCallbackGetBytesTotal;
    f.pfnGetBytesLoaded = _KytCallbackGetBytesLoaded;
    f.pfnGetStageHeight = _KytCallbackGetStageHeight;
    f.pfnGetStageWidth = _KytCallbackGetStageWidth;

    KytInitParmsT parms;
    parms.iButtonSetSize = pInterface->m_iButtonSetSize;
    parms.iInputSetSize = pInterface->m_iInputSetSize;
    parms.iListenerSetSize = pInterface->m_iListenerSetSize;
    parms.iActionPoolSize = pInterface->m_iActionPoolSize;
    parms.iMaxIntervalFunctions = pInterface->m_iMaxIntervalFunctions;
    parms.iMaxButtonInstances = pInterface->m_iMaxButtonInstances;
    parms.iMaxNewMovieClipsPerFrame = pInterface->m_iMaxNewMovieClipsPerFrame;
    parms.iMaxQueuedInputs = pInterface->m_iMaxQueuedInputs;
    parms.iStackSize = pInterface->m_iStackSize;
    parms.iCallStackDepth = pInterface->m_iCallStackDepth;
    parms.iDeferedVectorSize = pInterface->m_iDeferredVectorSize;
    parms.iStringPoolSize = pInterface->m_iStringPoolSize;
    parms.iZombieVectorSize = pInterface->m_iZombieVectorSize;
    parms.bPrintZombieDump = pInterface->m_bPrintZombieDump;
    // The table is complete by now, so the runtime can call the host from its first step. The
    // pools must exist before KytInitialize.
    KytAllocatorInitialize(pInterface->m_uGCMainPoolSize, pInterface->m_uGCOverflowPoolSize,
                           pInterface->m_uNonGCMainPoolSize, pInterface->m_uNonGCOverflowPoolSize);
    KytInitialize(&parms);
    gKytOptFlags |= 4;
    // The sense is inverted: the flag is added when the game does not allow OnEnterFrame.
    if (!pInterface->m_bAllowOnEnterFrame) gKytOptFlags |= 2;
    if (AdaptExtMessage* msg = new AdaptExtMessage()) KytRegisterExtension(msg);
}

void Adapt::Process(u32 uMilliseconds) {
    // Time that passes while the host is inactive is dropped and not made up later.
    if (m_pOpaque && m_pOpaque->m_bActive) KytUpdate(uMilliseconds);
}

void Adapt::Exit() {
    // The order matters. The runtime goes first, while its freeing callbacks can still reach the
    // host and the game; the host follows; the pools go last, so that blocks from AllocateMem can
    // still be returned while the host is torn down.
    KytShutdown(0);
    if (m_pOpaque) {
        m_pOpaque->~AdaptOpaque();
        MemFree(m_pOpaque);
        m_pOpaque = nullptr;
    }
    KytAllocatorShutdown();
}

void Adapt::AddUserInput(u32 uChannel, KytInputType eType, f32 fValue) {
    // The strength of the input is lost: 0.25 counts as pressed, 0 and negative values as
    // released. Channel 0 becomes controller 2, channel 1 controller 3.
    KytAddToInputQueue(eType, fValue > 0.0f ? KytInputState_Pressed : KytInputState_Released,
                       KytInputController(uChannel + 2));
}

void Adapt::LoadProject(const char* szName) {
    if (!m_pOpaque) return;
    // The old project is closed before the new one is read, so a failed Open leaves no project at
    // all.
    m_pOpaque->m_project.Close();
    m_pOpaque->m_project.Open(szName, 0);
}

void Adapt::ReleasePreloads() {
    if (m_pOpaque) m_pOpaque->m_project.ReleasePreloads();
}

namespace {
// The level a target names ("_level3" is 3), or -1 for another target.
s32 LevelOf(const char* szTarget) {
    // A bare "_level" with no number is refused, as is a null target.
    if (!szTarget || std::strncmp(szTarget, "_level", 6) != 0 || !szTarget[6]) return -1;
    s32 n = 0;
    for (const char* p = szTarget + 6; *p; ++p) {
        // Testing n before each further digit bounds it: at most 1000 * 10 + 9 = 10009 can result,
        // and one more digit is refused, so the sum cannot overflow. A trailing letter, as in
        // "_level3x", refuses the whole target.
        if (*p < '0' || *p > '9' || n > 1000) return -1;
        n = n * 10 + (*p - '0');
    }
    return n;
}
} // namespace

void Adapt::LoadAnimation(const char* szName, const char* szTarget) {
    const s32 level = LevelOf(szTarget);
    // Just levels 0 to 7 are remembered. A movie for another target is still loaded, but
    // LevelState reports nothing for it.
    if (level >= 0 && u32(level) < kLevels)
        std::snprintf(m_szLevelMovie[level], sizeof m_szLevelMovie[level], "%s", szName ? szName : "");
    KytLoadAnimation(szName, szTarget);
}

void Adapt::UnloadAnimation(const char* szTarget) {
    const s32 level = LevelOf(szTarget);
    // Forgetting the name makes LevelState report none at once, whatever the runtime still does
    // with the file.
    if (level >= 0 && u32(level) < kLevels) m_szLevelMovie[level][0] = 0;
    KytLoadAnimation("", szTarget);
}

AdaptLevelStateE Adapt::LevelState(u32 uLevel) const {
    if (uLevel >= kLevels || !m_szLevelMovie[uLevel][0] || !gpLoader) return ADAPT_LEVEL_NONE;
    // The state belongs to the file and is found by name, so two levels holding the same movie
    // report the same state.
    const KytSharedPtr<KytFile> f = gpLoader->findFile(ZoStringC(m_szLevelMovie[uLevel]));
    if (!f) return ADAPT_LEVEL_NONE;
    switch (f->mState) {
    case KytFile::Invalid:
        return ADAPT_LEVEL_REFUSED;
    case KytFile::WaitingForImports:
        return ADAPT_LEVEL_IMPORTING;
    case KytFile::Resolved:
        return ADAPT_LEVEL_LINKED;
    case KytFile::Zombie:
        return ADAPT_LEVEL_NONE;
    // Every state not named above counts as still loading, including one added to the runtime
    // later.
    default:
        return ADAPT_LEVEL_LOADING;
    }
}

void Adapt::CompleteLoadAnimation(const char* szName, KytSharedPtr<KytFile> file) {
    char name[256];
    name[255] = 0;
    AdaptInterface* i = GetInterface();
    // If the game declines, the requested name overwrites whatever the hook left in the buffer.
    // The last byte is set before and after, because the hook may fill all 256 bytes.
    if (!i || !i->OnOverrideAnimation(szName, name)) std::snprintf(name, sizeof name, "%s", szName);
    name[255] = 0;
    void* block = MemAllocMem(u32(sizeof(AdaptAnimation)), 0, 0);
    AdaptAnimation* a = block ? new (block) AdaptAnimation(name) : nullptr;
    if (!a) return;
    if (!a->GetMovieData()) {
        // Nothing would ever free a record the runtime never took.
        PrintMissingOnce(name);
        a->~AdaptAnimation();
        MemFree(a);
        return;
    }
    // Set just around the next call, so that _KytCallbackFreeConstantTable can tell whose table it
    // is asked to free.
    m_pOpaque->SetLoadingAnimation(a);
    // The last argument makes the record the runtime's handle: the asset callbacks get it back as
    // user data, and _KytCallbackFreeAnimation destroys it. From here on it must not be freed by
    // this method.
    KytCompleteAnimationAsyncLoad(file, a->GetMovieData(), a->GetMovieSize(), a->GetConstData(),
                                  a->GetConstSize(), a);
    m_pOpaque->SetLoadingAnimation(nullptr);
    // Gets the name that was loaded, which differs from the requested one after an override.
    if (i) i->OnLoadAnimationDone(name, file);
}

// The font still belongs to the host's table, so the caller must not free it or use it after Exit.
// On false, *pFont is left unchanged.
bool Adapt::BorrowFont(const char* szName, u16 uSize, PrFont_t** pFont) {
    u16 index = 0;
    if (!m_pOpaque || !m_pOpaque->m_fonts.FindFont(szName, uSize, &index)) return false;
    *pFont = m_pOpaque->m_fonts.GetFont(index);
    return true;
}

void* Adapt::AllocateMem(s32 iSize) {
    // Comes from the runtime's pool, so it works between Init and Exit, and the block must go back
    // through FreeMem and not MemFree. A negative size gives null instead of turning into a huge
    // unsigned one.
    return iSize >= 0 ? KytNonGCAllocSaveSize(u32(iSize)) : nullptr;
}

void Adapt::FreeMem(void* p) {
    if (p) KytNonGCFreeSavedSize(p);
}

AdaptInterface* Adapt::GetInterface() const {
    return m_pOpaque ? m_pOpaque->m_pInterface : nullptr;
}

AdaptProject* Adapt::GetInstanceProject() const {
    return m_pOpaque ? &m_pOpaque->m_project : nullptr;
}

VptViewportHdr_t* Adapt::GetViewport() const {
    return m_pOpaque ? m_pOpaque->m_pMainVpt : nullptr;
}

void Adapt::SetLibrary(u16 uNumber, const char* szName, AdaptLibraryTypeE eType) {
    AdaptLibraryC* lib = m_pOpaque ? m_pOpaque->GetLibrary(uNumber) : nullptr;
    // A number past the slots is ignored without a print: with 4 slots, 0 to 3 are set and 4 does
    // nothing.
    if (lib) lib->Set(uNumber, szName, eType);
}
