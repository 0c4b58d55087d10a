// The flash storage on the host: a folder with "home" and "tmp" inside, and
// "pending" for the copies that open writers work on.
#include "nand.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <signal.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr const char* kHome = "/home";
constexpr const char* kTmp = "/tmp";
constexpr u32 kMaxFiles = 16;
constexpr NANDHostCapacity kDefaultCapacity = {8192, 256, 32768, 4096};

// One slot of the open-file table; a handle is its index. A writer's fd is open on copy, not on
// target, so reads, seeks and the length through that handle see its own unsaved bytes.
struct OpenFile {
    bool used = false;
    int fd = -1;
    u8 mode = 0;
    u32 pos = 0;
    bool inHome = false;
    std::string target; // host path of the file
    std::string copy;   // host path of the copy a writer works on; empty for readers
    u32 originalSize = 0;
    s32 broken = 0; // a write stored only part of its bytes: close drops the copy
};

// work runs later on the layer thread, so whatever it points at must outlive the call that queued
// it. block is only handed back to cb.
struct Job {
    std::function<s32()> work;
    NANDCallback cb;
    NANDCommandBlock* block;
};

// The two mutexes are not held together: Run lets go of qm before a job takes m, and NANDHostReset
// is done with qm before it locks m. Keep it so, or the layer thread and a caller could block each
// other.
struct Layer {
    std::mutex m; // guards everything below and every file-system step
    std::string root;
    NANDHostCapacity capacity = kDefaultCapacity;
    OpenFile files[kMaxFiles];
    u32 copySerial = 0;
    bool failArmed[NAND_CALL_COUNT] = {};
    s32 failResult[NAND_CALL_COUNT] = {};
    int hostErr[NAND_CALL_COUNT] = {}; // errno for the call's next host step; 0 none
    bool shortArmed = false;
    u32 shortBytes = 0;
    u32 steps = 0; // file-system steps taken since the last reset
    u32 cutAt = 0; // the step the power is cut at; 0 never

    std::mutex qm; // the queue
    std::condition_variable cv;
    std::deque<Job> queue;
    bool hold = false;
    u32 allowed = 0;
    bool running = false;
    bool started = false;

    void Start() {
        if (!started) {
            started = true;
            std::thread([this] { Run(); }).detach();
        }
    }

    // Takes jobs one at a time in the order queued. Neither lock is held during the callback, so
    // it may call the storage again or queue more work. The job still counts as running until its
    // callback has returned.
    void Run() {
        for (;;) {
            Job job;
            {
                std::unique_lock<std::mutex> lock(qm);
                // Under hold a job waits before its work, not just before its callback: a held
                // write has changed nothing yet. allowed is spent only under hold.
                cv.wait(lock, [this] { return !queue.empty() && (!hold || allowed > 0); });
                if (hold) --allowed;
                job = queue.front();
                queue.pop_front();
                running = true;
            }
            s32 result = job.work();
            if (job.cb) job.cb(result, job.block);
            {
                std::lock_guard<std::mutex> lock(qm);
                running = false;
            }
            cv.notify_all();
        }
    }
};

Layer& L() {
    // Never destroyed: the layer thread may still be waiting when the program ends.
    static Layer* layer = new Layer;
    return *layer;
}

bool TakeFault(Layer& l, NANDHostCall call, s32* result) {
    if (!l.failArmed[call]) return false;
    l.failArmed[call] = false;
    *result = l.failResult[call];
    return true;
}

// Whether the call's host step is armed to fail: errno is then set as the
// host would set it, once.
bool HostFaultArmed(Layer& l, NANDHostCall call) {
    if (!l.hostErr[call]) return false;
    errno = l.hostErr[call];
    l.hostErr[call] = 0;
    return true;
}

// Counts a step that changes the storage; at the armed step the power goes:
// the process dies there, a write after storing only part of its bytes.
void Step(Layer& l, int fd = -1, const void* buf = nullptr, u32 length = 0, u32 pos = 0) {
    // Counted before the change is made, so a cut at step 3 leaves two changes done and the third
    // undone, or half stored for a write: of 4096 bytes, 2048. A write of one byte stores nothing.
    ++l.steps;
    if (l.cutAt == 0 || l.steps != l.cutAt) return;
    if (fd >= 0 && buf && length > 1) {
        ssize_t n = pwrite(fd, buf, length / 2, pos);
        (void)n;
    }
    raise(SIGKILL);
}

