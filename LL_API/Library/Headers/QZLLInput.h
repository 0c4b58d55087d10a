// Controller layer: the platform-neutral face of the controllers. Ids 0-3 are
// the remotes, 4-7 the older pads, 8 the debug id (forwarded to 4).
#pragma once

#include "types.h"

namespace Zo {
namespace Allocator {
// Declared only by name, which is enough for the pointer QZLLInit takes and keeps the allocator's
// header out of every includer.
class ICoreAllocator;
}
} // namespace Zo
struct VptViewportHdr_t;

enum QZLLControllerTypeE : s32 {
    CT_INVALID = -1,
    CT_REMOTE_ONLY = 0,
    CT_REMOTE_AND_NUNCHUK = 1,
    CT_CLASSIC = 2,
    CT_WIREDPAD = 3,
    CT_BALANCEBOARD = 4,
    // One past the last real type: valid values run 0 to 4, so a new type goes before this line
    // and raises it.
    CT_NUM_CONTROLLER_TYPES = 5,
};

enum QZLLDisconnectBehaviorState : s32 {
    DC_BEHAVIORSTATE_INVALID = -1,
    DC_BEHAVIORSTATE_ONEPLAYERONLY = 0,
    DC_BEHAVIORSTATE_ALLLOGGEDIN = 1,
};

// Neither value is zero, so a plain truth test passes for CPI_ERROR too; compare with the
// enumerators.
enum QZLLControllerPollInfoE : s32 { CPI_ERROR = -1, CPI_NONE = 1 };

void QZLLInit(Zo::Allocator::ICoreAllocator* allocator);
void QZLLShutdown(void);
QZLLControllerPollInfoE QZLLInputPollControllers(void);
u32 QZLLInputGetNumControllers(void);
u8 QZLLInputIsControllerConnected(s8 id);
QZLLControllerTypeE QZLLInputGetControllerType(s8 id);
// The id is signed 8-bit: an unsigned device number of 255 arrives as -1.
f32 QZLLGetInputValue(s8 iControllerID, s32 iInput);
void QZLLSetupDpdCoordinates(const VptViewportHdr_t* pViewportHdr);
// A u8 keeps only the low eight bits, so passing a mask such as 0x100 arrives as 0.
void QZLLInputRequestDpdOn(u8 on);
u8 QZLLInputIsDpdRequestedOn(void);
void QZLLTurnOnDpdAllControllers(void);
void QZLLTurnOffDpdAllControllers(void);
u8 QZLLInputControllerHasValidDPD(s8 iControllerID);
QZLLDisconnectBehaviorState QZLLGetDisconnectBehaviorState(void);
void QZLLSetDisconnectBehaviorState(QZLLDisconnectBehaviorState state);
void QZLLRumbleControllerStart(s8 iControllerID, s32 intensity);
void QZLLRumbleControllerStop(s8 iControllerID, u8 bHardStop);
