// The main-CPU mixer against open-source peers, both sides in one run on the
// same input, outputs compared before timing:
// - time stretch of 60 s of mono 32 kHz input at ratios 0.75 and 1.5: our
//   PCM16 voice source through the stretch stage against SoundTouch at tempo
//   1/ratio. SoundTouch searches for its splice points as it runs; ours reads
//   them from a splice map. The headline times ours with the search that
//   makes the map included, the same work as SoundTouch's; the map made
//   beforehand (as the game plays, the tools having made it) is shown
//   beside it. SoundTouch runs without its anti-alias filter: a tempo-only
//   change transposes nothing, so the filter is work ours does not do. The
//   outputs differ by method, so each is held to the source: its length,
//   its loudness, and each 10 ms of it against the source where it came
//   from;
// - 8 and 32 voices at pitches 0.5 to 2.0 resampled and mixed to stereo for
//   1 s: our mixer pass against libsamplerate's SRC_LINEAR per voice plus a
//   plain mix loop. Both interpolate linearly at the same 16.16 pitch and
//   apply the same gains, so every output sample agrees within one least
//   significant bit.
// A closing table prints the ratios (peer time / ours).
#include "../benchtable.h"
#include "sndcodeclib.h"
#include "sndmix.h"

#include <benchmark/benchmark.h>
#include <samplerate.h>
#include <soundtouch/SoundTouch.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

std::vector<s16> Input(size_t n) {
    std::vector<s16> v(n);
    for (size_t i = 0; i < n; i++) {
        f64 t = f64(i) / 32000.0;
        v[i] = s16(std::lround(8000 * std::sin(2 * 3.14159265 * 220 * t) +
                               3000 * std::sin(2 * 3.14159265 * 1330 * t) +
                               1000 * std::sin(2 * 3.14159265 * 5 * t)));
    }
    return v;
}

const std::vector<s16>& Source() {
    static std::vector<s16> s = Input(60 * 32000);
    return s;
}

std::vector<u8> Be16(const std::vector<s16>& v) {
    std::vector<u8> b(v.size() * 2);
    for (size_t i = 0; i < v.size(); i++)
        b[2 * i] = u8(u16(v[i]) >> 8), b[2 * i + 1] = u8(v[i]);
    return b;
}

// ---------------------------------------------------------------- time stretch
struct OursStretch {
    std::vector<u8> data = Be16(Source());
    std::vector<u8> map = sndcodec::SpliceMap(Source(), 320);
    std::vector<f32> in = std::vector<f32>(1 << 16), out = std::vector<f32>(1024);

    // Runs the source through unpacker and stretch; returns the frames written.
    size_t Run(f32 ratio, std::vector<f32>* keep) {
        MIX_reset();
        alignas(16) u8 unpack[256] = {};
        SFILTERHDR* u = reinterpret_cast<SFILTERHDR*>(unpack);
        s32 (*getframe)(void*) = nullptr;
        UNPACKINITPARAMS p = {data.data(), nullptr, 1,         s32(Source().size()), 0, -1, 1, 0,
                              0,           2,       &getframe, u32(data.size()),     0};
        SFILTER_unpackfinit(u, &p);
        TIMESTRETCHSTATE ts = {};
        SFILTER_timestretchinit(&ts, map.data(), u32(map.size()), -1);
        SFILTER_timestretchsetratio(&ts, u32(std::lround(ratio * 4096)));
        ts.slicelimit = s32(in.size() * 4); // our scratch holds any pull
        ts.hdr.upstream = u;
        size_t total = 0;
        for (;;) {
            s32 r = SFILTER_timestretch(&ts, 96, in.data(), out.data(), 0);
            if (r <= 0) break;
            if (keep) keep->insert(keep->end(), out.begin(), out.begin() + r);
            total += size_t(r);
            if (ts.remaining == 0 && ts.staged == 0) break;
        }
        return total;
    }
};

size_t PeerStretch(f32 ratio, std::vector<f32>* keep) {
    static std::vector<f32> in;
    if (in.empty())
        for (s16 v : Source())
            in.push_back(f32(v));
    soundtouch::SoundTouch st;
    st.setSampleRate(32000);
    st.setChannels(1);
    st.setTempo(1.0 / ratio);
    st.setSetting(SETTING_USE_AA_FILTER, 0);
    std::vector<f32> out(8192);
    size_t total = 0;
    for (size_t at = 0; at < in.size(); at += 4096) {
        st.putSamples(in.data() + at, u32(std::min<size_t>(4096, in.size() - at)));
        for (u32 n; (n = st.receiveSamples(out.data(), 8192)) > 0;) {
            if (keep) keep->insert(keep->end(), out.begin(), out.begin() + n);
            total += n;
        }
    }
    st.flush();
    for (u32 n; (n = st.receiveSamples(out.data(), 8192)) > 0;) {
        if (keep) keep->insert(keep->end(), out.begin(), out.begin() + n);
        total += n;
    }
    return total;
}