bool IsDir(const std::string& p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Whether host path p (or, when missing, its parent) stays inside the root
// once links are followed.
bool StaysInside(const Layer& l, const std::string& p) {
    char rootReal[PATH_MAX];
    if (!realpath(l.root.c_str(), rootReal)) return false;
    std::string probe = p;
    char real[PATH_MAX];
    // Climbs to the nearest part that exists: for a missing "/home/a/b" it tries "/home/a", then
    // "/home". Only ENOENT allows a step up; another error refuses the path.
    while (!realpath(probe.c_str(), real)) {
        if (errno != ENOENT) return false;
        size_t slash = probe.rfind('/');
        if (slash == std::string::npos || slash == 0) return false;
        probe.resize(slash);
    }
    std::string r = real, base = rootReal;
    // The slash in the comparison keeps a neighbour out: with root "/srv/save", "/srv/save2"
    // shares the letters but does not start with "/srv/save/".
    return r == base || r.compare(0, base.size() + 1, base + "/") == 0;
}

// Maps a storage path to a host path; false when it is refused.
bool Resolve(const Layer& l, const char* path, std::string* out, bool* inHome) {
    if (!path || l.root.empty()) return false;
    size_t len = std::strlen(path);
    if (len == 0 || len >= NAND_MAX_PATH) return false;
    // A path without a leading slash starts at home: "a.bin" becomes "/home/a.bin". The length
    // limit above applies to the path as given.
    std::string full = path[0] == '/' ? std::string(path) : std::string(kHome) + "/" + path;
    // Every part checked: no "..", no empty part.
    size_t start = 1;
    while (start <= full.size()) {
        size_t end = full.find('/', start);
        if (end == std::string::npos) end = full.size();
        std::string part = full.substr(start, end - start);
        // An empty part is let through only at the very end: "/home/a/" passes and loses its slash
        // below, "/home//a" is refused.
        if (part == ".." || part == "." || (part.empty() && end != full.size())) return false;
        start = end + 1;
    }
    if (full.size() > 1 && full.back() == '/') full.pop_back();
    // The comparisons include the slash after the name, so "/homework" does not count as home.
    // "/pending" matches neither, which keeps the working copies out of reach of storage paths.
    bool home = full == kHome || full.compare(0, 6, "/home/") == 0;
    bool tmp = full == kTmp || full.compare(0, 5, "/tmp/") == 0;
    if (!home && !tmp) return false;
    *out = l.root + full;
    if (inHome) *inHome = home;
    return StaysInside(l, *out);
}

u32 Blocks(u64 bytes) {
    return static_cast<u32>((bytes + NAND_FS_BLOCK_SIZE - 1) / NAND_FS_BLOCK_SIZE);
}

struct Usage {
    u32 blocks = 0;
    u32 inodes = 0;
};

// Adds what lies below dir to u, without clearing u or counting dir itself. A folder costs an
// inode and no blocks. lstat counts a link as itself, so a link cannot lead the walk elsewhere or
// round in a circle.
void Count(const std::string& dir, Usage* u) {
    DIR* d = opendir(dir.c_str());
    if (!d) return;
    while (dirent* e = readdir(d)) {
        if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, "..")) continue;
        std::string p = dir + "/" + e->d_name;
        struct stat st;
        if (lstat(p.c_str(), &st) != 0) continue;
        u->inodes += 1;
        if (S_ISDIR(st.st_mode)) {
            Count(p, u);
        } else {
            u->blocks += Blocks(static_cast<u64>(st.st_size));
        }
    }
    closedir(d);
}

// Usage of the home directory and of the whole storage, with the growth of
// open writers' copies.
void Measure(const Layer& l, Usage* home, Usage* total) {
    Count(l.root + kHome, home);
    Usage tmp;
    Count(l.root + kTmp, &tmp);
    for (const OpenFile& f : l.files) {
        if (!f.used || f.copy.empty()) continue;
        struct stat st;
        if (fstat(f.fd, &st) != 0) continue;
        // "pending" is not walked, so a copy's growth is added here: a file of 2 blocks whose copy
        // has 5 adds 3 to the 2 already counted in its folder.
        u32 now = Blocks(static_cast<u64>(st.st_size)), before = Blocks(f.originalSize);
        if (now > before) (f.inHome ? home : &tmp)->blocks += now - before;
    }
    total->blocks = home->blocks + tmp.blocks;
    total->inodes = home->inodes + tmp.inodes;
}

// A rename, create or delete changes an entry in the folder, and syncing the file alone does not
// make that entry last through a power cut. Errors here are ignored.
void SyncDir(const std::string& file) {
    std::string dir = file.substr(0, file.rfind('/'));
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

// Empties from the bottom up, since rmdir takes only empty folders. lstat makes a link be unlinked
// and not followed. keepTop leaves dir itself, as NANDInit needs for "pending".
void RemoveTree(const std::string& dir, bool keepTop) {
    DIR* d = opendir(dir.c_str());
    if (d) {
        while (dirent* e = readdir(d)) {
            if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, "..")) continue;
            std::string p = dir + "/" + e->d_name;
            struct stat st;
            if (lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
                RemoveTree(p, false);
            } else {
                unlink(p.c_str());
            }
        }
        closedir(d);
    }
    if (!keepTop) rmdir(dir.c_str());
}

