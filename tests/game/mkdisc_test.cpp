// mkdisc: the sample disc, its rules (each refused by a small broken data
// set), and the same bytes every run.
#include "mkmodel.h"
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <functional>
#include <unistd.h>

#include "AnimTexLib.h"
#include "Tex.h"
#include "mkdisclib.h"
#include "mkmodel.h"
#include "support.h"
#include "terflib.h"

namespace {

using vdbtool::Database;

// The same inputs go through MakeDisc twice and must give equal files; one result is then
// completed with the car data and compared byte for byte with the files in the disc folder. This
// catches both a build that varies between calls and a disc folder that no longer matches the
// data.
TEST(MkDisc, SampleDiscIsSoundAndRepeatable) {
    Database game;
    std::vector<Database> modes;
    std::string err;
    ASSERT_TRUE(mkdisc::ReadData(gametest::DataDir(), &game, &modes, &err)) << err;
    // Both discs come from one read of the data, so a difference between them can only arise in
    // MakeDisc. They have to be compared before the car steps below, which change only the first.
    mkdisc::Disc a, b;
    ASSERT_TRUE(mkdisc::MakeDisc(game, modes, &a, &err)) << err;
    ASSERT_TRUE(mkdisc::MakeDisc(game, modes, &b, &err)) << err;
    EXPECT_EQ(a.files, b.files);
    // The count is asserted, not just expected, because the lines below index the first two files
    // directly. Those two positions are part of what is checked: the game database comes first,
    // the game-mode archive second.
    ASSERT_EQ(a.files.size(), 14u);
    EXPECT_EQ(a.files[0].first, "torvik.db");
    EXPECT_TRUE(vdbtool::VerifyImage(a.files[0].second).empty());
    // Every game-mode image in the resource file verifies too.
    EXPECT_EQ(a.files[1].first, "gmodedb.dat");
    terf::Listing listing;
    ASSERT_TRUE(terf::List(a.files[1].second, &listing, &err)) << err;
    // One archive entry per game mode read from the data. Without this check a dropped mode would
    // go unnoticed, since the loop below walks only the entries that are there.
    ASSERT_EQ(listing.entries.size(), modes.size());
    for (u32 i = 0; i < listing.entries.size(); ++i) {
        terf::Bytes entry;
        ASSERT_TRUE(terf::Extract(a.files[1].second, i, &entry, &err)) << err;
        EXPECT_TRUE(vdbtool::VerifyImage(entry).empty()) << i;
    }
    // The disc the build made is this one, with the car's physics archive and
    // its render data.
    mkdisc::Bytes car;
    ASSERT_TRUE(mkdisc::ReadCarArchive(gametest::DataDir(), &car, &err)) << err;
    // The count is 14 both before and after these three steps, so they have to fill files MakeDisc
    // already laid out and not append new ones. The comparison with the disc folder must wait
    // until all three have run.
    ASSERT_TRUE(mkdisc::AddCarData(car, {}, &a, &err)) << err;
    ASSERT_TRUE(mkdisc::AddCarParts(game, &a, &err)) << err;
    ASSERT_TRUE(mkdisc::AddCarRender(gametest::DataDir(), game, &a, &err)) << err;
    ASSERT_EQ(a.files.size(), 14u);
    // The walk goes from the built files to the folder, so a built file that is absent there fails
    // at the read. Extra files in the folder are not noticed here.
    for (const auto& [name, bytes] : a.files) {
        // The tracks' archives and domes, checked with the tracks and the render rules.
        if (name == "tk_collision.dat" || name == "tk_sky.dat") continue;
        terf::Bytes onDisc;
        ASSERT_TRUE(terf::ReadFile(gametest::DiscDir() + "/" + name, &onDisc)) << name;
        EXPECT_EQ(onDisc, bytes) << name;
    }
    // The save banner's images: our header, then the texels the banner takes.
    const struct {
        const char* name;
        // The sizes are 64 header bytes plus two bytes per texel: 192 x 64 x 2 + 64 = 24640 for
        // the banner and 48 x 48 x 2 + 64 = 4672 for the icon. A changed image size needs its byte
        // count changed with it.
        size_t size;
        u8 width, height;
    } images[] = {{"banner.tpl", 24640, 192, 64}, {"icon.tpl", 4672, 48, 48}};
    for (const auto& im : images) {
        auto it =
            std::find_if(a.files.begin(), a.files.end(), [&](const auto& f) { return f.first == im.name; });
        ASSERT_NE(it, a.files.end()) << im.name;
        ASSERT_EQ(it->second.size(), im.size) << im.name;
        EXPECT_EQ(std::string(it->second.begin(), it->second.begin() + 4), "TIMG");
        // Only one byte each of width and height is compared, which is enough because 192, 64 and
        // 48 all fit in a byte.
        EXPECT_EQ(it->second[5], im.width);
        EXPECT_EQ(it->second[7], im.height);
        // Byte 64 is the first one after the header, so this looks at the first texel alone; its
        // top bit marks it opaque.
        EXPECT_EQ(it->second[64] & 0x80, 0x80) << "opaque texels";
    }
    // The first two files were checked above, so the walk starts at 2. The .tpl images are skipped
    // because they carry their own header and were checked by hand; the rest are verified from the
    // disc folder, not from memory.
    for (size_t i = 2; i < a.files.size(); ++i) {
        if (a.files[i].first.find(".tpl") != std::string::npos) continue;
        std::string report;
        EXPECT_TRUE(terf::Verify(gametest::DiscDir() + "/" + a.files[i].first, &report)) << report;
    }
}

// One broken data set per rule: each is refused, naming the table and rule.
TEST(MkDisc, RulesRefuseBrokenData) {
    const Database& sample = gametest::SampleGame();
    // Taking the code as an array of five characters, four letters and the terminator, makes a
    // code of another length fail to compile. The lookup has no answer for an absent table, so a
    // case must name one the sample data holds. The result is a reference, so edits land in the
    // case's own database.
    auto table = [](Database& db, const char(&code)[5]) -> vdbtool::Table& {
        const u32 ref = DbUtilRefFromCode(code);
        return *std::find_if(db.tables.begin(), db.tables.end(),
                             [&](const vdbtool::Table& t) { return t.ref == ref; });
    };
    // Changing the returned column alters the table's layout, such as its width in bits or its
    // type, and leaves the stored row values as they were.
    auto column = [](vdbtool::Table& t, const char(&code)[5]) -> vdbtool::Column& {
        const u32 ref = DbUtilRefFromCode(code);
        return *std::find_if(t.columns.begin(), t.columns.end(),
                             [&](const vdbtool::Column& c) { return c.ref == ref; });
    };
    // The stored table name of a control table's row.
    auto name = [](vdbtool::Table& t, size_t row) -> std::string& {
        const u32 mant = DbUtilRefFromCode("MANT");
        // A row keeps its values in the same order as the table's columns, so the column's
        // position in the column list is also its index in the row.
        const size_t col = size_t(std::find_if(t.columns.begin(), t.columns.end(),
                                               [&](const vdbtool::Column& c) { return c.ref == mant; }) -
                                  t.columns.begin());
        return t.slots[row].values[col].text;
    };
    // A numeric value of a row.
    auto num = [&](vdbtool::Table& t, const char(&code)[5], size_t row) -> u32& {
        const size_t col = size_t(&column(t, code) - t.columns.data());
        // The row number indexes the slots directly, so it has to be a slot that is filled in the
        // sample data.
        return t.slots[row].values[col].num;
    };
    struct Case {
        const char* name;
        std::function<void(Database&)> breakIt;
        const char* message;
    };
    // Each case makes one edit and gives a piece of the message it must cause, which usually names
    // the table, the rule and the row. The numbers lean on the sample data: a changed sample row
    // can alter which value collides or is reported. Widths are in bits, so 800 is 100 bytes, 408
    // is 51 and 1024 is 128.
    const Case cases[] = {
        {"a save table missing",
         [&](Database& db) {
             // The whole table goes while the control table's row naming it stays, which leaves
             // that name pointing at nothing.
             db.tables.erase(std::find_if(db.tables.begin(), db.tables.end(), [](const vdbtool::Table& t) {
                 return t.ref == DbUtilRefFromCode("RERT");
             }));
         },
         "table 'RERT' (named by 'BATS'): rule 1"},
        {"a reset table on demand", [&](Database& db) { table(db, "PUCC").flags |= vdbtool::kFlagOnDemand; },
         "table 'PUCC' (named by 'TRDC'): rule 1"},
        {"a save table with blob text",
         [&](Database& db) { table(db, "SYSC").flags |= vdbtool::kFlagBlobPlain; },
         "table 'SYSC' (named by 'BATS'): rule 1"},
        {"a control table saved with the profile", [&](Database& db) { name(table(db, "BATS"), 0) = "CDRS"; },
         "table 'SRDC': rule 2"},
        {"a name of five characters", [&](Database& db) { name(table(db, "TRDC"), 0) = "CCUPX"; },
         "table 'TRDC': rule 3"},
        {"a name column wider than 8 bytes",
         [&](Database& db) { column(table(db, "SRDC"), "MANT").bits = 64; }, "table 'SRDC': rule 3"},
        {"an event name wider than its buffer",
         [&](Database& db) { column(table(db, "VEHC"), "MNVE").bits = 800; }, "table 'VEHC': rule 3"},
        {"an enum text wider than its buffer",
         [&](Database& db) { column(table(db, "TVEE"), "SIDE").bits = 408; }, "table 'TVEE': rule 3"},
        {"value 30 not a float",
         [&](Database& db) { column(table(db, "TSCG"), "LAVF").type = vdbtool::kInt; },
         "table 'TSNC': rule 4"},
        {"more than 176 constants",
         [&](Database& db) {
             vdbtool::Table& t = table(db, "TSCG");
             // Sixty copies of the first row push the number of constants past the limit of 176.
             // The error names 'TSNC', the table that lists the constants tables, and not 'TSCG',
             // where the rows were added.
             for (int i = 0; i < 60; ++i) {
                 vdbtool::Slot s = t.slots[0];
                 t.slots.insert(t.slots.begin(), s);
             }
             // The capacity grows by the same 60, so the table still has room for its rows and the
             // constant limit is the only rule broken.
             t.capacity += 60;
         },
         "table 'TSNC': rule 4"},
        {"a constants table missing", [&](Database& db) { name(table(db, "TSNC"), 1) = "ABCD"; }, "rule 4"},
        {"no room for every trophy", [&](Database& db) { table(db, "RERT").capacity = 61; },
         "table 'RERT': rule 5"},
        {"no room for a race's drivers", [&](Database& db) { table(db, "SRRD").capacity = 11; },
         "table 'SRRD': rule 5"},
        {"no room for a race's totals", [&](Database& db) { table(db, "TTSR").capacity = 0; },
         "table 'TTSR': rule 5"},
        {"no room for a race's winner", [&](Database& db) { table(db, "NIWR").capacity = 0; },
         "table 'NIWR': rule 5"},
        {"a driver's first name wider than the car's buffer",
         [&](Database& db) { column(table(db, "RVRD"), "MANF").bits = 120; }, "table 'RVRD': rule 3"},
        {"a car number wider than the car's buffer",
         [&](Database& db) { column(table(db, "SRAC"), "DMNC").bits = 40; }, "table 'SRAC': rule 3"},
        {"a car name wider than the car's buffer",
         [&](Database& db) { column(table(db, "KSRC"), "MANC").bits = 320; }, "table 'KSRC': rule 3"},
        {"a driver's line wider than the car's buffer",
         [&](Database& db) { column(table(db, "RVRD"), "TPGD").bits = 1024; }, "table 'RVRD': rule 3"},
        {"11 cars free for the AI",
         [&](Database& db) {
             // Over 21 rows the remainder by 4 gives 0 six times and 1, 2 and 3 five times each.
             // Rows from 21 on keep their sample values, and the whole table then leaves 11 cars
             // free, the number the message must report.
             for (size_t r = 0; r < 21; ++r)
                 num(table(db, "PMRC"), "DILP", r) = u32(r % 4);
         },
         "11 cars free for the AI"},
        {"no pace car", [&](Database& db) { num(table(db, "SRAC"), "PYTC", 28) = 0; }, "0 pace cars"},
        {"two pace cars", [&](Database& db) { num(table(db, "SRAC"), "PYTC", 27) = 4; }, "2 pace cars"},
        {"a car's skin missing", [&](Database& db) { num(table(db, "PMRC"), "NTSC", 3) = 9; },
         "car 3 has no skin 9"},
        {"an ability above 100", [&](Database& db) { num(table(db, "SRAC"), "DPSD", 3) = 101; },
         "table 'SRAC': rule 7: car 3 ability 'DPSD' is 101"},
        {"a negative ability", [&](Database& db) { num(table(db, "SRAC"), "QCPD", 0) = 0xFF; },
         "table 'SRAC': rule 7: car 0 ability 'QCPD' is -1"},
        {"an ability's minimum above its maximum",
         [&](Database& db) {
             // A plain assignment would turn 101.0 into the integer 101, whose bits are a tiny
             // float and not above the maximum. Copying the bytes stores the float itself.
             const f32 above = 101.0f;
             std::memcpy(&num(table(db, "SDIA"), "NCDA", 1), &above, sizeof(above));
         },
         "table 'SDIA': rule 7: difficulty 1: minimum 'NCDA' above maximum 'XCDA'"},
        {"a skill level's key without multipliers",
         [&](Database& db) { num(table(db, "SIAD"), "IASP", 2) = 91; },
         "table 'SIAD': rule 7: key 91 in 'IASP'"},
        {"a key in force without multipliers", [&](Database& db) { num(table(db, "SIAC"), "IAGA", 0) = 33; },
         "table 'SIAC': rule 7: key 33 in 'IAGA'"},
        {"qualifying times without a spread", [&](Database& db) { num(table(db, "GSQD"), "DRPS", 0) = 0; },
         "table 'GSQD': rule 10: row 0"},
        {"a driver standing twice", [&](Database& db) { num(table(db, "SSRD"), "DIRD", 1) = 25; },
         "table 'SSRD': rule 11: row 1 (driver 25, series 0, year 2008): the driver stands twice"},
        {"a rank held twice", [&](Database& db) { num(table(db, "ESRD"), "KNRC", 1) = 2; },
         "table 'ESRD': rule 11: row 1 (driver 15, series 0, year 2008): rank 2 is held twice"},
        {"a standing in another car's series", [&](Database& db) { num(table(db, "SSRD"), "DIRD", 0) = 1; },
         "table 'SSRD': rule 11: row 0 (driver 1, series 0, year 2008): the driver races no car"},
        {"a boost step past the season", [&](Database& db) { num(table(db, "TMSQ"), "CPSQ", 3) = 101; },
         "table 'TMSQ': rule 12: row 3: season percent 'CPSQ' 101 outside 0-100"},
        {"two boost steps at one percent", [&](Database& db) { num(table(db, "TMSQ"), "CPSQ", 2) = 25; },
         "table 'TMSQ': rule 12: row 2: season percent 'CPSQ' 25 appears twice"},
        {"a boost past the rating", [&](Database& db) { num(table(db, "TMSQ"), "BMSQ", 0) = 51; },
         "table 'TMSQ': rule 12: row 0: boost 'BMSQ' 51 outside 0-50"},
        {"two pressures for one track", [&](Database& db) { num(table(db, "TSCD"), "SRES", 1) = 0; },
         "table 'TSCD': rule 13: series 0 track 0 has two pressures"},
        {"a qualifying track without a pressure",
         [&](Database& db) { num(table(db, "TSCD"), "DHPT", 0) = 200; },
         "table 'TSCD': rule 13: series 0 track 0 qualifies in 'GSQD' but has no pressure"},
    };
    std::string err;
    // The untouched sample has to pass first; otherwise a refusal below could come from the sample
    // and not from the case's edit.
    ASSERT_TRUE(mkdisc::CheckRules(sample, &err)) << err;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts from a fresh copy, so edits never add up and the shared sample stays
        // as it was.
        Database db = sample;
        c.breakIt(db);
        // Clearing the text keeps a message left by the previous case from satisfying the search
        // below.
        err.clear();
        EXPECT_FALSE(mkdisc::CheckRules(db, &err));
        // A refusal alone is not enough: the message must contain the expected piece, which shows
        // that the intended rule did the refusing.
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
    }
}

