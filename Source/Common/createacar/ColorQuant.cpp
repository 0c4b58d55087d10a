// Wu's colour quantizer (greedy orthogonal bipartition of RGB space by
// variance) on a 64-level histogram, and the palette remapper.
#include "createacar/ColorQuant.h"

#include <cstdio>
#include <cstring>

#include "BigEndian.h"
#include "LLAssert.h"
#include "Mem.h"
#include "sound/music.h"

// Reduces an image of four-byte texels to a palette and maps texels to palette indices.
// WU_histogram comes first and leaves its sums in the global wuwuwu; WU_shutdown makes them
// cumulative, splits colour space into boxes, averages each box into a palette entry and frees the
// working set. CRAPI_remap then writes one index byte per texel, from the inverse table if it is
// given one and otherwise by nearest-colour search. Both the working set and the remap state are
// global, so runs must not overlap.
WU* wuwuwu = nullptr;

namespace {

enum { RED = 2, GREEN = 1, BLUE = 0 };

// The stored cell of histogram cell (r, g, b), each 0-64.
inline s32 Ind(const WU& w, s32 r, s32 g, s32 b) {
    // The axis tables turn a level into a stored plane. A level absent from the image shares the
    // plane below it, where the cumulative sums are the same.
    return (w.axis[0][r] * w.side[1] + w.axis[1][g]) * w.side[2] + w.axis[2][b];
}

void* AllocZeroed(u32 bytes) {
    // Zeroing matters: the histogram adds into these cells, and plane 0 of each axis has to stay
    // zero as the border that Vol subtracts.
    void* p = MemAllocMem(bytes, 0, 0);
    if (p) std::memset(p, 0, bytes);
    return p;
}

// The struct starts zeroed, so arrays not yet allocated are null here, as is gm2 once WU_shutdown
// has released it early.
void FreeWorkingSet(WU* w) {
    if (!w) return;
    MemFree(w->gm2);
    MemFree(w->wt);
    MemFree(w->mr);
    MemFree(w->mg);
    MemFree(w->mb);
    MemFree(w);
}

// Turns per-cell sums into cumulative moments over (0..r, 0..g, 0..b). The
// planes left out held zeros, and adding zero changes no sum, so every
// stored value equals the full histogram's, bit for bit.
template <class T> void M3d(T* m, const WU& w) {
    const s32 sg = w.side[1], sb = w.side[2];
    for (s32 r = 1; r < w.side[0]; ++r) {
        T area[WU_SIDE] = {};
        for (s32 g = 1; g < sg; ++g) {
            T line = 0;
            T* cell = m + (r * sg + g) * sb;
            // The same cell one red plane down, already cumulative because r rises. Adding
            // area[b], the sum over this plane up to (g, b), completes the cell.
            const T* below = cell - sg * sb;
            for (s32 b = 1; b < sb; ++b) {
                line += cell[b];
                area[b] += line;
                cell[b] = below[b] + area[b];
            }
        }
    }
}

// Sum over a box of a cumulative array (inclusion-exclusion of its corners).
template <class T> T Vol(const WUBOX& c, const T* m, const WU& w) {
    // Lower bounds are exclusive and upper bounds inclusive, so boxes that share a bound share no
    // cell. Along one axis, cells 3 to 5 are m[5] - m[2].
    return m[Ind(w, c.r1, c.g1, c.b1)] - m[Ind(w, c.r1, c.g1, c.b0)] - m[Ind(w, c.r1, c.g0, c.b1)] +
           m[Ind(w, c.r1, c.g0, c.b0)] - m[Ind(w, c.r0, c.g1, c.b1)] + m[Ind(w, c.r0, c.g1, c.b0)] +
           m[Ind(w, c.r0, c.g0, c.b1)] - m[Ind(w, c.r0, c.g0, c.b0)];
}

// The part of Vol that does not depend on the cut position along dir.
s32 Bottom(const WUBOX& c, s32 dir, const s32* m, const WU& w) {
    // These are the terms of Vol at the lower bound of dir. Bottom plus Top at the upper bound
    // equals Vol, so Maximize computes this part once and only Top for each position.
    switch (dir) {
    case RED:
        return -m[Ind(w, c.r0, c.g1, c.b1)] + m[Ind(w, c.r0, c.g1, c.b0)] + m[Ind(w, c.r0, c.g0, c.b1)] -
               m[Ind(w, c.r0, c.g0, c.b0)];
    case GREEN:
        return -m[Ind(w, c.r1, c.g0, c.b1)] + m[Ind(w, c.r1, c.g0, c.b0)] + m[Ind(w, c.r0, c.g0, c.b1)] -
               m[Ind(w, c.r0, c.g0, c.b0)];
    default:
        return -m[Ind(w, c.r1, c.g1, c.b0)] + m[Ind(w, c.r1, c.g0, c.b0)] + m[Ind(w, c.r0, c.g1, c.b0)] -
               m[Ind(w, c.r0, c.g0, c.b0)];
    }
}

// The remainder of Vol with the box's upper bound on dir moved to pos.
s32 Top(const WUBOX& c, s32 dir, s32 pos, const s32* m, const WU& w) {
    switch (dir) {
    case RED:
        return m[Ind(w, pos, c.g1, c.b1)] - m[Ind(w, pos, c.g1, c.b0)] - m[Ind(w, pos, c.g0, c.b1)] +
               m[Ind(w, pos, c.g0, c.b0)];
    case GREEN:
        return m[Ind(w, c.r1, pos, c.b1)] - m[Ind(w, c.r1, pos, c.b0)] - m[Ind(w, c.r0, pos, c.b1)] +
               m[Ind(w, c.r0, pos, c.b0)];
    default:
        return m[Ind(w, c.r1, c.g1, pos)] - m[Ind(w, c.r1, c.g0, pos)] - m[Ind(w, c.r0, c.g1, pos)] +
               m[Ind(w, c.r0, c.g0, pos)];
    }
}

f32 Var(const WUBOX& c, const WU& w) {
    const f32 dr = f32(Vol(c, w.mr, w)), dg = f32(Vol(c, w.mg, w)), db = f32(Vol(c, w.mb, w));
    const f32 xx = Vol(c, w.gm2, w);
    // The sum of squared deviations, not divided by the count, so well-filled boxes weigh more.
    // Two texels with red 10 and 20 and no green or blue give 500 - 900 / 2 = 50.
    return xx - (dr * dr + dg * dg + db * db) / f32(Vol(c, w.wt, w));
}

// Best cut along dir in first..last-1: the position that maximises the sum
// of the two halves' squared-mean terms; -1 (and 0) when none splits.
f32 Maximize(const WUBOX& c, s32 dir, s32 first, s32 last, s32* cut, s32 wr, s32 wg, s32 wb, s32 ww,
             const WU& w) {
    const s32 baseR = Bottom(c, dir, w.mr, w), baseG = Bottom(c, dir, w.mg, w),
              baseB = Bottom(c, dir, w.mb, w);
    const s32 baseW = Bottom(c, dir, w.wt, w);
    f32 best = 0.0f;
    *cut = -1;
    // The sum of squares is the same for every cut, so the largest sum of squared-mean terms
    // leaves the least variance in the two halves. Starting one above the lower bound and stopping
    // before the upper one keeps both halves at least one cell thick.
    for (s32 i = first; i < last; ++i) {
        s32 hr = baseR + Top(c, dir, i, w.mr, w), hg = baseG + Top(c, dir, i, w.mg, w);
        s32 hb = baseB + Top(c, dir, i, w.mb, w), hw = baseW + Top(c, dir, i, w.wt, w);
        // A half without texels would divide by zero and separates nothing; the second half gets
        // the same test below.
        if (hw == 0) continue;
        f32 temp = (f32(hr) * f32(hr) + f32(hg) * f32(hg) + f32(hb) * f32(hb)) / f32(hw);
        hr = wr - hr;
        hg = wg - hg;
        hb = wb - hb;
        hw = ww - hw;
        if (hw == 0) continue;
        temp += (f32(hr) * f32(hr) + f32(hg) * f32(hg) + f32(hb) * f32(hb)) / f32(hw);
        if (temp > best) {
            best = temp;
            *cut = i;
        }
    }
    return best;
}

// Shrinks set1 to the lower half and writes the upper half to set2. Returns 0 with both untouched
// when no position leaves texels on each side.
s32 Cut(WUBOX& set1, WUBOX& set2, const WU& w) {
    const s32 wr = Vol(set1, w.mr, w), wg = Vol(set1, w.mg, w), wb = Vol(set1, w.mb, w);
    const s32 ww = Vol(set1, w.wt, w);
    s32 cutr, cutg, cutb;
    const f32 maxr = Maximize(set1, RED, set1.r0 + 1, set1.r1, &cutr, wr, wg, wb, ww, w);
    const f32 maxg = Maximize(set1, GREEN, set1.g0 + 1, set1.g1, &cutg, wr, wg, wb, ww, w);
    const f32 maxb = Maximize(set1, BLUE, set1.b0 + 1, set1.b1, &cutb, wr, wg, wb, ww, w);
    s32 dir;
    if (maxr >= maxg && maxr >= maxb) {
        dir = RED;
        // Testing red alone is enough: if nothing splits, all three maxima are 0 and the tie
        // selects red, while green or blue can win only with a value above 0.
        if (cutr < 0) return 0;
    } else if (maxg >= maxr && maxg >= maxb) {
        dir = GREEN;
    } else {
        dir = BLUE;
    }
    set2.r1 = set1.r1;
    set2.g1 = set1.g1;
    set2.b1 = set1.b1;
    switch (dir) {
    case RED:
        set2.r0 = set1.r1 = cutr;
        set2.g0 = set1.g0;
        set2.b0 = set1.b0;
        break;
    case GREEN:
        set2.g0 = set1.g1 = cutg;
        set2.r0 = set1.r0;
        set2.b0 = set1.b0;
        break;
    default:
        set2.b0 = set1.b1 = cutb;
        set2.r0 = set1.r0;
        set2.g0 = set1.g0;
        break;
    }
    // Counted in histogram levels, not texels; a box of volume 1 cannot be cut further.
    set1.vol = (set1.r1 - set1.r0) * (set1.g1 - set1.g0) * (set1.b1 - set1.b0);
    set2.vol = (set2.r1 - set2.r0) * (set2.g1 - set2.g0) * (set2.b1 - set2.b0);
    return 1;
}

// Remap state, reset by each CRAPI_remap.
s32 CRsquare[512];
// Needed because 0 is a valid colour and so cannot mark an empty cache.
u8 s_bFirstLookup = 0;
u32 s_LastColour = 0;
u8 s_LastIndex = 0;

} // namespace

