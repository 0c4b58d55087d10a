// terflib: writes, lists and extracts resource files ("TERF" containers) on
// the host, and checks them by reading every resource through the engine's
// resource manager. The terf command, the tests and the sample data set all
// make their resource files with it.
#pragma once

#include "Resource.h"

#include <string>
#include <vector>

namespace terf {

using Bytes = std::vector<u8>;

// One resource as stored: its stored bytes, codec id and uncompressed size.
struct Entry {
    Bytes stored;
    u32 codec = 0; // GCmpTypeID_t
    u32 size = 0;
    std::string name; // for the name hashes
};

struct PackOptions {
    u32 align = 32;                        // a multiple of 4: the disc reads at 4-byte offsets
    ResHashTypeE hash = RES_HASHTYPE_NONE; // name-hash chunk to add
    bool compTable = false;                // write "COMP" even when nothing is compressed
    u8 version[2] = {1, 0};
};

// Compresses data with a codec; false with the reason.
bool Compress(u32 codec, const Bytes& data, Bytes* out, std::string* error);
// An entry holding data compressed with codec (stored as is for GCMP_NONE).
bool MakeEntry(const std::string& name, const Bytes& data, u32 codec, Entry* out, std::string* error);

// Lays out a resource file: "TERF", "DIR1", "COMP" (when an entry is
// compressed or compTable is set), the hash chunk when asked, then "DATA"
// with the entries in order, each padded to the alignment.
bool Build(const std::vector<Entry>& entries, const PackOptions& options, Bytes* out, std::string* error);

// What a file holds, read with the same checks as the engine's reader.
struct EntryInfo {
    u32 offset = 0; // from the data chunk's header
    u32 stored = 0;
    u32 size = 0;
    u32 codec = 0;
    u32 hash = 0;
};
struct Listing {
    u16 align = 0;
    u32 hashType = RES_HASHTYPE_NONE;
    u32 multiplier = 0; // "HSH1"
    u32 dataOffset = 0; // the data chunk's offset in the file
    std::vector<EntryInfo> entries;
};
bool List(const Bytes& file, Listing* out, std::string* error);
// One resource, decompressed.
bool Extract(const Bytes& file, u32 index, Bytes* out, std::string* error);

// Engine bring-up for host programs: heaps, containers, system and file
// modules over a disc folder, compression and resource managers. Later calls
// only move the disc folder (no file may be open then).
bool HostInit(const std::string& discRoot);
// The heaps alone, for host programs that only allocate; HostInit keeps them.
bool HostHeaps();
// The heaps HostInit installs: bytes in use, and a consistency check (null
// when sound, else what is wrong). For tests that look for leaks and overruns.
u64 HostHeapInUse();
const char* HostHeapCheck();
// Opens the file at path through the resource manager and loads every
// resource one by one, asynchronously and as one block, comparing each with
// Extract. Problems are appended to *report; true when there are none.
bool Verify(const std::string& path, std::string* report);

// Codec names ("NONE", "RLE1", "HUFF", "LZM1", "LZH1") and ids; -1 unknown.
int CodecByName(const std::string& name);
std::string CodecName(u32 codec);

// False with the reason (naming the path) in *why when given.
bool ReadFile(const std::string& path, Bytes* data, std::string* why = nullptr);
bool WriteFile(const std::string& path, const Bytes& data);

} // namespace terf