// The car sounds' rules: every car class has a module; every engine layer
// loops on whole cycles.
TEST(MkDisc, RenderRulesNameEntriesThatLoad) {
    auto table = [](Database& db, const char(&code)[5]) -> vdbtool::Table& {
        const u32 ref = DbUtilRefFromCode(code);
        return *std::find_if(db.tables.begin(), db.tables.end(),
                             [&](const vdbtool::Table& t) { return t.ref == ref; });
    };
    auto num = [](vdbtool::Table& t, const char(&code)[5], size_t row) -> u32& {
        const u32 ref = DbUtilRefFromCode(code);
        const size_t col = size_t(std::find_if(t.columns.begin(), t.columns.end(),
                                               [&](const vdbtool::Column& c) { return c.ref == ref; }) -
                                  t.columns.begin());
        return t.slots[row].values[col].num;
    };
    // Twelve loadable models stand in for the tracks' (a dome each).
    mkmodel::Model dome;
    // One dome is built once as a model and once as bytes. The bytes fill all twelve track places;
    // the model is kept so that a case can take it apart and build it again.
    mkmodel::Bytes model;
    std::string err;
    ASSERT_TRUE(mkmodel::BuildDome(false, &dome, &err) && mkmodel::Build(dome, &model, &err)) << err;
    const std::vector<mkmodel::Bytes> renders(12, model);
    struct Case {
        const char* name;
        std::function<void(Database&, std::vector<mkmodel::Bytes>&)> breakIt;
        const char* message;
    };
    // A null message marks a case that must be accepted, as the unedited sample is. The twelve
    // models are entries 0 to 11, so an 'IKRT' of 12 is the first number that names no entry.
    const Case cases[] = {
        {"the sample", [](Database&, std::vector<mkmodel::Bytes>&) {}, nullptr},
        {"'IKRT' past the models",
         [&](Database& db, std::vector<mkmodel::Bytes>&) { num(table(db, "KCRT"), "IKRT", 3) = 12; },
         "'IKRT' 12 names no tk_rend.dat entry"},
        {"an owner past 255",
         [&](Database& db, std::vector<mkmodel::Bytes>&) { num(table(db, "NWOT"), "NWOS", 2) = 300; },
         "owner 300 out of range"},
        {"a model that is not one",
         [](Database&, std::vector<mkmodel::Bytes>& r) {
             // Four bytes of plain text replace one model, and the message must give the index of
             // that entry, 5.
             r[5] = {'n', 'o', 'p', 'e'};
         },
         "tk_rend.dat entry 5: render rule"},
        {"a model without instances",
         [&](Database&, std::vector<mkmodel::Bytes>& r) {
             mkmodel::Model m = dome;
             // This relies on the dome's last chunk being "Rint". If BuildDome came to add a chunk
             // after it, the case would drop the wrong one.
             m.chunks.pop_back(); // "Rint"
             // The shortened model is built into bytes again, so it still reads as a model and is
             // refused for the chunk it lacks, not for damaged data.
             mkmodel::Build(m, &r[7], &err);
         },
         "no instances or no region tree"},
    };
    for (const Case& c : cases) {
        Database db = gametest::SampleGame();
        std::vector<mkmodel::Bytes> r = renders;
        c.breakIt(db, r);
        mkdisc::Disc disc;
        const bool ok = mkdisc::AddTrackRender(db, r, &disc, &err);
        // One comparison covers both outcomes: the call must succeed exactly when the case has no
        // message.
        EXPECT_EQ(ok, c.message == nullptr) << c.name << ": " << err;
        if (c.message) {
            EXPECT_NE(err.find(c.message), std::string::npos) << err;
            // A refused case has no files worth looking at, so the checks below run for the
            // accepted sample only.
            continue;
        }
        // Domes by 'DHPT' (night where 'TINT' is set), billboards per driver.
        ASSERT_EQ(disc.files.size(), 3u);
        // The second and third files are opened by position, so their order on the disc is checked
        // too: 12 domes, one for each model given, then 24 billboards.
        terf::Listing sky, boards;
        ASSERT_TRUE(terf::List(disc.files[1].second, &sky, &err)) << err;
        ASSERT_TRUE(terf::List(disc.files[2].second, &boards, &err)) << err;
        EXPECT_EQ(sky.entries.size(), 12u);
        EXPECT_EQ(boards.entries.size(), 24u);
    }
}

