// Descriptors across an exec: what a restart in place hands on to the new image.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "descriptors.hpp"

namespace {

// Runs a child that opens descriptors 40 to 43 without close-on-exec (a file, both ends of a pipe,
// a socket), optionally marks everything from 3 up, then execs a shell that names which of them it
// still has and shows that its standard output works. Answers what the shell printed.
std::string descriptorsAfterExec(bool mark) {
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return "no pipe";
  const pid_t child = fork();
  if (child == 0) {
    dup2(out[1], 1);
    const int file = open("/dev/null", O_RDONLY);
    int ends[2], sockets[2];
    if (file < 0 || pipe(ends) != 0 || socketpair(AF_UNIX, SOCK_STREAM, 0, sockets) != 0) _exit(3);
    dup2(file, 40);
    dup2(ends[0], 41);
    dup2(ends[1], 42);
    dup2(sockets[0], 43);
    if (mark) qingsun::linux_platform::closeOnExecFrom(3);
    execl("/bin/sh", "sh", "-c", "for n in 40 41 42 43; do [ -e /proc/$$/fd/$n ] && printf '%s ' $n; done; echo alive",
          static_cast<char*>(nullptr));
    _exit(4);
  }
  close(out[1]);
  std::string printed;
  char buffer[256];
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) printed.append(buffer, std::size_t(n));
  close(out[0]);
  int status = 0;
  waitpid(child, &status, 0);
  return printed;
}

TEST(Descriptors, NothingButTheStandardStreamsReachesTheNextImage) {
  // Without the marking every one of them is handed on: the test sees what it must.
  EXPECT_EQ(descriptorsAfterExec(false), "40 41 42 43 alive\n");
  EXPECT_EQ(descriptorsAfterExec(true), "alive\n");
}

TEST(Descriptors, TheRunningImageKeepsItsDescriptors) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  qingsun::linux_platform::closeOnExecFrom(3);
  // Still open and working here; only an exec would end them.
  ASSERT_EQ(write(ends[1], "x", 1), 1);
  char c = 0;
  ASSERT_EQ(read(ends[0], &c, 1), 1);
  EXPECT_EQ(c, 'x');
  EXPECT_TRUE(fcntl(ends[0], F_GETFD) & FD_CLOEXEC);
  close(ends[0]);
  close(ends[1]);
}

}  // namespace
