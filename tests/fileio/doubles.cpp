// Recording doubles of what the file module and the chunk streams call in
// modules not under test: the error screen of the graphics engine, the sound
// module's stream slots and the resource manager's stream information.
#include "support.h"

#include "GLib.h"
#include "Resource.h"
#include "Sound.h"
#include "System.h"

#include <cstdlib>

ErrorScreen& TestErrorScreen() {
    static ErrorScreen screen;
    return screen;
}

void LLErrorMessageRenderSetup(void) {
    TestErrorScreen().setups++;
}

void LLErrorMessageRender(const char* const* lines) {
    ErrorScreen& s = TestErrorScreen();
    std::vector<std::string> frame;
    for (; lines && *lines; lines++)
        frame.push_back(*lines);
    s.frames.push_back(frame);
    SysIncSystemTime(); // one video field per frame
    if (s.onFrame) s.onFrame(int(s.frames.size()));
    if (s.frames.size() > 100000) {
        ADD_FAILURE() << "the disc-error loop did not end";
        DVDHostSetDriveStatus(DVD_STATE_IDLE);
        DVDHostSetDiscCheckResult(1);
    }
}

void LLErrorMessageRenderTeardown(void) {
    TestErrorScreen().teardowns++;
}

StreamFile_t& TestYorpSlot(int n) {
    static StreamFile_t slots[4];
    return slots[n];
}

StreamFile_t* SndYorpDerefrenceFileDesc(const char* pName) {
    return &TestYorpSlot((pName[4] - '0') * 10 + (pName[5] - '0'));
}

u32 ResGetStreamInfo(void* pResFile, s32 index, u32* pSize, u32* pOffset, s32* pStream) {
    auto* file = static_cast<TestResFile*>(pResFile);
    if (!file) return 0xF0005;
    if (index < 0 || size_t(index) >= file->entries.size()) return 0xF0006;
    const TestResEntry& e = file->entries[size_t(index)];
    if (e.compressed) return 0xF000E;
    *pSize = e.size;
    *pOffset = e.offset;
    *pStream = file->stream;
    return 0;
}
