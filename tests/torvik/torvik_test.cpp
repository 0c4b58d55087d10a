// torvik with a controller script: the connection lines it prints, and a bad
// script refused before the run.
#include "types.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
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

Result Torvik(const std::string& args) {
    // The program needs its game database: run it on the sample disc.
    std::string cmd = std::string(TORVIK_EXE) + " --disc " + TORVIK_DISC + " " + args + " 2>&1";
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

} // namespace
