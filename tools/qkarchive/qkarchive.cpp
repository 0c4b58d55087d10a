// qkarchive: physics archives from and to their text description, and a
// check that loads one as the game does.
//   qkarchive build DESC.txt -o OUT.bnry [--version 1|2]
//   qkarchive dump IN.bnry
//   qkarchive verify IN.bnry
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "qk/collision/volume.h"
#include "qkarchivetext.h"
#include "zo/physics/objectarray.h"

namespace {

// The cap also keeps a file's size within a u32, which Verify relies on when it narrows the size
// for the loader.
const u64 kLargestInput = u64(1) << 30;

int Usage() {
    std::fprintf(stderr, "usage: qkarchive build DESC.txt -o OUT.bnry [--version 1|2]\n"
                         "       qkarchive dump IN.bnry\n"
                         "       qkarchive verify IN.bnry\n");
    return 1;
}

// Fills out with the whole file. It prints its own message on failure, so callers just return 1.
// The buffer is sized from stat, so a file that has shrunk by the time it is read counts as a
// failed read.
bool ReadFile(const char* path, std::vector<u8>& out) {
    struct stat st;
    if (stat(path, &st) != 0) {
        std::fprintf(stderr, "qkarchive: %s: no such file\n", path);
        return false;
    }
    // The size from stat is the length of the contents only for a regular file; a folder or a pipe
    // would give a wrong buffer size.
    if (!S_ISREG(st.st_mode)) {
        std::fprintf(stderr, "qkarchive: %s: not a regular file\n", path);
        return false;
    }
    if (u64(st.st_size) > kLargestInput) {
        std::fprintf(stderr, "qkarchive: %s: larger than 1 GB\n", path);
        return false;
    }
    FILE* f = std::fopen(path, "rb");
    if (!f) {
        std::fprintf(stderr, "qkarchive: %s: cannot open\n", path);
        return false;
    }
    out.resize(size_t(st.st_size));
    const bool ok = std::fread(out.data(), 1, out.size(), f) == out.size();
    std::fclose(f);
    if (!ok) std::fprintf(stderr, "qkarchive: %s: read failed\n", path);
    return ok;
}

// Plain blocks from the C library for the check.
class MallocAllocator : public qk::IResourceAllocator {
  public:
    // Gives one block for each memory type with a size above zero; the other entries stay as a new
    // Resource has them.
    qk::Resource DoAllocate(const qk::ResourceDescriptor& d, const char*) override {
        qk::Resource r;
        for (u32 t = 0; t < qk::NUM_MEMORY_TYPES; ++t) {
            const qk::BaseResourceDescriptor& b = d.m_baseResourceDescriptors[t];
            if (!b.m_size) continue;
            // aligned_alloc wants a size that is a multiple of the alignment, so the size is
            // rounded up: 20 bytes at alignment 4 become 32 bytes at alignment 16. The sum is made
            // in 64 bits because a size near the u32 limit would wrap.
            const u32 align = b.m_alignment < 16 ? 16 : b.m_alignment;
            r.m_baseResources[t] = std::aligned_alloc(align, (u64(b.m_size) + align - 1) / align * align);
        }
        return r;
    }
    // Blocks from aligned_alloc go back through plain free, which ignores null entries.
    void DoFree(const qk::Resource& r) override {
        for (void* p : r.m_baseResources)
            std::free(p);
    }
};

const char* TypeName(u32 type) {
    switch (type) {
    case Zo::Physics::QKCOBJECTTYPE_VOLUME:
        return "volume";
    case Zo::Physics::QKPOBJECTTYPE_ASSEMBLYDEFINITION:
        return "assembly definition";
    case Zo::Physics::QKPOBJECTTYPE_ASSEMBLY:
        return "assembly";
    case Zo::Physics::QKOBJECTTYPE_BITTABLE:
        return "bit table";
    default:
        return "object";
    }
}

// Takes the options and the input in any order after the command. A second plain argument is an
// error, and both the input and the output must be given.
int Build(int argc, char** argv) {
    const char* in = nullptr;
    const char* out = nullptr;
    // 0 keeps the version that the description itself names; 1 or 2 replaces it.
    int version = 0;
    for (int i = 2; i < argc; ++i) {
        if (!std::strcmp(argv[i], "-o") && i + 1 < argc)
            out = argv[++i];
        else if (!std::strcmp(argv[i], "--version") && i + 1 < argc) {
            const std::string v = argv[++i];
            if (v != "1" && v != "2") return Usage();
            version = v[0] - '0';
        } else if (!in)
            in = argv[i];
        else
            return Usage();
    }
    if (!in || !out) return Usage();
    std::vector<u8> text;
    if (!ReadFile(in, text)) return 1;
    const std::string desc(text.begin(), text.end());
    std::vector<u8> bytes;
    std::string error;
    const std::string inPath = in;
    const size_t slash = inPath.rfind('/');
    // Keeps the root folder as "/": "/a.txt" gives "/", "d/a.txt" gives "d" and "a.txt" gives ".".
    // Mesh files named in the description are looked up from here.
    const std::string dir = slash == std::string::npos ? "." : inPath.substr(0, slash ? slash : 1);
    // The archive is complete in memory before the output is opened, because opening with "wb"
    // empties a file that is already there.
    if (!qkarchive::BuildArchive(desc, bytes, error, u32(version), dir)) {
        std::fprintf(stderr, "qkarchive: %s: %s\n", in, error.c_str());
        return 1;
    }
    FILE* f = std::fopen(out, "wb");
    // The result of fclose counts too, since buffered bytes may reach the disk only then and fail
    // there.
    if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0) {
        std::fprintf(stderr, "qkarchive: %s: cannot write\n", out);
        return 1;
    }
    return 0;
}

