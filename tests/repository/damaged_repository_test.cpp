// Damaged repositories: rows and every row's diff load in bounded time, the
// history above an unreadable commit is listed, and nothing under .git changes.

#include "repository/diff.h"
#include "repository/lanes.h"
#include "repository/object_guard.h"
#include "repository/readable_history.h"
#include "repository/repo_helpers.h"
#include "repository/repository_cache.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <map>
#include <thread>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

// LeakSanitizer's switches, present only in a sanitized build.
extern "C" {
void __lsan_disable() __attribute__((weak));
void __lsan_enable() __attribute__((weak));
}

namespace lorvex::test {
namespace {

using namespace std::chrono_literals;

// libgit2 1.8 leaks a few list nodes when its topological walk fails on an
// unreadable commit (inside git_revwalk_next); the reads of damaged
// repositories below are kept out of the leak check for that reason.
struct LibgitWalkLeakPause {
    LibgitWalkLeakPause() {
        if (__lsan_disable != nullptr) __lsan_disable();
    }
    ~LibgitWalkLeakPause() {
        if (__lsan_enable != nullptr) __lsan_enable();
    }
    LibgitWalkLeakPause(const LibgitWalkLeakPause&) = delete;
    LibgitWalkLeakPause& operator=(const LibgitWalkLeakPause&) = delete;
};

// Runs `work` on a thread of its own; a call that does not return in time
// ends the test program, so that a hang fails instead of stalling the run.
template <typename T>
T within_bound(const std::string& what, std::function<T()> work) {
    std::packaged_task<T()> task([work = std::move(work)] {
        LibgitWalkLeakPause pause;
        return work();
    });
    std::future<T> result = task.get_future();
    std::thread(std::move(task)).detach();
    if (result.wait_for(60s) != std::future_status::ready) {
        std::fprintf(stderr, "FAILED: %s did not return within 60 s\n", what.c_str());
        std::fflush(stderr);
        std::_Exit(1);
    }
    return result.get();
}

// main:  m1 m2 m3 m4 M m5, where M merges topic (t1 t2, forked at m2);
// every commit one minute after the one before: m1 m2 t1 t2 m3 m4 M m5.
// m3 adds c.txt, m4 changes d.txt; `alter_m3` may rewrite m3's raw text,
// and the commits above it are written again on top of the result.
struct History;
using Alter = std::function<std::string(const History&, std::string)>;

struct History {
    FixtureRepo repo;
    std::map<std::string, std::string> ids;
    std::string c_blob;  // the blob m3 adds
    std::string a_blob;

    explicit History(const Alter& alter_m3 = nullptr) {
        ids["m1"] = repo.commit_file("a.txt", "first\n", "m1");
        ids["m2"] = repo.commit_file("b.txt", "second\n", "m2");
        repo.branch("topic");
        repo.checkout("topic");
        ids["t1"] = repo.commit_file("t.txt", "topic one\n", "t1");
        ids["t2"] = repo.commit_file("t.txt", "topic one\ntopic two\n", "t2");
        repo.checkout("main");
        ids["m3"] = repo.commit_file("c.txt", "third\nwith a few lines\nof its own\n", "m3");
        ids["m4"] = repo.commit_file("d.txt", "fourth\n", "m4");
        ids["M"] = repo.merge("topic", "M");
        ids["m5"] = repo.commit_file("d.txt", "fourth\nfifth\n", "m5");
        c_blob = repo.rev(ids["m3"] + ":c.txt");
        a_blob = repo.rev(ids["m1"] + ":a.txt");
        if (alter_m3) rewrite_from_m3(alter_m3);
    }

    std::string raw(const std::string& id) { return repo.git({"cat-file", "commit", id}); }

    static std::string replace_all(std::string text, const std::string& from, const std::string& to) {
        for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
            text.replace(at, from.size(), to);
        return text;
    }

