// Create-a-car over car-parts textures made from the input: each chunk of
// the input (a 16-bit big-endian length, then the bytes) becomes one entry
// of "carparts.dat" in a temporary disc, in the order of kIds (the scheme,
// fonts, detail layers, windows, decals, stickers, banner logo and banner
// templates the sample car uses); then the first player's car is baked in
// the front end through the factory, in the race through the oven, and its
// pit banner. Built with FUZZ_SEED_WRITER it is instead
// createacar_fuzz_seeds OUTDIR, which writes the generator's textures.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Resource.h"
#include "V3Db.h"
#include "V3DbStmt.h"
#include "VDbExt.h"
#include "VDbIO.h"
#include "createacar/BakeableCar.h"
#include "createacar/CustomCarMem.h"
#include "db/dbutil.h"
#include "interface/CarPartsResMgr.h"
#include "mkcarparts.h"
#include "resourceman/resourceman.h"
#include "terflib.h"
#include "vdbimage.h"

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

// Series 0, scheme 0, sponsors of logo 1, sticker set 0, style 0.
const s32 kIds[] = {16,  115, 1999, 12,  4,   0,  8,  178,  243,  308, 373,
                    438, 503, 568,  633, 698, 83, 99, 1935, 1932, 1933};
#if !defined(FUZZ_SEED_WRITER)
const u16 kTemplate = 64; // the working buffers' side

const char* const kDatabase = R"(
table 'PMRC' rows 4
  column 'DILP' int 32
  column 'DIRC' int 32
  row 0 200
table 'SRAC' rows 4
  column 'DIRC' int 32
  column 'PYTC' int 32
  row 200 3
table 'RACC' rows 4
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
  row 0 200 0 "108" 0 0 108 7 7 7 7 7 0 0
)";

std::string s_Disc;

void WriteFile(const std::string& name, const std::vector<mkcarparts::Bytes>& entries) {
    std::vector<terf::Entry> list;
    std::string err;
    for (size_t i = 0; i < entries.size(); ++i) {
        terf::Entry e;
        Check(terf::MakeEntry("r", entries[i], 0, &e, &err));
        list.push_back(std::move(e));
    }
    mkcarparts::Bytes file;
    Check(terf::Build(list, terf::PackOptions{}, &file, &err));
    Check(terf::WriteFile(s_Disc + "/" + name, file));
}

void Up() {
    char tmpl[] = "/tmp/createacar-fuzz-XXXXXX";
    Check(mkdtemp(tmpl) != nullptr);
    s_Disc = tmpl;
    Check(terf::HostInit(s_Disc));
    static MemHeapDef_t heap = {"DB", 0x80000000, 0, 0x40000, 8, 10};
    VDbExtInit(&heap);
    VDbInitParms_t parms;
    VDbSetDefaultInitParms(&parms);
    parms.uMaxMem = 0x40000;
    Check(VDbInit(&parms) == VDB_ERROR_NONE && VDbSQLInit(5, 1270, 400, 30, 150) == VDB_ERROR_NONE &&
          VDbCreate(DB_GAME, 0x30000) == VDB_ERROR_NONE);
    vdbtool::Database desc;
    vdbtool::Bytes image;
    std::string err;
    Check(vdbtool::ParseText(kDatabase, &desc, &err) && vdbtool::BuildImage(desc, &image, &err));
    Check(VDbExtLoadFromMemory(DB_GAME, image.data(), u32(image.size()), VDB_LOADTYPE_REPLACE) ==
          VDB_ERROR_NONE);
    Check(VDbTblDefaultDbPush(DB_GAME, nullptr, nullptr) == VDB_ERROR_NONE);
    // Small working buffers: every layer is clipped to them.
    std::vector<mkcarparts::Bytes> fe(mkcarparts::CARRESFE_ENTRIES);
    for (s32 i = 399; i <= 401; ++i)
        fe[size_t(i)] =
            mkcarparts::Direct(kTemplate, kTemplate, std::vector<u32>(kTemplate * kTemplate, 0xFF808080));
    fe[404] = mkcarparts::Indexed(kTemplate, kTemplate, mkcarparts::Bytes(kTemplate * kTemplate), {});
    WriteFile("carresFE.dat", fe);
}

void Bake() {
    BakingFactoryC::Init();
    ResManClear();
    ResManOpenResource(RESFILE_CARDATFE);
    ResManOpenResource(RESFILE_CARPARTS);
    CarPartsResMgrInit();
    BakeableCarC::InitCars(BAKEABLE_MODE_FRONTEND, 1);
    BakeableCarC::_m_apCustomCar[0]->QueueItem();
    for (int i = 0; i < 20; ++i)
        BakingFactoryC::_pInstance->Process();
    BakeableCarC::ShutdownCars();
    CarPartsResMgrShutdown();
    ResManCloseResource(RESFILE_CARPARTS);
    ResManCloseResource(RESFILE_CARDATFE);

    BakeableCarC::InitCars(BAKEABLE_MODE_INGAME, 0);
    CustomCarMemIGBakeInOven(200, CC_BAKEOUTPUT_8BIT);
    CustomCarMemIGBakeInOven(200, CC_BAKEOUTPUT_32BIT);
    u32 size = 0;
    CustomCarMemIGBakeBannerInOven(200, &size);
    BakeableCarC::ShutdownCars();
    BakingFactoryC::Shutdown();
}
#endif

} // namespace

#if defined(FUZZ_SEED_WRITER)
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: createacar_fuzz_seeds OUTDIR\n");
        return 1;
    }
    // The generator's textures, small: a scheme, both fonts, details,
    // window, logos, stickers and the banner pieces.
    std::vector<mkcarparts::Bytes> parts;
    std::string why;
    Check(mkcarparts::CarParts({{0}, {1}, {0}}, mkcarparts::kDefaultFont, &parts, &why));
    mkcarparts::Bytes seed;
    for (s32 id : kIds) {
        mkcarparts::Bytes e = parts[size_t(id)];
        // Keep seeds small: the 384 x 384 layers become 32 x 32.
        if (e.size() > 60000)
            e = mkcarparts::Indexed(32, 32, mkcarparts::Bytes(32 * 32, 100), {0x8000, 0xFFFF});
        seed.push_back(u8(e.size() >> 8));
        seed.push_back(u8(e.size()));
        seed.insert(seed.end(), e.begin(), e.end());
    }
    Check(terf::WriteFile(std::string(argv[1]) + "/car0", seed));
    return 0;
}
#else
extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
    static const bool s_bUp = (Up(), true);
    (void)s_bUp;
    if (size > (1u << 18)) return 0;
    std::vector<mkcarparts::Bytes> parts(mkcarparts::CARPARTS_ENTRIES);
    size_t at = 0;
    for (s32 id : kIds) {
        if (at + 2 > size) break;
        const size_t n = size_t(data[at]) << 8 | data[at + 1];
        at += 2;
        const size_t take = n < size - at ? n : size - at;
        parts[size_t(id)].assign(data + at, data + at + take);
        at += take;
    }
    WriteFile("carparts.dat", parts);
    Bake();
    return 0;
}
#endif
