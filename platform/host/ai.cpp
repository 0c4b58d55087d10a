// Audio output: the frame sink (capture and WAV file) and, in real-time mode,
// the audio thread that asks for a frame every 3 ms.
#include "ai.h"
#include "hostlog.h"
#include "os.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

u64 _OSHostGetFieldCount(void); // vi.cpp

namespace {
// Atomic because it can be replaced while the audio thread or the card is loading it. Null means
// no one supplies frames.
std::atomic<AIDCallback> s_DMACallback{nullptr};
std::atomic<bool> s_DMAStarted{false};

// Guards the capture, the WAV file and its counters, and the card frame. It is not recursive, so
// the DMA callback must be called without it: AIHostSubmitFrame takes it.
std::mutex s_SinkLock;
bool s_Capturing = false;
std::vector<s16> s_Capture;
std::FILE* s_Wav = nullptr;
// Stereo frames written after the header, padding included. It stays readable after the file
// closes and restarts at the next open.
u64 s_WavFrames = 0;
// Outlives the file, so AIHostWavClose can still tell why the output stopped earlier.
std::string s_WavError;
bool s_WavFromPowerOn = false;

// Guards the starting and stopping of the audio thread, and is held while joining it.
std::mutex s_ThreadLock;
std::thread s_AudioThread;
std::atomic<bool> s_RealTime{false};
std::atomic<bool> s_ThreadRuns{false};
std::atomic<bool> s_Card{false};
std::atomic<bool> s_OutputKept{true};

// The card's side: the frame being played out and how much of it is used.
// The frame is written by AIHostSubmitFrame under the sink lock; the count
// is the card callback's own.
s16 s_CardFrame[2 * AI_FRAME_SAMPLES];
// Starts at a full frame, meaning used up, so the first fill asks for a new one.
u32 s_CardUsed = AI_FRAME_SAMPLES;
bool s_CardFrameHeard = false;

void PutLE32(u8* p, u32 v) {
    // Written byte by byte, so the result is little-endian on any host: 0x01020304 becomes 04 03
    // 02 01.
    p[0] = u8(v);
    p[1] = u8(v >> 8);
    p[2] = u8(v >> 16);
    p[3] = u8(v >> 24);
}

void WavHeader(u8* h, u64 frames) {
    u64 data = frames * 4;
    // The size field has 32 bits, so a longer recording is clamped. The limit leaves room for the
    // 36 added below: 0xFFFFFFD0 + 36 is 0xFFFFFFF4, which does not wrap.
    u32 data32 = data > 0xFFFFFFD0ull ? 0xFFFFFFD0u : u32(data);
    std::memcpy(h, "RIFF", 4);
    PutLE32(h + 4, 36 + data32);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    PutLE32(h + 16, 16);
    h[20] = 1, h[21] = 0; // PCM
    h[22] = 2, h[23] = 0; // stereo
    PutLE32(h + 24, AI_SAMPLE_RATE);
    PutLE32(h + 28, AI_SAMPLE_RATE * 4);
    h[32] = 4, h[33] = 0;
    h[34] = 16, h[35] = 0;
    std::memcpy(h + 36, "data", 4);
    PutLE32(h + 40, data32);
}

// Drops the file after a failure, keeping why.
void WavFail(const char* what) {
    // Needs an open s_Wav and the sink lock. Callers zero errno before writing, so a short write
    // that sets no error is reported as EIO. The text is built first because printing and closing
    // may change errno.
    s_WavError = std::string(what) + ": " + std::strerror(errno ? errno : EIO);
    std::fprintf(stderr, "audio output stopped: %s\n", s_WavError.c_str());
    std::fclose(s_Wav);
    s_Wav = nullptr;
}

// Silence up to the frames field n ends at (32000/60 a field); s_SinkLock held.
void WavPadToFieldLocked(u64 field) {
    static const u8 kSilence[4 * AI_FRAME_SAMPLES] = {};
    // Multiplying before dividing keeps the rounding from adding up: at 32000 Hz, fields 1, 2 and
    // 3 end at frames 533, 1066 and 1600. A file already past that point gets nothing.
    const u64 want = field * AI_SAMPLE_RATE / 60;
    while (s_Wav && s_WavFrames < want) {
        const u64 n = std::min<u64>(want - s_WavFrames, AI_FRAME_SAMPLES);
        errno = 0;
        if (std::fwrite(kSilence, 4, size_t(n), s_Wav) != size_t(n)) {
            WavFail("write");
            return;
        }
        s_WavFrames += n;
    }
}

void AudioThread() {
    using Clock = std::chrono::steady_clock;
    constexpr auto kFrame = std::chrono::microseconds(3000);
    Clock::time_point next = Clock::now() + kFrame;
    while (s_ThreadRuns.load()) {
        std::this_thread::sleep_until(next);
        // Deadlines advance by a fixed step rather than from the wake-up time, so oversleeping
        // does not slow the average rate. A short delay is made up by calls in quick succession.
        next += kFrame;
        // Past 8 frames the backlog is dropped. A wake-up due at 3 ms that comes at 33 ms has next
        // at 6, and 33 exceeds 6 + 24, so next becomes 36.
        if (Clock::now() > next + 8 * kFrame) next = Clock::now() + kFrame; // stalled: pick up from now
        if (AIDCallback cb = s_DMACallback.load()) cb();
    }
}
} // namespace

