/*
 * Turns a folder of text data into the files of a disc and writes them out. ReadData parses the
 * databases and ReadTracks builds the tracks; the two MakeDisc forms check the rules, then pack
 * everything into a Disc, which WriteDisc saves. The rule checks share lookup helpers that return
 * one value per live row, so lists taken from one table line up by row number. A failure puts one
 * message in pErr and returns false, and files already added to the Disc stay there. A track's
 * place in the lists is its physical id, which the 'KCRT' table refers to, so that order must be
 * kept.
 */
#include "mkdisclib.h"

#include "qkarchivetext.h"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "GCmp.h"
#include "mktex.h"
#include "mktracklib.h"
#include "mktrackrender.h"
#include "terflib.h"

namespace mkdisc {

using vdbtool::Column;
using vdbtool::Database;
using vdbtool::Slot;
using vdbtool::Table;
using vdbtool::Value;

// MakeDisc writes each of these as an archive without entries, except "effect.dat", which
// EffectFile fills. The longer MakeDisc can later replace "tk_collision.dat".
const char* const kNamedResourceFiles[9] = {
    "carparts.dat", "carresFE.dat",    "cardata.dat",      "effect.dat",          "tk_sky.dat",
    "carskins.dat", "driverskins.dat", "tk_collision.dat", "GamObjCollision.dat",
};

namespace {

std::string CodeText(u32 ref) {
    std::string s;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = char(ref >> shift);
        s += (c >= 32 && c < 127) ? c : '?';
    }
    return "'" + s + "'";
}

// Lets a check set its message and leave in one statement. pErr must not be null here, whatever
// the caller makes of the text.
bool Fail(std::string* pErr, const std::string& message) {
    *pErr = message;
    return false;
}

// Binary mode hands the parser the file's bytes unchanged. An empty file counts as read and gives
// an empty text; reaching the end of the file is no error, so just bad() is tested.
bool ReadText(const std::filesystem::path& path, std::string* pText) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return false;
    pText->assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    return !f.bad();
}

// The .vdb files of a folder, in name order.
bool ListVdb(const std::filesystem::path& dir, std::vector<std::filesystem::path>* pFiles,
             std::string* pErr) {
    // With an error_code these calls report a failed open of the folder in `ec` instead of
    // throwing, and it becomes an ordinary message.
    std::error_code ec;
    if (!std::filesystem::is_directory(dir, ec)) return Fail(pErr, dir.string() + ": not a folder");
    for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
        // The extension is compared exactly, so a file ending in ".VDB" is passed over.
        if (e.is_regular_file() && e.path().extension() == ".vdb") pFiles->push_back(e.path());
    }
    if (ec) return Fail(pErr, dir.string() + ": " + ec.message());
    // Directory order is unspecified, so the sort is what makes a build repeatable. It fixes the
    // order in which the database texts are joined and the entry number each game mode gets;
    // renaming a mode's file can renumber the entries.
    std::sort(pFiles->begin(), pFiles->end());
    return true;
}

} // namespace

// The first table with the code wins. The pointer goes into db.tables, so it is good only as long
// as that vector is not changed.
const Table* FindTable(const Database& db, u32 ref) {
    for (const Table& t : db.tables)
        if (t.ref == ref) return &t;
    return nullptr;
}

// The result also indexes a row's `values`. It is -1 when the table lacks the column, which
// callers must test before using it.
int ColumnIndex(const Table& t, u32 ref) {
    for (size_t i = 0; i < t.columns.size(); ++i)
        if (t.columns[i].ref == ref) return int(i);
    return -1;
}

// Leaves out slots that are not rows and those marked raw. The order is that of the slots, and the
// value helpers below go through this list, which is what makes their results match row for row.
// The pointers go into `t`.
std::vector<const Slot*> LiveRows(const Table& t) {
    std::vector<const Slot*> rows;
    for (const Slot& s : t.slots)
        if (s.kind == Slot::kRow && !s.raw) rows.push_back(&s);
    return rows;
}

// The texts of a string column, row by row.
std::vector<std::string> Texts(const Table& t, u32 col) {
    // A missing column gives an empty list, while a row too short to reach the column gives an
    // empty text. So the result has either no items or one per live row, and callers compare sizes
    // to find a missing column.
    std::vector<std::string> out;
    const int i = ColumnIndex(t, col);
    if (i < 0) return out;
    for (const Slot* s : LiveRows(t))
        out.push_back(size_t(i) < s->values.size() ? s->values[i].text : std::string());
    return out;
}

// Gives the stored word as it is: a float column yields its bit pattern and a narrow negative
// number is not sign-extended. SignedNumbers and FloatNumbers do those conversions. Missing
// columns and short rows behave as in Texts, with 0 for the empty text.
std::vector<u32> Numbers(const Table& t, u32 col) {
    std::vector<u32> out;
    const int i = ColumnIndex(t, col);
    if (i < 0) return out;
    for (const Slot* s : LiveRows(t))
        out.push_back(size_t(i) < s->values.size() ? s->values[i].num : 0);
    return out;
}

// A numeric column's values per live row, sign-extended from the column's width.
std::vector<s32> SignedNumbers(const Table& t, u32 col) {
    std::vector<s32> out;
    const int i = ColumnIndex(t, col);
    if (i < 0) return out;
    const u32 bits = t.columns[i].bits;
    for (const Slot* s : LiveRows(t)) {
        u32 v = size_t(i) < s->values.size() ? s->values[i].num : 0;
        // In an 8-bit column 0xFF has bit 7 set and becomes -1, while 0x7F stays 127. A width of 0
        // or 32 is left alone, because shifting a 32-bit word by 32 is undefined and a full word
        // needs no extension.
        if (bits > 0 && bits < 32) {
            v &= (1u << bits) - 1;
            if (v & (1u << (bits - 1))) v |= ~((1u << bits) - 1);
        }
        out.push_back(s32(v));
    }
    return out;
}