// Skips byte 0 of each texel and counts bytes 1 to 3 as red, green and blue. Every successful call
// needs a WU_shutdown before the next, or the assert fires. On false nothing stays allocated.
bool WU_histogram(const u8* pixels, s32 width, s32 height, s32 rowbytes) {
    LL_ASSERT(!wuwuwu);
    WU* w = static_cast<WU*>(AllocZeroed(sizeof(WU)));
    if (!w) return false;
    // The levels present on each channel; a small image keeps few planes.
    bool seen[3][WU_SIDE - 1] = {};
    for (s32 y = 0; y < height; ++y) {
        const u8* row = pixels + y * rowbytes;
        for (s32 x = 0; x < width; ++x) {
            seen[0][row[x * 4 + 1] >> 2] = true;
            seen[1][row[x * 4 + 2] >> 2] = true;
            seen[2][row[x * 4 + 3] >> 2] = true;
        }
    }
    for (s32 c = 0; c < 3; ++c) {
        s32 planes = 0;
        // Numbers the levels that occur. If red has only levels 10 and 20, cells 0-10 map to plane
        // 0, cells 11-20 to plane 1 and cells 21-64 to plane 2, so side is 3.
        for (s32 n = 1; n < WU_SIDE; ++n) {
            planes += seen[c][n - 1];
            w->axis[c][n] = u8(planes);
        }
        w->side[c] = planes + 1;
    }
    const u32 cells = u32(w->side[0] * w->side[1] * w->side[2]) * 4;
    LL_ASSERT(cells <= u32(WU_CELLS) * 4);
    w->gm2 = static_cast<f32*>(AllocZeroed(cells));
    w->wt = static_cast<s32*>(AllocZeroed(cells));
    w->mr = static_cast<s32*>(AllocZeroed(cells));
    w->mg = static_cast<s32*>(AllocZeroed(cells));
    w->mb = static_cast<s32*>(AllocZeroed(cells));
    if (!w->gm2 || !w->wt || !w->mr || !w->mg || !w->mb) {
        FreeWorkingSet(w);
        return false;
    }
    w->pixels = const_cast<u8*>(pixels);
    w->width = width;
    w->height = height;
    w->rowbytes = rowbytes;
    for (s32 y = 0; y < height; ++y) {
        const u8* row = pixels + y * rowbytes;
        for (s32 x = 0; x < width; ++x) {
            const u8* t = row + x * 4;
            const s32 r = t[1], g = t[2], b = t[3];
            // The added 1 keeps cell 0 of each axis empty for the exclusive lower bounds.
            const s32 i = Ind(*w, (r >> 2) + 1, (g >> 2) + 1, (b >> 2) + 1);
            w->wt[i] += 1;
            // Sums the full 8-bit values, so box averages are finer than the 64 levels.
            w->mr[i] += r;
            w->mg[i] += g;
            w->mb[i] += b;
            // A white texel adds 195075, so a 32-bit integer would overflow after about 11000 of
            // them in one cell; hence the float.
            w->gm2[i] += f32(r * r + g * g + b * b);
        }
    }
    wuwuwu = w;
    return true;
}

