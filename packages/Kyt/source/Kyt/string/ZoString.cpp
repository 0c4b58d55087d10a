// Runtime strings: shared buffers from the non-collected pool, copied before
// they are changed.
#include "Kyt/ZoString.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "Kyt/KytPool.h"
#include "LLAssert.h"

namespace {

// The one shared empty buffer: never counted, never freed, never edited in
// place (its count is never 1).
struct EmptyDataT {
    StringDataC mHeader;
    char mText[8];
};
EmptyDataT s_EmptyInternalData = {{257, 0, 0, 0}, {0}};

// The extra byte is for the terminating zero, so m_uMaxSize counts characters only.
constexpr u32 kBufferOverhead = sizeof(StringDataC) + 1;
constexpr u32 kMaxBlock = ZoStringC::kMaxSize + kBufferOverhead;
// A count at this value is sticky: such a buffer is shared too widely to be
// counted and is never freed.
constexpr u16 kStickyRefCount = 0xFFFF;

const KytUserFunctions* sKytCallbacks = nullptr;

StringDataC* EmptyData() {
    return &s_EmptyInternalData.mHeader;
}

inline u8 LowerAscii(u8 c) {
    // Only A to Z change. Bytes above 127 stay as they are, whatever the locale.
    return (c >= 'A' && c <= 'Z') ? u8(c + 0x20) : c;
}

// A buffer able to hold n bytes; block sizes keep the low two bits clear.
StringDataC* AllocData(u32 nBlock) {
    // Rounding down loses up to three bytes, which the spare bytes added by PlainBlock and
    // GrowthBlock make up for: a text of 5 asks for 17 and gets 16. At the upper limit the
    // capacity comes out as exactly kMaxSize.
    nBlock = std::min(nBlock & ~3u, kMaxBlock);
    auto* p = static_cast<StringDataC*>(gpNonGCPoolManager->Allocate(nBlock));
    if (!p) return nullptr;
    p->m_uRefCount = 1;
    p->m_uSize = 0;
    p->m_uMaxSize = u16(nBlock - kBufferOverhead);
    p->m_uHash = 0;
    p->Text()[0] = 0;
    return p;
}

// Plain buffers fit the text; growing ones leave an eighth of slack.
u32 PlainBlock(u32 n) {
    return n + 12;
}
u32 GrowthBlock(u32 n) {
    // A text of 80 asks for 80 + 10 + 12 = 102 bytes, which AllocData rounds to 100. The slack
    // lets later appends stay in the same buffer.
    return n + n / 8 + 12;
}

bool EqualNoCaseBytes(const char* a, const char* b, u32 n) {
    for (u32 i = 0; i < n; ++i)
        if (LowerAscii(u8(a[i])) != LowerAscii(u8(b[i]))) return false;
    return true;
}

} // namespace

void ZoStringC::AddRefData() const {
    // A string may hold a null buffer after Invalidate, so null is skipped. A count that climbs to
    // the sticky value stays there.
    if (m_pData && m_pData != EmptyData() && m_pData->m_uRefCount != kStickyRefCount) ++m_pData->m_uRefCount;
}

void ZoStringC::ReleaseData(StringDataC* pData) {
    if (!pData || pData == EmptyData() || pData->m_uRefCount == kStickyRefCount) return;
    LL_ASSERT(pData->m_uRefCount > 0);
    // The block size is worked out again from m_uMaxSize, so that field must stay as AllocData set
    // it.
    if (--pData->m_uRefCount == 0) gpNonGCPoolManager->Deallocate(pData, pData->m_uMaxSize + kBufferOverhead);
}

ZoStringC::ZoStringC() : m_pData(EmptyData()) {}

ZoStringC::ZoStringC(const char* szText) : m_pData(EmptyData()) {
    // Null and empty text both use the shared empty buffer. Longer text is cut at kMaxSize, and a
    // failed allocation also leaves the string empty.
    if (!szText || !szText[0]) return;
    u32 n = u32(std::min<size_t>(strlen(szText), kMaxSize));
    if (StringDataC* p = AllocData(PlainBlock(n))) {
        m_pData = p;
        p->m_uSize = u16(n);
        memcpy(p->Text(), szText, n);
        p->Text()[n] = 0;
    }
}

