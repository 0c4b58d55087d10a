// The codec framework: a decoder pulling chunks through its caller's
// functions and handing out the frames of the codec its first codec chunk
// chose. Every object lives in memory from rcmp_sys.
#include <new>

#include "MovieRcmp.h"

namespace RCMP {

// Drives a decoder whose memory comes from the function table in rcmp_sys, so those functions must
// be set before DECODER::Create and stay set until the last Destroy. GetFrame asks the caller's
// data function for the first chunk, ChooseCodec installs a codec and keeps that chunk, and
// GetChunk later hands it out ahead of the stream. Without a codec the frame calls return null or
// 0.
RCMP_SYSTEM rcmp_sys;

// The allocation function takes a signed size, so a size above 0x7FFFFFFF is refused before the
// cast could turn it negative.
void* Alloc(const char* name, u32 size, s32 alignment) {
    if (!rcmp_sys.AllocMemFunc || size > 0x7FFFFFFF) return nullptr;
    return rcmp_sys.AllocMemFunc(name, s32(size), 0, alignment, rcmp_sys.m_DefaultMemDir);
}

void Free(void* p) {
    if (p && rcmp_sys.FreeMemFunc) rcmp_sys.FreeMemFunc(p);
}

DECODER::DECODER(const CODEC_IDATA* idata) : m_IData(*idata) {}

DECODER* DECODER::Create(const CODEC_IDATA* idata) {
    void* mem = Alloc("RCMP::DECODER", sizeof(DECODER));
    return mem ? new (mem) DECODER(idata) : nullptr;
}

void DECODER::Destroy(DECODER* d) {
    if (!d) return;
    d->~DECODER();
    Free(d);
}

// A first chunk still held (the codec was refused) goes back to the stream.
DECODER::~DECODER() {
    FreeChosenCodec();
    if (m_FirstChunk) {
        CHUNK* c = m_FirstChunk;
        m_FirstChunk = nullptr;
        ReleaseChunk(c);
    }
}

DETECTED_USABILITY_ENUM DECODER::ChooseCodec(CODEC* codec, CHUNK* chunk) {
    m_codec = codec;
    m_FirstChunk = chunk;
    return codec->Init(this, chunk);
}

void DECODER::FreeChosenCodec() {
    DestroyCodec(m_codec);
    m_codec = nullptr;
}

FRAME* DECODER::GetFrame(u32 GoalFrame) {
    // ChooseCodec may run inside this call, which is why m_codec is tested again afterwards. A
    // held first chunk stops a second fetch.
    if (!m_codec && !m_FirstChunk && m_IData.m_GetDataFunc)
        m_IData.m_GetDataFunc(this, m_IData.m_Streamer, &m_FirstChunk);
    return m_codec ? m_codec->GetFrame(GoalFrame) : nullptr;
}

void DECODER::ReleaseFrame(FRAME* frame) {
    if (m_codec && frame) m_codec->ReleaseFrame(frame);
}

u32 DECODER::GetCurrentFrameNumber() {
    return m_codec ? m_codec->GetCurrentFrameNumber() : 0;
}

CHUNK* DECODER::GetChunk() {
    if (m_FirstChunk) {
        CHUNK* c = m_FirstChunk;
        // Ownership passes to the caller; clearing the field keeps the destructor from releasing
        // the chunk again.
        m_FirstChunk = nullptr;
        return c;
    }
    CHUNK* c = nullptr;
    if (m_IData.m_GetDataFunc) m_IData.m_GetDataFunc(this, m_IData.m_Streamer, &c);
    return c;
}

void DECODER::ReleaseChunk(CHUNK* chunk) {
    if (chunk && m_IData.m_ReleaseDataFunc) m_IData.m_ReleaseDataFunc(this, m_IData.m_Streamer, chunk);
}

// The codec must have been built in memory from Alloc, as it is destroyed in place and then given
// to Free.
void DestroyCodec(CODEC* codec) {
    if (!codec) return;
    codec->~CODEC();
    Free(codec);
}

bool VP6_CODEC_is_head_chunk_for_codec(u32 id) {
    return s32(id) == MOVIE_ID_MVHD;
}

bool VP6_CODEC_is_chunk_for_codec(u32 id) {
    return s32(id) == MOVIE_ID_MV0F || s32(id) == MOVIE_ID_MV0K;
}

bool MAD_CODEC_is_chunk_for_codec(u32 id) {
    return s32(id) == STREAM_chunkid('M', 'A', 'D', 'e') || s32(id) == STREAM_chunkid('M', 'A', 'D', 'k') ||
           s32(id) == STREAM_chunkid('M', 'A', 'D', 'm');
}

} // namespace RCMP
