// Line queries in game units: a segment in feet (Z up) cast against every
// part of the world's assemblies whose box it crosses before the nearest
// hit so far, the nearest hit given back in feet.
#include "physics/PhysRep.h"
#include "physics/PhysicsManager.h"
#include "physics/PhysicsWorldLineQuery.h"
#include "qk/collision/queryrecords.h"
#include "qk/collision/volumelinesegintersectresult.h"
#include "track/ptrack.h"

namespace {

using qk::collision::Vector3;

constexpr float kFeetToMetres = 0.3048f;
constexpr float kMetresToFeet = 3.28084f;
constexpr float kLargestFloat = 3.4028235e38f;
constexpr float kFloatEpsilon = 1.1920929e-7f;

// Bounds the search of a part's further hits; a query hands out at least
// one hit per call until it is finished.
constexpr u32 kMaxCalls = 100000;

// What a hit leaves behind once its query moves on.
struct Hit {
    float t;
    Vector3 position, normal;
    u32 tested;   // the primitive's surface id, which the filters use
    u32 reported; // the primitive's, or the part's when the primitive's is 0
};

Hit Take(const qk::collision::VolumeLineSegIntersectResult& r, const qk::collision::Volume* part) {
    const qk::collision::Volume* p = r.vRef.volume ? r.vRef.volume : part;
    const u32 tested = p->GetSurface();
    return Hit{r.lineParam, r.position, r.normal, tested,
               (r.vRef.volume && tested) ? tested : part->GetSurface()};
}

// Past the start, nearer than `limit` (an equal one keeps the earlier hit),
// and not a surface the caller looks through.
bool Acceptable(const Hit& h, float limit, u8 ignoreDeathPlane, u8 ignoreWalls) {
    if (!(h.t > kFloatEpsilon) || !(h.t < limit)) return false;
    const SurfaceType type = SurfaceTypeFromSurfaceId(h.tested);
    if (ignoreDeathPlane && SurfaceTypeIsDeath(type)) return false;
    return !(ignoreWalls && type == SURFACE_TYPE_WALL);
}

float Max(float a, float b) {
    return a > b ? a : b;
}
float Min(float a, float b) {
    return a < b ? a : b;
}

} // namespace

PhysicsWorldLineQuery::PhysicsWorldLineQuery(PhysicsWorld* world, const Vector3& start, const Vector3& end,
                                             float padding)
    : m_lineClipper(start, end, Vector3(padding, padding, padding), world->m_extent), m_world(world),
      m_currentAssembly(nullptr), m_endParam(1.0f) {}

bool PhysicsWorldLineQuery::Crosses(u32 a) const {
    const qk::collision::AALineClipper& c = m_lineClipper;
    if (!m_world->m_assemblyHasBBox.GetBit(a)) return false;
    const PhysicsWorldBox& b = m_world->m_assemblyBBox[a];
    float enter = -kLargestFloat, exit = kLargestFloat;
    for (int k = 0; k < 3; ++k) {
        const float lo = (b.m_min[k] - c.m_padding[k] - c.m_origin[k]) * c.m_recip[k];
        const float hi = (b.m_max[k] + c.m_padding[k] - c.m_origin[k]) * c.m_recip[k];
        enter = Max(enter, Min(lo, hi));
        exit = Min(exit, Max(lo, hi));
    }
    return Max(0.0f, enter) < Min(m_endParam, exit);
}

u8 PhysicsManager::LineQuery(Vec3_t* lineStart, Vec3_t* lineEnd, LineQueryResult* result, u32 numExclusions,
                             qk::physics::Assembly** exclusionList, u8 ignoreEntities, u8 ignoreDeathPlane,
                             u8 ignoreWalls) {
    result->mPercent = kLargestFloat;
    if (!m_world || !m_volumeLineQuery) return 0;
    const Vector3 s = Vector3(lineStart->vx, lineStart->vz, -lineStart->vy) * kFeetToMetres;
    const Vector3 e = Vector3(lineEnd->vx, lineEnd->vz, -lineEnd->vy) * kFeetToMetres;
    u8 hit = 0;
    PhysicsWorldLineQuery q(m_world, s, e, 0.0f);
    // Excluded assemblies and, when asked, entities' are passed over before
    // their box tests.
    const auto skip = [&](const qk::physics::Assembly* A) {
        for (u32 i = 0; i < numExclusions; ++i)
            if (exclusionList[i] == A) return true;
        if (!ignoreEntities) return false;
        const PhysRep* rep = static_cast<const PhysRep*>(A->GetUserData());
        return rep && rep->GetEntity();
    };
    u32 id;
    while (q.GetNext(id, skip)) {
        qk::physics::Assembly* A = m_world->GetAssembly(id);
        for (u32 i = 0; i < A->GetNumParts(); ++i) {
            const qk::physics::Part* part = A->Part(i);
            const qk::collision::Volume* V = part->GetVolume();
            if (!V) continue;
            const qk::physics::Matrix44Affine T = part->GetTransform();
            const qk::collision::Volume* volumes[1] = {V};
            const qk::collision::Matrix44* matrices[1] = {&T};
            m_volumeLineQuery->InitQuery(volumes, matrices, 1, s, e, 0.0f);
            const qk::collision::VolumeLineSegIntersectResult* R =
                m_volumeLineQuery->GetNearestIntersection();
            if (!R) continue;
            Hit best = Take(*R, V);
            if (!Acceptable(best, result->mPercent, ignoreDeathPlane, ignoreWalls)) {
                // The nearest is the start itself or a surface the caller
                // looks through, which must not hide what lies beyond it on
                // the same part: its other hits are searched.
                best.t = -1.0f;
                m_volumeLineQuery->InitQuery(volumes, matrices, 1, s, e, 0.0f);
                for (u32 calls = 0; !m_volumeLineQuery->IsFinished() && calls < kMaxCalls; ++calls) {
                    const u32 n = m_volumeLineQuery->GetIntersections();
                    for (u32 k = 0; k < n; ++k) {
                        const Hit h = Take(m_volumeLineQuery->m_resBuffer[k], V);
                        if (Acceptable(h, best.t >= 0.0f ? best.t : result->mPercent, ignoreDeathPlane,
                                       ignoreWalls))
                            best = h;
                    }
                }
                if (best.t < 0.0f) continue;
            }
            result->mPercent = best.t;
            hit = 1;
            result->mPosition = Vec3_t{kMetresToFeet * best.position.x, kMetresToFeet * -best.position.z,
                                       kMetresToFeet * best.position.y};
            result->mNormal = Vec3_t{best.normal.x, -best.normal.z, best.normal.y};
            result->mSurfaceId = best.reported;
            q.ClipEnd(best.t);
        }
    }
    return hit;
}
