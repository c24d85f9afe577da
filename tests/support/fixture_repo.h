#pragma once

// Fixture repositories for tests, built with the git CLI in a temporary
// directory that is removed again when the fixture goes out of scope.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace lorvex::test {

// File text of `count` lines "WORD 1" to "WORD N"; line `changed` (if any)
// reads "changed N" instead.
inline std::string numbered_lines(const std::string& word, int count, int changed = 0) {
    std::string text;
    for (int i = 1; i <= count; ++i) text += (i == changed ? "changed " : word + " ") + std::to_string(i) + "\n";
    return text;
}

// A temporary directory, removed with everything in it on destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

struct RunResult {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs a program with arguments (no shell), in `cwd`, with extra environment
// variables set on top of this process's environment.
RunResult run_program(const std::vector<std::string>& argv, const std::filesystem::path& cwd,
                      const std::map<std::string, std::string>& env = {},
                      const std::string& stdin_text = {});

// Who and when a commit is made; the defaults give reproducible ids.
struct Signature {
    std::string name = "Ada Lovelace";
    std::string email = "ada@example.com";
    std::optional<int64_t> time;  // seconds since the Unix epoch; unset: the fixture's clock
    std::string zone = "+0000";
};

class FixtureRepo {
public:
    // A new repository with an unborn "main" branch. `bare` makes a bare one.
    explicit FixtureRepo(bool bare = false);
    // A clone of `source` made with `git clone OPTIONS file://SOURCE` (the
    // URL form, so that --depth and the like apply to a local clone).
    FixtureRepo(const FixtureRepo& source, const std::vector<std::string>& clone_options);

    const std::filesystem::path& root() const { return dir_.path(); }
    // The working directory, or the git directory of a bare repository.
    std::filesystem::path path() const { return root() / "repo"; }
    std::filesystem::path git_dir() const { return bare_ ? path() : path() / ".git"; }

    // Runs git in the repository with the fixture's fixed identity and clock;
    // fails the current test when git fails. Returns standard output.
    std::string git(const std::vector<std::string>& args);
    // As git() but returns the whole result and never fails the test.
    RunResult try_git(const std::vector<std::string>& args);

    // Writes a file (creating parent directories) relative to the working directory.
    void write(const std::string& relative, const std::string& content);
    void remove(const std::string& relative);

    // Stages everything and commits with `message`, byte for byte. Each
    // commit advances the fixture's clock by 60 seconds.
    // Returns the new commit's id as 40 hex digits.
    std::string commit(const std::string& message, const Signature& author = {},
                       const Signature* committer = nullptr, bool allow_empty = true);
    // Writes `file` with `content`, then commits it.
    std::string commit_file(const std::string& file, const std::string& content,
                            const std::string& message);
    // A merge commit of HEAD with `other` (no fast-forward), resolving
    // nothing: the histories must not conflict.
    std::string merge(const std::string& other, const std::string& message);

    // Writes a commit object from its raw text (tree, parent, author,
    // committer lines, blank line, message) without any checks, for
    // histories git itself would refuse to make. Returns its id.
    std::string write_raw_commit(const std::string& raw);
    // The tree id of the index as it stands now (after `git add -A`).
    std::string stage_all_and_write_tree();

    // Appends `count` commits on `branch` at once through git fast-import,
    // each changing one file; summaries are "commit 1", "commit 2", ...
    void fast_linear_history(int count, const std::string& branch = "main");

    std::string rev(const std::string& spec);  // 40 hex digits
    void branch(const std::string& name, const std::string& at = "HEAD");
    void checkout(const std::string& what);      // branch or commit (detached)
    void tag(const std::string& name, const std::string& at = "HEAD");
    void annotated_tag(const std::string& name, const std::string& message,
                       const std::string& at = "HEAD");
    // A linked worktree at `dir` on a new branch `branch`.
    void add_worktree(const std::filesystem::path& dir, const std::string& branch);

    // Damage, for tests of reading broken repositories. `id` names an object
    // as 40 hex digits; the loose-object helpers need it stored loose.
    std::filesystem::path loose_object_path(const std::string& id) const;
    // Cuts the object's file to its first `keep` bytes.
    void truncate_loose_object(const std::string& id, size_t keep);
    // Writes the object again with `claimed` as the size in its header; the
    // body stays as it is.
    void rewrite_loose_header(const std::string& id, uint64_t claimed);
    void remove_loose_object(const std::string& id);
    // Packs every object (no loose ones remain), then garbles the
    // compressed data of `id` inside the pack.
    void damage_packed_object(const std::string& id);
    // Every file under the git directory with its content, to show that
    // nothing was changed.
    std::map<std::string, std::string> git_dir_snapshot() const;

    // The fixture's clock: the time the next commit gets.
    int64_t next_time() const { return clock_; }
    void set_next_time(int64_t t) { clock_ = t; }

private:
    TempDir dir_;
    bool bare_;
    int64_t clock_ = 1700000000;
};

}  // namespace lorvex::test
