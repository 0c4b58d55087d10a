// The track adapter: a track's name, whether it may be chosen, and the track
// at a position of the sorted list.
#include "interface/adapters/TrackAdapter.h"

#include "interface/adapters/AdapterKit.h"
#include "unlock/unlock.h"

using namespace AdapterKit;

namespace {

// Answers script questions about tracks from the unlock rules and the 'KCRT' table. Every handler
// takes one integer, a track number or a list position, keeps no state between calls and returns
// undefined when the argument is missing or unreadable. A menu can walk the sorted positions to
// get track numbers, then ask for the name and lock state of each.
KytValue* sMethod_GetLocked(KytValue*, int n) {
    s32 track;
    if (n != 1 || !Int(0, &track)) return Undefined();
    return Integer(UnlockIsTrackLocked(track) ? 1 : 0);
}

KytValue* sMethod_GetName(KytValue*, int n) {
    s32 track;
    if (n != 1 || !Int(0, &track)) return Undefined();
    char text[16];
    // Any result other than success gives the text INVALID, so the buffer is read only after it
    // was filled.
    if (AdapterSelectText("KCRT", "MNRT", text, "select 'MNRT' into \x88 from 'KCRT' where 'DIRT' = \x82\n",
                          track) != VDB_ERROR_NONE)
        return String("INVALID");
    return String(text);
}

KytValue* sMethod_GetTrackAtSortingNumber(KytValue*, int n) {
    s32 position;
    if (n != 1 || !Int(0, &position)) return Undefined();
    // Remains the answer when no track has that sorting position.
    s32 track = -1;
    VDbCompilePerformOp(nullptr, "select 'DIRT' into \x82 from 'KCRT' where 'ROST' = \x82\n", &track,
                        position);
    return Integer(track);
}

#define M(Name)                                                                                              \
    { #Name, sMethod_##Name }
const AdapterMethodT kMethods[] = {M(GetLocked), M(GetName), M(GetTrackAtSortingNumber)};
#undef M

} // namespace

TrackAdapter::TrackAdapter() : KytExtObject(2) {}

const char* TrackAdapter::GetName() {
    return "TrackAdapter";
}

void TrackAdapter::Initialize() {
    AdapterKit::Register(this, kMethods, sizeof(kMethods) / sizeof(kMethods[0]));
}
