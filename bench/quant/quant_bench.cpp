// Colour reduction: ours (histogram, WU_shutdown with its inverse table,
// CRAPI_remap) and ImageMagick's quantizer (MagickQuantizeImage in RGB, one
// thread, no dithering; it builds the palette and maps the pixels), on the
// same two images: a custom car composed from the generated car parts
// (384 x 384 to 216 colours) and its pit banner (128 x 32 to 256). Each
// side's PSNR against the source is printed before timing; ours must be at
// most 1 dB below the peer's. Both sides time the same steps: the palette
// and the mapping. The peer's wand creation, pixel import and export, which
// ours has no counterpart of, fall outside its timing.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "BigEndian.h"
#include "Mem.h"
#include "benchtable.h"
#include "createacar/ColorQuant.h"
#include "createacar/CustomCarTex.h"
#include "mkcarparts.h"
#include "terflib.h"

#if defined(QUANT_PEER)
#include <wand/MagickWand.h>
#endif

// Compares two colour quantizers on two pictures composed in memory. MakeCorpus fills s_Images
// with each picture as ARGB for our quantizer and as RGB for the peer and the error measure, so it
// has to succeed before anything else reads the list. main then runs both quantizers untimed,
// turns their results back into RGB and compares the PSNR values. The timed loops start once that
// check passes, and they pick their picture by its index in s_Images.
void MusicProcess(void) {}

