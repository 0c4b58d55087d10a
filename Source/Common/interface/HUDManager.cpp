// The HUD manager: layouts of elements per local player, the per-frame run
// and draw, and the HUD's pictures (HUD textures, driver pictures, the
// track's map) from six resource files on the disc device.
#include "interface/HUDManager.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <new>

#include "Resource.h"
#include "V3DbStmt.h"
#include "cars/car.h"
#include "gametime/gametime.h"
#include "interface/HudElements/HEBoostItems.h"
#include "interface/HudElements/HEEventTypes.h"
#include "interface/HudElements/HERaceStatus.h"
#include "interface/HudElements/HETeam.h"
#include "interface/HudElements/HETrackMap.h"
#include "interface/ll2dprims.h"
#include "mathbasic/random.h"
#include "race/EventManager.h"
#include "race/teammanager.h"
#include "render/RaceRender.h"
#include "vptmanager.h"

namespace {

// Builds, runs and draws the heads-up display and owns its elements and pictures. Init opens the
// files, a Setup call for each player fills that player's element slots, and then Run advances and
// Render draws them each frame until Shutdown frees everything. The countdown, win message and
// track map are single objects shared by the players and made by the first layout that needs them.
// Driver pictures can be requested before Init: the chosen ad is remembered and Init does the
// loading. Rendering also stores each player's viewport, which FindHUDPosition needs to place
// icons over world positions.
HUDManager HUDMan;

constexpr s32 kDevice = 44;
constexpr u32 kHeapHi = 0x40000000u;

bool ValidPlayer(s32 p) {
    return p >= 0 && p < MAX_PLAYERS;
}

// A library from resource index of a file; empty when the resource is absent.
bool LoadLib(void* file, s32 index, TMTexLib_t* lib) {
    // Cleared before the checks, so a failed load leaves zero textures and LibTexture answers null
    // for it.
    std::memset(lib, 0, sizeof(*lib));
    // The sign test comes before the cast, since -1 as unsigned would be a huge index; a track
    // that was not found arrives here as -1.
    if (!file || index < 0 || u32(index) >= ResGetNumResources(file)) return false;
    void* res = ResLoad(file, index, kHeapHi);
    if (!res) return false;
    TMTexLibLoad(lib, static_cast<TexMatTypeHdr_t*>(res), ResGetSize(file, index));
    return true;
}

// Can be called for a library that never loaded, or twice: the texture count, the cleared struct
// and ResIsLoaded each guard their step. The library goes before the resource it was built from.
void UnloadLib(void* file, s32 index, TMTexLib_t* lib) {
    if (lib->nTextures > 0) TMTexLibUnload(lib);
    std::memset(lib, 0, sizeof(*lib));
    if (file && index >= 0 && u32(index) < ResGetNumResources(file) && ResIsLoaded(file, index))
        ResUnLoad(file, index);
}

// Gives null when memory runs out. Place and Add both pass null along, so a layout can nest the
// three calls without a check.
template <typename T> T* Make() {
    return new (std::nothrow) T();
}

} // namespace

// ---------------------------------------------------------------- helpers

