/*
 * Tests of the fixture repository itself: that its commits get the same ids and times on every
 * run, that messages and bare repositories come out as asked, and that merges, both kinds of tag
 * and a detached HEAD behave as git's own.
 */
#include "support/fixture_repo.h"

#include <gtest/gtest.h>

#include <filesystem>

using lorvex::test::FixtureRepo;

// Two separate repositories must give the same first id, since identity and clock are fixed; the
// second commit gets 1700000000 + 60 = 1700000060 as its committer time.
TEST(FixtureRepo, CommitsAreReproducibleAndOrdered) {
    std::string first_a, first_b;
    for (std::string* out : {&first_a, &first_b}) {
        FixtureRepo repo;
        *out = repo.commit_file("a.txt", "one\n", "first");
        std::string second = repo.commit_file("a.txt", "two\n", "second");
        EXPECT_EQ(repo.rev("HEAD"), second);
        EXPECT_EQ(repo.rev("HEAD^"), *out);
        EXPECT_EQ(repo.git({"log", "-1", "--format=%ct %an", "HEAD"}),
                  "1700000060 Ada Lovelace\n");
    }
    EXPECT_EQ(first_a, first_b);
}

TEST(FixtureRepo, KeepsMessagesByteForByteAndBuildsBareRepositories) {
    FixtureRepo repo;
    // A lone high byte, a CR LF pair and no final newline: each would be altered by a commit path
    // that cleaned up messages.
    std::string message = "caf\xe9 line\r\nno final feed";
    std::string id = repo.commit(message);
    // In the raw commit object the message is everything after the first blank line.
    EXPECT_EQ(repo.git({"cat-file", "-p", id}).substr(repo.git({"cat-file", "-p", id}).find("\n\n") + 2),
              message);

    FixtureRepo bare(true);
    bare.commit_file("f", "x", "in bare");
    EXPECT_TRUE(std::filesystem::exists(bare.path() / "HEAD"));
    EXPECT_FALSE(std::filesystem::exists(bare.path() / ".git"));
    EXPECT_EQ(bare.git({"log", "--format=%s"}), "in bare\n");
}

TEST(FixtureRepo, MergesTagsAndDetachedHead) {
    FixtureRepo repo;
    std::string base = repo.commit_file("a", "a\n", "base");
    repo.branch("side");
    repo.commit_file("b", "b\n", "on main");
    repo.checkout("side");
    repo.commit_file("c", "c\n", "on side");
    repo.checkout("main");
    std::string merge = repo.merge("side", "merge side");
    // A merge lists itself and two parents, each 40 hex digits followed by a space or newline: 3 *
    // 41 = 123 bytes.
    EXPECT_EQ(repo.git({"rev-list", "--parents", "-1", merge}).size(), 3 * 41u);
    repo.tag("light", base);
    repo.annotated_tag("heavy", "annotated", base);
    EXPECT_EQ(repo.git({"cat-file", "-t", "heavy"}), "tag\n");
    repo.checkout(base);
    // With -q, symbolic-ref exits with status 1 when HEAD is detached rather than pointing at a
    // branch.
    EXPECT_EQ(repo.try_git({"symbolic-ref", "-q", "HEAD"}).status, 1);
}
