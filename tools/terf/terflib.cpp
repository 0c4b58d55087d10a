/*
 * Packs data into a resource file, lists and extracts it, and checks it against the engine's own
 * loader. Build lays out the entries made by MakeEntry as chunks: header, directory, optional
 * codec and hash tables, then the data. List walks and bounds-checks that layout, and Extract and
 * Verify rely on its result. Code that needs the compression module starts it through
 * GCmpHostInit, while Verify also brings up the engine through HostInit. What is started that way
 * is kept in statics for the life of the process.
 */
#include "terflib.h"

#include "AllocManager/AllocManager.h"
#include "DS.h"
#include "GeneralPlusSOAAllocator/GenSOAAlloc.h"
#include "KWMalloc/ZoGeneralAllocator.h"
#include "FileIO.h"
#include "GCmp.h"
#include "Mem.h"
#include "System.h"
#include "dvd.h"
#include "gcmphost.h"
#include "toolfile.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace terf {

namespace {

// Numbers in the file are big-endian; reading them byte by byte works on any host and at any
// alignment.
u32 Get32(const u8* p) {
    return (u32(p[0]) << 24) | (u32(p[1]) << 16) | (u32(p[2]) << 8) | u32(p[3]);
}
u16 Get16(const u8* p) {
    return u16((p[0] << 8) | p[1]);
}
// Works for any align above 0, not only powers of two: 13 with align 12 gives 24. The result is
// cut to 32 bits.
u32 RoundUp(u64 v, u32 align) {
    return u32((v + align - 1) / align * align);
}

// error may be null, in which case only the false is passed on.
bool Fail(std::string* error, const std::string& message) {
    if (error) *error = message;
    return false;
}

std::string Hex(u32 v) {
    char s[16];
    std::snprintf(s, sizeof(s), "0x%X", v);
    return s;
}

} // namespace

// Compares with the names CodecName makes, so case counts. The result is -1 both for an unknown
// name and when the compression module cannot start.
int CodecByName(const std::string& name) {
    if (!GCmpHostInit()) return -1;
    for (u32 id = 0; id < GCMP_USER_START; id++)
        if (GCmpGetType(id) && CodecName(id) == name) return int(id);
    return -1;
}

// The name is the four characters packed into the type's ID, high byte first. An id without a type
// gives its number, such as #9.
std::string CodecName(u32 codec) {
    const GCmpType_t* t = GCmpHostInit() ? GCmpGetType(codec) : nullptr;
    if (!t) {
        char id[16];
        std::snprintf(id, sizeof(id), "#%u", codec);
        return id;
    }
    return {char(t->ID >> 24), char(t->ID >> 16), char(t->ID >> 8), char(t->ID)};
}

bool ReadFile(const std::string& path, Bytes* data, std::string* why) {
    return toolfile::Read(path, data, why);
}

bool WriteFile(const std::string& path, const Bytes& data) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
    return bool(f);
}

// The codecs never grow their output: try more room until it fits.
bool Compress(u32 codec, const Bytes& data, Bytes* out, std::string* error) {
    if (!GCmpHostInit()) return Fail(error, "cannot start the compression module");
    // Room starts at twice the input plus 1024 bytes, so even empty input gets some: 100 bytes
    // start with 1224. It doubles up to the largest size a 32-bit block length can hold.
    for (u64 room = data.size() * 2 + 1024; room <= 0xFFFFFFFFu; room *= 2) {
        out->resize(room);
        GCmpBlock_t in{}, dst{};
        in.pData = const_cast<u8*>(data.data());
        in.Size = u32(data.size());
        dst.pData = out->data();
        dst.Size = u32(room);
        const u32 status = GCmpCompress(codec, &in, &dst);
        if (status == 0) {
            // On success dst.Size is the length written and no longer the room offered.
            out->resize(dst.Size);
            return true;
        }
        // Only a full output is cured by more room, so any other status ends the search.
        if (status != GCMP_ERR_OUTPUTFULL) return Fail(error, "compression failed with " + Hex(status));
    }
    return Fail(error, "compressed data too large");
}

