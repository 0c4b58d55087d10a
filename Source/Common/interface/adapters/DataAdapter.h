// The menus' race results, best laps, credits and counts: a script object of the movie runtime.
#pragma once

#include "Kyt/KytExtObject.h"
#include "V3Db.h"
#include "V3DbStmt.h"
#include "types.h"

class DataAdapter : public KytExtObject {
  public:
    DataAdapter();
    ~DataAdapter() override;
    const char* GetName() override;
    void Initialize() override;

    // Copies a text into size bytes as UTF-8: valid UTF-8 sequences are kept,
    // every other byte above 127 is taken as Latin-1; the result is cut to
    // the buffer and always terminated.
    static void Utf8Encode(const char* source, char* destination, u32 size);

    // The credits cursor, open from CreditsInit to CreditsShutdown.
    static u8 m_bCreditsInitialized;
    static VDbExprCursor_t m_dbCredits;
    static VDbReturn_t m_dbCreditsReturn;
};

extern DataAdapter* dataAdapter;
