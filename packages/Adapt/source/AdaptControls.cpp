// Sounds and the two custom controls. Node ids, vertex ids and library
// numbers come from scripts: values outside their ranges change nothing and
// read as undefined.
#include <cstdlib>
#include <cstring>

#include "Adapt/Adapt.h"
#include "Adapt/AdaptControls.h"
#include "Kyt/KytValue.h"
#include "Mem.h"
#include "Sound.h"
#include "UIGraphics.h"

namespace {

// Plays sounds from a bank and draws two script-driven controls: pictures taken from image
// libraries, and one video. Scripts reach the controls through strings, an action name or a
// variable name that starts with the control's prefix, and numbers arrive as text. For pictures,
// "init" claims a node, reading the ID hands its number to the script and deselects it, and
// writing the ID selects it again for the vertex and fade settings that follow. Drawing then finds
// the node by the ID in the property string. The video control has no nodes: its current and next
// item live in the single instance.
constexpr char kImage[] = "adaptImage";
constexpr char kFmv[] = "adaptFmv";

// The part of szName after szPrefix, or null when it does not begin so.
const char* After(const char* szName, const char* szPrefix) {
    // "adaptImageVtxId" with the prefix "adaptImage" gives "VtxId"; the bare prefix gives an empty
    // string, not null. The result points into szName and lives no longer than it does.
    const size_t n = std::strlen(szPrefix);
    return szName && std::strncmp(szName, szPrefix, n) == 0 ? szName + n : nullptr;
}

// Null until the Adapt instance and its opaque part exist, so callers test the result before they
// load, unload or fetch.
AdaptLibraryC* Library(u16 uNumber) {
    Adapt* a = Adapt::s_pInstance;
    return a && a->GetOpaque() ? a->GetOpaque()->GetLibrary(uNumber) : nullptr;
}

// The colour of a unit's first style through a multiply (scaled) and add.
void ControlColour(AdaptRenderUnit* pUnit, const KytCXForm& cx, f32 fAlphaScale, u8 out[4]) {
    // Opaque white stands if GetStyleColor leaves the colour untouched.
    AdaptRenderUnitColor c = {255, 255, 255, 255};
    pUnit->GetStyleColor(0, 0, &c);
    // Alpha goes in the top byte: alpha 255, red 16, green 32, blue 48 pack to 0xFF102030.
    const u32 packed = u32(c.m_uAlpha) << 24 | u32(c.m_uRed) << 16 | u32(c.m_uGreen) << 8 | c.m_uBlue;
    // Index 0 of the transform is alpha, so a fade touches that multiplier alone; the add terms
    // are passed on unfaded.
    const f32 mul[4] = {cx.scale[0] * fAlphaScale, cx.scale[1], cx.scale[2], cx.scale[3]};
    AdaptRenderUnit::TransformColor(packed, mul, cx.translate, out);
}

UIGLibraryInfo_t* FmvSet() {
    return AdaptGetFmvLibrarySet();
}

} // namespace

u32 AdaptRenderState::m_eCurrentConfig = 0;

// ---------------------------------------------------------------------------
// Sounds

AdaptSound::AdaptSound(void* pResFile, s32 iIndex) : AdaptAsset(ASSET_TYPE_SOUND, iIndex) {
    // The options are cleared before the early return, so they hold zeros when sound is disabled.
    std::memset(&m_PatchOpts, 0, sizeof m_PatchOpts);
    if (!SndEnabled()) return;
    SndFillPatchOpts(&m_PatchOpts);
    m_pSndBank = SndLoadBank(pResFile, iIndex, 0);
}

AdaptSound::~AdaptSound() {
    if (m_pSndBank) SndUnloadBank(m_pSndBank);
}

void AdaptSound::Play() {
    if (m_pSndBank) SndPlayPatch(m_pSndBank, 0, &m_PatchOpts);
}

// ---------------------------------------------------------------------------
// Swappable images

AdaptSwappableC AdaptSwappableC::s_Instance;

// Bit 0 of the vertex number gives u and bit 1 gives v, so vertex 2 starts at (0, 1). The whole
// texture is shown until a script changes a corner.
AdaptSwappableImageC::AdaptSwappableImageC() : m_UVs{{0, 0}, {1, 0}, {0, 1}, {1, 1}} {}

