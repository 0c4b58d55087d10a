// The file cache at work.
#include "FileIO.h"
#include "nflowmodules/nflowmodules.h"

// Resumes the cache that FMFileCache left suspended, and suspends it again at the stop without
// discarding it.
GS_FLOW_MODULE(FlowModuleFileCacheProcessC, FMFileCacheProcess, "FileCacheProcess", &FMFileCache)

u8 FlowModuleFileCacheProcessC::GSStart() {
    CacheResume();
    return 1;
}

u8 FlowModuleFileCacheProcessC::GSStop() {
    CacheSuspend();
    return 1;
}
