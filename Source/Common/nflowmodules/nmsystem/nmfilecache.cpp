// The file cache, suspended until the front end runs it.
#include "FileIO.h"
#include "nflowmodules/nflowmodules.h"

GS_FLOW_MODULE(FlowModuleFileCacheC, FMFileCache, "FileCache", &FMFileIO)

u8 FlowModuleFileCacheC::GSStart() {
    CacheInit();
    CacheSuspend();
    return 1;
}

u8 FlowModuleFileCacheC::GSStop() {
    return 1;
}
