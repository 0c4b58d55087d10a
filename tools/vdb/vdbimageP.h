// vdb: helpers shared by the tool's writer, reader and text form.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "vdbimage.h"

namespace vdbtool {

bool Fail(std::string* pErr, const std::string& message);
std::string RefName(u32 ref); // 'ABCD', with \xHH for other bytes

u32 Get32(const u8* p);
u16 Get16(const u8* p);
void Put32(Bytes* b, u32 v);
void Put16(Bytes* b, u16 v);
void Set32(u8* p, u32 v);
// Bit k of a row is bit 0x80 >> (k % 8) of byte k / 8; fields run most
// significant bit first.
u32 GetBits(const u8* row, u32 offset, u32 count);
void SetBits(u8* row, u32 offset, u32 count, u32 value);

bool IsBlobType(u32 type);
u32 BlobPrefix(u32 type); // bytes of a text's length field
bool ColumnDefValid(u32 type, u32 bits);
u32 RowSizeForBits(u64 bits); // 0: too wide
// Sorts the columns by reference and places them as the engine does.
bool PlaceColumns(std::vector<Column>* pCols, u32* pRowSize, std::string* pErr);

struct BlobArea {
    Bytes bytes;
    std::map<std::pair<u32, std::string>, u32> offsets; // (column type, text) -> offset
};
// The table's columns must be placed (sorted) and its values in that order.
bool BuildBlobArea(const Table& t, BlobArea* pArea, std::string* pErr);
bool HuffDecode(const Bytes& area, size_t pos, u32 count, std::string* pOut);

bool DeletedChain(const Table& t, std::vector<u16>* pChain, std::string* pErr);
bool PackSlot(const Table& t, const Slot& s, u32 rowSize, const BlobArea* pArea, u16 link, u8* row,
              std::string* pErr);
// Record, record check, content, content check.
bool BuildSection(const Table& t, Bytes* pOut, std::string* pErr);

// Filter operation names, by number.
const char* OpName(u32 op);
bool OpByName(const std::string& name, u32* pOp);
bool OpValid(u32 op);

} // namespace vdbtool
