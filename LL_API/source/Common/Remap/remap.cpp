// Remap tables: each a fixed number of entries of a fixed number of input
// words; an entry evaluates to one float from the controller layer.
#include "Remap.h"
#include "Mem.h"
#include "QZLLInput.h"
#include "System.h"

#include <cstring>

// Exists only while the module is active: RemapInit sets it up after its checks and removes it if
// allocation fails, and RemapShutdown removes it last.
SysCriticalSection_t _Remap_CS;
u8 _Remap_ModuleActive = 0;
u32 _Remap_NumTables = 0;
u32 _Remap_NumEntries = 0;
u32 _Remap_NumInputs = 0;
u32 _Remap_BytesPerTable = 0;
u32 _Remap_ArraySize = 0;
u32* _pRemap_TableArray = nullptr;

u32 RemapInit(u32 NumTables, u32 EntriesPerTable, u32 InputsPerEntry) {
    if (_Remap_ModuleActive) return SysSetLastErrorFunc(REMAP_ERR_ALREADYACTIVE);
    // Sizes that do not fit 32 bits cannot be a table array.
    u64 bytesPerTable = u64(EntriesPerTable) * InputsPerEntry * 4;
    // For 2 tables of 10 entries of 4 words, a table takes 160 bytes and the array 320.
    u64 arraySize = bytesPerTable * NumTables;
    if (arraySize > 0xFFFFFFFFull) return SysSetLastErrorFunc(REMAP_ERR_RANGE);
    SysInitCriticalSectionFunc(&_Remap_CS);
    SysEnterCriticalSectionFunc(&_Remap_CS);
    _Remap_NumTables = NumTables;
    _Remap_NumEntries = EntriesPerTable;
    _Remap_NumInputs = InputsPerEntry;
    _Remap_BytesPerTable = u32(bytesPerTable);
    _Remap_ArraySize = u32(arraySize);
    _pRemap_TableArray = nullptr;
    // A size of zero still starts the module, but without an array, so RemapSetupEntries and
    // RemapCheckEntry report REMAP_ERR_NOTACTIVE.
    if (_Remap_ArraySize != 0) {
        _pRemap_TableArray = static_cast<u32*>(MemHAllocMem(1, _Remap_ArraySize, 0, 0));
        if (!_pRemap_TableArray) {
            // The error is fetched before the calls that follow can replace it. The active flag is
            // still 0, so RemapInit may be tried again.
            u32 err = SysGetLastError();
            if (err == 0) err = REMAP_ERR_NOMEMORY; // never report a failed start as success
            SysExitCriticalSectionFunc(&_Remap_CS);
            SysShutdownCriticalSectionFunc(&_Remap_CS);
            return SysSetLastErrorFunc(err);
        }
        // A zero word ends an entry, so a table that has not been filled evaluates to 0.0.
        std::memset(_pRemap_TableArray, 0, _Remap_ArraySize);
    }
    _Remap_ModuleActive = 1;
    SysExitCriticalSectionFunc(&_Remap_CS);
    return SysSetLastErrorFunc(0);
}

u32 RemapShutdown(void) {
    if (!_Remap_ModuleActive) return SysSetLastErrorFunc(REMAP_ERR_NOTACTIVE);
    SysEnterCriticalSectionFunc(&_Remap_CS);
    if (_pRemap_TableArray) MemFree(_pRemap_TableArray);
    _pRemap_TableArray = nullptr;
    _Remap_ModuleActive = 0;
    SysExitCriticalSectionFunc(&_Remap_CS);
    SysShutdownCriticalSectionFunc(&_Remap_CS);
    return SysSetLastErrorFunc(0);
}

u32 RemapSetupEntries(u32 table, u32 firstEntry, u32 count, const u32* words) {
    // Without a table array there is nothing to fill.
    if (!_Remap_ModuleActive || !_pRemap_TableArray) return SysSetLastErrorFunc(REMAP_ERR_NOTACTIVE);
    // The sum is made in 64 bits, because a firstEntry of 0xFFFFFFFF plus a count of 2 would wrap
    // to 1 in 32.
    if (count == 0 || table >= _Remap_NumTables || u64(firstEntry) + count > _Remap_NumEntries || !words)
        return SysSetLastErrorFunc(REMAP_ERR_RANGE);
    // Entries lie table after table: with 10 entries of 4 words, table 1, entry 3 starts at word
    // (10 + 3) * 4 = 52.
    u32* dst = _pRemap_TableArray + (u64(table) * _Remap_NumEntries + firstEntry) * _Remap_NumInputs;
    std::memcpy(dst, words, size_t(count) * _Remap_NumInputs * 4);
    return SysSetLastErrorFunc(0);
}

// 0.0 is both a valid value and the failure result; the last error tells them apart.
f32 RemapCheckEntry(u32 table, u32 entry, u8 uDevice) {
    if (!_Remap_ModuleActive || !_pRemap_TableArray) {
        SysSetLastErrorFunc(REMAP_ERR_NOTACTIVE);
        return 0.0f;
    }
    if (table >= _Remap_NumTables || entry >= _Remap_NumEntries) {
        SysSetLastErrorFunc(REMAP_ERR_RANGE);
        return 0.0f;
    }
    const u32* words = _pRemap_TableArray + (u64(table) * _Remap_NumEntries + entry) * _Remap_NumInputs;
    f32 result = 0.0f;
    for (u32 i = 0; i < _Remap_NumInputs; i++) {
        u32 word = words[i];
        if (word == 0) break;
        f32 v = QZLLGetInputValue(s8(uDevice), s32(word & REMAP_INPUT_ID_MASK));
        // The modifiers apply in this order. An input of 0 with REMAP_NOT and REMAP_NEGATE becomes
        // 1, then -1, and REMAP_POSITIVE would then cut it to 0.
        if (word & REMAP_NOT) v = v == 0.0f ? 1.0f : 0.0f;
        if (word & REMAP_NEGATE) v = -v;
        if ((word & REMAP_POSITIVE) && v < 0.0f) v = 0.0f;
        if ((word & REMAP_NEGATIVE) && v > 0.0f) v = 0.0f;
        // Words combine by multiplication, which acts as AND. For OR a zero side is replaced by 1
        // so that the other passes through: result 0 and v 0.5 give 0.5. If both are 0 the product
        // stays 0, and if neither is they are multiplied. The first word has nothing to combine
        // with, so its OR bit is ignored.
        if (i > 0 && (word & REMAP_OR)) {
            if (v == 0.0f)
                v = 1.0f;
            else if (result == 0.0f)
                result = 1.0f;
        }
        result = i == 0 ? v : result * v;
    }
    SysSetLastErrorFunc(0);
    return result;
}
