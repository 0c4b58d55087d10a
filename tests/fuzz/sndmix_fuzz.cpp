// The main-CPU mixer's readers of outside data, one target each:
//   FUZZ_SNDMIX_XA      the XA decoder over any bytes and request sizes;
//   FUZZ_SNDMIX_MT      the MT decoder, both versions, with a state hand-over
//                       to a second feed;
//   FUZZ_SNDMIX_STRETCH the time stretch over any splice map and ratio;
//   FUZZ_SNDMIX_STREAM  a stream file through the service, the packet player,
//                       the unpackers and the mixer, pumped.
// sndmix_fuzz_seeds OUTDIR writes seeds made by our writers.
#include "sndcoda.h"
#include "sndmix.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#if defined(FUZZ_SNDMIX_STREAM)
#include "AllocManager/AllocManager.h"
#include "DS.h"
#include "Sound.h"
#include "System.h"
#include "ai.h"
#include "ax.h"
#include "sndstrm.h"

StreamFile_t* SndYorpDerefrenceFileDesc(const char*) {
    return nullptr;
}
#endif

namespace {

// An exact-size heap copy: a read past the data is caught.
struct Copy {
    u8* p;
    explicit Copy(const u8* d, size_t n) : p(static_cast<u8*>(std::malloc(n ? n : 1))) {
        std::memcpy(p, d, n);
    }
    ~Copy() { std::free(p); }
};

#if defined(FUZZ_SNDMIX_XA)
int Run(const u8* data, size_t size) {
    if (size < 3) return 0;
    s32 samples = (data[0] << 8 | data[1]) % 4000;
    u8 steps = data[2];
    Copy c(data + 3, size - 3);
    Snd::CZoXABLKDecf dec;
    Snd::XAFSTATE st = {f32(s8(steps)) * 100.0f, 0.0f};
    dec.SetState(&st);
    dec.Feed(c.p, s32(size - 3), samples);
    std::vector<f32> out(4096);
    for (s32 i = 0; i < 100 && dec.Remaining() > 0; i++) {
        f32* p = out.data();
        s32 n = 1 + (steps * (i + 1)) % 300;
        if (dec.Decode(&p, n) > n) std::abort();
    }
    return 0;
}
#elif defined(FUZZ_SNDMIX_MT)
int Run(const u8* data, size_t size) {
    if (size < 4) return 0;
    s32 version = data[0] & 1;
    s32 samples = ((data[1] << 8 | data[2]) % 3000) + 1;
    size_t split = size > 8 ? 4 + (data[3] * (size - 4)) / 256 : size;
    Copy a(data + 4, split - 4), b(data + split, size - split);
    Snd::CMTBLKDecf dec;
    Snd::MTFSTATE st = {0, 0, 1};
    dec.SetState(&st, 0);
    dec.SetCodecVersion(version);
    dec.Feed(a.p, s32(split - 4), samples);
    std::vector<f32> out(4096);
    for (s32 i = 0; i < 50 && dec.Remaining() > 0; i++) {
        f32* p = out.data();
        dec.Decode(&p, 1 + (i * 97) % 500);
    }
    // The hand-over: a second feed continues the prediction, or restarts it.
    dec.GetState(&st);
    st.headerflag = data[0] >> 1 & 1;
    dec.SetState(&st, 0);
    dec.SetCodecVersion(data[0] >> 2 & 1);
    dec.Feed(b.p, s32(size - split), samples);
    for (s32 i = 0; i < 50 && dec.Remaining() > 0; i++) {
        f32* p = out.data();
        dec.Decode(&p, 432);
    }
    return 0;
}
#elif defined(FUZZ_SNDMIX_STRETCH)
struct Source {
    SFILTERHDR hdr;
    s32 next;
};
s32 SourceProcess(void* sv, s32 n, f32*, f32* out, s32) {
    Source* s = static_cast<Source*>(sv);
    for (s32 i = 0; i < n; i++)
        out[i] = f32(s->next++ % 1000);
    return n;
}
int Run(const u8* data, size_t size) {
    if (size < 2) return 0;
    u32 mult = 2048 + u32(data[0]) * 6144 / 255; // ratio 0.5 to 2.0
    Copy map(data + 1, size - 1);
    // Source frames are the map's own count, bounded for time.
    std::vector<u8> m(map.p, map.p + size - 1);
    if (m.size() >= 6) {
        u32 frames = u32(m[2] << 24 | m[3] << 16 | m[4] << 8 | m[5]) % 50000;
        m[2] = u8(frames >> 24), m[3] = u8(frames >> 16), m[4] = u8(frames >> 8), m[5] = u8(frames);
    }
    Copy bounded(m.data(), m.size());
    TIMESTRETCHSTATE ts = {};
    if (!SFILTER_timestretchinit(&ts, bounded.p, u32(m.size()), -1)) return 0;
    SFILTER_timestretchsetratio(&ts, mult);
    ts.slicelimit = 1 << 30; // the test's buffer holds any pull
    Source src = {};
    src.hdr.process = SourceProcess;
    ts.hdr.upstream = &src.hdr;
    std::vector<f32> in(1 << 17), out(1024);
    s64 produced = 0;
    for (s32 pass = 0; pass < 5000; pass++) {
        s32 r = SFILTER_timestretch(&ts, 96, in.data(), out.data(), 0);
        if (r != 96) std::abort();
        produced += r;
        if (ts.remaining == 0 && ts.staged == 0) break;
    }
    (void)produced;
    return 0;
}
#elif defined(FUZZ_SNDMIX_STREAM)
class Heap : public Zo::Allocator::ICoreAllocator {
  public:
    void* Alloc(u32 size, const char* name, u32 flags) override { return Alloc(size, name, flags, 16, 0); }
    void* Alloc(u32 size, const char*, u32, u32 align, u32) override {
        return std::aligned_alloc(align < 16 ? 16 : align, (size + 15 + align) & ~size_t(15));
    }
    void Free(void* p, u32) override { std::free(p); }
};

// Kept for the process's life (never destroyed at exit: the stream's
// records hold blocks of the engine's heaps).
std::vector<u8>& s_Heap = *new std::vector<u8>(2u << 20);
std::vector<u64>& s_Memory = *new std::vector<u64>;
s32 s_Stream = -1;

void Start() {
    if (s_Stream >= 0) return;
    static Heap* heap = new Heap;
    using Zo::KQ::AllocManagerC;
    AllocManagerC::GetInstance()->Init(heap, AllocManagerC::kCoreAllocatorGeneral, heap,
                                       AllocManagerC::kCoreAllocatorGeneral);
    OSInit();
    DSInit();
    SysInitParms_t sys = {1, 0, 1, 0, {0}};
    SysInit(&sys);
    StreamInit();
    SNDSYS_linkmaincpumixer();
    Snd::System::SetOutputMode(Snd::OUTPUT_STEREO);
    SNDSYSOPTS o;
    SNDSYS_getopts(&o);
    o.set.rendermodecount = 2;
    o.set.rendermodes[0] = 0x220;
    o.set.rendermodes[1] = 0x24;
    SNDPLATFORM_ModeSetUp(&o, Snd::OUTPUT_STEREO);
    SNDSYS_setopts(&o);
    if (SNDSYSI_init(s_Heap.data(), u32(s_Heap.size()), 0) != 0) std::abort();
    s_Memory.assign(size_t(SNDSTRM_overhead(4, 16) + 131072) / 8, 0);
    SNDPLAYOPTS po;
    SNDplaysetdef(&po);
    s_Stream = SNDSTRM_create(&po, 4, 16, s_Memory.data(), s32(s_Memory.size() * 8));
    if (s_Stream < 0) std::abort();
}

int Run(const u8* data, size_t size) {
    Start();
    if (size > 200000) return 0;
    Copy c(data, size);
    SNDSTREAMCHANNEL* ch = SNDSTRMI_channel(s_Stream);
    s32 req = STREAM_queuemem(ch->cs, c.p, s32(size), SNDSTRM_SCEL);
    if (req != 0) SNDSTRM_queuerequestid(s_Stream, 0, req);
    for (s32 f = 0; f < 150; f++) {
        SNDSYS_service();
        AXHostPump(1);
    }
    SNDSTREAMSTATUS st;
    SNDSTRM_status(s_Stream, &st);
    SNDSTRM_purge(s_Stream);
    AXHostPump(1);
    return 0;
}
#endif

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
    return Run(data, size);
}
