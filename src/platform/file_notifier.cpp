/*
 * Watches paths with inotify on a thread of its own and passes each kernel event to a callback as
 * a FileNotice. create builds the Shared state: the inotify descriptor, an eventfd that wakes the
 * thread, and the callback. It then starts Shared::run, which polls both descriptors. A call to
 * watch from another thread queues a Request under the mutex, wakes the thread and blocks until
 * the thread registers the path. A call on the event thread, such as one from the callback,
 * registers the path directly. The watch tables are touched only by the event thread. The
 * destructor sets stopping, wakes the thread and joins it.
 */
#include "platform/file_notifier.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <unordered_map>
#include <utility>

namespace lorvex {

namespace fs = std::filesystem;

namespace {

// Directories below the top get no self events; their removal or move already arrives as IN_DELETE
// or IN_MOVED_FROM on their parent's watch.
constexpr uint32_t TOP_MASK = IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_OPEN | IN_MOVED_FROM |
                              IN_MOVED_TO | IN_CREATE | IN_DELETE | IN_DELETE_SELF | IN_MOVE_SELF;
constexpr uint32_t BELOW_TOP_MASK = TOP_MASK & ~(IN_DELETE_SELF | IN_MOVE_SELF);

std::error_code errno_code(int value) { return {value, std::generic_category()}; }

// `path` equals `top` or lies below it, compared component by component.
bool is_within(const fs::path& path, const fs::path& top) {
    // The comparison is by path component, not by text: "/a/bc" is not within "/a/b". A top
    // written as "/a/b/" ends in an empty component, which matches anything below it.
    auto p = path.begin();
    for (auto t = top.begin(); t != top.end(); ++t, ++p) {
        if (t->empty() && std::next(t) == top.end()) return true;  // trailing separator
        if (p == path.end() || *p != *t) return false;
    }
    return true;
}

// A registration passed from another thread; the event thread fulfils answer with the result.
struct Request {
    fs::path path;
    WatchMode mode = WatchMode::non_recursive;
    bool renew = false;
    std::promise<std::error_code> answer;
};

struct Watch {
    fs::path path;
    uint32_t mask = 0;
    bool recursive = false;  // directories made in it are registered too
    bool renew = false;
};

}  // namespace

// Owned jointly by the notifier and the thread's lambda, so the state lives until both have
// released it.
struct FileNotifier::Shared {
    int inotify_fd = -1;
    int wake_fd = -1;
    FileNotifier::Callback callback;
    std::atomic<bool> stopping{false};

    std::mutex mutex;
    std::deque<Request> requests;  // guarded by mutex
    bool finished = false;         // guarded by mutex: the thread takes no more requests

    // Owned by the event thread alone.
    std::unordered_map<int, Watch> by_wd;
    std::map<fs::path, int> by_path;
    std::optional<std::pair<uint32_t, fs::path>> last_move_from;

    // By this point run has normally closed inotify_fd already and set it to -1.
    ~Shared() {
        if (inotify_fd >= 0) close(inotify_fd);
        if (wake_fd >= 0) close(wake_fd);
    }

    // Adds one to the eventfd counter, which makes poll return; the write's result is not checked.
    void wake() const {
        const uint64_t one = 1;
        [[maybe_unused]] ssize_t n = write(wake_fd, &one, sizeof one);
    }

    // Notices are dropped once stopping is set, so none starts after the destructor has begun.
    void report(FileEventKind kind, std::vector<fs::path> paths, bool is_dir) {
        if (stopping.load()) return;
        FileNotice notice;
        notice.event.kind = kind;
        notice.event.paths = std::move(paths);
        notice.event.is_dir = is_dir;
        deliver(notice);
    }

    void report_error(int error) {
        if (stopping.load()) return;
        FileNotice notice;
        notice.error = errno_code(error);
        deliver(notice);
    }

    void deliver(const FileNotice& notice) {
        try {
            callback(notice);
        } catch (...) {
            // A throwing callback must not take the event thread down.
        }
    }

