// Shared by the compression tests: byte buffers, whole-job helpers, sample
// inputs and a writer of hand-made bit streams.
#pragma once

#include "GCmp.h"
#include "gcmphost.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using Bytes = std::vector<u8>;

class GCmpTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(GCmpHostInit()); }
};

struct JobResult {
    u32 status;
    Bytes data;
};

// Whole jobs into a caller buffer of `room` bytes.
JobResult Compress(u32 id, const Bytes& in, size_t room);
JobResult Decompress(u32 id, const Bytes& in, size_t room);
// Compresses with ample room; fails the test on an error.
Bytes MustCompress(u32 id, const Bytes& in);

Bytes FromText(const std::string& s);
// Named sample inputs: empty, one byte, runs, noise, text, 1 MB of a mix.
struct Sample {
    const char* name;
    Bytes data;
};
const std::vector<Sample>& Samples();

// Block-by-block jobs. Input arrives `inBlock` bytes at a time; the output is
// one buffer of `outSize` bytes marked whole, or (outBlock != 0) drained
// outBlock bytes at a time. Answers the status and all output produced.
JobResult RunBlocks(u32 id, GCmpDirection_t direction, const Bytes& in, size_t inBlock, size_t outSize,
                    size_t outBlock);

// Bits written most significant first, bytes in order.
class BitWriter {
  public:
    void Put(u32 value, u32 n) {
        for (u32 i = n; i-- > 0;) {
            if (m_Bits % 8 == 0) m_Data.push_back(0);
            if ((value >> i) & 1) m_Data.back() |= u8(0x80 >> (m_Bits % 8));
            m_Bits++;
        }
    }
    void PadToByte() { m_Bits = (m_Bits + 7) / 8 * 8; }
    const Bytes& Data() const { return m_Data; }

  private:
    Bytes m_Data;
    u64 m_Bits = 0;
};
