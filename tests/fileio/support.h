// Shared by the file I/O tests: the engine brought up once (heaps, system
// module, file module over a disc folder of fixtures), recording doubles of
// neighbouring modules, and chunk-stream fixtures.
#pragma once

#include "FileIO.h"
#include "Stream.h"
#include "dvd.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

// The folder standing for the disc, and its fixtures:
//   DATA/Blob100K.bin  100,000 bytes of Pattern()
//   small.bin          100 bytes of Pattern()
//   empty.bin          0 bytes
//   LINK.BIN           a link to a file outside the folder
std::string TestDiscRoot();
u8 Pattern(u32 i);
// Writes a file under the disc root (folders are made as needed).
void WriteDiscFile(const std::string& name, const std::vector<u8>& bytes);

// Every test starts with an idle, unscripted drive and leaves no stream open.
class FileTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
};

// The error screen double: every frame's lines; onFrame runs after each frame
// (with the frame count) to script the drive, and must end the loop.
struct ErrorScreen {
    int setups = 0;
    int teardowns = 0;
    std::vector<std::vector<std::string>> frames;
    std::function<void(int)> onFrame;
};
ErrorScreen& TestErrorScreen();

// The sound module's stream slots "YORP00" .. "YORP03".
StreamFile_t& TestYorpSlot(int n);

// Resource files for ResGetStreamInfo: each entry lies at an offset of an open
// stream; a compressed entry cannot be streamed.
struct TestResEntry {
    u32 offset;
    u32 size;
    bool compressed = false;
};
struct TestResFile {
    s32 stream;
    std::vector<TestResEntry> entries;
};

// Chunks for the stream tests: payload word 0 is the chunk's index, the rest
// a pattern of it. size counts the 8-byte header; a size with a top byte
// set is written as given.
struct ChunkSpec {
    s32 type;
    s32 size;
};
std::vector<u8> BuildChunks(const std::vector<ChunkSpec>& specs);
// Checks a delivered chunk's payload; returns its index, or -1 when damaged.
int ChunkIndex(const STREAMCHUNKHDR* c);

// A chunk taken from a tap.
struct Got {
    int tap;
    s32 type;
    s32 size;
    int index;
    uptr at; // where the chunk lay in the ring
};
// Takes and releases chunks from taps 1..taps until the stream is idle with
// nothing waiting (sleeping between polls while file reads are in flight).
std::vector<Got> DrainStream(STREAMHANDLE stream, int taps);

// A buffer for a stream with room for data bytes of ring.
struct StreamBuffer {
    StreamBuffer(s32 requests, s32 filters, s32 taps, s32 data);
    std::vector<u64> mem;
    s32 size;
    STREAMHANDLE handle;
};
