// Runs one command and reports what it took: wall and CPU time, peak RSS, and with
// --sample its anonymous memory, of which the kernel keeps no peak.
//
//   vellox_bench_probe [--sample] REPORT COMMAND [ARGS...]
//
// The command runs traced only so that it stops once more when it exits, with its memory
// still in place: VmHWM, RssAnon and VmPTE are read from /proc/PID/status there. (The rusage
// of a child is no use for its peak RSS: exec folds the parent's peak into it.) With
// --sample, RssAnon and VmPTE are also read every 100 microseconds while it runs, which
// sees any memory held longer than that. Writes one line to REPORT:
//   status=S seconds=T user_seconds=U sys_seconds=Y rss_peak_kib=R anon_peak_kib=A
//   pte_peak_kib=P samples=N
// and exits with the command's status.
#include <fcntl.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>

namespace {

struct Peaks {
  long rssKib = -1;
  long anonKib = -1;
  long pteKib = -1;
  long samples = 0;
};

long FieldKib(const char* status, const char* name) {
  const char* line = std::strstr(status, name);
  return line != nullptr ? std::strtol(line + std::strlen(name), nullptr, 10) : -1;
}

void Sample(int statusFd, Peaks& peaks) {
  char text[4096];
  const ssize_t got = pread(statusFd, text, sizeof text - 1, 0);
  if (got <= 0) return;
  text[got] = '\0';
  ++peaks.samples;
  peaks.rssKib = std::max(peaks.rssKib, FieldKib(text, "\nVmHWM:"));
  peaks.anonKib = std::max(peaks.anonKib, FieldKib(text, "\nRssAnon:"));
  peaks.pteKib = std::max(peaks.pteKib, FieldKib(text, "\nVmPTE:"));
}

[[noreturn]] void RunTraced(char** command) {
  ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
  execvp(command[0], command);
  std::perror(command[0]);
  _exit(127);
}

double Seconds(const struct timeval& time) {
  return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
}

bool IsExitStop(int status) { return (status >> 8) == (SIGTRAP | (PTRACE_EVENT_EXIT << 8)); }

void Resume(pid_t child, int signal) {
  ptrace(PTRACE_CONT, child, nullptr, reinterpret_cast<void*>(long{signal}));
}

int Usage() {
  std::fputs("usage: vellox_bench_probe [--sample] REPORT COMMAND [ARGS...]\n", stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  int next = 1;
  const bool sampling = next < argc && std::string_view(argv[next]) == "--sample";
  if (sampling) ++next;
  if (argc - next < 2) return Usage();
  const char* reportPath = argv[next];
  char** command = argv + next + 1;

  const auto started = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child < 0) return 1;
  if (child == 0) RunTraced(command);

  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFSTOPPED(status)) return 1;  // after exec
  ptrace(PTRACE_SETOPTIONS, child, nullptr,
         reinterpret_cast<void*>(long{PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL}));
  const std::string statusPath = "/proc/" + std::to_string(child) + "/status";
  const int statusFd = open(statusPath.c_str(), O_RDONLY | O_CLOEXEC);
  Peaks peaks;
  Resume(child, 0);

  struct rusage usage {};
  const struct timespec interval { 0, 100000 };
  for (;;) {
    const pid_t waited = wait4(child, &status, sampling ? WNOHANG : 0, &usage);
    if (waited == 0) {
      Sample(statusFd, peaks);
      nanosleep(&interval, nullptr);
      continue;
    }
    if (waited < 0 || WIFEXITED(status) || WIFSIGNALED(status)) break;
    if (IsExitStop(status)) {
      Sample(statusFd, peaks);
      Resume(child, 0);
    } else {
      // A further exec reports itself with SIGTRAP; any other signal is the command's own.
      Resume(child, WSTOPSIG(status) == SIGTRAP ? 0 : WSTOPSIG(status));
    }
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  close(statusFd);

  const int exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  std::FILE* report = std::fopen(reportPath, "w");
  if (report == nullptr) return 1;
  std::fprintf(report,
               "status=%d seconds=%.6f user_seconds=%.6f sys_seconds=%.6f rss_peak_kib=%ld "
               "anon_peak_kib=%ld pte_peak_kib=%ld samples=%ld\n",
               exitStatus, seconds, Seconds(usage.ru_utime), Seconds(usage.ru_stime), peaks.rssKib,
               peaks.anonKib, peaks.pteKib, peaks.samples);
  std::fclose(report);
  return exitStatus;
}
