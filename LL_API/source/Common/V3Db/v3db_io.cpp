// Database images: the CRC, the transfer steps shared with the loader, and
// the writer with its size pass. The image is written straight from the
// tables' own storage; only records and column definitions are converted to
// big-endian on the way.
#include <array>
#include <cstring>

#include "v3db_ioP.h"
#include "VDbExt.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

// ---------------------------------------------------------------------------
// CRC-32/MPEG-2

// Slicing by eight: table k gives the CRC of a byte followed by k zero bytes,
// so eight bytes fold into the CRC with eight lookups and no dependency
// between them.
using _VDbIOCRCTables = std::array<std::array<u32, 256>, 8>;

// Table 0 runs each byte value through the CRC bit by bit, top bit first; each later table takes
// the entry before it one zero byte further. For i = 1, c starts as 0x01000000, seven shifts make
// it 0x80000000 and the eighth drops that bit and leaves 0x04C11DB7.
static constexpr _VDbIOCRCTables _VDbIOMakeCRCTables() {
    _VDbIOCRCTables t{};
    for (u32 i = 0; i < 256; ++i) {
        u32 c = i << 24;
        for (u32 k = 0; k < 8; ++k)
            c = (c & 0x80000000u) ? (c << 1) ^ 0x04C11DB7u : c << 1;
        t[0][i] = c;
    }
    for (u32 k = 1; k < 8; ++k)
        for (u32 i = 0; i < 256; ++i)
            t[k][i] = (t[k - 1][i] << 8) ^ t[0][t[k - 1][i] >> 24];
    return t;
}

static constexpr _VDbIOCRCTables crc32_tables = _VDbIOMakeCRCTables();

// crc is the plain running register with nothing inverted at the end, so a result can be passed
// back in to continue over the next piece of a message. A zero length returns crc unchanged.
u32 _VDbIOCRC32Tables(const void* data, u32 length, u32 crc) {
    const u8* p = static_cast<const u8*>(data);
    const auto& t = crc32_tables;
    for (; length >= 8; length -= 8, p += 8) {
        // The running CRC overlaps the first four bytes, so it is added to them before the
        // lookups. Putting the word together byte by byte keeps the result independent of host
        // byte order and alignment.
        const u32 a = crc ^ ((u32(p[0]) << 24) | (u32(p[1]) << 16) | (u32(p[2]) << 8) | u32(p[3]));
        // A byte's table number is the count of bytes after it in the group: p[0] has seven behind
        // it and uses t[7], p[7] has none and uses t[0].
        crc = t[7][a >> 24] ^ t[6][(a >> 16) & 0xFF] ^ t[5][(a >> 8) & 0xFF] ^ t[4][a & 0xFF] ^ t[3][p[4]] ^
              t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]];
    }
    for (; length > 0; --length, ++p)
        crc = (crc << 8) ^ t[0][(crc >> 24) ^ *p];
    return crc;
}

// Below this the tables are as fast and the folding has nothing to fold.
static constexpr u32 kFoldMin = 64;

#if defined(__x86_64__) || defined(__i386__)
// x^n mod P: multiplying a 64-bit half by it moves that half n bits further
// down the message without changing the remainder.
static constexpr u64 _VDbIOXPowModP(u32 n) {
    // Bit i of r is the coefficient of x^i, so r starts as x^0 and each step multiplies by x,
    // folding an x^32 term back in. n = 32 gives 0x04C11DB7 and n = 33 gives 0x09823B6E.
    u32 r = 1;
    for (u32 i = 0; i < n; ++i)
        r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : r << 1;
    return r;
}

// Lets single functions use these instructions while the rest is built for the plain target. Such
// a function may only run once _VDbIOCRC32HasFolding has returned true.
#define _VDB_IO_FOLD_TARGET __attribute__((target("pclmul,sse4.1")))

_VDB_IO_FOLD_TARGET static inline __m128i _VDbIOFoldLoad(const u8* q) {
    const __m128i swap = _mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(q)), swap);
}

// a's high half times k's high constant plus its low half times the low one.
_VDB_IO_FOLD_TARGET static inline __m128i _VDbIOFold(__m128i a, __m128i k) {
    // A 64-bit half times a 32-bit constant has at most 95 bits, so both products fit in 128 bits
    // and no reduction is needed between steps.
    return _mm_xor_si128(_mm_clmulepi64_si128(a, k, 0x11), _mm_clmulepi64_si128(a, k, 0x00));
}

