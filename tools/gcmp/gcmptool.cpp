// gcmp: compresses, decompresses and checks files with the engine's codecs.
//   gcmp c -m NONE|RLE1|HUFF|LZM1|LZH1 IN OUT
//   gcmp d IN OUT
//   gcmp t IN
// A compressed file is the codec's four characters, the uncompressed size
// (32-bit big-endian), then the codec's stream.
#include "gcmphost.h"
#include "toolfile.h"

#include "GCmp.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<u8>;
constexpr u32 kHeaderSize = 8;

int Fail(const std::string& message) {
    std::fprintf(stderr, "gcmp: %s\n", message.c_str());
    return 1;
}

bool WriteFile(const char* path, const u8* data, size_t size) {
    // A failed open leaves the stream in a failed state, which the write keeps, so the single test
    // at the end reports it too.
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    return bool(f);
}

std::string CodecName(u32 fourcc) {
    // The first character is the top byte: 0x4C5A4D31 gives "LZM1". A zero byte ends the name
    // early.
    char s[5] = {char(fourcc >> 24), char(fourcc >> 16), char(fourcc >> 8), char(fourcc), 0};
    return s;
}

// The codec id whose descriptor carries this name, or -1.
int CodecByName(const std::string& name) {
    for (u32 id = 0; id < GCMP_USER_START; id++) {
        // Ids without a descriptor are skipped. The comparison is exact, so a lower-case name
        // finds nothing.
        const GCmpType_t* t = GCmpGetType(id);
        if (t && CodecName(t->ID) == name) return int(id);
    }
    return -1;
}

std::string ErrorText(u32 status) {
    char code[16];
    std::snprintf(code, sizeof(code), "0x%06X", status);
    switch (status) {
    case GCMP_ERR_CORRUPT:
        return std::string("damaged stream (") + code + ")";
    case GCMP_ERR_CHECKSUM:
        return std::string("checksum mismatch (") + code + ")";
    case GCMP_ERR_OUTPUTFULL:
        return std::string("stream holds more data than its header says (") + code + ")";
    case GCMP_ERR_NOMEMORY:
        return std::string("out of memory (") + code + ")";
    default:
        return std::string("error ") + code;
    }
}

// Output room: the job fails rather than grow it, so try larger until it fits.
u32 Compress(u32 id, const Bytes& in, Bytes* out) {
    // One and a half times the input plus 1024: 1000 bytes start with room for 2524, then 5048.
    // Being 64 bits wide, the value can be doubled past the 32-bit limit and still be caught by
    // the test below.
    u64 room = in.size() + in.size() / 2 + 1024;
    for (;;) {
        if (room > 0xFFFFFFFFu) return GCMP_ERR_OUTPUTFULL;
        // The first 8 bytes stay free for the header, which main writes once the codec has
        // succeeded.
        out->resize(kHeaderSize + room);
        // Both blocks are built anew on each try, because the resize may move the buffer and
        // dst.Size comes back changed by the codec.
        GCmpBlock_t src{}, dst{};
        src.pData = const_cast<u8*>(in.data());
        src.Size = u32(in.size());
        dst.pData = out->data() + kHeaderSize;
        dst.Size = u32(room);
        const u32 status = GCmpCompress(id, &src, &dst);
        // Only a full output is worth another try; success and every other error go straight back
        // to the caller.
        if (status != GCMP_ERR_OUTPUTFULL) {
            out->resize(kHeaderSize + dst.Size);
            return status;
        }
        room *= 2;
    }
}

