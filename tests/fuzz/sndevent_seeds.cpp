// Writes seeds for the sndevent fuzz targets: the event fixtures, built by
// sndevent, each into the corpus of the target that loads its kind, and the
// sample data's event banks (data/sound/events.txt, without their sound
// banks, which mkdisc synthesises).
#include "sndeventlib.h"

#include <dirent.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: sndevent_fuzz_seeds OUTDIR\n");
        return 1;
    }
    std::string dirName = std::string(SND_FIXTURES_DIR) + "/event";
    DIR* dir = opendir(dirName.c_str());
    if (!dir) return 1;
    int written = 0;
    while (dirent* e = readdir(dir)) {
        std::string name = e->d_name;
        if (name.size() < 5 || name.substr(name.size() - 4) != ".txt") continue;
        std::ifstream in(dirName + "/" + name);
        std::string text((std::istreambuf_iterator<char>(in)), {}), err;
        std::vector<u8> block;
        // `dirName` is also passed to the builder here and for the events.txt sections below, so
        // both kinds of text are built against the fixtures' event directory.
        if (!sndevent::Build(text, dirName, &block, &err)) {
            std::fprintf(stderr, "%s: %s\n", name.c_str(), err.c_str());
            return 1;
        }
        // The built block's kind, not its file name, picks the corpus; anything that is neither a
        // system nor a compatibility block goes to the bank target.
        const char* target = sndevent::KindOf(block) == sndevent::KIND_SYSTEM   ? "sndevent_fuzz_system"
                             : sndevent::KindOf(block) == sndevent::KIND_COMPAT ? "sndevent_fuzz_compat"
                                                                                : "sndevent_fuzz_bank";
        std::ofstream out(std::string(argv[1]) + "/" + target + "/" + name.substr(0, name.size() - 4) +
                              ".blk",
                          std::ios::binary);
        out.write(reinterpret_cast<const char*>(block.data()), std::streamsize(block.size()));
        // A file that cannot be opened or written is left out of the count and the loop goes on,
        // unlike a build failure, which stops the run.
        written += out.good() ? 1 : 0;
    }
    closedir(dir);
    std::ifstream data(std::string(GAME_DATA_DIR) + "/sound/events.txt");
    std::string line, name, text;
    // Builds and writes the section gathered so far, reading `name` and `text` by reference. A
    // section whose name does not start with "bank" is skipped as a success, and so is the empty
    // name held before the first header. False means a build error, and the caller then exits.
    auto flush = [&]() {
        if (name.rfind("bank", 0) != 0) return true;
        std::vector<u8> block;
        std::string err;
        if (!sndevent::Build(text, dirName, &block, &err)) {
            std::fprintf(stderr, "events.txt %s: %s\n", name.c_str(), err.c_str());
            return false;
        }
        std::ofstream out(std::string(argv[1]) + "/sndevent_fuzz_bank/data_" + name + ".blk", std::ios::binary);
        out.write(reinterpret_cast<const char*>(block.data()), std::streamsize(block.size()));
        written += out.good() ? 1 : 0;
        return true;
    };
    // A header closes the section before it: "=== bank1" first flushes the old text, then sets the
    // name to "bank1" and starts afresh. Lines starting with "soundbank " are dropped.
    while (std::getline(data, line)) {
        if (line.rfind("=== ", 0) == 0) {
            if (!flush()) return 1;
            name = line.substr(4);
            text.clear();
        } else if (line.rfind("soundbank ", 0) != 0) {
            text += line + "\n";
        }
    }
    // No header follows the last section, so it has to be flushed here.
    if (!flush()) return 1;
    return written > 0 ? 0 : 1;
}
