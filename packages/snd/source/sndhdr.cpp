// Stream headers: the same tag language as patches, read into the sample
// format, attributes and channel description the stream system plays from.
#include "sndi.h"

#include <cstring>

// Clears the whole record first, so any codec block pointers in it are overwritten, not freed. A
// record that still owns blocks must have them released before this is called.
void SND_attrsetdef(SNDSAMPLEATTR* a) {
    std::memset(static_cast<void*>(a), 0, sizeof *a);
    a->volume = 127;
    a->pan = 64;
    a->unpack = 2;
    a->rendermode = 0x200;
}

namespace {
void DefaultAzimuths(SNDSAMPLEATTR* a, s32 channels) {
    for (s32 k = 0; k < 6; k++)
        a->azimuth[k] = SNDI_defaultazimuth(channels, k);
}

// Clears each pointer and length along with the free, so a second call finds nothing to release.
void FreeBlocks(SNDSAMPLEATTR* a) {
    for (s32 k = 0; k < 6; k++) {
        if (a->codecblock[k]) SNDMEMI_free(a->codecblock[k]);
        a->codecblock[k] = nullptr;
        a->codecblocklen[k] = 0;
    }
}

// Stores t.data itself, where codec blocks are copied, so the bytes it points at must outlive the
// attributes. A fifth or later tag is dropped without an error.
s32 UserData(SNDSAMPLEATTR* a, const SNDTAGINFO& t, s32* count) {
    if (*count < 4) {
        a->userdata[*count] = t.data;
        a->userlength[*count] = t.length;
        ++*count;
    }
    return 0;
}

// The generic form: a few tags from 8 bytes after the start.
s32 SNDI_patchtohdrgen(const u8* patch, const u8* end, SNDSAMPLEFORMAT* f, SNDSAMPLEATTR* a,
                       SNDSAMPLEDESC* d) {
    // The defaults go in before the length check and the tag loop, so a tag overrides its default,
    // and a header too short to read still leaves them set.
    f->rate = 48000;
    f->channels = 1;
    f->codec = 10;
    d->samplecount = 0;
    a->rendermode = SND_RENDER_MIXER;
    a->unpack = 3;
    if (end - patch < 8) return SND_ERR_INVALID;
    SNDTAGINFO t = {};
    t.cursor = patch + 8;
    t.end = end;
    s32 users = 0;
    while (SNDI_gettag(&t)) {
        // This tag ends the list early and the bytes after it are not read. The t.bad check below
        // still applies.
        if (t.tag == 0xFE) break;
        switch (t.tag) {
        case 0x82:
            f->channels = u8(t.value);
            break;
        case 0x84:
            f->rate = u16(t.value);
            break;
        case 0x85:
            d->samplecount = t.value;
            break;
        case 0xA0:
            f->codec = u8(t.value);
            break;
        case 0x14:
            UserData(a, t, &users);
            break;
        default:
            break;
        }
    }
    if (t.bad) return SND_ERR_INVALID;
    DefaultAzimuths(a, f->channels);
    return 0;
}
} // namespace

