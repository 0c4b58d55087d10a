// A bit array over caller-owned words: bit i is bit (i mod 32), least
// significant first, of word i / 32. Iteration visits set bits in rising
// order and skips zero words; the search for a free bit skips full words.
#pragma once

#include "types.h"

namespace qk {

class BitArray {
  public:
    struct Iterator {
        u32 m_word;
        u32 m_bit;
        u32 Index() const { return m_word * 32 + m_bit; }
        bool operator==(const Iterator& o) const { return m_word == o.m_word && m_bit == o.m_bit; }
    };

    static u32 WordsFor(u32 bits) { return u32((u64(bits) + 31) / 32); }

    // Lays the array over data (WordsFor(bits) words); the words are not cleared.
    void Initialize(u32* data, u32 bits) {
        m_data = data;
        m_sizeInBits = bits;
        m_sizeInWords = WordsFor(bits);
    }

    void ClearAll() {
        for (u32 w = 0; w < m_sizeInWords; ++w)
            m_data[w] = 0;
    }
    void SetBit(u32 i) { m_data[i >> 5] |= 1u << (i & 31); }
    void ClearBit(u32 i) { m_data[i >> 5] &= ~(1u << (i & 31)); }
    void AssignBit(u32 i, bool on) { on ? SetBit(i) : ClearBit(i); }
    bool GetBit(u32 i) const { return (m_data[i >> 5] >> (i & 31)) & 1u; }

    Iterator Begin() const { return {0, 0}; }
    Iterator End() const { return {m_sizeInBits / 32, m_sizeInBits % 32}; }
    Iterator GetIterator(u32 i) const { return {i / 32, i % 32}; }

    // The first set bit at or after it and before End; End when none.
    Iterator Settle(Iterator it) const {
        const u32 end = m_sizeInBits;
        u32 i = it.Index();
        while (i < end) {
            const u32 word = m_data[i >> 5] >> (i & 31);
            if (word == 0) {
                i = (i | 31) + 1; // the rest of this word is clear
                continue;
            }
            i += u32(__builtin_ctz(word));
            break;
        }
        return i < end ? GetIterator(i) : End();
    }
    // The index of the first set bit at or after i; m_sizeInBits when none.
    u32 NextSet(u32 i) const { return Settle(GetIterator(i)).Index(); }

    // The lowest clear bit; m_sizeInBits when every bit is set.
    u32 FindFirstClear() const {
        for (u32 w = 0; w < m_sizeInWords; ++w) {
            if (m_data[w] == 0xFFFFFFFFu) continue;
            const u32 i = w * 32 + u32(__builtin_ctz(~m_data[w]));
            return i < m_sizeInBits ? i : m_sizeInBits;
        }
        return m_sizeInBits;
    }

    u32* m_data;
    u32 m_sizeInBits;
    u32 m_sizeInWords;
};

} // namespace qk
