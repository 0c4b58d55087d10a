// Animation module state and the animation file: activation, relocation in
// place with every offset, count and length checked against the block first,
// and the per-file queries the slots, channels and states use.
#include "Anim.h"
#include "System.h"
#include "animint.h"

#include <map>
#include <vector>

// Turns a big-endian animation file into a structure that can be walked where it lies.
// AnimFileRelocate lets RelocCheck validate the whole block and collect the changes, then applies
// them, so that offsets counted from the file's base become distances from their own fields. The
// queries further down follow those distances without checking bounds again, so they need a file
// that has passed relocation. AnimInit sets the module state first; the opcode callbacks kept here
// are the ones the sequence interpreter calls.
u8 _Anim_ModuleActive = 0;
AnimFileSeqVersionE _Anim_SeqVersion = ANIMFILE_SEQVERSION_1;
// While null, Parse steps over user opcodes and their operands.
AnimUserOpcodeFunc_t _Anim_pUserOpcodeCallback = nullptr;
AnimUserOpcodeFunc_t _Anim_pUserOpcodeSkipCallback = nullptr;
// Converts the compression records during relocation; while null, AnimFileRelocate detaches them
// instead.
AnimFileRelocateFunc_t _AnimFile_RelocateFunc = nullptr;

/* ---- Module ---- */

// Starts (or restarts) the module; an active module reports so but is reset anyway.
u32 AnimInit(AnimFileSeqVersionE eSeqVersion) {
    const u32 status = _Anim_ModuleActive ? u32(ANIM_ERR_ALREADYACTIVE) : 0u;
    _Anim_ModuleActive = 1;
    AnimResetUserContext();
    // A custom step set before AnimInit is lost, so set it afterwards.
    _AnimFile_RelocateFunc = nullptr;
    if (eSeqVersion == ANIMFILE_SEQVERSION_1) {
        AnimFileSetRelocateBigFileFunc(AnimFileProcessBigFile);
    } else if (eSeqVersion == ANIMFILE_SEQVERSION_2 || eSeqVersion == ANIMFILE_SEQVERSION_2_CAMINSEQ) {
        AnimFileSetRelocateBigFileFunc(AnimFileNewProcessBigFile);
    }
    _Anim_SeqVersion = eSeqVersion;
    return SysSetLastErrorFunc(status);
}

u32 AnimShutdown(void) {
    if (!_Anim_ModuleActive) return SysSetLastErrorFunc(ANIM_ERR_NOTACTIVE);
    _Anim_pUserOpcodeCallback = nullptr;
    _Anim_ModuleActive = 0;
    return SysSetLastErrorFunc(0);
}

void AnimSetUserOpcodeCallbacks(AnimUserOpcodeFunc_t process, AnimUserOpcodeFunc_t skip) {
    _Anim_pUserOpcodeCallback = process;
    _Anim_pUserOpcodeSkipCallback = skip;
}

AnimFileSeqVersionE AnimGetSeqVersion(void) {
    return _Anim_SeqVersion;
}

// NumChannels is the bound of every channel loop, so the channel array must be at least that long.
// Other header fields, such as ObjectRot, are not touched.
void AnimInitHeader(AnimObjHdr_t* pHdr, u16 ObjectType, u16 ObjectTypeIndex, u16 NumChannels) {
    pHdr->ObjectType = ObjectType;
    pHdr->ObjectTypeIndex = ObjectTypeIndex;
    pHdr->NumChannels = NumChannels;
}

void AnimFileSetCustomRelocateFunc(AnimFileRelocateFunc_t fn) {
    _AnimFile_RelocateFunc = fn;
}

/* ---- Relocation ---- */

namespace {

// One pass over the file that checks everything and lists what relocation
// rewrites; nothing is written until the whole file has passed. Records that
// relocation rewrites or whose bytes decide a length (lists, headers, bit
// tables, sequences, frames) must not overlap, unless one record is reached
// twice, so no rewritten field is ever read as a count.
struct RelocCheck {
    // Start of the file. Positions in this struct are byte offsets from here, and 0 can stand for
    // "none" because the header lies there.
    u8* base;
    u32 size;
    bool relocated; // fields already hold distances from themselves
    u16 flags;
    // One byte for each byte of the file, nonzero once a record has claimed it.
    std::vector<u8> used;
    // Start and length of each claimed record, to tell a shared record from an overlapping one.
    std::map<u32, u64> records;
    std::vector<std::pair<u32, u32>> fixes; // field, target (0: write null)
    // State animation lists whose two leading 16-bit words are to be exchanged.
    std::vector<u32> swaps;

