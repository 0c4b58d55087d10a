/*
 * Fixtures that let race tests run against the real engine. HostUp prepares the engine and runs
 * the sort, maths and matrix setup once per process, and SampleDb calls it before loading its
 * database for each test. RecordingHandlers and BareTrack instead change global state, the handler
 * table and PTrack_pHdr, for as long as they live, so they must be destroyed before a later test
 * relies on that state.
 */
#include "support.h"
#include "../game/sampledb.h"

#include "Maths.h"
#include "Matrix.h"
#include "Sort.h"
#include "V3Db.h"
#include "V3DbStmt.h"
#include "VDbExt.h"
#include "cars/car.h"
#include "db/dbutil.h"
#include "terflib.h"

#include "race/eventhandlers.h"

#include <cstring>

namespace racetest {

namespace {
void RecordingHandler(_TorvikEvent_t* pEvent) {
    u32 word = 0;
    // Copies at most four bytes; with a shorter payload the remaining bytes of word stay zero, so
    // the logged number never holds stray memory.
    std::memcpy(&word, EQEventData(pEvent), pEvent->size < 4 ? pEvent->size : 4);
    RaceLog("Handle" + std::to_string(pEvent->type) + "(" + std::to_string(word) + ")");
    if (g_RaceDoubleHandlerHook) g_RaceDoubleHandlerHook(pEvent);
}
} // namespace

static_assert(sizeof(eventHandleTable) / sizeof(eventHandleTable[0]) == 26);

RecordingHandlers::RecordingHandlers() {
    for (u32 i = 0; i < 26; i++) {
        m_Saved[i] = eventHandleTable[i].handleFunction;
        // Rows without a handler stay null, so dispatch still finds them empty.
        if (m_Saved[i]) eventHandleTable[i].handleFunction = RecordingHandler;
    }
}
RecordingHandlers::~RecordingHandlers() {
    for (u32 i = 0; i < 26; i++)
        eventHandleTable[i].handleFunction = m_Saved[i];
}

void HostUp() {
    ASSERT_TRUE(terf::HostInit(GAME_DISC_DIR));
    static bool s_bUp = false;
    if (!s_bUp) {
        SortInit();
        MathInit();
        MatInit(2);
        MatNewStack(0, 16);
        MatSetStack(0);
        s_bUp = true;
    }
}

Log TakeLog() {
    Log l = RaceDoubleLog();
    RaceDoubleLog().clear();
    return l;
}

void SampleDb::SetUp() {
    HostUp();
    ASSERT_EQ(StartSampleDb(), VDB_ERROR_NONE);
}

void SampleDb::TearDown() {
    StopSampleDb();
}

void SampleDb::Exec(const char* statement) {
    ASSERT_EQ(VDbCompilePerformOp(nullptr, statement), VDB_ERROR_NONE) << statement;
}

s32 SampleDb::Int(const char* statement) {
    // The caller gets -99 when the statement writes no value, which tells a missing row from a
    // stored 0.
    s32 value = -99;
    VDbCompilePerformOp(nullptr, statement, &value);
    return value;
}

BareTrack::BareTrack() {
    for (s16& s : noData)
        s = PTRACK_NO_DATA;
    reference.NumSegs = 1;
    reference.pInnerCurbInches = noData;
    reference.pOuterCurbInches = noData;
    reference.pSegTotalLens = totalLength;
    track.NumAICurves[PTK_AILINE_PACE] = 1;
    track.hAICurveArray[PTK_AILINE_PACE] = &reference;
    for (ptrack_AI_table_t& f : fast)
        f = reference;
    track.NumAICurves[PTK_AILINE_FAST] = 6;
    track.hAICurveArray[PTK_AILINE_FAST] = fast;
    // The global points into this object, hence the deleted copy operations and the reset in the
    // destructor.
    PTrack_pHdr = &track;
}

BareTrack::~BareTrack() {
    PTrack_pHdr = nullptr;
    // Clears just the pointers into this object's lines; a car since moved to another line keeps
    // it.
    for (Car_t& car : cars)
        if (car.ai.pCurLine >= lines && car.ai.pCurLine < lines + 13) car.ai.pCurLine = nullptr;
}

void BareTrack::PlaceCars() {
    for (u32 i = 0; i < 13; i++)
        cars[i].ai.pCurLine = &lines[i];
}

} // namespace racetest
