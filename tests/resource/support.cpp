/*
 * Builds resource files in memory, puts them on a temporary disc folder and checks that each test
 * cleans up. The environment creates the folder and starts the engine once, before the first test,
 * and removes the folder at the end. A test typically goes from Text or Noise through Entry and
 * Pack to OpenNew, which writes the file and opens it, and may damage the packed bytes with
 * ChunkAt and Put32 in between.
 */
#include "support.h"

#include "dvd.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

std::string s_Root;

class Environment : public ::testing::Environment {
  public:
    void SetUp() override {
        // mkdtemp replaces the X's in place, so this has to be a writable array and not a pointer
        // to a literal.
        char tmpl[] = "/tmp/resource-disc-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        s_Root = tmpl;
        ASSERT_TRUE(terf::HostInit(s_Root));
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(s_Root, ec);
    }
};

// Registering from a static initialiser gets the environment in before the tests run. GoogleTest
// takes ownership and deletes it.
const auto* s_Env = ::testing::AddGlobalTestEnvironment(new Environment);

} // namespace

std::string DiscRoot() {
    return s_Root;
}

// The seed shifts the word order. Text(10) takes indices 0 and 7, "wheel " and "car ", and is
// exactly full; other sizes may cut the last word short.
Bytes Text(u32 size, u32 seed) {
    static const char* words[] = {"wheel ", "tire ", "lap ", "pit ", "flag ", "draft ", "boost ", "car "};
    Bytes out;
    for (u32 i = 0; out.size() < size; i++) {
        const char* w = words[(i * 7 + seed + i / 5) % 8];
        while (*w && out.size() < size)
            out.push_back(u8(*w++));
    }
    return out;
}

Bytes Noise(u32 size, u32 seed) {
    Bytes out(size);
    // The shifts keep a nonzero state nonzero, so the seed must not equal this constant, or the
    // output would be all zeros.
    u32 x = 0x9E3779B9u ^ seed;
    for (u8& b : out) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = u8(x);
    }
    return out;
}

terf::Entry Entry(const Bytes& data, u32 codec, const std::string& name) {
    terf::Entry e;
    std::string error;
    EXPECT_TRUE(terf::MakeEntry(name, data, codec, &e, &error)) << error;
    return e;
}

Bytes Pack(const std::vector<terf::Entry>& entries, u32 align, ResHashTypeE hash) {
    terf::PackOptions options;
    options.align = align;
    options.hash = hash;
    Bytes out;
    std::string error;
    EXPECT_TRUE(terf::Build(entries, options, &out, &error)) << error;
    return out;
}

void WriteDisc(const std::string& name, const Bytes& bytes) {
    fs::path p = fs::path(s_Root) / name;
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

u32 Get32(const Bytes& file, u32 offset) {
    return (u32(file[offset]) << 24) | (u32(file[offset + 1]) << 16) | (u32(file[offset + 2]) << 8) |
           file[offset + 3];
}

void Put32(Bytes* file, u32 offset, u32 value) {
    for (u32 k = 0; k < 4; k++)
        (*file)[offset + k] = u8(value >> (24 - 8 * k));
}

// Steps from chunk to chunk by the length word, which includes the 8-byte header. A length below 8
// ends the walk, as a length of 0 would loop forever.
u32 ChunkAt(const Bytes& file, u32 id) {
    for (u32 pos = 0; pos + 8 <= file.size() && Get32(file, pos + 4) >= 8; pos += Get32(file, pos + 4))
        if (Get32(file, pos) == id) return pos;
    return 0;
}

void ResTest::SetUp() {
    DVDHostReset();
    DVDHostClearReadLog();
    m_HeapAtStart = terf::HostHeapInUse();
}

void ResTest::TearDown() {
    // The drive is reset first, so the sync then has to find no load pending before the heap is
    // measured.
    DVDHostReset();
    EXPECT_EQ(ResSync(0), 0u);
    EXPECT_EQ(terf::HostHeapCheck(), nullptr);
    EXPECT_EQ(terf::HostHeapInUse(), m_HeapAtStart) << "bytes left allocated";
}

void* ResTest::OpenNew(const std::string& name, const Bytes& bytes) {
    WriteDisc(name, bytes);
    void* f = ResOpenDevice(name.c_str(), FILE_DEVICE_DEFAULT);
    EXPECT_NE(f, nullptr) << name << ": " << std::hex << SysGetLastError();
    return f;
}
