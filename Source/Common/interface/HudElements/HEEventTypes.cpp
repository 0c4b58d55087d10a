// Event-type elements: time left and items of a collection, distance and
// time of a timed collection, the score to beat and the showdown score.
#include "interface/HudElements/HEEventTypes.h"

#include <cstdio>

#include "cars/car.h"
#include "interface/HUDManager.h"
#include "interface/UISUtils.h"
#include "race/CollectionEvent.h"
#include "race/EventManager.h"
#include "race/racestate.h"
#include "racemon/racemon.h"

using hud::Trunc;

// Returns the full limit until the race has a start time, then counts down and stops at 0; without
// an event the limit is 0. The start is kept in sixtieths of a second: a start of 600 is 10 s, so
// with a limit of 90 s at 25 s on the clock 75 s are left.
f32 HudTimeLeft(PlayerIdE p, bool finishRule) {
    BaseEvent* ev = EventManager::CurrentEvent();
    const f32 limit = ev ? ev->GetTimeLimit() : 0.0f;
    const f32 start = f32(RSGetRaceStartTime()) / 60.0f;
    const f32 now = f32(hud::NowMs()) * 0.001f;
    f32 left = limit;
    if (start != 0) {
        left = start + limit - now;
        if (left < 0) left = 0;
    }
    Car_t* car = hud::PlayerCar(p);
    if (finishRule && car) {
        // A finished car's value is frozen at what it had left. The finish time is counted from
        // the start of the race, so the start is not added here: a limit of 90 and a finish at 70
        // give 20.
        const f32 finish = RMOGetRaceFinishTime(s32(car->carIndex));
        if (finish != 0) {
            left = limit - finish;
            if (left < 0) left = 0;
        }
    }
    return left;
}

namespace {

// The smaller of the whole distance and that of the current lap, each cut to a whole number first:
// 5200 and 1200 give 1200.
s32 Distance(Car_t* car) {
    const s32 total = Trunc(RMOGetTotalDistanceTraveled(s32(car->carIndex)));
    const s32 lap = Trunc(RMOGetCurrentLapDistance(s32(car->carIndex)));
    return total < lap ? total : lap;
}

// Two boxes and their texts; box ids for one player given.
void TwoValues(HUDElement* e, PlayerIdE p, bool collection, const char* t1, const char* t2) {
    // The collection flag matters only with one player; with more, both event types share box 100
    // and the same positions.
    const s32 n = hud::NumPlayers(), x = e->iXPos, y = e->iYPos;
    f32 s = 1.0f;
    s32 alpha = 255, b1 = 100, b2 = 100;
    u32 A = 2;
    s32 b1x, b1y, b2x, b2y, t1x, t1y, t2x, t2y;
    if (n <= 1) {
        b1x = b2x = x - 92;
        t1x = t2x = x + 153;
        if (collection) {
            // The anchor's y counts twice in these two boxes.
            b1 = 62, b2 = 99, b1y = 2 * y - 13, b2y = 2 * y + 17, t1y = y + 8, t2y = y + 38;
        } else {
            b1 = 98, b2 = 62, b1y = y + 3, b2y = y + 37, t1y = y + 5, t2y = y + 40;
        }
    } else if (n == 2) {
        s = 0.9f;
        t1x = t2x = x + 153;
        if (p == 1)
            b1x = b2x = x + 50, b1y = y + 90, b2y = y + 120, t1y = y + 90, t2y = y + 120;
        else
            b1x = b2x = x + 45, b1y = y + 5, b2y = y + 33, t1y = y + 2, t2y = y + 32;
    } else {
        s = 0.8f, alpha = 130;
        // Players 1 and 3 use the right-hand offsets and another text alignment, players 2 and 3
        // the lower ones. The boxes are see-through here, but the texts stay opaque.
        const bool right = p == 1 || p == 3, low = p >= 2;
        b1x = b2x = right ? x - 117 : x + 87;
        t1x = t2x = right ? x - 73 : x + 184;
        A = right ? 0 : 2;
        b1y = y + (low ? 127 : 4), b2y = y + (low ? 155 : 32);
        t1y = y + (low ? 125 : 1), t2y = y + (low ? 153 : 29);
    }
    const u32 c = ((u32(alpha) & 0xff) << 24) | 0xffffff;
    // Boxes go first so that the texts lie on top of them.
    hud::Picture(b1, b1x, b1y, Trunc(hud::Width(b1) * s), Trunc(hud::Height(b1) * s), c);
    hud::Picture(b2, b2x, b2y, Trunc(hud::Width(b2) * s), Trunc(hud::Height(b2) * s), c);
    hud::ValueText(t1x, t1y, A, 0xffcdcdcd, s, t1);
    hud::ValueText(t2x, t2y, A, 0xffcdcdcd, s, t2);
}

} // namespace

