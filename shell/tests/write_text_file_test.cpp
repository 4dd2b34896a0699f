/*
 * Checks qingsun::writeTextFile, which writes a string to a path only if that exact path string
 * was first remembered in a SavedPaths set; it returns an empty optional on success or a message
 * on failure. SetUp gives each test a fresh directory under /tmp. chosen() builds a path inside it
 * and registers it, so tests that use chosen() exercise the write itself and the others exercise
 * refusal. Failure messages are compared in full: a fixed text around the path, then the strerror
 * text of the expected errno.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "write_text_file.hpp"

namespace fs = std::filesystem;

namespace {

class WriteTextFile : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/qingsun-write-XXXXXX";
    // mkdtemp fills in the XXXXXX in place and returns null on failure; ASSERT stops the test
    // before dir_ is used.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    std::error_code ec;
    // Errors are ignored through ec; giving the owner full rights first lets remove_all delete
    // entries a test made read-only.
    fs::permissions(dir_, fs::perms::owner_all, ec);
    fs::remove_all(dir_, ec);
  }
  std::string chosen(const std::string& name) {
    const std::string path = (dir_ / name).string();
    // Only strings passed through here become writable, and a later call must use this exact
    // spelling.
    allowed_.remember(path);
    return path;
  }
  static std::string read(const std::string& path) {
    // Binary mode returns CRLF and multibyte bytes unchanged, so the comparison is exact.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }
  fs::path dir_;
  qingsun::SavedPaths allowed_;
};

TEST_F(WriteTextFile, EmptyContentCreatesOrEmpties) {
  const std::string path = chosen("digest.md");
  // An empty optional means success; empty content must still create the file.
  EXPECT_FALSE(qingsun::writeTextFile(path, "", allowed_));
  EXPECT_TRUE(fs::exists(path));
  EXPECT_EQ(fs::file_size(path), 0u);
  std::ofstream(path) << "old content";
  // A file that already has content must be truncated to zero bytes.
  EXPECT_FALSE(qingsun::writeTextFile(path, "", allowed_));
  EXPECT_EQ(fs::file_size(path), 0u);
}

TEST_F(WriteTextFile, SecondWriteLeavesOnlyTheSecondContent) {
  const std::string path = chosen("fills.csv");
  EXPECT_FALSE(qingsun::writeTextFile(path, "a much longer first content\n", allowed_));
  // The shorter second write must truncate rather than overwrite in place, which would leave the
  // tail of the first content.
  EXPECT_FALSE(qingsun::writeTextFile(path, "short", allowed_));
  EXPECT_EQ(read(path), "short");
}

TEST_F(WriteTextFile, BytesAreKeptExactly) {
  const std::string path = chosen("晨报 2026.md");
  // Mixes CRLF and LF line ends, a tab, multibyte text and no final newline; the file name itself
  // is non-ASCII with a space.
  const std::string content = "# 晨报\r\n合约,方向\r\nrb2605,多\n\n最后一行无换行\t\xe2\x80\x94";
  EXPECT_FALSE(qingsun::writeTextFile(path, content, allowed_));
  const std::string written = read(path);
  EXPECT_EQ(written, content);
  EXPECT_NE(written.substr(0, 3), "\xef\xbb\xbf");  // no byte-order mark
}

TEST_F(WriteTextFile, MissingFolderFailsNamingThePath) {
  const std::string path = chosen("gone/digest.md");
  const auto failure = qingsun::writeTextFile(path, "x", allowed_);
  ASSERT_TRUE(failure);
  // The parent folder is missing, so the expected errno is ENOENT.
  EXPECT_EQ(*failure, "写入 " + path + " 失败：" + std::strerror(ENOENT));
  EXPECT_FALSE(fs::exists(dir_ / "gone"));  // no folder is created
}

TEST_F(WriteTextFile, FolderDeletedAfterTheDialogClosed) {
  fs::create_directory(dir_ / "exports");
  const std::string path = chosen("exports/digest.md");
  fs::remove(dir_ / "exports");
  const auto failure = qingsun::writeTextFile(path, "x", allowed_);
  ASSERT_TRUE(failure);
  // rfind at position 0 returning 0 checks only the message prefix and leaves the errno text free.
  EXPECT_EQ(failure->rfind("写入 " + path + " 失败：", 0), 0u);
}

TEST_F(WriteTextFile, ReadOnlyTargetFails) {
  // Root bypasses permission bits, so the EACCES expectation would not hold.
  if (geteuid() == 0) GTEST_SKIP() << "root may write anywhere";
  const std::string path = chosen("locked.md");
  std::ofstream(path) << "keep";
  fs::permissions(path, fs::perms::owner_read);
  const auto failure = qingsun::writeTextFile(path, "x", allowed_);
  ASSERT_TRUE(failure);
  EXPECT_EQ(*failure, "写入 " + path + " 失败：" + std::strerror(EACCES));
  // The refused write must leave the old content intact.
  EXPECT_EQ(read(path), "keep");
}

TEST_F(WriteTextFile, FolderInPlaceOfTheFileFails) {
  const std::string path = chosen("taken");
  fs::create_directory(path);
  const auto failure = qingsun::writeTextFile(path, "x", allowed_);
  ASSERT_TRUE(failure);
  EXPECT_EQ(*failure, "写入 " + path + " 失败：" + std::strerror(EISDIR));
}

TEST_F(WriteTextFile, PathTheDialogNeverAnsweredIsRefused) {
  const std::string path = (dir_ / "not-chosen.md").string();
  const auto failure = qingsun::writeTextFile(path, "x", allowed_);
  ASSERT_TRUE(failure);
  // An unregistered path gets the same EACCES message and no file is created.
  EXPECT_EQ(*failure, "写入 " + path + " 失败：" + std::strerror(EACCES));
  EXPECT_FALSE(fs::exists(path));
  // The exact path only: no other spelling of a chosen one.
  const std::string chosenPath = chosen("chosen.md");
  EXPECT_TRUE(qingsun::writeTextFile((dir_ / "." / "chosen.md").string(), "x", allowed_));
  EXPECT_TRUE(qingsun::writeTextFile(chosenPath + "/../chosen.md", "x", allowed_));
  EXPECT_FALSE(qingsun::writeTextFile(chosenPath, "x", allowed_));
}

TEST_F(WriteTextFile, FullDiskFails) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  // /dev/full opens normally but every write to it fails with ENOSPC. It still has to be
  // remembered like any chosen path.
  allowed_.remember("/dev/full");
  const auto failure = qingsun::writeTextFile("/dev/full", std::string(1 << 16, 'x'), allowed_);
  ASSERT_TRUE(failure);
  EXPECT_EQ(*failure, std::string("写入 /dev/full 失败：") + std::strerror(ENOSPC));
}

}  // namespace
