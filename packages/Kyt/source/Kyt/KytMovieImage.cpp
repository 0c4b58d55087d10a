// Movie image and constant file: the decoder that turns a delivered image
// into native records (resolving), the link of a file's characters once its
// imports are there, and the release of everything at unload.
//
// Contract: the host's blocks are read only, big-endian, through the
// accessors below; every offset, count, text, record type, constant and
// stream is checked against its block before anything is kept. A refused
// file leaves nothing behind and no host callback has been made for it: the
// decode runs whole before the host is asked for any handle.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

#include "Kyt/Kyt.h"
#include "Kyt/KytActionInterpreter.h"
#include "Kyt/KytAnimationPool.h"
#include "Kyt/KytCharacter.h"
#include "Kyt/KytLoader.h"
#include "Kyt/KytNativeHash.h"
#include "Kyt/KytPlacements.h"
#include "Kyt/KytPool.h"
#include "Kyt/KytString.h"
#include "Kyt/KytStringPool.h"
#include "KytImageP.h"

// ---- the decode arena: every record of one file, freed at once

struct KytDecodeArena {
    // Chunks form one list, headed by the chunk that new requests try first. The head changes as
    // the arena grows, so whoever frees the arena needs the latest head.
    KytDecodeArena* pNext;
    // Counted from the start of the chunk with this header included, so a fresh chunk starts at
    // kArenaHeader and not at 0.
    u32 nUsed;
    // Size of the whole chunk, header included. Unresolve uses it to give the action pool the
    // chunk's address range.
    u32 nSize;
};

namespace {

constexpr u32 kArenaChunk = 8192;
// Rounded up to 16 so that the first record lies at a multiple of 16 from the chunk's start, as do
// all later ones, since request sizes are rounded the same way.
constexpr u32 kArenaHeader = (sizeof(KytDecodeArena) + 15) & ~15u;

// Hands out zeroed memory from the front chunk and adds a chunk when the rest is too small. Sizes
// round up to 16: a request for 20 bytes takes 32, and one for 0 takes 16, so it still gets an
// address of its own. Returns null when the system allocation fails or the chunk would pass 2 GB.
void* ArenaAlloc(KytDecodeArena** ppArena, u64 nBytes) {
    nBytes = (nBytes + 15) & ~u64(15);
    if (nBytes == 0) nBytes = 16;
    KytDecodeArena* a = *ppArena;
    // Only the front chunk is tried, so space left at the end of older chunks stays unused until
    // the arena is freed.
    if (!a || a->nSize - a->nUsed < nBytes) {
        // With a 16-byte header, a request of 8176 bytes still fits a standard chunk exactly,
        // while one of 8192 gets a chunk of its own of 8208 bytes.
        u64 nChunk = nBytes + kArenaHeader > kArenaChunk ? nBytes + kArenaHeader : kArenaChunk;
        // Keeps the narrowing to u32 below lossless.
        if (nChunk > 0x7fffffffu) return nullptr;
        void* p = KytNonGCAllocSaveSize(u32(nChunk));
        if (!p) return nullptr;
        KytDecodeArena* n = static_cast<KytDecodeArena*>(p);
        n->nUsed = kArenaHeader;
        n->nSize = u32(nChunk);
        // Keep the chunk with room in front.
        if (a && nChunk != kArenaChunk) {
            // An oversized chunk is filled completely by its one request, so it goes behind the
            // head and small requests keep using the space left there.
            n->pNext = a->pNext;
            a->pNext = n;
        } else {
            n->pNext = a;
            *ppArena = n;
        }
        a = n;
    }
    u8* p = reinterpret_cast<u8*>(a) + a->nUsed;
    a->nUsed += u32(nBytes);
    // The decoder counts on zeroed records: null pointers for what is not decoded yet, 0 for a
    // free slot in the offset table, and clear bits in the stream coverage map.
    memset(p, 0, size_t(nBytes));
    return p;
}

void ArenaFree(KytDecodeArena* a) {
    while (a) {
        // The link lies inside the chunk, so it has to be read before the chunk is freed.
        KytDecodeArena* n = a->pNext;
        KytNonGCFreeSavedSize(a);
        a = n;
    }
}

// Gives zeroed storage for n records and runs no constructor, so a type that needs one must be
// built with placement new, as the imports are. The limit keeps n * sizeof(T) from overflowing:
// for a 4-byte T, n may be at most 536870911.
template <class T> T* ArenaNew(KytDecodeArena** ppArena, u64 n = 1) {
    if (n > 0x7fffffffu / sizeof(T)) return nullptr;
    return static_cast<T*>(ArenaAlloc(ppArena, n * sizeof(T)));
}

// Remembers each movie that got a label table. Those tables are allocated outside the arena, so
// Abandon has to find and delete them one by one.
struct MovieLink {
    KytMovie* pMovie;
    MovieLink* pNext;
};

// One decoded stream with its instruction count. Run copies this list into the animation for
// Unresolve, and Abandon walks it directly after a refusal.
struct StreamLink {
    const KytInstruction* pStream;
    s32 nLength;
    StreamLink* pNext;
};

const char kEmpty[] = "";

// One decode of an image against its constant file.
class Decoder {
  public:
    // Keeps the pointers and sizes and checks nothing; the checks start in Run. The caller must
    // follow a failed Run with Abandon, which gives back what was decoded until then.
    Decoder(const u8* pImage, u32 nImage, const u8* pConst, u32 nConst, KytResolveError* pError)
        : img(pImage), nImg(nImage), cf(pConst), nCf(nConst), err(pError) {}

    KytCharacter* Run();
    void Abandon();

    // Null until Animation allocates it, so Abandon tests it before looking for imports to
    // destroy.
    KytCharacterAnimation* pAnim = nullptr;
    KytDecodeArena* arena = nullptr;

  private:
    // Keeps the first reason and ignores later ones, so the precise cause found deep in the decode
    // survives the vaguer messages of its callers, such as "bad character". Returns false so that
    // a check can end with return Fail(...).
    bool Fail(const char* szWhy, u32 nAt) {
        if (!bFailed) {
            bFailed = true;
            snprintf(err->szWhy, sizeof(err->szWhy), "%s at 0x%x", szWhy, nAt);
        }
        return false;
    }
    // Offset 0 means "none" in the image, so it is refused here. The sum is made in 64 bits:
    // offset 0xfffffff0 with 0x20 bytes would wrap to 0x10 in 32 bits and seem to fit.
    bool Fits(u32 nOffset, u64 nBytes) const { return nOffset != 0 && u64(nOffset) + nBytes <= nImg; }
    // An empty array passes whatever its offset is, so callers must not read through the offset
    // when the count is 0. A negative count is refused here, which lets callers cast an accepted
    // count to unsigned.
    bool ArrayFits(u32 nOffset, s32 nCount, u32 nElem) const {
        if (nCount < 0) return false;
        if (nCount == 0) return true;
        return Fits(nOffset, u64(nCount) * nElem);
    }
    // Does no bounds check of its own. The range must have been accepted by Fits, ArrayFits or the
    // operand check in Stream before this or its two variants are used.
    u32 Get32(u32 o) const { return KytGetBE32(img + o); }
    s32 GetS32(u32 o) const { return s32(Get32(o)); }
    float GetF32(u32 o) const { return KytBitsToFloat(Get32(o)); }
    bool Text(u32 nOffset, const char** psz, u32 nAt, bool bEmptyForNone);
    bool ConstText(u32 nOffset, const char** psz);
    // Records the failure itself, so a caller that gets null has just to return false.
    template <class T> T* New(u64 n = 1) {
        T* p = ArenaNew<T>(&arena, n);
        if (!p) Fail("out of memory", 0);
        return p;
    }

    bool Constants();
    KytValue* MakeConstant(u32 nIndex, u32 nAt);
    bool Items(u32 nAt, KytConstantPool* pPool);
    bool Stream(u32 nOffset, const KytInstruction** ppStream);
    bool Movie(u32 nOffset, KytMovie* pMovie);
    bool Control(u32 nOffset, KytControl** ppControl, KytMovie* pMovie, s32 nFrame);
    bool Character(u32 nOffset, KytCharacter* pChar);
    bool Animation(u32 nOffset);
    bool Placements();
    KytCharacter* CharacterAt(u32 nOffset, s32 nID);

