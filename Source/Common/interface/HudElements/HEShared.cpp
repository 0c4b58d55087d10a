// The shared HUD elements: text, pop-ups, speech bubble, ad, warnings,
// fades, countdown and finish messages.
#include "interface/HudElements/HEShared.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "cars/car.h"
#include "entities/gameentity.h"
#include "interface/HUDManager.h"
#include "interface/HudElements/HETeam.h"
#include "interface/ll2dprims.h"
#include "race/EventManager.h"
#include "sound/nsndfx.h"

using hud::Trunc;

// ---------------------------------------------------------------- text

void HEText::Render(PlayerIdE) {
    // The text settings stay in llPrim2D between calls, so font, colour, shadow, flags and scale
    // are set before drawing rather than taken from the previous user.
    llPrim2D::SelectFont(hud::kSansFont, hud::kSansSize);
    llPrim2D::SetColorText(0xffffffff);
    llPrim2D::SetShadowText(0, 0, 0xff000000);
    llPrim2D::SetFlagsText(0);
    llPrim2D::SetScaleText(1, 1);
    llPrim2D::SetFlagsText(1);
    llPrim2D::SetShadowText(1, 1, 0xff000000);
    llPrim2D::SetColorText(uColor);
    llPrim2D::SetScaleText(1, 1);
    // Passing the text as an argument to "%s" lets a percent sign in it print as written.
    llPrim2D::DrawTextf(-127, f32(iXPos), f32(iYPos), "%s", myText);
}

// ---------------------------------------------------------------- game-event pop-ups

HEGameEvents::HEGameEvents() {
    // These are base ids to which Render adds xFactor, 0-3, so a boost uses textures 44 to 47.
    events[HUD_GAME_EVENT_ZONE].iTexture = events[HUD_GAME_EVENT_ZONE].iClut = 43;
    events[HUD_GAME_EVENT_ZONE].mbEnabled = 0;
    events[HUD_GAME_EVENT_BOOST].iTexture = events[HUD_GAME_EVENT_BOOST].iClut = 44;
    events[HUD_GAME_EVENT_BOOST].mbEnabled = 1;
}

void HEGameEvents::TriggerEvent(PlayerIdE p, HUDGameEventTypeE type, Vec4_t& point) {
    if (type < 0 || type > 1) return;
    HUDGameEvent& e = events[type];
    if (!e.mbEnabled) return;
    Vec2_t at = {0, 0};
    // A point the HUD refuses (behind the camera, near an edge) shows nothing.
    if (!HUDManager::GetInstance()->FindHUDPosition(&at, p, &point, nullptr)) return;
    e.fAlpha = 1;
    e.bIsActive = 1;
    // A timer at 0 means the last chain has run out, so the count starts again. The increment
    // below then turns -1 into 0, the first picture.
    if (e.fTimer == 0) e.xFactor = -1;
    // Another boost within 2.7 seconds continues the chain: four in a row show steps 0, 1, 2 and
    // 3, and further ones stay at 3.
    e.fTimer = 2.7f;
    if (++e.xFactor > 3) e.xFactor = 3;
    // Lifts the picture above the projected point, by less when the viewports are smaller.
    at.vy -= hud::ByPlayers(120, 90, 60);
    e.vPos = at;
    // Starts from nothing; Run makes the picture grow.
    e.fSize = 0;
}

void HEGameEvents::Run(PlayerIdE, u32 dt) {
    const f32 t = f32(dt) / 1000.0f;
    for (HUDGameEvent& e : events) {
        if (!e.bIsActive) continue;
        // The size reaches its limit of 0.75 after 375 ms, while the alpha takes about 1.1 seconds
        // to reach 0 and end the pop-up.
        e.fSize += 2 * t;
        if (e.fSize > 0.75f) e.fSize = 0.75f;
        e.fAlpha -= 0.9f * t;
        if (e.fAlpha <= 0) e.bIsActive = 0;
    }
    // The chain timer runs on after the picture has gone, because it outlasts the fade. It stops
    // at exactly 0, the value TriggerEvent tests for.
    HUDGameEvent& b = events[HUD_GAME_EVENT_BOOST];
    if (b.fTimer > 0) {
        b.fTimer -= t;
        if (b.fTimer < 0) b.fTimer = 0;
    }
}

