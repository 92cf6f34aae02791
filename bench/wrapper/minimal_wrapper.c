/* The least a metering wrapper can do, to measure KAVO against: start the
 * program with posix_spawn, wait for it, then take the log with flock and
 * append one record in one write.
 *
 *   minimal_wrapper LOG PROGRAM [ARGS...]
 */
#define _GNU_SOURCE
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

int main(int argc, char** argv) {
  if (argc < 3) return 1;
  time_t start = time(NULL);
  pid_t pid;
  if (posix_spawn(&pid, argv[2], NULL, NULL, argv + 2, environ) != 0) return 1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
  }
  const char* user = getenv("USER");
  char line[1024];
  int n = snprintf(line, sizeof line, "C\t%lld\t%lld\t%s\t%s  \r\n", (long long)start,
                   (long long)(time(NULL) - start), user ? user : "USER1", argv[2]);
  int fd = open(argv[1], O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0 || flock(fd, LOCK_EX) != 0 || write(fd, line, (size_t)n) != n) return 1;
  close(fd);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
