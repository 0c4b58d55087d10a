// Fuzzes the clustered-mesh archive reader and its validators, then a line
// and a box query on every mesh they accept. An input is either a file as it
// is (first byte even) or edits of one of a few archives cooked by qkmesh
// (first byte odd): the second byte picks the archive, then each 5 bytes XOR
// one byte (a 32-bit little-endian position, then the value), and a trailing
// lone byte cuts the file to that fraction of its size.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "qk/collision/queryrecords.h"
#include "qkmeshlib.h"

namespace {

using namespace qk::collision;

std::vector<std::vector<u8>> Seeds() {
    std::vector<std::vector<u8>> out;
    const qkmesh::Soup soups[] = {qkmesh::GridSoup(6, 1.0f, 1), qkmesh::CrestSoup(6, 1.0f, 30.0f),
                                  qkmesh::OvalSoup(24, 2, 5)};
    u32 i = 0;
    for (const qkmesh::Soup& s : soups)
        for (u32 mode = 0; mode <= 2; ++mode, ++i) {
            qkmesh::CookOptions o;
            o.vertexMode = mode;
            o.fileVersion = 1 + i % 2;
            o.objectVersion = mode ? 2 : i % 3;
            o.leafSize = 2 + i % 4;
            qkmesh::CookedMesh c;
            std::string error;
            if (!qkmesh::Cook(s, o, c, error)) std::abort();
            out.push_back(qkmesh::WriteArchive(c, o));
        }
    return out;
}

struct Aligned {
    explicit Aligned(u32 size) : bytes(size + 16) {}
    void* p() { return bytes.data() + ((16 - (reinterpret_cast<uptr>(bytes.data()) & 15)) & 15); }
    std::vector<u8> bytes;
};

void Query(qkmesh::CookedMesh& m) {
    Volume mesh{};
    mesh.transform = qk::math::fpu::GetMatrix44Affine_Identity();
    mesh.vTable = &globalAggregateVolumeVTable;
    mesh.aggregateData.agg = m.mesh;
    mesh.m_flags = 1;
    const Volume* in[] = {&mesh};
    const AABBox& b = m.mesh->mKDTree->m_bbox;
    const Vector3 mid = (b.m_min + b.m_max) * 0.5f;
    for (u32 size : {1u, 3u, 17u}) {
        Aligned lb(VolumeLineQuery::GetResourceDescriptor(4, size).m_baseResourceDescriptors[0].m_size);
        VolumeLineQuery* lq = VolumeLineQuery::Initialize(qk::Resource(lb.p()), 4, size);
        lq->InitQuery(in, nullptr, 1, mid + Vector3(0.3f, 50, 0.2f), mid - Vector3(0.1f, 50, 0.4f), 0.0f);
        lq->GetNearestIntersection();
        lq->InitQuery(in, nullptr, 1, b.m_min, b.m_max, 0.1f);
        for (int calls = 0; calls < 100000 && !lq->IsFinished(); ++calls)
            lq->GetIntersections();
        Aligned bb(VolumeBBoxQuery::GetResourceDescriptor(4, size).m_baseResourceDescriptors[0].m_size);
        VolumeBBoxQuery* bq = VolumeBBoxQuery::Initialize(qk::Resource(bb.p()), 4, size);
        bq->InitQuery(in, nullptr, 1, AABBox(b.m_min, mid));
        for (int calls = 0; calls < 100000 && !bq->IsFinished(); ++calls)
            bq->GetOverlaps();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
    static bool once = (Volume::InitializeVTable(), true);
    static const std::vector<std::vector<u8>> seeds = Seeds();
    (void)once;
    std::vector<u8> file;
    if (size == 0 || (data[0] & 1) == 0) {
        file.assign(data + (size ? 1 : 0), data + size);
    } else {
        const size_t pick = size > 1 ? data[1] % seeds.size() : 0;
        file = seeds[pick];
        size_t i = 2;
        for (; i + 5 <= size && !file.empty(); i += 5) {
            u32 pos;
            std::memcpy(&pos, data + i, 4);
            file[pos % file.size()] ^= data[i + 4];
        }
        if (i < size) file.resize(file.size() * data[i] / 255);
    }
    qkmesh::CookedMesh m;
    std::string error;
    if (qkmesh::ReadArchive(file, m, error)) Query(m);
    return 0;
}