// The palette and the table are not freed here but pass to the caller. The working set is released
// on every path, and returncolours is left unwritten on the two early returns.
u32* WU_shutdown(s32 numcolours, WuInverseTable_t** inversetable, s32* returncolours, s32 alphalevel) {
    WU* w = wuwuwu;
    wuwuwu = nullptr;
    if (inversetable) *inversetable = nullptr;
    if (!w || numcolours < 1) {
        FreeWorkingSet(w);
        return nullptr;
    }
    WUBOX* cube = static_cast<WUBOX*>(AllocZeroed(u32(numcolours) * sizeof(WUBOX)));
    f32* vv = static_cast<f32*>(AllocZeroed(u32(numcolours) * sizeof(f32)));
    if (!cube || !vv) {
        MemFree(cube);
        MemFree(vv);
        FreeWorkingSet(w);
        std::printf("WU_shutdown: out of memory for %d boxes\n", int(numcolours));
        return nullptr;
    }
    M3d(w->wt, *w);
    M3d(w->mr, *w);
    M3d(w->mg, *w);
    M3d(w->mb, *w);
    M3d(w->gm2, *w);

    cube[0].r0 = cube[0].g0 = cube[0].b0 = 0;
    // Covers the whole space, since the lower bounds of 0 are exclusive.
    cube[0].r1 = cube[0].g1 = cube[0].b1 = WU_SIDE - 1;
    s32 next = 0, K = numcolours;
    for (s32 i = 1; i < numcolours; ++i) {
        if (Cut(cube[next], cube[i], *w)) {
            vv[next] = cube[next].vol > 1 ? Var(cube[next], *w) : 0.0f;
            vv[i] = cube[i].vol > 1 ? Var(cube[i], *w) : 0.0f;
        } else {
            // An uncuttable box gets variance 0 so that it is not picked again, and stepping i
            // back reuses the unfilled slot.
            vv[next] = 0.0f;
            --i;
        }
        next = 0;
        f32 temp = vv[0];
        for (s32 k = 1; k <= i; ++k)
            if (vv[k] > temp) {
                temp = vv[k];
                next = k;
            }
        // No box has variance left, so fewer colours suffice. For a one-colour image the first Cut
        // fails, i drops to 0 and K becomes 1.
        if (temp <= 0.0f) {
            K = i + 1;
            break;
        }
    }
    // Only Var reads gm2 and the splitting is over, so its memory goes back before the next
    // allocations.
    MemFree(w->gm2);
    w->gm2 = nullptr;

    u32* palette = static_cast<u32*>(AllocZeroed(u32(numcolours) * 4));
    WuInverseTable_t* table = nullptr;
    if (palette && inversetable) {
        table = static_cast<WuInverseTable_t*>(AllocZeroed(WU_INVERSE_TABLE_SIZE));
        if (!table) {
            MemFree(palette);
            palette = nullptr;
        } else {
            table->size = WU_INVERSE_TABLE_SIZE;
            table->alphabits = 0;
            table->redbits = table->greenbits = table->bluebits = 6;
        }
    }
    if (palette) {
        u8* cells = table ? reinterpret_cast<u8*>(table + 1) : nullptr;
        // The boxes together fill the space, so every table cell gets an index, even for colours
        // the image lacks. A cell is one byte, which limits a table to 256 colours.
        for (s32 k = 0; k < K; ++k) {
            const WUBOX& c = cube[k];
            // Histogram cell n holds table cell n - 1 (cell 0 of each axis is empty).
            if (cells && c.b1 > c.b0)
                for (s32 r = c.r0; r < c.r1; ++r)
                    for (s32 g = c.g0; g < c.g1; ++g)
                        std::memset(cells + ((r << 12) | (g << 6) | c.b0), k, size_t(c.b1 - c.b0));
            // The division truncates, so a red sum of 31 over 2 texels gives 15. A box without
            // texels keeps the zero entry from the allocation.
            const s32 weight = Vol(c, w->wt, *w);
            if (weight)
                palette[k] = (u32(alphalevel) << 24) | (u32(Vol(c, w->mr, *w) / weight) << 16) |
                             (u32(Vol(c, w->mg, *w) / weight) << 8) | u32(Vol(c, w->mb, *w) / weight);
        }
    } else {
        std::printf("WU_shutdown: out of memory for the palette\n");
        K = 0;
    }
    MemFree(cube);
    MemFree(vv);
    FreeWorkingSet(w);
    if (returncolours) *returncolours = K;
    if (inversetable) *inversetable = table;
    return palette;
}

