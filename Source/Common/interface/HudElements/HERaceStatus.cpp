// Race status elements: places, lap, times, the final-lap banner, flags,
// wrong way and the split-screen bars.
#include "interface/HudElements/HERaceStatus.h"

#include <cstdio>
#include <algorithm>
#include <cstring>

#include "cars/car.h"
#include "interface/HUDManager.h"
#include "interface/UISUtils.h"
#include "interface/ll2dprims.h"
#include "items/itemmanager.h"
#include "race/BestLapEvent.h"
#include "racemon/racemon.h"

using hud::Trunc;

namespace {

// Keeps the low eight bits of the alpha and puts them above plain white, so a picture keeps its
// own colours: 255 gives 0xffffffff and 0 gives 0x00ffffff. Callers must stay within 0-255,
// because 256 would wrap round to fully transparent.
u32 Colour(s32 alpha) {
    return ((u32(alpha) & 0xff) << 24) | 0xffffff;
}

// The pulse of the place and lap animations: t in 0-500 ms.
s32 Pulse(s32 v, s32 t, bool grow) {
    // k runs from 0 to 1 over the 500 ms and the direction turns at 250. With v = 100, growing
    // goes 100, 150, 100 and shrinking goes 100, 50, 100. Past 500 the shrinking branch would
    // exceed v, so callers stop using it by then.
    const f32 fv = f32(v), k = f32(t) / 500;
    if (grow) return t <= 250 ? Trunc(fv * k + fv) : Trunc(fv * (1 - k) + fv);
    return t <= 250 ? Trunc(fv * (1 - k)) : Trunc(fv * k);
}
s32 PulseAlpha(s32 t) {
    // Fades from 255 to about half at 250 ms and back to 255 at 500, in step with the size pulse.
    const f32 k = f32(t) / 500;
    return t <= 250 ? Trunc(255 * (1 - k)) : Trunc(255 * k);
}

} // namespace

// ---------------------------------------------------------------- places

void HEPosition::Restart() {
    miPositionChangeTimer = 0;
    // Zero stands for no place shown yet, so the next Render takes the current place without
    // animating a change.
    miPositionTextureToUse = 0;
    mbUsingUpdateTimer = 0;
    miStartPositionChangeTimer = 0;
    miAnimationType = 0;
}

s32 HEPosition::Place(PlayerIdE p) {
    Car_t* car = hud::PlayerCar(p);
    // The race position counts from 0, so one is added. A player without a car gives 0, the same
    // value Restart uses for nothing shown.
    return car ? 1 + RMOGetRacePosition(s32(car->carIndex)) : 0;
}

void HEPosition::Layout(PlayerIdE p, f32* s, s32* dx, s32* dy) {
    // Player indices count from 0. With two players, index 1 has its own height; with three or
    // four, the odd indices take the right-hand column.
    const s32 n = hud::NumPlayers();
    if (n <= 1) {
        *s = 1.0f, *dx = 90, *dy = 20;
    } else if (n == 2) {
        *s = 0.6f, *dx = 20, *dy = p == 1 ? -8 : 14;
    } else {
        *s = 0.5f, *dx = (p == 1 || p == 3) ? 215 : 23, *dy = 13;
    }
}

