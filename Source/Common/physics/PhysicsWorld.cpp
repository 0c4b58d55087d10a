// The physics world's blocks, their layout from the limits, and assembly
// insertion and iteration. The per-step broadphase is PhysicsWorldStep.cpp;
// removal is the manager's.
#include "physics/PhysicsWorld.h"

#include <new>

namespace {

// Rounds o up to a multiple of a, which must be a power of two; an alignment of 0 or 1 leaves o as
// it is. Round(130, 128) is 257 with its low seven bits cleared, so 256. The mask is widened to 64
// bits before it is inverted, which keeps the upper half of o.
u64 Round(u64 o, u32 a) {
    return a > 1 ? (o + a - 1) & ~u64(a - 1) : o;
}

const qk::BaseResourceDescriptor& Block0(const qk::ResourceDescriptor& d) {
    return d.m_baseResourceDescriptors[0];
}

// Layout sums run in 64 bits and are compared with this bound before they are narrowed, so limits
// that are too large give a total of 0 instead of a wrapped, small one.
constexpr u64 kMaxBlock = 0xFFFFFFF0u;

} // namespace

PhysicsWorldParameters::PhysicsWorldParameters(u32 maxAssembly_, u32 maxPart_, u32 maxPair_, u32 maxContact_,
                                               u32 maxJoint_, float lengthScale_)
    : lengthScale(lengthScale_), maxAssembly(maxAssembly_), maxPart(maxPart_), maxPair(maxPair_),
      maxRigidBody(maxPart_), maxJoint(maxJoint_), maxContact(maxContact_), maxDrive(0),
      maxQueryStackDepth(128), maxQueryResults(128), contactCachingMode(qk::physics::CACHING_NONE) {
    const float e = 1000.0f * lengthScale_;
    extent.m_min = qk::collision::Vector3(-e, -e, -e);
    extent.m_max = qk::collision::Vector3(e, e, e);
}

// ---------------------------------------------------------------- workspace

WorldWorkspaceMemoryLayout GetWorldWorkspaceMemoryLayout(const PhysicsWorldParameters& p) {
    // Zeroed first, because a total of 0 is how every early return reports failure.
    WorldWorkspaceMemoryLayout l = {};
    const qk::ResourceDescriptor s =
        qk::physics::SimulationWorkspace::GetResourceDescriptor(p.maxJoint, p.maxDrive, p.maxContact);
    const qk::ResourceDescriptor c = qk::physics::ContactGeneratorWorkspace::GetResourceDescriptor(
        p.maxPair, p.maxQueryStackDepth, p.maxQueryResults);
    l.simulationWorkspaceAlign = Block0(s).m_alignment;
    l.simulationWorkspaceSize = Block0(s).m_size;
    l.contactGeneratorWorkspaceAlign = Block0(c).m_alignment;
    l.contactGeneratorWorkspaceSize = Block0(c).m_size;
    // The workspace object itself sits at offset 0, then the solver's scratch, then the
    // generator's, each start rounded up to the alignment its owner asks for.
    const u64 sim = Round(sizeof(PhysicsWorldWorkspace), l.simulationWorkspaceAlign);
    const u64 cg = Round(sim + l.simulationWorkspaceSize, l.contactGeneratorWorkspaceAlign);
    const u64 total = cg + l.contactGeneratorWorkspaceSize;
    // Sizes and alignments are already filled in at this point, so a caller has to test total, not
    // the other fields, to learn whether the layout is usable.
    if (l.contactGeneratorWorkspaceSize == 0 || total > kMaxBlock) return l;
    l.simulationWorkspaceOffset = u32(sim);
    l.contactGeneratorWorkspaceOffset = u32(cg);
    l.total = u32(total);
    return l;
}

qk::ResourceDescriptor PhysicsWorldWorkspace::GetResourceDescriptor(const PhysicsWorldParameters& p) {
    return qk::ResourceDescriptor(GetWorldWorkspaceMemoryLayout(p).total, 128);
}

