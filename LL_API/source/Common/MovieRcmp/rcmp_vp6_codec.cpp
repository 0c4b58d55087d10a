// The VP6 codec of the framework: reads the "MVhd" header, keeps a small
// pool of frame images recycled through a free list, and decodes frame
// chunks through the platform's frame decoder, catching up on a late clock.
#include <cstdlib>
#include <initializer_list>
#include <new>

#include "AllocManager/AllocManager.h"
#include "MovieRcmp.h"
#include "coreallocator/icoreallocator.h"

namespace vp6 {

namespace {
// While null, Alloc and Free use the C heap. Free decides by the current value, so it must not
// change while blocks are still out.
Zo::Allocator::ICoreAllocator* s_Allocator = nullptr;
}

void SetAllocator(Zo::Allocator::ICoreAllocator* allocator) {
    s_Allocator = allocator;
    // The platform decoder is given the same pair of functions, so its memory comes from the same
    // place as the codec's.
    VP6HostSetMemoryFuncs(Alloc, Free);
}

void* Alloc(u32 size) {
    return s_Allocator ? s_Allocator->Alloc(size, "VP6", 1) : std::malloc(size);
}

void Free(void* p) {
    if (!p) return;
    if (s_Allocator)
        s_Allocator->Free(p, 0);
    else
        std::free(p);
}

} // namespace vp6

namespace RCMP {

namespace {

// A pool image with its list links. It sits in either the used or the free list, and the count
// matters only while it is in use.
struct VP6_FRAME : FRAME {
    VP6_FRAME* prev;
    VP6_FRAME* next;
    s32 m_ReferenceCount;
};

// A doubly linked list threaded through the frames themselves, so moving a frame between lists
// allocates nothing. The list does not free its frames; the codec's destructor does.
struct FrameList {
    VP6_FRAME* head = nullptr;
    VP6_FRAME* tail = nullptr;
    void PushFront(VP6_FRAME* f) {
        f->prev = nullptr;
        f->next = head;
        if (head) head->prev = f;
        head = f;
        if (!tail) tail = f;
    }
    void PushBack(VP6_FRAME* f) {
        f->next = nullptr;
        f->prev = tail;
        if (tail) tail->next = f;
        tail = f;
        if (!head) head = f;
    }
    // The frame must be in this list. Where it has no neighbour on one side, the head or tail is
    // updated in place of the neighbour's link.
    void Remove(VP6_FRAME* f) {
        (f->prev ? f->prev->next : head) = f->next;
        (f->next ? f->next->prev : tail) = f->prev;
        f->prev = f->next = nullptr;
    }
    // Compares addresses without reading through f, so null or a pointer from elsewhere simply
    // gives false.
    bool Holds(const VP6_FRAME* f) const {
        for (const VP6_FRAME* i = head; i; i = i->next)
            if (i == f) return true;
        return false;
    }
};

// Assembles the value byte by byte, so the result does not depend on the CPU's byte order: 30 75
// 00 00 in hex gives 30000.
u32 Le32(const u8* p) {
    return u32(p[0]) | u32(p[1]) << 8 | u32(p[2]) << 16 | u32(p[3]) << 24;
}
u16 Le16(const u8* p) {
    return u16(p[0] | p[1] << 8);
}

class VP6_CODEC_INTERNAL : public CODEC {
  public:
    // The allocator is set before the library starts, so the memory functions are in place by
    // then.
    VP6_CODEC_INTERNAL() {
        Zo::KQ::AllocManagerC* m = Zo::KQ::AllocManagerC::GetInstance();
        vp6::SetAllocator(m ? m->GetAllocator(Zo::KQ::AllocManagerC::kLo) : nullptr);
        VP6_VPInitLibrary();
    }

    ~VP6_CODEC_INTERNAL() override {
        // Frames still held by a caller are freed too, so no frame may be used after the codec is
        // gone.
        for (FrameList* l : {&m_UsedFrames, &m_FreeFrames})
            while (VP6_FRAME* f = l->head) {
                l->Remove(f);
                Free(f->m_Shp);
                Free(f);
            }
        VP6_StopDecoder(&m_pPB_INST);
        VP6_VPDeInitLibrary();
    }

