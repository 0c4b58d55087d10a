// Boost and item elements: the three-segment boost bar, the ally-zone
// indicator, the held item's icon and the item-effect icons over cars.
#include "interface/HudElements/HEBoostItems.h"

#include <cmath>

#include "cars/car.h"
#include "interface/BoostIndicator.h"
#include "interface/HUDManager.h"
#include "items/itemmanager.h"
#include "race/teammanager.h"
#include "race/zonemanager.h"

using hud::Trunc;

namespace BoostIndicatorState {
// One flag per player: SendConsumeMessage raises it, and that player's next Run turns it into a
// one-second timer and lowers it again. It is shared by all indicators, so building one of them
// drops the marks still pending for the other players too.
u8 sbBoosting[4] = {};
// HUD texture ids by timer slot. Only the first two are drawn, as two layers of one indicator; a
// zero in the first would switch the drawing off in Render.
const s32 TEX_IDS[5] = {95, 94, 0, 0, 0};
} // namespace BoostIndicatorState

void BoostIndicator::SendConsumeMessage(PlayerIdE p) {
    if (p >= 0 && p < 4) BoostIndicatorState::sbBoosting[p] = 1;
}

// ---------------------------------------------------------------- boost bar

void HEBoostBar::DrawBoostBarPart(s32 bx, s32 by, s32 iMaxWidth, s32 h, u32 uCharging, u32 uFull, u32 uLocked,
                                  f32 fAmount, u8 bLocked) {
    // A segment the charge has not reached gets zero or less and stays empty, even while the bar
    // is locked. The negated test also rejects a NaN.
    if (!(fAmount > 0)) return;
    u32 colour;
    s32 width;
    if (bLocked) {
        colour = uLocked, width = iMaxWidth;
    } else if (fAmount >= 1.0f) {
        colour = uFull, width = iMaxWidth;
    } else {
        colour = uCharging;
        width = Trunc(f32(iMaxWidth) * fAmount);
        if (width < 0) width = 0;
    }
    const s32 cw = mCapWidth;
    // The width covers body and cap together, so a fill no wider than the cap would leave the body
    // with no width; such a small charge draws nothing.
    if (width <= cw) return;
    // The body ends at bx + width - 2 * cw, exactly where the cap begins. Both parts are shifted
    // left by one cap width, so the fill runs from bx - cw to bx + width - cw.
    hud::Picture(66, iXPos + bx - cw, iYPos + by, width - cw, h, colour);
    hud::Picture(67, iXPos + bx + width - 2 * cw, iYPos + by, cw, h, colour);
}