// A host call failed: which file, in which folder, and why, for the person
// running the game; and the result the console gives for it: a full disk is
// the console's out-of-space result, anything else an unknown fault.
// `in` names the folder when it is not the file's own.
s32 HostFailure(const std::string& path, const char* what, int err, s32 fullResult,
                const std::string& in = "") {
    const size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::string dir = !in.empty() ? in : slash == std::string::npos ? "." : path.substr(0, slash);
    std::fprintf(stderr, "nand: %s: cannot %s in %s: %s\n", name.c_str(), what, dir.c_str(),
                 std::strerror(err));
    return err == ENOSPC || err == EDQUOT ? fullResult : NAND_RESULT_UNKNOWN;
}

// Turns a handle into its slot, or null for a null info, an index out of range or a slot that is
// free. Use the slot only while l.m is held.
OpenFile* FileOf(Layer& l, NANDFileInfo* info) {
    if (!info || info->fd < 0 || info->fd >= static_cast<s32>(kMaxFiles) || !l.files[info->fd].used)
        return nullptr;
    return &l.files[info->fd];
}

s32 DoRead(NANDFileInfo* info, void* buf, u32 length) {
    Layer& l = L();
    std::lock_guard<std::mutex> lock(l.m);
    s32 r;
    if (TakeFault(l, NAND_CALL_READ, &r)) return r;
    OpenFile* f = FileOf(l, info);
    if (!f || !buf || !(f->mode & NAND_ACCESS_READ)) return NAND_RESULT_INVALID;
    ssize_t n = pread(f->fd, buf, length, f->pos);
    if (n < 0) return NAND_RESULT_UNKNOWN;
    f->pos += static_cast<u32>(n);
    return static_cast<s32>(n);
}

// Writes at pos in the copy, so the file itself stays as it was until NANDClose. A refusal for
// lack of room comes before any byte goes out and does not mark the copy broken; a failed or short
// host write does, and the close then drops it.
s32 DoWrite(NANDFileInfo* info, const void* buf, u32 length) {
    Layer& l = L();
    std::lock_guard<std::mutex> lock(l.m);
    s32 r;
    OpenFile* f = FileOf(l, info);
    if (TakeFault(l, NAND_CALL_WRITE, &r)) return r;
    if (!f || !buf || !(f->mode & NAND_ACCESS_WRITE) || length > 0x7fffffffu) return NAND_RESULT_INVALID;
    // The next write that gets here uses up the armed short write, even when shortBytes covers it
    // all. With 10 armed and 100 asked, 10 bytes are stored, 10 is returned, and the error shows
    // only at the close.
    if (l.shortArmed) {
        l.shortArmed = false;
        if (l.shortBytes < length) {
            length = l.shortBytes;
            f->broken = NAND_RESULT_MAXBLOCKS;
        }
    }
    struct stat st;
    if (fstat(f->fd, &st) != 0) return NAND_RESULT_UNKNOWN;
    u64 end = static_cast<u64>(f->pos) + length;
    u32 now = Blocks(static_cast<u64>(st.st_size));
    // Room is asked for only when the write needs new blocks; overwriting, or filling up the last
    // block, passes even on a full storage. end has 64 bits so that pos + length cannot wrap.
    if (end > static_cast<u64>(st.st_size) && Blocks(end) > now) {
        Usage home, total;
        Measure(l, &home, &total);
        u32 more = Blocks(end) - now;
        if ((f->inHome && home.blocks + more > l.capacity.homeBlocks) ||
            total.blocks + more > l.capacity.totalBlocks) {
            return NAND_RESULT_MAXBLOCKS;
        }
    }
    Step(l, f->fd, buf, length, f->pos);
    ssize_t n = HostFaultArmed(l, NAND_CALL_WRITE) ? -1 : pwrite(f->fd, buf, length, f->pos);
    if (n < 0 || static_cast<u32>(n) < length) {
        // A short write is a full disk as well.
        f->broken = HostFailure(f->target, "write", n < 0 ? errno : ENOSPC, NAND_RESULT_MAXBLOCKS);
        if (n < 0) return f->broken;
    }
    f->pos += static_cast<u32>(n);
    return static_cast<s32>(n);
}

