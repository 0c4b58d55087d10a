// The race benchmark's parsers, child runner and driver (see racebench.h).
#include "racebench.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <sstream>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Runs two games' headless races one after the other as child processes and compares how many
// race-seconds each gets through in a wall-second. RBMain checks the arguments and paths, runs
// ours through RBRunChild and reads its output with RBParseRaceSummary. RunPeer then does the same
// for the peer with RBParsePeer, in a temporary home. A failure on our side ends the run with
// status 1, while a missing or failing peer just reduces the report to our half. The parsers are
// strict, so a changed output format gives an error and not a wrong rate.
extern char** environ;

namespace {

// The fixed corpus. Ours: the sample road course with the most corners.
// Track ids in the database's track table equal the physical ids (its
// DIRT, DIPT and DHPT columns hold the same number), which are the lines of
// data/tracks/tracks.txt. Road courses 6, 8 and 11 have six corners each,
// more than any other; 6 turns through the most turn segments (26 against
// 24), so it is the one.
constexpr int kTrack = 6;
constexpr int kCars = 12; // racers; the pace car makes 13
constexpr int kLaps = 3;
constexpr int kSeed = 1;
// Theirs: the same field of 13 over 3 laps.
constexpr const char* kPeerTrack = "lighthouse";
constexpr int kPeerKarts = 13;
// Simulation steps per race-second: ours ticks at the field rate,
// SuperTuxKart 1.4 steps its physics at 120 Hz.
constexpr int kOurStepsPerSecond = 60;
// Used with the constant above to turn the race-second ratio into a per-step one, since the peer
// does twice the steps for the same race-second.
constexpr int kPeerStepsPerSecond = 120;
// The two targets decide the printed "met" or "NOT met"; they don't change the exit status.
constexpr double kTargetVsPeer = 1.0;
constexpr double kTargetRealTime = 100.0;

// A final newline doesn't produce an extra empty line: "a\nb\n" gives two lines.
// RBParseRaceSummary depends on this because it counts from the end. Empty lines in between are
// kept.
std::vector<std::string> SplitLines(const std::string& s) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < s.size()) {
        size_t nl = s.find('\n', at);
        if (nl == std::string::npos) nl = s.size();
        lines.push_back(s.substr(at, nl - at));
        at = nl + 1;
    }
    return lines;
}

// Whole-string number reads: no sign games, no trailing text, finite.
bool ReadInt(const std::string& t, int64_t* v) {
    // strtoll would skip leading blanks and take a plus sign; checking the first character refuses
    // both. A minus is let through, and callers check the range.
    if (t.empty() || !(std::isdigit(static_cast<unsigned char>(t[0])) || t[0] == '-')) return false;
    errno = 0;
    char* end = nullptr;
    // Overflow shows up only in errno, which is why it is cleared first. The end check refuses
    // "12x" and also a lone "-", where nothing is consumed. *v is left alone on failure.
    long long x = std::strtoll(t.c_str(), &end, 10);
    if (errno != 0 || *end != '\0') return false;
    *v = x;
    return true;
}

// Takes what strtod takes, apart from leading blanks, trailing text and values that aren't finite.
// That refuses "inf" and "nan", and also "1e999", which overflows to infinity.
bool ReadFloat(const std::string& t, double* v) {
    if (t.empty() || std::isspace(static_cast<unsigned char>(t[0]))) return false;
    char* end = nullptr;
    double x = std::strtod(t.c_str(), &end);
    if (*end != '\0' || !std::isfinite(x)) return false;
    *v = x;
    return true;
}

// Removes terminal sequences that start with ESC and "[", up to and including the final byte in
// the range @ to ~. For ESC "[1;31mprofile" the inner loop stops at the "m", the outer loop's step
// passes it, and "profile" remains. An ESC without "[" is kept, and an unfinished sequence
// swallows the rest of the text.
std::string StripEscapes(const std::string& s) {
    std::string r;
    r.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\x1b' && i + 1 < s.size() && s[i + 1] == '[') {
            i += 2;
            while (i < s.size() && !(s[i] >= '@' && s[i] <= '~'))
                ++i;
            continue;
        }
        r += s[i];
    }
    return r;
}