// A custom car is drawn from its car parts: mkdisc refuses one whose number
// text and number disagree, or whose series, scheme or sponsor logo has no
// resource.
TEST(MkDisc, CustomCarsNeedTheirCarParts) {
    // The whole value is returned, not just its number, because a car's number is held both as
    // text and as a number and the cases need to set either one alone.
    auto value = [](Database& db, const char(&table)[5], const char(&col)[5], size_t row) -> vdbtool::Value& {
        vdbtool::Table& t = *std::find_if(db.tables.begin(), db.tables.end(), [&](const vdbtool::Table& x) {
            return x.ref == DbUtilRefFromCode(table);
        });
        const size_t c =
            size_t(std::find_if(t.columns.begin(), t.columns.end(),
                                [&](const vdbtool::Column& x) { return x.ref == DbUtilRefFromCode(col); }) -
                   t.columns.begin());
        return t.slots[row].values[c];
    };
    // The first row's car is number 24 in the sample. "2" is therefore a proper number that
    // disagrees with the stored one, while "C4" has the right length but is not all digits.
    const struct {
        const char* name;
        std::function<void(Database&)> breakIt;
        const char* message;
    } cases[] = {
        {"a number text one digit short", [&](Database& db) { value(db, "RACC", "DMNC", 0).text = "2"; },
         "number text \"2\" does not write number 24"},
        {"a letter in the number", [&](Database& db) { value(db, "RACC", "DMNC", 0).text = "C4"; },
         "number text"},
        {"a number of four digits",
         [&](Database& db) {
             // Text and number are changed together so that they still agree. What is left to
             // refuse is the fourth digit.
             value(db, "RACC", "MUNC", 0).num = 1000;
             value(db, "RACC", "DMNC", 0).text = "1000";
         },
         "does not write number 1000"},
        {"a series without parts", [&](Database& db) { value(db, "RACC", "SRES", 0).num = 4; }, "series 4"},
        {"a scheme without a resource", [&](Database& db) { value(db, "RACC", "MHCS", 0).num = 15; },
         "scheme 15"},
        {"a logo without a resource", [&](Database& db) { value(db, "NIPS", "GLPS", 1).num = 65; },
         "logo 65"},
    };
    for (const auto& c : cases) {
        Database db = gametest::SampleGame();
        c.breakIt(db);
        mkdisc::Disc disc;
        std::string err;
        EXPECT_FALSE(mkdisc::AddCarParts(db, &disc, &err)) << c.name;
        EXPECT_NE(err.find(c.message), std::string::npos) << c.name << ": " << err;
        // A refused call must leave the disc without files, so a caller cannot go on to write a
        // half-made set.
        EXPECT_TRUE(disc.files.empty()) << c.name;
    }
}

