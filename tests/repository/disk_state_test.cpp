#include "repository/disk_state.h"

#include "repository/repo_helpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace lorvex::test {
namespace {

namespace fs = std::filesystem;

// A file's stamps prove nothing while the wall clock is within 3 s of them.
constexpr int64_t SECOND_NS = 1'000'000'000;
constexpr int64_t SETTLE_NS = 3'200'000'000;

// The clock as it reads once every stamp made so far has settled: the
// tests give it instead of waiting for it.
int64_t settled_now() { return wall_clock_ns() + SETTLE_NS; }

// The later of a file's two time stamps.
int64_t touched_ns(const fs::path& path) {
    const FileStamp stamp = file_stamp(path.string());
    return std::max(stamp.mtime_ns, stamp.ctime_ns);
}

bool contains(const std::vector<std::string>& paths, const fs::path& path) {
    return std::find(paths.begin(), paths.end(), path.string()) != paths.end();
}

// Once every stamp is old enough to be trusted, a check that finds the
// files as they were takes a shortcut: it must still see every kind of
// change made meanwhile, and report nothing when there was none.
TEST(RefsSnapshot, SettledFilesListedAgainShowEveryChange) {
    FixtureRepo repo;
    repo.commit_file("a.txt", "a\n", "first");
    const std::string id = repo.rev("HEAD");
    const std::string other = repo.commit_file("a.txt", "b\n", "second");
    const fs::path refs = repo.git_dir() / "refs";
    for (const char* name : {"heads/edited", "heads/removed", "heads/replaced", "remotes/origin/x/kept"})
        write_text(refs / name, id + "\n");
    const std::string git_dir = repo.git_dir().string();

    RefsSnapshot snapshot;
    std::vector<std::string> changed;
    EXPECT_FALSE(refresh_refs_snapshot(snapshot, git_dir, git_dir, &changed));  // the first time
    // Every stamp settled.
    const int64_t settled = settled_now();
    changed.clear();
    EXPECT_TRUE(refresh_refs_snapshot(snapshot, git_dir, git_dir, &changed, settled));
    EXPECT_TRUE(changed.empty());
    EXPECT_TRUE(refresh_refs_snapshot(snapshot, git_dir, git_dir, &changed, settled));

    // Changes that leave the listing as it was, then ones that change it;
    // each time the new stamps are left to settle too.
    write_text(refs / "heads/edited", other + "\n");  // same size, in place
    write_text(refs / "heads/replaced.lock", other + "\n");
    fs::rename(refs / "heads/replaced.lock", refs / "heads/replaced");
    changed.clear();
    EXPECT_FALSE(refresh_refs_snapshot(snapshot, git_dir, git_dir, &changed, settled_now()));
    for (const char* name : {"heads/edited", "heads/replaced"}) EXPECT_TRUE(contains(changed, refs / name)) << name;

    fs::remove(refs / "heads/removed");
    write_text(refs / "heads/new", id + "\n");
    write_text(refs / "remotes/origin/y/added", id + "\n");
    const int64_t settled_again = settled_now();
    changed.clear();
    EXPECT_FALSE(refresh_refs_snapshot(snapshot, git_dir, git_dir, &changed, settled_again));
    for (const char* name : {"heads/removed", "heads/new", "remotes/origin/y/added"})
        EXPECT_TRUE(contains(changed, refs / name)) << name;
    EXPECT_FALSE(contains(changed, refs / "remotes/origin/x/kept"));
    changed.clear();
    EXPECT_TRUE(refresh_refs_snapshot(snapshot, git_dir, git_dir, &changed, settled_again));
    EXPECT_TRUE(changed.empty());
}

// A reference file touched less than 3 s before the clock is racy: its
// content is kept to be compared, since a change may leave its stamps as
// they were. Once they have settled, the stamps alone are trusted.
TEST(RefsSnapshot, FileTouchedLatelyIsComparedByContent) {
    FixtureRepo repo;
    const std::string id = repo.commit_file("a.txt", "a\n", "first");
    const fs::path ref = repo.git_dir() / "refs" / "heads" / "lately";
    write_text(ref, id + "\n");
    const std::string git_dir = repo.git_dir().string();
    const int64_t touched = touched_ns(ref);

    struct Case {
        int64_t after_ns;
        bool racy;
    };
    for (const Case& c : {Case{0, true}, Case{2 * SECOND_NS, true}, Case{2'900'000'000, true},
                          Case{3'100'000'000, false}, Case{60 * SECOND_NS, false}}) {
        SCOPED_TRACE("clock " + std::to_string(c.after_ns) + " ns after the file was touched");
        RefsSnapshot snapshot;
        refresh_refs_snapshot(snapshot, git_dir, git_dir, nullptr, touched + c.after_ns);
        auto found = snapshot.files.find(ref.string());
        ASSERT_NE(found, snapshot.files.end());
        EXPECT_EQ(found->second.racy, c.racy);
        EXPECT_EQ(found->second.content, c.racy ? content_state(ref.string()) : "");
        // A racy file is never proved unchanged by its stamps.
        EXPECT_EQ(refresh_refs_snapshot(snapshot, git_dir, git_dir, nullptr, touched + c.after_ns), true);
        EXPECT_EQ(snapshot.files.find(ref.string())->second.racy, c.racy);
        EXPECT_EQ(stamp_settled(file_stamp(ref.string()), touched + c.after_ns), !c.racy);
    }
}

TEST(ObjectsSnapshot, TellsAddedObjectsFromGoneOnes) {
    FixtureRepo repo;
    const std::string first = repo.commit_file("a.txt", "a\n", "first");
    const std::string objects = (repo.git_dir() / "objects").string();

    ObjectsSnapshot snapshot;
    EXPECT_EQ(refresh_objects_snapshot(snapshot, objects), ObjectsChange::unknown);  // the first time
    // Every stamp settled: nothing changed since.
    const int64_t settled = settled_now();
    EXPECT_EQ(refresh_objects_snapshot(snapshot, objects, settled), ObjectsChange::same);
    EXPECT_EQ(refresh_objects_snapshot(snapshot, objects, settled), ObjectsChange::same);

    // A new commit only adds loose objects.
    repo.commit_file("b.txt", "b\n", "second");
    EXPECT_EQ(refresh_objects_snapshot(snapshot, objects), ObjectsChange::added);

    // An object that goes: nothing remembered holds.
    EXPECT_EQ(refresh_objects_snapshot(snapshot, objects, settled_now()), ObjectsChange::same);
    repo.remove_loose_object(first);
    EXPECT_EQ(refresh_objects_snapshot(snapshot, objects), ObjectsChange::unknown);
}

}  // namespace
}  // namespace lorvex::test
