// The colour quantizer and the remapper, on small images of big-endian
// A, R, G, B texels.
#include <gtest/gtest.h>

#include <vector>

#include "AllocManager/AllocManager.h"
#include "BigEndian.h"
#include "Mem.h"
#include "createacar/ColorQuant.h"
#include "createacar/CustomCarTex.h"
#include "support.h"
#include "terflib.h"

namespace {

struct Quantized {
    std::vector<u32> palette;
    std::vector<u8> indices;
    s32 K = -1;
};

std::vector<u8> Image(const std::vector<u32>& argb) {
    std::vector<u8> b(argb.size() * 4);
    for (size_t i = 0; i < argb.size(); ++i)
        BEPut32(&b[4 * i], argb[i]);
    return b;
}

// Quantizes and remaps through the inverse table (or by search).
Quantized Quantize(const std::vector<u32>& argb, s32 colours, bool table = true) {
    EXPECT_TRUE(terf::HostHeaps());
    Quantized q;
    std::vector<u8> img = Image(argb);
    const s32 w = s32(argb.size());
    EXPECT_TRUE(WU_histogram(img.data(), w, 1, w * 4));
    WuInverseTable_t* inv = nullptr;
    u32* pal = WU_shutdown(colours, table ? &inv : nullptr, &q.K, 255);
    EXPECT_NE(pal, nullptr);
    if (!pal) return q;
    EXPECT_EQ(wuwuwu, nullptr);
    if (table) {
        EXPECT_EQ(inv->size, WU_INVERSE_TABLE_SIZE);
        EXPECT_EQ(inv->redbits, 6);
    }
    q.palette.assign(pal, pal + colours);
    q.indices.resize(argb.size());
    CRAPI_remap(q.indices.data(), pal, img.data(), u16(colours), u32(w), w, 1, inv);
    MemFree(pal);
    MemFree(inv);
    return q;
}

TEST(Quantizer, FewColoursGiveSmallPalettes) {
    struct Case {
        const char* what;
        std::vector<u32> texels;
        s32 K;
        u32 entry0;
    } cases[] = {
        {"one colour", {0xFF102030, 0xFF102030, 0xFF102030}, 1, 0xFF102030},
        // Two low bits apart: one cell, one entry, the truncated mean.
        {"low bits", {0xFF646434, 0xFF646434, 0x00676737}, 1, 0xFF656535},
    };
    for (const Case& c : cases) {
        const Quantized q = Quantize(c.texels, 8);
        EXPECT_EQ(q.K, c.K) << c.what;
        EXPECT_EQ(q.palette[0], c.entry0) << c.what;
        for (u32 k = 1; k < 8; ++k)
            EXPECT_EQ(q.palette[k], 0u) << c.what;
        for (u8 i : q.indices)
            EXPECT_EQ(i, 0) << c.what;
    }
}

// Two colours far apart: the first cut separates them, then no box can be
// cut again, so the loop stops at K = 2 instead of choosing them forever.
TEST(Quantizer, UncuttableBoxesStopTheCuts) {
    const Quantized q = Quantize({0xFF000000, 0xFFFFFFFF, 0xFF000000, 0xFFFFFFFF}, 16);
    EXPECT_EQ(q.K, 2);
    ASSERT_NE(q.palette[q.indices[0]], q.palette[q.indices[1]]);
    EXPECT_EQ(q.palette[q.indices[0]], 0xFF000000u);
    EXPECT_EQ(q.palette[q.indices[1]], 0xFFFFFFFFu);
}

// Every palette colour looked up in the inverse table lands on an entry of
// the same colour as the nearest-colour search finds.
TEST(Quantizer, TableAndSearchAgreeOnThePalette) {
    ASSERT_TRUE(terf::HostHeaps());
    std::vector<u32> texels;
    for (u32 i = 0; i < 4096; ++i)
        texels.push_back(0xFF000000u | ((i * 37) & 0xFF) << 16 | ((i * 11) & 0xFF) << 8 |
                         ((i * 5 + i / 64) & 0xFF));
    std::vector<u8> src = Image(texels);
    ASSERT_TRUE(WU_histogram(src.data(), s32(texels.size()), 1, s32(texels.size()) * 4));
    WuInverseTable_t* inv = nullptr;
    s32 K = 0;
    u32* pal = WU_shutdown(216, &inv, &K, 255);
    ASSERT_NE(pal, nullptr);
    ASSERT_GT(K, 100);
    std::vector<u32> colours(pal, pal + K);
    std::vector<u8> img = Image(colours), byTable(colours.size());
    CRAPI_remap(byTable.data(), pal, img.data(), 216, u32(K), K, 1, inv);
    for (s32 k = 0; k < K; ++k)
        EXPECT_EQ(pal[byTable[size_t(k)]], pal[CREMAP_findcolour(pal, &colours[size_t(k)], u16(K))]) << k;
    MemFree(pal);
    MemFree(inv);
}

TEST(Quantizer, NearestColourSearch) {
    std::vector<u8> dummy(4);
    CRAPI_remap(dummy.data(), nullptr, dummy.data(), 0, 1, 0, 0, nullptr); // resets the search state
    const u32 pal[4] = {0xFF000000, 0xFF808080, 0xFF808080, 0xFFFFFFFF};
    struct Case {
        u32 colour;
        u16 count;
        u8 index;
    } cases[] = {
        {0xFF7F8081, 4, 1}, // identical entries: the first wins
        {0xFFF0F0F0, 4, 3},
        {0xFF101010, 4, 0},
        {0xFFFFFFFF, 0, 0}, // no entries
    };
    for (const Case& c : cases)
        EXPECT_EQ(CREMAP_findcolour(pal, &c.colour, c.count), c.index) << std::hex << c.colour;
    // Without a table the remap searches: the same answers per texel.
    std::vector<u8> img = Image({0xFF7F8081, 0xFFF0F0F0, 0xFF101010}), out(3);
    CRAPI_remap(out.data(), const_cast<u32*>(pal), img.data(), 4, 3, 3, 1, nullptr);
    EXPECT_EQ(out, (std::vector<u8>{1, 3, 0}));
}

// The high heap, refusing every request after the first `left`.
class RefusingHeap : public Zo::Allocator::ICoreAllocator {
  public:
    RefusingHeap(Zo::Allocator::ICoreAllocator* inner, s32 left) : m_pInner(inner), m_Left(left) {}
    void* Alloc(u32 size, const char* name, u32 flags) override { return Alloc(size, name, flags, 16, 0); }
    void* Alloc(u32 size, const char* name, u32 flags, u32 align, u32 offset) override {
        if (m_Left == 0) {
            ++m_Refused;
            return nullptr;
        }
        --m_Left;
        return m_pInner->Alloc(size, name, flags, align, offset);
    }
    void Free(void* p, u32 size) override { m_pInner->Free(p, size); }
    s32 Refused() const { return m_Refused; }

