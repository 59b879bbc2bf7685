// A system that has no thread to give must not end the scan: the pieces are scanned by the
// threads that did start, or by the calling thread alone.
#include <pthread.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include <gtest/gtest.h>

#include "core/scan/stream_scanner.h"
#include "models/reference_scanner.h"
#include "tests/support/temp_dir.h"

namespace vellox {
namespace {

using testing::Bytes;

// Unused where the sanitizer skips the test.
[[maybe_unused]] std::size_t AddressSpaceInUse() {
  std::FILE* statm = std::fopen("/proc/self/statm", "r");
  unsigned long pages = 0;
  if (statm == nullptr) return 0;
  if (std::fscanf(statm, "%lu", &pages) != 1) pages = 0;
  std::fclose(statm);
  return pages * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

[[maybe_unused]] std::size_t DefaultThreadStack() {
  pthread_attr_t attributes;
  std::size_t size = 0;
  if (pthread_getattr_default_np(&attributes) != 0) return 0;
  pthread_attr_getstacksize(&attributes, &size);
  pthread_attr_destroy(&attributes);
  return size;
}

TEST(ScanWithoutThreadsTest, ListingIsWholeWhenNoThreadCanStart) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address-space limit that refuses threads also starves the sanitizer";
#else
  const std::size_t stack = DefaultThreadStack();
  if (stack < (std::size_t{4} << 20)) GTEST_SKIP() << "thread stacks too small to refuse";
  const Bytes text(20000, 'a');
  const Bytes file = testing::Concat({testing::RandomData(3000, 2), testing::ZlibCompress(text),
                                      testing::RandomData(5000, 3), testing::ZlibCompress(text, 9),
                                      testing::RandomData(2000, 4)});
  ScanOptions options;
  options.jobs = 4;
  options.pieceSize = 1000;
  const std::vector<reference::Listed> expected =
      reference::Scan(file.data(), file.size(), options);
  ASSERT_EQ(expected.size(), 2u);

  const pid_t child = fork();
  if (child == 0) {
    // Room for the scan's own tables, not for a thread's stack.
    const rlim_t limit = AddressSpaceInUse() + stack / 2;
    const struct rlimit addressSpace { limit, limit };
    if (setrlimit(RLIMIT_AS, &addressSpace) != 0) _exit(2);
    const reference::Scanned scanned = reference::ScanListing(file.data(), file.size(), options);
    _exit(scanned.result.status == ScanStatus::Completed && scanned.listing == expected ? 0 : 3);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
#endif
}

}  // namespace
}  // namespace vellox
