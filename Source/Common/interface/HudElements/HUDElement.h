// The element base of the heads-up display and the helpers every element
// draws with. HUD coordinates are pixels of a 608 x 456 screen, origin top
// left; game time is the game clock's milliseconds.
#pragma once

#include "TMRender.h"
#include "types.h"
#include "gamemanager/GameManager.h"

struct Car_t;

class HUDElement {
  public:
    HUDElement() = default;
    virtual ~HUDElement() {}
    // Advances by dt milliseconds of game time.
    virtual void Run(PlayerIdE iPlayer, u32 dt) = 0;
    virtual void Render(PlayerIdE iPlayer) = 0;
    // Back to the state of a fresh race.
    virtual void Restart() {}

    // Hidden after the player's race unless kept for post-race; else bVisible.
    bool IsVisible() const { return (mPostraceMode && !mVisibleInPostraceMode) ? false : bVisible != 0; }
    // The texture over a w x h box with its unrotated corner at the anchor
    // plus the offset, turned by a 24-bit angle about the box centre.
    void DrawQuadRotated(TMTexture_t* pTex, TMClut_t* pPal, u32 uColor, s32 xOffset, s32 yOffset, s32 w,
                         s32 h, s32 angle);

    s32 iXPos = 0;
    s32 iYPos = 0;
    u8 bVisible = 0;
    bool mPostraceMode = false;
    bool mVisibleInPostraceMode = false;
};

// ---------------------------------------------------------------- helpers
namespace hud {

// The game clock in milliseconds (the float count when frame-locked).
u32 NowMs();
// Truncation toward zero; NaN and values past the range give 0 or the limit.
s32 Trunc(f32 v);
// The unsigned conversion: negatives and NaN give 0.
u32 U(f32 v);
// Local players, 0-4.
s32 NumPlayers();
// The player's car, null for a player id outside the local players.
Car_t* PlayerCar(s32 player);
// The picture the HUD draws into, in HUD pixels.
constexpr s32 kScreenW = 608, kScreenH = 456;
// The player's viewport rectangle in HUD pixels; zeros for a bad id.
void Viewport(s32 player, s32* vx, s32* vy, s32* vw, s32* vh);
// Scale by player count: one, two, three or four players.
f32 ByPlayers(f32 one, f32 two, f32 more);
// A picture: clamped wrap, priority -127, coordinates (0,0)-(1,1). Nothing
// without a texture.
void Picture(TMTexture_t* tex, TMClut_t* pal, s32 x, s32 y, s32 w, s32 h, u32 colour);
// HUD texture id (and its palette) at (x, y), size (w, h).
void Picture(s32 id, s32 x, s32 y, s32 w, s32 h, u32 colour);
// Pixel size of HUD texture id (0 x 0 without one).
f32 Width(s32 id);
f32 Height(s32 id);
// The value-text style: text placed at (x, y) is drawn at (x - 8, y + 9).
void ValueText(s32 x, s32 y, u32 flags, u32 colour, f32 scale, const char* text);
// The first racer allied to the player's car; -1 without one.
s32 AllyIndex(s32 player);
// The event manager's current event type; EVENTTYPE_INVALID without one.
s32 EventType();
bool IsRaceType();
bool IsBestLapType();
// A value in a box under the lap figures, where the best lap shows: the
// box picture and place, the text's anchor, alignment flags, scale, alpha.
struct ValueSlot {
    s32 box, bx, by, tx, ty;
    u32 align;
    f32 scale;
    s32 alpha;
};
// The slot of the element anchored at (x, y) for player p, by player count.
ValueSlot BestLapSlot(PlayerIdE p, s32 x, s32 y);
// Draws the slot's box.
void SlotBox(const ValueSlot& v);
// Exchanges two pointers: the sorts of car pointers take no buffer.
void SwapPointers(void* a, void* b);
// Texture and palette of a library's first entries, null when empty.
TMTexture_t* LibTexture(const TMTexLib_t& lib);
TMClut_t* LibClut(const TMTexLib_t& lib);

// Fonts of the 2D layer the elements letter with.
constexpr const char* kSansFont = "HudSans";
constexpr u8 kSansSize = 17;
constexpr const char* kDemiFont = "HudDemi";
constexpr u8 kDemiSize = 18;

} // namespace hud
