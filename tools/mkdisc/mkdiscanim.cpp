// "driveranim.dat": the driver skeleton, the driver animations and the
// standard resident animations, written by mkanim from data/anim and
// checked through the game's own readers before they go on the disc.
#include "Anim.h"
#include "Char.h"
#include "TMModel.h"
#include "mkanim.h"
#include "mkdisclib.h"
#include "mkmodel.h"
#include "toolfile.h"

#include <cstring>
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

// The driver figures: models 0-5 on the driver skeleton, one box per joint
// (the finest level) or fewer. The entity scales a figure by 100 into the
// world's feet, so the model is in hundredths of a foot, Z up.
constexpr f32 kFigureScale = 3.2808399f / 100.0f; // metres to hundredths of a foot
struct FigureBox {
    const char* joint;
    f32 centre[3], half[3]; // metres, in the joint's frame
    u32 coarsest;           // the coarsest level that keeps it
};
const FigureBox kFigureBoxes[] = {
    {"pelvis", {0, 0.1f, 0.12f}, {0.17f, 0.2f, 0.12f}, 2},
    {"spine", {0, 0, 0.18f}, {0.18f, 0.11f, 0.2f}, 2},
    {"neck", {0, 0, 0.05f}, {0.05f, 0.05f, 0.06f}, 0},
    {"head", {0, 0, 0.12f}, {0.11f, 0.12f, 0.13f}, 2},
    {"l_arm", {0, 0.12f, -0.02f}, {0.05f, 0.13f, 0.05f}, 1},
    {"l_forearm", {0, 0.12f, 0}, {0.045f, 0.13f, 0.045f}, 1},
    {"l_hand", {0, 0.04f, 0}, {0.04f, 0.05f, 0.04f}, 0},
    {"r_arm", {0, 0.12f, -0.02f}, {0.05f, 0.13f, 0.05f}, 1},
    {"r_forearm", {0, 0.12f, 0}, {0.045f, 0.13f, 0.045f}, 1},
    {"r_hand", {0, 0.04f, 0}, {0.04f, 0.05f, 0.04f}, 0},
};
// Model i: its level of detail and width (the female figure is narrower).
const struct {
    u32 level;
    f32 width;
    const char* name;
} kFigures[6] = {{0, 1.0f, "driver_male"}, {0, 0.88f, "driver_female"}, {1, 1.0f, "driver_lod1"},
                 {2, 1.0f, "driver_lod2"}, {0, 1.0f, "driver_post"},    {0, 1.06f, "driver_type2"}};

std::string F(f32 v) {
    char b[32];
    std::snprintf(b, sizeof b, "%.6g", double(v));
    return b;
}

// A figure as a model description: the skeleton, a cluster per joint, the
// boxes as one skinned batch drawn through the joints' matrices, and an
// extent wide enough for the arms' reach.
std::string FigureText(const mkanim::Skel& skel, u32 model) {
    const auto& fig = kFigures[model];
    std::string s = "model\nchunk Info\nname " + std::string(fig.name) + "\nchunk Skel\n";
    for (const mkanim::Joint& j : skel.joints)
        s += "bone " + j.name + " " + F(j.pos[0] * kFigureScale) + " " + F(j.pos[1] * kFigureScale) + " " +
             F(j.pos[2] * kFigureScale) + " " + std::to_string(j.parent) + " 0 " + std::to_string(j.ref[0]) +
             " " + std::to_string(j.ref[1]) + " " + std::to_string(j.ref[2]) + "\n";
    s += "chunk Clst\n";
    for (size_t i = 0; i < skel.joints.size(); i++)
        s += "cluster " + std::to_string(i) + " " + std::to_string(std::max(skel.joints[i].parent, 0)) +
             " 4096\n";
    std::string pos = "channel attr 9 stride 12 cnt 1 type 4 desc 2 data f32";
    std::string quads = "quads";
    u32 verts = 0;
    for (const FigureBox& b : kFigureBoxes) {
        if (b.coarsest < fig.level) continue;
        s32 joint = -1;
        for (size_t i = 0; i < skel.joints.size(); i++)
            if (skel.joints[i].name == b.joint) joint = s32(i);
        if (joint < 0) continue;
        for (u32 c = 0; c < 8; c++) {
            const f32 sign[3] = {c & 1 ? 1.0f : -1.0f, c & 2 ? 1.0f : -1.0f, c & 4 ? 1.0f : -1.0f};
            for (u32 k = 0; k < 3; k++) {
                const f32 half = b.half[k] * (k == 0 ? fig.width : 1.0f);
                pos += " " + F((b.centre[k] + sign[k] * half) * kFigureScale);
            }
        }
        // Faces wound outward: -x, +x, -y, +y, -z, +z.
        static const u32 kFaces[6][4] = {{0, 4, 6, 2}, {1, 3, 7, 5}, {0, 1, 5, 4},
                                         {2, 6, 7, 3}, {0, 2, 3, 1}, {4, 5, 7, 6}};
        for (const auto& f : kFaces)
            for (u32 v : f)
                quads += " " + std::to_string(verts + v) + "/" + std::to_string(joint);
        verts += 8;
    }
    s += "chunk Geom\n" + pos + "\nbatch material 0 extent 0 channels 0 1 flags 1\n";
    for (size_t i = 0; i < skel.joints.size(); i++)
        s += "matrix " + std::to_string(i) + " " + std::to_string(i) + "\n";
    s += quads + "\n";
    // Seated, arms forward: 1.2 m each way about the chest.
    const f32 r = 1.2f * kFigureScale, cz = 0.4f * kFigureScale;
    s += "chunk Extn\nextent " + F(-r) + " " + F(-r) + " " + F(cz - r) + " 1 " + F(r) + " " + F(r) + " " +
         F(cz + r) + " 1 0 0 " + F(cz) + " 1 " + F(r * 1.7320508f) + "\n";
    return s;
}

// Model i of the figures, built and relocated as the game loads it.
bool BuildFigure(const mkanim::Skel& skel, u32 model, Bytes* out, std::string* pErr) {
    const std::string name = "driver model " + std::to_string(model) + ": ";
    if (skel.joints.size() > 10) return Fail(pErr, name + "the skeleton has more joints than matrix slots");
    mkmodel::Model m;
    std::string why;
    if (!mkmodel::Parse(FigureText(skel, model), &m, &why) || !mkmodel::Build(m, out, &why))
        return Fail(pErr, name + why);
    static const bool s_init = [] {
        TMModelInit(19);
        return true;
    }();
    (void)s_init;
    std::vector<u64> block((out->size() + 7) / 8 + 1, 0);
    std::memcpy(block.data(), out->data(), out->size());
    if (!TMModelResRelocate(reinterpret_cast<TMHeader_t*>(block.data()), u32(out->size())))
        return Fail(pErr, name + "the model does not relocate");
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
    for (u32 model = 0; model < 6; model++)
        if (!BuildFigure(skel, model, &entries[model], pErr)) return false;
    return PackResources("driveranim.dat", entries, pDisc, pErr);
}

} // namespace mkdisc
