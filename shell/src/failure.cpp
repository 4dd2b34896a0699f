/*
 * Writes the start-up failure line to the stream and returns the exit status.
 */
#include "failure.hpp"

namespace qingsun {

int reportStartupFailure(std::ostream& err, std::string_view description) {
  err << kStartupFailurePrefix << ": " << description << std::endl;
  return kStartupFailureStatus;
}

}  // namespace qingsun