void HEGameEvents::Render(PlayerIdE) {
    HUDManager* m = HUDManager::GetInstance();
    for (s32 k = 0; k < 2; k++) {
        const HUDGameEvent& e = events[k];
        if (!e.bIsActive) continue;
        // The chain step picks the texture here and the palette below, so the two must be stored
        // in the same order.
        TMTexture_t* tex = m->GetTexture(e.iTexture + e.xFactor);
        if (!tex) continue;
        const f32 W = f32(tex->uWidth), H = f32(tex->uHeight);
        s32 w = Trunc(W * e.fSize), h = Trunc(H * e.fSize);
        const s32 x = iXPos + Trunc(e.vPos.vx - W * e.fSize * 0.5f);
        const s32 y = iYPos + Trunc(e.vPos.vy - f32(Trunc(H * e.fSize * 0.5f)));
        if (k == HUD_GAME_EVENT_BOOST && hud::NumPlayers() >= 3) {
            w = Trunc(0.6f * f32(w));
            h = Trunc(0.6f * f32(h));
        }
        const u32 a = u32(Trunc(255 * e.fAlpha)) & 0xff;
        hud::Picture(tex, m->GetPalette(e.iClut + e.xFactor), x, y, w, h, (a << 24) | 0xffffff);
    }
}

// ---------------------------------------------------------------- driver talk

void HEDriverTalk::Talk(Car_t* car, const char* text) {
    // pTalkingCar doubles as the busy mark, so a line arriving while another is showing is
    // dropped, not queued.
    if (pTalkingCar || !car) return;
    pTalkingCar = car;
    std::strncpy(sMessage, text ? text : "", sizeof(sMessage) - 1);
    // strncpy writes no terminator when it cuts the text, so the last byte is set by hand.
    sMessage[sizeof(sMessage) - 1] = 0;
    iShowTimeLeft = 2000;
    bVisible = 1;
}

void HEDriverTalk::Run(PlayerIdE, u32 dt) {
    if (!pTalkingCar) return;
    iShowTimeLeft -= s32(dt);
    // Restart clears the car, which lets Talk accept a new line.
    if (iShowTimeLeft <= 0) Restart();
}

void HEDriverTalk::Restart() {
    pTalkingCar = nullptr;
    iShowTimeLeft = 0;
    sMessage[0] = 0;
    bVisible = 0;
}

