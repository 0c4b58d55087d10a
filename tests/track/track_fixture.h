// Hand-made track entries: lines of chosen segment counts, written with
// mktrack's encoder so the bytes are the file's.
#pragma once

#include <vector>

#include "mktracklib.h"
#include "track/ptrack.h"

namespace tracktest {

// The position in nodeLists is the list number, so leading zeros are needed to reach a later list:
// {0, 0, 0, 0, 2} puts two nodes in list 4. Build copies the counts without a bounds check, so
// there may be no more entries than NumAINodes has.
struct LineSpec {
    u32 segs;
    std::vector<u32> nodeLists; // counts of lists 0..; the rest are empty
};

// A small track: each line's segments run straight along +x, 100 ft each,
// closed lines store lap position 0.0 at both ends.
struct Maker {
    u32 numIntro = 2, numPace = 1, numLights = 0, numOut = 0;
    std::vector<LineSpec> pace{{2, {}}};
    std::vector<LineSpec> fast;
    bool closed = false;
    // Filled by Build, editable before Bytes.
    std::vector<ptrack_car_pos_t> grid, paceSlots;
    std::vector<ptrack_AI_table_t> tables;
    std::vector<f32> segLens, totals, coeffs, lapPos;
    std::vector<s16> inOuts, inner, outer;
    std::vector<PTrackAINode_t> nodes;
    std::vector<Vec3_t> cvs, outLights;
    std::vector<Vec4_t> segCoeff;
    std::vector<PTrackLight_t> lights;
    // Holds raw pointers into the vectors above, which go stale when a vector reallocates; Point
    // renews them.
    ptrack_t hdr{};

    // Rebuilds every array from the specs and counts, so it discards earlier edits and can be
    // called again.
    void Build() {
        std::vector<LineSpec> all = pace;
        // Pace lines go first because the header tells the two kinds apart only by their counts.
        all.insert(all.end(), fast.begin(), fast.end());
        grid.assign(numIntro, ptrack_car_pos_t{});
        for (u32 i = 0; i < numIntro; ++i)
            grid[i].Pos = Vec3_t{f32(i), 0, 0};
        paceSlots.assign(numPace, ptrack_car_pos_t{});
        for (u32 i = 0; i < numPace; ++i)
            paceSlots[i].Pos = Vec3_t{100.0f + i, 0, 0};
        tables.assign(all.size(), ptrack_AI_table_t{});
        segLens.clear(), totals.clear(), coeffs.clear(), lapPos.clear(), inOuts.clear(), inner.clear();
        outer.clear(), nodes.clear(), cvs.clear(), segCoeff.clear();
        for (size_t l = 0; l < all.size(); ++l) {
            const u32 n = all[l].segs;
            tables[l].NumSegs = u16(n);
            tables[l].NumCVs = u16(2 * n + 1);
            f32 sum = 0;
            for (u32 i = 0; i < n; ++i) {
                segLens.push_back(100);
                sum += 100;
                totals.push_back(sum);
                // The coefficients stand for L(t) = 100t, an evenly paced 100 ft segment.
                coeffs.insert(coeffs.end(), {0, 0, 100});
                for (u32 k = 0; k < 4; ++k)
                    segCoeff.push_back(Vec4_t{f32(l), f32(i), f32(k), 0});
            }
            // A line of n segments has n + 1 positions: two segments give 0, 0.5, 1, or 0, 0.5, 0
            // when closed.
            for (u32 i = 0; i <= n; ++i)
                lapPos.push_back(closed && i == n ? 0.0f : f32(i) / n);
            // Seven samples for each segment and one to end the line, so two segments have 15.
            // Distinct values let a test see where a sample moved.
            for (u32 k = 0; k < 7 * n + 1; ++k) {
                inOuts.push_back(s16(k));
                inner.push_back(s16(-100 - s16(k)));
                outer.push_back(s16(100 + k));
            }
            for (u32 i = 0; i <= 2 * n; ++i)
                cvs.push_back(Vec3_t{50.0f * i, 10.0f * l, 0});
            for (size_t k = 0; k < all[l].nodeLists.size(); ++k) {
                tables[l].NumAINodes[k] = all[l].nodeLists[k];
                for (u32 j = 0; j < all[l].nodeLists[k]; ++j) {
                    PTrackAINode_t nd{};
                    nd.tVal = f32(j + 1);
                    nd.NodeValue = s32(j);
                    nodes.push_back(nd);
                }
            }
        }
        lights.assign(numLights, PTrackLight_t{});
        outLights.assign(numOut, Vec3_t{1, 2, 3});
        hdr = ptrack_t{};
        hdr.NumIntroPos = numIntro;
        hdr.NumPaceIntroPos = numPace;
        hdr.NumLights = numLights;
        hdr.NumAICurves[0] = u32(pace.size());
        hdr.NumAICurves[1] = u32(fast.size());
        Point();
    }
    // Only the out-light count is taken from its vector here. The other counts stay as Build set
    // them, so edits to those arrays must keep their lengths.
    void Point() {
        hdr.pCarIntroPos = grid.data();
        hdr.pPaceIntroPos = paceSlots.data();
        hdr.pAIBezierArray = tables.data();
        hdr.pSegLens = segLens.data();
        hdr.pTotalLens = totals.data();
        hdr.pSegLenCoeffs = coeffs.data();
        hdr.pLapPosArray = lapPos.data();
        hdr.pInOutsArrayInches = inOuts.data();
        hdr.pInnerCurbArrayInches = inner.data();
        hdr.pOuterCurbArrayInches = outer.data();
        hdr.pAINodes = nodes.data();
        hdr.pCVArray = cvs.data();
        hdr.pSegCoeffArray = segCoeff.data();
        hdr.pLightArray = lights.data();
        hdr.NumOutLights = u32(outLights.size());
        hdr.pOutLightPosArray = outLights.data();
    }
    // Calls Point first, so that edits made after Build are encoded even if a vector has moved.
    std::vector<u8> Bytes() {
        Point();
        return mktrack::Encode(&hdr);
    }
};

// Decodes bytes and makes them the loaded track for the queries.
struct Loaded {
    mktrack::Decoded d;
    bool ok = false;
    std::string why;
    // A failed decode leaves the global null and the reason in why, so tests check ok before they
    // use the track.
    Loaded(const std::vector<u8>& bytes, bool reverse = false) {
        ok = mktrack::Decode(bytes, reverse, &d, &why);
        PTrack_pHdr = ok ? d.hdr : nullptr;
    }
    // Runs before d is destroyed, so the global does not outlive the data. It clears the pointer
    // whoever set it, so two of these should not be alive at once.
    ~Loaded() { PTrack_pHdr = nullptr; }
    ptrack_t* operator->() { return d.hdr; }
};

} // namespace tracktest
