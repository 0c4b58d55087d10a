// vdb exec: one statement of the database's statement language run by the
// engine on an image, its fetched rows as text, the changed image saved.
#pragma once

#include <string>
#include <vector>

#include "vdbimage.h"

namespace vdbtool {

// Placeholders are written \x80 to \x90 in the text; each command-line
// argument is read as the kind its placeholder asks for. Appends one line a
// fetched row to *pRows; with pSaved the changed image is written there.
// False with *pErr on a bad argument, a failed load or save, or a statement
// the engine refuses (a soft no-row result is success with no rows).
// Runs the engine from start to shut-down: not while it runs elsewhere.
bool ExecStatement(const Bytes& image, const std::string& statement, const std::vector<std::string>& args,
                   std::string* pRows, Bytes* pSaved, std::string* pErr);

// The statement text with each \x80 to \x90 turned into its byte.
std::string DecodePlaceholders(const std::string& text);

} // namespace vdbtool
