// Stream players, pumped: slots taken by priority, handle generations, a
// looped stream's first part then its loop part in the capture, a one-shot's
// slot freed when it ends, default azimuths, and the pool's set-up limits.
// The stream files are ours (sndstream) inside a resource file named by the
// sound module's stream slot "YORP00".
#include "pelm_support.h"
#include "sndeventlib.h"
#include "sndstreamlib.h"
#include "sndstrm.h"
#include "support.h"
#include "syorp.h"
#include "terflib.h"

#include "FileIO.h"
#include "GCmp.h"
#include "Resource.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

std::string SndDiscRoot();
StreamFile_t& TestYorpSlot(s32 n);
std::function<void()>& TestYorpHook();

namespace {

using namespace Pelm;

u32 Word(const u8* p) {
    return (u32(p[0]) << 24) | (u32(p[1]) << 16) | (u32(p[2]) << 8) | p[3];
}

std::vector<s16> Chirp(s32 n, f64 f0, f64 f1) {
    std::vector<s16> v(static_cast<size_t>(n));
    f64 phase = 0.0;
    for (s32 i = 0; i < n; i++) {
        v[size_t(i)] = s16(std::lround(11000.0 * std::sin(phase)));
        phase += 2 * 3.14159265 * (f0 + (f1 - f0) * i / n) / 32000.0;
    }
    return v;
}

// One stream file of three parts: A (mono), B (mono), S (stereo).
struct StreamFile {
    std::vector<s16> a = Chirp(3000, 200, 2000), b = Chirp(2000, 2500, 600), s = Chirp(1500, 400, 800);
    std::vector<u8> bytes;
    u32 at[3] = {};
    StreamFile() {
        const std::vector<std::vector<s16>> parts[3] = {{a}, {b}, {s, s}};
        for (s32 k = 0; k < 3; k++) {
            at[k] = u32(bytes.size());
            sndstream::Section sec;
            sec.channels = parts[k];
            sec.block = 1000;
            sndstream::AppendSection(sec, &bytes);
            sndstream::AppendChunk("SCEl", {}, &bytes);
        }
    }
};

// md {state, select, volume} 24..55, destroy 56..71, player 72..119, sink 120..127, tick count 128.
constexpr u32 kPlayer = 72, kHandle = kPlayer + 8, kKind = kPlayer + 16, kRemaining = kPlayer + 28 + 12,
              kPlayed = kRemaining + 4, kSink = 120, kTicks = 128;
enum { ONESHOT5, ONESHOT6, LOOPED, STEREO };

class EventStreamTest : public ::testing::Test {
  protected:
    virtual s32 OutputMode() const { return Snd::OUTPUT_STEREO; }
    void SetUp() override {
        PelmStart();
        Snd::System::VectorToPelmMutex();
        SNDSYS_linkmaincpumixer();
        EngineOptions o;
        o.outputMode = OutputMode();
        ASSERT_EQ(StartEngine(o), 0);
        std::string err;
        ASSERT_TRUE(sndevent::Build("system 1\nclass Music 13\n", SND_FIXTURES_DIR, &m_System, &err)) << err;
        ASSERT_EQ(System::Subscribe(m_System.data(), u32(m_System.size())), RESULT_OK);
        // The stream file, in a resource file the slot "YORP00" names.
        std::vector<terf::Entry> entries(1);
        ASSERT_TRUE(terf::MakeEntry("music.str", m_File.bytes, GCMP_NONE, &entries[0], &err)) << err;
        std::vector<u8> res;
        ASSERT_TRUE(terf::Build(entries, terf::PackOptions(), &res, &err)) << err;
        std::ofstream(SndDiscRoot() + "/yorp.dat", std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(res.data()), std::streamsize(res.size()));
        m_Res = ResOpenDevice("yorp.dat", FILE_DEVICE_DEFAULT);
        ASSERT_NE(m_Res, nullptr);
        TestYorpSlot(0) = StreamFile_t{m_Res, 0};
        // The bank: one player over the four entries, fed state and select.
        const u32* at = m_File.at;
        std::string samples = "1:5:" + std::to_string(at[0]) + ":0,1:6:" + std::to_string(at[0]) +
                              ":0,2:5:" + std::to_string(at[0]) + ":" + std::to_string(at[1]) +
                              ",1:5:" + std::to_string(at[2]) + ":0";
        std::vector<u8> b;
        ASSERT_TRUE(sndevent::Build("bank\nmodule Music 1 13 max=8\nnode md classdata count=3\n"
                                    "node destroy destroy\nnode p player params=1 times=1 samples=" +
                                        samples +
                                        " index.0=2 param.0=32767\nnode sink subtract\n"
                                        "node ticks add2 b=1\n"
                                        "copy md.value.0 -> p.state\ncopy md.value.1 -> p.select\n"
                                        "copy md.value.2 -> p.param.0\n"
                                        "run p -> sink.a\nrun ticks -> ticks.a\nrun destroy\n",
                                    SND_FIXTURES_DIR, &b, &err))
            << err;
        m_Bank = std::make_unique<HostBlock>(b.size());
        std::memcpy(m_Bank->data(), b.data(), b.size());
        m_Handle = SNDYORP_addmodulebank(m_Bank->data(), u32(b.size()), "YORP00", 0, nullptr);
        ASSERT_GT(m_Handle, 0);
    }
    void TearDown() override {
        TestYorpHook() = nullptr;
        for (Class* c : m_Instances)
            c->Release();
        if (m_Handle > 0) SNDYORP_removemodulebank(m_Handle);
        SNDYORP_streamrestore();
        if (sndgs.initialised) StopEngine();
        if (m_Res) ResClose(m_Res);
        System::Unsubscribe(m_System.data());
        SNDSYS_setmixerfns(nullptr);
    }
    // A pool of n slots with room for each stream's buffer.
    s32 InitSlots(s32 n) {
        m_Slots.assign(size_t(n) * size_t(SNDYORP_SLOTSIZE + SNDSTRM_overhead(3, 45) + 32768) / 8 + 1, 0);
        return SNDYORP_streaminit(m_Slots.data(), s32(m_Slots.size() * 8), n);
    }
    Class* Create(s32 state, s32 select, s32 volume = 32767) {
        ClassHandle h;
        EXPECT_EQ(h.Set({"Music", 1, 13}), RESULT_OK);
        Parameter p[3];
        p[0].iVal = state;
        p[1].iVal = select;
        p[2].iVal = volume;
        Class* c = nullptr;
        EXPECT_EQ(Class::CreateInstance(&h, p, 3, &c), RESULT_OK);
        m_Instances.push_back(c);
        return c;
    }
    void Feed(Class* c, s32 state, s32 select, s32 volume = 32767) {
        Parameter p[3];
        p[0].iVal = state;
        p[1].iVal = select;
        p[2].iVal = volume;
        c->SetMemberData(p, 3);
    }
    void Tick() {
        SNDSYS_entercritical();
        SNDYORPI_timerupdate(nullptr);
        SNDSYS_leavecritical();
    }
    // A word of the n-th live instance, newest first.
    s32 At(s32 n, u32 off) {
        u32 size = 0;
        u8* b = SNDYORPI_instancebytes(n, &size);
        EXPECT_NE(b, nullptr);
        return b && off + 4 <= size ? s32(Word(b + off)) : 0;
    }
    s8 Kind(s32 n) { return s8(u32(At(n, kKind)) >> 24); }
    // Serves the streams, runs the stream task and mixes a frame at a time
    // (module ticks run on every third); returns the right channel. The disc
    // reads on its own thread: each frame gives it a moment.
    std::vector<s16> Pump(u32 frames, const std::function<bool()>& until = nullptr) {
        std::vector<s16> right;
        for (u32 f = 0; f < frames; f++) {
            SNDSYS_service();
            std::vector<s16> st = PumpCapture(1);
            for (size_t i = 1; i < st.size(); i += 2)
                right.push_back(st[i]);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            if (until && until()) break;
        }
        return right;
    }
    SNDSTREAMCHANNEL* Channel(s32 handle) {
        SNDYORPSLOT* s = SNDYORPI_streamgetchannelptr(handle);
        return s ? SNDSTRMI_channel(s->stream) : nullptr;
    }

