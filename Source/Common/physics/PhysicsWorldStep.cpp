// The physics world's step before contacts: which bodies are active, fat
// boxes of dirty parts and of their assemblies, new overlap pairs seen from
// above, the active-set closure that feeds the contact generator, and
// waking and freezing.
#include "physics/PhysicsWorld.h"

namespace {

using qk::physics::PairSet;

// Boxes overlap when they overlap seen from above: X and Z, inclusive.
bool OverlapXZ(const PhysicsWorldBox& a, const PhysicsWorldBox& b) {
    return a.m_max.x >= b.m_min.x && a.m_min.x <= b.m_max.x && a.m_max.z >= b.m_min.z &&
           a.m_min.z <= b.m_max.z;
}

bool Inside(const PhysicsWorldBox& inner, const PhysicsWorldBox& outer) {
    for (int k = 0; k < 3; ++k)
        if (!(inner.m_min[k] >= outer.m_min[k]) || !(inner.m_max[k] <= outer.m_max[k])) return false;
    return true;
}

void Grow(PhysicsWorldBox& b, float pad) {
    const qk::collision::Vector3 d(pad, pad, pad);
    b.m_min = b.m_min - d;
    b.m_max = b.m_max + d;
}

} // namespace

// Which parts' bodies the simulation keeps active: all get their boxes
// refreshed; warm ones seed the closure, cooled ones wait to freeze.
void PhysicsWorld::QuerySimulationToSetFlags() {
    m_needFreeze.ClearAll();
    m_seen.ClearAll();
    m_active = kNone;
    qk::physics::RigidBody* anchor = m_simulation->m_ActiveRB_Anchor;
    for (qk::physics::RigidBody* b = anchor->mRight; b != anchor; b = b->mRight) {
        const u32 p = b->mTag;
        m_dirty.SetBit(p);
        if (b->mCool < m_simulation->m_CoolDown) {
            m_nextIndex[p] = m_active;
            m_active = p;
            m_seen.SetBit(p);
        } else {
            m_needFreeze.SetBit(p);
        }
    }
}

// A static part's box is exact; a moving part keeps its stored fat box while
// its padded box stays inside it. 1 when the stored box changed.
u32 PhysicsWorld::ComputeBBoxForPart(const qk::physics::Part& part, u32 p, float timeStep) {
    const qk::physics::Matrix44Affine t = part.GetTransform();
    PhysicsWorldBox box;
    const qk::collision::Volume* volume = part.GetVolume();
    if (!volume || !volume->GetBBox(&t, 0, box)) {
        if (!m_hasBBox.GetBit(p)) return 0;
        m_hasBBox.ClearBit(p);
        return 1;
    }
    if (m_isStatic.GetBit(p)) {
        m_partBBox[p] = box;
        m_hasBBox.SetBit(p);
        return 1;
    }
    Grow(box, qk::physics::ComputePaddingForPart(part, m_contactGenerator->m_minPadding, timeStep));
    if (m_hasBBox.GetBit(p) && Inside(box, m_partBBox[p])) return 0;
    Grow(box, m_persistencePadding);
    m_partBBox[p] = box;
    m_hasBBox.SetBit(p);
    return 1;
}

u32 PhysicsWorld::ComputeBBoxForAssembly(u32 a, PhysicsWorldBox& out) {
    const qk::physics::Assembly* assembly = m_assembly[a];
    bool any = false;
    for (u32 j = 0; j < assembly->m_numParts; ++j) {
        const u32 p = assembly->Part(j)->m_worldIndex;
        if (!m_hasBBox.GetBit(p)) continue;
        const PhysicsWorldBox& b = m_partBBox[p];
        if (!any) {
            out = b;
            any = true;
            continue;
        }
        for (int k = 0; k < 3; ++k) {
            if (b.m_min[k] < out.m_min[k]) out.m_min[k] = b.m_min[k];
            if (b.m_max[k] > out.m_max[k]) out.m_max[k] = b.m_max[k];
        }
    }
    m_assemblyHasBBox.AssignBit(a, any);
    return any ? 1 : 0;
}

// Afterwards m_dirty holds exactly the parts whose stored box changed; their
// overlap pairs are gone, to be found again from the new boxes.
void PhysicsWorld::RecomputeBBoxesForDirtyParts(float timeStep) {
    m_assemblyDirty.ClearAll();
    for (u32 p = m_dirty.NextSet(0); p < m_maxPart; p = m_dirty.NextSet(p + 1)) {
        if (ComputeBBoxForPart(*m_part[p], p, timeStep)) {
            m_overlapPairs->UnlinkPart(p);
            m_assemblyDirty.SetBit(m_partToAssemblyIndex[p]);
        } else {
            m_dirty.ClearBit(p);
        }
    }
}

