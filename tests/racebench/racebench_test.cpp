// The race benchmark: its two parsers on the programs' real closing lines
// and on damaged ones, the child runner's limits, and whole runs against
// stand-ins that print what race_headless and SuperTuxKart print.
#include "racebench.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// The figures agree with one another: 10909 ticks / 60 = 181.817 seconds, and neither finishers
// nor past-lap-1 exceeds racers. The damaged cases below rely on this, since each starts from a
// text that parses.
const std::string kSummary = "race-ticks 10909\n"
                             "race-seconds 181.817\n"
                             "wall-seconds 0.987654\n"
                             "racers 12\n"
                             "finishers 11\n"
                             "past-lap-1 12\n"
                             "post-race-menu yes\n";

TEST(RaceSummary, ReadsTheClosingLinesAfterTheTable) {
    RaceSummary_t s;
    std::string why;
    // The extra "race-ticks 3" line is a decoy ahead of the real summary. A parser that took the
    // first match instead of the closing lines would fail on it or report 3 ticks.
    ASSERT_TRUE(
        RBParseRaceSummary(" 1  car 3  #7  One  3 laps\nrace-ticks 3 (not the end)\n" + kSummary, &s, &why))
        << why;
    EXPECT_EQ(s.raceTicks, 10909);
    EXPECT_DOUBLE_EQ(s.raceSeconds, 181.817);
    EXPECT_DOUBLE_EQ(s.wallSeconds, 0.987654);
    EXPECT_EQ(s.racers, 12);
    EXPECT_EQ(s.finishers, 11);
    EXPECT_EQ(s.pastLap1, 12);
    EXPECT_TRUE(s.postRaceMenu);
    ASSERT_TRUE(RBParseRaceSummary(kSummary.substr(0, kSummary.size() - 1), &s, &why)) << "no final newline";
}

TEST(RaceSummary, RefusesDamagedLines) {
    // The text to replace must occur in kSummary: otherwise find gives npos and replace throws
    // std::out_of_range. Only the first occurrence changes.
    auto with = [](const std::string& from, const std::string& to) {
        std::string s = kSummary;
        s.replace(s.find(from), from.size(), to);
        return s;
    };
    // Each text is meant to fail for its own reason, so related figures move together where
    // needed. The negative case changes ticks to -60 and seconds to -1.000, which still satisfies
    // ticks / 60 and leaves the sign as the thing to refuse. In the mismatch case 181.9 is about
    // 0.08 s away from 181.817, more than rounding to three decimals explains.
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"empty", ""},
        {"a line missing", with("finishers 11\n", "")},
        {"output after the summary", kSummary + "bye\n"},
        {"swapped lines", with("racers 12\nfinishers 11", "finishers 11\nracers 12")},
        {"key without value", with("racers 12", "racers")},
        {"two spaces", with("racers 12", "racers  12")},
        {"trailing text", with("racers 12", "racers 12x")},
        {"not a number", with("past-lap-1 12", "past-lap-1 twelve")},
        {"NaN wall time", with("wall-seconds 0.987654", "wall-seconds nan")},
        {"infinite wall time", with("wall-seconds 0.987654", "wall-seconds inf")},
        {"menu neither yes nor no", with("post-race-menu yes", "post-race-menu 1")},
        {"seconds not ticks / 60", with("race-seconds 181.817", "race-seconds 181.9")},
        {"negative ticks",
         with("race-ticks 10909\nrace-seconds 181.817", "race-ticks -60\nrace-seconds -1.000")},
        {"more finishers than racers", with("finishers 11", "finishers 13")},
        {"more past lap 1 than racers", with("past-lap-1 12", "past-lap-1 13")},
    };
    for (const auto& c : cases) {
        RaceSummary_t s;
        std::string why;
        EXPECT_FALSE(RBParseRaceSummary(c.text, &s, &why)) << c.name;
        // A refusal must also explain itself; why is fresh for each case, so a reason left by an
        // earlier one can't satisfy this.
        EXPECT_FALSE(why.empty()) << c.name;
    }
}

