// The car shadow model: bytes through the reader; an accepted model has
// every template vertex's position and texture coordinate read and the
// bottom template projected onto a tilted plane, as a draw does, so a
// reference past the decoded arrays is a finding. Built with
// FUZZ_SEED_WRITER it writes the seeds: mkcar's model and one damaged copy
// per check.
#include "mkcar.h"
#include "render/carsdwmodel.h"
#include "terflib.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#ifndef FUZZ_SEED_WRITER
extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
    static const bool s_bReady = terf::HostHeaps();
    if (!s_bReady || size > (1u << 20)) return 0;
    std::vector<u8> block(data, data + size);
    CarSdwModel_t m;
    if (!CarSdwModelDecode(block.data(), u32(size), &m, nullptr)) return 0;
    const Vec3_t L = {0.3f, 0.2f, 0.9f};
    const f32 n[4] = {0.1f, 0.0f, 0.99f, -2.0f};
    volatile f32 sink = 0;
    for (const CarSdwTmpl_t& t : m.aTmpl)
        for (u32 j = 0; j < t.uNumVerts; j++) {
            const s32 p = t.pPosIdx[j];
            Vec3_t v = p >= 0 ? m.pPos[p] : Vec3_t{0, 0, 0};
            v.vx *= 4.0f / 3.0f, v.vy *= 0.8f;
            const f32 ln = L.vx * n[0] + L.vy * n[1] + L.vz * n[2];
            const f32 s = (n[0] * v.vx + n[1] * v.vy + n[2] * v.vz + n[3]) / ln;
            sink = sink + v.vz - L.vz * s + t.pUV[j].vx + (1.0f - t.pUV[j].vy);
        }
    CarSdwModelFree(&m);
    return 0;
}
#else
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: carshadow_fuzz_seeds OUTDIR\n");
        return 1;
    }
    const std::vector<u8> good = mkcar::ShadowModel(mkcar::CarDesc{});
    std::vector<std::vector<u8>> seeds = {good};
    const size_t flips[] = {4, 6, 11, 15, 23, 31, 33, good.size() - 20};
    for (size_t at : flips) {
        std::vector<u8> b = good;
        b[at] ^= 0x5A;
        seeds.push_back(b);
    }
    seeds.push_back(std::vector<u8>(good.begin(), good.begin() + long(good.size() / 2)));
    int n = 0;
    for (const std::vector<u8>& b : seeds) {
        std::ofstream out(std::string(argv[1]) + "/msdw" + std::to_string(n++), std::ios::binary);
        out.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
        if (!out) return 1;
    }
    std::printf("%d seeds\n", n);
    return 0;
}
#endif
