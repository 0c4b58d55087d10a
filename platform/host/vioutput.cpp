// Video output: the frame buffer the video interface scans out (latched at
// the retrace after VIFlush), the digital-TV status, and the headless frame
// writer that saves what is shown as PNG files.
#include "os.h"
#include "vi.h"
#include "yuvtables.h"

#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {
std::mutex s_Lock;
u16 s_Width = 640, s_Height = 480;
void* s_Next = nullptr;    // set by VISetNextFrameBuffer
void* s_Flushed = nullptr; // committed by VIFlush, shown from the next retrace
bool s_HaveFlushed = false;
void* s_Current = nullptr;
u32 s_DtvStatus = 0;
std::string s_FramesDir;
u32 s_Every = 0;
std::string s_FramesError; // the first picture that could not be written, with why
u32 s_FramesFailed = 0;    // pictures that could not be written

// The shown image converted row by row, each pixel handed to put(row
// pointer, x, r, g, b); false (nothing written) when nothing is shown.
template <typename Put> bool ShownRowsLocked(u8* out, u32 pitch, Put put, u32 first = 0, u32 rows = ~0u) {
    const u32 w = s_Width & ~1u, h = first + std::min(rows, s_Height - first);
    const u8* fb = static_cast<const u8*>(s_Current);
    if (!fb || VIHostIsBlack()) return false;
    // YuvToRgb's sums, the pair's chroma added once and clamped by a table.
    static const auto kClamp = [] {
        std::array<u8, 2048> t{};
        for (s32 i = 0; i < 2048; i++)
            t[size_t(i)] = YuvClamp(i - 1024);
        return t;
    }();
    const u8* clamp = kClamp.data() + 1024;
    for (u32 y = first; y < h; y++) {
        const u8* q = fb + u64(y) * s_Width * 2;
        u8* o = out + u64(y - first) * pitch;
        for (u32 x = 0; x < w; x += 2, q += 4) {
            const YuvLutEntry &cb = lutcb[q[1]], &cr = lutcr[q[3]];
            const s32 cR = cb.r + cr.r, cG = cb.g + cr.g, cB = cb.b + cr.b;
            const s32 l0 = luty[q[0]].r, l1 = luty[q[2]].r;
            put(o, x, clamp[l0 + cR], clamp[l0 + cG], clamp[l0 + cB]);
            put(o, x + 1, clamp[l1 + cR], clamp[l1 + cG], clamp[l1 + cB]);
        }
    }
    return true;
}

bool ShownRgbLocked(u8* out, u32 cap, u32* width, u32* height) {
    u32 w = s_Width & ~1u, h = s_Height;
    *width = w, *height = h;
    if (u64(w) * h * 3 > cap) return false;
    if (!ShownRowsLocked(out, w * 3, [](u8* o, u32 x, u8 r, u8 g, u8 b) {
            o[3 * x] = r;
            o[3 * x + 1] = g;
            o[3 * x + 2] = b;
        }))
        std::memset(out, 0, size_t(w) * h * 3);
    return true;
}
} // namespace

void _VIHostFlushFrameBuffer(void) {
    std::lock_guard<std::mutex> lock(s_Lock);
    s_Flushed = s_Next;
    s_HaveFlushed = true;
}

// At each retrace: the flushed buffer becomes the shown one; every n-th field
// is written out when asked.
void _VIHostLatchAndOutput(u32 field) {
    std::lock_guard<std::mutex> lock(s_Lock);
    if (s_HaveFlushed) {
        s_Current = s_Flushed;
        s_HaveFlushed = false;
    }
    if (s_Every == 0 || field % s_Every != 0) return;
    u32 w, h;
    std::vector<u8> rgb(size_t(s_Width) * s_Height * 3);
    ShownRgbLocked(rgb.data(), u32(rgb.size()), &w, &h);
    char name[32];
    std::snprintf(name, sizeof name, "/field-%06u.png", field);
    std::string path = s_FramesDir + name;
    std::string why;
    if (VIHostWritePng(path.c_str(), rgb.data(), w, h, &why)) return;
    if (s_FramesFailed++ == 0) s_FramesError = path + ": " + why;
}

// With every n-th field kept, only the frames shown at a kept field need
// their pixels: those drawn in the few fields before it (a frame may take
// two fields, and a pass may read the frame before). The radial blur's
// trails reach further back, so they differ by a few levels from a run
// that draws every field. -1: no fields kept.
int _VIHostPixelsWanted(u32 field) {
    std::lock_guard<std::mutex> lock(s_Lock);
    if (s_Every == 0) return -1;
    constexpr u32 kLead = 4;
    for (u32 k = 1; k <= kLead; k++)
        if ((field + k) % s_Every == 0) return 1;
    return s_Every <= kLead ? 1 : 0;
}

