// Shared by the interface graphics tests: the disc folder the fixtures are
// written to, and the recording bind double's count.
#pragma once

#include <string>

std::string UIGDiscRoot();
extern int g_NullBinds;