// The high half of a block stands 64 bits above the low half, so its constant has an exponent 64
// larger for the same move.
static constexpr u64 kFold512Hi = _VDbIOXPowModP(512 + 64), kFold512Lo = _VDbIOXPowModP(512);
static constexpr u64 kFold128Hi = _VDbIOXPowModP(128 + 64), kFold128Lo = _VDbIOXPowModP(128);

// Folding: four 128-bit accumulators, each a block of the message (byte
// swapped so bit 127 is the first bit) standing for everything before it
// modulo P. Each step multiplies an accumulator's halves 512 bits on and
// adds the next block; at the end the four fold into one, whose 16 bytes
// and the tail go through the tables.
_VDB_IO_FOLD_TARGET static u32 _VDbIOCRC32Fold(const u8* p, u32 length, u32 crc) {
    // length must be at least 64: the first four loads are unconditional and the unsigned
    // subtraction below would wrap. A run of 250 bytes is taken as 64 here, two rounds of 64,
    // three single blocks of 16 and a tail of 10.
    const __m128i swap = _mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    const __m128i k512 = _mm_set_epi64x(s64(kFold512Hi), s64(kFold512Lo));
    const __m128i k128 = _mm_set_epi64x(s64(kFold128Hi), s64(kFold128Lo));
    // The starting CRC goes into the top 32 bits, which after the byte swap hold the first four
    // message bytes, just as the table loop adds it to its first word.
    __m128i a0 = _mm_xor_si128(_VDbIOFoldLoad(p), _mm_set_epi32(s32(crc), 0, 0, 0));
    __m128i a1 = _VDbIOFoldLoad(p + 16), a2 = _VDbIOFoldLoad(p + 32), a3 = _VDbIOFoldLoad(p + 48);
    p += 64;
    length -= 64;
    for (; length >= 64; length -= 64, p += 64) {
        a0 = _mm_xor_si128(_VDbIOFold(a0, k512), _VDbIOFoldLoad(p));
        a1 = _mm_xor_si128(_VDbIOFold(a1, k512), _VDbIOFoldLoad(p + 16));
        a2 = _mm_xor_si128(_VDbIOFold(a2, k512), _VDbIOFoldLoad(p + 32));
        a3 = _mm_xor_si128(_VDbIOFold(a3, k512), _VDbIOFoldLoad(p + 48));
    }
    // a0 holds the earliest block, so it is moved 128 bits on to meet a1, the sum on to a2 and
    // then a3. The order of the blocks matters.
    __m128i a = _mm_xor_si128(_VDbIOFold(a0, k128), a1);
    a = _mm_xor_si128(_VDbIOFold(a, k128), a2);
    a = _mm_xor_si128(_VDbIOFold(a, k128), a3);
    for (; length >= 16; length -= 16, p += 16)
        a = _mm_xor_si128(_VDbIOFold(a, k128), _VDbIOFoldLoad(p));

    alignas(16) u8 rest[16];
    // Swapped back to message order for the table code. These 16 bytes start from a CRC of 0
    // because the caller's CRC is already folded into a0; their result is then the starting value
    // for the tail.
    _mm_store_si128(reinterpret_cast<__m128i*>(rest), _mm_shuffle_epi8(a, swap));
    return _VDbIOCRC32Tables(p, length, _VDbIOCRC32Tables(rest, 16, 0));
}

bool _VDbIOCRC32HasFolding(void) {
    // The processor is asked once and the answer kept. Both features are needed because the
    // folding functions are built for both.
    static const bool has = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
    return has;
}

// Does not check the processor itself: for 64 bytes or more the caller must have done so. Shorter
// runs use the tables and work on any processor.
u32 _VDbIOCRC32Folded(const void* data, u32 length, u32 crc) {
    if (length < kFoldMin) return _VDbIOCRC32Tables(data, length, crc);
    return _VDbIOCRC32Fold(static_cast<const u8*>(data), length, crc);
}
#else
bool _VDbIOCRC32HasFolding(void) {
    return false;
}
// Without the folding code this gives the same CRC through the tables, so callers need no separate
// case.
u32 _VDbIOCRC32Folded(const void* data, u32 length, u32 crc) {
    return _VDbIOCRC32Tables(data, length, crc);
}
#endif