// The closing lines of a real profile race (three of its 13 rows), colour
// escapes included, stdout then stderr as the runner joins them.
std::string PeerOutput(int rows) {
    const std::string esc = "\x1b[0;;m\x1b[0m";
    // The two numbers after "Skidding" are the start and end positions, followed by the race time.
    // The end positions 2, 3 and 1 are out of order but cover 1 to 3 once each, and the slowest
    // time, 179.433, is the max line's 179.432739 rounded. Comparing the two therefore needs a
    // tolerance.
    const char* rowText[] = {
        "pidgin Skidding 1 2 160.639 16.4317 21.25 0 0 0 0 -1.61508e+07 1 1 0 3 0 0 315 ",
        "xue Skidding 10 3 179.433 14.7106 14.295 0 0 0 0 -8.64293e+06 1 1 0 2 0 0 317 ",
        "puffy Skidding 6 1 158.749 16.6273 26.4514 0 0 0 0 -8.58203e+06 1 8 0 2 1 0 174 ",
    };
    std::string s = esc + "[info   ] main: SuperTuxKart, 1.4.\n" + esc +
                    "[verbose  ] profile: Number of frames: 21534 time 5.549000, Average FPS: 3880.698975\n" +
                    esc +
                    "[verbose  ] profile: name start_position end_position time average_speed top_speed\n";
    // rows may be 0 to 3, the size of rowText. With 0 the header and the max line are still
    // printed, which gives a table that is present but empty.
    for (int i = 0; i < rows; ++i)
        s += esc + "[verbose  ] profile: " + rowText[i] + "\n";
    s += esc + "[verbose  ] profile: min 158.749039  max 179.432739  av 170.547714\n\n";
    s += esc + "[verbose  ] profile: Skidding    1   2 160.64 16.43 21.25   0.00 0.00   0\n";
    return s + "\nALSA lib pcm.c:2666:(snd_pcm_open_noupdate) Unknown PCM default\n";
}

TEST(PeerOutput, ReadsFramesTimeMaxAndRows) {
    PeerSummary_t s;
    std::string why;
    ASSERT_TRUE(RBParsePeer(PeerOutput(3), &s, &why)) << why;
    EXPECT_EQ(s.frames, 21534);
    EXPECT_DOUBLE_EQ(s.wallSeconds, 5.549);
    EXPECT_DOUBLE_EQ(s.maxRaceSeconds, 179.432739);
    EXPECT_EQ(s.results, 3); // the second table, after the max, is not counted
    EXPECT_EQ(s.version, "1.4");
}

TEST(PeerOutput, RefusesMissingOrInconsistentFigures) {
    // As in the race summary tests, the replaced text must exist in the output. The rows argument
    // lets a case drop the result rows as well.
    auto with = [](const std::string& from, const std::string& to, int rows = 3) {
        std::string s = PeerOutput(rows);
        s.replace(s.find(from), from.size(), to);
        return s;
    };
    // Several cases damage one side of a cross-check. Place 2 for the second row repeats the first
    // row's place, while 4 leaves a gap at 3. Changing 179.433 touches the row alone, because the
    // max line reads 179.432739, so the slowest row becomes 175.000 and no longer matches. With no
    // rows a slowest time of 0 would lie close to a max of 0.005, so the empty table has to be
    // refused in its own right.
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"nothing", ""},
        {"no frames line", with("Number of frames", "Number of framez")},
        {"zero time", with("time 5.549000", "time 0")},
        {"NaN time", with("time 5.549000", "time nan")},
        {"no rows, tiny max", with("max 179.432739", "max 0.005", 0)},
        {"no max line", with("min 158.749039  max", "min 158.749039  most")},
        {"max not a number", with("max 179.432739", "max x")},
        {"no row header", with("name start_position", "name begin")},
        {"row end position not a number", with("Skidding 10 3", "Skidding 10 three")},
        {"two karts in one place", with("Skidding 10 3", "Skidding 10 2")},
        {"places not 1 to N", with("Skidding 10 3", "Skidding 10 4")},
        {"slowest row is not the max", with("179.433", "175.000")},
    };
    for (const auto& c : cases) {
        PeerSummary_t s;
        std::string why;
        EXPECT_FALSE(RBParsePeer(c.text, &s, &why)) << c.name;
        EXPECT_FALSE(why.empty()) << c.name;
    }
}

