// Address-space reservations of the host.
#pragma once

#include "types.h"

// Keeps [base, base + size) of the address space unmapped and inaccessible
// for the life of the process, so values there can serve as handles. True
// when the range is reserved (by this call or an earlier one).
bool HostReserveAddressRange(uptr base, uptr size);