ZoStringC::ZoStringC(const ZoStringC& other) : m_pData(other.m_pData) {
    AddRefData();
}

// Only reserves room: the size stays zero until text is written.
ZoStringC::ZoStringC(u32 n) : m_pData(EmptyData()) {
    if (n == 0) return;
    StringDataC* p = AllocData(PlainBlock(std::min(n, kMaxSize)));
    if (p) m_pData = p;
}

ZoStringC::ZoStringC(u32 uChar, u32 uLength) : m_pData(EmptyData()) {
    if (uLength == 0) return;
    uLength = std::min(uLength, kMaxSize);
    if (StringDataC* p = AllocData(PlainBlock(uLength))) {
        m_pData = p;
        p->m_uSize = u16(uLength);
        memset(p->Text(), int(uChar & 0xFF), uLength);
        p->Text()[uLength] = 0;
    }
}

ZoStringC::~ZoStringC() {
    ReleaseData(m_pData);
}

ZoStringC& ZoStringC::operator=(const ZoStringC& other) {
    // The new buffer gains its reference before the old one is released. In the other order,
    // assigning a string to itself could free the buffer it is about to keep.
    other.AddRefData();
    ReleaseData(m_pData);
    m_pData = other.m_pData;
    return *this;
}

void ZoStringC::Clear() {
    ReleaseData(m_pData);
    m_pData = EmptyData();
}

// Leaves a null buffer, a state distinct from the empty text that Clear leaves. Validate leads
// back to a usable string.
void ZoStringC::Invalidate() {
    ReleaseData(m_pData);
    m_pData = nullptr;
}

void ZoStringC::Validate() {
    Clear();
}

void ZoStringC::Validate(const ZoStringC& other) {
    *this = other;
}

bool ZoStringC::IsEmpty() const {
    // Compares buffers, not sizes: a string that owns a buffer with no text in it is not empty by
    // this test.
    return m_pData == EmptyData();
}

bool ZoStringC::Equal(const ZoStringC& other) const {
    if (Size() != other.Size()) return false;
    // Strings that share a buffer are equal without reading the text.
    if (m_pData == other.m_pData) return true;
    return memcmp(c_str(), other.c_str(), Size()) == 0;
}

bool ZoStringC::Equal(const char* sz) const {
    return sz && strcmp(c_str(), sz) == 0;
}

bool ZoStringC::EqualNoCase(const char* sz) const {
    if (!sz) return false;
    const char* p = c_str();
    for (;; ++p, ++sz) {
        // An end reached in only one text shows up here as a difference, so the zero test below
        // means that both have ended.
        if (LowerAscii(u8(*p)) != LowerAscii(u8(*sz))) return false;
        if (*p == 0) return true;
    }
}

bool ZoStringC::EqualNoCase(const ZoStringC& other) const {
    if (Size() != other.Size()) return false;
    if (m_pData == other.m_pData) return true;
    return EqualNoCaseBytes(c_str(), other.c_str(), Size());
}

int ZoStringC::CompareNoCase(const ZoStringC& other) const {
    if (m_pData == other.m_pData) return 0;
    const char* a = c_str();
    const char* b = other.c_str();
    for (;; ++a, ++b) {
        // A text that is the start of the other sorts first: "ab" against "abc" compares 0 with
        // 'c' and gives -99.
        int d = int(LowerAscii(u8(*a))) - int(LowerAscii(u8(*b)));
        if (d != 0 || *a == 0) return d;
    }
}

// A 32-bit FNV-1a hash over lower-cased bytes, cut to its low 16 bits. Texts that differ only in
// the case of A to Z get the same hash, so equal hashes still need a text comparison. A result of
// zero is replaced, since zero is what m_uHash holds after the text has changed. sz must not be
// null.
u16 ZoStringC::CalculateHashValue(const char* sz) {
    u32 h = 0x811C9DC5u;
    // Bytes count as signed: 0xC3 contributes 0xFFFFFFC3.
    for (; *sz; ++sz) {
        s32 v = s8(*sz);
        if (v >= 'A' && v <= 'Z') v += 0x20;
        h = (h ^ u32(v)) * 16777619u;
    }
    u16 r = u16(h & 0xFFFF);
    return r ? r : kHashOfZero;
}