// The game tables stay good throughout; what is broken is the sound text. Each case replaces one
// piece of text in a scratch copy of the sound folder and hands that copy to AddSound as its data
// folder.
TEST(MkDisc, CarSoundRulesRefuseBadData) {
    Database game;
    std::vector<Database> modes;
    std::string err;
    ASSERT_TRUE(mkdisc::ReadData(gametest::DataDir(), &game, &modes, &err)) << err;
    // The replacements sit close to good data. "ThePackage" still begins with "ThePack", so
    // matching a module by prefix would wrongly accept it; 7.3 is not a whole number of cycles;
    // 101 is the first priority past the range.
    struct Case {
        const char* file;
        const char* from;
        const char* to;
        const char* message;
    } cases[] = {
        {"events.txt", "module ThePack 5025", "module ThePackage 5025",
         "no module answers the car class ThePack"},
        {"cars.txt", "=== 2.1 loop", "=== 2.1", "does not loop on whole cycles"},
        {"cars.txt", "engine 7500 1.0", "engine 7500 1.0\nloopcycles 7.3", "does not loop on whole cycles"},
        {"cars.txt", "  priority 64", "  priority 101", "priority must be 0-100"},
    };
    // The process number in the path keeps test runs going on at the same time out of each other's
    // folder.
    const std::string dir = "/tmp/mkdisc_carsound_" + std::to_string(::getpid());
    for (const Case& c : cases) {
        // The folder is deleted and copied anew for every case, which undoes the previous edit.
        // Only the sound folder is copied, under the same name it has in the data folder.
        ASSERT_EQ(std::system(("rm -rf " + dir + " && mkdir -p " + dir + " && cp -r " + gametest::DataDir() +
                               "/sound " + dir + "/")
                                  .c_str()),
                  0);
        terf::Bytes text;
        const std::string path = dir + "/sound/" + c.file;
        ASSERT_TRUE(terf::ReadFile(path, &text));
        std::string t(text.begin(), text.end());
        const size_t at = t.find(c.from);
        // If the sample text is reworded and the piece is no longer found, the case stops here
        // instead of testing an unchanged file.
        ASSERT_NE(at, std::string::npos) << c.from;
        // Only the first occurrence is replaced, so a case whose text appears several times breaks
        // just one of them.
        t.replace(at, std::string(c.from).size(), c.to);
        ASSERT_TRUE(terf::WriteFile(path, terf::Bytes(t.begin(), t.end())));
        mkdisc::Disc d;
        err.clear();
        EXPECT_FALSE(mkdisc::AddSound(dir, game, &d, &err)) << c.message;
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
    }
    EXPECT_EQ(std::system(("rm -rf " + dir).c_str()), 0);
}

