// Video output: the frame buffer latched at the retrace after VIFlush, the
// shown image, and the PNG frame writer.
#include "os.h"
#include "vi.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <filesystem>
#include <vector>

namespace {

// The stock mode cut down to 4 x 2 pixels, so a whole frame buffer is the 16 bytes that Fill
// makes.
GXRenderModeObj SmallMode() {
    GXRenderModeObj rm = GXNtsc480IntDf;
    rm.fbWidth = 4;
    rm.xfbHeight = 2;
    return rm;
}

// A 4 x 2 frame buffer of one Y'CbCr colour.
std::vector<u8> Fill(u8 y, u8 u, u8 v) {
    std::vector<u8> fb;
    // Two pixels share one U and one V, so each y, u, y, v group covers two of them: four groups
    // make the 8 pixels.
    for (u32 i = 0; i < 4; i++)
        fb.insert(fb.end(), {y, u, y, v});
    return fb;
}

TEST(VideoOutput, NextFrameBufferIsShownFromTheRetraceAfterVIFlush) {
    VIInit();
    GXRenderModeObj rm = SmallMode();
    VIConfigure(&rm);
    std::vector<u8> white = Fill(235, 128, 128);
    VISetNextFrameBuffer(white.data());
    VIFlush();
    VISetBlack(false);
    VIHostStepField();
    VISetNextFrameBuffer(nullptr); // not flushed: stays pending
    VIHostStepField();
    EXPECT_EQ(VIGetCurrentFrameBuffer(), white.data());
    u8 rgb[4 * 2 * 3];
    u32 w, h;
    ASSERT_TRUE(VIHostShownRgb(rgb, sizeof rgb, &w, &h));
    EXPECT_EQ(w, 4u);
    EXPECT_EQ(h, 2u);
    // Video luma runs from 16 to 235, so 235 with both colour values at 128 comes out as full
    // white, 255.
    EXPECT_EQ(rgb[0], 255);
    EXPECT_FALSE(VIHostShownRgb(rgb, 10, &w, &h)) << "too small a buffer";
    VISetBlack(true);
    ASSERT_TRUE(VIHostShownRgb(rgb, sizeof rgb, &w, &h));
    EXPECT_EQ(rgb[0], 0) << "black while blanked";
    EXPECT_EQ(VIGetDTVStatus(), 0u);
}

TEST(VideoOutput, FramesOutWritesEveryNthFieldAsPng) {
    namespace fs = std::filesystem;
    // The process id keeps two runs at once out of each other's folder; remove_all then clears
    // what an earlier run with the same id left.
    fs::path dir = fs::temp_directory_path() / ("gx_frames_" + std::to_string(getpid()));
    fs::remove_all(dir);
    EXPECT_FALSE(VIHostSetFramesOut(dir.c_str(), 2)) << "no such folder";
    fs::create_directories(dir);
    EXPECT_FALSE(VIHostSetFramesOut(dir.c_str(), 0));
    VIInit();
    GXRenderModeObj rm = SmallMode();
    VIConfigure(&rm);
    std::vector<u8> white = Fill(235, 128, 128);
    VISetNextFrameBuffer(white.data());
    VIFlush();
    VISetBlack(false);
    ASSERT_TRUE(VIHostSetFramesOut(dir.c_str(), 2));
    // The number of the next field to be stepped. Four fields in a row hold two even numbers
    // whichever parity they start with, hence the two files expected at the end.
    u32 first = VIGetRetraceCount() + 1;
    for (u32 i = 0; i < 4; i++)
        VIHostStepField();
    u32 written = 0;
    for (u32 f = first; f < first + 4; f++) {
        char name[32];
        std::snprintf(name, sizeof name, "field-%06u.png", f);
        fs::path p = dir / name;
        if (f % 2) {
            EXPECT_FALSE(fs::exists(p));
            continue;
        }
        written++;
        png_image img{};
        // libpng refuses an image whose version is not set, and PNG_IMAGE_SIZE depends on the
        // format, so both are set before their use.
        img.version = PNG_IMAGE_VERSION;
        ASSERT_TRUE(png_image_begin_read_from_file(&img, p.c_str())) << p;
        img.format = PNG_FORMAT_RGB;
        std::vector<u8> px(PNG_IMAGE_SIZE(img));
        ASSERT_TRUE(png_image_finish_read(&img, nullptr, px.data(), 0, nullptr));
        EXPECT_EQ(img.width, 4u);
        EXPECT_EQ(img.height, 2u);
        EXPECT_EQ(px[0], 255);
    }
    EXPECT_EQ(written, 2u);
    // The setting outlasts the test, so a huge interval takes the place of switching it off before
    // the folder goes.
    VIHostSetFramesOut(dir.c_str(), 1000000); // stop writing into the folder
    fs::remove_all(dir);
}

// A picture the file system refuses (a name linked to /dev/full, which
// answers every write as a full disk does) is counted and the first named
// with why; libpng says nothing of its own.
TEST(VideoOutput, PicturesThatCannotBeWrittenAreNamedWithWhy) {
    namespace fs = std::filesystem;
    fs::path dir = fs::temp_directory_path() / ("gx_full_" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    VIInit();
    GXRenderModeObj rm = SmallMode();
    VIConfigure(&rm);
    ASSERT_TRUE(VIHostSetFramesOut(dir.c_str(), 1));
    std::string first;
    EXPECT_EQ(VIHostFramesOutFailures(&first), 0u);
    // The links must be in place before the fields are stepped, so the file names are worked out
    // from the coming retrace count.
    const u32 field = VIGetRetraceCount() + 1;
    char name[32];
    for (u32 f = field; f < field + 2; f++) {
        std::snprintf(name, sizeof name, "field-%06u.png", f);
        fs::create_symlink("/dev/full", dir / name);
    }
    for (u32 i = 0; i < 3; i++)
        VIHostStepField();
    // The loop left name at the second link, while the first failure is the one reported.
    std::snprintf(name, sizeof name, "field-%06u.png", field);
    EXPECT_EQ(VIHostFramesOutFailures(&first), 2u);
    EXPECT_EQ(first, (dir / name).string() + ": No space left on device");
    EXPECT_TRUE(fs::is_symlink(dir / name)) << "the device's name is left alone";
    std::snprintf(name, sizeof name, "field-%06u.png", field + 2);
    EXPECT_TRUE(fs::is_regular_file(dir / name)) << "the next picture is written";
    std::string why;
    EXPECT_FALSE(VIHostWritePng((dir / "none" / "x.png").c_str(), nullptr, 0, 0, &why));
    EXPECT_EQ(why, "No such file or directory");
    VIHostSetFramesOut(dir.c_str(), 1000000); // stop writing into the folder
    fs::remove_all(dir);
}

TEST(OsClock, TicksToCalendarTime) {
    // The ll suffix makes the product 64-bit: the ticks of one day do not fit in 32 bits.
    constexpr s64 kDay = 86400ll * OS_TIMER_CLOCK;
    struct Case {
        OSTime ticks;
        // mon, wday and yday count from 0, wday from Sunday. Day 9131 is the last of 2024: 25
        // years of 365 days and 7 leap days end at 9132. A tick of -1 falls in the last
        // millisecond of 1999, so the split has to round down and not towards zero.
        s32 year, mon, mday, hour, min, sec, msec, wday, yday;
    } cases[] = {
        {0, 2000, 0, 1, 0, 0, 0, 0, 6, 0},          // a Saturday
        {60 * kDay, 2000, 2, 1, 0, 0, 0, 0, 3, 60}, // after 29 February
        {9131 * kDay + 86399ll * OS_TIMER_CLOCK + OS_TIMER_CLOCK / 2, 2024, 11, 31, 23, 59, 59, 500, 2, 365},
        {-1, 1999, 11, 31, 23, 59, 59, 999, 5, 364},
    };
    for (const Case& c : cases) {
        OSCalendarTime t;
        OSTicksToCalendarTime(c.ticks, &t);
        EXPECT_EQ(t.year, c.year) << c.ticks;
        EXPECT_EQ(t.mon, c.mon) << c.ticks;
        EXPECT_EQ(t.mday, c.mday) << c.ticks;
        EXPECT_EQ(t.hour, c.hour) << c.ticks;
        EXPECT_EQ(t.min, c.min) << c.ticks;
        EXPECT_EQ(t.sec, c.sec) << c.ticks;
        EXPECT_EQ(t.msec, c.msec) << c.ticks;
        EXPECT_EQ(t.wday, c.wday) << c.ticks;
        EXPECT_EQ(t.yday, c.yday) << c.ticks;
    }
    EXPECT_EQ(OSMicrosecondsToTicks(100), 6075);
    // Doubled before the division so that half steps show: a ratio of 12.5 would give 25.
    EXPECT_EQ(u64(OS_CORE_CLOCK) * 2 / OS_TIMER_CLOCK, 24u) << "pacing factor 12, exactly";
}

} // namespace