TEST(ChildRun, CapturesBothStreamsAndTheExit) {
    ChildRun_t r;
    std::string why;
    // A true result means the child was started and waited for, not that it succeeded: this one
    // exits with 3. The echoed "set" proves that the extra variable arrived, and the "/" from pwd
    // that the working directory was applied.
    ASSERT_TRUE(RBRunChild({"/bin/sh", "-c", "echo out; echo err >&2; echo $RB_X; pwd; exit 3"},
                           {{"RB_X", "set"}}, "/", 60.0, &r, &why))
        << why;
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_EQ(r.out, "out\nset\n/\n");
    EXPECT_EQ(r.err, "err\n");
    EXPECT_GT(r.maxRssKiB, 0);
}

TEST(ChildRun, KillsAChildPastTheLimitAndReportsOneThatCannotStart) {
    ChildRun_t r;
    std::string why;
    // exec replaces the shell with sleep, so the process being killed is the sleeper itself and no
    // grandchild is left holding the output streams open.
    ASSERT_TRUE(RBRunChild({"/bin/sh", "-c", "exec sleep 30"}, {}, "", 0.3, &r, &why)) << why;
    EXPECT_TRUE(r.timedOut);
    EXPECT_FALSE(r.exited);
    // The limit is 0.3 s and the sleep 30 s. A bound of 20 s leaves room for a busy machine and
    // still shows that the sleep was not waited out.
    EXPECT_LT(r.wallSeconds, 20.0);

    // A program that can't be started is a failure of the call itself, unlike a timeout, which
    // returns true and sets timedOut.
    EXPECT_FALSE(RBRunChild({"/nonexistent/race_headless"}, {}, "", 60.0, &r, &why));
    EXPECT_NE(why.find("cannot run"), std::string::npos) << why;
}

TEST(FindPeer, TakesAnExecutableOnThePathOnly) {
    // The process id keeps test processes running at the same time out of each other's folders.
    std::filesystem::path d =
        std::filesystem::temp_directory_path() / ("rb_path_" + std::to_string(getpid()));
    std::filesystem::create_directories(d / "a");
    std::filesystem::create_directories(d / "b");
    std::ofstream(d / "a" / "supertuxkart") << "#!/bin/sh\n"; // not executable
    std::ofstream(d / "b" / "supertuxkart") << "#!/bin/sh\n";
    chmod((d / "b" / "supertuxkart").c_str(), 0755);
    // The folder with the non-executable file comes first and an empty entry follows it, so the
    // search must pass over both to reach the second folder.
    std::string path = (d / "a").string() + "::" + (d / "b").string();
    EXPECT_EQ(RBFindPeer(path.c_str()), (d / "b" / "supertuxkart").string());
    std::filesystem::remove_all(d);
}

