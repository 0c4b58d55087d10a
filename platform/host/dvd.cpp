// The disc on the host: a folder, read by one drive thread.
#include "dvd.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Serves file reads and disc checks from a queue, in order of priority, on a thread of its own.
// Callers resolve a name to an open descriptor, queue reads under the drive's mutex and get each
// result through a callback made on the drive thread. Transfers and callbacks run with the mutex
// released, so a callback may queue more work. The DVDHost calls steer the same shared state: they
// can hold reads, gate them by field, inject failures, wait for quiet and read back a log. One
// condition variable wakes both the drive thread and those waiting for it to become idle.
struct HostFile {
    int fd;
};

// A queued copy of the request. The file info and the destination are kept as pointers, so both
// must stay valid until the callback has been made.
struct Read {
    DVDFileInfo* fileInfo;
    void* addr;
    s32 length;
    s32 offset;
    DVDCallback callback;
    s32 prio;
    u64 seq;
};

struct Check {
    DVDCommandBlock* block;
    DVDCBCallback callback;
};

// In these states queued reads stay where they are until the status is changed, while disc checks
// are still answered, with 0.
bool IsErrorState(s32 status) {
    return status == DVD_STATE_FATAL_ERROR || status == DVD_STATE_NO_DISC || status == DVD_STATE_COVER_OPEN ||
           status == DVD_STATE_WRONG_DISC || status == DVD_STATE_RETRY || status == DVD_STATE_WAIT_INPUT;
}

class Drive {
  public:
    Drive() {
        // The thread may start at once: the members' initial values are all in place before the
        // constructor's body runs.
        std::thread([this] { Run(); }).detach();
    }

    std::mutex m;
    std::condition_variable cv;
    std::string root;
    std::vector<Read> queue; // sorted by (prio, seq)
    std::deque<Check> checks;
    u64 seq = 0;
    s32 status = DVD_STATE_IDLE;
    bool busy = false;
    bool inCallback = false; // a finished read's callback runs (it may queue the next)
    s32 checkResult = 1;
    bool failNext = false;
    s32 failStatus = DVD_STATE_IDLE;
    bool hold = false;
    // Reads that may still start while hold is set; each one started uses up one.
    u32 allowance = 0;
    bool gated = false; // reads start only while the gate is open
    // A count and not a flag, so overlapping openings keep the gate open until the last one
    // closes.
    u32 open = 0;
    // The newest reads started, a ring of fixed size: the log's memory does
    // not grow however long the game runs.
    DVDHostReadRecord log[DVD_HOST_READ_LOG_MAX] = {};
    u32 logNext = 0;
    u32 logCount = 0;

    void ClearLog() { logNext = logCount = 0; }

  private:
    bool CanRead() const {
        return !queue.empty() && !IsErrorState(status) && (!hold || allowance > 0) && (!gated || open > 0);
    }
    // A disc check passes the gate as a read does, so the field it answers
    // in never depends on the drive thread's pace.
    bool CanCheck() const { return !checks.empty() && (!gated || open > 0); }

    void Run() {
        std::unique_lock<std::mutex> lock(m);
        for (;;) {
            cv.wait(lock, [this] { return Runnable(); });
            // Checks go ahead of queued reads, and are answered even while reads are held. The
            // result is settled under the lock, before the callback runs without it.
            if (CanCheck()) {
                Check c = checks.front();
                checks.pop_front();
                s32 result = IsErrorState(status) ? 0 : checkResult;
                inCallback = true;
                lock.unlock();
                if (c.callback) c.callback(result, c.block);
                lock.lock();
                inCallback = false;
                cv.notify_all();
                continue;
            }
            Read r = queue.front();
            queue.erase(queue.begin());
            if (hold) allowance--;
            busy = true;
            // Logged at the start, so reads that later fail are in the log too. The file's length
            // is copied now, as the file info may be gone once the callback has run.
            log[logNext] = {r.fileInfo->length, r.offset, r.length, r.prio};
            logNext = (logNext + 1) % DVD_HOST_READ_LOG_MAX;
            if (logCount < DVD_HOST_READ_LOG_MAX) logCount++;
            lock.unlock();
            s32 result = Transfer(r);
            lock.lock();
            busy = false;
            // The transfer has already taken place, so the buffer may be filled although the
            // callback gets -1. If the new status is an error, the reads still queued wait behind
            // it.
            if (failNext) {
                failNext = false;
                result = -1;
                status = failStatus;
            }
            // busy is dropped and inCallback raised without releasing the lock in between, so
            // DVDHostWaitIdle cannot see the drive as idle between a transfer and its callback.
            inCallback = true;
            lock.unlock();
            if (r.callback) r.callback(result, r.fileInfo);
            lock.lock();
            inCallback = false;
            cv.notify_all();
        }
    }

