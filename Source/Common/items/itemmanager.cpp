// The item manager: grants, the choice of item by role, place and gap, the
// held items, the ring of running items and the free-pass warnings.
#include "items/itemmanager.h"

#include "ai/aistate.h"
#include "cars/car.h"
#include "cars/physobj.h"
#include "entities/gameentity.h"
#include "gametime/gametime.h"
#include "interface/HUDManager.h"
#include "items/item.h"
#include "items/itemobjects/itemobjects.h"
#include "mathbasic/random.h"
#include "race/teammanager.h"
#include "racemon/racemon.h"
#include "track/ptrack.h"

// ---------------------------------------------------------------- tables

namespace {
// Row order decides which part of the draw each item owns: here 0 to 0.5 gives the boost and
// anything above gives the free pass. After a change the weights must still add up to 1, since
// PickFrom hands a shortfall to the last row and an excess cuts off the rows at the end.
const ItemChance_t kCatchUp[] = {{ITEM_TYPE_BOOST, 0.5f}, {ITEM_TYPE_FREEPASS, 0.5f}};
const ItemChance_t kSlaveForPlayer[] = {{ITEM_TYPE_SHOCKWAVE, 0.4f}, {ITEM_TYPE_OILSLICK, 0.6f}};
const ItemChance_t kSlaveForAI[] = {{ITEM_TYPE_ADS, 0.02f},
                                    {ITEM_TYPE_BOTTLEROCKET, 0.36f},
                                    {ITEM_TYPE_SHOCKWAVE, 0.26f},
                                    {ITEM_TYPE_OILSLICK, 0.36f}};
const ItemChance_t kRivals[] = {{ITEM_TYPE_OILSLICK, 0.3f},
                                {ITEM_TYPE_SHOCKWAVE, 0.3f},
                                {ITEM_TYPE_BOTTLEROCKET, 0.3f},
                                {ITEM_TYPE_ADS, 0.1f}};
// The running totals are 0.11, 0.44, 0.64, 0.89, 0.95, 0.99 and 1.0, so a draw of 0.9 passes the
// oil slick and lands on the boost.
const ItemChance_t kFiller[] = {{ITEM_TYPE_BOTTLEROCKET, 0.11f}, {ITEM_TYPE_BOOMSTICK, 0.33f},
                                {ITEM_TYPE_SHOCKWAVE, 0.2f},     {ITEM_TYPE_OILSLICK, 0.25f},
                                {ITEM_TYPE_BOOST, 0.06f},        {ITEM_TYPE_LIGHTNINGBOLT, 0.04f},
                                {ITEM_TYPE_ADS, 0.01f}};
const ItemChance_t kLead[] = {{ITEM_TYPE_BOOMSTICK, 0.2f},
                              {ITEM_TYPE_SHOCKWAVE, 0.2f},
                              {ITEM_TYPE_OILSLICK, 0.35f},
                              {ITEM_TYPE_BOTTLEROCKET, 0.25f}};
const ItemChance_t kFirstHalf[] = {{ITEM_TYPE_BOOMSTICK, 0.3f},
                                   {ITEM_TYPE_SHOCKWAVE, 0.2f},
                                   {ITEM_TYPE_OILSLICK, 0.2f},
                                   {ITEM_TYPE_BOTTLEROCKET, 0.3f}};
const ItemChance_t kSecondHalf[] = {{ITEM_TYPE_BOOMSTICK, 0.2f},    {ITEM_TYPE_SHOCKWAVE, 0.2f},
                                    {ITEM_TYPE_OILSLICK, 0.15f},    {ITEM_TYPE_BOTTLEROCKET, 0.2f},
                                    {ITEM_TYPE_ADS, 0.1f},          {ITEM_TYPE_BOOST, 0.05f},
                                    {ITEM_TYPE_LIGHTNINGBOLT, 0.1f}};
const ItemChance_t kLast[] = {{ITEM_TYPE_BOOST, 0.4f},
                              {ITEM_TYPE_FREEPASS, 0.3f},
                              {ITEM_TYPE_BOTTLEROCKET, 0.2f},
                              {ITEM_TYPE_LIGHTNINGBOLT, 0.05f},
                              {ITEM_TYPE_ADS, 0.05f}};

// N is deduced from the array, so a table's count follows its rows when one is added or removed.
// Only a pointer to the rows is kept, so they must have static storage.
template <size_t N> constexpr ItemTable_t Table(const ItemChance_t (&rows)[N]) {
    return {rows, s32(N)};
}
} // namespace

