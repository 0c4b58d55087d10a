// Patch banks: the tag reader, the parse of one timbre, the checks a bank
// passes before it is registered, and how a patch play becomes timbres and
// voices.
#include "sndi.h"

#include <cstring>

namespace {
// The built-in envelope: one segment that holds 127.
const u8 kBuiltInEnvelope[8] = {0x7F, 0xFF, 0xFF, 0xFF, 0, 0, 0, 127};

// SNDbankadd installs this as the bank restore hook. An arg of -1 goes through every slot.
void SNDBANKI_restore(s32 arg) {
    SNDbankremove(arg);
}

// A non-null image is what marks a slot as taken, so the caller stays in the critical section from
// this search until it has stored the image.
s32 SNDBANKI_alloc() {
    for (s32 i = 0; i < sndgs.opts.set.maxbanks; i++)
        if (!sndgs.banks[i].image) return i;
    return SND_ERR_NOVOICE;
}
} // namespace

// ---------------------------------------------------------------- tag reader
s32 SNDI_gettag(SNDTAGINFO* t) {
    // Returns 1 with one tag read and the cursor past it, or 0 at the end of the stream, with bad
    // set if the bytes ran out first. Bytes 07 01 3C give tag 7, length 1 and value 60. 0xFC is
    // padding, and 0xFD and 0xFE stand alone with no length byte.
    for (;;) {
        if (t->cursor >= t->end) {
            t->bad = true;
            return 0;
        }
        u8 b = *t->cursor;
        if (b == 0xFC) {
            t->cursor++;
            continue;
        }
        // The terminator is not consumed, so a further call stops here again.
        if (b == 0xFF) return 0;
        t->cursor++;
        t->tag = b;
        t->data = nullptr;
        t->length = 0;
        if (b == 0xFD || b == 0xFE) {
            t->value = 0;
            return 1;
        }
        if (t->cursor >= t->end) {
            t->bad = true;
            return 0;
        }
        u32 length = *t->cursor++;
        // A length byte of 0xFF announces a four-byte length, so the short form covers 0 to 254
        // bytes.
        if (length == 0xFF) {
            if (t->end - t->cursor < 4) {
                t->bad = true;
                return 0;
            }
            length = u32(SNDI_getb(t->cursor, 4));
            t->cursor += 4;
        }
        // Compared as a size before the cursor moves, so a huge length cannot push the pointer
        // past end. A payload that finishes exactly at end is accepted; the next call then finds
        // no terminator and sets bad.
        if (u64(length) > u64(t->end - t->cursor)) {
            t->bad = true;
            return 0;
        }
        t->data = t->cursor;
        t->length = length;
        // A longer payload leaves the previous tag's value in place, so such a tag must be read
        // through data and length.
        if (length <= 4) t->value = SNDI_getb(t->data, s32(length));
        t->cursor += length;
        return 1;
    }
}

// Each table entry holds an offset counted from the entry itself. Entry 2 sits at 20 + 8 = 28, so
// an offset of 100 means a patch at byte 128. An offset of 0 means no patch.
const u8* SNDBANKI_getppatch(const u8* image, s32 n) {
    if (n < 0 || n >= s32(u16(SNDI_getb(image + 6, 2)))) return nullptr;
    u32 off = u32(SNDI_getb(image + 20 + 4 * n, 4));
    if (off == 0) return nullptr;
    return image + 20 + 4 * n + off;
}

// ---------------------------------------------------------------- one timbre
namespace {
// Raw facts of a timbre that only the checks need.
struct TimbreRaw {
    // Full 32-bit values, needed because the header narrows them: a 0x02 value of 300 would land
    // in velhi as 44 and look legal.
    s32 values[256];
    bool seen[256];
    const u8* tagData[256];
    u32 tagLength[256];
    s32 userCount;
};

// No bounds are tested here; CheckTimbre does that for the curve, envelope and step pointers made
// this way.
const u8* Rel(const SNDTAGINFO& t) {
    return t.data + t.value; // relative to the value bytes
}
} // namespace