void AdaptSwappableImageC::SetU(u8 uVertex, f32 u) {
    if (uVertex < 4) m_UVs[uVertex].u = u;
}
void AdaptSwappableImageC::SetV(u8 uVertex, f32 v) {
    if (uVertex < 4) m_UVs[uVertex].v = v;
}

// Gives back the library reference taken in CustomRender. The ids must be reset afterwards: with
// them invalid, a second call or the next change of picture does not release the same item again.
void AdaptSwappableImageC::SetUnused() {
    m_bUsed = 0;
    if (m_uLibrary != ADAPTIMAGE_INVALID_RESOURCE && m_uItem != ADAPTIMAGE_INVALID_RESOURCE)
        if (AdaptLibraryC* lib = Library(m_uLibrary)) lib->Unload(m_uItem);
    m_uLibrary = m_uItem = ADAPTIMAGE_INVALID_RESOURCE;
}

void AdaptSwappableImageC::CustomRender(const KytCXForm& cx, AdaptRenderUnit* pUnit, u16 uLibrary,
                                        u16 uItem) {
    // The reference is taken when the pair changes, not on each draw, so a node holds one item at
    // a time. The old item is released while its ids are still stored.
    if (uLibrary != m_uLibrary || uItem != m_uItem) {
        if (m_uLibrary != ADAPTIMAGE_INVALID_RESOURCE && m_uItem != ADAPTIMAGE_INVALID_RESOURCE)
            if (AdaptLibraryC* lib = Library(m_uLibrary)) lib->Unload(m_uItem);
        m_uLibrary = uLibrary;
        m_uItem = uItem;
        if (uLibrary != ADAPTIMAGE_INVALID_RESOURCE && uItem != ADAPTIMAGE_INVALID_RESOURCE) {
            if (AdaptLibraryC* lib = Library(uLibrary)) lib->Load(uItem);
            m_uFramesLoaded = 0;
        }
    }
    // This test comes after the exchange above, so a draw without a valid library and item still
    // releases the previous picture.
    if (uLibrary == ADAPTIMAGE_INVALID_RESOURCE || uItem == ADAPTIMAGE_INVALID_RESOURCE || !pUnit) return;
    AdaptLibraryC* lib = Library(uLibrary);
    // Get is also where a finished asynchronous load becomes a texture, so it has to be called
    // again on later draws. Until then it returns null and the picture is not drawn.
    AdaptTexture* tex = lib ? lib->Get(uItem) : nullptr;
    f32 fade = 1.0f;
    if (m_uFadeFrames && m_uFramesLoaded < m_uFadeFrames) {
        ++m_uFramesLoaded;
        // With 4 fade frames the draws use 1/5, 2/5, 3/5 and 4/5, and the fifth uses 1. The added
        // 1 keeps the last counted step below full alpha.
        fade = f32(m_uFramesLoaded) / f32(1 + m_uFadeFrames);
    }
    if (tex) _Draw(cx, pUnit, tex, fade);
}

void AdaptSwappableImageC::_Draw(const KytCXForm& cx, AdaptRenderUnit* pUnit, AdaptTexture* pTexture,
                                 f32 fFade) {
    u8 col[4];
    ControlColour(pUnit, cx, fFade, col);
    pTexture->BindTexture();
    pUnit->BindTexture(pTexture, 0);
    // The unchecked cast relies on AdaptLibraryC::MakeTexture, which builds its items as
    // AdaptTextureConsole.
    auto* t = static_cast<AdaptTextureConsole*>(pTexture);
    _LLDraw(pUnit, col, m_UVs, t->m_pTexture, t->m_pClut, true);
}

void AdaptSwappableC::Init(u32 uMax, AdaptOpaque* pOpaque) {
    // Frees the nodes of an earlier Init first. With uMax 0 there are no nodes and Node returns
    // null for any id.
    Shutdown();
    m_pNodes = uMax ? new AdaptSwappableImageC[uMax] : nullptr;
    m_uMaxSwappables = m_pNodes ? uMax : 0;
    for (u32 i = 0; i < m_uMaxSwappables; ++i)
        m_pNodes[i].SetOpaque(pOpaque);
    m_uFirstFreeNode = m_uMaxSwappables ? 0 : kNone;
    m_uUniqueID = kNone;
    m_uCurrentVtx = 0;
}