    void rewrite_from_m3(const Alter& alter) {
        std::map<std::string, std::string> renamed;
        for (const char* name : {"m3", "m4", "M", "m5"}) {
            std::string text = raw(ids[name]);
            for (const auto& [from, to] : renamed) text = replace_all(text, "parent " + from, "parent " + to);
            if (std::string(name) == "m3") text = alter(*this, text);
            const std::string id = repo.write_raw_commit(text);
            renamed[ids[name]] = id;
            ids[name] = id;
        }
        repo.git({"update-ref", "refs/heads/main", ids["m5"]});
    }
};

std::vector<std::string> summaries_of(const std::vector<CommitRow>& rows) {
    std::vector<std::string> out;
    for (const CommitRow& row : rows) out.push_back(row.summary);
    return out;
}

std::string describe(const CommitRow& row) {
    std::string text = hex_of(row.id) + " " + row.summary + " " + std::to_string(row.time) + " <";
    for (const git_oid& parent : row.parents) text.append(" ").append(hex_of(parent));
    return text + " >";
}

std::vector<std::string> describe(const std::vector<CommitRow>& rows) {
    std::vector<std::string> out;
    for (const CommitRow& row : rows) out.push_back(describe(row));
    return out;
}

const std::vector<std::string> ALL = {"m5", "M", "m4", "m3", "t2", "t1", "m2", "m1"};
const std::vector<std::string> ALL_BUT_M3 = {"m5", "M", "m4", "t2", "t1", "m2", "m1"};

struct DamageCase {
    const char* name;
    Alter alter_m3;  // before the damage below
    std::function<void(History&)> damage;
    std::vector<std::string> rows;
    // Rows whose diff libgit2 cannot make at all (an empty view).
    std::vector<std::string> empty_diffs;
};

const DamageCase CASES[] = {
    {"truncated loose commit", nullptr,
     [](History& h) { h.repo.truncate_loose_object(h.ids["m3"], 40); }, ALL_BUT_M3, {}},
    {"truncated loose tree", nullptr,
     [](History& h) { h.repo.truncate_loose_object(h.repo.rev(h.ids["m4"] + "^{tree}"), 30); }, ALL,
     {"m4"}},
    {"truncated loose blob", nullptr, [](History& h) { h.repo.truncate_loose_object(h.c_blob, 20); },
     ALL, {}},
    {"commit whose header claims a smaller size", nullptr,
     [](History& h) { h.repo.rewrite_loose_header(h.ids["m3"], 12); }, ALL_BUT_M3, {}},
    {"blob whose header claims a smaller size", nullptr,
     [](History& h) { h.repo.rewrite_loose_header(h.c_blob, 3); }, ALL, {}},
    {"damaged pack", nullptr, [](History& h) { h.repo.damage_packed_object(h.ids["m3"]); },
     ALL_BUT_M3, {}},
    {"missing parent", nullptr, [](History& h) { h.repo.remove_loose_object(h.ids["m3"]); },
     ALL_BUT_M3, {}},
    {"parent that is a blob",
     [](const History& h, std::string raw) {
         const size_t at = raw.find("parent ") + 7;
         return raw.substr(0, at) + h.a_blob + raw.substr(at + 40);
     },
     nullptr, ALL, {}},
    {"unparsable committer time",
     [](const History&, std::string raw) {
         // What git writes for 1970-01-01T00:00:00+0100.
         const size_t at = raw.find("committer ");
         const size_t time = raw.find("> ", at) + 2;
         const size_t zone = raw.find(' ', time);
         return raw.substr(0, time) + "18446744073709548016 +0100" + raw.substr(raw.find('\n', zone));
     },
     nullptr, ALL_BUT_M3, {}},
};

class DamagedRepository : public ::testing::TestWithParam<DamageCase> {};

TEST_P(DamagedRepository, ListsWhatCanBeReadAndDiffsEveryRowInBoundedTime) {
    const DamageCase& c = GetParam();
    clear_repository_cache();
    History h(c.alter_m3);
    if (c.damage) c.damage(h);
    const auto before = h.repo.git_dir_snapshot();

    const std::vector<CommitRow> rows =
        within_bound<std::vector<CommitRow>>("load_commits", [&] { return rows_of(h.repo); });
    EXPECT_EQ(summaries_of(rows), c.rows);
    EXPECT_EQ(layout_graph(rows).size(), rows.size());

    for (const CommitRow& row : rows) {
        SCOPED_TRACE(row.summary);
        const DiffView view = within_bound<DiffView>("load_diff of " + row.summary, [&] {
            RepositoryPtr repo = open_repository(h.repo.path().string());
            return repo ? load_diff(repo.get(), row.id, DiffSettings{}) : DiffView{};
        });
        const bool empty = std::find(c.empty_diffs.begin(), c.empty_diffs.end(), row.summary) !=
                           c.empty_diffs.end();
        if (empty) {
            EXPECT_TRUE(view.lines.empty() && view.files.empty());
        } else {
            ASSERT_FALSE(view.lines.empty());
            EXPECT_EQ(view.lines[0].text, "commit " + hex_of(row.id));
        }
    }

    // Through the memo (twice, the second call finding what the first left)
    // the rows are what a fresh read gives. The memo belongs to its thread,
    // so all three reads run on one.
    using Loads = std::vector<std::vector<std::string>>;
    const Loads loads = within_bound<Loads>("load_commits through the memo", [&] {
        Loads out;
        for (bool memo : {false, true, true}) out.push_back(describe(rows_with_cache(h.repo, memo, 200)));
        return out;
    });
    EXPECT_EQ(loads[1], loads[0]);
    EXPECT_EQ(loads[2], loads[0]);
    EXPECT_EQ(loads[0], describe(rows));

    EXPECT_TRUE(h.repo.git_dir_snapshot() == before) << "the repository was changed";
}

INSTANTIATE_TEST_SUITE_P(Cases, DamagedRepository, ::testing::ValuesIn(CASES),
                         [](const ::testing::TestParamInfo<DamageCase>& info) {
                             std::string name;
                             for (const char* p = info.param.name; *p != '\0'; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

}  // namespace
}  // namespace lorvex::test

namespace lorvex::test {
namespace {

std::vector<std::string> commit_ids(const std::vector<CommitRow>& rows) {
    std::vector<std::string> ids;
    for (const CommitRow& row : rows) {
        if (!oid_equal(row.id, WORKING_TREE_ID) && !oid_equal(row.id, INDEX_ID)) ids.push_back(hex_of(row.id));
    }
    return ids;
}

// With nothing damaged the readable history is the whole history, in the
// walk's own order, also where commit times tie and the order rests on
// libgit2's queue alone.
TEST(ReadableHistory, UndamagedHistoryComesInTheWalksOwnOrder) {
    FixtureRepo repo;
    for (int i = 0; i < 3; ++i) repo.commit_file("base.txt", std::to_string(i) + "\n", "base " + std::to_string(i));
    for (const char* name : {"a", "b", "c"}) repo.branch(name);
    for (const char* name : {"a", "b", "c"}) {
        repo.checkout(name);
        repo.set_next_time(1800000000);
        for (int i = 0; i < 4; ++i)
            repo.commit_file(std::string(name) + ".txt", std::to_string(i) + "\n", std::string(name) + std::to_string(i));
    }
    repo.checkout("main");
    repo.set_next_time(1800000000);
    repo.commit_file("main.txt", "x\n", "main work");
    repo.set_next_time(1800000000);
    repo.merge("a", "merge a");
    repo.set_next_time(1800000000);
    repo.merge("b", "merge b");
    repo.git({"update-ref", "refs/remotes/origin/c", "c~1"});

    const std::vector<std::string> walked = commit_ids(rows_with_cache(repo, false, 200));
    ASSERT_EQ(walked.size(), 3u + 12u + 3u);
    RepositoryPtr handle = open_repository(repo.path().string());
    ASSERT_TRUE(handle);
    std::vector<std::string> readable;
    for (const git_oid& id : walk_readable_history(handle.get())) readable.push_back(hex_of(id));
    EXPECT_EQ(readable, walked);
}

// An object database's alternates are read through the guard as well.
TEST(ObjectGuard, GuardsTheObjectsOfAnAlternate) {
    LibgitWalkLeakPause pause;
    clear_repository_cache();
    History h;
    FixtureRepo borrower(/*bare=*/true);
    std::ofstream(borrower.git_dir() / "objects" / "info" / "alternates")
        << (h.repo.git_dir() / "objects").string() << "\n";
    borrower.git({"update-ref", "refs/heads/main", h.ids["m5"]});
    borrower.git({"update-ref", "refs/heads/topic", h.ids["t2"]});
    ASSERT_EQ(summaries_of(rows_of(borrower)), ALL);
    h.repo.truncate_loose_object(h.ids["m3"], 40);
    const auto rows = within_bound<std::vector<CommitRow>>("load_commits", [&] { return rows_of(borrower); });
    EXPECT_EQ(summaries_of(rows), ALL_BUT_M3);
}

TEST(ObjectGuard, TellsSoundLooseObjectsFromDamagedOnes) {
    FixtureRepo repo;
    const std::string body = "some content\nover two lines\n";
    repo.write("f.txt", body);
    auto store = [&](const std::string& content) {
        repo.write("f.txt", content);
        return trim_line(repo.git({"hash-object", "-w", "f.txt"}));
    };
    const std::string sound = store(body);
    EXPECT_TRUE(loose_object_is_sound(repo.loose_object_path(sound).string()));

    struct Damage {
        const char* name;
        std::function<void(const std::string&)> apply;
    };
    const Damage damages[] = {
        {"cut short", [&](const std::string& id) { repo.truncate_loose_object(id, 15); }},
        {"header smaller than the body", [&](const std::string& id) { repo.rewrite_loose_header(id, 4); }},
        {"header larger than the body", [&](const std::string& id) { repo.rewrite_loose_header(id, 400); }},
        {"empty file", [&](const std::string& id) { repo.truncate_loose_object(id, 0); }},
        {"a FIFO", [&](const std::string& id) {
             std::filesystem::remove(repo.loose_object_path(id));
             ASSERT_EQ(mkfifo(repo.loose_object_path(id).c_str(), 0644), 0);
         }},
    };
    int n = 0;
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.name);
        const std::string id = store(body + std::to_string(n++));
        damage.apply(id);
        const std::string path = repo.loose_object_path(id).string();
        EXPECT_FALSE(within_bound<bool>("the check", [&] { return loose_object_is_sound(path); }));
        // libgit2 reads it as a failed read, not a hang.
        RepositoryPtr handle = open_repository(repo.path().string());
        ASSERT_TRUE(handle);
        git_odb* odb = nullptr;
        ASSERT_EQ(git_repository_odb(&odb, handle.get()), 0);
        const int rc = within_bound<int>("git_odb_read", [&] {
            git_odb_object* object = nullptr;
            const git_oid oid = oid_of(id);
            const int result = git_odb_read(&object, odb, &oid);
            git_odb_object_free(object);
            return result;
        });
        git_odb_free(odb);
        EXPECT_LT(rc, 0);
    }
}

}  // namespace
}  // namespace lorvex::test

namespace lorvex::test {
namespace {

// A commit that could not be read and is then restored (fetched again, say)
// shows up again, through the memo as in a fresh read, while another stays
// missing and the walk still fails.
TEST(ReadableHistory, RestoredCommitComesBack) {
    LibgitWalkLeakPause pause;
    clear_repository_cache();
    History h;
    const auto path = h.repo.loose_object_path(h.ids["m3"]);
    const auto saved = std::filesystem::temp_directory_path() / ("lorvex-saved-" + h.ids["m3"]);
    std::filesystem::copy_file(path, saved, std::filesystem::copy_options::overwrite_existing);
    h.repo.remove_loose_object(h.ids["m3"]);
    h.repo.remove_loose_object(h.ids["t1"]);
    const std::vector<std::string> both_missing = {"m5", "M", "m4", "t2"};
    EXPECT_EQ(summaries_of(rows_of(h.repo)), both_missing);
    EXPECT_EQ(summaries_of(rows_of(h.repo)), both_missing);
    std::filesystem::copy_file(saved, path);
    std::filesystem::remove(saved);
    const std::vector<std::string> t1_missing = {"m5", "M", "m4", "m3", "t2", "m2", "m1"};
    EXPECT_EQ(summaries_of(rows_of(h.repo)), t1_missing);
    EXPECT_EQ(summaries_of(rows_with_cache(h.repo, false, 200)), t1_missing);
}

}  // namespace
}  // namespace lorvex::test
