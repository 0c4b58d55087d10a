// The save-file layer's console half.
#include "memorycard/LLMemCard.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "os.h"

namespace {

// Turns numbered save messages into text for the screen and fills in the readable start of a
// save's header block. A message goes from its table row through device, action and size
// substitution into three buffers the caller owns. The only state kept between calls is the icon
// resource handle, which the open, close and query functions share. Everything else works on its
// arguments alone, so apart from the icon open and close the calls need no particular order.
void* _LLmc_pIconFile;

constexpr s32 kFileDevice = 44;
// Unit of the size texts only. The storage layer rounds with its own block constant, so a count
// shown here need not match the one used there.
constexpr u32 kSizeBlock = 131072;

// The older product title the header block starts with.
constexpr char kTitle[16] = "TORVIK RACING";

// The body's "%s" marks are filled strictly in order of appearance, so rewording a text must keep
// the order its id expects. The options string is handed on as it stands, with its '|' and '^'
// marks not interpreted here.
struct Message {
    s32 id;
    const char* body;
    const char* options;
};

// Here the first "%s" is the action and the second the device, the reverse of the size texts,
// which name the device first.
const char* const kRemoved = "Error during %s. The %s was removed during use.";

// Bodies use "%s" for the device, the last action (ids 6 and 35) and the
// size text (ids 22, 23, 94, 97). The device and its port have one name
// here ("system memory"), so a body names the device once where the console's
// says "device in port".
const Message kMessages[] = {
    {0, "Checking.\nDo not remove %s, reset or power off.", ""},
    {1, "Loading.\nDo not remove %s, reset or power off.", ""},
    {2, "Saving.\nDo not remove %s, reset or power off.", ""},
    {17, "Deleting.\nDo not remove %s, reset or power off.", ""},
    {20, "Formatting.\nDo not remove %s, reset or power off.", ""},
    {3, "Error accessing %s.", "|^OK"},
    {7, "Error accessing %s.", "|^OK"},
    {34, "Error accessing %s.", "|Continue without saving|^Retry"},
    {4, "Error loading from %s.", "|^OK"},
    {53, "Error loading from %s.", "|^OK"},
    {5, "Error saving to %s.", "|^OK"},
    {15, "Error deleting from %s.", "|^OK"},
    {16, "Error formatting %s.", "|^OK"},
    {89, "Error formatting %s.", "|^OK"},
    {6, kRemoved, "|^OK"},
    {35, "%s failed. The %s was removed during use.", "|Continue without saving|^Retry"},
    {10, "Are you sure you want to overwrite?", "|Yes|^No"},
    {11, "Save successful.", "|^OK"},
    {12, "Load successful.", "|^OK"},
    {13, "Delete successful.", "|^OK"},
    {14, "Format successful.", "|^OK"},
    {18, "Are you sure you want to delete?", "|Yes|^No"},
    {22,
     "There is not enough free space on the %s.\nAt least %s of free space is needed to save the game "
     "data.",
     "|^OK"},
    {97,
     "There is not enough free space on the %s.\nAt least %s of free space is needed to save the game "
     "data.",
     "|^OK"},
    {23,
     "No %s found. You need at least %s of free space on a %s to save.\nDo you want to start the game "
     "anyway?",
     "|Continue without saving|^Retry"},
    {28, "Wrong device has been detected in %s. Please insert a %s?", "|Continue without saving|^Retry"},
    {29, "An incompatible device has been detected in %s. Please insert a %s?",
     "|Continue without saving|^Retry"},
    {31, "The %s is unformatted.\nYou must format it before saving.  Do you want to start the game anyway?",
     "|Yes|^No"},
    {33, "The %s is unformatted.\nDo you want to format?", "|Yes|^No"},
    {42,
     "Formatting the Memory Card will erase all previously saved data.\nDo you wish to proceed with "
     "formatting?",
     "|OK|^Cancel"},
    {43, "The %s is unformatted.", "|^OK"},
    {61, "Any unsaved data will be lost.\nAre you sure you want to quit?", "|Yes|^No"},
    {66, "The previous %s has been removed.", "|^OK"},
    {94, "No %s found. You need at least %s of free space on a %s to autosave.", "|^OK"},
    {8, "", "|^OK"}, // its text goes to the title, which is then emptied
    {9, "INVALID - REMOVE LOADCORRUPTED MESSAGE", "|^OK"},
    {36, "INVALID - REMOVE TOOMANYFILES MESSAGE", "|^OK"},
    {37, "INVALID - REMOVE CHECKINGPORT MESSAGE", ""},
    {41, "INVALID - REMOVE UNSAVEDCARS", "|Yes|^No"},
    {46, "INVALID - REMOVE REFRESHERRORNOCARD MESSAGE", "|Continue|^Retry"},
    {47, "INVALID - REMOVE REFRESHDAMAGED MESSAGE", "|Continue|^Retry"},
    {49, "INVALID - REMOVE REFRESHERROR MESSAGE", "|Continue|^Retry"},
    {50, "INVALID - REMOVE REFRESHCORRUPTED MESSAGE", "|Yes|^No"},
    {51, "INVALID - REMOVE REFRESHCORRUPTED_NOFORMAT MESSAGE", "|Continue|^Retry"},
    {52, "INVALID - REMOVE WRONGTYPE MESSAGE", "|^OK"},
    {60, "INVALID - REMOVE MEMOVERWRITE MESSAGE", "|Yes|^No"},
    {63, "INVALID - REMOVE AUTOSAVETOOMANYFILES MESSAGE", "|^Select new location|Continue without saving"},
};

// The text is passed as an argument and not as the format, so a '%' in it is harmless. Long text
// is cut to fit and still terminated, and a null or zero-length buffer is skipped, which lets a
// caller leave out a part.
void Copy(char* out, u32 len, const char* text) {
    if (out && len) std::snprintf(out, len, "%s", text);
}

} // namespace

