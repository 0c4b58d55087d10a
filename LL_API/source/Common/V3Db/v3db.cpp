// Engine state of the table database.
#include <cstring>

#include "V3DbInt.h"

VDbDatabase_t* _vDbDatabaseList;
VDbQuery_t* _vDbQueries;
_VDbStackElem_t _vDbDefaultDbStack[VDB_DEFAULT_DB_STACK_SIZE];
u32 _vDbDefaultDbStackUsed = 0xFFFFFFFF;
VDbMemPool_t _vDbGlobalExprPool;
VDbMemPool_t _vDbQryMem;
VDbMemPool_t _vDbQrySearchMem;
VDbMemPool_t _vDbIndexPool;
u32 _vDbGlobalMemoryHeapID;
VDbQryCallbackName_t _vDbQryCallbackNames[VDB_QRY_CALLBACK_NAMES];
VDbStrlenFunc_t VDbStrlen = strlen;
VDbStrncmpFunc_t VDbStrncmp = strncmp;
VDbStrcpyFunc_t VDbStrcpy = strcpy;
VDbStrncpyFunc_t VDbStrncpy = strncpy;