// x^(8 * 2^k) mod P: the shift of a CRC past 2^k zero bytes.
static constexpr std::array<u32, 32> _VDbIOMakeZeroPowers() {
    // Each entry is the square of the one before, which doubles the number of zero bytes it stands
    // for: z[0] = x^8 = 0x100, z[1] = x^16 = 0x10000, z[2] = x^32 = 0x04C11DB7. With 32 entries
    // there is one for each bit of a u32 length.
    std::array<u32, 32> z{};
    u32 r = 1;
    for (u32 i = 0; i < 8; ++i) // x^8
        r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : r << 1;
    for (u32 k = 0; k < 32; ++k) {
        z[k] = r;
        u32 sq = 0; // r * r mod P, bit by bit
        // Takes the bits of r from the top down: sq is multiplied by x and reduced, then r is
        // added where the bit is set.
        for (u32 b = 0; b < 32; ++b) {
            sq = (sq & 0x80000000u) ? (sq << 1) ^ 0x04C11DB7u : sq << 1;
            if (r & (0x80000000u >> b)) sq ^= r;
        }
        r = sq;
    }
    return z;
}
static constexpr std::array<u32, 32> crc32_zero_powers = _VDbIOMakeZeroPowers();

// a * b mod P: the 63-bit carry-less product, its upper 31 bits reduced as
// the CRC of four bytes.
#if defined(__x86_64__) || defined(__i386__)
_VDB_IO_FOLD_TARGET static u32 _VDbIOMulModP(u32 a, u32 b) {
    // The low 32 bits are already below x^32 and are kept as they are; only the upper part needs
    // reducing. For a = 0x80000000 (x^31) and b = 2 (x), p is x^32, so hi is 1, the low word is 0
    // and t[0][1] gives 0x04C11DB7.
    const u64 p =
        u64(_mm_cvtsi128_si64(_mm_clmulepi64_si128(_mm_cvtsi32_si128(s32(a)), _mm_cvtsi32_si128(s32(b)), 0)));
    const u32 hi = u32(p >> 32);
    const auto& t = crc32_tables;
    return u32(p) ^ t[3][hi >> 24] ^ t[2][(hi >> 16) & 0xFF] ^ t[1][(hi >> 8) & 0xFF] ^ t[0][hi & 0xFF];
}
#endif

// The same product as _VDbIOMulModP without the carry-less multiply instruction: b is read from
// its top bit down, and r is multiplied by x before each conditional addition of a.
static u32 _VDbIOMulModPBits(u32 a, u32 b) {
    u32 r = 0;
    for (u32 i = 0; i < 32; ++i) {
        r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : r << 1;
        if (b & (0x80000000u >> i)) r ^= a;
    }
    return r;
}

// Moves crc past length zero bytes with one multiplication per set bit of length instead of a walk
// over the bytes. Length 5 is binary 101, so entries 0 and 2 are used: x^8 times x^32 is x^40,
// five bytes. A zero length leaves crc alone.
u32 _VDbIOCRC32Zeros(u32 crc, u32 length) {
#if defined(__x86_64__) || defined(__i386__)
    const bool clmul = _VDbIOCRC32HasFolding();
#else
    const bool clmul = false;
#endif
    for (u32 k = 0; length; ++k, length >>= 1) {
        if (!(length & 1)) continue;
#if defined(__x86_64__) || defined(__i386__)
        if (clmul) {
            crc = _VDbIOMulModP(crc, crc32_zero_powers[k]);
            continue;
        }
#endif
        crc = _VDbIOMulModPBits(crc, crc32_zero_powers[k]);
    }
    return crc;
}

// Both routes give the same CRC, so the choice affects speed only and images do not depend on the
// machine that wrote them.
u32 _VDbIOCRC32(const void* data, u32 length, u32 crc) {
    if (length >= kFoldMin && _VDbIOCRC32HasFolding()) return _VDbIOCRC32Folded(data, length, crc);
    return _VDbIOCRC32Tables(data, length, crc);
}

// ---------------------------------------------------------------------------
// Transfer steps and records

// Above this a second pass over the data costs more than moving the
// difference of the two CRCs past it.
static constexpr u32 kCoverOnePassMin = 2048;

// Both running CRCs over the same bytes. The CRC is linear: two runs over
// the same data differ by their starting difference moved past it, so long
// runs take one pass.
static void _VDbIOCover(VDbIOHandle_t* pFile, const void* pData, u32 count) {
    if (count >= kCoverOnePassMin && _VDbIOCRC32HasFolding()) {
        const u32 c = _VDbIOCRC32(pData, count, pFile->nCRC);
        // Must use the old nCRC, which is why the new value waits in c until the next line. When
        // both CRCs were equal before, the difference is 0 and both end as c.
        pFile->tblCRC = c ^ _VDbIOCRC32Zeros(pFile->nCRC ^ pFile->tblCRC, count);
        pFile->nCRC = c;
        return;
    }
    pFile->nCRC = _VDbIOCRC32(pData, count, pFile->nCRC);
    pFile->tblCRC = _VDbIOCRC32(pData, count, pFile->tblCRC);
}

