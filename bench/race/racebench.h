// The race benchmark: our headless race and SuperTuxKart's profile race run
// as child processes, each checked for a completed race before its
// race-seconds per wall-second and peak resident size are compared.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

// The closing lines race_headless prints after a race that completes.
struct RaceSummary_t {
    int64_t raceTicks = 0;
    double raceSeconds = 0.0;
    double wallSeconds = 0.0;
    int racers = 0;
    int finishers = 0;
    int pastLap1 = 0;
    bool postRaceMenu = false;
};

// What SuperTuxKart's profile mode prints at the end of a race.
struct PeerSummary_t {
    int64_t frames = 0;
    double wallSeconds = 0.0;    // "time" of "Number of frames"
    double maxRaceSeconds = 0.0; // "max" of "min ... max ... av"
    int results = 0;             // one row per kart, with its finishing position
    std::string version;         // from its start banner, when printed
};

// A finished child: how it ended, what it printed, its peak resident size.
struct ChildRun_t {
    bool exited = false; // false: killed by a signal (or by the time limit)
    int exitCode = -1;
    int signal = 0;
    bool timedOut = false;
    std::string out;
    std::string err;
    int64_t maxRssKiB = 0;
    double wallSeconds = 0.0; // the whole process, loading included
};

// Parses the last seven lines of race_headless's stdout. False with the
// reason when a line is missing, out of order or holds a bad value.
bool RBParseRaceSummary(const std::string& out, RaceSummary_t* s, std::string* why);

// Parses SuperTuxKart's profile output (stdout and stderr together; colour
// escapes are skipped). False with the reason when a figure is missing.
bool RBParsePeer(const std::string& out, PeerSummary_t* s, std::string* why);

// Runs argv[0] with argv, stdin from /dev/null, stdout and stderr captured,
// the environment given over the inherited one, in cwd (empty: ours),
// killed after limitSeconds. False with the reason when it cannot start.
bool RBRunChild(const std::vector<std::string>& argv,
                const std::vector<std::pair<std::string, std::string>>& env, const std::string& cwd,
                double limitSeconds, ChildRun_t* run, std::string* why);

// The supertuxkart program on PATH, or Debian's /usr/games; empty if none.
std::string RBFindPeer(const char* pathEnv);

struct RaceBenchConfig_t {
    std::string ours; // race_headless
    std::string disc; // the built disc root
    std::string peer; // empty: look it up
    bool noPeer = false;
    double limitSeconds = 900.0; // a child still running then is killed
};

// The whole benchmark; args are the command-line arguments after the
// program name. Returns the exit status: 0 when our race completed (with or
// without the peer), 1 on a bad argument, a missing program or disc, or a
// race of ours that does not complete.
int RBMain(const std::vector<std::string>& args, RaceBenchConfig_t cfg, std::ostream& out, std::ostream& err);