namespace hud {

// With the FPS flag set the time comes from the float clock, converted by U so that a negative or
// NaN value becomes 0.
u32 NowMs() {
    if (gameData._TIME_useFPSHack) return U(gameData.fGameMilliseconds);
    return gameData.uGameMilliseconds;
}

// Converting an out-of-range float to an integer is undefined in C++, so the ends saturate and
// NaN, the one value unequal to itself, gives 0. The upper bound 2147483520 is the largest float
// below 2^31.
s32 Trunc(f32 v) {
    if (!(v == v)) return 0;
    if (v >= 2147483520.0f) return std::numeric_limits<s32>::max();
    if (v <= -2147483648.0f) return std::numeric_limits<s32>::min();
    return s32(v);
}

u32 U(f32 v) {
    // Written as a negated test so that NaN fails it too and gives 0, along with zero and negative
    // values.
    if (!(v > 0)) return 0;
    if (v >= 4294967040.0f) return std::numeric_limits<u32>::max();
    return u32(v);
}

// Clamped to 0..MAX_PLAYERS, so loops up to this count stay inside the per-player arrays.
s32 NumPlayers() {
    const s32 n = GameGetNumPlayersLocal();
    return n < 0 ? 0 : (n > MAX_PLAYERS ? MAX_PLAYERS : n);
}

// Takes the local players' cars to be the first entries of the cars array, in player order.
Car_t* PlayerCar(s32 player) {
    return (player >= 0 && player < NumPlayers()) ? &cars[player] : nullptr;
}

// The player's own viewport, the one it races in: the layouts are built
// during the fly-through, while its single full-screen viewport would
// answer for every player.
void Viewport(s32 player, s32* vx, s32* vy, s32* vw, s32* vh) {
    *vx = *vy = *vw = *vh = 0;
    if (!ValidPlayer(player)) return;
    const VptManagerParms_t* p = VptManagerGetParms(VptManagerGetDefaultVptForPlayerId(player));
    // Without parameters the rectangle stays all zero. Otherwise sizes and positions scale to 608
    // by 456: a SizeY of 0.5 gives a height of 228, a PosX of 0.5 an x of 304.
    if (!p) return;
    *vh = Trunc(p->SizeY * 456.0f);
    *vw = Trunc(p->SizeX * 608.0f);
    *vx = Trunc(p->PosX * 608.0f);
    *vy = Trunc(p->PosY * 456.0f);
}

// A count of zero takes the one-player value; three and four players share the last.
f32 ByPlayers(f32 one, f32 two, f32 more) {
    const s32 n = NumPlayers();
    return n <= 1 ? one : (n == 2 ? two : more);
}

void Picture(TMTexture_t* tex, TMClut_t* pal, s32 x, s32 y, s32 w, s32 h, u32 colour) {
    if (!tex) return;
    // Clamping keeps filtering at the picture's border from picking up texels of the opposite
    // edge.
    TMTextureSetWrap(tex, GX_CLAMP, GX_CLAMP);
    llPrim2D::quad(-127, tex, pal, colour, f32(x), f32(y), f32(w), f32(h), 0.0f, 0.0f, 1.0f, 1.0f);
}

// An id out of range or a texture that did not load gives a null texture, and nothing is drawn.
void Picture(s32 id, s32 x, s32 y, s32 w, s32 h, u32 colour) {
    HUDManager* m = HUDManager::GetInstance();
    Picture(m->GetTexture(id), m->GetPalette(id), x, y, w, h, colour);
}

f32 Width(s32 id) {
    const TMTexture_t* t = HUDManager::GetInstance()->GetTexture(id);
    return t ? f32(t->uWidth) : 0.0f;
}
f32 Height(s32 id) {
    const TMTexture_t* t = HUDManager::GetInstance()->GetTexture(id);
    return t ? f32(t->uHeight) : 0.0f;
}

void ValueText(s32 x, s32 y, u32 flags, u32 colour, f32 scale, const char* text) {
    llPrim2D::SelectFont(kSansFont, kSansSize);
    llPrim2D::SetColorText(0xffffffff);
    llPrim2D::SetShadowText(0, 0, 0xff000000);
    llPrim2D::SetFlagsText(0);
    llPrim2D::SetScaleText(1, 1);
    llPrim2D::SetFlagsText(flags);
    llPrim2D::SetShadowText(1, 1, 0xff000000);
    llPrim2D::SetColorText(colour);
    llPrim2D::SetScaleText(scale, scale);
    // Drawn 8 to the left of x and 9 past y, so callers pass an anchor and not the text's exact
    // origin. The "%s" keeps percent signs in the text from being read as formats.
    llPrim2D::DrawTextf(-127, f32(x - 8), f32(y + 9), "%s", text);
}

// Gives the lowest racer index allied with the player's car, or -1 without a car, a team manager
// or an ally. With several allies only the first is found.
s32 AllyIndex(s32 player) {
    Car_t* car = PlayerCar(player);
    TeamManager* tm = TeamManager::GetInstance();
    if (!car || !tm) return -1;
    const s32 n = GameGetNumRacers();
    for (s32 i = 0; i < n; i++)
        if (tm->GetRelationship(s32(car->carIndex), i) == TEAM_RELATION_ALLIES) return i;
    return -1;
}

// Falls back to EVENTTYPE_INVALID while no event manager exists, so the type tests below can be
// called at any time.
s32 EventType() {
    return EventManager::sEventManagerInstance ? EventManager::sEventManagerInstance->mEventType
                                               : EVENTTYPE_INVALID;
}
bool IsRaceType() {
    const s32 t = EventType();
    return t == EVENTTYPE_RACE || t == EVENTTYPE_RACE_REVERSE;
}
bool IsBestLapType() {
    const s32 t = EventType();
    return t == EVENTTYPE_BESTLAP || t == EVENTTYPE_BESTLAP_REVERSE || t == EVENTTYPE_TEAMBESTLAP ||
           t == EVENTTYPE_TEAMBESTLAP_REVERSE;
}

// Both arguments are addresses of pointers, not the pointers themselves; passing a plain pointer
// compiles, but would swap the first bytes of the objects.
void SwapPointers(void* a, void* b) {
    void* t = *static_cast<void**>(a);
    *static_cast<void**>(a) = *static_cast<void**>(b);
    *static_cast<void**>(b) = t;
}

// Gives the library's first texture, or null for an empty one; LibClut does the same for palettes.
TMTexture_t* LibTexture(const TMTexLib_t& lib) {
    return lib.nTextures > 0 ? lib.pTextures : nullptr;
}
TMClut_t* LibClut(const TMTexLib_t& lib) {
    return lib.nCluts > 0 ? lib.pCluts : nullptr;
}

} // namespace hud