u16 ZoStringC::CalculateHashValue() const {
    m_pData->m_uHash = CalculateHashValue(c_str());
    return m_pData->m_uHash;
}

// Gives the string a buffer for at least needed characters that it may write to. uSizeCopy bytes
// from uOffsetCopy move to the front, and uInternalSize becomes the new length. To keep "cd" of
// "abcd", the offset is 2 and both sizes are 2. Callers then fill in the text themselves.
void ZoStringC::ChangeBuffer(u32 needed, u32 uOffsetCopy, u32 uSizeCopy, bool bPushZero, u32 uInternalSize) {
    needed = std::min(needed, kMaxSize);
    StringDataC* pOld = m_pData;
    // A count of one means that no other string sees an edit in place. Shared buffers and ones
    // that are too small are replaced.
    if (pOld && pOld != EmptyData() && pOld->m_uRefCount == 1 && needed <= pOld->m_uMaxSize) {
        uInternalSize = std::min<u32>(uInternalSize, pOld->m_uMaxSize);
        if (uOffsetCopy != 0)
            memmove(pOld->Text(), pOld->Text() + uOffsetCopy, std::min<u32>(uSizeCopy, pOld->m_uMaxSize));
        pOld->m_uSize = u16(uInternalSize);
        pOld->m_uHash = 0;
        if (bPushZero) pOld->Text()[uInternalSize] = 0;
        return;
    }
    if (needed == 0) {
        m_pData = EmptyData();
    } else {
        StringDataC* p = AllocData(GrowthBlock(needed));
        if (!p) {
            // After a failed allocation the string is empty, so callers check Size() or use it as
            // their copy length instead of the length they asked for.
            m_pData = EmptyData();
        } else {
            p->m_uSize = u16(std::min<u32>(uInternalSize, p->m_uMaxSize));
            if (pOld && uSizeCopy)
                memcpy(p->Text(), pOld->Text() + uOffsetCopy, std::min<u32>(uSizeCopy, p->m_uMaxSize));
            if (bPushZero) p->Text()[p->m_uSize] = 0;
            m_pData = p;
        }
    }
    // Released last, because the text above is copied out of the old buffer.
    ReleaseData(pOld);
}

// The string becomes a copy of n bytes, reusing a private buffer that fits.
void ZoStringC::SetBytes(const char* p, u32 n) {
    n = std::min(n, kMaxSize);
    ZoStringC keep;
    // The source may lie inside this string's own buffer. The second reference keeps ChangeBuffer
    // from editing that buffer in place, so the bytes are still intact when they are copied.
    if (m_pData && p >= c_str() && p <= c_str() + Capacity()) keep = *this;
    ChangeBuffer(n, 0, 0, true, n);
    // Size() is used instead of n because it is zero when no buffer could be had.
    memcpy(GetBuffer(), p, Size());
}

void ZoStringC::AppendBytes(const char* p, u32 n) {
    u32 nOld = Size();
    // Text beyond kMaxSize is dropped, and a string already at the limit stays unchanged.
    u32 nNew = std::min(nOld + n, kMaxSize);
    if (nNew == nOld) return;
    // Appending a part of itself: keep the source alive while the buffer changes.
    ZoStringC keep;
    if (p >= c_str() && p <= c_str() + Capacity()) keep = *this;
    ChangeBuffer(nNew, 0, nOld, true, nNew);
    // Without a new buffer the string is now empty, and writing at nOld would run past its end.
    if (Size() != nNew) return;
    memcpy(GetBuffer() + nOld, p, nNew - nOld);
}

void ZoStringC::Reserve(s32 n) {
    ReserveSize(n < 0 ? 0u : u32(n));
}

void ZoStringC::ReserveSize(u32 n) {
    // A reserve below the current size cuts the text: reserving 3 for "hello" leaves "hel", and
    // zero or a negative number leaves it empty.
    u32 nKeep = std::min(n, Size());
    ChangeBuffer(n, 0, nKeep, true, nKeep);
}