// Runs of blanks count as one separator, so no word is empty.
std::vector<std::string> Words(const std::string& s) {
    std::istringstream in(s);
    std::vector<std::string> w;
    std::string t;
    while (in >> t)
        w.push_back(t);
    return w;
}

} // namespace

// ---------------------------------------------------------------------------
// Parsers

bool RBParseRaceSummary(const std::string& out, RaceSummary_t* s, std::string* why) {
    // These must be the last seven lines of the output, in this order. Whatever is printed before
    // them is ignored.
    static const char* const kKeys[] = {"race-ticks", "race-seconds", "wall-seconds",  "racers",
                                        "finishers",  "past-lap-1",   "post-race-menu"};
    constexpr size_t kN = sizeof(kKeys) / sizeof(kKeys[0]);
    std::vector<std::string> lines = SplitLines(out);
    if (lines.size() < kN) {
        *why = "the closing summary lines are missing (" + std::to_string(lines.size()) + " lines of output)";
        return false;
    }
    RaceSummary_t r;
    std::string vals[kN];
    for (size_t i = 0; i < kN; ++i) {
        // With 20 lines of output the keys are matched against indices 13 to 19.
        const std::string& line = lines[lines.size() - kN + i];
        std::string key = kKeys[i];
        // The space is part of the comparison, so a longer key that begins with this one doesn't
        // match.
        if (line.compare(0, key.size() + 1, key + " ") != 0) {
            *why = "expected \"" + key + " ...\" in the closing summary, got \"" + line + "\"";
            return false;
        }
        vals[i] = line.substr(key.size() + 1);
    }
    int64_t n[4];
    // The values go into the local r, and *s is assigned only after the last check, so a failed
    // parse leaves the caller's summary as it was.
    bool ok = ReadInt(vals[0], &r.raceTicks) && ReadFloat(vals[1], &r.raceSeconds) &&
              ReadFloat(vals[2], &r.wallSeconds) && ReadInt(vals[3], &n[0]) && ReadInt(vals[4], &n[1]) &&
              ReadInt(vals[5], &n[2]) && (vals[6] == "yes" || vals[6] == "no");
    if (!ok) {
        *why = "a closing summary value does not read as a number (or yes/no)";
        return false;
    }
    r.racers = static_cast<int>(n[0]);
    r.finishers = static_cast<int>(n[1]);
    r.pastLap1 = static_cast<int>(n[2]);
    r.postRaceMenu = vals[6] == "yes";
    // The limits are tested on the 64-bit values, not on the narrowed ints, so a huge number can't
    // wrap into the valid range.
    if (r.raceTicks < 0 || r.wallSeconds < 0.0 || n[0] < 0 || n[0] > 1000 || n[1] < 0 || n[1] > n[0] ||
        n[2] < 0 || n[2] > n[0]) {
        *why = "the closing summary holds an impossible count";
        return false;
    }
    // race-seconds is ticks / 60 printed to a thousandth.
    if (std::fabs(r.raceSeconds - static_cast<double>(r.raceTicks) / 60.0) > 0.0006) {
        *why = "race-seconds " + vals[1] + " is not race-ticks " + vals[0] + " / 60";
        return false;
    }
    *s = r;
    return true;
}

