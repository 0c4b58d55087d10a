// Sound banks: registration's checks over images of any shape; what passes is
// played at both ends of the key and velocity ranges on the DSP and the
// main-CPU mixer paths for a few frames, then removed.
#include "ax.h"
#include "os.h"
#include "snd.h"
#include "sndi.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Fills the mixer table with captureless lambdas, which convert to plain function pointers.
// Starting from `{}` leaves any entry not assigned here null rather than indeterminate.
SNDMIXFNS QuietMixer() {
    SNDMIXFNS f = {};
    f.init = [](const SNDMIXINIT*) {};
    f.restore = [] {};
    // Both output channels are overwritten with zeros for the whole slice, so nothing left in the
    // buffers from earlier use comes through as sound.
    f.audioslice = [](s32** out, s32 frames) {
        for (s32 i = 0; i < frames; i++)
            out[0][i] = out[1][i] = 0;
    };
    f.playinit = [](s32, s32, s32, const void*, const void*, const void*, s32, u32, s32, s32, s32, s32, s32,
                    s32, u32) { return 0; };
    f.play = [](s32) {};
    f.stop = [](s32) {};
    f.setpitch = [](s32, u32) {};
    f.setdrygain = [](s32, s32, f32) {};
    f.setwetgain = [](s32, s32, f32) {};
    f.settimemult = [](s32, u32) {};
    f.setlowpass = [](s32, f32) {};
    f.sethighpass = [](s32, s32) {};
    f.filteradd = [](s32, s32, const SNDFILTERDEF*) { return 0; };
    f.getframe = [](s32) { return 0; };
    return f;
}

std::vector<u8> s_Heap(1u << 20);

// Runs its body on the first input only; later inputs share the same initialised sound system. The
// options are read, adjusted for stereo and stored before the init call, which is handed the
// memory of `s_Heap`, so that vector must not be resized afterwards.
void Start() {
    static bool started = false;
    if (started) return;
    started = true;
    SNDMIXFNS mixer = QuietMixer();
    SNDSYS_setmixerfns(&mixer);
    Snd::System::SetOutputMode(Snd::OUTPUT_STEREO);
    SNDSYSOPTS o;
    SNDSYS_getopts(&o);
    SNDPLATFORM_ModeSetUp(&o, Snd::OUTPUT_STEREO);
    SNDSYS_setopts(&o);
    if (SNDSYSI_init(s_Heap.data(), u32(s_Heap.size()), 0) != 0) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
    Start();
    if (size > (1u << 20)) return 0;
    // Rounds up to a multiple of 32 with at least one byte to spare: size 0 gives 32, 32 gives 64
    // and 33 gives 64. The block is therefore never empty, and the header bytes read below lie
    // inside it.
    u8* image = static_cast<u8*>(std::aligned_alloc(32, (size + 32) & ~size_t(31)));
    std::memcpy(image, data, size);
    OSHostRegisterPhysicalBlock(image, u32(size ? size : 1));
    // The same bytes as a stream header.
    SNDSAMPLEFORMAT format;
    SNDSAMPLEATTR attr;
    SNDSAMPLEDESC desc;
    bool generic;
    // Source and destination are the same buffer, so whatever this call writes is what the bank
    // registration below sees.
    if (SNDI_patchtohdr(image, image, u32(size), &format, &attr, &desc, &generic) == 0)
        for (void* block : attr.codecblock)
            if (block) SNDMEMI_free(block);
    s32 bank = -1;
    if (SNDbankadd(&bank, image, u32(size)) == 8) {
        // The count is big-endian: bytes 01 02 give 258. The loop stops at 64 to bound the time
        // spent on one input.
        s32 count = (image[6] << 8) | image[7];
        for (s32 p = 0; p < count && p < 64; p++) {
            // Velocity and key move together, so each entry is played twice, at 0/0 and at
            // 127/127.
            for (s32 end : {0, 127}) {
                SNDPLAYOPTS opts;
                SNDplaysetdef(&opts);
                opts.velocity = end;
                opts.keynum = end;
                SNDSYS_entercritical();
                s32 h = SNDBANK_play(bank, p, &opts);
                SNDSYS_leavecritical();
                // The pump runs outside the critical section, between starting the sound and
                // releasing it, so frames pass while it may still be playing.
                AXHostPump(4);
                SNDSYS_entercritical();
                if (h > 0) {
                    SNDrelease(h);
                    SND3dpos(h, 30000, 0);
                    SNDpitchbend(h, 0);
                }
                SNDSYS_leavecritical();
            }
        }
        // The bank goes first, then the block's registration, then the memory, undoing the set-up
        // in reverse.
        SNDbankremove(bank);
    }
    OSHostUnregisterPhysicalBlock(image);
    std::free(image);
    return 0;
}
