// Share-draft mode.
#pragma once

#include "types.h"

// The per-tick share-draft update.
void ShareDraftUpdate(void);