    // The header is checked here, and the frames and the platform decoder
    // made, so a damaged or unplayable header leaves the movie without a codec.
    DETECTED_USABILITY_ENUM Init(DECODER* decoder, CHUNK* chunk) override {
        m_Decoder = decoder;
        m_CurrentFrameNumber = 0;
        // The last header field read is two bytes at offset 28, hence at least 30 bytes.
        if (!chunk || chunk->m_DataToDecodeSize < 30 || !chunk->m_DataToDecode) return NOT_USEABLE;
        const u8* h = chunk->m_DataToDecode;
        m_Width = Le16(h + 12);
        m_Height = Le16(h + 14);
        u32 num = Le32(h + 24);
        u16 den = Le16(h + 28);
        // The rate is stored as a fraction: 30000 over 1001 gives about 29.97. A zero denominator
        // gives 0 instead of a division by zero.
        m_FrameRate = den ? f32(num) / f32(den) : 0.0f;
        // Sides first: the plane sizes below are only meaningful for a size the decoder takes.
        if (m_Width <= 0 || m_Height <= 0 || m_Width > VP6_MAX_SIDE || m_Height > VP6_MAX_SIDE ||
            (m_Width & 1) || (m_Height & 1))
            return NOT_USEABLE;
        const u64 ySize = u64(m_Width) * u64(m_Height);
        m_YPlaneSize = s32(ySize);
        // Both sides are even by now, so a chroma plane is exactly a quarter of the luma plane:
        // 76800 bytes beside 307200 at 640x480.
        m_UVPlaneSize = s32(ySize >> 2);
        if (VP6_StartDecoder(&m_pPB_INST, m_Width, m_Height) != 0) return NOT_USEABLE;
        const u32 imageSize = u32(16 + ySize + 2 * (ySize >> 2)); // at most 24 MB
        // One image more than the number of frames the decoder may have outstanding.
        for (u32 i = 0; i < decoder->m_IData.m_MaxFramesOutstanding + 1; i++) {
            void* mem = Alloc("VP6_FRAME", sizeof(VP6_FRAME));
            SHAPE* shp = static_cast<SHAPE*>(Alloc("VP6_FRAME::m_Shape", imageSize, 16));
            if (!mem || !shp) {
                Free(mem);
                Free(shp);
                // Images made so far stay in m_FreeFrames, where the destructor finds and frees
                // them.
                return NOT_USEABLE;
            }
            VP6_FRAME* f = new (mem) VP6_FRAME{};
            f->m_FrameType = FRAME_VP6;
            *shp = {};
            shp->type = SHAPE_TYPE_VP6;
            shp->width = s16(m_Width);
            shp->height = s16(m_Height);
            shp->flags = SHAPE_FLAGS_VP6;
            u8* px = reinterpret_cast<u8*>(shp + 1);
            // Zero luma with chroma at its neutral 128 makes each image black until a picture is
            // copied in.
            for (u32 k = 0; k < imageSize - 16; k++)
                px[k] = k < u32(m_YPlaneSize) ? 0 : 128;
            f->m_Shp = shp;
            m_FreeFrames.PushFront(f);
        }
        return USEABLE;
    }

    FRAME* GetFrame(u32 goal) override {
        CHUNK* chunk = m_Decoder->GetChunk();
        // Counts chunks taken from the stream, including those skipped or decoded without being
        // shown.
        m_CurrentFrameNumber++;
        if (m_FirstTime) {
            // The header chunk: already read by Init.
            m_FirstTime = 0;
            m_Decoder->ReleaseChunk(chunk);
            chunk = m_Decoder->GetChunk();
            m_CurrentFrameNumber++;
        } else {
            // How far the clock is ahead of this chunk. With a count of 11 and a goal of 14 it is
            // 3, which costs one extra decode in this call; the remainder is left to later calls.
            s32 skip = s32(goal - m_CurrentFrameNumber);
            if (skip > 16) {
                // Too far behind to decode everything: chunks are dropped undecoded up to the next
                // MOVIE_ID_MV0K chunk or the end of the stream.
                while (chunk && STREAM_chunkword(chunk->m_DataToDecode) != MOVIE_ID_MV0K) {
                    m_Decoder->ReleaseChunk(chunk);
                    chunk = m_Decoder->GetChunk();
                    m_CurrentFrameNumber++;
                }
            } else if (skip > 0 && chunk &&
                       VP6_CODEC_is_chunk_for_codec(u32(STREAM_chunkword(chunk->m_DataToDecode)))) {
                // Decoded but not copied out: VP6 pictures build on earlier ones, so the decoder
                // still has to see this one.
                Decode(chunk);
                m_Decoder->ReleaseChunk(chunk);
                chunk = m_Decoder->GetChunk();
                m_CurrentFrameNumber++;
            }
        }
        if (!chunk) return nullptr;
        // Frames must be released in time. With none free, the chunk is given back undecoded and
        // the result is null.
        VP6_FRAME* f = m_FreeFrames.head;
        if (f) {
            m_FreeFrames.Remove(f);
            m_UsedFrames.PushBack(f);
            f->m_ReferenceCount = 1;
            // If the decode fails, the frame is still returned with whatever its image held
            // before.
            if (Decode(chunk)) CopyPlanes(f);
        }
        m_Decoder->ReleaseChunk(chunk);
        return f;
    }

