// Engine system, timers and voices: settings, start-up and its failures, the
// heap, the timer service, client tables, utilities, pitch, envelopes and
// voice stealing.
#include "support.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>

namespace {

// Tests here may start the engine or leave it alone, so TearDown stops it only when it is running.
// It also clears the mixer hooks, so a table set by one test does not reach the next.
class EngineTest : public ::testing::Test {
  protected:
    void TearDown() override {
        if (sndgs.initialised) StopEngine();
        SNDSYS_setmixerfns(nullptr);
    }
};

TEST_F(EngineTest, OutputModes) {
    struct Case {
        s32 mode, result;
    };
    for (Case c : {Case{0, 0}, Case{1, 0}, Case{8, 0}, Case{2, -5}, Case{3, -5}}) {
        // Every case starts from 8, so a refused mode such as 2 must leave 8 in place.
        Snd::outputmode = 8;
        EXPECT_EQ(Snd::System::SetOutputMode(c.mode), c.result) << c.mode;
        EXPECT_EQ(Snd::outputmode, c.result == 0 ? c.mode : 8);
    }
}

TEST_F(EngineTest, SettingsFreezeAtStartUp) {
    EngineOptions o;
    o.mixerVoices = 40;
    SNDSYSOPTS opts;
    SNDSYS_getopts(&opts);
    // The two requests are clamped separately: 120 becomes 96 and 40 becomes 32, which together
    // give the 128 in voicecount.
    opts.set.dspvoices = 120;
    opts.set.mixervoices = 40;
    SNDSYS_setopts(&opts);
    SNDSYS_getopts(&opts);
    EXPECT_EQ(opts.set.mixervoices, 32);
    EXPECT_EQ(opts.set.dspvoices, 96);
    EXPECT_EQ(sndgs.voicecount, 128);

    ASSERT_EQ(StartEngine(), 0);
    SNDSYS_getopts(&opts);
    // On a running engine this request is dropped: outputchannels still reads 2.
    opts.set.outputchannels = 4;
    SNDSYS_setopts(&opts);
    SNDSYS_getopts(&opts);
    EXPECT_EQ(opts.set.outputchannels, 2);
    // SetVoices is still accepted after start-up, but the request is only marked pending in
    // gVoicesNext.
    EXPECT_EQ(Snd::System::SetVoices(0, 4), 0);
    EXPECT_TRUE(Snd::gVoicesNext[0].pending);
    SNDSYS_getopts(&opts);
    EXPECT_EQ(opts.set.mixervoices, 8);
}

TEST_F(EngineTest, RestoreReportsPeakUse) {
    EXPECT_EQ(SNDSYS_restore(), SND_ERR_NOTRUNNING);
    ASSERT_EQ(StartEngine(), 0);
    s32 peak = SNDMEM_gethighwater();
    // Half the heap adds 50 to a peak counted in percent. It is freed before the restore, so the
    // result shows the peak and not the current use.
    void* big = SNDMEMI_allocz(sndgs.heap->size / 2);
    ASSERT_NE(big, nullptr);
    SNDMEMI_free(big);
    EXPECT_NEAR(SNDSYS_restore(), peak + 50, 1);
}

TEST_F(EngineTest, HeapFirstFit) {
    std::vector<u8> heap(4096);
    SNDMEMI_init(heap.data(), u32(heap.size()));
    // Sizes round up to 16 bytes: 10 takes 16, so b starts at 16. The 20 takes 32, so c starts at
    // 48 once the freed first block is filled again.
    u8* a = static_cast<u8*>(SNDMEMI_allocz(10));
    u8* b = static_cast<u8*>(SNDMEMI_allocz(20));
    EXPECT_EQ(a, sndgs.heap->database);
    EXPECT_EQ(b, sndgs.heap->database + 16);
    SNDMEMI_free(a);
    EXPECT_EQ(SNDMEMI_allocz(16), a);
    u8* c = static_cast<u8*>(SNDMEMI_allocz(16));
    EXPECT_EQ(c, sndgs.heap->database + 48);
    SNDMEMI_free(heap.data()); // starts no block: ignored
    EXPECT_EQ(SNDMEMI_allocz(8192), nullptr);
    // The heap lives in this test's local vector, so the global pointer must go before the vector
    // does.
    sndgs.heap = nullptr;
}

TEST_F(EngineTest, EveryStartUpAllocationFailureUndoesStartUp) {
    // Heaps from too small to enough: every failure leaves nothing running.
    s32 failures = 0, lastFailure = 0;
    // Small steps of 32 bytes move the point of failure through the start-up allocations one after
    // another.
    for (u32 size = 1024; size <= 96 * 1024; size += 32) {
        EngineOptions o;
        o.heapSize = size;
        // The hooks do nothing, but they bring the mixer into start-up, so the mixeractive check
        // below has something to undo.
        SNDMIXFNS mixer = {};
        mixer.init = [](const SNDMIXINIT*) {};
        mixer.restore = [] {};
        SNDSYS_setmixerfns(&mixer);
        s32 r = StartEngine(o);
        if (r < 0) {
            failures++;
            lastFailure = s32(size);
            EXPECT_FALSE(Snd::System::IsInited()) << size;
            EXPECT_FALSE(AXIsInit()) << size;
            EXPECT_EQ(snddrv.mixeractive, 0) << size;
            continue;
        }
        EXPECT_TRUE(Snd::System::IsInited());
        StopEngine();
        // A size may still fail after a smaller one worked, so the loop stops only once it is more
        // than 4096 bytes past the last failure.
        if (size > u32(lastFailure) + 4096) break;
    }
    EXPECT_GT(failures, 10);
}

TEST_F(EngineTest, TimerServiceRunsExactly100TicksPer111Calls) {
    ASSERT_EQ(StartEngine(), 0);
    // A change of rate restarts the count at 1, as the 120 at the end shows. Clearing lastrate
    // makes the first call such a change.
    sndgs.lastrate = 0;
    SNDSYSI_timerservice(111);
    EXPECT_EQ(sndgs.tick100hz, 1u);
    for (s32 i = 1; i < 111; i++)
        SNDSYSI_timerservice(111);
    EXPECT_EQ(sndgs.tick100hz, 101u);
    for (s32 i = 0; i < 111; i++)
        SNDSYSI_timerservice(111);
    EXPECT_EQ(sndgs.tick100hz, 201u);
    // Years of running: the count and its product stay exact.
    sndgs.servicecalls = 0x2FFFFFFFFull;
    // This is the count that belongs to that many calls: calls * 100 / 111 + 1. Any 111 further
    // calls then add exactly 100.
    sndgs.tick100hz = sndgs.servicecalls * 100 / 111 + 1;
    u64 before = sndgs.tick100hz;
    for (s32 i = 0; i < 111; i++)
        SNDSYSI_timerservice(111);
    EXPECT_EQ(sndgs.tick100hz - before, 100u);
    SNDSYSI_timerservice(120);
    EXPECT_EQ(sndgs.tick100hz, 1u);
}

void ClientA() {}
void ClientB() {}

// The same function may fill several slots, and a removal takes out one of them. Removing a
// function that is not in the table changes nothing.
TEST_F(EngineTest, ClientTablesRefuseWhenFull) {
    ASSERT_EQ(StartEngine(), 0);
    for (s32 i = 0; i < 6; i++)
        EXPECT_EQ(SNDSYS_add100hzclient(ClientA), 0);
    EXPECT_EQ(SNDSYS_add100hzclient(ClientB), SND_ERR_TABLEFULL); // a seventh
    EXPECT_EQ(sndgs.num100hz, 6);
    SNDSYS_remove100hzclient(ClientB);
    EXPECT_EQ(sndgs.num100hz, 6);
    SNDSYS_remove100hzclient(ClientA);
    EXPECT_EQ(sndgs.num100hz, 5);
    for (s32 i = 0; i < 10; i++)
        EXPECT_EQ(iSNDserveraddclient(ClientA), 0);
    EXPECT_EQ(iSNDserveraddclient(ClientB), SND_ERR_TABLEFULL);
}

TEST_F(EngineTest, Utilities) {
    SNDI_randomseed(7);
    for (s32 i = 0; i < 100; i++) {
        EXPECT_EQ(randrange(0), 0);
        s32 r = randrange(70000);
        // 70000 does not fit in 16 bits, and the accepted span for it is -65536 to 65535, not 0 to
        // 69999.
        EXPECT_GE(r, -65536);
        EXPECT_LT(r, 65536);
    }
    // A full circle is 1024 steps, so 256 is a quarter turn and gives the peak.
    EXPECT_EQ(iSNDsin(256), 65535);
    EXPECT_EQ(iSNDsin(512), 0);
    EXPECT_EQ(iSNDsin(768), -65535);
    // Values are big-endian and sign-extended from their own length: FF FE in two bytes is -2, but
    // 00 00 FF FE in four is 65534.
    const u8 b[] = {0xFF, 0xFE, 0x00, 0x00, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(SNDI_getb(b, 2), -2);
    EXPECT_EQ(SNDI_getb(b + 2, 4), 65534);
    EXPECT_EQ(SNDI_getb(b + 6, 3), -1);
    EXPECT_EQ(SNDI_getb(b, 0), 0);
    EXPECT_EQ(SNDI_ftoiround(-2.5f), -3);
    EXPECT_EQ(SNDI_ftoiround(2.5f), 3);
}

TEST_F(EngineTest, DetuneToLinear) {
    struct Case {
        s32 cents;
        u16 linear;
    };
    // 4096 is unity and 1200 cents double it. At 4800 the factor 16 would give 65536, so the
    // result stops at 65535.
    const Case cases[] = {{0, 4096},     {1200, 8192},   {-1200, 2048},    {-2400, 1024}, {4799, 65408},
                          {4800, 65535}, {30000, 65535}, {INT_MAX, 65535}, {-30000, 0},   {INT_MIN + 1, 0}};
    for (const Case& c : cases)
        EXPECT_NEAR(iSNDdetunetolinear(c.cents), c.linear, 32) << c.cents;
    // The tolerance of 32 above would hide a small error at unity and at the ceiling, so both are
    // checked exactly.
    EXPECT_EQ(iSNDdetunetolinear(4800), 65535);
    EXPECT_EQ(iSNDdetunetolinear(0), 4096);
}

TEST_F(EngineTest, PlacementTables) {
    ASSERT_EQ(StartEngine(), 0);
    f32 g[6];
    SNDI_aztospkrvol(0, g);
    EXPECT_FLOAT_EQ(g[0], 180.0f / 255.0f);
    EXPECT_FLOAT_EQ(g[1], 180.0f / 255.0f);
    SNDI_aztospkrvol(16384, g);
    EXPECT_FLOAT_EQ(g[0], 1.0f);
    EXPECT_FLOAT_EQ(g[1], 0.0f);
    // Azimuth is a 16-bit circle with 0 at pan 64. Pan 0 lies a quarter turn before that, which
    // wraps to 49152.
    EXPECT_EQ(SNDI_pantoazimuth(0), 49152);
    EXPECT_EQ(SNDI_pantoazimuth(64), 0);
    EXPECT_NEAR(SNDI_pantoazimuth(127), 16383, 7);
    EXPECT_NEAR(SNDI_pantoazimuth(96), 11723, 7);
}

TEST_F(EngineTest, ReallocBufDoublesAndKeepsTheContents) {
    ASSERT_EQ(StartEngine(), 0);
    void* buf = nullptr;
    u32 capacity = 0;
    ASSERT_TRUE(Snd::Util::ReallocBuf(&buf, &capacity, 3, 4));
    EXPECT_EQ(capacity, 3u);
    std::memcpy(buf, "abcdefghijk", 12);
    // Capacity counts elements and doubles until the request fits: 3, 6, 12.
    ASSERT_TRUE(Snd::Util::ReallocBuf(&buf, &capacity, 10, 4));
    EXPECT_EQ(capacity, 12u);
    EXPECT_EQ(std::memcmp(buf, "abcdefghijk", 12), 0);
    // 2^30 elements of 4 bytes wrap to 0 in 32 bits. The call must fail and leave the old buffer
    // to be freed below.
    EXPECT_FALSE(Snd::Util::ReallocBuf(&buf, &capacity, 1u << 30, 4));
    EXPECT_EQ(capacity, 12u);
    SNDMEMI_free(buf);
}

TEST_F(EngineTest, StreamHeaders) {
    ASSERT_EQ(StartEngine(), 0);
    SNDSAMPLEFORMAT f;
    SNDSAMPLEATTR a;
    SNDSAMPLEDESC d;
    bool generic = false;
    const u8 gstr[] = {'G', 'S', 'T', 'R', 0, 0, 0, 0, 0xFF};
    ASSERT_EQ(SNDI_patchtohdr(gstr, gstr, sizeof gstr, &f, &a, &d, &generic), 0);
    EXPECT_TRUE(generic);
    EXPECT_EQ(f.rate, 48000);
    EXPECT_EQ(f.channels, 1);
    EXPECT_EQ(f.codec, 10);
    EXPECT_EQ(a.rendermode, 4);
    EXPECT_EQ(a.unpack, 3);
    // After eight header bytes each tag is followed by a length and a big-endian value: 0x84, 2,
    // 0x5D 0xC0 is a rate of 24000. 0xFF ends the list.
    const u8 gstr2[] = {'G', 'S', 'T', 'R', 0, 0, 0, 0, 0x84, 2, 0x5D, 0xC0, 0x82, 1, 2, 0x06, 1, 9, 0xFF};
    ASSERT_EQ(SNDI_patchtohdr(gstr2, gstr2, sizeof gstr2, &f, &a, &d, &generic), 0);
    EXPECT_EQ(f.rate, 24000);
    EXPECT_EQ(f.channels, 2);
    EXPECT_EQ(a.priority, 0); // the generic form reads only its own tags
    const u8 mixer[] = {'P',  'T',  0, 0, 0x84, 2, 0x3E, 0x80, 0x88, 1,
                        0x10, 0x8C, 1, 4, 0x98, 3, 1,    2,    3,    0xFF};
    ASSERT_EQ(SNDI_patchtohdr(mixer, mixer, sizeof mixer, &f, &a, &d, &generic), 0);
    EXPECT_FALSE(generic);
    EXPECT_EQ(f.rate, 16000);
    EXPECT_EQ(f.codec, 7);
    // The sample offset 0x10 counts from the start of the data passed in.
    EXPECT_EQ(d.data[0], mixer + 16);
    ASSERT_NE(a.codecblock[0], nullptr);
    EXPECT_EQ(a.codecblocklen[0], 3);
    EXPECT_EQ(static_cast<u8*>(a.codecblock[0])[2], 3);
    // The codec block is a heap allocation that the caller has to free.
    SNDMEMI_free(a.codecblock[0]);
    const u8 dsp[] = {'P', 'T', 0, 0, 0x82, 1, 2, 0x88, 1, 0x20, 0x89, 1, 0x60, 0x8A, 4, 0, 0, 0x10, 0, 0xFF};
    ASSERT_EQ(SNDI_patchtohdr(dsp, dsp, sizeof dsp, &f, &a, &d, &generic), 0);
    // The channel offsets 0x20 and 0x60 are 0x40 apart, so the second address follows the first,
    // 0x1000, by that much.
    EXPECT_EQ(d.address[0], 0x1000u);
    EXPECT_EQ(d.address[1], 0x1040u);
    EXPECT_EQ(a.azimuth[0], 49152); // stereo output: the defaults
    // The tag announces two bytes but one is left, so parsing has to stop at the given size.
    const u8 cut[] = {'P', 'T', 0, 0, 0x84, 2, 0x3E};
    EXPECT_EQ(SNDI_patchtohdr(cut, cut, sizeof cut, &f, &a, &d, &generic), SND_ERR_INVALID);
}

} // namespace
