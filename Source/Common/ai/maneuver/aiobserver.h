// The AI's listener on the race event queue: notices an AI driver starting
// to lose control.
#pragma once

#include "eventqueue/eventqueue.h"

class AIEventObserverC : public CEventObserver {
  public:
    static AIEventObserverC* s_pInstance;
    AIEventObserverC();
    ~AIEventObserverC() override;
    void Notify(_TorvikEvent_t* event) override;
};