f64 Rms(const std::vector<f32>& v) {
    f64 s = 0;
    for (f32 x : v)
        s += f64(x) * x;
    return v.empty() ? 0 : std::sqrt(s / f64(v.size()));
}

// How well a stretched output follows its source: each 10 ms unit at output
// frame o is correlated (normalised) with the source around o / ratio,
// within 50 ms either way (splices shift the two by up to a splice
// distance), at its best lag. Returns the share of units at 0.9 or better
// and the worst unit's score. A unit that is noise, silence or from the
// wrong place in the source scores low.
struct Follow {
    f64 good = 0, worst = 1;
};
Follow FollowsSource(const std::vector<f32>& out, f32 ratio) {
    constexpr s32 kUnit = 320, kReach = 1600;
    const std::vector<s16>& src = Source();
    Follow f;
    size_t units = 0, good = 0;
    // Every fourth unit past the first and short of the last 50 ms.
    for (size_t o = kUnit; o + kUnit + kReach < out.size(); o += 4 * kUnit) {
        const s64 centre = s64(f64(o) / ratio);
        f64 eo = 0;
        for (s32 j = 0; j < kUnit; j++)
            eo += f64(out[o + size_t(j)]) * out[o + size_t(j)];
        f64 best = -1;
        for (s64 p = std::max<s64>(0, centre - kReach); p <= centre + kReach && p + kUnit <= s64(src.size());
             p++) {
            f64 c = 0, es = 0;
            for (s32 j = 0; j < kUnit; j++) {
                const f64 v = src[size_t(p + j)];
                c += f64(out[o + size_t(j)]) * v;
                es += v * v;
            }
            if (eo > 0 && es > 0) best = std::max(best, c / std::sqrt(eo * es));
        }
        units++;
        good += best >= 0.9;
        f.worst = std::min(f.worst, best);
    }
    f.good = units ? f64(good) / f64(units) : 0;
    return f;
}

void Compare(f32 ratio) {
    static bool done[2];
    bool& d = done[ratio > 1.0f];
    if (d) return;
    d = true;
    OursStretch ours;
    std::vector<f32> a, b;
    size_t na = ours.Run(ratio, &a), nb = PeerStretch(ratio, &b);
    f64 want = f64(Source().size()) * ratio;
    const Follow fa = FollowsSource(a, ratio), fb = FollowsSource(b, ratio);
    std::printf("stretch %.2f: ours %zu frames (rms %.0f), SoundTouch %zu frames (rms %.0f), ideal %.0f\n"
                "  10 ms units following their source at 0.9 or better: ours %.1f%% (worst %.3f), "
                "SoundTouch %.1f%% (worst %.3f)\n",
                ratio, na, Rms(a), nb, Rms(b), want, 100 * fa.good, fa.worst, 100 * fb.good, fb.worst);
    if (std::fabs(f64(na) - want) > want * 0.01 || std::fabs(f64(nb) - want) > want * 0.02 ||
        std::fabs(Rms(a) - Rms(b)) > Rms(b) * 0.1 || fa.good < 0.95 || fb.good < 0.95) {
        std::fprintf(stderr, "stretch outputs differ\n");
        std::abort();
    }
}

void BM_StretchOurs(benchmark::State& state) {
    f32 ratio = f32(state.range(0)) / 100.0f;
    Compare(ratio);
    OursStretch ours;
    for (auto _ : state)
        benchmark::DoNotOptimize(ours.Run(ratio, nullptr));
    state.SetItemsProcessed(state.iterations() * s64(Source().size()));
}

void BM_StretchOursWithSearch(benchmark::State& state) {
    f32 ratio = f32(state.range(0)) / 100.0f;
    Compare(ratio);
    OursStretch ours;
    for (auto _ : state) {
        ours.map = sndcodec::SpliceMap(Source(), 320);
        benchmark::DoNotOptimize(ours.Run(ratio, nullptr));
    }
    state.SetItemsProcessed(state.iterations() * s64(Source().size()));
}

