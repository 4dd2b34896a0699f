/*
 * Replaces a file without ever leaving it half written. The new content goes into a hidden
 * temporary file in the target's own folder, where it is flushed and given the target's permission
 * bits, then renamed over the target, and then the folder is flushed. Each failure up to the
 * rename closes and unlinks the temporary and answers a message built by describe.
 * runningExecutablePath reads /proc/self/exe once per process and caches the result.
 */
#include "self_replace.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace qingsun::linux_platform {

namespace {

// Refusals (EACCES, EPERM, EROFS) get the "permission denied" wording so a caller can tell them
// apart from other errors; every message starts with "cannot install the update: ".
std::string describe(int error, const std::string& what) {
  if (error == EACCES || error == EPERM || error == EROFS) {
    return "cannot install the update: permission denied " + what + " (" + std::strerror(error) + ")";
  }
  return "cannot install the update: " + std::string(std::strerror(error)) + " " + what;
}

// write may take fewer bytes than asked, so the view is advanced by what was written until it is
// empty; EINTR retries, and any other error returns false with errno left for the caller.
bool writeAll(int fd, std::string_view content) {
  while (!content.empty()) {
    const ssize_t n = ::write(fd, content.data(), content.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    content.remove_prefix(std::size_t(n));
  }
  return true;
}

}  // namespace

std::string runningExecutablePath() {
  static std::once_flag once;
  static std::string path;
  // The lambda returns normally even when readlink fails, so the once flag is still set and the
  // path is never read again: every later call throws.
  std::call_once(once, [] {
    std::vector<char> buffer(PATH_MAX + 1);
    // readlink does not add a terminator, so the byte count n bounds the copy and one byte of the
    // buffer is kept spare.
    const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    if (n > 0) path.assign(buffer.data(), std::size_t(n));
  });
  if (path.empty()) throw std::runtime_error("cannot find the running executable (/proc/self/exe)");
  return path;
}

std::optional<std::string> replaceFileAtomically(const std::string& target, std::string_view content) {
  struct stat old {};
  if (::stat(target.c_str(), &old) != 0) return describe(errno, "reading " + target);
  if (!S_ISREG(old.st_mode)) return "cannot install the update: " + target + " is not a regular file";

  const std::size_t slash = target.rfind('/');
  // "app" gives ".", "/app" gives "/", and "opt/q/app" gives "opt/q".
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
  const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  // A name in the same folder keeps the final rename on one file system; mkostemp swaps the six X
  // for a unique suffix and opens the file exclusively.
  std::string temp = folder + "/." + name + ".update-XXXXXX";
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return describe(errno, "writing in " + folder);

  auto abandon = [&](int error, const std::string& what) {
    ::close(fd);
    ::unlink(temp.c_str());
    return describe(error, what);
  };
  if (!writeAll(fd, content)) return abandon(errno, "writing " + temp);
  if (::fsync(fd) != 0) return abandon(errno, "flushing " + temp);
  // The mask keeps the permission bits plus setuid, setgid and sticky, and drops the file-type
  // bits of st_mode.
  if (::fchmod(fd, old.st_mode & 07777) != 0) return abandon(errno, "setting the mode of " + temp);
  // close can report a delayed write error. The descriptor is gone either way, so only the unlink
  // of abandon is repeated here.
  if (::close(fd) != 0) {
    const int error = errno;
    ::unlink(temp.c_str());
    return describe(error, "closing " + temp);
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    const int error = errno;
    ::unlink(temp.c_str());
    return describe(error, "replacing " + target);
  }
  // The rename is durable once the folder is flushed.
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A folder that cannot be opened or flushed is not reported: by this point the target already
  // holds the new content.
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return std::nullopt;
}

}  // namespace qingsun::linux_platform
