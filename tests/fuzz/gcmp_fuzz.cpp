// Fuzzes one decoder (FUZZ_CODEC_NAME) with streams of any shape: whole jobs
// into a bounded output, and for the block codec the same stream fed in
// pieces, into a whole or a drained output, which must agree with the whole
// job. The raw input also goes once round its encoder.
#include "gcmp_fuzz.h"

#include "GCmp.h"
#include "gcmphost.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using Bytes = std::vector<u8>;

u32 CodecId() {
    static const u32 id = [] {
        for (u32 i = 0; i < GCMP_USER_START; i++) {
            const GCmpType_t* t = GCmpGetType(i);
            if (t && t->ID == FourCC(FUZZ_CODEC_NAME[0], FUZZ_CODEC_NAME[1], FUZZ_CODEC_NAME[2],
                                     FUZZ_CODEC_NAME[3]))
                return i;
        }
        std::abort();
    }();
    return id;
}

void Check(bool ok) {
    if (!ok) std::abort();
}

// Decodes in pieces of `piece` bytes; drains the output every `drain` bytes
// (0: one whole output of `room` bytes).
u32 DecodeInPieces(const u8* data, size_t size, size_t piece, u32 room, size_t drain, Bytes* out) {
    Bytes buffer(drain ? drain : std::max<u32>(room, 1));
    GCmpBlock_t src{}, dst{};
    dst.pData = buffer.data();
    dst.Size = drain ? u32(drain) : room;
    dst.IsLast = drain == 0;
    GCmpInfo_t* job = GCmpBlockStart(CodecId(), GCMP_DECOMPRESS, &src, &dst);
    Check(job != nullptr);
    size_t pos = 0;
    GCmpState_t state = GCMP_STATE_NEEDINPUT;
    for (;;) {
        if (state == GCMP_STATE_NEEDINPUT) {
            if (pos == size && src.IsLast) break;
            const size_t n = std::min(piece, size - pos);
            src.pData = const_cast<u8*>(data) + pos;
            src.Size = u32(n);
            src.Cursor = 0;
            src.IsLast = pos + n == size;
            pos += n;
        }
        state = GCmpBlockProcess(job);
        Check(dst.Cursor <= dst.Size);
        if (drain && (state == GCMP_STATE_FLUSHOUTPUT || state == GCMP_STATE_FINISHED)) {
            out->insert(out->end(), buffer.begin(), buffer.begin() + dst.Cursor);
            dst.Cursor = 0;
            Check(out->size() <= (1u << 24)); // the window drains a bounded stream
        }
        if (state == GCMP_STATE_FINISHED || state == GCMP_STATE_ERROR) break;
        if (state == GCMP_STATE_FLUSHOUTPUT && !drain) break;
    }
    if (!drain) out->assign(buffer.begin(), buffer.begin() + dst.Cursor);
    GCmpBlockStop(job);
    return state == GCMP_STATE_FINISHED ? 0 : 1;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
    static const bool ready = GCmpHostInit();
    Check(ready);
    if (size < kFuzzHeader) return 0;
    const u32 room = data[0] | (u32(data[1]) << 8);
    const u8 mode = data[2];
    const u8* stream = data + kFuzzHeader;
    const size_t streamSize = size - kFuzzHeader;

    Bytes out(room + 1);
    GCmpBlock_t src{}, dst{};
    src.pData = const_cast<u8*>(stream);
    src.Size = u32(streamSize);
    dst.pData = out.data();
    dst.Size = room;
    const u32 status = GCmpDecompress(CodecId(), &src, &dst);
    Check(dst.Size <= room);
    Check(status == 0 || dst.Size == 0);
    out.resize(dst.Size);

    if (GCmpIsBlockCodec(CodecId())) {
        const size_t piece = (mode & 0x3F) + 1;
        Bytes whole, drained;
        const u32 wholeStatus = DecodeInPieces(stream, streamSize, piece, room, 0, &whole);
        Check((wholeStatus == 0) == (status == 0));
        if (status == 0) Check(whole == out);
        if (mode & 0x40) {
            const u32 drainedStatus =
                DecodeInPieces(stream, streamSize, piece, room, 1 + (mode >> 7) * 4095, &drained);
            if (status == 0) Check(drainedStatus == 0 && drained == out);
        }
    }

    // The encoder round trip, on the stream bytes taken as plain data.
    if (streamSize <= 4096) {
        Bytes packed(streamSize * 4 + 1024);
        GCmpBlock_t in{}, enc{};
        in.pData = const_cast<u8*>(stream);
        in.Size = u32(streamSize);
        enc.pData = packed.data();
        enc.Size = u32(packed.size());
        Check(GCmpCompress(CodecId(), &in, &enc) == 0);
        Bytes back(streamSize + 1);
        GCmpBlock_t pin{}, pout{};
        pin.pData = packed.data();
        pin.Size = enc.Size;
        pout.pData = back.data();
        pout.Size = u32(streamSize);
        Check(GCmpDecompress(CodecId(), &pin, &pout) == 0);
        Check(pout.Size == streamSize && std::memcmp(back.data(), stream, streamSize) == 0);
    }
    return 0;
}