    // Reads without a bounds check; the caller must have tested the position with Fits or Claim.
    u32 Get32(u32 at) const { return BEGet32(base + at); }
    u16 Get16(u32 at) const { return BEGet16(base + at); }

    // Target of the offset at field: false when it leaves the block; *t 0 for none.
    bool Target(u32 field, u32* t, bool required, bool fix = true) {
        const u32 raw = Get32(field);
        if (raw == 0) {
            *t = 0;
            return !required;
        }
        // Computed in 64 bits so that a bad distance cannot wrap back into range. A field at 8
        // that points to 64 holds 64 before relocation and 56 after it.
        const s64 target = relocated ? s64(field) + s64(s32(raw)) : s64(raw);
        // An offset naming its own field would be rewritten as 0, "none".
        if (target <= 0 || target >= s64(size) || target == s64(field)) return false;
        *t = u32(target);
        // The target is saved now because the field itself will be overwritten. Compression fields
        // pass fix = false, since the custom step converts them.
        if (!relocated && fix) fixes.push_back({field, *t});
        return true;
    }
    // The sum is 64-bit, so a huge length fails instead of wrapping round to a small end.
    bool Fits(u32 at, u64 len) const { return u64(at) + len <= size; }
    // Claims [at, at + len); *seen when this very record was claimed before.
    bool Claim(u32 at, u64 len, bool* seen = nullptr, bool shareable = true) {
        if (!Fits(at, len)) return false;
        // The same start and length is taken as one record reached twice. With shareable false it
        // falls through to the byte test, where its own earlier claim rejects it.
        auto it = records.find(at);
        if (it != records.end() && it->second == len && shareable) {
            if (seen) *seen = true;
            return true;
        }
        // All bytes are tested before any is marked, so a rejected claim leaves no trace.
        for (u64 i = 0; i < len; i++)
            if (used[at + i]) return false;
        for (u64 i = 0; i < len; i++)
            used[at + i] = 1;
        records[at] = len;
        if (seen) *seen = false;
        return true;
    }
    // Checks optional plug-in data. The 16-bit word at offset 2 is taken as its size, raised to
    // minBytes if smaller. The bytes are only required to fit, not claimed, so this data may be
    // shared.
    bool PlugIn(u32 field, u32 minBytes) {
        u32 t;
        if (!Target(field, &t, false)) return false;
        if (!t) return true;
        if (!Fits(t, 4)) return false;
        const u32 n = Get16(t + 2);
        return Fits(t, n > minBytes ? n : minBytes);
    }

    // A compression record: *bits gets the bits of one frame.
    bool CmpInfo(u32 field, u64* bits, bool* present) {
        u32 t;
        *present = false;
        if (!Target(field, &t, false, false)) return false;
        if (!t) return true;
        // Not shareable: AnimRelocateCmpInfo run twice on one record would take its new distances
        // for offsets.
        if (!Claim(t, sizeof(AnimCmpInfo_t), nullptr, false)) return false;
        // Entries in each table; every table present must have room for 2 bytes per entry.
        const u32 n = Get32(t);
        if (n > ANIM_MAX_DOFS) return false;
        // The custom step rewrites the table offsets: read them as they stand.
        for (u32 k = 0; k < 5; k++) {
            const u32 f = t + 4 + 4 * k;
            const u32 raw = Get32(f);
            if (!raw) {
                if (k == 0 || k == 1 || k == 4) return false; // Norm tables and bit table are required
                continue;
            }
            const s64 tt = relocated ? s64(f) + s64(s32(raw)) : s64(raw);
            if (tt <= 0 || tt >= s64(size) || tt == s64(f) || !Fits(u32(tt), 2ull * n)) return false;
            // Only this table is claimed, because its bytes decide how long each compressed frame
            // is. Each pair holds an index below ANIM_MAX_DOFS and a width of at most 16 bits; the
            // widths add up to the bits of a frame.
            if (k == 4) {
                if (!Claim(u32(tt), 2ull * n, nullptr, false)) return false;
                u64 sum = 0;
                for (u32 i = 0; i < n; i++) {
                    const u8 flip = base[tt + 2 * i];
                    const u8 nb = base[tt + 2 * i + 1];
                    if (nb > 16 || flip >= ANIM_MAX_DOFS) return false;
                    sum += nb;
                }
                *bits = sum;
            }
        }
        *present = true;
        return true;
    }

