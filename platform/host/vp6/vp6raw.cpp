// The raw frame back end: uncompressed key frames and byte-difference inter
// frames, stored bottom-up with padded rows so the player's plane copy is
// exercised on the layout a console decoder hands over.
#include <cstdlib>
#include <cstring>
#include <new>

#include "vp6.h"

namespace {

// Extra bytes in each stored luma row; chroma rows get half. A 640-wide picture has pitches of 736
// and 368.
constexpr s32 kPad = 96;

struct RawDecoder {
    s32 w, h;
    s32 ypitch, cpitch; // stored pitch (positive); planes are bottom-up
    u8* y;
    u8* u;
    u8* v;
    bool have;
};

// Row r (0 = top) of a bottom-up plane of rows rows.
inline u8* Row(u8* plane, s32 pitch, s32 rows, s32 r) {
    // With 4 rows, row 0 lies 3 pitches in and row 3 at the start of the plane.
    return plane + s64(rows - 1 - r) * pitch;
}

void* RawCreate(s32 w, s32 h) {
    RawDecoder* d = new (std::nothrow) RawDecoder{};
    if (!d) return nullptr;
    d->w = w;
    d->h = h;
    d->ypitch = w + kPad;
    d->cpitch = (w + kPad) / 2;
    // Zeroed planes of w by h luma and two quarter-size chroma. The halving loses nothing because
    // VP6_StartDecoder accepts only even sizes.
    d->y = static_cast<u8*>(std::calloc(size_t(d->ypitch) * h, 1));
    d->u = static_cast<u8*>(std::calloc(size_t(d->cpitch) * (h / 2), 1));
    d->v = static_cast<u8*>(std::calloc(size_t(d->cpitch) * (h / 2), 1));
    if (!d->y || !d->u || !d->v) {
        std::free(d->y);
        std::free(d->u);
        std::free(d->v);
        delete d;
        return nullptr;
    }
    return d;
}

// The source pointer is taken by reference and ends just past this plane, so consecutive calls
// walk through Y, U and V. Adding wraps at 256: 250 plus 10 gives 4, and a drop by 1 is stored as
// 255.
void Plane(u8* dst, s32 pitch, s32 cols, s32 rows, const u8*& src, bool add) {
    for (s32 r = 0; r < rows; r++) {
        u8* d = Row(dst, pitch, rows, r);
        for (s32 c = 0; c < cols; c++)
            d[c] = add ? u8(d[c] + src[c]) : src[c];
        src += cols;
    }
}

s32 RawDecode(void* p, const u8* data, u32 size) {
    RawDecoder* d = static_cast<RawDecoder*>(p);
    // One type byte and the 4:2:0 planes: a 4x2 picture needs 1 + 12 = 13 bytes, no more and no
    // less.
    u32 need = 1 + u32(d->w) * u32(d->h) * 3 / 2;
    if (size != need) return 1;
    // An inter frame needs a picture to add to, so it is refused until a key frame has been
    // decoded. Refusal comes before any plane is touched, and the last picture holds.
    bool inter;
    if (data[0] == VP6_RAW_KEY)
        inter = false;
    else if (data[0] == VP6_RAW_INTER && d->have)
        inter = true;
    else
        return 1;
    const u8* s = data + 1;
    Plane(d->y, d->ypitch, d->w, d->h, s, inter);
    Plane(d->u, d->cpitch, d->w / 2, d->h / 2, s, inter);
    Plane(d->v, d->cpitch, d->w / 2, d->h / 2, s, inter);
    d->have = true;
    return 0;
}

void RawConfig(void* p, YUV_BUFFER_CONFIG* c) {
    RawDecoder* d = static_cast<RawDecoder*>(p);
    *c = {};
    c->YWidth = d->w;
    c->YHeight = d->h;
    c->UVWidth = d->w / 2;
    c->UVHeight = d->h / 2;
    // Before the first picture only the sizes are filled in; the buffers stay null.
    if (!d->have) return;
    // The top row has the highest address, so the pointer starts there and the negative stride
    // leads down the picture.
    c->YBuffer = Row(d->y, d->ypitch, d->h, 0);
    c->UBuffer = Row(d->u, d->cpitch, d->h / 2, 0);
    c->VBuffer = Row(d->v, d->cpitch, d->h / 2, 0);
    c->YStride = -d->ypitch;
    c->UVStride = -d->cpitch;
}

void RawDestroy(void* p) {
    RawDecoder* d = static_cast<RawDecoder*>(p);
    std::free(d->y);
    std::free(d->u);
    std::free(d->v);
    delete d;
}

const VP6HostBackend kRaw = {RawCreate, RawDecode, RawConfig, RawDestroy};

} // namespace

const VP6HostBackend* VP6HostRawBackend(void) {
    return &kRaw;
}
