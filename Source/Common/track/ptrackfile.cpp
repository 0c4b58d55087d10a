// Track file entries: checks against the entry's own size, the decode into
// one native block, node-list linking and line reversal.
#include "track/ptrack.h"

#include <cmath>
#include <cstring>

namespace {

// Bytes are combined by shifts, so the result doesn't depend on the host's byte order and p may
// have any alignment. Widening to u32 first keeps a top byte of 0x80 or more from being shifted
// into the sign bit of an int.
u32 Rd32(const u8* p) {
    return (u32(p[0]) << 24) | (u32(p[1]) << 16) | (u32(p[2]) << 8) | u32(p[3]);
}
u16 Rd16(const u8* p) {
    return u16((u32(p[0]) << 8) | u32(p[1]));
}
// The bits are copied with memcpy because reading a u32 through a float pointer would break the
// aliasing rules.
f32 RdF(const u8* p) {
    const u32 u = Rd32(p);
    f32 f;
    std::memcpy(&f, &u, 4);
    return f;
}
Vec3_t RdV3(const u8* p) {
    return Vec3_t{RdF(p), RdF(p + 4), RdF(p + 8)};
}
Vec4_t RdV4(const u8* p) {
    return Vec4_t{RdF(p), RdF(p + 4), RdF(p + 8), RdF(p + 12)};
}

// Rounds up to a multiple of 16 and leaves exact multiples alone: 0 gives 0, 16 gives 16, 17 gives
// 32.
u64 Align16(u64 v) {
    return (v + 15) & ~u64(15);
}

// Byte offsets of the arrays of a checked entry.
struct Layout {
    // Members stand in entry order, so an array's end is the next member's offset; only before
    // nodes can two bytes of padding intervene. outCount is the offset of the stored out-light
    // count, not the count itself.
    u64 grid, pace, locators, tables, segLens, totals, coeffs, lapPos, inOuts, inner, outer, nodes, cvs,
        segCoeff, lights, outCount, outPos, end;
};

// Each offset comes from the one before it plus a count times a record size. The four header
// counts are read here, so the header must already be known to be present. PTrackCheck and
// PTrackDecode both use this function, which keeps the offsets that were checked equal to the
// offsets that are read.
void LayOut(const u8* d, u64 numLines, u64 S, u64 K, u64 C, Layout* l) {
    l->grid = PTRACK_HEADER_SIZE;
    l->pace = l->grid + u64(Rd32(d + 0)) * PTRACK_CAR_POS_SIZE;
    l->locators = l->pace + u64(Rd32(d + 4)) * PTRACK_CAR_POS_SIZE;
    l->tables = l->locators + u64(Rd32(d + 8)) * PTRACK_LOCATOR_SIZE;
    l->segLens = l->tables + numLines * PTRACK_AI_TABLE_SIZE;
    l->totals = l->segLens + 4 * S;
    l->coeffs = l->totals + 4 * S;
    l->lapPos = l->coeffs + 12 * S;
    // Each line stores one lap position more than it has segments, hence the extra numLines. The
    // three sample arrays below likewise hold 7 per segment plus one per line: a line of 3
    // segments has 4 lap positions and 22 samples.
    l->inOuts = l->lapPos + 4 * (S + numLines);
    l->inner = l->inOuts + 2 * (7 * S + numLines);
    l->outer = l->inner + 2 * (7 * S + numLines);
    l->nodes = l->outer + 2 * (7 * S + numLines);
    // The three s16 arrays take 6 * (7 * S + numLines) bytes, which is not a multiple of 4 when
    // the sample count is odd. With S = 2 and one line that is 15 samples each, 90 bytes in all,
    // so two bytes are skipped to align the nodes.
    l->nodes = (l->nodes + 3) & ~u64(3);
    l->cvs = l->nodes + u64(PTRACK_AI_NODE_SIZE) * K;
    l->segCoeff = l->cvs + 12 * C;
    l->lights = l->segCoeff + 64 * S;
    l->outCount = l->lights + u64(Rd32(d + 12)) * PTRACK_LIGHT_SIZE;
    l->outPos = l->outCount + 4;
    l->end = l->outPos; // plus 12 per out-light once the count is read
}

// Byte offsets of the decoded block's arrays.
struct NativeLayout {
    // There is no outCount here, since the decoded header holds that number in NumOutLights.
    u64 grid, pace, locators, tables, segLens, totals, coeffs, lapPos, inOuts, inner, outer, nodes, cvs,
        segCoeff, lights, outPos, end;
};

// The order is that of the entry, but sizes come from sizeof because decoded records hold real
// pointers and can be larger than stored ones. The ptrack_t sits at offset 0. Every array starts
// on a multiple of 16, which is an aligned address only if the block itself is 16-aligned.
void LayOutNative(const u8* d, const PTrackCounts_t* c, NativeLayout* n) {
    const u64 T = c->numLines, S = c->numSegs, m = 7 * S + T;
    n->grid = Align16(sizeof(ptrack_t));
    n->pace = Align16(n->grid + u64(Rd32(d + 0)) * sizeof(ptrack_car_pos_t));
    n->locators = Align16(n->pace + u64(Rd32(d + 4)) * sizeof(ptrack_car_pos_t));
    n->tables = Align16(n->locators + u64(Rd32(d + 8)) * sizeof(GenericLocatorData_t));
    n->segLens = Align16(n->tables + T * sizeof(ptrack_AI_table_t));
    n->totals = Align16(n->segLens + 4 * S);
    n->coeffs = Align16(n->totals + 4 * S);
    n->lapPos = Align16(n->coeffs + 12 * S);
    n->inOuts = Align16(n->lapPos + 4 * (S + T));
    n->inner = Align16(n->inOuts + 2 * m);
    n->outer = Align16(n->inner + 2 * m);
    n->nodes = Align16(n->outer + 2 * m);
    n->cvs = Align16(n->nodes + c->numNodes * sizeof(PTrackAINode_t));
    n->segCoeff = Align16(n->cvs + c->numCVs * sizeof(Vec3_t));
    n->lights = Align16(n->segCoeff + 4 * S * sizeof(Vec4_t));
    n->outPos = Align16(n->lights + u64(Rd32(d + 12)) * sizeof(PTrackLight_t));
    n->end = Align16(n->outPos + c->numOutLights * sizeof(Vec3_t));
}

s16 NegateSample(s16 v) {
    // The negative of -32768 doesn't fit in an s16, so it becomes 32767. No input can therefore
    // yield PTRACK_NO_DATA, and negating samples never marks an array by accident.
    return v == PTRACK_NO_DATA ? s16(32767) : s16(-v);
}

// Whether every one of the floats at first..first + 4 * floats of each of the
// count records (stride bytes apart) is finite.
bool Finite(const u8* d, u64 at, u64 count, u64 stride, u32 first, u32 floats) {
    // Nothing here tests the range, so callers must first prove that the records lie inside the
    // entry. A count of 1 with stride 0 treats a whole run as one record; the cumulative lengths
    // and the length coefficients behind them are tested that way in one call.
    for (u64 i = 0; i < count; ++i)
        for (u32 k = 0; k < floats; ++k)
            if (!std::isfinite(RdF(d + at + i * stride + first + 4 * k))) return false;
    return true;
}

void Swap(f32* a, f32* b) {
    const f32 t = *a;
    *a = *b;
    *b = t;
}

} // namespace

