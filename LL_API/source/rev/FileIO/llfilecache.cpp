// File cache: this console has no cache drive.
#include "FileIO.h"

void CacheInit(void) {}
bool CacheIsRunning(void) {
    return false;
}
bool CacheSuspend(void) {
    return false;
}
bool CacheResume(void) {
    return false;
}
