// The create-a-car fixtures.
#include "support.h"

#include <cstdlib>
#include <filesystem>

#include "BigEndian.h"
#include "Resource.h"
#include "V3Db.h"
#include "V3DbStmt.h"
#include "VDbExt.h"
#include "VDbIO.h"
#include "db/dbutil.h"
#include "../game/sampledb.h"
#include "interface/CarPartsResMgr.h"
#include "resourceman/resourceman.h"
#include "terflib.h"
#include "vdbimage.h"

namespace {

// The texel accessors below all read texture 0 through its pData, so the header must already be
// relocated, which the TestTex constructor does.
TexTextureChunk_t* Chunk(TestTex& t) {
    return TexGetTextureByIndex(t.Hdr(), 0);
}

// Entries are named r0, r1 and so on, and the vector index is the entry number. The error text is
// dropped: the caller sees the same false for a bad entry, a failed build or a failed write.
bool PackFile(const std::string& name, const std::vector<std::vector<u8>>& entries) {
    std::vector<terf::Entry> list;
    std::string err;
    for (size_t i = 0; i < entries.size(); ++i) {
        terf::Entry e;
        if (!terf::MakeEntry("r" + std::to_string(i), entries[i], 0, &e, &err)) return false;
        list.push_back(std::move(e));
    }
    std::vector<u8> file;
    return terf::Build(list, terf::PackOptions{}, &file, &err) &&
           terf::WriteFile(TestDiscDir() + "/" + name, file);
}

} // namespace

// The argument is moved into bytes before the body runs, so Hdr() points at the final buffer and
// the relocation works in place on its full size.
TestTex::TestTex(std::vector<u8> b) : bytes(std::move(b)) {
    EXPECT_EQ(TexMipmapRelocate(Hdr(), u32(bytes.size())), 0u);
}
u32 TestTex::Texel32(s32 i) {
    // i counts stored words, not x and y: texel 3 is the big-endian word at byte 12.
    return BEGet32(Chunk(*this)->pData.Get() + 4 * i);
}
u8 TestTex::Texel8(s32 i) {
    return Chunk(*this)->pData.Get()[i];
}
void TestTex::SetTexel32(s32 i, u32 v) {
    BEPut32(Chunk(*this)->pData.Get() + 4 * i, v);
}

TestTex Flat32(u16 w, u16 h, u32 argb) {
    return TestTex(mkcarparts::Direct(w, h, std::vector<u32>(size_t(w) * h, argb)));
}

TestTex Indexed8(u16 w, u16 h, const std::vector<u8>& texels, const std::vector<u32>& colours) {
    // The palette has 256 entries whatever the caller passes, so every 8-bit texel has one.
    // Missing colours stay 0 and colours past 256 are ignored.
    std::vector<u16> pal(256, 0);
    for (size_t i = 0; i < colours.size() && i < 256; ++i)
        pal[i] = mkcarparts::Rgb5a3(colours[i]);
    return TestTex(mkcarparts::Indexed(w, h, texels, pal));
}

const mkcarparts::Sample& TestSample() {
    static const mkcarparts::Sample s = {{0, 1, 2, 3}, {0, 1, 2, 3, 4, 5, 6, 7, 8}, {0}};
    return s;
}

std::string TestDiscDir() {
    static std::string dir;
    if (dir.empty()) {
        // mkdtemp writes the chosen name over the X's, so this must be a writable array. If it
        // fails, dir stays empty and the next call tries again.
        char tmpl[] = "/tmp/createacar-disc-XXXXXX";
        if (mkdtemp(tmpl)) dir = tmpl;
    }
    return dir;
}

void WriteCarFiles() {
    static bool s_bDone = false;
    if (s_bDone) return;
    // With 22 entries, index 21 exists for the body template; the entries before it stay empty.
    std::vector<std::vector<u8>> parts, fe, cardata(22);
    std::string why;
    ASSERT_TRUE(mkcarparts::CarParts(TestSample(), mkcarparts::kDefaultFont, &parts, &why)) << why;
    mkcarparts::CarResFE(&fe);
    cardata[21] = mkcarparts::BodyTemplate8();
    ASSERT_TRUE(PackFile("carparts.dat", parts));
    ASSERT_TRUE(PackFile("carresFE.dat", fe));
    ASSERT_TRUE(PackFile("cardata.dat", cardata));
    // Set last, because a failed ASSERT returns early: the next test then tries to write the files
    // again.
    s_bDone = true;
}

