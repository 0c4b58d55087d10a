// The runtime's text type: one pointer to a shared, reference-counted buffer
// that also caches a 16-bit hash ignoring ASCII case.
#pragma once

#include "types.h"

// Holds text in a single block: an eight-byte StringDataC header with the bytes and their
// terminator straight after it. ZoStringC is one pointer to that block, so its accessors read
// size, capacity and hash through the pointer, and strings that share a block see the same values.
// Name comparison goes through the cached hash first: UpdateHashValue fills it on demand, then
// EqualNoCaseHash uses it to reject most mismatches before comparing text.
struct KytUserFunctions;

// Buffer header; the zero-terminated text follows at once.
struct StringDataC {
    u16 m_uRefCount;
    u16 m_uSize;
    u16 m_uMaxSize;
    // 0 means not computed. It has to go back to 0 when the text changes, or EqualNoCaseHash would
    // compare a stale hash and reject equal texts.
    u16 m_uHash;

    // Adding 1 to this skips the whole header, so the text is found without storing a pointer to
    // it.
    char* Text() { return reinterpret_cast<char*>(this + 1); }
};

class ZoStringC {
  public:
    // Sizes are 16-bit: no text grows beyond this many bytes.
    static constexpr u32 kMaxSize = 0xFFFF;
    // Stored in place of a hash that comes out 0, which means "not computed".
    static constexpr u16 kHashOfZero = 17767;

    ZoStringC();
    ZoStringC(const char* szText);
    ZoStringC(const ZoStringC& other);
    explicit ZoStringC(u32 n);
    ZoStringC(u32 uChar, u32 uLength);
    ~ZoStringC();

    ZoStringC& operator=(const ZoStringC& other);

    void Clear();
    void Invalidate();
    void Validate();
    void Validate(const ZoStringC& other);

    const char* c_str() const { return m_pData->Text(); }
    // The pointer is borrowed from the block and is valid only while some string still holds that
    // block.
    operator const char*() const { return m_pData->Text(); }
    // Makes no copy: a write here shows in every string sharing the block and leaves m_uSize and
    // m_uHash as they were.
    char* GetBuffer() { return m_pData->Text(); }
    const char* ConstRawPtr() const { return m_pData->Text(); }
    u32 Size() const { return m_pData->m_uSize; }
    u32 GetLength() const { return m_pData->m_uSize; }
    u32 Capacity() const { return m_pData->m_uMaxSize; }
    char operator[](s32 i) const { return m_pData->Text()[i]; }
    bool IsEmpty() const;
    // The test to make before the inline accessors, which use m_pData unchecked.
    bool IsValid() const { return m_pData != nullptr; }
    u16 GetHashValue() const { return m_pData->m_uHash; }

    bool operator==(const ZoStringC& other) const { return Equal(other); }
    bool operator!=(const ZoStringC& other) const { return !Equal(other); }
    // Taking the pointer directly makes this compare text; the conversion to const char* could
    // otherwise bring in a comparison of addresses.
    bool operator==(const char* sz) const { return Equal(sz); }
    bool operator!=(const char* sz) const { return !Equal(sz); }
    bool Equal(const ZoStringC& other) const;
    bool Equal(const char* sz) const;
    bool EqualNoCase(const char* sz) const;
    bool EqualNoCase(const ZoStringC& other) const;
    int CompareNoCase(const ZoStringC& other) const;
    // Both hashes must have been computed.
    bool EqualNoCaseHash(const ZoStringC& other) const {
        if (m_pData == other.m_pData) return true;
        // Different hashes prove the texts differ, but equal 16-bit hashes may collide, so the
        // text still decides.
        if (GetHashValue() != other.GetHashValue()) return false;
        return EqualNoCase(other);
    }

    static u16 CalculateHashValue(const char* sz);
    u16 CalculateHashValue() const;
    u16 UpdateHashValue() const {
        if (m_pData->m_uHash == 0) CalculateHashValue();
        return m_pData->m_uHash;
    }

    void ChangeBuffer(u32 needed, u32 uOffsetCopy, u32 uSizeCopy, bool bPushZero, u32 uInternalSize);
    void Reserve(s32 n);
    void ReserveSize(u32 n);
    // Strict, to leave a byte for the terminator: a capacity of 8 is enough for n = 7 but not for
    // n = 8.
    bool IsEnoughSize(u32 n) const { return m_pData->m_uMaxSize > n; }

    ZoStringC& operator+=(const ZoStringC& other);
    ZoStringC& operator+=(const char* sz);
    void Append(const char* sz, u32 n);
    friend ZoStringC operator+(const char* sz, const ZoStringC& str);
    void Duplicate(const ZoStringC& other);
    // The format is argument 2 because the hidden this counts as 1.
    void Format(const char* szFormat, ...) __attribute__((format(printf, 2, 3)));
    s32 Delete(s32 pos, s32 count);
    ZoStringC Left(s32 n) const;
    ZoStringC Mid(s32 start) const;
    ZoStringC Mid(s32 start, s32 count) const;
    void MakeLower();
    void TrimRight(const char* szSet);
    bool EndWithRemove(const char* szSuffix);
    s32 Find(const char* szText, s32 start) const;
    s32 Find(char c, s32 start) const;

    // UTF-8: a character's length comes from its lead byte; a text that ends
    // inside a character ends that character.
    static s32 UTF8_GetCharacter(const char* p);
    static const char* UTF8_ReadCharacter(const char* p, s32* pCode);
    static s32 UTF8_SetCharacter(char* p, s32 c);
    void UTF8_SetOneCharacter(s32 c);
    void UTF8_Initialize(s32 c);
    s32 UTF8_Size() const;
    const char* UTF8_GetBuffer(s32 i) const;
    ZoStringC UTF8_Mid(s32 start) const;
    ZoStringC UTF8_Mid(s32 start, s32 count) const;
    void UTF8_Append(const char* sz, s32 count);
    s32 UTF8_Find(const char* szText, s32 start) const;
    void UTF8_MakeLower();
    void UTF8_MakeUpper();

    static void MemInitialize(const KytUserFunctions* pCallbacks);
    static void MemUninitialize();

  private:
    void AddRefData() const;
    static void ReleaseData(StringDataC* pData);
    void AppendBytes(const char* p, u32 n);
    void SetBytes(const char* p, u32 n);
    void UTF8_MapCase(bool bUpper);

    StringDataC* m_pData;
};
