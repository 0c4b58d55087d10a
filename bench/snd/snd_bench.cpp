// One audio frame with all 96 DSP voices playing looped DSP ADPCM at assorted
// ratios: the host DSP's cost per 3 ms frame. No peer: the figure is absolute.
#include "ai.h"
#include "ax.h"
#include "os.h"
#include "sndbanklib.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Encodes one waveform once and lets every voice play that shared copy, so the voices differ only
// in their ratio. Setup and teardown stay outside the timed loop, where each iteration pumps a
// single frame.
void BM_Adpcm96VoiceFrame(benchmark::State& state) {
    std::vector<s16> pcm(32000);
    for (size_t i = 0; i < pcm.size(); i++)
        pcm[i] = s16(12000 * std::sin(i * 0.05) + 3000 * std::sin(i * 0.31));
    SndAdpcmChannel ch;
    SndAdpcmEncode(pcm.data(), u32(pcm.size()), 0, &ch);
    // aligned_alloc wants a size that is a multiple of the alignment, hence the rounding up to 32.
    u8* block = static_cast<u8*>(std::aligned_alloc(32, (ch.frames.size() + 31) & ~size_t(31)));
    std::memcpy(block, ch.frames.data(), ch.frames.size());
    OSHostRegisterPhysicalBlock(block, u32(ch.frames.size()));
    // ADPCM voice addresses count nibbles, two to a byte.
    u32 base = OSCachedToPhysical(block) * 2;
    AXInit();
    for (u32 v = 0; v < AX_MAX_VOICES; v++) {
        AXVPB* vpb = AXAcquireVoice(10, nullptr, v);
        u32 last = u32(pcm.size() - 1);
        // A frame is 16 nibbles: 2 of header, then 14 samples. Loop and start skip the first
        // header; for last = 31999 the end is base + 2285 * 16 + 9 + 2 = base + 36571.
        AXPBADDR addr = {1, AX_PB_FORMAT_ADPCM, base + 2, base + last / 14 * 16 + last % 14 + 2, base + 2};
        AXSetVoiceAddr(vpb, &addr);
        AXPBADPCM adpcm = {};
        std::memcpy(adpcm.coefs, ch.coefs, sizeof adpcm.coefs);
        adpcm.pred_scale = ch.initialPs;
        AXSetVoiceAdpcm(vpb, &adpcm);
        AXPBADPCMLOOP lp = {ch.loopPs, ch.loopYn1, ch.loopYn2};
        AXSetVoiceAdpcmLoop(vpb, &lp);
        AXSetVoiceSrcRatio(vpb, 0.5f + f32(v) / 64.0f);
        AXPBMIX mix = {};
        mix.level[AX_MIX_L] = 300;
        mix.level[AX_MIX_R] = 300;
        mix.level[AX_MIX_AUXA_L] = 100;
        AXSetVoiceMix(vpb, &mix);
        AXSetVoiceState(vpb, AX_PB_STATE_RUN);
    }
    for (auto _ : state)
        AXHostPump(1);
    // Seconds per frame, printed with its SI prefix (us).
    state.counters["frame"] = benchmark::Counter(f64(state.iterations()),
                                                 benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    // The voices loop over block without end, so AX shuts down before the memory is unregistered
    // and freed.
    AXQuit();
    OSHostUnregisterPhysicalBlock(block);
    std::free(block);
}
BENCHMARK(BM_Adpcm96VoiceFrame)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