    // The header and the first picture bring the count to 2, so the first picture is reported as
    // frame 1.
    u32 GetCurrentFrameNumber() override { return m_CurrentFrameNumber - 1; }
    u32 FramesRefused() override { return m_Refused; }
    f32 GetFrameRate() override { return m_FrameRate; }

    void ReleaseFrame(FRAME* frame) override {
        VP6_FRAME* f = static_cast<VP6_FRAME*>(frame);
        // A frame that is not in use, such as one released twice, is ignored and cannot enter the
        // free list again.
        if (!m_UsedFrames.Holds(f)) return;
        if (--f->m_ReferenceCount > 0) return;
        m_UsedFrames.Remove(f);
        // Goes to the back while GetFrame takes from the front, so the image released last is
        // reused last.
        m_FreeFrames.PushBack(f);
    }

  private:
    bool Decode(CHUNK* chunk) {
        // The first 8 bytes are the chunk's header. The size test also keeps the unsigned
        // subtraction from wrapping on a shorter chunk.
        const bool ok = chunk->m_DataToDecodeSize >= 8 &&
                        VP6_DecodeFrameToYUV(m_pPB_INST, chunk->m_DataToDecode + 8,
                                             chunk->m_DataToDecodeSize - 8, m_Width, m_Height) == 0;
        if (!ok) ++m_Refused;
        return ok;
    }

    // Rows of each plane from its top row and signed pitch; a picture smaller
    // than the movie leaves the frame as it was.
    void CopyPlanes(VP6_FRAME* f) {
        YUV_BUFFER_CONFIG c;
        VP6_GetYUVConfig(m_pPB_INST, &c);
        // A larger decoder picture is accepted, and only its top-left part of the movie's size is
        // copied.
        if (!c.YBuffer || !c.UBuffer || !c.VBuffer || c.YWidth < m_Width || c.YHeight < m_Height ||
            c.UVWidth < m_Width / 2 || c.UVHeight < m_Height / 2)
            return;
        u8* y = reinterpret_cast<u8*>(f->m_Shp + 1);
        u8* u = y + m_YPlaneSize;
        u8* v = u + m_UVPlaneSize;
        Plane(y, c.YBuffer, c.YStride, m_Width, m_Height);
        Plane(u, c.UBuffer, c.UVStride, m_Width / 2, m_Height / 2);
        Plane(v, c.VBuffer, c.UVStride, m_Width / 2, m_Height / 2);
    }

    static void Plane(u8* dst, const u8* top, s32 pitch, s32 w, s32 h) {
        for (s32 i = 0; i < h; i++) {
            // The pitch may be negative, in which case rows are read backwards through memory: at
            // -672, row 2 starts 1344 bytes before the top row. The destination rows are packed
            // with no gap.
            const u8* src = top + s64(i) * pitch;
            for (s32 x = 0; x < w; x++)
                dst[x] = src[x];
            dst += w;
        }
    }

    PB_INSTANCE m_pPB_INST = nullptr;
    s32 m_Width = 0, m_Height = 0;
    s32 m_YPlaneSize = 0, m_UVPlaneSize = 0;
    f32 m_FrameRate = 0.0f;
    // Nonzero until the first GetFrame call has passed over the header chunk.
    s32 m_FirstTime = 1;
    u32 m_CurrentFrameNumber = 0;
    // Counts the chunks that were too short or that the platform decoder turned down.
    u32 m_Refused = 0;
    FrameList m_UsedFrames, m_FreeFrames;
    DECODER* m_Decoder = nullptr;
};

} // namespace

// Has the signature MovieRcmpInstallVP6Codec expects. Returns null when memory runs out; the
// header is not looked at until Init.
CODEC* VP6_CODEC_create() {
    void* mem = Alloc("VP6_CODEC_INTERNAL", sizeof(VP6_CODEC_INTERNAL));
    return mem ? new (mem) VP6_CODEC_INTERNAL() : nullptr;
}

} // namespace RCMP