    const u8* img;
    u32 nImg;
    const u8* cf;
    u32 nCf;
    KytResolveError* err;
    bool bFailed = false;
    // Count and offset of the constant table, set by Constants once the whole table is known to
    // lie inside the file; MakeConstant relies on both.
    u32 nConstants = 0;
    u32 nConstTable = 0;
    u32 nCharTable = 0;     // the character table's offset
    u8* pCovered = nullptr; // one bit per image byte already in a stream
    // Character records by offset, so a record named twice decodes once.
    u32* aSeenOffsets = nullptr;
    KytCharacter** aSeenChars = nullptr;
    // Twice the number of characters plus one. The table can then never fill up, so a probe in
    // CharacterAt ends at a free slot.
    u32 nSeenSlots = 0;
    MovieLink* pMovies = nullptr;
    StreamLink* pStreams = nullptr;
    // Points at the null link that the next stream fills, so the list keeps decode order. It
    // points into this object at first, so a copied Decoder would still append to the original's
    // list.
    StreamLink** ppStreamTail = &pStreams;
    s32 nStreams = 0;
};

// Checks a text and returns a pointer straight into the image without copying, so the image block
// must outlive the records. nAt is the offset of the field that names the text, used for the error
// message. Offset 0 gives an empty text or null, as the caller asks, for records where the two
// differ.
bool Decoder::Text(u32 nOffset, const char** psz, u32 nAt, bool bEmptyForNone) {
    if (nOffset == 0) {
        *psz = bEmptyForNone ? kEmpty : nullptr;
        return true;
    }
    if (nOffset >= nImg) return Fail("text outside the image", nAt);
    // The search is bounded by the end of the image, so an unterminated text is found without
    // reading past the block.
    const void* pEnd = memchr(img + nOffset, 0, nImg - nOffset);
    if (!pEnd) return Fail("text without terminator", nAt);
    *psz = reinterpret_cast<const char*>(img + nOffset);
    return true;
}

// Unlike Text, offset 0 has no special meaning here: it is checked like any other offset.
bool Decoder::ConstText(u32 nOffset, const char** psz) {
    if (nOffset >= nCf) return Fail("constant text outside the constant file", nOffset);
    if (!memchr(cf + nOffset, 0, nCf - nOffset)) return Fail("constant text without terminator", nOffset);
    *psz = reinterpret_cast<const char*>(cf + nOffset);
    return true;
}

// The constant file's header and table; every entry is checked up front.
bool Decoder::Constants() {
    // Must come first: the header words read below, and the main character's offset that Run reads
    // at 20, are fetched without a check of their own.
    if (nCf < kKytConstFileHeaderSize) return Fail("constant file shorter than its header", nCf);
    s32 n = s32(KytGetBE32(cf + 24));
    u32 nTable = KytGetBE32(cf + 28);
    if (n < 0) return Fail("negative constant count", 24);
    // With no constants the table offset is not looked at. Otherwise the table must start after
    // the header and end inside the file, computed in 64 bits so that a large count cannot wrap.
    if (n > 0 && (nTable < kKytConstFileHeaderSize || u64(nTable) + u64(n) * kKytConstantEntrySize > nCf))
        return Fail("constant table outside the constant file", 28);
    nConstants = u32(n);
    nConstTable = nTable;
    for (u32 i = 0; i < nConstants; ++i) {
        const u8* e = cf + nTable + i * kKytConstantEntrySize;
        u32 eType = KytGetBE32(e);
        switch (eType) {
        case KytVFT_StringValue: {
            const char* sz;
            // The pointer is thrown away; what counts is the check, because MakeConstant later
            // uses the same offset without testing it again.
            if (!ConstText(KytGetBE32(e + 4), &sz)) return false;
            break;
        }
        // These types carry their value in the entry's second word, or none at all, so there is no
        // offset to check.
        case KytVFT_None:
        case KytVFT_Register:
        case KytVFT_Boolean:
        case KytVFT_Float:
        case KytVFT_Integer:
        case KytVFT_Lookup:
            break;
        default:
            return Fail("constant of unknown type", nTable + i * kKytConstantEntrySize);
        }
    }
    return true;
}

// Builds the runtime value for one table entry. The result belongs to the item list that asked for
// it and is given back by ReleaseStreamConstants. An index outside the table or a failed creation
// gives null, with the reason recorded at nAt.
KytValue* Decoder::MakeConstant(u32 nIndex, u32 nAt) {
    if (nIndex >= nConstants) {
        Fail("constant index outside the table", nAt);
        return nullptr;
    }
    const u8* e = cf + nConstTable + nIndex * kKytConstantEntrySize;
    u32 v = KytGetBE32(e + 4);
    KytValue* p = nullptr;
    // Constants has refused every other type, so the switch needs no default, and a null value
    // after it means that the creation failed.
    switch (KytGetBE32(e)) {
    case KytVFT_StringValue:
        // Strings are shared through the pool and are returned there with RemoveFromPool, so they
        // skip the AddRef at the end.
        p = StringPool::GetFromPool(reinterpret_cast<const char*>(cf + v));
        if (!p) Fail("string pool full", nAt);
        return p;
    case KytVFT_None:
        return gpUndefinedValue;
    case KytVFT_Register:
        p = new KytRegister(s32(v));
        break;
    case KytVFT_Boolean:
        p = KytBoolean::Create(v != 0);
        break;
    case KytVFT_Float:
        p = KytFloat::Create(KytBitsToFloat(v));
        break;
    case KytVFT_Integer:
        p = KytInteger::Create(s32(v));
        break;
    case KytVFT_Lookup:
        p = new KytLookup(s32(v));
        break;
    }
    if (!p) {
        Fail("out of memory", nAt);
        return nullptr;
    }
    // The reference held by the item list, matched by the Release in ReleaseStreamConstants.
    p->AddRef();
    return p;
}

// The run form of a constant (KytPushForms).
u64 PushForm(KytValue* p) {
    // Integers, floats and booleans become slot bits. A register or lookup puts its number in the
    // upper 32 bits and a tag in the lower, so register 3 gives 3 << 32 combined with the register
    // tag. Other values, strings and undefined among them, keep their plain pointer.
    if (p->getIsDefined()) {
        switch (p->getVtblIndex()) {
        case KytVFT_Integer:
        case KytVFT_Float:
        case KytVFT_Boolean:
            return KytSlot::Hold(p).bits;
        case KytVFT_Register:
            return (u64(u32(p->c_register()->nVal)) << 32) | KytPushForm_Register;
        case KytVFT_Lookup:
            return (u64(u32(p->c_lookup()->nLookup)) << 32) | KytPushForm_Lookup;
        default:
            break;
        }
    }
    return u64(reinterpret_cast<uintptr_t>(p));
}

// Push and DefineDictionary items: nItems, then the offset of the indices.
bool Decoder::Items(u32 a, KytConstantPool* pPool) {
    // Stream has checked that the operand record at a lies inside the image, so its two words can
    // be read here; the index array they describe still needs its own check.
    s32 n = GetS32(a);
    u32 nArray = Get32(a + 4);
    if (!ArrayFits(nArray, n, 4)) return Fail("constant list outside the image", a);
    pPool->nItems = n;
    if (n == 0) return true;
    // The values, then their run forms (KytPushForms).
    pPool->apItems = New<KytValue*>(u64(n) * 2);
    if (!pPool->apItems) return false;
    // The run forms share the block with the values: for 3 items, entries 0 to 2 are pointers and
    // the forms start at entry 3. This relies on a pointer being as wide as u64.
    u64* aForms = reinterpret_cast<u64*>(pPool->apItems + n);
    for (s32 i = 0; i < n; ++i) {
        KytValue* p = MakeConstant(Get32(nArray + u32(i) * 4), nArray + u32(i) * 4);
        if (!p) return false;
        // Stored as soon as it is made. If a later item is refused, the entries after this one are
        // still null, and ReleaseStreamConstants skips those and releases the rest.
        pPool->apItems[i] = p;
        aForms[i] = PushForm(p);
        // Runs at items 0, 16, 32 and so on, so that temporary values do not pile up over a long
        // list.
        if (i % 16 == 0) gpValuesToRelease->ReleaseValues();
    }
    return true;
}

// Nested blocks (function bodies, Try blocks) during a stream's walk.
struct Block {
    // A half-open range of image offsets: nEnd is the offset of the first byte after the block.
    u32 nStart, nEnd;
};
// Counts stack entries, not levels. A Try takes three entries at once and a function one, so
// nested Try blocks reach the limit sooner.
constexpr int kMaxBlockDepth = 64;

// One frame or event stream: walked twice, once to check its shape and
// count its instructions, once to decode them.
bool Decoder::Stream(u32 nOffset, const KytInstruction** ppStream) {
    // No stream is a valid answer: the caller gets null and success.
    if (nOffset == 0) {
        *ppStream = nullptr;
        return true;
    }
    if (nOffset >= nImg) return Fail("stream outside the image", nOffset);

    // Bodies of functions and Try blocks are walked in line, with this stack in place of
    // recursion, so the resulting array holds their instructions too, in offset order.
    Block aBlocks[kMaxBlockDepth];
    int nBlocks;
    u32 nCount = 0;
    u32 nEndOffset = 0;
    KytInstruction* aInstr = nullptr;
    // Bounds of the innermost block around each instruction, filled by the second pass and used to
    // check branch targets afterwards.
    u32* aBlockLow = nullptr;
    u32* aBlockHigh = nullptr;

    // The first pass allocates nothing, so a malformed stream is refused before any record is made
    // for it. The second repeats the same steps over the same bytes and so arrives at the same
    // count, which keeps i inside the arrays.
    for (int nPass = 0; nPass < 2; ++nPass) {
        nBlocks = 0;
        u32 o = nOffset;
        u32 i = 0;
        for (;;) {
            // Several blocks can end at one offset, and an empty block ends where it starts, so
            // this pops until the top block ends further on.
            while (nBlocks > 0 && aBlocks[nBlocks - 1].nEnd == o)
                --nBlocks;
            if (nBlocks > 0 && aBlocks[nBlocks - 1].nEnd < o)
                return Fail("instruction across a block's end", o);
            if (o >= nImg) return Fail("stream runs off the image", o);
            u32 eOp = img[o];
            KytOperandKind eKind = KytActionOperandKind(eOp);
            if (eKind == KytOperand_Invalid) return Fail("unknown opcode", o);
            u32 nNext = o + 1;
            u32 a = 0;
            switch (eKind) {
            case KytOperand_Aligned:
                // Aligned operands start at the next multiple of 4 after the opcode, measured as
                // an offset in the image: opcodes at 9 and 11 both have theirs at 12, an opcode at
                // 12 has it at 16.
                a = (o + 4) & ~3u;
                nNext = a + KytActionRecordSize(eOp);
                break;
            case KytOperand_Byte:
                nNext = o + 2;
                break;
            case KytOperand_Word:
                nNext = o + 3;
                break;
            case KytOperand_DWord:
                nNext = o + 5;
                break;
            default:
                break;
            }
            // Every operand read below depends on this check. The second half catches an offset
            // that wrapped past 32 bits.
            if (nNext > nImg || nNext < o) return Fail("operand runs off the image", o);
            if (nBlocks > 0 && nNext > aBlocks[nBlocks - 1].nEnd)
                return Fail("operand across a block's end", o);

            // Blocks that follow their record.
            u32 nBlockSizes[3] = {0, 0, 0};
            int nNewBlocks = 0;
            if (eOp == KytActionDefineFunction) {
                // The body size sits 4 bytes later in DefineFunction2, because that record has the
                // register count and flags before its parameter list.
                nBlockSizes[0] = Get32(a + 12);
                nNewBlocks = 1;
            } else if (eOp == KytActionDefineFunction2) {
                nBlockSizes[0] = Get32(a + 16);
                nNewBlocks = 1;
            } else if (eOp == KytActionTry) {
                nBlockSizes[0] = Get32(a);
                nBlockSizes[1] = Get32(a + 4);
                nBlockSizes[2] = Get32(a + 8);
                nNewBlocks = 3;
            }
            if (nNewBlocks) {
                // Summed in 64 bits, since three 32-bit sizes could wrap and slip under the limit.
                u64 nTotal = u64(nBlockSizes[0]) + nBlockSizes[1] + nBlockSizes[2];
                u64 nLimit = nBlocks > 0 ? aBlocks[nBlocks - 1].nEnd : nImg;
                if (nNext + nTotal > nLimit) return Fail("block runs past its enclosing stream", o);
                if (nBlocks + nNewBlocks > kMaxBlockDepth) return Fail("blocks nested too deep", o);
                // Innermost (the first block) on top.
                u64 nEnd = nNext + nTotal;
                for (int k = nNewBlocks - 1; k >= 0; --k) {
                    u32 nStart = u32(nEnd - nBlockSizes[k]);
                    aBlocks[nBlocks++] = {nStart, u32(nEnd)};
                    nEnd = nStart;
                }
            }

            if (nPass == 1) {
                // Taken after the pushes above, so a record that opens blocks gets the bounds of
                // its first one. That does no harm, as the bounds are read just for With and
                // branch records, which open none.
                aBlockLow[i] = nBlocks > 0 ? aBlocks[nBlocks - 1].nStart : nOffset;
                // At the outermost level the end is marked with 0xffffffff and replaced below by
                // the offset of the last instruction.
                aBlockHigh[i] = nBlocks > 0 ? aBlocks[nBlocks - 1].nEnd : 0xffffffffu;
                KytInstruction& in = aInstr[i];
                // Kept for the branch search below, which finds an instruction by this offset.
                in.nOffset = o;
                in.eAction = u8(eOp);
                switch (eOp) {
                case KytActionGotoFrame:
                case KytActionStoreRegister:
                case KytActionGotoFrame2:
                    in.nValue = GetS32(a);
                    break;
                case KytActionGetUrl:
                    // Both texts stay null when the image names none, unlike the texts of the
                    // string instructions below, which become empty.
                    if (!Text(Get32(a), &in.url.szUrl, a, false) ||
                        !Text(Get32(a + 4), &in.url.szWin, a + 4, false))
                        return false;
                    break;
                case KytActionDefineDictionary:
                case KytActionPush:
                    if (!Items(a, &in.push)) return false;
                    break;
                case KytActionSetTarget:
                case KytActionGotoLabel:
                case KytActionPushString:
                case KytActionPushStringGetVar:
                case KytActionPushStringGetMember:
                case KytActionPushStringSetVar:
                case KytActionPushStringSetMember:
                    if (!Text(Get32(a), &in.szText, a, true)) return false;
                    break;
                case KytActionDefineFunction:
                case KytActionDefineFunction2: {
                    KytFunctionRecord* f = New<KytFunctionRecord>();
                    if (!f) return false;
                    in.pFunction = f;
                    if (!Text(Get32(a), &f->szName, a, true)) return false;
                    f->nParams = GetS32(a + 4);
                    if (eOp == KytActionDefineFunction) {
                        u32 nArray = Get32(a + 8);
                        // Also refuses a negative parameter count, so the allocation and loop
                        // below work with a count that the image can hold.
                        if (!ArrayFits(nArray, f->nParams, 4))
                            return Fail("parameter list outside the image", a);
                        f->nCodeSize = Get32(a + 12);
                        if (f->nParams > 0) {
                            f->aszParams = New<const char*>(u64(f->nParams));
                            if (!f->aszParams) return false;
                        }
                        for (s32 k = 0; k < f->nParams; ++k)
                            if (!Text(Get32(nArray + u32(k) * 4), &f->aszParams[k], nArray + u32(k) * 4,
                                      true))
                                return false;
                    } else {
                        // Register count and flags share one word as two 16-bit halves. Each
                        // parameter is then a pair of words, the register and the name's offset,
                        // hence 8 bytes an entry.
                        f->nRegisterCount = s16(KytGetBE16(img + a + 8));
                        f->nFlags = s16(KytGetBE16(img + a + 10));
                        u32 nArray = Get32(a + 12);
                        if (!ArrayFits(nArray, f->nParams, 8))
                            return Fail("parameter list outside the image", a);
                        f->nCodeSize = Get32(a + 16);
                        if (f->nParams > 0) {
                            f->aParams = New<KytRegisterParam>(u64(f->nParams));
                            if (!f->aParams) return false;
                        }
                        for (s32 k = 0; k < f->nParams; ++k) {
                            u32 r = nArray + u32(k) * 8;
                            f->aParams[k].nRegister = Get32(r);
                            if (!Text(Get32(r + 4), &f->aParams[k].szParamName, r + 4, true)) return false;
                        }
                    }
                    break;
                }
                case KytActionTry: {
                    KytTryRecord* t = New<KytTryRecord>();
                    if (!t) return false;
                    in.pTry = t;
                    t->uTryCodeSize = Get32(a);
                    t->uCatchCodeSize = Get32(a + 4);
                    t->uFinallyCodeSize = Get32(a + 8);
                    // Flags and register are single bytes at 12 and 15 of the record; the two
                    // bytes between them are not read.
                    t->uFlags = img[a + 12];
                    t->uCaughtRegister = img[a + 15];
                    // With this flag set there is no variable name, and the word at 16 is not
                    // treated as a text offset.
                    if (t->uFlags & 4)
                        t->szCaughtVarName = nullptr;
                    else if (!Text(Get32(a + 16), &t->szCaughtVarName, a + 16, true))
                        return false;
                    break;
                }
                case KytActionWith:
                case KytActionBranchAlways:
                case KytActionBranchIfTrue:
                case KytActionBranchIfFalse: {
                    in.nTargetDelta = GetS32(a);
                    // Targets are found once every offset is known.
                    break;
                }
                case KytActionPushStringDictByte:
                case KytActionStringDictByteGetVar:
                case KytActionStringDictByteGetMember:
                case KytActionDictCallFuncPop:
                case KytActionDictCallFuncSetVar:
                case KytActionDictCallMethodPop:
                case KytActionDictCallMethodSetVar:
                    // Dictionary indices are unsigned, so byte 0xff means entry 255.
                    in.nValue = img[o + 1];
                    break;
                case KytActionPushStringDictWord:
                    in.nValue = KytGetBE16(img + o + 1);
                    break;
                case KytActionPushByte:
                    // Pushed numbers are signed, in contrast to the dictionary forms above: byte
                    // 0xff pushes -1.
                    in.nValue = s8(img[o + 1]);
                    break;
                case KytActionPushWord:
                    in.nValue = s16(KytGetBE16(img + o + 1));
                    break;
                case KytActionPushDWord:
                    in.nValue = s32(KytGetBE32(img + o + 1));
                    break;
                case KytActionPushFloat:
                    in.fValue = KytBitsToFloat(KytGetBE32(img + o + 1));
                    break;
                default:
                    break;
                }
                gpValuesToRelease->ReleaseValues();
            }
            ++i;
            // An End inside a function or Try block does not finish the stream; the walk stops at
            // the first End outside all blocks.
            if (eOp == KytActionEnd && nBlocks == 0) {
                nEndOffset = nNext;
                break;
            }
            o = nNext;
        }
        if (nPass == 0) {
            nCount = i;
            // A stream may not share bytes with another one.
            for (u32 b = nOffset; b < nEndOffset; ++b) {
                // Marks one bit per byte from the first opcode to the final End: byte 21 is bit 5
                // of pCovered[2]. Two owners that name the same stream are refused as well. Each
                // byte is thus decoded for one stream at most, which keeps the number of
                // instruction records in proportion to the image.
                if (pCovered[b >> 3] & (1u << (b & 7))) return Fail("streams overlap", b);
                pCovered[b >> 3] |= u8(1u << (b & 7));
            }
            aInstr = New<KytInstruction>(nCount);
            aBlockLow = New<u32>(nCount);
            aBlockHigh = New<u32>(nCount);
            if (!aInstr || !aBlockLow || !aBlockHigh) return false;
            // Linked before the second pass fills the array, so that Abandon can find and release
            // the constants of a stream that fails halfway.
            StreamLink* l = New<StreamLink>();
            if (!l) return false;
            l->pStream = aInstr;
            l->nLength = s32(nCount);
            *ppStreamTail = l;
            ppStreamTail = &l->pNext;
            ++nStreams;
        }
    }

    // Branch and With targets: an instruction of the innermost enclosing
    // block (its end included).
    for (u32 i = 0; i < nCount; ++i) {
        KytInstruction& in = aInstr[i];
        if (in.eAction != KytActionWith && in.eAction != KytActionBranchAlways &&
            in.eAction != KytActionBranchIfTrue && in.eAction != KytActionBranchIfFalse)
            continue;
        // The delta counts from the end of the 4-byte operand, so the alignment is worked out
        // again as in the walk. A branch at 21 has its operand at 24 to 27, and a delta of 8 leads
        // to 28 + 8 = 36.
        u32 a = (in.nOffset + 4) & ~3u;
        s64 nTarget = s64(a) + 4 + in.nTargetDelta;
        u32 nLow = aBlockLow[i];
        // Inside a block the target may be the block's end, which is the first instruction after
        // it. At the outermost level the furthest target is the final End itself.
        u32 nHigh = aBlockHigh[i] == 0xffffffffu ? aInstr[nCount - 1].nOffset : aBlockHigh[i];
        if (nTarget < nLow || nTarget > nHigh) return Fail("branch target outside its stream", in.nOffset);
        // Instructions were stored in ascending offset order, so a binary search finds the first
        // one at or after the target.
        u32 lo = 0, hi = nCount;
        while (lo < hi) {
            u32 mid = (lo + hi) / 2;
            if (aInstr[mid].nOffset < nTarget)
                lo = mid + 1;
            else
                hi = mid;
        }
        // The search stops at the next instruction when the target falls between two, so an exact
        // match is required.
        if (lo >= nCount || aInstr[lo].nOffset != nTarget)
            return Fail("branch target inside an instruction", in.nOffset);
        in.pTarget = &aInstr[lo];
    }
    *ppStream = aInstr;
    return true;
}

bool Decoder::Control(u32 nOffset, KytControl** ppControl, KytMovie* pMovie, s32 nFrame) {
    // Eight bytes cover the type and the first argument. Cases with longer records check their
    // full size before reading on.
    if (!Fits(nOffset, 8)) return Fail("control outside the image", nOffset);
    KytControl* c = New<KytControl>();
    if (!c) return false;
    *ppControl = c;
    c->eType = Get32(nOffset);
    switch (c->eType) {
    case KytControlType_DoAction:
        return Stream(Get32(nOffset + 4), &c->pActions);
    case KytControlType_FrameLabel: {
        if (!Text(Get32(nOffset + 4), &c->szLabel, nOffset + 4, true)) return false;
        ZoStringC sLabel(c->szLabel);
        KytInteger* pFrame = KytInteger::Create(nFrame);
        if (!pFrame) return Fail("out of memory", nOffset);
        // Maps the label to the index of the frame being decoded, counted from 0. The table
        // belongs to the movie that holds the frame, so a sprite's labels stay apart from those of
        // the main movie.
        pMovie->phLabels->Set(&sLabel, pFrame);
        return true;
    }
    case KytControlType_PlaceObject2: {
        if (!Fits(nOffset, kKytPlaceObject2Size)) return Fail("place record outside the image", nOffset);
        KytControlPlaceObject2& p = c->place;
        p.eFlags = Get32(nOffset + 4);
        p.nDepth = GetS32(nOffset + 8);
        p.nCharacterID = GetS32(nOffset + 12);
        // Fills the six matrix values through a pointer to the first, so they must stay
        // consecutive floats in the record.
        float* m = &p.matrix.a;
        for (int k = 0; k < 6; ++k)
            m[k] = GetF32(nOffset + 16 + u32(k) * 4);
        p.ncxform.nScale = Get32(nOffset + 40);
        p.ncxform.nBias = Get32(nOffset + 44);
        p.fRatio = GetF32(nOffset + 48);
        if (!Text(Get32(nOffset + 52), &p.szName, nOffset + 52, false)) return false;
        p.nClipDepth = GetS32(nOffset + 56);
        // Event actions are optional. The set is a count followed by the offset of its blocks, and
        // the record keeps a null pointer when there is none.
        u32 nSet = Get32(nOffset + 60);
        if (nSet == 0) return true;
        if (!Fits(nSet, 8)) return Fail("event action set outside the image", nOffset + 60);
        p.pActions = New<KytEventActionSet>();
        if (!p.pActions) return false;
        s32 n = GetS32(nSet);
        u32 nBlocks = Get32(nSet + 4);
        if (!ArrayFits(nBlocks, n, kKytEventActionBlockSize))
            return Fail("event actions outside the image", nSet);
        p.pActions->nEventActions = n;
        if (n == 0) return true;
        p.pActions->aEventActions = New<KytEventActionBlock>(u64(n));
        if (!p.pActions->aEventActions) return false;
        for (s32 k = 0; k < n; ++k) {
            u32 b = nBlocks + u32(k) * kKytEventActionBlockSize;
            KytEventActionBlock& e = p.pActions->aEventActions[k];
            e.nTriggers = Get32(b);
            e.nKeyCode = GetS32(b + 4);
            if (!Stream(Get32(b + 8), &e.pActions)) return false;
        }
        return true;
    }
    // These kinds carry a single word, which is stored in nID whatever the kind uses it for.
    case KytControlType_RemoveObject2:
    case KytControlType_BackgroundColour:
    case KytControlType_StartSound:
    case KytControlType_StartSoundStream:
        c->nID = GetS32(nOffset + 4);
        return true;
    case KytControlType_DoInitAction:
        // The stream's offset is the third word here, not the second as in DoAction, so eight
        // bytes are not enough.
        if (!Fits(nOffset, 12)) return Fail("init action outside the image", nOffset);
        c->init.nSpriteID = GetS32(nOffset + 4);
        // Negative ids are run marks; the stored form is positive.
        if (c->init.nSpriteID < 0) c->init.nSpriteID = -c->init.nSpriteID;
        return Stream(Get32(nOffset + 8), &c->init.pActions);
    default:
        return Fail("control of unknown type", nOffset);
    }
}

// Decodes a frame list from the count and offset at nOffset. Main movie and sprites both keep
// these at 8 in their character record, whose size the caller has checked already.
bool Decoder::Movie(u32 nOffset, KytMovie* pMovie) {
    s32 nFrames = GetS32(nOffset);
    u32 nArray = Get32(nOffset + 4);
    if (!ArrayFits(nArray, nFrames, 8)) return Fail("frames outside the image", nOffset);
    // The link is allocated before the label table. Once the table exists, nothing can fail before
    // the table is registered for Abandon.
    MovieLink* l = New<MovieLink>();
    if (!l) return false;
    pMovie->phLabels = new KytNativeHash(2);
    if (!pMovie->phLabels) return Fail("out of memory", nOffset);
    l->pMovie = pMovie;
    l->pNext = pMovies;
    pMovies = l;
    pMovie->nFrames = nFrames;
    if (nFrames == 0) return true;
    pMovie->aFrames = New<KytFrame>(u64(nFrames));
    if (!pMovie->aFrames) return false;
    for (s32 f = 0; f < nFrames; ++f) {
        u32 r = nArray + u32(f) * 8;
        KytFrame& fr = pMovie->aFrames[f];
        s32 n = GetS32(r);
        u32 nControls = Get32(r + 4);
        if (!ArrayFits(nControls, n, 4)) return Fail("controls outside the image", r);
        fr.nControls = n;
        // A frame without controls is valid and keeps a null array.
        if (n == 0) continue;
        fr.apControls = New<KytControl*>(u64(n));
        if (!fr.apControls) return false;
        for (s32 k = 0; k < n; ++k)
            if (!Control(Get32(nControls + u32(k) * 4), &fr.apControls[k], pMovie, f)) return false;
    }
    return true;
}

KytCharacter* Decoder::CharacterAt(u32 nOffset, s32 nID) {
    // Open addressing with linear probing, keyed by record offset. Offset 0 marks a free slot,
    // which works because Animation skips table entries that are 0.
    u32 h = (nOffset * 2654435761u) % nSeenSlots;
    while (aSeenOffsets[h] != 0) {
        // Two ids can name the same record and then share one character, whose nID is the first id
        // that named it. Resolve, Link and Unresolve compare nID with the table index so that such
        // a record is handled once.
        if (aSeenOffsets[h] == nOffset) return aSeenChars[h];
        h = (h + 1) % nSeenSlots;
    }
    KytCharacter* c = New<KytCharacter>();
    if (!c) return nullptr;
    c->nID = nID;
    aSeenOffsets[h] = nOffset;
    aSeenChars[h] = c;
    return Character(nOffset, c) ? c : nullptr;
}

bool Decoder::Character(u32 o, KytCharacter* c) {
    // This one check covers the fixed part of every type below. Arrays that the record points to
    // are checked in their own case.
    if (!Fits(o, kKytCharacterRecordSize)) return Fail("character outside the image", o);
    c->eType = Get32(o);
    switch (c->eType) {
    case KytCharacterType_Shape: {
        float* r = &c->shape.rBounds.fLeft;
        for (int k = 0; k < 4; ++k)
            r[k] = GetF32(o + 8 + u32(k) * 4);
        return true;
    }
    case KytCharacterType_Text: {
        float* r = &c->text.rBounds.fLeft;
        for (int k = 0; k < 4; ++k)
            r[k] = GetF32(o + 8 + u32(k) * 4);
        c->text.nFontID = GetS32(o + 24);
        c->text.eAlignment = GetS32(o + 28);
        // The host lays text out by this value, so only the enumeration's members pass.
        if (c->text.eAlignment < KytStringAlignment_Left || c->text.eAlignment > KytStringAlignment_Justify)
            return Fail("text alignment of unknown kind", o + 28);
        c->text.nColour = Get32(o + 32);
        c->text.fFontHeight = GetF32(o + 36);
        c->text.bReadOnly = GetS32(o + 40);
        c->text.bMultiLine = GetS32(o + 44);
        c->text.bWordWrap = GetS32(o + 48);
        return Text(Get32(o + 52), &c->text.szInitialText, o + 52, false) &&
               Text(Get32(o + 56), &c->text.szVariable, o + 56, false);
    }
    case KytCharacterType_Font: {
        if (!Text(Get32(o + 8), &c->font.szName, o + 8, false)) return false;
        s32 n = GetS32(o + 12);
        u32 a = Get32(o + 16);
        if (!ArrayFits(a, n, 4)) return Fail("glyphs outside the image", o);
        c->font.nGlyphs = n;
        if (n == 0) return true;
        // Two parallel arrays: the ids are read now, and the pointers stay null until Link looks
        // them up, since a glyph may come later in the table or from an import.
        c->font.anGlyphIDs = New<s32>(u64(n));
        c->font.apGlyphs = New<KytCharacter*>(u64(n));
        if (!c->font.anGlyphIDs || !c->font.apGlyphs) return false;
        for (s32 k = 0; k < n; ++k)
            c->font.anGlyphIDs[k] = GetS32(a + u32(k) * 4);
        return true;
    }
    case KytCharacterType_Button: {
        auto& b = c->button;
        b.bIsMenu = GetS32(o + 8);
        float* r = &b.mHitTestBoundingRect.fLeft;
        for (int k = 0; k < 4; ++k)
            r[k] = GetF32(o + 12 + u32(k) * 4);
        b.mHitTestTriangles = GetS32(o + 28);
        b.mHitTestVertexCount = GetS32(o + 32);
        u32 nVertices = Get32(o + 36), nIndices = Get32(o + 40);
        // A vertex is two floats, 8 bytes, and a triangle three 16-bit indices, 6 bytes. The
        // accepted counts are bounded by the image size, so the products in the loops below cannot
        // overflow.
        if (b.mHitTestVertexCount < 0 || b.mHitTestTriangles < 0 ||
            !ArrayFits(nVertices, b.mHitTestVertexCount, 8) || !ArrayFits(nIndices, b.mHitTestTriangles, 6))
            return Fail("hit area outside the image", o);
        if (b.mHitTestVertexCount > 0) {
            b.mHitTestVertexTable = New<float>(u64(b.mHitTestVertexCount) * 2);
            if (!b.mHitTestVertexTable) return false;
            for (s32 k = 0; k < b.mHitTestVertexCount * 2; ++k)
                b.mHitTestVertexTable[k] = GetF32(nVertices + u32(k) * 4);
        }
        if (b.mHitTestTriangles > 0) {
            b.mHitTestIndexTable = New<s16>(u64(b.mHitTestTriangles) * 3);
            if (!b.mHitTestIndexTable) return false;
            for (s32 k = 0; k < b.mHitTestTriangles * 3; ++k) {
                s16 v = s16(KytGetBE16(img + nIndices + u32(k) * 2));
                // Every stored index is valid for the vertex table, so users of the hit area need
                // not test it. Read as signed, an index can be at most 32767.
                if (v < 0 || v >= b.mHitTestVertexCount)
                    return Fail("hit area index outside its vertices", o);
                b.mHitTestIndexTable[k] = v;
            }
        }
        b.nButtonRecords = GetS32(o + 44);
        u32 nRecords = Get32(o + 48);
        if (!ArrayFits(nRecords, b.nButtonRecords, kKytButtonRecordSize))
            return Fail("button records outside the image", o);
        if (b.nButtonRecords > 0) {
            b.aButtonRecords = New<KytCharacterButtonRecord>(u64(b.nButtonRecords));
            if (!b.aButtonRecords) return false;
        }
        for (s32 k = 0; k < b.nButtonRecords; ++k) {
            u32 r0 = nRecords + u32(k) * kKytButtonRecordSize;
            // The record's pCharacter stays null here; Link sets it from nCharacterID.
            KytCharacterButtonRecord& br = b.aButtonRecords[k];
            br.eStates = Get32(r0);
            br.nCharacterID = GetS32(r0 + 4);
            br.nLayer = GetS32(r0 + 8);
            float* m = &br.matrix.a;
            for (int j = 0; j < 6; ++j)
                m[j] = GetF32(r0 + 12 + u32(j) * 4);
            // The file holds all four scales first, from 36, and then the four translations, from
            // 52.
            for (int j = 0; j < 4; ++j) {
                br.cxform.scale[j] = GetF32(r0 + 36 + u32(j) * 4);
                br.cxform.translate[j] = GetF32(r0 + 52 + u32(j) * 4);
            }
        }
        b.nActionConditions = GetS32(o + 52);
        u32 nConds = Get32(o + 56);
        if (!ArrayFits(nConds, b.nActionConditions, kKytActionConditionSize))
            return Fail("button actions outside the image", o);
        if (b.nActionConditions > 0) {
            b.aActionConditions = New<KytActionConditionBlock>(u64(b.nActionConditions));
            if (!b.aActionConditions) return false;
        }
        for (s32 k = 0; k < b.nActionConditions; ++k) {
            u32 r0 = nConds + u32(k) * kKytActionConditionSize;
            b.aActionConditions[k].nConditions = Get32(r0);
            if (!Stream(Get32(r0 + 4), &b.aActionConditions[k].pActions)) return false;
        }
        // Sounds are optional. Only the four ids are stored now; Link turns them into characters.
        u32 nSound = Get32(o + 60);
        if (nSound) {
            if (!Fits(nSound, kKytButtonSoundSize)) return Fail("button sounds outside the image", o + 60);
            b.pButtonSound = New<KytCharacterButtonSound>();
            if (!b.pButtonSound) return false;
            for (int k = 0; k < 4; ++k)
                b.pButtonSound->anIDs[k] = GetS32(nSound + u32(k) * 4);
        }
        return true;
    }
    case KytCharacterType_Sprite:
        return Movie(o + 8, &c->sprite);
    // Nothing is read beyond the type: Resolve asks the host for the handle by character id.
    case KytCharacterType_Sound:
    case KytCharacterType_Bitmap:
        return true;
    case KytCharacterType_Morph:
        // Both ends are ids and become pointers in Link, as either may be an import.
        c->morph.nStartID = GetS32(o + 8);
        c->morph.nEndID = GetS32(o + 12);
        return true;
    case KytCharacterType_StaticText: {
        auto& s = c->statictext;
        float* r = &s.rBounds.fLeft;
        for (int k = 0; k < 4; ++k)
            r[k] = GetF32(o + 8 + u32(k) * 4);
        float* m = &s.matrix.a;
        for (int k = 0; k < 6; ++k)
            m[k] = GetF32(o + 24 + u32(k) * 4);
        s.nFontRecords = GetS32(o + 48);
        u32 nRecords = Get32(o + 52);
        if (!ArrayFits(nRecords, s.nFontRecords, kKytStaticTextRecordSize))
            return Fail("text records outside the image", o);
        if (s.nFontRecords > 0) {
            s.aRecords = New<KytCharacterStaticTextRecords>(u64(s.nFontRecords));
            if (!s.aRecords) return false;
        }
        for (s32 k = 0; k < s.nFontRecords; ++k) {
            u32 r0 = nRecords + u32(k) * kKytStaticTextRecordSize;
            KytCharacterStaticTextRecords& tr = s.aRecords[k];
            tr.nFontID = GetS32(r0);
            for (int j = 0; j < 4; ++j) {
                tr.cxform.scale[j] = GetF32(r0 + 4 + u32(j) * 4);
                tr.cxform.translate[j] = GetF32(r0 + 20 + u32(j) * 4);
            }
            tr.fXOffset = GetF32(r0 + 36);
            tr.fYOffset = GetF32(r0 + 40);
            tr.fScale = GetF32(r0 + 44);
            tr.nGlyphs = GetS32(r0 + 48);
            u32 nGlyphs = Get32(r0 + 52);
            if (!ArrayFits(nGlyphs, tr.nGlyphs, 4)) return Fail("glyph entries outside the image", r0);
            if (tr.nGlyphs > 0) {
                tr.aGlyphs = New<KytCharacterGlyphEntry>(u64(tr.nGlyphs));
                if (!tr.aGlyphs) return false;
            }
            for (s32 j = 0; j < tr.nGlyphs; ++j) {
                // A glyph entry packs two signed 16-bit values, index and advance, into 4 bytes.
                tr.aGlyphs[j].nIndex = s16(KytGetBE16(img + nGlyphs + u32(j) * 4));
                tr.aGlyphs[j].nAdvance = s16(KytGetBE16(img + nGlyphs + u32(j) * 4 + 2));
            }
        }
        return true;
    }
    case KytCharacterType_None:
    case KytCharacterType_Video:
        return true;
    case KytCharacterType_Animation:
        // A table entry with the main character's own offset is answered by CharacterAt from its
        // table and does not get here; this refuses a second, separate animation record.
        return Fail("animation character outside entry 0", o);
    default:
        return Fail("character of unknown type", o);
    }
}

// The main character: its table, exports, imports and, in table order, every
// character with its streams (the order that numbers the constants).
bool Decoder::Animation(u32 o) {
    // The error names 20 because that is where the constant file keeps this offset.
    if (!Fits(o, kKytCharacterRecordSize)) return Fail("main character outside the image", 20);
    if (Get32(o) != KytCharacterType_Animation) return Fail("main character is not an animation", o);
    KytCharacter* pMain = New<KytCharacter>();
    pAnim = New<KytCharacterAnimation>();
    if (!pMain || !pAnim) return false;
    pMain->eType = KytCharacterType_Animation;
    pMain->animation = pAnim;
    pMain->nID = 0;
    KytCharacterAnimation& A = *pAnim;
    A.nCharacters = GetS32(o + 20);
    u32 nTable = Get32(o + 24);
    A.nWidth = Get32(o + 28);
    A.nHeight = Get32(o + 32);
    A.nMillisecondsPerFrame = Get32(o + 36);
    A.nImports = GetS32(o + 40);
    u32 nImports = Get32(o + 44);
    A.nExports = GetS32(o + 48);
    u32 nExports = Get32(o + 52);
    // There must be at least one entry, since entry 0 is the main character itself.
    if (A.nCharacters < 1 || !ArrayFits(nTable, A.nCharacters, 4))
        return Fail("character table outside the image", o);
    // The constant file and the character table both name the main character, and they must agree.
    if (Get32(nTable) != o) return Fail("entry 0 is not the main character", nTable);
    nCharTable = nTable;
    if (!ArrayFits(nImports, A.nImports, kKytImportRecordSize))
        return Fail("imports outside the image", o + 44);
    if (!ArrayFits(nExports, A.nExports, kKytExportRecordSize))
        return Fail("exports outside the image", o + 52);

    A.apCharacters = New<KytCharacter*>(u64(A.nCharacters));
    nSeenSlots = u32(A.nCharacters) * 2 + 1;
    aSeenOffsets = New<u32>(nSeenSlots);
    aSeenChars = New<KytCharacter*>(nSeenSlots);
    if (!A.apCharacters || !aSeenOffsets || !aSeenChars) return false;

    if (A.nExports > 0) {
        A.aExports = New<KytExport>(u64(A.nExports));
        if (!A.aExports) return false;
    }
    for (s32 k = 0; k < A.nExports; ++k) {
        u32 r = nExports + u32(k) * kKytExportRecordSize;
        if (!Text(Get32(r), &A.aExports[k].szName, r, true)) return false;
        // Ids are stored without their sign, so -5 becomes 5. Link has to drop the sign again,
        // because it can come back while the movie runs.
        s32 nID = GetS32(r + 4);
        // The lowest id has no positive twin: it names no character, as any
        // id past the table.
        A.aExports[k].nID = nID == INT32_MIN ? INT32_MAX : nID < 0 ? -nID : nID;
    }
    if (A.nImports > 0) {
        // KytImport needs its constructor, so the records are built in place on raw arena memory.
        // All of them exist before the first can be refused, which lets Abandon destroy the full
        // count.
        void* p = ArenaAlloc(&arena, u64(A.nImports) * sizeof(KytImport));
        if (!p) return Fail("out of memory", o);
        A.aImports = static_cast<KytImport*>(p);
        for (s32 k = 0; k < A.nImports; ++k)
            new (&A.aImports[k]) KytImport();
    }
    for (s32 k = 0; k < A.nImports; ++k) {
        u32 r = nImports + u32(k) * kKytImportRecordSize;
        KytImport& im = A.aImports[k];
        if (!Text(Get32(r), &im.szFile, r, true) || !Text(Get32(r + 4), &im.szName, r + 4, true))
            return false;
        im.nID = GetS32(r + 8);
        // An import fills a gap in the character table: its id must lie in the table, may not be
        // 0, the main character, and must have an empty entry. Link later overwrites that slot
        // without looking at it.
        if (im.nID <= 0 || im.nID >= A.nCharacters) return Fail("import id outside the table", r + 8);
        if (Get32(nTable + u32(im.nID) * 4) != 0)
            return Fail("import id names a character of the file", r + 8);
    }

    // Entry 0 is the animation itself.
    nSeenSlots = nSeenSlots ? nSeenSlots : 1;
    {
        // The offset table is still empty, so the slot is free without probing.
        u32 h = (o * 2654435761u) % nSeenSlots;
        aSeenOffsets[h] = o;
        aSeenChars[h] = pMain;
    }
    A.apCharacters[0] = pMain;
    // The main movie is decoded before the other characters, so its streams come first in the
    // stream list.
    if (!Movie(o + 8, &A.movie)) return false;
    for (s32 id = 1; id < A.nCharacters; ++id) {
        u32 r = Get32(nTable + u32(id) * 4);
        // An empty entry is allowed, whether or not an import claims it, and stays null.
        if (r == 0) continue;
        KytCharacter* c = CharacterAt(r, id);
        if (!c) return Fail("bad character", r);
        A.apCharacters[id] = c;
    }
    // The main character becomes its own parent. Link uses this field to tell the file's
    // characters from those that came from another file.
    for (s32 id = 0; id < A.nCharacters; ++id)
        if (A.apCharacters[id]) A.apCharacters[id]->pParentAnim = pMain;
    return true;
}

// The character a button record or place record names, by its first table
// index, when it can place others (a button or a sprite); -1 otherwise.
// Imports are not in the table yet: a placement into another file cannot
// come back here, since files that import each other never link.
s32 PlacingTarget(const KytCharacterAnimation& A, s32 nID) {
    // Returns the character's own nID instead of the id asked for. If ids 4 and 7 name the same
    // record, both give 4, and the cycle search sees one character and not two.
    if (nID <= 0 || nID >= A.nCharacters || !A.apCharacters[nID]) return -1;
    const KytCharacter* c = A.apCharacters[nID];
    return c->eType == KytCharacterType_Button || c->eType == KytCharacterType_Sprite ? c->nID : -1;
}

// A character that places itself is refused (KytPlacements.h): a button
// places its records' characters, a sprite those of its place records.
bool Decoder::Placements() {
    const KytCharacterAnimation& A = *pAnim;
    const u32 nChars = u32(A.nCharacters);
    // Working memory for the search, one colour byte and one path step per character. It is taken
    // outside the arena because it is not kept with the file.
    u8* aColour = static_cast<u8*>(KytNonGCAllocSaveSize(nChars));
    auto* aPath =
        static_cast<KytPlacementStep*>(KytNonGCAllocSaveSize(u32(sizeof(KytPlacementStep)) * nChars));
    bool bOk = aColour && aPath;
    if (!bOk) Fail("out of memory", 0);
    // The next character the walked one places, or -1 once it has no more;
    // a sprite's step keeps its frame in nA and its control in nB, a
    // button's its record in nB.
    auto Next = [&](KytPlacementStep& s) -> s32 {
        // The position is advanced in the step itself before a target is returned, so the next
        // call goes on with the following record.
        const KytCharacter* c = A.apCharacters[s.nID];
        if (c->eType == KytCharacterType_Button) {
            while (s.nB < c->button.nButtonRecords) {
                s32 t = PlacingTarget(A, c->button.aButtonRecords[s.nB++].nCharacterID);
                if (t >= 0) return t;
            }
            return -1;
        }
        const KytMovie& m = c->sprite;
        // Moving to the next frame also restarts at its first control.
        for (; s.nA < m.nFrames; ++s.nA, s.nB = 0) {
            const KytFrame& f = m.aFrames[s.nA];
            while (s.nB < f.nControls) {
                const KytControl* k = f.apControls[s.nB++];
                if (k->eType != KytControlType_PlaceObject2 || !KytPlaceRecordPlaces(u32(k->place.eFlags)))
                    continue;
                s32 t = PlacingTarget(A, k->place.nCharacterID);
                if (t >= 0) return t;
            }
        }
        return -1;
    };
    u32 nDepth = 0;
    // The search starts from ids that are their own target, which leaves out characters that place
    // nothing and second names of a shared record. A positive result is a character that reaches
    // itself; entry 0 cannot be one, as PlacingTarget refuses id 0.
    const s32 t = bOk ? KytPlacementCycle(
                            s32(nChars), [&](s32 nID) { return PlacingTarget(A, nID) == nID; }, Next, aColour,
                            aPath, &nDepth)
                      : 0;
    if (t > 0) {
        // The last step of the path is the character whose record leads back to t. If it is t
        // itself, the character places itself directly.
        const s32 nThrough = aPath[nDepth - 1].nID;
        char sz[96];
        if (t == nThrough)
            snprintf(sz, sizeof sz, "character %d places itself", int(t));
        else
            snprintf(sz, sizeof sz, "character %d places itself through character %d", int(t), int(nThrough));
        bOk = Fail(sz, Get32(nCharTable + u32(t) * 4));
    }
    // Freed on every way out, since a failed allocation or a cycle does not return early.
    if (aColour) KytNonGCFreeSavedSize(aColour);
    if (aPath) KytNonGCFreeSavedSize(aPath);
    return bOk;
}

KytCharacter* Decoder::Run() {
    if (!gpValuesToRelease) {
        Fail("runtime not started", 0);
        return nullptr;
    }
    // Enough for the version bytes at 8 and 9, which are read without another check.
    if (nImg < 16) {
        Fail("image shorter than its header", nImg);
        return nullptr;
    }
    if (!Constants()) return nullptr;
    // A colon at byte 8 announces a version digit at byte 9, so ":7" gives 7. Without the colon
    // the version is 6.
    int nVersion = 6;
    if (img[8] == ':') {
        if (img[9] < '0' || img[9] > '9') {
            Fail("movie version is not a digit", 9);
            return nullptr;
        }
        nVersion = img[9] - '0';
    }
    // The extra byte covers the last partial group: 100 image bytes need 13 map bytes.
    pCovered = New<u8>(u64(nImg) / 8 + 1);
    if (!pCovered) return nullptr;
    // Placements reads the finished character table, so it has to run after Animation.
    if (!Animation(KytGetBE32(cf + 20)) || !Placements()) return nullptr;
    pAnim->nMovieVersion = nVersion;
    pAnim->pArena = arena;
    pAnim->nStreams = nStreams;
    pAnim->apStreams = New<const KytInstruction*>(u64(nStreams) + 1);
    pAnim->anStreamLengths = New<s32>(u64(nStreams) + 1);
    if (!pAnim->apStreams || !pAnim->anStreamLengths) return nullptr;
    s32 k = 0;
    for (StreamLink* l = pStreams; l; l = l->pNext, ++k) {
        pAnim->apStreams[k] = l->pStream;
        pAnim->anStreamLengths[k] = l->nLength;
    }
    // The allocations above may have put a new chunk in front, so the head is taken once more.
    // With the older head, Unresolve would miss that chunk.
    pAnim->pArena = arena;
    return pAnim->apCharacters[0];
}

void ReleaseStreamConstants(const KytInstruction* pStream, s32 nLength) {
    for (s32 i = 0; i < nLength; ++i) {
        const KytInstruction& in = pStream[i];
        // Among the instructions, just these two hold constants; the other texts point into the
        // image and the records belong to the arena.
        if (in.eAction != KytActionPush && in.eAction != KytActionDefineDictionary) continue;
        for (s32 k = 0; k < in.push.nItems; ++k) {
            KytValue* p = in.push.apItems[k];
            // Null where the decode stopped partway through the list.
            if (!p) continue;
            if (p->getVtblIndex() == KytVFT_StringValue)
                StringPool::RemoveFromPool(static_cast<KytString*>(p));
            else
                p->Release();
        }
        gpValuesToRelease->ReleaseValues();
    }
}

void DestroyLabels(KytMovie* pMovie) {
    // Null for a movie whose decode had not come this far, or whose labels are already gone; the
    // pointer is cleared below for that reason.
    if (!pMovie->phLabels) return;
    pMovie->phLabels->DestroyGCPointers();
    delete pMovie->phLabels;
    pMovie->phLabels = nullptr;
}

// A refused decode: every value it made goes, and its records.
void Decoder::Abandon() {
    // Streams, movies and both lists lie in the arena, so everything they refer to outside it has
    // to go before ArenaFree.
    for (StreamLink* l = pStreams; l; l = l->pNext)
        ReleaseStreamConstants(l->pStream, l->nLength);
    for (MovieLink* m = pMovies; m; m = m->pNext)
        DestroyLabels(m->pMovie);
    // nImports is set from the image before the array exists, so the pointer must be tested and
    // not the count. The destructors are called by hand because the arena frees raw memory.
    if (pAnim && pAnim->aImports)
        for (s32 k = 0; k < pAnim->nImports; ++k)
            pAnim->aImports[k].~KytImport();
    ArenaFree(arena);
    arena = nullptr;
    pAnim = nullptr;
    gpValuesToRelease->ReleaseValues();
}

// The name of the last export of a character, or null.
const char* ExportNameOf(const KytCharacterAnimation& A, s32 nID) {
    const char* sz = nullptr;
    for (s32 k = 0; k < A.nExports; ++k)
        if (A.aExports[k].nID == nID) sz = A.aExports[k].szName;
    return sz;
}

bool IsImportID(const KytCharacterAnimation& A, s32 nID) {
    for (s32 k = 0; k < A.nImports; ++k)
        if (A.aImports[k].nID == nID) return true;
    return false;
}

// An id outside the table gives null instead of an error. Ids in fonts, buttons, morphs and
// exports are not checked during the decode, so one that names nothing ends as a null pointer
// after Link.
KytCharacter* TableAt(const KytCharacterAnimation& A, s32 nID) {
    return nID >= 0 && nID < A.nCharacters ? A.apCharacters[nID] : nullptr;
}

} // namespace

