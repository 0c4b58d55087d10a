// The parameter file: both layouts and byte orders through the reader,
// refused images, and the mkpsys writer's round trips and command.
#include "support.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sys/wait.h>

namespace {

// Takes particle descriptions from text to bytes and back, and checks both ends. This text is the
// common input: mkpsys::Parse and mkpsys::Build turn it into an image, ParticleParmLoad reads the
// image into a ParticleSysParm_t, and Read with Describe turns it back into text that must build
// the same bytes. The last tests run the mkpsys and mktex commands through the shell on files
// under DiscRoot. The nodes stand out of order on purpose of the sorting checks, and many tests
// expect exact values from this text, so a change here has to be followed there.
const char* kFull = "psys\n"
                    "version 1.0b\nname sparks\ncontrollerType self\ntermCond emission\ntermVal 2.5\n"
                    "motionType gas\nrenderType bitmap\nblendType additive\nuseLocalXform 1\n"
                    "localTrans 1 2 3\nlocalRot 0 90 0\ncolor 1 0.5 0.25 1\nuseColorRamp 1\n"
                    "interpType smooth\nnumColors 3\nnode 1 0 0 1\nnode 0 1 0 0\nnode 0.5 0 1 0\n"
                    "mass 2\nbouyancy 0.5\ngravMul 1.5\nuseRoll 1\nrollStartRange 30\nrollBaseSpeed 2\n"
                    "rollSpeedRange 1\nsizeBase 0.5\nsizeRange 0.1\nparticlesPerSec 120\n"
                    "useParticleLimit 1\nparticleLimit 50\nspeed 10\nspeedRange 2\nuseMotionBlur 1\n"
                    "motionBlurLength 0.2\nmotionBlurSamples 4\nmotionSampleFade 0.5\ndPPS -3\nminPPS 1\n"
                    "maxPPS 200\nminSpeed 1\nmaxSpeed 99\nlifespanMin 30\nlifespanMax 90\ndiffusion 1\n"
                    "diffusionGrowth 0.75\nuseFade 1\nfadeIn 0.1\nfadeOut 0.3\nemitterType cone\n"
                    "emitter 0 0 1 0.25\nrandEmitVel 1\nrandEVVec 1 1 0\nuseSpeedComp 1\nspeedCompCoef 0.01\n"
                    "collisionType plane\ncollider 0 0 1 0 0 -2 0 7 8\nelasticity 0.6\ntexName !!sparks\n"
                    "playSpeed 12\n";

// Builds an image in the chosen byte order. A version given here replaces the one in the text
// after parsing, which is how one text yields both layouts. Note that big is the opposite of the
// loader's last argument: an image built with false is loaded with 1.
mkpsys::Bytes Build(const std::string& text, bool big, std::string version = "") {
    mkpsys::Desc d;
    std::string why;
    // EXPECT is used because the ASSERT macros return void and cannot stand in a function that
    // returns a value.
    EXPECT_TRUE(mkpsys::Parse(text, &d, &why)) << why;
    if (!version.empty()) d.version = version;
    mkpsys::Bytes b;
    EXPECT_TRUE(mkpsys::Build(d, big, &b, &why)) << why;
    return b;
}

// Compares every byte, padding included, so one leftover byte anywhere in the set counts as not
// cleared.
bool IsCleared(const ParticleSysParm_t& s) {
    static const ParticleSysParm_t zero = {};
    return std::memcmp(&s, &zero, sizeof s) == 0;
}

// Puts the number together byte by byte, so the result does not depend on the host's byte order or
// on alignment. The caller must make sure that at + 4 lies within the image.
f32 LE32f(const mkpsys::Bytes& b, size_t at) {
    u32 v = u32(b[at]) | u32(b[at + 1]) << 8 | u32(b[at + 2]) << 16 | u32(b[at + 3]) << 24;
    f32 f;
    std::memcpy(&f, &v, 4);
    return f;
}

TEST(ParticleParm, ReadsEveryFieldOfTheCurrentLayout) {
    const mkpsys::Bytes b = Build(kFull, false);
    // The current layout is 112 bytes up to and including the node count, 16 bytes for each node
    // (a position and three colour parts), then a tail of fixed size.
    EXPECT_EQ(b.size(), 112u + 3 * 16 + PSYS_PARM_TAIL_SIZE);
    static ParticleSysParm_t set;
    ASSERT_TRUE(ParticleParmLoad(&set, b.data(), u32(b.size()), 1));
    const ParticleSysObjT& s = set.SysDef;
    EXPECT_STREQ(s.name, "sparks");
    EXPECT_EQ(s.termCond, PTERM_EMISSION);
    EXPECT_EQ(s.termVal, 2.5f);
    EXPECT_EQ(s.motionType, PMT_GAS);
    EXPECT_EQ(s.blendType, PBT_ADDITIVE);
    EXPECT_EQ(s.localTrans.vz, 3.0f);
    EXPECT_EQ(s.localRot.vy, 90.0f);
    EXPECT_EQ(s.color.vz, 0.25f);
    EXPECT_EQ(s.mass, 2.0f);
    EXPECT_EQ(s.particleLimit, 50u);
    EXPECT_EQ(s.motionBlurSamples, 4);
    EXPECT_EQ(s.dPPS, -3.0f);
    EXPECT_EQ(s.lifespanMax, 90u);
    EXPECT_EQ(s.fadeOut, 0.3f);
    EXPECT_EQ(s.emitterType, PET_CONE);
    EXPECT_EQ(s.emitterData.cone.emitPos.vz, 1.0f);
    EXPECT_EQ(s.emitterData.cone.spread, 0.25f);
    EXPECT_EQ(s.randEVVec.vy, 1.0f);
    EXPECT_EQ(s.speedCompCoef, 0.01f);
    EXPECT_EQ(s.collisionType, PCOL_PLANE);
    EXPECT_EQ(s.collisionData.plane.planeNorm.vz, 1.0f);
    EXPECT_EQ(s.collisionData.plane.planePoint.vz, -2.0f);
    EXPECT_EQ(s.collisionData.raw[28], 0); // the plane's last two words are not kept
    EXPECT_EQ(s.elasticity, 0.6f);
    EXPECT_STREQ(s.texName, "!!sparks");
    EXPECT_EQ(s.uUserFlags, 0x06);
    EXPECT_EQ(s.playSpeed, 12);
    // The loader leaves the pointer null; the ramp itself is in set.colorRamp, beside SysDef.
    EXPECT_EQ(s.pColorRamp, nullptr);
    EXPECT_EQ(s.breakOnImpactChance, 0.0f);
    // The ramp, sorted.
    ASSERT_EQ(set.colorRamp.numColors, 3);
    EXPECT_EQ(set.colorRamp.interpType, COLOR_INTERP_SMOOTH);
    EXPECT_EQ(set.colorRamp.pColorList[0]->parm, 0.0f);
    EXPECT_EQ(set.colorRamp.pColorList[1]->parm, 0.5f);
    EXPECT_EQ(set.colorRamp.pColorList[2]->color.vz, 1.0f);
}

TEST(ParticleParm, TheLayoutFollowsTheVersionText) {
    // The expected split agrees with comparing the version as text against 1.0b: 0.9z, 1.0 and
    // 1.0a sort before it and put the mass at 754, while 1.0b and 1.1 put it straight after the
    // nodes at 112 + 3 * 16 = 160.
    struct Case {
        const char* version;
        size_t massAt;
        u16 numColors;
    } cases[] = {
        {"1.0", 754, 3}, {"0.9z", 754, 3}, {"1.0a", 754, 3}, {"1.0b", 112 + 48, 3}, {"1.1", 112 + 48, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        const mkpsys::Bytes b = Build(kFull, false, c.version);
        EXPECT_EQ(b.size(), c.massAt + PSYS_PARM_TAIL_SIZE);
        // Reading the mass from the raw bytes pins the layout itself. The load below would also
        // pass if writer and reader shared the same wrong offset.
        EXPECT_EQ(LE32f(b, c.massAt), 2.0f);
        static ParticleSysParm_t set;
        ASSERT_TRUE(ParticleParmLoad(&set, b.data(), u32(b.size()), 1));
        EXPECT_EQ(set.SysDef.mass, 2.0f);
        EXPECT_EQ(set.colorRamp.numColors, c.numColors);
        EXPECT_EQ(set.colorRamp.pColorList[2]->parm, 1.0f);
    }
    // No nodes: the mass follows the count at once.
    const mkpsys::Bytes none = Build("psys\nmass 4\n", false);
    EXPECT_EQ(LE32f(none, 112), 4.0f);
    static ParticleSysParm_t set;
    ASSERT_TRUE(ParticleParmLoad(&set, none.data(), u32(none.size()), 1));
    EXPECT_EQ(set.SysDef.mass, 4.0f);
    EXPECT_EQ(set.colorRamp.numColors, 0);
}

TEST(ParticleParm, FlagsComeFromTheTextureName) {
    // An exclamation mark as the first character sets 0x02 and one as the second sets 0x04, so two
    // give 0x06. The marks stay in texName.
    const struct {
        const char* name;
        u8 flags;
    } cases[] = {{"!!smoke", 0x06}, {"!smoke", 0x02}, {"s!moke", 0x04}, {"smoke", 0}, {"", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const mkpsys::Bytes b =
            Build(std::string("psys\n") + (*c.name ? "texName " + std::string(c.name) : ""), false);
        static ParticleSysParm_t set;
        ASSERT_TRUE(ParticleParmLoad(&set, b.data(), u32(b.size()), 1));
        EXPECT_EQ(set.SysDef.uUserFlags, c.flags);
        EXPECT_STREQ(set.SysDef.texName, c.name);
    }
}

TEST(ParticleParm, BothByteOrdersGiveTheSameSet) {
    for (const char* version : {"1.0b", "1.0"}) {
        SCOPED_TRACE(version);
        const mkpsys::Bytes le = Build(kFull, false, version), be = Build(kFull, true, version);
        // Guards the test itself: if the writer ignored the byte order, the comparisons below
        // would prove nothing.
        ASSERT_NE(le, be);
        static ParticleSysParm_t a, b;
        ASSERT_TRUE(ParticleParmLoad(&a, le.data(), u32(le.size()), 1));
        ASSERT_TRUE(ParticleParmLoad(&b, be.data(), u32(be.size()), 0));
        // SysDef can be compared as bytes because its ramp pointer is null in both sets. The ramps
        // cannot be compared whole, since pColorList holds addresses inside each set; their
        // colorData is compared instead.
        EXPECT_EQ(std::memcmp(&a.SysDef, &b.SysDef, sizeof a.SysDef), 0);
        EXPECT_EQ(std::memcmp(a.colorRamp.colorData, b.colorRamp.colorData, sizeof a.colorRamp.colorData), 0);
        EXPECT_EQ(a.colorRamp.numColors, b.colorRamp.numColors);
        // The wrong order is read as numbers reversed, never past the image.
        static ParticleSysParm_t c;
        // The result is not checked, only that the call returns. The node count 3, stored as bytes
        // 3 and 0, reads as 768 in this order.
        ParticleParmLoad(&c, le.data(), u32(le.size()), 0);
    }
}

TEST(ParticleParm, RefusedImagesLeaveTheSetCleared) {
    static ParticleSysParm_t set;
    for (const char* version : {"1.0b", "1.0"}) {
        const mkpsys::Bytes b = Build(kFull, false, version);
        // Tries every length below 120, which covers the fixed head and its node count, then
        // samples the rest in steps of 37. The image short by one byte is tried separately below,
        // as the steps may miss it.
        for (size_t n = 0; n < b.size(); n += (n < 120 ? 1 : 37)) {
            SCOPED_TRACE(n);
            ASSERT_FALSE(ParticleParmLoad(&set, b.data(), u32(n), 1));
            ASSERT_TRUE(IsCleared(set));
        }
        ASSERT_FALSE(ParticleParmLoad(&set, b.data(), u32(b.size() - 1), 1));
        // More than 32 colours, in either layout.
        mkpsys::Bytes many = b;
        // The node count is a 16-bit number at 110, low byte first in these images, so this makes
        // it 33.
        many[110] = 33;
        many[111] = 0;
        EXPECT_FALSE(ParticleParmLoad(&set, many.data(), u32(many.size()), 1));
        EXPECT_TRUE(IsCleared(set));
    }
    EXPECT_FALSE(ParticleParmLoad(&set, nullptr, 100, 1));
}

TEST(ParticleParm, UnknownTypesReadNothingAndTextsAreCutAtTheirFieldsEnd) {
    // The mass comes after the emitter and collider data. Reading it as 3 shows that the loader
    // steps over the data of an unknown type instead of losing its place.
    mkpsys::Bytes b =
        Build("psys\nemitterType 9\nemitter 1 2 3\ncollisionType 5\ncollider 4 5\nmass 3\n", false);
    std::memset(&b[8], 'N', 32); // a name without its terminator
    static ParticleSysParm_t set;
    ASSERT_TRUE(ParticleParmLoad(&set, b.data(), u32(b.size()), 1));
    EXPECT_EQ(set.SysDef.emitterType, 9u);
    EXPECT_EQ(set.SysDef.emitterData.point.emitPos.vx, 0.0f);
    EXPECT_EQ(set.SysDef.collisionData.ground.planeHeight, 0.0f);
    EXPECT_EQ(set.SysDef.mass, 3.0f);
    // All 32 bytes of the name field were filled, so the last one has to give way to the
    // terminator.
    EXPECT_EQ(std::strlen(set.SysDef.name), 31u);
}

// ---------------------------------------------------------------- the writer

TEST(Mkpsys, BuildDumpBuildGivesTheSameBytesForBothLayoutsAndOrders) {
    for (const char* version : {"1.0b", "1.0"})
        for (bool big : {false, true}) {
            SCOPED_TRACE(testing::Message() << version << (big ? " big" : " little"));
            const mkpsys::Bytes first = Build(kFull, big, version);
            mkpsys::Desc d;
            std::string why;
            ASSERT_TRUE(mkpsys::Read(first, big, &d, &why)) << why;
            const std::string text = mkpsys::Describe(d);
            // No version is passed here, so the layout has to come from the version line in the
            // dumped text. The byte order is not in the text and is given again.
            EXPECT_EQ(Build(text, big), first) << text;
        }
    // Values a decimal cannot carry go through as bits.
    const mkpsys::Bytes odd = Build("psys\nmass 0x7fc00001\nspeed 1e-40\nname x\n", false);
    mkpsys::Desc d;
    std::string why;
    ASSERT_TRUE(mkpsys::Read(odd, false, &d, &why)) << why;
    EXPECT_EQ(Build(mkpsys::Describe(d), false), odd);
}

TEST(Mkpsys, RefusesWhatTheFormatCannotHold) {
    // Either step may refuse a text. Among the cases are a count without its node, a node with
    // three numbers instead of four, a name of 34 characters for a 32-byte field and 256 for a
    // byte.
    const char* bad[] = {
        "",
        "psys\nnumColors 1\n",
        "psys\nnode 0 0 0\n",
        "psys\nname 0123456789012345678901234567890123\n",
        "psys\nversion 12345678\n",
        "psys\nmass x\n",
        "psys\nuseRoll 256\n",
        "psys\nemitterType nowhere\n",
        "psys\nfrobnicate 1\n",
        "smoke\n",
    };
    for (const char* text : bad) {
        SCOPED_TRACE(text);
        mkpsys::Desc d;
        mkpsys::Bytes b;
        std::string why;
        // Build runs only if Parse succeeded, so it never sees a description that was left half
        // filled.
        EXPECT_FALSE(mkpsys::Parse(text, &d, &why) && mkpsys::Build(d, false, &b, &why));
        EXPECT_FALSE(why.empty());
    }
    mkpsys::Bytes b = Build(kFull, false);
    // The image must end where its layout ends: a single spare byte is enough for Read to refuse
    // it.
    b.push_back(0);
    mkpsys::Desc d;
    std::string why;
    EXPECT_FALSE(mkpsys::Read(b, false, &d, &why));
    b.resize(300);
    EXPECT_FALSE(mkpsys::Read(b, false, &d, &why));
}

// Runs a command through the shell and returns its exit code, or -1 if it could not be started or
// did not exit normally. Error output is merged into out, so messages on either stream can be
// searched. The command goes in unquoted, so paths must not contain spaces or other characters
// special to the shell.
int Shell(const std::string& cmd, std::string* out = nullptr) {
    std::FILE* p = popen((cmd + " 2>&1").c_str(), "r");
    if (!p) return -1;
    char buf[4096];
    std::string s;
    // Reads to the end before pclose, so the command can write all its output without being cut
    // off by a closed pipe.
    while (size_t n = std::fread(buf, 1, sizeof buf, p))
        s.append(buf, n);
    const int status = pclose(p);
    if (out) *out = s;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Mkpsys, TheCommandBuildsDumpsAndExplainsRefusals) {
    const std::string dir = DiscRoot() + "/", tool = MKPSYS_TOOL;
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the command reads it.
    std::ofstream(dir + "sparks.txt") << kFull;
    std::string out;
    for (const std::string flags : {"", " --big-endian", " --old", " --old --big-endian"}) {
        SCOPED_TRACE(flags);
        ASSERT_EQ(Shell(tool + " build " + dir + "sparks.txt -o " + dir + "a.psys" + flags), 0);
        // A dump must be told the byte order but not the layout, which it takes from the version
        // inside the image. The rebuild gets the same flags, without --old: the version line of
        // the dump has to bring the old layout back.
        const std::string dumpFlags = flags.find("big") != std::string::npos ? " --big-endian" : "";
        ASSERT_EQ(Shell(tool + " dump " + dir + "a.psys" + dumpFlags, &out), 0);
        std::ofstream(dir + "again.txt") << out;
        ASSERT_EQ(Shell(tool + " build " + dir + "again.txt -o " + dir + "b.psys" + dumpFlags), 0);
        // cmp -s prints nothing and exits with 0 only when the two files are identical.
        ASSERT_EQ(Shell("cmp -s " + dir + "a.psys " + dir + "b.psys"), 0);
        if (flags.find("old") != std::string::npos) {
            EXPECT_NE(out.find("version 1.0\n"), std::string::npos);
        }
    }
    // Each wrong call must exit with 1 and name the cause: the usage text, the file concerned or
    // the word folder. The a.psys used in the last one is left over from the loop above.
    const struct {
        std::string args, says;
    } refusals[] = {
        {"", "usage"},
        {"build " + dir + "sparks.txt", "usage"},
        {"build " + dir + "missing.txt -o " + dir + "x", "missing.txt"},
        {"build " + dir + " -o " + dir + "x", "folder"},
        {"dump " + dir + "sparks.txt", "sparks.txt"},
        {"dump " + dir + "a.psys --bogus", "usage"},
    };
    for (const auto& r : refusals) {
        SCOPED_TRACE(r.args);
        EXPECT_EQ(Shell(tool + " " + r.args, &out), 1);
        EXPECT_NE(out.find(r.says), std::string::npos) << out;
    }
}

TEST(Mktex, AnimtexWritesADescriptionBeforeItsImage) {
    const std::string dir = DiscRoot() + "/", tool = MKTEX_TOOL;
    const mktex::Bytes image = Raw1Image(8, 8, 5);
    WriteDisc("sheet.raw1", image);
    // Fatal on failure, because flame.atx is also an input of the refused calls below.
    ASSERT_EQ(Shell(tool + " animtex -n flame -r 2 -c 4 -f 8 --animated " + dir + "sheet.raw1 -o " + dir +
                    "flame.atx"),
              0);
    std::ifstream f(dir + "flame.atx", std::ios::binary);
    const mktex::Bytes got((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // The command and the AnimTexBlock helper must agree byte for byte, so a change to the
    // description's layout has to be made in both.
    EXPECT_EQ(got, AnimTexBlock("flame", 2, 4, 8, true, image));
    std::string out;
    // In order: no rows, nine frames for 2 * 4 = 8 cells, no name, an input that begins with a
    // description instead of an image, and a folder as input.
    const std::string refused[] = {
        "animtex -n flame -r 0 -c 4 -f 8 " + dir + "sheet.raw1 -o " + dir + "x",
        "animtex -n flame -r 2 -c 4 -f 9 " + dir + "sheet.raw1 -o " + dir + "x",
        "animtex -r 2 -c 4 -f 8 " + dir + "sheet.raw1 -o " + dir + "x",
        "animtex -n flame -r 2 -c 4 -f 8 " + dir + "flame.atx -o " + dir + "x",
        "animtex -n flame -r 2 -c 4 -f 8 " + dir + " -o " + dir + "x",
    };
    for (const std::string& args : refused) {
        SCOPED_TRACE(args);
        EXPECT_EQ(Shell(tool + " " + args, &out), 1);
        EXPECT_FALSE(out.empty());
    }
}

} // namespace