s32 DoDelete(const char* path) {
    Layer& l = L();
    std::lock_guard<std::mutex> lock(l.m);
    s32 r;
    if (TakeFault(l, NAND_CALL_DELETE, &r)) return r;
    std::string p;
    if (!Resolve(l, path, &p, nullptr)) return NAND_RESULT_INVALID;
    if (p == l.root + kHome || p == l.root + kTmp) return NAND_RESULT_ACCESS;
    struct stat st;
    if (lstat(p.c_str(), &st) != 0) return NAND_RESULT_NOEXISTS;
    for (const OpenFile& f : l.files) {
        if (f.used && f.target == p) return NAND_RESULT_OPENFD;
    }
    // A whole folder tree counts as a single step, so a cut falls before the first removal and not
    // inside the tree.
    Step(l);
    if (S_ISDIR(st.st_mode)) {
        RemoveTree(p, false);
    } else if (unlink(p.c_str()) != 0) {
        return HostFailure(p, "delete", errno, NAND_RESULT_UNKNOWN);
    }
    SyncDir(p);
    return NAND_RESULT_OK;
}

// Returns OK whatever work will give: the real result goes only to cb, on the layer thread.
s32 Queue(std::function<s32()> work, NANDCallback cb, NANDCommandBlock* block) {
    Layer& l = L();
    {
        std::lock_guard<std::mutex> lock(l.qm);
        l.Start();
        l.queue.push_back(Job{std::move(work), cb, block});
    }
    l.cv.notify_all();
    return NAND_RESULT_OK;
}

void PutBE16(u8* p, u16 v) {
    p[0] = static_cast<u8>(v >> 8);
    p[1] = static_cast<u8>(v);
}

} // namespace

static_assert(sizeof(NANDBanner) == 29344 + 7 * 4608, "banner record layout");

// Needs a root from NANDHostSetRoot first. Folders already there are kept, so it can be called
// again.
s32 NANDInit(void) {
    Layer& l = L();
    std::lock_guard<std::mutex> lock(l.m);
    if (l.root.empty()) return NAND_RESULT_FATAL_ERROR;
    for (const char* d : {kHome, kTmp, "/pending"}) {
        std::string p = l.root + d;
        if (!IsDir(p) && mkdir(p.c_str(), 0755) != 0) return NAND_RESULT_FATAL_ERROR;
    }
    // Copies left by a cut never replaced their file: drop them (none is open
    // at start).
    bool anyOpen = false;
    for (const OpenFile& f : l.files)
        anyOpen = anyOpen || f.used;
    if (!anyOpen) RemoveTree(l.root + "/pending", true);
    return NAND_RESULT_OK;
}

s32 NANDGetHomeDir(char path[NAND_MAX_PATH]) {
    if (!path) return NAND_RESULT_INVALID;
    std::snprintf(path, NAND_MAX_PATH, "%s", kHome);
    return NAND_RESULT_OK;
}

s32 NANDGetCurrentDir(char path[NAND_MAX_PATH]) {
    return NANDGetHomeDir(path);
}

s32 NANDGetStatus(const char* path, NANDStatus* status) {
    Layer& l = L();
    std::lock_guard<std::mutex> lock(l.m);
    s32 r;
    if (TakeFault(l, NAND_CALL_STATUS, &r)) return r;
    std::string p;
    if (!status || !Resolve(l, path, &p, nullptr)) return NAND_RESULT_INVALID;
    struct stat st;
    if (lstat(p.c_str(), &st) != 0) return NAND_RESULT_NOEXISTS;
    *status = NANDStatus{0, 0, 0, static_cast<u8>(S_ISDIR(st.st_mode) ? 0x3c : 0x30)};
    return NAND_RESULT_OK;
}

s32 NANDCreate(const char* path, u8 permission, u8 attribute) {
    (void)permission;
    (void)attribute;
    Layer& l = L();
    std::lock_guard<std::mutex> lock(l.m);
    s32 r;
    if (TakeFault(l, NAND_CALL_CREATE, &r)) return r;
    std::string p;
    bool inHome = false;
    if (!Resolve(l, path, &p, &inHome)) return NAND_RESULT_INVALID;
    struct stat st;
    if (lstat(p.c_str(), &st) == 0) return NAND_RESULT_EXISTS;
    if (!IsDir(p.substr(0, p.rfind('/')))) return NAND_RESULT_NOEXISTS;
    // A new file is empty, so it is charged an inode and no block; its blocks are checked as
    // DoWrite adds them.
    Usage home, total;
    Measure(l, &home, &total);
    if ((inHome && home.inodes + 1 > l.capacity.homeInodes) || total.inodes + 1 > l.capacity.totalInodes) {
        return NAND_RESULT_MAXFILES;
    }
    Step(l);
    int fd = HostFaultArmed(l, NAND_CALL_CREATE) ? -1 : open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd < 0) return HostFailure(p, "create", errno, NAND_RESULT_MAXFILES);
    fsync(fd);
    close(fd);
    SyncDir(p);
    return NAND_RESULT_OK;
}

s32 NANDDelete(const char* path) {
    return DoDelete(path);
}

