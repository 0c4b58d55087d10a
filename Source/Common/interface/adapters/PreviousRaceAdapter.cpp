// The previous-race adapter: the selections of the last race, read back by
// the menus after the race. No method checks its argument count.
#include "interface/adapters/PreviousRaceAdapter.h"

#include "interface/adapters/AdapterKit.h"

using namespace AdapterKit;

// Keeps the last selections in static members and gives scripts read-only access to them. The
// members are public because other adapters fill them; GlobalAdapter, for one, writes the
// controller array. Single values are returned as they stand, while the per-player arrays go
// through OfPlayer, which picks the element from the script's first argument.
s32 PreviousRaceAdapter::mPreviousNumPlayers = 0;
s32 PreviousRaceAdapter::mPreviousEvent = 0;
s32 PreviousRaceAdapter::mPreviousDrivers[4] = {};
s32 PreviousRaceAdapter::mPreviousTeammates[4] = {};
s32 PreviousRaceAdapter::mPreviousTrack = 0;
// Starts at -1 rather than 0, because 0 would read as a real channel.
s32 PreviousRaceAdapter::mPreviousControllerAssign[4] = {-1, -1, -1, -1};

namespace {

// The player's element of a per-player member; undefined for a player the
// scripts never pass.
KytValue* OfPlayer(const s32 (&values)[4]) {
    // A missing player is caught by Int, since the callers do not look at the count. The range
    // test must come before the indexing, and kPlayers must not exceed the four elements.
    s32 player;
    if (!Int(0, &player) || !InRange(player, kPlayers)) return Undefined();
    return Integer(values[player]);
}

KytValue* sMethod_GetPreviousNumPlayers(KytValue*, int) {
    return Integer(PreviousRaceAdapter::mPreviousNumPlayers);
}
KytValue* sMethod_GetPreviousEvent(KytValue*, int) {
    return Integer(PreviousRaceAdapter::mPreviousEvent);
}
KytValue* sMethod_GetPreviousDriver(KytValue*, int) {
    return OfPlayer(PreviousRaceAdapter::mPreviousDrivers);
}
KytValue* sMethod_GetPreviousTeammate(KytValue*, int) {
    return OfPlayer(PreviousRaceAdapter::mPreviousTeammates);
}
KytValue* sMethod_GetPreviousTrack(KytValue*, int) {
    return Integer(PreviousRaceAdapter::mPreviousTrack);
}
KytValue* sMethod_GetPreviousControllerAssign(KytValue*, int) {
    // AssignController changes this array at once, so the answer can already differ from the
    // channel used in the last race.
    return OfPlayer(PreviousRaceAdapter::mPreviousControllerAssign);
}

#define M(Name)                                                                                              \
    { #Name, sMethod_##Name }
const AdapterMethodT kMethods[] = {
    M(GetPreviousNumPlayers), M(GetPreviousEvent), M(GetPreviousDriver),
    M(GetPreviousTeammate),   M(GetPreviousTrack), M(GetPreviousControllerAssign),
};
#undef M

} // namespace

PreviousRaceAdapter::PreviousRaceAdapter() : KytExtObject(4) {}

const char* PreviousRaceAdapter::GetName() {
    return "PreviousRaceAdapter";
}

void PreviousRaceAdapter::Initialize() {
    AdapterKit::Register(this, kMethods, sizeof(kMethods) / sizeof(kMethods[0]));
}