void AIInit(void*) {}

AIDCallback AIRegisterDMACallback(AIDCallback cb) {
    // Returns the callback that was registered before, null the first time.
    return s_DMACallback.exchange(cb);
}

void AIStartDMA(void) {
    // Gates what AIHostSubmitFrame accepts, not the callback, which the audio thread and the card
    // call either way.
    s_DMAStarted = true;
}
void AIStopDMA(void) {
    s_DMAStarted = false;
}
bool AIIsDMAStarted(void) {
    return s_DMAStarted.load();
}

void AIReset(void) {
    PlatformHostLogCall("AIReset");
    s_DMAStarted = false;
}

void AIHostSubmitFrame(const s16* stereo) {
    // With DMA stopped the frame is dropped before it reaches the card, the capture or the file.
    if (!s_DMAStarted.load()) return;
    std::lock_guard<std::mutex> lock(s_SinkLock);
    if (s_Card.load()) {
        std::memcpy(s_CardFrame, stereo, sizeof s_CardFrame);
        s_CardFrameHeard = true;
    }
    if (s_Capturing) s_Capture.insert(s_Capture.end(), stereo, stereo + 2 * AI_FRAME_SAMPLES);
    if (s_Wav) {
        // WAV samples are little-endian, so each is split by hand: -2 is 0xFFFE and is stored as
        // FE FF.
        u8 bytes[4 * AI_FRAME_SAMPLES];
        for (u32 i = 0; i < 2 * AI_FRAME_SAMPLES; i++) {
            bytes[2 * i] = u8(u16(stereo[i]));
            bytes[2 * i + 1] = u8(u16(stereo[i]) >> 8);
        }
        errno = 0;
        if (std::fwrite(bytes, 1, sizeof bytes, s_Wav) != sizeof bytes)
            WavFail("write");
        else
            s_WavFrames += AI_FRAME_SAMPLES;
    }
}

namespace {
// The 3 ms thread runs in real time without a card; s_ThreadLock held.
void UpdateThreadLocked() {
    bool want = s_RealTime.load() && !s_Card.load();
    if (want == s_ThreadRuns.load()) return;
    // Set before the thread starts, since its loop ends as soon as it reads false, and cleared
    // before the join, which would otherwise wait forever. The join also means this must not be
    // reached from a callback on the audio thread, which would be waiting for itself.
    s_ThreadRuns = want;
    if (want) {
        s_AudioThread = std::thread(AudioThread);
    } else if (s_AudioThread.joinable()) {
        s_AudioThread.join();
    }
}
} // namespace

void AIHostSetRealTime(bool realTime) {
    std::lock_guard<std::mutex> lock(s_ThreadLock);
    s_RealTime = realTime;
    UpdateThreadLocked();
}

void AIHostSetOutputKept(bool kept) {
    s_OutputKept = kept;
}

bool AIHostIsOutputKept(void) {
    return s_OutputKept.load(std::memory_order_relaxed);
}

void AIHostSetCard(bool card) {
    std::lock_guard<std::mutex> lock(s_ThreadLock);
    // A card starts on a fresh frame: nothing left from an earlier one.
    if (card && !s_Card.load()) s_CardUsed = AI_FRAME_SAMPLES;
    // The flag changes before the update, which then stops the 3 ms thread for a card, or restarts
    // it when the card goes and real time is on.
    s_Card = card;
    UpdateThreadLocked();
}

bool AIHostIsCard(void) {
    return s_Card.load();
}