// The badge sits in the viewport's bottom-right corner, kept a margin inside
// the picture, and the bubble reaches from under its middle to the left, as
// wide as the text (measured in the font it is drawn in) and 20 pixels on
// each side: the badge covers none of the text.
void HEDriverTalk::Render(PlayerIdE) {
    if (!pTalkingCar) return;
    HUDManager* m = HUDManager::GetInstance();
    const s32 d = CarGetDriverID(pTalkingCar);
    // The driver id indexes the texture libraries, so an id outside the table draws nothing.
    if (d < 0 || d >= HUDManager::kDrivers) return;
    TMTexture_t* pic = hud::LibTexture(m->vDriverTexLibs[d]);
    if (!pic) return;
    constexpr s32 kMargin = 8;
    // The font must be selected before the width is measured, since the bubble's size depends on
    // it.
    llPrim2D::SelectFont(hud::kDemiFont, hud::kDemiSize);
    const s32 tw = llPrim2D::GetTextWidthf(llPrim2D::s_font, 0, "%s", sMessage);
    const s32 pw = Trunc(f32(pic->uWidth) * 0.5f), ph = Trunc(f32(pic->uHeight) * 0.5f);
    const s32 px = std::min(iXPos, hud::kScreenW - kMargin) - pw;
    const s32 py = std::min(iYPos, hud::kScreenH - kMargin) - ph;
    const s32 right = px + pw / 2;
    // The width is the text, 40 pixels of padding and half the badge. With a 64-pixel badge at x =
    // 500 and 200 pixels of text, right is 532 and bx is 260; the text covers 280-480 and ends 20
    // pixels before the badge. A very long text stops at the left margin.
    const s32 bx = std::max(right - tw - 40 - pw / 2, kMargin);
    // The bubble is drawn before the badge, which overlaps its right end.
    hud::Picture(49, bx, py, right - bx, ph, 0xffffffff);
    hud::Picture(pic, hud::LibClut(m->vDriverTexLibs[d]), px, py, pw, ph, 0xffffffff);
    llPrim2D::SetColorText(0xffffffff);
    llPrim2D::SetShadowText(0, 0, 0xff000000);
    llPrim2D::SetFlagsText(0);
    llPrim2D::SetScaleText(1, 1);
    llPrim2D::SetFlagsText(0);
    llPrim2D::SetShadowText(1, 1, 0xffcdcdcd);
    llPrim2D::SetColorText(0xff141414);
    llPrim2D::SetScaleText(1, 1);
    llPrim2D::DrawTextf(-127, f32(bx + 20), f32(py + 5), "%s", sMessage);
}

// ---------------------------------------------------------------- ads

namespace {
// Finds the ad textures for the car's driver. Null covers both a missing car and a driver id
// outside the table, so callers have one case to test.
TMTexLib_t* AdLib(Car_t* car) {
    if (!car) return nullptr;
    const s32 d = CarGetDriverID(car);
    if (d < 0 || d >= HUDManager::kDrivers) return nullptr;
    return &HUDManager::GetInstance()->vAdTexLibs[d];
}
} // namespace

void HEAds::Run(PlayerIdE p, u32 dt) {
    if (bAdsAreShowing) {
        // At 0.255 per millisecond a full fade takes one second in either direction.
        fAlpha += 0.255f * f32(dt);
        if (fAlpha > 255) fAlpha = 255;
    } else {
        fAlpha -= 0.255f * f32(dt);
        // The car is released only once the ad has faded out, because Render still needs it to
        // find the picture during the fade.
        if (fAlpha <= 0) {
            fAlpha = 0;
            bVisible = 0;
            pUsingCar = nullptr;
        }
    }
    if (!IsVisible()) return;
    TMTexLib_t* lib = AdLib(pUsingCar);
    TMTexture_t* tex = lib ? hud::LibTexture(*lib) : nullptr;
    if (!tex) return;
    const f32 s = hud::ByPlayers(1.25f, 0.75f, 0.5f);
    // The ad moves four pixels per axis on each Run, whatever dt is, so its speed follows the call
    // rate.
    iXPos += 4 * iHoriDirection;
    iYPos += 4 * iVertDirection;
    // The size uses the same scale as Render, so the bounce happens at the visible edge. The two
    // scales must be changed together.
    const s32 sw = Trunc(f32(tex->uWidth) * s), sh = Trunc(f32(tex->uHeight) * s);
    s32 vx, vy, vw, vh;
    hud::Viewport(p, &vx, &vy, &vw, &vh);
    // The direction is set from the edge reached, not flipped, so an ad that is still outside on
    // the next Run keeps heading back in instead of shaking at the border.
    if (iXPos <= vx)
        iHoriDirection = 1;
    else if (iXPos + sw > vx + vw)
        iHoriDirection = -1;
    if (iYPos <= vy)
        iVertDirection = 1;
    else if (iYPos + sh > vy + vh)
        iVertDirection = -1;
}