// Sends bytes out and counts them. bCovered is false for check words, which must not enter the
// CRCs they report. A zero count succeeds without calling fWrite, so callers may pass empty
// padding or a null directory.
VDbErrorE _VDbIOWriteBytes(VDbIOHandle_t* pFile, const void* pData, u32 count, bool bCovered) {
    if (count == 0) return VDB_ERROR_NONE;
    u32 written = 0;
    const VDbErrorE err = pFile->pCallbacks->fWrite(pFile->ioData, pData, count, &written);
    if (err != VDB_ERROR_NONE) return err;
    // A short write is a failure even when the callback reports success; the rest is not retried.
    if (written != count) return VDB_ERROR_IO_FAILED;
    pFile->nBytesWritten += count;
    if (bCovered) _VDbIOCover(pFile, pData, count);
    return VDB_ERROR_NONE;
}

// Leaves both CRCs alone so that check words can be read through it. nBytesWritten counts the
// bytes read here as well.
static VDbErrorE _VDbIOReadRaw(VDbIOHandle_t* pFile, void* pData, u32 count) {
    if (count == 0) return VDB_ERROR_NONE;
    u32 got = 0;
    const VDbErrorE err = pFile->pCallbacks->fRead(pFile->ioData, pData, count, &got);
    if (err != VDB_ERROR_NONE) return err;
    if (got != count) return VDB_ERROR_IO_FAILED;
    pFile->nBytesWritten += count;
    return VDB_ERROR_NONE;
}

VDbErrorE _VDbIOReadBytes(VDbIOHandle_t* pFile, void* pData, u32 count) {
    const VDbErrorE err = _VDbIOReadRaw(pFile, pData, count);
    if (err == VDB_ERROR_NONE) _VDbIOCover(pFile, pData, count);
    return err;
}

// crc is passed by value and the check word is read uncovered, so the comparison does not disturb
// the running CRCs. A mismatch returns VDB_ERROR_IO_CRC, while a failed or short read returns its
// own error.
VDbErrorE _VDbIOReadCheck(VDbIOHandle_t* pFile, u32 crc) {
    u8 check[VDB_IO_CHECK_SIZE];
    const VDbErrorE err = _VDbIOReadRaw(pFile, check, sizeof(check));
    if (err != VDB_ERROR_NONE) return err;
    return BEGet32(check) == crc ? VDB_ERROR_NONE : VDB_ERROR_IO_CRC;
}

static VDbErrorE _VDbIOWriteCheck(VDbIOHandle_t* pFile, u32 crc) {
    u8 check[VDB_IO_CHECK_SIZE];
    BEPut32(check, crc);
    return _VDbIOWriteBytes(pFile, check, sizeof(check), false);
}

// The offsets here and in _VDbIODecodeSaveTable must change together. Clearing the whole record
// first gives the bytes from 26 on a fixed value, which matters because the CRC covers them too.
void _VDbIOEncodeSaveTable(const VDbIOSaveTable_t* pRec, u8* pOut) {
    memset(pOut, 0, VDB_IO_SAVETABLE_SIZE);
    BEPut32(pOut + 0, pRec->tableFlags);
    BEPut32(pOut + 4, pRec->rowSize);
    BEPut32(pOut + 8, pRec->delFlagOffset);
    BEPut32(pOut + 12, pRec->uBlobSize);
    BEPut16(pOut + 16, pRec->maxRows);
    BEPut16(pOut + 18, pRec->nextRow);
    BEPut16(pOut + 20, pRec->deleteCount);
    BEPut16(pOut + 22, pRec->rowDeleted);
    pOut[24] = pRec->colCount;
    pOut[25] = pRec->idxCount;
}

void _VDbIODecodeSaveTable(const u8* pIn, VDbIOSaveTable_t* pRec) {
    pRec->tableFlags = BEGet32(pIn + 0);
    pRec->rowSize = BEGet32(pIn + 4);
    pRec->delFlagOffset = BEGet32(pIn + 8);
    pRec->uBlobSize = BEGet32(pIn + 12);
    pRec->maxRows = BEGet16(pIn + 16);
    pRec->nextRow = BEGet16(pIn + 18);
    pRec->deleteCount = BEGet16(pIn + 20);
    pRec->rowDeleted = BEGet16(pIn + 22);
    pRec->colCount = pIn[24];
    pRec->idxCount = pIn[25];
}

