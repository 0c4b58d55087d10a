// The sample tracks on the disc: every physical id builds, the database rows
// agree with them, and each part of mkdisc's track rule refuses its broken set.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "mkdisclib.h"
#include "mktracklib.h"
#include "terflib.h"

namespace {

// Loads the sample tracks and database once, checks that they pass mkdisc's track rules and build
// into a disc, then breaks one thing per case and expects a refusal whose message names it. A case
// damages either a database cell, found by its four-letter column code, or a track entry, cut
// short or decoded, edited and encoded again. Both tests share the loaded sample, so a case works
// on its own copies.
constexpr u32 Code(const char (&c)[5]) {
    // The first letter lands in the top byte, so "KCRT" becomes 0x4B435254. The u8 casts keep a
    // negative char from spreading its sign into the higher bytes.
    return u32(u8(c[0])) << 24 | u32(u8(c[1])) << 16 | u32(u8(c[2])) << 8 | u32(u8(c[3]));
}

// The result points into the database's own storage, so writing through it changes the row. The
// row must exist, and null means the table or column was not found.
vdbtool::Value* KcrtValue(vdbtool::Database* db, size_t row, const char (&col)[5]) {
    for (vdbtool::Table& t : db->tables)
        if (t.ref == Code("KCRT"))
            for (size_t c = 0; c < t.columns.size(); ++c)
                if (t.columns[c].ref == Code(col)) return &t.slots[row].values[c];
    return nullptr;
}

struct Sample {
    vdbtool::Database game;
    std::vector<vdbtool::Database> modes;
    std::vector<mkdisc::Bytes> tracks, collision;
};

const Sample& Data() {
    static Sample s;
    static bool loaded = false;
    if (!loaded) {
        std::string err;
        // EXPECT rather than ASSERT, because a fatal assertion returns void and this function
        // returns a reference. The flag is set even after a failed read, so the load is tried just
        // once.
        EXPECT_TRUE(mkdisc::ReadData(DATA_DIR, &s.game, &s.modes, &err)) << err;
        EXPECT_TRUE(mkdisc::ReadTracks(DATA_DIR, &s.tracks, &err, &s.collision)) << err;
        loaded = true;
    }
    return s;
}

// Rewrites entry i through the game's reader after a change.
void Rewrite(std::vector<mkdisc::Bytes>* tracks, size_t i, const std::function<void(ptrack_t*)>& change) {
    mktrack::Decoded d;
    std::string why;
    // A failed decode returns from this helper alone and leaves the entry as it was.
    ASSERT_TRUE(mktrack::Decode((*tracks)[i], false, &d, &why)) << why;
    change(d.hdr);
    (*tracks)[i] = mktrack::Encode(d.hdr);
}

} // namespace

TEST(SampleTracks, TwelveTracksAndTheirRowsAgree) {
    const Sample& s = Data();
    ASSERT_EQ(s.tracks.size(), 12u);
    std::string err;
    EXPECT_TRUE(mkdisc::CheckTrackRules(s.game, s.tracks, &err)) << err;
    mkdisc::Disc disc;
    ASSERT_TRUE(mkdisc::MakeDisc(s.game, s.modes, s.tracks, &disc, &err, &s.collision)) << err;
    bool found = false;
    for (const auto& f : disc.files) {
        found = found || f.first == "tk_phys.dat";
        if (f.first != "tk_collision.dat") continue;
        // Each track's archive at its physical id.
        for (size_t i = 0; i < s.collision.size(); ++i) {
            terf::Bytes entry;
            ASSERT_TRUE(terf::Extract(f.second, u32(i), &entry, &err)) << err;
            EXPECT_EQ(entry, s.collision[i]) << i;
        }
    }
    EXPECT_TRUE(found);
    // A count that does not match the tracks is refused.
    std::vector<mkdisc::Bytes> fewer(s.collision.begin(), s.collision.end() - 1);
    EXPECT_FALSE(mkdisc::MakeDisc(s.game, s.modes, s.tracks, &disc, &err, &fewer));
    // At least one flat oval: no banking anywhere on its reference line.
    bool flatOval = false;
    for (const mkdisc::Bytes& e : s.tracks) {
        mktrack::Decoded d;
        std::string why;
        ASSERT_TRUE(mktrack::Decode(e, false, &d, &why)) << why;
        const ptrack_AI_table_t* ref = d.hdr->hAICurveArray[0];
        // Flat means every control point has exactly the height of the first one. The line must
        // also have fewer than 30 segments to count as the oval.
        bool flat = true;
        for (u32 i = 0; i < ref->NumCVs; ++i)
            flat = flat && ref->pCVs[i].vz == ref->pCVs[0].vz;
        flatOval = flatOval || (flat && ref->NumSegs < 30);
    }
    EXPECT_TRUE(flatOval);
}