void HEBoostBar::Render(PlayerIdE p) {
    Car_t* car = hud::PlayerCar(p);
    if (!car) return;
    const f32 c = car->pZoneInfo ? car->pZoneInfo->fSlingshotChargeFromZone : 0.0f;
    const u8 locked = car->pItems ? car->pItems->bBoostPowerup : 0;
    const s32 n = hud::NumPlayers();
    // Two separate scales: s divides the bar's inner measures, f multiplies the pictures' sizes.
    const f32 s = hud::ByPlayers(1.0f, 1.2f, 1.5f), f = hud::ByPlayers(1.0f, 0.8f, 0.6f);
    const s32 W0 = Trunc(200 / s);
    const f32 W65 = hud::Width(65), H65 = hud::Height(65);
    // Keeps the proportions of picture 65 at width W0; the test avoids dividing by zero when the
    // picture has no width.
    const s32 H0 = W65 > 0 ? Trunc(H65 * f32(W0) / W65) : 0;
    // Width of one segment: with s at 1.0, 200 / 3 - 12 = 54.
    const s32 sw = W0 / 3 - 12;
    // Must be set before the segments are drawn, as DrawBoostBarPart reads the cap width from this
    // field.
    mCapWidth = Trunc(hud::Width(67) * f);
    s32 fx, fy, oy, x0, sy, sh, step2, step3;
    if (n <= 1) {
        fx = 4, fy = 45, oy = 15, x0 = Trunc(4 + 12 / s), sy = Trunc(45 + 5 / s),
        sh = Trunc(42 + f32(H0) - 35 / s);
        step2 = 55, step3 = 110;
    } else if (n == 2) {
        // With two players the second one's frame, segments and overlay all sit 22 higher than the
        // first one's, so these three offsets have to change together.
        fx = 4, fy = p == 1 ? 50 : 72, oy = p == 1 ? 25 : 47, x0 = Trunc(6 + 12 / s);
        sy = Trunc((p == 1 ? 55 : 77) + 5 / s - 10), sh = Trunc(41 + f32(H0) - 35 / s);
        step2 = 43, step3 = 88;
    } else {
        fx = 2, fy = 59, oy = 39, x0 = Trunc(2 + 12 / s), sy = Trunc(69 + 5 / s - 15),
        sh = Trunc(28 + f32(H0) - 35 / s);
        step2 = 31, step3 = 66;
    }
    hud::Picture(65, iXPos + fx, iYPos + fy, Trunc(W65 * f), Trunc(H65 * f), 0xffffffff);
    // Segment k shows the charge above k. A charge of 1.4 gives 1.4, 0.4 and -0.6: the first is
    // full and green, the second yellow at four tenths of its width, the third empty. The third is
    // also 4 / s narrower than the others.
    const s32 xs[3] = {x0, x0 + step2, x0 + step3};
    for (s32 k = 0; k < 3; k++)
        DrawBoostBarPart(xs[k], sy, k == 2 ? Trunc(f32(sw) - 4 / s) : sw, sh, 0xffffff00, 0xff00ff00,
                         0xffffffff, c - f32(k), locked);
    hud::Picture(64, iXPos + fx, iYPos + oy, Trunc(hud::Width(64) * f), Trunc(hud::Height(64) * f),
                 0xffffffff);
}

// ---------------------------------------------------------------- zone indicator

HEBoostIndicator::HEBoostIndicator() {
    HUDManager* m = HUDManager::GetInstance();
    // The pointers are looked up once and kept, so the element relies on these textures staying
    // loaded for as long as it draws.
    for (s32 i = 0; i < 5; i++) {
        pTex[i] = m->GetTexture(BoostIndicatorState::TEX_IDS[i]);
        pPal[i] = m->GetPalette(BoostIndicatorState::TEX_IDS[i]);
    }
    for (u8& b : BoostIndicatorState::sbBoosting)
        b = 0;
}

// Slots 0 and 1 form a small state machine shared with DoDraftAnimationLogic. Slot 0 is 0 when
// idle, 1 while fading out, and otherwise the time at which the fade-in ends. Slot 1 is 1 when a
// fade-out is requested, then the time at which it ends.
void HEBoostIndicator::Run(PlayerIdE p, u32) {
    const u32 now = hud::NowMs();
    if (now < 50) {
        for (u32& t : mActiveMessageTimer)
            t = 0;
        for (u8& b : BoostIndicatorState::sbBoosting)
            b = 0;
        return;
    }
    Car_t* car = hud::PlayerCar(p);
    ZoneManager* zm = ZoneManager::GetInstance();
    if (!car || !zm) return;
    if (zm->CarIsInAZoneWithRelationship(car, TEAM_RELATION_ALLIES) ||
        zm->CarHasSomeoneInTheirZoneWithRelationship(car, TEAM_RELATION_ALLIES)) {
        // Armed only from idle, so staying with an ally does not restart the fade-in, and an ally
        // met during a fade-out has to wait until that has finished.
        if (mActiveMessageTimer[0] == 0) mActiveMessageTimer[0] = now + 250;
    } else if (mActiveMessageTimer[0] > 1 && mActiveMessageTimer[0] < now) {
        // Reached only once the fade-in time has passed: entering at 1000 ms sets 1250, and
        // leaving at 1100 ms still lets the fade-in complete first.
        mActiveMessageTimer[0] = 1;
        mActiveMessageTimer[1] = 1;
    }
    // Slots 2-4 (power slide, ally in zone, boost consumed) keep their
    // timers but have no picture; slot 4 takes the consumed mark.
    if (BoostIndicatorState::sbBoosting[p & 3]) {
        BoostIndicatorState::sbBoosting[p & 3] = 0;
        mActiveMessageTimer[4] = now + 1000;
    }
    for (s32 i = 2; i < 5; i++)
        if (mActiveMessageTimer[i] && mActiveMessageTimer[i] < now) mActiveMessageTimer[i] = 0;
}

