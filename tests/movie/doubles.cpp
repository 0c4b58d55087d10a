// The sound module's stream-slot names, which the chunk streams link (no
// slot names are queued here; the sound module is not built).
#include "Sound.h"

StreamFile_t* SndYorpDerefrenceFileDesc(const char*) {
    return nullptr;
}