    // A frame list of n entries at t, each pointing past itself at a frame.
    bool FrameList(u32 t, u32 n, bool compressed, bool hasCmp, u64 bits, bool nullEntries) {
        bool seen;
        if (!Claim(t, 4ull * n, &seen, false)) return false;
        for (u32 i = 0; i < n; i++) {
            const u32 field = t + 4 * i;
            // In a per-state file the frames hang from the groups, so the global entries are set
            // to null, or must already be null in a relocated file.
            if (nullEntries) {
                if (!relocated)
                    fixes.push_back({field, 0});
                else if (Get32(field) != 0)
                    return false;
                continue;
            }
            u32 f;
            if (!Target(field, &f, true) || f <= field) return false;
            if (!Fits(f, ANIM_FRAME_HEADER)) return false;
            // A compressed frame is its header plus the packed bits rounded up to bytes, so 13
            // bits take 2. An uncompressed one has 6 bytes for each unit in the low 6 bits of its
            // first byte.
            u64 len = ANIM_FRAME_HEADER;
            if (compressed) {
                if (hasCmp) len += (bits + 7) / 8;
            } else {
                len += 6ull * (base[f] & 0x3F);
            }
            // Shareable, so several entries may name the same frame.
            if (!Claim(f, len)) return false;
        }
        return true;
    }

