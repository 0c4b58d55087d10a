/*
 * Gives the three static lists their one definition, each default-constructed at static
 * initialisation.
 */
#include "qk/arena/arenabuilder.h"

namespace qk {

QkVector<core::arena::Arena*> ArenaHolder::defaultEmptyArenaList;
QkVector<core::arena::Arena*> ArenaBuilder::sm_defaultEmptyArenaList;
QkVector<u32> ArenaBuilder::sm_defaultEmptyTypesList;

} // namespace qk
