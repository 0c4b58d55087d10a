// sndevent: builds registry systems, compatibility blocks and event-module
// banks from text, dumps them back to text that builds the same bytes, and
// checks files with the engine's own loaders.
#include "pelm.h"
#include "sndeventlib.h"
#include "syorp.h"
#include "toolfile.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {
// Every path that rejects the arguments returns this result, so a malformed command line exits
// with status 1, the same status as a failed build.
int Usage() {
    std::fprintf(stderr, "usage: sndevent system|compat|bank DESC.txt -o OUT\n"
                         "       sndevent dump IN [-o OUT.txt]\n"
                         "       sndevent verify FILE...\n");
    return 1;
}

int Fail(const std::string& why) {
    std::fprintf(stderr, "sndevent: %s\n", why.c_str());
    return 1;
}

// The stream is closed before ok is tested, so a short write still releases the file. The close
// result counts too, because buffered bytes may reach the disk only then and a full disk can show
// up that late.
bool Write(const std::string& path, const void* data, size_t n) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(data, 1, n, f) == n;
    return std::fclose(f) == 0 && ok;
}

// Names inside a description are resolved against this folder: "snd/door.txt" gives "snd" and a
// bare "door.txt" gives ".". For "/door.txt" the result is empty, and the "/" that BuildBank puts
// before the file name then leads back to the root.
std::string Folder(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

// What the engine's loader makes of a block: empty when accepted.
std::string Verify(const std::vector<u8>& b) {
    const char* why = nullptr;
    // The engine's three check functions return true for a refusal and leave the reason in why, so
    // a true result is passed on as the message and false becomes the empty string.
    switch (sndevent::KindOf(b)) {
    case sndevent::KIND_SYSTEM:
        if (Pelm::System::Check(b.data(), u32(b.size()), &why)) return why;
        return "";
    case sndevent::KIND_COMPAT:
        if (Snd::Yorp::CheckYorp1CompatibilitySystem(b.data(), u32(b.size()), &why)) return why;
        return "";
    case sndevent::KIND_BANK:
        if (SNDYORP_checkmodulebank(b.data(), u32(b.size()), &why)) return why;
        return "";
    case sndevent::KIND_NONE:
        break;
    }
    return "not a system, compatibility block or module bank";
}
} // namespace

int main(int argc, char** argv) {
    if (argc < 3) return Usage();
    std::string verb = argv[1], why;
    if (verb == "verify") {
        int bad = 0;
        // A file that cannot be read counts as refused like one the loader rejects, and the loop
        // goes on, so one run reports on every file named. The exit status is 1 when at least one
        // was refused.
        for (int i = 2; i < argc; i++) {
            std::vector<u8> bytes;
            std::string v;
            if (!toolfile::Read(argv[i], &bytes, &why))
                v = why;
            else
                v = Verify(bytes);
            if (v.empty()) {
                std::printf("%s: ok\n", argv[i]);
            } else {
                std::printf("%s: refused: %s\n", argv[i], v.c_str());
                bad++;
            }
        }
        return bad ? 1 : 0;
    }
    std::string in = argv[2], out;
    for (int i = 3; i < argc; i++) {
        std::string a = argv[i];
        // An -o with nothing after it fails the bound test and ends in the usage text. If -o is
        // repeated, the last one holds.
        if (a == "-o" && i + 1 < argc)
            out = argv[++i];
        else
            return Usage();
    }
    if (verb == "system" || verb == "compat" || verb == "bank") {
        if (out.empty()) return Usage();
        std::string text;
        if (!toolfile::Read(in, &text, &why)) return Fail(why);
        std::vector<u8> bytes;
        if (!sndevent::Build(text, Folder(in), &bytes, &why)) return Fail(in + ": " + why);
        sndevent::Kind want = verb == "system"   ? sndevent::KIND_SYSTEM
                              : verb == "compat" ? sndevent::KIND_COMPAT
                                                 : sndevent::KIND_BANK;
        // The verb is compared with the kind of block actually built, before the output file is
        // opened, so a mismatch leaves an existing output untouched.
        if (sndevent::KindOf(bytes) != want && sndevent::KindOf(bytes) != sndevent::KIND_NONE)
            return Fail(in + ": describes another kind of block than '" + verb + "'");
        if (!Write(out, bytes.data(), bytes.size())) return Fail("cannot write " + out);
        return 0;
    }
    if (verb == "dump") {
        std::vector<u8> bytes;
        if (!toolfile::Read(in, &bytes, &why)) return Fail(why);
        std::string text;
        if (!sndevent::Dump(bytes, &text, &why)) return Fail(in + ": " + why);
        // Without -o the text goes to standard output, which suits a pipe; error messages use
        // stderr and do not mix with it.
        if (out.empty()) {
            std::fwrite(text.data(), 1, text.size(), stdout);
            return 0;
        }
        if (!Write(out, text.data(), text.size())) return Fail("cannot write " + out);
        return 0;
    }
    return Usage();
}