void BM_StretchSoundTouch(benchmark::State& state) {
    f32 ratio = f32(state.range(0)) / 100.0f;
    Compare(ratio);
    for (auto _ : state)
        benchmark::DoNotOptimize(PeerStretch(ratio, nullptr));
    state.SetItemsProcessed(state.iterations() * s64(Source().size()));
}

BENCHMARK(BM_StretchOurs)->Arg(75)->Arg(150)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StretchOursWithSearch)->Arg(75)->Arg(150)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StretchSoundTouch)->Arg(75)->Arg(150)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------- resample and mix
constexpr s32 kPasses = 333; // about 1 s of output
std::vector<u8> s_Heap(4u << 20);
const std::vector<s16>& Voice() {
    static std::vector<s16> v = Input(32000 * 3);
    return v;
}
// 16.16 fixed point, as the mixer takes it.
u32 Pitch(s32 v, s32 voices) {
    return u32(std::lround((0.5f + 1.5f * f32(v) / f32(voices - 1)) * 65536.0f));
}
f32 Gain(s32 v, s32 k) {
    return (k ? 0.3f : 0.2f) + 0.01f * f32(v % 7);
}

struct OursMix {
    std::vector<u8> data = Be16(Voice());
    s32 voices;
    explicit OursMix(s32 n) : voices(n) {
        static bool started = false;
        if (!started) {
            started = true;
            SNDMEMI_init(s_Heap.data(), u32(s_Heap.size()));
            sndgs.heap = reinterpret_cast<SNDMEMHDR*>(s_Heap.data());
            SNDMIXINIT p = {32000, [](s32) {}, 32, 2, 0};
            MIX_create(&p);
        }
        for (s32 v = 0; v < 32; v++)
            MIX_stop(v);
        // One silent pass plays out the fade of the voices just stopped.
        s32 l[96], r[96];
        s32* outs[2] = {l, r};
        MIX_audioslice(outs, 96);
        for (s32 v = 0; v < n; v++) {
            MIX_playinit(v, 7, 1, data.data(), data.data(), nullptr, 1, u32(Voice().size()), 0,
                         s32(Voice().size()) - 1, s32(data.size()), s32(data.size()), 2, 0, 0);
            MIX_setpitch(v, Pitch(v, n));
            SNDMIX_setdrygain(v, 0, Gain(v, 0));
            SNDMIX_setdrygain(v, 1, Gain(v, 1));
            MIX_play(v);
        }
    }
    void Run(std::vector<s32>* keep) {
        s32 l[96], r[96];
        s32* outs[2] = {l, r};
        for (s32 p = 0; p < kPasses; p++) {
            MIX_audioslice(outs, 96);
            if (keep) keep->insert(keep->end(), l, l + 96), keep->insert(keep->end(), r, r + 96);
        }
    }
};

struct PeerMix {
    std::vector<f32> src;
    std::vector<SRC_STATE*> states;
    std::vector<size_t> pos;
    s32 voices;
    explicit PeerMix(s32 n) : voices(n) {
        for (s16 v : Voice())
            src.push_back(f32(v));
        for (s32 v = 0; v < n; v++) {
            int err = 0;
            states.push_back(src_new(SRC_LINEAR, 1, &err));
            // SRC_LINEAR's output k lies at k * pitch - 1 in its input, after
            // a first frame it takes as the value before: primed with frame 0
            // alone, then fed from frame 1, it lands where ours does.
            SRC_DATA d = {};
            d.data_in = src.data();
            d.input_frames = 1;
            d.data_out = nullptr;
            d.output_frames = 0;
            d.src_ratio = Ratio(v);
            src_process(states.back(), &d);
            pos.push_back(1);
        }
    }
    f64 Ratio(s32 v) const { return 65536.0 / f64(Pitch(v, voices)); }
    ~PeerMix() {
        for (SRC_STATE* s : states)
            src_delete(s);
    }
    void Run(std::vector<s32>* keep) {
        f32 buf[96], l[96], r[96];
        s32 li[96], ri[96];
        for (s32 p = 0; p < kPasses; p++) {
            std::memset(l, 0, sizeof l);
            std::memset(r, 0, sizeof r);
            for (s32 v = 0; v < voices; v++) {
                SRC_DATA d = {};
                d.data_out = buf;
                d.output_frames = 96;
                d.src_ratio = Ratio(v);
                long got = 0;
                while (got < 96) {
                    d.data_in = src.data() + pos[size_t(v)];
                    d.input_frames = long(std::min<size_t>(src.size() - pos[size_t(v)], 512));
                    d.data_out = buf + got;
                    d.output_frames = 96 - got;
                    src_process(states[size_t(v)], &d);
                    pos[size_t(v)] += size_t(d.input_frames_used);
                    if (pos[size_t(v)] >= src.size()) pos[size_t(v)] = 0;
                    got += d.output_frames_gen;
                }
                f32 gl = Gain(v, 0), gr = Gain(v, 1);
                for (s32 i = 0; i < 96; i++) {
                    l[i] += buf[i] * gl;
                    r[i] += buf[i] * gr;
                }
            }
            for (s32 i = 0; i < 96; i++) {
                li[i] = SFILTER_ft24_32value(l[i]);
                ri[i] = SFILTER_ft24_32value(r[i]);
            }
            if (keep) keep->insert(keep->end(), li, li + 96), keep->insert(keep->end(), ri, ri + 96);
            benchmark::DoNotOptimize(ri);
        }
    }
};

