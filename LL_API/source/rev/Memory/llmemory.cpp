// Pattern fill.
#include "Mem.h"

#include <cstring>

// The head, up to one period past the first word boundary, is written pattern
// by pattern; the rest is copied forward from what is already written, so
// every byte repeats the byte one period earlier.
s32 MemFill(void* pBuffer, u32 BufferSize, uptr FillValue, u32 FillSize) {
    u8* pOut = static_cast<u8*>(pBuffer);
    if (BufferSize == 0 || FillSize == 0) return 0;
    if (FillSize == 1) {
        std::memset(pOut, u8(FillValue), BufferSize);
        return 0;
    }

    u8 local[4];
    const u8* pPattern = local;
    if (FillSize == 2) {
        u16 v = u16(FillValue);
        std::memcpy(local, &v, 2);
    } else if (FillSize <= 4) {
        u32 v = u32(FillValue);
        std::memcpy(local, &v, 4);
    } else {
        pPattern = reinterpret_cast<const u8*>(FillValue);
    }

    u32 period = FillSize % 4 == 0 ? FillSize : FillSize % 2 == 0 ? FillSize * 2 : FillSize * 4;
    u32 startOffset = u32((4 - (uptr(pOut) & 3)) & 3);
    u32 head = startOffset + period < BufferSize ? startOffset + period : BufferSize;
    for (u32 pos = 0; pos < head; pos += FillSize)
        std::memcpy(pOut + pos, pPattern, head - pos < FillSize ? head - pos : FillSize);

    for (u32 pos = head; pos < BufferSize;) {
        u32 span = (pos - startOffset) / period * period; // whole periods already written
        u32 count = span < BufferSize - pos ? span : BufferSize - pos;
        std::memcpy(pOut + pos, pOut + pos - span, count);
        pos += count;
    }
    return 0;
}
