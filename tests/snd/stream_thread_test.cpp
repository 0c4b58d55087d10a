// Real time: a sound stream plays on the sound thread (packet fetches,
// releases and frame reports) while the main thread queues, services,
// purges and finally destroys it. Meant for ThreadSanitizer; bounded.
#include "pelm.h"
#include "support.h"
#include "../wait.h"

#include "sndstreamlib.h"
#include "sndstrm.h"
#include "terflib.h"

#include "FileIO.h"
#include "GCmp.h"
#include "Resource.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <string>
#include <thread>

std::string SndDiscRoot();

namespace {

TEST(SndStreamThreadTest, RealTimeStreamWhileTheMainThreadServicesPurgesAndDestroys) {
    // The lock functions and real-time mode are set before StartEngine, because the sound thread
    // already exists when it returns.
    Pelm::System::Init();
    Snd::System::VectorToPelmMutex();
    AIHostSetRealTime(true);
    SNDSYS_linkmaincpumixer();
    ASSERT_EQ(StartEngine(), 0);
    ASSERT_NE(snddrv.thread, nullptr);
    std::vector<u8> file;
    // Three sections with different codecs share one request, so the format changes while it
    // plays. The sine's step differs too: 0.085, 0.1 and 0.07 radians a frame.
    for (s32 codec : {7, 10, 4}) {
        sndstream::Section s;
        s.codec = codec;
        s.block = 864;
        std::vector<s16> pcm(6000);
        for (size_t i = 0; i < pcm.size(); i++)
            pcm[i] = s16(std::lround(8000 * std::sin(0.05 * f64(i) * (1 + codec / 10.0))));
        s.channels = {pcm, pcm};
        sndstream::AppendSection(s, &file);
        sndstream::AppendChunk("SCEl", {}, &file);
    }
    // The same file in a resource file: its requests read on the disc read thread.
    std::vector<terf::Entry> entries(1);
    std::string err;
    ASSERT_TRUE(terf::MakeEntry("a.str", file, GCMP_NONE, &entries[0], &err)) << err;
    std::vector<u8> res;
    ASSERT_TRUE(terf::Build(entries, terf::PackOptions(), &res, &err)) << err;
    std::ofstream(SndDiscRoot() + "/threads.dat", std::ios::binary)
        .write(reinterpret_cast<const char*>(res.data()), std::streamsize(res.size()));
    void* resFile = ResOpenDevice("threads.dat", FILE_DEVICE_DEFAULT);
    ASSERT_NE(resFile, nullptr);
    StreamFile_t sf = {resFile, 0};
    // The stream plays from this buffer on another thread, so it must outlive the SNDSTRM_destroy
    // call below.
    std::vector<u64> memory(size_t(SNDSTRM_overhead(4, 16) + 65536) / 8);
    SNDPLAYOPTS o;
    SNDplaysetdef(&o);
    s32 s = SNDSTRM_create(&o, 4, 16, memory.data(), s32(memory.size() * 8));
    ASSERT_GE(s, 0);
    SNDSTREAMCHANNEL* c = SNDSTRMI_channel(s);
    s32 queued = 0;
    for (s32 i = 0; i < 300; i++) {
        SNDSTREAMSTATUS st;
        SNDSTRM_status(s, &st);
        // At most one request is added per turn and only while fewer than two are outstanding. Odd
        // turns read from disc and even turns from memory.
        if (st.outstandingrequests < 2) {
            if (i % 2) {
                if (SNDSTRM_queuefile(s, 0, &sf, 0) > 0) queued++;
            } else {
                s32 req = STREAM_queuemem(c->cs, file.data(), s32(file.size()), SNDSTRM_SCEL);
                if (req != 0 && SNDSTRM_queuerequestid(s, 0, req) > 0) queued++;
            }
        }
        SNDSYS_service();
        // Purges fall on turns 96, 193 and 290.
        if (i % 97 == 96) SNDSTRM_purge(s);
        // Fades last 100 ms but start every 40 turns, about 60 ms of sleep, so a new one can begin
        // while the last still runs.
        if (i % 40 == 0) SNDSTRM_autovol(s, 100, (i / 40) % 2 ? 127 : 40);
        std::this_thread::sleep_for(std::chrono::microseconds(1500));
    }
    EXPECT_GT(queued, 1);
    EXPECT_TRUE(testwait::Until([] { return AXHostFramesRun() > 20; }, "the audio thread's 21st frame"));
    // Destroyed while it plays.
    EXPECT_EQ(SNDSTRM_destroy(s), 0);
    ResClose(resFile);
    SNDSYS_entercritical();
    EXPECT_GE(SNDSYS_restore(), 0);
    SNDSYS_leavecritical();
    AIHostSetRealTime(false);
    SNDSYS_setmixerfns(nullptr);
    // The default lock functions return only after the engine has stopped, so no lock is taken
    // through one pair and released through the other.
    Snd::gMutexLockFn = Snd::DefaultMutexLockFn;
    Snd::gMutexUnlockFn = Snd::DefaultMutexUnlockFn;
}

} // namespace