// Fields are placed by explicit offset, so the image does not follow the struct's layout in
// memory; _VDbIODecodeColDef reads the same four words back.
void _VDbIOEncodeColDef(const VDbColDef_t* pDef, u8* pOut) {
    BEPut32(pOut + 0, pDef->eType);
    BEPut32(pOut + 4, pDef->_offset);
    BEPut32(pOut + 8, pDef->ref);
    BEPut32(pOut + 12, pDef->size);
}

void _VDbIODecodeColDef(const u8* pIn, VDbColDef_t* pDef) {
    pDef->eType = VDbColTypeE(BEGet32(pIn + 0));
    pDef->_offset = BEGet32(pIn + 4);
    pDef->ref = BEGet32(pIn + 8);
    pDef->size = BEGet32(pIn + 12);
}

// ---------------------------------------------------------------------------
// Size pass

static bool _VDbIOTableHasRowsSaved(const VDbTable_t* pTable) {
    // False only for an on-demand table with maxRows 0. Any other table with maxRows 0 counts as
    // saved, with zero bytes of rows.
    return !((pTable->tableFlags & VDB_TBLFLAG_ONDEMAND) && pTable->maxRows == 0);
}

static u32 _VDbIOOperandBytes(const VDbExprValue_t* pVal) {
    return _VDbColIsPointer(pVal->type) ? pVal->size : 0;
}

// Must add up to exactly what _VDbIOWriteIndex writes: the fixed record, one entry per key column
// and, with a filter, its root node and the bytes its operands point to.
static u32 _VDbIOIndexSaveSize(const VDbIndex_t* pIndex) {
    u32 size = VDB_IO_SAVEINDEX_SIZE + VDB_IO_ICOLSORT_SIZE * pIndex->idxTree.colCount;
    if (const VDbExprNode_t* pNode = pIndex->pExprTree)
        size +=
            VDB_IO_EXPRNODE_SIZE + _VDbIOOperandBytes(&pNode->leftVal) + _VDbIOOperandBytes(&pNode->rightVal);
    return size;
}

// Fills one directory entry per persistent table and returns the size of all their data.
// pDirectory needs room for that many entries and is not touched when there are none. Offsets
// count from the start of the first table, not of the file: tables of 300 and 500 bytes get 0 and
// 300, and 800 is returned.
u32 _VDbIODatabaseSaveSize(const VDbDatabase_t* pDb, VDbIOTblOff_t* pDirectory) {
    u32 offset = 0;
    for (const VDbTable_t* t = pDb->pTables; t; t = t->pNextTable) {
        if (!(t->tableFlags & VDB_TBLFLAG_PERSISTENT)) continue;
        *pDirectory++ = {t->tableRef, offset};
        // These terms must follow _VDbIOWriteTable step by step, or the later directory offsets
        // and the size given to fOpen will be wrong. The check counted here is the one after the
        // table record; the one at the end of the table is added below.
        offset += VDB_IO_SAVETABLE_SIZE + VDB_IO_CHECK_SIZE + VDB_IO_COLDEF_SIZE * t->colCount +
                  u32(t->maxRows) * t->rowSize;
        for (const VDbIndex_t* i = t->pIndexes; i; i = i->pNextIndex)
            if (!i->bIsTemp) offset += _VDbIOIndexSaveSize(i);
        if (_VDbIOHasBlobArea(t->tableFlags, t->uBlobSize))
            offset += t->uBlobSize + _VDbIOBlobPadding(t->uBlobSize);
        offset += VDB_IO_CHECK_SIZE;
    }
    return offset;
}

// ---------------------------------------------------------------------------
// Writer

static bool _VDbIOIsSubExpr(VDbColTypeE t) {
    return t >= VDB_COLTYPE_FIRST_EXPR && t <= VDB_COLTYPE_LAST_EXPR;
}

// Only a filter's root node is stored: a filter with sub-expressions would
// lose them (and the loader refuses the result), so such a save is refused.
static bool _VDbIOFilterSavable(const VDbExprNode_t* pNode) {
    // With VDB_OP_NONE only the left operand is examined. Having no filter is fine.
    if (!pNode) return true;
    return !_VDbIOIsSubExpr(pNode->leftVal.type) &&
           (pNode->operation == VDB_OP_NONE || !_VDbIOIsSubExpr(pNode->rightVal.type));
}

