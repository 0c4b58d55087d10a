// Shared helpers of the sound tests: host blocks the DSP may read, banks built
// from the fixtures, and an engine started pumped on a heap of its own.
#pragma once

#include "ai.h"
#include "ax.h"
#include "snd.h"
#include "sndi.h"

#include <string>
#include <vector>

// A 32-byte aligned host block registered with the sample arena.
class HostBlock {
  public:
    explicit HostBlock(size_t size);
    ~HostBlock();
    HostBlock(const HostBlock&) = delete;
    HostBlock& operator=(const HostBlock&) = delete;
    u8* data() { return m_Data; }
    size_t size() const { return m_Size; }

  private:
    u8* m_Data;
    size_t m_Size;
};

std::string FixturePath(const char* name);
// Builds a bank from a description (text) or a fixture file.
std::vector<u8> BuildBankText(const std::string& text);
std::vector<u8> BuildFixture(const char* name);

// The engine, started pumped (no sound thread) with the default options
// except those given.
struct EngineOptions {
    s32 outputMode = Snd::OUTPUT_STEREO;
    u32 heapSize = 1u << 20;
    s32 mixerVoices = 8;
    u16 rendermodes[2] = {0x220, 0x24};
    u8 rendermodeCount = 2;
    u8 stealEqual = 1;
    f32 timerPeriod = -1.0f;
};
s32 StartEngine(const EngineOptions& options = EngineOptions());
void StopEngine();

// A registered bank: its image lives in a host block.
struct LoadedBank {
    HostBlock block;
    s32 index = -1;
    s32 result = 0;
    explicit LoadedBank(const std::vector<u8>& image);
    ~LoadedBank();
};

// Pumps frames and returns what was heard (interleaved stereo).
std::vector<s16> PumpCapture(u32 frames);
// A play with the default options, under the engine lock.
s32 Play(s32 bank, s32 patch, s32 velocity = 127);