PhysicsWorldWorkspace* PhysicsWorldWorkspace::Initialize(const qk::Resource& resource,
                                                         const PhysicsWorldParameters& p) {
    u8* block = static_cast<u8*>(resource.GetBlock());
    if (!block) return nullptr;
    // The layout is computed again rather than stored, so p must hold the same limits that sized
    // the block; larger ones would put the parts past its end.
    const WorldWorkspaceMemoryLayout l = GetWorldWorkspaceMemoryLayout(p);
    if (l.total == 0) return nullptr;
    // Built at the very start of the block, so the returned pointer is also the block's address.
    // The construction sets no fields; each is assigned below.
    PhysicsWorldWorkspace* w = new (block) PhysicsWorldWorkspace;
    w->m_simulationWorkspace = qk::physics::SimulationWorkspace::Initialize(
        qk::Resource(block + l.simulationWorkspaceOffset), p.maxJoint, p.maxDrive, p.maxContact);
    w->m_contactGeneratorWorkspace = qk::physics::ContactGeneratorWorkspace::Initialize(
        qk::Resource(block + l.contactGeneratorWorkspaceOffset), p.maxPair, p.maxQueryStackDepth,
        p.maxQueryResults);
    w->m_maxBodies = p.maxRigidBody;
    w->m_maxContact = p.maxContact;
    w->m_maxJoint = p.maxJoint;
    w->m_maxDrive = p.maxDrive;
    return w;
}

// ---------------------------------------------------------------- world

WorldMemoryLayout GetWorldMemoryLayout(const PhysicsWorldParameters& p) {
    WorldMemoryLayout l = {};
    const qk::ResourceDescriptor sim =
        qk::physics::Simulation::GetResourceDescriptor(p.maxRigidBody, p.maxJoint, p.maxDrive);
    const qk::ResourceDescriptor cg = qk::physics::ContactGenerator::GetResourceDescriptor(
        p.maxPair, p.maxQueryStackDepth, p.maxQueryResults, p.contactCachingMode);
    l.simulationAlign = Block0(sim).m_alignment;
    l.simulationSize = Block0(sim).m_size;
    l.cgAlign = Block0(cg).m_alignment;
    l.cgSize = Block0(cg).m_size;
    if (l.simulationSize == 0 || l.cgSize == 0) return l;

    const u64 box = sizeof(PhysicsWorldBox);
    // The boxes come right after the world object. Parts and assemblies use the same box type, so
    // the second array needs no rounding of its own.
    u64 o = Round(sizeof(PhysicsWorld), 128);
    const u64 partBBox = o;
    o += u64(p.maxPart) * box;
    const u64 assemblyBBox = o;
    o += u64(p.maxAssembly) * box;
    o = Round(o, l.simulationAlign);
    const u64 simulation = o;
    o += l.simulationSize;
    o = Round(o, l.cgAlign);
    const u64 contactGenerator = o;
    o += l.cgSize;
    u64 pairs[3];
    // The order joint, overlap, drive fixes what pairs[0], pairs[1] and pairs[2] mean when the
    // offsets are stored below. Each set is indexed by part, so all three take maxPart and differ
    // only in how many links they hold.
    const u32 counts[3] = {p.maxJoint, p.maxPair, p.maxDrive};
    for (int k = 0; k < 3; ++k) {
        const qk::ResourceDescriptor d = qk::physics::PairSet::GetResourceDescriptor(p.maxPart, counts[k]);
        if (Block0(d).m_size == 0) return l;
        o = Round(o, Block0(d).m_alignment);
        pairs[k] = o;
        o += Block0(d).m_size;
    }
    // From here the arrays run from wide elements to narrow ones: pointers, then 32-bit indices,
    // then the 16-bit list, so they pack without gaps.
    o = Round(o, 128);
    const u64 assembly = o;
    o += u64(p.maxAssembly) * sizeof(void*);
    const u64 part = o;
    o += u64(p.maxPart) * sizeof(void*);
    const u64 partToAssemblyIndex = o;
    o += u64(p.maxPart) * 4;
    const u64 nextIndex = o;
    o += u64(p.maxPart) * 4;
    const u64 tempPartList = o;
    o += u64(p.maxPart) * 2;
    // An odd part count leaves the 16-bit list ending off a word boundary: 3 parts take 6 bytes,
    // and 2 more are skipped before the bit words.
    o = Round(o, 4);
    const u64 assemblyBits = o;
    // The first factor is the number of arrays, the last the bytes in a word. Both this count and
    // the seven below must match the arrays that Initialize hands out.
    o += 4ull * qk::BitArray::WordsFor(p.maxAssembly) * 4;
    const u64 partBits = o;
    o += 7ull * qk::BitArray::WordsFor(p.maxPart) * 4;
    // Offsets only grow, so once the end fits in 32 bits every offset before it does too.
    if (o > kMaxBlock) return l;

    l.partBBox = u32(partBBox);
    l.assemblyBBox = u32(assemblyBBox);
    l.simulation = u32(simulation);
    l.contactGenerator = u32(contactGenerator);
    l.jointPairs = u32(pairs[0]);
    l.overlapPairs = u32(pairs[1]);
    l.drivePairs = u32(pairs[2]);
    l.assembly = u32(assembly);
    l.part = u32(part);
    l.partToAssemblyIndex = u32(partToAssemblyIndex);
    l.nextIndex = u32(nextIndex);
    l.tempPartList = u32(tempPartList);
    l.assemblyBits = u32(assemblyBits);
    l.partBits = u32(partBits);
    l.total = u32(o);
    return l;
}