// Fills 16 bytes: type, size and two value words. For text and binary operands both words stay 0.
static void _VDbIOEncodeOperand(const VDbTable_t* pTable, const VDbExprValue_t* pVal, u8* pOut) {
    BEPut32(pOut + 0, pVal->type);
    BEPut32(pOut + 4, pVal->size);
    u32 w0 = 0, w1 = 0;
    if (pVal->type == VDB_COLTYPE_TABLECOLREF) {
        // In memory the column is named by position; the image names it by reference.
        w0 = pTable->tableRef;
        // The low byte of colRef is the position in ColDefList: position 2 is written as the
        // reference held by the third column.
        w1 = pTable->ColDefList[pVal->d.tableColRef.colRef & 0xFF].ref;
    } else if (!_VDbColIsPointer(pVal->type)) {
        w0 = pVal->d.rangeData.low;
        w1 = pVal->d.rangeData.high;
    } // text and binary data follow the node; d holds a host pointer, not written
    BEPut32(pOut + 8, w0);
    BEPut32(pOut + 12, w1);
}

// The left operand is at 0, the right at 16, the operation at 32 and two half words at 36 and 38.
// Pointed-to data follows, left before right, each as long as its operand's size field says, which
// is how a reader finds the boundary.
static VDbErrorE _VDbIOWriteExprNode(const VDbTable_t* pTable, const VDbExprNode_t* pNode,
                                     VDbIOHandle_t* pFile) {
    u8 node[VDB_IO_EXPRNODE_SIZE];
    _VDbIOEncodeOperand(pTable, &pNode->leftVal, node);
    _VDbIOEncodeOperand(pTable, &pNode->rightVal, node + 16);
    BEPut32(node + 32, pNode->operation);
    BEPut16(node + 36, pNode->_bFreePointers);
    BEPut16(node + 38, pNode->_iPad);
    VDbErrorE err = _VDbIOWriteBytes(pFile, node, sizeof(node), true);
    const VDbExprValue_t* ops[2] = {&pNode->leftVal, &pNode->rightVal};
    for (u32 i = 0; i < 2 && err == VDB_ERROR_NONE; ++i)
        if (_VDbColIsPointer(ops[i]->type))
            err = _VDbIOWriteBytes(pFile, ops[i]->d.binaryData, ops[i]->size, true);
    return err;
}

// Writes the definition only; the tree's nodes are not stored.
static VDbErrorE _VDbIOWriteIndex(const VDbIndex_t* pIndex, VDbIOHandle_t* pFile) {
    const VDbIndexTree_t* pTree = &pIndex->idxTree;
    // colCount is a single byte, so room for 255 key columns is enough for any index.
    u8 rec[VDB_IO_SAVEINDEX_SIZE + VDB_IO_ICOLSORT_SIZE * 255];
    BEPut32(rec, pIndex->ref);
    rec[4] = pTree->colCount;
    rec[5] = u8(pTree->DuplicatesOk);
    rec[6] = pIndex->pExprTree ? 1 : 0;
    rec[7] = 0;
    u8* p = rec + VDB_IO_SAVEINDEX_SIZE;
    for (u32 i = 0; i < pTree->colCount; ++i, p += VDB_IO_ICOLSORT_SIZE) {
        // Key columns are written by position in the table, unlike filter operands, which are
        // written by reference.
        BEPut32(p, pTree->colList[i].colIdx);
        BEPut32(p + 4, pTree->colList[i].bSortAscend);
    }
    VDbErrorE err = _VDbIOWriteBytes(pFile, rec, u32(p - rec), true);
    if (err == VDB_ERROR_NONE && pIndex->pExprTree)
        err = _VDbIOWriteExprNode(pIndex->pTable, pIndex->pExprTree, pFile);
    return err;
}