// Sets the defaults, then lets each tag overwrite its field, so the last of a repeated tag wins,
// except for 0x14, which collects. Returns 1 when 0xFE ended the timbre and another follows at the
// cursor, else 0. Values are stored without range tests, so playback depends on SNDBANK_check
// having accepted the same bytes.
static s32 SNDI_parsetimbreraw(SNDTAGINFO* t, SNDIPATCHHEADER* h, TimbreRaw* raw) {
    std::memset(static_cast<void*>(h), 0, sizeof *h);
    h->tags = t->cursor;
    h->velhi = 127;
    h->keyhi = 127;
    h->rootkey = 60;
    h->releaseseg = -1;
    h->envsegcount = 1;
    h->pan = 64;
    h->volume = 127;
    h->initenvlevel = 127;
    h->byte25 = 1;
    h->unpack = 2;
    h->channels = 1;
    h->samplerate = 24000;
    h->loopstart = -1;
    // A negative loopend means no loop to the checks, so a timbre without tag 0x87 counts as
    // unlooped.
    h->loopend = -1;
    h->rendermode = 0x200;
    h->codec = 7;
    h->envelope = kBuiltInEnvelope;
    s32 offsets[6] = {};
    s32 azoff[6] = {};
    s32 result = 0;
    while (SNDI_gettag(t)) {
        s32 tag = t->tag;
        if (tag == 0xFE) {
            result = 1;
            break;
        }
        if (tag == 0xFD) continue;
        if (raw) {
            raw->seen[tag] = true;
            raw->values[tag] = t->value;
            raw->tagData[tag] = t->data;
            raw->tagLength[tag] = t->length;
        }
        s32 v = t->value;
        switch (tag) {
        case 0x01:
            h->vello = u8(v);
            break;
        case 0x02:
            h->velhi = u8(v);
            break;
        case 0x03:
            h->keylo = u8(v);
            break;
        case 0x04:
            h->keyhi = u8(v);
            break;
        case 0x06:
            h->priority = u8(v);
            break;
        case 0x07:
            h->rootkey = u8(v);
            break;
        case 0x08:
            h->releaseseg = s8(v);
            break;
        case 0x09:
            h->envsegcount = u8(v);
            break;
        case 0x0A:
            h->bendrange = u8(v);
            break;
        case 0x0C:
            h->pan = u8(v);
            break;
        case 0x0D:
            h->panrandom = u8(v);
            break;
        case 0x0E:
            h->volume = u8(v);
            break;
        case 0x0F:
            h->volrandom = u8(v);
            break;
        case 0x10:
            h->finepitch = s16(v);
            break;
        case 0x11:
            h->pitchrandom = s16(v);
            break;
        case 0x12:
            h->volcurve = reinterpret_cast<const s8*>(Rel(*t));
            break;
        case 0x13:
            h->byte13 = u8(v);
            break;
        case 0x14:
            // Counted past the limit so that the check can reject a surplus the header has no room
            // for.
            if (raw) raw->userCount++;
            if (h->userdatacount < SND_MAXUSERDATA) {
                h->userdata[h->userdatacount] = t->data;
                h->userlength[h->userdatacount] = t->length;
                h->userdatacount++;
            }
            break;
        case 0x17:
            h->bendcurve = reinterpret_cast<const s8*>(Rel(*t));
            break;
        case 0x19:
            h->envelope = Rel(*t);
            break;
        case 0x1A:
            h->secondary[0] = u32(v);
            break;
        case 0x1C:
            h->initenvlevel = u8(v);
            break;
        case 0x1D:
            h->volsteps = reinterpret_cast<const s8*>(Rel(*t));
            break;
        case 0x1E:
            h->volstepcount = u8(v);
            break;
        case 0x1F:
            h->volsteprandom = u8(v);
            break;
        case 0x20:
            h->pitchsteps = reinterpret_cast<const s8*>(Rel(*t));
            break;
        case 0x21:
            h->pitchstepcount = u8(v);
            break;
        case 0x22:
            h->pitchstepdepth = s16(v);
            break;
        case 0x23:
            h->pitchsteprandom = u8(v);
            break;
        case 0x24:
            h->detunerange = s16(v);
            break;
        case 0x25:
            h->byte25 = u8(v);
            break;
        // Channel 0 has its own tag, 0x1A; these run from 0x26 for channel 1 to 0x2A for channel
        // 5.
        case 0x26:
        case 0x27:
        case 0x28:
        case 0x29:
        case 0x2A:
            h->secondary[tag - 0x25] = u32(v);
            break;
        case 0x80:
            h->unpack = u8(v);
            break;
        case 0x82:
            h->channels = s8(v);
            break;
        case 0x84:
            h->samplerate = u16(v);
            break;
        case 0x85:
            h->samplecount = v;
            break;
        case 0x86:
            h->loopstart = v;
            break;
        case 0x87:
            h->loopend = v;
            break;
        case 0x88:
            offsets[0] = v;
            break;
        case 0x89:
            offsets[1] = v;
            break;
        case 0x94:
            offsets[2] = v;
            break;
        case 0x95:
            offsets[3] = v;
            break;
        case 0xA2:
            offsets[4] = v;
            break;
        case 0xA3:
            offsets[5] = v;
            break;
        case 0x8A:
            h->physfield = const_cast<u8*>(t->data);
            break;
        case 0x8C:
            h->rendermode = u16(v);
            break;
        case 0x8F:
            h->adpcmcoefs[0] = t->data;
            break;
        case 0x90:
            h->adpcmcoefs[1] = t->data;
            break;
        case 0x91:
            h->adpcmcoefs[2] = t->data;
            break;
        // The subtraction turns the tag into a channel index: 0xAB - 0xA8 is 3. In the same way
        // 0xA8 becomes loop entry 3, and 0xA4 and 0xA6 become entry 4 of their tables.
        case 0xAB:
        case 0xAC:
        case 0xAD:
            h->adpcmcoefs[tag - 0xA8] = t->data;
            break;
        case 0x8D:
            h->adpcmloop[0] = t->data;
            break;
        case 0x8E:
            h->adpcmloop[1] = t->data;
            break;
        case 0x8B:
            h->adpcmloop[2] = t->data;
            break;
        case 0xA8:
        case 0xA9:
        case 0xAA:
            h->adpcmloop[tag - 0xA5] = t->data;
            break;
        case 0x98:
        case 0x99:
        case 0x9A:
        case 0x9B:
            h->codecblock[tag - 0x98] = t->data;
            h->codecblocklen[tag - 0x98] = u16(t->length);
            break;
        case 0xA4:
        case 0xA5:
            h->codecblock[tag - 0xA0] = t->data;
            h->codecblocklen[tag - 0xA0] = u16(t->length);
            break;
        case 0x9C:
        case 0x9D:
        case 0x9E:
        case 0x9F:
            azoff[tag - 0x9C] = v;
            break;
        case 0xA6:
        case 0xA7:
            azoff[tag - 0xA2] = v;
            break;
        case 0xA0:
            h->codec = u8(v);
            break;
        // An unknown tag needs no handling, since SNDI_gettag has already stepped over its
        // payload.
        default:
            break;
        }
    }
    for (s32 k = 0; k < 6; k++)
        h->dataoffset[k] = u32(offsets[k]);
    // Bounded to suit the six-entry azoff, because this runs before CheckTimbre has judged the
    // count. h->channels itself keeps the value read.
    s32 n = h->channels < 1 ? 1 : h->channels > 6 ? 6 : h->channels;
    bool stereoOut = sndgs.opts.set.outputchannels == 2;
    for (s32 k = 0; k < n; k++) {
        // A two-channel timbre on a two-channel output ignores its own offsets and keeps the
        // default azimuths.
        s32 off = (n == 2 && stereoOut) ? 0 : azoff[k];
        h->azimuth[k] = u16(SNDI_defaultazimuth(n, k) + off);
    }
    return result;
}