void HECollection::Render(PlayerIdE p) {
    Car_t* car = hud::PlayerCar(p);
    if (!car) return;
    // Zero-filled so that it is a valid empty string before the time is formatted into it.
    char t1[16] = {}, t2[32];
    UISUtils_FormatTimeString(HudTimeLeft(p, true), t1);
    std::snprintf(t2, sizeof(t2), "%d / %d", int(RMOGetNumberOfItemsCollected(s32(car->carIndex))),
                  int(RMOGetNumberOfCollectionItems()));
    TwoValues(this, p, true, t1, t2);
}

void HETimedCollection::Render(PlayerIdE p) {
    Car_t* car = hud::PlayerCar(p);
    if (!car) return;
    char t1[32], t2[16] = {};
    std::snprintf(t1, sizeof(t1), "%d ft", int(Distance(car)));
    // Without the finish rule the clock keeps running for a car that has finished.
    UISUtils_FormatTimeString(HudTimeLeft(p, false), t2);
    TwoValues(this, p, false, t1, t2);
}

void HEBestScore::Render(PlayerIdE p) {
    Car_t* car = hud::PlayerCar(p);
    const s32 n = hud::NumPlayers();
    // No room is laid out for three or more players, so nothing is drawn for them.
    if (!car || n > 2) return;
    const s32 type = hud::EventType();
    const bool timed = type == EVENTTYPE_TIMEDCOLLECTION || type == EVENTTYPE_TIMEDCOLLECTION_REVERSE;
    // Stays 0 for other event types, which then show the score to beat unless it is negative.
    s32 value = 0;
    if (type == EVENTTYPE_COLLECTION || type == EVENTTYPE_COLLECTION_REVERSE)
        value = RMOGetNumberOfItemsCollected(s32(car->carIndex));
    else if (timed)
        value = Distance(car);
    // Shows the target until the player passes it, then the player's own score: with 12 to beat, 9
    // shows 12 and 13 shows 13.
    const s32 shown = CollectionEvent::mScoreToBeat > value ? CollectionEvent::mScoreToBeat : value;
    char text[32];
    std::snprintf(text, sizeof(text), timed ? "%d ft" : "%d", int(shown));
    const s32 x = iXPos, y = iYPos;
    s32 box = 100, bx = x + 45, by, ty;
    f32 s = 0.9f;
    if (n <= 1)
        box = 106, s = 1.0f, bx = x - 92, by = y + 65, ty = y + 65;
    else
        by = y + (p == 1 ? 136 : 50), ty = y + (p == 1 ? 135 : 49);
    hud::Picture(box, bx, by, Trunc(hud::Width(box) * s), Trunc(hud::Height(box) * s), 0xffffffff);
    hud::ValueText(x + 152, ty, 2, 0xffcdcdcd, s, text);
}

// In the best lap's box under the lap figures: at the anchor itself the
// text would lie over the lap label.
void HEShowdown::Render(PlayerIdE p) {
    Car_t* car = hud::PlayerCar(p);
    if (!car) return;
    char text[32];
    // Spinouts forced minus spinouts suffered, so it can be negative: 3 forced and 5 suffered give
    // -2.
    std::snprintf(
        text, sizeof(text), "Score: %d",
        int(RMOGetNumberOfSpinoutsForced(s32(car->carIndex)) - RMOGetNumberOfSpinouts(s32(car->carIndex))));
    // Box and text take position, alignment and scale from the same slot, so they move together
    // when the best lap's place changes.
    const hud::ValueSlot v = hud::BestLapSlot(p, iXPos, iYPos);
    hud::SlotBox(v);
    hud::ValueText(v.tx, v.ty, v.align, 0xfffafafa, v.scale, text);
}
