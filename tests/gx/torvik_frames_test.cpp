// torvik --frames-out: every n-th field as a PNG that libpng reads back.
#include "types.h"

#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Every second field of the run, up to the last it counts (the guard's
// reset and the shut-down take a field each after the fourth).
TEST(TorvikFramesOut, EverySecondFieldOfAShortRun) {
    // The process id in the name keeps runs going on at the same time out of each other's folder.
    fs::path dir = fs::temp_directory_path() / ("torvik_frames_" + std::to_string(getpid()));
    // A PNG left by an earlier run would end up in the list compared below.
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::string cmd = std::string(TORVIK_BIN) + " --disc " + TORVIK_DISC + " --save " + dir.string() +
                      " --frames 4 --frames-out " + dir.string() + " --every 2 > " +
                      (dir / "log.txt").string() + " 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    unsigned fields = 0;
    {
        std::ifstream log(dir / "log.txt");
        // Lines that don't match leave the count alone and the last match wins; with no match it
        // stays 0 and the check below fails.
        for (std::string line; std::getline(log, line);)
            std::sscanf(line.c_str(), "fields %u", &fields);
    }
    ASSERT_GE(fields, 4u);
    std::vector<std::string> pngs, want;
    // The log shares this folder, hence the filter on the extension.
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().extension() == ".png") pngs.push_back(e.path().filename().string());
    // Directory order is unspecified; the zero-padded numbers make name order field order.
    std::sort(pngs.begin(), pngs.end());
    // The last field counts too: 6 fields want 2, 4 and 6, while 5 want 2 and 4.
    for (unsigned f = 2; f <= fields; f += 2) {
        char name[32];
        std::snprintf(name, sizeof name, "field-%06u.png", f);
        want.push_back(name);
    }
    EXPECT_EQ(pngs, want);
    for (const std::string& name : pngs) {
        png_image img{};
        img.version = PNG_IMAGE_VERSION;
        ASSERT_TRUE(png_image_begin_read_from_file(&img, (dir / name).c_str())) << name;
        // Set after the header is read, which fills in the file's own format; the buffer is then
        // width * height * 3 bytes.
        img.format = PNG_FORMAT_RGB;
        std::vector<u8> px(PNG_IMAGE_SIZE(img));
        ASSERT_TRUE(png_image_finish_read(&img, nullptr, px.data(), 0, nullptr)) << name;
        EXPECT_GT(img.width, 0u);
        EXPECT_GT(img.height, 0u);
    }
    fs::remove_all(dir);
}

TEST(TorvikFramesOut, AFolderThatCannotBeMadeIsRefused) {
    // /dev/null is no directory, so no folder can be made beneath it.
    std::string cmd = std::string(TORVIK_BIN) + " --save " + fs::temp_directory_path().string() +
                      " --frames 1 --frames-out /dev/null/frames > /dev/null 2>&1";
    int status = std::system(cmd.c_str());
    EXPECT_NE(status, 0);
}

} // namespace
