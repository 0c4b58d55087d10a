// Race tests: engine bring-up, the sample game database, and a fixture that
// gives every test fresh doubles, car records and a known clock.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ai/aicar.h"
#include "racedoubles.h"
#include "racedoubles_objects.h"
#include "track/ptrack.h"

namespace racetest {

using Log = std::vector<std::string>;

// Heaps, files, resources over the sample disc, matrices (once per process).
void HostUp();

// The log since the last call, cleared.
Log TakeLog();

// While alive, every row of the race event handler table that has a handler
// logs "Handle<type>(<first payload word>)" and runs g_RaceDoubleHandlerHook
// instead: the queue's own tests watch dispatch, not the handlers.
class RecordingHandlers {
  public:
    RecordingHandlers();
    ~RecordingHandlers();
    RecordingHandlers(const RecordingHandlers&) = delete;
    RecordingHandlers& operator=(const RecordingHandlers&) = delete;

  private:
    void (*m_Saved[26])(_TorvikEvent_t*);
};

// The sample disc's game database loaded and made the default.
class SampleDb : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
    static void Exec(const char* statement);
    static s32 Int(const char* statement);
};

// A loaded track of one pace-line segment without curb data (so the
// default curbs) with every car on a line of it: what the race monitor's
// per-car work reads. The track is unloaded again on destruction.
struct BareTrack {
    BareTrack();
    ~BareTrack();
    // Puts each car on its own line (after the car records are cleared).
    void PlaceCars();
    BareTrack(const BareTrack&) = delete;
    BareTrack& operator=(const BareTrack&) = delete;

    s16 noData[8];
    f32 totalLength[1] = {1000.0f};
    ptrack_AI_table_t reference = {};
    ptrack_AI_table_t fast[6] = {}; // the fast lines, as bare as the reference
    ptrack_t track = {};
    AILine_t lines[13] = {};
};

} // namespace racetest
