#include "cli/argument_check.h"

namespace vellox::cli {

// The arguments are the bytes that were passed: nothing converts them.
std::optional<std::size_t> FirstAlteredArgument(std::span<const char* const>) {
  return std::nullopt;
}

}  // namespace vellox::cli