// These are const, yet visible to other sources, because the header declares them extern first.
const ItemTable_t sItemsToHelpCatchUp = Table(kCatchUp);
const ItemTable_t sItemsForSlaveToHelpPlayer = Table(kSlaveForPlayer);
const ItemTable_t sItemsForSlaveToHelpAI = Table(kSlaveForAI);
const ItemTable_t sItemsForRivals = Table(kRivals);
const ItemTable_t sItemsForFiller = Table(kFiller);
const ItemTable_t sItemsAvailableForLead = Table(kLead);
const ItemTable_t sItemsAvailableForFirstHalf = Table(kFirstHalf);
const ItemTable_t sItemsAvailableForSecondHalf = Table(kSecondHalf);
const ItemTable_t sItemsAvailableForLast = Table(kLast);

// Indexed by zero-based race place: 0 and 1 draw from the lead table, 2 to 5 from the first half,
// 6 to 9 from the second half, 10 and 11 from the last.
const ItemTable_t* const sItemsAvailableForPlace[12] = {
    &sItemsAvailableForLead,       &sItemsAvailableForLead,       &sItemsAvailableForFirstHalf,
    &sItemsAvailableForFirstHalf,  &sItemsAvailableForFirstHalf,  &sItemsAvailableForFirstHalf,
    &sItemsAvailableForSecondHalf, &sItemsAvailableForSecondHalf, &sItemsAvailableForSecondHalf,
    &sItemsAvailableForSecondHalf, &sItemsAvailableForLast,       &sItemsAvailableForLast};

// ---------------------------------------------------------------- life

ItemManager* ItemManager::GetInstance() {
    // The lambda runs once, on the first call, so no caller can see the manager before Init has
    // filled its arrays.
    static ItemManager* s_instance = [] {
        static ItemManager m;
        m.Init();
        return &m;
    }();
    return s_instance;
}

// Forgets the ring's pointers without deleting them, so on a manager in use Shutdown has to come
// first. A timer of 0 means no choice is pending, and a warning slot of -1 means no warning is up.
void ItemManager::Init() {
    for (Item*& it : mpaActiveItems)
        it = nullptr;
    mCurrActiveItemIndex = 0;
    for (s32 i = 0; i < CARS; i++) {
        mSelectionTimers[i] = 0;
        mFreePassAnimActive[i] = 0;
    }
    for (s32& w : mWarningSlots)
        w = -1;
}

// Ends the running items only. An item still held by a car is not in the ring and is released by
// InitItem or InsertCarItem.
void ItemManager::Shutdown() {
    for (Item*& it : mpaActiveItems) {
        if (!it) continue;
        it->Shutdown();
        delete it;
        it = nullptr;
    }
}

// ---------------------------------------------------------------- grants

void ItemManager::GiveCarItem(Car_t* car) {
    if (!car || car->carIndex >= u32(CARS)) return;
    const CarItem_t* it = car->pItems;
    // A car that holds an item, already waits for one, or runs a free pass or boost gets nothing,
    // so a pending choice is never restarted by a second pickup.
    if (it->held || mSelectionTimers[car->carIndex] || it->bFreePassPowerup || it->bBoostPowerup) return;
    mSelectionTimers[car->carIndex] = ItemNowMs();
}

// The first row whose running total is not below r; past the total, the last.
CarItemTypeT ItemManager::PickFrom(const ItemChance_t* table, s32 n, f32 r) {
    // With the lead table and r = 0.5 the total goes 0.2, 0.4, 0.75, and the third row, the oil
    // slick, is picked. The table needs at least one row.
    f32 total = 0.0f;
    for (s32 i = 0; i < n; i++) {
        total += table[i].fChance;
        if (!(total < r)) return table[i].eType;
    }
    // Reached when float rounding leaves the total of the weights just under a draw close to 1.
    return table[n - 1].eType;
}

namespace {
f32 GameSeconds() {
    return gameData._TIME_useFPSHack ? 0.001f * gameData.fGameMilliseconds : 0.001f * f32(ItemNowMs());
}
} // namespace

CarItemTypeT ItemManager::DoItemSelect(const Car_t* car) const {
    const ItemTable_t* t = SelectTable(car);
    // A car without a table gets ITEM_TYPE_NONE, for which ItemCreate returns null, so its choice
    // ends with an empty hand.
    return t ? PickFrom(t->rows, t->count, RangeRandF(0.0f, 1.0f)) : ITEM_TYPE_NONE;
}