// Sets name, codec, size and stored anew, so it can be called again on the same entry with another
// codec. size is the length before compression, while the length in the file is stored.size().
bool MakeEntry(const std::string& name, const Bytes& data, u32 codec, Entry* out, std::string* error) {
    if (data.size() > 0xFFFFFFFFu) return Fail(error, name + ": too large");
    out->name = name;
    out->codec = codec;
    out->size = u32(data.size());
    if (codec == GCMP_NONE) {
        out->stored = data;
        return true;
    }
    return Compress(codec, data, &out->stored, error);
}

// First fixes each data offset, then computes the hashes, then sizes and writes the chunks. out is
// not touched until the last check has passed.
bool Build(const std::vector<Entry>& entries, const PackOptions& options, Bytes* out, std::string* error) {
    const u32 n = u32(entries.size());
    const u32 align = options.align;
    // The header chunk takes both the count and the alignment as 16-bit values.
    if (n > 0xFFFF) return Fail(error, "more than 65535 resources");
    if (align == 0 || align > 0xFFFF || align % 4)
        return Fail(error, "alignment must be a multiple of 4 below 65536");
    // The codec table covers all entries or is absent, so one compressed entry is enough to bring
    // it in; plain ones are then listed with GCMP_NONE.
    bool compressed = options.compTable;
    for (const Entry& e : entries)
        compressed = compressed || e.codec != GCMP_NONE;

    // Data chunk layout.
    std::vector<ResDirEntry_t> dir(n);
    std::vector<TERFCompressNode_t> comp(n);
    // Offsets count from the start of the DATA chunk, its header included. With align 32 and a
    // first resource of 40 bytes, the second lies 64 bytes after it.
    u64 offset = RoundUp(RES_CHUNK_HEADER_SIZE, align);
    for (u32 i = 0; i < n; i++) {
        dir[i] = {u32(offset), u32(entries[i].stored.size())};
        comp[i] = {entries[i].codec, entries[i].size};
        // An empty resource is laid out as if it had one byte, so it takes a full alignment step
        // and does not share its offset with the next.
        offset += RoundUp(entries[i].stored.empty() ? 1 : entries[i].stored.size(), align);
        // Tested on each pass, so the casts of offset to u32 lose nothing.
        if (offset > 0x7FFFFFFF) return Fail(error, "data too large");
    }
    const u32 dataSize = u32(offset);

    // Name hashes.
    std::vector<u32> values(n);
    u32 multiplier = 0;
    if (options.hash != RES_HASHTYPE_NONE) {
        if (!GCmpHostInit()) return Fail(error, "cannot install the heaps");
        // These point into the entries' own strings, which must stay unchanged until the hash
        // table is built.
        std::vector<const char*> names(n);
        for (u32 i = 0; i < n; i++)
            names[i] = entries[i].name.c_str();
        if (!ProcBuildHashTable(options.hash, names.data(), n, values.data(), &multiplier))
            return Fail(error, "no collision-free name hash");
    }

    // Chunks before the data, the last one padded so the data chunk starts
    // on the alignment.
    u32 head = ResTerfChunkSize() + ResDirChunkSize(n);
    if (compressed) head += ResCompChunkSize(n);
    if (options.hash != RES_HASHTYPE_NONE) head += ResHashChunkSize(options.hash, n, align);
    const u32 dataStart = RoundUp(head, align);
    // Filled with zeros, so the padding and the gaps between resources need no writing of their
    // own.
    out->assign(u64(dataStart) + dataSize, 0);
    u8* p = out->data();
    u8* last = p; // the chunk that takes the padding
    p += ResPutTerfChunk(p, options.version, u16(align), u16(n));
    last = p;
    p += ResPutDirChunk(p, dir.data(), n);
    if (compressed) {
        last = p;
        p += ResPutCompChunk(p, comp.data(), n);
    }
    if (options.hash != RES_HASHTYPE_NONE) {
        last = p;
        p += ResPutHashChunk(p, options.hash, values.data(), n, multiplier, align);
    }
    // The last chunk's length is raised by the padding, so a reader that steps by lengths, as List
    // does, lands on DATA. With head 100 and align 64 the data starts at 128 and the chunk grows
    // by 28.
    ResPutChunkHeader(last, Get32(last), Get32(last + 4) + (dataStart - head));
    ResPutChunkHeader(out->data() + dataStart, RES_ID_DATA, dataSize);
    for (u32 i = 0; i < n; i++)
        std::copy(entries[i].stored.begin(), entries[i].stored.end(),
                  out->begin() + dataStart + dir[i].Offset);
    return true;
}