// A reader opens the file itself. A writer gets a full copy with pos at 0, so writing less than
// the old length leaves the old tail in place. The slot is filled last, so a failed open takes
// none.
s32 NANDOpen(const char* path, NANDFileInfo* info, u8 accessMode) {
    Layer& l = L();
    std::lock_guard<std::mutex> lock(l.m);
    // Set before anything can fail: FileOf refuses a negative fd, so the handle of a failed open
    // is refused by later calls.
    if (info) info->fd = -1;
    s32 r;
    if (TakeFault(l, NAND_CALL_OPEN, &r)) return r;
    std::string p;
    bool inHome = false;
    if (!info || accessMode < NAND_ACCESS_READ || accessMode > NAND_ACCESS_RW ||
        !Resolve(l, path, &p, &inHome)) {
        return NAND_RESULT_INVALID;
    }
    struct stat st;
    if (lstat(p.c_str(), &st) != 0) return NAND_RESULT_NOEXISTS;
    if (!S_ISREG(st.st_mode)) return NAND_RESULT_INVALID;
    u32 slot = 0;
    while (slot < kMaxFiles && l.files[slot].used)
        ++slot;
    if (slot == kMaxFiles) return NAND_RESULT_MAXFD;
    OpenFile f;
    f.used = true;
    f.mode = accessMode;
    f.inHome = inHome;
    f.target = p;
    f.originalSize = static_cast<u32>(st.st_size);
    if (accessMode & NAND_ACCESS_WRITE) {
        // Work on a copy of the file; close puts it in place.
        f.copy = l.root + "/pending/" + std::to_string(l.copySerial++);
        int src = open(p.c_str(), O_RDONLY);
        int err = src < 0 ? errno : 0;
        int dst = src < 0 || HostFaultArmed(l, NAND_CALL_OPEN)
                      ? -1
                      : open(f.copy.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
        if (src >= 0 && dst < 0) err = errno;
        bool ok = dst >= 0;
        char buf[16384];
        // Stops at the end of the source, where n is 0, or at the first fault. A write that stores
        // less than n sets no errno, so it is put down as ENOSPC.
        for (ssize_t n; ok && (n = read(src, buf, sizeof buf)) != 0;) {
            ssize_t w = n > 0 ? write(dst, buf, static_cast<size_t>(n)) : -1;
            ok = n > 0 && w == n;
            if (!ok) err = n < 0 || w < 0 ? errno : ENOSPC;
        }
        if (src >= 0) close(src);
        if (!ok) {
            if (dst >= 0) close(dst);
            unlink(f.copy.c_str());
            return HostFailure(p, "make its working copy", err, NAND_RESULT_MAXBLOCKS, l.root + "/pending");
        }
        f.fd = dst;
    } else {
        // The descriptor stays on the file it opened: when a writer's close renames a new one over
        // it, this reader goes on with the old contents.
        f.fd = open(p.c_str(), O_RDONLY);
        if (f.fd < 0) return NAND_RESULT_ACCESS;
    }
    l.files[slot] = f;
    info->fd = static_cast<s32>(slot);
    return NAND_RESULT_OK;
}

// Gives the slot back and sets fd to -1 on success and failure alike, so a failed close cannot be
// tried again. A reader just closes; for a writer this is the moment the file changes.
s32 NANDClose(NANDFileInfo* info) {
    Layer& l = L();
    std::lock_guard<std::mutex> lock(l.m);
    OpenFile* f = FileOf(l, info);
    if (!f) return NAND_RESULT_INVALID;
    s32 r;
    bool failed = TakeFault(l, NAND_CALL_CLOSE, &r);
    if (!failed) r = NAND_RESULT_OK;
    if (!failed && f->broken) {
        // An incomplete copy never replaces the file.
        failed = true;
        r = f->broken;
    }
    if (!f->copy.empty()) {
        // The file changes all at once: flush the copy, rename it over the
        // file, flush the folder. A failed close leaves the file as it was.
        if (!failed) Step(l);
        // The order counts: the contents must reach the disk before the rename, or a cut could
        // leave the file's name on incomplete data. The first step that fails skips the rest and
        // leaves its errno for the report.
        if (!failed && (fsync(f->fd) != 0 || HostFaultArmed(l, NAND_CALL_CLOSE) ||
                        rename(f->copy.c_str(), f->target.c_str()) != 0)) {
            r = HostFailure(f->target, "put the written copy in place", errno, NAND_RESULT_MAXBLOCKS);
        }
        close(f->fd);
        if (r == NAND_RESULT_OK) {
            SyncDir(f->target);
        } else {
            unlink(f->copy.c_str());
        }
    } else {
        close(f->fd);
    }
    *f = OpenFile();
    info->fd = -1;
    return r;
}

s32 NANDRead(NANDFileInfo* info, void* buf, u32 length) {
    return DoRead(info, buf, length);
}

s32 NANDWrite(NANDFileInfo* info, const void* buf, u32 length) {
    return DoWrite(info, buf, length);
}

// pos may be 0 up to the length, so a later write can extend the file but leaves no gap. For 100
// bytes, NAND_SEEK_END with -10 gives 90 and with +1 is refused.
s32 NANDSeek(NANDFileInfo* info, s32 offset, s32 whence) {
    Layer& l = L();
    std::lock_guard<std::mutex> lock(l.m);
    s32 r;
    if (TakeFault(l, NAND_CALL_SEEK, &r)) return r;
    OpenFile* f = FileOf(l, info);
    if (!f) return NAND_RESULT_INVALID;
    struct stat st;
    if (fstat(f->fd, &st) != 0) return NAND_RESULT_UNKNOWN;
    s64 base = whence == NAND_SEEK_SET   ? 0
               : whence == NAND_SEEK_CUR ? f->pos
               : whence == NAND_SEEK_END ? st.st_size
                                         : -1;
    s64 pos = base + offset;
    // base needs its own check: an unknown whence gives -1, and an offset of 5 would turn that
    // into a valid-looking 4.
    if (base < 0 || pos < 0 || pos > st.st_size) return NAND_RESULT_INVALID;
    f->pos = static_cast<u32>(pos);
    return static_cast<s32>(pos);
}

s32 NANDGetLength(NANDFileInfo* info, u32* length) {
    Layer& l = L();
    std::lock_guard<std::mutex> lock(l.m);
    s32 r;
    if (TakeFault(l, NAND_CALL_GETLENGTH, &r)) return r;
    OpenFile* f = FileOf(l, info);
    struct stat st;
    if (!f || !length) return NAND_RESULT_INVALID;
    if (fstat(f->fd, &st) != 0) return NAND_RESULT_UNKNOWN;
    *length = static_cast<u32>(st.st_size);
    return NAND_RESULT_OK;
}

// With a null nameList it only counts. Otherwise num comes in as the most names wanted, and they
// are packed back to back, each with its NUL; nameList must have room for them. The order is
// whatever the host gives.
s32 NANDReadDir(const char* path, char* nameList, u32* num) {
    Layer& l = L();
    std::lock_guard<std::mutex> lock(l.m);
    s32 r;
    if (TakeFault(l, NAND_CALL_READDIR, &r)) return r;
    std::string p;
    if (!num || !Resolve(l, path, &p, nullptr)) return NAND_RESULT_INVALID;
    if (!IsDir(p)) return NAND_RESULT_NOEXISTS;
    DIR* d = opendir(p.c_str());
    if (!d) return NAND_RESULT_ACCESS;
    u32 count = 0;
    char* out = nameList;
    while (dirent* e = readdir(d)) {
        if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, "..")) continue;
        if (nameList) {
            if (count == *num) break;
            size_t n = std::strlen(e->d_name) + 1;
            std::memcpy(out, e->d_name, n);
            out += n;
        }
        ++count;
    }
    closedir(d);
    *num = count;
    return NAND_RESULT_OK;
}