// Turns the quad about its own centre. The offsets are relative to the element's position and name
// the top left corner the quad has before it is turned.
void HUDElement::DrawQuadRotated(TMTexture_t* pTex, TMClut_t* pPal, u32 uColor, s32 xOffset, s32 yOffset,
                                 s32 w, s32 h, s32 angle) {
    if (!pTex) return;
    // Integer halves keep the centre on a whole pixel. With a width of 33 the centre lies 16 from
    // the left while the corners reach 16.5 to each side, so the quad starts half a pixel early.
    const f32 hw = f32(w / 2), hh = f32(h / 2);
    const Vec2_t corners[4] = {{-f32(w) / 2, -f32(h) / 2},
                               {f32(w) / 2, -f32(h) / 2},
                               {f32(w) / 2, f32(h) / 2},
                               {-f32(w) / 2, f32(h) / 2}};
    const f32 cx = f32(iXPos + xOffset) + hw, cy = f32(iYPos + yOffset) + hh;
    Vec2_t r[4];
    for (s32 i = 0; i < 4; i++) {
        Vec2Rotate(&r[i], &corners[i], angle);
        r[i].vx += cx;
        r[i].vy += cy;
    }
    TMTextureSetWrap(pTex, GX_CLAMP, GX_CLAMP);
    // The texture coordinates follow the same order as the corners: top left, top right, bottom
    // right, bottom left. Changing one order without the other twists the picture.
    llPrim2D::quad(-127, pTex, pPal, uColor, r[0].vx, r[0].vy, r[1].vx, r[1].vy, r[2].vx, r[2].vy, r[3].vx,
                   r[3].vy, 0, 0, 1, 0, 1, 1, 0, 1);
}

// ---------------------------------------------------------------- the manager

HUDManager* HUDManager::GetInstance() {
    return &HUDMan;
}

void HUDManager::Init() {
    // If the query leaves this at -1, LoadLib rejects the index and the track map has no picture.
    mTrackId = -1;
    VDbCompilePerformOp(nullptr, "select 'DIRT' into \x82 from 'PPGS'\n", &mTrackId);
    // Each file the HUD does without is named, with what goes missing.
    const struct {
        void** file;
        const char* name;
        const char* without;
    } files[] = {
        {&textureFile, "hud_textures.dat", "the HUD has no place, lap or item pictures"},
        {&driverFile, "driver_pictures.dat", "the HUD shows no driver pictures"},
        {&headFile, "driver_heads.dat", "the HUD shows no driver heads"},
        {&trackMapHeadFile, "driver_heads_trackmap.dat", "the track map shows no heads"},
        {&adFile, "driver_ads.dat", "the HUD shows no driver ads"},
        {&trackMapFile, "track_maps.dat", "the track map has no picture"},
    };
    for (const auto& f : files) {
        *f.file = ResOpenDevice(f.name, kDevice);
        // A missing file is reported but not fatal: its handle stays null, and each LoadLib on it
        // yields an empty library.
        if (!*f.file) std::fprintf(stderr, "%s: cannot be opened; %s\n", f.name, f.without);
    }
    if (textureFile) ResLoadAll(textureFile, kHeapHi, 1);
    for (s32 id = 0; id < kTextures; id++)
        mTexLoaded[id] = LoadLib(textureFile, id, &vTexLibs[id]);
    mTrackMapLoaded = LoadLib(trackMapFile, mTrackId, &vTrackMapLib);
    // The race makes its cars before the in-game interface starts the
    // display: their drivers' pictures load now, with the ads they drew.
    for (s32 d = 0; d < kDrivers; d++)
        if (chosenAd[d] >= 0) LoadDriverLibs(d);
    // Starts the clock that Run measures from, so the first frame does not count the time before
    // Init.
    iLastTime = hud::NowMs();
}

// Expects d in 0..kDrivers-1. While the files are still closed the libraries just come out empty,
// and Init calls this again for drivers with a chosen ad.
void HUDManager::LoadDriverLibs(s32 d) {
    LoadLib(driverFile, d, &vDriverTexLibs[d]);
    LoadLib(headFile, d, &vDriverHeadTexLibs[d]);
    LoadLib(trackMapHeadFile, d, &vTrackMapHeadLibs[d]);
    // The ad file is indexed in blocks of kDrivers pictures, one block for each ad number: driver
    // 3 with ad 2 uses resource 3 + 2 * kDrivers.
    LoadLib(adFile, d + kDrivers * chosenAd[d], &vAdTexLibs[d]);
}

void HUDManager::UnloadDriverLibs(s32 d) {
    // The ad number is needed to find the resource again, so chosenAd must still hold the value
    // used for loading.
    if (chosenAd[d] >= 0) UnloadLib(adFile, d + kDrivers * chosenAd[d], &vAdTexLibs[d]);
    UnloadLib(headFile, d, &vDriverHeadTexLibs[d]);
    UnloadLib(trackMapHeadFile, d, &vTrackMapHeadLibs[d]);
    UnloadLib(driverFile, d, &vDriverTexLibs[d]);
}

