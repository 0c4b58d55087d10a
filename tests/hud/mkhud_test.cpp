// mkhud's pictures load as the game loads them, and the sample tracks'
// map frames hold their reference lines; mkdisc refuses a broken frame.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "Maths.h"
#include "Mem.h"
#include "TMRender.h"
#include "Tex.h"
#include "Vector.h"
#include "gcmphost.h"
#include "mkdischud.h"
#include "mkhud.h"

namespace {

// The result sits in a function static, so both initialisers run once per process however many
// tests ask. TexInit is skipped when GCmpHostInit fails, and later calls repeat the first answer.
bool Ready() {
    static const bool ok = GCmpHostInit() && TexInit(MEM_HEAP_HI, 1, 1) == 0;
    return ok;
}

// A resource through relocation and the texture library, as the HUD loads it.
void Loads(const mkhud::Bytes& res, u32 w, u32 h, const std::string& what) {
    // The load works on a writable copy, so the resource passed in stays as it was built.
    std::vector<u8> block(res);
    auto* hdr = reinterpret_cast<TexMatTypeHdr_t*>(block.data());
    TexMipmapRelocate(hdr, u32(block.size()));
    TMTexLib_t lib;
    std::memset(&lib, 0, sizeof(lib));
    TMTexLibLoad(&lib, hdr, u32(block.size()));
    // An ASSERT in a helper leaves just this helper: the calling test goes on with its next
    // picture. Here it also keeps pTextures[0] from being read in an empty library.
    ASSERT_EQ(lib.nTextures, 1) << what;
    EXPECT_EQ(lib.pTextures[0].uWidth, w) << what;
    EXPECT_EQ(lib.pTextures[0].uHeight, h) << what;
    // The unload comes while block is still alive, because the loaded library was built from a
    // header inside it.
    TMTexLibUnload(&lib);
}

// The sample game database and its track files, read together because the map frames need both.
struct Data {
    vdbtool::Database game;
    std::vector<mkdisc::Bytes> tracks;
};
// Reads the sample data on first use and shares it with the later tests, which must copy it before
// changing it. The lambda uses EXPECT because ASSERT needs a function that returns void; a failed
// read is therefore reported once, by the test that happened to ask first.
const Data& Sample() {
    static Data d = [] {
        Data out;
        std::vector<vdbtool::Database> modes;
        std::string err;
        EXPECT_TRUE(mkdisc::ReadData(DATA_DIR, &out.game, &modes, &err)) << err;
        EXPECT_TRUE(mkdisc::ReadTracks(DATA_DIR, &out.tracks, &err)) << err;
        return out;
    }();
    return d;
}

TEST(Mkhud, EveryPictureLoadsThroughTheTextureLibrary) {
    ASSERT_TRUE(Ready());
    // AddHud runs the whole sample set first; the blocks after it build the three picture families
    // one by one, so that their bytes can be loaded back.
    mkdisc::Disc disc;
    std::string err;
    ASSERT_TRUE(mkdisc::AddHud(DATA_DIR, "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
                               Sample().game, Sample().tracks, &disc, &err))
        << err;
    std::vector<mkhud::Bytes> pics;
    mkhud::Font font;
    ASSERT_TRUE(font.Open("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf", &err)) << err;
    std::vector<mkhud::Driver> drivers(mkhud::kDrivers, mkhud::Driver{"AB", 0x3060c0});
    // Each size replaces the list in pics, which is why the count is again 24 and not a running
    // total.
    for (u32 size : {128u, 64u, 32u}) {
        ASSERT_TRUE(mkhud::DriverPictures(drivers, size, font, &pics, &err)) << err;
        ASSERT_EQ(pics.size(), 24u);
        for (size_t i = 0; i < pics.size(); i++)
            Loads(pics[i], size, size, "driver " + std::to_string(i));
    }
    ASSERT_TRUE(mkhud::DriverAds(drivers, font, &pics, &err)) << err;
    ASSERT_EQ(pics.size(), 96u);
    Loads(pics[95], 128, 64, "ad 95");
    // One description line gives one picture of its own size, yet the list has 107 entries, one
    // for each id from 0 to 106. Id 0 has no line here and must still load, as a 4 x 4 picture.
    ASSERT_TRUE(mkhud::HudTextures("1 96x64 label ffffffff 000000ff \"1st\"\n", font, &pics, &err)) << err;
    ASSERT_EQ(pics.size(), 107u);
    Loads(pics[1], 96, 64, "hud 1");
    Loads(pics[0], 4, 4, "hud 0");
}

// The sample pictures fit the layout that draws them: an effect icon over a
// car, up to 1.5 times its size, centred on a point the HUD keeps 5 % in
// from a view's sides and 15 % below its top, stays inside a four-player
// quarter (304 x 228); the "LAP" label, drawn 10 pixels left of the lap
// picture, ends before the middle of it, where the numeral stands.
TEST(Mkhud, SamplePicturesFitTheirLayout) {
    ASSERT_TRUE(Ready());
    std::string err;
    std::ifstream in(std::string(DATA_DIR) + "/hud/hud.txt");
    ASSERT_TRUE(in) << "no hud.txt";
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    mkhud::Font font;
    ASSERT_TRUE(font.Open("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf", &err)) << err;
    std::vector<mkhud::Bytes> pics;
    ASSERT_TRUE(mkhud::HudTextures(text, font, &pics, &err)) << err;
    // Loads a picture the way Loads does but hands its size back. If the library comes out empty
    // the ASSERT leaves the lambda early and the caller's sizes stay 0.
    auto size = [&](u32 id, u32* w, u32* h) {
        std::vector<u8> block(pics[id]);
        auto* hdr = reinterpret_cast<TexMatTypeHdr_t*>(block.data());
        TexMipmapRelocate(hdr, u32(block.size()));
        TMTexLib_t lib;
        std::memset(&lib, 0, sizeof(lib));
        TMTexLibLoad(&lib, hdr, u32(block.size()));
        ASSERT_EQ(lib.nTextures, 1) << id;
        *w = lib.pTextures[0].uWidth;
        *h = lib.pTextures[0].uHeight;
        TMTexLibUnload(&lib);
    };
    for (u32 id = 23; id <= 28; id++) {
        u32 w = 0, h = 0;
        size(id, &w, &h);
        // The limit is 0.05 * 304 = 15.2 pixels to either side: an icon 20 wide reaches 15 and
        // fits, one 24 wide reaches 18 and does not.
        EXPECT_LE(1.5f * f32(w) / 2, 0.05f * 304) << id;
        // The height has 0.15 * 228 = 34.2 pixels: 20 high grows to 30 and fits, 24 high grows to
        // 36 and does not.
        EXPECT_LE(1.5f * f32(h), 0.15f * 228) << id;
    }
    u32 labelW = 0, labelH = 0;
    size(104, &labelW, &labelH);
    for (u32 id = 59; id <= 61; id++) {
        u32 w = 0, h = 0;
        size(id, &w, &h);
        // Both sides are signed, so a label narrower than 10 pixels gives a negative end instead
        // of wrapping round. A label 40 wide ends at 30 and needs a lap picture at least 60 wide.
        EXPECT_LE(s32(labelW) - 10, s32(w / 2)) << id;
    }
}

// Each row breaks one rule of the description format and names a fragment that the error must
// contain, so a refusal for another reason fails the test. The first row uses 107, the first id
// past the last picture.
TEST(Mkhud, DescriptionErrorsNameTheirLine) {
    mkhud::Font font;
    std::string err;
    ASSERT_TRUE(font.Open("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf", &err));
    struct Row {
        const char* text;
        const char* why;
    } rows[] = {{"107 4x4 fill ffffffff 00000000 \"\"", "id 107"},
                {"1 5x4 fill ffffffff 00000000 \"\"", "multiples of 4"},
                {"1 4x4 fill ffffffff 00000000 \"\"\n1 4x4 fill ffffffff 00000000 \"\"", "twice"},
                {"1 4x4 blob ffffffff 00000000 \"\"", "style"},
                {"1 4x4 fill fffff 00000000 \"\"", "RRGGBBAA"},
                {"1 4x4 fill ffffffff 00000000 \"x", "unclosed"},
                {"1 99999x4 fill ffffffff 00000000 \"\"", "1024"}};
    std::vector<mkhud::Bytes> out;
    for (const Row& r : rows) {
        EXPECT_FALSE(mkhud::HudTextures(r.text, font, &out, &err)) << r.text;
        EXPECT_NE(err.find(r.why), std::string::npos) << err;
    }
    // A font file that cannot be opened is reported through the return value as well.
    EXPECT_FALSE(font.Open("/nonexistent.ttf", &err));
}

TEST(Mkhud, SampleTrackLinesLieInsideTheTurnedMap) {
    MathInit();
    std::vector<mkdisc::TrackFrame> frames;
    std::string err;
    ASSERT_TRUE(mkdisc::TrackMapFrames(Sample().game, Sample().tracks, &frames, &err)) << err;
    ASSERT_EQ(frames.size(), 12u);
    bool turned = false;
    for (const mkdisc::TrackFrame& t : frames) {
        // Notes whether some track has a quarter turn. In the angle units below, 90 degrees is
        // 16777216 / 4 = 4194304.
        turned |= t.frame.rot == 90;
        // The HUD's transform: extents to the 160-pixel map, then Vec2Rotate.
        const s32 angle = s32(16777216.0f * f32(t.frame.rot) / 360.0f);
        for (const mkhud::Point& p : t.line) {
            // The frame's edges become -80 and 80, with the map's centre at 0. With ulx = -100 and
            // brx = 300, a point at x = 100 gives 200 / 400 * 160 - 80 = 0. The line's y is
            // negated before it is compared with the frame.
            const Vec2_t uv = {(p.x - f32(t.frame.ulx)) / f32(t.frame.brx - t.frame.ulx) * 160 - 80,
                               (-p.y - f32(t.frame.uly)) / f32(t.frame.bry - t.frame.uly) * 160 - 80};
            Vec2_t r;
            Vec2Rotate(&r, &uv, angle);
            EXPECT_TRUE(r.vx >= -80 && r.vx <= 80 && r.vy >= -80 && r.vy <= 80) << "track " << t.id;
        }
    }
    // Without a turned track in the samples the rotation above would go untested, so its absence
    // is a failure.
    EXPECT_TRUE(turned);
}

TEST(Mkhud, MkdiscRefusesABrokenFrame) {
    struct Row {
        u32 col;
        s32 value;
        const char* why;
    } rows[] = {{mkdisc::Code("XRBT"), -655, "degenerate"},
                {mkdisc::Code("YRBT"), 0, "leaves the map"},
                {mkdisc::Code("XRLT"), 0, "leaves the map"}};
    for (const Row& r : rows) {
        // A fresh copy for each row keeps one row's damage out of the next and out of the shared
        // sample.
        vdbtool::Database game = Sample().game;
        for (vdbtool::Table& t : game.tables)
            if (t.ref == mkdisc::Code("KCRT")) {
                const int c = mkdisc::ColumnIndex(t, r.col);
                ASSERT_GE(c, 0);
                // Damages the first filled slot and stops there; one bad track must be enough to
                // refuse the whole set.
                for (auto& slot : t.slots)
                    if (!slot.values.empty()) {
                        // The cell stores unsigned bits, so a negative value goes in as its two's
                        // complement: -655 becomes 4294966641.
                        slot.values[size_t(c)].num = u32(r.value);
                        break;
                    }
            }
        std::vector<mkdisc::TrackFrame> frames;
        std::string err;
        EXPECT_FALSE(mkdisc::TrackMapFrames(game, Sample().tracks, &frames, &err)) << r.why;
        EXPECT_NE(err.find(r.why), std::string::npos) << err;
        // The message must name both the particular fault and the rule it belongs to.
        EXPECT_NE(err.find("map rule"), std::string::npos) << err;
    }
}

} // namespace
