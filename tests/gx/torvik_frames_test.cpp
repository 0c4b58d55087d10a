// torvik --frames-out: every n-th field as a PNG that libpng reads back.
#include "types.h"

#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

TEST(TorvikFramesOut, FourFramesEverySecondWritesTwoPngs) {
    fs::path dir = fs::temp_directory_path() / ("torvik_frames_" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::string cmd = std::string(TORVIK_BIN) + " --disc " + TORVIK_DISC + " --save " + dir.string() +
                      " --frames 4 --frames-out " + dir.string() + " --every 2 > " +
                      (dir / "log.txt").string() + " 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::vector<std::string> pngs;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().extension() == ".png") pngs.push_back(e.path().filename().string());
    std::sort(pngs.begin(), pngs.end());
    ASSERT_EQ(pngs.size(), 2u);
    EXPECT_EQ(pngs[0], "field-000002.png");
    EXPECT_EQ(pngs[1], "field-000004.png");
    for (const std::string& name : pngs) {
        png_image img{};
        img.version = PNG_IMAGE_VERSION;
        ASSERT_TRUE(png_image_begin_read_from_file(&img, (dir / name).c_str())) << name;
        img.format = PNG_FORMAT_RGB;
        std::vector<u8> px(PNG_IMAGE_SIZE(img));
        ASSERT_TRUE(png_image_finish_read(&img, nullptr, px.data(), 0, nullptr)) << name;
        EXPECT_GT(img.width, 0u);
        EXPECT_GT(img.height, 0u);
    }
    fs::remove_all(dir);
}

TEST(TorvikFramesOut, AFolderThatIsNotThereIsRefused) {
    std::string cmd = std::string(TORVIK_BIN) + " --save " + fs::temp_directory_path().string() +
                      " --frames 1 --frames-out /nonexistent/frames > /dev/null 2>&1";
    int status = std::system(cmd.c_str());
    EXPECT_NE(status, 0);
}

} // namespace
