// Flow modules: reference-counted wrappers of one service's start and stop.
#include "FlowMan.h"

FlowModuleC* FlowModuleC::s_aModuleList[FlowModuleC::MAX_MODULES];
u32 FlowModuleC::s_uNumModules = 0;
u8 FlowModuleC::s_bLockModuleList = 0;

FlowModuleC::FlowModuleC() : m_eVisited(FLOWMODULE_UNVISITED), m_iRefCount(0), m_bIsStarted(0) {
    // A module past the registry's end still works; it is only not listed.
    if (s_uNumModules < MAX_MODULES) {
        s_aModuleList[s_uNumModules++] = this;
    }
}

FlowModuleC::~FlowModuleC() {
    for (u32 i = 0; i < s_uNumModules; i++) {
        if (s_aModuleList[i] == this) {
            for (u32 j = i + 1; j < s_uNumModules; j++) {
                s_aModuleList[j - 1] = s_aModuleList[j];
            }
            s_uNumModules--;
            break;
        }
    }
}

u8 FlowModuleC::PreStart() {
    m_iRefCount++;
    return m_iRefCount > 0;
}

u8 FlowModuleC::Start(u8 verbose) {
    (void)verbose;
    GSPreModuleStart(this);
    u8 result = GSStart();
    if (result == 1) {
        m_bIsStarted = 1;
    }
    GSPostModuleStart(this);
    return result;
}

u8 FlowModuleC::Stop(u8 verbose) {
    (void)verbose;
    m_iRefCount--;
    if (m_iRefCount != 0) {
        return 1;
    }
    GSPreModuleStop(this);
    u8 result = m_bIsStarted ? GSStop() : 1;
    if (result == 1) {
        m_bIsStarted = 0;
    }
    GSPostModuleStop(this);
    return result;
}

void FlowModuleC::LockModuleList(u8 lock) {
    s_bLockModuleList = lock;
}

// Dependency and anti-dependency lists are declared by the modules but not
// enforced here.
void FlowModuleC::CheckDependencyLists() {}
void FlowModuleC::CheckAntiDependencyLists() {}