// Writes the table record and its check, then column definitions, rows, blob area and indexes
// under a second check. The order and sizes must agree with _VDbIODatabaseSaveSize.
static VDbErrorE _VDbIOWriteTable(const VDbTable_t* pTable, VDbIOHandle_t* pFile) {
    static const u8 s_zeros[VDB_IO_BLOB_ALIGN] = {};
    const bool bRows = _VDbIOTableHasRowsSaved(pTable);
    VDbIOSaveTable_t rec{};
    // The flag is set or cleared to match this save, so a value left in tableFlags from earlier
    // does not reach the image.
    rec.tableFlags =
        bRows ? pTable->tableFlags & ~VDB_TBLFLAG_NOROWSSAVED : pTable->tableFlags | VDB_TBLFLAG_NOROWSSAVED;
    rec.rowSize = pTable->rowSize;
    rec.delFlagOffset = pTable->delFlagOffset;
    rec.uBlobSize = pTable->uBlobSize;
    // maxRows is 0 when the rows are left out, so the capacity is taken from maxRowSave instead.
    rec.maxRows = bRows ? pTable->maxRows : pTable->maxRowSave;
    rec.nextRow = pTable->nextRow;
    rec.deleteCount = pTable->deleteCount;
    rec.rowDeleted = pTable->rowDeleted;
    rec.colCount = pTable->colCount;
    // Uses the same test as the loop that writes the indexes; the count in the record must equal
    // the number written.
    for (const VDbIndex_t* i = pTable->pIndexes; i; i = i->pNextIndex)
        if (!i->bIsTemp) rec.idxCount++;

    u8 buf[VDB_IO_COLDEF_SIZE * VDB_MAX_COLUMNS];
    static_assert(sizeof(buf) >= VDB_IO_SAVETABLE_SIZE);
    _VDbIOEncodeSaveTable(&rec, buf);
    // The record gets a check of its own, so a reader can verify the sizes in it before relying on
    // them for the rest of the table.
    pFile->tblCRC = VDB_IO_CRC_INIT;
    VDbErrorE err = _VDbIOWriteBytes(pFile, buf, VDB_IO_SAVETABLE_SIZE, true);
    if (err == VDB_ERROR_NONE) err = _VDbIOWriteCheck(pFile, pFile->tblCRC);
    if (err != VDB_ERROR_NONE) return err;

    // Starts afresh: the closing check covers everything from the column definitions to the last
    // index, but not the record or its check. buf can be used again because the record has already
    // been written.
    pFile->tblCRC = VDB_IO_CRC_INIT;
    for (u32 c = 0; c < pTable->colCount; ++c)
        _VDbIOEncodeColDef(&pTable->ColDefList[c], buf + VDB_IO_COLDEF_SIZE * c);
    err = _VDbIOWriteBytes(pFile, buf, VDB_IO_COLDEF_SIZE * pTable->colCount, true);
    // The whole row storage goes out, including deleted rows and rows not yet used: maxRows 100
    // with a rowSize of 16 writes 1600 bytes even when nextRow is 10.
    if (err == VDB_ERROR_NONE && bRows && pTable->maxRows)
        err = _VDbIOWriteBytes(pFile, pTable->pRowData, u32(pTable->maxRows) * pTable->rowSize, true);
    if (err == VDB_ERROR_NONE && _VDbIOHasBlobArea(pTable->tableFlags, pTable->uBlobSize)) {
        err = _VDbIOWriteBytes(pFile, pTable->pBlobData, pTable->uBlobSize, true);
        if (err == VDB_ERROR_NONE)
            err = _VDbIOWriteBytes(pFile, s_zeros, _VDbIOBlobPadding(pTable->uBlobSize), true);
    }
    for (const VDbIndex_t* i = pTable->pIndexes; i && err == VDB_ERROR_NONE; i = i->pNextIndex)
        if (!i->bIsTemp) err = _VDbIOWriteIndex(i, pFile);
    if (err == VDB_ERROR_NONE) err = _VDbIOWriteCheck(pFile, pFile->tblCRC);
    return err;
}

// Header, table count and directory, each followed by its check.
static VDbErrorE _VDbIOWriteHead(VDbIOHandle_t* pFile, u32 padding, const u8* pDir, u32 numTables) {
    // The array elements not listed are zero, so bytes 5 to 7 have a fixed value under the CRC.
    u8 head[VDB_IO_HEADER_SIZE + VDB_IO_SAVEDB_SIZE] = {'D', 'B', VDB_IO_VERSION_HIGH, VDB_IO_VERSION_LOW,
                                                        VDB_IO_ENDIAN_BIG};
    BEPut32(head + 8, pFile->nMaxPaddedSize);
    BEPut32(head + 12, padding);
    BEPut32(head + 16, numTables);
    VDbErrorE err = _VDbIOWriteBytes(pFile, head, sizeof(head), true);
    if (err == VDB_ERROR_NONE) err = _VDbIOWriteCheck(pFile, pFile->nCRC);
    // The directory's check starts afresh. With no tables nothing is covered and the check written
    // is the initial CRC value.
    pFile->nCRC = VDB_IO_CRC_INIT;
    if (err == VDB_ERROR_NONE) err = _VDbIOWriteBytes(pFile, pDir, VDB_IO_TBLOFF_SIZE * numTables, true);
    if (err == VDB_ERROR_NONE) err = _VDbIOWriteCheck(pFile, pFile->nCRC);
    return err;
}

