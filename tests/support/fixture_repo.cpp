/*
 * Builds throwaway git repositories for tests by running the git command-line tool in child
 * processes with a pinned environment: a home directory under root(), no system or global config,
 * fixed author and committer dates, and the C locale. run_program forks the child, connects three
 * pipes to its standard streams and services them with poll, so neither side blocks on a full
 * pipe. FixtureRepo keeps a clock_ that moves 60 seconds for each commit, merge or imported
 * commit, which keeps object ids the same from run to run. The helpers at the end corrupt loose or
 * packed objects on disk and snapshot the git directory, so tests can feed damaged data to reading
 * code and detect whether anything was written.
 */
#include "support/fixture_repo.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

// Declared so run_program can copy the parent's environment entry by entry.
extern char** environ;

namespace lorvex::test {

namespace fs = std::filesystem;

// mkdtemp replaces the XXXXXX suffix in place and creates the directory. Throwing on failure stops
// a test from running without its directory.
TempDir::TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "lorvex-test-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
}

// The error_code overload never throws, which matters in a destructor; a failed delete is ignored.
TempDir::~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
}

// Returns everything the child wrote to out and err, and its exit code in status, or 128 plus the
// signal number if it was killed. If a pipe or fork fails, the result is returned as constructed.
RunResult run_program(const std::vector<std::string>& argv, const fs::path& cwd,
                      const std::map<std::string, std::string>& env,
                      const std::string& stdin_text) {
    RunResult result;
    int in_pipe[2], out_pipe[2], err_pipe[2];
    // O_CLOEXEC keeps the pipe ends out of the exec'd program; the dup2 copies on 0, 1 and 2 do
    // not carry the flag, so the child keeps its standard streams.
    if (pipe2(in_pipe, O_CLOEXEC) != 0 || pipe2(out_pipe, O_CLOEXEC) != 0 ||
        pipe2(err_pipe, O_CLOEXEC) != 0)
        return result;

    // Inherited variables whose key is also in env are dropped, so each key appears once and the
    // override wins: a parent HOME=/home/u with env HOME=/tmp/x leaves only HOME=/tmp/x.
    std::vector<std::string> env_strings;
    for (char** e = environ; *e != nullptr; ++e) {
        std::string entry = *e;
        std::string key = entry.substr(0, entry.find('='));
        if (env.count(key) == 0) env_strings.push_back(entry);
    }
    for (const auto& [k, v] : env) env_strings.push_back(k + "=" + v);
    std::vector<char*> envp;
    for (auto& s : env_strings) envp.push_back(s.data());
    envp.push_back(nullptr);
    // The argv and env strings are copied because exec takes non-const char*. argp and envp point
    // into args and env_strings, so those must stay alive until the fork.
    std::vector<std::string> args = argv;
    std::vector<char*> argp;
    for (auto& s : args) argp.push_back(s.data());
    argp.push_back(nullptr);

    pid_t pid = fork();
    // In the child, exit 126 means cwd could not be entered and 127 means the program could not be
    // executed.
    if (pid == 0) {
        dup2(in_pipe[0], 0);
        dup2(out_pipe[1], 1);
        dup2(err_pipe[1], 2);
        if (chdir(cwd.c_str()) != 0) _exit(126);
        execvpe(argp[0], argp.data(), envp.data());
        _exit(127);
    }
    // The parent must close the child's pipe ends: while the parent holds a write end, reading
    // stdout or stderr never reaches end of file.
    close(in_pipe[0]);
    close(out_pipe[1]);
    close(err_pipe[1]);
    if (pid < 0) {
        close(in_pipe[1]);
        close(out_pipe[0]);
        close(err_pipe[0]);
        return result;
    }

    size_t written = 0;
    int in_fd = in_pipe[1];
    // With no input, stdin is closed at once, so the child reads end of file immediately instead
    // of waiting.
    if (stdin_text.empty()) {
        close(in_fd);
        in_fd = -1;
    }
    bool out_open = true, err_open = true;
    char buf[65536];
    // Waits on all open streams together until both outputs reach end of file and the input is
    // fully written. This avoids the child blocking on a full stdout pipe while the parent blocks
    // writing stdin.
    while (out_open || err_open || in_fd >= 0) {
        pollfd fds[3];
        int n = 0;
        int out_i = -1, err_i = -1, in_i = -1;
        if (out_open) { out_i = n; fds[n++] = {out_pipe[0], POLLIN, 0}; }
        if (err_open) { err_i = n; fds[n++] = {err_pipe[0], POLLIN, 0}; }
        if (in_fd >= 0) { in_i = n; fds[n++] = {in_fd, POLLOUT, 0}; }
        if (poll(fds, n, -1) < 0) break;
        // Reads once from a stream that poll flagged, including on hangup; a read of 0 or an error
        // marks that stream finished.
        auto drain = [&](int i, int fd, std::string& into, bool& open) {
            if (i < 0 || fds[i].revents == 0) return;
            ssize_t got = read(fd, buf, sizeof buf);
            if (got <= 0) open = false;
            else into.append(buf, static_cast<size_t>(got));
        };
        drain(out_i, out_pipe[0], result.out, out_open);
        drain(err_i, err_pipe[0], result.err, err_open);
        // Each round writes as much as the pipe takes and advances written, so a large input goes
        // out over several rounds. The pipe is closed after the last byte or after a failed write.
        if (in_i >= 0 && fds[in_i].revents != 0) {
            ssize_t put = write(in_fd, stdin_text.data() + written, stdin_text.size() - written);
            if (put <= 0 || (written += static_cast<size_t>(put)) == stdin_text.size()) {
                close(in_fd);
                in_fd = -1;
            }
        }
    }
    close(out_pipe[0]);
    close(err_pipe[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // An exit code of 3 stays 3; a child killed by signal 9 reports 137.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

namespace {

// Dates take the form "@<seconds> <zone>", so time 1000 with zone +0000 gives "@1000 +0000". A
// Signature without a time gets 0.
std::map<std::string, std::string> git_env(const fs::path& home, const Signature& author,
                                           const Signature& committer) {
    auto date = [](const Signature& s) {
        std::string text = std::to_string(s.time.value_or(0));
        text.insert(0, 1, '@');
        return text + " " + s.zone;
    };
    return {
        {"HOME", home.string()},
        {"XDG_CONFIG_HOME", (home / ".config").string()},
        {"GIT_CONFIG_NOSYSTEM", "1"},
        {"GIT_CONFIG_GLOBAL", "/dev/null"},
        {"GIT_AUTHOR_NAME", author.name},
        {"GIT_AUTHOR_EMAIL", author.email},
        {"GIT_AUTHOR_DATE", date(author)},
        {"GIT_COMMITTER_NAME", committer.name},
        {"GIT_COMMITTER_EMAIL", committer.email},
        {"GIT_COMMITTER_DATE", date(committer)},
        {"LC_ALL", "C"},
    };
}

// Strips only trailing newlines, carriage returns and spaces, so rev-parse output "abc\n" becomes
// "abc".
std::string trim(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
    return s;
}

}  // namespace

// Creates the repository with main as its first branch. A failure is a non-fatal test failure and
// construction goes on. A bare repository gets a scratch directory, which try_git, write and
// remove use as its work tree.
FixtureRepo::FixtureRepo(bool bare) : bare_(bare) {
    std::vector<std::string> init = {"git", "init", "-q", "-b", "main"};
    if (bare) init.push_back("--bare");
    init.push_back(path().string());
    Signature s;
    RunResult r = run_program(init, root(), git_env(root(), s, s));
    if (r.status != 0) ADD_FAILURE() << "git init failed: " << r.err;
    if (bare) fs::create_directories(root() / "scratch");
}

FixtureRepo::FixtureRepo(const FixtureRepo& source, const std::vector<std::string>& clone_options)
    : bare_(false), clock_(source.clock_) {
    std::vector<std::string> argv = {"git", "clone", "-q"};
    argv.insert(argv.end(), clone_options.begin(), clone_options.end());
    argv.push_back("file://" + source.path().string());
    argv.push_back(path().string());
    Signature s;
    RunResult r = run_program(argv, root(), git_env(root(), s, s));
    if (r.status != 0) ADD_FAILURE() << "git clone failed: " << r.err;
}

// Runs git in the work tree, or in scratch for a bare repository, with both dates at clock_
// without advancing it. A nonzero exit is returned, not reported.
RunResult FixtureRepo::try_git(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"git"};
    if (bare_) {
        argv.push_back("--git-dir=" + path().string());
        argv.push_back("--work-tree=" + (root() / "scratch").string());
    }
    argv.insert(argv.end(), args.begin(), args.end());
    Signature s;
    s.time = clock_;
    return run_program(argv, bare_ ? root() / "scratch" : path(), git_env(root(), s, s));
}

// Reports a failure with the arguments and stderr, but still returns stdout, so the calling test
// keeps running.
std::string FixtureRepo::git(const std::vector<std::string>& args) {
    RunResult r = try_git(args);
    if (r.status != 0) {
        std::string cmd;
        for (const auto& a : args) cmd += " " + a;
        ADD_FAILURE() << "git" << cmd << " failed (" << r.status << "): " << r.err;
    }
    return r.out;
}

// Paths are relative to the work tree; missing parent directories are created, and binary mode
// keeps the bytes exact.
void FixtureRepo::write(const std::string& relative, const std::string& content) {
    fs::path p = (bare_ ? root() / "scratch" : path()) / relative;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
}

void FixtureRepo::remove(const std::string& relative) {
    fs::remove((bare_ ? root() / "scratch" : path()) / relative);
}

// If HEAD exists, its tree equals the staged tree and allow_empty is false, HEAD's id is returned
// without writing anything or moving clock_. Otherwise a missing time takes clock_, the committer
// defaults to the author, and clock_ advances, so two commits starting at 1000 get 1000 and 1060.
std::string FixtureRepo::commit(const std::string& message, const Signature& author_in,
                                const Signature* committer_in, bool allow_empty) {
    git({"add", "-A"});
    std::string tree = trim(git({"write-tree"}));
    std::vector<std::string> parents;
    RunResult head = try_git({"rev-parse", "--verify", "-q", "HEAD"});
    if (head.status == 0) {
        std::string parent = trim(head.out);
        if (!allow_empty && trim(git({"rev-parse", parent + "^{tree}"})) == tree) return parent;
        parents.push_back(parent);
    }
    Signature author = author_in;
    if (!author.time) author.time = clock_;
    Signature committer = committer_in != nullptr ? *committer_in : author;
    if (!committer.time) committer.time = clock_;
    clock_ += 60;

    // Written as a raw object: git's own commit commands re-encode messages
    // and names that are not UTF-8, and fixtures need them byte for byte.
    auto person = [](const char* role, const Signature& sig) {
        return std::string(role) + " " + sig.name + " <" + sig.email + "> " +
               std::to_string(*sig.time) + " " + sig.zone + "\n";
    };
    // Object layout: tree line, one parent line per parent, author and committer lines, a blank
    // line, then the message exactly as given.
    std::string raw = "tree " + tree + "\n";
    for (const auto& parent : parents) raw += "parent " + parent + "\n";
    raw += person("author", author) + person("committer", committer) + "\n" + message;
    std::string id = write_raw_commit(raw);
    // An empty id from hash-object leaves HEAD untouched and is returned as is.
    if (id.empty()) return {};
    // HEAD is updated through its symbolic ref, so the checked-out branch moves or is created if
    // it does not exist yet.
    git({"update-ref", "HEAD", id});
    return id;
}

std::string FixtureRepo::commit_file(const std::string& file, const std::string& content,
                                     const std::string& message) {
    write(file, content);
    return commit(message);
}

// --no-ff makes a merge commit even when a fast-forward would do. Both dates come from clock_,
// which then advances 60 seconds.
std::string FixtureRepo::merge(const std::string& other, const std::string& message) {
    Signature s;
    s.time = clock_;
    clock_ += 60;
    std::vector<std::string> argv = {"git", "merge", "-q", "--no-ff", "-m", message, other};
    RunResult r = run_program(argv, path(), git_env(root(), s, s));
    if (r.status != 0) ADD_FAILURE() << "git merge failed: " << r.err << r.out;
    return rev("HEAD");
}

// --literally stores the object without hash-object's format checks, and -w writes it into the
// object store. Returns the trimmed id from stdout.
std::string FixtureRepo::write_raw_commit(const std::string& raw) {
    std::vector<std::string> argv = {"git", "--git-dir=" + git_dir().string(), "hash-object",
                                     "-t", "commit", "-w", "--literally", "--stdin"};
    Signature s;
    RunResult r = run_program(argv, root(), git_env(root(), s, s), raw);
    if (r.status != 0) ADD_FAILURE() << "git hash-object failed: " << r.err;
    return trim(r.out);
}

std::string FixtureRepo::stage_all_and_write_tree() {
    git({"add", "-A"});
    return trim(git({"write-tree"}));
}

// Builds one fast-import stream in which commit i sets history.txt to "i\n", all with one fixed
// committer. With clock_ at 1000 and count 2, the times are 1000 and 1060.
void FixtureRepo::fast_linear_history(int count, const std::string& branch) {
    std::string script;
    RunResult head = try_git({"rev-parse", "--verify", "-q", "refs/heads/" + branch});
    for (int i = 1; i <= count; ++i) {
        std::string content = std::to_string(i) + "\n";
        std::string message = "commit " + std::to_string(i) + "\n";
        script += "commit refs/heads/" + branch + "\n";
        script += "committer Ada Lovelace <ada@example.com> " + std::to_string(clock_) + " +0000\n";
        // The data length counts bytes exactly: "commit 12\n" is 10.
        script += "data " + std::to_string(message.size()) + "\n" + message;
        // Only the first commit needs from, to attach to an existing branch tip; later commits on
        // the same ref follow the previous one.
        if (i == 1 && head.status == 0) script += "from " + trim(head.out) + "\n";
        script += "M 644 inline history.txt\ndata " + std::to_string(content.size()) + "\n" + content + "\n";
        clock_ += 60;
    }
    std::vector<std::string> argv = {"git", "--git-dir=" + git_dir().string(), "fast-import", "--quiet"};
    Signature s;
    RunResult r = run_program(argv, root(), git_env(root(), s, s), script);
    if (r.status != 0) ADD_FAILURE() << "git fast-import failed: " << r.err;
    // fast-import writes only objects and refs, so the index and work tree are reset to match
    // HEAD.
    if (!bare_) try_git({"reset", "-q", "--hard"});
}

std::string FixtureRepo::rev(const std::string& spec) {
    return trim(git({"rev-parse", "--verify", spec}));
}

void FixtureRepo::branch(const std::string& name, const std::string& at) {
    git({"branch", name, at});
}

void FixtureRepo::checkout(const std::string& what) { git({"checkout", "-q", what}); }

void FixtureRepo::tag(const std::string& name, const std::string& at) {
    git({"tag", name, at});
}

void FixtureRepo::annotated_tag(const std::string& name, const std::string& message,
                                const std::string& at) {
    git({"tag", "-a", name, "-m", message, at});
}

// Creates branch at the current HEAD and checks it out in dir.
void FixtureRepo::add_worktree(const fs::path& dir, const std::string& branch) {
    git({"worktree", "add", "-q", "-b", branch, dir.string()});
}

namespace {

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

void write_file(const fs::path& path, const std::string& content) {
    // Object files are read-only; replace rather than open for writing.
    fs::remove(path);
    std::ofstream(path, std::ios::binary) << content;
}

// Inflates in 64 KiB chunks until inflate stops returning Z_OK. Any end other than Z_STREAM_END,
// such as truncated input, is reported, and the partial output is still returned.
std::string inflate_all(const std::string& compressed) {
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK) return {};
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
    zs.avail_in = static_cast<uInt>(compressed.size());
    std::string out;
    char buf[65536];
    int rc = Z_OK;
    while (rc == Z_OK) {
        zs.next_out = reinterpret_cast<Bytef*>(buf);
        zs.avail_out = sizeof buf;
        rc = inflate(&zs, Z_NO_FLUSH);
        out.append(buf, sizeof buf - zs.avail_out);
    }
    inflateEnd(&zs);
    if (rc != Z_STREAM_END) ADD_FAILURE() << "not a complete zlib stream";
    return out;
}

// compressBound gives the worst-case size; compress sets size to the real length, and the buffer
// is cut to it.
std::string deflate_all(const std::string& plain) {
    uLongf size = compressBound(static_cast<uLong>(plain.size()));
    std::string out(size, '\0');
    if (compress(reinterpret_cast<Bytef*>(out.data()), &size,
                 reinterpret_cast<const Bytef*>(plain.data()), static_cast<uLong>(plain.size())) != Z_OK)
        ADD_FAILURE() << "compress failed";
    out.resize(size);
    return out;
}

}  // namespace

// The first two hex digits name the directory and the rest the file, so id "ab12…" maps to
// objects/ab/12….
fs::path FixtureRepo::loose_object_path(const std::string& id) const {
    return git_dir() / "objects" / id.substr(0, 2) / id.substr(2);
}

// Keeps the first keep bytes of the compressed file; a file that is already no longer than that is
// reported but rewritten anyway.
void FixtureRepo::truncate_loose_object(const std::string& id, size_t keep) {
    const fs::path path = loose_object_path(id);
    std::string content = read_file(path);
    if (content.size() <= keep) ADD_FAILURE() << "object " << id << " is too short to cut";
    write_file(path, content.substr(0, keep));
}

// A loose object inflates to "<type> <size>\0<content>". Only the size digits are replaced, so
// "blob 5\0hello" with claimed 9 becomes "blob 9\0hello", recompressed into a valid stream whose
// header is wrong.
void FixtureRepo::rewrite_loose_header(const std::string& id, uint64_t claimed) {
    const fs::path path = loose_object_path(id);
    std::string plain = inflate_all(read_file(path));
    const size_t blank = plain.find(' ');
    const size_t nul = plain.find('\0');
    // The space must come before the first NUL, otherwise there is no type and size to rewrite.
    if (blank == std::string::npos || nul == std::string::npos || blank > nul) {
        ADD_FAILURE() << "object " << id << " has no header";
        return;
    }
    plain = plain.substr(0, blank + 1) + std::to_string(claimed) + plain.substr(nul);
    write_file(path, deflate_all(plain));
}

void FixtureRepo::remove_loose_object(const std::string& id) {
    if (!fs::remove(loose_object_path(id))) ADD_FAILURE() << "no loose object " << id;
}

void FixtureRepo::damage_packed_object(const std::string& id) {
    // No deltas, so that the damage stays within the one object.
    git({"repack", "-a", "-d", "-q", "-f", "--window=0", "--depth=0"});
    // Deletes the loose copies, so the damaged packed copy is the only one left to read.
    git({"prune-packed"});
    fs::path index;
    // After repack -a -d, the index of the consolidated pack is the one chosen.
    for (const auto& entry : fs::directory_iterator(git_dir() / "objects" / "pack")) {
        if (entry.path().extension() == ".idx") index = entry.path();
    }
    if (index.empty()) {
        ADD_FAILURE() << "no pack index";
        return;
    }
    Signature s;
    // show-index reads the index from stdin and prints "offset id (crc)" per object; getline
    // discards the crc part.
    RunResult listed = run_program({"git", "show-index"}, root(), git_env(root(), s, s), read_file(index));
    std::istringstream lines(listed.out);
    std::string offset_text, object;
    long offset = -1;
    while (lines >> offset_text >> object) {
        std::string crc;
        std::getline(lines, crc);
        if (object == id) offset = std::stol(offset_text);
    }
    if (offset < 0) {
        ADD_FAILURE() << "object " << id << " is not in the pack";
        return;
    }
    fs::path pack = index;
    pack.replace_extension(".pack");
    std::string content = read_file(pack);
    // Past the object's own header and the stream's first bytes, inside the deflated data.
    for (size_t i = static_cast<size_t>(offset) + 6; i < static_cast<size_t>(offset) + 22 && i < content.size(); ++i)
        content[i] = static_cast<char>(content[i] ^ 0x5A);
    write_file(pack, content);
}

// Maps each path relative to the git directory to its bytes, "link:<target>" for symlinks, or
// "dir" otherwise. Symlinks are checked first because is_regular_file follows them. Comparing two
// snapshots shows whether anything changed.
std::map<std::string, std::string> FixtureRepo::git_dir_snapshot() const {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(git_dir())) {
        const std::string name = fs::relative(entry.path(), git_dir()).string();
        if (entry.is_symlink()) {
            files[name] = "link:" + fs::read_symlink(entry.path()).string();
        } else if (entry.is_regular_file()) {
            files[name] = read_file(entry.path());
        } else {
            files[name] = "dir";
        }
    }
    return files;
}

}  // namespace lorvex::test
