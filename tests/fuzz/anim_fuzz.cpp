// Animation files, containers and skeletons: relocation with its checks, then
// on what it accepts the state queries, channels over every sequence, the
// weighted frame list and the blend; the same bytes as an old and a new
// container and as a skeleton with its traversal. Every block is exactly the
// input's size, so any read past it is a finding.
#include "Anim.h"
#include "Char.h"
#include "Mem.h"
#include "gcmphost.h"

#include <cstring>
#include <vector>

namespace {

u32 Select(AnimFileStateAnimList_t* list, u16 state, AnimObjHdr_t* hdr, AnimChannel_t* ch, void* user,
           u32 reason) {
    for (u32 i = 0; i < list->NumAnims && i < 2; i++)
        if (reason == ANIMST_REASON_START || reason == ANIMST_REASON_NOANIM)
            AnimChanStartAnim(hdr, ch, list->Anims[i].Slot, list->Anims[i].AnimNum, 1.0f, state, user);
    return 0;
}

u8 Opcode(void*, u16, u32) {
    return 0;
}

void Visit(CharJointHierarchy_t*, void* ud) {
    ++*static_cast<u32*>(ud);
}

// Plays the file in slot 0 for a few ticks through states and channels.
void Play() {
    static AnimStSelectFunc_t funcs[0x8000];
    static AnimStObjectTypeStateDef_t def{0x7FFF, 0, funcs};
    if (!funcs[0])
        for (auto& f : funcs)
            f = Select;
    AnimStSetUpObjectType(0, &def);
    AnimFileFormat_t* f = AnimFileGetPtrFromSlot(0);
    if (!f) return;
    AnimObjHdr_t hdr;
    AnimInitHeader(&hdr, 1, f->ModelNum, 6);
    AnimChannel_t ch[6];
    AnimChanInitChannels(&hdr, ch);
    AnimStInfo_t info;
    AnimStInitStructure(&info);
    CharOrient3_t joints[CHAR_MAX_JOINTS];
    CharFrame_t pose{};
    pose.Src.pEuler = joints;
    const u32 n = AnimFileGetNumStates(f);
    for (u32 i = 0; i < n && i < 6; i++) {
        const u16 state = AnimFileGetStateDef(f, i)->State & 0x7FFF;
        AnimStStartState(&info, &hdr, ch, state, 1.0f, nullptr);
        for (u32 t = 0; t < 8; t++) {
            AnimStProcess(&info, &hdr, ch, nullptr, 1.0f);
            AnimChanProcess(&hdr, ch, 1.5f, nullptr);
            LLMotAnimCompositeFrame(&pose, AnimMotCreateWeightList(&hdr, ch, &info));
        }
    }
    for (u32 a = 0; a < AnimFileGetNumAnims(f) && a < 16; a++) {
        AnimSeqGetLife(AnimFileGetAnimation(f, a));
        AnimChanStartAnimPerState(&hdr, ch, 0, u16(a), 0.5f, 1, nullptr, 1);
        AnimChanProcess(&hdr, ch, 3.0f, nullptr);
        LLMotAnimCompositeFrame(&pose, AnimMotCreateWeightList(&hdr, ch, &info));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
    static bool s_bReady = [] {
        if (!GCmpHostInit()) return false;
        AnimInit(ANIMFILE_SEQVERSION_2_CAMINSEQ);
        AnimFileSetCustomRelocateFunc(AnimExtnRelocateFile);
        AnimSetUserOpcodeCallbacks(Opcode, Opcode);
        AnimFileSetup_t setup{nullptr, MEM_HEAP_HI, 1, 0, 4, 0, 0, nullptr};
        return AnimWgtInit(4) == 0 && AnimStInit(0x10000) == 0 && AnimFileStart(&setup) == 0;
    }();
    if (!s_bReady || size > (1u << 20)) return 0;

    // As an animation file, with and without a frame cache.
    for (int cached = 0; cached < 2; cached++) {
        std::vector<u8> block(data, data + size);
        if (AnimFileLoadResidentBuffer(0xFFFFFFFF, block.data(), u32(size), nullptr) == 0) {
            static AnimFrameCacheNode_t nodes[3];
            static u8 buffers[3 * 400];
            static AnimFrameCache_t cache;
            if (cached) {
                AnimFrameCacheInit(&cache, 3, 400, nodes, buffers);
                AnimFileGetSlotInfo(0)->pFrameCache = &cache;
                if (AnimFileFormat_t* f = AnimFileGetPtrFromSlot(0))
                    f->FileFormat = u16(f->FileFormat | ANIMFILE_FRAMECACHE);
            }
            static AnimFileStateAnimList_t list;
            AnimTranTransListArray_t trans;
            // A file whose ModelNum reads as a container's mark is not handed out.
            if (AnimFileFormat_t* f = AnimFileGetPtrFromSlot(0)) {
                const u16 type = f->ModelNum;
                for (u16 s = 0; s < 8; s++) {
                    AnimFileGetStateAnimList(type, s, &list);
                    AnimFileGetTransList(type, s, &trans);
                }
                AnimFileGetTransitionStateFromObjType(type);
            }
            Play();
            AnimFileUnloadFile(0xFFFFFFFF);
        }
    }
    // As a container of either format.
    for (AnimFileSeqVersionE v : {ANIMFILE_SEQVERSION_1, ANIMFILE_SEQVERSION_2}) {
        AnimInit(v);
        std::vector<u8> block(data, data + size);
        int seq = 0;
        AnimFileLoadResidentBuffer(0xFFFFFFFF, block.data(), u32(size), &seq);
        AnimFileUnloadFile(0xFFFFFFFF);
    }
    AnimInit(ANIMFILE_SEQVERSION_2_CAMINSEQ);
    AnimFileSetCustomRelocateFunc(AnimExtnRelocateFile);
    // As a skeleton.
    std::vector<u8> block(data, data + size);
    auto* skel = reinterpret_cast<CharSkel_t*>(block.data());
    if (CharRelocateSkeleton(skel, u32(size))) {
        u32 visited = 0;
        CharTraverseSkeleton(skel->pJointHierarchy.Get<CharJointHierarchy_t>(), Visit, &visited);
    }
    return 0;
}
