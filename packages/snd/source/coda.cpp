// The XA and MT block decoders and the codec library's memory hooks.
#include "sndcoda.h"

#include <cstdlib>
#include <cstring>

namespace Snd {

namespace {
// Zeroes the block and asks for at least one byte, so a request for size 0 still yields a pointer
// that DefaultDelete can take and null keeps meaning failure.
void* DefaultNew(u32 size) {
    return std::calloc(1, size ? size : 1);
}
void DefaultDelete(void* p) {
    std::free(p);
}
void DefaultMemCpy(void* dst, const void* src, u32 n) {
    std::memcpy(dst, src, n);
}
} // namespace

CodaNewFn CODANew = DefaultNew;
CodaDeleteFn CODADelete = DefaultDelete;
// Null puts the default back. The allocate and free hooks are set separately, so change both
// together and only while no decoder is alive; otherwise a block from one allocator reaches the
// other's free function.
void CODASetNew(CodaNewFn fn) {
    CODANew = fn ? fn : DefaultNew;
}
void CODASetDelete(CodaDeleteFn fn) {
    CODADelete = fn ? fn : DefaultDelete;
}
namespace Coda {
CodaMemCpyFn gpMemCpy = DefaultMemCpy;
// The decoders copy samples through this hook, and the source and destination of those copies do
// not overlap, so a plain memcpy replacement is enough. The result is 0 for any argument.
s32 System::SetMemCpy(CodaMemCpyFn fn) {
    gpMemCpy = fn ? fn : DefaultMemCpy;
    return 0;
}
} // namespace Coda

// The MPEG decode-method flag: present, cleared at start-up, never used.
class CMpegBase_DecodeMethod {
  public:
    CMpegBase_DecodeMethod();
};
bool MPEGuse_MMX = true;
CMpegBase_DecodeMethod::CMpegBase_DecodeMethod() {
    MPEGuse_MMX = false;
}
static CMpegBase_DecodeMethod s_MpegDecodeMethod;

// ================================================================ XA
const f32 xafilterf[8] = {0.0f, 0.9375f, 1.796875f, 1.53125f, 0.0f, 0.0f, -0.8125f, -0.859375f};

namespace {
// Precomputes each signed nibble times 2^(12 - s), where s is the low nibble of the block header.
// For s = 2 and nibble 15 (that is, -1) the entry is -1024. Rows 13 to 15 stay zero, since 12 - s
// would be a negative shift there.
struct XaTable {
    f32 rows[16][16];
    XaTable() {
        for (s32 s = 0; s < 16; s++)
            for (s32 c = 0; c < 16; c++) {
                // Sign-extends the nibble: 7 stays 7, 8 becomes -8 and 15 becomes -1.
                s32 v = c >= 8 ? c - 16 : c;
                rows[s][c] = s <= 12 ? f32(v * (1 << (12 - s))) : 0.0f;
            }
    }
};
const XaTable s_XaTable;
} // namespace
// The rows are filled by a constructor at start-up, so nothing may decode before this file's
// static objects have been built.
const f32 (&xatablef)[16][16] = s_XaTable.rows;

namespace {
// A block's bytes, zero past the fed extent.
const u8* BlockBytes(const u8* in, const u8* end, u32 size, u8* scratch) {
    // Callers still advance the input by the full block size, so `in` may already lie past `end`.
    // The block is then all zeros, which as an XA block means filter 0 and zero nibbles: 28
    // samples of silence.
    if (in + size <= end) return in;
    std::memset(scratch, 0, size);
    if (in < end) std::memcpy(scratch, in, size_t(end - in));
    return scratch;
}
} // namespace

// A raw block is 61 bytes: the marker, two big-endian history values, then 28 big-endian samples.
// The history values matter only if this is the last block of a pass, because the next pass starts
// from hist1 and hist2. Inside a pass decodexac goes on from the last two samples written.
void process_raw_block(MXAPACKETF* p) {
    u8 scratch[61];
    const u8* b = BlockBytes(p->in, p->end, 61, scratch);
    p->hist1 = f32(s16((b[1] << 8) | b[2]));
    p->hist2 = f32(s16((b[3] << 8) | b[4]));
    for (s32 i = 0; i < 28; i++)
        p->out[i] = f32(s16((b[5 + 2 * i] << 8) | b[6 + 2 * i]));
    p->in += 61;
    p->out += 28;
}

// One pass: whole blocks from the input to the output. Within the pass each
// sample predicts from the two samples output before it.
void decodexac(MXAPACKETF* p) {
    f32 y1 = p->hist1, y2 = p->hist2;
    // The count is in samples and drops by 28 per block, so a count that is no multiple of 28 is
    // rounded up to a whole block. The output must have room for that.
    while (p->count >= 1) {
        // The marker takes no useful header away: read as a coded header, 0xEE means filter 14 and
        // shift row 14, which give only zeros.
        if (p->in < p->end && p->in[0] == 0xEE) {
            process_raw_block(p);
            y1 = p->out[-1];
            y2 = p->out[-2];
        } else {
            u8 scratch[15];
            const u8* b = BlockBytes(p->in, p->end, 15, scratch);
            s32 f = b[0] >> 4, s = b[0] & 15;
            // Filters above 3 predict nothing, as filter 0.
            f32 k0 = f < 4 ? xafilterf[f] : 0.0f;
            // The second half of xafilterf holds the weights for the older sample. Filter 2, for
            // example, uses 1.796875 and -0.8125.
            f32 k1 = f < 4 ? xafilterf[f + 4] : 0.0f;
            const f32* row = xatablef[s];
            f32* o = p->out;
            for (s32 i = 0; i < 14; i++) {
                u8 byte = b[1 + i];
                // The high nibble comes first. With shift 8, nibble 3, filter 2 and previous
                // samples 100 and 50, the result is 48 + 179.6875 - 40.625 = 187.0625. Nothing is
                // rounded or clamped, so a sample may exceed the 16-bit range.
                f32 y = row[byte >> 4] + k0 * y1 + k1 * y2;
                o[2 * i] = y;
                y2 = y1;
                y1 = y;
                y = row[byte & 15] + k0 * y1 + k1 * y2;
                o[2 * i + 1] = y;
                y2 = y1;
                y1 = y;
            }
            // Saved after each coded block, so the next pass, and the next feed too, predicts
            // across the boundary without a break.
            p->hist1 = y1;
            p->hist2 = y2;
            p->in += 15;
            p->out += 28;
        }
        p->count -= 28;
    }
}

// m_LeftoverPos points into the object's own buffer, so a bytewise copy of a decoder would go on
// reading the source object's samples.
CZoXABLKDecf::CZoXABLKDecf() : m_LeftoverCount(0), m_Remaining(0), m_ByteSize(0), m_LeftoverPos(m_Buffer) {
    std::memset(m_Buffer, 0, sizeof m_Buffer);
    m_Packet = MXAPACKETF{0, 0.0f, 0.0f, nullptr, nullptr, nullptr};
}

// Being noexcept, a null from the hook makes the new-expression yield null without running the
// constructor, so callers must test the pointer.
void* CZoXABLKDecf::operator new(size_t size) noexcept {
    return CODANew(u32(size));
}
void CZoXABLKDecf::operator delete(void* p) noexcept {
    if (p) CODADelete(p);
}

// Takes a new run of blocks only once the previous one has been fully delivered. The data is not
// copied and must stay readable until then. The prediction history is kept on purpose, so
// consecutive feeds form one continuous signal.
s32 CZoXABLKDecf::Feed(const void* data, s32 size, s32 samples) {
    if (!data || m_Remaining > 0) return -1;
    m_Remaining = samples > 0 ? samples : 0;
    m_ByteSize = size > 0 ? size : 0;
    m_Packet.in = static_cast<const u8*>(data);
    m_Packet.end = m_Packet.in + m_ByteSize;
    return 0;
}

// Delivers up to n samples in three steps: leftovers of the last split block, whole blocks decoded
// straight into the output, then one block split through m_Buffer. Feeding 100 samples and asking
// for 40 gives 28 directly and 12 from the buffer, leaving 16. The next 40 are those 16 plus 24 of
// a new block, leaving 4.
s32 CZoXABLKDecf::Decode(f32** outp, s32 n) {
    if (m_Remaining <= 0 || n <= 0) return 0;
    f32* out = *outp;
    s32 want = n < m_Remaining ? n : m_Remaining;
    s32 written = 0;
    if (m_LeftoverCount > 0) {
        s32 take = want < m_LeftoverCount ? want : m_LeftoverCount;
        Coda::gpMemCpy(out, m_LeftoverPos, u32(take) * sizeof(f32));
        m_LeftoverPos += take;
        m_LeftoverCount -= take;
        want -= take;
        written += take;
    }
    // Only whole blocks may go straight to the caller, because decodexac writes 28 samples at a
    // time and would run past a shorter space.
    if (want >= 28) {
        s32 whole = want / 28 * 28;
        m_Packet.count = whole;
        m_Packet.out = out + written;
        decodexac(&m_Packet);
        want -= whole;
        written += whole;
    }
    // Samples can still be wanted here only if the leftovers were used up, so m_Buffer is free to
    // be overwritten.
    if (want > 0) {
        m_Packet.count = 28;
        m_Packet.out = m_Buffer;
        decodexac(&m_Packet);
        Coda::gpMemCpy(out + written, m_Buffer, u32(want) * sizeof(f32));
        m_LeftoverPos = m_Buffer + want;
        m_LeftoverCount = 28 - want;
        written += want;
    }
    m_Remaining -= written;
    // The last block may decode more samples than were announced. They are dropped, or they would
    // come out at the start of the next feed.
    if (m_Remaining < 1) m_LeftoverCount = 0;
    return written;
}

// ================================================================ MT
const u8 bitmask[9] = {0, 1, 3, 7, 15, 31, 63, 127, 255};

// Entries 32 + k and 32 - k are opposites for k from 1 to 31, and entries 0 and 32 are zero. Every
// magnitude is below 1, which keeps the lattice filter stable.
const f32 coeff_table[64] = {
    0.0f,       -0.996776f, -0.990327f, -0.983879f, -0.977431f, -0.970982f, -0.964534f, -0.958085f,
    -0.951637f, -0.930754f, -0.90496f,  -0.879167f, -0.853373f, -0.827579f, -0.801786f, -0.775992f,
    -0.750198f, -0.724405f, -0.698611f, -0.670635f, -0.619048f, -0.56746f,  -0.515873f, -0.464286f,
    -0.412698f, -0.361111f, -0.309524f, -0.257937f, -0.206349f, -0.154762f, -0.103175f, -0.051587f,
    0.0f,       0.051587f,  0.103175f,  0.154762f,  0.206349f,  0.257937f,  0.309524f,  0.361111f,
    0.412698f,  0.464286f,  0.515873f,  0.56746f,   0.619048f,  0.670635f,  0.698611f,  0.724405f,
    0.750198f,  0.775992f,  0.801786f,  0.827579f,  0.853373f,  0.879167f,  0.90496f,   0.930754f,
    0.951637f,  0.958085f,  0.964534f,  0.970982f,  0.977431f,  0.983879f,  0.990327f,  0.996776f,
};

namespace {
// The two code books, as {bits in reading order, next context, value}.
struct Code {
    const char* ctx0;
    const char* ctx1;
    s8 value;
    u8 next;
};
// Both books are complete prefix codes of at most 8 bits, so the next 8 bits always settle one
// code. Context 1 follows a value of magnitude 2 or more, where the larger values mostly get codes
// one bit shorter.
const Code kCodes[15] = {
    {"00", "00", 0, 0},
    {"01", "010", -1, 0},
    {"10", "011", 1, 0},
    {"1100", "100", -2, 1},
    {"1101", "101", 2, 1},
    {"11100", "1100", -3, 1},
    {"11101", "1101", 3, 1},
    {"111100", "11100", -4, 1},
    {"111101", "11101", 4, 1},
    {"1111100", "111100", -5, 1},
    {"1111101", "111101", 5, 1},
    {"11111100", "1111100", -6, 1},
    {"11111101", "1111101", 6, 1},
    {"11111110", "1111110", MT_LARGEPULSE, 1},
    {"11111111", "1111111", MT_ZERORUN, 0},
};

// Turns the books into a direct lookup: context and next byte give a row number, and the row gives
// the value, the bits to drop and the next context. The two books make 29 distinct rows from 30
// codes, because "00" for zero is the same in both.
struct MtTables {
    u8 index[2][256];
    MTDECODEROW rows[29];
    MtTables() {
        s32 count = 0;
        for (s32 ctx = 0; ctx < 2; ctx++)
            for (const Code& c : kCodes) {
                const char* bits = ctx ? c.ctx1 : c.ctx0;
                u8 len = u8(std::strlen(bits));
                MTDECODEROW row = {c.next, len, c.value};
                s32 r = 0;
                while (r < count && !(rows[r].nextContext == row.nextContext &&
                                      rows[r].length == row.length && rows[r].value == row.value))
                    r++;
                if (r == count && count < 29) rows[count++] = row;
                // Bits are read least significant first: the code's first bit is bit 0.
                u32 code = 0;
                // "1100" becomes 3, since its first two bits land in bits 0 and 1. Every byte
                // whose low four bits are 0011 then maps to that row, 16 entries in all.
                for (u32 i = 0; i < len; i++)
                    code |= u32(bits[i] - '0') << i;
                for (u32 v = 0; v < 256; v++)
                    if ((v & ((1u << len) - 1)) == code) index[ctx][v] = u8(r);
            }
    }
};
const MtTables s_MtTables;

// The position advances even past the end, where bytes read as 0, so a short feed decodes to some
// result instead of reading outside the data.
u8 NextByte(QUIRLSTATE_CODA* s) {
    u8 b = s->next < s->end ? *s->next : 0;
    s->next++;
    return b;
}

void StartReader(QUIRLSTATE_CODA* s, const u8* at) {
    s->next = at;
    s->bitbuf = NextByte(s);
    s->bitcount = 8;
}
} // namespace

const u8 (&index_table)[2][256] = s_MtTables.index;
const MTDECODEROW (&decode_table)[29] = s_MtTables.rows;

// Takes k bits, least significant first. k may be at most 8, because the reader guarantees no more
// than 8 buffered bits.
u32 getbits(QUIRLSTATE_CODA* s, s32 k) {
    u32 v = s->bitbuf & bitmask[k];
    discardbits(s, k);
    return v;
}

// Keeps 8 to 15 bits buffered between calls. Dropping 6 of 8 bits leaves 2, so the next byte goes
// in at bit 2 and 10 are held. Since k is at most 8, one byte always refills enough. Framing
// relies on this range too.
void discardbits(QUIRLSTATE_CODA* s, s32 k) {
    s->bitbuf >>= k;
    s->bitcount -= k;
    if (s->bitcount < 8) {
        s->bitbuf |= u32(NextByte(s)) << s->bitcount;
        s->bitcount += 8;
    }
}

// Fills every stride-th position of a subframe. In the uncoded form a 0 bit is silence, and a 1
// bit is followed by a sign bit for +2 or -2. In the coded form each value picks the book for the
// next one, starting in context 0.
void readsamples(QUIRLSTATE_CODA* s, bool coded, f32* out, s32 stride) {
    s32 positions = (MT_SUBFRAME + stride - 1) / stride;
    if (!coded) {
        for (s32 i = 0; i < positions; i++) {
            if (!getbits(s, 1))
                out[i * stride] = 0.0f;
            else
                out[i * stride] = getbits(s, 1) ? 2.0f : -2.0f;
        }
        return;
    }
    s32 ctx = 0;
    s32 i = 0;
    while (i < positions) {
        const MTDECODEROW& row = decode_table[index_table[ctx][s->bitbuf & 0xFF]];
        discardbits(s, row.length);
        ctx = row.nextContext;
        if (row.value == MT_ZERORUN) {
            // Covers 7 to 70 zeros. The run is cut at the end of the subframe and does not carry
            // into the next.
            s32 run = s32(getbits(s, 6)) + 7;
            for (s32 k = 0; k < run && i < positions; k++)
                out[(i++) * stride] = 0.0f;
        } else if (row.value == MT_LARGEPULSE) {
            // A run of ones without end stops where the fed data does: past
            // it every bit reads 0.
            s32 mag = 7;
            // Smaller values have codes of their own, so the count starts at 7. Bits 1, 1, 0, 1
            // give magnitude 9 and then a positive sign.
            while (getbits(s, 1))
                mag++;
            out[(i++) * stride] = getbits(s, 1) ? f32(mag) : -f32(mag);
        } else {
            out[(i++) * stride] = f32(row.value);
        }
    }
}

// Feeds an impulse through the lattice to get the response b, then solves for the direct weights a
// that give the same response in filter(). With r[0] = 0.5 and the rest zero, b starts -0.5, 0.25,
// and a comes out as -0.5 followed by zeros.
void reflectiontodirect(const f32* r, f32* a) {
    f32 t[MT_ORDER + 1];
    f32 b[MT_ORDER];
    t[0] = 1.0f;
    for (s32 k = 1; k < MT_ORDER; k++)
        t[k] = r[k - 1];
    for (s32 i = 0; i < MT_ORDER; i++) {
        f32 x = -r[11] * t[11];
        for (s32 k = 10; k >= 0; k--) {
            x = x - r[k] * t[k];
            t[k + 1] = t[k] + r[k] * x;
        }
        t[0] = x;
        b[i] = x;
        // Takes out the part of the response that the weights already found account for; what is
        // left is the next weight.
        for (s32 j = 0; j < i; j++)
            x = x - a[j] * b[i - 1 - j];
        a[i] = x;
    }
}

// Runs the synthesis filter in place: the frame holds excitation on entry and output on return.
// The weights are worked out once per call, so s->refl must be up to date before it. synmem
// carries over between calls and frames.
void filter(QUIRLSTATE_CODA* s, s32 start, s32 blocks) {
    f32 a[MT_ORDER];
    reflectiontodirect(s->refl, a);
    f32* y = s->frame + start;
    f32* mem = s->synmem; // mem[0] is the newest output
    for (s32 n = 0; n < blocks * MT_ORDER; n++) {
        f32 acc = y[n];
        for (s32 k = 0; k < MT_ORDER; k++)
            acc += a[k] * mem[k];
        for (s32 k = MT_ORDER - 1; k > 0; k--)
            mem[k] = mem[k - 1];
        mem[0] = acc;
        y[n] = acc;
    }
}

// Decodes one frame: filter indexes, then excitation for four subframes, then synthesis. The
// fields must be read in exactly this order, as the bit stream has no markers inside a frame.
void decodemut(QUIRLSTATE_CODA* s) {
    s32 idx[MT_ORDER];
    f32 step[MT_ORDER];
    for (s32 i = 0; i < 4; i++)
        idx[i] = s32(getbits(s, 6));
    // The 5-bit indexes reach only entries 16 to 47, the middle of the table, so these
    // coefficients stay between about -0.75 and 0.72.
    for (s32 i = 4; i < MT_ORDER; i++)
        idx[i] = 16 + s32(getbits(s, 5));
    // Four equal steps lead from the old coefficients to the new ones. From 0.2 to 0.6 the frame
    // uses 0.3, 0.4, 0.5 and then 0.6 for the long last stretch.
    for (s32 i = 0; i < MT_ORDER; i++)
        step[i] = 0.25f * (coeff_table[idx[i]] - s->refl[i]);
    bool coded = idx[0] < s->threshold;
    // E: the excitation history followed by this frame's excitation.
    f32 e[MT_HISTORY + MT_FRAME];
    Coda::gpMemCpy(e, s->history, sizeof s->history);
    for (s32 k = 0; k < 4; k++) {
        // The lag is at least one subframe, so the prediction below reads only samples finished
        // before the current subframe.
        s32 lag = MT_SUBFRAME + s32(getbits(s, 8));
        f32 pitchGain = f32(getbits(s, 4)) / 15.0f;
        f32 exGain = s->gain[getbits(s, 6)];
        f32 x[MT_SUBFRAME];
        if (s->reduced) {
            s32 phase = s32(getbits(s, 1));
            s32 fill = s32(getbits(s, 1));
            std::memset(x, 0, sizeof x);
            readsamples(s, coded, x + phase, 2);
            if (!fill) {
                auto at = [&x](s32 m) { return m < 0 || m >= MT_SUBFRAME ? 0.0f : x[m]; };
                // Fills the positions between the coded ones. Their neighbours at distances 1, 3
                // and 5 are all coded positions, so working in place never reads a filled value.
                // The six weights add up to about 1.
                for (s32 m = 1 - phase; m < MT_SUBFRAME; m += 2)
                    x[m] = 0.597386f * (at(m - 1) + at(m + 1)) - 0.114592f * (at(m - 3) + at(m + 3)) +
                           0.0180327f * (at(m - 5) + at(m + 5));
                exGain *= 0.5f;
            }
        } else {
            readsamples(s, coded, x, 1);
        }
        f32* sub = e + MT_HISTORY + k * MT_SUBFRAME;
        for (s32 n = 0; n < MT_SUBFRAME; n++) {
            s32 from = MT_HISTORY + k * MT_SUBFRAME + n - lag;
            // History before the kept 324 samples reads 0.
            f32 past = from >= 0 ? e[from] : 0.0f;
            sub[n] = pitchGain * past + exGain * x[n];
        }
    }
    // Keeps the newest excitation, not the filtered output, since the pitch prediction of the next
    // frame works on excitation.
    Coda::gpMemCpy(s->history, e + MT_FRAME, sizeof s->history);
    Coda::gpMemCpy(s->frame, e + MT_HISTORY, sizeof s->frame);
    static const s32 kStarts[4] = {0, 12, 24, 36};
    static const s32 kBlocks[4] = {1, 1, 1, 33};
    for (s32 q = 0; q < 4; q++) {
        for (s32 i = 0; i < MT_ORDER; i++)
            s->refl[i] += step[i];
        filter(s, kStarts[q], kBlocks[q]);
    }
}

CMTBLKDecf::CMTBLKDecf()
    : m_FrameSamplesLeft(0), m_Boundary(nullptr), m_PatchCount(0), m_PatchOffset(0), m_Remaining(0),
      m_ByteSize(0), m_HeaderFlag(0), m_PatchFlag(0), m_Version(1) {
    std::memset(&m_State, 0, sizeof m_State);
}

void* CMTBLKDecf::operator new(size_t size) noexcept {
    return CODANew(u32(size));
}
void CMTBLKDecf::operator delete(void* p) noexcept {
    if (p) CODADelete(p);
}

// Without the header flag only the bit reader restarts, and the gains, filter and history of
// earlier feeds stay in use. With it, 15 header bits set up the stream and clear that memory.
void CMTBLKDecf::initmut(const u8* data, QUIRLSTATE_CODA* s, s32 headerFlag) {
    StartReader(s, data);
    if (!headerFlag) return;
    s->reduced = s32(getbits(s, 1));
    s->threshold = 32 - s32(getbits(s, 4));
    s32 g = s32(getbits(s, 4));
    s32 m = s32(getbits(s, 6));
    f32 ratio = 1.04f + 0.001f * f32(m);
    // Builds a geometric gain table. With g = 0 and m = 0 it runs 8, 8.32, 8.6528 and so on, each
    // entry 1.04 times the one before.
    s->gain[0] = 8.0f * f32(g + 1);
    for (s32 k = 1; k < 64; k++)
        s->gain[k] = s->gain[k - 1] * ratio;
    std::memset(s->refl, 0, sizeof s->refl);
    std::memset(s->synmem, 0, sizeof s->synmem);
    std::memset(s->history, 0, sizeof s->history);
}

s32 CMTBLKDecf::Feed(const void* datav, s32 size, s32 samples) {
    if (!datav || m_Remaining > 0) return -1;
    const u8* data = static_cast<const u8*>(datav);
    m_Remaining = samples > 0 ? samples : 0;
    m_ByteSize = size > 0 ? size : 0;
    m_FrameSamplesLeft = 0;
    m_Boundary = data;
    // Must be set before initmut, which loads its first byte at once and checks it against this
    // end.
    m_State.end = data + m_ByteSize;
    const u8* start = data;
    if (m_Version == 1) {
        // In version 1 a marker byte stands before each frame; 0xEE says a patch follows the
        // frame's bits. The byte is skipped whatever its value.
        m_PatchFlag = m_ByteSize > 0 && data[0] == 0xEE;
        start = data + 1;
    }
    initmut(start, &m_State, m_HeaderFlag);
    return 0;
}

// After a version-1 frame: align to the next byte, apply a pending patch to
// the frame buffer, read the next frame's marker and restart the reader.
void CMTBLKDecf::Framing() {
    QUIRLSTATE_CODA* s = &m_State;
    // The reader holds 8 to 15 unread bits, all of the last byte it loaded.
    const u8* b = s->next - 1;
    auto byte = [s](const u8* p) -> u8 { return p < s->end ? *p : 0; };
    if (m_PatchFlag) {
        // The patch header is two big-endian 16-bit values, offset and count. Bytes 00 0A 00 02
        // replace samples 10 and 11 with the next four bytes. Only the output changes; filter
        // memory and excitation history keep the decoded values.
        m_PatchOffset = s16(u16((byte(b) << 8) | byte(b + 1)));
        m_PatchCount = s16(u16((byte(b + 2) << 8) | byte(b + 3)));
        b += 4;
        s32 count = m_PatchCount > 0 ? m_PatchCount : 0;
        for (s32 i = 0; i < count; i++) {
            s32 at = m_PatchOffset + i;
            // Only samples of this frame, and only bytes that were fed.
            if (at >= 0 && at < MT_FRAME && b + 2 * i + 1 < s->end)
                s->frame[at] = f32(s16(u16((b[2 * i] << 8) | b[2 * i + 1])));
        }
        // Skips all samples the header announced, including those not applied, because the next
        // marker lies behind them.
        b += 2 * count;
        m_PatchFlag = 0;
    }
    m_Boundary = b;
    m_PatchFlag = byte(b) == 0xEE;
    StartReader(s, b + 1);
}

// Copies what is left of the current frame and decodes further frames until the request or the
// feed is used up. The rest of a frame waits in m_State.frame for the next call, but the next Feed
// drops it.
s32 CMTBLKDecf::Decode(f32** outp, s32 n) {
    if (m_Remaining <= 0 || n <= 0) return 0;
    f32* out = *outp;
    s32 want = n < m_Remaining ? n : m_Remaining;
    s32 delivered = 0;
    s32 available = m_FrameSamplesLeft;
    while (want > 0) {
        s32 take = want < available ? want : available;
        if (take > 0) {
            Coda::gpMemCpy(out + delivered, m_State.frame + (MT_FRAME - m_FrameSamplesLeft),
                           u32(take) * sizeof(f32));
            want -= take;
            delivered += take;
            m_FrameSamplesLeft -= take;
            available -= take;
        }
        if (want > 0) {
            decodemut(&m_State);
            m_FrameSamplesLeft = MT_FRAME;
            available = MT_FRAME;
            // Has to run right after decodemut, while the reader stands at the end of the frame's
            // bits, and before the copy, so that patched samples reach the output.
            if (m_Version == 1) Framing();
        }
    }
    m_Remaining -= delivered;
    return delivered;
}

// Hands over just these three values. The read position, gains, filter memory and history are not
// part of it.
void CMTBLKDecf::GetState(MTFSTATE* s) const {
    s->bitbuf = m_State.bitbuf;
    s->framesamplesleft = m_FrameSamplesLeft;
    s->headerflag = m_HeaderFlag;
}

void CMTBLKDecf::SetState(const MTFSTATE* s, s32) {
    m_State.bitbuf = s->bitbuf;
    // Decode uses this count to find its place in the frame buffer, so a value outside 0 to
    // MT_FRAME would make it read outside the buffer.
    m_FrameSamplesLeft = s->framesamplesleft < 0          ? 0
                         : s->framesamplesleft > MT_FRAME ? MT_FRAME
                                                          : s->framesamplesleft;
    // Takes effect at the next Feed, which passes it to initmut to choose between a fresh header
    // and a continued stream.
    m_HeaderFlag = s->headerflag;
}

} // namespace Snd
