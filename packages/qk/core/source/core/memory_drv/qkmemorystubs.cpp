// The hook records start on stubs; the first use of a hook installs the
// generic functions of its record and forwards to them.
#include "qk/core/memory/qkmemory.h"

// Both hook records are filled with stubs at compile time, so static constructors can allocate
// before any dynamic initialiser has run. A call landing on a stub replaces its whole record and
// then serves that same request, so the caller gets a real result. The plain and the aligned
// record switch independently.
constinit QkMemoryFunctions qkMemoryFunctions = {QkMallocMemStub, QkReallocMemStub, QkFreeMemStub};
constinit QkMemoryAlignedFunctions qkMemoryAlignedFunctions = {QkMallocMemAlignedStub,
                                                               QkReallocMemAlignedStub, QkFreeMemAlignedStub};

// All three entries change together, so even a first call to free retires the malloc and realloc
// stubs.
static void InstallPlainHooks() {
    qkMemoryFunctions = {QkMallocGeneric, QkReallocGeneric, QkFreeGeneric};
}

static void InstallAlignedHooks() {
    qkMemoryAlignedFunctions = {QkMallocAlignedGeneric, QkReallocAlignedGeneric, QkFreeAlignedGeneric};
}

void* QkMallocMemStub(u32 size) {
    InstallPlainHooks();
    return QkMallocGeneric(size);
}

void* QkReallocMemStub(void* pointer, u32 size) {
    InstallPlainHooks();
    return QkReallocGeneric(pointer, size);
}

void QkFreeMemStub(void* pointer) {
    InstallPlainHooks();
    QkFreeGeneric(pointer);
}

void* QkMallocMemAlignedStub(u32 size, u32 alignment) {
    InstallAlignedHooks();
    return QkMallocAlignedGeneric(size, alignment);
}

void* QkReallocMemAlignedStub(void* pointer, u32 size, u32 alignment) {
    InstallAlignedHooks();
    return QkReallocAlignedGeneric(pointer, size, alignment);
}

// Forwards by name, not through the record just written, so the stub cannot call itself.
void QkFreeMemAlignedStub(void* pointer) {
    InstallAlignedHooks();
    QkFreeAlignedGeneric(pointer);
}