    std::error_code add_watch(const fs::path& path, uint32_t mask, bool recursive, bool renew) {
        // IN_MASK_ADD merges the mask into any watch the kernel already has on that inode. The
        // kernel then returns the same descriptor, so the existing entry widens its flags and
        // keeps its first path. by_path gets an entry only on a new insert.
        const int wd = inotify_add_watch(inotify_fd, path.c_str(), mask | IN_MASK_ADD);
        if (wd < 0) return errno_code(errno);
        auto [it, inserted] = by_wd.try_emplace(wd, Watch{path, mask, recursive, renew});
        if (!inserted) {
            it->second.mask |= mask;
            it->second.recursive = it->second.recursive || recursive;
            it->second.renew = it->second.renew || renew;
        } else {
            by_path[path] = wd;
        }
        return {};
    }

    // Registers every directory of the tree at `top`, following symbolic
    // links, the top first; stops at the first one that fails.
    std::error_code add_tree(const fs::path& top, bool is_top) {
        struct stat st {};
        if (stat(top.c_str(), &st) != 0) return errno_code(errno);
        // A non-directory top is watched like a non-recursive path.
        if (!S_ISDIR(st.st_mode)) return add_watch(top, TOP_MASK, false, false);

        // Directories are identified by device and inode, so a symbolic link loop, or two links to
        // one directory, is walked only once.
        std::set<std::pair<dev_t, ino_t>> seen;  // a link loop is walked once
        std::vector<fs::path> pending{top};
        bool first = true;
        while (!pending.empty()) {
            fs::path dir = std::move(pending.back());
            pending.pop_back();
            // A directory that vanished since it was listed, or was already seen, is skipped
            // without error.
            if (stat(dir.c_str(), &st) != 0 || !seen.insert({st.st_dev, st.st_ino}).second) continue;
            // Only the first directory of a top-level call gets the self events; directories added
            // later by handle never get them.
            const uint32_t mask = first && is_top ? TOP_MASK : BELOW_TOP_MASK;
            first = false;
            if (std::error_code error = add_watch(dir, mask, true, false)) return error;

            std::vector<fs::path> children;
            std::error_code ec;
            // A listing error simply ends the scan of that directory. is_directory follows links,
            // so directories reached through links are walked as well.
            for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
                std::error_code type_ec;
                if (fs::is_directory(it->path(), type_ec)) children.push_back(it->path());
            }
            // Depth first in name order: push in reverse so the first name comes next.
            std::sort(children.begin(), children.end());
            pending.insert(pending.end(), children.rbegin(), children.rend());
        }
        return {};
    }

    // renew applies only to non-recursive watches.
    std::error_code register_path(const fs::path& path, WatchMode mode, bool renew) {
        if (mode == WatchMode::recursive) return add_tree(path, true);
        return add_watch(path, TOP_MASK, false, renew);
    }

    // Ends the watches of `path` and of everything below it; their
    // bookkeeping goes once the kernel confirms with IN_IGNORED.
    void end_watches_within(const fs::path& path) {
        for (auto it = by_path.begin(); it != by_path.end();) {
            if (is_within(it->first, path)) {
                inotify_rm_watch(inotify_fd, it->second);
                it = by_path.erase(it);
            } else {
                ++it;
            }
        }
    }

    // Runs on IN_IGNORED. by_path is erased only if it still maps to this descriptor, because a
    // newer watch may already own the path. A renewed watch is re-added with the old mask as
    // non-recursive, and a failure there is ignored.
    void forget(int wd) {
        auto it = by_wd.find(wd);
        if (it == by_wd.end()) return;
        Watch watch = std::move(it->second);
        by_wd.erase(it);
        auto at_path = by_path.find(watch.path);
        if (at_path != by_path.end() && at_path->second == wd) by_path.erase(at_path);
        // A file replaced by a rename over its path: watch the new one.
        if (watch.renew && !stopping.load()) add_watch(watch.path, watch.mask, false, true);
    }