// Whole runs against the stand-ins.
class RaceBenchRun : public ::testing::Test {
  protected:
    void SetUp() override {
        disc_ = std::filesystem::temp_directory_path() / ("rb_disc_" + std::to_string(getpid()));
        std::filesystem::create_directories(disc_);
        cfg_.ours = FAKE_RACE_HEADLESS;
        cfg_.disc = disc_.string();
        cfg_.peer = FAKE_SUPERTUXKART;
        // The optional keeps an unset TMPDIR apart from an empty one, so that TearDown can restore
        // exactly what was there.
        if (const char* t = std::getenv("TMPDIR")) tmpdir_ = t;
    }
    // Environment variables belong to the whole process, so a FAKE_RACE or FAKE_PEER left set
    // would change the programs' behaviour in the next test.
    void TearDown() override {
        unsetenv("FAKE_RACE");
        unsetenv("FAKE_PEER");
        if (tmpdir_)
            setenv("TMPDIR", tmpdir_->c_str(), 1);
        else
            unsetenv("TMPDIR");
        std::filesystem::remove_all(disc_);
    }
    // Calls the benchmark's main routine in this process and replaces out_ and err_ on each call,
    // so checks see the latest run only.
    int Run(const std::vector<std::string>& args = {}) {
        std::ostringstream o, e;
        int rc = RBMain(args, cfg_, o, e);
        out_ = o.str();
        err_ = e.str();
        return rc;
    }
    std::filesystem::path disc_;
    std::optional<std::string> tmpdir_;
    RaceBenchConfig_t cfg_;
    std::string out_, err_;
};

TEST_F(RaceBenchRun, ComparesBothRacesAndSaysWhichTargetsAreMet) {
    const struct {
        const char* race;
        const char* vsPeer;
        const char* realTime;
    } cases[] = {
        // 10909 ticks in 0.987654 s: 184.1x real time, 5.69x the peer's 32.3x.
        {"ok", "target >= 1.0x SuperTuxKart: met", "target >= 100x real time: met (184.1x)"},
        // The same race in 2 s: 90.9x real time, still 2.81x the peer.
        {"slow", "target >= 1.0x SuperTuxKart: met", "target >= 100x real time: NOT met (90.9x)"},
    };
    // The peer's home is made under TMPDIR and removed after its race.
    std::filesystem::path tmp = disc_ / "tmp";
    std::filesystem::create_directories(tmp);
    setenv("TMPDIR", tmp.c_str(), 1);
    for (const auto& c : cases) {
        setenv("FAKE_RACE", c.race, 1);
        // Both cases expect 0: a missed speed target is reported in the text and does not make the
        // run fail.
        ASSERT_EQ(Run(), 0) << c.race << ": " << err_;
        EXPECT_TRUE(std::filesystem::is_empty(tmp)) << c.race;
        EXPECT_NE(out_.find("ours:   181.817 race-seconds"), std::string::npos) << out_;
        EXPECT_NE(out_.find("peer:   SuperTuxKart 1.4: 179.433 race-seconds (slowest of 13) in 5.549000"),
                  std::string::npos)
            << out_;
        EXPECT_NE(out_.find("= 32.3 race-seconds per wall-second"), std::string::npos) << out_;
        EXPECT_NE(out_.find("ratio ours/SuperTuxKart: "), std::string::npos) << out_;
        EXPECT_NE(out_.find(c.vsPeer), std::string::npos) << c.race << "\n" << out_;
        EXPECT_NE(out_.find(c.realTime), std::string::npos) << c.race << "\n" << out_;
    }
    // out_ still holds the last case, "slow", so the order of the table matters here. 181.817 / 2
    // = 90.9, and divided by the peer's 179.433 / 5.549 = 32.3 that gives 2.81.
    EXPECT_NE(out_.find("ratio ours/SuperTuxKart: 2.81x"), std::string::npos) << out_;

    // A peer named relative to where the benchmark started, though it runs
    // in its temporary home.
    std::filesystem::path fake = FAKE_SUPERTUXKART, was = std::filesystem::current_path();
    // The bare file name resolves only from this folder, so it must be made absolute before the
    // peer starts in its home. The old directory is restored before the checks, as it is shared by
    // the whole process.
    std::filesystem::current_path(fake.parent_path());
    cfg_.peer = fake.filename().string();
    int rc = Run();
    std::filesystem::current_path(was);
    EXPECT_EQ(rc, 0) << err_;
    EXPECT_NE(out_.find("ratio ours/SuperTuxKart: "), std::string::npos) << out_;
}

