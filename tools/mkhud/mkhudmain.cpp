// mkhud hud DESC FONT OUT: the HUD textures of a description as a resource
// file. mkhud extents DATA: each physical track's map frame as the track
// table's 'XRLT' 'YLUT' 'XRBT' 'YRBT' columns would hold it.
#include <cstdio>
#include <fstream>
#include <string>

#include "mkdisclib.h"
#include "mkhud.h"
#include "mktracklib.h"
#include "terflib.h"
#include "toolfile.h"

namespace {

int Usage() {
    std::fprintf(stderr, "usage: mkhud hud DESC FONT OUT | mkhud extents DATA\n");
    return 1;
}

// Reads the description and opens the font before any picture is made, and touches the output path
// only once the whole resource file stands in memory, so a failed input or build leaves an
// existing file there as it was.
int Hud(const char* desc, const char* fontPath, const char* outPath) {
    std::string text, why;
    // The comma expression prints the message and then yields 1, so each failure leaves by one
    // statement with exit status 1.
    if (!toolfile::Read(desc, &text, &why)) return std::fprintf(stderr, "mkhud: %s\n", why.c_str()), 1;
    mkhud::Font font;
    std::vector<mkhud::Bytes> pics;
    if (!font.Open(fontPath, &why) || !mkhud::HudTextures(text, font, &pics, &why))
        return std::fprintf(stderr, "mkhud: %s\n", why.c_str()), 1;
    std::vector<terf::Entry> entries;
    for (size_t i = 0; i < pics.size(); i++) {
        terf::Entry e;
        // Entries are named by picture order, hud0, hud1 and so on, so a picture added in the
        // middle shifts the names after it.
        if (!terf::MakeEntry("hud" + std::to_string(i), pics[i], 0, &e, &why))
            return std::fprintf(stderr, "mkhud: %s\n", why.c_str()), 1;
        entries.push_back(std::move(e));
    }
    mkhud::Bytes file;
    if (!terf::Build(entries, terf::PackOptions{}, &file, &why))
        return std::fprintf(stderr, "mkhud: %s\n", why.c_str()), 1;
    std::ofstream out(outPath, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    if (!out) return std::fprintf(stderr, "mkhud: %s: cannot write\n", outPath), 1;
    return 0;
}

// Prints a line per track as it goes. A track that fails to decode ends the run with status 1, but
// the lines before it are already out.
int Extents(const char* data) {
    std::vector<mkdisc::Bytes> tracks;
    std::string why;
    if (!mkdisc::ReadTracks(data, &tracks, &why)) return std::fprintf(stderr, "mkhud: %s\n", why.c_str()), 1;
    for (size_t t = 0; t < tracks.size(); t++) {
        mktrack::Decoded d;
        if (!mktrack::Decode(tracks[t], false, &d, &why))
            return std::fprintf(stderr, "mkhud: track %zu: %s\n", t, why.c_str()), 1;
        // The map frame comes from the first AI curve alone, by the x and y of its control points.
        const ptrack_AI_table_t* ref = d.hdr->hAICurveArray[0];
        std::vector<mkhud::Point> line;
        for (u32 i = 0; i < ref->NumCVs; i++)
            line.push_back({ref->pCVs[i].vx, ref->pCVs[i].vy});
        const mkhud::MapFrame f = mkhud::Extents(line, 0);
        std::printf("%zu XRLT %d YLUT %d XRBT %d YRBT %d\n", t, int(f.ulx), int(f.uly), int(f.brx),
                    int(f.bry));
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::string(argv[1]) == "hud") return Hud(argv[2], argv[3], argv[4]);
    if (argc == 3 && std::string(argv[1]) == "extents") return Extents(argv[2]);
    return Usage();
}
