// Shared by the interface graphics tests: the disc folder the fixtures are
// written to.
#pragma once

#include <string>

std::string UIGDiscRoot();