void HUDManager::Shutdown() {
    for (s32 p = 0; p < MAX_PLAYERS; p++) {
        for (HUDElement*& e : vElements[p]) {
            delete e;
            e = nullptr;
        }
        delete mPrimaryText[p];
        delete mGameEvents[p];
        delete mDriverTalk[p];
        delete mAds[p];
        delete mWarning[p];
        delete mFade[p];
        mPrimaryText[p] = nullptr;
        mGameEvents[p] = nullptr;
        mDriverTalk[p] = nullptr;
        mAds[p] = nullptr;
        mWarning[p] = nullptr;
        mFade[p] = nullptr;
        mPlayerViewports[p] = nullptr;
    }
    delete mWinState;
    delete mCountdown;
    delete mTrackMap;
    mWinState = nullptr;
    mCountdown = nullptr;
    mTrackMap = nullptr;
    if (mTrackMapLoaded) UnloadLib(trackMapFile, mTrackId, &vTrackMapLib);
    mTrackMapLoaded = false;
    for (s32 id = 0; id < kTextures; id++) {
        // Tests the texture count as well as the flag, so a library that holds textures is
        // released either way.
        if (mTexLoaded[id] || vTexLibs[id].nTextures > 0) UnloadLib(textureFile, id, &vTexLibs[id]);
        mTexLoaded[id] = false;
    }
    // The pictures go with their files; the drivers keep their ads for the
    // next start.
    for (s32 d = 0; d < kDrivers; d++)
        UnloadDriverLibs(d);
    // Closed last, because UnloadLib still queries these files. Clearing the handles makes later
    // driver loads and unloads skip the resource calls.
    for (void** f : {&textureFile, &driverFile, &headFile, &trackMapHeadFile, &adFile, &trackMapFile}) {
        if (*f) ResClose(*f);
        *f = nullptr;
    }
}

void HUDManager::LoadDriverTextures(Car_t* car) {
    if (!car) return;
    const s32 d = CarGetDriverID(car);
    // The draw comes first, so the game's random stream advances for every
    // car alike, pictured or not.
    const s32 ad = s32(Rand32(4));
    if (d < 0 || d >= kDrivers) return;
    HUDManager* m = GetInstance();
    // Stored before loading and kept even if the display is not up yet, since Init loads the
    // drivers whose ad number is not negative.
    m->chosenAd[d] = ad;
    m->LoadDriverLibs(d);
}

void HUDManager::UnloadDriverTextures(Car_t* car) {
    if (car) GetInstance()->UnloadDriverTexturesByTextureIndex(CarGetDriverID(car));
}

void HUDManager::UnloadDriverTexturesByTextureIndex(s32 d) {
    if (d < 0 || d >= kDrivers) return;
    // Unload before forgetting the ad: with -1 stored first, the ad's library would be skipped.
    UnloadDriverLibs(d);
    chosenAd[d] = -1;
}

TMTexture_t* HUDManager::GetTexture(s32 id) {
    return (id >= 0 && id < kTextures) ? hud::LibTexture(vTexLibs[id]) : nullptr;
}
TMClut_t* HUDManager::GetPalette(s32 id) {
    return (id >= 0 && id < kTextures) ? hud::LibClut(vTexLibs[id]) : nullptr;
}

HECountdown* HUDManager::GetHUDCountdown() {
    return mCountdown;
}

// ---------------------------------------------------------------- layouts

void HUDManager::Add(PlayerIdE p, HUDElement* e) {
    if (!e) return;
    // The first empty slot is taken, and Run and Render visit slots in this order, so the order of
    // Add calls in a layout matters.
    for (HUDElement*& slot : vElements[p])
        if (!slot) {
            slot = e;
            return;
        }
    // Add owns the element from the call on, and with all slots full it is deleted here. Callers
    // must finish with it first, which is why the layouts call Restart before Add.
    delete e;
}

// The outputs are height, width, x, y, while hud::Viewport takes x, y, width, height. All are s32
// pointers, so the compiler will not catch a mix-up.
void HUDManager::ViewportRect(PlayerIdE p, s32* vh, s32* vw, s32* vx, s32* vy) {
    hud::Viewport(p, vx, vy, vw, vh);
}

namespace {

// Returns the element it was given, so creation and placement can sit inside an Add call.
template <typename T> T* Place(T* e, s32 x, s32 y, u8 vis, bool post) {
    if (!e) return nullptr;
    e->iXPos = x;
    e->iYPos = y;
    e->bVisible = vis;
    e->mVisibleInPostraceMode = post;
    return e;
}

// Starts hidden with alpha 0 and mode 0; FadeIn and FadeOut later set mode 1 or 2.
HEFade* NewFade() {
    HEFade* f = Place(Make<HEFade>(), 0, 0, 0, true);
    if (f) {
        f->fAlpha = 0;
        f->iMode = 0;
        f->fFadeRate = 510;
        f->iFadeRed = f->iFadeGreen = f->iFadeBlue = 10;
    }
    return f;
}

} // namespace