ZoStringC& ZoStringC::operator+=(const ZoStringC& other) {
    // An empty string takes over the other's buffer as a shared one, without copying.
    if (Size() == 0) {
        *this = other;
    } else if (other.Size() != 0) {
        ZoStringC keep(other);
        AppendBytes(keep.c_str(), keep.Size());
    }
    return *this;
}

ZoStringC& ZoStringC::operator+=(const char* sz) {
    if (!sz || !sz[0]) return *this;
    u32 n = u32(std::min<size_t>(strlen(sz), kMaxSize));
    if (Size() == 0)
        SetBytes(sz, n);
    else
        AppendBytes(sz, n);
    return *this;
}

void ZoStringC::Append(const char* sz, u32 n) {
    if (!sz) return;
    // The length ends at n or at the first zero byte, so sz needs no terminator within its first n
    // bytes.
    AppendBytes(sz, u32(strnlen(sz, n)));
}

ZoStringC operator+(const char* sz, const ZoStringC& str) {
    if (!sz || !sz[0]) return str;
    if (str.Size() == 0) return ZoStringC(sz);
    u32 nLeft = u32(std::min<size_t>(strlen(sz), ZoStringC::kMaxSize));
    ZoStringC r;
    r.ChangeBuffer(nLeft + str.Size(), 0, 0, true, nLeft + str.Size());
    // The lengths come from the size r really got, which is zero after a failed allocation and
    // limited by kMaxSize. The left part is served first.
    u32 nCopy = std::min(nLeft, r.Size());
    memcpy(r.GetBuffer(), sz, nCopy);
    memcpy(r.GetBuffer() + nCopy, str.c_str(), r.Size() - nCopy);
    return r;
}

void ZoStringC::Duplicate(const ZoStringC& other) {
    // Unlike assignment, this makes a copy of the text instead of sharing it. The extra reference
    // also covers a string duplicated from itself: its buffer then counts as shared and is
    // replaced.
    ZoStringC keep(other);
    if (keep.Size() == 0) {
        Clear();
        return;
    }
    ChangeBuffer(keep.Size(), 0, 0, true, keep.Size());
    memcpy(GetBuffer(), keep.c_str(), Size());
    // The hash carries over only when the whole text was copied.
    if (Size() == keep.Size()) m_pData->m_uHash = keep.GetHashValue();
}

void ZoStringC::Format(const char* szFormat, ...) {
    // The first guess is four times the format's length and doubles until the text fits: "%s" asks
    // for 8, then 16, then 32 characters.
    u32 needed = u32(strlen(szFormat)) * 4;
    if (needed == 0) {
        Clear();
        return;
    }
    // The arguments may point into the old text: it stays alive until done.
    ZoStringC keep(*this);
    for (;;) {
        ChangeBuffer(needed, 0, 0, false, 0);
        u32 nCap = Capacity();
        // No capacity means that the allocation failed, and the string stays empty.
        if (nCap == 0) return;
        va_list args;
        // vsnprintf uses up the argument list, so each pass starts it afresh.
        va_start(args, szFormat);
        int n = vsnprintf(GetBuffer(), nCap + 1, szFormat, args);
        va_end(args);
        if (n < 0) {
            Clear();
            return;
        }
        // At the size limit the text is cut rather than grown further.
        if (u32(n) <= nCap || nCap >= kMaxSize) {
            // n is the full length the text would need, without the terminator, and can exceed
            // what was written when the limit is reached.
            m_pData->m_uSize = u16(std::min<u32>(u32(n), nCap));
            GetBuffer()[Size()] = 0;
            m_pData->m_uHash = 0;
            return;
        }
        needed *= 2;
    }
}

