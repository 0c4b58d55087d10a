// Movies: any bytes played as a movie file through the player, decoded by
// the raw back end, with goals that step, jump and catch up; then a second
// decoder over the same stream shut down half way.
#include <vector>

#include "MovieRcmp.h"
#include "Sound.h"
#include "terflib.h"

StreamFile_t* SndYorpDerefrenceFileDesc(const char*) {
    return nullptr;
}

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
    static const bool s_bReady = [] {
        VP6HostSetBackend(VP6HostRawBackend());
        MovieRcmpInstallVP6Codec(RCMP::VP6_CODEC_create);
        return terf::HostInit("/tmp");
    }();
    if (!s_bReady || size == 0 || size > (1u << 20)) return 0;
    std::vector<u8> file(data, data + size);
    static std::vector<u64> ring;
    s32 bytes = STREAM_overhead(2, 2, 2) + (1 << 21);
    ring.resize(size_t(bytes) / 8 + 1);
    for (int pass = 0; pass < 2; pass++) {
        STREAMHANDLE h = STREAM_create(2, 2, 2, ring.data(), bytes);
        if (!h) return 0;
        STREAM_setfilter(h, 1, 0xFFFF, 0x4353, -1);
        STREAM_queuemem(h, file.data(), s32(size), 0);
        MovieRcmpInfo_t info{};
        if (MovieRcmpInitVideo(&info, h)) {
            static const u32 goals[] = {0, 1, 2, 6, 7, 30, 31, 32, 60};
            for (u32 i = 0; i < (pass ? 3u : 64u); i++) {
                void* f = MovieRcmpGetFrame(&info, goals[i % 9] + i);
                if (!f) break;
                u8 *y, *u, *v;
                MovieRcmpGetDataFromFrame(f, &y, &u, &v);
                volatile u8 sink = y[0] ^ u[0] ^ v[0];
                (void)sink;
                MovieRcmpReleaseFrame(&info, f);
            }
            MovieRcmpShutdownVideo(&info);
        }
        STREAM_destroy(h);
    }
    return 0;
}