// The shown place lags behind the real one: a difference starts a 500 ms pulse, the graphic is
// swapped halfway through, and the state carries over from frame to frame. Place and Layout are
// virtual, so a subclass can reuse the whole animation for another car.
void HEPosition::Render(PlayerIdE p) {
    const s32 place = Place(p);
    const s32 now = s32(hud::NowMs());
    if (miPositionTextureToUse == 0) {
        miPositionTextureToUse = place;
    } else if (miPositionTextureToUse != place && !mbUsingUpdateTimer) {
        // The running flag keeps a second change from restarting the clock. Such a change is still
        // picked up, because the second half of the pulse reads the current place again on each
        // frame.
        mbUsingUpdateTimer = 1;
        miStartPositionChangeTimer = now;
        // A lower number is a better place, so going from 5 to 3 selects type 2, which grows, and
        // going from 3 to 5 selects type 1, which shrinks.
        miAnimationType = place < miPositionTextureToUse ? 2 : 1;
    }
    s32 t = 0;
    if (mbUsingUpdateTimer) {
        t = now - miStartPositionChangeTimer;
        miPositionChangeTimer = t;
        // The swap waits for the midpoint, where the picture is at its faintest and the change of
        // number shows least.
        if (t > 250) miPositionTextureToUse = place;
        // Clearing the flag before the size and alpha are worked out makes a frame with t above
        // 500 draw at rest, so the pulse formulas never see a time outside their range.
        if (t > 500) mbUsingUpdateTimer = 0;
    }
    f32 s;
    s32 dx, dy;
    Layout(p, &s, &dx, &dy);
    // The place number is itself the texture id, so 1-12 must stay the ids of the place graphics.
    const s32 id = miPositionTextureToUse;
    s32 w = Trunc(hud::Width(id) * s), h = Trunc(hud::Height(id) * s);
    s32 alpha = 255;
    if (mbUsingUpdateTimer) {
        alpha = PulseAlpha(t);
        w = Pulse(w, t, miAnimationType == 2);
        h = Pulse(h, t, miAnimationType == 2);
    }
    hud::Picture(id, iXPos + dx, iYPos + dy, w, h, Colour(alpha));
}

s32 HEPositionAlly::Place(PlayerIdE p) {
    // A negative index means there is no team-mate, and it must not reach the race position
    // lookup.
    const s32 ally = hud::AllyIndex(p);
    return ally < 0 ? 0 : 1 + RMOGetRacePosition(ally);
}

void HEPositionAlly::Layout(PlayerIdE p, f32* s, s32* dx, s32* dy) {
    const s32 n = hud::NumPlayers();
    if (n <= 1) {
        *s = 0.7f, *dx = iXPos + 75, *dy = 87;
    } else if (n == 2) {
        *s = 0.5f, *dx = 45, *dy = p == 1 ? 27 : 49;
    } else {
        *s = 0.4f, *dx = (p == 1 || p == 3) ? 234 : 43, *dy = 43;
    }
}

void HEPositionAlly::Render(PlayerIdE p) {
    // Without a team-mate there is no place to show.
    if (hud::AllyIndex(p) < 0) return;
    // The base Render calls back into this class's Place and Layout, so the ally gets the same
    // pulse with its own place, scale and offsets.
    HEPosition::Render(p);
}

// ---------------------------------------------------------------- lap

void HELapInfo::Restart() {
    // No lap index is negative, so -1 matches no lap.
    miLapTextureToUse = -1;
    mbUsingUpdateTimer = 0;
    miLapChangeTimer = 0;
    miStartTimer = 0;
}

