// Controllers: the controller layer over the high heap, remap tables and
// input contexts for nine channels, the input manager and rumble.
#include "AllocManager/AllocManager.h"
#include "Context.h"
#include "QZLLInput.h"
#include "Remap.h"
#include "event.h"
#include "input/Inputmgr.h"
#include "input/rumble.h"
#include "nflowmodules/nflowmodules.h"

// Brings up input in layers, from the controllers to rumble. The action count from EventInit sizes
// both the remap tables and the contexts, so it has to run before them.
GS_FLOW_MODULE(FlowModulePeripheralC, FMPeripheral, "Peripheral")

u8 FlowModulePeripheralC::GSStart() {
    m_pAllocator = Zo::KQ::AllocManagerC::GetInstance()->GetAllocator(Zo::KQ::AllocManagerC::kHi);
    QZLLInit(m_pAllocator);
    const s32 controllers = QZLLInputGetNumControllers();
    const s32 actions = EventInit();
    RemapInit(9, actions, 4);
    ConInit(9, actions);
    ConSetChannelInfo(u32(-1), CON_INFO_CONTEXT, uptr(EventContext));
    ConSetChannelInfo(u32(-1), CON_INFO_UPDATEFUNC, uptr(EventUpdateContext));
    // Gives a device and the enable flag just to the channels with a controller: if four are
    // reported, channels 0 to 3 get them and 4 to 8 do not.
    for (s32 c = 0; c < controllers; c++) {
        ConSetChannelInfo(u32(c), CON_INFO_DEVICE, uptr(c));
        ConSetChannelInfo(u32(c), CON_INFO_ENABLE, 1);
    }
    InputMgrInit();
    RumbleInit();
    return 1;
}

u8 FlowModulePeripheralC::GSStop() {
    RumbleShutdown();
    InputMgrShutdown();
    EventShutdown();
    ConShutdown();
    RemapShutdown();
    QZLLShutdown();
    return 1;
}