qk::ResourceDescriptor PhysicsWorld::GetResourceDescriptor(const PhysicsWorldParameters& p) {
    // Part indices must fit the 16-bit scratch list.
    if (p.maxPart > 65536) return qk::ResourceDescriptor(0, 128);
    return qk::ResourceDescriptor(GetWorldMemoryLayout(p).total, 128);
}

PhysicsWorld* PhysicsWorld::Initialize(const qk::Resource& resource, const PhysicsWorldParameters& p) {
    u8* block = static_cast<u8*>(resource.GetBlock());
    // 65536 parts are still accepted, since the highest index is then 65535, the largest a u16
    // holds.
    if (!block || p.maxPart > 65536) return nullptr;
    const WorldMemoryLayout l = GetWorldMemoryLayout(p);
    if (l.total == 0) return nullptr;
    PhysicsWorld* w = new (block) PhysicsWorld;
    w->m_extent = p.extent;
    w->m_lengthScale = p.lengthScale;
    // Extra margin for moving parts: ComputeBBoxForPart adds it only when it stores a new box, so
    // small movements stay inside the stored one and leave the part's overlap pairs alone.
    w->m_persistencePadding = 0.05f * p.lengthScale;
    w->m_maxDepth = 100;
    // Both are heads of lists threaded through m_nextIndex, and kNone marks them empty.
    w->m_needThaw = w->m_active = kNone;
    w->m_worldWorkspace = nullptr;
    w->m_groupCullingTable = nullptr;
    w->m_maxPart = p.maxPart;
    w->m_maxPair = p.maxPair;
    w->m_maxAssembly = p.maxAssembly;
    w->m_maxJoint = p.maxJoint;
    w->m_maxDrive = p.maxDrive;
    w->m_closureStopped = 0;
    w->m_stepRecord = nullptr;

    w->m_partBBox = reinterpret_cast<PhysicsWorldBox*>(block + l.partBBox);
    w->m_assemblyBBox = reinterpret_cast<PhysicsWorldBox*>(block + l.assemblyBBox);
    w->m_simulation = qk::physics::Simulation::Initialize(qk::Resource(block + l.simulation), p.maxRigidBody,
                                                          p.maxJoint, p.maxDrive);
    w->m_contactGenerator = qk::physics::ContactGenerator::Initialize(
        qk::Resource(block + l.contactGenerator), p.maxPair, p.maxQueryStackDepth, p.maxQueryResults,
        p.contactCachingMode);
    // Must come before the generator is written to below. A null return frees nothing; the block
    // stays with the caller.
    if (!w->m_simulation || !w->m_contactGenerator) return nullptr;
    w->m_contactGenerator->m_stasis = w->m_simulation;
    w->m_contactGenerator->m_minPadding = 0.01f * p.lengthScale;
    w->m_jointPairs =
        qk::physics::PairSet::Initialize(qk::Resource(block + l.jointPairs), p.maxPart, p.maxJoint);
    w->m_overlapPairs =
        qk::physics::PairSet::Initialize(qk::Resource(block + l.overlapPairs), p.maxPart, p.maxPair);
    w->m_drivePairs =
        qk::physics::PairSet::Initialize(qk::Resource(block + l.drivePairs), p.maxPart, p.maxDrive);
    if (!w->m_jointPairs || !w->m_overlapPairs || !w->m_drivePairs) return nullptr;

    w->m_assembly = reinterpret_cast<qk::physics::Assembly**>(block + l.assembly);
    w->m_part = reinterpret_cast<qk::physics::Part**>(block + l.part);
    w->m_partToAssemblyIndex = reinterpret_cast<u32*>(block + l.partToAssemblyIndex);
    w->m_nextIndex = reinterpret_cast<u32*>(block + l.nextIndex);
    w->m_tempPartList = reinterpret_cast<u16*>(block + l.tempPartList);
    const u32 aw = qk::BitArray::WordsFor(p.maxAssembly), pw = qk::BitArray::WordsFor(p.maxPart);
    // One cursor walks the run of words, moving aw words per array, so the arrays lie back to back
    // in the order listed.
    u32* bits = reinterpret_cast<u32*>(block + l.assemblyBits);
    qk::BitArray* assemblyArrays[4] = {&w->m_assemblyAlloc, &w->m_assemblyHasBBox, &w->m_assemblyDirty,
                                       &w->m_assemblyFound};
    for (qk::BitArray* a : assemblyArrays) {
        a->Initialize(bits, p.maxAssembly);
        bits += aw;
    }
    bits = reinterpret_cast<u32*>(block + l.partBits);
    qk::BitArray* partArrays[7] = {&w->m_alloc,      &w->m_hasBBox, &w->m_isStatic, &w->m_dirty,
                                   &w->m_needFreeze, &w->m_done,    &w->m_seen};
    for (qk::BitArray* a : partArrays) {
        a->Initialize(bits, p.maxPart);
        bits += pw;
    }

    w->m_overlapPairs->ClearAll();
    w->m_jointPairs->ClearAll();
    w->m_drivePairs->ClearAll();
    // A stray bit in m_alloc or m_dirty would make the step follow a part pointer that was never
    // set. The box and static bits are written per slot by InsertAssembly, and m_needFreeze,
    // m_seen, m_done and m_assemblyDirty are cleared by the step itself.
    w->m_assemblyAlloc.ClearAll();
    w->m_alloc.ClearAll();
    w->m_dirty.ClearAll();
    w->m_assemblyCount = w->m_partCount = w->m_jointCount = w->m_driveCount = 0;
    return w;
}