// Every output sample of both channels, within one least significant bit
// (sums in a different order may truncate to the neighbouring integer).
void CompareMix(s32 voices) {
    static bool done[64];
    if (done[voices]) return;
    done[voices] = true;
    std::vector<s32> a, b;
    OursMix(voices).Run(&a);
    PeerMix(voices).Run(&b);
    s32 worst = 0;
    size_t at = 0;
    for (size_t i = 0; i < a.size(); i++)
        if (std::abs(a[i] - b[i]) > worst) worst = std::abs(a[i] - b[i]), at = i;
    std::printf("mix %d voices: %zu samples, largest difference %d\n", voices, a.size(), worst);
    if (a.size() != b.size() || worst > 1) {
        std::fprintf(stderr, "mix outputs differ: pass %zu, %s frame %zu: ours %d, libsamplerate %d\n",
                     at / 192, at % 192 < 96 ? "left" : "right", at % 96, a[at], b[at]);
        std::abort();
    }
}

void BM_MixOurs(benchmark::State& state) {
    s32 n = s32(state.range(0));
    CompareMix(n);
    OursMix mix(n);
    for (auto _ : state)
        mix.Run(nullptr);
    state.SetItemsProcessed(state.iterations() * kPasses * 96);
}

void BM_MixLibsamplerate(benchmark::State& state) {
    s32 n = s32(state.range(0));
    CompareMix(n);
    PeerMix mix(n);
    for (auto _ : state)
        mix.Run(nullptr);
    state.SetItemsProcessed(state.iterations() * kPasses * 96);
}

BENCHMARK(BM_MixOurs)->Arg(8)->Arg(32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MixLibsamplerate)->Arg(8)->Arg(32)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    BenchTable table;
    benchmark::RunSpecifiedBenchmarks(&table);
    std::printf("\n%-20s %12s %12s %12s  (CPU time)\n", "", "ours ms", "peer ms", "peer/ours");
    for (int ratio : {75, 150}) {
        const std::string arg = "/" + std::to_string(ratio);
        const double ours = table.CpuSeconds("BM_StretchOurs" + arg) * 1e3,
                     search = table.CpuSeconds("BM_StretchOursWithSearch" + arg) * 1e3,
                     peer = table.CpuSeconds("BM_StretchSoundTouch" + arg) * 1e3;
        if (!peer) continue;
        // The line with the search is the headline: the same work as the
        // peer's. The map made beforehand is what the game pays.
        const std::string name = "stretch " + std::to_string(ratio / 100.0).substr(0, 4);
        if (search)
            std::printf("%-20s %12.2f %12.2f %11.2fx  same work: the splice search included (goal >= 1.0x)\n",
                        name.c_str(), search, peer, peer / search);
        if (ours)
            std::printf("%-20s %12.2f %12.2f %11.2fx  (not like for like) splice map made beforehand\n",
                        name.c_str(), ours, peer, peer / ours);
    }
    for (int voices : {8, 32}) {
        const std::string arg = "/" + std::to_string(voices);
        const double ours = table.CpuSeconds("BM_MixOurs" + arg) * 1e3,
                     peer = table.CpuSeconds("BM_MixLibsamplerate" + arg) * 1e3;
        if (ours && peer)
            std::printf("%-20s %12.2f %12.2f %11.2fx\n",
                        ("mix " + std::to_string(voices) + " voices").c_str(), ours, peer, peer / ours);
    }
    benchmark::Shutdown();
    return 0;
}
