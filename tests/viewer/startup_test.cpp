/*
 * Checks how the window title name is taken from a repository: title_name_for_workdir maps a
 * working directory to its last path part or to a fixed fallback, and read_title_name first
 * discovers a repository from any path inside it.
 */
#include "viewer/startup.h"

#include <gtest/gtest.h>

#include "support/fixture_repo.h"

namespace lorvex {
namespace {

using test::FixtureRepo;

TEST(TitleName, FromWorkingDirectory) {
    struct Case {
        const char* workdir;
        const char* name;
    };
    // A trailing slash changes nothing and a multi-byte UTF-8 name is kept whole; otherwise the
    // name falls back to lorvex.
    const Case cases[] = {
        {"/home/ada/my-project/", "my-project"},
        {"/home/ada/my-project", "my-project"},
        {"/srv/\xce\xb1\xce\xb2/", "\xce\xb1\xce\xb2"},
        {nullptr, "lorvex"},                    // bare repository
        {"/", "lorvex"},                        // root directory
        {"/home/caf\xe9/", "lorvex"},           // not valid UTF-8
    };
    for (const Case& c : cases) {
        EXPECT_EQ(title_name_for_workdir(c.workdir), c.name) << (c.workdir ? c.workdir : "(none)");
    }
}

TEST(TitleName, FoundByDiscoveryFromAnyPathInside) {
    FixtureRepo repo;
    repo.commit_file("a/b/c.txt", "x\n", "first");
    EXPECT_EQ(read_title_name(repo.path().string()), "repo");
    EXPECT_EQ(read_title_name((repo.path() / "a" / "b").string()), "repo");

    FixtureRepo bare(true);
    bare.commit_file("f", "x", "first");
    EXPECT_EQ(read_title_name(bare.path().string()), "lorvex");

    test::TempDir outside;
    EXPECT_FALSE(repository_opens(outside.path().string()));
    // Outside any repository there is no name at all, rather than the fallback.
    EXPECT_FALSE(read_title_name(outside.path().string()).has_value());
    EXPECT_FALSE(repository_opens((outside.path() / "missing").string()));
    EXPECT_TRUE(repository_opens((repo.path() / "a").string()));
}

TEST(TitleName, LinkedWorktreeShowsItsOwnDirectory) {
    FixtureRepo repo;
    repo.commit_file("f", "x\n", "first");
    repo.add_worktree(repo.root() / "second-tree", "side");
    // A linked worktree is named after its own directory, not the main repository's.
    EXPECT_EQ(read_title_name((repo.root() / "second-tree").string()), "second-tree");
}

}  // namespace
}  // namespace lorvex
