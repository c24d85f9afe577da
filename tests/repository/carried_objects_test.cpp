// Each handle of a repository reads through the object database of the
// previous one while no object can have gone, and through a new one after.

#include "repository/git_handle.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "repository/repo_helpers.h"
#include "support/fixture_repo.h"

namespace lorvex::test {
namespace {

namespace fs = std::filesystem;

bool commit_readable(const FixtureRepo& repo, const std::string& id, bool apart = false) {
    std::unique_lock<std::mutex> hold;
    RepositoryPtr handle = apart ? open_repository_apart(repo.path().string(), hold)
                                 : open_repository(repo.path().string());
    EXPECT_TRUE(handle);
    if (!handle) return false;
    git_commit* raw = nullptr;
    const git_oid oid = oid_of(id);
    if (git_commit_lookup(&raw, handle.get(), &oid) < 0) return false;
    CommitPtr commit(raw);
    git_tree* tree = nullptr;
    if (git_commit_tree(&tree, commit.get()) < 0) return false;
    git_tree_free(tree);
    return true;
}

TEST(CarriedObjects, APackMovedAwayIsNoLongerReadAndItsReturnIsSeen) {
    for (bool apart : {false, true}) {
        SCOPED_TRACE(apart ? "handles for a second thread" : "handles of this thread");
        drop_carried_objects();
        FixtureRepo repo;
        const std::string first = repo.commit_file("a.txt", "1\n", "one");
        repo.git({"repack", "-q", "-a", "-d"});
        repo.git({"prune-packed"});
        const fs::path packs = repo.git_dir() / "objects" / "pack";
        const fs::path aside = repo.root() / "aside";
        fs::create_directories(aside);

        EXPECT_TRUE(commit_readable(repo, first, apart));
        EXPECT_TRUE(commit_readable(repo, first, apart));  // through the carried database
        for (const auto& entry : fs::directory_iterator(packs)) fs::rename(entry.path(), aside / entry.path().filename());
        EXPECT_FALSE(commit_readable(repo, first, apart));
        for (const auto& entry : fs::directory_iterator(aside)) fs::rename(entry.path(), packs / entry.path().filename());
        EXPECT_TRUE(commit_readable(repo, first, apart));
        // Objects added since are found, loose or in a new pack.
        const std::string second = repo.commit_file("a.txt", "2\n", "two");
        EXPECT_TRUE(commit_readable(repo, second, apart));
        const std::string third = repo.commit_file("a.txt", "3\n", "three");
        repo.git({"repack", "-q", "-d"});
        repo.git({"prune-packed"});
        EXPECT_TRUE(commit_readable(repo, third, apart));
        // Another repository on the same thread gets a database of its own.
        FixtureRepo other;
        EXPECT_FALSE(commit_readable(other, first, apart));
        EXPECT_TRUE(commit_readable(repo, first, apart));
    }
}

}  // namespace
}  // namespace lorvex::test
