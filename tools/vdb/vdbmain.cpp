// vdb: database images from and to their text description.
//   vdb build DESC.txt -o OUT.db   text description -> image
//   vdb dump IN.db                 image -> text description (stdout)
//   vdb verify IN.db               every check and the layout; names the damaged region
//   vdb exec DB "STATEMENT" [ARG...] [-o OUT.db]
//                                  one statement run by the engine; fetched rows on stdout
// The text format is described in README.md beside this file.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "vdbexec.h"
#include "toolfile.h"
#include "vdbimage.h"

namespace {

using vdbtool::Bytes;

int Fail(const std::string& message) {
    std::fprintf(stderr, "vdb: %s\n", message.c_str());
    return 1;
}

bool ReadFile(const char* path, std::string* pData, std::string* why) {
    return toolfile::Read(path, pData, why);
}

bool WriteFile(const char* path, const Bytes& data) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
    return bool(f);
}

int Usage() {
    return Fail("usage: vdb build DESC.txt -o OUT.db | vdb dump IN.db | vdb verify IN.db |\n"
                "       vdb exec DB \"STATEMENT\" [ARG...] [-o OUT.db]");
}

int Build(const char* in, const char* out) {
    std::string text, err;
    if (!ReadFile(in, &text, &err)) return Fail(err);
    vdbtool::Database db;
    Bytes image;
    if (!vdbtool::ParseText(text, &db, &err)) return Fail(std::string(in) + ": " + err);
    if (!vdbtool::BuildImage(db, &image, &err)) return Fail(std::string(in) + ": " + err);
    if (!WriteFile(out, image)) return Fail(std::string("cannot write ") + out);
    return 0;
}

bool ReadImageFile(const char* in, Bytes* pImage, std::string* why) {
    std::string data;
    if (!ReadFile(in, &data, why)) return false;
    pImage->assign(data.begin(), data.end());
    return true;
}

int Dump(const char* in) {
    Bytes image;
    std::string err;
    if (!ReadImageFile(in, &image, &err)) return Fail(err);
    vdbtool::Database db;
    if (!vdbtool::ReadImage(image, &db, &err)) return Fail(std::string(in) + ": " + err);
    std::fputs(vdbtool::FormatText(db).c_str(), stdout);
    return 0;
}

int Verify(const char* in) {
    Bytes image;
    std::string err;
    if (!ReadImageFile(in, &image, &err)) return Fail(err);
    const std::vector<std::string> problems = vdbtool::VerifyImage(image);
    for (const std::string& p : problems)
        std::printf("%s: %s\n", in, p.c_str());
    if (problems.empty()) std::printf("%s: sound\n", in);
    return problems.empty() ? 0 : 1;
}

// vdb exec DB "STATEMENT" [ARG...] [-o OUT.db]; "-o" is taken wherever it stands.
int Exec(int argc, char** argv) {
    const char* out = nullptr;
    std::vector<std::string> args;
    for (int i = 4; i < argc; ++i) {
        if (!std::strcmp(argv[i], "-o") && i + 1 < argc && !out)
            out = argv[++i];
        else
            args.push_back(argv[i]);
    }
    Bytes image, saved;
    std::string rows, err;
    if (!ReadImageFile(argv[2], &image, &err)) return Fail(err);
    if (!vdbtool::ExecStatement(image, argv[3], args, &rows, out ? &saved : nullptr, &err))
        return Fail(std::string(argv[2]) + ": " + err);
    std::fputs(rows.c_str(), stdout);
    if (out && !WriteFile(out, saved)) return Fail(std::string("cannot write ") + out);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 5 && !std::strcmp(argv[1], "build") && !std::strcmp(argv[3], "-o"))
        return Build(argv[2], argv[4]);
    if (argc == 3 && !std::strcmp(argv[1], "dump")) return Dump(argv[2]);
    if (argc == 3 && !std::strcmp(argv[1], "verify")) return Verify(argv[2]);
    if (argc >= 4 && !std::strcmp(argv[1], "exec")) return Exec(argc, argv);
    return Usage();
}