    // Walks the file from the header down, and tests that a count fits before reading it and the
    // records before entering them. The compression record comes before the frames because their
    // length depends on it.
    bool Run() {
        if (size < sizeof(AnimFileFormat_t)) return false;
        used.assign(size, 0);
        // Claims the header first, so no later record can lie over it.
        Claim(0, sizeof(AnimFileFormat_t));
        flags = Get16(6);
        const bool compressed = flags & ANIMFILE_COMPRESSED;
        const bool perState = flags & ANIMFILE_PERSTATE;
        const bool table = flags & ANIMFILE_STATETABLE;

        // States.
        u32 sl;
        if (!Target(8, &sl, true) || !Fits(sl, 4)) return false;
        const u32 numStates = Get32(sl);
        if (!Claim(sl, 4 + 16ull * numStates)) return false;
        for (u32 i = 0; i < numStates; i++) {
            const u32 s = sl + 4 + 16 * i;
            u32 al;
            if (!Target(s + 4, &al, true) || !Fits(al, 4)) return false;
            // The count is the second 16-bit word in an unrelocated file without a state table,
            // and the first otherwise. Relocation swaps the words of the former, so that both
            // kinds end up with one layout.
            const bool swapped = table || relocated;
            const u32 n = Get16(swapped ? al : al + 2);
            bool seen;
            if (!Claim(al, 4 + 8ull * n, &seen)) return false;
            // States may share a list. It must be queued only once, since a second swap would undo
            // the first.
            if (!seen) {
                if (!swapped) swaps.push_back(al);
                for (u32 k = 0; k < n; k++)
                    if (!PlugIn(al + 4 + 8 * k + 4, 4)) return false;
            }
            if (!PlugIn(s + 8, 4)) return false;
            u32 tl;
            if (!Target(s + 12, &tl, true) || !Fits(tl, 4)) return false;
            const u32 nt = Get32(tl);
            if (!Claim(tl, 4 + 16ull * nt, &seen)) return false;
            if (!seen)
                for (u32 k = 0; k < nt; k++)
                    if (!PlugIn(tl + 4 + 16 * k + 12, sizeof(AnimTranStdPlugin_t))) return false;
        }

        // Sequences.
        u32 alist;
        if (!Target(12, &alist, true) || !Fits(alist, 4)) return false;
        const u32 numAnims = Get32(alist);
        if (!Claim(alist, 4 + 4ull * numAnims)) return false;
        for (u32 i = 0; i < numAnims; i++) {
            u32 q;
            if (!Target(alist + 4 + 4 * i, &q, true) || !Fits(q, 4)) return false;
            // The limit is the number of whole opcodes between the 4-byte header and the end of
            // the block: a sequence at 80 in a file of 100 bytes has room for 8. A result of 0
            // means no terminator was found there, and the file is refused.
            const u32 ops =
                AnimSeqMeasure(reinterpret_cast<const AnimSeqFrameList_t*>(base + q), (size - q - 4) / 2);
            if (!ops || !Claim(q, 4 + 2ull * ops)) return false;
        }

        // Compression record of the file.
        u64 bits = 0;
        bool hasCmp = false;
        // Per-state files keep a compression record in each group instead, and those are checked
        // with the groups.
        if (compressed && !perState && !CmpInfo(20, &bits, &hasCmp)) return false;

        // Global frames.
        const u32 numFrames = Get16(4);
        u32 gl;
        // A file without global frames may leave this offset at 0.
        if (!Target(16, &gl, numFrames != 0)) return false;
        if (gl && !FrameList(gl, numFrames, compressed, hasCmp, bits, perState)) return false;

        // Per-state groups.
        if (table) {
            u32 cnt, groups;
            if (!Target(24, &cnt, true) || !Claim(cnt, 4)) return false;
            const u32 numGroups = Get32(cnt);
            if (!Target(28, &groups, numGroups != 0)) return false;
            // A group takes 12 bytes: the frame count, the offset of its frame list and that of
            // its compression record.
            if (groups && !Claim(groups, 12ull * numGroups)) return false;
            if (perState) {
                if (relocated && Get32(20) != 0) return false;
                for (u32 g = 0; g < numGroups; g++) {
                    const u32 e = groups + 12 * g;
                    u64 gbits = 0;
                    bool gcmp = false;
                    // Each group has its own frame size, so the bit sum starts again from 0.
                    if (compressed && !CmpInfo(e + 8, &gbits, &gcmp)) return false;
                    u32 fl;
                    if (!Target(e + 4, &fl, false)) return false;
                    if (fl && !FrameList(fl, Get32(e), compressed, gcmp, gbits, false)) return false;
                }
            }
        }
        return true;
    }
};

// Distance from field to target as the field's new value.
void WriteSelf(u8* base, u32 field, u32 target) {
    // A target behind its field gives a negative distance: field 96 and target 16 store -80.
    // Target 0 stays 0, so "none" survives relocation.
    BEPut32(base + field, target ? u32(s32(target) - s32(field)) : 0);
}

} // namespace

// Rewrites one compression record's offsets from the file's base to distances
// from their fields (the checks have passed).
void AnimRelocateCmpInfo(AnimFileFormat_t* pFile, BESelfOffset* pField) {
    u8* base = reinterpret_cast<u8*>(pFile);
    const u32 field = u32(pField->b - base);
    // Read before WriteSelf replaces the field, because the tables are found from this offset. A
    // field that already holds a distance must not be passed in.
    const u32 t = pField->Raw();
    if (!t) return;
    WriteSelf(base, field, t);
    for (u32 k = 0; k < 5; k++) {
        const u32 f = t + 4 + 4 * k;
        WriteSelf(base, f, BEGet32(base + f));
    }
}

