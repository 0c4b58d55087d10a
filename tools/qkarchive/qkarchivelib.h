// Writing physics archives: big-endian values, the file and record headers,
// and the k-d tree and clustered-mesh bodies from native objects.
#pragma once

#include <string>
#include <vector>

#include "qk/collision/clusteredmesh.h"

namespace qkarchive {

// Sizes of the console's 32-bit layout, from which a mesh's stored cluster
// offsets and mSizeOfThis are made (the reader rebases the offsets).
constexpr u32 kConsoleClusteredMeshSize = 96; // the object record
constexpr u32 kConsoleKDTreeSize = 48;        // pointer, two counts, padding, box
constexpr u32 kConsoleBranchNodeSize = 32;    // parent, axis, two node refs, two extents

class Writer {
  public:
    explicit Writer(u32 fileVersion) : m_fileVersion(fileVersion) {}

    void U8(u8 v) { m_bytes.push_back(v); }
    void U16(u16 v);
    void U32(u32 v);
    void F32(f32 v);
    void Version(u32 v) { U32(v); }
    void Vec3(const qk::collision::Vector3& v);
    void BBox(const qk::collision::AABBox& b);
    // An internal pointer's word: written (as 0) only in file version 1.
    void Iptr();
    void Bytes(const u8* p, size_t n) { m_bytes.insert(m_bytes.end(), p, p + n); }

    void FileHeader();
    void RecordHeader(u32 type, const std::string& name);
    void End() { RecordHeader(0x40009, ""); }

    const std::vector<u8>& Data() const { return m_bytes; }
    u32 FileVersion() const { return m_fileVersion; }

  private:
    u32 m_fileVersion;
    std::vector<u8> m_bytes;
};

void WriteKDTree(Writer& w, const qk::collision::KDTree& tree);
// The console layout's start of the cluster data for the mesh's limits.
u32 ConsoleClusterDataStart(const qk::collision::ClusteredMesh& mesh);
// The whole record (header and body) of a native mesh, object version 0 to 2.
void WriteClusteredMesh(Writer& w, const qk::collision::ClusteredMesh& mesh, u32 id, u32 objectVersion,
                        const std::string& name = "mesh");

} // namespace qkarchive
