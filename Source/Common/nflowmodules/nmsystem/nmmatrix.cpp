// Matrix stacks: two of eight, the second current.
#include "Matrix.h"
#include "nflowmodules/nflowmodules.h"

GS_FLOW_MODULE(FlowModuleMatrixC, FMMatrix, "Matrix")

u8 FlowModuleMatrixC::GSStart() {
    MatInit(3);
    MatNewStack(1, 8);
    MatNewStack(2, 8);
    MatSetStack(2);
    return 1;
}

u8 FlowModuleMatrixC::GSStop() {
    MatDelStack(2);
    MatShutdown();
    return 1;
}