s32 SNDI_parsetimbre(SNDTAGINFO* t, SNDIPATCHHEADER* h) {
    return SNDI_parsetimbreraw(t, h, nullptr);
}

// ---------------------------------------------------------------- checks
namespace {
// Carries the image bounds and the reason for a failure. Fail returns false so that a test can
// record its reason and leave in one statement.
struct Checker {
    const u8* image;
    u32 size;
    const char* why = nullptr;

    bool Fail(const char* reason) {
        why = reason;
        return false;
    }
    // [p, p + n) lies in the image.
    bool Inside(const void* p, u64 n) const {
        // Addresses are compared as integers because a pointer built from a bad offset may lie
        // outside the image. Testing the start first keeps size - (a - b) from wrapping: in a
        // 100-byte image, start 90 allows 10 bytes but not 11.
        uptr a = uptr(p), b = uptr(image);
        return a >= b && a - b <= size && n <= size - (a - b);
    }
    bool Offset(u64 off, u64 n) const { return off <= size && n <= size - off; }
};

// Bytes a channel of count samples takes in a codec, 0 when the codec does not say.
u64 ChannelBytes(s32 codec, s32 count) {
    if (codec == 7) return u64(count) * 2;
    // An 8-byte frame holds 14 samples and a part frame takes a whole one: 15 samples need 2
    // frames, 16 bytes.
    if (codec == 18) return (u64(count) + 13) / 14 * 8;
    return 0;
}

// Judges one parsed timbre and stops at the first failure, leaving the reason in c.why. It needs
// both views: raw for the values as read, h for the pointers and defaults that playback will use.
bool CheckTimbre(Checker& c, const SNDIPATCHHEADER& h, const TimbreRaw& raw) {
    struct Range {
        s32 tag, lo, hi;
    };
    // Tag with its inclusive limits. A new tag stored in a narrow header field needs a row here,
    // or an oversized value would be cut without notice.
    static const Range kRanges[] = {
        {0x01, 0, 127},        {0x02, 0, 127},    {0x03, 0, 127},   {0x04, 0, 127},        {0x06, 0, 101},
        {0x07, 0, 127},        {0x08, -128, 127}, {0x09, 1, 127},   {0x0A, 0, 127},        {0x0C, 0, 127},
        {0x0D, 0, 127},        {0x0E, 0, 127},    {0x0F, 0, 127},   {0x10, -32768, 32767}, {0x11, 0, 32767},
        {0x13, 0, 255},        {0x1C, 0, 127},    {0x1E, 0, 255},   {0x1F, 0, 255},        {0x21, 0, 255},
        {0x22, -32768, 32767}, {0x23, 0, 255},    {0x24, 0, 32767}, {0x25, 0, 255},        {0x80, 0, 255},
        {0x82, 1, 6},          {0x84, 1, 65535},  {0x8C, 0, 65535}, {0xA0, 0, 255},
    };
    for (const Range& r : kRanges) {
        if (!raw.seen[r.tag]) continue;
        // Length comes first: a payload over 4 bytes did not set its value, so the number tested
        // next would belong to an earlier tag.
        if (raw.tagLength[r.tag] > 4) return c.Fail("tag value longer than 4 bytes");
        if (raw.values[r.tag] < r.lo || raw.values[r.tag] > r.hi) {
            if (r.tag == 0x82) return c.Fail("channel count outside 1-6");
            if (r.tag == 0x84) return c.Fail("sample rate 0 or above 65535");
            return c.Fail("tag value outside its range");
        }
    }
    if (raw.userCount > SND_MAXUSERDATA) return c.Fail("more than 4 user-data tags");
    static const s32 kCodecs[] = {7, 18, 10, 4, 22, 16, 23};
    bool codecOk = false;
    for (s32 k : kCodecs)
        codecOk = codecOk || h.codec == k;
    if (!codecOk) return c.Fail("unknown codec");
    // The count starts at 0, so a timbre without tag 0x85 fails here too.
    if (h.samplecount <= 0) return c.Fail("empty sample");
    // loopend is an inclusive sample index: with 100 samples it may be 99 but not 100, and
    // loopstart may equal it.
    if (h.loopend >= 0 && (h.loopstart < 0 || h.loopstart > h.loopend || h.loopend >= h.samplecount))
        return c.Fail("loop outside the sample");
    if (h.volcurve && !c.Inside(h.volcurve, 128)) return c.Fail("volume curve outside the image");
    if (h.bendcurve && !c.Inside(h.bendcurve, 128)) return c.Fail("bend curve outside the image");
    // The built-in envelope lies outside the image, so only one that came from a tag is held to
    // the bounds. A segment is 8 bytes with its level in the last four. Without the tag the count
    // must stay 1, or playback could run past the single built-in segment.
    if (raw.seen[0x19]) {
        if (!c.Inside(h.envelope, u64(h.envsegcount) * 8)) return c.Fail("envelope outside the image");
        for (s32 k = 0; k < h.envsegcount; k++) {
            s32 level = SNDI_getb(h.envelope + 8 * k + 4, 4);
            if (level < 0 || level > 127) return c.Fail("envelope level outside 0-127");
        }
    } else if (h.envsegcount != 1) {
        return c.Fail("envelope segment count without an envelope");
    }
    if (h.releaseseg >= s8(h.envsegcount)) return c.Fail("release segment past the envelope");
    if (h.volsteps && !c.Inside(h.volsteps, h.volstepcount)) return c.Fail("volume steps outside the image");
    // Steps are signed bytes, so a stored 128 or more shows up as negative.
    if (h.volsteps)
        for (s32 k = 0; k < h.volstepcount; k++)
            if (h.volsteps[k] < 0) return c.Fail("volume step outside 0-127");
    if (h.pitchsteps && !c.Inside(h.pitchsteps, h.pitchstepcount))
        return c.Fail("pitch steps outside the image");
    if (raw.seen[0x8A] && raw.tagLength[0x8A] != 4) return c.Fail("address field not 4 bytes");
    s32 n = h.channels;
    u64 bytes = ChannelBytes(h.codec, h.samplecount);
    for (s32 k = 0; k < n; k++) {
        u64 off = h.dataoffset[k];
        if (k > 0 && off == 0) continue; // channel laid after channel 0
        // A codec whose size is not known must still have at least one byte inside the image.
        if (!c.Offset(off, bytes ? bytes : 1)) return c.Fail("sample data outside the image");
        if (h.codec == 7 && (off & 1)) return c.Fail("PCM16 data at an odd offset");
        if (h.codec == 18 && (off & 7)) return c.Fail("ADPCM data not frame aligned");
        // Counted from channel 0's data, whichever channel is being tested. The zero length lets
        // it point at the very end of the image.
        if (!c.Offset(u64(h.dataoffset[0]) + h.secondary[k], 0))
            return c.Fail("secondary data outside the image");
    }
    // The DSP reads the channels one after another from channel 0.
    if (bytes && !c.Offset(h.dataoffset[0], bytes * u64(n))) return c.Fail("sample data outside the image");
    if (h.codec == 18) {
        for (s32 k = 0; k < n; k++) {
            // Listed by channel to match the parser's cases for the same tags. The two must change
            // together, or the length tested would belong to another channel.
            static const s32 kCoefTags[] = {0x8F, 0x90, 0x91, 0xAB, 0xAC, 0xAD};
            static const s32 kLoopTags[] = {0x8D, 0x8E, 0x8B, 0xA8, 0xA9, 0xAA};
            if (!h.adpcmcoefs[k] || raw.tagLength[kCoefTags[k]] < 33)
                return c.Fail("ADPCM coefficients missing");
            if (h.loopend >= 0 && (!h.adpcmloop[k] || raw.tagLength[kLoopTags[k]] < 5))
                return c.Fail("ADPCM loop context missing");
        }
    }
    return true;
}
} // namespace

