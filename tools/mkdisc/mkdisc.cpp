// mkdisc DATA OUT [FONTDIR]: lays out the disc root OUT from the sample data
// set DATA; the interface's font files are under FONTDIR (default DATA/ui).
#include <cstdio>
#include <filesystem>
#include <string>

#include "mkdischud.h"
#include "mkdisclib.h"

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: mkdisc DATA OUT [FONTDIR]\n");
        return 1;
    }
    // An output that cannot become the disc folder is refused before the work.
    std::error_code ec;
    if (std::filesystem::exists(argv[2], ec) && !std::filesystem::is_directory(argv[2], ec)) {
        std::fprintf(stderr, "mkdisc: %s: not a folder\n", argv[2]);
        return 1;
    }
    std::string err;
    vdbtool::Database game;
    std::vector<vdbtool::Database> modes;
    std::vector<mkdisc::Bytes> tracks, collision, renders;
    std::vector<std::vector<mktrack::Triangle>> soups;
    mkdisc::Bytes car;
    mkdisc::Disc disc;
    if (!mkdisc::ReadData(argv[1], &game, &modes, &err) ||
        !mkdisc::ReadTracks(argv[1], &tracks, &err, &collision, &soups, &renders) ||
        !mkdisc::ReadCarArchive(argv[1], &car, &err) ||
        !mkdisc::MakeDisc(game, modes, tracks, &disc, &err, &collision) ||
        !mkdisc::AddCarData(car, collision, &disc, &err) || !mkdisc::AddCarParts(game, &disc, &err) ||
        !mkdisc::AddCarRender(argv[1], game, &disc, &err) ||
        !mkdisc::AddTrackRender(game, renders, &disc, &err) || !mkdisc::AddMovies(&disc, &err) ||
        !mkdisc::AddHomeMenu(&disc, &err) || !mkdisc::AddUi(argv[1], argc == 4 ? argv[3] : "", &disc, &err) ||
        !mkdisc::AddSound(argv[1], game, &disc, &err) || !mkdisc::AddDriverAnim(argv[1], &disc, &err) ||
        !mkdisc::AddObjects(argv[1], game, tracks, soups, &disc, &err) ||
        !mkdisc::AddHud(argv[1], HUD_FONT, game, tracks, &disc, &err) ||
        !mkdisc::WriteDisc(disc, argv[2], &err)) {
        std::fprintf(stderr, "mkdisc: %s\n", err.c_str());
        return 1;
    }
    return 0;
}