void HELapInfo::Render(PlayerIdE p) {
    Car_t* car = hud::PlayerCar(p);
    if (!car) return;
    const s32 L = RMOGetLapNum(s32(car->carIndex)), N = GameGetNumLaps();
    // Turns the lap number into an index from 0 and holds it within the race. In a three-lap race,
    // lap 0 gives 0, lap 2 gives 1 and lap 4 gives 2; a lap count of 0 also gives 0.
    s32 i = L - 1 < 0 ? 0 : L - 1;
    if (i > N - 1) i = N - 1 < 0 ? 0 : N - 1;
    const s32 now = s32(hud::NowMs());
    // The first lap is index 0 and does not pulse. For later laps the stored index differs until
    // the pulse passes its midpoint, and after that the same lap can't trigger again.
    if (i != miLapTextureToUse && i != 0 && !mbUsingUpdateTimer) {
        mbUsingUpdateTimer = 1;
        miStartTimer = now;
    }
    s32 t = 0;
    if (mbUsingUpdateTimer) {
        t = now - miStartTimer;
        miLapChangeTimer = t;
        // The stored index marks which lap has been animated. The picture below is chosen from i,
        // so the new number is visible from the first frame of the pulse.
        if (t > 250) miLapTextureToUse = i;
        if (t > 500) mbUsingUpdateTimer = 0;
    }
    const s32 n = hud::NumPlayers();
    f32 s;
    s32 dx, dy;
    if (n <= 1) {
        s = 1.0f, dx = 29, dy = 15;
    } else if (n == 2) {
        s = 0.8f, dx = 58, dy = p == 1 ? 85 : 15;
    } else {
        s = 0.6f;
        static const s32 kDx[4] = {112, -133, 111, -133}, kDy[4] = {15, 15, 156, 156};
        // Masking with 3 keeps the index inside the four-entry tables.
        dx = kDx[p & 3], dy = kDy[p & 3];
    }
    // Laps past the third have no graphic: their number is drawn as text.
    const s32 id = i < 3 ? 59 + i : 59;
    // Laps drawn as text borrow the size of graphic 59, which gives the pulse and the icon below a
    // height to work from.
    const s32 w0 = Trunc(hud::Width(id) * s), h0 = Trunc(hud::Height(id) * s);
    s32 w = w0, h = h0, alpha = 255;
    if (mbUsingUpdateTimer) {
        alpha = PulseAlpha(t);
        // A lap change always grows, unlike a place change, since laps have no better or worse
        // direction.
        w = Pulse(w0, t, true);
        h = Pulse(h0, t, true);
    }
    if (i < 3) {
        hud::Picture(id, iXPos + dx, iYPos + dy, w, h, Colour(alpha));
    } else {
        char lap[12];
        std::snprintf(lap, sizeof(lap), "%d", int(i + 1));
        // h / h0 carries the pulse over to the text scale: at 250 ms h is about 1.5 times h0, so
        // the text is about 1.5 times its normal size. The test on h0 prevents a division by zero
        // when the graphic has no height.
        hud::ValueText(iXPos + dx + 8, iYPos + dy - 9, 0, Colour(alpha), s * f32(h) / (h0 ? f32(h0) : 1),
                       lap);
    }
    // This picture uses the resting height h0 and a fixed colour, so it stays still while the
    // number pulses. It is left out with three or four players.
    if (n <= 2)
        hud::Picture(104, iXPos + dx - 10, iYPos + dy + Trunc(f32(h0) / 4), Trunc(hud::Width(104) * s),
                     Trunc(hud::Height(104) * s), 0xffffffff);
}

// ---------------------------------------------------------------- lap times

void HELapTime::Render(PlayerIdE p) {
    const s32 n = hud::NumPlayers();
    // With more than one player the current lap time is drawn only in the best-lap race type.
    if (n != 1 && !hud::IsBestLapType()) return;
    Car_t* car = hud::PlayerCar(p);
    if (!car) return;
    s32 box = 100, alpha = 255, bx, by, tx, ty;
    u32 A = 2;
    f32 s;
    const s32 x = iXPos, y = iYPos;
    if (n == 1) {
        box = 62, s = 1.0f, bx = x - 92, by = y + 52, tx = x + 150, ty = y + 52;
    } else if (n == 2) {
        s = 0.9f, bx = x + 45, tx = x + 150;
        by = y + (p == 1 ? 116 : 41), ty = y + (p == 1 ? 114 : 40);
    } else {
        s = 0.8f, alpha = 130;
        // With three or four players the odd indices are in the right column and indices 2 and 3
        // in the lower row. The column also changes the text alignment, and the box is drawn half
        // transparent.
        const bool right = p == 1 || p == 3, low = p >= 2;
        bx = right ? x - 118 : x + 87, tx = right ? x - 76 : x + 184, A = right ? 0 : 2;
        by = y + (low ? 73 : 30), ty = y + (low ? 71 : 29);
    }
    hud::Picture(box, bx, by, Trunc(hud::Width(box) * s), Trunc(hud::Height(box) * s), Colour(alpha));
    char text[16] = {};
    UISUtils_FormatTimeString(RMOGetLapTime(s32(car->carIndex)), text);
    hud::ValueText(tx, ty, A, 0xffcdcdcd, s, text);
}

namespace {

// A time text copied whole or cut to the buffer, always terminated.
template <size_t N> void CopyCut(char (&dst)[N], const char* src) {
    // N comes from the destination array, so one of the 11-byte time slots keeps at most 10
    // characters and its terminator.
    const size_t n = std::min(std::strlen(src), N - 1);
    std::memcpy(dst, src, n);
    dst[n] = 0;
}

} // namespace

