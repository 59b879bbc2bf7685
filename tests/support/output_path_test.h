// A run against whatever stands at the output path. The test itself is in
// conversion_test.cpp with the cases every platform shares; a platform's test file adds
// its own cases with INSTANTIATE_TEST_SUITE_P.
#pragma once

#include <string>

#include <gtest/gtest.h>

#include "core/codec/conversion.h"
#include "tests/support/temp_dir.h"

namespace vellox::testing {

struct OutputPathCase {
  const char* name;
  // Sets up what stands at the output path, in the folder that already holds the input
  // file "in.dat", and returns that path.
  std::string (*prepare)(const TempDir& dir);
  ConversionOutcome outcome;  // for Expand and Compress alike
  // The caption of the one message, its text being the output path; null for the
  // completion notice.
  const char* caption;
};

class OutputPathTest : public ::testing::TestWithParam<OutputPathCase> {};

inline std::string OutputPathCaseName(const ::testing::TestParamInfo<OutputPathCase>& param) {
  return param.param.name;
}

}  // namespace vellox::testing