// Keeps the last part of path: "/tmp/a" moved to "/home" becomes "/home/a". A file already there
// is replaced by the rename.
s32 NANDMove(const char* path, const char* destDir) {
    Layer& l = L();
    std::lock_guard<std::mutex> lock(l.m);
    s32 r;
    if (TakeFault(l, NAND_CALL_MOVE, &r)) return r;
    std::string from, dir;
    bool toHome = false;
    if (!Resolve(l, path, &from, nullptr) || !Resolve(l, destDir, &dir, &toHome)) return NAND_RESULT_INVALID;
    struct stat st;
    if (lstat(from.c_str(), &st) != 0) return NAND_RESULT_NOEXISTS;
    if (!IsDir(dir)) return NAND_RESULT_NOEXISTS;
    std::string to = dir + from.substr(from.rfind('/'));
    if (to == from) return NAND_RESULT_OK;
    Usage home, total;
    Measure(l, &home, &total);
    bool replaces = lstat(to.c_str(), &st) == 0;
    if (toHome && !replaces && home.inodes + 1 > l.capacity.homeInodes) return NAND_RESULT_MAXFILES;
    Step(l);
    if (HostFaultArmed(l, NAND_CALL_MOVE) || rename(from.c_str(), to.c_str()) != 0)
        return HostFailure(to, "move", errno, NAND_RESULT_MAXBLOCKS);
    SyncDir(to);
    SyncDir(from);
    return NAND_RESULT_OK;
}

