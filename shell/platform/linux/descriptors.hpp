#pragma once
// Descriptors across a restart in place (execv keeps the process, and every descriptor that is not
// close-on-exec).
namespace qingsun::linux_platform {

// Makes every descriptor from `lowest` up close-on-exec: whatever this image holds (its own files,
// the display connection, the web engine's sockets, files opened by libraries, descriptors it was
// given at start) ends with it instead of living on, unused, in the next image. Should the exec
// fail, the running image keeps them all.
void closeOnExecFrom(int lowest);

}  // namespace qingsun::linux_platform
