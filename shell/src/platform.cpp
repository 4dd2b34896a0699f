#include "platform.hpp"

namespace qingsun {

void postGuarded(Platform& platform, std::function<void()> task, std::function<void(std::string)> failed) {
  platform.postToMain([task = std::move(task), failed = std::move(failed)] {
    std::string failure;
    try {
      task();
      return;
    } catch (const std::exception& e) {
      failure = e.what();
    } catch (...) {
      failure = "unknown error";
    }
    if (!failed) return;
    try {
      failed(failure);
    } catch (...) {
      // Nothing is left to tell: the event loop goes on.
    }
  });
}

}  // namespace qingsun