// Walks the header, the patch table and the timbres of each patch, and reports the first failure:
// a reason in why and the patch number in patchOut, or -1 if the header or table is at fault. Both
// outputs are optional and stay untouched on success.
s32 SNDBANK_check(const void* imagev, u32 size, const char** why, s32* patchOut) {
    const u8* image = static_cast<const u8*>(imagev);
    Checker c{image, size};
    auto fail = [&](const char* reason, s32 patch) {
        if (why) *why = reason;
        if (patchOut) *patchOut = patch;
        return SND_ERR_INVALID;
    };
    if (!image || size < 20) return fail("image shorter than its header", -1);
    u32 count = u16(SNDI_getb(image + 6, 2));
    // 64-bit arithmetic here and below keeps large counts and offsets from wrapping back into
    // range.
    if (u64(count) * 4 + 20 > size) return fail("patch table outside the image", -1);
    u64 resident = u64(u32(SNDI_getb(image + 8, 4))) + u32(SNDI_getb(image + 12, 4));
    if (resident > size) return fail("resident header larger than the image", -1);
    TimbreRaw raw;
    for (u32 i = 0; i < count; i++) {
        u64 pos = 20 + 4 * u64(i) + u32(SNDI_getb(image + 20 + 4 * i, 4));
        if (pos == 20 + 4 * u64(i)) continue; // no patch
        // Tags start 4 bytes into the patch and at least one byte must be there: in a 200-byte
        // image a patch may start at 195 but not at 196.
        if (pos + 4 >= size) return fail("patch outside the image", s32(i));
        SNDTAGINFO t = {};
        t.cursor = image + pos + 4;
        t.end = image + size;
        s32 timbres = 0;
        for (;;) {
            SNDIPATCHHEADER h;
            // Cleared for each timbre, or tags seen in the one before would be checked again. t is
            // not reset, since its cursor carries on into the next timbre.
            std::memset(static_cast<void*>(&raw), 0, sizeof raw);
            s32 more = SNDI_parsetimbreraw(&t, &h, &raw);
            // Tested first because a truncated stream leaves the header only partly filled.
            if (t.bad) return fail("tag stream runs past the image", s32(i));
            if (!CheckTimbre(c, h, raw)) return fail(c.why, s32(i));
            if (++timbres > 255) return fail("too many timbres", s32(i));
            if (!more) break;
        }
    }
    return 0;
}