namespace {

// The tables whose 'MANT' column names other tables. CheckRules requires all of them and refuses
// any of them as an entry of 'BATS'.
const u32 kControlTables[] = {Code("TSNC"), Code("SRDC"), Code("TRDC"), Code("BATS")};

// Decides which columns ConstantsLayout puts into the constants and which may order its rows.
bool IsNumericType(u32 type) {
    return type == vdbtool::kInt || type == vdbtool::kUInt || type == vdbtool::kFloat;
}

// A text column that fills a caller buffer of `bytes` bytes: width plus terminator.
bool CheckTextColumn(const Database& game, u32 table, u32 col, u32 bytes, std::string* pErr) {
    // A missing table or column passes here; where one is required, the caller has to test for it
    // separately.
    const Table* t = FindTable(game, table);
    if (!t) return true;
    const int i = ColumnIndex(*t, col);
    if (i < 0) return true;
    const Column& c = t->columns[i];
    // `bits` is the string's width in bits. For a 100-byte buffer, 792 bits are 99 characters and
    // a terminator, which just fits; 800 bits would need 101 bytes.
    if (c.type != vdbtool::kString || c.bits / 8 + 1 > bytes) {
        return Fail(pErr, "table " + CodeText(table) + ": rule 3: column " + CodeText(col) +
                              " must be a string of at most " + std::to_string(bytes - 1) +
                              " bytes (the game reads it into a " + std::to_string(bytes) + "-byte buffer)");
    }
    return true;
}

// The field a race draws from: enough cars no player holds ('DILP' -1 or -2;
// the game marks the ones it draws -1), not pace cars, for 12 AI racers;
// exactly one pace car; and each car's skin ('NTSC') among its skins in
// 'KSRC'.
bool CheckField(const Database& game, std::string* pErr) {
    const Table* pmrc = FindTable(game, Code("PMRC"));
    const Table* srac = FindTable(game, Code("SRAC"));
    const Table* ksrc = FindTable(game, Code("KSRC"));
    if (!pmrc || !srac || !ksrc) return Fail(pErr, "table 'PMRC': rule 6: needs 'PMRC', 'SRAC' and 'KSRC'");
    const std::vector<s32> carIds = SignedNumbers(*pmrc, Code("DIRC"));
    const std::vector<s32> players = SignedNumbers(*pmrc, Code("DILP"));
    const std::vector<s32> skins = SignedNumbers(*pmrc, Code("NTSC"));
    const std::vector<s32> typeCars = SignedNumbers(*srac, Code("DIRC"));
    const std::vector<s32> types = SignedNumbers(*srac, Code("PYTC"));
    const std::vector<s32> skinCars = SignedNumbers(*ksrc, Code("DIRC"));
    const std::vector<s32> skinIds = SignedNumbers(*ksrc, Code("NXTC"));
    // Since a missing column comes back as an empty list, unequal sizes show that one is absent.
    // If all of a table's lists are empty the sizes agree, and the counts at the end refuse the
    // field instead.
    if (players.size() != carIds.size() || skins.size() != carIds.size() || types.size() != typeCars.size() ||
        skinIds.size() != skinCars.size())
        return Fail(pErr, "table 'PMRC': rule 6: needs 'DIRC', 'DILP', 'NTSC'; 'SRAC' 'DIRC', 'PYTC'; "
                          "'KSRC' 'DIRC', 'NXTC'");
    s32 ai = 0, pace = 0;
    for (size_t r = 0; r < carIds.size(); ++r) {
        // A car without a 'SRAC' row keeps type -1 and counts as an ordinary car. If a car has
        // several rows, the last one decides.
        s32 type = -1;
        for (size_t c = 0; c < typeCars.size(); ++c)
            if (typeCars[c] == carIds[r]) type = types[c];
        // Tested first, so the pace car is never counted as free for the AI, whatever its 'DILP'
        // says.
        if (type == 4)
            ++pace;
        else if (players[r] == -1 || players[r] == -2)
            ++ai;
        // Car and skin must match in the same 'KSRC' row; a skin number that belongs to another
        // car does not count.
        bool skinFound = false;
        for (size_t k = 0; k < skinCars.size(); ++k)
            if (skinCars[k] == carIds[r] && skinIds[k] == skins[r]) skinFound = true;
        if (!skinFound)
            return Fail(pErr, "table 'PMRC': rule 6: car " + std::to_string(carIds[r]) + " has no skin " +
                                  std::to_string(skins[r]) + " in 'KSRC'");
    }
    // Thirteen unheld cars, one of them of type 4, give ai 12 and pace 1, the smallest field that
    // passes.
    if (ai < 12)
        return Fail(pErr, "table 'PMRC': rule 6: " + std::to_string(ai) +
                              " cars free for the AI ('DILP' -1 or -2, type not 4); a full field needs 12");
    if (pace != 1)
        return Fail(pErr, "table 'PMRC': rule 6: " + std::to_string(pace) + " pace cars (type 4); needs one");
    return true;
}

// A four-character code given at run time.
u32 CodeOf(const std::string& c) {
    // The first character goes into the highest byte, so "SIAC" gives 0x53494143. A text of any
    // other length gives 0.
    return c.size() == 4
               ? (u32(u8(c[0])) << 24) | (u32(u8(c[1])) << 16) | (u32(u8(c[2])) << 8) | u32(u8(c[3]))
               : 0;
}

// A numeric column's values per live row as floats (float columns by their
// bits, integer columns sign-extended).
std::vector<f32> FloatNumbers(const Table& t, u32 col) {
    std::vector<f32> out;
    const int i = ColumnIndex(t, col);
    if (i < 0) return out;
    // Integer columns go through SignedNumbers first, so a stored 0xFF in an 8-bit column arrives
    // as -1.0 and not 255.0.
    if (t.columns[i].type != vdbtool::kFloat) {
        for (s32 v : SignedNumbers(t, col))
            out.push_back(f32(v));
        return out;
    }
    for (u32 bits : Numbers(t, col)) {
        f32 f;
        // The copy reads the word as a float without breaking the aliasing rules: 0x3F800000
        // becomes 1.0.
        std::memcpy(&f, &bits, sizeof(f));
        out.push_back(f);
    }
    return out;
}

// What the AI drivers read: each car's ability bytes ('SRAC') are 0-100;
// each difficulty row of 'SDIA' keeps every ability's minimum at most its
// maximum; the AI settings' keys in force ('SIAC') and per skill level
// ('SIAD', copied into 'SIAC') name rows of the multipliers 'MESA'.
bool CheckAIData(const Database& game, std::string* pErr) {
    // Each table is checked only if it is there, and a missing ability column gives an empty list
    // that passes. Only values that exist are judged.
    if (const Table* srac = FindTable(game, Code("SRAC"))) {
        const std::vector<s32> carIds = SignedNumbers(*srac, Code("DIRC"));
        for (const char* ability : {"DPSD", "RAVD", "LTCD", "RUDD", "RGAD", "FEDD", "QCPD"}) {
            const std::vector<s32> v = SignedNumbers(*srac, CodeOf(ability));
            for (size_t r = 0; r < v.size(); ++r)
                if (v[r] < 0 || v[r] > 100)
                    return Fail(pErr, "table 'SRAC': rule 7: car " +
                                          (r < carIds.size() ? std::to_string(carIds[r]) : std::string("?")) +
                                          " ability '" + ability + "' is " + std::to_string(v[r]) +
                                          ", outside 0-100");
        }
    }
    if (const Table* sdia = FindTable(game, Code("SDIA"))) {
        const std::vector<s32> levels = SignedNumbers(*sdia, Code("FIDS"));
        for (const char* ability : {"SDA", "CDA", "DDA", "ADA", "EDA", "QDA"}) {
            // The column codes are built from a prefix and the ability: "SDA" gives the minimum
            // 'NSDA' and the maximum 'XSDA'.
            const std::string lo = std::string("N") + ability, hi = std::string("X") + ability;
            const std::vector<f32> mins = FloatNumbers(*sdia, CodeOf(lo));
            const std::vector<f32> maxs = FloatNumbers(*sdia, CodeOf(hi));
            // Written as "not at most" so that a NaN on either side fails too; a plain "greater
            // than" would let it through. Equal limits pass.
            for (size_t r = 0; r < mins.size() && r < maxs.size(); ++r)
                if (!(mins[r] <= maxs[r]))
                    return Fail(pErr, "table 'SDIA': rule 7: difficulty " +
                                          (r < levels.size() ? std::to_string(levels[r]) : std::string("?")) +
                                          ": minimum '" + lo + "' above maximum '" + hi + "'");
        }
    }
    const Table* mesa = FindTable(game, Code("MESA"));
    // Without a 'MESA' table the key list is empty, so any live row in 'SIAC' or 'SIAD' with one
    // of the key columns fails below.
    const std::vector<s32> keys = mesa ? SignedNumbers(*mesa, Code("MSIA")) : std::vector<s32>();
    for (const char* settings : {"SIAC", "SIAD"}) {
        const Table* t = FindTable(game, CodeOf(settings));
        if (!t) continue;
        for (const char* col : {"IAGA", "IAED", "IASP"})
            for (s32 key : SignedNumbers(*t, CodeOf(col)))
                if (std::find(keys.begin(), keys.end(), key) == keys.end())
                    return Fail(pErr, std::string("table '") + settings + "': rule 7: key " +
                                          std::to_string(key) + " in '" + col + "' has no row in 'MESA'");
    }
    return true;
}

// Qualifying times: at every difficulty the slowest AI time ('MITP' + offset
// + 'DRPS' x multiplier) lies above the fastest ('MITP' + offset), so the
// field spreads out instead of sharing one time.
bool CheckQualifyingTimes(const Database& game, std::string* pErr) {
    const Table* t = FindTable(game, Code("GSQD"));
    if (!t) return true;
    const int spread = ColumnIndex(*t, Code("DRPS"));
    const u32 mult[3] = {Code("LUMR"), Code("LUMV"), Code("LUML")};
    const char* names[3] = {"'LUMR'", "'LUMV'", "'LUML'"};
    for (int d = 0; d < 3; ++d) {
        const int m = ColumnIndex(*t, mult[d]);
        // Tested before the rows, so a table that exists needs 'DRPS' and all three multipliers
        // even when it has no rows.
        if (spread < 0 || m < 0)
            return Fail(pErr, std::string("table 'GSQD': rule 10: needs 'DRPS' and ") + names[d]);
        // Counts live rows for the message, so it can differ from the slot number when slots are
        // skipped.
        s32 row = 0;
        for (const Slot* slot : LiveRows(*t)) {
            f32 a = 0.0f, b = 0.0f;
            // A row too short for the column reads as 0, which makes the product 0 and fails the
            // test below.
            const u32 ab = size_t(spread) < slot->values.size() ? slot->values[spread].num : 0;
            const u32 bb = size_t(m) < slot->values.size() ? slot->values[m].num : 0;
            std::memcpy(&a, &ab, 4);
            std::memcpy(&b, &bb, 4);
            // Adding an offset to both times does not change their order, so the product alone
            // decides. 2.0 x 0.5 passes; 0 fails, and so does NaN, because of the negated
            // comparison.
            if (!(a * b > 0.0f))
                return Fail(pErr, "table 'GSQD': rule 10: row " + std::to_string(row) +
                                      ": the worst time at " + names[d] +
                                      " is not above the best ('DRPS' x multiplier must be positive)");
            ++row;
        }
    }
    return true;
}

// The season standings ('SSRD' and its season copy 'ESRD'): within a series
// and year no driver stands twice and no rank is held twice, and each
// driver races a car of that series (qualifying joins the car's series, so
// any other standing is never read and its driver never qualifies).
bool CheckStandings(const Database& game, std::string* pErr) {
    // Both maps keep the last row for a repeated key, so a driver listed with two cars is judged
    // by the later one.
    std::map<s32, s32> carOfDriver, seriesOfCar;
    if (const Table* pmrc = FindTable(game, Code("PMRC"))) {
        const std::vector<s32> d = SignedNumbers(*pmrc, Code("DIRD")), c = SignedNumbers(*pmrc, Code("DIRC"));
        for (size_t r = 0; r < d.size() && r < c.size(); ++r)
            carOfDriver[d[r]] = c[r];
    }
    if (const Table* srac = FindTable(game, Code("SRAC"))) {
        const std::vector<s32> c = SignedNumbers(*srac, Code("DIRC")), s = SignedNumbers(*srac, Code("SRES"));
        for (size_t r = 0; r < c.size() && r < s.size(); ++r)
            seriesOfCar[c[r]] = s[r];
    }
    for (const char* name : {"SSRD", "ESRD"}) {
        const Table* t = FindTable(game, CodeOf(name));
        if (!t) continue;
        const std::string where = std::string("table '") + name + "': rule 11: ";
        const std::vector<s32> drivers = SignedNumbers(*t, Code("DIRD")),
                               ranks = SignedNumbers(*t, Code("KNRC")),
                               series = SignedNumbers(*t, Code("SRES")),
                               years = SignedNumbers(*t, Code("RAEY"));
        // The loop below reads all four lists with one index, so their sizes must agree; a missing
        // column shows up as an empty list.
        if (ranks.size() != drivers.size() || series.size() != drivers.size() ||
            years.size() != drivers.size())
            return Fail(pErr, where + "needs 'DIRD', 'KNRC', 'SRES' and 'RAEY'");
        for (size_t r = 0; r < drivers.size(); ++r) {
            const std::string row = "row " + std::to_string(r) + " (driver " + std::to_string(drivers[r]) +
                                    ", series " + std::to_string(series[r]) + ", year " +
                                    std::to_string(years[r]) + "): ";
            // Compares each row with the earlier ones, so every pair is looked at once and the
            // message names the later row of the two.
            for (size_t o = 0; o < r; ++o) {
                if (series[o] != series[r] || years[o] != years[r]) continue;
                if (drivers[o] == drivers[r]) return Fail(pErr, where + row + "the driver stands twice");
                // Rank 0 is exempt: any number of drivers in the same series and year may hold it.
                if (ranks[r] != 0 && ranks[o] == ranks[r])
                    return Fail(pErr, where + row + "rank " + std::to_string(ranks[r]) + " is held twice");
            }
            // Goes from driver to car to series. A driver without a car yields the end iterator of
            // the second map, so one test covers an unknown driver, an unknown car and a wrong
            // series. With driver 5 in car 12 and car 12 in series 1, a standing of driver 5 in
            // series 2 fails.
            const auto car = carOfDriver.find(drivers[r]);
            const auto carSeries =
                car == carOfDriver.end() ? seriesOfCar.end() : seriesOfCar.find(car->second);
            if (carSeries == seriesOfCar.end() || carSeries->second != series[r])
                return Fail(pErr, where + row + "the driver races no car of that series");
        }
    }
    return true;
}

// The season boost steps ('TMSQ', read as bytes): each step's season
// percent 'CPSQ' is 0-100 and appears once; its driver count 'DNSQ' fits a
// byte; its boost 'BMSQ' is at most 50, the rating a boost adds to.
bool CheckBoostSteps(const Database& game, std::string* pErr) {
    const Table* t = FindTable(game, Code("TMSQ"));
    if (!t) return true;
    const std::vector<s32> pct = SignedNumbers(*t, Code("CPSQ")), n = SignedNumbers(*t, Code("DNSQ")),
                           boost = SignedNumbers(*t, Code("BMSQ"));
    // As in the other checks, equal sizes prove the columns present and let one index serve all
    // three lists.
    if (n.size() != pct.size() || boost.size() != pct.size())
        return Fail(pErr, "table 'TMSQ': rule 12: needs 'CPSQ', 'DNSQ' and 'BMSQ'");
    for (size_t r = 0; r < pct.size(); ++r) {
        const std::string row = "table 'TMSQ': rule 12: row " + std::to_string(r) + ": ";
        if (pct[r] < 0 || pct[r] > 100)
            return Fail(pErr, row + "season percent 'CPSQ' " + std::to_string(pct[r]) + " outside 0-100");
        // Searches only the rows before r; a search that included row r would find the row itself.
        // Percentages 0, 25, 25 fail at row 2.
        if (std::find(pct.begin(), pct.begin() + long(r), pct[r]) != pct.begin() + long(r))
            return Fail(pErr, row + "season percent 'CPSQ' " + std::to_string(pct[r]) + " appears twice");
        if (n[r] < 0 || n[r] > 255)
            return Fail(pErr, row + "driver count 'DNSQ' " + std::to_string(n[r]) + " outside 0-255");
        if (boost[r] < 0 || boost[r] > 50)
            return Fail(pErr, row + "boost 'BMSQ' " + std::to_string(boost[r]) + " outside 0-50");
    }
    return true;
}

// Default tyre pressures ('TSCD'): one row per series and physical track,
// and one for every pair the qualifying times ('GSQD') cover, so the pit
// record of every race that qualifies finds its pressure.
bool CheckTyrePressures(const Database& game, std::string* pErr) {
    const Table* t = FindTable(game, Code("TSCD"));
    if (!t) return true;
    const std::vector<s32> series = SignedNumbers(*t, Code("SRES")), tracks = SignedNumbers(*t, Code("DHPT"));
    if (tracks.size() != series.size()) return Fail(pErr, "table 'TSCD': rule 13: needs 'SRES' and 'DHPT'");
    // Collects the pairs seen so far. It serves twice: to refuse a second pressure for the same
    // pair, and then to look up the pairs that qualify.
    std::vector<std::pair<s32, s32>> pairs;
    for (size_t r = 0; r < series.size(); ++r) {
        const std::pair<s32, s32> p(series[r], tracks[r]);
        if (std::find(pairs.begin(), pairs.end(), p) != pairs.end())
            return Fail(pErr, "table 'TSCD': rule 13: series " + std::to_string(p.first) + " track " +
                                  std::to_string(p.second) + " has two pressures");
        pairs.push_back(p);
    }
    // The test runs one way: a pair in 'GSQD' needs a pressure, but a pressure for a pair without
    // qualifying times is allowed. Without 'GSQD' just the duplicates are refused.
    if (const Table* q = FindTable(game, Code("GSQD"))) {
        const std::vector<s32> qs = SignedNumbers(*q, Code("SRES")), qt = SignedNumbers(*q, Code("DHPT"));
        for (size_t r = 0; r < qs.size() && r < qt.size(); ++r)
            if (std::find(pairs.begin(), pairs.end(), std::make_pair(qs[r], qt[r])) == pairs.end())
                return Fail(pErr, "table 'TSCD': rule 13: series " + std::to_string(qs[r]) + " track " +
                                      std::to_string(qt[r]) + " qualifies in 'GSQD' but has no pressure");
    }
    return true;
}

// Names a control table stores; each must be 1-4 characters (or 0-4 when allowEmpty).
bool CheckNames(const Table& t, u32 col, bool allowEmpty, std::string* pErr) {
    // Four characters is the limit because RefFromStoredName reads no further. A longer name would
    // be cut to its first four and could point at another table.
    for (const std::string& name : Texts(t, col)) {
        if (name.size() > 4 || (!allowEmpty && name.empty())) {
            return Fail(pErr, "table " + CodeText(t.ref) + ": rule 3: name \"" + name + "\" in column " +
                                  CodeText(col) + " must have " + (allowEmpty ? "0" : "1") +
                                  " to 4 characters");
        }
    }
    return true;
}

// Tables a reset or a profile empties and reloads from the shipped image.
bool CheckReloadable(const Database& game, u32 control, const std::string& name, std::string* pErr) {
    // The stored name has its characters in the opposite order to the code: "CNST" finds table
    // 'TSNC'. The message shows the code and the control table that led to it.
    const Table* t = FindTable(game, RefFromStoredName(name));
    const std::string where =
        "table " + CodeText(RefFromStoredName(name)) + " (named by " + CodeText(control) + ")";
    if (!t) return Fail(pErr, where + ": rule 1: not in \"torvik.db\"");
    if (t->flags & vdbtool::kFlagOnDemand) return Fail(pErr, where + ": rule 1: must not be on-demand");
    if (t->flags & (vdbtool::kFlagBlobPlain | vdbtool::kFlagBlobHuff))
        return Fail(pErr, where + ": rule 1: must not have a blob area");
    return true;
}

// Turns 0x54534E43 into 0x434E5354. A code holds the first character of the stored name in its
// lowest byte, so comparing reversed codes sorts columns alphabetically by stored name.
u32 ByteReversed(u32 v) {
    return (v >> 24) | ((v >> 8) & 0xFF00) | ((v << 8) & 0xFF0000) | (v << 24);
}

// The same bits order differently by type: 0xFFFFFFFF is below 0 as kInt but above everything as
// kUInt. Floats are compared by value, not by bits.
bool LessByType(u32 type, u32 a, u32 b) {
    if (type == vdbtool::kInt) return s32(a) < s32(b);
    if (type == vdbtool::kFloat) {
        f32 fa, fb;
        std::memcpy(&fa, &a, 4);
        std::memcpy(&fb, &b, 4);
        return fa < fb;
    }
    return a < b;
}

// "effect.dat": the loading screen's animated textures at 108 (the long bar
// of the loading screens) and 109 (the cold-boot wheel); the entries before
// them are placeholders for the race's effects.
bool EffectFile(Bytes* pFile, std::string* pErr) {
    constexpr u32 kLit = 0xFFFFFFFF, kDim = 0xFF603020;
    Bytes bar, wheel;
    // Eight frames of a 64 x 8 bar with a lit segment sweeping along it.
    const auto barPixel = [&](u32 f, u32 x, u32) { return x / 8 == f || x / 8 == (f + 1) % 8 ? kLit : kDim; };
    // Four frames of a 32 x 32 wheel: a ring with one lit quarter turning.
    const auto wheelPixel = [&](u32 f, u32 x, u32 y) -> u32 {
        // Offsets from the frame's middle. At x 16, y 6 they are 0 and -10, so r2 is 100, inside
        // the ring's 64 to 224, and the pixel belongs to quarter 0, lit in frame 0.
        const s32 dx = s32(x) - 16, dy = s32(y) - 16;
        const s32 r2 = dx * dx + dy * dy;
        if (r2 < 8 * 8 || r2 >= 15 * 15) return 0; // transparent outside the ring
        // Numbered clockwise from the upper right, as y grows downwards: upper right 0, lower
        // right 1, lower left 2, upper left 3. The frame number selects the lit one, so playing
        // the frames in order turns the wheel.
        const u32 quarter = dx >= 0 ? (dy < 0 ? 0u : 1u) : (dy >= 0 ? 2u : 3u);
        return quarter == f ? kLit : kDim;
    };
    // Both sheets come out 64 x 64: the bar as eight rows of one frame, the wheel as two rows of
    // two.
    if (!AnimTexSheet("loadbar", 8, 1, 64, 8, barPixel, &bar, pErr) ||
        !AnimTexSheet("coldboot", 2, 2, 32, 32, wheelPixel, &wheel, pErr))
        return false;
    std::vector<Bytes> render(110);
    if (!RenderEffectEntries(&render, pErr)) return false;
    std::vector<terf::Entry> entries(110);
    for (u32 i = 0; i < entries.size(); i++) {
        // The bar and wheel take 108 and 109 even if RenderEffectEntries put something there. An
        // entry still empty gets four zero bytes, so each index has data.
        const Bytes& data = i == 108 ? bar : i == 109 ? wheel : !render[i].empty() ? render[i] : Bytes(4, 0);
        if (!terf::MakeEntry("effect" + std::to_string(i), data, GCMP_NONE, &entries[i], pErr)) return false;
    }
    // Runs once entries 0-109 are filled and before Build, so its changes to the list are packed
    // with them.
    if (!AddEffectParticleEntries(&entries, pErr)) return false;
    return terf::Build(entries, terf::PackOptions{}, pFile, pErr);
}
} // namespace

