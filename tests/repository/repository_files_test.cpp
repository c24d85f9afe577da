// Repository files that are odd: alternates written in every way libgit2
// accepts, reference directories that loop, files that are FIFOs or never
// end, broken links among the references.

#include "platform/file_read.h"
#include "repository/diff.h"
#include "repository/alternates.h"
#include "repository/disk_state.h"
#include "repository/object_guard.h"
#include "repository/repo_helpers.h"
#include "repository/repository_cache.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <algorithm>
#include <string>
#include <vector>

namespace lorvex::test {
namespace {

namespace fs = std::filesystem;

// A bare repository holding one loose blob of its own.
struct Lender {
    // Bare, so the lender has no working tree; borrowers only ever look at its object directory.
    FixtureRepo repo{/*bare=*/true};
    std::string blob;
    explicit Lender(const std::string& name) {
        const fs::path content = repo.root() / "content";
        write_text(content, "the blob of " + name + "\n");
        // hash-object -w stores the file as a loose blob in this repository and prints its id;
        // trim_line drops the newline so that oid_of can parse the id later.
        blob = trim_line(repo.git({"hash-object", "-w", content.string()}));
    }
    // This is the directory a borrower's alternates line names, and where the lender's own
    // info/alternates is written for deeper levels.
    fs::path objects() const { return repo.git_dir() / "objects"; }
};

// Which of the blobs the object database of `repo` holds.
std::vector<bool> held(git_repository* repo, const std::vector<std::string>& blobs) {
    // The result stays empty when no object database can be had, so a comparison with a
    // three-entry expected vector fails instead of passing.
    std::vector<bool> found;
    git_odb* odb = nullptr;
    if (git_repository_odb(&odb, repo) < 0) return found;
    for (const std::string& blob : blobs) {
        const git_oid id = oid_of(blob);
        // Only a return of 1 counts as held. The output keeps the order of `blobs`, so index 0
        // answers for the first blob given.
        found.push_back(git_odb_exists(odb, &id) == 1);
    }
    git_odb_free(odb);
    return found;
}

// Each case writes the borrower's alternates and any lenders' alternates, then asks three readers
// for the same answer: libgit2 opened directly, open_repository, and the directories stamped in
// the objects snapshot.
TEST(Alternates, ReadAsLibgit2ReadsThem) {
    // Without this, the first open_repository could reuse a repository remembered by an earlier
    // test.
    clear_repository_cache();
    ensure_libgit2();
    // A relative line below the first level is taken from the process's
    // working directory; from "/" the lenders' relative paths name nothing,
    // wherever the test program was started.
    struct WorkingDirectory {
        fs::path before = fs::current_path();
        WorkingDirectory() { fs::current_path("/"); }
        // The destructor runs even when an ASSERT returns early, so later tests get their working
        // directory back.
        ~WorkingDirectory() { fs::current_path(before); }
    } in_root;
    Lender a("a"), b("b"), c("c");
    FixtureRepo borrower;
    borrower.fast_linear_history(1);
    // A relative line in this directory's alternates, at depth 0, is resolved against this path.
    const fs::path own = borrower.git_dir() / "objects";
    const fs::path file = own / "info" / "alternates";
    // This is the path from `from` to the lender's object directory. It works as a relative
    // alternates line only when it is read against `from`.
    auto relative = [&](const Lender& to, const fs::path& from) { return fs::relative(to.objects(), from).string(); };
    const std::string A = a.objects().string(), B = b.objects().string(), C = c.objects().string();
    // Checks that the path really climbs out of the borrower's objects directory, so the depth-0
    // case tests resolution against that directory and not against a subdirectory.
    ASSERT_EQ(relative(a, own).substr(0, 2), "..");

    struct Case {
        const char* what;
        std::string borrower;           // the repository's own alternates
        std::map<const Lender*, std::string> lenders;  // the lenders' own
        // Same order as `blobs` below: lender a, then b, then c.
        std::vector<bool> expected;     // a, b, c readable
    };
    // Example "a loop": the borrower names a, a names b, and b names a again and the borrower's
    // own directory; each is read once, so a and b are held and c, never named, is not. In
    // "relative below depth 0", a names b relatively, but from "/" that names nothing, so only a
    // is held.
    const std::vector<Case> cases = {
        {"one line", A + "\n", {}, {true, false, false}},
        {"CRLF", A + "\r\n" + B + "\r\n", {}, {true, true, false}},
        {"CR alone and no last line feed", A + "\r" + B, {}, {true, true, false}},
        {"blank lines and comments", "\n\n# " + C + "\n" + A + "\n\n\n#" + B + "\n", {}, {true, false, false}},
        {"blanks around a path are part of it", A + " \n " + B + "\n", {}, {false, false, false}},
        {"relative at depth 0", relative(a, own) + "\n", {}, {true, false, false}},
        {"relative below depth 0", A + "\n", {{&a, relative(b, a.objects()) + "\n"}}, {true, false, false}},
        {"absolute below depth 0", A + "\n", {{&a, B + "\n"}, {&b, C + "\n"}}, {true, true, true}},
        {"a loop", A + "\n", {{&a, B + "\n"}, {&b, A + "\n" + own.string() + "\n"}}, {true, true, false}},
        {"a missing directory", "/nonexistent/objects\n" + B + "\n", {}, {false, true, false}},
        {"text ends at a NUL", A + "\n" + std::string(1, '\0') + B + "\n", {}, {true, false, false}},
    };
    // The order must match the `expected` vectors of the cases.
    const std::vector<std::string> blobs = {a.blob, b.blob, c.blob};
    for (const Case& c_ : cases) {
        SCOPED_TRACE(c_.what);
        // This overwrites the previous case's text rather than adding to it.
        write_text(file, c_.borrower);
        // Clears the lenders' alternates left by the previous case, so that cases do not leak into
        // each other; remove_all does not fail when the file is absent.
        for (const Lender* l : {&a, &b, &c}) fs::remove_all(l->objects() / "info" / "alternates");
        for (const auto& [lender, text] : c_.lenders) write_text(lender->objects() / "info" / "alternates", text);

        // libgit2's own object database.
        git_repository* raw = nullptr;
        // A fresh open for each case, so that the alternates just written are the ones read.
        ASSERT_EQ(git_repository_open(&raw, borrower.git_dir().c_str()), 0);
        RepositoryPtr plain(raw);
        EXPECT_EQ(held(plain.get(), blobs), c_.expected);

        // Ours, through the guard.
        RepositoryPtr guarded = open_repository(borrower.path().string());
        ASSERT_TRUE(guarded);
        EXPECT_EQ(held(guarded.get(), blobs), c_.expected);

        // The disk stamps watch the same directories.
        ObjectsSnapshot snapshot;
        // Directories are compared by device and inode, not by path text, so that relative, ".."
        // or absolute spellings of the same directory match.
        refresh_objects_snapshot(snapshot, own.string());
        std::set<std::pair<dev_t, ino_t>> stamped;
        for (const ObjectDirState& dir : snapshot.dirs) {
            struct stat info {};
            // A directory that cannot be stat'ed, such as /nonexistent/objects, adds nothing to
            // the set.
            if (::stat(dir.path.c_str(), &info) == 0) stamped.insert({info.st_dev, info.st_ino});
        }
        std::vector<bool> watched;
        for (const Lender* l : {&a, &b, &c}) {
            struct stat info {};
            ASSERT_EQ(::stat(l->objects().c_str(), &info), 0);
            watched.push_back(stamped.count({info.st_dev, info.st_ino}) != 0);
        }
        // The snapshot must watch exactly the directories that libgit2 reads objects from.
        EXPECT_EQ(watched, c_.expected);
    }
}

// Builds a chain of eight lenders: the borrower names chain[0], and each chain[i] names
// chain[i+1]. The borrower's line is depth 0, so chain[5] is reached at depth 5 and chain[6] would
// be depth 6.
TEST(Alternates, FollowedFiveLevelsDeepAsLibgit2Does) {
    ensure_libgit2();
    std::vector<std::unique_ptr<Lender>> chain;
    // unique_ptr keeps each Lender in place as the vector grows; no Lender is copied or moved.
    for (int i = 0; i < 8; ++i) chain.push_back(std::make_unique<Lender>(std::to_string(i)));
    FixtureRepo borrower;
    borrower.fast_linear_history(1);
    write_text(borrower.git_dir() / "objects" / "info" / "alternates", chain[0]->objects().string() + "\n");
    // The last lender gets no alternates file.
    for (size_t i = 0; i + 1 < chain.size(); ++i)
        write_text(chain[i]->objects() / "info" / "alternates", chain[i + 1]->objects().string() + "\n");
    std::vector<std::string> blobs;
    for (const auto& l : chain) blobs.push_back(l->blob);
    git_repository* raw = nullptr;
    ASSERT_EQ(git_repository_open(&raw, borrower.git_dir().c_str()), 0);
    RepositoryPtr plain(raw);
    const std::vector<bool> own = held(plain.get(), blobs);
    // Blobs 0 to 5 are reachable and 6 and 7 are not: the borrower's own line plus five levels
    // below it.
    EXPECT_EQ(own, (std::vector<bool>{true, true, true, true, true, true, false, false}));
    RepositoryPtr guarded = open_repository(borrower.path().string());
    ASSERT_TRUE(guarded);
    EXPECT_EQ(held(guarded.get(), blobs), own);
    // Seven directories: the borrower's own objects directory plus chain[0] through chain[5].
    EXPECT_EQ(object_directories((borrower.git_dir() / "objects").string()).size(), 7u);
}

TEST(Alternates, EntriesOfOneFile) {
    // At depth 0, only a line starting with "." is joined to the objects directory, with no
    // normalising ("./d" becomes "/o/./d"). Plain names such as "a" stay as they are, and blank,
    // CRLF-ended and "#" lines are handled as in the repository case.
    EXPECT_EQ(alternate_entries("a\r\n\r\nb\n#c\n./d\n", "/o", 0),
              (std::vector<std::string>{"a", "b", "/o/./d"}));
    // At depth 1, relative lines are kept verbatim, and a last line without a line feed still
    // counts.
    EXPECT_EQ(alternate_entries("./d\n../e", "/o", 1), (std::vector<std::string>{"./d", "../e"}));
    // The explicit length puts the NUL into the input; nothing after it is read.
    EXPECT_EQ(alternate_entries(std::string_view("x\0y", 3), "/o", 0), (std::vector<std::string>{"x"}));
    EXPECT_TRUE(alternate_entries("", "/o", 0).empty());
}

// The labels of every row, by summary.
std::map<std::string, std::vector<std::string>> labels_by_summary(const std::vector<CommitRow>& rows) {
    // Keyed by summary, so that row order does not matter but a label on the wrong commit does.
    // Labels within a row keep the order they were read in, and rows sharing a summary pool their
    // labels.
    std::map<std::string, std::vector<std::string>> out;
    for (const CommitRow& row : rows) {
        auto& names = out[row.summary];
        for (const RefLabel& label : row.labels) names.push_back(label.name);
    }
    return out;
}

// The rows as libgit2 itself would give them, without anything remembered,
// compared with the rows read twice through the viewer's own reading.
void expect_rows_as_without_memo(const FixtureRepo& repo, const std::vector<std::string>& expected_labels) {
    // The second argument is the memo switch: this read bypasses it, with a limit of 200.
    const std::vector<CommitRow> plain = rows_with_cache(repo, false, 200);
    // Clearing first means the first read starts empty and the second finds what the first left
    // behind.
    clear_repository_cache();
    const std::vector<CommitRow> first = rows_of(repo);
    const std::vector<CommitRow> again = rows_of(repo);
    EXPECT_EQ(labels_by_summary(first), labels_by_summary(plain));
    EXPECT_EQ(labels_by_summary(again), labels_by_summary(plain));
    std::vector<std::string> names;
    for (const CommitRow& row : first)
        for (const RefLabel& label : row.labels) names.push_back(label.name);
    // Sorting makes the order across rows irrelevant, while duplicates are kept, so a label shown
    // twice still fails.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, expected_labels);
}

TEST(ReferenceFiles, DirectoriesThatLoopAreWalkedOnce) {
    // SIGALRM's default action ends the process, so an endless walk through the looping links
    // fails the run instead of hanging it.
    alarm(120);
    FixtureRepo repo;
    repo.fast_linear_history(3);
    repo.branch("side", "HEAD~1");
    const fs::path heads = repo.git_dir() / "refs" / "heads";
    // "up" points from refs/heads back to refs, so paths such as heads/up/heads/up/... never end;
    // a second link multiplies the number of such paths.
    fs::create_directory_symlink("..", heads / "up");
    fs::create_directory_symlink("..", heads / "up2");
    RefsSnapshot snapshot;
    refresh_refs_snapshot(snapshot, repo.git_dir().string(), repo.git_dir().string());
    // The bound checks that each looping directory is followed a limited number of times rather
    // than without end.
    EXPECT_LT(snapshot.files.size(), 20u);
    EXPECT_TRUE(snapshot.files.count((heads / "main").string()));
    // libgit2 lists main and side, and some of them again through the links.
    std::vector<std::string> listed;
    {
        RepositoryPtr handle = open_repository(repo.path().string());
        ASSERT_TRUE(handle);
        git_reference_iterator* raw = nullptr;
        ASSERT_EQ(git_reference_iterator_new(&raw, handle.get()), 0);
        ReferenceIteratorPtr iter(raw);
        git_reference* ref = nullptr;
        // Any return other than 0, whether the end or an error, stops the listing.
        while (git_reference_next(&ref, iter.get()) == 0) {
            listed.push_back(git_reference_name(ref));
            git_reference_free(ref);
        }
    }
    EXPECT_TRUE(std::count(listed.begin(), listed.end(), "refs/heads/main"));
    std::vector<std::string> expected;
    for (const std::string& name : listed)
        if (name.rfind("refs/heads/", 0) == 0) expected.push_back(name.substr(11));
    expected.push_back("HEAD");
    std::sort(expected.begin(), expected.end());
    // The viewer must show whatever libgit2 lists, including names reached through the links.
    expect_rows_as_without_memo(repo, expected);
    // Cancels the alarm so that it cannot fire during a later test.
    alarm(0);
}

// Each case adds one unreadable entry beside real branches; every real label and the side branch's
// own commit must still be shown.
TEST(ReferenceFiles, ABrokenLinkAmongTheBranchesHidesOnlyItself) {
    struct Case {
        const char* what;
        std::function<void(const fs::path& heads)> make;
    };
    const Case cases[] = {
        {"dangling link", [](const fs::path& heads) { fs::create_symlink("nowhere", heads / "broken"); }},
        {"link loop", [](const fs::path& heads) {
             // The two links name each other, so opening either fails instead of reaching a file.
             fs::create_symlink("loop-b", heads / "loop-a");
             fs::create_symlink("loop-a", heads / "loop-b");
         }},
        {"link to itself", [](const fs::path& heads) { fs::create_symlink("self", heads / "self"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh repository for each case, so that one case's broken link cannot affect the next.
        FixtureRepo repo;
        repo.fast_linear_history(3);
        repo.branch("side", "HEAD~1");
        repo.checkout("side");
        // This commit is reachable only from side, so it appears only if the side ref is still
        // read.
        repo.commit_file("s.txt", "side\n", "on side");
        repo.checkout("main");
        repo.branch("zeta", "HEAD~2");
        repo.tag("v1", "HEAD~2");
        c.make(repo.git_dir() / "refs" / "heads");
        // The broken entries' names are absent from this list; they must not appear as labels.
        expect_rows_as_without_memo(repo, {"HEAD", "main", "side", "v1", "zeta"});
        bool on_side = false;
        for (const CommitRow& row : rows_of(repo)) on_side = on_side || row.summary == "on side";
        EXPECT_TRUE(on_side);
    }
}

// Repository files that are FIFOs (an open for reading waits for a writer
// for ever) or links to devices that never end. Nothing may wait or read
// without end: such a file counts as one that cannot be read, and what can
// be read is shown. The alarm turns a hang into a failure.
TEST(RepositoryFiles, FifosAndEndlessFilesAreNeverWaitedOnNorReadWhole) {
    // A FIFO open or a read of /dev/zero that is never bounded would hang; the alarm ends the
    // process instead.
    alarm(240);
    using Labels = std::set<std::string>;
    const Labels all = {"HEAD", "loose", "main", "side", "v1"};
    struct Case {
        const char* what;
        std::string file;  // under the git directory
        const char* kind;  // "fifo", "/dev/zero" or "/dev/urandom"
        bool opens;        // the repository still opens
        // Rows before the first commit row, which are the working-tree and index rows; the label
        // loop below skips them.
        size_t pseudo_rows;
        // fast_linear_history(3) makes three commits.
        size_t commit_rows;
        Labels labels;  // of the commit rows
    };
    std::vector<Case> cases;
    for (const char* kind : {"fifo", "/dev/zero", "/dev/urandom"}) {
        // libgit2 reads commondir only when it is a regular file.
        cases.push_back({"commondir", "commondir", kind, true, 2, 3, all});
        // An unreadable shallow or grafts file makes the open fail, so none of the row counts
        // apply.
        cases.push_back({"shallow", "shallow", kind, false, 0, 0, {}});
        cases.push_back({"grafts", "info/grafts", kind, false, 0, 0, {}});
        cases.push_back({"alternates", "objects/info/alternates", kind, true, 2, 3, all});
    }
    cases.push_back({"config", "config", "fifo", false, 0, 0, {}});
    // HEAD names main, which only packed-refs holds: the loose branch is what is left.
    cases.push_back({"packed-refs", "packed-refs", "fifo", true, 1, 2, {"loose"}});
    cases.push_back({"a loose reference", "refs/heads/fifo", "fifo", true, 2, 3, all});
    // With the index unreadable, there are no pseudo rows at all.
    cases.push_back({"index", "index", "fifo", true, 0, 3, all});
    cases.push_back({"commit-graph", "objects/info/commit-graph", "fifo", true, 2, 3, all});
    cases.push_back({"a pack's index", "objects/pack/pack-extra.idx", "fifo", true, 2, 3, all});
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + " as " + c.kind);
        clear_repository_cache();
        FixtureRepo repo;
        repo.fast_linear_history(3);
        repo.branch("side", "HEAD~1");
        repo.tag("v1", "HEAD~2");
        // main, side and v1 move into packed-refs; loose, made after this, stays a loose file.
        repo.git({"pack-refs", "--all"});
        repo.branch("loose", "HEAD~1");
        // Puts the objects into a pack, so the commit-graph and pack-index cases have real files
        // beside the replaced one.
        repo.git({"repack", "-a", "-d", "-q"});
        repo.git({"commit-graph", "write", "--reachable"});
        repo.write("work.txt", "changed\n");
        repo.git({"add", "work.txt"});
        // work.txt is staged with one content and then changed again, so the index diff and the
        // working-tree diff each hold one file.
        repo.write("work.txt", "changed again\n");
        const fs::path path = repo.git_dir() / c.file;
        fs::create_directories(path.parent_path());
        // fs::remove returns false without throwing when nothing is there; it clears the name for
        // mkfifo or the link.
        fs::remove(path);
        if (std::string(c.kind) == "fifo") {
            ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
        } else {
            // A link to a device: reading /dev/zero or /dev/urandom never reaches end of file.
            fs::create_symlink(c.kind, path);
        }
        // A pack beside its index, for libgit2 to take the pair as a pack.
        if (path.extension() == ".idx") write_text(fs::path(path).replace_extension(".pack"), "PACK");

        RepositoryPtr handle = open_repository(repo.path().string());
        EXPECT_EQ(static_cast<bool>(handle), c.opens);
        // Once the open has rightly failed, there is nothing more to check.
        if (!handle) continue;
        for (int read = 0; read < 2; ++read) {  // the second with what is remembered
            const std::vector<CommitRow> rows = load_commits(handle.get(), 200);
            // Pseudo rows come first, then the commit rows.
            ASSERT_EQ(rows.size(), c.pseudo_rows + c.commit_rows);
            Labels labels;
            for (size_t i = c.pseudo_rows; i < rows.size(); ++i)
                for (const RefLabel& label : rows[i].labels) labels.insert(label.name);
            EXPECT_EQ(labels, c.labels);
            const DiffView worktree = load_diff(handle.get(), WORKING_TREE_ID, DiffSettings{});
            const DiffView index = load_diff(handle.get(), INDEX_ID, DiffSettings{});
            // work.txt shows in the working-tree diff only when the pseudo rows exist.
            EXPECT_EQ(worktree.files.size(), c.pseudo_rows > 0 ? 1u : 0u);
            // Without HEAD's tree every file of the index counts as added.
            if (c.labels.count("HEAD")) {
                EXPECT_EQ(index.files.size(), c.pseudo_rows > 0 ? 1u : 0u);
            }
            if (!rows.empty()) {
                // rows.back() is the last row listed; its diff must still produce lines even with
                // the odd file in place.
                EXPECT_FALSE(load_diff(handle.get(), rows.back().id, DiffSettings{}).lines.empty());
            }
        }
        // The history files are still described even when one of them is a FIFO or a device.
        EXPECT_NE(read_history_files(handle.get()).size(), 0u);
    }
    alarm(0);
}

// Checks that read_history_files gives the same string only for files that are unchanged and
// readable: a shallow or grafts file that turns into a FIFO or a device link must compare unequal,
// even to itself.
TEST(RepositoryFiles, HistoryFilesThatBecameUnreadableAreNeverTakenAsUnchanged) {
    alarm(60);
    FixtureRepo repo;
    repo.fast_linear_history(2);
    RepositoryPtr handle = open_repository(repo.path().string());
    ASSERT_TRUE(handle);
    const std::string before = read_history_files(handle.get());
    // Equal strings from two reads are what mark the history files as unchanged.
    EXPECT_EQ(before, read_history_files(handle.get()));
    for (const char* file : {"shallow", "info/grafts"}) {
        for (const char* kind : {"fifo", "/dev/zero"}) {
            SCOPED_TRACE(std::string(file) + " as " + kind);
            const fs::path path = repo.git_dir() / file;
            fs::create_directories(path.parent_path());
            fs::remove(path);
            if (std::string(kind) == "fifo") {
                ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
            } else {
                fs::create_symlink(kind, path);
            }
            const std::string first = read_history_files(handle.get());
            EXPECT_NE(first, before);
            // Bounded in size: no part of /dev/zero's endless content is taken in.
            EXPECT_LT(first.size(), 100u);
            // A second read with nothing changed on disk still differs, so an unreadable file
            // never counts as unchanged.
            EXPECT_NE(read_history_files(handle.get()), first);
            // Removes the file so that the next case starts from the same state that `before`
            // describes.
            fs::remove(path);
        }
    }
    alarm(0);
}

TEST(RepositoryFiles, SmallFilesAreReadWithinABoundAndNeverWaitedOn) {
    alarm(60);
    TempDir dir;
    const std::string fifo = (dir.path() / "fifo").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    const std::string zero = (dir.path() / "zero").string();
    fs::create_symlink("/dev/zero", zero);
    const std::string big = (dir.path() / "big").string();
    // One byte past the limit must be unreadable, while exactly the limit is read whole.
    write_text(big, std::string(MAX_SMALL_FILE_SIZE + 1, 'x'));
    const std::string at_limit = (dir.path() / "at-limit").string();
    write_text(at_limit, std::string(MAX_SMALL_FILE_SIZE, 'x'));
    const std::string loop = (dir.path() / "loop").string();
    // The link names itself, so opening it fails.
    fs::create_symlink("loop", loop);
    const std::string missing = (dir.path() / "missing").string();
    struct Case {
        std::string path;
        FileReadState state;
        size_t size;
        bool safe;
    };
    const Case cases[] = {
        {fifo, FileReadState::unreadable, 0, false},    {zero, FileReadState::unreadable, 0, false},
        {big, FileReadState::unreadable, 0, true},      {at_limit, FileReadState::read, MAX_SMALL_FILE_SIZE, true},
        {loop, FileReadState::unreadable, 0, true},     {missing, FileReadState::missing, 0, true},
        {dir.path().string(), FileReadState::unreadable, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const FileRead read = read_small_file(c.path);
        // A file that is too big or cannot be opened yields no bytes at all, not a truncated
        // prefix.
        EXPECT_EQ(read.state, c.state);
        EXPECT_EQ(read.bytes.size(), c.size);
        EXPECT_EQ(safe_to_open(c.path), c.safe);
    }
    alarm(0);
}

}  // namespace
}  // namespace lorvex::test