// Checks each chunk length against what is left of the file before using it. On success each entry
// lies within DATA; on failure out may be partly filled.
bool List(const Bytes& file, Listing* out, std::string* error) {
    *out = Listing{};
    const u64 size = file.size();
    const u8* f = file.data();
    if (size < RES_TERF_CHUNK_SIZE || Get32(f) != RES_ID_TERF) return Fail(error, "not a resource file");
    const u32 terfLength = Get32(f + 4);
    if (terfLength < RES_TERF_CHUNK_SIZE || terfLength > size) return Fail(error, "damaged TERF chunk");
    out->align = Get16(f + 12) ? Get16(f + 12) : 1;
    const u32 n = Get16(f + 14);
    out->entries.resize(n);
    const u8* dir = nullptr;
    const u8* comp = nullptr;
    const u8* hash = nullptr;
    u64 dataSize = 0;
    for (u64 pos = terfLength; pos < size;) {
        if (size - pos < RES_CHUNK_HEADER_SIZE)
            return Fail(error, "truncated chunk header at " + Hex(u32(pos)));
        const u32 id = Get32(f + pos);
        const u32 length = Get32(f + pos + 4);
        // The lower bound also keeps the loop moving: a length of 0 would leave pos where it is
        // for good.
        if (length < RES_CHUNK_HEADER_SIZE || length > size - pos)
            return Fail(error, "bad chunk length at " + Hex(u32(pos)));
        const u8* body = f + pos + RES_CHUNK_HEADER_SIZE;
        const u64 bodySize = length - RES_CHUNK_HEADER_SIZE;
        // The first chunk of each kind counts. A repeated one fails its own test, reaches the last
        // branch, which knows its id, and is stepped over.
        if (id == RES_ID_DIR1 && !dir) {
            if (bodySize < u64(n) * 8) return Fail(error, "DIR1 shorter than its entries");
            dir = body;
        } else if ((id == RES_ID_COMP || id == RES_ID_CMPX) && !comp) {
            if (bodySize < u64(n) * 8) return Fail(error, "COMP shorter than its entries");
            comp = body;
        } else if ((id == RES_ID_HSH1 || id == RES_ID_HSH2) && !hash) {
            // HSH1 has 16 bytes before its 32-bit values, HSH2 has 12 before its 16-bit ones: ten
            // resources need 56 or 32 bytes.
            const u64 need = id == RES_ID_HSH1 ? 16 + u64(n) * 4 : 12 + u64(n) * 2;
            if (bodySize < need) return Fail(error, "hash chunk shorter than its values");
            hash = body;
            out->hashType = id == RES_ID_HSH1 ? RES_HASHTYPE_HSH1 : RES_HASHTYPE_HSH2;
        } else if (id == RES_ID_DATA && !dataSize) {
            out->dataOffset = u32(pos);
            // A valid length is above 0, so dataSize also marks that DATA has been seen.
            dataSize = length;
        } else if (id != RES_ID_TERF && id != RES_ID_DIR1 && id != RES_ID_COMP && id != RES_ID_CMPX &&
                   id != RES_ID_HSH1 && id != RES_ID_HSH2 && id != RES_ID_DATA) {
            return Fail(error, "unknown chunk at " + Hex(u32(pos)));
        }
        pos += length;
    }
    if (!dir || !dataSize) return Fail(error, "no DIR1 or no DATA chunk");
    if (hash && out->hashType == RES_HASHTYPE_HSH1) out->multiplier = Get32(hash + 12);
    for (u32 i = 0; i < n; i++) {
        EntryInfo& e = out->entries[i];
        e.offset = Get32(dir + 8 * i);
        e.stored = Get32(dir + 8 * i + 4);
        // Without a codec table each resource counts as plain, its size being its stored size.
        e.size = comp ? Get32(comp + 8 * i + 4) : e.stored;
        e.codec = comp ? Get32(comp + 8 * i) & 0xFF : GCMP_NONE;
        if (hash)
            e.hash = out->hashType == RES_HASHTYPE_HSH1 ? Get32(hash + 16 + 4 * i) : Get16(hash + 12 + 2 * i);
        // Added in 64 bits, because a 32-bit sum could wrap round and pass the test.
        if (u64(e.offset) + e.stored > dataSize)
            return Fail(error, "resource " + std::to_string(i) + " lies outside DATA");
        if (e.codec == GCMP_NONE && e.size != e.stored)
            return Fail(error, "resource " + std::to_string(i) + " stored plainly with a different size");
    }
    return true;
}

