// Tally points: style points awarded per car, the award queues the display
// announces from, and the leaderboard titles given to every racer when the
// race ends.
#include "tallypoints/tallypoints.h"

#include "cars/car.h"
#include <initializer_list>

#include "mathbasic/random.h"
#include "racemon/racemon.h"

using TP = TallyPoints;

// Indexed directly by TallyPointTypeE, so the order must follow the enum. The last three entries
// are negative, which means an award can lower a car's total.
const s32 TallyPoints::sPointValues[TALLY_POINT_MAX] = {10, 15, 5,  15, 5,  10, 10, 6,  3, 5,
                                                        10, 20, 15, 5,  25, 1,  -1, -5, -5};
// Same index order as the points. The units differ between awards, so two entries can't be
// compared unless their sources count in the same unit.
const s32 TallyPoints::sPointTimers[TALLY_POINT_MAX] = {4, 6, 75, 1200, 600, 1000, 0,   0, 0, 0,
                                                        0, 0, 0,  0,    0,   120,  120, 0, 0};
// Each row holds MESSAGE_CHARS characters including the terminator, so a message can have at most
// 29. Rows follow the enum order.
const char TallyPoints::sDisplayMessages[TALLY_POINT_MAX][MESSAGE_CHARS] = {
    "Great Sliding", "Awesome Sliding!", "Killer Air",        "Leading the Pack", "Draft Master",
    "Collector",     "First Place",      "Second Place",      "Third Place",      "Slider",
    "Catch!",        "Skeet Shooting",   "Nice Throw!",       "Oil?  Where?",     "Crazy Skills!",
    "In The Zone",   "Rival Alert!",     "Must have slipped", "Bad throw.",
};
// Shown as titles at the end of the race, again in enum order and not in the precedence order of
// boardQueue.
const char TallyPoints::sLeaderboardMessages[TALLY_POINT_MAX][MESSAGE_CHARS] = {
    "Powerslide Champion",
    "Powerslide Master",
    "Airborn",
    "Too Hot to Handle",
    "Team Player",
    "Greedy",
    "Race Winner",
    "Silver Medal",
    "Strong Finish",
    "Slippery",
    "Baby Boomer",
    "Skeet Shooter",
    "Boomstick Artist",
    "Off-Road Expert",
    "Defensive Master",
    "Thief",
    "Victim",
    "Road Hazard",
    "Bad Aim",
};
const char TallyPoints::sPlayerDefaultLeaderboardMessages[NUM_PLAYER_DEFAULT_TITLES][MESSAGE_CHARS] = {
    "Fearless", "Crowd Teaser", "Liberalist", "Qualifier"};

// Precedence for titles; the slots hold 0 until the first Reset.
LeaderBoardDescriptionQueue_t boardQueue[TP::TALLY_POINT_MAX] = {
    {TP::TALLY_POINT_PACK_LEADER, {}, 0},
    {TP::TALLY_POINT_BOTTLEROCKET_COUNTER, {}, 0},
    {TP::TALLY_POINT_RIVAL_BOOMSTICK_X2, {}, 0},
    {TP::TALLY_POINT_FINISH_FIRST, {}, 0},
    {TP::TALLY_POINT_BOOMSTICK_X2, {}, 0},
    {TP::TALLY_POINT_RIVAL_BOOMSTICK, {}, 0},
    {TP::TALLY_POINT_POWERSLIDE_AWESOME, {}, 0},
    {TP::TALLY_POINT_RIVAL_OILSLICK, {}, 0},
    {TP::TALLY_POINT_FINISH_SECOND, {}, 0},
    {TP::TALLY_POINT_TEAMMATE_ZONE, {}, 0},
    {TP::TALLY_POINT_POWERSLIDE, {}, 0},
    {TP::TALLY_POINT_PICKUP_COLLECTION, {}, 0},
    {TP::TALLY_POINT_FINISH_THIRD, {}, 0},
    {TP::TALLY_POINT_OILSLICK_COUNTER, {}, 0},
    {TP::TALLY_POINT_TEAMMATE_BOOMSTICK, {}, 0},
    {TP::TALLY_POINT_TEAMMATE_OILSLICK, {}, 0},
    {TP::TALLY_POINT_AIRBORN, {}, 0},
    {TP::TALLY_POINT_RIVAL_STEAL, {}, 0},
    {TP::TALLY_POINT_RIVAL_IS_STEALING, {}, 0},
};
// The pointers refer to the static title tables, so nothing here is ever freed.
const char* spLeaderBoardDescription[TP::QUEUE_SLOTS] = {};
// After CalculateLeaderBoardPlaces the entries run from best to worst. Racers who tied no longer
// hold their real points here, only a rank value; the real totals stay in the cars.
TallyCarPoint_t carPointStruct[TP::QUEUE_SLOTS] = {};
u8 sIsCalculateLeaderBoardDone = 0;