// The first character goes into the lowest byte, the reverse of CodeOf: "AB" gives 0x4241.
// Characters after the fourth are ignored, and an empty name gives 0, which ConstantsLayout takes
// to mean no order column.
u32 RefFromStoredName(const std::string& name) {
    u32 ref = 0;
    for (size_t i = 0; i < name.size() && i < 4; ++i)
        ref |= u32(u8(name[i])) << (8 * i);
    return ref;
}

bool ReadData(const std::string& dataDir, Database* pGame, std::vector<Database>* pModes, std::string* pErr) {
    const std::filesystem::path root(dataDir);
    std::vector<std::filesystem::path> files;
    // The files in "db" are joined and parsed as one text, giving a single database, so a parse
    // error can name just the folder. Each file in "gmodedb" is parsed by itself into its own
    // database.
    if (!ListVdb(root / "db", &files, pErr)) return false;
    if (files.empty()) return Fail(pErr, (root / "db").string() + ": no .vdb files");
    std::string text;
    for (const auto& f : files) {
        std::string part;
        if (!ReadText(f, &part)) return Fail(pErr, f.string() + ": cannot read");
        text += part;
        // Keeps the last line of a file without a final newline from running into the first line
        // of the next.
        text += "\n";
    }
    std::string err;
    if (!vdbtool::ParseText(text, pGame, &err)) return Fail(pErr, (root / "db").string() + ": " + err);

    std::vector<std::filesystem::path> modes;
    // The folder must exist but may be empty; "gmodedb.dat" then gets no entries. Databases are
    // appended to pModes, which is not cleared first.
    if (!ListVdb(root / "gmodedb", &modes, pErr)) return false;
    for (const auto& f : modes) {
        std::string part;
        if (!ReadText(f, &part)) return Fail(pErr, f.string() + ": cannot read");
        Database db;
        if (!vdbtool::ParseText(part, &db, &err)) return Fail(pErr, f.string() + ": " + err);
        pModes->push_back(std::move(db));
    }
    return true;
}