    void handle(const inotify_event& event) {
        const uint32_t mask = event.mask;
        fs::path base;
        bool recursive = false;
        // An event for a descriptor that is already forgotten gets an empty base.
        if (auto it = by_wd.find(event.wd); it != by_wd.end()) {
            base = it->second.path;
            recursive = it->second.recursive;
        }
        const fs::path full = event.len > 0 && event.name[0] != '\0' ? base / event.name : base;
        const bool is_dir = (mask & IN_ISDIR) != 0;
        using K = FileEventKind;

        // A queue overflow is reported as other with no paths, since events were lost.
        if (mask & IN_Q_OVERFLOW) report(K::other, {}, false);
        // Each half of a move is reported alone. When IN_MOVED_TO carries the cookie of the most
        // recent IN_MOVED_FROM, a two-path modify follows, old path first. Only one pending
        // IN_MOVED_FROM is remembered.
        if (mask & IN_MOVED_FROM) {
            report(K::modify, {full}, is_dir);
            last_move_from = std::make_pair(event.cookie, full);
        } else if (mask & IN_MOVED_TO) {
            report(K::modify, {full}, is_dir);
            if (last_move_from && last_move_from->first == event.cookie) {
                report(K::modify, {last_move_from->second, full}, is_dir);
                last_move_from.reset();
            }
        }
        if (mask & IN_MOVE_SELF) report(K::modify, {base}, is_dir);
        if (mask & IN_CREATE) report(K::create, {full}, is_dir);
        if (mask & IN_DELETE) report(K::remove, {full}, is_dir);
        if (mask & IN_DELETE_SELF) report(K::remove, {base}, is_dir);
        if (mask & IN_MODIFY) report(K::modify, {full}, is_dir);
        if (mask & IN_CLOSE_WRITE) report(K::access, {full}, is_dir);
        if (mask & IN_CLOSE_NOWRITE) report(K::access, {full}, is_dir);
        if (mask & IN_ATTRIB) report(K::modify, {full}, is_dir);
        if (mask & IN_OPEN) report(K::access, {full}, is_dir);

        // Watches follow the event's report.
        if (is_dir && (mask & (IN_DELETE | IN_MOVED_FROM))) end_watches_within(full);
        // by_path is dropped at once, so a path recreated before IN_IGNORED arrives can be watched
        // afresh.
        if (mask & IN_DELETE_SELF) {
            if (auto it = by_path.find(base); it != by_path.end() && it->second == event.wd) by_path.erase(it);
            inotify_rm_watch(inotify_fd, event.wd);
        }
        // A directory created in or moved into a recursive tree is walked, and its subdirectories
        // are registered too.
        if (is_dir && recursive && (mask & (IN_CREATE | IN_MOVED_TO))) add_tree(full, false);
        // IN_IGNORED is handled last, so the reports above still had the watch's path to use.
        if (mask & IN_IGNORED) forget(event.wd);
    }