// Returns 0 on success and ANIM_ERR_BADFILE for a null, short or inconsistent file, which is left
// unchanged. A file already marked as relocated is checked again but not rewritten, so a second
// call does no harm to its offsets.
u32 AnimFileRelocate(AnimFileFormat_t* pFile, u32 size) {
    if (!pFile) return ANIM_ERR_BADFILE;
    RelocCheck c{reinterpret_cast<u8*>(pFile), size, false, 0, {}, {}, {}, {}};
    // The flag is read only if the header fits; a shorter block is then refused by Run.
    if (size >= sizeof(AnimFileFormat_t)) c.relocated = pFile->FileFormat & ANIMFILE_RELOCATED;
    if (!c.Run()) return ANIM_ERR_BADFILE;
    if (!c.relocated) {
        for (auto& f : c.fixes)
            WriteSelf(c.base, f.first, f.second);
        for (u32 at : c.swaps) {
            const u16 a = BEGet16(c.base + at), b = BEGet16(c.base + at + 2);
            BEPut16(c.base + at, b);
            BEPut16(c.base + at + 2, a);
        }
        // Runs after the other fields are converted, so the step can follow them to reach the
        // compression fields, which still hold offsets from the base.
        if (_AnimFile_RelocateFunc) {
            _AnimFile_RelocateFunc(pFile);
        } else {
            // Without the custom step no record is left holding an offset
            // from the base: the compression records become unreachable.
            pFile->pCompressInfo.SetRaw(0);
            if (pFile->FileFormat & ANIMFILE_STATETABLE) {
                // Can be followed already, since the fixes above turned both fields into
                // distances.
                const u32 n = *pFile->pNumGlobalFramesList.Get<BEU32>();
                auto* g = pFile->pCompressPerStateList.Get<AnimFileCompressPerStateFrames_t>();
                for (u32 i = 0; i < n; i++)
                    g[i].pCompressInfo.SetRaw(0);
            }
        }
        // Set last, once every rewrite is done; from then on the offsets are read as distances.
        pFile->FileFormat = u16(pFile->FileFormat | ANIMFILE_RELOCATED);
    }
    // Also reached for a file that was relocated earlier, unless its flag forbids it.
    if (!(pFile->FileFormat & ANIMFILE_NOINVALIDATE)) AnimCacheInvalidate(pFile->ModelNum);
    return 0;
}

/* ---- Queries on one file ---- */

u16 AnimFileGetObjectType(const AnimFileFormat_t* pFile) {
    return pFile->ModelNum;
}
u16 AnimFileGetFileNum(const AnimFileFormat_t* pFile) {
    return pFile->FileNum;
}

// A null file has 0 animations, which lets AnimFileGetAnimation refuse it with its range test
// alone.
u32 AnimFileGetNumAnims(const AnimFileFormat_t* pFile) {
    if (!pFile) return 0;
    auto* l = pFile->pAnimList.Get<AnimEmotAnimationList_t>();
    return l ? u32(l->NumAnims) : 0;
}

AnimSeqFrameList_t* AnimFileGetAnimation(const AnimFileFormat_t* pFile, u32 n) {
    if (n >= AnimFileGetNumAnims(pFile)) return nullptr;
    auto* l = pFile->pAnimList.Get<AnimEmotAnimationList_t>();
    return l->pAnims[n].Get<AnimSeqFrameList_t>();
}

u32 AnimFileGetNumStates(const AnimFileFormat_t* pFile) {
    if (!pFile) return 0;
    auto* l = pFile->pStateList.Get<AnimStateList_t>();
    return l ? u32(l->NumStates) : 0;
}

// stateRef is a position in the state list, not a state number; AnimFileGetStateRef converts one
// into the other.
AnimEmotStateDef_t* AnimFileGetStateDef(const AnimFileFormat_t* pFile, u32 stateRef) {
    if (stateRef >= AnimFileGetNumStates(pFile)) return nullptr;
    return &pFile->pStateList.Get<AnimStateList_t>()->States[stateRef];
}

// Returns the position of the first match, or -1: with states 5 and 9 in the list, 9 gives 1. A
// null file gives -1 too.
s32 AnimFileGetStateRef(const AnimFileFormat_t* pFile, u16 State) {
    const u32 n = AnimFileGetNumStates(pFile);
    for (u32 i = 0; i < n; i++)
        if (AnimFileGetStateDef(pFile, i)->State == State) return s32(i);
    return -1;
}

// Group 0xFFFF selects the record of the file, as does any group in a file without per-state
// frames. Returns null for uncompressed files and for groups out of range.
AnimCmpInfo_t* AnimFileGetCmpInfo(const AnimFileFormat_t* pFile, u16 group) {
    if (!pFile || !(pFile->FileFormat & ANIMFILE_COMPRESSED)) return nullptr;
    if (group == 0xFFFF || !(pFile->FileFormat & ANIMFILE_PERSTATE))
        return pFile->pCompressInfo.Get<AnimCmpInfo_t>();
    AnimFileCompressPerStateFrames_t* g = AnimFileGetGroup(pFile, group);
    return g ? g->pCompressInfo.Get<AnimCmpInfo_t>() : nullptr;
}

