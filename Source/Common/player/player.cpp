// Player slots: which local player id each slot holds for a race flow.
#include "player/player.h"

#include <cstring>

#include "V3DbStmt.h"
#include "nflowman/gsflowman.h"

// Holds a fixed array of slots that record local player ids and names, and looks up a player's
// driver and car in the 'PMRC' table. Startup and shutdown empty the slots in the same way and
// differ only in the flag they leave. The table lookups go by player id and do not consult the
// slots.
PlayerInfoMapT _Player_aPlayerInfoMaps[MAX_PLAYERS];
u32 _Player_uNumAssigned = 0;
bool _Player_bInit = false;

namespace {

void ClearSlots() {
    for (PlayerInfoMapT& slot : _Player_aPlayerInfoMaps) {
        slot.iLocalPlayerID = PLAYER_ID_INVALID;
        std::memset(slot.strProfileName, 0, sizeof(slot.strProfileName));
        slot.iMachineID = -1;
    }
    _Player_uNumAssigned = 0;
}

// The id of the player's own created driver in the career.
constexpr s32 kCareerDriverId = 4321;

} // namespace

void PlayerStartup(void) {
    ClearSlots();
    _Player_bInit = true;
}

void PlayerShutdown(void) {
    ClearSlots();
    _Player_bInit = false;
}

// Names longer than 15 characters are cut to fit the slot.
void PlayerAssign(s32 iSlot, s32 iLocalID, const char* strName) {
    if (iSlot < 0 || iSlot >= MAX_PLAYERS) return;
    PlayerInfoMapT& slot = _Player_aPlayerInfoMaps[iSlot];
    slot.iLocalPlayerID = iLocalID;
    // The zeroed buffer supplies the terminator, since strncpy adds none when it copies the full
    // 15 characters.
    std::memset(slot.strProfileName, 0, sizeof(slot.strProfileName));
    if (strName) std::strncpy(slot.strProfileName, strName, sizeof(slot.strProfileName) - 1);
    _Player_uNumAssigned++;
}

bool PlayerIsActive(s32 iLocalID) {
    for (const PlayerInfoMapT& slot : _Player_aPlayerInfoMaps) {
        // Free slots hold PLAYER_ID_INVALID, so a search for that id would match one; the second
        // test turns it into false.
        if (slot.iLocalPlayerID == iLocalID) return iLocalID != PLAYER_ID_INVALID;
    }
    return false;
}

s32 PlayerGetDriverId(PlayerIdE ePlayer) {
    // In the career the table is not asked, so ePlayer has no effect.
    if (flowManager.IsGroupStarted(FLOW_GROUP_CAREER)) return kCareerDriverId;
    s32 driver = -1;
    VDbCompilePerformOp(nullptr, "select 'DIRD' into \x82 from 'PMRC' where 'DILP' = \x82\n", &driver,
                        s32(ePlayer));
    return driver;
}

s32 PlayerGetCarId(PlayerIdE ePlayer) {
    s32 car = -1;
    VDbCompilePerformOp(nullptr, "select 'DIRC' into \x82 from 'PMRC' where 'DILP' = \x82\n", &car,
                        s32(ePlayer));
    return car;
}