  public:
    // The drive thread has work it may start now.
    bool Runnable() const { return CanCheck() || CanRead(); }
    // Nothing the drive will start, transfer or call back is left.
    bool Idle() const { return !busy && !inCallback && !Runnable(); }
    // Wakes the drive thread only when it has work: a wake with nothing to do
    // costs two context switches, on every field of a headless run.
    void WakeIfRunnable() {
        if (Runnable()) cv.notify_all();
    }

    // The drive reads whole 32-byte units: bytes past the end of the file up
    // to the next multiple of 32 read as zero; anything further is refused.
    static s32 Transfer(const Read& r) {
        auto* hf = static_cast<HostFile*>(r.fileInfo->host);
        if (!hf || !r.addr || r.length <= 0 || r.offset < 0 || (r.length & 31) != 0 || (r.offset & 3) != 0)
            return -1;
        u64 end = u64(r.offset) + u64(r.length);
        // A file of 100 bytes pads to 128. A read of 64 bytes at offset 64 ends at 128 and is
        // allowed: 36 bytes come from the file and 28 are zeroed. One of 32 bytes at offset 128
        // ends at 160 and is refused.
        u64 padded = (u64(r.fileInfo->length) + 31) & ~u64(31);
        if (end > padded) return -1;
        char* dst = static_cast<char*>(r.addr);
        s64 done = 0;
        while (done < r.length) {
            // pread may return less than asked, hence the loop. It takes its own offset, so reads
            // do not depend on a shared file position.
            ssize_t n = pread(hf->fd, dst + done, size_t(r.length - done), off_t(r.offset + done));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return -1;
            if (n == 0) break;
            done += n;
        }
        if (u64(r.offset) + u64(done) < std::min<u64>(end, r.fileInfo->length)) return -1; // file shrank
        std::memset(dst + done, 0, size_t(r.length - done));
        return r.length;
    }
};

Drive& TheDrive() {
    // Never destroyed: the drive thread may still be waiting when the program ends.
    static Drive* drive = new Drive;
    return *drive;
}

// Finds one path component case-insensitively inside dir: the exact name
// when present, else the first match in byte order.
bool FindEntry(const std::string& dir, const std::string& want, std::string* found) {
    DIR* d = opendir(dir.c_str());
    if (!d) return false;
    bool any = false;
    while (dirent* e = readdir(d)) {
        const char* n = e->d_name;
        if (std::strcmp(n, ".") == 0 || std::strcmp(n, "..") == 0) continue;
        if (strcasecmp(n, want.c_str()) != 0) continue;
        if (std::strcmp(n, want.c_str()) == 0) {
            *found = n;
            any = true;
            break;
        }
        // readdir gives no fixed order, so the smallest name is kept to make the choice
        // repeatable: for "data.bin", "DATA.bin" wins over "Data.bin".
        if (!any || std::strcmp(n, found->c_str()) < 0) *found = n;
        any = true;
    }
    closedir(d);
    return any;
}

// Resolves a disc path to a host path under the root; refuses absolute
// paths, empty, "." and ".." components, and anything that resolves outside.
bool Resolve(const std::string& root, const char* name, std::string* out) {
    if (root.empty() || !name || name[0] == '\0' || name[0] == '/') return false;
    std::string path = root;
    const char* p = name;
    for (;;) {
        const char* slash = std::strchr(p, '/');
        std::string part = slash ? std::string(p, slash) : std::string(p);
        // An empty part also covers doubled and trailing slashes, so "a//b" and "a/" are refused.
        if (part.empty() || part == "." || part == "..") return false;
        std::string entry;
        if (!FindEntry(path, part, &entry)) return false;
        path += "/" + entry;
        if (!slash) break;
        p = slash + 1;
    }
    char real[PATH_MAX];
    // Links are followed first, so the test below judges where the file really is. The character
    // after the root must be a slash: with root "/disc", "/disc2/a" shares the prefix but is
    // refused. This relies on DVDHostSetRoot storing a resolved path.
    if (!realpath(path.c_str(), real)) return false;
    std::string r(real);
    if (r.size() <= root.size() || r.compare(0, root.size(), root) != 0 || r[root.size()] != '/')
        return false;
    *out = r;
    return true;
}

} // namespace