s32 NANDFreeBlocks(u32* bytes, u32* inodes) {
    Layer& l = L();
    std::lock_guard<std::mutex> lock(l.m);
    s32 r;
    if (TakeFault(l, NAND_CALL_FREEBLOCKS, &r)) return r;
    if (!bytes || !inodes) return NAND_RESULT_INVALID;
    Usage home, total;
    Measure(l, &home, &total);
    // The host folder may already hold more than the capacity, and a plain unsigned subtraction
    // would then wrap to a huge number.
    auto left = [](u32 cap, u32 used) { return cap > used ? cap - used : 0u; };
    u32 blocks =
        std::min(left(l.capacity.homeBlocks, home.blocks), left(l.capacity.totalBlocks, total.blocks));
    u64 b = static_cast<u64>(blocks) * NAND_FS_BLOCK_SIZE;
    *bytes = b > 0xffffffffu ? 0xffffffffu : static_cast<u32>(b);
    *inodes = std::min(left(l.capacity.homeInodes, home.inodes), left(l.capacity.totalInodes, total.inodes));
    return NAND_RESULT_OK;
}

// Each limit that would be passed sets its own bit, so an answer of 0 means the request fits. The
// return value is OK either way. The sums have 64 bits so that a huge request cannot wrap.
s32 NANDCheck(u32 fsBlocks, u32 inodes, u32* answer) {
    Layer& l = L();
    std::lock_guard<std::mutex> lock(l.m);
    s32 r;
    if (TakeFault(l, NAND_CALL_CHECK, &r)) return r;
    if (!answer) return NAND_RESULT_INVALID;
    Usage home, total;
    Measure(l, &home, &total);
    auto over = [](u32 used, u32 more, u32 cap) { return static_cast<u64>(used) + more > cap; };
    *answer = (over(home.blocks, fsBlocks, l.capacity.homeBlocks) ? NAND_CHECK_HOME_NO_SPACE : 0u) |
              (over(home.inodes, inodes, l.capacity.homeInodes) ? NAND_CHECK_HOME_NO_INODES : 0u) |
              (over(total.blocks, fsBlocks, l.capacity.totalBlocks) ? NAND_CHECK_SYS_NO_SPACE : 0u) |
              (over(total.inodes, inodes, l.capacity.totalInodes) ? NAND_CHECK_SYS_NO_INODES : 0u);
    return NAND_RESULT_OK;
}

// info and buf are captured as pointers and must stay valid until the job is done. The position is
// read when the job runs, so queued reads follow one another.
s32 NANDReadAsync(NANDFileInfo* info, void* buf, u32 length, NANDCallback cb, NANDCommandBlock* block) {
    return Queue([=] { return DoRead(info, buf, length); }, cb, block);
}

s32 NANDWriteAsync(NANDFileInfo* info, const void* buf, u32 length, NANDCallback cb,
                   NANDCommandBlock* block) {
    return Queue([=] { return DoWrite(info, buf, length); }, cb, block);
}

s32 NANDDeleteAsync(const char* path, NANDCallback cb, NANDCommandBlock* block) {
    // The path is copied, so the caller's text may go away at once. A null path is remembered and
    // reported through cb as NAND_RESULT_INVALID.
    std::string name = path ? path : "";
    bool valid = path != nullptr;
    return Queue([=] { return valid ? DoDelete(name.c_str()) : NAND_RESULT_INVALID; }, cb, block);
}

void NANDInitBanner(NANDBanner* banner, u32 flag, const u16* title, const u16* comment) {
    if (!banner) return;
    std::memset(banner, 0, sizeof *banner);
    std::memcpy(banner->header, "WIBN", 4);
    for (int i = 0; i < 4; ++i)
        banner->header[4 + i] = static_cast<u8>(flag >> (24 - 8 * i));
    PutBE16(banner->header + 8, 1); // icon speed: one icon shown
    // Takes up to 31 characters of each text, stored high byte first. At the first zero the
    // pointer is dropped, so nothing past the terminator is read; the rest stays zero from the
    // memset.
    for (u32 i = 0; i < 31; ++i) {
        if (title && title[i])
            PutBE16(banner->title + 2 * i, title[i]);
        else
            title = nullptr;
        if (comment && comment[i])
            PutBE16(banner->comment + 2 * i, comment[i]);
        else
            comment = nullptr;
    }
}

namespace {

// Why a save folder cannot hold saves, empty when it can: a file is made,
// replaced by a complete copy and removed, as every save does. A read-only
// mount or a folder without write access fails here, before the game saves.
std::string ProbeRoot(const std::string& root) {
    const std::string file = root + "/.torvik-probe", copy = file + ".new";
    auto fail = [&](const char* step) {
        const std::string why = std::string(step) + ": " + std::strerror(errno);
        unlink(copy.c_str());
        unlink(file.c_str());
        return why;
    };
    for (const std::string& p : {file, copy}) {
        const int fd = open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0) return fail("cannot create a file");
        const bool written = write(fd, "torvik", 6) == 6 && fsync(fd) == 0;
        // close may change errno, and fail reads it afterwards.
        const int saved = errno;
        close(fd);
        errno = saved;
        if (!written) return fail("cannot write a file");
    }
    if (rename(copy.c_str(), file.c_str()) != 0) return fail("cannot replace a file");
    if (unlink(file.c_str()) != 0) return fail("cannot remove a file");
    return {};
}

} // namespace