    // Reads until the queue is empty; false after a failed read.
    bool read_events() {
        // Records lie one after another: a header followed by len name bytes. The alignment lets
        // the first header be read in place.
        alignas(inotify_event) char buffer[64 * 1024];
        for (;;) {
            const ssize_t length = read(inotify_fd, buffer, sizeof buffer);
            if (length < 0) {
                if (errno == EINTR) continue;
                // The descriptor is non-blocking, so EAGAIN means the queue is drained.
                if (errno == EAGAIN) return true;
                report_error(errno);
                return false;
            }
            if (length == 0) return true;
            // The loop stops partway through a buffer once stopping is set, and the rest of the
            // buffer is discarded.
            for (ssize_t at = 0; at < length && !stopping.load();) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                handle(*event);
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
    }

    void answer_requests() {
        std::deque<Request> taken;
        {
            std::lock_guard<std::mutex> lock(mutex);
            // Swapping lets register_path walk the file system without holding the mutex, while
            // watch callers keep queueing.
            taken.swap(requests);
        }
        for (Request& request : taken) {
            request.answer.set_value(register_path(request.path, request.mode, request.renew));
        }
    }

    void run() {
        bool backing_off = false;
        while (!stopping.load()) {
            pollfd fds[2] = {{inotify_fd, POLLIN, 0}, {wake_fd, POLLIN, 0}};
            // After a failed read, wait a little before trying again rather than spin.
            const int ready = poll(backing_off ? fds + 1 : fds, backing_off ? 1 : 2, backing_off ? 100 : -1);
            backing_off = false;
            if (ready < 0) {
                if (errno == EINTR) continue;
                report_error(errno);
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                continue;
            }
            if (fds[1].revents & POLLIN) {
                uint64_t count = 0;
                // Reading resets the eventfd counter; without it poll would keep reporting the
                // descriptor as ready.
                [[maybe_unused]] ssize_t n = read(wake_fd, &count, sizeof count);
            }
            if (stopping.load()) break;
            answer_requests();
            // POLLERR also leads to a read, so the failure is reported through report_error.
            if (fds[0].revents & (POLLIN | POLLERR)) backing_off = !read_events();
        }

        std::deque<Request> left;
        {
            std::lock_guard<std::mutex> lock(mutex);
            // Once finished is set under the mutex, watch refuses new requests, and every request
            // already queued is cancelled below, so no caller waits forever on get().
            finished = true;
            left.swap(requests);
        }
        for (Request& request : left) {
            request.answer.set_value(std::make_error_code(std::errc::operation_canceled));
        }
        for (const auto& [wd, watch] : by_wd) inotify_rm_watch(inotify_fd, wd);
        by_wd.clear();
        by_path.clear();
        close(inotify_fd);
        inotify_fd = -1;
    }
};

// Returns null if either descriptor or the thread cannot be made. Any descriptor already opened is
// closed by Shared's destructor when the last reference goes.
std::unique_ptr<FileNotifier> FileNotifier::create(Callback callback) {
    auto shared = std::make_shared<Shared>();
    shared->callback = std::move(callback);
    shared->inotify_fd = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (shared->inotify_fd < 0) return nullptr;
    shared->wake_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (shared->wake_fd < 0) return nullptr;
    std::unique_ptr<FileNotifier> notifier(new FileNotifier(shared));
    try {
        // The thread keeps its own reference: the state outlives the notifier
        // object if it has to.
        notifier->thread_ = std::thread([shared] { shared->run(); });
    } catch (const std::system_error&) {
        return nullptr;
    }
    return notifier;
}

FileNotifier::FileNotifier(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

FileNotifier::~FileNotifier() {
    // The thread is not joinable only if it was never started.
    if (!thread_.joinable()) return;
    shared_->stopping.store(true);
    shared_->wake();
    // The thread ends at once: it is either waiting, woken now, or in a
    // callback that returns. Joining keeps a callback from running into
    // whatever its owner frees after this.
    if (thread_.get_id() == std::this_thread::get_id()) {
        thread_.detach();
    } else {
        thread_.join();
    }
}

std::error_code FileNotifier::watch(const fs::path& path, WatchMode mode, bool renew) {
    // On the event thread a queued request would wait on itself, so the path is registered
    // directly.
    if (std::this_thread::get_id() == thread_.get_id()) return shared_->register_path(path, mode, renew);
    std::future<std::error_code> answer;
    {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        // The check happens under the same mutex that run uses to set finished, so a request that
        // gets queued is always answered, either by answer_requests or by the cancellation at
        // shutdown.
        if (shared_->finished || shared_->stopping.load()) {
            return std::make_error_code(std::errc::operation_canceled);
        }
        Request request;
        request.path = path;
        request.mode = mode;
        request.renew = renew;
        answer = request.answer.get_future();
        shared_->requests.push_back(std::move(request));
    }
    shared_->wake();
    return answer.get();
}

}  // namespace lorvex