// Serves requests of any length across frame boundaries. If AI_FRAME_SAMPLES is 96, a request for
// 256 copies 96, 96 and 64, leaving 32 for the next call.
void AIHostCardFill(s16* stereo, u32 samples) {
    while (samples > 0) {
        if (s_CardUsed == AI_FRAME_SAMPLES) {
            {
                std::lock_guard<std::mutex> lock(s_SinkLock);
                // Cleared before the callback so that only a frame submitted during it counts. The
                // lock is released first because submitting takes it again.
                s_CardFrameHeard = false;
            }
            if (AIDCallback cb = s_DMACallback.load()) cb();
            std::lock_guard<std::mutex> lock(s_SinkLock);
            // No frame came, for instance with no callback or with DMA stopped, so silence
            // replaces the old frame instead of repeating it.
            if (!s_CardFrameHeard) std::memset(s_CardFrame, 0, sizeof s_CardFrame);
            s_CardUsed = 0;
        }
        u32 n = AI_FRAME_SAMPLES - s_CardUsed;
        if (n > samples) n = samples;
        {
            std::lock_guard<std::mutex> lock(s_SinkLock);
            std::memcpy(stereo, s_CardFrame + 2 * s_CardUsed, 4 * n);
        }
        stereo += 2 * n;
        s_CardUsed += n;
        samples -= n;
    }
}

bool AIHostIsRealTime(void) {
    return s_RealTime.load();
}

void AIHostCaptureBegin(void) {
    std::lock_guard<std::mutex> lock(s_SinkLock);
    s_Capturing = true;
    s_Capture.clear();
}

std::vector<s16> AIHostCaptureEnd(void) {
    std::lock_guard<std::mutex> lock(s_SinkLock);
    s_Capturing = false;
    std::vector<s16> out;
    // Swapping hands the samples over without copying and leaves s_Capture empty.
    out.swap(s_Capture);
    return out;
}

bool AIHostWavOpen(const char* path, std::string* why, bool fromPowerOn) {
    std::lock_guard<std::mutex> lock(s_SinkLock);
    if (s_Wav) {
        std::fclose(s_Wav);
        s_Wav = nullptr;
    }
    s_WavError.clear();
    s_WavFrames = 0;
    errno = 0;
    s_Wav = std::fopen(path, "wb");
    if (!s_Wav) {
        if (why) *why = std::string("cannot open ") + path + ": " + std::strerror(errno);
        return false;
    }
    // Unbuffered: a failed write shows at once and stops the file.
    std::setvbuf(s_Wav, nullptr, _IONBF, 0);
    u8 header[44];
    // A placeholder with zero length; AIHostWavClose writes the real sizes over it.
    WavHeader(header, 0);
    if (std::fwrite(header, 1, sizeof header, s_Wav) != sizeof header) {
        WavFail("write");
        if (why) *why = s_WavError;
        return false;
    }
    s_WavFromPowerOn = fromPowerOn;
    // Fills in the time before the file was opened: at field 60 that is 32000 frames of silence.
    // The padding can itself fail and drop the file, hence the check that follows.
    if (fromPowerOn) WavPadToFieldLocked(_OSHostGetFieldCount());
    if (!s_Wav) {
        if (why) *why = s_WavError;
        return false;
    }
    return true;
}

void AIHostWavField(u64 field) {
    std::lock_guard<std::mutex> lock(s_SinkLock);
    // While the mixer plays, its frames are the field's sound.
    if (!s_WavFromPowerOn || (s_DMAStarted.load() && s_DMACallback.load())) return;
    WavPadToFieldLocked(field);
}

bool AIHostWavClose(std::string* why) {
    std::lock_guard<std::mutex> lock(s_SinkLock);
    if (!s_Wav) {
        if (why) *why = s_WavError.empty() ? "no audio output file open" : s_WavError;
        return false;
    }
    // Brings the file up to the current field before its length goes into the header.
    if (s_WavFromPowerOn) WavPadToFieldLocked(_OSHostGetFieldCount());
    if (!s_Wav) {
        if (why) *why = s_WavError;
        return false;
    }
    u8 header[44];
    WavHeader(header, s_WavFrames);
    errno = 0;
    bool ok =
        std::fseek(s_Wav, 0, SEEK_SET) == 0 && std::fwrite(header, 1, sizeof header, s_Wav) == sizeof header;
    if (!ok) s_WavError = std::string("write: ") + std::strerror(errno ? errno : EIO);
    // The file is closed even when the header could not be written, and the earlier error is then
    // the one kept.
    if (std::fclose(s_Wav) != 0 && ok) {
        ok = false;
        s_WavError = std::string("close: ") + std::strerror(errno ? errno : EIO);
    }
    s_Wav = nullptr;
    s_WavFromPowerOn = false;
    if (!ok && why) *why = s_WavError;
    return ok;
}

u64 AIHostWavFrames(void) {
    std::lock_guard<std::mutex> lock(s_SinkLock);
    return s_WavFrames;
}