// ---------------------------------------------------------------- assemblies

bool PhysicsWorld::InsertAssembly(qk::physics::Assembly& assembly, qk::physics::BodyState state) {
    // Every limit is checked before anything changes: a refusal leaves the
    // world and the simulation as they were.
    const u32 i = m_assemblyAlloc.FindFirstClear();
    if (i >= m_maxAssembly) return false;
    const u32 n = assembly.m_numParts;
    // Compares with the room left, which cannot overflow as a sum could: with a limit of 100 and
    // 98 parts in use, an assembly of 3 is refused.
    if (n > m_maxPart - m_partCount) return false;
    // The parameters' constructor sets maxDrive to 0, so unless that is raised an assembly with
    // even one drive is refused here.
    if (assembly.m_numJoints > m_maxJoint - m_jointCount || assembly.m_numDrives > m_maxDrive - m_driveCount)
        return false;
    // Comes last of the checks because it changes the simulation. Nothing after it returns false,
    // as there is no step here that would undo it.
    if (!assembly.AddToSimulation(m_simulation, state)) return false;

    assembly.m_worldIndex = i;
    m_assemblyAlloc.SetBit(i);
    m_assemblyHasBBox.ClearBit(i);
    m_assembly[i] = &assembly;
    m_assemblyCount += 1;
    for (u32 j = 0; j < n; ++j) {
        qk::physics::Part* part = assembly.Part(j);
        // A slot is certain to be free because n was checked against m_partCount, which must
        // therefore agree with the bits set in m_alloc. Indices need not be consecutive: if only 1
        // is taken, two parts get 0 and 2.
        const u32 p = m_alloc.FindFirstClear();
        m_alloc.SetBit(p);
        m_partCount += 1;
        m_part[p] = part;
        part->m_worldIndex = p;
        // Marked dirty with no box, so the next refresh computes one even if the body is not
        // active. Without the clear, a reused slot could keep its former part's box whenever the
        // new one fits inside it.
        m_dirty.SetBit(p);
        m_hasBBox.ClearBit(p);
        // The way back from body to part: QuerySimulationToSetFlags reads this tag to index the
        // part arrays.
        part->m_body->mTag = p;
        m_partToAssemblyIndex[p] = i;
        // Sampled once, at insertion. The step relies on it to store an exact box and to keep the
        // closure from expanding through the part.
        m_isStatic.AssignBit(p, part->m_body->mState == qk::physics::STATIC_BODY);
    }
    for (u32 j = 0; j < assembly.m_numJoints; ++j) {
        const qk::physics::JointedPair* jp = assembly.JointedPair(j);
        // Needs the world indices given in the loop above, so joints are linked only after all
        // parts are placed. These links let the closure reach a jointed part without creating a
        // contact pair.
        m_jointPairs->LinkParts(jp->m_parent->m_worldIndex, jp->m_child->m_worldIndex, 0);
        m_jointCount += 1;
    }
    for (u32 j = 0; j < assembly.m_numDrives; ++j) {
        const qk::physics::DrivenPair* dp = assembly.DrivenPair(j);
        m_drivePairs->LinkParts(dp->m_parent->m_worldIndex, dp->m_child->m_worldIndex, 0);
        m_driveCount += 1;
    }
    return true;
}
