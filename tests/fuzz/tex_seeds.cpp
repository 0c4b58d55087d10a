// Writes seeds for tex_fuzz: texture-material resources and raw images made
// by the mktex writer, one of each layout and codec, the sample car's skins
// and shadow texture by mkcar, and the HUD's pictures by mkhud (an item
// icon, a driver head and a track map).
#include "mkcar.h"
#include "mkhud.h"
#include "mktex.h"

#include <cstdio>
#include <fstream>
#include <string>

namespace {

// Returns false if the file could not be opened, because a stream that failed to open stays failed
// through the write. It does not create the directory, which must exist beforehand.
bool Save(const std::string& path, const mktex::Bytes& b) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
    return bool(out);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: tex_fuzz_seeds OUTDIR\n");
        return 1;
    }
    // Each text becomes one resource. Between them they cover both container kinds, explicit
    // versions 0 and 1, direct and palette formats, mips and several codecs.
    const char* texts[] = {
        "mmap\nblind hex 0102\nmaterial a\ntexture RGB5A3 8 8 mips 2\ntexels fill 0xff0000ff\n"
        "material b\ntexture C4 8 8\ntexels fill 1\npalette RGB565 colours 0xff0000ff 0x00ff00ff\n",
        "cmmp\nmaterial a\ntexture RGB565 8 8 codec lzh1 blocks 2\ntexels fill 0x102030ff\n"
        "material b\ntexture C8 8 4 codec rle1\ntexels fill 5\npalette RGBA8 colours 0x10203040\n",
        "cmmp\nversion 0\nmaterial a\ntexture IA8 4 4 codec huff\ntexels fill 0x80808080\n",
        "mmap\nversion 1\nmaterial a\ntexture I8 8 4\ntexels fill 0xffffffff\n",
        "mmap\nmaterial a\ntexture I4 8 8 codec lzm1\ntexels fill 0x808080ff\n",
    };
    int n = 0;
    for (const char* text : texts) {
        mktex::Resource r;
        mktex::Bytes b;
        std::string why;
        // Building is attempted only once the text has parsed, and either step leaves its message
        // in `why`.
        if (!mktex::Parse(text, "", &r, &why) || !mktex::Build(r, &b, &why)) {
            std::fprintf(stderr, "tex_fuzz_seeds: %s\n", why.c_str());
            return 1;
        }
        // `n` both numbers the files, mmap0 to mmap4, and counts them for the total printed at the
        // end.
        if (!Save(std::string(argv[1]) + "/mmap" + std::to_string(n++), b)) return 1;
    }
    mktex::Raw1 raw;
    raw.width = raw.height = 4;
    raw.format = 9;
    raw.palFormat = 2;
    // Three frames with different contents: the texel bytes are 0, 1 and 2 throughout, and the
    // palette bytes 7, 8 and 9. Stepping from one frame to another therefore changes both texels
    // and palette.
    for (u8 f = 0; f < 3; f++)
        raw.frames.push_back(mktex::Frame{mktex::Bytes(32, f), mktex::Bytes(512, u8(f + 7))});
    if (!Save(std::string(argv[1]) + "/raw1", mktex::BuildRaw1(raw))) return 1;
    // The sample car's skins and shadow texture.
    mkcar::Paint paint;
    paint.number = "17";
    // Both skins are drawn from the same paint, so the number set above is given to the car and
    // the driver alike.
    if (!Save(std::string(argv[1]) + "/carskin", mkcar::CarSkin(paint)) ||
        !Save(std::string(argv[1]) + "/driverskin", mkcar::DriverSkin(paint)) ||
        !Save(std::string(argv[1]) + "/carshadow", mkcar::ShadowTexture()))
        return 1;
    mkhud::Font font;
    std::string why;
    std::vector<mkhud::Bytes> pics;
    mkhud::Bytes map;
    // The corners of a 400 by 300 rectangle in order round its edge, without repeating the first
    // point at the end.
    const std::vector<mkhud::Point> line = {{0, 0}, {400, 0}, {400, 300}, {0, 300}};
    // The order of this chain matters: `||` stops at the first failure, the font must be open
    // before anything is drawn with it, and `pics` is reused. The icon is saved from index 23, the
    // number its description starts with, before the driver pictures are written to the same
    // vector and the head is taken from index 0.
    if (!font.Open("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf", &why) ||
        !mkhud::HudTextures("23 64x64 icon 3060c0ff ffffffff \"SH\"\n", font, &pics, &why) ||
        !Save(std::string(argv[1]) + "/hud23", pics[23]) ||
        !mkhud::DriverPictures({mkhud::Driver{"AB", 0x3060c0}}, 32, font, &pics, &why) ||
        !Save(std::string(argv[1]) + "/head", pics[0]) ||
        !mkhud::TrackMap(mkhud::Extents(line, 0), line, &map, &why) ||
        !Save(std::string(argv[1]) + "/trackmap", map)) {
        std::fprintf(stderr, "tex_fuzz_seeds: %s\n", why.c_str());
        return 1;
    }
    // The seven are the raw image, the two skins, the shadow, the icon, the head and the track
    // map; with five texts the total is 12.
    std::printf("%d seeds\n", n + 7);
    return 0;
}
