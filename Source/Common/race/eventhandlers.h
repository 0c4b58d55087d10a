// Race event handlers: the table the event queue dispatches through.
#pragma once

#include "types.h"
#include "eventqueue/eventqueue.h"

struct EventHandleTable {
    u16 type;
    void (*handleFunction)(_TorvikEvent_t* pEvent);
};

// Row n serves type n; the last row (RACEEVENT_NONE) ends the table.
extern EventHandleTable eventHandleTable[RACEEVENT_TOTAL + 1];
