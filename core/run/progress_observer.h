// Told how far a writer has got, for a progress display; the dialog passes none.
#pragma once

#include <cstdint>

namespace vellox {

class ProgressObserver {
 public:
  // Called after each full buffer written: `inputDone` of the block's `inputLength` bytes
  // consumed by zlib, `outputDone` bytes written to the output.
  virtual void Advanced(std::uint64_t inputDone, std::uint64_t inputLength,
                        std::uint64_t outputDone) = 0;

 protected:
  ~ProgressObserver() = default;
};

}  // namespace vellox
