// The disc's physics rule and "cardata.dat": kept apart from the rest of
// the disc writer so programs that double the physics world can still link
// the writer.
#include "mkdisclib.h"

#include "AllocManager/AllocManager.h"
#include "GCmp.h"
#include "physics/PhysicsAssemblyFactory.h"
#include "qk/collision/aggregate.h"
#include "qk/collision/volume.h"
#include "terflib.h"

#include <string>
#include <vector>

namespace mkdisc {

namespace {

bool Fail(std::string* pErr, const std::string& message) {
    if (pErr) *pErr = message;
    return false;
}

} // namespace

namespace {

// Loads an archive into a factory over the host heaps; the reason when refused.
bool LoadArchive(PhysicsAssemblyFactory& factory, const Bytes& bytes, std::string* pWhy) {
    if (bytes.size() > 0xFFFFFFFFu) return Fail(pWhy, "too large");
    const char* why = nullptr;
    if (!factory.LoadFromMemory(bytes.data(), u32(bytes.size()), &why))
        return Fail(pWhy, why ? why : "refused");
    return true;
}

} // namespace

bool CheckPhysicsRules(const Bytes& car, const std::vector<Bytes>& collision, std::string* pErr) {
    // A host program without heaps of its own gets the tools' heaps.
    if (!Zo::KQ::AllocManagerC::GetInstance()->GetAllocator(0) && !terf::HostHeaps())
        return Fail(pErr, "physics rule: cannot start the heaps");
    // The volume types the archive reader may create, as the physics manager registers them.
    qk::collision::Volume::InitializeVTable();
    std::string why;
    {
        PhysicsAssemblyFactory factory(0x80000000u);
        if (!LoadArchive(factory, car, &why)) return Fail(pErr, "cardata.dat entry 8: physics rule: " + why);
        const qk::physics::AssemblyDefinition* def = factory.mpaAssemblyDefinition;
        if (!def || def->m_numParts == 0)
            return Fail(pErr, "cardata.dat entry 8: physics rule: no assembly definition with a part");
    }
    for (size_t i = 0; i < collision.size(); ++i) {
        const std::string where = "tk_collision.dat entry " + std::to_string(i) + ": physics rule: ";
        PhysicsAssemblyFactory factory(0x80000000u);
        if (!LoadArchive(factory, collision[i], &why)) return Fail(pErr, where + why);
        const qk::physics::AssemblyDefinition* def = factory.mpaAssemblyDefinition;
        if (!def) return Fail(pErr, where + "no assembly definition");
        if (def->m_numParts != 1) return Fail(pErr, where + "the definition has not exactly one part");
        const qk::physics::PartDefinition& part = def->m_partDef[0];
        if (!part.m_isStaticBody) return Fail(pErr, where + "the part is not static");
        if (part.m_hasInverseBodyLTM) return Fail(pErr, where + "the part has an inverse body transform");
        const qk::collision::Volume* v = part.m_volume;
        if (!v || !v->vTable || v->GetType() != qk::collision::VOLUMETYPEAGGREGATE || !v->aggregateData.agg ||
            v->aggregateData.agg->m_vTable->m_type != qk::collision::QKCOBJECTTYPE_CLUSTEREDMESH)
            return Fail(pErr, where + "the part's volume is not an aggregate over a clustered mesh");
    }
    return true;
}

bool AddCarData(const Bytes& car, const std::vector<Bytes>& collision, Disc* pDisc, std::string* pErr) {
    if (!CheckPhysicsRules(car, collision, pErr)) return false;
    std::vector<terf::Entry> entries;
    std::string err;
    for (u32 i = 0; i <= 8; ++i) {
        terf::Entry e;
        if (!terf::MakeEntry("cardata" + std::to_string(i), i == 8 ? car : Bytes(), GCMP_NONE, &e, &err))
            return Fail(pErr, "cardata.dat: " + err);
        entries.push_back(std::move(e));
    }
    Bytes file;
    if (!terf::Build(entries, terf::PackOptions{}, &file, &err)) return Fail(pErr, "cardata.dat: " + err);
    for (auto& [name, bytes] : pDisc->files)
        if (name == "cardata.dat") {
            bytes = std::move(file);
            return true;
        }
    pDisc->files.push_back({"cardata.dat", std::move(file)});
    return true;
}

} // namespace mkdisc