// Custom cars 200 (player 0) and 201 (nobody's); sponsors by 'NIPS'
// (sponsor 9 has no row, so its logo index is 1).
const char* const CreateACar::kDatabase = R"(
table 'PMRC' rows 8
  column 'DILP' int 32
  column 'DIRC' int 32
  row 0 200
  row -2 201
  row 1 5
table 'SRAC' rows 8
  column 'DIRC' int 32
  column 'PYTC' int 32
  row 200 3
  row 201 3
  row 5 0
table 'RACC' rows 8
  column 'CITS' int 32
  column 'DIRC' int 32
  column 'DISC' int 8
  column 'DMNC' string 56
  column 'LDMC' int 32
  column 'MHCS' uint 8
  column 'MUNC' int 16
  column 'OPSA' int 16
  column 'OPSD' int 16
  column 'OPSP' int 16
  column 'OPSS' int 16
  column 'OPST' int 16
  column 'SRES' int 32
  column 'YTSN' int 8
  row 0 200 2 "24" 0 1 24 3 -1 1 2 4 2 16
  row 0 201 0 "7" 0 0 7 -1 -1 -1 -1 -1 0 0
table 'SRCC' rows 16
  column 'MHCS' uint 8
  column 'SRES' int 32
  column 'TSCC' int 32
  row 1 2 2
  row 0 0 1
table 'LAPC' rows 32
  column 'DERP' uint 8
  column 'DIOC' uint 8
  column 'DIRC' int 32
  column 'NRGP' uint 8
  column 'ULBP' uint 8
  row 200 0 200 30 30
  row 30 1 200 200 30
  row 30 2 200 30 200
  row 250 5 200 250 250
  row 10 6 200 10 10
  row 250 7 200 250 0
  row 0 8 200 0 0
table 'NIPS' rows 16
  column 'DIPS' int 32
  column 'GLPS' int 32
  row 1 1
  row 2 2
  row 3 3
  row 4 4
)";

// The order matters: the disc directory must exist before HostInit, and the files must be written
// before the resource manager opens them. The part manager starts only after its resource files
// are open.
void CreateACar::SetUp() {
    ASSERT_FALSE(TestDiscDir().empty());
    ASSERT_TRUE(terf::HostInit(TestDiscDir()));
    WriteCarFiles();
    ASSERT_EQ(StartDbEngine(0x40000, 0x30000), VDB_ERROR_NONE);
    vdbtool::Database desc;
    std::string err;
    ASSERT_TRUE(vdbtool::ParseText(kDatabase, &desc, &err)) << err;
    vdbtool::Bytes image;
    ASSERT_TRUE(vdbtool::BuildImage(desc, &image, &err)) << err;
    ASSERT_EQ(LoadGameDb(image.data(), u32(image.size())), VDB_ERROR_NONE);
    ResManClear();
    ResManOpenResource(RESFILE_CARDATFE);
    ResManOpenResource(RESFILE_CARPARTS);
    ResManOpenResource(RESFILE_CARDAT);
    CarPartsResMgrInit();
    // These are globals that outlive a fixture, so each test puts them back to a known state.
    g_LLCustomCar.Reset();
    BakeableCarC::_m_eSeries = SERIES_INVALID;
}

void CreateACar::TearDown() {
    if (BakeableCarC::_m_bAllInit) BakeableCarC::ShutdownCars();
    // The part manager was started after the resource files were opened, so it stops before they
    // are closed.
    CarPartsResMgrShutdown();
    for (ResManFileT f : {RESFILE_CARDATFE, RESFILE_CARPARTS, RESFILE_CARDAT})
        ResManCloseResource(f);
    ResManClear();
    VDbDestroy(DB_GAME);
    VDbSQLShutdown();
    VDbShutdown();
    VDbExtShutdown();
}
