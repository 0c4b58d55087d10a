// Fuzzes the save-file reader: the first 2560 bytes are a listed file's
// header block, the rest its file image. The header goes through header and
// digest validation; a file with a valid header is read as the group reads it
// (no more than the header's size and the image hold), its digest checked,
// and loaded into the sample game database when it passes. An odd first byte
// asks for the digests to be made right first, so the load is reached.
// Built with FUZZ_SEED_WRITER it is instead savefile_fuzz_seeds OUTDIR, which
// saves the sample database through the memory-card layer as the seeds.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "V3Db.h"
#include "V3DbStmt.h"
#include "VDbExt.h"
#include "db/dbuserfile.h"
#include "db/dbutil.h"
#include "memorycard/MemCard.h"
#include "fuzz_sampledb.h"
#include "terflib.h"
#include "vdbimage.h"

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

u8 s_digest[20];
ChecksumErrorE Ok(u32) {
    return CHECKSUM_ERROR_NONE;
}
ChecksumErrorE Ok0() {
    return CHECKSUM_ERROR_NONE;
}
u8 Yes() {
    return 1;
}
ChecksumErrorE Start() {
    for (u32 i = 0; i < 5; ++i) {
        const u32 seed = 2166136261u ^ (i * 0x9e3779b9u);
        std::memcpy(s_digest + 4 * i, &seed, 4);
    }
    return CHECKSUM_ERROR_NONE;
}
ChecksumErrorE Calculate(u8* data, u32 size) {
    for (u32 i = 0; i < 5; ++i) {
        u32 h;
        std::memcpy(&h, s_digest + 4 * i, 4);
        for (u32 k = 0; k < size; ++k)
            h = (h ^ data[k]) * 16777619u;
        std::memcpy(s_digest + 4 * i, &h, 4);
    }
    return CHECKSUM_ERROR_NONE;
}
ChecksumErrorE Stop(ChecksumResult_t** result) {
    static ChecksumResult_t r;
    r.pDigest = s_digest;
    *result = &r;
    return CHECKSUM_ERROR_NONE;
}
ChecksumErrorE Size(u32* size) {
    *size = 20;
    return CHECKSUM_ERROR_NONE;
}
const ChecksumType_t kChecksum = {Ok, Ok0, Yes, Start, Calculate, Stop, Size};

[[maybe_unused]] void Digest(const u8* data, u32 size, u8* out) {
    ChecksumResult_t* r = nullptr;
    Start();
    Calculate(const_cast<u8*>(data), size);
    Stop(&r);
    std::memcpy(out, r->pDigest, 20);
}

void Up() {
    FuzzStartSampleDb();
}

} // namespace

#if defined(FUZZ_SEED_WRITER)
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: savefile_fuzz_seeds OUTDIR\n");
        return 1;
    }
    Up();
    MemCardInit(&kChecksum);
    MemCardAllocateIOBuffer(0, MEMCARD_TYPE_GAME);
    char name[] = "RPKW-37Torvik1";
    Check(MemCardSaveToBuffer(name) == 1);
    MemCardCalculateChecksum();
    const VDbIOMemSpecT& b = _MemCardData.IOBuffer;
    const u8* data = static_cast<const u8*>(b.pData);
    std::vector<u8> file(data, data + b.uReserved + b.uPad + b.uSize);
    // As saved (even first byte: digests taken as they stand), and asking
    // the target to make them right again after any mutation.
    file[0] &= 0xFE;
    Check(terf::WriteFile(std::string(argv[1]) + "/save0", file));
    file[0] |= 1;
    Check(terf::WriteFile(std::string(argv[1]) + "/save1", file));
    std::vector<u8> header(file.begin(), file.begin() + MEMCARD_HEADER_BLOCK);
    Check(terf::WriteFile(std::string(argv[1]) + "/header1", header));
    MemCardFreeIOBuffer();
    MemCardShutdown();
    return 0;
}
#else
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool s_bUp = false;
    if (!s_bUp) {
        Up();
        s_bUp = true;
    }
    if (size == 0 || size > (1u << 20)) return 0;
    // Short inputs are a header block with zeros behind them, so the fuzzer
    // reaches the checks without first growing 2560 bytes blind.
    std::vector<u8> bytes(data, data + size);
    if (bytes.size() < MEMCARD_HEADER_BLOCK) bytes.resize(MEMCARD_HEADER_BLOCK);
    const bool fix = bytes[0] & 1;
    u8* block = bytes.data();
    if (fix) Digest(block + MEMCARD_HEADER_AT + 20, MEMCARD_HEADER_SIZE, block + MEMCARD_HEADER_AT);

    MemCardInit(&kChecksum);
    std::memset(_MemCardData.aLibList, 0, sizeof _MemCardData.aLibList);
    std::strcpy(_MemCardData.aLibList[0].EntryName, "RPKW-37Torvik1");
    MemCardSortFileList(1);
    std::memcpy(_MemCardData.HdrBuffer, block, MEMCARD_HEADER_BLOCK);
    MemCardValidateHdr(0, MEMCARD_HEADER_BLOCK);
    if (_MemCardData.aList.pEntries[0].bCorrupted) return 0;
    Check(_MemCardData.aHeaders[0].iSize == 20);

    MemCardAllocateIOBuffer(0, MEMCARD_TYPE_GAME);
    VDbIOMemSpecT& b = _MemCardData.IOBuffer;
    Check(b.pData != nullptr);
    const u32 total = b.uReserved + b.uPad + b.uSize;
    u32 read = u32(_MemCardData.aHeaders[0].iFileSize);
    if (read > total) read = total;
    if (read > bytes.size()) read = u32(bytes.size());
    std::memcpy(b.pData, bytes.data(), read);
    u8* image = static_cast<u8*>(b.pData);
    if (fix && read == total) Digest(image + b.uReserved + 20, b.uSize, image + b.uReserved);
    if (!MemCardValidateChecksum(s32(read))) MemCardLoadFromBuffer();
    MemCardFreeIOBuffer();
    MemCardShutdown();
    return 0;
}
#endif
