/*
 * Keeps a mutex-guarded set of the paths the save dialog has answered, and writes text only to
 * those paths. Every failure, including a refused path, comes back as a message built from an
 * errno value.
 */
#include "write_text_file.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace qingsun {

void SavedPaths::remember(const std::string& path) {
  std::lock_guard lock(mutex_);
  paths_.insert(path);
}

bool SavedPaths::contains(const std::string& path) const {
  std::lock_guard lock(mutex_);
  return paths_.count(path) != 0;
}

std::string writeFailure(const std::string& path, int error) {
  return "写入 " + path + " 失败：" + std::strerror(error);
}

std::optional<std::string> writeTextFile(const std::string& path, std::string_view content, const SavedPaths& allowed) {
  if (!allowed.contains(path)) return writeFailure(path, EACCES);

  // errno is cleared first so that an old value is not reported; when fopen fails without setting
  // errno, EIO is reported instead.
  errno = 0;
  std::FILE* file = std::fopen(path.c_str(), "wbe");  // "e": close-on-exec
  if (!file) return writeFailure(path, errno ? errno : EIO);

  int error = 0;
  if (!content.empty() && std::fwrite(content.data(), 1, content.size(), file) != content.size()) {
    error = errno ? errno : EIO;
  }
  // Only the first error is kept, and fclose still runs after a failed write or flush, so an
  // opened handle is always closed.
  if (std::fflush(file) != 0 && !error) error = errno ? errno : EIO;
  if (std::fclose(file) != 0 && !error) error = errno ? errno : EIO;
  if (error) return writeFailure(path, error);
  return std::nullopt;
}

}  // namespace qingsun