// A count is used to reach further into the entry only after the bytes holding it are known to be
// inside. *counts is written only on success, so a refused entry leaves it as it was.
s32 PTrackCheck(const u8* d, u64 size, PTrackCounts_t* counts, const char** why) {
    const char* reason = nullptr;
    auto refuse = [&](const char* r) {
        reason = r;
        return 0;
    };
    // The checks run in a lambda called on the spot, so that every early return still passes
    // through the single place below that sets *why.
    s32 ok = [&]() -> s32 {
        if (!d || size < PTRACK_HEADER_SIZE) return refuse("entry shorter than its 112-byte header");
        // Counts are widened to 64 bits before any multiplication, so a stored value near 2^32
        // times a record size can't wrap round and pass as small.
        const u64 numIntro = Rd32(d + 0), numPace = Rd32(d + 4), numLoc = Rd32(d + 8);
        const u64 P = Rd32(d + 20), F = Rd32(d + 24), T = P + F;
        if (numIntro == 0) return refuse("no grid slot");
        if (numPace == 0) return refuse("no pace slot");
        if (P == 0) return refuse("no pace line");
        u64 off = PTRACK_HEADER_SIZE + (numIntro + numPace) * PTRACK_CAR_POS_SIZE;
        // Besides refusing the entry, these tests keep off at or below size, which the unsigned
        // subtraction size - off below depends on.
        if (off > size) return refuse("grid and pace slots run past the end of the entry");
        off += numLoc * PTRACK_LOCATOR_SIZE;
        if (off > size) return refuse("locators run past the end of the entry");
        if (T * PTRACK_AI_TABLE_SIZE > size - off) return refuse("line tables run past the end of the entry");
        const u8* tables = d + off;
        u64 S = 0, K = 0, C = 0;
        for (u64 i = 0; i < T; ++i) {
            const u8* t = tables + i * PTRACK_AI_TABLE_SIZE;
            const u64 n = Rd16(t), cvs = Rd16(t + 2);
            // PTrackReverseLine relies on this: it counts down from NumSegs - 1 in unsigned
            // arithmetic, which would wrap for a line of 0 segments.
            if (n == 0) return refuse(i == 0 ? "pace line 0 has no segment" : "a line has no segment");
            // Two control points per segment plus a closing one: 3 segments need 7.
            if (cvs != 2 * n + 1) return refuse("a line's NumCVs is not 2 x NumSegs + 1");
            S += n;
            C += cvs;
            for (u32 k = 0; k < PTRACK_NUM_NODE_LISTS; ++k)
                K += Rd32(t + 4 + 4 * k);
        }
        // S and C are below 2^33 and K below 2^40, so the sums below stay in 64 bits.
        Layout l;
        LayOut(d, T, S, K, C, &l);
        // Offsets only grow, so this one comparison covers every array ahead of the nodes. The
        // tests after it work alike: the start of the next array is the end of the one named in
        // the message.
        if (l.nodes > size) return refuse("line arrays run past the end of the entry");
        if (K > (size - l.nodes) / PTRACK_AI_NODE_SIZE) return refuse("nodes run past the end of the entry");
        if (l.segCoeff > size) return refuse("control points run past the end of the entry");
        if (l.lights > size) return refuse("segment coefficients run past the end of the entry");
        if (l.outCount > size) return refuse("lights run past the end of the entry");
        if (l.outPos > size) return refuse("out-light count past the end of the entry");
        // The count can be read only now that outPos, four bytes past it, is known to be within
        // the entry. Bytes left over after the last out-light position are accepted.
        const u64 numOut = Rd32(d + l.outCount);
        if (numOut > (size - l.outPos) / 12)
            return refuse("out-light positions run past the end of the entry");
        for (u64 i = 0; i < S; ++i) {
            const f32 len = RdF(d + l.segLens + 4 * i);
            if (!std::isfinite(len) || !(len > 0.0f))
                return refuse("a segment length is not finite and above 0");
        }
        for (u64 i = 0; i < S + T; ++i) {
            const f32 p = RdF(d + l.lapPos + 4 * i);
            // Written as a negated range test so that NaN, for which both comparisons are false,
            // is refused too.
            if (!(p >= 0.0f && p <= 1.0f)) return refuse("a lap position is outside [0, 1]");
        }
        // Every other stored float is finite, and each line's cumulative
        // lengths add up its segments.
        if (!Finite(d, l.grid, numIntro + numPace, PTRACK_CAR_POS_SIZE, 0, 12) ||
            !Finite(d, l.locators, numLoc, PTRACK_LOCATOR_SIZE, 4, 7) ||
            !Finite(d, l.totals, 1, 0, 0, u32(4 * S)) || !Finite(d, l.nodes, K, PTRACK_AI_NODE_SIZE, 0, 4) ||
            !Finite(d, l.cvs, C, 12, 0, 3) || !Finite(d, l.segCoeff, S, 64, 0, 16) ||
            !Finite(d, l.lights, Rd32(d + 12), PTRACK_LIGHT_SIZE, 4, 25) ||
            !Finite(d, l.outPos, numOut, 12, 0, 3))
            return refuse("a stored value is not finite");
        // seg runs on through all lines while sum starts again at each one, because cumulative
        // lengths count from their own line's start and include the current segment: lengths 100
        // and 50 go with 100 and 150.
        for (u64 line = 0, seg = 0; line < T; ++line) {
            const u64 n = Rd16(tables + line * PTRACK_AI_TABLE_SIZE);
            f64 sum = 0;
            for (u64 i = 0; i < n; ++i, ++seg) {
                sum += RdF(d + l.segLens + 4 * seg);
                // The allowed difference is a thousandth of the sum plus 0.001, so at a sum of
                // 2000 a stored value may be off by 2.001. The f64 sum keeps its own rounding far
                // below that.
                if (!(std::fabs(RdF(d + l.totals + 4 * seg) - sum) <= 1e-3 * sum + 1e-3))
                    return refuse("a cumulative length disagrees with the segment lengths");
            }
        }
        counts->numLines = T;
        counts->numSegs = S;
        counts->numNodes = K;
        counts->numCVs = C;
        counts->numOutLights = numOut;
        NativeLayout n;
        // Reads the line, segment, node and out-light totals from *counts, so they must be filled
        // in first.
        LayOutNative(d, counts, &n);
        counts->nativeSize = n.end;
        return 1;
    }();
    if (why) *why = ok ? nullptr : reason;
    return ok;
}

