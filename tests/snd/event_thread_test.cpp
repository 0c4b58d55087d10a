// Real time: 64 engine-like module instances tick on the sound thread while
// the main thread creates, feeds and releases instances, sets a global
// variable, swaps banks and runs the engine's service, whose stream task
// queues the files of looped stream players over two stream slots. Meant
// for ThreadSanitizer; bounded in iterations.
#include "pelm.h"
#include "pelm_support.h"
#include "sndeventlib.h"
#include "sndstreamlib.h"
#include "sndstrm.h"
#include "support.h"
#include "../wait.h"
#include "syorp.h"
#include "terflib.h"

#include "FileIO.h"
#include "GCmp.h"
#include "Resource.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <cstring>
#include <thread>

std::string SndDiscRoot();
StreamFile_t& TestYorpSlot(s32 n);

namespace {

std::vector<u8> Fixture(const char* name, const char* from = nullptr, const char* to = nullptr) {
    std::string dir = std::string(SND_FIXTURES_DIR) + "/event";
    std::ifstream f(dir + "/" + name);
    std::string text((std::istreambuf_iterator<char>(f)), {}), err;
    if (from) text.replace(text.find(from), std::strlen(from), to);
    std::vector<u8> b;
    EXPECT_TRUE(sndevent::Build(text, dir, &b, &err)) << err;
    return b;
}

// Runs the engine's service (its stream task) and counts the stream slots
// whose file it has queued.
s32 ServiceAndCountQueued() {
    SNDSYS_service();
    s32 queued = 0;
    SNDSYS_entercritical();
    for (SNDYORPSLOT* sl = sndyorp.busylist; sl; sl = sl->next)
        queued += sl->queuestate == 1;
    SNDSYS_leavecritical();
    return queued;
}

TEST(SndEventThreadTest, SixtyFourInstancesTickWhileTheMainThreadWorks) {
    PelmStart();
    Snd::System::VectorToPelmMutex();
    AIHostSetRealTime(true);
    SNDSYS_linkmaincpumixer();
    ASSERT_EQ(StartEngine(), 0);
    ASSERT_NE(snddrv.thread, nullptr);
    std::vector<u8> system = Fixture("system.txt");
    SNDSYS_entercritical();
    ASSERT_EQ(Pelm::System::Subscribe(system.data(), u32(system.size())), Pelm::RESULT_OK);
    SNDSYS_leavecritical();
    std::vector<u8> image = Fixture("engine.txt", "max=13", "max=64");
    std::unique_ptr<HostBlock> banks[2];
    s32 handles[2] = {};
    auto load = [&](s32 k) {
        banks[k] = std::make_unique<HostBlock>(image.size());
        std::memcpy(banks[k]->data(), image.data(), image.size());
        SNDSYS_entercritical();
        handles[k] = SNDYORP_addmodulebank(banks[k]->data(), u32(image.size()), nullptr, 0, nullptr);
        SNDSYS_leavecritical();
        ASSERT_GT(handles[k], 0);
    };
    load(0);
    // Looped stream players over two slots, their file named by "YORP00".
    std::vector<u8> file;
    sndstream::Section sec;
    sec.channels = {std::vector<s16>(4000, 3000)};
    sec.block = 1000;
    sndstream::AppendSection(sec, &file);
    sndstream::AppendChunk("SCEl", {}, &file);
    std::vector<terf::Entry> entries(1);
    std::string err;
    ASSERT_TRUE(terf::MakeEntry("loop.str", file, GCMP_NONE, &entries[0], &err)) << err;
    std::vector<u8> res;
    ASSERT_TRUE(terf::Build(entries, terf::PackOptions(), &res, &err)) << err;
    std::ofstream(SndDiscRoot() + "/loop.dat", std::ios::binary)
        .write(reinterpret_cast<const char*>(res.data()), std::streamsize(res.size()));
    void* resFile = ResOpenDevice("loop.dat", FILE_DEVICE_DEFAULT);
    ASSERT_NE(resFile, nullptr);
    TestYorpSlot(0) = StreamFile_t{resFile, 0};
    std::vector<u64> slots(size_t(2 * (SNDYORP_SLOTSIZE + SNDSTRM_overhead(3, 45) + 32768)) / 8);
    ASSERT_GT(SNDYORP_streaminit(slots.data(), s32(slots.size() * 8), 2), 0);
    std::vector<u8> musicImage = Fixture("looped.txt");
    HostBlock musicBank(musicImage.size());
    std::memcpy(musicBank.data(), musicImage.data(), musicImage.size());
    s32 music = SNDYORP_addmodulebank(musicBank.data(), u32(musicImage.size()), "YORP00", 0, nullptr);
    ASSERT_GT(music, 0);
    Pelm::ClassHandle musicClass;
    ASSERT_EQ(musicClass.Set({"Music", 1, 13}), Pelm::RESULT_OK);
    Pelm::Class* players[3] = {};
    s32 queued = 0;
    Pelm::ClassHandle engine;
    Pelm::GlobalVariableHandle gear;
    SNDSYS_entercritical();
    gear.SetFast({"Gear", 1, 4});
    SNDSYS_leavecritical();
    Pelm::Class* inst[64] = {};
    u32 seed = 7;
    for (s32 i = 0; i < 300; i++) {
        seed = seed * 1664525u + 1013904223u;
        Pelm::Class*& c = inst[i % 64];
        Pelm::Parameter md[3] = {{s32(seed % 8000)}, {s32((seed >> 8) % 100)}, {0}};
        if (c && (seed >> 28) < 3) {
            c->Release();
            c = nullptr;
        }
        if (!c) {
            SNDSYS_entercritical();
            if (Pelm::Class::CreateInstance(&engine, md, 3, &c) != Pelm::RESULT_OK) {
                engine.Set({"Engine", 1, 10});
                Pelm::Class::CreateInstance(&engine, md, 3, &c);
            }
            SNDSYS_leavecritical();
        } else {
            c->SetMemberData(md, 3);
        }
        SNDSYS_entercritical();
        Pelm::Parameter g{s32(seed % 6)};
        Pelm::GlobalVariable::SetFast(&gear, &g);
        SNDSYS_leavecritical();
        // Players come and go: a released one stops on its next tick, on the sound thread.
        Pelm::Class*& pl = players[i % 3];
        if (pl && i % 7 == 0) {
            pl->Release();
            pl = nullptr;
        } else if (!pl) {
            SNDSYS_entercritical();
            Pelm::Class::CreateInstance(&musicClass, nullptr, 0, &pl);
            SNDSYS_leavecritical();
        }
        queued += ServiceAndCountQueued();
        if (i == 290) {
            SNDSYS_entercritical();
            EXPECT_GE(SNDYORPI_livecount(handles[0], 0), 48); // a released one goes on its next tick
            SNDSYS_leavecritical();
        }
        if (i % 100 == 99) {
            // Swap banks: the other loads, this one goes with its instances,
            // whose classes are made again over the next 64 iterations.
            for (auto*& old : inst)
                if (old) old->Release(), old = nullptr;
            s32 k = (i / 100) % 2;
            load(1 - k);
            SNDSYS_entercritical();
            EXPECT_EQ(SNDYORP_removemodulebank(handles[k]), 0);
            SNDSYS_leavecritical();
            banks[k].reset();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    for (auto*& c : inst)
        if (c) c->Release(), c = nullptr;
    // The task queues the players' files once the sound thread has ticked them.
    EXPECT_TRUE(testwait::Until([&] { return (queued += ServiceAndCountQueued()) > 0; },
                                "the stream task to queue a player's file"));
    for (auto*& c : players)
        if (c) c->Release(), c = nullptr;
    SNDSYS_entercritical();
    EXPECT_EQ(SNDYORP_removemodulebank(music), 0);
    SNDSYS_leavecritical();
    EXPECT_EQ(SNDYORP_streamrestore(), 0);
    ResClose(resFile);
    SNDSYS_entercritical();
    SNDYORPI_restore();
    Pelm::System::Unsubscribe(system.data());
    SNDSYS_leavecritical();
    StopEngine();
    AIHostSetRealTime(false);
    SNDSYS_setmixerfns(nullptr);
}

} // namespace
