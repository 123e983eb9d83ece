// The store over the files people and crashes leave: odd kinds of file,
// links, modes, killed writers, files and names beyond the limits.
#include <dirent.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <random>
#include <thread>

#include "bounded_child.h"
#include "reg_helpers.h"
#include "registry.h"
#include "saved_environment.h"
#include "store_fixture.h"

using namespace zterm;
using testing_support::ReadFile;
using testing_support::StoreTest;
using testing_support::WithinSeconds;

namespace {

constexpr RootKey HKLM = RootKey::LocalMachine;
constexpr RootKey HKCU = RootKey::CurrentUser;
constexpr char kKey[] = "Software\\Zorvan\\Port";

// Gives the names in byte order, because readdir promises none and the callers compare whole
// lists.
std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = opendir(folder.c_str());
  while (const dirent* e = readdir(dir)) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

// The mask drops the file type and keeps the permission, setuid, setgid and sticky bits. stat
// follows links, so for a link this is the mode of its target.
mode_t ModeOf(const std::string& path) {
  struct stat st {};
  stat(path.c_str(), &st);
  return st.st_mode & 07777;
}

}  // namespace

TEST_F(StoreTest, FilesThatAreNoStoreNeverBlockAndAreNamed) {
  struct Case {
    const char* what;
    std::function<void(const std::string&)> make;
    const char* why;
  };
  // Opening a FIFO to read waits for a writer that never comes, and /dev/zero never reaches an
  // end, so a plain open and read would hang on either.
  const std::vector<Case> cases{
      {"a FIFO", [](const std::string& p) { mkfifo(p.c_str(), 0600); }, "FIFO"},
      {"a folder", [](const std::string& p) { mkdir(p.c_str(), 0700); }, "папка"},
      {"a link to a FIFO",
       [this](const std::string& p) {
         mkfifo(dir.File("fifo").c_str(), 0600);
         symlink(dir.File("fifo").c_str(), p.c_str());
       },
       "FIFO"},
      {"a device", [](const std::string& p) { symlink("/dev/zero", p.c_str()); }, "устройство"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case has a path of its own, so what one leaves behind cannot get in the way of the
    // next.
    const std::string store = dir.File(std::string("store-") + c.what);
    c.make(store);
    // The store's path follows the environment at the time of use, so setting the variable is
    // enough to switch stores within one test.
    setenv("ZORVAN_MACHINE_STORE", store.c_str(), 1);
    // The time limit turns a hang into a failure. The codes name the step that went wrong: 1 the
    // read did not give the default, 2 the write succeeded or its reason lacks the path or the
    // kind of file, 3 Problem is silent or lacks the path. For links the path wanted is the link's
    // own, the one the user configured.
    const int outcome = WithinSeconds(10, [&] {
      if (ReadRegInt(HKLM, kKey, "ComPort", 7) != 7) return 1;
      const RegOutcome written = SystemRegistry().Write(HKLM, kKey, {DwordValue("ComPort", 2)});
      if (written.Ok() || written.why.find(store) == std::string::npos ||
          written.why.find(c.why) == std::string::npos) {
        return 2;
      }
      const auto problem = SystemRegistry().Problem(HKLM);
      return problem && problem->find(store) != std::string::npos ? 0 : 3;
    });
    EXPECT_EQ(outcome, 0) << "-1: the store blocked";
  }
}

TEST_F(StoreTest, ZeroByteFileIsAnEmptyStore) {
  // An empty file has no signature line either, yet it counts as a store without keys and not as a
  // broken one, so the write below may replace it.
  std::ofstream(MachineStore()).close();
  EXPECT_EQ(ReadRegInt(HKLM, kKey, "ComPort", 7), 7);
  EXPECT_FALSE(SystemRegistry().Problem(HKLM).has_value());
  EXPECT_TRUE(WriteRegInt(HKLM, kKey, "ComPort", 3));
  EXPECT_EQ(ReadRegInt(HKLM, kKey, "ComPort", 7), 3);
}

TEST_F(StoreTest, BrokenFileIsNamedWithItsLine) {
  WriteMachineStore("[HKEY_LOCAL_MACHINE\\Software\\Zorvan\\Port]\r\n\"ComPort\"=dword:2\r\n");
  const auto problem = SystemRegistry().Problem(HKLM);
  ASSERT_TRUE(problem.has_value());
  EXPECT_NE(problem->find(MachineStore() + ", строка 4"), std::string::npos) << *problem;
  const RegOutcome written = SystemRegistry().Write(HKLM, kKey, {DwordValue("ComPort", 2)});
  EXPECT_NE(written.why.find("строка 4"), std::string::npos) << written.why;

  // Written directly, since the older signature has to be the very first line and
  // WriteMachineStore puts its own there.
  std::ofstream(MachineStore(), std::ios::trunc) << "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\S]\r\n";
  EXPECT_NE(SystemRegistry().Problem(HKLM)->find("REGEDIT4"), std::string::npos);
}

TEST_F(StoreTest, FileOverTheSizeCapIsRefusedUnread) {
  WriteMachineStore("");
  // 65 << 20 is 68157440 bytes, one MiB over the cap of 64 MiB.
  ASSERT_EQ(truncate(MachineStore().c_str(), 65 << 20), 0);  // sparse: nothing to read
  const auto problem = SystemRegistry().Problem(HKLM);
  ASSERT_TRUE(problem.has_value());
  EXPECT_NE(problem->find("больше 64 МиБ"), std::string::npos) << *problem;
}

TEST_F(StoreTest, LinkedStoreIsWrittenThroughToItsTarget) {
  const std::string target = dir.File("dotfiles/zorvan.reg");
  mkdir(dir.File("dotfiles").c_str(), 0700);
  ASSERT_TRUE(WriteRegInt(HKCU, kKey, "Old", 1));
  // The real file moves away and a link takes its place. The link's text is resolved from the
  // folder that holds the link, not from the working folder of the process.
  rename(UserStore().c_str(), target.c_str());
  ASSERT_EQ(symlink("dotfiles/zorvan.reg", UserStore().c_str()),
            0);  // relative, as people make them
  EXPECT_EQ(ReadRegInt(HKCU, kKey, "Old", 0), 1);
  // A writer that renamed its new file onto the configured path would replace the link and leave
  // the target old. The target has to be resolved first and replaced where it lies.
  ASSERT_TRUE(WriteRegInt(HKCU, kKey, "New", 2));
  struct stat st {};
  // lstat looks at the link itself; stat would report the target and hide a replaced link.
  ASSERT_EQ(lstat(UserStore().c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link stays a link";
  EXPECT_NE(ReadFile(target).find("\"New\"=dword:00000002"), std::string::npos);
  EXPECT_EQ(ReadRegInt(HKCU, kKey, "Old", 0), 1);
}

TEST_F(StoreTest, ReadOnlyStoreIsLeftAsItIs) {
  ASSERT_TRUE(WriteRegInt(HKCU, kKey, "ComPort", 1));
  // Renaming a new file over the old one needs rights to the folder only, so the system would not
  // stop this write. The store has to look at the file's mode itself and respect it.
  chmod(UserStore().c_str(), 0444);
  const std::string before = ReadFile(UserStore());
  const RegOutcome written = SystemRegistry().Write(HKCU, kKey, {DwordValue("ComPort", 2)});
  EXPECT_FALSE(written.Ok());
  EXPECT_NE(written.why.find("только для чтения"), std::string::npos) << written.why;
  EXPECT_EQ(ReadFile(UserStore()), before);
  EXPECT_EQ(ModeOf(UserStore()), 0444u);
}

TEST_F(StoreTest, ReplacedStoreKeepsItsModeAndGroup) {
  ASSERT_TRUE(WriteRegInt(HKLM, kKey, "ComPort", 1));
  EXPECT_EQ(ModeOf(MachineStore()), 0664u) << "a new machine-wide store is group-writable";
  // A replacement is a new file and would come with the mode and group of its making, so both must
  // be copied from the old one. 0640 differs from the 0664 of a fresh store, which makes a missed
  // copy visible.
  chmod(MachineStore().c_str(), 0640);
  const group* dialout = getgrnam("dialout");
  // Giving a file to any group takes root, and the group may not exist, so without both only the
  // mode is checked.
  const bool root = geteuid() == 0 && dialout;
  if (root) {
    ASSERT_EQ(chown(MachineStore().c_str(), 0, dialout->gr_gid), 0);
  }
  ASSERT_TRUE(WriteRegInt(HKLM, kKey, "ComPort", 2));
  EXPECT_EQ(ModeOf(MachineStore()), 0640u);
  if (root) {
    struct stat st {};
    stat(MachineStore().c_str(), &st);
    EXPECT_EQ(st.st_gid, dialout->gr_gid);
  }
}

TEST_F(StoreTest, PlantedLinkAsTheLockFileIsNeverFollowed) {
  const std::string victim = dir.File("victim");
  // The link's target does not exist. Opening the lock with leave to create it would follow the
  // link and make that file, so the open has to fail on a link.
  ASSERT_EQ(symlink(victim.c_str(), (MachineStore() + ".lock").c_str()), 0);
  const RegOutcome written = SystemRegistry().Write(HKLM, kKey, {DwordValue("ComPort", 2)});
  EXPECT_FALSE(written.Ok());
  EXPECT_NE(written.why.find(".lock"), std::string::npos) << written.why;
  EXPECT_NE(access(victim.c_str(), F_OK), 0) << "nothing was made through the link";
}

TEST_F(StoreTest, KilledWritersLeaveNoTemporaries) {
  ASSERT_TRUE(WriteRegInt(HKCU, kKey, "Start", 1));
  // A fixed seed gives the same row of delays in each run, though the point at which a writer is
  // hit still varies with the system.
  std::mt19937 random(7);
  for (int i = 0; i < 200; ++i) {
    const pid_t pid = fork();
    if (pid == 0) {
      // The child writes until it is killed. Taking n modulo 50 keeps the store at fifty names, so
      // writes stay short and many fit into one round.
      for (int n = 0;; ++n) WriteRegInt(HKCU, kKey, "Value" + std::to_string(n % 50), n);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200 + random() % 3000));
    // The delay is 200 to 3199 microseconds, so the kill can land at different stages of a write.
    // waitpid then makes sure the writer is gone before the next one starts.
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  // A writer killed between naming its temporary and renaming it leaves
  // one behind; the next writer clears it under the lock.
  ASSERT_TRUE(WriteRegInt(HKCU, kKey, "End", 1));
  // The lock file stays on purpose of the check: only temporaries must go. That this last write
  // succeeded also shows that a lock held by a killed writer does not stay held.
  EXPECT_EQ(FilesIn(dir.Path().string()),
            (std::vector<std::string>{"HKEY_CURRENT_USER.reg", "HKEY_CURRENT_USER.reg.lock"}));
  EXPECT_FALSE(SystemRegistry().Problem(HKCU).has_value());
  EXPECT_EQ(ReadRegInt(HKCU, kKey, "Start", 0), 1);
}

TEST_F(StoreTest, StaleTemporariesAreClearedButNothingElse) {
  ASSERT_TRUE(WriteRegInt(HKCU, kKey, "A", 1));
  // Only the first name is a temporary of this store: its file name, ".tmp-" and six characters.
  // The others each miss in one way, as a backup, with five characters, or belonging to another
  // file, and clearing them would destroy a user's data.
  for (const char* name : {"HKEY_CURRENT_USER.reg.tmp-Ab12Cd", "HKEY_CURRENT_USER.reg.backup",
                           "HKEY_CURRENT_USER.reg.tmp-Ab12C", "notes.txt.tmp-Ab12Cd"}) {
    std::ofstream(dir.File(name)) << "x";
  }
  ASSERT_TRUE(WriteRegInt(HKCU, kKey, "A", 2));
  EXPECT_EQ(FilesIn(dir.Path().string()),
            (std::vector<std::string>{"HKEY_CURRENT_USER.reg", "HKEY_CURRENT_USER.reg.backup",
                                      "HKEY_CURRENT_USER.reg.lock",
                                      "HKEY_CURRENT_USER.reg.tmp-Ab12C", "notes.txt.tmp-Ab12Cd"}));
}

TEST_F(StoreTest, TwoGroupUsersWithUmask022BothWriteTheMachineStore) {
  const group* dialout = getgrnam("dialout");
  if (geteuid() != 0 || !dialout) GTEST_SKIP() << "needs root and the group dialout";
  // The shared folder as the setup script makes /var/lib/zorvan.
  const std::string shared = dir.File("shared");
  mkdir(shared.c_str(), 0700);
  ASSERT_EQ(chown(shared.c_str(), 0, dialout->gr_gid), 0);
  // The mode is set apart from mkdir because the umask trims what mkdir is given. The leading 2 is
  // the setgid bit, which makes new files in the folder take its group, dialout, whoever creates
  // them.
  ASSERT_EQ(chmod(shared.c_str(), 02775), 0);
  // The other users must be able to pass through the outer folder to reach the shared one.
  ASSERT_EQ(chmod(dir.Path().c_str(), 0755), 0);
  setenv("ZORVAN_MACHINE_STORE", (shared + "/HKEY_LOCAL_MACHINE.reg").c_str(), 1);
  auto asUser = [&](uid_t uid, const char* name) {
    const pid_t pid = fork();
    if (pid == 0) {
      const gid_t groups[] = {dialout->gr_gid};
      // The order matters: after setuid the process has no right left to change its groups. The
      // primary group is the user's own number, so the shared folder is reached only through
      // dialout. Code 99 keeps a failed switch apart from a failed write.
      if (setgroups(1, groups) != 0 || setgid(uid) != 0 || setuid(uid) != 0) _exit(99);
      // This umask takes the group's write bit from each file as it is created, 0664 becoming
      // 0644, so the store has to set the mode afterwards for the second user to get in.
      umask(022);
      _exit(WriteRegInt(HKLM, kKey, name, static_cast<int>(uid)) ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  EXPECT_EQ(asUser(61001, "First"), 0);
  EXPECT_EQ(asUser(61002, "Second"), 0) << "the second user is locked out";
  EXPECT_EQ(asUser(61001, "Third"), 0);
  EXPECT_EQ(ReadRegInt(HKLM, kKey, "First", 0), 61001);
  EXPECT_EQ(ReadRegInt(HKLM, kKey, "Second", 0), 61002);
  // The lock needs both group bits as well: a lock that only its first maker could open would shut
  // out the others, whatever the mode of the store.
  EXPECT_EQ(ModeOf(shared + "/HKEY_LOCAL_MACHINE.reg.lock") & 0060, 0060u);
}

// With neither XDG_CONFIG_HOME nor HOME the user has no folder of settings:
// his store is nowhere (not /.config, not a folder relative to wherever the
// program was started): it reads as a store not yet written, and writes
// fail, saying why; the machine-wide store goes on as before.
TEST_F(StoreTest, AUserWithoutAFolderOfSettingsHasNoStoreAndIsToldWhy) {
  // The machine running the test may have this folder already, so the check at the end compares
  // with this state instead of demanding that it be absent.
  const bool rootConfigBefore = access("/.config/zorvan", F_OK) == 0;
  const testing_support::SavedEnvironment saved({"XDG_CONFIG_HOME", "HOME"});
  const testing_support::InFolder inTemp(dir.Path());
  // This variable would name a store directly and hide the missing folders, so it is removed along
  // with the other two.
  unsetenv("ZORVAN_USER_STORE");
  unsetenv("XDG_CONFIG_HOME");
  unsetenv("HOME");

  EXPECT_EQ(StoreFile(HKCU), "");
  // No path is no problem to report, so a program can start with defaults; only the write has
  // something to complain of.
  EXPECT_EQ(SystemRegistry().Problem(HKCU), std::nullopt) << "nothing to read is no broken file";
  EXPECT_EQ(ReadRegInt(HKCU, kKey, "ComPort", 7), 7);
  EXPECT_FALSE(WriteRegInt(HKCU, kKey, "ComPort", 3));
  EXPECT_NE(LastWriteProblem().find("XDG_CONFIG_HOME"), std::string::npos) << LastWriteProblem();

  EXPECT_TRUE(WriteRegInt(HKLM, kKey, "ComPort", 3)) << LastWriteProblem();
  EXPECT_EQ(ReadRegInt(HKLM, kKey, "ComPort", 7), 3);
  const std::vector<std::string> machineOnly{"HKEY_LOCAL_MACHINE.reg",
                                             "HKEY_LOCAL_MACHINE.reg.lock"};
  EXPECT_EQ(FilesIn(dir.Path().string()), machineOnly)
      << "nothing of the user's made in the working folder";
  EXPECT_EQ(access("/.config/zorvan", F_OK) == 0, rootConfigBefore) << "nothing made in /.config";
}

// In the shared machine store folder (root:dialout 2775, as the setup script
// makes /var/lib/zorvan), a member of the group plants the store as a link
// to a file of root's: root's next write must not replace that file. A link
// of root's own there is written through as before.
class SharedStoreFolder : public StoreTest {
 protected:
  // A skip here also skips the test body, so the tests may rely on running as root with dialout_
  // set. shared_ is filled in before Store() is used to build the path.
  void SetUp() override {
    dialout_ = getgrnam("dialout");
    if (geteuid() != 0 || !dialout_) GTEST_SKIP() << "needs root and the group dialout";
    shared_ = dir.File("shared");
    mkdir(shared_.c_str(), 0700);
    ASSERT_EQ(chown(shared_.c_str(), 0, dialout_->gr_gid), 0);
    ASSERT_EQ(chmod(shared_.c_str(), 02775), 0);
    ASSERT_EQ(chmod(dir.Path().c_str(), 0755), 0);
    setenv("ZORVAN_MACHINE_STORE", Store().c_str(), 1);
  }
  std::string Store() const { return shared_ + "/HKEY_LOCAL_MACHINE.reg"; }

  // Points into storage owned by the C library, so it is not freed, and a later getgrnam call may
  // overwrite it.
  const group* dialout_ = nullptr;
  std::string shared_;
};

TEST_F(SharedStoreFolder, AnotherMembersLinkIsNotWrittenThrough) {
  // An empty file reads as an empty store and a missing one as none: both
  // would be written, one replaced, the other made.
  for (const bool targetExists : {true, false}) {
    SCOPED_TRACE(targetExists ? "a file of root's" : "a file root would make");
    const std::string victim = dir.File(targetExists ? "victim" : "made-by-root");
    if (targetExists) std::ofstream(victim).flush();
    // The link is made by a process that has become the member, so it belongs to user 61003 and
    // not to root. That owner is what the store has to go by, since root itself may write to the
    // target without hindrance.
    const pid_t planter = fork();
    if (planter == 0) {
      const gid_t groups[] = {dialout_->gr_gid};
      if (setgroups(1, groups) != 0 || setgid(61003) != 0 || setuid(61003) != 0) _exit(99);
      _exit(symlink(victim.c_str(), Store().c_str()) == 0 ? 0 : 1);
    }
    int status = 0;
    waitpid(planter, &status, 0);
    ASSERT_EQ(WEXITSTATUS(status), 0) << "the member could not plant the link";
    EXPECT_FALSE(WriteRegInt(HKLM, kKey, "ComPort", 3));
    // Whether the target exists must be as before: an existing file was not removed and a missing
    // one was not made.
    EXPECT_EQ(access(victim.c_str(), F_OK) == 0, targetExists);
    if (targetExists) {
      EXPECT_EQ(ReadFile(victim), "");
    }
    struct stat st {};
    ASSERT_EQ(lstat(Store().c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link was replaced";
    // The next round plants its link at the same path, and symlink fails when the name is taken.
    unlink(Store().c_str());
  }
}

TEST_F(SharedStoreFolder, ALinkOfTheWritersOwnIsWrittenThrough) {
  // The target does not exist yet, so the write has to create it through the link. Together with
  // the test above this shows that the link's owner decides, not the mere fact of a link.
  const std::string target = dir.File("own.reg");
  ASSERT_EQ(symlink(target.c_str(), Store().c_str()), 0);
  EXPECT_TRUE(WriteRegInt(HKLM, kKey, "ComPort", 3));
  EXPECT_NE(ReadFile(target).find("\"ComPort\"=dword:00000003"), std::string::npos);
}