void HEAds::Render(PlayerIdE) {
    TMTexLib_t* lib = AdLib(pUsingCar);
    TMTexture_t* tex = lib ? hud::LibTexture(*lib) : nullptr;
    if (!tex) return;
    const f32 s = hud::ByPlayers(1.25f, 0.75f, 0.5f);
    const u32 a = u32(Trunc(fAlpha)) & 0xff;
    hud::Picture(tex, hud::LibClut(*lib), iXPos, iYPos, Trunc(f32(tex->uWidth) * s),
                 Trunc(f32(tex->uHeight) * s), (a << 24) | 0xffffff);
}

// ---------------------------------------------------------------- warnings

namespace {
Vec2_t Ground(const Vec4_t& v) {
    // Drops the third coordinate, so warning distances and angles ignore height.
    return Vec2_t{v.vx, v.vy};
}
} // namespace

void HEWarning::Run(PlayerIdE p, u32) {
    Car_t* car = hud::PlayerCar(p);
    if (!car || !car->pPhysObj) return;
    const Vec2_t c = Ground(car->pPhysObj->ObjPositionCopy);
    // Starting at 226 doubles as the range limit: an entity at that distance or beyond never
    // becomes the nearest and makes no sound.
    f32 best = 226;
    bool found = false;
    for (const WarningSlot& s : mWarningSlots) {
        if (!InUse(s) || !s.pEntity) continue;
        const Vec4_t e = s.pEntity->GetPos();
        const f32 d = std::sqrt((c.vx - e.vx) * (c.vx - e.vx) + (c.vy - e.vy) * (c.vy - e.vy));
        if (d < best) {
            best = d;
            found = true;
        }
    }
    if (!found) return;
    // The closer the threat, the faster the beeps: 100 ms apart at distance 0, 249 ms at 112 and
    // 400 ms at 225.
    const s32 interval = 100 + Trunc(f32(Trunc(best)) * 300 / 225);
    const u32 now = hud::NowMs();
    // Subtracting as unsigned and then reading the result as signed keeps the interval right when
    // the clock wraps.
    if (s32(now - u32(iLastWarningNoise)) > interval) {
        NSndFXPlayOneShot(NSndFXSoundE(18));
        iLastWarningNoise = s32(now);
    }
}

void HEWarning::Render(PlayerIdE p) {
    Car_t* car = hud::PlayerCar(p);
    if (!car || !car->pPhysObj) return;
    const f32 s = hud::ByPlayers(1.25f, 0.75f, 0.5f);
    s32 vx, vy, vw, vh;
    hud::Viewport(p, &vx, &vy, &vw, &vh);
    const Vec2_t c = Ground(car->pPhysObj->ObjPositionCopy);
    const Vec4_t& f = car->pPhysObj->ForwardDirCopy;
    for (const WarningSlot& slot : mWarningSlots) {
        if (!InUse(slot) || !slot.pEntity) continue;
        const Vec4_t e = slot.pEntity->GetPos();
        const f32 dx = c.vx - e.vx, dy = c.vy - e.vy;
        const f32 d = std::sqrt(dx * dx + dy * dy);
        // The angle is mirrored and held to 0-180 so that it can be used as a position from left
        // to right.
        f32 a = 180 - HudSideAngle(dx, dy, f.vx, f.vy);
        a = a < 0 ? 0 : (a > 180 ? 180 : a);
        // Closeness runs from 1 at distance 0 to 0 at 225 and beyond. It scales the icon from 1.5
        // down to 0.75, so a distant threat still has a small icon.
        f32 n = 1 - d / 225;
        n = n < 0 ? 0 : (n > 1 ? 1 : n);
        const f32 k = 0.75f + 0.75f * n;
        const s32 q = vw / 5;
        // A fifth of the viewport is kept free on each side. In a 640-pixel viewport at 0, angle 0
        // gives 128, 90 gives 320 and 180 gives 512.
        const f32 x = f32(vx + q) + f32(vw - 2 * q) * a / 180;
        const f32 W = hud::Width(slot.iTextureId), H = hud::Height(slot.iTextureId);
        // The icon's bottom stays four pixels above the viewport's lower edge, so it grows upwards
        // as the threat approaches.
        const s32 y = Trunc(f32(vy + vh) - H * s * k - 4);
        hud::Picture(slot.iTextureId, iXPos + Trunc(x), iYPos + y, Trunc(W * s * k), Trunc(H * s * k),
                     0xffffffff);
    }
}

