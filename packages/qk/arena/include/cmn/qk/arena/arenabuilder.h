// The arena lists of the start-up. Nothing in the middleware builds an arena:
// all three lists stay empty.
#pragma once

#include "qk/core/memory/qkvector.h"

namespace qk {
namespace core {
namespace arena {
class Arena;
} // namespace arena
} // namespace core

class ArenaHolder {
  public:
    static QkVector<core::arena::Arena*> defaultEmptyArenaList;
};

class ArenaBuilder {
  public:
    static QkVector<core::arena::Arena*> sm_defaultEmptyArenaList;
    static QkVector<u32> sm_defaultEmptyTypesList;
};

} // namespace qk