// New pairs from each dirty part to the later dirty parts and to every clean
// part. Only parts with a box take part: a stale stored box would pair by
// leftovers. A pair the full set refuses is counted.
void PhysicsWorld::RecomputeOverlapsForDirty() {
    u32 clean = 0, dirty = 0;
    for (u32 p = m_alloc.NextSet(0); p < m_maxPart; p = m_alloc.NextSet(p + 1)) {
        if (!m_hasBBox.GetBit(p)) continue;
        if (m_dirty.GetBit(p))
            m_tempPartList[m_partCount - 1 - dirty++] = u16(p);
        else
            m_tempPartList[clean++] = u16(p);
    }
    for (u32 k = 0; k < dirty; ++k) {
        const u32 d = m_tempPartList[m_partCount - 1 - k];
        for (u32 m = k + 1; m < dirty; ++m) {
            const u32 e = m_tempPartList[m_partCount - 1 - m];
            if (OverlapXZ(m_partBBox[d], m_partBBox[e]) &&
                m_overlapPairs->LinkParts(d, e, 1) == PairSet::kNone && m_stepRecord)
                m_stepRecord->overlapPairsRefused += 1;
        }
        for (u32 c = 0; c < clean; ++c) {
            const u32 e = m_tempPartList[c];
            if (OverlapXZ(m_partBBox[d], m_partBBox[e]) &&
                m_overlapPairs->LinkParts(d, e, 1) == PairSet::kNone && m_stepRecord)
                m_stepRecord->overlapPairsRefused += 1;
        }
    }
    m_dirty.ClearAll();
}

// Breadth-first from the warm parts in rings: every overlap with an awake
// part reaches the contact generator once; frozen parts reached are woken
// and expanded; static parts are paired but never expanded; joints and
// drives expand without a pair. A limit stops the walk where it is and marks
// the step, so that it freezes nothing.
void PhysicsWorld::ActiveSetClosure(u32 depthLimit, u32 pairCountLimit, u32 bodyCountLimit) {
    m_done.ClearAll();
    u32 cur = m_active;
    m_needThaw = kNone;
    m_closureStopped = 0;
    qk::physics::ContactGenerator* cg = m_contactGenerator;
    cg->m_vvq = qk::collision::VolumeVolumeQuery::Initialize(qk::Resource(cg->m_queryMemory),
                                                             cg->m_maxQueryStackDepth, cg->m_maxQueryResults);
    cg->m_paircount = 0;

    auto stop = [this] {
        m_closureStopped = 1;
        if (m_stepRecord) m_stepRecord->closureStopped = 1;
    };
    u32 bodies = 0, pairs = 0;
    for (u32 depth = 0; depth <= depthLimit && cur != kNone; ++depth) {
        u32 next = kNone;
        for (u32 p = cur; p != kNone;) {
            const u32 following = m_nextIndex[p];
            bodies += 1;
            if (bodies > bodyCountLimit && depth > 0) return stop();
            m_done.SetBit(p);
            if (depth > 0) {
                if (m_needFreeze.GetBit(p)) {
                    m_needFreeze.ClearBit(p);
                } else {
                    m_nextIndex[p] = m_needThaw;
                    m_needThaw = p;
                }
            }
            const PairSet& overlaps = *m_overlapPairs;
            for (u32 l = overlaps.m_linkLists[p]; l != PairSet::kNone; l = overlaps.m_links[l].next) {
                const u32 q = overlaps.m_links[l ^ 1].partIndex;
                if (m_done.GetBit(q)) continue;
                pairs += 1;
                if (pairs > pairCountLimit) return stop();
                if (!cg->m_pairs || cg->m_paircount >= cg->m_maxpairs) return stop();
                PairSet::Link& first = m_overlapPairs->m_links[l & ~1u];
                qk::physics::Pair& rec = cg->m_pairs[cg->m_paircount++];
                rec.m_partA = m_part[p < q ? p : q];
                rec.m_partB = m_part[p < q ? q : p];
                rec.m_index = l / 2;
                rec.m_flags = first.flags;
                first.flags = 0;
                if (!m_isStatic.GetBit(q) && !m_seen.GetBit(q)) {
                    m_nextIndex[q] = next;
                    next = q;
                    m_seen.SetBit(q);
                }
            }
            const PairSet* linked[2] = {m_jointPairs, m_drivePairs};
            for (const PairSet* set : linked) {
                for (u32 l = set->m_linkLists[p]; l != PairSet::kNone; l = set->m_links[l].next) {
                    const u32 q = set->m_links[l ^ 1].partIndex;
                    if (m_done.GetBit(q) || m_isStatic.GetBit(q) || m_seen.GetBit(q)) continue;
                    m_nextIndex[q] = next;
                    next = q;
                    m_seen.SetBit(q);
                }
            }
            p = following;
        }
        cur = next;
    }
}

// Wakes what the closure reached; freezes the cooled bodies it did not, but
// only after a whole walk: a cut walk never reached the warm parts beyond
// the cut, so cooling there proves nothing.
void PhysicsWorld::ActivateAndFreezeAsNeeded() {
    for (u32 p = m_needThaw; p != kNone; p = m_nextIndex[p]) {
        qk::physics::RigidBody* body = m_part[p]->m_body;
        body->mStasis->ActivateRigidBody(body);
    }
    if (m_closureStopped) return;
    for (u32 p = m_needFreeze.NextSet(0); p < m_maxPart; p = m_needFreeze.NextSet(p + 1)) {
        qk::physics::RigidBody* body = m_part[p]->m_body;
        if ((body->mState & qk::physics::STATE_FILTER) != qk::physics::FROZEN_BODY)
            body->mStasis->FreezeRigidBody(body);
    }
}