// Nothing is validated here: d must hold the same bytes that PTrackCheck accepted, and c the
// totals it produced from them. Arrays are copied whole first, then divided among the lines, then
// reversed if asked, and the node lists are linked last. The result points at the start of mem,
// and its array pointers lead into the same block.
ptrack_t* PTrackDecode(const u8* d, const PTrackCounts_t* c, void* mem, bool reverse) {
    Layout l;
    LayOut(d, c->numLines, c->numSegs, c->numNodes, c->numCVs, &l);
    NativeLayout n;
    LayOutNative(d, c, &n);
    u8* base = static_cast<u8*>(mem);
    // Clears the alignment gaps between arrays as well as the records, so the block has no
    // indeterminate bytes.
    std::memset(base, 0, n.end);
    ptrack_t* h = reinterpret_cast<ptrack_t*>(base);
    h->NumIntroPos = Rd32(d + 0);
    h->NumPaceIntroPos = Rd32(d + 4);
    h->TotalNumGenericLocatorNodes = Rd32(d + 8);
    h->NumLights = Rd32(d + 12);
    h->NumCrowdFlashPolys = Rd32(d + 16);
    h->NumAICurves[0] = Rd32(d + 20);
    h->NumAICurves[1] = Rd32(d + 24);
    // Header bytes 28 to 103 are not read; the array pointers are built from the native layout
    // instead.
    h->pCrowdFlashPolys = Rd32(d + 104);
    h->pShadowChunk = Rd32(d + 108);
    h->pCarIntroPos = reinterpret_cast<ptrack_car_pos_t*>(base + n.grid);
    h->pPaceIntroPos = reinterpret_cast<ptrack_car_pos_t*>(base + n.pace);
    h->pGenericLocatorNodes = reinterpret_cast<GenericLocatorData_t*>(base + n.locators);
    h->pAIBezierArray = reinterpret_cast<ptrack_AI_table_t*>(base + n.tables);
    h->hAICurveArray[0] = h->pAIBezierArray;
    // Both groups of lines share one table array, the second directly behind the first. When
    // NumAICurves[1] is 0 this points one past the last table and must not be dereferenced.
    h->hAICurveArray[1] = h->pAIBezierArray + h->NumAICurves[0];
    h->pSegLens = reinterpret_cast<f32*>(base + n.segLens);
    h->pTotalLens = reinterpret_cast<f32*>(base + n.totals);
    h->pSegLenCoeffs = reinterpret_cast<f32*>(base + n.coeffs);
    h->pLapPosArray = reinterpret_cast<f32*>(base + n.lapPos);
    h->pInOutsArrayInches = reinterpret_cast<s16*>(base + n.inOuts);
    h->pInnerCurbArrayInches = reinterpret_cast<s16*>(base + n.inner);
    h->pOuterCurbArrayInches = reinterpret_cast<s16*>(base + n.outer);
    h->pAINodes = reinterpret_cast<PTrackAINode_t*>(base + n.nodes);
    h->pCVArray = reinterpret_cast<Vec3_t*>(base + n.cvs);
    h->pSegCoeffArray = reinterpret_cast<Vec4_t*>(base + n.segCoeff);
    h->pLightArray = reinterpret_cast<PTrackLight_t*>(base + n.lights);
    h->NumOutLights = u32(c->numOutLights);
    h->pOutLightPosArray = reinterpret_cast<Vec3_t*>(base + n.outPos);

    auto readPos = [&](const u8* p, ptrack_car_pos_t* o) {
        o->Pos = RdV3(p);
        o->OrientX = RdV3(p + 12);
        o->OrientY = RdV3(p + 24);
        o->OrientZ = RdV3(p + 36);
        // The stored word is a 32-bit number that means nothing as a host address, so it is kept
        // apart and pSlice stays null.
        o->uSliceWord = Rd32(p + 48);
        o->Loc.pSlice = nullptr;
        o->Loc.PolyType = Rd32(p + 52);
        o->Loc.Poly = Rd16(p + 56);
        o->Loc.skippedDblCheck = p[58];
        o->Loc.pad = p[59];
    };
    for (u32 i = 0; i < h->NumIntroPos; ++i)
        readPos(d + l.grid + 60 * u64(i), &h->pCarIntroPos[i]);
    for (u32 i = 0; i < h->NumPaceIntroPos; ++i)
        readPos(d + l.pace + 60 * u64(i), &h->pPaceIntroPos[i]);
    for (u32 i = 0; i < h->TotalNumGenericLocatorNodes; ++i) {
        const u8* p = d + l.locators + 32 * u64(i);
        GenericLocatorData_t* o = &h->pGenericLocatorNodes[i];
        o->uType = Rd32(p);
        o->Translation = RdV3(p + 4);
        o->Rotation = RdV3(p + 16);
        o->fLocData = RdF(p + 28);
    }
    const u64 S = c->numSegs, T = c->numLines, m = 7 * S + T;
    for (u64 i = 0; i < S; ++i) {
        h->pSegLens[i] = RdF(d + l.segLens + 4 * i);
        h->pTotalLens[i] = RdF(d + l.totals + 4 * i);
    }
    for (u64 i = 0; i < 3 * S; ++i)
        h->pSegLenCoeffs[i] = RdF(d + l.coeffs + 4 * i);
    for (u64 i = 0; i < S + T; ++i)
        h->pLapPosArray[i] = RdF(d + l.lapPos + 4 * i);
    for (u64 i = 0; i < m; ++i) {
        // The cast keeps the bit pattern, so stored bytes 80 00 become -32768 and a PTRACK_NO_DATA
        // mark survives the decode.
        h->pInOutsArrayInches[i] = s16(Rd16(d + l.inOuts + 2 * i));
        h->pInnerCurbArrayInches[i] = s16(Rd16(d + l.inner + 2 * i));
        h->pOuterCurbArrayInches[i] = s16(Rd16(d + l.outer + 2 * i));
    }
    for (u64 i = 0; i < c->numNodes; ++i) {
        const u8* p = d + l.nodes + PTRACK_AI_NODE_SIZE * i;
        PTrackAINode_t* o = &h->pAINodes[i];
        o->Pos = RdV3(p);
        o->tVal = RdF(p + 12);
        o->NodeValue = s32(Rd32(p + 16));
    }
    for (u64 i = 0; i < c->numCVs; ++i)
        h->pCVArray[i] = RdV3(d + l.cvs + 12 * i);
    for (u64 i = 0; i < 4 * S; ++i)
        h->pSegCoeffArray[i] = RdV4(d + l.segCoeff + 16 * i);
    for (u32 i = 0; i < h->NumLights; ++i) {
        const u8* p = d + l.lights + PTRACK_LIGHT_SIZE * u64(i);
        PTrackLight_t* o = &h->pLightArray[i];
        // Fields are read at fixed offsets, the last ending at byte 104, the full record.
        // Everything after the type word is a float, which is why the finiteness test covers 25
        // values from byte 4.
        o->LightType = Rd32(p);
        o->Diffuse = RdV4(p + 4);
        o->Specular = RdV4(p + 20);
        o->ShadowColor = RdV4(p + 36);
        o->Intensity = RdF(p + 52);
        o->DecayParams = RdV4(p + 56);
        o->Cone = RdF(p + 72);
        o->Spread = RdF(p + 76);
        o->Translation = RdV3(p + 80);
        o->Rotation = RdV3(p + 92);
    }
    for (u64 i = 0; i < c->numOutLights; ++i)
        h->pOutLightPosArray[i] = RdV3(d + l.outPos + 12 * i);

    // Each line owns consecutive slices, in table order.
    u64 seg = 0, node = 0, cv = 0;
    for (u64 line = 0; line < T; ++line) {
        const u8* t = d + l.tables + PTRACK_AI_TABLE_SIZE * line;
        ptrack_AI_table_t* o = &h->pAIBezierArray[line];
        o->NumSegs = Rd16(t);
        o->NumCVs = Rd16(t + 2);
        o->pSegLens = h->pSegLens + seg;
        o->pSegTotalLens = h->pTotalLens + seg;
        o->pSegLenCoeffs = h->pSegLenCoeffs + 3 * seg;
        o->pLapPos = h->pLapPosArray + seg + line;
        o->pInOutsInches = h->pInOutsArrayInches + 7 * seg + line;
        o->pInnerCurbInches = h->pInnerCurbArrayInches + 7 * seg + line;
        o->pOuterCurbInches = h->pOuterCurbArrayInches + 7 * seg + line;
        o->pSegCoeff = h->pSegCoeffArray + 4 * seg;
        o->pCVs = h->pCVArray + cv;
        for (u32 k = 0; k < PTRACK_NUM_NODE_LISTS; ++k) {
            o->NumAINodes[k] = Rd32(t + 4 + 4 * k);
            // An empty list still gets a pointer, namely to where the next list begins, so
            // NumAINodes[k] has to be consulted before following it.
            o->hAINodes[k] = h->pAINodes + node;
            node += o->NumAINodes[k];
        }
        seg += o->NumSegs;
        cv += o->NumCVs;
    }
    // Has to follow the loop above, because the reversal works through each table's own pointers
    // and counts.
    if (reverse)
        for (u64 line = 0; line < T; ++line)
            PTrackReverseLine(h, &h->pAIBezierArray[line]);
    // Circular doubly linked lists; an empty list is left alone.
    for (u64 line = 0; line < T; ++line) {
        ptrack_AI_table_t* o = &h->pAIBezierArray[line];
        for (u32 k = 0; k < PTRACK_NUM_NODE_LISTS; ++k) {
            const u32 count = o->NumAINodes[k];
            PTrackAINode_t* list = o->hAINodes[k];
            // With 3 nodes, node 0 has node 2 as pPrev and node 2 has node 0 as pNext; a single
            // node links to itself. A walk must stop by count or on returning to its start, since
            // no link is null.
            for (u32 i = 0; i < count; ++i) {
                list[i].pPrev = &list[i == 0 ? count - 1 : i - 1];
                list[i].pNext = &list[i + 1 == count ? 0 : i + 1];
            }
        }
    }
    return h;
}