// One pass over the lines. The header row switches row reading on and the "min ... max ... av"
// line switches it off, so profile lines outside that block aren't taken for results. *s is
// written only on success.
bool RBParsePeer(const std::string& out, PeerSummary_t* s, std::string* why) {
    PeerSummary_t r;
    bool haveFrames = false, haveMax = false, inRows = false, haveHeader = false;
    double minT = 0, avT = 0, rowMax = 0;
    // Finishing positions seen so far; a second kart with the same position fails the parse.
    std::set<int64_t> ends;
    for (const std::string& raw : SplitLines(StripEscapes(out))) {
        // The first match wins, and 20 is the length of the searched text. A tail such as "1.4."
        // becomes "1.4" once trailing dots and blanks are cut.
        size_t b = raw.find("main: SuperTuxKart, ");
        if (b != std::string::npos && r.version.empty()) {
            r.version = raw.substr(b + 20);
            while (!r.version.empty() &&
                   (r.version.back() == '.' || std::isspace((unsigned char)r.version.back())))
                r.version.pop_back();
        }
        // Searched for anywhere in the line, since a log prefix may stand in front. Lines without
        // the tag are skipped.
        size_t p = raw.find("profile: ");
        if (p == std::string::npos) continue;
        std::string line = raw.substr(p + 9);
        std::vector<std::string> w = Words(line);
        if (w.empty()) continue;
        long long frames = 0;
        double t = 0;
        // Both numbers must convert; a line with just the frame count doesn't match and is tried
        // against the other forms.
        if (std::sscanf(line.c_str(), "Number of frames: %lld time %lf", &frames, &t) == 2) {
            r.frames = frames;
            r.wallSeconds = t;
            haveFrames = true;
        } else if (w.size() >= 6 && w[0] == "min" && w[2] == "max" && w[4] == "av") {
            // The values are words 1, 3 and 5. The minimum and the average are read to check the
            // line's form, and only the maximum is kept.
            if (!ReadFloat(w[1], &minT) || !ReadFloat(w[3], &r.maxRaceSeconds) || !ReadFloat(w[5], &avT)) {
                *why = "the race-time line does not read: \"" + line + "\"";
                return false;
            }
            haveMax = true;
            inRows = false;
        } else if (w.size() >= 4 && w[0] == "name" && w[1] == "start_position" && w[2] == "end_position" &&
                   w[3] == "time") {
            haveHeader = inRows = true;
        } else if (inRows) {
            // name, controller, start position, end position, race time, ...
            int64_t start = 0, end = 0;
            double time = 0;
            // Columns are counted by words: for "a b 3 1 201.5", start is 3, end is 1 and time is
            // 201.5. A name with a blank in it would shift the columns.
            if (w.size() < 5 || !ReadInt(w[2], &start) || !ReadInt(w[3], &end) || !ReadFloat(w[4], &time) ||
                end < 1 || time <= 0.0 || !ends.insert(end).second) {
                *why = "a result row does not read: \"" + line + "\"";
                return false;
            }
            // Compared after the loop with the printed maximum. The tolerance is 0.01 s up to 100
            // s and then grows with the time, so it is 0.02 s at 200 s.
            rowMax = std::max(rowMax, time);
            ++r.results;
        }
    }
    if (!haveFrames) {
        *why = "no \"profile: Number of frames: N time T\" line";
        return false;
    }
    if (!haveHeader || !haveMax) {
        *why = "no result rows closed by \"profile: min ... max ... av ...\"";
        return false;
    }
    // This also guards the position check further down, since rbegin() of an empty set can't be
    // dereferenced.
    if (r.results == 0) {
        *why = "no result rows";
        return false;
    }
    // sscanf accepts "inf" and "nan", hence the finite test. Both times must be positive because
    // RBMain divides by the wall time and later by the rate.
    if (r.frames <= 0 || !std::isfinite(r.wallSeconds) || r.wallSeconds <= 0.0 || r.maxRaceSeconds <= 0.0) {
        *why = "no frames, time or race time";
        return false;
    }
    // The rows are printed to six digits; the slowest must be the max.
    if (std::fabs(rowMax - r.maxRaceSeconds) > 0.01 * std::max(1.0, r.maxRaceSeconds / 100.0)) {
        *why = "the slowest result row does not match the printed max";
        return false;
    }
    // The positions are distinct and at least 1, so a largest value equal to the count means
    // exactly 1 to n. Positions 1, 2, 4 give a count of 3 but a largest of 4 and are refused.
    if (ends.size() != static_cast<size_t>(r.results) || *ends.rbegin() != r.results) {
        *why = "the result rows' finishing positions are not 1 to " + std::to_string(r.results);
        return false;
    }
    *s = r;
    return true;
}

// ---------------------------------------------------------------------------
// Children

