#pragma once
// Replacing a file in place, the way an update replaces the running executable: the new content is
// written beside the target in the same folder, flushed, given the target's mode and renamed over
// it, and the folder is flushed. Any failure leaves the target exactly as it was.
#include <optional>
#include <string>
#include <string_view>

namespace qingsun::linux_platform {

// The real path of the running executable, read from /proc/self/exe at the first call. Call it at
// start: once the file has been replaced, /proc/self/exe names a deleted file.
std::string runningExecutablePath();

// Answers the failure text, or nothing on success. A refusal by the system reads
// "permission denied …".
std::optional<std::string> replaceFileAtomically(const std::string& target, std::string_view content);

}  // namespace qingsun::linux_platform
