/*
 * Cuts an input path, then adds a suffix.
 */
#include "ui/output_name.h"

namespace vellox::ui {

std::string DeriveOutputName(std::string_view inputPath) {
  // Shorter input stays whole: substr clamps the count.
  std::string name(inputPath.substr(0, kLongestDerivedInput));
  name += ".log";
  return name;
}

}  // namespace vellox::ui
