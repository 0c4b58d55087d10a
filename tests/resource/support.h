// Shared by the resource tests: the engine brought up once over a disc
// folder, and resource files made with terflib.
#pragma once

#include "FileIO.h"
#include "GCmp.h"
#include "Mem.h"
#include "Resource.h"
#include "System.h"
#include "terflib.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using terf::Bytes;

// Bytes that compress (text-like) or do not (noise).
Bytes Text(u32 size, u32 seed = 0);
Bytes Noise(u32 size, u32 seed = 0);

// An entry of data stored with codec; the test fails when it cannot be made.
terf::Entry Entry(const Bytes& data, u32 codec = GCMP_NONE, const std::string& name = "");
Bytes Pack(const std::vector<terf::Entry>& entries, u32 align = 32, ResHashTypeE hash = RES_HASHTYPE_NONE);
// Writes a file under the disc folder.
void WriteDisc(const std::string& name, const Bytes& bytes);
std::string DiscRoot();

// Offset of the first chunk with id in a resource file image, or 0.
u32 ChunkAt(const Bytes& file, u32 id);
void Put32(Bytes* file, u32 offset, u32 value);
u32 Get32(const Bytes& file, u32 offset);

// Every test starts with an idle drive and leaves no load pending, the heap
// sound and as full as it found it.
class ResTest : public ::testing::Test {
  protected:
    u64 m_HeapAtStart = 0;
    void SetUp() override;
    void TearDown() override;
    // Writes bytes as name on the disc and opens it (device 44).
    void* OpenNew(const std::string& name, const Bytes& bytes);
};