void VIConfigure(const GXRenderModeObj* rm) {
    std::lock_guard<std::mutex> lock(s_Lock);
    if (!rm) return;
    s_Width = rm->fbWidth;
    s_Height = rm->xfbHeight;
}

void VISetNextFrameBuffer(void* fb) {
    std::lock_guard<std::mutex> lock(s_Lock);
    s_Next = fb;
}

void* VIGetCurrentFrameBuffer(void) {
    std::lock_guard<std::mutex> lock(s_Lock);
    return s_Current;
}

u32 VIGetNextField(void) {
    return (VIGetRetraceCount() + 1) & 1;
}

u32 VIGetDTVStatus(void) {
    return s_DtvStatus;
}
void VIHostSetDTVStatus(u32 status) {
    s_DtvStatus = status;
}

bool VIHostShownRgb(u8* out, u32 cap, u32* width, u32* height) {
    std::lock_guard<std::mutex> lock(s_Lock);
    return ShownRgbLocked(out, cap, width, height);
}

bool VIHostShownXrgb(u8* out, u32 pitch, u32 width, u32 height, u32 firstRow, u32 rows) {
    std::lock_guard<std::mutex> lock(s_Lock);
    if (width != (s_Width & ~1u) || height != s_Height || pitch < width * 4 || firstRow >= height)
        return false;
    rows = std::min(rows, height - firstRow);
    if (!ShownRowsLocked(
            out, pitch,
            [](u8* o, u32 x, u8 r, u8 g, u8 b) {
                const u32 p = u32(r) << 16 | u32(g) << 8 | b;
                std::memcpy(o + 4 * x, &p, 4);
            },
            firstRow, rows))
        for (u32 y = 0; y < rows; y++)
            std::memset(out + u64(y) * pitch, 0, size_t(width) * 4);
    return true;
}

bool VIHostSetFramesOut(const char* dir, u32 everyN) {
    struct stat st;
    if (!dir || everyN == 0 || stat(dir, &st) != 0 || !S_ISDIR(st.st_mode) || access(dir, W_OK) != 0)
        return false;
    std::lock_guard<std::mutex> lock(s_Lock);
    s_FramesDir = dir;
    s_Every = everyN;
    s_FramesError.clear();
    s_FramesFailed = 0;
    return true;
}

u32 VIHostFramesOutFailures(std::string* first) {
    std::lock_guard<std::mutex> lock(s_Lock);
    if (first) *first = s_FramesError;
    return s_FramesFailed;
}

namespace {
// libpng's writes go through stdio here so that a short write keeps its
// errno, which libpng's own "Write Error" does not say.
struct PngSink {
    FILE* f;
    int err;
};

void PngWrite(png_structp png, png_bytep data, png_size_t size) {
    PngSink* sink = static_cast<PngSink*>(png_get_io_ptr(png));
    errno = 0;
    if (std::fwrite(data, 1, size, sink->f) != size) {
        sink->err = errno ? errno : EIO;
        png_error(png, "write");
    }
}

void PngFlush(png_structp png) {
    PngSink* sink = static_cast<PngSink*>(png_get_io_ptr(png));
    errno = 0;
    if (std::fflush(sink->f) != 0) {
        sink->err = errno ? errno : EIO;
        png_error(png, "flush");
    }
}

// libpng's errors end in the longjmp below; its own message is not printed.
void PngError(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}
void PngWarning(png_structp, png_const_charp) {}
} // namespace

bool VIHostWritePng(const char* path, const u8* rgb, u32 width, u32 height, std::string* why) {
    errno = 0;
    FILE* f = std::fopen(path, "wb");
    if (!f) {
        if (why) *why = std::strerror(errno ? errno : EIO);
        return false;
    }
    // Only a file of our own is taken away when cut, never a device.
    struct stat st;
    const bool regular = fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode);
    PngSink sink{f, 0};
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    bool ok = png && info;
    if (ok && setjmp(png_jmpbuf(png)) == 0) {
        png_set_write_fn(png, &sink, PngWrite, PngFlush);
        png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (u32 y = 0; y < height; y++)
            png_write_row(png, const_cast<u8*>(rgb + u64(y) * width * 3));
        png_write_end(png, info);
    } else {
        ok = false;
    }
    png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
    // The last buffered bytes reach the file system only here.
    errno = 0;
    if (std::fflush(f) != 0 && ok) {
        sink.err = errno ? errno : EIO;
        ok = false;
    }
    errno = 0;
    if (std::fclose(f) != 0 && ok) {
        sink.err = errno ? errno : EIO;
        ok = false;
    }
    if (ok) return true;
    if (why) *why = sink.err ? std::strerror(sink.err) : "the picture could not be encoded";
    // A cut picture is worse than none.
    if (regular) std::remove(path);
    return false;
}
