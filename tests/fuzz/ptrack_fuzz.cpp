// Fuzzes the track file's reader: the input as a "tk_phys.dat" entry,
// checked and decoded in both directions; on every entry accepted, the line
// and slot queries, travel along each line both ways, starting-grid
// generation over a flat ground (race and player grids) and the free.
// ptrack_fuzz_seeds OUTDIR writes entries made by mktrack and hand-made
// layouts.
#include <cmath>
#include <cstdlib>
#include <vector>

#include "gamemanager/GameManager.h"
#include "lltrack/LLTrack.h"
#include "physics/PhysicsManager.h"
#include "race/EventManager.h"
#include "racemon/racemon.h"
#include "track/ptrack.h"
#include "trackdoubles.h"

// What grid generation reaches beyond the race-service doubles this target
// links (the AI's nearest point and the line query over a soup).
EventManager* EventManager::sEventManagerInstance = nullptr;
// Storage only: the line query double touches no member.
PhysicsManager* PhysicsManager::GetInstance() {
    alignas(PhysicsManager) static unsigned char s_manager[sizeof(PhysicsManager)];
    return reinterpret_cast<PhysicsManager*>(s_manager);
}
static s32 s_players = 1;
s32 GameGetNumPlayers(void) {
    return s_players;
}
s16 RMOGetLapNum(s32) {
    return 1;
}
void RMOSetCarInnerCurbInOut(s32, f32) {}
void RMOSetCarOuterCurbInOut(s32, f32) {}
void LLPtkUpdateSliceVisInfo(void) {}

namespace {

constexpr u32 kMaxLines = 16;
constexpr u32 kMaxSegs = 48;

void Exercise(ptrack_t* h, u8 pick) {
    for (PtkAILineT type : {PTK_AILINE_PACE, PTK_AILINE_FAST}) {
        const u32 lines = PtkGetNumLines(type);
        for (u32 i = 0; i < lines && i < kMaxLines; ++i) {
            const u32 n = PtkGetNumLineSegs(type, i);
            const f32 len = PtkGetLength(type, i);
            PtkLineLoops(type, i);
            for (u32 s = 0; s < n && s < kMaxSegs; ++s)
                for (f32 t : {0.0f, 0.5f, 1.0f}) {
                    if (i == 0) PtkGetLapPos(type, s, t);
                    PtkGetLengthFromStart(type, i, s, t);
                    PtkGetLengthToEnd(type, i, s, t);
                    PtkGetLineInOut(type, i, s, t);
                    PtkGetInsideAICurbInOutRelativeToLine(type, i, s, t);
                    PtkGetOutsideApronInOutRelativeToLine(type, i, s, t);
                    PtkGetSoundSection(type, i, s, t);
                    LineLocId_t from{{{type, i}, s}, t}, to;
                    f32 moved;
                    for (f32 d : {len / 3.0f, -len / 3.0f, 2.0f * len, -2.0f * len, 7.0f})
                        LineTravel(&from, d, &to, &moved);
                    Vec3_t p;
                    LineGetPos(&from, &p);
                    s32 yaw;
                    Vec2_t fwd, lat;
                    LineGetYawAndVectors(&from, &yaw, &fwd, &lat);
                }
        }
    }
    Vec3_t p;
    Vec2_t lat;
    for (f32 f : {0.0f, 0.3f, 1.0f, 1.5f})
        GetPointOnCurveAtLapPercentage(f, &p, &lat);
    PtkGetInsideAICurbInOut(0, 0.25f);
    ptrack_car_pos_t pos;
    for (u32 s = 0; s <= h->NumIntroPos && s < 20; ++s)
        PtkGetInitPos(s, PTK_INITPOS_GRID, COLUMNS_WIDE_TWO, &pos);
    PtkGetInitPos(0, PTK_INITPOS_PACE, COLUMNS_WIDE_ONE, &pos);

    static EventManager events;
    events.mEventType = EventTypeE(pick % EVENTTYPE_MAX);
    EventManager::sEventManagerInstance = &events;
    s_players = 1 + (pick >> 4) % 4;
    _PTrackGenerateStartingGridPositions(h);
    Vec3_t at{0.0f, 0.0f, 0.0f};
    PtkGetAlt(nullptr, &at);
    EventManager::sEventManagerInstance = nullptr;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
    if (TD().soup.empty()) {
        // A flat ground a mile across for the grid's probes.
        const f32 m = 5280.0f;
        TD().soup.push_back({{{-m, -m, 0}, {m, -m, 0}, {m, m, 0}}, 0});
        TD().soup.push_back({{{-m, -m, 0}, {m, m, 0}, {-m, m, 0}}, 0});
    }
    PTrackCounts_t counts;
    const char* why = nullptr;
    if (!PTrackCheck(data, size, &counts, &why)) return 0;
    for (bool reverse : {false, true}) {
        std::vector<u8> mem(counts.nativeSize + 16);
        void* block = mem.data() + ((16 - (reinterpret_cast<uptr>(mem.data()) & 15)) & 15);
        PTrack_pHdr = PTrackDecode(data, &counts, block, reverse);
        Exercise(PTrack_pHdr, size ? data[size - 1] : 0);
        PTrack_pHdr = nullptr;
    }
    return 0;
}