bool RBRunChild(const std::vector<std::string>& argv,
                const std::vector<std::pair<std::string, std::string>>& env, const std::string& cwd,
                double limitSeconds, ChildRun_t* run, std::string* why) {
    *run = ChildRun_t{};
    if (argv.empty()) {
        *why = "no program";
        return false;
    }
    // Everything the child needs is built before the fork.
    std::vector<char*> cargv;
    // The pointers refer to the caller's strings, which outlive the call to execve. The cast is
    // there because execve takes non-const pointers; it doesn't write through them.
    for (const std::string& a : argv)
        cargv.push_back(const_cast<char*>(a.c_str()));
    cargv.push_back(nullptr);
    std::vector<std::string> envStore;
    // Copies our environment without the variables that the caller overrides, so the child doesn't
    // see a name twice.
    for (char** e = environ; e && *e; ++e) {
        std::string kv = *e;
        bool replaced = false;
        // The "=" belongs to the comparison: an override of HOME replaces "HOME=/x" but not
        // "HOMEPAGE=y".
        for (const auto& [k, v] : env)
            if (kv.compare(0, k.size() + 1, k + "=") == 0) replaced = true;
        if (!replaced) envStore.push_back(kv);
    }
    for (const auto& [k, v] : env)
        envStore.push_back(k + "=" + v);
    std::vector<char*> cenv;
    // Taken once envStore has stopped growing; a reallocation would leave earlier pointers
    // dangling.
    for (const std::string& e : envStore)
        cenv.push_back(const_cast<char*>(e.c_str()));
    cenv.push_back(nullptr);

    int outP[2], errP[2], statP[2];
    // The close-on-exec flag keeps the original pipe ends out of the new program. The copies that
    // dup2 makes on 1 and 2 don't carry the flag and stay open.
    if (pipe2(outP, O_CLOEXEC) != 0) {
        *why = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    if (pipe2(errP, O_CLOEXEC) != 0 || pipe2(statP, O_CLOEXEC) != 0) {
        *why = std::string("pipe: ") + std::strerror(errno);
        close(outP[0]), close(outP[1]);
        return false;
    }
    // Started before the fork, so both the time limit and wallSeconds include the start of the
    // process.
    auto t0 = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid < 0) {
        *why = std::string("fork: ") + std::strerror(errno);
        for (int fd : {outP[0], outP[1], errP[0], errP[1], statP[0], statP[1]})
            close(fd);
        return false;
    }
    if (pid == 0) {
        // Standard input is empty, so a child that reads it gets end of file and doesn't wait on
        // the terminal.
        int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
        int e = 0;
        if (in < 0 || dup2(in, 0) < 0 || dup2(outP[1], 1) < 0 || dup2(errP[1], 2) < 0) e = errno;
        // The folder changes before the exec, so a relative program path would be looked up from
        // cwd. RBMain makes the peer's path absolute for this reason.
        if (!e && !cwd.empty() && chdir(cwd.c_str()) != 0) e = errno;
        if (!e) {
            // Searches no PATH and returns only on failure.
            execve(cargv[0], cargv.data(), cenv.data());
            e = errno;
        }
        // Sends the error number to the parent, which can then tell a failed start from a program
        // that itself exits with 127.
        ssize_t w = write(statP[1], &e, sizeof e);
        (void)w;
        // Leaves without running exit handlers or flushing stdio buffers inherited from the
        // parent, which would print their contents twice.
        _exit(127);
    }
    // The parent must drop its copies of the write ends; otherwise the reads below would never
    // reach end of file.
    close(outP[1]);
    close(errP[1]);
    close(statP[1]);
    int execErr = 0;
    // Blocks until the child has started or failed. A successful exec closes the pipe and the read
    // returns 0; a failed one delivers the whole int.
    ssize_t got = read(statP[0], &execErr, sizeof execErr);
    close(statP[0]);

    // Both streams are drained together. Reading one to its end first could deadlock once the
    // child blocks on the other's full pipe.
    pollfd fds[2] = {{outP[0], POLLIN, 0}, {errP[0], POLLIN, 0}};
    std::string* sinks[2] = {&run->out, &run->err};
    int live = 2;
    char buf[65536];
    while (live > 0) {
        double left =
            limitSeconds - std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        // The kill is sent once. The loop carries on afterwards to collect the output still in the
        // pipes.
        if (left <= 0.0 && !run->timedOut) {
            kill(pid, SIGKILL);
            run->timedOut = true;
        }
        // The added millisecond keeps a tiny remainder from becoming a zero wait and a busy loop:
        // 0.0004 s gives 1 ms. The cap of 60000 keeps the value within an int, and the loop
        // recomputes what is left after each wait.
        int ms = run->timedOut ? 1000 : static_cast<int>(std::min(left * 1000.0 + 1.0, 60000.0));
        int n = poll(fds, 2, ms);
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (n == 0 && run->timedOut) break; // a grandchild still holds a pipe
        for (int i = 0; i < 2; ++i) {
            // A closed stream has fd -1, which poll ignores. A hang-up without data must still be
            // read, since that read is what shows the end of file.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            ssize_t r = read(fds[i].fd, buf, sizeof buf);
            if (r > 0) {
                sinks[i]->append(buf, static_cast<size_t>(r));
            } else if (r == 0 || errno != EINTR) {
                close(fds[i].fd);
                fds[i].fd = -1;
                --live;
            }
        }
    }
    // Closes what is still open when the loop was left by a break.
    for (pollfd& f : fds)
        if (f.fd >= 0) close(f.fd);
    int status = 0;
    rusage ru{};
    // Reaps the child even when its exec failed, so no zombie remains, and gets the resource use
    // of this child rather than a total over both races.
    while (wait4(pid, &status, 0, &ru) < 0 && errno == EINTR) {
    }
    run->wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // Tested after the reaping. A full int in the status pipe means that the program never
    // started; its exit status 127 is then not reported as a result.
    if (got == static_cast<ssize_t>(sizeof execErr)) {
        *why = "cannot run " + argv[0] + ": " + std::strerror(execErr);
        return false;
    }
    run->maxRssKiB = ru.ru_maxrss; // kilobytes on Linux
    // A child ends in one of two ways, so either exitCode or signal is set and the other keeps its
    // default. Callers look at exited first.
    if (WIFEXITED(status)) {
        run->exited = true;
        run->exitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        run->signal = WTERMSIG(status);
    }
    return true;
}

