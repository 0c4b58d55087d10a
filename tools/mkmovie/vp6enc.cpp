// Key frames of the compressed format, as simple as the format allows: every
// block intra and DC-only, default probabilities, sizes in whole 16-pixel
// blocks. Each 8 x 8 block decodes to one flat value, its mean within
// kVp6Tolerance.
#include <algorithm>

#include "mkmovie.h"

namespace mkmovie {
namespace {

// Boolean entropy coder: split = 1 + (((range - 1) * prob) >> 8).
class BoolEncoder {
  public:
    void Put(bool bit, u32 prob) {
        u32 split = 1 + (((range_ - 1) * prob) >> 8);
        if (bit) {
            bottom_ += split;
            range_ -= split;
        } else {
            range_ = split;
        }
        while (range_ < 128) {
            range_ <<= 1;
            if (bottom_ & (1u << 31)) Carry();
            bottom_ <<= 1;
            if (!--count_) {
                out_.push_back(u8(bottom_ >> 24));
                bottom_ &= (1u << 24) - 1;
                count_ = 8;
            }
        }
    }
    Bytes Finish() {
        // Flush every bit still in bottom_, then a few zero bytes: the decoder
        // reads ahead and counts reads past the end as damage.
        for (int i = 0; i < 32; i++)
            Put(false, 128);
        for (int i = 0; i < 4; i++)
            out_.push_back(0);
        return out_;
    }

