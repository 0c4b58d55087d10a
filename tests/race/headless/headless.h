// The headless race: one race of N racers and the pace car on a track of the
// built disc, set up as the game sets one up once the front end has chosen
// it, and run through the race group's stages to the post-race menu with no
// window, no sound and no controllers, over the game's own start-up, flow
// manager, groups and modules. The harness does what the interface group and
// the front end do (not built yet); the HUD,
// cameras, sound and the other services not built yet are recording
// doubles, not logging. The AI (its core and maneuvers) drives the AI cars;
// the autopilot drives the player's car.
//
// Deterministic: the video clock steps one field a frame, the game's random
// stream is seeded from the options, and nothing but the printed wall time
// reads the real clock.
#pragma once

#include <cstdio>
#include <string>

#include "types.h"

struct Car_t;

namespace headless {

struct Options {
    s32 track = -1; // race track id of the database (0-11)
    s32 cars = -1;  // racers, 1-12, not counting the pace car
    s32 laps = -1;  // 1-99
    u32 seed = 0;
    bool seedSet = false;
    s32 difficulty = 1;        // 0 rookie, 1 veteran, 2 legend
    std::string log;           // every queued record, one a line; empty: none
    std::string disc;          // disc root
    std::string traceFlow;     // the flow's module starts and stops and transitions; empty: none
    u32 tickLimit = 0;         // frames before giving up; 0: from the lap count
    std::string audioOut;      // the mix as a WAV file; empty: none
    s32 players = 1;           // local players 1-4, each car driven by the autopilot through its input
    s32 camera = -1;           // player 0's saved camera type; -1: the database's
    std::string cameraLog;     // each frame's game cameras, one a line; empty: none
    bool fixedCameras = false; // from the pre-green on, every viewport's camera free-floats at a fixed point
    std::string session = "race"; // race: a quick race; demo: the attract demo
    std::string soundLog;         // one line a frame of what the car sounds were sent; empty: none
    std::string framesOut;        // folder of the pictures; empty: none
    u32 every = 1;                // a picture every N fields
    std::string event = "race";   // race|bestlap|teambestlap|collection|timedcollection|showdown
    bool reverse = false;         // the event's reverse type
    std::string input;            // controller script, as torvik takes it; empty: none
    bool useItems = false;        // the players use their items (else they hold them, as the AI does)
    std::string
        scenario; // backwards|wall|beside|cone|pit: an AI car placed; effects: the player's car; empty: none
    s32 soak = 0; // races in a row in one started game (soak.cpp); 0: one race
    s32 particlesAt = -1; // the video field whose particles are printed; -1: none
};

// The command line (argv[0] skipped); false with the reason.
bool ParseArgs(int argc, char** argv, Options* options, std::string* why);
const char* Usage();

// Runs the race and prints the field, the finishing order, the event's lines
// (time limit, score or time to beat, leaderboard, results, winners, the
// stored player rows), the qualifying table of the active series and the
// summary lines to out. 0 when the race reached the
// post-race menu (the demo: its quit stage) with every racer over the start
// line and no time-out; 1 otherwise (reason on err): start-up failed (the
// main group's services, the database above all, did not start), a module
// of the race group refused to start, a car left the world (a second with no surface of
// the track below it), the menu was not reached, the time-out ended the race,
// a racer never crossed the start line, or in a race (not the other events) a
// racer was short of the flag (the car and what held it). "finishers" counts the racers
// that took the flag. Either way the race is quit and the game shut down,
// as a reset does.
int Run(const Options& options, std::FILE* out, std::FILE* err);

// The soak (soak.cpp): the game started once, races run in it one after
// another, each quit back to the menus, then shut down.
struct RaceFigures {
    s32 racers = 0, finishers = 0, nanTicks = 0;
    u32 raceTicks = 0;
    double wallSeconds = 0.0;
    bool menu = false; // the race reached its end (post-race menu, quit or weekend stage)
};
bool GameOpen(const Options& options, std::FILE* err);
// 0: the race ran and the game is back at the front end; 1: the race
// failed (reason on err) but the game is back; 2: the game did not get back.
int GameRace(const Options& options, std::FILE* err, RaceFigures* figures);
int GameClose(std::FILE* out, std::FILE* err, int status);
int Soak(const Options& options, std::FILE* out, std::FILE* err);

// The sound beside the flow (sound.cpp): the WAV file of the mix opened
// before start-up, each frame's service the interface group gives in a race,
// and the file closed after shut-down, which prints "audio-frames N".
bool SoundStart(const Options& options, std::FILE* err);
void SoundFrame();
bool SoundStop(std::FILE* out, std::FILE* err);

// The scenarios (scenario.cpp): each frame after the cars' update,
// and its line among the summary lines.
void ScenarioFrame(const std::string& kind, std::FILE* log);
void ScenarioPrint(const std::string& kind, std::FILE* out);

} // namespace headless