namespace {

// Zero can't mark a free slot because it is a valid car index. Reset must therefore run before the
// first Award.
enum : s32 { kEmpty = -1 };

// Searches by award because boardQueue is sorted by precedence, not by enum value. Each of the 19
// awards has one queue; a value outside them gives null, which the callers do not test, so they
// must pass a real award.
LeaderBoardDescriptionQueue_t* QueueOf(TP::TallyPointTypeE type) {
    for (LeaderBoardDescriptionQueue_t& q : boardQueue)
        if (q.eAward == type) return &q;
    return nullptr;
}

// Hoare partition, highest points first; equal points keep no order.
s32 _partition(TallyCarPoint_t* a, s32 top, s32 bottom) {
    // Copied by value, since the swaps below can move the element at top.
    const s32 pivot = a[top].points;
    s32 i = top - 1, j = bottom + 1;
    for (;;) {
        // The strict comparisons stop both scans on a value equal to the pivot, which keeps them
        // inside the range without a bounds test.
        do
            j--;
        while (a[j].points < pivot);
        do
            i++;
        while (a[i].points > pivot);
        // Points 5, 9, 7 have pivot 5: the first swap gives 7, 9, 5, then j stops at 1 and i at 2,
        // so 1 is returned and the parts are {7, 9} and {5}. With the pivot taken from top, j ends
        // below bottom, so both parts are non-empty and the recursion shrinks.
        if (i >= j) return j;
        const TallyCarPoint_t t = a[i];
        a[i] = a[j];
        a[j] = t;
    }
}

} // namespace

// Both bounds are inclusive. The left part includes p because the partition does not put the pivot
// in its final place.
void _quicksort(TallyCarPoint_t* pArray, s32 top, s32 bottom) {
    if (top >= bottom) return;
    const s32 p = _partition(pArray, top, bottom);
    _quicksort(pArray, top, p);
    _quicksort(pArray, p + 1, bottom);
}

void TallyPoints::Reset() {
    for (LeaderBoardDescriptionQueue_t& q : boardQueue) {
        for (s32& slot : q.iQueue)
            slot = kEmpty;
        // The title pass only ever sets this flag, so without clearing it a title used in one race
        // would stay out of the next race's random pool.
        q.isAssigned = 0;
    }
    sIsCalculateLeaderBoardDone = 0;
}

// Points count on every award, but the car is queued only the first time. Two POWERSLIDE awards
// add 20 points and take one slot.
void TallyPoints::Award(Car_t* car, TallyPointTypeE type) {
    CarPoints_t* points = car->pTallyPoints;
    points->iLastAwardedPointType = type;
    points->iPoints += sPointValues[type];
    const s32 index = s32(car->carIndex);
    if (IsPlayerInAwardQueue(index, type)) return;
    LeaderBoardDescriptionQueue_t* q = QueueOf(type);
    // The first free slot is taken, so queue order is the order in which cars first earned the
    // award. If no slot is free the car keeps its points but is not queued.
    for (s32& slot : q->iQueue) {
        if (slot == kEmpty) {
            slot = index;
            return;
        }
    }
}

u8 TallyPoints::IsPlayerInAwardQueue(s32 carIndex, TallyPointTypeE type) {
    const LeaderBoardDescriptionQueue_t* q = QueueOf(type);
    for (s32 slot : q->iQueue) {
        if (slot == carIndex) return 1;
        // Slots fill from the front without gaps, so the first empty one ends the search.
        if (slot == kEmpty) return 0;
    }
    return 0;
}

s32 TallyPoints::GetPointsForAward(TallyPointTypeE type) {
    return sPointValues[type];
}

s32 TallyPoints::GetTimer(TallyPointTypeE type) {
    return sPointTimers[type];
}