  private:
    Zo::Allocator::ICoreAllocator* m_pInner;
    s32 m_Left;
    s32 m_Refused = 0;
};

// Each of the quantizer's allocations refused in turn: no palette, the
// 8-bit texture and palette as they were, nothing left allocated; once
// every request is served the conversion writes the texture.
TEST(Quantizer, RefusedAllocationsKeepThe8BitResult) {
    ASSERT_TRUE(terf::HostHeaps());
    using Zo::KQ::AllocManagerC;
    AllocManagerC* m = AllocManagerC::GetInstance();
    Zo::Allocator::ICoreAllocator* hi = m->GetAllocator(AllocManagerC::kHi);
    Zo::Allocator::ICoreAllocator* lo = m->GetAllocator(AllocManagerC::kLo);
    const AllocManagerC::AllocatorTypes hiType = m->GetType(AllocManagerC::kHi);
    const AllocManagerC::AllocatorTypes loType = m->GetType(AllocManagerC::kLo);
    // Frees go to the low heap's allocator, which is the high heap's here.
    ASSERT_EQ(hi, lo);
    bool converted = false;
    for (s32 left = 0; left < 16 && !converted; ++left) {
        TestTex body = Flat32(8, 4, 0xFF204080);
        body.SetTexel32(3, 0xFFF0E0D0);
        TestTex out = Indexed8(8, 4, std::vector<u8>(32, 9), std::vector<u32>(256, 0xFF112233));
        const std::vector<u8> before = out.bytes;
        const u64 inUse = terf::HostHeapInUse();
        RefusingHeap refusing(hi, left);
        m->Init(lo, loType, &refusing, AllocManagerC::kCoreAllocatorGeneral);
        CustomCarTexConvert32to8b(body.Hdr(), out.Hdr(), nullptr);
        m->Init(lo, loType, hi, hiType);
        EXPECT_EQ(wuwuwu, nullptr) << left;
        EXPECT_EQ(terf::HostHeapInUse(), inUse) << left << " requests served";
        if (refusing.Refused() == 0) {
            converted = true;
            EXPECT_NE(out.bytes, before);
            EXPECT_EQ(out.Texel8(0), out.Texel8(1));
            EXPECT_NE(out.Texel8(3), out.Texel8(0));
        } else {
            EXPECT_EQ(out.bytes, before) << left << " requests served";
        }
    }
    EXPECT_TRUE(converted);
}

TEST(Quantizer, NoHistogramGivesNoPalette) {
    ASSERT_TRUE(terf::HostHeaps());
    s32 K = -1;
    EXPECT_EQ(WU_shutdown(216, nullptr, &K, 255), nullptr);
}

} // namespace
