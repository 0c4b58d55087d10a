// Maths module lifecycle.
#include "Maths.h"
#include "System.h"

// Brings the maths layer up once and takes it down once; a repeated call of either returns an
// error code instead.
u8 _Math_ModuleActive = 0;

u32 MathInit(void) {
    if (_Math_ModuleActive) return SysSetLastErrorFunc(MATH_ERR_ALREADYACTIVE);
    MathLLInit();
    _Math_ModuleActive = 1;
    return SysSetLastErrorFunc(0);
}

u32 MathShutdown(void) {
    if (!_Math_ModuleActive) return SysSetLastErrorFunc(MATH_ERR_NOTACTIVE);
    _Math_ModuleActive = 0;
    return SysSetLastErrorFunc(0);
}