// Lines up the numbers of all tables named by 'TSNC' in one flat list, with a parallel list
// telling which are floats. Tables go by stored name, then rows, then columns. Values are
// appended, so both lists should be empty at the call.
bool ConstantsLayout(const Database& game, std::vector<u32>* pValues, std::vector<bool>* pIsFloat,
                     std::string* pErr) {
    const Table* tsnc = FindTable(game, Code("TSNC"));
    if (!tsnc) return Fail(pErr, "table 'TSNC': rule 4: missing");
    const std::vector<std::string> names = Texts(*tsnc, Code("MANT"));
    const std::vector<std::string> orders = Texts(*tsnc, Code("BDRO"));
    if (names.size() > 199) return Fail(pErr, "table 'TSNC': rule 4: more than 199 rows");
    // Row numbers are sorted instead of the names, because each name's order column is looked up
    // in `orders` by its original row.
    std::vector<size_t> byName(names.size());
    for (size_t i = 0; i < byName.size(); ++i)
        byName[i] = i;
    std::stable_sort(byName.begin(), byName.end(), [&](size_t a, size_t b) { return names[a] < names[b]; });

    for (size_t k : byName) {
        const u32 ref = RefFromStoredName(names[k]);
        const Table* t = FindTable(game, ref);
        if (!t)
            return Fail(pErr, "table " + CodeText(ref) + " (named by 'TSNC'): rule 4: not in \"torvik.db\"");
        // An empty 'BDRO' gives 0 and leaves the rows in slot order. A name that is given must be
        // a column of that table.
        const u32 orderRef = k < orders.size() ? RefFromStoredName(orders[k]) : 0;
        const int orderIdx = orderRef ? ColumnIndex(*t, orderRef) : -1;
        if (orderRef && orderIdx < 0)
            return Fail(pErr, "table " + CodeText(ref) + ": rule 4: order column " + CodeText(orderRef) +
                                  " missing");
        std::vector<size_t> cols;
        // The order column sorts the rows but does not itself become a constant.
        for (size_t c = 0; c < t->columns.size(); ++c)
            if (int(c) != orderIdx && IsNumericType(t->columns[c].type)) cols.push_back(c);
        // Sorted by name so that a value's position does not depend on the order in which the
        // columns were declared.
        std::stable_sort(cols.begin(), cols.end(), [&](size_t a, size_t b) {
            return ByteReversed(t->columns[a].ref) < ByteReversed(t->columns[b].ref);
        });
        std::vector<const Slot*> rows = LiveRows(*t);
        if (orderIdx >= 0) {
            const u32 type = t->columns[orderIdx].type;
            if (!IsNumericType(type))
                return Fail(pErr, "table " + CodeText(ref) + ": rule 4: order column not numeric");
            // A stable sort, so rows with equal order values keep their slot order and the layout
            // stays the same from build to build.
            std::stable_sort(rows.begin(), rows.end(), [&](const Slot* a, const Slot* b) {
                return LessByType(type, a->values[orderIdx].num, b->values[orderIdx].num);
            });
        }
        // Row by row: two rows with columns a and b give a0, b0, a1, b1. A value's index depends
        // on everything before it, so adding a row or column to an early table moves all the later
        // values.
        for (const Slot* s : rows) {
            for (size_t c : cols) {
                pValues->push_back(s->values[c].num);
                pIsFloat->push_back(t->columns[c].type == vdbtool::kFloat);
            }
        }
    }
    if (pValues->size() > 176)
        return Fail(pErr, "table 'TSNC': rule 4: its tables give " + std::to_string(pValues->size()) +
                              " numeric values, more than 176");
    // At least 31 values are needed for index 30 to exist. The float test catches edits that shift
    // an integer into that place, though not a shift that puts another float there.
    if (pValues->size() <= 30 || !(*pIsFloat)[30])
        return Fail(pErr,
                    "table 'TSNC': rule 4: value 30 (the practice tyre-wear threshold) must be a float");
    return true;
}