// A trial run: decodes the file completely and then throws the result away, on success too. It
// asks the host for no handles and loads no imports. On success the error text is empty.
bool KytCharacterAnimation::Check(const void* pData, u32 nDataSize, const void* pConstFile, u32 nConstSize,
                                  KytResolveError* pError) {
    pError->szWhy[0] = 0;
    if (!pData || !pConstFile) {
        snprintf(pError->szWhy, sizeof(pError->szWhy), "no data");
        return false;
    }
    Decoder d(static_cast<const u8*>(pData), nDataSize, static_cast<const u8*>(pConstFile), nConstSize,
              pError);
    bool bOk = d.Run() != nullptr;
    d.Abandon();
    return bOk;
}

// Decodes the file, then asks for host handles and starts the import loads. The returned character
// is usable for drawing imports only after Link, and Unresolve must be called to give everything
// back.
KytCharacter* KytCharacterAnimation::Resolve(const void* pData, u32 nDataSize, const void* pConstFile,
                                             u32 nConstSize, void* pUserData, KytResolveError* pError) {
    pError->szWhy[0] = 0;
    if (!pData || !pConstFile) {
        snprintf(pError->szWhy, sizeof(pError->szWhy), "no data");
        return nullptr;
    }
    Decoder d(static_cast<const u8*>(pData), nDataSize, static_cast<const u8*>(pConstFile), nConstSize,
              pError);
    KytCharacter* pMain = d.Run();
    if (!pMain) {
        d.Abandon();
        return nullptr;
    }
    KytCharacterAnimation& A = *pMain->animation;
    A.nCurrentConstantIndex = 0;
    // Host handles, in ascending id order.
    for (s32 id = 1; id < A.nCharacters; ++id) {
        KytCharacter* c = A.apCharacters[id];
        // Skips the further ids of a shared record, so each record gets one handle and Unresolve
        // frees it once.
        if (!c || c->nID != id) continue;
        switch (c->eType) {
        case KytCharacterType_Shape:
            c->shape.zID = gKytFuncs.pfnLoadRenderingUnit(pUserData, id);
            break;
        case KytCharacterType_Sound:
            // The export name is passed along and is null for a sound that is not exported.
            c->sound.zID = gKytFuncs.pfnLoadSound(pUserData, id, ExportNameOf(A, id));
            break;
        case KytCharacterType_Bitmap:
            // Bitmaps keep their texture handle in the sound member; Link and Unresolve read it
            // from there as well.
            c->sound.zID = gKytFuncs.pfnLoadTexture(pUserData, id);
            break;
        default:
            break;
        }
    }
    // Comes last, so a refused file starts no load. The file handles are kept in the import
    // records, where Link looks for the loaded characters.
    for (s32 k = 0; k < A.nImports; ++k)
        A.aImports[k].file = gpLoader->Load(ZoStringC(A.aImports[k].szFile));
    return pMain;
}