void HUDManager::SetupDefaultLayout(PlayerIdE p, s32 vh, s32 vw, s32 vx, s32 vy) {
    if (!ValidPlayer(p)) return;
    const s32 n = hud::NumPlayers();
    const bool race = hud::IsRaceType();
    // Elements with a pointer of their own are deleted and rebuilt, so running a layout again
    // replaces them.
    delete mFade[p];
    mFade[p] = NewFade();
    // Made by the first player's layout only; the other players find it present and do not restart
    // it.
    if (!mCountdown) {
        mCountdown = Place(Make<HECountdown>(), 0, 0, 1, false);
        if (mCountdown) mCountdown->Restart();
    }
    delete mGameEvents[p];
    mGameEvents[p] = Place(Make<HEGameEvents>(), 0, 0, 1, false);
    if (race) {
        delete mAds[p];
        mAds[p] = Place(Make<HEAds>(), vx, vy, 0, false);
        if (HEItems* items = Place(Make<HEItems>(), vx - 10, vy + 40, 1, false)) {
            items->miPreviousItemOffset = 30;
            Add(p, items);
        }
        Add(p, Place(Make<HEItemHitIndicator>(), 0, 0, 1, false));
        // Driver talk exists only with one local player, anchored at the viewport's bottom right
        // corner. With more players the pointer may be null, so its users test it.
        if (n == 1) {
            delete mDriverTalk[p];
            mDriverTalk[p] = Place(Make<HEDriverTalk>(), vx + vw, vy + vh, 0, false);
        }
    }
    Add(p, Place(Make<HEMultiPlayerSplit>(), vx + 10, vy + 10, 1, false));
    if (!mTrackMap)
        mTrackMap = Place(new (std::nothrow) HETrackMap(160, 160), n <= 2 ? 443 : 224, 148, 1, false);
    Add(p, Place(Make<HEWrongWay>(), vx + vw / 2, vy + 100, 0, false));
    AddBoostToHUD(p, vh, vw, vx, vy);
    // Three players leave the bottom right quarter without one. The first player's layout captions
    // it and gives it the fade in slot 3, so this happens once.
    if (n == 3 && p == 0) {
        const VptManagerParms_t* q = VptManagerGetParms(VIEWPORT_TYPE_BOTTOM_RIGHT);
        if (q) {
            // Centred across the quarter and 30 below its top. A quarter at 0.5, 0.5 with a width
            // of 0.5 gives x = 304 + 152 = 456 and y = 228 + 30 = 258.
            HEText* t = Place(Make<HEText>(), hud::Trunc(q->PosX * 608.0f + q->SizeX * 608.0f * 0.5f),
                              hud::Trunc(q->PosY * 456.0f + 30.0f), 1, false);
            if (t) {
                std::strcpy(t->myText, race ? "Rival Cam" : "Leader Cam");
                t->uColor = 0xffdcdcdc;
                Add(p, t);
            }
        }
        delete mFade[3];
        mFade[3] = NewFade();
    }
}

void HUDManager::AddBoostToHUD(PlayerIdE p, s32 vh, s32 vw, s32 vx, s32 vy) {
    const s32 n = hud::NumPlayers();
    if (HEBoostBar* bar = Make<HEBoostBar>()) {
        // With three or four players, the second and fourth get the bar near the right edge of
        // their viewport. For vx 304 and vw 304 that is x = 468; other players start 27 in from
        // the left.
        const bool right = n >= 3 && (p == 1 || p == 3);
        Add(p, Place(bar, right ? vx + vw - 140 : vx + 27, vy + vh - 100, 1, false));
    }
    // Left out with three or more players.
    if (n < 3) Add(p, Place(Make<HEBoostIndicator>(), vx, vy + vh - 200, 1, false));
}

void HUDManager::SetupRaceLayout(PlayerIdE p) {
    if (!ValidPlayer(p)) return;
    s32 vh, vw, vx, vy;
    ViewportRect(p, &vh, &vw, &vx, &vy);
    SetupDefaultLayout(p, vh, vw, vx, vy);
    Add(p, Place(Make<HELapTime>(), vx + vw - 190, vy + 30, 1, false));
    Add(p, Place(Make<HEHeadBackdrops>(), vx + 10, vy + 10, 1, true));
    Add(p, Place(Make<HEPlayerPortrait>(), vx + 10, vy + 10, 1, true));
    Add(p, Place(Make<HEAllyPortrait>(), vx + 10, vy + 10, 1, true));
    if (HEPosition* e = Place(Make<HEPosition>(), vx + 10, vy + 10, 1, true)) {
        e->Restart();
        Add(p, e);
    }
    if (HEPositionAlly* e = Place(Make<HEPositionAlly>(), vx + 10, vy + 10, 1, true)) {
        e->Restart();
        Add(p, e);
    }
    delete mWarning[p];
    mWarning[p] = Place(Make<HEWarning>(), 0, 0, 1, false);
    // Counts the warning sound's interval from now instead of from time zero.
    if (mWarning[p]) mWarning[p]->iLastWarningNoise = s32(hud::NowMs());
    Add(p, Place(Make<HETeamIndicator>(), 0, 0, 1, false));
    delete mPrimaryText[p];
    mPrimaryText[p] = Place(Make<HEText>(), vx + vw / 2, vy + 150, 0, false);
    if (mPrimaryText[p]) mPrimaryText[p]->uColor = 0xfffafafa;
    if (HEFlag* e = Place(Make<HEFlag>(), vx + vw / 2, vy + vh / 2, 1, true)) {
        e->Restart();
        Add(p, e);
    }
    if (HELapInfo* e = Place(Make<HELapInfo>(), vx + vw - 190, vy + 10, 1, false)) {
        e->Restart();
        Add(p, e);
    }
    Add(p, Place(Make<HEFinalLap>(), vx + vw / 2, vy + vh / 2, 0, false));
    // One win message serves the whole screen and keeps a separate state for each player.
    if (!mWinState) {
        mWinState = Place(Make<HEWinMessage>(), 0, 0, 1, true);
        // The value -1 means no message, the same as DisplayClearMessage writes, whereas 0 is
        // already a place.
        if (mWinState)
            for (s8& s : mWinState->mState)
                s = -1;
    }
}