const ItemTable_t* ItemManager::SelectTable(const Car_t* car) const {
    const s32 idx = s32(car->carIndex);
    // Tested before the role, so in this opening span even a car whose role has no table draws an
    // item.
    if (GameSeconds() - RMOGetRaceStartTime(idx) < kEarlySeconds) return &sItemsAvailableForFirstHalf;
    TeamManager* teams = TeamManager::GetInstance();
    // A car without team info is treated as AI_BEHAVIOR_INVALID and falls to the default, which
    // draws nothing.
    switch (car->pTeamInfo ? car->pTeamInfo->eBehavior : AI_BEHAVIOR_INVALID) {
    case AI_BEHAVIOR_WINNER:
        return &sItemsForRivals;
    case AI_BEHAVIOR_FILLER:
        return &sItemsForFiller;
    case AI_BEHAVIOR_SLAVE: {
        const Car_t* mate = teams->GetTeammate(car);
        // A slave without a teammate, or whose teammate has no team info, uses the table for
        // helping an AI.
        const bool helpsPlayer = mate && mate->pTeamInfo && mate->pTeamInfo->eBehavior == AI_BEHAVIOR_PLAYER;
        return helpsPlayer ? &sItemsForSlaveToHelpPlayer : &sItemsForSlaveToHelpAI;
    }
    case AI_BEHAVIOR_PLAYER:
        break;
    default:
        return nullptr;
    }
    // The catch-up rule: the gap to the nearest non-ally ahead, or to a
    // local player further ahead.
    const s32 p = RMOGetRacePosition(idx);
    Car_t* self = const_cast<Car_t*>(car);
    const f32 mine = PtkGetCarRaceDistanceTravelled(self);
    f32 gap = 0.0f;
    // Places count from 0 for the leader, so the walk goes from the car directly ahead towards the
    // front. The leader skips both loops and keeps a gap of 0.
    for (s32 q = p - 1; q >= 0; q--) {
        Car_t* other = RMOGetCarByPosition(u8(q));
        if (!other || teams->GetRelationship(idx, s32(other->carIndex)) == TEAM_RELATION_ALLIES) continue;
        gap = PtkGetCarRaceDistanceTravelled(other) - mine;
        break;
    }
    // Finds the nearest local player ahead, allied or not, and can only widen the gap. With a
    // rival 300 ahead and a local player 450 ahead, the gap becomes 450 and passes kCatchUpGap.
    for (s32 q = p - 1; q >= 0; q--) {
        Car_t* other = RMOGetCarByPosition(u8(q));
        if (!other || !ItemIsLocalPlayer(other)) continue;
        const f32 d = PtkGetCarRaceDistanceTravelled(other) - mine;
        if (d > gap) gap = d;
        break;
    }
    // The gap is in metres, as the race distance is.
    if (gap > kCatchUpGap) return &sItemsToHelpCatchUp;
    // A place outside 0 to 11 has no table, so the car draws nothing.
    return p >= 0 && p < 12 ? sItemsAvailableForPlace[p] : nullptr;
}

void ItemManager::InsertCarItem(Car_t* car, CarItemTypeT type) {
    if (!car || car->carIndex >= u32(CARS)) return;
    // Cleared before the item is made, so the choice counts as settled even when ItemCreate
    // returns null.
    mSelectionTimers[car->carIndex] = 0;
    CarItem_t* it = car->pItems;
    if (it->held) {
        // The replaced item was never used, so an item's Shutdown and destructor must cope with
        // Start not having run, with a null car and zero timers.
        it->held->Shutdown();
        delete it->held;
    }
    it->held = ItemCreate(type);
}

s32 ItemManager::GetTextureOffset(const Car_t* car) const {
    if (car->pItems->held) return car->pItems->held->GetTextureOffset();
    return car->carIndex < u32(CARS) && mSelectionTimers[car->carIndex] ? -1 : 0;
}

// ---------------------------------------------------------------- the tick

void ItemManager::CarItemsProcess(void) {
    GetInstance()->Process();
}

// Pending choices are settled first, then the running items, then the warnings, which therefore
// see the free-pass flags as this tick's items left them.
void ItemManager::Process() {
    const u32 now = ItemNowMs();
    for (s32 i = 0; i < ItemNumRacers(); i++) {
        // The strict test delays the choice until the clock has moved past the grant: one made at
        // 5000 ms is settled at 5001 or later. The index serves both the timers and the racers, so
        // racer i must have car index i.
        if (mSelectionTimers[i] && mSelectionTimers[i] < now) {
            Car_t* car = ItemRacer(i);
            InsertCarItem(car, DoItemSelect(car));
        }
    }
    for (Item*& it : mpaActiveItems) {
        if (!it) continue;
        it->Process();
        if (it->mbDone) {
            // Shutdown runs with mbDone already set, which tells the item that it ended by itself
            // and was not displaced.
            it->Shutdown();
            delete it;
            it = nullptr;
        }
    }
    ProcessFreePassWarnings();
}

void ItemManager::ShootItem(Car_t* car) {
    GetInstance()->UseItem(car, 1);
}

