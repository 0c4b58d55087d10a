// Shared race-service doubles: every call appends "name(args)" to one log.
#pragma once

#include "types.h"

#include <functional>
#include <string>
#include <vector>

struct _TorvikEvent_t;

std::vector<std::string>& RaceDoubleLog();

// Run by every recording event handler after it logs (null: nothing).
extern std::function<void(_TorvikEvent_t*)> g_RaceDoubleHandlerHook;
