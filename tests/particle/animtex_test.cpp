// Animated textures: frame corners, the object table, binding, and the
// descriptions and resources that are refused.
#include "BigEndian.h"
#include "Resource.h"
#include "support.h"
#include "terflib.h"

#include <cstring>
#include <vector>

namespace {

// Runs the animated-texture library on blocks built in memory, each a description followed by its
// image, with a new table of four entries for each test. A block is added, then checked through
// the returned object and the shared gLibState. Adding rewrites the description in place, so
// blocks made through AddNew are kept in the fixture until TearDown has shut the library down.
// Tests that expect a refusal also check that numNodes has not moved.
class AnimTexTest : public testing::Test {
  protected:
    void SetUp() override {
        // The 4 is the table's capacity: AFullTableAddsNothing fills it with four objects and
        // expects the fifth to be refused.
        AnimTexInitParms p = {4, 0, 0};
        AnimTexLibInit(&p);
        // A fatal failure here makes gtest skip the test body, so no test runs against a library
        // that did not start.
        ASSERT_TRUE(gLibState.isInit);
    }
    void TearDown() override { AnimTexLibShutdown(); }

    // Takes a non-const block because adding marks the description relocated and rewrites its
    // image offset. The zeroed ext is dropped on return; a test that needs ext.pTextureHdr calls
    // AnimTexObjAddExtern itself.
    AnimTexObj_t* Add(mktex::Bytes& block) {
        AnimExternRes ext = {};
        return AnimTexObjAddExtern(reinterpret_cast<AnimTexParms*>(block.data()), u32(block.size()), &ext, 0);
    }
    // Blocks stay alive as long as the test: the objects copy their texels, but
    // the relocated description is the caller's.
    AnimTexObj_t* AddNew(const std::string& name, u16 rows, u16 cols, u16 frames, bool animated,
                         const mktex::Bytes& image) {
        // Growing the outer vector moves the blocks but keeps their heap buffers, so descriptions
        // added earlier stay at their addresses. References to elements of blocks may dangle after
        // this line.
        blocks.push_back(AnimTexBlock(name, rows, cols, frames, animated, image));
        return Add(blocks.back());
    }
    std::vector<mktex::Bytes> blocks;
};

struct UVCase {
    const char* what;
    u16 rows, cols, frames;
    bool animated;
    u32 time, offset, rate;
    f32 left, top, right, bottom;
};

TEST_F(AnimTexTest, FrameCornersFollowTimeOffsetAndRate) {
    // An animated sheet shows the offset plus the whole steps in time / rate: 35 / 10 gives frame
    // 3, and 85 / 10 gives 8, which wraps to 0 of 8 frames. Rate 0 leaves the offset alone, here
    // 6.
    const UVCase cases[] = {
        {"time 0 is the first cell", 2, 4, 8, true, 0, 0, 10, 0.0f, 0.0f, 0.25f, 0.5f},
        {"time 35 is frame 3", 2, 4, 8, true, 35, 0, 10, 0.75f, 0.0f, 1.0f, 0.5f},
        {"time 85 wraps to frame 0", 2, 4, 8, true, 85, 0, 10, 0.0f, 0.0f, 0.25f, 0.5f},
        {"offset 7 at time 10 is frame 8, row 2 wraps to 0", 2, 4, 8, true, 10, 7, 10, 0.0f, 0.0f, 0.25f,
         0.5f},
        {"rate 0 shows the offset", 2, 4, 8, true, 1000, 6, 0, 0.5f, 0.5f, 0.75f, 1.0f},
        {"not animated: offset 5 always", 2, 4, 8, false, 12345, 5, 10, 0.25f, 0.5f, 0.5f, 1.0f},
        {"one frame covers the texture", 2, 4, 1, true, 35, 3, 10, 0.0f, 0.0f, 1.0f, 1.0f},
    };
    const mktex::Bytes image = Raw1Image(8, 8, 5);
    for (const UVCase& c : cases) {
        SCOPED_TRACE(c.what);
        AnimTexObj_t* obj = AddNew("sheet", c.rows, c.cols, c.frames, c.animated, image);
        ASSERT_NE(obj, nullptr);
        Vec2_t uv[4];
        AnimTexGenUVsWithOffset(obj, c.time, c.offset, c.rate, uv);
        // The corners run clockwise from the top left: top left, top right, bottom right, bottom
        // left.
        EXPECT_FLOAT_EQ(uv[0].vx, c.left);
        EXPECT_FLOAT_EQ(uv[0].vy, c.top);
        EXPECT_FLOAT_EQ(uv[1].vx, c.right);
        EXPECT_FLOAT_EQ(uv[1].vy, c.top);
        EXPECT_FLOAT_EQ(uv[2].vx, c.right);
        EXPECT_FLOAT_EQ(uv[2].vy, c.bottom);
        EXPECT_FLOAT_EQ(uv[3].vx, c.left);
        EXPECT_FLOAT_EQ(uv[3].vy, c.bottom);
        // There are seven cases and four table entries, so each object has to go before the next
        // case.
        AnimTexObjDelete(obj);
    }
    EXPECT_EQ(gLibState.numNodes, 0);
}

TEST_F(AnimTexTest, AddFillsTheObjectAndRelocatesTheDescription) {
    blocks.push_back(AnimTexBlock("smoke", 2, 4, 8, true, Raw1Image(8, 4, 5)));
    // This reference holds only until AddNew is called below, which pushes onto blocks. parms
    // stays usable, as it points into the block's own buffer.
    mktex::Bytes& b = blocks.back();
    auto* parms = reinterpret_cast<AnimTexParms*>(b.data());
    AnimExternRes ext = {};
    AnimTexObj_t* obj = AnimTexObjAddExtern(parms, u32(b.size()), &ext, 0);
    ASSERT_NE(obj, nullptr);
    EXPECT_STREQ(obj->name, "smoke");
    EXPECT_EQ(parms->relocated, 1);
    // The image follows the 44-byte description. Once relocated, the field at 40 holds a distance
    // from itself, and 40 + 4 = 44.
    EXPECT_EQ(ext.pTextureHdr, reinterpret_cast<TexTypeHdr_t*>(b.data() + 44));
    EXPECT_EQ(s32(parms->pTexture.Raw()), 4); // from its own field at 40
    // offsetU and offsetV are the size of one cell, 1/4 by 1/2, and initUV[2] is the bottom right
    // corner of frame 0.
    EXPECT_FLOAT_EQ(obj->offsetU, 0.25f);
    EXPECT_FLOAT_EQ(obj->offsetV, 0.5f);
    EXPECT_FLOAT_EQ(obj->initUV[2].vx, 0.25f);
    EXPECT_FLOAT_EQ(obj->initUV[2].vy, 0.5f);
    EXPECT_EQ(obj->isBound, 1);
    // The per-frame table of an animated object.
    ASSERT_NE(obj->LLTexBindInfo.pFrames, nullptr);
    // Frame 5 of four columns is row 1, column 1, so its top left is (0.25, 0.5).
    EXPECT_FLOAT_EQ(obj->LLTexBindInfo.pFrames[5].topLeft.vx, 0.25f);
    EXPECT_FLOAT_EQ(obj->LLTexBindInfo.pFrames[5].topLeft.vy, 0.5f);
    EXPECT_FLOAT_EQ(obj->LLTexBindInfo.pFrames[5].bottomRight.vx, 0.5f);
    EXPECT_FLOAT_EQ(obj->LLTexBindInfo.pFrames[5].bottomRight.vy, 1.0f);
    EXPECT_EQ(AnimTexGetByName("smoke"), obj);
    // A prefix of a stored name must not match.
    EXPECT_EQ(AnimTexGetByName("smok"), nullptr);

    // Added again from the relocated description: checked and accepted again.
    AnimTexObj_t* again = AnimTexObjAddExtern(parms, u32(b.size()), &ext, 0);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(ext.pTextureHdr, reinterpret_cast<TexTypeHdr_t*>(b.data() + 44));

    // Not animated: no table.
    AnimTexObj_t* still = AddNew("still", 2, 2, 4, false, Raw1Image(8, 8, 5));
    ASSERT_NE(still, nullptr);
    EXPECT_EQ(still->LLTexBindInfo.pFrames, nullptr);
}

TEST_F(AnimTexTest, DeletingTheFirstOfThreeMovesTheThirdIntoItsEntry) {
    const mktex::Bytes image = Raw1Image(8, 8, 5);
    AnimTexObj_t* a = AddNew("a", 1, 1, 1, false, image);
    AnimTexObj_t* b = AddNew("b", 1, 1, 1, false, image);
    AnimTexObj_t* c = AddNew("c", 1, 1, 1, false, image);
    ASSERT_TRUE(a && b && c);
    // The gap is filled with the last entry, so neither the order of pTexArray nor an index into
    // it survives a delete.
    AnimTexObjDelete(a);
    EXPECT_EQ(gLibState.numNodes, 2);
    EXPECT_EQ(gLibState.pTexArray[0], c);
    EXPECT_EQ(gLibState.pTexArray[1], b);
    EXPECT_EQ(AnimTexGetByName("a"), nullptr);
    EXPECT_EQ(AnimTexGetByName("c"), c);
}

TEST_F(AnimTexTest, BindingUsesThePaletteSizeOfTheFormatClampedWithoutMipmaps) {
    // entries is the palette size expected from the format alone: 16 for format 8 and 256 for
    // format 9. Format 5 has no palette, so its palette fields are not looked at.
    struct Case {
        u16 format, palFormat;
        bool indexed;
        u16 entries;
    } cases[] = {{8, 2, true, 16}, {9, 1, true, 256}, {5, 3, false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        AnimTexObj_t* obj = AddNew("t", 1, 1, 1, false, Raw1Image(8, 8, c.format, c.palFormat));
        ASSERT_NE(obj, nullptr);
        const LLTexBindParm& b = obj->LLTexBindInfo;
        EXPECT_EQ(b.texObj.isIndexed, c.indexed ? 1 : 0);
        EXPECT_EQ(b.texObj.format, c.format);
        EXPECT_EQ(b.texObj.width, 8);
        EXPECT_EQ(b.texObj.wrapS, GX_CLAMP);
        EXPECT_EQ(b.texObj.wrapT, GX_CLAMP);
        EXPECT_EQ(b.texObj.mipmap, 0);
        // The binding must point at the object's own copy of the texels, not into the caller's
        // block.
        EXPECT_EQ(b.texObj.image, obj->texture.pTexData);
        if (c.indexed) {
            EXPECT_EQ(b.texObj.tlut, u32(GX_TLUT0));
            EXPECT_EQ(b.tlutObj.numEntries, c.entries);
            EXPECT_EQ(b.tlutObj.format, c.palFormat);
            EXPECT_EQ(b.tlutObj.data, obj->texture.pPaletteData);
        }
        AnimTexObjDelete(obj);
    }
}

TEST_F(AnimTexTest, RefusedDescriptionsAddNothing) {
    const mktex::Bytes good = AnimTexBlock("bad", 2, 2, 4, true, Raw1Image(8, 8, 5));
    // Each case writes bytes over a good block at offset at, or passes only the first cut bytes as
    // its size. A cut of 0 means the full size.
    struct Case {
        const char* what;
        u32 at;
        std::vector<u8> bytes;
        size_t cut;
    } cases[] = {
        {"zero rows", 36, {0, 0}, 0},
        {"zero columns", 38, {0, 0}, 0},
        {"image past the end", 40, {0, 0, 0x10, 0}, 0},
        {"image inside the description", 40, {0, 0, 0, 8}, 0},
        {"negative image offset", 40, {0xFF, 0xFF, 0xFF, 0xF0}, 0},
        {"relocated mark with a distance past the end", 32, {1, 1}, 0},
        {"description cut short", 0, {}, 30},
        {"image cut short", 0, {}, 50},
        {"image damaged", 44, {'X'}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a new copy, so damage from one case cannot carry over into the
        // next.
        mktex::Bytes b = good;
        std::copy(c.bytes.begin(), c.bytes.end(), b.begin() + c.at);
        // This distance depends on the block's size, so it cannot stand in the table. Counted from
        // the field at 40, it lands 40 bytes past the end.
        if (c.what == std::string("relocated mark with a distance past the end"))
            BEPut32(&b[40], u32(b.size()));
        const u32 size = c.cut ? u32(c.cut) : u32(b.size());
        AnimExternRes ext = {};
        EXPECT_EQ(AnimTexObjAddExtern(reinterpret_cast<AnimTexParms*>(b.data()), size, &ext, 0), nullptr);
        EXPECT_EQ(gLibState.numNodes, 0);
    }
}

TEST_F(AnimTexTest, AnImageLargerThanItsTexelsIsRefusedBeforeAnythingIsMade) {
    mktex::Raw1 r;
    // The header claims 4096 x 4096 pixels while the only frame carries 16 bytes.
    r.width = r.height = 4096;
    r.format = 6;
    r.frames.push_back(mktex::Frame{mktex::Bytes(16, 1), {}});
    blocks.push_back(AnimTexBlock("huge", 1, 1, 1, false, mktex::BuildRaw1(r)));
    EXPECT_EQ(Add(blocks.back()), nullptr);
    EXPECT_EQ(gLibState.numNodes, 0);
}

TEST_F(AnimTexTest, AFullTableAddsNothing) {
    const mktex::Bytes image = Raw1Image(8, 8, 5);
    for (int i = 0; i < 4; i++)
        ASSERT_NE(AddNew("n" + std::to_string(i), 1, 1, 1, false, image), nullptr);
    EXPECT_EQ(AddNew("fifth", 1, 1, 1, false, image), nullptr);
    EXPECT_EQ(gLibState.numNodes, 4);
}

TEST_F(AnimTexTest, AResourceIsLoadedCheckedAgainstItsSizeAndNamed) {
    terf::Entry good, bad;
    std::string why;
    ASSERT_TRUE(
        terf::MakeEntry("good", AnimTexBlock("fire", 2, 2, 4, true, Raw1Image(8, 8, 5)), 0, &good, &why));
    mktex::Bytes cut = AnimTexBlock("cut", 2, 2, 4, true, Raw1Image(8, 8, 5));
    cut.resize(60); // the image's chunks run past the resource
    ASSERT_TRUE(terf::MakeEntry("bad", cut, 0, &bad, &why));
    terf::Bytes file;
    ASSERT_TRUE(terf::Build({good, bad}, terf::PackOptions{}, &file, &why)) << why;
    WriteDisc("animtex.dat", file);
    void* res = ResOpenDevice("animtex.dat", 0);
    ASSERT_NE(res, nullptr);
    AnimTexRes r = {res, 0};
    AnimTexObj_t* obj = AnimTexObjAddRes(&r, 1); // unloadRAM is ignored
    ASSERT_NE(obj, nullptr);
    EXPECT_EQ(obj->resId, 0);
    EXPECT_STREQ(obj->name, "fire");
    EXPECT_NE(obj->texture.pTexData, nullptr);
    r.resIndex = 1;
    // The description in this resource is whole, but only 16 bytes of its image are left after the
    // first 44. The load itself can succeed, so the refusal has to release the resource again.
    EXPECT_EQ(AnimTexObjAddRes(&r, 0), nullptr);
    EXPECT_FALSE(ResIsLoaded(res, 1)); // given back
    EXPECT_EQ(gLibState.numNodes, 1);
    AnimTexObjDelete(obj);
    ResClose(res);
}

} // namespace
