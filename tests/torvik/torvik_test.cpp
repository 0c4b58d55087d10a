// torvik with a controller script: the connection lines it prints, and a bad
// script refused before the run.
#include "types.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <sys/wait.h>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct Result {
    int status;
    std::vector<std::string> lines;
};

Result Torvik(const std::string& args, const std::string& env = "") {
    // The program needs its game database: run it on the sample disc.
    std::string cmd = env + " " + TORVIK_EXE + " --disc " + TORVIK_DISC + " " + args + " 2>&1";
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

std::vector<std::string> InputLines(const Result& run) {
    std::vector<std::string> out;
    for (const std::string& l : run.lines)
        if (l.rfind("input: field", 0) == 0) out.push_back(l);
    return out;
}

TEST(TorvikInput, PrintsConnectionChanges) {
    Result run = Torvik(std::string("--input ") + INPUT_SCRIPTS + "/connections.txt --frames 120");
    ASSERT_EQ(run.status, 0);
    EXPECT_EQ(InputLines(run),
              (std::vector<std::string>{
                  "input: field 1: controller 0 connected, type remote",
                  "input: field 31: controller 0 not connected, type none",
                  "input: field 33: controller 0 connected, type remote with nunchuk",
                  "input: field 61: controller 4 connected, type pad",
                  "input: field 73: controller 1 connected, type remote with classic controller",
                  "input: field 91: controller 0 not connected, type none",
                  "input: field 91: controller 1 not connected, type none",
                  "input: field 93: controller 0 connected, type remote",
              }));
}

TEST(TorvikInput, BadScriptStopsBeforeTheRun) {
    std::string path = testing::TempDir() + "/torvik_bad_input_" + std::to_string(getpid()) + ".txt";
    {
        std::ofstream out(path);
        out << "r0 connect\nr0 btn=A,Q\n";
    }
    Result run = Torvik("--input " + path + " --frames 10");
    EXPECT_EQ(run.status, 1);
    ASSERT_EQ(run.lines.size(), 1u);
    EXPECT_NE(run.lines[0].find(path + ":2: 'btn' has no button 'Q'"), std::string::npos);
    std::remove(path.c_str());
    run = Torvik("--input /nonexistent/script.txt");
    EXPECT_EQ(run.status, 1);
}

// ---------------------------------------------------------------- window
// SDL's offscreen video with the software renderer (no GL driver loads) and
// its dummy sound card.
const std::string kWindowEnv = "SDL_VIDEODRIVER=offscreen SDL_RENDER_DRIVER=software "
                               "SDL_FRAMEBUFFER_ACCELERATION=0 SDL_AUDIODRIVER=dummy";

std::string TempPath(const std::string& name) {
    return testing::TempDir() + "/torvik_" + name + "_" + std::to_string(getpid());
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Every file of a folder by name, with its bytes.
std::vector<std::pair<std::string, std::string>> Files(const std::string& dir) {
    std::vector<std::pair<std::string, std::string>> files;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        files.push_back({e.path().filename().string(), ReadFile(e.path().string())});
    std::sort(files.begin(), files.end());
    return files;
}

std::string FreshDir(const std::string& name) {
    std::string dir = TempPath(name);
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

TEST(TorvikWindow, ScriptedWindowShowsWhatTheHeadlessRunWrites) {
    std::string script = std::string(INPUT_SCRIPTS) + "/connections.txt";
    std::string w = FreshDir("window_frames"), h = FreshDir("headless_frames");
    Result windowed =
        Torvik("--window --input " + script + " --frames 300 --every 3 --frames-out " + w, kWindowEnv);
    Result headless = Torvik("--input " + script + " --frames 300 --every 3 --frames-out " + h);
    ASSERT_EQ(windowed.status, 0);
    ASSERT_EQ(headless.status, 0);
    EXPECT_EQ(InputLines(windowed), InputLines(headless));
    auto wf = Files(w), hf = Files(h);
    EXPECT_GE(wf.size(), 100u);
    EXPECT_TRUE(wf == hf);
    std::filesystem::remove_all(w);
    std::filesystem::remove_all(h);
}

TEST(TorvikWindow, FieldsArePacedAtSixtyHertz) {
    auto start = std::chrono::steady_clock::now();
    Result run = Torvik("--window --frames 120", kWindowEnv);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(run.status, 0);
    EXPECT_GE(seconds, 1.9);
}

TEST(TorvikWindow, RecordedControllersReplayHeadless) {
    std::string record = TempPath("record.txt");
    std::string w = FreshDir("record_frames"), h = FreshDir("replay_frames");
    Result windowed =
        Torvik("--window --input-record " + record + " --frames 60 --frames-out " + w, kWindowEnv);
    ASSERT_EQ(windowed.status, 0);
    EXPECT_EQ(ReadFile(record), "# torvik --input-record: one line a field\nr0 connect ext=2\n*60 r0\n");
    Result replay = Torvik("--input " + record + " --frames 60 --frames-out " + h);
    ASSERT_EQ(replay.status, 0);
    EXPECT_EQ(InputLines(windowed), InputLines(replay));
    EXPECT_EQ(InputLines(replay).size(), 1u);
    EXPECT_TRUE(Files(w) == Files(h));
    std::remove(record.c_str());
    std::filesystem::remove_all(w);
    std::filesystem::remove_all(h);
}

TEST(TorvikWindow, VideoDriverMattersOnlyToTheWindow) {
    Result headless = Torvik("--frames 10", "SDL_VIDEODRIVER=bogus");
    EXPECT_EQ(headless.status, 0);
    Result windowed = Torvik("--window --frames 10", "SDL_VIDEODRIVER=bogus");
    EXPECT_EQ(windowed.status, 1);
    ASSERT_FALSE(windowed.lines.empty());
    EXPECT_NE(windowed.lines[0].find("no usable video device: bogus not available"), std::string::npos)
        << windowed.lines[0];
}

TEST(TorvikWindow, WindowOptionsRefused) {
    struct Case {
        const char* args;
        const char* why;
    } cases[] = {
        {"--window --aspect 5:4", "--aspect: 4:3 or 16:9"},
        {"--input-record /tmp/x.txt", "--input-record needs --window"},
        {"--window --input-record /tmp/x.txt --input /nonexistent", "--input-record records the keyboard"},
        {"--window --input-record /nonexistent/dir/x.txt", "cannot write /nonexistent/dir/x.txt"},
    };
    for (const Case& c : cases) {
        Result run = Torvik(c.args, kWindowEnv);
        EXPECT_EQ(run.status, 1) << c.args;
        ASSERT_FALSE(run.lines.empty()) << c.args;
        EXPECT_NE(run.lines[0].find(c.why), std::string::npos) << run.lines[0];
    }
}

} // namespace