bool CheckRules(const Database& game, std::string* pErr) {
    // This loop proves all four control tables present, which is why the code further down uses
    // what FindTable returns for them without a null test.
    for (u32 control : kControlTables) {
        const Table* t = FindTable(game, control);
        if (!t) return Fail(pErr, "table " + CodeText(control) + ": rule 1: control table missing");
        if (!CheckTextColumn(game, control, Code("MANT"), 8, pErr)) return false;
        // Needed because CheckTextColumn accepts a table that lacks the column.
        if (ColumnIndex(*t, Code("MANT")) < 0)
            return Fail(pErr, "table " + CodeText(control) + ": rule 3: no 'MANT' column");
        if (!CheckNames(*t, Code("MANT"), false, pErr)) return false;
    }
    if (!CheckTextColumn(game, Code("TSNC"), Code("BDRO"), 8, pErr)) return false;
    // Here an empty name is allowed, since a table in 'TSNC' may have no order column.
    if (!CheckNames(*FindTable(game, Code("TSNC")), Code("BDRO"), true, pErr)) return false;

    // Rule 1: what the resets and the profile reload must exist as plain tables.
    const Table* bats = FindTable(game, Code("BATS"));
    for (const std::string& name : Texts(*bats, Code("MANT")))
        if (!CheckReloadable(game, Code("BATS"), name, pErr)) return false;
    for (const std::string& name : Texts(*FindTable(game, Code("TRDC")), Code("MANT")))
        if (!CheckReloadable(game, Code("TRDC"), name, pErr)) return false;
    const Table* srdc = FindTable(game, Code("SRDC"));
    const std::vector<std::string> srdcNames = Texts(*srdc, Code("MANT"));
    // Only rows whose action is 1 are tested for reloading; names with another action pass
    // unchecked. Without a 'TLED' column the list is empty and no row is tested.
    const std::vector<u32> actions = Numbers(*srdc, Code("TLED"));
    for (size_t i = 0; i < srdcNames.size(); ++i)
        if (i < actions.size() && actions[i] == 1 && !CheckReloadable(game, Code("SRDC"), srdcNames[i], pErr))
            return false;

    // Rule 2: a profile never carries the tables that drive the resets.
    for (const std::string& name : Texts(*bats, Code("MANT"))) {
        // The stored name is turned into a code first, since kControlTables holds codes and not
        // names.
        const u32 ref = RefFromStoredName(name);
        for (u32 control : kControlTables)
            if (ref == control)
                return Fail(pErr, "table " + CodeText(ref) + ": rule 2: a control table is in 'BATS'");
    }

    // Rule 3: texts copied into fixed buffers fit them.
    struct TextBuffer {
        // `bytes` counts the terminator, so 15 allows 14 characters.
        u32 table, col, bytes;
    };
    const TextBuffer buffers[] = {
        {Code("VEHC"), Code("MNVE"), 100},
        {Code("RVRD"), Code("MANF"), 15},
        {Code("RVRD"), Code("MANL"), 15},
        // The car record's buffers.
        {Code("SRAC"), Code("DMNC"), 5},
        {Code("KSRC"), Code("MANC"), 40},
        {Code("RVRD"), Code("TPPD"), 128},
        {Code("RVRD"), Code("ETBD"), 128},
        {Code("RVRD"), Code("TPGD"), 128},
    };
    for (const TextBuffer& b : buffers)
        if (!CheckTextColumn(game, b.table, b.col, b.bytes, pErr)) return false;
    // Goes by column and not by table: whichever table has 'LAVE' must keep its 'SIDE', if it has
    // one, within 50 characters.
    for (const Table& t : game.tables)
        if (ColumnIndex(t, Code("LAVE")) >= 0 && !CheckTextColumn(game, t.ref, Code("SIDE"), 51, pErr))
            return false;

    // Rule 4: the constants buffer.
    std::vector<u32> values;
    // The layout itself is dropped here; the call is made for the checks that ConstantsLayout does
    // on the way.
    std::vector<bool> isFloat;
    if (!ConstantsLayout(game, &values, &isFloat, pErr)) return false;

    // Rule 5: tables the game fills have room.
    const Table* rert = FindTable(game, Code("RERT"));
    // Capacity is tested, not the rows present, because the game adds these rows itself. The table
    // is required, and so are the three race tables below.
    if (!rert || rert->capacity < 62)
        return Fail(pErr, "table 'RERT': rule 5: needs room for all 62 trophies");
    // A race's results: a row per racer, the race's totals and its winner.
    const struct {
        u32 table;
        u32 rows;
        const char* why;
    } raceRows[] = {{Code("SRRD"), 12, "table 'SRRD': rule 5: needs room for a race's 12 drivers"},
                    {Code("TTSR"), 1, "table 'TTSR': rule 5: needs room for a race's totals"},
                    {Code("NIWR"), 1, "table 'NIWR': rule 5: needs room for a race's winner"}};
    for (const auto& r : raceRows) {
        const Table* t = FindTable(game, r.table);
        if (!t || t->capacity < r.rows) return Fail(pErr, r.why);
    }
    if (!CheckAIData(game, pErr)) return false;
    if (!CheckEffectRules(game, pErr)) return false;
    // Each check runs only if the one before it passed, so the message in pErr belongs to the
    // first broken rule.
    return CheckField(game, pErr) && CheckQualifyingTimes(game, pErr) && CheckStandings(game, pErr) &&
           CheckBoostSteps(game, pErr) && CheckTyrePressures(game, pErr);
}

