// torvik run as a person runs it: the game from power-on on the built disc,
// its default folders, the flow trace, damaged discs, and the window against
// the headless run.
#include "types.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Result {
    int status;
    std::vector<std::string> lines;
};

// torvik with the arguments given, on the sample disc unless told not to.
Result Torvik(const std::string& args, const std::string& env = "", bool sampleDisc = true) {
    std::string cmd = env + " " + TORVIK_EXE +
                      (sampleDisc ? std::string(" --disc ") + TORVIK_DISC : std::string()) + " " + args +
                      " 2>&1";
    Result run{-1, {}};
    FILE* pipe = popen(cmd.c_str(), "r");
    if (!pipe) return run;
    std::array<char, 512> buf;
    std::string line;
    while (fgets(buf.data(), int(buf.size()), pipe)) {
        line += buf.data();
        if (!line.empty() && line.back() == '\n') {
            line.pop_back();
            run.lines.push_back(line);
            line.clear();
        }
    }
    int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

bool Says(const Result& run, const std::string& text) {
    for (const std::string& l : run.lines)
        if (l.find(text) != std::string::npos) return true;
    return false;
}

std::string Output(const Result& run) {
    std::string all;
    for (const std::string& l : run.lines)
        all += l + "\n";
    return all;
}

std::string TempPath(const std::string& name) {
    return testing::TempDir() + "/torvik_" + name + "_" + std::to_string(getpid());
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Every file under a folder by relative name, with its bytes.
std::vector<std::pair<std::string, std::string>> Files(const std::string& dir) {
    std::vector<std::pair<std::string, std::string>> files;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file())
            files.push_back({fs::relative(e.path(), dir).string(), ReadFile(e.path().string())});
    std::sort(files.begin(), files.end());
    return files;
}

std::string FreshDir(const std::string& name) {
    std::string dir = TempPath(name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// SDL's offscreen video with the software renderer (no GL driver loads) and
// its dummy sound card.
const std::string kWindowEnv = "SDL_VIDEODRIVER=offscreen SDL_RENDER_DRIVER=software "
                               "SDL_FRAMEBUFFER_ACCELERATION=0 SDL_AUDIODRIVER=dummy";

// ---------------------------------------------------------------- options

TEST(TorvikOptions, BadScriptStopsBeforeTheRun) {
    std::string path = TempPath("bad_input.txt");
    {
        std::ofstream out(path);
        out << "r0 connect\nr0 btn=A,Q\n";
    }
    Result run = Torvik("--input " + path + " --frames 10");
    EXPECT_EQ(run.status, 1);
    ASSERT_EQ(run.lines.size(), 1u) << Output(run);
    EXPECT_NE(run.lines[0].find(path + ":2: 'btn' has no button 'Q'"), std::string::npos);
    std::remove(path.c_str());
    EXPECT_EQ(Torvik("--input /nonexistent/script.txt").status, 1);
    EXPECT_EQ(Torvik("--trace-flow /nonexistent/dir/flow.txt --frames 10").status, 1);
    EXPECT_EQ(Torvik("--trace-flow").status, 1);
}

// With no --disc the disc beside the program plays; with no --save the saves
// go to the user's data folder, made when missing, and left out again when
// the command line is refused.
TEST(TorvikOptions, DefaultDiscAndSaveFolder) {
    const std::string root = FreshDir("folders");
    struct Case {
        std::string env, args, folder, error;
    } cases[] = {
        {"XDG_DATA_HOME=" + root + "/xdg HOME=" + root + "/home", "", root + "/xdg/torvik", ""},
        {"XDG_DATA_HOME= HOME=" + root + "/home", "", root + "/home/.local/share/torvik", ""},
        {"XDG_DATA_HOME=" + root + "/refused", "--input", root + "/refused/torvik", "--input needs a value"},
        {"XDG_DATA_HOME=/dev/null/data", "", "", "cannot be made"},
        {"env -u XDG_DATA_HOME -u HOME", "", "", "neither XDG_DATA_HOME nor HOME"},
    };
    for (const Case& c : cases) {
        Result run = Torvik("--frames 30 " + c.args, c.env, false);
        if (c.error.empty()) {
            EXPECT_EQ(run.status, 0) << c.env << "\n" << Output(run);
            EXPECT_TRUE(fs::is_directory(c.folder)) << c.folder;
        } else {
            EXPECT_EQ(run.status, 1) << c.env;
            EXPECT_TRUE(Says(run, c.error)) << Output(run);
            if (!c.folder.empty()) {
                EXPECT_FALSE(fs::exists(c.folder)) << c.folder;
            }
        }
    }
    fs::remove_all(root);
}

// A bad command line is refused with the reason and exit 1 before the boot:
// a misspelt option is unknown, a bare word unexpected, and a headless run
// that nothing would end is refused.
TEST(TorvikOptions, RefusedWithTheReason) {
    struct Case {
        const char* args;
        const char* why;
        bool usage;
    } cases[] = {
        {"--windw", "torvik: unknown option --windw", true},
        {"--windw --frames 10", "torvik: unknown option --windw", true},
        {"disc", "torvik: unexpected argument disc", true},
        {"--headless --frames", "torvik: --frames needs a value", true},
        {"--headless --frames 0", "torvik: --frames 0: a headless run without --input would never end", true},
        {"--headless --window", "torvik: --headless and --window exclude each other", true},
        {"--frames 10 --frames-out /dev/null/frames",
         "torvik: frames folder /dev/null/frames refused: Not a directory", false},
    };
    for (const Case& c : cases) {
        Result run = Torvik("--save " + testing::TempDir() + " " + c.args);
        EXPECT_EQ(run.status, 1) << c.args;
        ASSERT_FALSE(run.lines.empty()) << c.args;
        EXPECT_EQ(run.lines[0], c.why) << c.args;
        EXPECT_EQ(Says(run, "usage: torvik"), c.usage) << c.args << "\n" << Output(run);
        EXPECT_FALSE(Says(run, "fields")) << c.args << "\n" << Output(run);
    }
}

// A save or disc path that is there but is no folder (a file, a device) is
// refused as not a folder.
TEST(TorvikOptions, PathThatIsNoFolderIsRefused) {
    const std::string file = TempPath("not_a_folder");
    std::ofstream(file) << "x";
    for (const std::string option : {"--save", "--disc"})
        for (const std::string& path : {file, std::string("/dev/null")}) {
            Result run = Torvik("--frames 10 " + option + " " + path);
            const std::string folder = option == "--save" ? "save folder " : "disc folder ";
            EXPECT_EQ(run.status, 1) << option << " " << path << "\n" << Output(run);
            ASSERT_FALSE(run.lines.empty()) << option << " " << path;
            EXPECT_EQ(run.lines[0], "torvik: " + folder + path + " refused: not a folder") << Output(run);
        }
    fs::remove(file);
}

// An option given an empty value is refused with the usage before the
// boot, whatever the option: none is left silently unapplied.
TEST(TorvikOptions, EmptyValuesAreRefused) {
    const std::string save = FreshDir("empty_values");
    for (const char* option : {"--save", "--disc", "--input", "--frames-out", "--audio-out", "--trace-flow",
                               "--input-record", "--frames", "--every", "--aspect"}) {
        Result run = Torvik("--save " + save + " --frames 10 " + option + " ''");
        EXPECT_EQ(run.status, 1) << option << "\n" << Output(run);
        ASSERT_FALSE(run.lines.empty()) << option;
        EXPECT_EQ(run.lines[0], "torvik: " + std::string(option) + " needs a value, not an empty one");
        EXPECT_TRUE(Says(run, "usage: torvik")) << option << "\n" << Output(run);
        EXPECT_FALSE(Says(run, "fields")) << option << "\n" << Output(run);
    }
    EXPECT_TRUE(fs::is_empty(save));
    fs::remove_all(save);
}

// A controller script with no line to play (empty, or only comments and
// blank lines) would never be played through: without --frames nothing
// would end the run, so it is refused naming the file. With --frames it
// is an idle run of that length.
TEST(TorvikOptions, ScriptWithNoLinesIsRefusedWithoutFrames) {
    const std::string dir = FreshDir("empty_script");
    for (const char* text : {"", "# nothing to play\n\n   # still nothing\n"}) {
        const std::string script = dir + "/script.txt";
        std::ofstream(script) << text;
        // A run that would never end is cut by timeout (exit 124).
        Result run = Torvik("--save " + dir + "/save --input " + script, "timeout 120");
        EXPECT_EQ(run.status, 1) << Output(run);
        ASSERT_EQ(run.lines.size(), 1u) << Output(run);
        EXPECT_EQ(run.lines[0],
                  "torvik: " + script + ": the script has no lines to play, so the run would never end");
        Result guarded = Torvik("--save " + dir + "/save --frames 20 --input " + script, "timeout 120");
        EXPECT_EQ(guarded.status, 0) << Output(guarded);
        EXPECT_TRUE(Says(guarded, "reset: pressed, --frames 20 spent")) << Output(guarded);
    }
    fs::remove_all(dir);
}

// The save and pictures' folders are made with every missing folder above
// them, as `mkdir -p` makes them; a command line refused after they were
// made leaves none of them behind.
TEST(TorvikOptions, FoldersAreMadeWithTheirParents) {
    const std::string root = FreshDir("folders_made");
    Result run =
        Torvik("--frames 20 --every 10 --frames-out " + root + "/a/b/frames --save " + root + "/c/d/save");
    EXPECT_EQ(run.status, 0) << Output(run);
    EXPECT_EQ(Files(root + "/a/b/frames").size(), 2u);
    EXPECT_TRUE(fs::is_directory(root + "/c/d/save"));
    fs::remove_all(root);
    fs::create_directories(root);
    Result refused = Torvik("--frames 20 --save " + root + "/e/f/save --frames-out /dev/null/frames");
    EXPECT_EQ(refused.status, 1) << Output(refused);
    EXPECT_TRUE(fs::is_empty(root)) << Output(refused);
    fs::remove_all(root);
}

// Two outputs named for one file, however the path is spelt, would mix their
// bytes into neither: refused before anything is made, exit 1.
TEST(TorvikOptions, TwoOutputsOnOneFileAreRefused) {
    const std::string root = FreshDir("same_output");
    fs::create_directories(root + "/out/sub");
    std::ofstream(root + "/out/kept.wav") << "x";
    fs::create_hard_link(root + "/out/kept.wav", root + "/out/hard.wav");
    fs::create_symlink(root + "/out", root + "/link");
    const std::string f = root + "/out/f";
    struct Case {
        std::string args, first, second;
    } cases[] = {
        {"--audio-out " + f + " --trace-flow " + f, "--trace-flow " + f, "--audio-out " + f},
        {"--audio-out " + root + "/out/./f --trace-flow " + root + "//out/sub/../f", "--trace-flow",
         "--audio-out"},
        {"--audio-out " + root + "/link/f --trace-flow " + f, "--trace-flow", "--audio-out"},
        {"--audio-out out/f --trace-flow " + f, "--trace-flow", "--audio-out out/f"},
        {"--audio-out " + root + "/out/hard.wav --trace-flow " + root + "/out/kept.wav", "--trace-flow",
         "--audio-out"},
        {"--window --input-record " + f + " --audio-out " + root + "/link/sub/../f", "--audio-out",
         "--input-record"},
    };
    for (const Case& c : cases) {
        Result run = Torvik("--frames 10 --save " + root + "/save " + c.args, "cd " + root + " &&");
        EXPECT_EQ(run.status, 1) << c.args << "\n" << Output(run);
        ASSERT_FALSE(run.lines.empty()) << c.args;
        EXPECT_EQ(run.lines[0].rfind("torvik: " + c.first, 0), 0u) << run.lines[0];
        EXPECT_NE(run.lines[0].find(" and " + c.second), std::string::npos) << run.lines[0];
        EXPECT_NE(run.lines[0].find(" name the same file"), std::string::npos) << run.lines[0];
        EXPECT_FALSE(fs::exists(f)) << c.args;
        EXPECT_FALSE(fs::exists(root + "/save")) << c.args;
        EXPECT_EQ(ReadFile(root + "/out/kept.wav"), "x") << c.args;
    }
    fs::remove_all(root);
}

// A command line refused once its save folder was made (an output into a
// missing folder, a window with no display) takes the folder away again,
// with what the start-up put in it.
TEST(TorvikOptions, RefusedCommandLinesTakeAwayTheSaveFolderTheyMade) {
    const std::string root = FreshDir("refused_folders");
    const std::string noDisplay = "env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER";
    struct Case {
        std::string args, env, why;
    } cases[] = {
        {"--frames 10 --audio-out " + root + "/missing/a.wav", "",
         "torvik: --audio-out " + root + "/missing/a.wav: cannot write " + root +
             "/missing/a.wav: No such file or directory"},
        {"--frames 10 --trace-flow " + root + "/missing/t.txt", "",
         "torvik: --trace-flow " + root + "/missing/t.txt: cannot write " + root +
             "/missing/t.txt: No such file or directory"},
        {"--window", noDisplay, "torvik: no display to open the window on"},
    };
    for (const Case& c : cases)
        for (const std::string& save : {"--save " + root + "/new/save", std::string()}) {
            const std::string env = c.env + " XDG_DATA_HOME=" + root + "/xdg";
            Result run = Torvik(c.args + " " + save, env);
            EXPECT_EQ(run.status, 1) << c.args << " " << save << "\n" << Output(run);
            EXPECT_TRUE(Says(run, c.why)) << c.args << " " << save << "\n" << Output(run);
            EXPECT_FALSE(fs::exists(root + "/new")) << c.args << " " << save;
            EXPECT_FALSE(fs::exists(root + "/xdg/torvik")) << c.args << " " << save;
            fs::remove_all(root + "/xdg");
        }
    EXPECT_TRUE(fs::is_empty(root));
    fs::remove_all(root);
}

// A save folder where no file can be made stops the run before the boot:
// a read-only tmpfs mounted in a private mount namespace where the machine
// allows one; else a folder this user may not write (for root, /proc).
TEST(TorvikOptions, SaveFolderThatCannotBeWrittenIsRefused) {
    const std::string dir = FreshDir("readonly_save");
    std::string env, folder = dir, reason = "cannot create a file: Read-only file system";
    const std::string mount = "unshare -rm sh -c 'mount -t tmpfs -o ro none \"$0\" && exec \"$@\"' " + dir;
    if (std::system((mount + " true 2>/dev/null").c_str()) == 0) {
        env = mount;
    } else if (geteuid() != 0) {
        fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
        reason = "cannot create a file: Permission denied";
    } else {
        folder = "/proc";
        reason = "cannot create a file: ";
    }
    Result run = Torvik("--headless --input " + std::string(QUICKRACE) + " --save " + folder, env);
    EXPECT_EQ(run.status, 1) << Output(run);
    ASSERT_EQ(run.lines.size(), 1u) << Output(run);
    EXPECT_EQ(run.lines[0].rfind("torvik: save folder " + folder + " refused: " + reason, 0), 0u)
        << run.lines[0];
    fs::permissions(dir, fs::perms::owner_all);
    EXPECT_TRUE(fs::is_empty(dir));
    fs::remove_all(dir);
}

// Bare, with no display, the run is headless and says how to play; with a
// display it opens the window (and runs until closed); --headless keeps it
// headless there.
TEST(TorvikOptions, BareRunOpensTheWindowOnlyOnADisplay) {
    const std::string save = FreshDir("bare_save");
    const std::string noDisplay = "env -u DISPLAY -u WAYLAND_DISPLAY";
    Result bare = Torvik("--save " + save, noDisplay);
    EXPECT_EQ(bare.status, 0) << Output(bare);
    EXPECT_TRUE(Says(bare,
                     "fields with no controller script and no window; to play, run torvik --window on a "
                     "desktop"))
        << Output(bare);
    // SDL's offscreen driver stands for the display the variable names.
    const std::string display = "DISPLAY=:94 " + kWindowEnv;
    Result window = Torvik("--save " + save, "timeout 8 env " + display);
    EXPECT_EQ(window.status, 124) << Output(window); // still playing when stopped
    EXPECT_TRUE(Says(window, "window: offscreen video, software presenter")) << Output(window);
    Result headless = Torvik("--headless --save " + save, display);
    EXPECT_EQ(headless.status, 0) << Output(headless);
    EXPECT_FALSE(Says(headless, "window:")) << Output(headless);
    EXPECT_TRUE(Says(headless, "fields with no controller script")) << Output(headless);
    fs::remove_all(save);
}

// ---------------------------------------------------------------- the game

// A session ends as it was recorded: once its controller script has been
// played the console is turned off and the program exits 0, long before the
// --frames guard.
TEST(TorvikGame, ScriptPlayedTurnsTheConsoleOff) {
    const std::string save = FreshDir("power_save");
    Result run =
        Torvik("--input " + std::string(INPUT_SCRIPTS) + "/connections.txt --frames 1000 --save " + save);
    EXPECT_EQ(run.status, 0) << Output(run);
    EXPECT_TRUE(Says(run, "power: console turned off")) << Output(run);
    EXPECT_FALSE(Says(run, "reset: pressed")) << Output(run);
    fs::remove_all(save);
}

// ---------------------------------------------------------------- HOME menu

// Power-on to the main menu: a on the title, the memory check and profile 1.
const char kToMainMenu[] = "r0 connect ext=2\n*599 r0\nr0 cbtn=a\n*59 r0 cbtn=-\nr0 cbtn=a\n*59 r0 cbtn=-\n"
                           "r0 cbtn=a\n*59 r0 cbtn=-\n";

// One field's flow transitions of a group: (field, "from -> to").
std::vector<std::pair<unsigned, std::string>> Transitions(const Result& run, const std::string& group) {
    std::vector<std::pair<unsigned, std::string>> out;
    const std::string mark = " transition " + group + " ";
    for (const std::string& l : run.lines) {
        const size_t at = l.find(mark);
        if (at != std::string::npos) out.push_back({unsigned(std::stoul(l)), l.substr(at + mark.size())});
    }
    return out;
}

// Home held for 1 to 20 fields (a key in the window is held several) opens
// the HOME menu in the front end and in a race, and it stays until b closes
// it 60 fields after the press began; the race then goes on.
TEST(TorvikGame, AHomePressOfAnyLengthOpensTheMenuUntilItIsClosed) {
    const unsigned lengths[] = {1, 3, 6, 20};
    std::vector<std::future<Result>> runs;
    for (unsigned n : lengths) {
        const std::string dir = FreshDir("home" + std::to_string(n));
        const std::string home =
            "*" + std::to_string(n) + " r0 cbtn=Home\n*59 r0 cbtn=-\nr0 cbtn=b\n*59 r0 cbtn=-\n";
        // The main menu's quick race and the set-up's race, the race
        // weekend's start, then ten seconds into the race.
        {
            std::ofstream(dir + "/home.txt") << kToMainMenu << home
                                             << "r0 cbtn=a\n*59 r0 cbtn=-\nr0 cbtn=a\n*179 r0 cbtn=-\n"
                                                "r0 cbtn=a\n*59 r0 cbtn=-\nr0 cbtn=a\n*599 r0 cbtn=-\n"
                                             << home << "power\n";
        }
        runs.push_back(std::async(std::launch::async, [dir] {
            return Torvik("--input " + dir + "/home.txt --save " + dir + "/save --trace-flow -");
        }));
    }
    for (size_t i = 0; i < runs.size(); i++) {
        const unsigned n = lengths[i];
        SCOPED_TRACE(testing::Message() << "Home held " << n << " fields");
        const Result run = runs[i].get();
        EXPECT_EQ(run.status, 0) << Output(run);
        const auto menu = Transitions(run, "Main Group");
        const auto race = Transitions(run, "Race_Group");
        ASSERT_EQ(menu.size(), 5u) << Output(run); // the boot's, then two opened and closed
        const auto started =
            std::find_if(race.begin(), race.end(), [](const auto& t) { return t.second == "28 -> 29"; });
        ASSERT_NE(started, race.end()) << Output(run);
        for (size_t k : {1u, 3u}) {
            EXPECT_EQ(menu[k].second, "1 -> 2");
            EXPECT_EQ(menu[k + 1].second, "2 -> 1");
            EXPECT_EQ(menu[k + 1].first - menu[k].first, n + 60) << "closed by b, not by the held Home";
        }
        EXPECT_LT(menu[2].first, started->first) << "the first in the front end";
        EXPECT_GT(menu[3].first, started->first) << "the second in the race";
        fs::remove_all(TempPath("home" + std::to_string(n)));
    }
}

// The HOME menu's other choices end the run as the console's would end the
// game: the console menu (one Down from back to the game, where it opens)
// or a reset (two).
TEST(TorvikGame, HomeMenuChoicesEndTheRun) {
    const struct {
        const char* moves;
        const char* says;
    } cases[] = {{"r0 cbtn=Down\nr0 cbtn=-\n", "menu: return to the console menu requested"},
                 {"r0 cbtn=Down\nr0 cbtn=-\nr0 cbtn=Down\nr0 cbtn=-\n", "reset: console restart requested"}};
    for (const auto& c : cases) {
        const std::string dir = FreshDir("home_choice");
        {
            std::ofstream(dir + "/home.txt") << kToMainMenu << "r0 cbtn=Home\n*29 r0 cbtn=-\n"
                                             << c.moves << "r0 cbtn=a\n*600 r0 cbtn=-\n";
        }
        Result run = Torvik("--input " + dir + "/home.txt --save " + dir + "/save");
        EXPECT_EQ(run.status, 0) << Output(run);
        EXPECT_TRUE(Says(run, c.says)) << Output(run);
        EXPECT_FALSE(Says(run, "power: console turned off")) << "ended by the choice, not the script's end";
        fs::remove_all(dir);
    }
}

// A script longer than 300 fields plays to its end: with --input no guard
// applies unless --frames is given.
TEST(TorvikGame, ScriptWithoutFramesPlaysToItsEnd) {
    const std::string dir = FreshDir("long_script");
    { std::ofstream(dir + "/long.txt") << "r0 connect\n*420 r0\n"; }
    Result run = Torvik("--input " + dir + "/long.txt --save " + dir + "/save");
    EXPECT_EQ(run.status, 0) << Output(run);
    EXPECT_TRUE(Says(run, "power: console turned off")) << Output(run);
    EXPECT_FALSE(Says(run, "reset: pressed")) << Output(run);
    unsigned fields = 0;
    for (const std::string& l : run.lines)
        std::sscanf(l.c_str(), "fields %u", &fields);
    EXPECT_GT(fields, 300u) << Output(run); // the old guard
    fs::remove_all(dir);
}

// The WAV holds 32000/60 frames for every field from power-on, silence
// before the sound engine starts: a run shorter than the engine's start
// writes a silent file of its whole length.
TEST(TorvikGame, AudioOutHoldsEveryFieldFromPowerOn) {
    const std::string dir = FreshDir("wav");
    for (u32 guard : {100u, 300u}) {
        const std::string wav = dir + "/out" + std::to_string(guard) + ".wav";
        Result run = Torvik("--frames " + std::to_string(guard) + " --audio-out " + wav + " --save " + dir);
        ASSERT_EQ(run.status, 0) << Output(run);
        // One count of fields, the same on every line that gives one.
        unsigned long long frames = 0;
        unsigned fields = 0, counted = 0;
        for (const std::string& l : run.lines) {
            std::sscanf(l.c_str(), "audio: %llu stereo frames written for %u fields", &frames, &fields);
            std::sscanf(l.c_str(), "fields %u", &counted);
        }
        EXPECT_GE(fields, guard) << Output(run);
        EXPECT_EQ(counted, fields) << Output(run);
        EXPECT_TRUE(Says(run, "reset: pressed, --frames " + std::to_string(guard) + " spent")) << Output(run);
        EXPECT_EQ(frames, fields * 32000ull / 60) << Output(run);
        const std::string bytes = ReadFile(wav);
        ASSERT_EQ(bytes.size(), 44 + 4 * frames);
        if (guard == 100u) {
            EXPECT_EQ(bytes.find_first_not_of('\0', 44), std::string::npos);
        }
    }
    fs::remove_all(dir);
}

// Two headless runs of the same script on the same disc.
struct TwoRuns {
    std::vector<std::string> traces, audio;
    std::vector<std::vector<std::pair<std::string, std::string>>> frames;
};

TwoRuns RunTwice(u32 fields) {
    TwoRuns out;
    for (int run = 0; run < 2; run++) {
        const std::string dir = FreshDir("same" + std::to_string(run));
        fs::create_directories(dir + "/frames");
        fs::create_directories(dir + "/save");
        Result r = Torvik("--input " + std::string(QUICKRACE) + " --frames " + std::to_string(fields) +
                          " --every 100 --frames-out " + dir + "/frames --save " + dir +
                          "/save --audio-out " + dir + "/out.wav --trace-flow " + dir + "/flow.txt");
        EXPECT_EQ(r.status, 0) << Output(r);
        EXPECT_TRUE(Says(r, "peak resident size: ")) << Output(r);
        out.traces.push_back(ReadFile(dir + "/flow.txt"));
        out.audio.push_back(ReadFile(dir + "/out.wav"));
        out.frames.push_back(Files(dir + "/frames"));
        fs::remove_all(dir);
    }
    return out;
}

// Each flow line carries the field it happened in: the start-up's at field
// 0, then in order; the same run twice gives the same frames, trace and mix
// byte for byte.
TEST(TorvikGame, RunsAreTheSameFromPowerOn) {
    const TwoRuns runs = RunTwice(1100);
    std::istringstream lines(runs.traces[0]);
    std::string line;
    unsigned last = 0, count = 0;
    while (std::getline(lines, line)) {
        unsigned field = 0;
        char what[16] = {};
        ASSERT_EQ(std::sscanf(line.c_str(), "%u %15s", &field, what), 2) << line;
        EXPECT_GE(field, last) << line;
        EXPECT_TRUE(std::string(what) == "start" || std::string(what) == "stop" ||
                    std::string(what) == "transition")
            << line;
        if (count++ == 0) {
            EXPECT_EQ(field, 0u) << line;
        }
        last = field;
    }
    EXPECT_GT(count, 10u);
    EXPECT_GT(last, 0u);
    EXPECT_GT(runs.audio[0].size(), 44u);
    EXPECT_GE(runs.frames[0].size(), 6u);
    EXPECT_TRUE(runs.traces[0] == runs.traces[1]);
    EXPECT_TRUE(runs.frames[0] == runs.frames[1]);
    EXPECT_TRUE(runs.audio[0] == runs.audio[1]);
}

// A game file on a copy of the disc made missing or damaged; the real
// file's path, to put it back.
std::string Damage(const std::string& disc, const std::string& file, const std::string& damage) {
    std::string real;
    for (const auto& e : fs::recursive_directory_iterator(TORVIK_DISC))
        if (e.path().filename() == file) real = e.path().string();
    EXPECT_FALSE(real.empty()) << file << " is not on the built disc";
    const std::string copy = disc + "/" + fs::relative(real, TORVIK_DISC).string();
    fs::remove_all(copy);
    if (damage == "missing") return real;
    if (damage == "folder") {
        fs::create_directory(copy);
        return real;
    }
    std::string bytes = ReadFile(real);
    if (damage == "cut") bytes.resize(std::min<size_t>(bytes.size(), 12));
    if (damage == "empty") bytes.clear();
    if (damage == "garbled")
        for (size_t i = 0; i < bytes.size() && i < 64; i++)
            bytes[i] = char(0xA5 ^ i);
    // Seeded noise over the body; the first and last quarter (at most a
    // kilobyte each) kept.
    const size_t keep = std::min<size_t>(1024, bytes.size() / 4);
    if (damage == "body")
        for (size_t i = keep, x = 94; i + keep < bytes.size(); i++)
            bytes[i] = char((x = x * 1103515245 + 12345) >> 16);
    // Every place of a text changed to another no longer (padded with
    // zeros): "text:FROM=TO".
    if (damage.rfind("text:", 0) == 0) {
        const size_t eq = damage.find('=');
        const std::string from = damage.substr(5, eq - 5), to = damage.substr(eq + 1);
        EXPECT_TRUE(bytes.find(from) != std::string::npos && to.size() <= from.size())
            << file << " " << damage;
        for (size_t at = bytes.find(from); at != std::string::npos; at = bytes.find(from, at + from.size()))
            bytes.replace(at, from.size(), to + std::string(from.size() - to.size(), '\0'));
    }
    // Every chunk with this id given a size below its header: "chunks:SCDl".
    if (damage.rfind("chunks:", 0) == 0)
        for (size_t at = bytes.find(damage.substr(7)); at != std::string::npos && at + 8 <= bytes.size();
             at = bytes.find(damage.substr(7), at + 8))
            bytes.replace(at + 4, 4, std::string(4, '\0'));
    // Sixteen bytes anywhere, by a fixed seed: most such copies of the front
    // end's movies decoded, and the screen stayed white for ever. "noise:N:S"
    // changes N bytes from seed S.
    u32 count = 0, seed = 0;
    if (damage == "bytes") count = 16, seed = 100;
    if (std::sscanf(damage.c_str(), "noise:%u:%u", &count, &seed) == 2 || count)
        for (u32 i = 0, x = seed; i < count && !bytes.empty(); i++) {
            x = x * 1103515245u + 12345u;
            const size_t at = (x >> 8) % bytes.size();
            x = x * 1103515245u + 12345u;
            bytes[at] = char(x >> 16);
        }
    std::ofstream(copy, std::ios::binary) << bytes;
    return real;
}

// A game file missing or damaged stops the game where it is first read,
// with a message and exit 1; the boot's files leave the save folder empty.
// The front end's project and movie group are checked whole at the boot.
TEST(TorvikGame, DamagedDiscStopsTheGame) {
    const std::string race = std::string(QUICKRACE);
    const std::string disc = FreshDir("disc");
    fs::copy(TORVIK_DISC, disc, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    const std::vector<const char*> some = {"missing", "cut", "garbled"};
    const std::vector<const char*> all = {"missing", "cut", "garbled", "folder", "body"};
    const std::vector<const char*> movies = {"missing", "cut", "garbled", "folder", "body", "bytes"};
    // The noise's seed puts a cumulative length out of step with its
    // segments: the race ran on, changed, without a word.
    const std::vector<const char*> track = {"missing", "cut", "garbled", "noise:256:100"};
    struct Case {
        const char* file;
        u32 fields; // enough to reach the file's first read
        bool script;
        const std::vector<const char*>& damages;
    } cases[] = {
        {"torvik.db", 30, false, some},     {"FONTS.DAT", 30, false, some},
        {"UI_PROJ2.DAT", 30, false, all},   {"FRONTEND.DAT", 30, false, movies},
        {"tk_phys.dat", 1500, true, track},
    };
    for (const Case& c : cases) {
        for (const char* damage : c.damages) {
            const std::string real = Damage(disc, c.file, damage);
            const std::string save = FreshDir("fault_save");
            Result run =
                Torvik("--disc " + disc + " --save " + save + " --frames " + std::to_string(c.fields) +
                           (c.script ? " --input " + race : std::string()),
                       "", false);
            EXPECT_EQ(run.status, 1) << c.file << " " << damage << "\n" << Output(run);
            EXPECT_TRUE(Says(run, c.file)) << c.file << " " << damage << "\n" << Output(run);
            if (!c.script) {
                EXPECT_TRUE(Files(save).empty()) << c.file << " " << damage;
            }
            fs::remove_all(save);
            fs::remove_all(disc + "/" + fs::relative(real, TORVIK_DISC).string());
            fs::copy_file(real, disc + "/" + fs::relative(real, TORVIK_DISC).string(),
                          fs::copy_options::overwrite_existing);
        }
    }
    fs::remove_all(disc);
}

void Replace(std::string& text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
}

// The front end's project built again from the sample texts with one text
// (a path under data/ui) changed by edit: torvik's run on a copy of the disc
// holding it.
Result RunWithUiText(const std::string& name, const std::string& path,
                     const std::function<void(std::string&)>& edit, const std::string& args) {
    const std::string dir = FreshDir(name);
    const std::string disc = dir + "/disc", ui = dir + "/ui";
    fs::copy(TORVIK_DISC, disc, fs::copy_options::recursive);
    fs::copy(std::string(TORVIK_DATA) + "/ui", ui, fs::copy_options::recursive);
    std::string text = ReadFile(ui + "/" + path);
    edit(text);
    std::ofstream(ui + "/" + path, std::ios::trunc) << text;
    Result run{-1, {}};
    const std::string mkui = std::string(MKUI_TOOL) + " project " + ui + "/project.txt -o " + disc + " > " +
                             dir + "/mkui.txt 2>&1";
    if (std::system(mkui.c_str()) == 0)
        run = Torvik("--disc " + disc + " --save " + dir + "/save " + args, "", false);
    else
        ADD_FAILURE() << ReadFile(dir + "/mkui.txt");
    fs::remove_all(dir);
    return run;
}

// A button whose Up record places the button itself, shown by the boot movie,
// placed copies of itself until the stack overflowed: the boot now refuses
// the movie, names it and its file, and exits 1.
TEST(TorvikGame, AMovieThatPlacesItselfStopsTheBoot) {
    Result run = RunWithUiText(
        "selfplace", "movies/boot.kasm",
        [](std::string& t) {
            Replace(t, "characters 5", "characters 6");
            Replace(t, "name \"legal\" }", "name \"legal\" }\n    place { flags 0x02 depth 3 char 5 }");
            t += "char 5 button { mark \"self\" record 1 3 0 1 0 0 1 0 0 1 1 1 1 0 0 0 0 }\n"
                 "poke image self+4 u32 5\n";
        },
        "--frames 60");
    EXPECT_EQ(run.status, 1) << Output(run);
    EXPECT_TRUE(Says(run, "group FRONTEND.DAT: movie 0 does not load: character 5 places itself"))
        << Output(run);
}

// A movie the front end loads that never arrives (the project lost it) and
// a loading screen whose script never begins the load left the screen
// white for ever: each wait now ends in a message naming the movie and its
// file, the error screen, and exit 1 once the fields run out.
TEST(TorvikGame, FrontEndWaitsEndInAMessage) {
    const struct {
        const char* what;
        const char* path;
        const char* from;
        const char* to;
        const char* frames;
        const char* says;
    } cases[] = {
        {"main is not in the project", "project.txt", "movie \"main\" \"movies/main.kasm\"\n", "", "1500",
         "front end: movie main, which UI_PROJ2.DAT does not hold, was never delivered"},
        {"the loading screen never ends", "movies/loadstartup.kasm",
         "CALL \"GlobalAdapter\" \"BeginStartupLoadScreen\" Stop", "Stop", "4200",
         "front end: the loading screen (movie loadstartup of FRONTEND.DAT) did not end in 3600 fields"},
    };
    for (const auto& c : cases) {
        Result run = RunWithUiText(
            "waits", c.path, [&](std::string& t) { Replace(t, c.from, c.to); },
            std::string("--frames ") + c.frames);
        EXPECT_EQ(run.status, 1) << c.what << "\n" << Output(run);
        EXPECT_TRUE(Says(run, c.says)) << c.what << "\n" << Output(run);
    }
}

// An empty game database is named as empty, not as missing.
TEST(TorvikGame, EmptyDatabaseIsSaidToBeEmpty) {
    const std::string disc = FreshDir("emptydb");
    fs::copy(TORVIK_DISC, disc, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    const std::string real = Damage(disc, "torvik.db", "cut");
    std::ofstream(disc + "/" + fs::relative(real, TORVIK_DISC).string(), std::ios::trunc | std::ios::binary);
    const std::string save = FreshDir("emptydb_save");
    Result run = Torvik("--disc " + disc + " --save " + save + " --frames 30", "", false);
    EXPECT_EQ(run.status, 1) << Output(run);
    EXPECT_TRUE(Says(run, "the game database \"torvik.db\" is empty")) << Output(run);
    fs::remove_all(save);
    fs::remove_all(disc);
}

// Files the quick race does not read up to its start; an empty one changes
// nothing there. Every other file of the built disc is emptied below,
// so a file added to the disc is checked as soon as it is built.
bool NotReadByTheQuickRace(const std::string& name) {
    for (const char* n : {"GamObjCollision.dat",          // never opened by the game
                          "HOME_MENU.DAT",                // when the HOME menu opens
                          "UIMOVIES.DAT",                 // when a menu plays its video control
                          "carparts.dat", "carresFE.dat", // the custom cars' baking
                          "gmodedb.dat"})                 // the credits
        if (name == n) return true;
    // Other tracks' object files: read when their track is raced.
    return name.rfind("track_", 0) == 0 && name != "track_00";
}

bool SaysFile(const Result& run, std::string file) {
    auto lower = [](std::string t) {
        for (char& ch : t)
            ch = char(std::tolower(static_cast<unsigned char>(ch)));
        return t;
    };
    file = lower(file);
    for (const std::string& l : run.lines)
        if (lower(l).find(file) != std::string::npos) return true;
    return false;
}

// Every file of the built disc made empty in turn: the quick race played to
// the race's start (every file it reads is read by then) names the file in
// a line saying what the game does without it, or stops with exit 1; never
// silent, never a sanitizer's report. The files are shared among four rows
// by their place in name order, so the rows run side by side.
void EmptyDiscFilesAreNamed(size_t slice) {
    const std::string disc = FreshDir("empty_disc");
    fs::copy(TORVIK_DISC, disc, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(TORVIK_DISC))
        if (e.is_regular_file()) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    ASSERT_GT(names.size(), 50u);
    for (size_t i = slice; i < names.size(); i += 4) {
        const std::string& name = names[i];
        if (NotReadByTheQuickRace(name)) continue;
        const std::string real = Damage(disc, name, "empty");
        const std::string copy = disc + "/" + fs::relative(real, TORVIK_DISC).string();
        const std::string save = FreshDir("empty_save");
        Result run =
            Torvik("--disc " + disc + " --save " + save + " --frames 1000 --input " + QUICKRACE, "", false);
        EXPECT_TRUE(run.status == 0 || run.status == 1) << name << "\n" << Output(run);
        EXPECT_TRUE(SaysFile(run, name)) << name << " is not named\n" << Output(run);
        EXPECT_FALSE(Says(run, "Sanitizer") || Says(run, "runtime error")) << name << "\n" << Output(run);
        fs::remove_all(save);
        fs::remove_all(copy);
        fs::copy_file(real, copy, fs::copy_options::overwrite_existing);
    }
    fs::remove_all(disc);
}

TEST(TorvikEmptyDisc0, EachFileIsNamedOrStopsTheGame) {
    EmptyDiscFilesAreNamed(0);
}
TEST(TorvikEmptyDisc1, EachFileIsNamedOrStopsTheGame) {
    EmptyDiscFilesAreNamed(1);
}
TEST(TorvikEmptyDisc2, EachFileIsNamedOrStopsTheGame) {
    EmptyDiscFilesAreNamed(2);
}
TEST(TorvikEmptyDisc3, EachFileIsNamedOrStopsTheGame) {
    EmptyDiscFilesAreNamed(3);
}

// A track's object file empty, a folder, or its body noise, and the item
// objects' body noise: every message about it names the file and says what
// is wrong, and the race goes on.
TEST(TorvikGame, DamagedObjectFilesAreNamed) {
    const std::string disc = FreshDir("named_disc");
    fs::copy(TORVIK_DISC, disc, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    const struct {
        const char* file;
        const char* damage;
        const char* says;
    } cases[] = {
        {"track_00", "empty", "track_00 is missing, empty or not a file"},
        {"track_00", "folder", "track_00 is missing, empty or not a file"},
        {"track_00", "body", "track_00: "},
        {"item_objects.dat", "body", "item_objects.dat: "},
    };
    for (const auto& c : cases) {
        const std::string real = Damage(disc, c.file, c.damage);
        const std::string copy = disc + "/" + fs::relative(real, TORVIK_DISC).string();
        const std::string save = FreshDir("named_save");
        Result run =
            Torvik("--disc " + disc + " --save " + save + " --frames 1000 --input " + QUICKRACE, "", false);
        const std::string what = std::string(c.file) + " " + c.damage + "\n" + Output(run);
        EXPECT_EQ(run.status, 0) << what;
        EXPECT_TRUE(Says(run, c.says)) << what;
        for (const std::string& l : run.lines)
            if (l.find("GameObjectManager") != std::string::npos ||
                l.find("RenderObjectFactory") != std::string::npos ||
                l.find("physics archive") != std::string::npos) {
                EXPECT_NE(l.find(c.file), std::string::npos) << l << "\n" << what;
            }
        EXPECT_FALSE(Says(run, "Sanitizer") || Says(run, "runtime error")) << what;
        fs::remove_all(save);
        fs::remove_all(copy);
        fs::copy_file(real, copy, fs::copy_options::overwrite_existing);
    }
    fs::remove_all(disc);
}

// Damaged copies of files the game reads on: each damage is named once in a
// line that names the file (the music's file, the UI project that names a
// group the disc lacks, the movies' file, a picture library, the car and
// collision data), the decoder libraries' own lines stay off the terminal,
// and the game goes on (or stops, for the UI project, car and collision
// data). Before, the music stopped for good in silence, the UI project's
// damage was named as a missing group file, the movies and pictures were
// named by the decoder or by number, and the physics data as "?".
TEST(TorvikGame, DamagedFilesAreNamedOnce) {
    const std::string disc = FreshDir("damaged_disc");
    fs::copy(TORVIK_DISC, disc, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    const struct {
        const char* file;
        const char* damage;
        u32 fields;
        int status;
        const char* says;
    } cases[] = {
        {"UI_PROJ2.DAT", "text:FRONTEND.DAT=FRONEND.DAT", 30, 1,
         "UI_PROJ2.DAT: names group FRONEND.DAT, which cannot be opened"},
        {"nmusic.dat", "chunks:SCDl", 1000, 0, "nmusic.dat: song 1 damaged; the next song plays"},
        {"Movies.dat", "noise:256:100", 1000, 0, "Movies.dat: movie 0 is damaged; "},
        {"driver_pictures.dat", "noise:256:6", 1000, 0,
         "item 9 is not a usable texture; the menus show it blank"},
        {"cardata.dat", "cut", 1500, 1, "cardata.dat: cannot be opened; the cars have no models or physics"},
        {"tk_collision.dat", "cut", 1500, 1,
         "tk_collision.dat: cannot be opened; the track has no collision and cannot be raced"},
    };
    for (const auto& c : cases) {
        const std::string real = Damage(disc, c.file, c.damage);
        const std::string copy = disc + "/" + fs::relative(real, TORVIK_DISC).string();
        const std::string save = FreshDir("damaged_save");
        Result run = Torvik("--disc " + disc + " --save " + save + " --frames " + std::to_string(c.fields) +
                                " --input " + QUICKRACE,
                            "", false);
        const std::string what = std::string(c.file) + " " + c.damage + "\n" + Output(run);
        EXPECT_EQ(run.status, c.status) << what;
        EXPECT_EQ(std::count_if(run.lines.begin(), run.lines.end(),
                                [&](const std::string& l) { return l.find(c.says) != std::string::npos; }),
                  1)
            << what;
        for (const std::string& l : run.lines) {
            if (l.find(c.says) != std::string::npos) {
                EXPECT_TRUE(SaysFile({0, {l}}, c.file)) << what;
            }
        }
        EXPECT_FALSE(Says(run, "[vp6 @") || Says(run, "Adapt: library") || Says(run, "Adapt: group") ||
                     Says(run, "?: "))
            << what;
        fs::remove_all(save);
        fs::remove_all(copy);
        fs::copy_file(real, copy, fs::copy_options::overwrite_existing);
    }
    fs::remove_all(disc);
}

// ---------------------------------------------------------------- saves

// The memory check's new save on a save folder with too little room for it
// (a small tmpfs in a private mount namespace, filled but for the few
// kilobytes the start-up's writable-folder probe needs): the no-space screen, shown
// inside the script's call, ends the run through the game's shut-down when
// the controller script has been played or --frames is spent; the run says
// which file failed where and why, and exits 1.
TEST(TorvikSaves, FullSaveFolderEndsOnTheNoSpaceScreen) {
    if (std::system("unshare -rm true 2>/dev/null") != 0)
        GTEST_SKIP()
            << "no private mount namespace here (Nand.HostFailuresOfAFullFolderAnswerOutOfSpace covers "
               "the full folder's result and message, SaveFolderFails.FullFolderDuringTheAutosave the "
               "no-space screen)";
    const std::string dir = FreshDir("fullsave");
    const std::string script = dir + "/newsave.txt";
    const struct {
        const char* what;
        const char* tail;
        const char* frames;
    } cases[] = {{"the script ends", "*60 r0\n", "100000"}, {"--frames is spent", "*100000 r0\n", "1500"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::ofstream(script)
            << "r0 connect ext=2\n*599 r0\nr0 cbtn=a\n*59 r0 cbtn=-\nr0 cbtn=a\n*59 r0 cbtn=-\n"
            << c.tail;
        const std::string save = dir + "/save";
        fs::create_directories(save);
        const std::string inner = "mount -t tmpfs -o size=64k tmpfs " + save +
                                  " && head -c 53248 /dev/zero > " + save + "/filler && exec " + TORVIK_EXE +
                                  " --disc " + TORVIK_DISC + " --save " + save + " --input " + script +
                                  " --frames " + c.frames;
        Result run{-1, {}};
        FILE* pipe = popen(("unshare -rm sh -c '" + inner + "' 2>&1").c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::array<char, 512> buf;
        while (fgets(buf.data(), int(buf.size()), pipe)) {
            std::string line = buf.data();
            if (!line.empty() && line.back() == '\n') line.pop_back();
            run.lines.push_back(line);
        }
        const int status = pclose(pipe);
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        EXPECT_EQ(run.status, 1) << Output(run);
        EXPECT_TRUE(Says(run, "storage error: There is not enough free space on the system memory"))
            << Output(run);
        EXPECT_TRUE(Says(run, "No space left on device")) << Output(run);
        EXPECT_TRUE(Says(run, "power: console turned off")) << Output(run);
        // The fields counted go on through the error screen.
        unsigned fields = 0;
        for (const std::string& l : run.lines)
            std::sscanf(l.c_str(), "fields %u", &fields);
        if (std::string(c.frames) == "1500") {
            EXPECT_GE(fields, 1500u) << Output(run);
        }
        EXPECT_TRUE(Says(run, "peak resident size: ")) << Output(run);
        EXPECT_FALSE(Says(run, "AddressSanitizer")) << Output(run);
        EXPECT_FALSE(Says(run, "runtime error")) << Output(run);
    }
    fs::remove_all(dir);
}

// Outputs on a full file system: the flow trace, the pictures and the mix.
// Each names its file and why, the run goes on to its end and exits 1, and
// no cut picture is left. On a small tmpfs filled to the last byte in a
// private mount namespace where the machine allows one; else /dev/full
// stands for the full file system (the pictures' names linked to it).
TEST(TorvikOutputs, OutputsOnAFullFileSystemNameTheFileAndFail) {
    const std::string dir = FreshDir("fulloutputs");
    const std::string out = dir + "/out";
    fs::create_directories(out);
    const bool tmpfs = std::system("unshare -rm true 2>/dev/null") == 0;
    const std::string full = tmpfs ? out : std::string("/dev/full");
    const struct {
        const char* what;
        std::string args, message;
    } cases[] = {
        {"trace", "--trace-flow " + (tmpfs ? out + "/flow.txt" : full),
         "torvik: cannot write " + (tmpfs ? out + "/flow.txt" : full) + ": No space left on device"},
        {"pictures", "--frames-out " + out + " --every 10",
         "torvik: cannot write " + out + "/field-000010.png: No space left on device"},
        {"mix", "--audio-out " + (tmpfs ? out + "/mix.wav" : full),
         "torvik: --audio-out " + (tmpfs ? out + "/mix.wav" : full) + ": write: No space left on device"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& e : fs::directory_iterator(out))
            fs::remove_all(e.path());
        const std::string run = std::string(TORVIK_EXE) + " --disc " + TORVIK_DISC + " --save " + dir +
                                "/save --frames 30 " + c.args;
        std::string cmd;
        if (tmpfs) {
            // The pictures left are counted before the namespace goes.
            cmd = "unshare -rm sh -c 'mount -t tmpfs -o size=64k tmpfs " + out + " && (cat /dev/zero > " +
                  out + "/filler) 2>/dev/null; " + run + "; rc=$?; echo pictures left $(ls " + out +
                  " | grep -c png); exit $rc' 2>&1";
        } else {
            for (const char* name : {"field-000010.png", "field-000020.png"})
                fs::create_symlink("/dev/full", out + "/" + name);
            cmd = run + " 2>&1";
        }
        FILE* pipe = popen(cmd.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        Result result{-1, {}};
        std::array<char, 512> buf;
        while (fgets(buf.data(), int(buf.size()), pipe)) {
            std::string line = buf.data();
            if (!line.empty() && line.back() == '\n') line.pop_back();
            result.lines.push_back(line);
        }
        const int status = pclose(pipe);
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        EXPECT_EQ(result.status, 1) << Output(result);
        EXPECT_TRUE(Says(result, c.message)) << Output(result);
        EXPECT_TRUE(Says(result, "peak resident size: ")) << Output(result);
        EXPECT_FALSE(Says(result, "libpng")) << Output(result);
        if (tmpfs && std::string(c.what) == "pictures") {
            EXPECT_TRUE(Says(result, "pictures left 0")) << Output(result);
        }
    }
    fs::remove_all(dir);
}

// "item_objects.dat" cut short or made a folder: the quick race runs to the
// flag without objects (no weapon can be placed), with a message, exit 0
// and nothing read of a thrown weapon freed as it was made.
TEST(TorvikGame, DamagedObjectFileRacesWithoutObjects) {
    const std::string disc = FreshDir("objects_disc");
    fs::copy(TORVIK_DISC, disc, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    for (const char* damage : {"cut", "folder"}) {
        const std::string real =
            Damage(disc, "item_objects.dat", damage == std::string("folder") ? "missing" : damage);
        const std::string copy = disc + "/" + fs::relative(real, TORVIK_DISC).string();
        if (damage == std::string("folder")) fs::create_directories(copy);
        const std::string save = FreshDir("objects_save");
        Result run =
            Torvik("--disc " + disc + " --save " + save + " --frames 3600 --input " + QUICKRACE, "", false);
        EXPECT_EQ(run.status, 0) << damage << "\n" << Output(run);
        EXPECT_TRUE(Says(run, "item_objects.dat")) << damage << "\n" << Output(run);
        EXPECT_TRUE(Says(run, "the race runs without objects")) << damage << "\n" << Output(run);
        EXPECT_FALSE(Says(run, "Sanitizer") || Says(run, "runtime error")) << damage << "\n" << Output(run);
        fs::remove_all(save);
        fs::remove_all(copy);
        fs::copy_file(real, copy, fs::copy_options::overwrite_existing);
    }
    fs::remove_all(disc);
}

// ---------------------------------------------------------------- window

TEST(TorvikWindow, ScriptedWindowShowsWhatTheHeadlessRunWrites) {
    std::string script = QUICKRACE;
    std::string w = FreshDir("window_frames"), h = FreshDir("headless_frames");
    std::string ws = FreshDir("window_save"), hs = FreshDir("headless_save");
    Result windowed =
        Torvik("--window --input " + script + " --frames 300 --every 3 --save " + ws + " --frames-out " + w,
               kWindowEnv);
    Result headless =
        Torvik("--input " + script + " --frames 300 --every 3 --save " + hs + " --frames-out " + h);
    ASSERT_EQ(windowed.status, 0) << Output(windowed);
    ASSERT_EQ(headless.status, 0) << Output(headless);
    auto wf = Files(w), hf = Files(h);
    EXPECT_GE(wf.size(), 100u);
    EXPECT_TRUE(wf == hf);
    for (const std::string& d : {w, h, ws, hs})
        fs::remove_all(d);
}

TEST(TorvikWindow, FieldsArePacedAtSixtyHertz) {
    const std::string save = FreshDir("paced_save");
    auto start = std::chrono::steady_clock::now();
    Result run = Torvik("--window --frames 120 --save " + save, kWindowEnv);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(run.status, 0) << Output(run);
    EXPECT_GE(seconds, 1.9);
    fs::remove_all(save);
}

TEST(TorvikWindow, RecordedControllersReplayHeadless) {
    std::string record = TempPath("record.txt");
    std::string w = FreshDir("record_frames"), h = FreshDir("replay_frames");
    std::string ws = FreshDir("record_save"), hs = FreshDir("replay_save");
    Result windowed = Torvik(
        "--window --input-record " + record + " --frames 60 --save " + ws + " --frames-out " + w, kWindowEnv);
    ASSERT_EQ(windowed.status, 0) << Output(windowed);
    // A line for every field the run counts.
    unsigned fields = 0;
    for (const std::string& l : windowed.lines)
        std::sscanf(l.c_str(), "fields %u", &fields);
    ASSERT_GE(fields, 60u) << Output(windowed);
    EXPECT_EQ(ReadFile(record), "# torvik --input-record: one line a field\nr0 connect ext=2\n*" +
                                    std::to_string(fields - 1) + " r0\n");
    Result replay = Torvik("--input " + record + " --frames 60 --save " + hs + " --frames-out " + h);
    ASSERT_EQ(replay.status, 0) << Output(replay);
    EXPECT_TRUE(Files(w) == Files(h));
    std::remove(record.c_str());
    for (const std::string& d : {w, h, ws, hs})
        fs::remove_all(d);
}

TEST(TorvikWindow, VideoDriverMattersOnlyToTheWindow) {
    const std::string save = FreshDir("driver_save");
    Result headless = Torvik("--frames 10 --save " + save, "SDL_VIDEODRIVER=bogus");
    EXPECT_EQ(headless.status, 0) << Output(headless);
    Result windowed = Torvik("--window --frames 10 --save " + save, "SDL_VIDEODRIVER=bogus");
    EXPECT_EQ(windowed.status, 1);
    ASSERT_FALSE(windowed.lines.empty());
    EXPECT_NE(windowed.lines[0].find("no usable video device: bogus not available"), std::string::npos)
        << windowed.lines[0];
    fs::remove_all(save);
}

// With no display server SDL would draw offscreen, unseen: the window is
// refused at once unless that driver is asked for.
// With no sound card the window says so in one line and plays on: the sound
// library's own error lines stay off the terminal. Where a card opens (or
// the library is missing) there is nothing to see.
TEST(TorvikWindow, NoSoundCardIsOneLine) {
    const std::string save = FreshDir("nocard_save");
    Result run =
        Torvik("--window --frames 30 --save " + save,
               "env SDL_VIDEODRIVER=offscreen SDL_RENDER_DRIVER=software SDL_FRAMEBUFFER_ACCELERATION=0 "
               "SDL_AUDIODRIVER=alsa ALSA_CARD=torvik_none");
    fs::remove_all(save);
    EXPECT_EQ(run.status, 0) << Output(run);
    if (!Says(run, "audio: no sound card (ALSA"))
        GTEST_SKIP() << "a sound card opened here:\n" << Output(run);
    size_t about = 0;
    for (const std::string& l : run.lines)
        if (l.find("ALSA") != std::string::npos) about++;
    EXPECT_EQ(about, 1u) << Output(run);
}

TEST(TorvikWindow, NoDisplayRefusesTheWindow) {
    const std::string save = FreshDir("nodisplay_save");
    auto start = std::chrono::steady_clock::now();
    Result run = Torvik("--window --save " + save, "env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER");
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(run.status, 1) << Output(run);
    // SDL may first say why its Wayland driver passed.
    EXPECT_TRUE(Says(run, "torvik: no display to open the window on")) << Output(run);
    EXPECT_LT(seconds, 10.0);
    EXPECT_TRUE(fs::is_empty(save));
    fs::remove_all(save);
}

TEST(TorvikWindow, WindowOptionsRefused) {
    struct Case {
        const char* args;
        const char* why;
    } cases[] = {
        {"--window --aspect 5:4", "--aspect: 4:3 or 16:9"},
        {"--headless --input-record /tmp/x.txt", "--input-record needs --window"},
        {"--window --input-record /tmp/x.txt --input /nonexistent", "--input-record records the keyboard"},
        {"--window --input-record /nonexistent/dir/x.txt", "cannot write /nonexistent/dir/x.txt"},
    };
    for (const Case& c : cases) {
        Result run = Torvik(std::string(c.args) + " --save " + testing::TempDir(), kWindowEnv);
        EXPECT_EQ(run.status, 1) << c.args;
        ASSERT_FALSE(run.lines.empty()) << c.args;
        EXPECT_NE(run.lines[0].find(c.why), std::string::npos) << run.lines[0];
    }
}

} // namespace