    StreamFile m_File;
    std::vector<u8> m_System;
    void* m_Res = nullptr;
    std::unique_ptr<HostBlock> m_Bank;
    s32 m_Handle = 0;
    std::vector<u64> m_Slots;
    std::vector<Class*> m_Instances;
};

TEST_F(EventStreamTest, AHigherPriorityTakesTheSlotAcquiredFirst) {
    ASSERT_GT(InitSlots(2), 0);
    Create(1, ONESHOT5); // ticked second: acquires second
    Create(1, ONESHOT5); // newest, ticked first
    Tick();
    s32 first = At(0, kHandle), second = At(1, kHandle);
    ASSERT_GE(first, 0);
    ASSERT_GE(second, 0);
    EXPECT_EQ(At(0, kSink), 1);
    Create(1, ONESHOT5);
    Tick();
    EXPECT_EQ(At(0, kHandle), SND_ERR_NOVOICE); // equal priority takes nothing
    EXPECT_EQ(At(0, kSink), 0);
    Create(1, ONESHOT6);
    Tick();
    s32 taken = At(0, kHandle);
    EXPECT_EQ(taken, first + 128); // the same slot, a new generation
    EXPECT_EQ(At(0, kSink), 1);
    // The old holder's update found its handle stale: nothing playing.
    EXPECT_EQ(At(2, kHandle), first);
    EXPECT_EQ(At(2, kSink), 0);
    EXPECT_EQ(Kind(2), -1);
    EXPECT_EQ(SNDYORPI_streamgetchannelptr(first), nullptr);
    EXPECT_EQ(At(3, kSink), 1); // the later one at priority 5 plays on
    EXPECT_EQ(At(3, kHandle), second);
}

TEST_F(EventStreamTest, HandlesAdvanceAGenerationPerReuse) {
    ASSERT_GT(InitSlots(1), 0);
    SNDSYS_entercritical();
    s32 h0 = SNDYORPI_streamgethandle(1);
    s32 h1 = SNDYORPI_streamgethandle(2);
    s32 h2 = SNDYORPI_streamgethandle(3);
    EXPECT_EQ(SNDYORPI_streamgethandle(3), SND_ERR_NOVOICE);
    SNDSYS_leavecritical();
    EXPECT_EQ(h1, h0 + 128);
    EXPECT_EQ(h2, h0 + 256);
    EXPECT_EQ(h2 & 127, h0 & 127);
    EXPECT_EQ(SNDYORPI_streamgetchannelptr(h2), &reinterpret_cast<SNDYORPSLOT*>(m_Slots.data())[0]);
    EXPECT_EQ(SNDYORPI_streamgetchannelptr(h0), nullptr);
    EXPECT_EQ(SNDYORPI_streamgetchannelptr(h1), nullptr);
}

TEST_F(EventStreamTest, PoolsTheEngineCannotHoldSetUpNothing) {
    struct Row {
        const char* what;
        s32 count;
        s32 size; // 0: enough for count
    };
    const Row rows[] = {
        {"more slots than a handle can index", 129, 0},
        {"more slots than the engine has streams", sndgs.opts.set.streams + 1, 0},
        {"no slots", 0, 0},
        {"no room for the slots' buffers", 2, 2 * SNDYORP_SLOTSIZE + 64},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        std::vector<u64> mem(size_t(r.size ? r.size
                                           : (SNDYORP_SLOTSIZE + SNDSTRM_overhead(3, 45) + 4096) *
                                                 (r.count > 0 ? r.count : 1)) /
                             8);
        EXPECT_LT(SNDYORP_streaminit(mem.data(), s32(mem.size() * 8), r.count), 0);
        EXPECT_EQ(sndyorp.numslots, 0);
        EXPECT_EQ(sndyorp.slots, nullptr);
        for (s32 s = 0; s < 8; s++)
            EXPECT_EQ(SNDSTRMI_channel(s), nullptr) << s;
    }
    // A pool that fits hands back what each stream may buffer.
    s32 usable = InitSlots(2);
    EXPECT_GE(usable, 32768);
    EXPECT_EQ(sndyorp.numslots, 2);
    EXPECT_EQ(SNDYORP_streamrestore(), 0);
    EXPECT_EQ(sndyorp.numslots, 0);
}

// Where want (scaled by g) starts in got, matching 200 frames within 1.
s32 Find(const std::vector<s16>& got, const std::vector<s16>& want, f32 g, size_t from) {
    for (size_t d = from; d + 200 < got.size(); d++) {
        bool ok = true;
        for (size_t i = 0; i < 200 && ok; i++)
            ok = std::abs(got[d + i] - SFILTER_ft24_32value(f32(want[i]) * g)) <= 1;
        if (ok) return s32(d);
    }
    return -1;
}

TEST_F(EventStreamTest, ALoopedStreamPlaysItsFirstPartThenItsLoopPartAgainAndAgain) {
    ASSERT_GT(InitSlots(2), 0);
    Create(1, LOOPED);
    Tick();
    s32 h = At(0, kHandle);
    ASSERT_GE(h, 0);
    EXPECT_EQ(At(0, kRemaining), 2147483647);
    EXPECT_EQ(At(0, kPlayed), 0);
    SNDSTREAMCHANNEL* c = Channel(h);
    ASSERT_NE(c, nullptr);
    // Until the first part is heard, the time left is unknown.
    std::vector<s16> out = Pump(2000, [&] { return At(0, kPlayed) > 20; });
    EXPECT_EQ(At(0, kRemaining), 2147483647);
    ASSERT_GE(c->handle, 0);
    f32 g = sndmix.voice[SNDVOICEI_get(c->handle) - sndgs.opts.set.dspvoices].drytarget[0];
    ASSERT_GT(g, 0.0f);
    std::vector<s16> more = Pump(700);
    out.insert(out.end(), more.begin(), more.end());
    s32 da = Find(out, m_File.a, g, 0);
    ASSERT_GE(da, 0);
    // The loop part follows, again and again (silence only while the disc is late).
    size_t from = size_t(da) + m_File.a.size();
    for (s32 k = 0; k < 3; k++) {
        s32 db = Find(out, m_File.b, g, from);
        ASSERT_GE(db, s32(from)) << "loop " << k;
        for (size_t i = from; i < size_t(db); i++)
            ASSERT_EQ(out[i], 0) << "loop " << k << " at " << i;
        from = size_t(db) + m_File.b.size();
    }
    // Past the first part the times count the loop part.
    EXPECT_LT(At(0, kRemaining), 2000 * 1000 / 32000 + 1);
    EXPECT_GE(At(0, kPlayed), 3000 * 1000 / 32000);
    EXPECT_EQ(At(0, kSink), 1);
}

TEST_F(EventStreamTest, AOneShotsSlotIsFreedOnceItsStreamHasEmptied) {
    ASSERT_GT(InitSlots(1), 0);
    Create(1, ONESHOT5);
    Tick();
    s32 h = At(0, kHandle);
    ASSERT_GE(h, 0);
    SNDYORPSLOT* slot = SNDYORPI_streamgetchannelptr(h);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(sndyorp.freelist, nullptr);
    Pump(200, [&] { return At(0, kPlayed) > 0; });
    s32 played = At(0, kPlayed), remaining = At(0, kRemaining);
    EXPECT_GT(played, 0);
    EXPECT_NEAR(played + remaining, 3000 * 1000 / 32000, 2);
    Pump(2000, [&] { return Kind(0) < 0; });
    EXPECT_EQ(At(0, kSink), 0);
    EXPECT_EQ(Kind(0), -1);
    EXPECT_EQ(sndyorp.freelist, slot);
    EXPECT_EQ(sndyorp.busylist, nullptr);
}

// Ticks of the sound thread that fall while the task has left the lock to
// queue a file wait, and run in order before the task returns.
TEST_F(EventStreamTest, TicksDuringAQueueCallRunBeforeTheTaskReturns) {
    ASSERT_GT(InitSlots(1), 0);
    Create(1, ONESHOT5);
    Tick();
    ASSERT_EQ(At(0, kTicks), 1);
    s32 during = -1, deferred = -1;
    TestYorpHook() = [&] {
        for (s32 i = 0; i < 3; i++)
            Tick(); // as the sound thread would, taking the lock
        SNDSYS_entercritical();
        during = At(0, kTicks);
        deferred = sndyorp.deferred;
        SNDSYS_leavecritical();
    };
    SNDYORPI_streamsystemtask();
    EXPECT_EQ(during, 1);
    EXPECT_EQ(deferred, 3);
    EXPECT_EQ(At(0, kTicks), 4);
    EXPECT_EQ(sndyorp.deferred, 0);
    EXPECT_EQ(sndyorp.busy, 0);
}

// Volume follows its input; pausing silences and holds the stream, resuming
// restores both, and stopping frees the slot.
TEST_F(EventStreamTest, VolumePauseResumeAndStopOnAStream) {
    ASSERT_GT(InitSlots(1), 0);
    Class* c = Create(1, LOOPED, 16384);
    Tick();
    s32 h = At(0, kHandle);
    SNDSTREAMCHANNEL* ch = Channel(h);
    ASSERT_NE(ch, nullptr);
    auto volume = [&] { return ch->roles[1].volume; };
    EXPECT_FLOAT_EQ(volume(), 16384.0f / 32767.0f);
    Feed(c, 1, LOOPED, 8000);
    Tick();
    EXPECT_FLOAT_EQ(volume(), 8000.0f / 32767.0f);
    ch->roles[1].volume = 0.5f; // an unchanged input is not sent again
    Tick();
    EXPECT_FLOAT_EQ(volume(), 0.5f);
    Feed(c, 2, LOOPED, 8000);
    Tick();
    EXPECT_EQ(At(0, kSink), 2);
    EXPECT_FLOAT_EQ(volume(), 0.0f);
    EXPECT_EQ(ch->opts.pitchmult, 0);
    Feed(c, 1, LOOPED, 8000);
    Tick();
    EXPECT_EQ(At(0, kSink), 1);
    EXPECT_EQ(At(0, kHandle), h); // resumed, not restarted
    EXPECT_FLOAT_EQ(volume(), 8000.0f / 32767.0f);
    EXPECT_EQ(ch->opts.pitchmult, 4096);
    Feed(c, 2, LOOPED, 8000);
    Tick();
    Feed(c, 0, LOOPED, 8000); // stopped while paused: the stream gets its volume back
    Tick();
    EXPECT_EQ(At(0, kSink), 0);
    EXPECT_FLOAT_EQ(volume(), 8000.0f / 32767.0f);
    EXPECT_EQ(sndyorp.busylist, nullptr);
    EXPECT_NE(sndyorp.freelist, nullptr);
}

class SurroundEventStreamTest : public EventStreamTest {
  protected:
    s32 OutputMode() const override { return Snd::OUTPUT_SURROUND; }
};

TEST_F(SurroundEventStreamTest, AStereoStreamTakesTheSurroundDefaultAzimuths) {
    ASSERT_GT(InitSlots(1), 0);
    Create(1, STEREO);
    Tick();
    SNDSTREAMCHANNEL* c = Channel(At(0, kHandle));
    ASSERT_NE(c, nullptr);
    Pump(2000, [&] { return c->handle >= 0; });
    ASSERT_GE(c->handle, 0);
    const CHANPUB& m = sndgs.chanpub[SNDVOICEI_get(c->handle)];
    ASSERT_EQ(m.membercount, 2);
    EXPECT_EQ(sndgs.chanpub[m.members[0]].azimuth, 224 * 256);
    EXPECT_EQ(sndgs.chanpub[m.members[1]].azimuth, 32 * 256);
}

} // namespace
