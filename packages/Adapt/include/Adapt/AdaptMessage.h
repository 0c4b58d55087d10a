// Typed messages from movie scripts to the game ("Msg": start, send, end)
// and the re-encoding of text between script UTF-8 and 8-bit game text.
#pragma once

#include "Kyt/KytExtObject.h"
#include "types.h"

enum AdaptFieldTypeE : u32 {
    ADAPT_FIELD_STRING = 0,
    ADAPT_FIELD_INT = 1,
    ADAPT_FIELD_FLOAT = 2,
    ADAPT_FIELD_BOOL = 3,
    ADAPT_FIELD_OWNEDSTRING = 4,
    ADAPT_FIELD_INVALID = 5
};

struct AdaptField {
    AdaptFieldTypeE eType;
    union {
        char* strValue;
        char* strOwnedValue;
        s32 iValue;
        f32 fValue;
        u8 bValue;
    };
};

class AdaptMessage {
  public:
    static constexpr u32 kMaxFields = 20;
    AdaptMessage() : m_uNumFields(0) {}
    ~AdaptMessage() { Clear(); }
    AdaptMessage(const AdaptMessage&) = delete;
    AdaptMessage& operator=(const AdaptMessage&) = delete;

    void AddInt(s32 iValue);
    void AddFloat(f32 fValue);
    void AddBool(u8 bValue);
    void AddUtf8StringCopy(const char* szText);
    void Clear();
    u32 GetNumFields() const { return m_uNumFields; }
    AdaptFieldTypeE GetFieldType(u32 i) const;
    s32 GetIntField(u32 i) const;
    f32 GetFloatField(u32 i) const;
    u8 GetBoolField(u32 i) const;
    // New texts from Adapt::AllocateMem (free with Adapt::FreeMem); null for
    // i past the count.
    char* GetFieldAsString(u32 i) const;
    char* GetFieldAsUtf8String(u32 i) const;

    // 8-bit to UTF-8; null when no byte is 0x80 or above.
    static char* Utf8EncodeIfNeeded(const char* szText);
    // UTF-8 to 8-bit; always a new text (null only when memory runs out).
    static char* Utf8Decode(const char* szText);
    // One character; p advanced. A lead byte before the terminator stands alone.
    static u8 Utf8DecodeChar(const char** p);

    u32 m_uNumFields;
    AdaptField m_aFields[kMaxFields];

  private:
    AdaptField* Append(AdaptFieldTypeE eType);
};

enum AdaptExtMessageState : u32 {
    ADAPTEXTMESSAGE_STATE_READY = 0,
    ADAPTEXTMESSAGE_STATE_STARTED = 1,
    ADAPTEXTMESSAGE_STATE_SENT = 2
};

// The script object "Msg".
class AdaptExtMessage : public KytExtObject {
  public:
    AdaptExtMessage() : KytExtObject(3) {}
    const char* GetName() override { return "Msg"; }
    void Initialize() override;

    static KytValue* sMethod_start(KytValue* pThis, int nArgs);
    static KytValue* sMethod_send(KytValue* pThis, int nArgs);
    static KytValue* sMethod_end(KytValue* pThis, int nArgs);
    static KytValue* GetReturn(u32 i);

    static AdaptExtMessageState s_eState;
    static u32 s_uMessageID;
    static AdaptMessage s_msgParams;
    static AdaptMessage s_msgReturns;
};