  private:
    void Carry() {
        for (size_t i = out_.size(); i-- > 0;) {
            if (out_[i] != 255) {
                out_[i]++;
                return;
            }
            out_[i] = 0;
        }
    }
    u32 range_ = 255;
    u32 bottom_ = 0;
    int count_ = 24;
    Bytes out_;
};

// Finest quantiser: DC step 2 << 2.
constexpr u8 kQuantiser = 63;
constexpr s32 kDcStep = 8;
// Format version 6, simple profile: the coefficients have their own
// partition, whose offset follows the first two bytes.
constexpr u8 kVersion = 6;

// A DC coefficient's value as the decoder's inverse transform gives it.
s32 DcPixel(s32 level) {
    s32 d = level * kDcStep;
    s32 e = (46341 * d) >> 16;
    s32 v = 128 + ((46341 * e + (8 << 16)) >> 20);
    return v < 0 ? 0 : v > 255 ? 255 : v;
}

// The level whose flat value is nearest the mean.
s32 LevelFor(s32 mean) {
    s32 guess = (mean - 128) * 4, best = guess;
    for (s32 l = guess - 3; l <= guess + 3; l++)
        if (std::abs(DcPixel(l) - mean) < std::abs(DcPixel(best) - mean)) best = l;
    return best;
}

// DC probabilities the decoder derives from the default 128s, per
// neighbour context (how many of left and above coded a non-zero DC).
const u8* DcContextProbs(s32 ctx) {
    static const s32 lc[3][5][2] = {
        {{122, 133}, {0, 1}, {78, 171}, {139, 117}, {168, 79}},
        {{133, 51}, {0, 1}, {169, 71}, {214, 44}, {210, 38}},
        {{142, -16}, {0, 1}, {221, -30}, {246, -3}, {203, 17}},
    };
    static u8 probs[3][5];
    static bool made = false;
    if (!made) {
        for (s32 c = 0; c < 3; c++)
            for (s32 n = 0; n < 5; n++)
                probs[c][n] = u8(std::clamp(((128 * lc[c][n][0] + 128) >> 8) + lc[c][n][1], 1, 255));
        made = true;
    }
    return probs[ctx];
}

// A DC residual then end of block.
void PutBlock(BoolEncoder& e, s32 residual, s32 ctx) {
    const u8* p = DcContextProbs(ctx);
    s32 m = std::abs(residual);
    e.Put(m != 0, p[0]);
    if (m != 0) {
        e.Put(m >= 2, p[2]);
        if (m >= 2) {
            e.Put(m >= 5, p[3]);
            if (m < 5) {
                e.Put(m >= 3, p[4]);
                if (m >= 3) e.Put(m == 4, 128);
            } else {
                // Token categories: first value and extra bits.
                static const s32 bias[6] = {5, 7, 11, 19, 35, 67};
                static const s32 bits[6] = {1, 2, 3, 4, 5, 11};
                static const u8 extra[6][11] = {
                    {159},
                    {145, 165},
                    {140, 148, 173},
                    {135, 140, 155, 176},
                    {130, 134, 141, 157, 180},
                    {129, 130, 133, 140, 153, 177, 196, 230, 243, 254, 254},
                };
                s32 cat = 5;
                while (cat > 0 && m < bias[cat])
                    cat--;
                // The category tree, every node at the default 128.
                e.Put(cat >= 2, 128);
                if (cat < 2) {
                    e.Put(cat == 1, 128);
                } else {
                    e.Put(cat >= 4, 128);
                    e.Put(cat == 3 || cat == 5, 128);
                }
                s32 v = m - bias[cat];
                for (s32 i = bits[cat] - 1; i >= 0; i--)
                    e.Put((v >> i) & 1, extra[cat][i]);
            }
        }
        e.Put(residual < 0, 128);
    }
    // End of block: no coefficient, then no run.
    e.Put(false, 128);
    e.Put(false, 128);
}

// One plane's DC levels in coding order with the decoder's prediction: the
// mean of the left and above blocks' levels (either alone at an edge), the
// first block from `first`.
struct PlaneState {
    s32 bw = 0, bh = 0;
    std::vector<s32> level, notNull;
    s32 first = 0;
};

} // namespace

Bytes Vp6Key(const Picture& pic) {
    const size_t chroma = size_t(pic.width / 2) * (pic.height / 2);
    if (pic.width < 2 || pic.height < 2 || pic.width > kVp6MaxSide || pic.height > kVp6MaxSide ||
        pic.y.size() != size_t(pic.width) * pic.height || pic.u.size() != chroma || pic.v.size() != chroma)
        return {};
    const u32 cols = (pic.width + 15) / 16, rows = (pic.height + 15) / 16;
    // Planes padded by repeating the last row and column, then flipped: the
    // format codes the picture bottom-up.
    auto plane = [&](const Bytes& src, u32 w, u32 h, u32 pw, u32 ph) {
        std::vector<s32> out(size_t(pw) * ph);
        for (u32 y = 0; y < ph; y++)
            for (u32 x = 0; x < pw; x++)
                out[size_t(ph - 1 - y) * pw + x] = src[size_t(std::min(y, h - 1)) * w + std::min(x, w - 1)];
        return out;
    };
    const u32 cw = pic.width / 2, ch = pic.height / 2;
    std::vector<s32> planes[3] = {plane(pic.y, pic.width, pic.height, cols * 16, rows * 16),
                                  plane(pic.u, cw, ch, cols * 8, rows * 8),
                                  plane(pic.v, cw, ch, cols * 8, rows * 8)};
    PlaneState st[3];
    for (int i = 0; i < 3; i++) {
        st[i].bw = s32(i ? cols : cols * 2);
        st[i].bh = s32(i ? rows : rows * 2);
        st[i].level.assign(size_t(st[i].bw * st[i].bh), 0);
        st[i].notNull.assign(st[i].level.size(), 0);
        st[i].first = i ? 128 : 0;
    }
    BoolEncoder e;
    auto block = [&](int pi, s32 bx, s32 by) {
        PlaneState& s = st[pi];
        const std::vector<s32>& px = planes[pi];
        s32 pitch = s.bw * 8, sum = 0;
        for (s32 y = 0; y < 8; y++)
            for (s32 x = 0; x < 8; x++)
                sum += px[size_t((by * 8 + y) * pitch + bx * 8 + x)];
        s32 level = LevelFor((sum + 32) / 64);
        s32 pred = 0, count = 0, ctx = 0;
        if (bx > 0) {
            pred += s.level[size_t(by * s.bw + bx - 1)];
            ctx += s.notNull[size_t(by * s.bw + bx - 1)];
            count++;
        }
        if (by > 0) {
            pred += s.level[size_t((by - 1) * s.bw + bx)];
            ctx += s.notNull[size_t((by - 1) * s.bw + bx)];
            count++;
        }
        pred = count == 0 ? s.first : count == 2 ? pred / 2 : pred;
        // The largest residual a token can carry.
        s32 residual = std::clamp(level - pred, -2114, 2114);
        PutBlock(e, residual, ctx);
        s.level[size_t(by * s.bw + bx)] = pred + residual;
        s.notNull[size_t(by * s.bw + bx)] = residual != 0;
    };
    for (s32 my = 0; my < s32(rows); my++)
        for (s32 mx = 0; mx < s32(cols); mx++) {
            for (s32 b = 0; b < 4; b++)
                block(0, mx * 2 + b % 2, my * 2 + b / 2);
            block(1, mx, my);
            block(2, mx, my);
        }
    Bytes coeff = e.Finish();

    // The first partition carries the header's flags and every model's
    // "update" flag, all clear. A stream of zero bytes reads as clear bits
    // whatever their probabilities; each of the ~450 flags takes at most 7
    // bits of it.
    constexpr u32 kModelBytes = 400;
    Bytes out(8 + kModelBytes, 0);
    out[0] = u8(kQuantiser << 1);
    out[1] = u8(kVersion << 3);
    out[2] = u8((8 + kModelBytes) >> 8);
    out[3] = u8(8 + kModelBytes);
    out[4] = u8(rows);
    out[5] = u8(cols);
    out[6] = u8(rows);
    out[7] = u8(cols);
    out.insert(out.end(), coeff.begin(), coeff.end());
    return out;
}

} // namespace mkmovie
