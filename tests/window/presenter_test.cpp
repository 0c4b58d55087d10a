// The presenter read back from the software renderer: the image scaled into
// the display aspect with black bars, blanking and re-layout on resize.
#include "support.h"

#include "sc.h"

namespace {

// Each test gets a fresh window over the same 640 x 480 block image, so a test that needs another
// size or aspect has to ask for it itself.
class PresenterTest : public testing::Test {
  protected:
    // The order matters: the drivers must be chosen before anything starts SDL, and the image is
    // shown only from the next field, hence the field step before the window opens.
    void SetUp() override {
        UseTestDrivers();
        m_Image.Show(640, 480);
        VIHostStepField();
        std::string why;
        ASSERT_TRUE(HostWindowOpen(HostWindowOptions(), &why)) << why;
    }
    // The aspect ratio is held outside the fixture, so it is put back to 0 here or it would carry
    // over into the next test.
    void TearDown() override {
        HostWindowClose(nullptr);
        SCHostSetAspectRatio(0);
    }
    void Resize(s32 w, s32 h) {
        SDL_SetWindowSize(static_cast<SDL_Window*>(HostWindowHandle()), w, h);
        VIHostStepField(); // the poll takes the resize
    }
    std::vector<u8> ReadBack(s32* w, s32* h) {
        std::vector<u8> rgb;
        EXPECT_TRUE(HostWindowReadBack(&rgb, w, h));
        return rgb;
    }
    ShownImage m_Image;
};

// Every pixel of the rectangle's outside is black, its centre is not.
void ExpectBars(const std::vector<u8>& rgb, s32 w, s32 h, const s32 r[4]) {
    // Counts the inside pixels that are not pure black.
    u32 lit = 0;
    for (s32 y = 0; y < h; y++) {
        for (s32 x = 0; x < w; x++) {
            const u8* p = &rgb[(size_t(y) * w + x) * 3];
            // The rectangle is x, y, width, height with exclusive ends: {160, 0, 960, 720} covers
            // columns 160 to 1119.
            bool inside = x >= r[0] && x < r[0] + r[2] && y >= r[1] && y < r[1] + r[3];
            if (!inside) {
                // A fatal failure leaves only this helper; the calling test carries on.
                ASSERT_EQ(p[0] | p[1] | p[2], 0) << x << "," << y;
            } else if (p[0] | p[1] | p[2]) {
                lit++;
            }
        }
    }
    // The palette contains black, so not every inside pixel can be lit. More than half must be:
    // over 345600 of 691200 for a 960 x 720 rectangle.
    EXPECT_GT(lit, u32(r[2]) * u32(r[3]) / 2);
}

TEST_F(PresenterTest, AWindowOfTheImageSizeShowsTheImageExactly) {
    Resize(640, 480);
    s32 w, h;
    std::vector<u8> out = ReadBack(&w, &h);
    u32 iw, ih;
    std::vector<u8> image = m_Image.Rgb(&iw, &ih);
    ASSERT_EQ(w, s32(iw));
    ASSERT_EQ(h, s32(ih));
    EXPECT_TRUE(out == image);
}

TEST_F(PresenterTest, ImageTakesTheLargestRectangleOfTheDisplayAspect) {
    // The rectangles are worked out by hand. At 4:3 a height of 720 gives a width of 960 and bars
    // of (1280 - 960) / 2 = 160; a width of 800 gives a height of 600 and bars of 100.
    struct Case {
        s32 w, h;
        u8 wide;
        s32 rect[4];
    } cases[] = {
        {1280, 720, 0, {160, 0, 960, 720}},
        {1280, 720, 1, {0, 0, 1280, 720}},
        {800, 800, 0, {0, 100, 800, 600}},
        {1280, 960, 0, {0, 0, 1280, 960}},
    };
    for (const Case& c : cases) {
        SCHostSetAspectRatio(c.wide);
        Resize(c.w, c.h);
        s32 w, h;
        std::vector<u8> out = ReadBack(&w, &h);
        ASSERT_EQ(w, c.w);
        ASSERT_EQ(h, c.h);
        s32 r[4];
        HostWindowLayout(c.w, c.h, c.wide, r);
        EXPECT_EQ(std::vector<s32>(r, r + 4), std::vector<s32>(c.rect, c.rect + 4)) << c.w << "x" << c.h;
        // The pixels are held against the hand-written rectangle, not the one HostWindowLayout
        // returned, so drawing and layout are checked separately.
        ExpectBars(out, w, h, c.rect);
    }
}

TEST_F(PresenterTest, FlatBlocksStayExactInsideAtTwiceTheSize) {
    s32 w, h;
    std::vector<u8> out = ReadBack(&w, &h); // the window opens at twice the image
    ASSERT_EQ(w, 1280);
    ASSERT_EQ(h, 960);
    u32 iw, ih;
    std::vector<u8> image = m_Image.Rgb(&iw, &ih);
    // Linear filtering blends only across block edges: 2 pixels in from
    // each edge of a 16 x 16 block the colour is the block's own.
    for (u32 by = 0; by < ih / 8; by++) {
        for (u32 bx = 0; bx < iw / 8; bx++) {
            // A block is flat, so its top left pixel stands for all of it. Block 3,1 is read at
            // image pixel 24,8 and compared over window columns 50 to 61 and rows 18 to 29.
            const u8* want = &image[(size_t(by * 8) * iw + bx * 8) * 3];
            for (u32 y = by * 16 + 2; y < by * 16 + 14; y++) {
                for (u32 x = bx * 16 + 2; x < bx * 16 + 14; x++) {
                    const u8* got = &out[(size_t(y) * w + x) * 3];
                    ASSERT_TRUE(got[0] == want[0] && got[1] == want[1] && got[2] == want[2])
                        << "block " << bx << "," << by << " pixel " << x << "," << y;
                }
            }
        }
    }
}

// The window opens in the display's aspect: a 16:9 display gets a 16:9
// window that the picture fills, with no bars.
TEST(WindowOpen, OpensInTheDisplayAspect) {
    UseTestDrivers();
    ShownImage image;
    image.Show(640, 480);
    VIHostStepField();
    // 960 * 16 / 9 is 1706.67, which rounds to 1707.
    const struct {
        u8 wide;
        s32 w, h;
    } cases[] = {{0, 1280, 960}, {1, 1707, 960}};
    for (const auto& c : cases) {
        SCHostSetAspectRatio(c.wide);
        std::string why;
        ASSERT_TRUE(HostWindowOpen(HostWindowOptions(), &why)) << why;
        std::vector<u8> rgb;
        s32 w = 0, h = 0;
        EXPECT_TRUE(HostWindowReadBack(&rgb, &w, &h));
        EXPECT_EQ(w, c.w) << int(c.wide);
        EXPECT_EQ(h, c.h) << int(c.wide);
        // With the whole window as the rectangle there is no outside, so only the lit count
        // decides.
        const s32 all[4] = {0, 0, w, h};
        ExpectBars(rgb, w, h, all);
        HostWindowClose(nullptr);
    }
    SCHostSetAspectRatio(0);
}

TEST_F(PresenterTest, BlackWhileBlanked) {
    // The blanking needs no undoing here, since ShownImage::Show switches it off again.
    VISetBlack(true);
    VIHostStepField();
    s32 w, h;
    std::vector<u8> out = ReadBack(&w, &h);
    for (u8 b : out)
        ASSERT_EQ(b, 0);
}

TEST_F(PresenterTest, HeadlessFieldStepsNeverStartSdl) {
    HostWindowClose(nullptr);
    // SDL_WasInit(0) returns the mask of all started subsystems, so 0 means that closing the
    // window left none running.
    EXPECT_EQ(SDL_WasInit(0), 0u);
    for (int i = 0; i < 3; i++)
        VIHostStepField();
    EXPECT_EQ(SDL_WasInit(0), 0u);
}

TEST(WindowOpen, NoUsableVideoDeviceGivesSdlsReason) {
    setenv("SDL_VIDEODRIVER", "bogus", 1);
    std::string why;
    EXPECT_FALSE(HostWindowOpen(HostWindowOptions(), &why));
    EXPECT_NE(why.find("bogus not available"), std::string::npos) << why;
    EXPECT_FALSE(HostWindowIsOpen());
    EXPECT_EQ(SDL_WasInit(0), 0u);
    // The environment belongs to the whole process, so the bogus driver must be replaced before
    // other tests run.
    UseTestDrivers();
}

} // namespace
