/*
 * Starts the engine once for the whole test program, with a scratch folder as its disc, and stops
 * it at the end. SetUp fills s_Root before HostInit uses it, and DiscRoot and WriteDisc give
 * nothing useful until then. The image helpers fill in plain descriptions and let mktex turn them
 * into bytes.
 */
#include "support.h"

#include "Maths.h"
#include "Matrix.h"
#include "Mem.h"
#include "Object.h"
#include "Tex.h"
#include "terflib.h"

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::string s_Root;

class ParticleEnvironment : public testing::Environment {
  public:
    void SetUp() override {
        // The process id keeps programs running side by side out of each other's folder.
        s_Root = (fs::temp_directory_path() / ("particle_tests." + std::to_string(getpid()))).string();
        fs::create_directories(s_Root);
        ASSERT_TRUE(terf::HostInit(s_Root));
        ASSERT_EQ(MathInit(), 0u);
        ASSERT_EQ(MatInit(3), 0u);
        ASSERT_EQ(MatNewStack(1, 16), 0u);
        MatSetStack(1);
        ASSERT_EQ(ObjInit(8), 0u);
        const u32 s = TexInit(MEM_HEAP_HI, 1, 1);
        ASSERT_TRUE(s == 0 || s == TEX_ERR_ACTIVE);
    }
    void TearDown() override {
        // Stops the parts in the reverse of the order SetUp started them.
        TexShutdown();
        ObjShutdown();
        MatShutdown();
        MathShutdown();
        std::error_code ec;
        // With an error code the call does not throw if the folder can't be removed.
        fs::remove_all(s_Root, ec);
    }
};

// Registered before main runs; googletest takes ownership and deletes it.
testing::Environment* const s_Env = testing::AddGlobalTestEnvironment(new ParticleEnvironment);

} // namespace

std::string DiscRoot() {
    return s_Root;
}

void WriteDisc(const std::string& name, const mktex::Bytes& bytes) {
    std::ofstream out(fs::path(s_Root) / name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

mktex::Bytes Raw1Image(u16 w, u16 h, u16 format, u16 palFormat) {
    mktex::Raw1 r;
    r.width = w;
    r.height = h;
    r.format = format;
    r.palFormat = palFormat;
    mktex::Frame f;
    // Format 8 packs two texels to a byte, so 8 x 8 takes 32 bytes. A palette has 16 or 256
    // entries of two bytes; palFormat 3 means none.
    const u32 bits = format == 8 ? 4 : format == 9 ? 8 : 16;
    f.texels.assign(u32(w) * h * bits / 8, 0x11);
    if (palFormat != 3) f.palette.assign((format == 8 ? 16 : 256) * 2, 0x22);
    r.frames.push_back(f);
    return mktex::BuildRaw1(r);
}

mktex::Bytes AnimTexBlock(const std::string& name, u16 rows, u16 cols, u16 frames, bool animated,
                          const mktex::Bytes& image) {
    mktex::AnimTex a;
    a.name = name;
    a.rows = rows;
    a.cols = cols;
    a.frames = frames;
    a.animated = animated;
    a.image = image;
    mktex::Bytes out;
    std::string why;
    EXPECT_TRUE(mktex::BuildAnimTex(a, &out, &why)) << why;
    return out;
}
