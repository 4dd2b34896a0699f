/*
 * Marks every descriptor from a given number up close-on-exec before an in-place exec. One
 * close_range call does it where the kernel headers define CLOSE_RANGE_CLOEXEC. Failing that, each
 * number listed in /proc/self/fd is marked, and without /proc each number below the open-file
 * limit.
 */
#include "descriptors.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#if __has_include(<linux/close_range.h>)
#include <linux/close_range.h>
#endif

namespace qingsun::linux_platform {

namespace {

// Changes nothing when the flag is already set, and does nothing for a number that is not open,
// since F_GETFD then fails.
void markCloseOnExec(int fd) {
  const int flags = ::fcntl(fd, F_GETFD);
  if (flags >= 0 && !(flags & FD_CLOEXEC)) ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
}

}  // namespace

void closeOnExecFrom(int lowest) {
#ifdef CLOSE_RANGE_CLOEXEC
  if (::close_range(unsigned(lowest), ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
#endif
  // Kernels before 5.11: one by one, as listed by /proc (whose own descriptor is close-on-exec).
  if (DIR* open = ::opendir("/proc/self/fd")) {
    while (const dirent* entry = ::readdir(open)) {
      // Skips the "." and ".." entries, whose names do not start with a digit.
      if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
      const int fd = std::atoi(entry->d_name);
      if (fd >= lowest) markCloseOnExec(fd);
    }
    ::closedir(open);
    return;
  }
  const long limit = ::sysconf(_SC_OPEN_MAX);
  for (int fd = lowest; fd < (limit > 0 ? limit : 65536); ++fd) markCloseOnExec(fd);
}

}  // namespace qingsun::linux_platform
