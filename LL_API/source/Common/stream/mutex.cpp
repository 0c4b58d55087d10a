// The chunk streams' per-stream lock, over the system module's semaphores.
#include "Stream.h"

void _StreamMUTEX_init(void) {}
void _StreamMUTEX_alloc(SysSemaphore_t* pMutex) {
    SysInitSemaphore(pMutex);
}
void _StreamMUTEX_free(SysSemaphore_t* pMutex) {
    SysShutdownSemaphore(pMutex);
}
void _StreamMUTEX_lock(SysSemaphore_t* pMutex) {
    SysLockSemaphore(pMutex);
}
void _StreamMUTEX_unlock(SysSemaphore_t* pMutex) {
    SysUnlockSemaphore(pMutex);
}