// The save banner's images: a 64-byte header of our own ("TIMG", width,
// height, texel format 5, data offset, data size; big-endian), then texels in
// the host banner's format: RGB5A3, 4 x 4 tiles, big-endian.
Bytes BannerImage(u32 width, u32 height, u32 seed) {
    // Width and height must be multiples of 4, since whole tiles are written and a partial one
    // would run past `out`. A 192 x 64 banner has 24576 bytes of texels and 24640 in all.
    const u32 size = width * height * 2;
    Bytes out(64 + size, 0);
    auto put32 = [&](u32 at, u32 v) {
        // Writes the highest byte first, so put32(12, 64) stores 0, 0, 0, 64.
        for (int i = 0; i < 4; ++i)
            out[at + i] = u8(v >> (24 - 8 * i));
    };
    std::memcpy(out.data(), "TIMG", 4);
    out[4] = u8(width >> 8);
    out[5] = u8(width);
    out[6] = u8(height >> 8);
    out[7] = u8(height);
    put32(8, 5);
    put32(12, 64);
    put32(16, size);
    u32 at = 64;
    // Texels are stored tile by tile, 16 to a tile, and not row by row. Pixel (4, 0) starts the
    // second tile, so it is texel 16 and lies at byte 64 + 32 = 96.
    for (u32 ty = 0; ty < height; ty += 4) {
        for (u32 tx = 0; tx < width; tx += 4) {
            for (u32 y = ty; y < ty + 4; ++y) {
                for (u32 x = tx; x < tx + 4; ++x) {
                    // Opaque RGB555: a diagonal ramp with a stripe.
                    const u32 r = (x * 31) / (width - 1), g = (y * 31) / (height - 1);
                    // Blue alternates every 8 steps of x + y: with seed 0, sums 0-7 give 8 and
                    // sums 8-15 give 31. The seed shifts the stripes along.
                    const u32 b = ((x + y + seed) / 8) % 2 ? 31 : 8;
                    // The top bit marks the texel as opaque with five bits per channel. Pixel (0,
                    // 0) with seed 0 has no red or green and blue 8, giving 0x8008.
                    const u16 texel = u16(0x8000 | (r << 10) | (g << 5) | b);
                    out[at++] = u8(texel >> 8);
                    out[at++] = u8(texel);
                }
            }
        }
    }
    return out;
}

bool MakeDisc(const Database& game, const std::vector<Database>& modes, Disc* pDisc, std::string* pErr) {
    // The rules come before any packing, so a database that breaks one leaves pDisc untouched.
    if (!CheckRules(game, pErr)) return false;
    Bytes image;
    std::string err;
    if (!vdbtool::BuildImage(game, &image, &err)) return Fail(pErr, "torvik.db: " + err);
    pDisc->files.push_back({"torvik.db", image});

    std::vector<terf::Entry> entries;
    // A mode's entry number is its place in `modes`, the order in which ReadData read the files.
    for (size_t i = 0; i < modes.size(); ++i) {
        Bytes modeImage;
        if (!vdbtool::BuildImage(modes[i], &modeImage, &err))
            return Fail(pErr, "gmodedb.dat entry " + std::to_string(i) + ": " + err);
        terf::Entry e;
        if (!terf::MakeEntry("gmodedb" + std::to_string(i), modeImage, GCMP_NONE, &e, &err))
            return Fail(pErr, "gmodedb.dat: " + err);
        entries.push_back(std::move(e));
    }
    Bytes file;
    if (!terf::Build(entries, terf::PackOptions{}, &file, &err)) return Fail(pErr, "gmodedb.dat: " + err);
    pDisc->files.push_back({"gmodedb.dat", file});

    for (const char* name : kNamedResourceFiles) {
        Bytes file;
        // "effect.dat" needs real contents for the loading screens; for the other names an archive
        // with an empty entry list is built.
        const bool ok = std::strcmp(name, "effect.dat") == 0
                            ? EffectFile(&file, &err)
                            : terf::Build({}, terf::PackOptions{}, &file, &err);
        if (!ok) return Fail(pErr, std::string(name) + ": " + err);
        pDisc->files.push_back({name, file});
    }

    // The save banner (192 x 64) and its icon (48 x 48), and the icon
    // resource file the memory-card module keeps open.
    const Bytes banner = BannerImage(192, 64, 0), icon = BannerImage(48, 48, 4);
    pDisc->files.push_back({"banner.tpl", banner});
    pDisc->files.push_back({"icon.tpl", icon});
    terf::Entry iconEntry;
    Bytes icons;
    // The archive entry holds the bare texels: the 64 header bytes are skipped, which leaves 48 x
    // 48 x 2 = 4608 bytes.
    if (!terf::MakeEntry("icon0", Bytes(icon.begin() + 64, icon.end()), GCMP_NONE, &iconEntry, &err) ||
        !terf::Build({iconEntry}, terf::PackOptions{}, &icons, &err))
        return Fail(pErr, "icons.dat: " + err);
    pDisc->files.push_back({"icons.dat", icons});
    return true;
}