void HEBoostIndicator::Render(PlayerIdE p) {
    if (BoostIndicatorState::TEX_IDS[0] != 0) DoDraftAnimationLogic(p);
}

// Works out the opacity from slots 0 and 1 and also moves the fade-out along, so Run alone cannot
// bring the indicator back to idle.
void HEBoostIndicator::DoDraftAnimationLogic(PlayerIdE p) {
    u32& t0 = mActiveMessageTimer[0];
    u32& t1 = mActiveMessageTimer[1];
    if (t0 == 0) return;
    const u32 now = hud::NowMs();
    s32 a;
    if (now < t0) {
        // Rises from 0 to 255 over 250 ms; with 100 ms left it is 255 * 150 / 250 = 153.
        a = Trunc(255.0f * f32(250 - s32(t0 - now)) / 250.0f);
    } else if (t0 == 1) {
        if (now < t1) {
            a = Trunc(255.0f * f32(t1 - now) / 250.0f);
        } else if (t1 == 1) {
            t1 = now + 250;
            return;
        } else {
            // Back to idle, which lets Run start a new fade-in.
            t0 = t1 = 0;
            return;
        }
    } else {
        a = 255;
    }
    const s32 n = hud::NumPlayers();
    const f32 s = n <= 1 ? 1.0f : 0.8f;
    const s32 dx = n <= 1 ? 49 : 39, dy = n <= 1 ? 60 : (p == 0 ? 102 : 80);
    Car_t* car = hud::PlayerCar(p);
    u32 rgb = 0xffffff;
    if (car && car->pTeamInfo) {
        const Color& c = car->pTeamInfo->teamColor;
        rgb = (u32(c.mRed) << 16) | (u32(c.mGreen) << 8) | u32(c.mBlue);
    }
    // Both layers use the size of picture 95 so that they cover each other; only the lower one
    // takes the team colour, white without a team.
    const s32 w = Trunc(hud::Width(95) * s), h = Trunc(hud::Height(95) * s);
    const u32 alpha = (u32(a) & 0xff) << 24;
    hud::Picture(pTex[0], pPal[0], iXPos + dx, iYPos + dy, w, h, alpha | rgb);
    hud::Picture(pTex[1], pPal[1], iXPos + dx, iYPos + dy, w, h, alpha | 0xffffff);
}

// ---------------------------------------------------------------- held item

void HEItems::Render(PlayerIdE p) {
    Car_t* car = hud::PlayerCar(p);
    ItemManager* im = ItemManager::GetInstance();
    if (!car || !im) return;
    s32 k = im->GetTextureOffset(car);
    // With no held item to show, a running free pass or boost supplies the icon instead, the free
    // pass first.
    if (k == 0) {
        if (car->pItems && car->pItems->bFreePassPowerup)
            k = 10;
        else if (car->pItems && car->pItems->bBoostPowerup)
            k = 1;
        else
            return;
    }
    const s32 n = hud::NumPlayers();
    s32 t = 30 + k;
    bool mirror = false, variant = false;
    // These players get a flipped layout. Pictures 36, 31 and 40 are swapped for ones of their
    // own, while the others are mirrored by a negative width below.
    if ((p == 1 && n >= 3) || p == 3) {
        if (t == 36)
            t = 101, variant = true;
        else if (t == 31)
            t = 102, variant = true;
        else if (t == 40)
            t = 103, variant = true;
        else
            mirror = true;
    }
    const s32 now = s32(hud::NowMs());
    // A change of item restarts both the 500 ms intro and the bobbing, since both count from the
    // same start time.
    if (k != miPreviousItemOffset) {
        miPreviousItemOffset = k;
        mbIntroActive = 1;
        miStartAnimateTimer = now;
    }
    miAnimateTimer = now - miStartAnimateTimer;
    if (mbIntroActive && miAnimateTimer > 500) mbIntroActive = 0;
    f32 s;
    s32 A, B, dx;
    if (n <= 1)
        s = 1.0f, A = 30, B = 110, dx = 12;
    else if (n == 2)
        s = 0.6f, A = 18, B = 35, dx = 12;
    else
        s = 0.5f, A = 15, B = 40, dx = 25;
    // The second modulo keeps T within 0 to 1599 even if the timer is negative. The icon rises by
    // A in the first half and sinks back in the second: for one player from 110 at T = 0 through
    // 95 at 400 to 80 at 800, then 95 again at 1200.
    const s32 T = ((miAnimateTimer % 1600) + 1600) % 1600;
    const s32 dy = T <= 799 ? Trunc(-f32(T) / 800 * f32(A)) + B : Trunc(f32(T - 800) / 800 * f32(A)) + B - A;
    s32 w = Trunc(hud::Width(t) * s);
    const s32 h = Trunc(hud::Height(t) * s);
    // A variant's right edge lies at 300; a mirrored picture starts at 300 and its negative width
    // runs back from there.
    if (n >= 3 && (p == 1 || p == 3)) dx = variant ? 300 - w : 300;
    s32 alpha = 255;
    if (mbIntroActive) {
        if (n <= 1) {
            // A new item fades in where it stays: slid in from beyond the
            // picture's left edge it would be cut by it.
            const s32 e = miAnimateTimer < 0 ? 0 : (miAnimateTimer > 500 ? 500 : miAnimateTimer);
            alpha = Trunc(255 * f32(e) / 500);
        } else {
            alpha = 255 * (miAnimateTimer / 500);
        }
    }
    if (mirror) w = -w;
    hud::Picture(t, iXPos + dx, iYPos + dy, w, h, ((u32(alpha) & 0xff) << 24) | 0xffffff);
}

