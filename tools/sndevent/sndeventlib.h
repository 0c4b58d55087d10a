// Event-system blocks from text: registry systems, compatibility blocks and
// event-module banks (format in README.md). Unread bytes carry a magic of
// ours, so a dump and a verify can tell the kinds apart.
#pragma once

#include "types.h"

#include <string>
#include <vector>

namespace sndevent {

enum Kind { KIND_NONE, KIND_SYSTEM, KIND_COMPAT, KIND_BANK };

constexpr char kSystemMagic[4] = {'P', 'S', 'Y', 'S'};
constexpr char kCompatMagic[4] = {'Y', '1', 'C', 'S'};
constexpr char kBankMagic[4] = {'Y', 'B', 'N', 'K'};

// Builds a block from its description; false with a reason naming the line.
// baseDir resolves the files a bank embeds (sound bank descriptions).
bool Build(const std::string& text, const std::string& baseDir, std::vector<u8>* out, std::string* err);
// Text that builds the same bytes: a description of the block in comments,
// then its bytes.
bool Dump(const std::vector<u8>& block, std::string* text, std::string* err);
Kind KindOf(const std::vector<u8>& block);

// The line-oriented reader the three builders share.
struct Line {
    s32 number;
    std::vector<std::string> words;
};
std::vector<Line> Split(const std::string& text);
bool ParseInt(const std::string& s, s64* v);
bool ParseHex(const std::string& s, std::vector<u8>* out);

void PutU8(std::vector<u8>* b, size_t at, u32 v);
void PutU16(std::vector<u8>* b, size_t at, u32 v);
void PutU32(std::vector<u8>* b, size_t at, u32 v);
u32 GetU32(const std::vector<u8>& b, size_t at);

// Bank builder (sndeventbank.cpp): lines after the "bank" statement.
bool BuildBank(const std::vector<Line>& lines, const std::string& baseDir, std::vector<u8>* out,
               std::string* err);

} // namespace sndevent
