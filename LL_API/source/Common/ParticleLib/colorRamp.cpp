// Colour ramps: nodes sorted by position, copied into their own storage and
// evaluated at a fraction of life.
#include "Maths.h"
#include "ParticleLib.h"

#include <cstring>

// Builds, copies and samples ramps through pColorList, a table of pointers in ascending parm order
// over the ramp's own colorData. ColorRampInitParms sorts by insertion and drops input beyond
// COLOR_RAMP_MAX_NODES, while ColorRampCopy lays the nodes out again in sorted order.
// ColorRampEval depends on that order as it walks from the caller's start index. Since the
// pointers aim into the ramp itself, a bytewise copy must be followed by ColorRampCopy.
void ColorRampInitParms(ColorRampT* ramp, const ColorRampParmT* parm) {
    for (u32 i = 0; i < COLOR_RAMP_MAX_NODES; i++)
        ramp->pColorList[i] = &ramp->colorData[i];
    ramp->numColors = 0;
    ramp->interpType = parm->interpType;
    const u32 n = parm->numColors < COLOR_RAMP_MAX_NODES ? parm->numColors : u32(COLOR_RAMP_MAX_NODES);
    for (u32 k = 0; k < n; k++) {
        const ColorNodeT& node = parm->colorArray[k];
        u32 at = ramp->numColors;
        // Finds the first node beyond the new one. For positions 0.0, 1.0 and 0.5 the third gets
        // place 1, so pColorList[1] points at colorData[2].
        for (u32 i = 0; i < ramp->numColors; i++)
            if (ramp->pColorList[i]->parm > node.parm) {
                at = i;
                break;
            }
        // The free storage pointer moves into the gap; equal positions keep input order.
        ColorNodeT* freeNode = ramp->pColorList[ramp->numColors];
        for (u32 i = ramp->numColors; i > at; i--)
            ramp->pColorList[i] = ramp->pColorList[i - 1];
        ramp->pColorList[at] = freeNode;
        *freeNode = node;
        ramp->numColors++;
    }
}

ColorRampT* ColorRampCopy(const ColorRampT* src, ColorRampT* dst) {
    const u32 n = src->numColors < COLOR_RAMP_MAX_NODES ? src->numColors : u32(COLOR_RAMP_MAX_NODES);
    // Through a copy: src may be dst, or point into dst's storage.
    ColorNodeT nodes[COLOR_RAMP_MAX_NODES];
    // A null pointer falls back to the storage entry of the same index.
    for (u32 i = 0; i < n; i++)
        nodes[i] = src->pColorList[i] ? *src->pColorList[i] : src->colorData[i];
    dst->numColors = u16(n);
    dst->interpType = src->interpType;
    for (u32 i = 0; i < COLOR_RAMP_MAX_NODES; i++)
        dst->pColorList[i] = &dst->colorData[i];
    for (u32 i = 0; i < n; i++)
        dst->colorData[i] = nodes[i];
    return dst;
}

u32 ColorRampEval(const ColorRampT* ramp, f32 t, Vec3_t* dstColor, u32 uColor) {
    const u32 n = ramp->numColors < COLOR_RAMP_MAX_NODES ? ramp->numColors : u32(COLOR_RAMP_MAX_NODES);
    u32 i = uColor;
    for (; i < n; i++) {
        if (!(t < ramp->pColorList[i]->parm)) continue;
        if (i == 0) {
            *dstColor = ramp->pColorList[0]->color;
            return i;
        }
        const ColorNodeT& p = *ramp->pColorList[i - 1];
        const ColorNodeT& q = *ramp->pColorList[i];
        // When the walk has stepped past p, p.parm <= t < q.parm holds, so the divisor is above
        // zero and f lies from 0 up to 1.
        const f32 f = (t - p.parm) / (q.parm - p.parm);
        f32 k;
        switch (ramp->interpType) {
        case COLOR_INTERP_NONE:
            k = 0.0f;
            break;
        case COLOR_INTERP_LINEAR:
            k = f;
            break;
        case COLOR_INTERP_SMOOTH:
            // Half a turn of cosine eases both ends: f = 0.25 gives about 0.146 and f = 0.5 gives
            // 0.5.
            k = 0.5f - 0.5f * MathCos(MathF32ToS32(MATH_ANGLE_UNITS * f / 2.0f));
            break;
        // An unknown type leaves dstColor untouched.
        default:
            return i;
        }
        if (ramp->interpType == COLOR_INTERP_NONE) {
            *dstColor = p.color;
        } else {
            *dstColor = {p.color.vx + (q.color.vx - p.color.vx) * k,
                         p.color.vy + (q.color.vy - p.color.vy) * k,
                         p.color.vz + (q.color.vz - p.color.vz) * k};
        }
        return i;
    }
    // At or past every node from the start: the last one examined, or black.
    *dstColor = uColor < n ? ramp->pColorList[n - 1]->color : Vec3_t{0.0f, 0.0f, 0.0f};
    return n > uColor ? n : uColor;
}