void AdaptSwappableC::Shutdown() {
    delete[] m_pNodes;
    m_pNodes = nullptr;
    m_uMaxSwappables = 0;
    m_uFirstFreeNode = m_uUniqueID = kNone;
}

bool AdaptSwappableC::IsTypeOf(const char* szType) {
    return szType && std::strcmp(szType, kImage) == 0;
}

// Callers also pass kNone here and expect null, so kNone must not fall below the number of nodes.
AdaptSwappableImageC* AdaptSwappableC::Node(u32 uID) {
    return uID < m_uMaxSwappables ? &m_pNodes[uID] : nullptr;
}

void AdaptSwappableC::ProcessAction(const char* szAction) {
    if (std::strcmp(szAction, "init") == 0) {
        AdaptSwappableImageC* n = Node(m_uFirstFreeNode);
        // When no node is free the selection becomes kNone, so later settings do not land on the
        // node chosen before.
        m_uUniqueID = n ? m_uFirstFreeNode : kNone;
        if (!n) return;
        n->m_bUsed = 1;
        m_uFirstFreeNode = kNone;
        // Finds the lowest free node for the next "init"; if the loop finds none, the value stays
        // kNone.
        for (u32 i = 0; i < m_uMaxSwappables; ++i)
            if (!m_pNodes[i].m_bUsed) {
                m_uFirstFreeNode = i;
                break;
            }
    } else if (std::strcmp(szAction, "shutdown") == 0) {
        AdaptSwappableImageC* n = Node(m_uUniqueID);
        if (!n) return;
        n->SetUnused();
        // The released node is the next one given out, even if a lower one is free.
        m_uFirstFreeNode = m_uUniqueID;
        m_uUniqueID = kNone;
    }
}

KytValue* AdaptSwappableC::GetExternVariable(const char* szName) {
    const char* rest = After(szName, kImage);
    if (!rest || std::strcmp(rest, "ID") != 0) return nullptr;
    KytValue* v = KytValueFactory::CreateInteger(s32(m_uUniqueID));
    // Reading the ID also drops the selection, so a script must write the ID back before it sets
    // U, V or FadeFrames.
    m_uUniqueID = kNone;
    return v;
}

// True means the name was recognised, not that a value was stored: a missing node or an
// out-of-range number also returns true. szValue must not be null.
bool AdaptSwappableC::SetExternVariable(const char* szName, const char* szValue) {
    const char* rest = After(szName, kImage);
    if (!rest) return false;
    AdaptSwappableImageC* n = Node(m_uUniqueID);
    if (std::strcmp(rest, "ID") == 0) {
        // A negative number turns into a very large unsigned one and fails the range test, which
        // keeps the current selection.
        const u32 id = u32(std::atoi(szValue));
        if (id < m_uMaxSwappables) m_uUniqueID = id;
    } else if (std::strcmp(rest, "VtxId") == 0) {
        const s32 v = std::atoi(szValue);
        // The vertex number belongs to the control, not to a node, so it carries over when another
        // ID is selected.
        if (v >= 0 && v < 4) m_uCurrentVtx = u8(v);
    } else if (std::strcmp(rest, "U") == 0) {
        if (n) n->SetU(m_uCurrentVtx, f32(std::atof(szValue)));
    } else if (std::strcmp(rest, "V") == 0) {
        if (n) n->SetV(m_uCurrentVtx, f32(std::atof(szValue)));
    } else if (std::strcmp(rest, "FadeFrames") == 0) {
        if (n) n->m_uFadeFrames = u16(std::atoi(szValue));
    } else {
        return false;
    }
    return true;
}