// Compares all four bytes, alpha included; the lowest index wins a tie. CRAPI_remap must have
// filled CRsquare first.
u8 CREMAP_findcolour(const u32* palette, const u32* colour, u16 numcolours) {
    const u32 c = *colour;
    // The cache is keyed on the colour alone, so it holds only while the palette stays the same.
    if (s_bFirstLookup && c == s_LastColour) return s_LastIndex;
    if (numcolours < 1) return 0;
    // Above the largest possible distance, 4 * 255 * 255 = 260100, so the first entry is always
    // accepted.
    s32 best = 1000000, bestIndex = 0;
    for (s32 i = 0; i < numcolours; ++i) {
        const u32 p = palette[i];
        s32 d = 0;
        for (s32 shift = 0; shift < 32; shift += 8)
            d += CRsquare[s32((c >> shift) & 0xFF) - s32((p >> shift) & 0xFF) + 256];
        if (d < best) {
            best = d;
            bestIndex = i;
        }
    }
    s_bFirstLookup = 1;
    s_LastColour = c;
    s_LastIndex = u8(bestIndex);
    return u8(bestIndex);
}

// Source rows must be packed at TexWidth * 4 bytes, while the destination has its own stride. With
// a table, neither the palette nor the texel's alpha is read.
void CRAPI_remap(void* destpixels, u32* destpalette, void* sourcepixels, u16 numcolors, u32 destrowbytes,
                 s32 TexWidth, s32 TexHeight, WuInverseTable_t* ginversetbl) {
    for (s32 i = 0; i < 512; ++i)
        CRsquare[i] = (i - 256) * (i - 256);
    // The palette may differ from the last call's, which would make the remembered index wrong.
    s_bFirstLookup = 0;
    const u8* cells = ginversetbl ? reinterpret_cast<const u8*>(ginversetbl + 1) : nullptr;
    const s32 rb = ginversetbl ? ginversetbl->redbits : 0, gb = ginversetbl ? ginversetbl->greenbits : 0;
    const s32 bb = ginversetbl ? ginversetbl->bluebits : 0;
    for (s32 y = 0; y < TexHeight; ++y) {
        // Keeps streamed music fed through a long remap.
        if ((y & 63) == 0) MusicProcess();
        const u8* src = static_cast<const u8*>(sourcepixels) + size_t(y) * TexWidth * 4;
        u8* dst = static_cast<u8*>(destpixels) + size_t(y) * destrowbytes;
        for (s32 x = 0; x < TexWidth; ++x) {
            const u32 texel = BEGet32(src + x * 4);
            if (cells) {
                const u32 r = (texel >> 16) & 0xFF, g = (texel >> 8) & 0xFF, b = texel & 0xFF;
                // With 6 bits per channel, (200, 100, 50) becomes levels 50, 25 and 12, and the
                // index is 204800 + 1600 + 12 = 206412, the same layout WU_shutdown fills.
                dst[x] = cells[((r >> (8 - rb)) << (gb + bb)) | ((g >> (8 - gb)) << bb) | (b >> (8 - bb))];
            } else {
                dst[x] = CREMAP_findcolour(destpalette, &texel, numcolors);
            }
        }
    }
}