// ---------------------------------------------------------------- effect icons

void HEItemHitIndicator::Render(PlayerIdE p) {
    Car_t* me = hud::PlayerCar(p);
    if (!me || !me->pPhysObj) return;
    HUDManager* m = HUDManager::GetInstance();
    const Vec4_t& mine = me->pPhysObj->ObjPositionCopy;
    const s32 n = GameGetNumRacers();
    for (s32 i = 0; i < n && i < CAR_MAX_CARS; i++) {
        Car_t* c = &cars[i];
        if (!c->pPhysObj || !c->pItems) continue;
        const Vec4_t& pos = c->pPhysObj->ObjPositionCopy;
        // Distance on the ground plane only; height is left out.
        const f32 d =
            std::sqrt((pos.vx - mine.vx) * (pos.vx - mine.vx) + (pos.vy - mine.vy) * (pos.vy - mine.vy));
        f32 dz, k;
        if (d < 10)
            dz = 8.7f, k = 1.5f;
        else if (d > 200)
            dz = 14, k = 0.667f;
        else
            dz = 8.7f + 5.3f * (d - 10) / 190, k = 1.5f - 0.833f * (d - 10) / 190;
        Vec4_t point = {pos.vx, pos.vy, pos.vz + dz, 1};
        Vec2_t at;
        if (!m->FindHUDPosition(&at, p, &point, nullptr)) continue;
        const CarItem_t& it = *c->pItems;
        s32 icon = 0;
        // One icon per car, the first match winning: effects suffered come before powerups held.
        // The two float effects count as inactive at exactly 1.0. Lightning on the player's own
        // car yields -1, which shows nothing and also hides any powerup icon.
        if (it.bOilSlickEffect)
            icon = 26;
        else if (it.fZoneFreezeEffect != 1.0f)
            icon = 27;
        else if (it.bAdsActiveEffect)
            icon = 28;
        else if (it.fLightningBoltEffect != 1.0f)
            icon = c == me ? -1 : 29;
        else if (it.bShieldPowerup)
            icon = 23;
        else if (it.bInvulnerabilityPowerup)
            icon = 24;
        else if (it.bFreePassPowerup)
            icon = 25;
        if (icon <= 0) continue;
        const f32 W = hud::Width(icon), H = hud::Height(icon);
        // Centred on the projected point with the bottom edge resting on it, so a larger icon
        // grows upwards.
        hud::Picture(icon, iXPos + s32(hud::U(at.vx - 0.5f * W * k)), iYPos + s32(hud::U(at.vy - H * k)),
                     s32(hud::U(W * k)), s32(hud::U(H * k)), 0xffffffff);
    }
}