void AdaptSwappableC::CustomRender(const KytCXForm& cx, AdaptRenderUnit* pUnit, const char*, const char*,
                                   const char* szProperties) {
    u32 id = kNone;
    u16 lib = ADAPTIMAGE_INVALID_RESOURCE, item = ADAPTIMAGE_INVALID_RESOURCE;
    // Walks pairs of the form key=value split by '&'. "_nID=2&_nLib=1&_nItem=7" draws library 1,
    // item 7 through node 2. For the first pair len is 6, klen 4 and vlen 1. A piece without '='
    // is skipped.
    for (const char* p = szProperties ? szProperties : ""; *p;) {
        const char* end = std::strchr(p, '&');
        const size_t len = end ? size_t(end - p) : std::strlen(p);
        const char* eq = static_cast<const char*>(std::memchr(p, '=', len));
        if (eq) {
            const size_t klen = size_t(eq - p);
            char value[16];
            // At most 15 characters are copied, which leaves room for the terminator.
            const size_t vlen = len - klen - 1 < 15 ? len - klen - 1 : 15;
            std::memcpy(value, eq + 1, vlen);
            value[vlen] = 0;
            const s32 v = std::atoi(value);
            if (klen && klen <= 4 && std::strncmp(p, "_nID", klen) == 0)
                id = u32(v);
            else if (klen && klen <= 5 && std::strncmp(p, "_nLib", klen) == 0)
                lib = u16(v);
            else if (klen && klen <= 6 && std::strncmp(p, "_nItem", klen) == 0)
                item = u16(v);
        }
        p += len;
        if (*p == '&') ++p;
    }
    if (AdaptSwappableImageC* n = Node(id)) n->CustomRender(cx, pUnit, lib, item);
}

// ---------------------------------------------------------------------------
// Video control

AdaptFmv AdaptFmv::s_fmvInstance;
// CustomRender rewrites both vectors before each video draw, with alpha moved from first place to
// last.
Vec4_t AdaptFmv::_AdaptFMV_ColorScale;
Vec4_t AdaptFmv::_AdaptFMV_ColorAdd;

bool AdaptFmv::IsTypeOf(const char* szType) {
    return szType && std::strcmp(szType, kFmv) == 0;
}

void AdaptFmv::ProcessAction(const char* szAction) {
    UIGLibraryInfo_t* set = FmvSet();
    if (!Valid() || !set) return;
    if (std::strcmp(szAction, "init") == 0) {
        UIGLibraryLoadItem(set, m_uFmvLibrary, m_uFmvItem);
    } else if (std::strcmp(szAction, "shutdown") == 0) {
        UIGLibraryUnLoadItem(set, m_uFmvLibrary, m_uFmvItem);
    } else if (std::strcmp(szAction, "play") == 0) {
        // Stopping first makes "play" on a running video a restart.
        UIGFmvStop(set, m_uFmvLibrary, m_uFmvItem);
        UIGFmvStart(set, m_uFmvLibrary, m_uFmvItem);
    } else if (std::strcmp(szAction, "stop") == 0) {
        UIGFmvStop(set, m_uFmvLibrary, m_uFmvItem);
    }
}

KytValue* AdaptFmv::GetExternVariable(const char* szName) {
    const char* rest = After(szName, kFmv);
    if (!rest) return nullptr;
    if (std::strcmp(rest, "IsDone") == 0) return KytValueFactory::CreateBoolean(UIGFmvIsFinished() != 0);
    if (std::strcmp(rest, "HasNext") == 0)
        return KytValueFactory::CreateBoolean(m_uFmvNextLibrary != 0xFFFF && m_uFmvNextItem != 0xFFFF);
    // The library sits in the high 16 bits: library 2, item 5 reads as 131077. SetExternVariable
    // splits the number the same way.
    if (std::strcmp(rest, "Item") == 0)
        return KytValueFactory::CreateInteger(s32(u32(m_uFmvLibrary) << 16 | m_uFmvItem));
    // With no next video both halves are 0xFFFF and this reads as -1; writing -1 to NextItem
    // clears it again.
    if (std::strcmp(rest, "NextItem") == 0)
        return KytValueFactory::CreateInteger(s32(u32(m_uFmvNextLibrary) << 16 | m_uFmvNextItem));
    if (std::strcmp(rest, "U") == 0) return KytValueFactory::CreateFloat(m_UVs[m_uCurrentVtx].u);
    if (std::strcmp(rest, "V") == 0) return KytValueFactory::CreateFloat(m_UVs[m_uCurrentVtx].v);
    return nullptr;
}