// Decodes a compressed file; false with the reason in *error.
bool Decode(const Bytes& file, Bytes* out, std::string* codec, std::string* error) {
    if (file.size() < kHeaderSize) {
        *error = "not a gcmp file (too short)";
        return false;
    }
    const u32 fourcc = (u32(file[0]) << 24) | (u32(file[1]) << 16) | (u32(file[2]) << 8) | file[3];
    // Most significant byte first: 00 01 00 00 is 65536.
    const u32 size = (u32(file[4]) << 24) | (u32(file[5]) << 16) | (u32(file[6]) << 8) | file[7];
    *codec = CodecName(fourcc);
    const int id = CodecByName(*codec);
    if (id < 0) {
        *error = "unknown codec in header";
        return false;
    }
    const u32 stored = u32(file.size() - kHeaderSize);
    // The claimed size is held against what the stream could decode to before any output is
    // allocated, so a damaged header ends in a message and not in a huge allocation.
    const u64 most = GCmpMaxDecodedSize(u32(id), file.data() + kHeaderSize, stored);
    if (size > most) {
        *error = "header claims " + std::to_string(size) + " bytes, more than " + std::to_string(most) +
                 " that a " + std::to_string(stored) + "-byte " + *codec + " stream can hold";
        return false;
    }
    // An empty result still gets one byte, so that the decoder is handed a real address; the
    // resize at the end takes it away again.
    out->resize(size ? size : 1);
    GCmpBlock_t src{}, dst{};
    src.pData = const_cast<u8*>(file.data()) + kHeaderSize;
    src.Size = u32(file.size() - kHeaderSize);
    dst.pData = out->data();
    dst.Size = size;
    const u32 status = GCmpDecompress(u32(id), &src, &dst);
    if (status) {
        *error = ErrorText(status);
        return false;
    }
    // A stream that decodes without error may still fall short of the header's size, and that
    // counts as damage too.
    if (dst.Size != size) {
        *error = "stream ends after " + std::to_string(dst.Size) + " of " + std::to_string(size) + " bytes";
        return false;
    }
    out->resize(size);
    return true;
}

int Usage() {
    std::fprintf(stderr, "usage: gcmp c -m NONE|RLE1|HUFF|LZM1|LZH1 IN OUT\n"
                         "       gcmp d IN OUT\n"
                         "       gcmp t IN\n");
    // Wrong usage exits with 2, failed work with 1.
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) return Usage();
    if (!GCmpHostInit()) return Fail("cannot start the compression module");
    const std::string verb = argv[1];
    if (verb == "c" && argc == 6 && std::strcmp(argv[2], "-m") == 0) {
        const int id = CodecByName(argv[3]);
        if (id < 0) return Fail(std::string("unknown codec ") + argv[3]);
        Bytes in, out;
        std::string why;
        if (!toolfile::Read(argv[4], &in, &why)) return Fail(why);
        // The header and the codec's blocks both hold sizes in 32 bits.
        if (in.size() > 0xFFFFFFFFu) return Fail("input larger than 4 GB");
        const u32 status = Compress(u32(id), in, &out);
        if (status) return Fail(ErrorText(status));
        // The descriptor cannot be null here, since CodecByName returns only ids that have one.
        const u32 fourcc = GCmpGetType(u32(id))->ID, size = u32(in.size());
        const u8 header[kHeaderSize] = {u8(fourcc >> 24), u8(fourcc >> 16), u8(fourcc >> 8), u8(fourcc),
                                        u8(size >> 24),   u8(size >> 16),   u8(size >> 8),   u8(size)};
        // Fills the space that Compress left in front of the stream.
        std::memcpy(out.data(), header, kHeaderSize);
        if (!WriteFile(argv[5], out.data(), out.size())) return Fail(std::string("cannot write ") + argv[5]);
        return 0;
    }
    // Testing runs the same full decode as decompressing and differs only in printing the sizes
    // instead of writing a file.
    if ((verb == "d" && argc == 4) || (verb == "t" && argc == 3)) {
        Bytes file, out;
        std::string codec, error;
        if (!toolfile::Read(argv[2], &file, &error)) return Fail(error);
        if (!Decode(file, &out, &codec, &error)) return Fail(std::string(argv[2]) + ": " + error);
        if (verb == "t") {
            std::printf("%s: %s, %zu bytes compressed, %zu bytes uncompressed, OK\n", argv[2], codec.c_str(),
                        file.size() - kHeaderSize, out.size());
            return 0;
        }
        if (!WriteFile(argv[3], out.data(), out.size())) return Fail(std::string("cannot write ") + argv[3]);
        return 0;
    }
    return Usage();
}
