// The race car's skin rule, for the disc writer and its tests.
#pragma once

#include "mkcar.h"
#include "mkdisclib.h"

#include <map>

namespace mkdisc {

// The skin rule over 'KSRC' (with 'SRAC' for car types and numbers): the
// paint of every skin id, or false with the reason.
bool CheckCarSkins(const vdbtool::Database& game, std::map<s32, mkcar::Paint>* skins, std::string* pErr);

} // namespace mkdisc