void HUDManager::SetupBestLapLayout(PlayerIdE p) {
    if (!ValidPlayer(p)) return;
    s32 vh, vw, vx, vy;
    ViewportRect(p, &vh, &vw, &vx, &vy);
    // Added ahead of the default layout, so the lap time takes an earlier slot here than in the
    // race layout and is run and drawn before the common elements.
    Add(p, Place(Make<HELapTime>(), vx + vw - 190, vy + 30, 1, false));
    SetupDefaultLayout(p, vh, vw, vx, vy);
    if (HELapBest* e = Place(Make<HELapBest>(), vx + vw - 190, vy + 50, 1, true)) {
        e->Restart();
        Add(p, e);
    }
    if (HELapInfo* e = Place(Make<HELapInfo>(), vx + vw - 190, vy + 10, 1, false)) {
        e->Restart();
        Add(p, e);
    }
    if (HEFlag* e = Place(Make<HEFlag>(), vx + vw / 2, vy + vh / 2, 1, true)) {
        e->Restart();
        Add(p, e);
    }
    Add(p, Place(Make<HEFinalLap>(), vx + vw / 2, vy + vh / 2, 0, false));
}

void HUDManager::SetupCollectionLayout(PlayerIdE p) {
    if (!ValidPlayer(p)) return;
    s32 vh, vw, vx, vy;
    ViewportRect(p, &vh, &vw, &vx, &vy);
    SetupDefaultLayout(p, vh, vw, vx, vy);
    Add(p, Place(Make<HECollection>(), vx + vw - 190, vy + 20, 1, true));
    // The best score appears only with one or two players; three and four do without it.
    if (hud::NumPlayers() < 3)
        if (HEBestScore* e = Place(Make<HEBestScore>(), vx + vw - 190, vy + 40, 1, true)) {
            e->Restart();
            Add(p, e);
        }
}

void HUDManager::SetupTimedCollectionLayout(PlayerIdE p) {
    if (!ValidPlayer(p)) return;
    s32 vh, vw, vx, vy;
    ViewportRect(p, &vh, &vw, &vx, &vy);
    SetupDefaultLayout(p, vh, vw, vx, vy);
    if (hud::NumPlayers() < 3)
        if (HEBestScore* e = Place(Make<HEBestScore>(), vx + vw - 190, vy + 40, 1, true)) {
            e->Restart();
            Add(p, e);
        }
    Add(p, Place(Make<HETimedCollection>(), vx + vw - 190, vy + 20, 1, true));
}

void HUDManager::SetupShowdownLayout(PlayerIdE p) {
    if (!ValidPlayer(p)) return;
    s32 vh, vw, vx, vy;
    ViewportRect(p, &vh, &vw, &vx, &vy);
    // The race layout works out the same rectangle itself and adds its elements first; the
    // showdown line then goes at 50, under the lap info at 10 and the lap time at 30.
    SetupRaceLayout(p);
    Add(p, Place(Make<HEShowdown>(), vx + vw - 190, vy + 50, 1, false));
}

// ---------------------------------------------------------------- per frame