// List has done the bounds checks before anything is read, so src and the stored bytes after it
// lie inside file.
bool Extract(const Bytes& file, u32 index, Bytes* out, std::string* error) {
    Listing listing;
    if (!List(file, &listing, error)) return false;
    if (index >= listing.entries.size()) return Fail(error, "no resource " + std::to_string(index));
    const EntryInfo& e = listing.entries[index];
    // Nothing is added for the DATA header, since entry offsets already include it.
    const u8* src = file.data() + listing.dataOffset + e.offset;
    if (e.codec == GCMP_NONE) {
        out->assign(src, src + e.stored);
        return true;
    }
    if (!GCmpHostInit()) return Fail(error, "cannot start the compression module");
    // The size comes from the file, so it is held against the most these stored bytes can decode
    // to before that much memory is taken.
    const u64 most = GCmpMaxDecodedSize(e.codec, src, e.stored);
    if (e.size > most)
        return Fail(error, "resource " + std::to_string(index) + ": claims " + std::to_string(e.size) +
                               " bytes, more than its " + std::to_string(e.stored) +
                               " stored bytes can hold");
    // At least one byte, so that dst.pData is not null for an empty resource; the resize at the
    // end restores the true size.
    out->resize(e.size ? e.size : 1);
    GCmpBlock_t in{}, dst{};
    in.pData = const_cast<u8*>(src);
    in.Size = e.stored;
    dst.pData = out->data();
    dst.Size = e.size;
    const u32 status = GCmpDecompress(e.codec, &in, &dst);
    if (status)
        return Fail(error,
                    "resource " + std::to_string(index) + ": decompression failed with " + Hex(status));
    if (dst.Size != e.size) return Fail(error, "resource " + std::to_string(index) + ": short decompression");
    out->resize(e.size);
    return true;
}