s32 SNDI_patchtohdr(const u8* base, const u8* patch, u32 size, SNDSAMPLEFORMAT* f, SNDSAMPLEATTR* a,
                    SNDSAMPLEDESC* d, bool* isGeneric) {
    SND_attrsetdef(a);
    std::memset(static_cast<void*>(d), 0, sizeof *d);
    *isGeneric = false;
    const u8* end = patch + size;
    // The size test comes first so that the compare cannot read past a header shorter than four
    // bytes.
    if (size >= 4 && std::memcmp(patch, "GSTR", 4) == 0) {
        *isGeneric = true;
        return SNDI_patchtohdrgen(patch, end, f, a, d);
    }
    f->rate = 24000;
    f->channels = 1;
    f->codec = 7;
    if (size < 4) return SND_ERR_INVALID;
    SNDTAGINFO t = {};
    t.cursor = patch + 4;
    t.end = end;
    s32 users = 0;
    // Offsets per channel, added to the default azimuths once the loop is done, because the
    // defaults depend on a channel count that may come in any tag.
    s32 azoff[6] = {};
    const u8* phys = nullptr;
    // The position in this table is the channel: 0x88 gives channel 0, 0x94 gives 2 and 0xA3 gives
    // 5.
    static const u8 kData[6] = {0x88, 0x89, 0x94, 0x95, 0xA2, 0xA3};
    while (SNDI_gettag(&t)) {
        s32 v = t.value;
        switch (t.tag) {
        case 0x84:
            f->rate = u16(v);
            break;
        case 0x82:
            f->channels = u8(v);
            break;
        case 0xA0:
            f->codec = u8(v);
            break;
        case 0x85:
            d->samplecount = v;
            break;
        case 0x06:
            a->priority = u8(v);
            break;
        case 0x13:
            a->byte13 = u8(v);
            break;
        case 0x0A:
            a->bendrange = u8(v);
            break;
        case 0x80:
            a->unpack = u8(v);
            break;
        case 0x8C:
            a->rendermode = u16(v);
            break;
        case 0x8A:
            // Only a four-byte payload is accepted, because four bytes are read through this
            // pointer after the loop.
            if (t.length == 4) phys = t.data;
            break;
        case 0x9C:
        case 0x9D:
        case 0x9E:
        case 0x9F:
            azoff[t.tag - 0x9C] = v;
            break;
        case 0xA6:
        case 0xA7:
            // Continues the 0x9C to 0x9F run: 0xA6 lands in slot 4 and 0xA7 in slot 5.
            azoff[t.tag - 0xA2] = v;
            break;
        case 0x98:
        case 0x99:
        case 0x9A:
        case 0x9B:
        case 0xA4:
        case 0xA5: {
            // Joins two tag runs into one channel index: 0x98 to 0x9B give 0 to 3, 0xA4 and 0xA5
            // give 4 and 5.
            s32 k = t.tag >= 0xA4 ? t.tag - 0xA0 : t.tag - 0x98;
            // A repeated tag replaces the earlier block, which has to be freed here or it would
            // leak.
            if (a->codecblock[k]) SNDMEMI_free(a->codecblock[k]);
            a->codecblock[k] = nullptr;
            if (t.length == 0) break;
            // The length is stored as 16 bits, so a longer block is not allocated and takes the
            // same exit as a failed allocation.
            void* copy = t.length <= 0xFFFF ? SNDMEMI_allocz(t.length) : nullptr;
            if (!copy) {
                FreeBlocks(a);
                return SND_ERR_TABLEFULL;
            }
            std::memcpy(copy, t.data, t.length);
            a->codecblock[k] = copy;
            a->codecblocklen[k] = u16(t.length);
            break;
        }
        case 0x14:
            UserData(a, t, &users);
            break;
        default:
            for (s32 k = 0; k < 6; k++)
                if (t.tag == kData[k]) d->offset[k] = u32(v);
            break;
        }
    }
    // Blocks copied before the malformed tag are released, so a failing call leaves the caller
    // nothing to free.
    if (t.bad) {
        FreeBlocks(a);
        return SND_ERR_INVALID;
    }
    // The clamp to 1..6 serves the azimuth lookup only; f->channels keeps the value from the
    // header.
    s32 n = f->channels < 1 ? 1 : f->channels > 6 ? 6 : f->channels;
    bool stereoOut = sndgs.opts.set.outputchannels == 2;
    for (s32 k = 0; k < 6; k++)
        a->azimuth[k] = u16(SNDI_defaultazimuth(n, k) + ((n == 2 && stereoOut) ? 0 : azoff[k]));
    // Offsets count from base, not from patch. A channel without an offset tag has offset 0 and so
    // points at base itself.
    if ((a->rendermode & SND_RENDER_MIXER) || a->rendermode == 0) {
        for (s32 k = 0; k < 6; k++)
            d->data[k] = base + d->offset[k];
    } else if ((a->rendermode & 0x308) && phys) {
        // The stored address is that of channel 0, so the others are placed relative to its
        // offset: offsets 0x100 and 0x900 give address and address + 0x800.
        u32 address = u32(SNDI_getb(phys, 4));
        for (s32 k = 0; k < 6; k++)
            d->address[k] = address + (d->offset[k] - d->offset[0]);
    }
    return 0;
}