// ---------------------------------------------------------------- banks
s32 SNDbankadd(s32* bankIndex, void* image, u32 size) {
    // Set before the tests so that a failing return leaves -1 behind.
    if (bankIndex) *bankIndex = -1;
    if (!sndgs.initialised) return SND_ERR_NOTRUNNING;
    // The image is kept by pointer, not copied, so it must stay in place and unchanged until the
    // bank is removed or SNDbankheadercopy has replaced it. Playback parses the same bytes again
    // without repeating these checks.
    if (SNDBANK_check(image, size, nullptr, nullptr) < 0) return SND_ERR_INVALID;
    SNDSYS_entercritical();
    sndgs.restorehooks[SNDRESTORE_BANK] = SNDBANKI_restore;
    s32 slot = SNDBANKI_alloc();
    if (slot < 0) {
        SNDSYS_leavecritical();
        return SND_ERR_NOVOICE;
    }
    SNDBANKSLOT& b = sndgs.banks[slot];
    b.image = static_cast<u8*>(image);
    b.size = size;
    b.busy = 1;
    // No user-data handler is registered in this program.
    b.busy = 0;
    SNDSYS_leavecritical();
    if (bankIndex) *bankIndex = slot;
    // Success is 8 and not 0; the slot number travels through bankIndex.
    return 8;
}