void HUDManager::Run() {
    const u32 now = hud::NowMs();
    // Unsigned subtraction stays right when the clock wraps: from 0xFFFFFFF0 to 0x10 gives 32.
    const u32 dt = now - iLastTime;
    // The map belongs to no single player, so it runs once a frame with the invalid id.
    if (mTrackMap) mTrackMap->Run(PLAYER_ID_INVALID, dt);
    const s32 n = hud::NumPlayers();
    for (s32 i = 0; i < n; i++) {
        const PlayerIdE p = PlayerIdE(i);
        HUDElement* own[5] = {mPrimaryText[p], mGameEvents[p], mDriverTalk[p], mAds[p], mWarning[p]};
        for (HUDElement* e : own)
            if (e) e->Run(p, dt);
        // Shared, yet run once for each local player in the frame, with the same dt each time. The
        // player id is what tells the calls apart.
        if (mCountdown) mCountdown->Run(p, dt);
        if (mWinState) mWinState->Run(p, dt);
        for (HUDElement* e : vElements[p])
            if (e) e->Run(p, dt);
        if (mFade[p]) mFade[p]->Run(p, dt);
    }
    // The unoccupied quarter lies outside the player loop, so its fade needs a call of its own;
    // Render and Restart do the same.
    if (n == 3 && mFade[3]) mFade[3]->Run(PLAYER_ID_FOUR, dt);
    iLastTime = now;
}

void HUDManager::Render() {
    const s32 n = hud::NumPlayers();
    bool drawn = false;
    if (!bHideAll) {
        for (s32 i = 0; i < n; i++) {
            const PlayerIdE p = PlayerIdE(i);
            // Refreshed every drawn frame from the viewport in use now, unlike the layout, which
            // takes the default one. FindHUDPosition reads this pointer and fails while it is
            // null.
            mPlayerViewports[p] = RaceRender::GetVptManagerFromType(VptManagerGetVptFromPlayerId(p));
            // Called without a visibility test and before the player's other elements.
            if (mWinState) mWinState->Render(p);
            for (HUDElement* e : vElements[p])
                if (e && e->IsVisible()) e->Render(p);
            HUDElement* own[5] = {mPrimaryText[p], mGameEvents[p], mDriverTalk[p], mAds[p], mWarning[p]};
            for (HUDElement* e : own)
                if (e && e->IsVisible()) e->Render(p);
        }
        // With one player the map is submitted before the fades, with several after them, next to
        // the countdown.
        if (n == 1 && mTrackMap && mTrackMap->IsVisible()) mTrackMap->Render(PLAYER_ID_INVALID);
        drawn = true;
    }
    // Fades are outside the bHideAll test, so the screen can still fade while the rest of the
    // display is hidden.
    for (s32 i = 0; i < n; i++)
        if (mFade[i] && mFade[i]->IsVisible()) {
            mFade[i]->Render(PlayerIdE(i));
            drawn = true;
        }
    if (n == 3 && mFade[3] && mFade[3]->IsVisible()) {
        mFade[3]->Render(PLAYER_ID_FOUR);
        drawn = true;
    }
    if (!bHideAll) {
        if (n > 1 && mTrackMap && mTrackMap->IsVisible()) mTrackMap->Render(PLAYER_ID_INVALID);
        if (mCountdown) mCountdown->Render();
    }
    // The queued primitives are flushed once at the end, and only if something was submitted.
    if (drawn) ll2DPrims::render();
}

void HUDManager::Restart() {
    const s32 n = hud::NumPlayers();
    for (s32 p = 0; p < n; p++)
        for (HUDElement* e : vElements[p])
            if (e) e->Restart();
    for (s32 p = 0; p < n; p++) {
        HUDElement* own[6] = {mPrimaryText[p], mGameEvents[p], mDriverTalk[p],
                              mAds[p],         mFade[p],       mWarning[p]};
        for (HUDElement* e : own)
            if (e) e->Restart();
    }
    if (mCountdown) mCountdown->Restart();
    if (mWinState) mWinState->Restart();
    if (mTrackMap) mTrackMap->Restart();
    if (n == 3 && mFade[3]) mFade[3]->Restart();
}

void HUDManager::SetPostraceMode(PlayerIdE p, bool mode) {
    if (!ValidPlayer(p)) return;
    for (HUDElement* e : vElements[p])
        if (e) e->mPostraceMode = mode;
    HUDElement* own[6] = {mPrimaryText[p], mGameEvents[p], mDriverTalk[p], mAds[p], mFade[p], mWarning[p]};
    for (HUDElement* e : own)
        if (e) e->mPostraceMode = mode;
    // Shared elements follow the first player's mode; calls for the other players leave them
    // alone.
    if (p == 0) {
        HUDElement* shared[3] = {mCountdown, mWinState, mTrackMap};
        for (HUDElement* e : shared)
            if (e) e->mPostraceMode = mode;
        if (hud::NumPlayers() == 3 && mFade[3]) mFade[3]->mPostraceMode = mode;
    }
}

// ---------------------------------------------------------------- forwarding

void HUDManager::DisplayWinMessage(PlayerIdE p, s8 place) {
    if (!mWinState || !ValidPlayer(p)) return;
    mWinState->mState[p] = place;
    // Starts the animation once. Later calls with a valid place update the state but not the
    // timer, because one of the two flags is set by then. Places outside 0..12 only store the
    // state.
    if (place >= 0 && place <= 12 && !mWinState->mbIsAnimating[p] && !mWinState->mbHasAnimated[p]) {
        mWinState->mbIsAnimating[p] = 1;
        mWinState->miStartAnimateTimer[p] = s32(hud::NowMs());
    }
}

