// The game's host interface.
#include "interface/AdaptTORVIK.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "GLib.h"
#include "Kyt/KytValue.h"
#include "db/dbuserfile.h"
#include "gamemanager/GameManager.h"
#include "gametime/gametime.h"
#include "input/Inputmgr.h"
#include "interface/ZoSonx.h"
#include "race/racemanager.h"
#include "sound/music.h"

// Answers the callbacks of the movie runtime. The constructor picks the pool sizes for the
// interface mode; after that the runtime asks for variables by name, hands back changed ones, and
// offers each movie name for replacement before use. Replies to variable queries are formatted
// into this one static buffer, so each answered query overwrites the text of the one before.
// Callbacks the game has no use for are empty or return a fixed result.
char AdaptTORVIK::m_aExternBuffer[AdaptTORVIK::kExternBufferSize];

namespace {

constexpr char kHud[] = "../../Screens/hud/hud";
constexpr char kLetterbox[] = "../../Screens/hud/letterbox";
// The channel value that stands for no controller; GetExternVariable then answers a single space
// instead of a number.
constexpr s32 kNoChannel = 10;

// Only the start has to match, so a name with extra characters after the prefix is accepted too.
bool BeginsWith(const char* sz, const char* szPrefix) {
    return std::strncmp(sz, szPrefix, std::strlen(szPrefix)) == 0;
}

// Writes szText into the 256-byte name buffer.
void SetName(char* szNewName, const char* szText) {
    // Longer text is cut to 255 characters and still terminated; passing it through "%s" keeps
    // percent signs literal.
    std::snprintf(szNewName, 256, "%s", szText);
}

} // namespace

AdaptTORVIK::AdaptTORVIK(FlashModeE eMode) : m_eMode(eMode) {
    m_bWidescreen = GlibGetWidescreenMode() == 1;
    switch (eMode) {
    case FLASH_MODE_FRONTEND:
        m_uMaxLibraries = 6;
        m_uMaxSwappables = 60;
        m_iActionPoolSize = 512;
        m_iMaxNewMovieClipsPerFrame = 2048;
        break;
    case FLASH_MODE_INGAME:
        m_uMaxLibraries = 5;
        m_uMaxSwappables = 25;
        m_iActionPoolSize = 128;
        m_iMaxNewMovieClipsPerFrame = 256;
        break;
    // Other modes get no libraries or swappables, but still a working set of action and clip
    // limits.
    default:
        m_uMaxLibraries = 0;
        m_uMaxSwappables = 0;
        m_iActionPoolSize = 256;
        m_iMaxNewMovieClipsPerFrame = 384;
        break;
    }
    m_iStackSize = 64;
    m_iDeferredVectorSize = 1088;
    m_iZombieVectorSize = 20;
    m_bPrintZombieDump = true;
    m_timeLastPlayedLeftRight = m_timeLastPlayedUpDown = TIMEGetTime();
    std::memset(m_aExternBuffer, 0, sizeof m_aExternBuffer);
}

void AdaptTORVIK::SendMessage(u32, const AdaptMessage&, AdaptMessage*) {}

KytValue* AdaptTORVIK::GetExternVariable(const char* szName) {
    const char* answer = nullptr;
    char number[16];
    // This name must match in full, while the ones below match by prefix.
    if (std::strcmp(szName, "iPauseInputControllerID") == 0) {
        const s32 channel = s32(InputMgrGetChannelFromPlayer(RaceManagerGetPausePlayer()));
        std::snprintf(number, sizeof number, "%d", int(channel));
        answer = channel == kNoChannel ? " " : number;
    } else if (BeginsWith(szName, "iPlatform")) {
        answer = "2";
    } else if (BeginsWith(szName, "sPlatform")) {
        answer = "CON";
    } else if (BeginsWith(szName, "iDemoType")) {
        answer = "0";
    } else if (BeginsWith(szName, "DebugBuild")) {
        answer = "0";
    } else if (BeginsWith(szName, "Autosave")) {
        answer = DbUserFileAutoSaveEnabled() ? "1" : "0";
    }
    // An unknown name gives null, which the caller can tell apart from a variable whose text is
    // blank.
    if (!answer) return nullptr;
    std::snprintf(m_aExternBuffer, sizeof m_aExternBuffer, "%s", answer);
    return KytValueFactory::CreateString(m_aExternBuffer);
}

