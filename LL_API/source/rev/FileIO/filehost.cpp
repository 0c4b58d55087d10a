// Host (development PC) device: there is no host on this console, so no host
// file ever opens.
#include "../../Common/FileIO/fileioP.h"

void FileHostInit(u32) {}
s32 FileHostOpen(const char*, s32) {
    return 0;
}
void FileHostClose(s32) {}
s32 FileHostRead(s32, void*, s32) {
    return 0;
}
s32 FileHostWrite(s32, const void*, s32) {
    return 0;
}
s32 FileHostLSeek(s32, s32, s32) {
    return 0;
}
s32 FileHostGetSize(s32) {
    return 0;
}
bool FileHostCheckActive(void) {
    return false;
}
