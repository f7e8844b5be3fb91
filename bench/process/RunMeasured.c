/* proc_run: runs one command as a whole process and reports what it cost:
 * wall time from fork to reaping, and the kernel's own accounting of the
 * child (peak resident size, user and system CPU).
 *
 *   proc_run REPORT_FILE COMMAND [ARG ...]
 *
 * The command's output goes where proc_run's goes. The report is one JSON
 * line written to REPORT_FILE. A small launcher of its own is needed because
 * a child's peak resident size starts at its parent's at the fork: forked
 * from the Python runner it would never read below the interpreter's.
 */
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static long long now_ns(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (long long)t.tv_sec * 1000000000LL + t.tv_nsec;
}

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: proc_run REPORT_FILE COMMAND [ARG ...]\n");
    return 2;
  }
  const long long start = now_ns();
  const pid_t child = fork();
  if (child < 0) {
    perror("fork");
    return 1;
  }
  if (child == 0) {
    execvp(argv[2], argv + 2);
    perror(argv[2]);
    _exit(127);
  }
  int status = 0;
  struct rusage usage;
  if (wait4(child, &status, 0, &usage) != child) {
    perror("wait4");
    return 1;
  }
  const long long wall = now_ns() - start;
  FILE* report = fopen(argv[1], "w");
  if (report == NULL) {
    perror(argv[1]);
    return 1;
  }
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  fprintf(report,
          "{\"wall_ns\": %lld, \"maxrss_kb\": %ld, \"user_us\": %lld, \"sys_us\": %lld, \"status\": %d}\n", wall,
          usage.ru_maxrss, (long long)usage.ru_utime.tv_sec * 1000000LL + usage.ru_utime.tv_usec,
          (long long)usage.ru_stime.tv_sec * 1000000LL + usage.ru_stime.tv_usec, code);
  fclose(report);
  return 0;
}
