/*
 * Reserves a range of host addresses at an exact place with no access rights, remembering only the
 * latest one.
 */
#include "hostmem.h"

#include <mutex>
#include <sys/mman.h>

bool HostReserveAddressRange(uptr base, uptr size) {
    static std::mutex s_Lock;
    static uptr s_Base = 0, s_Size = 0;
    std::lock_guard<std::mutex> lock(s_Lock);
    if (s_Size != 0 && base >= s_Base && base + size <= s_Base + s_Size) return true;
    // MAP_FIXED_NOREPLACE: fail rather than replace whatever lies there.
    void* p = mmap(reinterpret_cast<void*>(base), size, PROT_NONE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED_NOREPLACE, -1, 0);
    if (p == MAP_FAILED) return false;
    // Kernels that do not know the flag take base as a hint and may map elsewhere.
    if (reinterpret_cast<uptr>(p) != base) {
        munmap(p, size);
        return false;
    }
    s_Base = base;
    s_Size = size;
    return true;
}