namespace {

// The engine's heaps for a host program: one general allocator over a core
// held here, so leak checkers see the engine's pointers inside it (the
// cores it adds when it grows are out of their sight).
constexpr u32 kHostCoreSize = 64u << 20;
u8* s_pHostCore = nullptr;
Zo::Allocator::GeneralAllocator* s_pHostGeneral = nullptr;

// Does its work once and then answers from s_bInstalled. The order counts: the compression module
// starts first, then the heaps are replaced, then the module is restarted on them.
bool InstallHostHeaps() {
    static bool s_bInstalled = false;
    if (s_bInstalled) return true;
    // Static because the engine goes on using both allocators after this function returns.
    static Zo::Allocator::GeneralAllocator s_General;
    static Zo::KQ::GenSOAAlloc s_Heap;
    if (!GCmpHostInit()) return false; // first, so its heaps do not replace these
    s_pHostCore = static_cast<u8*>(std::malloc(kHostCoreSize));
    if (!s_pHostCore || !s_General.Init(s_pHostCore, kHostCoreSize, false)) return false;
    // Set only after Init has succeeded, so HostHeapInUse and HostHeapCheck find either null or a
    // working allocator.
    s_pHostGeneral = &s_General;
    // Larger files grow it from the system.
    s_General.SetOption(Zo::Allocator::GeneralAllocator::kOptionEnableSystemAlloc, 1);
    s_Heap.SetGeneralAllocator(&s_General, false, nullptr, nullptr);
    using Zo::KQ::AllocManagerC;
    AllocManagerC::GetInstance()->Init(&s_Heap, AllocManagerC::kGenSOAAlloc, &s_Heap,
                                       AllocManagerC::kGenSOAAlloc);
    // Restarted so its table comes from these heaps too.
    GCmpShutdown();
    s_bInstalled = GCmpInit(0) == 0;
    return s_bInstalled;
}

} // namespace

bool HostHeaps() {
    return InstallHostHeaps();
}

// Adds up the sizes of the chunks in use, leaving out fast-bin chunks and the top chunk even when
// they are marked so. Gives 0 before the heaps are installed.
u64 HostHeapInUse() {
    u64 total = 0;
    if (s_pHostGeneral)
        s_pHostGeneral->WalkChunks(
            [](const Zo::Allocator::GeneralAllocator::ChunkInfo& c, void* pTotal) {
                if (c.mbInUse && !c.mbFastBin && !c.mbTop) *static_cast<u64*>(pTotal) += c.mnSize;
                return true;
            },
            &total);
    return total;
}

// Also null before the heaps are installed, so a null result does not prove that a heap was
// checked.
const char* HostHeapCheck() {
    return s_pHostGeneral ? s_pHostGeneral->CheckHeap() : nullptr;
}

// The system and file layers are started once a process. Each call sets the disc root again, so a
// later one can turn to another directory.
bool HostInit(const std::string& discRoot) {
    static bool s_bUp = false;
    if (!s_bUp) {
        // The heaps come first, so that what the layers below allocate while starting comes from
        // them.
        if (!InstallHostHeaps()) return false;
        OSInit();
        DSInit();
        SysInitParms_t sys = {1, 0, 1, 0, {0}};
        SysInit(&sys);
        // As the game: the disc behind virtual device 0, which device 44 means.
        static char prefix[] = "";
        // Static, so the device list and what it points to stay valid after this call.
        static FilevDevice_t disc = {{FILE_DEVICE_CD}, {prefix}, 1};
        static FilevDeviceList_t list = {{&disc}, 1};
        FileSetDeviceList(&list);
        FileSetDefaultDevice(0);
        FileInitParmT parms = {};
        parms.uMaxFiles = 50;
        parms.uMaxOpenFiles = 50;
        if (FileInit(&parms) != 0) return false;
        s_bUp = true;
    }
    if (!DVDHostSetRoot(discRoot.c_str()) || !GCmpHostInit()) return false;
    ResInitParmsT res = {255, 0};
    const u32 status = ResInit(&res);
    // A resource manager still running from an earlier call counts as success.
    return status == 0 || status == RES_ERROR_ALREADYACTIVE;
}

namespace {

// What one asynchronous load reported. calls is a count and not a flag, so that Verify can also
// find a callback that ran twice.
struct AsyncResult {
    int calls = 0;
    u32 error = 0;
    void* data = nullptr;
};

void AsyncDone(void*, s32, void* pData, u32 error, void* pUserData) {
    auto* r = static_cast<AsyncResult*>(pUserData);
    r->calls++;
    r->error = error;
    r->data = pData;
}

} // namespace

