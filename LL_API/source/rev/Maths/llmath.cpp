// Platform half of the maths module: start-up.
#include "Maths.h"

void MathLLInit(void) {
    MathLLAngleInit();
}
