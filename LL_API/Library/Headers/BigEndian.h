// Big-endian field access for the game's file formats: every field a reader
// interprets or a writer stores goes through these.
#pragma once

#include "types.h"

inline u32 BEGet32(const u8* p) {
    return (u32(p[0]) << 24) | (u32(p[1]) << 16) | (u32(p[2]) << 8) | u32(p[3]);
}
inline u16 BEGet16(const u8* p) {
    return u16((p[0] << 8) | p[1]);
}
inline void BEPut32(u8* p, u32 v) {
    p[0] = u8(v >> 24);
    p[1] = u8(v >> 16);
    p[2] = u8(v >> 8);
    p[3] = u8(v);
}
inline void BEPut16(u8* p, u16 v) {
    p[0] = u8(v >> 8);
    p[1] = u8(v);
}

// Big-endian fields of records used in place (byte-aligned, no padding).
struct BEU16 {
    u8 b[2];
    operator u16() const { return BEGet16(b); }
    BEU16& operator=(u16 v) {
        BEPut16(b, v);
        return *this;
    }
};
struct BEU32 {
    u8 b[4];
    operator u32() const { return BEGet32(b); }
    BEU32& operator=(u32 v) {
        BEPut32(b, v);
        return *this;
    }
};
struct BES16 {
    u8 b[2];
    operator s16() const { return s16(BEGet16(b)); }
    BES16& operator=(s16 v) {
        BEPut16(b, u16(v));
        return *this;
    }
};
struct BES32 {
    u8 b[4];
    operator s32() const { return s32(BEGet32(b)); }
    BES32& operator=(s32 v) {
        BEPut32(b, u32(v));
        return *this;
    }
};
struct BEF32 {
    u8 b[4];
    operator f32() const {
        const u32 u = BEGet32(b);
        f32 f;
        __builtin_memcpy(&f, &u, 4);
        return f;
    }
    BEF32& operator=(f32 v) {
        u32 u;
        __builtin_memcpy(&u, &v, 4);
        BEPut32(b, u);
        return *this;
    }
};
// A stored offset of a relocated block: a signed 32-bit distance from the
// field itself to its target, 0 for none, so a record resolves its own
// offsets without the block's base and a copied block stays valid.
struct BESelfOffset {
    u8 b[4];
    template <class T = u8> T* Get() const {
        const s32 d = s32(BEGet32(b));
        return d ? reinterpret_cast<T*>(const_cast<u8*>(b) + d) : nullptr;
    }
    u32 Raw() const { return BEGet32(b); }
    void SetRaw(u32 v) { BEPut32(b, v); }
};
