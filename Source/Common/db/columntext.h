// A text output of a database statement, fetched through a buffer as wide
// as its column.
#pragma once

#include <cstring>

#include "Mem.h"
#include "V3Db.h"
#include "db/dbutil.h"
#include "types.h"

// A text output of a statement: the engine writes up to the column's width
// and a terminator, which can be wider than the record's field, so each
// text is fetched into a buffer as wide as its column and then cut.
class ColumnText {
  public:
    ColumnText(const char (&table)[5], const char (&column)[5]) {
        VDbColDef_t defs[256];
        u32 count = 256;
        if (VDbTblColEnum(DB_GAME, DbUtilRefFromCode(table), defs, &count) != VDB_ERROR_NONE) return;
        if (count > 256) count = 256;
        for (u32 i = 0; i < count; ++i) {
            if (defs[i].ref != DbUtilRefFromCode(column) || defs[i].eType != VDB_COLTYPE_STRING) continue;
            m_Size = defs[i].size / 8 + 1;
            m_pBuf = static_cast<char*>(MemAllocMem(m_Size, 0, 0));
            if (m_pBuf) std::memset(m_pBuf, 0, m_Size);
            return;
        }
    }
    ~ColumnText() {
        if (m_pBuf) MemFree(m_pBuf);
    }
    ColumnText(const ColumnText&) = delete;
    ColumnText& operator=(const ColumnText&) = delete;

    bool Ready() const { return m_pBuf != nullptr; }
    char* Buffer() { return m_pBuf; }
    // The text cut to the field and terminated; empty when none was read.
    void CopyTo(char* field, u32 fieldSize) const {
        if (!fieldSize) return;
        field[0] = 0;
        if (!m_pBuf) return;
        u32 n = 0;
        while (n + 1 < fieldSize && n < m_Size && m_pBuf[n])
            ++n;
        std::memcpy(field, m_pBuf, n);
        field[n] = 0;
    }

  private:
    char* m_pBuf = nullptr;
    u32 m_Size = 0;
};