// Returns the first match in PATH order, or an empty string. Empty entries are skipped: "/a::/b"
// searches /a and /b. A null pathEnv leaves just the fallback folder.
std::string RBFindPeer(const char* pathEnv) {
    std::vector<std::string> dirs;
    std::string path = pathEnv ? pathEnv : "";
    size_t at = 0;
    while (at <= path.size()) {
        size_t c = path.find(':', at);
        if (c == std::string::npos) c = path.size();
        if (c > at) dirs.push_back(path.substr(at, c - at));
        at = c + 1;
    }
    dirs.push_back("/usr/games"); // where Debian puts it, often off PATH
    for (const std::string& d : dirs) {
        std::string p = d + "/supertuxkart";
        struct stat st;
        // The regular-file test matters because a folder can pass the X_OK check too.
        if (stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(p.c_str(), X_OK) == 0) return p;
    }
    return "";
}

// ---------------------------------------------------------------------------
// Driver

namespace {

void Usage(std::ostream& o) {
    o << "usage: race_bench [--ours RACE_HEADLESS] [--disc DIR] [--peer SUPERTUXKART | --no-peer]\n"
         "  Runs our headless race (track "
      << kTrack << ", " << kCars << " racers and the pace car, " << kLaps << " laps, seed " << kSeed
      << ") and SuperTuxKart's profile race (" << kPeerTrack << ", " << kPeerKarts << " karts, " << kLaps
      << " laps), then compares race-seconds per wall-second.\n";
}

// The time limit is tested first: such a child also died from a signal and would otherwise be
// described by that.
std::string Describe(const ChildRun_t& r) {
    if (r.timedOut) return "killed after the time limit";
    if (!r.exited) return "killed by signal " + std::to_string(r.signal);
    return "exit status " + std::to_string(r.exitCode);
}

// The comparison avoids an unsigned wrap: with 3 lines and n = 8 it starts at 0.
std::string LastLines(const std::string& s, size_t n) {
    std::vector<std::string> lines = SplitLines(s);
    std::string r;
    for (size_t i = lines.size() > n ? lines.size() - n : 0; i < lines.size(); ++i)
        r += "  " + lines[i] + "\n";
    return r;
}

bool IsExecutableFile(const std::string& p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(p.c_str(), X_OK) == 0;
}

std::string Fixed(double v, int digits) {
    char b[64];
    std::snprintf(b, sizeof b, "%.*f", digits, v);
    return b;
}

std::string MiB(int64_t kib) {
    return Fixed(static_cast<double>(kib) / 1024.0, 1) + " MiB";
}

// Runs the peer in a fresh home; false with the reason when it does not
// complete a race of the full field.
bool RunPeer(const std::string& exe, double limit, PeerSummary_t* s, ChildRun_t* run, std::string* why) {
    // An unset and an empty TMPDIR are treated alike.
    const char* tmp = std::getenv("TMPDIR");
    std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/race_bench_home.XXXXXX";
    // mkdtemp replaces the X characters in place, so it needs a writable buffer with a terminating
    // zero.
    std::vector<char> t(tmpl.begin(), tmpl.end());
    t.push_back('\0');
    if (!mkdtemp(t.data())) {
        *why = "cannot make a temporary home: " + std::string(std::strerror(errno));
        return false;
    }
    std::string home = t.data();
    std::error_code ec;
    // It makes its config, data and cache folders itself; the runtime
    // folder must exist, private.
    mkdir((home + "/run").c_str(), 0700);
    std::vector<std::string> argv = {exe,
                                     "--no-graphics",
                                     "--profile-laps=" + std::to_string(kLaps),
                                     "--numkarts=" + std::to_string(kPeerKarts),
                                     "--track=" + std::string(kPeerTrack),
                                     "--race-now"};
    // HOME and the XDG variables all point into the new folder, so the user's own settings and
    // cache don't influence the race.
    std::vector<std::pair<std::string, std::string>> env = {{"HOME", home},
                                                            {"XDG_CONFIG_HOME", home + "/.config"},
                                                            {"XDG_DATA_HOME", home + "/.local/share"},
                                                            {"XDG_CACHE_HOME", home + "/.cache"},
                                                            {"XDG_RUNTIME_DIR", home + "/run"}};
    bool started = RBRunChild(argv, env, home, limit, run, why);
    // The race does not print the version; its banner does, after the race
    // so that the race starts in an unused home.
    ChildRun_t banner;
    std::string bannerWhy;
    // Has its own limit of 60 seconds. If it fails, the report just lacks the version.
    bool bannerRan = started && RBRunChild({exe, "--version"}, env, home, 60.0, &banner, &bannerWhy);
    // Comes before the early returns below, so the folder is removed after a failed run too. With
    // ec passed in, a removal that fails doesn't throw.
    std::filesystem::remove_all(home, ec);
    if (!started) return false;
    if (!run->exited || run->exitCode != 0) {
        *why = Describe(*run) + "\n" + LastLines(run->out + run->err, 8);
        return false;
    }
    // The parser gets both streams, so it doesn't matter which one a line was printed to.
    std::string all = run->out + "\n" + run->err;
    // The banner goes in front because the parser keeps the first version it finds.
    if (bannerRan) all = banner.out + "\n" + banner.err + "\n" + all;
    if (!RBParsePeer(all, s, why)) {
        *why += "\n" + LastLines(run->out + run->err, 8);
        return false;
    }
    // A race with a smaller field would be less work and make the comparison uneven.
    if (s->results != kPeerKarts) {
        *why = std::to_string(s->results) + " results printed, not " + std::to_string(kPeerKarts);
        return false;
    }
    return true;
}

} // namespace