// The sound files' rules: a song row naming no stream, no song at resource
// 1, a song text past 50 characters.
TEST(MkDisc, SoundRulesRefuseBadSongRows) {
    Database game;
    std::vector<Database> modes;
    std::string err;
    ASSERT_TRUE(mkdisc::ReadData(gametest::DataDir(), &game, &modes, &err)) << err;
    // The sample data makes them: the build's run of the tool (the same bytes
    // as a fresh run, below) laid them out.
    for (std::string name : {"nsound.dat", "nmusic.dat"})
        EXPECT_TRUE(std::filesystem::is_regular_file(gametest::DiscDir() + "/" + name)) << name;
    for (s32 d = 0; d < 24; d++) {
        // The number is written as two digits, tens first: 7 gives DRIVER07.DAT and 17 gives
        // DRIVER17.DAT. The 24 files run from 00 to 23.
        const std::string name = std::string("DRIVER") + char('0' + d / 10) + char('0' + d % 10) + ".DAT";
        EXPECT_TRUE(std::filesystem::is_regular_file(gametest::DiscDir() + "/" + name)) << name;
    }
    vdbtool::Table* songs = nullptr;
    for (vdbtool::Table& t : game.tables)
        if (t.ref == mkdisc::Code("NOSM")) songs = &t;
    // This makes sure the song table is there at all. Without it the loops below would edit
    // nothing and the cases would fail with a misleading result.
    ASSERT_NE(songs, nullptr);
    struct Case {
        // Columns are given by position here, so reordering the song table's columns means
        // changing these numbers. Column 0 holds the song's resource number and column 4 a text.
        size_t column;
        u32 num;
        const char* text;
        const char* message;
    } cases[] = {
        {0, 9, nullptr, "is not a stream"},
        {0, 2, nullptr, "resource 1"},
        {4, 0, "A song title far too long to fit the playlist's fifty characters", "longer than 50"},
    };
    for (const Case& c : cases) {
        Database db = game;
        for (vdbtool::Table& t : db.tables)
            if (t.ref == mkdisc::Code("NOSM"))
                for (vdbtool::Slot& row : t.slots)
                    if (row.kind == vdbtool::Slot::kRow && !row.values.empty() && row.values[0].num == 1) {
                        // A case with a text sets the text and any other sets the number. Only
                        // rows whose resource number is 1 get this far, so writing 2 there leaves
                        // no song at resource 1, and writing 9 names something that is not a
                        // stream.
                        if (c.text)
                            row.values[c.column].text = c.text;
                        else
                            row.values[c.column].num = c.num;
                    }
        mkdisc::Disc d;
        err.clear();
        EXPECT_FALSE(mkdisc::AddSound(gametest::DataDir(), db, &d, &err)) << c.message;
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
    }
}

