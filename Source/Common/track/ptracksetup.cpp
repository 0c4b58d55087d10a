// The setup pass: the checked, decoded entry in the high heap, reversed on
// a reverse event.
#include "Mem.h"
#include "race/EventManager.h"
#include "track/ptrack.h"

namespace {
// Set when PTrackSetupStruct returns null after a refusal of its own, and null again once a later
// call starts.
const char* s_setupError = nullptr;
}

ptrack_t* PTrackSetupStruct(const void* block, u32 size) {
    PTrackCounts_t counts;
    const char* why = nullptr;
    s_setupError = nullptr;
    if (!PTrackCheck(static_cast<const u8*>(block), size, &counts, &why)) {
        s_setupError = why;
        return nullptr;
    }
    // 0xFFFFFFF0 is the largest multiple of 16 in 32 bits, so a size within it passes the u32 cast
    // below unchanged.
    if (counts.nativeSize > 0xFFFFFFF0u) {
        s_setupError = "entry too large to decode";
        return nullptr;
    }
    void* mem = MemHAllocMem(MEM_HEAP_HI, u32(counts.nativeSize), MEM_FLAG_ALIGN16, 0);
    if (!mem) {
        s_setupError = "no memory for the track";
        return nullptr;
    }
    const EventManager* em = EventManager::sEventManagerInstance;
    // Odd event types are the reverse ones; without a manager or with an invalid type the track is
    // decoded forward.
    const bool reverse = em && em->mEventType != EVENTTYPE_INVALID && (s32(em->mEventType) & 1);
    return PTrackDecode(static_cast<const u8*>(block), &counts, mem, reverse);
}

const char* PTrackSetupError(void) {
    return s_setupError;
}

void PTrackFreeStruct(ptrack_t* hdr) {
    if (hdr) MemFree(hdr);
}
