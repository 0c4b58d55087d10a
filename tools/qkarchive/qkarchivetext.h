// Physics archives to and from a line-per-value text: one schema per record
// type walks the values in file order, either reading the archive's bytes
// and printing each value, or parsing the text and writing the bytes, so
// build, dump, build gives the same bytes.
#pragma once

#include <string>
#include <vector>

#include "types.h"

namespace qkarchive {

// Text to archive bytes, in the text's version or the one given (1 or 2).
// `mesh FILE` paths are taken from baseDir unless absolute. False with a
// message naming the line.
bool BuildArchive(const std::string& text, std::vector<u8>& out, std::string& error, u32 version = 0,
                  const std::string& baseDir = "");
// Archive bytes to text. False with a message naming the byte offset.
bool DumpArchive(const std::vector<u8>& bytes, std::string& out, std::string& error);

} // namespace qkarchive
