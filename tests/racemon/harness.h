// Scripted pace-line harness: cars driven along pace line 0 of the sample
// data set's generated track by a script table, run frame by frame through
// the race manager in the race stage, with the game's own race logic. Its
// stand-ins replace the race-core doubles for the car update and the AI:
//   - car update: each car follows its script by racing-line travel and its
//     physics object gets position, heading, velocity and forward axis;
//   - AI: pRefLine is the line point at the car, pCurLine the same point
//     with the car's in-out; AIUpdate runs RMOTrafficUpdate over the racers;
//     AI state changes are kept in the car.
// Test observers record the passing events and the line crossings. Shared
// with later race issues.
#pragma once

#include <string>
#include <vector>

#include "types.h"
#include "race/racestate.h"

struct Car_t;

namespace rmh {

// Game ticks per second of the race manager (one tick per frame here).
constexpr u32 kTicksPerSecond = 60;

// A stretch of a car's script: for `ticks` race ticks the car moves at
// `speed` feet per second along the line (0: stopped; negative: reversing,
// in reverse gear, still facing forward) at `inOut` feet across it, its
// nose turned `turn` degrees off the line (towards the outside).
struct Segment {
    u32 ticks;
    f32 speed;
    f32 inOut;
    f32 turn = 0.0f;
};

// One car: where it starts (lap fraction and lap counter) and its segments;
// after the last segment the car stands still.
struct Script {
    f32 startFraction;
    s16 startLap;
    std::vector<Segment> segments;
};

struct Options {
    s32 laps = 3;
    RSRaceTypeE raceType = RS_RACETYPE_RACE;
    RSRaceStageE stage = RS_STAGE_RACE;
    // Player id per car (-1 AI car, 0..3 local player); cars past the list are AI.
    std::vector<s8> playerIds;
    // The speed-zone flow group runs (full-field passing).
    bool speedZone = false;
};

struct PassEvent {
    s32 passer;
    s32 passed;
    f32 raceTime;
    f32 passStartTime;
    bool operator==(const PassEvent&) const = default;
};

// Engine, heaps and the sample database (once per process), the track.
void HostUp();

// A race of the scripted cars (racers = scripts.size(), no pace car): cars
// allocated and placed, race monitor, interval manager and event queue
// started, session initialised, race logic started.
void Begin(const std::vector<Script>& scripts, const Options& options = {});
// Stops everything Begin started.
void End();

// One frame: one video field and RaceManagerProcess.
void Frame();
void Run(u32 frames);

// Passing events recorded since Begin.
std::vector<PassEvent>& Passes();
// Cars' script progress: the tick count into the script.
u32 ScriptTick(s32 car);
// The line distance the car has travelled since its start (feet).
f32 Travelled(s32 car);
// Replaces a car's script from now on.
void SetScript(s32 car, const Script& script);
// Line crossings queued since Begin: "car C lap L tick T", L the lap started.
std::vector<std::string>& CrossingLog();

// The scripted racers.
s32 Racers();

// The car's line points from its script (the AI stand-in's reference
// line update).
void FillLines(s32 car);

// Track length of pace line 0 (loads the track if need be).
f32 TrackLength();

} // namespace rmh