const char* TallyPoints::GetMessage(TallyPointTypeE type) {
    return sDisplayMessages[type];
}

// Racers by points (ties by race position), then a title per racer: the
// highest-precedence queue it heads among cars still untitled, else a random
// one (players from the defaults, the others from unused award titles).
void TallyPoints::CalculateLeaderBoardPlaces() {
    s32 n = GameGetNumRacers();
    // The result arrays and queues have QUEUE_SLOTS entries, so the count is held to 0..12.
    n = n < 0 ? 0 : n > QUEUE_SLOTS ? QUEUE_SLOTS : n;
    for (s32 i = 0; i < n; i++) {
        carPointStruct[i] = {cars[i].pTallyPoints->iPoints, i};
        spLeaderBoardDescription[i] = nullptr;
    }
    // With no racers the range is 0..-1, which the sort returns from at once.
    _quicksort(carPointStruct, 0, n - 1);
    s32 runStart = 0;
    // Runs one step past the end so that a tie reaching the last racer is also closed; the i < n
    // test comes first to keep that step from reading beyond the racers.
    for (s32 i = 1; i <= n; i++) {
        if (i < n && carPointStruct[i].points == carPointStruct[runStart].points) continue;
        // Sorted points 30, 20, 20, 10 have one run to settle, entries 1 and 2. Their points
        // become n minus race position, so the better-placed car gets the larger value and sorts
        // first. A run of one keeps its points.
        if (i - runStart > 1) {
            for (s32 k = runStart; k < i; k++)
                carPointStruct[k].points = n - RMOGetRacePosition(carPointStruct[k].index);
            _quicksort(carPointStruct, runStart, i - 1);
        }
        runStart = i;
    }

    // Walking the queues in precedence order gives each car the best title it can get, and each
    // queue hands out at most one.
    for (LeaderBoardDescriptionQueue_t& q : boardQueue) {
        for (s32 k = 0; k < n; k++) {
            const s32 car = q.iQueue[k];
            if (car == kEmpty) break;
            // A car already titled is passed over and the next in the queue gets the chance. If
            // car 2 heads both the pack-leader and bottle-rocket queues and car 5 follows in the
            // second, car 2 becomes "Too Hot to Handle" and car 5 "Defensive Master".
            if (car < 0 || car >= n || spLeaderBoardDescription[car]) continue;
            spLeaderBoardDescription[car] = sLeaderboardMessages[q.eAward];
            q.isAssigned = 1;
            break;
        }
    }
    // These titles state a fact about the race, so they are kept out of the random pool even when
    // nobody earned them.
    for (TallyPointTypeE t : {TALLY_POINT_PACK_LEADER, TALLY_POINT_FINISH_FIRST, TALLY_POINT_FINISH_SECOND,
                              TALLY_POINT_FINISH_THIRD})
        QueueOf(t)->isAssigned = 1;

    const char* playerPool[NUM_PLAYER_DEFAULT_TITLES];
    s32 players = 0;
    for (const auto& title : sPlayerDefaultLeaderboardMessages)
        playerPool[players++] = title;
    const char* aiPool[TALLY_POINT_MAX];
    s32 ai = 0;
    for (const LeaderBoardDescriptionQueue_t& q : boardQueue)
        if (!q.isAssigned) aiPool[ai++] = sLeaderboardMessages[q.eAward];

    for (s32 i = 0; i < n; i++) {
        if (spLeaderBoardDescription[i]) continue;
        const Car_t* car = &cars[i];
        const bool local = car->db.playerId >= PLAYER_ID_ONE && car->db.playerId <= PLAYER_ID_FOUR &&
                           car->db.owner == CAR_OWNER_LOCAL;
        const char** pool = local ? playerPool : aiPool;
        // A reference, so that drawing a title shrinks the count shared by later cars of the same
        // kind.
        s32& remaining = local ? players : ai;
        // An empty pool leaves the car untitled.
        if (remaining == 0) continue;
        const s32 pick = s32(Rand32(remaining));
        spLeaderBoardDescription[i] = pool[pick];
        // The last title fills the gap, so no title is drawn twice. With 4 left and pick 1, entry
        // 3 moves to slot 1 and 3 remain.
        pool[pick] = pool[--remaining];
    }
    // Set last, when both the order and the titles are complete.
    sIsCalculateLeaderBoardDone = 1;
}
