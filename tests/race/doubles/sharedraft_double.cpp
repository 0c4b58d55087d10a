// Later race Parts: share-draft.
#include "race/sharedraft.h"
#include "racedoubles.h"

void ShareDraftUpdate(void) {
    RaceLog("ShareDraftUpdate()");
}