void PTrackReverseLine(ptrack_t*, ptrack_AI_table_t* t) {
    const u32 n = t->NumSegs, m = 7 * n + 1;
    // NumCVs is odd, so the middle point stays put: with 5 points, 0 swaps with 4 and 1 with 3.
    for (u32 i = 0; i < t->NumCVs / 2u; ++i) {
        const Vec3_t v = t->pCVs[i];
        t->pCVs[i] = t->pCVs[t->NumCVs - 1 - i];
        t->pCVs[t->NumCVs - 1 - i] = v;
    }
    for (u32 i = 0; i < n / 2; ++i) {
        Vec4_t* a = &t->pSegCoeff[4 * i];
        Vec4_t* b = &t->pSegCoeff[4 * (n - 1 - i)];
        for (u32 k = 0; k < 2; ++k) {
            const Vec4_t v = a[k];
            a[k] = b[k];
            b[k] = v;
        }
        // Lengths and their coefficients trade places in mirror pairs. With an odd number of
        // segments the middle one keeps its place, but its coefficients are still rewritten in the
        // next loop.
        Swap(&t->pSegLens[i], &t->pSegLens[n - 1 - i]);
        for (u32 k = 0; k < 3; ++k)
            Swap(&t->pSegLenCoeffs[3 * i + k], &t->pSegLenCoeffs[3 * (n - 1 - i) + k]);
    }
    // L(t) measured from the new start: exact when c0 + c1 + c2 is the length.
    for (u32 i = 0; i < n; ++i) {
        f32* c = &t->pSegLenCoeffs[3 * i];
        const f32 c0 = c[0], c1 = c[1], c2 = c[2];
        // With L(t) = c0 t^3 + c1 t^2 + c2 t, the length from the other end is L(1) - L(1 - t).
        // Expanding it leaves c0 as it is and gives these two terms: (1, 2, 3) becomes (1, -5,
        // 10), and both add up to 6. The old values are copied first because c[2] needs the c1
        // that c[1] overwrites.
        c[1] = -3.0f * c0 - c1;
        c[2] = 3.0f * c0 + 2.0f * c1 + c2;
    }
    for (u32 i = 0; i < n / 2; ++i)
        Swap(&t->pLapPos[i], &t->pLapPos[n - 1 - i]);
    // The first NumSegs entries were just mirrored; this shifts them up one place and measures
    // them from the other end. It runs downward because each step reads the entry below, which
    // must not be overwritten yet. For 4 segments, 0, 0.2, 0.5, 0.7, 1 is mirrored to 0.7, 0.5,
    // 0.2, 0, 1 and ends as 0, 0.3, 0.5, 0.8, 1. The last entry is left untouched.
    for (u32 j = n - 1; j >= 1; --j)
        t->pLapPos[j] = 1.0f - t->pLapPos[j - 1];
    t->pLapPos[0] = 0.0f;
    // The lateral points right of travel, so reversal flips every in-out and
    // swaps the curbs. A marked array stays marked.
    if (t->pInOutsInches[0] != PTRACK_NO_DATA) {
        // Swapping and negating are separate passes so that a middle sample, which has no partner,
        // is still negated exactly once: 5, -8, 12 becomes -12, 8, -5.
        for (u32 k = 0; k < m / 2; ++k) {
            const s16 v = t->pInOutsInches[k];
            t->pInOutsInches[k] = t->pInOutsInches[m - 1 - k];
            t->pInOutsInches[m - 1 - k] = v;
        }
        for (u32 k = 0; k < m; ++k)
            t->pInOutsInches[k] = NegateSample(t->pInOutsInches[k]);
    }
    // Both marks are read before the loop, since its first step overwrites sample 0 of both
    // arrays.
    const bool innerMarked = t->pInnerCurbInches[0] == PTRACK_NO_DATA;
    const bool outerMarked = t->pOuterCurbInches[0] == PTRACK_NO_DATA;
    // The bound includes the middle sample of an odd count, where r equals k. All four values are
    // read before any is written, so that case still exchanges the two curbs correctly.
    for (u32 k = 0; k <= (m - 1) / 2; ++k) {
        const u32 r = m - 1 - k;
        const s16 ik = t->pInnerCurbInches[k], ir = t->pInnerCurbInches[r];
        const s16 ok = t->pOuterCurbInches[k], orr = t->pOuterCurbInches[r];
        // An unmarked source is mirrored and negated on its way to the other array: an outer
        // sample of 30 at r becomes an inner sample of -30 at k. A marked source is copied in its
        // own order, which keeps PTRACK_NO_DATA at index 0, where it is looked for.
        t->pInnerCurbInches[k] = outerMarked ? ok : NegateSample(orr);
        t->pInnerCurbInches[r] = outerMarked ? orr : NegateSample(ok);
        t->pOuterCurbInches[k] = innerMarked ? ik : NegateSample(ir);
        t->pOuterCurbInches[r] = innerMarked ? ir : NegateSample(ik);
    }
    // Cumulative lengths can't simply be mirrored, so they are summed afresh from the lengths
    // swapped above: 100 and 50 have become 50 and 100, giving 50 and 150.
    f32 sum = 0.0f;
    for (u32 i = 0; i < n; ++i) {
        sum += t->pSegLens[i];
        t->pSegTotalLens[i] = sum;
    }
}
