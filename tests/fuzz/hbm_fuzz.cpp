// The host home-button menu over bytes of any shape: the input's first two
// bytes (big-endian) give the layout's length, the rest up to the last 8
// bytes is the configuration, and the last 8 bytes script four frames of
// two remotes (cursor and buttons). A refused layout or configuration
// creates nothing; an accepted menu calculates and draws each frame.
// With FUZZ_SEED_WRITER, `hbm_fuzz_seeds OUTDIR` writes seeds from the disc
// writer's layout and configuration.
#include "gx.h"
#include "hbm.h"
#include "kpad.h"
#include "wpad.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr size_t kScript = 8;

void Draw() {
    static std::vector<u8> fifo(64 * 1024);
    static bool s_Up = false;
    if (!s_Up) {
        GXInit(fifo.data(), u32(fifo.size()));
        GXSetPixelFmt(GX_PF_RGBA6_Z24, GX_ZC_LINEAR);
        GXSetViewport(0, 0, 64, 48, 0, 1);
        GXSetScissor(0, 0, 64, 48);
        Mtx44 p = {};
        p[0][0] = 2.0f / 608.0f, p[1][1] = 2.0f / 456.0f, p[2][2] = -1.0f / 500.0f, p[2][3] = -1.0f,
        p[3][3] = 1.0f;
        GXSetProjection(p, GX_ORTHOGRAPHIC);
        s_Up = true;
    }
    HBMDraw();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 + kScript) return 0;
    const size_t layoutSize = std::min(size_t(data[0]) << 8 | data[1], size - 2 - kScript);
    // Copies, so a read past either part is caught.
    std::vector<u8> layout(data + 2, data + 2 + layoutSize);
    std::vector<u8> config(data + 2 + layoutSize, data + size - kScript);
    const u8* script = data + size - kScript;
    HBMDataInfo info = {};
    info.layoutBuf = layout.empty() ? nullptr : layout.data();
    info.layoutBufSize = u32(layout.size());
    info.configBuf = config.empty() ? nullptr : config.data();
    info.configBufSize = u32(config.size());
    info.adjust = {script[0] & 1 ? 1.3684211f : 1.0f, 1.0f};
    if (!HBMCreate(&info)) {
        if (HBMCalc(nullptr) >= 0) std::abort(); // nothing created: nothing chosen
        return 0;
    }
    HBMInit();
    HBMSetAdjustFlag(script[0] & 2);
    KPADStatus pads[2] = {};
    for (size_t frame = 0; frame < 4; frame++) {
        const u8 a = script[2 * frame], b = script[2 * frame + 1];
        HBMControllerData con = {};
        for (int c = 0; c < 2; c++) {
            pads[c].trig = (c ? b : a) & 0x80 ? WPAD_BUTTON_A : (c ? b : a) & 0x40 ? WPAD_BUTTON_B : 0;
            pads[c].ex_status.cl.trig = (c ? b : a) & 0x20 ? WPAD_CL_BUTTON_A : 0;
            con.remoteCon[c * 2] = {
                &pads[c], {f32(s8(a)) / 64.0f, f32(s8(b)) / 64.0f}, u32((c ? b : a) & 0x10 ? 2 : 0)};
        }
        const s32 choice = HBMCalc(&con);
        if (choice >= 0) {
            if (choice != HBMGetSelectBtnNum() || choice > 255) std::abort();
            break;
        }
        Draw();
    }
    HBMDelete();
    return 0;
}

#ifdef FUZZ_SEED_WRITER
#include "mkdisclib.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: hbm_fuzz_seeds OUTDIR\n");
        return 1;
    }
    const mkdisc::Bytes layout = mkdisc::HomeMenuLayout(0), config = mkdisc::HomeMenuConfig();
    const u8 scripts[][kScript] = {
        {0, 0, 0, 0, 0, 0, 0, 0}, {0x80, 0, 0x80, 0, 0, 0, 0, 0}, {0x43, 1, 2, 3, 4, 5, 6, 7}};
    int n = 0;
    for (const auto& s : scripts) {
        std::vector<u8> seed = {u8(layout.size() >> 8), u8(layout.size())};
        seed.insert(seed.end(), layout.begin(), layout.end());
        seed.insert(seed.end(), config.begin(), config.end());
        seed.insert(seed.end(), s, s + kScript);
        std::ofstream out(std::string(argv[1]) + "/seed" + std::to_string(n++), std::ios::binary);
        out.write(reinterpret_cast<const char*>(seed.data()), std::streamsize(seed.size()));
        if (!out) {
            std::fprintf(stderr, "hbm_fuzz_seeds: cannot write %s\n", argv[1]);
            return 1;
        }
    }
    return 0;
}
#endif