bool ReadTracks(const std::string& dataDir, std::vector<Bytes>* pEntries, std::string* pErr,
                std::vector<Bytes>* pCollision, std::vector<std::vector<mktrack::Triangle>>* pSoups,
                std::vector<Bytes>* pRender) {
    const std::filesystem::path path = std::filesystem::path(dataDir) / "tracks" / "tracks.txt";
    std::string text;
    if (!ReadText(path, &text)) return Fail(pErr, path.string() + ": cannot read");
    std::istringstream in(text);
    std::string line;
    // The three optional lists may be null; those given stay parallel to pEntries, one item per
    // track at its physical id. After a failure they hold the tracks before the bad line.
    pEntries->clear();
    if (pCollision) pCollision->clear();
    if (pSoups) pSoups->clear();
    if (pRender) pRender->clear();
    // Counts every line, comments and blanks included, so the number in a message matches the line
    // in an editor.
    for (int n = 1; std::getline(in, line); ++n) {
        if (line.empty() || line[0] == '#') continue;
        const std::string where = path.string() + ":" + std::to_string(n) + ": ";
        // Words, with double quotes grouping one.
        std::vector<std::string> words;
        std::string w;
        bool quoted = false, any = false;
        for (char c : line) {
            if (c == '"') {
                quoted = !quoted;
                any = true;
            } else if (c == ' ' && !quoted) {
                if (any) words.push_back(w);
                w.clear();
                any = false;
            } else {
                w += c;
                any = true;
            }
        }
        if (any) words.push_back(w);
        if (quoted) return Fail(pErr, where + "unclosed quote");
        if (words.empty()) continue;
        // The written id must be the next free index, so ids run from 0 without gaps and a
        // misplaced line is noticed. The texts are compared, so "01" is refused for 1.
        if (words[0] != std::to_string(pEntries->size()))
            return Fail(pErr, where + "expected physical id " + std::to_string(pEntries->size()));
        mktrack::Options o;
        std::string dir, why;
        mktrack::Track t;
        if (!mktrack::ParseOptions(std::vector<std::string>(words.begin() + 1, words.end()), &o, &dir,
                                   &why) ||
            !mktrack::Build(o, &t, &why))
            return Fail(pErr, where + why);
        // Must stay before the moves below, because BuildRender reads the finished track `t`.
        // Without pRender the model is not built, so its errors are not seen either.
        if (pRender) {
            mkmodel::Model m;
            Bytes bytes;
            if (!mktrack::BuildRender(o, t, &m, &why) || !mkmodel::Build(m, &bytes, &why))
                return Fail(pErr, where + "render model: " + why);
            pRender->push_back(std::move(bytes));
        }
        pEntries->push_back(std::move(t.entry));
        if (pCollision) pCollision->push_back(std::move(t.collision));
        if (pSoups) pSoups->push_back(std::move(t.soup));
    }
    return true;
}

// Compares each 'KCRT' row with the built track it points at, so that the table and the geometry
// cannot drift apart.
bool CheckTrackRules(const Database& game, const std::vector<Bytes>& tracks, std::string* pErr) {
    const Table* kcrt = FindTable(game, Code("KCRT"));
    if (!kcrt) return Fail(pErr, "table 'KCRT': track rule: table missing");
    for (const std::string& name : Texts(*kcrt, Code("OMGT")))
        if (name.size() > 31)
            return Fail(pErr, "table 'KCRT': track rule: 'OMGT' \"" + name +
                                  "\" is longer than 31 characters (the game keeps 32 bytes)");
    const int cDipt = ColumnIndex(*kcrt, Code("DIPT")), cDhpt = ColumnIndex(*kcrt, Code("DHPT"));
    const int cKlct = ColumnIndex(*kcrt, Code("KLCT")), cNelt = ColumnIndex(*kcrt, Code("NELT"));
    const int cDirt = ColumnIndex(*kcrt, Code("DIRT"));
    if (cDipt < 0 || cDhpt < 0 || cKlct < 0 || cNelt < 0 || cDirt < 0)
        return Fail(pErr, "table 'KCRT': track rule: needs 'DIRT', 'DIPT', 'DHPT', 'KLCT' and 'NELT'");
    for (const Slot* row : LiveRows(*kcrt)) {
        const std::string track = "table 'KCRT' track " + std::to_string(s32(row->values[cDirt].num)) + ": ";
        const s32 dipt = s32(row->values[cDipt].num), dhpt = s32(row->values[cDhpt].num);
        // A row holds the physical id in two columns. They must agree, so the rest of the check
        // can use 'DIPT' alone.
        if (dipt != dhpt) return Fail(pErr, track + "'DIPT' and 'DHPT' differ");
        if (dipt < 0 || size_t(dipt) >= tracks.size())
            return Fail(pErr, track + "no tk_phys.dat entry " + std::to_string(dipt));
        mktrack::Decoded d;
        std::string why;
        if (!mktrack::Decode(tracks[dipt], false, &d, &why))
            return Fail(pErr, track + "tk_phys.dat entry refused: " + why);
        // Has to come before the next test, which reads grid slot 0.
        if (d.hdr->NumIntroPos < 12 || d.hdr->NumPaceIntroPos < 1)
            return Fail(pErr, track + "needs 12 grid slots and a pace slot");
        // A car just behind the line is near the end of the lap, so its lap position must lie in
        // the second half; a point just past the line would give a small value. The negated form
        // refuses NaN as well.
        if (!(mktrack::LapPositionOfPoint(d.hdr, d.hdr->pCarIntroPos[0].Pos) > 0.5f))
            return Fail(pErr, track + "grid slot 0 is not behind the line");
        const ptrack_AI_table_t* ref = d.hdr->hAICurveArray[0];
        // A negative signed area means the line runs clockwise, which must agree with a non-zero
        // 'KLCT'.
        const bool clockwise = mktrack::SignedArea(ref) < 0;
        if (clockwise != (row->values[cKlct].num != 0))
            return Fail(pErr, track + "the reference line does not turn the way 'KLCT' says");
        f32 miles;
        const u32 bits = row->values[cNelt].num;
        std::memcpy(&miles, &bits, 4);
        // The running total at the last segment is the length of the whole line, in feet. 2.5
        // miles make 13200 feet, and the tolerance of a thousandth then allows about 13 feet
        // either way. The line needs at least one segment for the index to be valid.
        const f64 length = f64(ref->pSegTotalLens[ref->NumSegs - 1]);
        if (!(std::fabs(length - f64(miles) * 5280.0) <= 0.001 * length))
            return Fail(pErr, track + "'NELT' is not the reference line's length");
    }
    return true;
}

