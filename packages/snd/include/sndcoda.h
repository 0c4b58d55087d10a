// Block decoders of the main-CPU mixer: XA 4-bit ADPCM (15-byte blocks of 28
// samples, 61-byte raw blocks) and the MT speech codec (12th-order linear
// prediction with pitch prediction and pulse excitation, 432-sample frames).
// Both deliver floats on the 16-bit scale. A decoder knows the extent of the
// bytes it was fed: reads past it give zero bits, so damaged data decodes to
// something bounded and never reads outside its block.
#pragma once

#include "types.h"

namespace Snd {

using CodaNewFn = void* (*)(u32 size);
using CodaDeleteFn = void (*)(void* p);
using CodaMemCpyFn = void (*)(void* dst, const void* src, u32 n);

extern CodaNewFn CODANew;
extern CodaDeleteFn CODADelete;
void CODASetNew(CodaNewFn fn);
void CODASetDelete(CodaDeleteFn fn);
namespace Coda {
extern CodaMemCpyFn gpMemCpy;
namespace System {
s32 SetMemCpy(CodaMemCpyFn fn);
}
} // namespace Coda

// ---------------------------------------------------------------- XA
extern const f32 xafilterf[8];
extern const f32 (&xatablef)[16][16];

struct XAFSTATE {
    f32 hist1;
    f32 hist2;
};

struct MXAPACKETF {
    s32 count; // samples still to decode in this pass (may end below 0)
    f32 hist1;
    f32 hist2;
    const u8* in;
    const u8* end; // first byte not fed
    f32* out;
};

void process_raw_block(MXAPACKETF* p);
void decodexac(MXAPACKETF* p);

class CZoXABLKDecf {
  public:
    CZoXABLKDecf();
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* p) noexcept;

    s32 Feed(const void* data, s32 size, s32 samples);
    s32 Decode(f32** out, s32 n);
    XAFSTATE GetState() const { return {m_Packet.hist1, m_Packet.hist2}; }
    void SetState(const XAFSTATE* s) {
        m_Packet.hist1 = s->hist1;
        m_Packet.hist2 = s->hist2;
    }
    s32 Remaining() const { return m_Remaining; }

  private:
    s32 m_LeftoverCount;
    s32 m_Remaining;
    s32 m_ByteSize;
    f32* m_LeftoverPos;
    f32 m_Buffer[28];
    MXAPACKETF m_Packet;
};

// ---------------------------------------------------------------- MT
constexpr s32 MT_FRAME = 432;
constexpr s32 MT_SUBFRAME = 108;
constexpr s32 MT_HISTORY = 324;
constexpr s32 MT_ORDER = 12;

extern const f32 coeff_table[64];
extern const u8 bitmask[9];
struct MTDECODEROW {
    u8 nextContext;
    u8 length;
    s8 value; // MT_LARGEPULSE and MT_ZERORUN mark the escapes
};
constexpr s8 MT_LARGEPULSE = 100;
constexpr s8 MT_ZERORUN = 101;
extern const u8 (&index_table)[2][256];
extern const MTDECODEROW (&decode_table)[29];

struct QUIRLSTATE_CODA {
    const u8* next; // bit reader
    const u8* end;  // first byte not fed: reads there give 0
    u32 bitbuf;
    s32 bitcount;
    s32 reduced;
    s32 threshold;
    f32 gain[64];
    f32 refl[MT_ORDER];
    f32 synmem[MT_ORDER];
    f32 history[MT_HISTORY];
    f32 frame[MT_FRAME];
};

struct MTFSTATE {
    u32 bitbuf;
    s32 framesamplesleft;
    s32 headerflag;
    MTFSTATE& operator=(const MTFSTATE& o) {
        bitbuf = o.bitbuf;
        framesamplesleft = o.framesamplesleft;
        headerflag = o.headerflag;
        return *this;
    }
};

u32 getbits(QUIRLSTATE_CODA* s, s32 k);
void discardbits(QUIRLSTATE_CODA* s, s32 k);
void readsamples(QUIRLSTATE_CODA* s, bool coded, f32* out, s32 stride);
void filter(QUIRLSTATE_CODA* s, s32 start, s32 blocks);
void decodemut(QUIRLSTATE_CODA* s);
// Direct-form coefficients a[0..11] of reflection coefficients r (the
// synthesis filter's conversion; shared with the encoder).
void reflectiontodirect(const f32* r, f32* a);

class CMTBLKDecf {
  public:
    CMTBLKDecf();
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* p) noexcept;

    s32 Feed(const void* data, s32 size, s32 samples);
    void initmut(const u8* data, QUIRLSTATE_CODA* state, s32 headerFlag);
    s32 Decode(f32** out, s32 n);
    void GetState(MTFSTATE* s) const;
    void SetState(const MTFSTATE* s, s32 unused);
    void SetCodecVersion(s32 v) { m_Version = v; }
    s32 Remaining() const { return m_Remaining; }
    const QUIRLSTATE_CODA& State() const { return m_State; }

  private:
    void Framing();

    QUIRLSTATE_CODA m_State;
    s32 m_FrameSamplesLeft;
    const u8* m_Boundary;
    s16 m_PatchCount;
    s16 m_PatchOffset;
    s32 m_Remaining;
    s32 m_ByteSize;
    s32 m_HeaderFlag;
    s32 m_PatchFlag;
    s32 m_Version;
};

} // namespace Snd

namespace ENDIAN {
template <typename T, typename U> inline T PutUB(const U* src) {
    const u8* p = reinterpret_cast<const u8*>(src);
    return T(u16((u16(p[0]) << 8) | p[1]));
}
} // namespace ENDIAN