// Tables are counted and filters checked before anything is allocated or opened, so a refused save
// never reaches fOpen. The directory is allocated next, the size pass fills it, and only then does
// writing begin.
static VDbErrorE _VDbIOSave(VDbDatabase_t* pDb, const void* pLocation, const VDbIOCallback_t* pCallbacks) {
    u32 numTables = 0;
    for (const VDbTable_t* t = pDb->pTables; t; t = t->pNextTable) {
        if (!(t->tableFlags & VDB_TBLFLAG_PERSISTENT)) continue;
        numTables++;
        for (const VDbIndex_t* i = t->pIndexes; i; i = i->pNextIndex)
            if (!i->bIsTemp && !_VDbIOFilterSavable(i->pExprTree)) return VDB_ERROR_BADARGUMENT;
    }
    static_assert(sizeof(VDbIOTblOff_t) == VDB_IO_TBLOFF_SIZE);
    VDbIOTblOff_t* pDir = nullptr;
    if (numTables > 0) {
        void* pMem = nullptr;
        const VDbErrorE err = VDbExtMemAlloc(_vDbGlobalMemoryHeapID, VDB_IO_TBLOFF_SIZE * numTables, &pMem);
        if (err != VDB_ERROR_NONE) return err;
        pDir = static_cast<VDbIOTblOff_t*>(pMem);
    }

    VDbIOHandle_t file{};
    file.pCallbacks = pCallbacks;
    file.bReadOnly = 0;
    // This call also fills pDir, so it must come before the entries are converted to file byte
    // order.
    file.nMaxSize = _VDbIODatabaseSaveSize(pDb, pDir) + VDB_IO_TBLOFF_SIZE * numTables + VDB_IO_HEADER_SIZE +
                    VDB_IO_SAVEDB_SIZE + 2 * VDB_IO_CHECK_SIZE;
    // The padding is recorded in the header through nMaxPaddedSize, but no padding bytes are
    // written here and fOpen is given the unpadded size.
    const u32 padding = pCallbacks->fPadding(file.nMaxSize);
    file.nMaxPaddedSize = file.nMaxSize + padding;
    file.nCRC = file.tblCRC = VDB_IO_CRC_INIT;
    // The directory goes out in file byte order, in place.
    u8* pDirBytes = reinterpret_cast<u8*>(pDir);
    for (u32 i = 0; i < numTables; ++i) {
        // The entry is copied first because the two writes below overwrite the same memory.
        const VDbIOTblOff_t e = pDir[i];
        BEPut32(pDirBytes + VDB_IO_TBLOFF_SIZE * i, e.tableRef);
        BEPut32(pDirBytes + VDB_IO_TBLOFF_SIZE * i + 4, e.offset);
    }

    // A failed open is not followed by fClose; only the directory has to be released.
    VDbErrorE err = pCallbacks->fOpen(file.ioData, file.nMaxSize, pLocation, 0);
    if (err != VDB_ERROR_NONE) {
        if (pDir) VDbExtMemFree(_vDbGlobalMemoryHeapID, pDir, VDB_IO_TBLOFF_SIZE * numTables);
        return err;
    }
    err = _VDbIOWriteHead(&file, padding, pDirBytes, numTables);
    if (pDir) VDbExtMemFree(_vDbGlobalMemoryHeapID, pDir, VDB_IO_TBLOFF_SIZE * numTables);
    for (const VDbTable_t* t = pDb->pTables; t && err == VDB_ERROR_NONE; t = t->pNextTable)
        if (t->tableFlags & VDB_TBLFLAG_PERSISTENT) err = _VDbIOWriteTable(t, &file);
    // The target is closed after a failed write too. The first error is the one returned, and a
    // failure to close counts only when everything before it succeeded.
    const VDbErrorE closeErr = pCallbacks->fClose(file.ioData);
    return err != VDB_ERROR_NONE ? err : closeErr;
}

// The save proper is a separate function so that none of its early returns can skip
// _VDbIOTellAllocDone, which has to follow _VDbIOTellAlloc on success and failure alike.
VDbErrorE _VDbIOSaveDatabase(VDbDatabase_t* pDb, const void* pLocation, const VDbIOCallback_t* pCallbacks) {
    _VDbIOTellAlloc(VDB_MEMTYPE_DATABASE, pDb->dbRef, 0xFFFFFFFF);
    const VDbErrorE err = _VDbIOSave(pDb, pLocation, pCallbacks);
    _VDbIOTellAllocDone();
    return err;
}
