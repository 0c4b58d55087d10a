// vdb: the table database's images ("DB" 0.8) as a text description and
// back. The text format is described in README.md beside this file. This
// library is the tool's own reader and writer of the image, independent of
// the engine, so the two can be checked against each other.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "types.h"

namespace vdbtool {

using Bytes = std::vector<u8>;

// Column types, numbered as the engine numbers them.
enum ColType : u32 {
    kString = 0,
    kBinary = 1,
    kInt = 2,
    kUInt = 3,
    kFloat = 4,
    kTableColRef = 6,
    kVarString8 = 13,
    kVarString16 = 14,
    kVarString32 = 15,
    kNull = 16,
};

// Table flag bits as the image carries them.
enum : u32 {
    kFlagPersistent = 0x02,
    kFlagOnDemand = 0x08,
    kFlagNoRowsSaved = 0x10,
    kFlagBlobPlain = 0x20,
    kFlagBlobHuff = 0x40,
};

struct Column {
    u32 ref = 0;
    u32 type = kUInt;
    u32 bits = 0;
    u32 offset = 0; // first bit in the row (computed)
};

// One column's value in a row.
struct Value {
    enum Kind { kNum, kText, kBytes, kBlobOffset } kind = kNum;
    u32 num = 0;      // integer or float bits; the raw offset for kBlobOffset
    std::string text; // string and variable-length text columns
    Bytes bytes;      // binary columns
};

// A row slot. Used slots (row, deleted) come first, then the spare slots at
// and above the table's next row.
struct Slot {
    enum Kind { kRow, kDeleted, kSpare } kind = kRow;
    bool raw = false;
    Bytes bytes;               // the slot's exact bytes when raw
    std::vector<Value> values; // in column order otherwise
};

// A filter operand. Raw operands keep the 16 stored bytes as they are.
struct Operand {
    u32 type = kNull;
    u32 size = 0;
    u32 d0 = 0, d1 = 0; // the 8 value bytes; TABLECOLREF: table and column references
    Bytes data;         // text and binary operands
    bool raw = false;
};

struct Filter {
    Operand left, right;
    u32 op = 0;
};

struct IndexKey {
    u32 colRef = 0;
    bool descending = false;
};

struct Index {
    u32 ref = 0;
    bool unique = false;
    std::vector<IndexKey> keys;
    std::optional<Filter> filter;
};

struct Table {
    u32 ref = 0;
    u32 flags = kFlagPersistent; // every bit, the keywords' included
    u32 capacity = 0;            // row slots (the capacity of a table saved without rows)
    std::vector<Column> columns;
    std::vector<Index> indexes;
    std::vector<Slot> slots;               // used slots, then spare ones
    std::optional<std::vector<u16>> chain; // deleted rows, head first; default: descending
    std::optional<Bytes> blobData;         // the blob area as it is, instead of built from text
};

struct Database {
    std::vector<Table> tables;
};

// Text form. Errors name the line.
bool ParseText(const std::string& text, Database* pDb, std::string* pErr);
std::string FormatText(const Database& db);

// Image form. ReadImage refuses an image that does not verify or that the
// text form cannot reproduce byte for byte.
bool BuildImage(const Database& db, Bytes* pOut, std::string* pErr);
bool ReadImage(const Bytes& image, Database* pDb, std::string* pErr);

// Every problem found, each naming its region; empty when the image is sound.
std::vector<std::string> VerifyImage(const Bytes& image);

u32 Crc32Mpeg2(const u8* p, size_t n, u32 crc = 0xFFFFFFFF);

// Where the parts of an image lie (byte offsets into it).
struct SectionMap {
    u32 ref = 0;
    size_t record = 0, columns = 0, rows = 0, blob = 0, indexes = 0, check = 0, end = 0;
};
struct ImageMap {
    size_t directory = 0, directoryCheck = 0;
    std::vector<SectionMap> sections;
};
// Fails only when the image's structure cannot be followed; checks are not
// compared.
bool MapImage(const Bytes& image, ImageMap* pMap, std::string* pErr);
// Recomputes every check value at the places the map (taken before the image
// was changed) gives: crafted images with sound checks, for tests.
void FixChecks(Bytes* pImage, const ImageMap& map);

} // namespace vdbtool
