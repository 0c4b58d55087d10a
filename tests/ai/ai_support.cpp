// Shared set-up of the AI tests (see ai_support.h).
#include "ai_support.h"

#include "ai/aicar.h"
#include "cars/car.h"
#include "mathbasic/random.h"
#ifdef AI_TEST_MANEUVER_DOUBLE
#include "maneuver_double.h"
#endif
#include "racedoubles.h"
#include "mkdisclib.h"
#include "mktracklib.h"
#include "track/ptrack.h"

namespace aitest {

void BeginScripts(const std::vector<rmh::Script>& scripts, const rmh::Options& options) {
    rmh::HostUp();
    InitRand(1);
    rmh::Begin(scripts, options);
    // As car placement does.
    for (size_t i = 0; i < scripts.size(); i++) {
        cars[i].pDamage->engine = 1.0f;
        AICarInitData(&cars[i]);
    }
    AIInit();
#ifdef AI_TEST_MANEUVER_DOUBLE
    ManeuverDoubleReset();
#endif
    ClearLog();
}

void Begin(s32 n, const rmh::Options& options) {
    std::vector<rmh::Script> scripts;
    for (s32 i = 0; i < n; i++)
        scripts.push_back({0.2f + 0.005f * f32(n - i), 1, {}});
    BeginScripts(scripts, options);
}

void End() {
    AIShutdown();
    rmh::End();
    DeInitRand();
}

std::vector<std::string> LogOf(const std::string& prefix) {
    std::vector<std::string> out;
    for (const std::string& l : RaceDoubleLog())
        if (l.rfind(prefix, 0) == 0) out.push_back(l);
    return out;
}

s32 OpenPaceLine() {
    for (u32 i = 1; i < PtkGetNumLines(PTK_AILINE_PACE); i++)
        if (!PtkLineLoops(PTK_AILINE_PACE, i) && PtkGetNumLineSegs(PTK_AILINE_PACE, i) > 1) return s32(i);
    return -1;
}

PitTrack::PitTrack() : saved_(PTrack_pHdr) {
    // The sample tracks' pace lines all loop: a copy of the first track has
    // its pace line 0 opened (its last lap position moved off its first).
    static mktrack::Decoded decoded;
    if (!decoded.hdr) {
        std::vector<mkdisc::Bytes> tracks;
        std::string err;
        if (!mkdisc::ReadTracks(DATA_DIR, &tracks, &err) ||
            !mktrack::Decode(tracks[0], false, &decoded, &err))
            return;
        ptrack_AI_table_t* l = &decoded.hdr->hAICurveArray[PTK_AILINE_PACE][0];
        l->pLapPos[l->NumSegs] = l->pLapPos[0] + 0.5f;
    }
    PTrack_pHdr = decoded.hdr;
    line = 0;
}

PitTrack::~PitTrack() {
    PTrack_pHdr = saved_;
}

void ClearLog() {
    RaceDoubleLog().clear();
}

} // namespace aitest