// The load is complete on return, which is why SNDBANK_asyncloadmemdone can answer 1 without
// looking at any state.
s32 SNDBANK_asyncloadmem(s32* bankIndex, void* image, u32 size) {
    return SNDbankadd(bankIndex, image, size);
}

s32 SNDBANK_asyncloadmemdone() {
    return 1;
}

// The index is bounded before the slot is read. A busy bank gets its own code here, though
// SNDBANK_play and SNDbankremove turn both failures into SND_ERR_INVALID.
s32 SNDBANKI_valid(s32 i) {
    if (!sndgs.initialised || i < 0 || i >= sndgs.opts.set.maxbanks || !sndgs.banks[i].image)
        return SND_ERR_INVALID;
    if (sndgs.banks[i].busy) return SND_ERR_BANKBUSY;
    return 0;
}

s32 SNDbankheadersize(s32 i) {
    s32 r = SNDBANKI_valid(i);
    if (r < 0) return r;
    const u8* image = sndgs.banks[i].image;
    return s32(u32(SNDI_getb(image + 8, 4)) + u32(SNDI_getb(image + 12, 4)));
}

s32 SNDbankheadercopy(void* destination, s32 i) {
    s32 size = SNDbankheadersize(i);
    if (size < 0) return size;
    // The copy must stand alone: its patches may only reach the header.
    if (SNDBANK_check(sndgs.banks[i].image, u32(size), nullptr, nullptr) < 0) return SND_ERR_INVALID;
    // destination must have room for SNDbankheadersize bytes. Voices already playing keep their
    // curve and envelope pointers into the old image, so it must outlast them.
    std::memmove(destination, sndgs.banks[i].image, u32(size));
    SNDSYS_entercritical();
    sndgs.banks[i].image = static_cast<u8*>(destination);
    sndgs.banks[i].size = u32(size);
    SNDSYS_leavecritical();
    return 0;
}

s32 SNDbankremove(s32 i) {
    // Removes the loaded banks one by one and returns 0 whatever the single removals report.
    if (i == -1) {
        if (sndgs.initialised)
            for (s32 k = 0; k < sndgs.opts.set.maxbanks; k++)
                if (sndgs.banks[k].image) SNDbankremove(k);
        return 0;
    }
    if (SNDBANKI_valid(i) < 0) return SND_ERR_INVALID;
    SNDSYS_entercritical();
    // Voices go before the slot is cleared because they hold pointers into the image.
    // SNDBANKI_playtimbre writes bank on the master of a group, and the stop goes through that
    // voice's handle. One still held after SNDstop is freed outright.
    for (s32 v = 0; v < sndgs.voicecount; v++) {
        CHANPUB* c = &sndgs.chanpub[v];
        if (c->state == SNDVOICE_FREE || c->handle < 0 || c->bank != u16(i)) continue;
        SNDstop(c->handle);
        if (c->state == SNDVOICE_HELD) SNDVOICEI_free(v);
    }
    sndgs.banks[i].image = nullptr;
    sndgs.banks[i].size = 0;
    sndgs.banks[i].busy = 0;
    SNDSYS_leavecritical();
    return 0;
}

// ---------------------------------------------------------------- playing
bool SNDI_validrendermode(u16 h, u16 m, u16* use) {
    // The masks are two separate groups of mode bits. A group that h leaves empty accepts whatever
    // m has; otherwise the two must share a bit. h = 0x200 with m = 0x224 agrees on 0x200, takes
    // 0x20 from m and yields 0x220. On a mismatch use is not written.
    bool a = !(h & 0x70C) || (h & m & 0x70C);
    bool b = !(h & 0x60) || (h & m & 0x60);
    if (!a || !b) return false;
    *use = u16(((h & 0x70C) ? (h & m & 0x70C) : (m & 0x70C)) | ((h & 0x60) ? (h & m & 0x60) : (m & 0x60)));
    return true;
}