void KytCharacterAnimation::Link(KytCharacter*, void* pUserData) {
    // Imports go into the table first, because the second loop looks up glyphs, button characters,
    // sounds and morph ends there and must find them.
    for (s32 k = 0; k < nImports; ++k) {
        KytImport& im = aImports[k];
        KytCharacter* pFound = nullptr;
        KytCharacterAnimation* pOther = im.file ? KytAnimationOf(im.file->mCharacter) : nullptr;
        if (pOther) {
            // The first export with the name wins. Without a loaded file or a matching name the
            // slot becomes null, and whatever refers to it gets null too.
            for (s32 e = 0; e < pOther->nExports; ++e) {
                if (strcmp(pOther->aExports[e].szName, im.szName) == 0) {
                    // A class definition that has run carries its id negated.
                    s32 nID = pOther->aExports[e].nID;
                    pFound = TableAt(*pOther, nID < 0 ? -nID : nID);
                    break;
                }
            }
        }
        apCharacters[im.nID] = pFound;
    }
    for (s32 id = 0; id < nCharacters; ++id) {
        KytCharacter* c = apCharacters[id];
        if (!c) continue;
        // Characters of other files are theirs to link; only textures are bound again.
        bool bOwn = c->pParentAnim == apCharacters[0] && c->nID == id;
        // An imported bitmap is bound under this file's id with the handle its own file obtained.
        if (c->eType == KytCharacterType_Bitmap && (bOwn || IsImportID(*this, id))) {
            gKytFuncs.pfnBindTexture(pUserData, id, c->sound.zID);
            continue;
        }
        if (!bOwn) continue;
        switch (c->eType) {
        case KytCharacterType_Font:
            for (s32 g = 0; g < c->font.nGlyphs; ++g)
                c->font.apGlyphs[g] = TableAt(*this, c->font.anGlyphIDs[g]);
            break;
        case KytCharacterType_Button:
            for (s32 r = 0; r < c->button.nButtonRecords; ++r)
                c->button.aButtonRecords[r].pCharacter =
                    TableAt(*this, c->button.aButtonRecords[r].nCharacterID);
            if (c->button.pButtonSound)
                for (int s = 0; s < 4; ++s) {
                    // Id 0 means no sound for this slot. Without the test, TableAt would return
                    // the main character.
                    s32 n = c->button.pButtonSound->anIDs[s];
                    c->button.pButtonSound->apSounds[s] = n ? TableAt(*this, n) : nullptr;
                }
            break;
        case KytCharacterType_Morph:
            c->morph.pStartCharacter = TableAt(*this, c->morph.nStartID);
            c->morph.pEndCharacter = TableAt(*this, c->morph.nEndID);
            break;
        default:
            break;
        }
    }
}