// Returns the length afterwards. A negative pos counts as 0, and a count of zero or less removes
// nothing. Delete(1, 2) on "abcde" gives end 3 and nNew 3, moves "de" forward and leaves "ade".
s32 ZoStringC::Delete(s32 pos, s32 count) {
    s32 nSize = s32(Size());
    if (pos < 0) pos = 0;
    s32 end = count > 0 ? std::min(pos + count, nSize) : pos;
    if (end <= pos) return nSize;
    s32 nNew = nSize - (end - pos);
    // A private buffer is edited in place. A shared one is left to its other users: the first pos
    // bytes go into a new buffer and the tail follows from keep.
    if (m_pData->m_uRefCount == 1) {
        memmove(GetBuffer() + pos, c_str() + end, size_t(nSize - end));
        m_pData->m_uSize = u16(nNew);
        m_pData->m_uHash = 0;
        GetBuffer()[nNew] = 0;
        return nNew;
    }
    ZoStringC keep(*this);
    ChangeBuffer(u32(nNew), 0, u32(pos), true, u32(nNew));
    if (s32(Size()) == nNew) memcpy(GetBuffer() + pos, keep.c_str() + end, size_t(nSize - end));
    return s32(Size());
}

static ZoStringC FromBytes(const char* p, u32 n) {
    ZoStringC r;
    r.ChangeBuffer(n, 0, 0, true, n);
    // r.Size() is zero when the allocation failed, so nothing is written then.
    memcpy(r.GetBuffer(), p, r.Size());
    return r;
}

ZoStringC ZoStringC::Left(s32 n) const {
    if (n <= 0) return ZoStringC();
    // Asking for the whole text or more shares the buffer instead of copying it.
    if (u32(n) >= Size()) return *this;
    return FromBytes(c_str(), u32(n));
}

ZoStringC ZoStringC::Mid(s32 start) const {
    if (start <= 0) return *this;
    if (u32(start) >= Size()) return ZoStringC();
    return FromBytes(c_str() + start, Size() - u32(start));
}

ZoStringC ZoStringC::Mid(s32 start, s32 count) const {
    if (start < 0) start = 0;
    if (count <= 0 || u32(start) >= Size()) return ZoStringC();
    // The count is limited to what is left: Mid(2, 9) on "abcde" gives "cde".
    return FromBytes(c_str() + start, std::min(u32(count), Size() - u32(start)));
}

void ZoStringC::MakeLower() {
    if (Size() == 0) return;
    // Keeps the text but makes the buffer private, so strings that shared it keep their capitals.
    // It also resets the stored hash.
    ChangeBuffer(Size(), 0, Size(), true, Size());
    for (char* p = GetBuffer(); *p; ++p)
        *p = char(LowerAscii(u8(*p)));
}

void ZoStringC::TrimRight(const char* szSet) {
    u32 n = Size();
    // strchr also finds the terminator of szSet, so a zero byte would match any set; the last test
    // stops at one.
    while (n > 0 && strchr(szSet, c_str()[n - 1]) && c_str()[n - 1] != 0)
        --n;
    // Nothing to trim leaves a shared buffer shared.
    if (n != Size()) ChangeBuffer(n, 0, n, true, n);
}

bool ZoStringC::EndWithRemove(const char* szSuffix) {
    u32 n = u32(strlen(szSuffix));
    // The length is tested first, because a longer suffix would start the comparison before the
    // text. An empty suffix matches and returns true.
    if (n > Size() || memcmp(c_str() + Size() - n, szSuffix, n) != 0) return false;
    u32 nNew = Size() - n;
    ChangeBuffer(nNew, 0, nNew, true, nNew);
    return true;
}

s32 ZoStringC::Find(const char* szText, s32 start) const {
    // A start at or past the end finds nothing, not even an empty szText, so a search in an empty
    // string gives -1.
    if (start >= s32(Size())) return -1;
    if (start < 0) start = 0;
    size_t r = std::string_view(c_str(), Size()).find(szText, size_t(start));
    return r == std::string_view::npos ? -1 : s32(r);
}

s32 ZoStringC::Find(char c, s32 start) const {
    if (start >= s32(Size())) return -1;
    if (start < 0) start = 0;
    // The view ends at Size(), so a search for the zero character does not find the terminator.
    size_t r = std::string_view(c_str(), Size()).find(c, size_t(start));
    return r == std::string_view::npos ? -1 : s32(r);
}

void ZoStringC::MemInitialize(const KytUserFunctions* pCallbacks) {
    sKytCallbacks = pCallbacks;
}

void ZoStringC::MemUninitialize() {
    sKytCallbacks = nullptr;
}