// "driveranim.dat": the disc's file is what the data makes, its driver
// models, skeleton and animation files where the game looks; each rule
// refuses a broken copy.
TEST(MkDisc, DriverAnimationsAreCheckedAndLaidOut) {
    mkdisc::Disc d;
    std::string err;
    ASSERT_TRUE(mkdisc::AddDriverAnim(gametest::DataDir(), &d, &err)) << err;
    // The animation step run on an empty disc adds exactly one file, which the next lines compare
    // with the one in the disc folder.
    ASSERT_EQ(d.files.size(), 1u);
    terf::Bytes onDisc;
    ASSERT_TRUE(terf::ReadFile(gametest::DiscDir() + "/driveranim.dat", &onDisc));
    EXPECT_EQ(onDisc, d.files[0].second);
    terf::Listing listing;
    ASSERT_TRUE(terf::List(onDisc, &listing, &err)) << err;
    ASSERT_EQ(listing.entries.size(), 681u);
    for (u32 i = 0; i < listing.entries.size(); i++) {
        terf::Bytes entry;
        ASSERT_TRUE(terf::Extract(onDisc, i, &entry, &err)) << err;
        // The comparison works both ways: entries 0 to 7 and 677 to 680 must hold data, and the
        // 669 between them must be empty. Data put at a wrong index therefore fails as surely as
        // data left out.
        EXPECT_EQ(!entry.empty(), i <= 7 || i >= 677) << i;
    }

    const std::filesystem::path src = std::filesystem::path(gametest::DataDir()) / "anim";
    const std::filesystem::path dir = "/tmp/mkdisc_anim_" + std::to_string(::getpid());
    // The blank after a state number matters: "state 2 " cannot match "state 23 ". The third case
    // removes the animation line just before state 2, which leaves state 1 without one. The added
    // joint makes the skeleton one joint larger than allowed.
    const struct {
        const char* file;
        const char* from;
        const char* to;
        const char* says;
    } cases[] = {
        {"driver.txt", "state 23 ", "state 24 ", "state 23 is missing"},
        {"driver.txt", "state 17 ", "# state 17 ", "24 states"},
        {"driver.txt", "anim 0 plugin std 1 0 0 0\nstate 2 ", "state 2 ", "state 1 has no animation"},
        {"driver.txt", "anim 12 plugin std 1 0 0 0", "anim 12 plugin raw 1 1 0", "shorter than 8 bytes"},
        {"driver.txt", "model 0", "model 3", "object type 0"},
        {"skeleton.txt", "joint r_hand r_forearm 0 0.25 0",
         "joint r_hand r_forearm 0 0.25 0\njoint cap head 0 0 0.1", "the skeleton has 11"},
        {"skeleton.txt", "joint head neck", "joint head nobody", "skeleton.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.says);
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        // Without options this copies the folder and the files directly in it, but no subfolders.
        // Animation data moved into a subfolder would need a recursive copy here.
        std::filesystem::copy(src, dir / "anim");
        std::stringstream in;
        in << std::ifstream((dir / "anim" / c.file).string()).rdbuf();
        std::string text = in.str();
        const size_t at = text.find(c.from);
        ASSERT_NE(at, std::string::npos);
        text.replace(at, std::strlen(c.from), c.to);
        // The stream is a temporary that closes at the end of this statement, so the edited text
        // is fully written before AddDriverAnim reads it.
        std::ofstream((dir / "anim" / c.file).string(), std::ios::trunc) << text;
        mkdisc::Disc broken;
        err.clear();
        EXPECT_FALSE(mkdisc::AddDriverAnim(dir.string(), &broken, &err));
        EXPECT_NE(err.find(c.says), std::string::npos) << err;
        // A refusal must come before anything is added to the disc.
        EXPECT_TRUE(broken.files.empty());
    }
    std::filesystem::remove_all(dir);
}

// The object files: what the disc holds is what the data makes (each track's
// locators in its 'IKRT' entry of "tk_rend.dat"); each rule refuses a broken
// copy of the data.
TEST(MkDisc, ObjectFilesAreCheckedAndLaidOut) {
    vdbtool::Database game;
    std::vector<vdbtool::Database> modes;
    // These are read once from the real data and shared by all the cases below, which break only
    // the object texts.
    std::vector<mkdisc::Bytes> tracks, collision, renders;
    std::vector<std::vector<mktrack::Triangle>> soups;
    std::string err;
    ASSERT_TRUE(mkdisc::ReadData(gametest::DataDir(), &game, &modes, &err)) << err;
    ASSERT_TRUE(mkdisc::ReadTracks(gametest::DataDir(), &tracks, &err, &collision, &soups, &renders)) << err;
    mkdisc::Disc d;
    // The render files have to be on the disc first, because AddObjects writes the tracks'
    // locators into the models of "tk_rend.dat".
    ASSERT_TRUE(mkdisc::AddTrackRender(game, renders, &d, &err)) << err;
    ASSERT_TRUE(mkdisc::AddObjects(gametest::DataDir(), game, tracks, soups, &d, &err)) << err;
    // The render files, the item file and twelve track files; the locators
    // go into the render models of "tk_rend.dat".
    ASSERT_EQ(d.files.size(), 16u);
    // The comparison runs after both steps, so "tk_rend.dat" is checked with its locators already
    // in place.
    for (const auto& [name, bytes] : d.files) {
        terf::Bytes onDisc;
        ASSERT_TRUE(terf::ReadFile(gametest::DiscDir() + "/" + name, &onDisc)) << name;
        EXPECT_EQ(onDisc, bytes) << name;
    }
    // Three render files and the item file take places 0 to 3, so the first track file is at 4 and
    // the twelfth at 15, which makes the 16 above.
    EXPECT_EQ(d.files[4].first, "track_00");
    const terf::Bytes& rend = d.files[0].second;
    ASSERT_EQ(d.files[0].first, "tk_rend.dat");
    // Two of the entries are opened as samples. Each must have gained a "Loca" chunk beside the
    // chunks it had, with exactly eight locators named "powerup".
    for (u32 id : {0u, 6u}) {
        terf::Bytes entry;
        ASSERT_TRUE(terf::Extract(rend, id, &entry, &err)) << err;
        mkmodel::Model m;
        ASSERT_TRUE(mkmodel::Read(entry, &m, &err)) << err;
        const auto loca = std::find_if(m.chunks.begin(), m.chunks.end(),
                                       [](const mkmodel::Chunk& c) { return c.id == "Loca"; });
        ASSERT_NE(loca, m.chunks.end());
        EXPECT_GT(m.chunks.size(), 2u); // the render model's own chunks kept
        const auto& l = loca->locators;
        EXPECT_EQ(
            std::count_if(l.begin(), l.end(), [](const mkmodel::Locator& x) { return x.name == "powerup"; }),
            8);
    }

    const std::filesystem::path dir = "/tmp/mkdisc_objects_" + std::to_string(::getpid());
    const struct {
        const char* file;
        const char* from;
        const char* to;
        // When set, every occurrence is replaced and not just the first. The lap rule's case uses
        // it to turn all the matching powerups into cones.
        bool all;
        const char* says;
    } cases[] = {
        {"objects/items.txt", "object missile", "object rocket", false, "no entry for the weapon 'missile'"},
        {"tracks/objects.txt", "powerup 0.22 -15", "pylon 0.22 -15", false, "locator 'pylon' has no entry"},
        {"tracks/objects.txt", "powerup 0.22 -15", "powerup 0.22 -300", false, "no ground"},
        {"tracks/objects.txt", "powerup 0.22", "cone 0.22", true, "twice a lap"},
        {"tracks/objects.txt", "track 11 road.txt", "track 12 road.txt", false,
         "track 11: object rule: no objects"},
        {"objects/oval.txt", "object cone 3 4", "object cone 3 9", false, "names no resource"},
        {"objects/oval.txt", "=== 4 archive archives/cone.txt",
         "=== 4 archive\nversion 2\nrecord 0x40009 1 1 \"\"", false, "makes no physics factory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.says);
        std::filesystem::remove_all(dir);
        // The tracks folder is made by hand because a single file is copied into it. The other
        // track data is not needed there, as the tracks and triangles are passed in from memory.
        std::filesystem::create_directories(dir / "tracks");
        std::filesystem::copy(std::filesystem::path(gametest::DataDir()) / "objects", dir / "objects",
                              std::filesystem::copy_options::recursive);
        std::filesystem::copy(std::filesystem::path(gametest::DataDir()) / "tracks" / "objects.txt",
                              dir / "tracks" / "objects.txt");
        std::stringstream in;
        in << std::ifstream((dir / c.file).string()).rdbuf();
        std::string text = in.str();
        size_t at = text.find(c.from);
        ASSERT_NE(at, std::string::npos);
        do {
            text.replace(at, std::strlen(c.from), c.to);
            // The search goes on behind the text just written, so a replacement is never searched
            // again and the loop ends even if the new text contains the old.
            at = text.find(c.from, at + std::strlen(c.to));
        } while (c.all && at != std::string::npos);
        std::ofstream((dir / c.file).string(), std::ios::trunc) << text;
        mkdisc::Disc broken;
        err.clear();
        EXPECT_FALSE(mkdisc::AddObjects(dir.string(), game, tracks, soups, &broken, &err));
        // The broken disc starts empty, without the render files, so a refusal by itself proves
        // little. Finding the rule's own message shows that the object text was the cause.
        EXPECT_NE(err.find(c.says), std::string::npos) << err;
    }
    std::filesystem::remove_all(dir);
}

// One run of the tool against the run the build made: every file the same.
TEST(MkDisc, ToolWritesTheSameBytesEveryRunAndRefusesBadArguments) {
    const std::string tool = MKDISC_TOOL;
    const std::string base = "/tmp/mkdisc_test_" + std::to_string(::getpid());
    // The space before the closing quote separates the output folder from the font folder, since
    // the macro is a string literal joined on at compile time. Nothing makes the output folder
    // beforehand, so the tool has to create it.
    ASSERT_EQ(std::system((tool + " " + gametest::DataDir() + " " + base + "/a " UI_FONT_DIR).c_str()), 0);
    size_t files = 0;
    // Walking the disc folder finds files that the new run left out or wrote differently. It
    // cannot see extra files, so they are counted and compared with the new folder afterwards.
    for (const auto& entry : std::filesystem::directory_iterator(gametest::DiscDir())) {
        const std::string name = entry.path().filename().string();
        terf::Bytes a, b;
        ASSERT_TRUE(terf::ReadFile(base + "/a/" + name, &a)) << name;
        ASSERT_TRUE(terf::ReadFile(entry.path().string(), &b)) << name;
        EXPECT_EQ(a, b) << name;
        files++;
    }
    EXPECT_EQ(size_t(std::distance(std::filesystem::directory_iterator(base + "/a"), {})), files);
    // Three refusals follow, each a nonzero exit: no arguments, a data folder that does not exist,
    // and an output path that is a file. The last one uses the database written by the first run,
    // so the cleanup must stay at the end.
    EXPECT_NE(std::system((tool + " > /dev/null 2>&1").c_str()), 0);
    EXPECT_NE(std::system((tool + " /nonexistent " + base + "/c 2> /dev/null").c_str()), 0);
    EXPECT_NE(
        std::system((tool + " " + gametest::DataDir() + " " + base + "/a/torvik.db 2> /dev/null").c_str()),
        0);
    std::system(("rm -rf " + base).c_str());
}

// The race frame's "effect.dat" entries: the zone textures as animated
// textures of the right frame counts, the nine lens flares as one-texture
// libraries the texture reader takes; the rest left as given.
TEST(MkDisc, RaceFrameEffectEntriesLoad) {
    // Every entry starts as the same four bytes, so an entry the call replaced can be told from
    // one it left alone.
    std::vector<mkdisc::Bytes> e(110, mkdisc::Bytes{1, 2, 3, 4});
    std::string err;
    ASSERT_TRUE(mkdisc::RenderEffectEntries(&e, &err)) << err;
    // The frame count is the grid's rows times its columns: 4 x 4 = 16 for entry 83, and 2 x 2 = 4
    // for entries 84 and 86.
    const struct { u32 index, frames, rows, cols; } kZone[] = {{83, 16, 4, 4}, {84, 4, 2, 2}, {86, 4, 2, 2}};
    for (const auto& z : kZone) {
        ASSERT_GE(e[z.index].size(), sizeof(AnimTexParms)) << z.index;
        AnimTexParms p;
        // The header is copied out because a byte buffer does not promise the alignment the struct
        // needs. The size check before it keeps the copy inside the entry.
        std::memcpy(&p, e[z.index].data(), sizeof p);
        EXPECT_EQ(u32(p.totalFrames), z.frames) << z.index;
        EXPECT_EQ(u32(p.frameRows), z.rows) << z.index;
        EXPECT_EQ(u32(p.frameCols), z.cols) << z.index;
        EXPECT_NE(p.animated, 0) << z.index;
    }
    for (u32 i = 87; i <= 95; i++) {
        // Storage in 64-bit words gives the texture reader an aligned block. The size is rounded
        // up to whole words: 100 bytes take 13 words, or 104 bytes.
        std::vector<u64> block((e[i].size() + 7) / 8);
        std::memcpy(block.data(), e[i].data(), e[i].size());
        auto* hdr = reinterpret_cast<TexMatTypeHdr_t*>(block.data());
        // Relocation works on the block in place and must succeed, with a result of 0, before the
        // material calls below may use the header. It runs on the copy, so the entry itself is not
        // changed.
        ASSERT_EQ(TexMipmapRelocate(hdr, u32(e[i].size())), 0u) << i;
        EXPECT_EQ(TexGetNumMaterials(hdr), 1u) << i;
        EXPECT_NE(TexGetMaterialByIndex(hdr, 0), nullptr) << i;
    }
    // The entries checked lie on both sides of the replaced ones: 82 just before the zone
    // textures, 85 in the gap between them, 96 just after the last flare. An index off by one
    // would show up here.
    for (u32 i : {0u, 82u, 85u, 96u, 108u})
        EXPECT_EQ(e[i], (mkdisc::Bytes{1, 2, 3, 4})) << i;
}

} // namespace