void HELapBest::Restart() {
    for (s32 i = 0; i < hud::NumPlayers(); i++) {
        mAnimTimer[i] = -1;
        char text[16] = {};
        // Storing the current fastest time as already seen keeps the first Render from flashing a
        // time that isn't new.
        UISUtils_FormatTimeString(RMOGetFastestLapTime(s32(cars[i].carIndex)), text);
        CopyCut(mPreviousBestTime[i], text);
    }
    mNoBestTime = "--:--.--";
}

void HELapBest::Run(PlayerIdE p, u32 dt) {
    if (p < 0 || p > 3 || mAnimTimer[p] == -1) return;
    // Render starts the timer at 0 and this advances it in milliseconds. Passing 2000 puts it back
    // to -1, which ends the flashing.
    mAnimTimer[p] += s32(dt);
    if (mAnimTimer[p] >= 2001) mAnimTimer[p] = -1;
}

// Works out where a best-time box and its text go for one player, so that position, scale and
// alpha are decided in one place and SlotBox and the text drawing agree on them.
hud::ValueSlot hud::BestLapSlot(PlayerIdE p, s32 x, s32 y) {
    // Box 100 with scale 1 and full alpha is the starting point. The branches below replace what
    // differs, such as box 97 for a single player.
    ValueSlot v = {100, 0, 0, 0, 0, 2, 1.0f, 255};
    const s32 n = NumPlayers();
    if (n == 1) {
        v.box = 97, v.bx = x - 92, v.by = y + 65, v.tx = x + 152, v.ty = y + 65;
    } else if (n == 2) {
        v.scale = 0.9f, v.bx = x + 45, v.tx = x + 152;
        v.by = y + (p == 1 ? 126 : 50), v.ty = y + (p == 1 ? 125 : 49);
    } else {
        v.scale = 0.8f, v.alpha = 130;
        const bool right = p == 1 || p == 3, low = p >= 2;
        v.bx = right ? x - 118 : x + 85, v.tx = right ? x - 76 : x + 182, v.align = right ? 0 : 2;
        v.by = v.ty = y + (low ? 80 : 35);
    }
    return v;
}

void hud::SlotBox(const ValueSlot& v) {
    Picture(v.box, v.bx, v.by, Trunc(Width(v.box) * v.scale), Trunc(Height(v.box) * v.scale),
            Colour(v.alpha));
}

void HELapBest::Render(PlayerIdE p) {
    Car_t* car = hud::PlayerCar(p);
    if (!car) return;
    const f32 fastest = RMOGetFastestLapTime(s32(car->carIndex));
    // Shows the lower of the shared time to beat and the car's own fastest lap, so the value can
    // change without this car setting a new time.
    const f32 best = BestLapEvent::mTimeToBeat < fastest ? BestLapEvent::mTimeToBeat : fastest;
    char text[16] = {};
    UISUtils_FormatTimeString(best, text);
    const hud::ValueSlot v = hud::BestLapSlot(p, iXPos, iYPos);
    hud::SlotBox(v);
    u32 a = 255;
    // The timer is cut into 250 ms steps and the even ones are hidden: 0-249 is invisible, 250-499
    // visible, and so on until Run ends the flashing.
    if (mAnimTimer[p] != -1) a = (mAnimTimer[p] / 250) % 2 == 0 ? 0 : 255;
    hud::ValueText(v.tx, v.ty, v.align, (a << 24) | 0xcdcdcd, v.scale, text);
    // The formatted texts are compared rather than the raw times, so a difference too small to be
    // displayed causes no flash. The placeholder for no time is excluded, so going back to it
    // neither flashes nor replaces the stored text.
    if (std::strcmp(text, mPreviousBestTime[p]) != 0 && std::strcmp(text, mNoBestTime) != 0) {
        // The text was already drawn above, so the flashing begins with the next Render.
        mAnimTimer[p] = 0;
        CopyCut(mPreviousBestTime[p], text);
    }
}

// ---------------------------------------------------------------- final lap

HEFinalLap::HEFinalLap() {
    Restart();
}

void HEFinalLap::Restart() {
    fAlpha = 0;
    startTime = hud::NowMs();
    hasShown = 0;
    isAnimating = 0;
}