void DVDInit(void) {
    TheDrive();
}

bool DVDOpen(const char* fileName, DVDFileInfo* fileInfo) {
    if (!fileInfo) return false;
    // Cleared before anything can fail, so after a failed open DVDClose returns false and a read
    // on this info ends with -1.
    fileInfo->length = 0;
    fileInfo->host = nullptr;
    Drive& d = TheDrive();
    std::string root;
    {
        // The root is copied so that the directory searches run without holding up the drive.
        std::lock_guard<std::mutex> lock(d.m);
        root = d.root;
    }
    std::string path;
    if (!Resolve(root, fileName, &path)) return false;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    // Offsets and lengths of reads are signed 32-bit, so larger files are refused, as is anything
    // but a regular file.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > INT32_MAX) {
        close(fd);
        return false;
    }
    // Owned by the file info from here on; DVDClose closes the descriptor and frees it.
    fileInfo->host = new HostFile{fd};
    fileInfo->length = u32(st.st_size);
    return true;
}

bool DVDClose(DVDFileInfo* fileInfo) {
    if (!fileInfo || !fileInfo->host) return false;
    auto* hf = static_cast<HostFile*>(fileInfo->host);
    close(hf->fd);
    delete hf;
    fileInfo->host = nullptr;
    return true;
}

bool DVDReadAsyncPrio(DVDFileInfo* fileInfo, void* addr, s32 length, s32 offset, DVDCallback callback,
                      s32 prio) {
    if (!fileInfo) return false;
    Drive& d = TheDrive();
    std::lock_guard<std::mutex> lock(d.m);
    fileInfo->callback = callback;
    Read r{fileInfo, addr, length, offset, callback, prio, d.seq++};
    // A lower prio goes first, and equal ones keep their order of arrival through seq. With (2,0)
    // and (2,3) queued, a new (1,4) goes to the front and a new (2,4) to the back. Bad arguments
    // are not reported here: Transfer finds them, and the callback gets -1.
    auto at = std::upper_bound(d.queue.begin(), d.queue.end(), r, [](const Read& a, const Read& b) {
        return a.prio != b.prio ? a.prio < b.prio : a.seq < b.seq;
    });
    d.queue.insert(at, r);
    d.WakeIfRunnable();
    return true;
}

s32 DVDGetDriveStatus(void) {
    Drive& d = TheDrive();
    std::lock_guard<std::mutex> lock(d.m);
    if (IsErrorState(d.status)) return d.status;
    // busy ends before the callback starts, so a read's own callback sees an idle drive if nothing
    // else is queued.
    return d.busy || !d.queue.empty() ? DVD_STATE_BUSY : DVD_STATE_IDLE;
}

bool DVDCheckDiskAsync(DVDCommandBlock* block, DVDCBCallback callback) {
    Drive& d = TheDrive();
    std::lock_guard<std::mutex> lock(d.m);
    if (block) block->callback = callback;
    d.checks.push_back({block, callback});
    d.WakeIfRunnable();
    return true;
}

bool DVDHostSetRoot(const char* dir) {
    Drive& d = TheDrive();
    std::string root;
    // A null dir clears the root, after which every open fails. A dir that cannot be used leaves
    // the old root in place.
    if (dir) {
        char real[PATH_MAX];
        struct stat st;
        if (!realpath(dir, real) || stat(real, &st) != 0 || !S_ISDIR(st.st_mode)) return false;
        root = real;
        if (root == "/") root.clear(); // keeps the "root + '/'" prefix test exact
        if (root.empty()) return false;
    }
    std::lock_guard<std::mutex> lock(d.m);
    d.root = root;
    return true;
}