void LLmcOpenIconResource(void) {
    // A repeated open keeps the handle already held instead of replacing it and losing the first.
    if (_LLmc_pIconFile) return;
    _LLmc_pIconFile = ResOpenDevice("icons.dat", kFileDevice);
    // Kept open for the save messages, which the game never raises.
    if (!_LLmc_pIconFile) std::fprintf(stderr, "icons.dat: cannot be opened; nothing in the game reads it\n");
}

void LLmcCloseIconResource(void) {
    if (!_LLmc_pIconFile) return;
    // Unloading needs the handle, so it comes before the close. Clearing the pointer afterwards
    // lets a later open start afresh.
    ResUnLoadAll(_LLmc_pIconFile);
    ResClose(_LLmc_pIconFile);
    _LLmc_pIconFile = nullptr;
}

bool LLmcIconResourceOpen(void) {
    return _LLmc_pIconFile != nullptr;
}

// The block must hold at least 64 bytes. All of them are cleared first, so bytes 24 to 31, which
// nothing below writes, are zero.
void LLmcReservedWrite(u8* block, u32 slot, const char* name) {
    std::memset(block, 0, 64);
    std::memcpy(block, kTitle, sizeof kTitle);
    // The save's time, where the directory listing reads it.
    const u64 now = static_cast<u64>(OSGetTime());
    // Most significant byte first: i = 0 shifts by 56 and i = 7 by 0. ReadModifyTime in the
    // storage layer rebuilds the value in the same order, so the two must change together.
    for (int i = 0; i < 8; ++i)
        block[16 + i] = static_cast<u8>(now >> (56 - 8 * i));
    // Slot 0 with the name "A" gives "1-A". The text has 32 bytes including its terminator, and a
    // longer name is cut.
    std::snprintf(reinterpret_cast<char*>(block + 32), 32, "%u-%s", slot + 1, name ? name : "");
    // No icon image: the texture set it would come from is not part of this system.
}

s32 LLmcGetFileSize(void) {
    return 0;
}

void LLmcCreateSys(void) {}

s32 LLmcWriteSys(s32 fd, const char*) {
    // The local record may go out of scope on return because the storage layer does not keep the
    // pointer. The call still occupies the operation slot until it is polled.
    MemCSysInfo_t info = {64, 0};
    return MemCAsyncSetSysInfo(fd, &info);
}

void LLmcStringFormatSize(s32 bytes, char* out, u32 len, const char* suffix) {
    // A negative size yields a single space, not a count.
    if (bytes < 0) {
        Copy(out, len, " ");
        return;
    }
    // Rounds up: 0 bytes give 0 blocks, 1 byte gives 1 and 131073 bytes give 2. Only exactly 1
    // takes the singular word.
    const u32 blocks = static_cast<u32>((static_cast<u64>(bytes) + kSizeBlock - 1) / kSizeBlock);
    const char* word = blocks == 1 ? "block" : "blocks";
    if (suffix)
        std::snprintf(out, len, "%u %s %s", blocks, word, suffix);
    else
        std::snprintf(out, len, "%u %s", blocks, word);
}

void LLMCGenericStringFormatMessage(s32 id, MemCPortE port, const char* lastAction, const char* size,
                                    char* title, u32 titleLen, char* body, u32 bodyLen, char* options,
                                    u32 optionsLen) {
    // All three texts are emptied first, so an unknown id leaves them empty and not with the
    // previous message.
    Copy(title, titleLen, "");
    Copy(body, bodyLen, "");
    Copy(options, optionsLen, "");
    const Message* m = nullptr;
    // The ids in the table are unique, so running on after a match does not change the result.
    for (const Message& candidate : kMessages)
        if (candidate.id == id) m = &candidate;
    if (!m) return;
    char device[32];
    MemCFormatPort(port, device, sizeof device);
    // The texts each "%s" stands for, in order.
    const char* args[3] = {device, device, device};
    // For id 35 the marks become the action and then the device, so only the first argument is
    // replaced.
    if (id == 6 || id == 35) {
        args[0] = lastAction ? lastAction : "";
    } else if (id == 22 || id == 97 || id == 23 || id == 94) {
        // Id 23 reads device, size, device, so the size takes the middle place. Ids 22 and 97 use
        // just the first two.
        args[1] = size ? size : " ";
    }
    // Substitute by hand: the body is a table text, never a format.
    std::string out;
    u32 arg = 0;
    for (const char* p = m->body; *p; ++p) {
        // At most three marks are replaced; a fourth would be copied literally. The extra step of
        // p skips the 's'.
        if (p[0] == '%' && p[1] == 's' && arg < 3) {
            out += args[arg++];
            ++p;
        } else {
            out += *p;
        }
    }
    Copy(body, bodyLen, out.c_str());
    Copy(options, optionsLen, m->options);
}