void HEFinalLap::Run(PlayerIdE p, u32) {
    Car_t* car = hud::PlayerCar(p);
    if (!car) return;
    const u32 now = hud::NowMs();
    // Triggers on the first Run that finds the car on the last lap, and hasShown blocks a repeat
    // until Restart. A one-lap race matches on lap 1.
    if (!hasShown && s16(RMOGetLapNum(s32(car->carIndex))) == s16(GameGetNumLaps())) {
        hasShown = 1;
        isAnimating = 1;
        fAlpha = 0;
        startTime = now;
    }
    if (!isAnimating) return;
    bVisible = 1;
    // The unsigned difference stays correct if the clock wraps round between the start and now.
    const u32 e = now - startTime;
    // The alpha rises, holds and falls. With the default times of 400, 1200 and 400, e = 200 gives
    // 0.5, e = 1000 gives 1, e = 1800 gives 0.5, and from 2000 the banner is hidden.
    if (e < upTime) {
        fAlpha = f32(e) / f32(upTime);
    } else if (e < upTime + holdTime) {
        fAlpha = 1.0f;
    } else if (e < upTime + holdTime + downTime) {
        fAlpha = 1 - f32(e - upTime - holdTime) / f32(downTime);
    } else {
        isAnimating = 0;
        bVisible = 0;
    }
}

void HEFinalLap::Render(PlayerIdE) {
    const f32 s = hud::ByPlayers(0.5f, 0.335f, 0.25f);
    const f32 W = hud::Width(105), H = hud::Height(105);
    // Centres the banner on iXPos, with its middle 30 scaled pixels below iYPos.
    hud::Picture(105, iXPos + Trunc(-W * s * 0.5f), iYPos + Trunc(30 * s - H * s * 0.5f), Trunc(W * s),
                 Trunc(H * s), Colour(Trunc(255 * fAlpha)));
}

// ---------------------------------------------------------------- flags

void HEFlag::Restart() {
    mbIsAnimating = 0;
    miStartAnimateTimer = miAnimateTimer = miLastUpdatedAnimTime = miLastAnimFlagUsed = 0;
    miCurrentState = 0;
    mbHasShownWhiteFlag = mbHasShownGreenFlagStart = mbHasShownCheckeredFlag = 0;
    // These are the first texture ids of the flag animations. GetFlagTexture adds a frame of 0-5,
    // so green covers 80-85 and white 86-91; changing a base moves the whole run of six.
    miGreenFlagEnumStart = 80;
    miYellowFlagEnumStart = 52;
    miWhiteFlagEnumStart = 86;
    miCheckFlagEnumStart = 74;
    miBlackFlagEnumStart = 68;
}

// Replaces whatever flag is waving and restarts both the clock and the frame count, so a later
// call wins over an earlier one within the same Run.
void HEFlag::Start(s32 state) {
    mbIsAnimating = 1;
    miStartAnimateTimer = s32(hud::NowMs());
    miLastUpdatedAnimTime = 0;
    miLastAnimFlagUsed = 0;
    miCurrentState = state;
}

void HEFlag::Run(PlayerIdE p, u32) {
    Car_t* car = hud::PlayerCar(p);
    if (!car) return;
    const s32 L = RMOGetLapNum(s32(car->carIndex));
    // The effect value is 1 at normal strength and lower while the car is affected. A car without
    // an item object counts as unaffected.
    const f32 slow = car->pItems ? car->pItems->fLightningBoltEffect : 1.0f;
    if (L == 1 && !mbHasShownGreenFlagStart) {
        mbHasShownGreenFlagStart = 1;
        // An affected car with no flag waving goes to the yellow flag in the else branch, so
        // yellow starts again after each wave while the effect lasts. Once a flag is waving this
        // branch is taken instead, which lets white interrupt yellow.
        Start(1);
    } else if (slow >= 1.0f || mbIsAnimating) {
        // The white flag waves on the last lap, whatever the race's length.
        if (L == GameGetNumLaps() && L > 1 && !mbHasShownWhiteFlag) {
            // The lap test above also asks for a lap beyond the first, so a one-lap race shows the
            // green flag and no white one.
            mbHasShownWhiteFlag = 1;
            Start(3);
        }
    } else {
        Start(2);
    }
    // Checked last, so finishing replaces any flag started earlier in this Run.
    if (car->pPlayerInfo && car->pPlayerInfo->finished && !mbHasShownCheckeredFlag) {
        mbHasShownCheckeredFlag = 1;
        Start(4);
    }
    miAnimateTimer = s32(hud::NowMs()) - miStartAnimateTimer;
    // A wave lasts two seconds. Start sets the clock to now, so a flag started in this Run is not
    // ended here.
    if (miAnimateTimer > 2000) {
        mbIsAnimating = 0;
        miCurrentState = 0;
    }
    // Moves on by at most one frame per Run, once more than 50 ms have passed, and returns to 0
    // after 5. A long gap between calls slows the wave rather than skipping frames.
    if (miAnimateTimer - miLastUpdatedAnimTime > 50) {
        miLastUpdatedAnimTime = miAnimateTimer;
        miLastAnimFlagUsed = miLastAnimFlagUsed >= 5 ? 0 : miLastAnimFlagUsed + 1;
    }
}

