// "Movies.dat": the branding movie, entry 0 for 4:3 screens and 1 for 16:9,
// each a few seconds of moving colour blocks in compressed frames, silent.
#include "mkdisclib.h"
#include "mkmovie.h"
#include "terflib.h"

namespace mkdisc {

// Builds a script text for each of two movie shapes, parses it into chunks and wraps the written
// bytes as one archive entry. The loop index names the entry and fixes its position. The file
// joins pDisc only after both entries and the archive build, so a failure leaves the disc
// unchanged.
bool AddMovies(Disc* pDisc, std::string* pErr) {
    std::vector<terf::Entry> entries;
    std::string err;
    for (u32 i = 0; i < 2; ++i) {
        const MovieShape& shape = kMovieShapes[i];
        std::string text =
            "header " + std::to_string(shape.width) + " " + std::to_string(shape.height) + " 30 1 vp6\n";
        // Frame 0 is the key frame and later ones are inter frames: "key blocks 0", "inter blocks
        // 1", "inter blocks 2".
        for (u32 t = 0; t < shape.frames; ++t)
            text += std::string(t == 0 ? "key" : "inter") + " blocks " + std::to_string(t) + "\n";
        std::vector<mkmovie::Chunk> chunks;
        terf::Entry e;
        if (!mkmovie::Parse(text, "", &chunks, &err) ||
            !terf::MakeEntry("movie" + std::to_string(i), mkmovie::Write(chunks), 0, &e, &err)) {
            if (pErr) *pErr = "Movies.dat: " + err;
            return false;
        }
        entries.push_back(std::move(e));
    }
    Bytes file;
    if (!terf::Build(entries, terf::PackOptions{}, &file, &err)) {
        if (pErr) *pErr = "Movies.dat: " + err;
        return false;
    }
    pDisc->files.push_back({"Movies.dat", file});
    return true;
}

} // namespace mkdisc