const char* DVDHostGetRoot(void) {
    Drive& d = TheDrive();
    std::lock_guard<std::mutex> lock(d.m);
    return d.root.c_str();
}

void DVDHostSetDriveStatus(s32 status) {
    Drive& d = TheDrive();
    std::lock_guard<std::mutex> lock(d.m);
    d.status = status;
    // Wakes both sides: leaving an error may release queued reads, and entering one may make the
    // drive idle for DVDHostWaitIdle.
    d.cv.notify_all();
}

void DVDHostSetDiscCheckResult(s32 result) {
    Drive& d = TheDrive();
    std::lock_guard<std::mutex> lock(d.m);
    d.checkResult = result;
}

void DVDHostFailNextRead(s32 status) {
    Drive& d = TheDrive();
    std::lock_guard<std::mutex> lock(d.m);
    // Strikes the next read to finish, which may be one already in transfer.
    d.failNext = true;
    d.failStatus = status;
}

void DVDHostHoldReads(bool hold) {
    Drive& d = TheDrive();
    std::lock_guard<std::mutex> lock(d.m);
    d.hold = hold;
    // Any allowance left over is dropped on both hold and release. After a hold,
    // DVDHostAllowReads(2) with five reads queued starts two and leaves three.
    d.allowance = 0;
    d.cv.notify_all();
}

void DVDHostAllowReads(u32 count) {
    Drive& d = TheDrive();
    std::lock_guard<std::mutex> lock(d.m);
    d.allowance += count;
    d.cv.notify_all();
}

void DVDHostSetGated(bool gated) {
    Drive& d = TheDrive();
    std::lock_guard<std::mutex> lock(d.m);
    d.gated = gated;
    d.cv.notify_all();
}

void DVDHostOpenGate(void) {
    Drive& d = TheDrive();
    std::lock_guard<std::mutex> lock(d.m);
    d.open++;
    d.WakeIfRunnable();
}

void DVDHostCloseGate(void) {
    Drive& d = TheDrive();
    std::lock_guard<std::mutex> lock(d.m);
    // Closing stops new starts only; a read or check already under way runs to its end.
    if (d.open > 0) d.open--;
}

void DVDHostWaitIdle(void) {
    Drive& d = TheDrive();
    std::unique_lock<std::mutex> lock(d.m);
    // Must not be called from a drive callback: inCallback stays set until that callback returns,
    // so the wait would never end.
    d.cv.wait(lock, [&d] { return d.Idle(); });
}

bool DVDHostStalled(void) {
    Drive& d = TheDrive();
    std::lock_guard<std::mutex> lock(d.m);
    return IsErrorState(d.status) || (d.hold && d.allowance == 0 && !d.queue.empty());
}

u32 DVDHostQueuedReads(void) {
    Drive& d = TheDrive();
    std::lock_guard<std::mutex> lock(d.m);
    return u32(d.queue.size());
}

u32 DVDHostGetReadLog(DVDHostReadRecord* out, u32 max) {
    Drive& d = TheDrive();
    std::lock_guard<std::mutex> lock(d.m);
    // The oldest record: once the ring is full this is logNext itself, and before that it is slot
    // 0. The return value is the full count even when max lets fewer be copied, and those copied
    // are the oldest.
    const u32 first = (d.logNext + DVD_HOST_READ_LOG_MAX - d.logCount) % DVD_HOST_READ_LOG_MAX;
    for (u32 i = 0; i < max && i < d.logCount; i++)
        out[i] = d.log[(first + i) % DVD_HOST_READ_LOG_MAX];
    return d.logCount;
}

void DVDHostClearReadLog(void) {
    Drive& d = TheDrive();
    std::lock_guard<std::mutex> lock(d.m);
    d.ClearLog();
}

void DVDHostReset(void) {
    Drive& d = TheDrive();
    std::lock_guard<std::mutex> lock(d.m);
    // The root, the queue, the pending checks and the gate are left alone, so reads that were held
    // may start at once.
    d.status = DVD_STATE_IDLE;
    d.checkResult = 1;
    d.failNext = false;
    d.hold = false;
    d.allowance = 0;
    d.ClearLog();
    d.cv.notify_all();
}