// Gives the texture id of the current frame, or -1 when no flag is waving or the state is outside
// 1-5. State 3 at frame 2 gives 86 + 2 = 88.
s32 HEFlag::GetFlagTexture(s32) {
    if (!mbIsAnimating) return -1;
    const s32 first[6] = {-1,
                          miGreenFlagEnumStart,
                          miYellowFlagEnumStart,
                          miWhiteFlagEnumStart,
                          miCheckFlagEnumStart,
                          miBlackFlagEnumStart};
    if (miCurrentState < 1 || miCurrentState > 5) return -1;
    return first[miCurrentState] + miLastAnimFlagUsed;
}

void HEFlag::Render(PlayerIdE p) {
    if (!mbIsAnimating) return;
    const s32 id = GetFlagTexture(p);
    const f32 s = hud::ByPlayers(1.0f, 0.7f, 0.5f);
    const s32 w = Trunc(hud::Width(id) * s), h = Trunc(hud::Height(id) * s);
    // After the race the flag is raised by 125 pixels for a single player and by 62 in split
    // screen.
    const s32 d = mPostraceMode ? (hud::NumPlayers() <= 1 ? -125 : -62) : 0;
    hud::Picture(id, iXPos - w / 2, iYPos + d - h / 2 - Trunc(35 * s), w, h, 0xffffffff);
}

// ---------------------------------------------------------------- wrong way, bars

void HEWrongWay::Run(PlayerIdE p, u32) {
    Car_t* car = hud::PlayerCar(p);
    // Visibility follows the player's flag on each Run, and a missing car or player record hides
    // the sign.
    bVisible = car && car->pPlayerInfo ? car->pPlayerInfo->isWrongWay : 0;
}

void HEWrongWay::Render(PlayerIdE) {
    const f32 s = hud::ByPlayers(0.5f, 0.335f, 0.25f);
    const f32 W = hud::Width(48), H = hud::Height(48);
    // Split screen raises the sign by a further 30 or 40 pixels.
    const f32 extra = hud::ByPlayers(0, 30, 40);
    hud::Picture(48, iXPos + Trunc(-W * s * 0.5f), iYPos + Trunc(-W * s * 0.5f - extra), Trunc(W * s),
                 Trunc(H * s), 0xffffffff);
}

void HEMultiPlayerSplit::Render(PlayerIdE p) {
    const s32 n = hud::NumPlayers();
    if (n <= 1) return;
    s32 vx, vy, vw, vh;
    hud::Viewport(p, &vx, &vy, &vw, &vh);
    const s32 x = iXPos, y = iYPos;
    if (n == 2) {
        // Two players need a single bar, two pixels high, placed by the bottom edge of the
        // viewport.
        llPrim2D::quad(-127, 0xff000000, f32(vx + x - 10), f32(vy + vh + y - 12), f32(vw + 10), 2);
    } else {
        // With three or four players the bars span two viewports each way, forming a cross when
        // measured from the top-left one. For a 320 by 240 viewport at 0,0 and the element at
        // 10,12, the first bar starts at 0,240 and is 650 wide; the second starts at 320,2 and is
        // 480 high.
        llPrim2D::quad(-127, 0xff000000, f32(vx + x - 10), f32(vy + vh + y - 12), f32(2 * vw + 10), 2);
        llPrim2D::quad(-127, 0xff000000, f32(vx + vw + x - 10), f32(vy + y - 10), 2, f32(2 * vh));
    }
}
