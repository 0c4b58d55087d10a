// Fuzzes the resource-file reader, on the disc and in memory, and every load
// of what it accepts. An input is either a file as it is (first byte even)
// or edits of one of a few good files made by terflib (first byte odd): the
// second byte picks the file, then each 5 bytes XOR one byte (a 32-bit
// little-endian position, then the value), and a trailing lone byte cuts the
// file to that fraction of its size.
#include "FileIO.h"
#include "GCmp.h"
#include "Mem.h"
#include "Resource.h"
#include "resource_fuzz_files.h"
#include "terflib.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using terf::Bytes;

Bytes MakeInput(const u8* data, size_t size) {
    static const std::vector<Bytes> good = ResourceFuzzGoodFiles();
    if (size < 2 || !(data[0] & 1)) return Bytes(data, data + size);
    Bytes file = good[data[1] % good.size()];
    size_t k = 2;
    for (; k + 5 <= size; k += 5) {
        const u32 at =
            u32(data[k]) | (u32(data[k + 1]) << 8) | (u32(data[k + 2]) << 16) | (u32(data[k + 3]) << 24);
        file[at % file.size()] ^= data[k + 4];
    }
    if (k < size) file.resize(file.size() * data[k] / 256);
    return file;
}

// Loads every resource every way the manager offers.
void Exercise(void* f) {
    const u32 n = ResGetNumResources(f);
    for (u32 i = 0; i < n; i++) {
        if (void* p = ResLoad(f, s32(i), MEM_HEAP_HI)) {
            const u32 size = ResGetSize(f, s32(i));
            volatile u8 sink = size ? static_cast<u8*>(p)[size - 1] : 0;
            (void)sink;
        }
    }
    ResUnLoadAll(f);
    ResLoadAll(f, MEM_HEAP_HI, 1);
    for (u32 i = 0; i < n; i++)
        ResLoad(f, s32(i), MEM_HEAP_HI);
    ResUnLoadAll(f);
    for (u32 i = 0; i < n; i++)
        ResLoadAsync(f, s32(i), MEM_HEAP_HI, 100, nullptr, nullptr);
    ResSync(0);
    ResUnLoadAll(f);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
    static std::string root;
    if (root.empty()) {
        char tmpl[] = "/tmp/resource-fuzz-XXXXXX";
        if (!mkdtemp(tmpl) || !terf::HostInit(tmpl)) std::abort();
        root = tmpl;
    }
    const Bytes file = MakeInput(data, size);
    // On the disc.
    if (!terf::WriteFile(root + "/FUZZ.DAT", file)) std::abort();
    if (void* f = ResOpenDevice("FUZZ.DAT", FILE_DEVICE_DEFAULT)) {
        Exercise(f);
        ResClose(f);
    }
    // In memory, as resource 0 of a good file.
    terf::Entry inner;
    inner.stored = file;
    inner.size = u32(file.size());
    Bytes parent;
    std::string error;
    if (!terf::Build({inner}, terf::PackOptions{}, &parent, &error)) std::abort();
    if (!terf::WriteFile(root + "/PARENT.DAT", parent)) std::abort();
    void* p = ResOpenDevice("PARENT.DAT", FILE_DEVICE_DEFAULT);
    if (!p) std::abort();
    if (void* f = ResOpenRam(p, 0, MEM_HEAP_HI, MEM_HEAP_HI)) {
        Exercise(f);
        ResClose(f);
    }
    ResClose(p);
    if (ResSync(1) != 0) std::abort();
    return 0;
}