bool AdaptFmv::SetExternVariable(const char* szName, const char* szValue) {
    const char* rest = After(szName, kFmv);
    if (!rest) return false;
    UIGLibraryInfo_t* set = FmvSet();
    if (std::strcmp(rest, "Item") == 0) {
        const u32 n = u32(std::atoi(szValue));
        const u16 lib = u16(n >> 16), item = u16(n & 0xFFFF);
        // Writing the current item again does not reload it. Otherwise the old one is unloaded
        // before the fields change, since they are what names it, and Valid is asked again for the
        // new pair.
        if (lib != m_uFmvLibrary || item != m_uFmvItem) {
            if (Valid() && set) UIGLibraryUnLoadItem(set, m_uFmvLibrary, m_uFmvItem);
            m_uFmvLibrary = lib;
            m_uFmvItem = item;
            if (Valid() && set) UIGLibraryLoadItem(set, m_uFmvLibrary, m_uFmvItem);
        }
        return true;
    }
    if (std::strcmp(rest, "NextItem") == 0) {
        const u32 n = u32(std::atoi(szValue));
        m_uFmvNextLibrary = u16(n >> 16);
        m_uFmvNextItem = u16(n & 0xFFFF);
        return true;
    }
    if (std::strcmp(rest, "Loop") == 0) {
        if (Valid() && set) UigFmvSetLooping(set, m_uFmvLibrary, m_uFmvItem, std::atoi(szValue) != 0);
    } else if (std::strcmp(rest, "VtxId") == 0) {
        const s32 v = std::atoi(szValue);
        if (v >= 0 && v < 4) m_uCurrentVtx = u8(v);
    } else if (std::strcmp(rest, "U") == 0) {
        m_UVs[m_uCurrentVtx].u = f32(std::atof(szValue));
    } else if (std::strcmp(rest, "V") == 0) {
        m_UVs[m_uCurrentVtx].v = f32(std::atof(szValue));
    }
    return false;
}

void AdaptFmv::CustomRender(const KytCXForm& cx, AdaptRenderUnit* pUnit, const char*, const char*,
                            const char*) {
    UIGLibraryInfo_t* set = FmvSet();
    if (!Valid() || !set || !pUnit) return;
    if (UIGFmvIsFinished() && m_uFmvNextLibrary != 0xFFFF && m_uFmvNextItem != 0xFFFF) {
        UIGLibraryUnLoadItem(set, m_uFmvLibrary, m_uFmvItem);
        m_uFmvLibrary = m_uFmvNextLibrary;
        m_uFmvItem = m_uFmvNextItem;
        // The next pair is cleared once taken, so the switch happens once for each NextItem a
        // script queues.
        m_uFmvNextLibrary = m_uFmvNextItem = 0xFFFF;
        UIGLibraryLoadItem(set, m_uFmvLibrary, m_uFmvItem);
        UIGFmvStop(set, m_uFmvLibrary, m_uFmvItem);
        UIGFmvStart(set, m_uFmvLibrary, m_uFmvItem);
    }
    if ((UIGLibraryGetType(set, m_uFmvLibrary) & UIGLIBRARY_FMV) && !UIGFmvIsFinished())
        UIGFmvUpdate(set, m_uFmvLibrary, m_uFmvItem);
    auto* node = static_cast<UIGTexNode_t*>(UIGLibraryIsItemDataAvailable(set, m_uFmvLibrary, m_uFmvItem));
    // A video that has finished with nothing queued is no longer drawn, and neither is one whose
    // data has not arrived.
    if (!node || UIGFmvIsFinished()) return;
    _AdaptFMV_ColorScale = {cx.scale[1], cx.scale[2], cx.scale[3], cx.scale[0]};
    _AdaptFMV_ColorAdd = {cx.translate[1], cx.translate[2], cx.translate[3], cx.translate[0]};
    u8 col[4];
    ControlColour(pUnit, cx, 1.0f, col);
    // The node is set up and registered here, so _LLDraw gets no texture or palette pointers,
    // unlike the picture control.
    LLUIGSetClamp(GX_CLAMP, GX_CLAMP, node);
    LLUIGTexNodeRegisterObj(node);
    _LLDraw(pUnit, col, m_UVs, nullptr, nullptr, false);
}
