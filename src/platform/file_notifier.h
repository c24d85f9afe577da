#pragma once

// File-change notifications on Linux inotify. One notifier owns one inotify
// instance and one event thread; registrations are requests that the thread
// answers, and every event is reported to the callback on that thread.

#include <filesystem>
#include <functional>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

namespace lorvex {

enum class FileEventKind { any, create, modify, remove, access, other };

struct FileEvent {
    FileEventKind kind = FileEventKind::any;
    // The path the event names; two for a completed rename (from, to).
    std::vector<std::filesystem::path> paths;
    bool is_dir = false;  // the kernel said the entry is a directory
};

// One report: an event, or an error of the notifier (a failed read).
struct FileNotice {
    FileEvent event;
    std::error_code error;  // set: this report is an error, `event` is empty
};

enum class WatchMode { non_recursive, recursive };

class FileNotifier {
public:
    using Callback = std::function<void(const FileNotice&)>;

    // Starts the event thread; null when inotify or the thread cannot be had.
    static std::unique_ptr<FileNotifier> create(Callback callback);

    // Stops the event thread: its watches are removed and the instance
    // closed. Waits for a callback in progress to return, so none runs once
    // this returns (except when called from the callback itself).
    ~FileNotifier();
    FileNotifier(const FileNotifier&) = delete;
    FileNotifier& operator=(const FileNotifier&) = delete;

    // Registers `path`, blocking until the event thread has answered.
    // Recursive: every directory of the tree, the top one first; directories
    // created or moved in later are registered as their events are reported.
    // `renew`: when the watched file is replaced (written elsewhere and
    // renamed over the path), the path is registered again.
    std::error_code watch(const std::filesystem::path& path, WatchMode mode, bool renew = false);

    struct Shared;

private:
    explicit FileNotifier(std::shared_ptr<Shared> shared);
    std::shared_ptr<Shared> shared_;
    std::thread thread_;
};

}  // namespace lorvex