bool MakeDisc(const Database& game, const std::vector<Database>& modes, const std::vector<Bytes>& tracks,
              Disc* pDisc, std::string* pErr, const std::vector<Bytes>* pCollision) {
    // Both sets of rules are tested before the first file is added: the track rules here, the
    // others at the start of the shorter MakeDisc.
    if (!CheckTrackRules(game, tracks, pErr)) return false;
    if (!MakeDisc(game, modes, pDisc, pErr)) return false;
    std::vector<terf::Entry> entries;
    std::string err;
    for (size_t i = 0; i < tracks.size(); ++i) {
        terf::Entry e;
        if (!terf::MakeEntry("track" + std::to_string(i), tracks[i], GCMP_NONE, &e, &err))
            return Fail(pErr, "tk_phys.dat: " + err);
        entries.push_back(std::move(e));
    }
    Bytes file;
    if (!terf::Build(entries, terf::PackOptions{}, &file, &err)) return Fail(pErr, "tk_phys.dat: " + err);
    pDisc->files.push_back({"tk_phys.dat", file});
    // Without collision data the disc keeps the empty "tk_collision.dat" that the shorter MakeDisc
    // added.
    if (!pCollision) return true;
    // Each track's collision archive at its physical id, in place of the
    // empty file.
    if (pCollision->size() != tracks.size())
        return Fail(pErr, "tk_collision.dat: " + std::to_string(pCollision->size()) + " archives for " +
                              std::to_string(tracks.size()) + " tracks");
    // The vector is reused and still holds the track entries, which would otherwise be packed into
    // the collision file too.
    entries.clear();
    for (size_t i = 0; i < pCollision->size(); ++i) {
        terf::Entry e;
        if (!terf::MakeEntry("track" + std::to_string(i), (*pCollision)[i], GCMP_NONE, &e, &err))
            return Fail(pErr, "tk_collision.dat: " + err);
        entries.push_back(std::move(e));
    }
    if (!terf::Build(entries, terf::PackOptions{}, &file, &err))
        return Fail(pErr, "tk_collision.dat: " + err);
    // Replaces the contents in place, so the list keeps a single file of that name and its
    // position.
    for (auto& f : pDisc->files)
        if (f.first == "tk_collision.dat") f.second = file;
    return true;
}

bool ReadCarArchive(const std::string& dataDir, Bytes* pCar, std::string* pErr) {
    const std::filesystem::path path = std::filesystem::path(dataDir) / "physics" / "car.txt";
    std::string text, err;
    if (!ReadText(path, &text)) return Fail(pErr, path.string() + ": cannot read");
    // Cleared only once the text has been read: an unreadable file leaves pCar as it was, while a
    // text that does not build does not.
    pCar->clear();
    if (!qkarchive::BuildArchive(text, *pCar, err, 0, path.parent_path().string()))
        return Fail(pErr, path.string() + ": " + err);
    return true;
}

namespace {

// Entry i is named by the prefix and its number, and keeps index i in the archive. An empty list
// still makes a file.
bool PackEntries(const std::string& name, const std::string& prefix, const std::vector<Bytes>& entries,
                 Disc* pDisc, std::string* pErr) {
    std::vector<terf::Entry> list;
    std::string err;
    for (size_t i = 0; i < entries.size(); i++) {
        terf::Entry e;
        if (!terf::MakeEntry(prefix + std::to_string(i), entries[i], GCMP_NONE, &e, &err))
            return Fail(pErr, name + ": " + err);
        list.push_back(std::move(e));
    }
    Bytes file;
    if (!terf::Build(list, terf::PackOptions{}, &file, &err)) return Fail(pErr, name + ": " + err);
    // A file of this name already on the disc is replaced, so packing real contents over one of
    // the empty archives, or packing twice, does not add a second file. The archive is complete by
    // now, so a failed build leaves the old contents.
    for (auto& [n, bytes] : pDisc->files)
        if (n == name) {
            bytes = std::move(file);
            return true;
        }
    pDisc->files.push_back({name, std::move(file)});
    return true;
}

} // namespace

// Entries are named "r0", "r1" and so on, whatever the file is called.
bool PackResources(const std::string& name, const std::vector<Bytes>& entries, Disc* pDisc,
                   std::string* pErr) {
    return PackEntries(name, "r", entries, pDisc, pErr);
}

// Here the file's name is the prefix, so the first entry of "driver_ads.dat" is "driver_ads.dat0".
bool PackNamedResources(const std::string& name, const std::vector<Bytes>& entries, Disc* pDisc,
                        std::string* pErr) {
    return PackEntries(name, name, entries, pDisc, pErr);
}

bool AnimTexSheet(const char* name, u16 rows, u16 cols, u32 fw, u32 fh,
                  const std::function<u32(u32, u32, u32)>& pixel, Bytes* out, std::string* pErr) {
    const u32 w = fw * cols, h = fh * rows;
    std::vector<u32> pixels(w * h);
    // `pixel` gets the frame number and the position within that frame; frames run left to right,
    // then down. In a 2 x 2 sheet of 32 x 32 frames, sheet pixel (40, 5) is frame 1 at (8, 5).
    for (u32 y = 0; y < h; y++)
        for (u32 x = 0; x < w; x++)
            pixels[y * w + x] = pixel(u32((y / fh) * cols + x / fw), x % fw, y % fh);
    mktex::Raw1 raw;
    // The sheet's sides are stored in 16 bits, so frame size times rows or columns must stay below
    // 65536.
    raw.width = u16(w);
    raw.height = u16(h);
    raw.format = 5; // RGB5A3
    raw.frames.resize(1);
    if (!mktex::EncodeTexels(raw.format, pixels, w, h, 1, &raw.frames[0].texels, pErr)) return false;
    mktex::AnimTex a;
    a.name = name;
    a.rows = rows;
    a.cols = cols;
    // Every cell of the grid counts as a frame, so `pixel` must answer for all frame numbers from
    // 0 to rows x cols - 1.
    a.frames = u16(rows * cols);
    a.animated = true;
    a.image = mktex::BuildRaw1(raw);
    return mktex::BuildAnimTex(a, out, pErr);
}

bool WriteDisc(const Disc& disc, const std::string& outDir, std::string* pErr) {
    std::error_code ec;
    std::filesystem::create_directories(outDir, ec);
    // A folder that already exists is fine; a plain file of that name is refused.
    if (ec || !std::filesystem::is_directory(outDir)) return Fail(pErr, outDir + ": cannot make the folder");
    for (const auto& [name, bytes] : disc.files) {
        const std::filesystem::path path = std::filesystem::path(outDir) / name;
        // Each file is written under a temporary name in the same folder and then renamed, so a
        // failed write does not damage an existing file of the final name. Files finished before a
        // failure stay in the folder.
        const std::filesystem::path temp = path.string() + ".tmp";
        {
            // The inner block closes the stream before the rename, so its buffer is flushed first
            // and systems that refuse to rename an open file are satisfied.
            std::ofstream f(temp, std::ios::binary | std::ios::trunc);
            f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
            if (!f) return Fail(pErr, temp.string() + ": cannot write");
        }
        std::filesystem::rename(temp, path, ec);
        if (ec) return Fail(pErr, path.string() + ": " + ec.message());
    }
    return true;
}

} // namespace mkdisc
