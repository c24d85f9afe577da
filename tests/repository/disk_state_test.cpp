#include "repository/disk_state.h"

#include "repository/repo_helpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace lorvex::test {
namespace {

namespace fs = std::filesystem;

void write_file(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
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
        write_file(refs / name, id + "\n");
    const std::string git_dir = repo.git_dir().string();

    RefsSnapshot snapshot;
    std::vector<std::string> changed;
    EXPECT_FALSE(refresh_refs_snapshot(snapshot, git_dir, git_dir, &changed));  // the first time
    // Let every stamp settle.
    std::this_thread::sleep_for(std::chrono::milliseconds(3200));
    changed.clear();
    EXPECT_TRUE(refresh_refs_snapshot(snapshot, git_dir, git_dir, &changed));
    EXPECT_TRUE(changed.empty());
    EXPECT_TRUE(refresh_refs_snapshot(snapshot, git_dir, git_dir, &changed));

    // Changes that leave the listing as it was, then ones that change it;
    // each time the new stamps are left to settle too.
    write_file(refs / "heads/edited", other + "\n");  // same size, in place
    write_file(refs / "heads/replaced.lock", other + "\n");
    fs::rename(refs / "heads/replaced.lock", refs / "heads/replaced");
    std::this_thread::sleep_for(std::chrono::milliseconds(3200));
    changed.clear();
    EXPECT_FALSE(refresh_refs_snapshot(snapshot, git_dir, git_dir, &changed));
    for (const char* name : {"heads/edited", "heads/replaced"}) EXPECT_TRUE(contains(changed, refs / name)) << name;

    fs::remove(refs / "heads/removed");
    write_file(refs / "heads/new", id + "\n");
    write_file(refs / "remotes/origin/y/added", id + "\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(3200));
    changed.clear();
    EXPECT_FALSE(refresh_refs_snapshot(snapshot, git_dir, git_dir, &changed));
    for (const char* name : {"heads/removed", "heads/new", "remotes/origin/y/added"})
        EXPECT_TRUE(contains(changed, refs / name)) << name;
    EXPECT_FALSE(contains(changed, refs / "remotes/origin/x/kept"));
    changed.clear();
    EXPECT_TRUE(refresh_refs_snapshot(snapshot, git_dir, git_dir, &changed));
    EXPECT_TRUE(changed.empty());
}

TEST(ObjectsSnapshot, TellsAddedObjectsFromGoneOnes) {
    FixtureRepo repo;
    const std::string first = repo.commit_file("a.txt", "a\n", "first");
    const std::string objects = (repo.git_dir() / "objects").string();

    ObjectsSnapshot snapshot;
    EXPECT_EQ(refresh_objects_snapshot(snapshot, objects), ObjectsChange::unknown);  // the first time
    // Let every stamp settle: nothing changed since.
    std::this_thread::sleep_for(std::chrono::milliseconds(3200));
    EXPECT_EQ(refresh_objects_snapshot(snapshot, objects), ObjectsChange::same);
    EXPECT_EQ(refresh_objects_snapshot(snapshot, objects), ObjectsChange::same);

    // A new commit only adds loose objects.
    repo.commit_file("b.txt", "b\n", "second");
    EXPECT_EQ(refresh_objects_snapshot(snapshot, objects), ObjectsChange::added);

    // An object that goes: nothing remembered holds.
    std::this_thread::sleep_for(std::chrono::milliseconds(3200));
    EXPECT_EQ(refresh_objects_snapshot(snapshot, objects), ObjectsChange::same);
    repo.remove_loose_object(first);
    EXPECT_EQ(refresh_objects_snapshot(snapshot, objects), ObjectsChange::unknown);
}

}  // namespace
}  // namespace lorvex::test