// ---------------------------------------------------------------- fades

void HEFade::Run(PlayerIdE, u32 dt) {
    // fFadeRate is alpha per second, so the default 510 covers the full 255 in half a second.
    const f32 step = f32(dt) / 1000.0f * f32(fFadeRate);
    if (iMode == 1) {
        bVisible = 1;
        if (fAlpha > 0) fAlpha -= step;
        if (fAlpha < 0) {
            fAlpha = 0;
            iMode = 0;
            bVisible = 0;
        }
    } else if (iMode == 2) {
        bVisible = 1;
        if (fAlpha < 255) fAlpha += step;
        if (fAlpha > 255) {
            // Darkening goes idle without hiding the element, so the screen stays covered until a
            // clearing fade runs.
            fAlpha = 255;
            iMode = 0;
        }
    }
}

void HEFade::Render(PlayerIdE p) {
    s32 vx, vy, vw, vh;
    hud::Viewport(p, &vx, &vy, &vw, &vh);
    // Packs alpha, red, green and blue from the top byte down, masking each so that it can't spill
    // into its neighbour.
    const u32 colour = ((u32(Trunc(fAlpha)) & 0xff) << 24) | ((u32(iFadeRed) & 0xff) << 16) |
                       ((u32(iFadeGreen) & 0xff) << 8) | (u32(iFadeBlue) & 0xff);
    llPrim2D::quad(0, colour, f32(vx + iXPos), f32(vy + iYPos), f32(vw), f32(vh));
}

// ---------------------------------------------------------------- countdown

void HECountdown::Restart() {
    // -1 means no countdown is showing, since 0 is already taken by go.
    mCountState = -1;
    mCountTimer = 0;
    mAnimTimer = 0;
}

void HECountdown::SetCount(s32 count) {
    mCountState = count;
    // Each number starts its own animation from 0 ms.
    mAnimTimer = 0;
}

void HECountdown::Run(PlayerIdE p, u32 dt) {
    // The countdown is shared by the players, so only player 0 advances it; adding dt for the
    // others too would speed it up in split screen.
    if (p == 0) mAnimTimer += s32(dt);
}

void HECountdown::Render(PlayerIdE p) {
    if (p == 0) Render();
}

void HECountdown::Render() {
    if (mCountState == -1) return;
    HUDManager* m = HUDManager::GetInstance();
    // The graphics follow the count: 13 is go, 14 is one, and so on.
    TMTexture_t* tex = m->GetTexture(13 + mCountState);
    TMClut_t* pal = m->GetPalette(13 + mCountState);
    const f32 W = tex ? f32(tex->uWidth) : 0, H = tex ? f32(tex->uHeight) : 0;
    if (mCountState > 0) {
        const s32 t = mAnimTimer;
        f32 scale = 1;
        // A number grows from half to full size in 300 ms, holds until 600 and then swells by half
        // its size over the next 300, as it fades.
        if (t < 300)
            scale = 0.5f + 0.5f * f32(t) / 300;
        else if (t >= 600)
            scale = 1 + 0.5f * f32(t - 600) / 300;
        const s32 w = Trunc(W * scale), h = Trunc(H * scale);
        s32 alpha = 255;
        if (t > 600) alpha = Trunc(255 - 0.75f * f32(Trunc(f32(t - 600))));
        // The alpha reaches 0 about 340 ms into the fade. Without this limit a negative value
        // would fill the top byte and make the number visible again.
        if (alpha < 0) alpha = 0;
        hud::Picture(tex, pal, iXPos + 304 - w / 2, iYPos + 228 - h / 2, w, h, (u32(alpha) << 24) | 0xffffff);
        return;
    }
    const u32 now = hud::NowMs();
    // The first draw of go sets its end one second ahead; 0 means the end has not been set yet.
    if (mCountTimer == 0) mCountTimer = now + 1000;
    if (now < mCountTimer) {
        // The fraction of the second still left: 250 ms before the end it is 0.25, which gives an
        // alpha of 63.
        const f32 f = f32(s32(now - mCountTimer)) / -1000.0f;
        // The height is fixed at 128 and the width follows the picture's proportions. A missing
        // texture has height 0 and gets width 0 instead of a division by zero.
        const f32 wf = H > 0 ? 128 * W / H : 0;
        const u32 a = u32(Trunc(255 * f)) & 0xff;
        hud::Picture(tex, pal, iXPos + Trunc(304 - 0.5f * wf), iYPos + 164, Trunc(wf), 128,
                     (a << 24) | 0xffffff);
    } else {
        mCountTimer = 0;
        mCountState = -1;
        mAnimTimer = 0;
    }
}

