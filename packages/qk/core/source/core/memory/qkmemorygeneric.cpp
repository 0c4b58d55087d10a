// The generic memory hooks: the C library, and aligned blocks carved out of it.
#include <cstdlib>
#include <cstring>

#include "qk/core/memory/qkmemory.h"

// Plain requests go straight to the C library. Aligned ones over-allocate and keep two values just
// below the pointer handed out: the malloc pointer 8 bytes below it and the requested size 16
// bytes below. Free and realloc read them back, so a pointer must return to the family, plain or
// aligned, that produced it.
void* QkMallocGeneric(u32 size) {
    return std::malloc(size);
}

void* QkReallocGeneric(void* pointer, u32 size) {
    return std::realloc(pointer, size);
}

void QkFreeGeneric(void* pointer) {
    std::free(pointer);
}

u32 QkAlignedBlockSize(const void* pointer) {
    u32 size;
    std::memcpy(&size, static_cast<const u8*>(pointer) - 16, sizeof(size));
    return size;
}

void* QkAlignedBlockRaw(const void* pointer) {
    void* raw;
    std::memcpy(&raw, static_cast<const u8*>(pointer) - 8, sizeof(raw));
    return raw;
}

void* QkMallocAlignedGeneric(u32 size, u32 alignment) {
    // The mask below needs a power of two; 0 counts as 1, which makes the mask keep every address.
    const uptr a = alignment ? alignment : 1;
    // Sized in 64 bits so a size near 4 GiB cannot wrap to a small block.
    u8* raw = static_cast<u8*>(std::malloc(std::size_t(size) + a - 1 + QK_ALIGNED_HEADER_SIZE));
    if (!raw) return nullptr;
    u8* user =
        reinterpret_cast<u8*>((reinterpret_cast<uptr>(raw) + (a - 1) + QK_ALIGNED_HEADER_SIZE) & ~(a - 1));
    // Copied bytewise because a small alignment does not promise that these slots are aligned
    // themselves.
    std::memcpy(user - 8, &raw, sizeof(raw));
    std::memcpy(user - 16, &size, sizeof(size));
    return user;
}

void* QkReallocAlignedGeneric(void* pointer, u32 size, u32 alignment) {
    if (!pointer) return QkMallocAlignedGeneric(size, alignment);
    if (size == 0) {
        QkFreeAlignedGeneric(pointer);
        return nullptr;
    }
    // The new block is taken before the old one is touched, so on failure the caller still owns
    // pointer with its contents intact.
    void* block = QkMallocAlignedGeneric(size, alignment);
    if (!block) return nullptr;
    const u32 oldSize = QkAlignedBlockSize(pointer);
    std::memcpy(block, pointer, size < oldSize ? size : oldSize);
    QkFreeAlignedGeneric(pointer);
    return block;
}

void QkFreeAlignedGeneric(void* pointer) {
    if (!pointer) return;
    std::free(QkAlignedBlockRaw(pointer));
}
