// The watch that lets a look into the UUCP lock folders be skipped: a mark
// may stay the same only while nothing came into the folders.
#include "posix/new_entry_watch.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>

#include "temp_dir.h"

using ostrel::NewEntryWatch;
using testing_support::TempDir;

namespace {

struct Change {
  const char* name;
  std::function<void(const TempDir&)> make;
};

class NewEntryWatchTest : public testing::TestWithParam<Change> {
 protected:
  void SetUp() override {
    mkdir(folder().c_str(), 0755);
    std::ofstream(dir.File("outside"));
    std::ofstream(dir.File("locks/there"));
  }
  std::string folder() const { return dir.File("locks"); }
  TempDir dir;
};

}  // namespace

TEST_P(NewEntryWatchTest, MarkChangesWhenAnEntryComes) {
  const std::vector<std::string> folders{folder()};
  const std::uint64_t first = NewEntryWatch::Mark(folders);
  ASSERT_NE(first, 0u);
  EXPECT_EQ(NewEntryWatch::Mark(folders), first) << "nothing came";
  GetParam().make(dir);
  const std::uint64_t after = NewEntryWatch::Mark(folders);
  EXPECT_NE(after, first);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, NewEntryWatchTest,
    testing::Values(Change{"FileMade",
                           [](const TempDir& d) { std::ofstream(d.File("locks/LCK..ttyS0")); }},
                    Change{"FileMovedIn",
                           [](const TempDir& d) {
                             std::rename(d.File("outside").c_str(),
                                         d.File("locks/LCK..ttyS0").c_str());
                           }},
                    Change{"LinkMade",
                           [](const TempDir& d) {
                             ::link(d.File("outside").c_str(), d.File("locks/LCK..ttyS0").c_str());
                           }},
                    Change{"FolderRemoved",
                           [](const TempDir& d) {
                             std::remove(d.File("locks/there").c_str());
                             ::rmdir(d.File("locks").c_str());
                           }}),
    [](const testing::TestParamInfo<Change>& change) { return std::string(change.param.name); });

TEST(NewEntryWatch, FolderThatCannotBeWatchedNeverLooksUnchanged) {
  TempDir dir;
  const std::vector<std::string> folders{dir.File("missing")};
  EXPECT_EQ(NewEntryWatch::Mark(folders), 0u);
  EXPECT_EQ(NewEntryWatch::Mark(folders), 0u);
}

// A forked child has a watch of its own: were it to read the queue it was
// born with, the parent would never learn of what came before the fork.
TEST(NewEntryWatch, ForkedChildLeavesTheParentsQueue) {
  TempDir dir;
  const std::vector<std::string> folders{dir.Path().string()};
  const std::uint64_t first = NewEntryWatch::Mark(folders);
  std::ofstream(dir.File("LCK..ttyS0"));
  const pid_t child = ::fork();
  if (child == 0) _exit(NewEntryWatch::Mark(folders) == first ? 1 : 0);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "the child took its mark as unchanged";
  EXPECT_NE(NewEntryWatch::Mark(folders), first) << "the parent must still see the new file";
}