// The root changes only after the probe passes, so a refused folder leaves the former one in use.
// mkdir makes one level, so the parent must exist. NANDInit has to follow, as it makes the folders
// inside.
bool NANDHostSetRoot(const char* dir, std::string* why) {
    Layer& l = L();
    std::lock_guard<std::mutex> lock(l.m);
    auto refuse = [&](const std::string& reason) {
        if (why) *why = reason;
        return false;
    };
    if (!dir || !*dir) return refuse("no folder named");
    if (!IsDir(dir) && mkdir(dir, 0755) != 0) return refuse(std::strerror(errno));
    char real[PATH_MAX];
    if (!realpath(dir, real)) return refuse(std::strerror(errno));
    if (const std::string probe = ProbeRoot(real); !probe.empty()) return refuse(probe);
    l.root = real;
    return true;
}

const char* NANDHostGetRoot(void) {
    return L().root.c_str();
}

void NANDHostSetCapacity(const NANDHostCapacity& capacity) {
    Layer& l = L();
    std::lock_guard<std::mutex> lock(l.m);
    l.capacity = capacity;
}

NANDHostCapacity NANDHostGetCapacity(void) {
    Layer& l = L();
    std::lock_guard<std::mutex> lock(l.m);
    return l.capacity;
}

// The next such call returns result in place of doing its work, and the mark is then gone. An
// armed close still frees its handle.
void NANDHostFailNext(NANDHostCall call, s32 result) {
    Layer& l = L();
    std::lock_guard<std::mutex> lock(l.m);
    if (call >= NAND_CALL_COUNT) return;
    l.failArmed[call] = true;
    l.failResult[call] = result;
}

// Unlike NANDHostFailNext, the call runs its normal course up to its host step and then treats err
// as a real failure. Create, move, write, and the open and close of a writer have such a step. An
// err of 0 disarms.
void NANDHostFailHostNext(NANDHostCall call, int err) {
    Layer& l = L();
    std::lock_guard<std::mutex> lock(l.m);
    if (call < NAND_CALL_COUNT) l.hostErr[call] = err;
}

void NANDHostShortWriteNext(u32 bytes) {
    Layer& l = L();
    std::lock_guard<std::mutex> lock(l.m);
    l.shortArmed = true;
    l.shortBytes = bytes;
}

// Either way permits left over from before are thrown away, so a new hold starts with none.
// Letting go runs everything queued.
void NANDHostHoldCompletions(bool hold) {
    Layer& l = L();
    {
        std::lock_guard<std::mutex> lock(l.qm);
        l.hold = hold;
        l.allowed = 0;
    }
    l.cv.notify_all();
}

void NANDHostAllowCompletions(u32 count) {
    Layer& l = L();
    {
        std::lock_guard<std::mutex> lock(l.qm);
        l.allowed += count;
    }
    l.cv.notify_all();
}

u32 NANDHostPendingCompletions(void) {
    Layer& l = L();
    std::lock_guard<std::mutex> lock(l.qm);
    return static_cast<u32>(l.queue.size()) + (l.running ? 1u : 0u);
}

// Returns when no job runs and the queue is empty or held without a permit. Do not call it from a
// callback: that callback's own job still counts as running, so the wait would not end.
void NANDHostWaitIdle(void) {
    Layer& l = L();
    std::unique_lock<std::mutex> lock(l.qm);
    l.cv.wait(lock, [&] { return !l.running && (l.queue.empty() || (l.hold && l.allowed == 0)); });
}

// Lets held jobs go first, without waiting for them. The root, open files and the serial for
// copies stay as they are.
void NANDHostReset(void) {
    Layer& l = L();
    NANDHostHoldCompletions(false);
    std::lock_guard<std::mutex> lock(l.m);
    l.capacity = kDefaultCapacity;
    for (u32 i = 0; i < NAND_CALL_COUNT; ++i) {
        l.failArmed[i] = false;
        l.hostErr[i] = 0;
    }
    l.shortArmed = false;
    l.cutAt = 0;
    l.steps = 0;
}

// The count restarts here, so step 1 is the next change to the storage; 0 means no cut.
void NANDHostCutPowerAt(u32 step) {
    Layer& l = L();
    std::lock_guard<std::mutex> lock(l.m);
    l.cutAt = step;
    l.steps = 0;
}

// After a run without a cut this gives the highest step worth passing to NANDHostCutPowerAt for
// the same run.
u32 NANDHostSteps(void) {
    Layer& l = L();
    std::lock_guard<std::mutex> lock(l.m);
    return l.steps;
}