// cfg is a copy that starts with the caller's defaults and is overwritten by the arguments; if an
// option is repeated, the last one counts.
int RBMain(const std::vector<std::string>& args, RaceBenchConfig_t cfg, std::ostream& out,
           std::ostream& err) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Takes the next argument and moves i past it, so the loop doesn't read the path as an
        // option. A missing or empty value fails and leaves the target unchanged.
        auto value = [&](std::string* to) {
            if (i + 1 >= args.size() || args[i + 1].empty()) return false;
            *to = args[++i];
            return true;
        };
        if (a == "--ours" || a == "--disc" || a == "--peer") {
            std::string* to = a == "--ours" ? &cfg.ours : a == "--disc" ? &cfg.disc : &cfg.peer;
            if (!value(to)) {
                err << "race_bench: " << a << " needs a path\n";
                Usage(err);
                return 1;
            }
        } else if (a == "--no-peer") {
            cfg.noPeer = true;
        } else if (a == "--help" || a == "-h") {
            Usage(out);
            return 0;
        } else {
            err << "race_bench: unknown argument \"" << a << "\"\n";
            Usage(err);
            return 1;
        }
    }
    if (cfg.noPeer && !cfg.peer.empty()) {
        err << "race_bench: --peer and --no-peer together\n";
        return 1;
    }
    if (cfg.ours.empty() || !IsExecutableFile(cfg.ours)) {
        err << "race_bench: race_headless "
            << (cfg.ours.empty() ? std::string("was not built with this benchmark")
                                 : "\"" + cfg.ours + "\" is not an executable file")
            << "; give it with --ours PATH\n";
        return 1;
    }
    std::error_code ec;
    // The overload with ec reports an unreadable path as "not a folder" where the other would
    // throw.
    if (cfg.disc.empty() || !std::filesystem::is_directory(cfg.disc, ec)) {
        err << "race_bench: the disc \"" << cfg.disc
            << "\" is not a folder; build it (target disc) or give --disc DIR\n";
        return 1;
    }
    // A peer named explicitly must exist, or the run stops here. One that is merely not found on
    // PATH is tolerated later.
    if (!cfg.peer.empty() && !IsExecutableFile(cfg.peer)) {
        err << "race_bench: the peer \"" << cfg.peer << "\" is not an executable file\n";
        return 1;
    }

    out << "race: ours " << kCars << " racers and the pace car, " << kLaps << " laps of track " << kTrack
        << " (the sample road course with the most corners), seed " << kSeed << ", stepped "
        << kOurStepsPerSecond << " times a race-second; SuperTuxKart " << kPeerKarts << " karts, " << kLaps
        << " laps of " << kPeerTrack << " (its own track: the two games share none), stepped "
        << kPeerStepsPerSecond
        << " times a race-second. Race-seconds: ours from the green flag to the post-race stage (the "
           "player's seat finished; the post-race wind-up to the menu is not counted), SuperTuxKart's "
           "to its slowest kart's finish; no picture drawn on either side\n";

    // Ours first: without a completed race of ours there is nothing to compare.
    std::vector<std::string> argv = {cfg.ours,
                                     "--track",
                                     std::to_string(kTrack),
                                     "--cars",
                                     std::to_string(kCars),
                                     "--laps",
                                     std::to_string(kLaps),
                                     "--seed",
                                     std::to_string(kSeed),
                                     "--disc",
                                     cfg.disc};
    ChildRun_t ours;
    std::string why;
    // Empty env and cwd mean that our race inherits the environment and the current folder, so a
    // relative --ours or --disc path still works.
    if (!RBRunChild(argv, {}, "", cfg.limitSeconds, &ours, &why)) {
        err << "race_bench: " << why << "\n";
        return 1;
    }
    RaceSummary_t rs;
    if (!ours.exited || ours.exitCode != 0) {
        err << "race_bench: our race did not complete (" << Describe(ours) << ")\n" << LastLines(ours.err, 8);
        return 1;
    }
    if (!RBParseRaceSummary(ours.out, &rs, &why)) {
        err << "race_bench: our race's output does not read: " << why << "\n";
        return 1;
    }
    // Status 0 alone isn't enough: the menu must be reached with the full field, and each racer
    // must be past lap 1. Racers needn't all have finished. The tests for positive ticks and time
    // also protect the divisions that follow.
    if (!rs.postRaceMenu || rs.racers != kCars || rs.pastLap1 != rs.racers || rs.raceTicks <= 0 ||
        rs.wallSeconds <= 0.0) {
        err << "race_bench: our race did not complete: post-race menu " << (rs.postRaceMenu ? "yes" : "no")
            << ", " << rs.racers << " racers (want " << kCars << "), " << rs.pastLap1 << " past lap 1, "
            << rs.raceTicks << " ticks in " << rs.wallSeconds << " s\n";
        return 1;
    }
    // Computed from the ticks, not from the rounded race-seconds. 12000 ticks are 200
    // race-seconds; in 0.5 wall-seconds that makes a rate of 400.
    double oursRate = (static_cast<double>(rs.raceTicks) / 60.0) / rs.wallSeconds;
    out << "ours:   " << Fixed(rs.raceTicks / 60.0, 3) << " race-seconds in " << Fixed(rs.wallSeconds, 6)
        << " wall-seconds = " << Fixed(oursRate, 1) << " race-seconds per wall-second; peak RSS "
        << MiB(ours.maxRssKiB) << " (" << rs.finishers << " of " << rs.racers << " finished, " << rs.pastLap1
        << " past lap 1)\n";

    bool peerRan = false;
    double peerRate = 0.0;
    if (cfg.noPeer) {
        out << "peer:   not run (--no-peer)\n";
    } else {
        // Absolute: the peer runs in its temporary home.
        std::string exe = cfg.peer.empty() ? RBFindPeer(std::getenv("PATH"))
                                           : std::filesystem::absolute(cfg.peer, ec).string();
        if (exe.empty()) {
            out << "peer:   SuperTuxKart is not installed (tools/install-deps --bench-peers, or apt-get "
                   "install "
                   "supertuxkart); timed our half only\n";
        } else {
            PeerSummary_t ps;
            ChildRun_t peer;
            // A failed peer is reported on the normal output and the run goes on, since our own
            // result is still valid.
            if (!RunPeer(exe, cfg.limitSeconds, &ps, &peer, &why)) {
                out << "peer:   " << exe << " did not complete a race: " << why << "\n"
                    << "peer:   timed our half only\n";
            } else {
                peerRan = true;
                // Uses the wall time that the game prints, not the child's total, so loading
                // doesn't count against it. Our rate likewise uses the time that our race prints.
                peerRate = ps.maxRaceSeconds / ps.wallSeconds;
                out << "peer:   SuperTuxKart " << (ps.version.empty() ? "(version not printed)" : ps.version)
                    << ": " << Fixed(ps.maxRaceSeconds, 3) << " race-seconds (slowest of " << ps.results
                    << ") in " << Fixed(ps.wallSeconds, 6) << " wall-seconds (" << ps.frames
                    << " frames) = " << Fixed(peerRate, 1) << " race-seconds per wall-second; peak RSS "
                    << MiB(peer.maxRssKiB) << "\n";
            }
        }
    }

    if (peerRan) {
        // The parser has refused zero times, so peerRate is above zero here.
        double ratio = oursRate / peerRate;
        // Multiplying the double first avoids the integer division 60 / 120, which would give 0. A
        // ratio of 2.0 becomes 1.0 per step.
        double stepRatio = ratio * kOurStepsPerSecond / kPeerStepsPerSecond;
        out << "ratio ours/SuperTuxKart: " << Fixed(ratio, 2) << "x race-seconds per wall-second\n";
        out << "ratio ours/SuperTuxKart per simulation step: " << Fixed(stepRatio, 2) << "x ("
            << Fixed(oursRate * kOurStepsPerSecond, 0) << " steps per wall-second against "
            << Fixed(peerRate * kPeerStepsPerSecond, 0) << ")\n";
        out << "target >= " << Fixed(kTargetVsPeer, 1)
            << "x SuperTuxKart: " << (ratio >= kTargetVsPeer ? "met" : "NOT met") << "\n";
    } else {
        out << "target >= " << Fixed(kTargetVsPeer, 1) << "x SuperTuxKart: not measured (no peer)\n";
    }
    out << "target >= " << Fixed(kTargetRealTime, 0)
        << "x real time: " << (oursRate >= kTargetRealTime ? "met" : "NOT met") << " (" << Fixed(oursRate, 1)
        << "x)\n";
    // Reached with missed targets and without a peer as well: the status says that our race was
    // measured, not that it was fast enough.
    return 0;
}
