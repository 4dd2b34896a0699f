#pragma once
// The workbench's own host command: write a text file the user chose in the save dialog.
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace qingsun {

// The paths this process's save dialog has answered; only these may be written.
class SavedPaths {
 public:
  void remember(const std::string& path);
  bool contains(const std::string& path) const;

 private:
  mutable std::mutex mutex_;
  std::set<std::string> paths_;
};

// Creates or truncates `path` and writes `content` byte for byte (no byte-order mark, no line-end
// conversion; missing folders are not created). Answers nothing on success, otherwise the message
// "写入 {path} 失败：{system error text}". A path the save dialog never answered is refused with the
// text of "permission denied", without touching the file system.
std::optional<std::string> writeTextFile(const std::string& path, std::string_view content, const SavedPaths& allowed);

// The message form for a failure with the given errno value.
std::string writeFailure(const std::string& path, int error);

}  // namespace qingsun
