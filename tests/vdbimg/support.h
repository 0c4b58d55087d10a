// Shared by the image tests: the doubles' logs, an engine with one database,
// fixtures built by the vdb tool from text, and a memory back end that notes
// where every transfer went.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "V3DbInt.h"
#include "VDbIO.h"
#include "vdbimage.h"

namespace vdbimg {

using vdbtool::Bytes;

constexpr u32 Ref(const char (&s)[5]) {
    return FourCC(s[0], s[1], s[2], s[3]);
}

// Larger blocks are refused, as a heap would: crafted sizes cannot make a
// test allocate gigabytes.
constexpr u32 kMemLimit = 64 << 20;

struct MemLog {
    u32 lastHeap = 0;
    s64 live = 0;
    s32 failAfter = -1; // allocations still allowed; -1: no limit
};
extern MemLog g_mem;

struct FileLog {
    std::vector<std::string> calls;
    Bytes data;
    size_t pos = 0;
    bool exists = true;
    bool failReads = false;
    s32 stream = 5;
    u32 closeResult = 0;
};
extern FileLog g_file;

constexpr s32 kResIndex = 3;
struct ResLog {
    std::vector<std::string> calls;
    Bytes entry;            // the entry's bytes in its file
    Bytes owned;            // a copy loaded by another owner
    u8* loadedAt = nullptr; // where the loaded entry lies
    bool failLoad = false;
};
extern ResLog g_res;

// Transfers through the recording back end, as [first, end) byte ranges of
// the image; seeks are ranges too, marked.
struct Transfer {
    u32 first, end;
    bool seek;
};
struct IoLog {
    u32 opens = 0, closes = 0;
    std::vector<Transfer> transfers;
    u32 pos = 0;
    bool shortReads = false; // deliver what is left instead of refusing
};
extern IoLog g_io;
extern const VDbIOCallback_t kRecordingMem;

// The vdb tool's image of a text description.
Bytes Image(const std::string& text);
// The tool's map of an image.
vdbtool::ImageMap Map(const Bytes& image);
void FlipByte(Bytes* pImage, size_t offset);

class ImgTest : public ::testing::Test {
  protected:
    static constexpr u32 kDb = Ref("test");
    VDbDatabase_t* db = nullptr;

    void SetUp() override;
    void TearDown() override;

    VDbErrorE Load(const Bytes& image, VDbLoadTypeE type = VDB_LOADTYPE_REPLACE, std::vector<u32> tables = {},
                   const VDbIOCallback_t* pIO = &vdbiomemCallback);
    VDbErrorE LoadText(const std::string& text, VDbLoadTypeE type = VDB_LOADTYPE_REPLACE) {
        return Load(Image(text), type);
    }
    // The engine's image of the database, through the memory back end.
    Bytes Save();
    VDbTable_t* Table(u32 ref) { return _VDbTblFindTable(db, ref); }
    std::vector<u32> TableRefs() const;
    // A table's row lines as the tool writes them ("row 1 2", "deleted", ...).
    std::vector<std::string> Rows(u32 ref);
    // Rows of an index, in index order.
    static std::vector<u16> Walk(const VDbIndex_t* idx);
    VDbIndex_t* Index(u32 tableRef, u32 indexRef);
};

} // namespace vdbimg