// Prints only after the whole archive has been walked, so a malformed one gives an error and no
// partial text.
int Dump(const char* path) {
    std::vector<u8> bytes;
    if (!ReadFile(path, bytes)) return 1;
    std::string text, error;
    if (!qkarchive::DumpArchive(bytes, text, error)) {
        std::fprintf(stderr, "qkarchive: %s: %s\n", path, error.c_str());
        return 1;
    }
    std::fwrite(text.data(), 1, text.size(), stdout);
    return 0;
}

int Verify(const char* path) {
    std::vector<u8> bytes;
    if (!ReadFile(path, bytes)) return 1;
    qk::collision::Volume::InitializeVTable();
    MallocAllocator alloc;
    Zo::Physics::ObjectPtr objects[Zo::Physics::kMaxPhysicsObjects];
    u32 count = 0;
    Zo::Physics::LoadError error;
    // On refusal the loader's byte offset and reason are printed to standard output, as the object
    // list is on success.
    if (!Zo::Physics::LoadObjectArray(bytes.data(), u32(bytes.size()), alloc, objects, count, &error)) {
        std::printf("%s: refused at byte %u: %s\n", path, error.offset, error.reason);
        return 1;
    }
    std::printf("%s: %u objects\n", path, count);
    for (u32 i = 0; i < count; ++i)
        std::printf("  %u: %s (0x%x)\n", i, TypeName(objects[i].m_type), objects[i].m_type);
    // Goes through the same allocator that the load used, so each block returns to where it came
    // from.
    Zo::Physics::ReleaseObjectArray(objects, count, alloc);
    return 0;
}

} // namespace

// Build checks its own arguments; dump and verify take exactly one path, hence the test for three
// arguments after build is handled.
int main(int argc, char** argv) {
    if (argc < 3) return Usage();
    const std::string cmd = argv[1];
    if (cmd == "build") return Build(argc, argv);
    if (argc != 3) return Usage();
    if (cmd == "dump") return Dump(argv[2]);
    if (cmd == "verify") return Verify(argv[2]);
    return Usage();
}
