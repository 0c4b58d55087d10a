// Shared race-service doubles: one small library per neighbour of the race
// core, every call appending "name(args)" to one ordered log that tests
// compare whole. Answers are set through RD().
#pragma once

#include "types.h"

#include <functional>
#include <string>
#include <vector>

struct _TorvikEvent_t;
struct Car_t;
struct CamMain_t;
struct CamDemo_t;

std::vector<std::string>& RaceDoubleLog();
void RaceLog(const std::string& line);
// "name(a, b, ...)" of integers.
std::string RaceCall(const char* name, std::initializer_list<s64> args = {});
// A car as its index, -1 for none.
s64 CarArg(const Car_t* car);

// Run after every line is logged (null: nothing).
extern std::function<void(const std::string&)> g_RaceLogHook;
// Off: lines go to the hook alone, not into the log (a long run keeps no log).
// Off also keeps none of the records the doubles keep beside the log
// (tethers, one-shot sounds): nothing grows over a long run.
void RaceDoublesSetLogging(bool on);
bool RaceDoublesLogging();
// Run by every recording event handler after it logs (null: nothing); the
// race core's tests swap the handler table's rows for recording ones.
extern std::function<void(_TorvikEvent_t*)> g_RaceDoubleHandlerHook;

// Settable answers of the doubles; Reset() puts every one back.
struct RaceDoubleState {
    // Physics
    bool physicsStarted = true;
    // Race weekend
    f32 practiceWearThreshold = 1.0f;
    // Front end
    bool raceWeekendShows = false;
    bool flashStarted = false; // the front end's movie runs
    // Items: bit per car index the shockwave of any user reaches.
    u32 shockwaveReach = 0;
    // Sound
    bool soundActive = true;
    // Cameras: the fourth viewport's camera, null for none; the game camera
    // of each other viewport (null: none).
    CamMain_t* bottomRightCamera = nullptr;
    CamMain_t* cameras[7] = {};
    CamDemo_t* demo = nullptr; // every camera's demo record
    // The track model's camera curves: look-at (0) and position (1) points
    // in metres, Y up; empty: the model has no such curve.
    std::vector<f32> flyCurves[2]; // x, y, z per point
    // The moving objects' shadows: the track's daylight height.
    f32 dayLightHeight = 0.5f;
    // Flow: queued stage transitions.
    s32 queuedTransitions = 0;
    // Zone renderer: the tethers drawn, with every argument.
    struct Tether {
        s64 a, b;
        f32 width, red, green, blue, alpha, completeness;
        s32 frame;
    };
    std::vector<Tether> tethers;
    // Sound: one-shot effects played; the handle the positional sounds,
    // loops and voice-overs answer (-1: refused); the finish callbacks
    // registered, by handle.
    std::vector<s32> oneShots;
    s32 soundHandle = 0;
    struct FinishCallback {
        s32 handle;
        void (*fn)(void*);
        void* user;
    };
    std::vector<FinishCallback> finishCallbacks;
    // AI: the lateral offset of the last teleport to a line.
    f32 teleportInOut = 0.0f;
    // Render: the skeleton model every car answers (null: none loaded).
    struct TMSkeleton_t* carSkeleton = nullptr;
    // Particle manager: up or down; per kind, the systems still free in its
    // pool (-1: as many as asked for).
    bool particlesInit = false;
    s32 particlesFree[50];
    RaceDoubleState() {
        for (s32& n : particlesFree)
            n = -1;
    }
};

struct ParticleSysObjT;
// The systems the particle double has handed out, in order (owned by it);
// fields a new system starts with are set through ParticleDoublesTemplate().
std::vector<ParticleSysObjT*>& ParticleDoublesSystems();
ParticleSysObjT& ParticleDoublesTemplate();
// "sys<n>" for the n-th system handed out, "null" for none.
std::string SysArg(const ParticleSysObjT* sys);
// Frees every system handed out and resets the template.
void ParticleDoublesReset();

RaceDoubleState& RD();
// Clears the log and every answer.
void RaceDoublesReset();