// Gives back host handles, labels, constants and imports, in that order, while the records that
// name them still exist, and frees the arena at the end.
void KytCharacterAnimation::Unresolve(void*) {
    nCurrentConstantIndex = 0;
    KytCharacter* pMain = apCharacters[0];
    for (s32 id = 1; id < nCharacters; ++id) {
        KytCharacter* c = apCharacters[id];
        // Imported characters belong to their own file, and further ids of a shared record were
        // handled at the first, so neither may free a handle here.
        if (!c || IsImportID(*this, id) || c->nID != id || c->pParentAnim != pMain) continue;
        switch (c->eType) {
        case KytCharacterType_Shape:
            gKytFuncs.pfnFreeRenderingUnit(c->shape.zID);
            break;
        case KytCharacterType_Sound:
            gKytFuncs.pfnFreeSound(c->sound.zID);
            break;
        case KytCharacterType_Bitmap:
            gKytFuncs.pfnFreeTexture(c->sound.zID);
            break;
        case KytCharacterType_Sprite:
            // Label tables lie outside the arena, so freeing the records would not free them.
            DestroyLabels(&c->sprite);
            break;
        default:
            break;
        }
    }
    // The loop above starts at 1, so the main movie's labels need their own call.
    DestroyLabels(&movie);
    for (s32 k = 0; k < nStreams; ++k)
        ReleaseStreamConstants(apStreams[k], anStreamLengths[k]);
    for (s32 k = 0; k < nImports; ++k) {
        // Lets go of the other file and clears the slot, so the table no longer points at
        // characters that may disappear with it.
        aImports[k].file = nullptr;
        apCharacters[aImports[k].nID] = nullptr;
    }
    for (s32 k = 0; k < nImports; ++k)
        aImports[k].~KytImport();
    // Actions still queued from this movie would run freed streams.
    if (gpPool && gpPool->m_pKytActionPool)
        for (const KytDecodeArena* a = pArena; a; a = a->pNext)
            gpPool->m_pKytActionPool->DropActionsIn(a, reinterpret_cast<const u8*>(a) + a->nSize);
    // This object itself was allocated from the arena, so no member may be used after this call.
    ArenaFree(pArena);
}
