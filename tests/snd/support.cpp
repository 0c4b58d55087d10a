/*
 * Prepares what the sound tests play and run on: registered memory, banks built from text, a
 * configured engine and captured output. StartEngine comes first, then a LoadedBank registers an
 * image, Play starts a sound from it and PumpCapture returns what was heard.
 */
#include "support.h"
#include "sndbanklib.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>

HostBlock::HostBlock(size_t size) : m_Size(size) {
    // The size is rounded up to a multiple of 32, as aligned_alloc asks: 33 becomes 64.
    m_Data = static_cast<u8*>(std::aligned_alloc(32, (size + 31) & ~size_t(31)));
    std::memset(m_Data, 0, size);
    OSHostRegisterPhysicalBlock(m_Data, u32(size));
}

HostBlock::~HostBlock() {
    OSHostUnregisterPhysicalBlock(m_Data);
    std::free(m_Data);
}

std::string FixturePath(const char* name) {
    return std::string(SND_FIXTURES_DIR) + "/" + name;
}

std::vector<u8> BuildBankText(const std::string& text) {
    std::vector<u8> out;
    std::string err;
    EXPECT_TRUE(SndBankBuild(text, SND_FIXTURES_DIR, &out, &err)) << err;
    return out;
}

std::vector<u8> BuildFixture(const char* name) {
    std::ifstream f(FixturePath(name));
    std::string text((std::istreambuf_iterator<char>(f)), {});
    EXPECT_FALSE(text.empty()) << name;
    return BuildBankText(text);
}

namespace {
std::vector<u8> s_Heap;
}

s32 StartEngine(const EngineOptions& o) {
    SNDSYSOPTS opts;
    SNDSYS_getopts(&opts);
    opts.set.mixervoices = u8(o.mixerVoices);
    opts.set.dspvoices = 96;
    opts.set.rendermodecount = o.rendermodeCount;
    opts.set.rendermodes[0] = o.rendermodes[0];
    opts.set.rendermodes[1] = o.rendermodes[1];
    opts.set.stealequal = o.stealEqual;
    opts.set.timerperiod = o.timerPeriod;
    opts.set.maxbanks = 16;
    SNDSYS_setopts(&opts);
    // The engine runs inside this static buffer, so it must be stopped before another start
    // refills it.
    s_Heap.assign(o.heapSize, 0);
    Snd::System::SetOutputMode(o.outputMode);
    SNDPLATFORM_ModeSetUp(&opts, o.outputMode);
    // Set again because ModeSetUp is given opts to adjust.
    SNDSYS_setopts(&opts);
    return SNDSYSI_init(s_Heap.data(), u32(s_Heap.size()), 0);
}

void StopEngine() {
    SNDSYS_restore();
}

LoadedBank::LoadedBank(const std::vector<u8>& image) : block(image.size() ? image.size() : 1) {
    std::memcpy(block.data(), image.data(), image.size());
    result = SNDbankadd(&index, block.data(), u32(image.size()));
}

LoadedBank::~LoadedBank() {
    // Runs before the block member is freed, so the bank is unregistered while its image still
    // exists.
    if (index >= 0 && sndgs.initialised) SNDbankremove(index);
}

std::vector<s16> PumpCapture(u32 frames) {
    AIHostCaptureBegin();
    AXHostPump(frames);
    return AIHostCaptureEnd();
}

s32 Play(s32 bank, s32 patch, s32 velocity) {
    SNDPLAYOPTS o;
    SNDplaysetdef(&o);
    o.velocity = velocity;
    SNDSYS_entercritical();
    s32 h = SNDBANK_play(bank, patch, &o);
    SNDSYS_leavecritical();
    return h;
}
