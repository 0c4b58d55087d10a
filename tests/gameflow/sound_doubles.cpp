// The low-level sound module's calls in the game flow's tests, kept apart
// from the other flow doubles: the headless race links the real module.
#include "Sound.h"

StreamFile_t* SndYorpDerefrenceFileDesc(const char*) {
    return nullptr;
}
bool SndEnabled(void) {
    return false;
}
s32 SndYorpCreateStreams(u32, u32) {
    return 0;
}
s32 SndYorpDestroyStreams(void) {
    return 0;
}