// ---------------------------------------------------------------- win messages

void HEWinMessage::Run(PlayerIdE, u32) {
    const u32 now = hud::NowMs();
    // A timer of 0 means no end is pending. Once the set time has passed, the messages of the
    // players in the race are cleared together and the timer is disarmed.
    if (uGameEndTimer && uGameEndTimer < now) {
        for (s32 p = 0; p < hud::NumPlayers(); p++)
            mState[p] = -1;
        uGameEndTimer = 0;
    }
}

void HEWinMessage::Restart() {
    for (s32 p = 0; p < hud::NumPlayers(); p++) {
        mState[p] = -1;
        mbIsAnimating[p] = 0;
        mbHasAnimated[p] = 0;
    }
}

void HEWinMessage::Render(PlayerIdE p) {
    if (p < 0 || p > 3 || mState[p] == -1) return;
    BaseEvent* ev = EventManager::CurrentEvent();
    Car_t* car = hud::PlayerCar(p);
    // A winner's picture is chosen by mState from 17 upwards. Anyone else, or a player whose event
    // or car is missing, gets 20.
    const s32 id = (ev && car && ev->IsWinner(car)) ? 17 + mState[p] : 20;
    const f32 s = hud::ByPlayers(1.0f, 0.8f, 0.5f);
    const s32 w = Trunc(hud::Width(id) * s), h = Trunc(hud::Height(id) * s);
    const s32 now = s32(hud::NowMs());
    if (mbIsAnimating[p]) {
        miAnimateTimer[p] = now - miStartAnimateTimer[p];
        // Ending the animation before the position is worked out keeps t within 500 below, so the
        // alpha can't pass 255.
        if (miAnimateTimer[p] > 500) {
            mbIsAnimating[p] = 0;
            mbHasAnimated[p] = 1;
        }
    }
    s32 vx, vy, vw, vh;
    hud::Viewport(p, &vx, &vy, &vw, &vh);
    const f32 x = f32(vx + vw / 2 - w / 2);
    const f32 yEnd = f32(vy + vh - h);
    f32 y = yEnd;
    s32 alpha = 255;
    if (mbIsAnimating[p]) {
        const f32 t = f32(miAnimateTimer[p]);
        // The message rises 30 pixels into place as it fades in: at 250 ms it is 15 pixels low
        // with an alpha of 127.
        y = (yEnd + 30) - 30 * t / 500;
        alpha = Trunc(255 * t / 500);
    }
    // Applied whether animating or not, so the slide ends exactly where the message then rests.
    y -= hud::ByPlayers(80, 20, 30);
    hud::Picture(id, iXPos + Trunc(x), iYPos + Trunc(y), w, h, ((u32(alpha) & 0xff) << 24) | 0xffffff);
}
