/*
 * Drives the installed minisign command line tool to make real key pairs and signatures inside a
 * private temporary folder, which the object removes when destroyed. Commands are built as shell
 * strings with every path and comment single-quoted, and any non-zero exit throws. base64Of turns
 * a public key file into the encoded form the tests pass as a key.
 */
#pragma once
// Keys and signatures made by the minisign tool itself, in a temporary folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace qingsun::testing {

class MinisignTool {
 public:
  MinisignTool() {
    char pattern[] = "/tmp/qingsun-minisign-XXXXXX";
    // mkdtemp fills in the X's in place, so `pattern` then names the new folder.
    if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
    dir_ = pattern;
  }
  ~MinisignTool() {
    std::error_code ec;
    // Errors go into `ec` instead of being thrown, because a destructor must not throw.
    std::filesystem::remove_all(dir_, ec);
  }
  // Not copyable, since each copy would remove the same folder.
  MinisignTool(const MinisignTool&) = delete;
  MinisignTool& operator=(const MinisignTool&) = delete;

  // True only when `minisign -v` exits with status 0; the tests skip when it is false.
  static bool available() { return std::system("minisign -v >/dev/null 2>&1") == 0; }

  std::string path(const std::string& name) const { return (dir_ / name).string(); }

  // Generates the key pair "<name>.pub" / "<name>.key" (no password); answers the public key file.
  std::string generateKey(const std::string& name) {
    // -W leaves the secret key without a password and -f overwrites an earlier pair of the same
    // name.
    run("minisign -G -W -f -p " + quote(path(name + ".pub")) + " -s " + quote(path(name + ".key")));
    return read(path(name + ".pub"));
  }

  // Signs `content` (written to "<file>") with key `name`; answers the .minisig text.
  std::string sign(const std::string& key, const std::string& file, const std::string& content,
                   const std::string& trustedComment, bool legacy = false) {
    write(path(file), content);
    // The signature name carries the key and the legacy marker, so signing the same file with
    // another key or mode writes a separate file.
    const std::string sig = path(file + (legacy ? ".legacy" : "") + "." + key + ".minisig");
    std::string command = "minisign -S" + std::string(legacy ? " -l" : "") + " -s " + quote(path(key + ".key")) +
                          " -m " + quote(path(file)) + " -x " + quote(sig);
    // With an empty comment no -t is passed, leaving the tool's default trusted comment.
    if (!trustedComment.empty()) command += " -t " + quote(trustedComment);
    run(command);
    return read(sig);
  }

  static std::string read(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }
  static void write(const std::string& file, const std::string& content) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << content;
  }

 private:
  static std::string quote(const std::string& s) {
    std::string out = "'";
    // Each single quote inside becomes '\'' (close, escaped quote, reopen), so it's turns into
    // 'it'\''s'.
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
  }
  static void run(const std::string& command) {
    // Input comes from /dev/null so the tool cannot wait on the terminal, and its output is
    // discarded.
    const std::string full = command + " </dev/null >/dev/null 2>&1";
    if (std::system(full.c_str()) != 0) throw std::runtime_error("failed: " + command);
  }

  std::filesystem::path dir_;
};

// Base64 (standard alphabet) of a text, the form of the public-key build setting.
inline std::string base64Of(const std::string& text) {
  static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  // Each full group of three bytes becomes four characters; one or two bytes left over are padded
  // below, so "M" gives "TQ==" and "Ma" gives "TWE=".
  for (; i + 2 < text.size(); i += 3) {
    const unsigned v = (unsigned char)text[i] << 16 | (unsigned char)text[i + 1] << 8 | (unsigned char)text[i + 2];
    for (int s = 18; s >= 0; s -= 6) out += alphabet[(v >> s) & 63];
  }
  if (i + 1 == text.size()) {
    const unsigned v = (unsigned char)text[i] << 16;
    out += alphabet[(v >> 18) & 63];
    out += alphabet[(v >> 12) & 63];
    out += "==";
  } else if (i + 2 == text.size()) {
    const unsigned v = (unsigned char)text[i] << 16 | (unsigned char)text[i + 1] << 8;
    out += alphabet[(v >> 18) & 63];
    out += alphabet[(v >> 12) & 63];
    out += alphabet[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

}  // namespace qingsun::testing
