// The create-a-car data of the disc: "carparts.dat" and "carresFE.dat" for
// what the database's custom cars use, after checking that every custom car
// can be drawn.
#include <map>

#include "mkcarparts.h"
#include "mkdisclib.h"
#include "terflib.h"

namespace mkdisc {

namespace {

// Unlike a null-tolerant helper, this writes through pErr directly, so AddCarParts needs a valid
// string.
bool Fail(std::string* pErr, const std::string& message) {
    *pErr = message;
    return false;
}

} // namespace

// Collects the schemes, sticker sets and logos that the 'RACC' rows use, then builds resources for
// just that sample. Both tables are optional: without 'RACC' the sample holds only logo 1.
bool AddCarParts(const vdbtool::Database& game, Disc* pDisc, std::string* pErr) {
    const vdbtool::Table* racc = FindTable(game, Code("RACC"));
    const vdbtool::Table* nips = FindTable(game, Code("NIPS"));
    mkcarparts::Sample sample;
    std::map<s32, s32> logoOf;
    if (nips) {
        const std::vector<s32> ids = SignedNumbers(*nips, Code("DIPS")),
                               logos = SignedNumbers(*nips, Code("GLPS"));
        // If a sponsor id is repeated, its last row gives the logo.
        for (size_t i = 0; i < ids.size() && i < logos.size(); ++i)
            logoOf[ids[i]] = logos[i];
    }
    // Keeps the values in the order they were first seen, without repeats.
    auto addOnce = [](std::vector<s32>* v, s32 x) {
        for (s32 y : *v)
            if (y == x) return;
        v->push_back(x);
    };
    if (racc) {
        const std::vector<s32> ids = SignedNumbers(*racc, Code("DIRC")),
                               numbers = SignedNumbers(*racc, Code("MUNC"));
        const std::vector<s32> schemes = SignedNumbers(*racc, Code("MHCS")),
                               series = SignedNumbers(*racc, Code("SRES")),
                               stickers = SignedNumbers(*racc, Code("CITS"));
        const std::vector<std::string> texts = Texts(*racc, Code("DMNC"));
        std::vector<std::vector<s32>> sponsors;
        for (u32 col : {Code("OPSP"), Code("OPSS"), Code("OPSA"), Code("OPST"), Code("OPSD")})
            sponsors.push_back(SignedNumbers(*racc, col));
        // The id column sets the row count. A shorter column falls back to a default: 0 for the
        // number, empty for the text and -1 for the rest.
        for (size_t r = 0; r < ids.size(); ++r) {
            const std::string car = "custom car " + std::to_string(ids[r]) + ": ";
            const s32 n = r < numbers.size() ? numbers[r] : 0;
            const std::string text = r < texts.size() ? texts[r] : "";
            // The text must be the plain decimal form: 7 needs "7", and "07" fails. A missing text
            // fails too, as it cannot equal "0".
            if (n < 0 || n > 999 || text != std::to_string(n))
                return Fail(pErr,
                            car + "number text \"" + text + "\" does not write number " + std::to_string(n));
            const s32 s = r < series.size() ? series[r] : -1;
            // The -1 of a missing value falls outside the range, so here, and for scheme and
            // stickers below, a missing column is an error.
            if (s < 0 || s > 3) return Fail(pErr, car + "series " + std::to_string(s) + " has no car parts");
            const s32 scheme = r < schemes.size() ? schemes[r] : -1;
            if (scheme < 0 || scheme >= 15)
                return Fail(pErr, car + "scheme " + std::to_string(scheme) + " has no resource");
            addOnce(&sample.schemes, scheme);
            const s32 set = r < stickers.size() ? stickers[r] : -1;
            if (set < 0 || set >= mkcarparts::NUM_STICKER_SETS)
                return Fail(pErr, car + "sticker set " + std::to_string(set) + " has no resource");
            addOnce(&sample.stickers, set);
            for (const std::vector<s32>& col : sponsors) {
                const s32 sponsor = r < col.size() ? col[r] : -1;
                // Here -1 means no sponsor in that place, so a missing column is skipped instead
                // of refused.
                if (sponsor == -1) continue;
                const auto it = logoOf.find(sponsor);
                const s32 logo = it == logoOf.end() ? 1 : it->second;
                // MAX_LOGO is itself a valid logo, while NUM_STICKER_SETS above is one past the
                // last set.
                if (logo < 0 || logo > mkcarparts::MAX_LOGO)
                    return Fail(pErr, car + "sponsor " + std::to_string(sponsor) + "'s logo " +
                                          std::to_string(logo) + " has no resource");
                addOnce(&sample.logos, logo);
            }
        }
    }
    // Running after the loop and outside the table test, this keeps the logo list from ever being
    // empty.
    addOnce(&sample.logos, 1); // a sponsor without a logo row draws logo 1
    std::vector<Bytes> parts, fe;
    std::string why;
    if (!mkcarparts::CarParts(sample, mkcarparts::kDefaultFont, &parts, &why))
        return Fail(pErr, "carparts.dat: " + why);
    mkcarparts::CarResFE(&fe);
    // The second file is packed only if the first one succeeded.
    return PackResources("carparts.dat", parts, pDisc, pErr) &&
           PackResources("carresFE.dat", fe, pDisc, pErr);
}

} // namespace mkdisc