void HUDManager::DisplayClearMessage(PlayerIdE p) {
    // Clears only the state; the animation flags stay, so showing a message again does not replay
    // the animation.
    if (mWinState && ValidPlayer(p)) mWinState->mState[p] = -1;
}

void HUDManager::DisplayClearWinMessages() {
    HUDManager* m = GetInstance();
    // Sets the end time 4000 milliseconds ahead of now on the same clock that Run uses.
    if (m->mWinState) m->mWinState->uGameEndTimer = hud::NowMs() + 4000;
}

void HUDManager::ShowAds(s32 p, Car_t* user) {
    if (!ValidPlayer(p) || !mAds[p]) return;
    mAds[p]->pUsingCar = user;
    mAds[p]->bVisible = 1;
    mAds[p]->bAdsAreShowing = 1;
}

void HUDManager::HideAds(s32 p) {
    // Leaves bVisible set, so the element is still offered for drawing after the ads are told to
    // stop.
    if (ValidPlayer(p) && mAds[p]) mAds[p]->bAdsAreShowing = 0;
}

void HUDManager::FadeIn(PlayerIdE p) {
    // Only the mode changes; the alpha keeps its present value, so a fade can turn round halfway.
    // FadeReset is the call that clears both.
    if (ValidPlayer(p) && mFade[p]) mFade[p]->iMode = 1;
}
void HUDManager::FadeOut(PlayerIdE p) {
    if (ValidPlayer(p) && mFade[p]) mFade[p]->iMode = 2;
}
void HUDManager::FadeReset(PlayerIdE p) {
    if (!ValidPlayer(p) || !mFade[p]) return;
    mFade[p]->fAlpha = 0;
    mFade[p]->iMode = 0;
}

// Returns the slot number, which the caller keeps for RemoveWarning, or -1 if the player has no
// warning element or all slots are in use.
s32 HUDManager::AddWarning(s32 p, s32 kind, GameEntity* entity) {
    if (!ValidPlayer(p) || !mWarning[p]) return -1;
    for (s32 i = 0; i < kWarningSlots; i++) {
        WarningSlot& s = mWarning[p]->mWarningSlots[i];
        if (HEWarning::InUse(s)) continue;
        s.pEntity = entity;
        s.iWarningType = kind;
        // Kinds 0 and 1 have pictures 92 and 93; another kind gets -1, for which GetTexture
        // answers null.
        s.iTextureId = kind == 0 ? 92 : (kind == 1 ? 93 : -1);
        return i;
    }
    return -1;
}

void HUDManager::RemoveWarning(s32 p, s32 slot) {
    // A slot of -1 is ignored, so the result of a failed AddWarning can be passed on unchecked.
    if (!ValidPlayer(p) || !mWarning[p] || slot < 0 || slot >= kWarningSlots) return;
    mWarning[p]->mWarningSlots[slot] = WarningSlot{};
}

u8 HUDManager::FindHUDPosition(Vec2_t* pResult, PlayerIdE p, Vec4_t* w, Vec4_t* retClipVec) {
    // Needs a Render with the display shown to have stored this player's viewport; until then the
    // answer is 0.
    if (!ValidPlayer(p) || !mPlayerViewports[p] || !w) return 0;
    s32 vh, vw, vx, vy;
    ViewportRect(p, &vh, &vw, &vx, &vy);
    if (vw <= 0) return 0;
    // Writes to the caller's vector: its fourth component becomes 1, so that the matrix applies
    // its translation to the point.
    w->vw = 1;
    const f32* m = mPlayerViewports[p]->projcamMat.m;
    f32 c[4];
    for (s32 r = 0; r < 4; r++)
        c[r] = m[4 * r] * w->vx + m[4 * r + 1] * w->vy + m[4 * r + 2] * w->vz + m[4 * r + 3] * w->vw;
    // Only x and y are divided. Depth stays undivided, because the test below compares it with
    // c[3]; a zero c[3] skips the division altogether.
    if (c[3] != 0) {
        c[0] /= c[3];
        c[1] /= c[3];
    }
    // Accepts points in front of the near plane and inside a slightly reduced frame: 0.9 to either
    // side and 0.7 at the top, which leaves room for the icon.
    if (-c[3] <= c[2] && c[0] >= -0.9f && c[0] <= 0.9f && c[1] >= -1.0f && c[1] <= 0.7f) {
        // Clip y grows upward and screen y downward, hence the minus. In a 608 by 456 viewport at
        // the origin, clip 0.5, 0.5 lands at x = 304 + 152 = 456 and y = 228 - 114 = 114.
        pResult->vx = f32(vx + vw / 2) + c[0] * f32(vw / 2);
        pResult->vy = f32(vy + vh / 2) - c[1] * f32(vh / 2);
        return 1;
    }
    // On this path pResult stays unwritten; the caller can use these values to tell on which side
    // the point lies.
    if (retClipVec) *retClipVec = Vec4_t{c[0], c[1], c[2], c[3]};
    return 0;
}
