// "driveranim.dat": the driver skeleton, the driver animations and the
// standard resident animations, written by mkanim from data/anim and
// checked through the game's own readers before they go on the disc.
#include "Anim.h"
#include "Char.h"
#include "mkanim.h"
#include "mkdisclib.h"
#include "toolfile.h"

#include <filesystem>

namespace mkdisc {

namespace {

constexpr u32 kSkeleton = 6, kDriverFile = 7, kFirstStandard = 677, kLastStandard = 680;
constexpr u32 kDriverStates = 24;
constexpr u16 kStdParamsSize = 8; // header and the four bytes the driver compares

bool Fail(std::string* pErr, const std::string& m) {
    if (pErr) *pErr = m;
    return false;
}

// One description of DATA/anim built into an animation file.
bool BuildAnim(const std::filesystem::path& path, mkanim::File* pDesc, Bytes* out, std::string* pErr) {
    std::string text, why;
    if (!toolfile::Read(path.string(), &text, &why)) return Fail(pErr, why);
    if (!mkanim::Parse(text, pDesc, &why) || !mkanim::Build(*pDesc, out, &why))
        return Fail(pErr, path.filename().string() + ": " + why);
    return true;
}

// A file relocates on a copy as the animation module loads it; on success
// the copy is handed back for the checks that read it.
bool Relocates(const Bytes& file, Bytes* pCopy) {
    *pCopy = file;
    if (pCopy->size() < sizeof(AnimFileFormat_t)) return false;
    AnimFileSetCustomRelocateFunc(AnimExtnRelocateFile);
    const u32 st = AnimFileRelocate(reinterpret_cast<AnimFileFormat_t*>(pCopy->data()), u32(pCopy->size()));
    AnimFileSetCustomRelocateFunc(nullptr);
    return st == 0;
}

// File 7: object type 0, states 0-23 each with an animation, and every
// animation's parameter block long enough for the driver's comparison.
bool CheckDriverStates(const AnimFileFormat_t* f, std::string* pErr) {
    const std::string name = "driver.txt: ";
    if (AnimFileGetObjectType(f) != 0)
        return Fail(pErr, name + "the driver animations must be object type 0");
    if (AnimFileGetNumStates(f) != kDriverStates)
        return Fail(pErr, name + "the driver animations must have 24 states");
    for (u16 state = 0; state < kDriverStates; state++) {
        const s32 ref = AnimFileGetStateRef(f, state);
        if (ref < 0) return Fail(pErr, name + "state " + std::to_string(state) + " is missing");
        const AnimEmotStateDef_t* def = AnimFileGetStateDef(f, u32(ref));
        const auto* list = def->pStateAnimList.Get<const AnimEmotStAnimList_t>();
        if (!list || list->NumAnimsInState == 0)
            return Fail(pErr, name + "state " + std::to_string(state) + " has no animation");
        for (u32 k = 0; k < list->NumAnimsInState; k++) {
            const auto* block = list->Anims[k].pAnimStateData.Get<const AnimFilePluginData_t>();
            if (!block || block->DataSize < kStdParamsSize)
                return Fail(pErr, name + "state " + std::to_string(state) + " animation " +
                                      std::to_string(k) + ": its parameter block is shorter than 8 bytes");
        }
    }
    return true;
}

} // namespace

bool AddDriverAnim(const std::string& dataDir, Disc* pDisc, std::string* pErr) {
    const std::filesystem::path dir = std::filesystem::path(dataDir) / "anim";
    std::vector<Bytes> entries(kLastStandard + 1);

    std::string text, why;
    mkanim::Skel skel;
    if (!toolfile::Read((dir / "skeleton.txt").string(), &text, &why)) return Fail(pErr, why);
    if (!mkanim::ParseSkel(text, &skel, &why) || !mkanim::BuildSkel(skel, &entries[kSkeleton], &why))
        return Fail(pErr, "skeleton.txt: " + why);
    Bytes copy = entries[kSkeleton];
    if (copy.size() < sizeof(CharSkel_t) ||
        !CharRelocateSkeleton(reinterpret_cast<CharSkel_t*>(copy.data()), u32(copy.size())))
        return Fail(pErr, "skeleton.txt: the skeleton does not relocate");

    std::vector<u32> files = {kDriverFile};
    for (u32 id = kFirstStandard; id <= kLastStandard; id++)
        files.push_back(id);
    for (u32 id : files) {
        const std::string name = id == kDriverFile ? "driver.txt" : std::to_string(id) + ".txt";
        mkanim::File desc;
        if (!BuildAnim(dir / name, &desc, &entries[id], pErr)) return false;
        if (desc.joints != skel.joints.size())
            return Fail(pErr, name + ": " + std::to_string(desc.joints) + " joints, the skeleton has " +
                                  std::to_string(skel.joints.size()));
        if (!Relocates(entries[id], &copy))
            return Fail(pErr, name + ": the animation file does not relocate");
        if (id == kDriverFile &&
            !CheckDriverStates(reinterpret_cast<const AnimFileFormat_t*>(copy.data()), pErr))
            return false;
    }
    return PackResources("driveranim.dat", entries, pDisc, pErr);
}

} // namespace mkdisc
