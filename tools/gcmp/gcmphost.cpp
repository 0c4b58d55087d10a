#include "gcmphost.h"

#include "AllocManager/AllocManager.h"
#include "GCmp.h"
#include "GeneralPlusSOAAllocator/GenSOAAlloc.h"
#include "KWMalloc/ZoGeneralAllocator.h"

bool GCmpHostInit(void) {
    using Zo::KQ::AllocManagerC;
    static Zo::KQ::GenSOAAlloc s_Heap;
    static bool s_bInstalled = false;
    if (!s_bInstalled) {
        // A general allocator that takes its core from the system as it grows.
        static Zo::Allocator::GeneralAllocator s_General;
        s_General.SetOption(Zo::Allocator::GeneralAllocator::kOptionEnableSystemAlloc, 1);
        s_Heap.SetGeneralAllocator(&s_General, false, nullptr, nullptr);
        AllocManagerC::GetInstance()->Init(&s_Heap, AllocManagerC::kGenSOAAlloc, &s_Heap,
                                           AllocManagerC::kGenSOAAlloc);
        s_bInstalled = true;
    }
    if (!GCmpIsActive() && GCmpInit(0) != 0) return false;
    return true;
}

namespace {

// The chunk header and the longest item, a 127-byte literal run, fit in one.
constexpr u32 kLzmMinChunk = 5 + 1 + 127 + 1;

// Bits most significant first; the chunk counts from the stream's start.
struct LzmBitWriter {
    std::vector<u8> out;
    u64 bits = 0;
    u64 chunkBits = 0; // 0: unchunked
    void Put(u32 value, u32 n) {
        for (u32 i = n; i-- > 0; bits++) {
            if (bits % 8 == 0) out.push_back(0);
            if ((value >> i) & 1) out.back() |= u8(0x80 >> (bits % 8));
        }
    }
    u64 Left() const { return chunkBits - bits % chunkBits; }
    // Room for an item of n bits: the reader takes an item at most up to the
    // chunk's end and skips a rest below 8 bits, so the rest is filled with
    // empty literal runs and the padding the reader skips.
    void Fit(u64 n) {
        if (!chunkBits || n <= Left()) return;
        u64 left = Left();
        for (; left >= 8; left -= 8)
            Put(0x80, 8);
        bits += left;
        out.resize(size_t((bits + 7) / 8), 0);
    }
    void Ended() {
        if (chunkBits && Left() < 8) {
            bits += Left();
            out.resize(size_t((bits + 7) / 8), 0);
        }
    }
};

} // namespace

std::vector<u8> GCmpHostLzmToBits(const u8* p, u32 size, u32 chunkBytes) {
    LzmBitWriter w;
    const bool chunked = chunkBytes != 0;
    if (size == 0 || p[0] != 0 || (chunked && chunkBytes < kLzmMinChunk)) return {};
    w.Put(chunked ? 3 : 2, 8);
    if (chunked) {
        w.Put(chunkBytes, 32);
        w.chunkBits = u64(chunkBytes) * 8;
    }
    u32 produced = 0;
    for (u32 at = 1; at < size;) {
        const u32 c = p[at++];
        if (c == 0) {
            w.Fit(9);
            w.Put(0, 9); // a match flag, seven zeros and the bit read after them
            return w.out;
        }
        if (c & 0x80) {
            const u32 run = c & 0x7F;
            if (size - at < run) return {};
            w.Fit(8 + 8 * u64(run));
            w.Put(c, 8);
            for (u32 i = 0; i < run; i++)
                w.Put(p[at++], 8);
            produced += run;
            w.Ended();
            continue;
        }
        if (size - at < 2 || c < 3) return {};
        const u32 dist = p[at] | u32(p[at + 1]) << 8;
        at += 2;
        // The length as zeros, a 1 and as many more bits: 3, then 4-5, 6-9, ...
        u32 zeros = 0;
        while (c > (2u << zeros) + 1)
            zeros++;
        // The distance in a truncated binary code over what is produced.
        u32 b = 1;
        while (b < 16 && (produced >> b))
            b++;
        const s64 u = (s64(1) << b) - (s64(produced < 65536 ? produced : 65536) + 1);
        const u32 distBits = u < 0 ? 16 : dist < u ? b - 1 : b;
        w.Fit(1 + 2 * zeros + 1 + distBits);
        w.Put(0, 1);
        w.Put(1, zeros + 1);
        if (zeros) w.Put(c - (1u << zeros) - 2, zeros);
        w.Put(u < 0 || dist < u ? dist : u32(dist + u), distBits);
        produced += c;
        w.Ended();
    }
    return {};
}
