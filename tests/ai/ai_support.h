// Shared set-up of the AI tests: the pace-line harness with the real AI
// core started over it.
#pragma once

#include <string>
#include <vector>

#include "harness.h"
#include "types.h"

struct Car_t;
struct ptrack_t;

namespace aitest {

// n cars standing on pace line 0, a car length apart, AI started; the
// log and the maneuver double cleared.
void Begin(s32 n, const rmh::Options& options = {});
// n cars with the given scripts.
void BeginScripts(const std::vector<rmh::Script>& scripts, const rmh::Options& options = {});
void End();
// Log lines starting with the prefix.
std::vector<std::string> LogOf(const std::string& prefix);
void ClearLog();
// A pace-kind line that does not loop (a pit line), -1 when the track has none.
s32 OpenPaceLine();

// While it lives, the track is a copy of the first sample track whose pace
// line 0 does not loop, as a pit line (the sample tracks have none); the
// cars stay where they are.
class PitTrack {
  public:
    PitTrack();
    ~PitTrack();
    s32 line = -1;

  private:
    ptrack_t* saved_;
};

} // namespace aitest
