// The atomic replacement an update uses for the running executable.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "self_replace.hpp"

namespace fs = std::filesystem;
using qingsun::linux_platform::replaceFileAtomically;

namespace {

// Each test gets its own mkdtemp folder holding one file named qingsun, with the content "old
// executable" and mode 0751. The checks on content, mode, inode and folder listing therefore start
// from a known state.
class SelfReplace : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/qingsun-replace-XXXXXX";
    // mkdtemp rewrites the XXXXXX of pattern in place, so dir_ is read from pattern only after the
    // call has succeeded.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    target_ = (dir_ / "qingsun").string();
    std::ofstream(target_, std::ios::binary) << "old executable";
    ASSERT_EQ(chmod(target_.c_str(), 0751), 0);
  }
  void TearDown() override {
    std::error_code ec;
    // One test leaves the folder at 0555, which would stop remove_all from deleting the entries
    // inside it, so the owner gets full rights back first. Both calls report through ec and so
    // never throw during teardown.
    fs::permissions(dir_, fs::perms::owner_all, ec);
    fs::remove_all(dir_, ec);
  }
  static std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }
  // Only the target remains in the folder: no temporary file is left behind.
  void expectOnlyTarget() {
    std::vector<std::string> names;
    // Every entry is listed, including any leftover temporary file, so a stray name of any kind
    // makes the comparison fail.
    for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"qingsun"});
  }
  fs::path dir_;
  std::string target_;
};

TEST_F(SelfReplace, ReplacesContentKeepsModeAndLeavesNothingBehind) {
  struct stat before {};
  ASSERT_EQ(stat(target_.c_str(), &before), 0);
  // The running program keeps its open file: the old inode stays readable through it.
  std::ifstream held(target_, std::ios::binary);

  // 3 << 20 is 3 MiB. Filling it with i * 31, truncated to char, gives varied bytes that differ
  // from the old content and are not all zero.
  std::string next(3 << 20, '\0');
  for (std::size_t i = 0; i < next.size(); ++i) next[i] = char(i * 31);
  ASSERT_EQ(replaceFileAtomically(target_, next), std::nullopt);

  EXPECT_EQ(read(target_), next);
  struct stat after {};
  ASSERT_EQ(stat(target_.c_str(), &after), 0);
  EXPECT_EQ(after.st_mode & 07777, 0751u);
  EXPECT_NE(after.st_ino, before.st_ino);  // a new file took the name; nothing was written in place
  std::ostringstream old;
  // Reading through the stream opened before the replacement shows that the old inode's bytes stay
  // reachable through a descriptor that is already open.
  old << held.rdbuf();
  EXPECT_EQ(old.str(), "old executable");
  expectOnlyTarget();
}

TEST_F(SelfReplace, AFailedWriteLeavesTheOldFileIntact) {
  // A real write failure: the file-size limit stops the write part-way (EFBIG).
  struct rlimit saved {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // With SIGXFSZ ignored, going over the size limit makes the write fail with EFBIG instead of
  // ending the test process.
  auto previous = signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  // 4096 bytes is far below the 1 MiB payload (1 << 20), so the write stops part-way.
  small.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const auto failure = replaceFileAtomically(target_, std::string(1 << 20, 'x'));
  // The limit and the signal handler are restored before any ASSERT can return early, so later
  // tests are not left under the small limit.
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, previous);

  ASSERT_TRUE(failure);
  EXPECT_NE(failure->find("cannot install the update"), std::string::npos) << *failure;
  EXPECT_EQ(read(target_), "old executable");
  struct stat st {};
  ASSERT_EQ(stat(target_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0751u);
  expectOnlyTarget();
}

TEST_F(SelfReplace, AFolderThatCannotBeWrittenIsAPermissionFailure) {
  if (geteuid() == 0) GTEST_SKIP() << "root writes into any folder";
  ASSERT_EQ(chmod(dir_.c_str(), 0555), 0);
  const auto failure = replaceFileAtomically(target_, "new");
  chmod(dir_.c_str(), 0755);
  ASSERT_TRUE(failure);
  EXPECT_NE(failure->find("permission denied"), std::string::npos) << *failure;
  EXPECT_EQ(read(target_), "old executable");
  expectOnlyTarget();
}

TEST_F(SelfReplace, AMissingTargetIsNotCreated) {
  const std::string missing = (dir_ / "gone").string();
  const auto failure = replaceFileAtomically(missing, "new");
  ASSERT_TRUE(failure);
  // Even a failed call must not create the name it was given.
  EXPECT_FALSE(fs::exists(missing));
  expectOnlyTarget();
}

}  // namespace