void AdaptTORVIK::SetExternVariable(const char* szName, const char* szValue) {
    // The two music marks act only while ZoSonxIsEnabled() holds; other values are ignored.
    if (ZoSonxIsEnabled() && BeginsWith(szName, "Music")) {
        if (BeginsWith(szValue, ">|"))
            MusicFastForward();
        else if (BeginsWith(szValue, "|<"))
            MusicRewind();
    }
    // Takes the same "1" and "0" that GetExternVariable hands out; text that is not a number reads
    // as 0 and turns autosave off.
    if (BeginsWith(szName, "Autosave")) DbUserFileSetAutoSave(u8(std::atoi(szValue)));
}

void AdaptTORVIK::SendCommand(const char*, const char*) {}

KytValue* AdaptTORVIK::LoadVariables(const char*) {
    return nullptr;
}

void AdaptTORVIK::CustomRender(const KytCXForm&, const char*, const char*, const char*, f32, f32, f32, f32) {}

bool AdaptTORVIK::OnLoadAnimation(const char*, KytSharedPtr<KytFile>) {
    g_Flash_TriggerGarbageCollect = 1;
    return false;
}

bool AdaptTORVIK::OnOverrideAnimation(const char* szName, char* szNewName) {
    const s32 players = GameGetNumPlayersLocal();
    if (BeginsWith(szName, kHud)) {
        if (players == 1) {
            const s32 wide = GlibGetWidescreenMode();
            // A mode other than 0 or 1 keeps the requested movie. Mode 1 gives
            // "../../Screens/hud/hudwide", mode 0 "../../Screens/hud/hudfull".
            if (wide != 0 && wide != 1) return false;
            // Whatever followed the prefix is replaced.
            std::snprintf(szNewName, 256, "%s%s", kHud, wide == 1 ? "wide" : "full");
            return true;
        }
        // Each player's tag in the viewport they drive in: the upper and
        // lower halves for two, the quarters for three and four.
        static const char* const kSplit[3] = {"../../Screens/hud/h2p", "../../Screens/hud/h3p",
                                              "../../Screens/hud/h4p"};
        if (players >= 2 && players <= 4) {
            // The table starts at two players: three players read index 1, the h3p movie.
            SetName(szNewName, kSplit[players - 2]);
            return true;
        }
        return false;
    }
    // Two, three and four players share one letterbox movie; with one player the plain name is
    // used, dropping whatever followed the prefix.
    if (BeginsWith(szName, kLetterbox)) {
        if (players == 1) {
            SetName(szNewName, kLetterbox);
            return true;
        }
        if (players >= 2 && players <= 4) {
            SetName(szNewName, "../../Screens/hud/letterb2p");
            return true;
        }
    }
    return false;
}

// Reports success with a dummy non-null handle. Nothing lies behind the value 1, so it must not be
// dereferenced; the free and start callbacks ignore it.
bool AdaptTORVIK::OnLoadSound(s32, const char*, void** pHandle) {
    *pHandle = reinterpret_cast<void*>(1);
    return true;
}

bool AdaptTORVIK::OnFreeSound(void*) {
    return true;
}

bool AdaptTORVIK::OnStartSound(void*, const char*) {
    return true;
}

void AdaptTORVIK::OnLibraryTextureLoaded(u32, u16, TMTexture_t*, TMClut_t*) {}

void AdaptTORVIK::ActiveFrontEndGamma(bool) {}