// Decodes each resource with Extract, then compares the engine's copies loaded in three ways: one
// by one, through the asynchronous queue, and as one block. After a problem the remaining checks
// are skipped. report is added to, so it must not be null.
bool Verify(const std::string& path, std::string* report) {
    namespace fs = std::filesystem;
    const fs::path p(path);
    // The file's directory becomes the disc root, and the engine then opens the file by its bare
    // name.
    const std::string root = p.has_parent_path() ? p.parent_path().string() : ".";
    Bytes file;
    std::string why;
    if (!ReadFile(path, &file, &why)) return Fail(report, why);
    std::string error;
    Listing listing;
    if (!List(file, &listing, &error)) return Fail(report, path + ": " + error);
    const u32 n = u32(listing.entries.size());
    std::vector<Bytes> expected(n);
    for (u32 i = 0; i < n; i++)
        if (!Extract(file, i, &expected[i], &error)) return Fail(report, path + ": " + error);
    if (!HostInit(root)) return Fail(report, "cannot start the engine");

    void* res = ResOpenDevice(p.filename().string().c_str(), FILE_DEVICE_DEFAULT);
    if (!res)
        return Fail(report, path + ": the resource manager refuses it (" + Hex(SysGetLastError()) + ")");
    bool ok = true;
    auto problem = [&](const std::string& how, u32 i, const std::string& what) {
        *report += path + ": " + how + " resource " + std::to_string(i) + ": " + what + "\n";
        ok = false;
    };
    auto check = [&](const std::string& how, u32 i, const void* data) {
        if (!data) return problem(how, i, "not loaded (" + Hex(SysGetLastError()) + ")");
        const u8* b = static_cast<const u8*>(data);
        // The sizes are compared first, because std::equal goes by the expected length and would
        // read past a shorter copy.
        if (ResGetSize(res, s32(i)) != expected[i].size() ||
            !std::equal(expected[i].begin(), expected[i].end(), b))
            problem(how, i, "differs from its stored bytes");
    };
    if (ResGetNumResources(res) != n) problem("all", 0, "resource count differs");
    for (u32 i = 0; i < n && ok; i++) {
        check("sync", i, ResLoad(res, s32(i), MEM_HEAP_HI));
        // Unloaded at once, so that the asynchronous pass does not start with resources loaded
        // here.
        ResUnLoad(res, s32(i));
    }
    // The file layer queues at most FILE_MAX_REQUESTS reads: ask in batches
    // that fit, so a file of many resources is checked, not the queue.
    std::vector<AsyncResult> results(n);
    for (u32 first = 0; first < n && ok; first += FILE_MAX_REQUESTS / 2) {
        // results already has its full size, so the pointers given to the callbacks stay valid.
        for (u32 i = first; i < n && i < first + FILE_MAX_REQUESTS / 2; i++)
            ResLoadAsync(res, s32(i), MEM_HEAP_HI, 100, AsyncDone, &results[i]);
        ResSync(0);
    }
    for (u32 i = 0; i < n && ok; i++) {
        // Tested before the data: a callback that never ran leaves calls at 0 and data null.
        if (results[i].calls != 1 || results[i].error)
            problem("async", i,
                    "callback ran " + std::to_string(results[i].calls) + " times, error " +
                        Hex(results[i].error));
        else
            check("async", i, results[i].data);
    }
    // Drops the asynchronous copies, so the block load starts from nothing loaded.
    ResUnLoadAll(res);
    if (ok && ResLoadAll(res, MEM_HEAP_HI, 1) != 0)
        problem("block", 0, "block load failed (" + Hex(SysGetLastError()) + ")");
    for (u32 i = 0; i < n && ok; i++)
        check("block", i, ResLoad(res, s32(i), MEM_HEAP_HI));
    ResUnLoadAll(res);
    ResClose(res);
    return ok;
}

} // namespace terf
