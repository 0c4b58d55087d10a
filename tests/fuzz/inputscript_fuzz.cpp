// Controller scripts of any shape: the reader refuses or accepts them whole,
// and an accepted one plays through the controller manager for its fields.
#include "InputMan/InputMan.h"
#include "vi.h"
#include "wpad.h"

#include <cstdlib>
#include <string>

namespace {

class MallocHeap : public Zo::Allocator::ICoreAllocator {
  public:
    void* Alloc(u32 size, const char* name, u32 flags) override { return Alloc(size, name, flags, 16, 0); }
    void* Alloc(u32 size, const char*, u32, u32 align, u32) override {
        return std::aligned_alloc(align < 16 ? 16 : align, (size + 63) & ~63u);
    }
    void Free(void* block, u32) override { std::free(block); }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    std::string error;
    WPADHostReset();
    if (!WPADHostSetScript(text, "fuzz", &error)) {
        if (error.rfind("fuzz:", 0) != 0) std::abort(); // every refusal names the script
        return 0;
    }
    MallocHeap heap;
    Zo::Input::InputMan man;
    man.Init(&heap);
    for (int field = 0; field < 48; field++) {
        VIHostStepField();
        man.PollDevices();
    }
    man.Shutdown();
    WPADHostReset();
    return 0;
}
