/*
 * Registers a global environment that starts the engine on a malloc-backed heap, builds a
 * temporary disc folder and points the drive host at it before the file module starts. Engine and
 * folder last for the whole run, while FileTest resets the drive host around each test and closes
 * the streams. BuildChunks derives each payload from the chunk's position and ChunkIndex
 * recomputes it, so DrainStream can record which chunk a tap delivered and whether it arrived
 * intact; the two formulas must change together.
 */
#include "support.h"
#include "../wait.h"

#include "AllocManager/AllocManager.h"
#include "DS.h"
#include "System.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

namespace fs = std::filesystem;

namespace {

// Both heaps: malloc with the asked alignment. Blocks stay listed, so what the
// engine keeps for good is still reachable at exit.
class TestHeap : public Zo::Allocator::ICoreAllocator {
  public:
    void* Alloc(u32 size, const char* name, u32 flags) override { return Alloc(size, name, flags, 0, 0); }
    void* Alloc(u32 size, const char*, u32, u32 align, u32 alignOffset) override {
        uptr a = align ? align : 16;
        u8* raw = static_cast<u8*>(std::malloc(size + a + alignOffset + 16));
        // It is block + alignOffset that gets aligned, not block. With raw 1000, alignOffset 8 and
        // a 32: 1039 / 32 * 32 = 1024, less 8 gives 1016. The block starts at most a - 1 bytes
        // past raw, which the extra bytes asked of malloc cover.
        uptr block = ((uptr(raw) + alignOffset + a - 1) / a * a) - alignOffset;
        if (block < uptr(raw)) block += a;
        std::lock_guard<std::mutex> lock(m_Lock);
        m_Blocks[reinterpret_cast<void*>(block)] = raw;
        return reinterpret_cast<void*>(block);
    }
    void Free(void* block, u32) override {
        std::lock_guard<std::mutex> lock(m_Lock);
        auto it = m_Blocks.find(block);
        if (it == m_Blocks.end()) return;
        std::free(it->second);
        m_Blocks.erase(it);
    }

  private:
    std::mutex m_Lock;
    std::map<void*, void*> m_Blocks;
};

std::string s_Root;

class Environment : public ::testing::Environment {
  public:
    void SetUp() override {
        static TestHeap* heap = new TestHeap;
        using Zo::KQ::AllocManagerC;
        AllocManagerC::GetInstance()->Init(heap, AllocManagerC::kCoreAllocatorGeneral, heap,
                                           AllocManagerC::kCoreAllocatorGeneral);
        OSInit();
        DSInit();
        SysInitParms_t sys = {1, 0, 1, 0, {0}};
        ASSERT_EQ(SysInit(&sys), 0u);
        StreamInit();

        char tmpl[] = "/tmp/fileio-disc-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        s_Root = tmpl;
        std::vector<u8> blob(100000), small(100);
        for (u32 i = 0; i < blob.size(); i++)
            blob[i] = Pattern(i);
        for (u32 i = 0; i < small.size(); i++)
            small[i] = Pattern(i);
        WriteDiscFile("DATA/Blob100K.bin", blob);
        WriteDiscFile("small.bin", small);
        WriteDiscFile("empty.bin", {});
        std::ofstream(s_Root + "-outside.bin") << "outside";
        fs::create_symlink(s_Root + "-outside.bin", s_Root + "/LINK.BIN");
        ASSERT_TRUE(DVDHostSetRoot(s_Root.c_str()));

        // As the game: the disc behind virtual device 0, which device 44 means.
        static char prefix[] = "";
        static FilevDevice_t disc = {{FILE_DEVICE_CD}, {prefix}, 1};
        static FilevDeviceList_t list = {{&disc}, 1};
        FileSetDeviceList(&list);
        FileSetDefaultDevice(0);
        FileInitParmT parms = {};
        // FileTest::TearDown closes handles 0 to 49, so its bound must follow these limits.
        parms.uMaxFiles = 50;
        parms.uMaxOpenFiles = 50;
        ASSERT_EQ(FileInit(&parms), 0u);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(s_Root, ec);
        // remove_all deletes the link without following it, so its target beside the root is
        // removed separately.
        fs::remove(s_Root + "-outside.bin", ec);
    }
};

const auto* s_Env = ::testing::AddGlobalTestEnvironment(new Environment);

} // namespace