namespace {

// Both pixel arrays are in row order without padding: argb holds w * h * 4 bytes, rgb w * h * 3.
// The rgb copy is also the reference that Psnr measures against.
struct Picture {
    const char* name;
    s32 w, h, colours;
    std::vector<u8> argb; // big-endian A, R, G, B
    std::vector<u8> rgb;  // the same, 3 bytes a texel
};

// The order is fixed: the benchmarks' Arg(0) is the car and Arg(1) the banner.
std::vector<Picture> s_Images;

// The returned header points into b, so b must stay alive and unresized while it is used. The car
// buffer passes through here twice and the banner three times, so repeating the relocation must do
// no harm.
TexMatTypeHdr_t* Relocated(std::vector<u8>& b) {
    auto* hdr = reinterpret_cast<TexMatTypeHdr_t*>(b.data());
    TexMipmapRelocate(hdr, u32(b.size()));
    return hdr;
}

// The corpus: the sample's first car composed in memory, and its banner.
bool MakeCorpus() {
    std::vector<mkcarparts::Bytes> parts;
    std::string why;
    // The heaps come first; if they fail, the short circuit keeps CarParts from running.
    if (!terf::HostHeaps() ||
        !mkcarparts::CarParts({{0}, {1, 2, 3}, {0}}, mkcarparts::kDefaultFont, &parts, &why)) {
        std::fprintf(stderr, "quant_bench: %s\n", why.c_str());
        return false;
    }
    CustomCarInfoT s{};
    s.eSeries = SeriesE(0);
    s.eSchemeType = PALETTETYPE_3_COLORS;
    const u8 pal[11][3] = {{200, 20, 20}, {240, 240, 240}, {20, 40, 160}, {250, 200, 0},
                           {0, 0, 0},     {255, 255, 255}, {10, 10, 10},  {255, 220, 0},
                           {20, 20, 20},  {200, 0, 0},     {120, 0, 0}};
    for (s32 k = 0; k < 11; ++k)
        s.Palette[k] = {pal[k][0], pal[k][1], pal[k][2]};
    s.aSponsor[0] = s.aSponsor[1] = s.aSponsor[2] = 1;
    s.aSponsor[3] = 2;
    s.aSponsor[4] = 3;
    std::strcpy(s.carnumber, "24");
    s.number = 24;
    // Kinds that the table below doesn't list keep a zeroed slot.
    _CustomCarTex_t slots[CUSTOMCAR_TEX_MAX] = {};
    // Pairs of slot kind and index into parts. The kind selects the slot, so the order of the
    // pairs doesn't matter.
    const s32 ids[][2] = {
        {CUSTOMCAR_TEX_SCHEME, 16},       {CUSTOMCAR_TEX_DETAIL, 4},        {CUSTOMCAR_TEX_HIGHLIGHT, 0},
        {CUSTOMCAR_TEX_FONT, 115},        {CUSTOMCAR_TEX_SMALLFONT, 1999},  {CUSTOMCAR_TEX_HOOD, 178},
        {CUSTOMCAR_TEX_REAR, 243},        {CUSTOMCAR_TEX_TRUNK, 308},       {CUSTOMCAR_TEX_LEFTRQ, 373},
        {CUSTOMCAR_TEX_RIGHTRQ, 438},     {CUSTOMCAR_TEX_LEFTTEAM, 504},    {CUSTOMCAR_TEX_RIGHTTEAM, 569},
        {CUSTOMCAR_TEX_LEFTDRIVER, 635},  {CUSTOMCAR_TEX_RIGHTDRIVER, 700}, {CUSTOMCAR_TEX_LEFTSTICKERS, 83},
        {CUSTOMCAR_TEX_RIGHTSTICKERS, 99}};
    for (const auto& [kind, id] : ids)
        slots[kind].pHdr = Relocated(parts[size_t(id)]);
    // The kerning must be filled from the two font slots before the bake, which takes both arrays;
    // the banner number uses the small one again.
    CustomCarKern_t kern[11], small[11];
    CustomCarTexKernFont(slots[CUSTOMCAR_TEX_FONT].pHdr, kern, 28, 38);
    CustomCarTexKernFont(slots[CUSTOMCAR_TEX_SMALLFONT].pHdr, small, 9, 32);
    std::vector<u8> car = mkcarparts::Direct(384, 384, std::vector<u32>(384 * 384, 0xFF000000));
    CustomCarTexBakeTexture32b(&s, Relocated(car), slots, kern, small, 0);
    std::vector<u8> window = parts[8];
    CustomCarTexWindow(Relocated(car), Relocated(window));

    std::vector<u8> banner = mkcarparts::Direct(128, 32, std::vector<u32>(128 * 32, 0xFF000000));
    // Packs to 0x1414C8 with the 200 in the lowest byte: the same three numbers as Palette[0].
    CustomCarTexClearTexture(Relocated(banner), 200 | 20 << 8 | 20 << 16);
    std::vector<u8> logo = parts[1935];
    CustomCarTexAlphaBlend(Relocated(banner), Relocated(logo), 0, 0);
    _CustomCarTexBakeBnrNumber(&s, s.carnumber, Relocated(banner), slots[CUSTOMCAR_TEX_SMALLFONT].pHdr,
                               small);

    // The tuples carry pointers to the buffers, so the loop doesn't copy the textures.
    for (auto [name, bytes, w, h, n] :
         {std::tuple{"car", &car, 384, 384, 216}, std::tuple{"banner", &banner, 128, 32, 256}}) {
        Picture im{name, w, h, n, {}, {}};
        const u8* t = TexGetTextureByIndex(reinterpret_cast<TexMatTypeHdr_t*>(bytes->data()), 0)->pData.Get();
        im.argb.assign(t, t + size_t(w) * h * 4);
        // Drops the leading alpha byte of each texel: FF C8 14 14 becomes C8 14 14.
        for (size_t i = 0; i < im.argb.size(); i += 4)
            im.rgb.insert(im.rgb.end(), {im.argb[i + 1], im.argb[i + 2], im.argb[i + 3]});
        s_Images.push_back(std::move(im));
    }
    return true;
}

// Ours: palette and indices, as the bakes make them.
void Ours(const Picture& im, std::vector<u32>* palette, std::vector<u8>* indices) {
    indices->resize(size_t(im.w) * im.h);
    WuInverseTable_t* table = nullptr;
    u32* pal = nullptr;
    // The row stride is given in bytes, 1536 for the 384-wide car. pal stays null if the histogram
    // fails, and the mapping is then skipped.
    if (WU_histogram(im.argb.data(), im.w, im.h, im.w * 4))
        pal = WU_shutdown(im.colours, &table, nullptr, 255);
    if (!pal) return;
    // The count goes as u16 because the banner's 256 colours don't fit in a u8, while its highest
    // index, 255, does.
    CRAPI_remap(indices->data(), pal, const_cast<u8*>(im.argb.data()), u16(im.colours), u32(im.w), im.w, im.h,
                table);
    palette->assign(pal, pal + im.colours);
    // The colours have been copied out by now. Both blocks are released on each call, so a long
    // timed loop doesn't pile up memory.
    MemFree(pal);
    MemFree(table);
}

// Takes the mean squared error over bytes, then 10 * log10(255 * 255 / mse). If each byte is off
// by 1, mse is 1 and the result about 48.13 dB. Identical data would divide by zero, so it reports
// 99. b must be at least as long as a.
double Psnr(const std::vector<u8>& a, const std::vector<u8>& b) {
    double se = 0;
    for (size_t i = 0; i < a.size(); ++i)
        se += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
    const double mse = se / double(a.size());
    return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

// Maps each index back through the palette to R, G, B, in the layout of im.rgb. An entry
// 0xFFC81414 gives 200, 20, 20; its top byte is ignored.
double OursPsnr(const Picture& im) {
    std::vector<u32> pal;
    std::vector<u8> idx, rgb;
    Ours(im, &pal, &idx);
    for (u8 i : idx)
        rgb.insert(rgb.end(), {u8(pal[i] >> 16), u8(pal[i] >> 8), u8(pal[i])});
    return Psnr(im.rgb, rgb);
}

// The output vectors live outside the loop, so later iterations reuse their storage.
void BM_Ours(benchmark::State& state) {
    const Picture& im = s_Images[size_t(state.range(0))];
    std::vector<u32> pal;
    std::vector<u8> idx;
    for (auto _ : state) {
        Ours(im, &pal, &idx);
        benchmark::DoNotOptimize(idx.data());
    }
}
BENCHMARK(BM_Ours)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

#if defined(QUANT_PEER)
// The peer: constitute, quantize (palette and mapping), export the mapped pixels.
std::vector<u8> Peer(const Picture& im) {
    MagickWand* wand = NewMagickWand();
    MagickConstituteImage(wand, size_t(im.w), size_t(im.h), "RGB", CharPixel, im.rgb.data());
    // Tree depth 0 lets ImageMagick choose the depth; the last two arguments turn off dithering
    // and its error measurement.
    MagickQuantizeImage(wand, size_t(im.colours), sRGBColorspace, 0, MagickFalse, MagickFalse);
    std::vector<u8> out(im.rgb.size());
    MagickExportImagePixels(wand, 0, 0, size_t(im.w), size_t(im.h), "RGB", CharPixel, out.data());
    DestroyMagickWand(wand);
    return out;
}

// Quantizing changes the wand's image in place, so each iteration needs a fresh wand loaded from
// the source; otherwise later rounds would time an already reduced picture.
void BM_Peer(benchmark::State& state) {
    const Picture& im = s_Images[size_t(state.range(0))];
    std::vector<u8> out(im.rgb.size());
    for (auto _ : state) {
        state.PauseTiming();
        MagickWand* wand = NewMagickWand();
        MagickConstituteImage(wand, size_t(im.w), size_t(im.h), "RGB", CharPixel, im.rgb.data());
        state.ResumeTiming();
        MagickQuantizeImage(wand, size_t(im.colours), sRGBColorspace, 0, MagickFalse, MagickFalse);
        state.PauseTiming();
        MagickExportImagePixels(wand, 0, 0, size_t(im.w), size_t(im.h), "RGB", CharPixel, out.data());
        DestroyMagickWand(wand);
        benchmark::DoNotOptimize(out.data());
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Peer)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
#endif

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (!MakeCorpus()) return 1;
#if defined(QUANT_PEER)
    // This must precede the first wand. Setting the thread limit here makes it cover the PSNR run
    // as well as the timed one.
    MagickWandGenesis();
    MagickSetResourceLimit(ThreadResource, 1);
#else
    std::printf(
        "quant_bench: built without ImageMagick (tools/install-deps --bench-peers): timing ours only\n");
#endif
    bool fair = true;
    for (const Picture& im : s_Images) {
        const double ours = OursPsnr(im);
#if defined(QUANT_PEER)
        const double peer = Psnr(im.rgb, Peer(im));
        std::printf("%s %dx%d to %d colours: PSNR ours %.2f dB, ImageMagick %.2f dB\n", im.name, im.w, im.h,
                    im.colours, ours, peer);
        // With the peer at 35.0 dB, 34.2 passes and 33.9 fails. The loop goes on after a failure,
        // so both pictures' values are printed.
        if (ours < peer - 1.0) fair = false;
#else
        std::printf("%s %dx%d to %d colours: PSNR ours %.2f dB\n", im.name, im.w, im.h, im.colours, ours);
#endif
    }
    if (!fair) {
        std::printf("quant_bench: ours is more than 1 dB below the peer: not timed\n");
        return 1;
    }
    // Passed as the reporter, so the timings can be looked up by benchmark name afterwards.
    BenchTable table;
    benchmark::RunSpecifiedBenchmarks(&table);
#if defined(QUANT_PEER)
    // The names follow the library's pattern for Arg, such as BM_Ours/0. The ratio is peer over
    // ours, so 30 ms against 20 ms prints 1.50x; a time that isn't positive prints no line.
    for (s32 i = 0; i < 2; ++i) {
        const std::string arg = "/" + std::to_string(i);
        const double ours = table.CpuSeconds("BM_Ours" + arg), peer = table.CpuSeconds("BM_Peer" + arg);
        if (ours > 0 && peer > 0)
            std::printf("%s: ours %.3f ms, ImageMagick %.3f ms (CPU time), ratio %.2fx (goal >= 1.0x)\n",
                        s_Images[size_t(i)].name, ours * 1e3, peer * 1e3, peer / ours);
    }
    MagickWandTerminus();
#endif
    return 0;
}