// pFile must not be null. The range test against the stored count is what keeps the index inside
// the group array.
AnimFileCompressPerStateFrames_t* AnimFileGetGroup(const AnimFileFormat_t* pFile, u32 group) {
    if (!(pFile->FileFormat & ANIMFILE_STATETABLE)) return nullptr;
    auto* cnt = pFile->pNumGlobalFramesList.Get<BEU32>();
    if (!cnt || group >= *cnt) return nullptr;
    return &pFile->pCompressPerStateList.Get<AnimFileCompressPerStateFrames_t>()[group];
}

void AnimFileGetStateAnimListByStateRef(const AnimFileFormat_t* pFile, u16 slot, s32 stateRef,
                                        AnimFileStateAnimList_t* pList) {
    if (!pFile || stateRef < 0) return;
    AnimEmotStateDef_t* def = AnimFileGetStateDef(pFile, u32(stateRef));
    if (!def) return;
    auto* l = def->pStateAnimList.Get<AnimEmotStAnimList_t>();
    // Appends after what the list already holds, so one list can gather several files; the caller
    // sets NumAnims and MaxAnims beforehand. Entries beyond MaxAnims are dropped without a report.
    for (u32 i = 0; i < l->NumAnimsInState && pList->NumAnims < pList->MaxAnims; i++) {
        AnimFileStateAnimId_t& e = pList->Anims[pList->NumAnims++];
        e.Slot = slot;
        e.AnimNum = l->Anims[i].AnimNum;
        e.pStateData = l->Anims[i].pAnimStateData.Get<AnimFilePluginData_t>();
    }
}

// Adds at most one entry, and none for a state without transitions. The entry points into the
// file's own memory, so the file must outlive the array.
void AnimFileGetStateTransListByStateRef(const AnimFileFormat_t* pFile, u16 slot, s32 stateRef,
                                         AnimTranTransListArray_t* pArray) {
    if (!pFile || stateRef < 0 || pArray->NumLists >= pArray->MaxLists) return;
    AnimEmotStateDef_t* def = AnimFileGetStateDef(pFile, u32(stateRef));
    if (!def) return;
    auto* t = def->pTransList.Get<AnimTranTransitionList_t>();
    if (!t || t->NumTrans == 0) return;
    AnimTranTransListArrayInfo_t& e = pArray->Lists[pArray->NumLists++];
    e.Slot = slot;
    e.FileNum = pFile->FileNum;
    e.pTransList = t;
}

// Finds the list entry for a frame, then resolves it directly or through the frame cache. In a
// per-state file stateRef picks the group.
const u8* AnimFileGetFramePerState(AnimFileFormat_t* pFile, u8 seqFlags, u16 slot, u16 frame, u16 stateRef) {
    if (!pFile) return nullptr;
    BESelfOffset* entry;
    u16 group = 0xFFFF;
    if (pFile->FileFormat & ANIMFILE_PERSTATE) {
        AnimFileCompressPerStateFrames_t* g = AnimFileGetGroup(pFile, stateRef);
        // A frame out of range gives null here, whereas the global list falls back to frame 0.
        if (!g || frame >= g->uNumFrames) return nullptr;
        auto* list = g->pGlobalFrameList.Get<BESelfOffset>();
        if (!list) return nullptr;
        entry = AnimFrameEntry(g->pGlobalFrameList, frame);
        // Passed to the cache along with the entry; the 0xFFFF left for global frames is the value
        // that AnimFileGetCmpInfo reads as the whole file.
        group = stateRef;
    } else {
        if (pFile->NumFrames == 0) return nullptr;
        if (frame >= pFile->NumFrames) frame = 0;
        entry = AnimFrameEntry(pFile->pGlobalFrameList, frame);
    }
    if (pFile->FileFormat & ANIMFILE_FRAMECACHE)
        return AnimFrameCacheGetFrame(pFile, seqFlags, slot, frame, entry, group);
    // An entry with all the mark bits set is not followed as a distance; the caller gets null.
    if ((entry->Raw() & ANIM_FRAMECACHE_MARK) == ANIM_FRAMECACHE_MARK) return nullptr;
    return entry->Get<const u8>();
}