TEST_F(RaceBenchRun, ARaceOfOursThatDoesNotCompleteFails) {
    // The cases cover a failing exit status, death by a signal, output that can't be parsed, and
    // summaries that can be read but describe an incomplete race.
    const struct {
        const char* race;
        const char* says;
    } cases[] = {
        {"fail", "exit status 1"}, {"crash", "killed by signal 11"},  {"no-menu", "post-race menu no"},
        {"lap1", "11 past lap 1"}, {"racers", "11 racers (want 12)"}, {"garbled", "does not read"},
    };
    for (const auto& c : cases) {
        setenv("FAKE_RACE", c.race, 1);
        EXPECT_EQ(Run(), 1) << c.race;
        EXPECT_NE(err_.find(c.says), std::string::npos) << c.race << ": " << err_;
        // A race that did not complete must not produce a comparison figure.
        EXPECT_EQ(out_.find("ratio"), std::string::npos) << c.race;
    }
}

TEST_F(RaceBenchRun, WithoutAPeerThatCompletesItTimesOurHalf) {
    const struct {
        const char* peer;
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {"fail", {}, "did not complete a race: exit status 1"},
        {"short", {}, "12 results printed, not 13"},
        {"ok", {"--no-peer"}, "not run (--no-peer)"},
    };
    for (const auto& c : cases) {
        setenv("FAKE_PEER", c.peer, 1);
        // --no-peer is refused while a peer is configured, so the path is cleared first. It stays
        // cleared for the rest of the loop, which is why this row comes last.
        if (!c.args.empty()) cfg_.peer.clear();
        // A peer that fails or prints too few results costs only the comparison; our own half is
        // still timed and the run returns 0.
        EXPECT_EQ(Run(c.args), 0) << c.peer << ": " << err_;
        EXPECT_NE(out_.find(c.says), std::string::npos) << c.peer << "\n" << out_;
        EXPECT_NE(out_.find("SuperTuxKart: not measured (no peer)"), std::string::npos) << out_;
        EXPECT_NE(out_.find("target >= 100x real time: met"), std::string::npos) << out_;
        EXPECT_EQ(out_.find("ratio"), std::string::npos) << out_;
    }
}

TEST_F(RaceBenchRun, BadArgumentsAndMissingProgramsFail) {
    std::filesystem::path file = disc_ / "plain";
    std::ofstream(file) << "x";
    // The options override the paths that SetUp configured. The last row needs no --peer argument,
    // because the configured peer already conflicts with --no-peer. A folder given as the program
    // is a separate case, since folders normally carry execute permission too.
    const struct {
        const char* name;
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {"unknown argument", {"--laps", "5"}, "unknown argument \"--laps\""},
        {"option without its path", {"--ours"}, "--ours needs a path"},
        {"race_headless missing", {"--ours", "/nonexistent/race_headless"}, "is not an executable file"},
        {"race_headless a folder", {"--ours", disc_.string()}, "is not an executable file"},
        {"disc a file", {"--disc", file.string()}, "is not a folder"},
        {"disc missing", {"--disc", "/nonexistent/disc"}, "is not a folder"},
        {"peer missing", {"--peer", "/nonexistent/supertuxkart"}, "the peer"},
        {"peer and no peer", {"--no-peer"}, "--peer and --no-peer"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Run(c.args), 1) << c.name;
        EXPECT_NE(err_.find(c.says), std::string::npos) << c.name << ": " << err_;
        // Bad input has to be caught before anything is written to the normal output.
        EXPECT_TRUE(out_.empty()) << c.name;
    }
    // Works on a copy with no program configured and calls RBMain directly, because Run always
    // passes cfg_.
    RaceBenchConfig_t none = cfg_;
    none.ours.clear();
    std::ostringstream o, e;
    EXPECT_EQ(RBMain({}, none, o, e), 1);
    EXPECT_NE(e.str().find("give it with --ours PATH"), std::string::npos) << e.str();
}

} // namespace