namespace {
s32 Clamp(s32 v, s32 lo, s32 hi) {
    return v < lo ? lo : v > hi ? hi : v;
}

s32 SNDBANKI_playtimbre(s32 bank, s32 patch, u8* data, SNDPLAYOPTS* o, SNDIPATCHHEADER* h, s32 key,
                        s32 velocity, s32 detune) {
    // Modes are tried in their configured order. One is passed over if the timbre does not allow
    // it, if no voices can be had in its range, or if the platform refuses the start. The first
    // success returns its handle.
    for (s32 mi = 0; mi < sndgs.opts.set.rendermodecount; mi++) {
        u16 use;
        if (!SNDI_validrendermode(h->rendermode, sndgs.opts.set.rendermodes[mi], &use)) continue;
        s32 first = 0, last = 0;
        SNDPLATFORM_getvoicerange(use, &first, &last);
        s32 handle = 0;
        s32 n = h->channels;
        s32 master = SNDVOICEI_alloc(n, h->priority, &handle, first, last);
        if (master < 0) continue;
        CHANPUB* m = &sndgs.chanpub[master];
        s32 pan = h->pan + (h->panrandom ? randrange(h->panrandom) : 0);
        m->panazimuth = SNDI_pantoazimuth(Clamp(pan, 0, 127));
        // Pitch runs at 100 units a key: key 72 over rootkey 60 with finepitch 20 gives 1220
        // before detune and the random part. The sum is limited because basepitch is stored in 16
        // bits.
        s32 base = h->finepitch - (h->rootkey - key) * 100 + detune +
                   (h->pitchrandom ? randrange(h->pitchrandom) : 0);
        m->basepitch = s16(Clamp(base, -32768, 32767));
        m->bendcurve = h->bendcurve;
        s32 volume = h->volume + (h->volrandom ? randrange(h->volrandom) : 0);
        volume = Clamp(volume, 0, 127);
        m->bendrange = s16(h->bendrange * 100);
        m->bend = s8(Clamp(o->bend, 0, 127));
        m->envelope = h->envelope;
        // Runs after m->envelope is set and before the member loop, which copies the master's
        // level, step and ticks so that the channels of a timbre start alike.
        SNDI_envelopestart(m, h->initenvlevel);
        m->pitchsteps = h->pitchsteps;
        m->pitchstepcount = h->pitchstepcount;
        m->pitchstepdepth = h->pitchstepdepth;
        // Random starts run modulo the table's count, none without a table.
        m->volstepindex = u8(h->volsteprandom && h->volstepcount ? iSNDrandom() % h->volstepcount : 0);
        m->pitchstepindex =
            u8(h->pitchsteprandom && h->pitchstepcount ? iSNDrandom() % h->pitchstepcount : 0);
        m->timemult = u16(Clamp(o->timemult, 2048, 8192));
        m->pitchmult = u16(Clamp(o->pitchmult, 0, 65535));
        m->linearpitch = 0;
        iSNDcalcpitch(master);
        m->bank = u16(bank);
        m->patchnum = u16(patch);
        m->loopend = h->loopend;
        m->samplecount = u32(h->samplecount);
        m->samplerate = h->samplerate;
        m->codec = h->codec;
        m->membercount = u8(n);
        for (s32 k = 0; k < n; k++) {
            s32 v = m->members[k];
            CHANPUB* c = &sndgs.chanpub[v];
            // Taking the default away leaves the timbre's own offset, which the placement loop
            // below adds back. For two channels on a two-channel output it is 0.
            m->chanoffset[k] = s16(h->azimuth[k] - SNDI_defaultazimuth(n, k));
            c->rendermode = use;
            // Volume 100 at velocity 64 gives 6400 / 127 = 50; velocity 127 leaves the volume as
            // it is.
            c->timbrevol = s8(volume * Clamp(velocity, 0, 127) / 127);
            c->drylevel = s8(Clamp(o->drylevel, 0, 127));
            c->fadelevel = f32(Clamp(o->vol, 0, 127)) / 127.0f;
            c->fadestep = 0.0f;
            c->volcurve = h->volcurve;
            c->envsegcount = s8(h->envsegcount);
            c->releaseseg = h->releaseseg;
            c->envseg = 0;
            c->envelope = m->envelope;
            c->envlevel = m->envlevel;
            c->envstep = m->envstep;
            c->envticks = m->envticks;
            c->volsteps = h->volsteps;
            c->volstepcount = h->volstepcount;
            c->volstepindex = m->volstepindex;
            c->lowfreq = k == 5 ? 1 : 0;
            iSNDcalcvol(v);
        }
        for (s32 k = 0; k < n; k++) {
            CHANPUB* c = &sndgs.chanpub[m->members[k]];
            // Only a mono timbre follows the pan and the caller's azimuth and elevation. The
            // channels of a wider one stand where the fold-down table puts them, shifted by their
            // own offsets.
            if (n == 1) {
                c->azimuth =
                    Snd::gTotalOutputChannels <= 1 ? 0 : u16(m->panazimuth + o->azimuth + m->chanoffset[0]);
                c->elevation = s16(Clamp(o->elevation, -16384, 16383));
            } else {
                c->azimuth =
                    u16(Snd::gAzimuthFoldDownLut[Snd::gFoldDownTarget][n - 1][k] * 256 + m->chanoffset[k]);
                c->elevation = 0;
            }
            c->fxlevel = s8(Clamp(o->fxlevel0, 0, 127));
            for (s32 b = 0; b < Snd::gMaxFxBuses; b++)
                c->fxsend[b] = f32(c->fxlevel) / 127.0f;
        }
        s32 r = SNDPLATFORM_playtimbre(h, data, master, o->timemult, o->lowpasscutoff, o->highpasscutoff);
        if (r < 0) {
            // The voices of this attempt must go back before the next mode is tried. The state
            // test skips members that are already free.
            for (s32 k = 0; k < n; k++) {
                s32 v = m->members[k];
                if (v >= 0 && sndgs.chanpub[v].state != SNDVOICE_FREE) SNDVOICEI_free(v);
            }
            continue;
        }
        return handle;
    }
    return SND_ERR_NOVOICE;
}
} // namespace