TEST(SampleTracks, EachPartOfTheTrackRuleRefusesItsBrokenSet) {
    struct Case {
        const char* name;
        std::function<void(vdbtool::Database*, std::vector<mkdisc::Bytes>*)> breakIt;
        const char* says;
    };
    // Row and entry numbers count from 0: cutting the tracks to 5 leaves entries 0 to 4, so entry
    // 5 is the first one missing.
    const Case cases[] = {
        {"DIPT differs", [](vdbtool::Database* g, auto*) { KcrtValue(g, 2, "DIPT")->num = 3; },
         "'DIPT' and 'DHPT' differ"},
        {"no entry", [](auto*, std::vector<mkdisc::Bytes>* t) { t->resize(5); }, "no tk_phys.dat entry 5"},
        {"refused entry", [](auto*, std::vector<mkdisc::Bytes>* t) { (*t)[1].resize(200); },
         "tk_phys.dat entry refused"},
        {"eleven slots",
         [](auto*, std::vector<mkdisc::Bytes>* t) {
             Rewrite(t, 0, [](ptrack_t* h) { h->NumIntroPos = 11; });
         },
         "needs 12 grid slots"},
        {"slot 0 ahead",
         [](auto*, std::vector<mkdisc::Bytes>* t) {
             // Puts the first grid car where the pace car stands.
             Rewrite(t, 0, [](ptrack_t* h) { h->pCarIntroPos[0].Pos = h->pPaceIntroPos[0].Pos; });
         },
         "grid slot 0 is not behind the line"},
        {"direction", [](vdbtool::Database* g, auto*) { KcrtValue(g, 1, "KLCT")->num ^= 1; }, "'KLCT'"},
        {"length",
         [](vdbtool::Database* g, auto*) {
             f32 miles;
             // The cell keeps the float's bit pattern in an integer field, so the bits are copied
             // out and back; a plain cast would convert the number instead.
             std::memcpy(&miles, &KcrtValue(g, 3, "NELT")->num, 4);
             // A 0.2 percent change, such as 2.5 miles becoming 2.505, must already be refused.
             miles *= 1.002f;
             std::memcpy(&KcrtValue(g, 3, "NELT")->num, &miles, 4);
         },
         "'NELT'"},
        {"object file name",
         [](vdbtool::Database* g, auto*) { KcrtValue(g, 0, "OMGT")->text = std::string(32, 'x'); }, "OMGT"},
    };
    for (const Case& c : cases) {
        // Fresh copies for each case keep one case's damage out of the next.
        vdbtool::Database game = Data().game;
        std::vector<mkdisc::Bytes> tracks = Data().tracks;
        c.breakIt(&game, &tracks);
        std::string err;
        EXPECT_FALSE(mkdisc::CheckTrackRules(game, tracks, &err)) << c.name;
        // Checking the text as well catches a set that was refused for some other reason.
        EXPECT_NE(err.find(c.says), std::string::npos) << c.name << ": " << err;
    }
}