void ItemManager::LeaveItem(Car_t* car) {
    GetInstance()->UseItem(car, 0);
}

void ItemManager::UseItem(Car_t* car, u8 forward) {
    if (!car || !car->pItems) return;
    // A car that has finished its race keeps its item unused.
    if (_RMO_pCars && _RMO_pCars[car->carIndex].CurrentState == AI_STATE_POSTRACE) return;
    CarItem_t* held = car->pItems;
    if (!held->held) {
        if (ItemIsLocalPlayer(car)) ItemSound(19);
        return;
    }
    Item* item = held->held;
    item->Use(car, forward);
    // A wrapped ring displaces its oldest running item.
    Item*& slot = mpaActiveItems[mCurrActiveItemIndex];
    if (slot) {
        slot->Shutdown();
        delete slot;
    }
    slot = item;
    mCurrActiveItemIndex = (mCurrActiveItemIndex + 1) % ACTIVE_ITEMS;
    // The ring now owns the item. Leaving the pointer here would let the car use or delete it a
    // second time.
    held->held = nullptr;
}

void ItemManager::ProcessFreePassWarnings() {
    // Compared as squares, which avoids a root: the limit is 225 * 225 = 50625.
    const f32 range = 225.0f;
    const s32 n = ItemNumRacers();
    for (s32 i = 0; i < n; i++) {
        Car_t* car = ItemRacer(i);
        if (!car->pPhysObj || !car->pItems) continue;
        const Vec4_t& at = car->pPhysObj->ObjPositionCopy;
        Car_t* chaser = nullptr;
        for (s32 j = 0; j < n; j++) {
            Car_t* other = ItemRacer(j);
            if (j == i || !other->pPhysObj || !other->pItems || !other->pItems->bFreePassPowerup) continue;
            const Vec4_t& o = other->pPhysObj->ObjPositionCopy;
            const f32 dx = o.vx - at.vx, dy = o.vy - at.vy, dz = o.vz - at.vz;
            // The chaser must also have completed less of the race, so a free-pass car that is
            // near but already ahead raises no warning. If several qualify, the last in car order
            // is kept.
            if (dx * dx + dy * dy + dz * dz < range * range &&
                RMOGetAmtRaceCompleted(j) < RMOGetAmtRaceCompleted(i))
                chaser = other;
        }
        const bool finished = car->pPlayerInfo && car->pPlayerInfo->finished;
        // Acts only when the state changes, so the animation is not restarted each tick. The flag
        // is kept up to date for finished cars too, though their animation is left alone.
        if (chaser && !mFreePassAnimActive[i]) {
            mFreePassAnimActive[i] = 1;
            if (!finished && car->pEntity) car->pEntity->SetIdleAnimationState(17, 0);
        } else if (!chaser && mFreePassAnimActive[i]) {
            mFreePassAnimActive[i] = 0;
            if (!finished && car->pEntity) car->pEntity->SetIdleAnimationState(0, 0);
        }
        if (!ItemIsLocalPlayer(car)) continue;
        // Stays within mWarningSlots because ItemIsLocalPlayer admits only player ids 0 to 3.
        const s32 q = car->db.playerId;
        // The slot number returned by the HUD is stored because RemoveWarning needs it later, and
        // while it is set no second warning is added.
        if (chaser && mWarningSlots[q] == -1) {
            mWarningSlots[q] = HUDManager::GetInstance()->AddWarning(q, 1, chaser->pEntity);
        } else if (!chaser && mWarningSlots[q] != -1) {
            HUDManager::GetInstance()->RemoveWarning(q, mWarningSlots[q]);
            mWarningSlots[q] = -1;
        }
    }
}

// ---------------------------------------------------------------- car flags

void ItemManager::SetItemsToDefaults(Car_t* car) {
    // The held item is left alone here; InitItem releases it before calling this.
    CarItem_t* it = car->pItems;
    it->bBoostPowerup = 0;
    it->bShieldPowerup = 0;
    it->bInvulnerabilityPowerup = 0;
    it->bFreePassPowerup = 0;
    it->bOffroadWheelsPowerup = 0;
    it->bOilSlickEffect = 0;
    it->bShockwaveEffect = 0;
    // The two factors rest at 1.0 and not at 0, since 1.0 stands for no slow-down.
    it->fZoneFreezeEffect = 1.0f;
    it->fLightningBoltEffect = 1.0f;
}

void ItemManager::InitItem(Car_t* car) {
    CarItem_t* it = car->pItems;
    if (it->held) {
        it->held->Shutdown();
        delete it->held;
        it->held = nullptr;
    }
    SetItemsToDefaults(car);
}