// Plays each timbre whose key and velocity ranges, both ends included, hold the note, and returns
// the handle of the last one started, or SND_ERR_NOVOICE with no match. If one timbre fails, those
// already started are stopped and its error is returned.
static s32 SNDBANKI_playpatch(u8* image, u32 size, const u8* patch, s32 bank, s32 patchNumber,
                              SNDPLAYOPTS* o) {
    if (!patch) return SND_ERR_INVALID;
    u8 key = SNDBANKI_findfreekey();
    u8* data = image ? image : const_cast<u8*>(patch);
    SNDTAGINFO t = {};
    t.cursor = patch + 4;
    t.end = image + size;
    s32 handles[SND_MAXTIMBRES];
    s32 started = 0;
    s32 last = SND_ERR_NOVOICE;
    s32 detune = 0;
    bool firstTimbre = true;
    for (;;) {
        SNDIPATCHHEADER h;
        s32 more = SNDI_parsetimbre(&t, &h);
        h.datasize = image ? size : 0;
        // Drawn once, from the first timbre even if the note falls outside its ranges, and shared
        // by the rest, so layered timbres keep their tuning to each other.
        if (firstTimbre && h.detunerange) detune = randrange(h.detunerange);
        firstTimbre = false;
        if (o->velocity >= h.vello && o->velocity <= h.velhi && o->keynum >= h.keylo &&
            o->keynum <= h.keyhi) {
            s32 r = SNDBANKI_playtimbre(bank, patchNumber, data, o, &h, o->keynum, o->velocity, detune);
            if (r < 0) {
                for (s32 k = 0; k < started; k++)
                    SNDstop(handles[k]);
                return r;
            }
            handles[started++] = r;
            last = r;
        }
        // handles has room for SND_MAXTIMBRES entries, so the walk ends there even if more timbres
        // follow.
        if (!more || started == SND_MAXTIMBRES) break;
    }
    s32 alive[SND_MAXTIMBRES];
    s32 n = 0;
    // Looked up again because an earlier timbre may have lost its voice by the time the later ones
    // have started.
    for (s32 k = 0; k < started; k++)
        if (SNDVOICEI_get(handles[k]) >= 0) alive[n++] = handles[k];
    if (n > 1) {
        for (s32 k = 0; k < n; k++) {
            // The low 8 bits of a handle give the voice index. The survivors share one key and
            // only the last is marked keyowner; a lone timbre gets neither.
            CHANPUB* c = &sndgs.chanpub[alive[k] & 255];
            c->patchkey = key;
            c->keyowner = k == n - 1 ? 1 : 0;
        }
    }
    return last;
}

s32 SNDBANK_play(s32 bank, s32 patchNumber, SNDPLAYOPTS* o) {
    SNDI_checkplayopts(o);
    if (SNDBANKI_valid(bank) < 0) return SND_ERR_INVALID;
    u8* image = sndgs.banks[bank].image;
    // A number in range can still have an empty table entry. SNDBANKI_getppatch then gives null,
    // and SNDBANKI_playpatch answers SND_ERR_INVALID.
    if (patchNumber < 0 || patchNumber >= s32(u16(SNDI_getb(image + 6, 2)))) return SND_ERR_INVALID;
    return SNDBANKI_playpatch(image, sndgs.banks[bank].size, SNDBANKI_getppatch(image, patchNumber), bank,
                              patchNumber, o);
}