std::string TestDiscRoot() {
    return s_Root;
}

// The division term breaks the 256-byte period of i * 7: Pattern(0) is 0 but Pattern(256) is 1793
// cut to 1, so data read 256 bytes off does not match.
u8 Pattern(u32 i) {
    return u8(i * 7 + i / 251);
}

void WriteDiscFile(const std::string& name, const std::vector<u8>& bytes) {
    fs::path p = fs::path(s_Root) / name;
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

void FileTest::SetUp() {
    DVDHostReset();
    TestErrorScreen() = ErrorScreen{};
}

void FileTest::TearDown() {
    DVDHostReset();
    // A test that failed half way may leave streams open: close them for the next.
    for (s32 s = 0; s < 50; s++)
        FileClose(s);
}

std::vector<u8> BuildChunks(const std::vector<ChunkSpec>& specs) {
    std::vector<u8> out;
    for (size_t k = 0; k < specs.size(); k++) {
        auto put = [&](s32 v) {
            for (int b = 0; b < 4; b++)
                out.push_back(u8(u32(v) >> (8 * b)));
        };
        put(specs[k].type);
        put(specs[k].size);
        // Size 20 gives 12 payload bytes: four of index, low byte first, then k * 13 + j for j = 4
        // to 11. A negative payload or a size above 24 bits leaves the bare header, and k still
        // advances, so later chunks keep their list position.
        s32 payload = (specs[k].size & 0xFFFFFF) - 8;
        if (u32(specs[k].size) > 0xFFFFFF || payload < 0) continue;
        for (s32 j = 0; j < payload; j++)
            out.push_back(j < 4 ? u8(k >> (8 * j)) : u8(k * 13 + j));
    }
    return out;
}

int ChunkIndex(const STREAMCHUNKHDR* c) {
    const u8* p = reinterpret_cast<const u8*>(c) + 8;
    s32 payload = STREAM_chunksize(c) - 8;
    // Payloads of 0 to 3 bytes cannot hold the index word and give -2, apart from the -1 of
    // damage.
    if (payload < 4) return payload < 0 ? -1 : -2;
    int k = int(STREAM_chunkword(p));
    for (s32 j = 4; j < payload; j++) {
        // An end chunk's padding is not part of the data.
        if (p[j] != u8(k * 13 + j)) return j >= payload - 31 ? k : -1;
    }
    return k;
}

std::vector<Got> DrainStream(STREAMHANDLE stream, int taps) {
    std::vector<Got> got;
    auto start = std::chrono::steady_clock::now();
    for (;;) {
        bool any = false;
        for (int t = 1; t <= taps; t++) {
            STREAMHANDLE tap = STREAM_taphandle(stream, t);
            while (STREAMCHUNKHDR* c = STREAM_get(tap)) {
                // Filled before the release, since c points into the ring and its space may be
                // used again afterwards.
                got.push_back({t, STREAM_chunktype(c), STREAM_chunksize(c), ChunkIndex(c), uptr(c)});
                STREAM_release(tap, c);
                any = true;
            }
        }
        if (any) continue;
        // State is read before the counts: chunks that arrived just before the stream went idle
        // still show as gettable and send the loop round again.
        bool idle = STREAM_state(stream) == STREAM_IDLE;
        bool empty = true;
        for (int t = 1; t <= taps; t++)
            empty = empty && STREAM_gettable(STREAM_taphandle(stream, t)) == 0;
        if (idle && empty) return got;
        if (std::chrono::steady_clock::now() - start > testwait::kBound) {
            ADD_FAILURE() << "stream never ended (state " << STREAM_state(stream) << ")";
            return got;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

StreamBuffer::StreamBuffer(s32 requests, s32 filters, s32 taps, s32 data)
    : size(STREAM_overhead(requests, filters, taps) + data) {
    // u64 elements give 8-byte alignment, and the extra one covers the remainder: size 100 needs
    // 13 words, 104 bytes.
    mem.resize(size_t(size) / 8 + 1);
    handle = STREAM_create(requests, filters, taps, mem.data(), size);
}
