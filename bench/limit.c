// limit: the least a program can do to give every name of a list a zero-length file,
// one openat(O_WRONLY|O_CREAT|O_TRUNC) and one close each. The benchmark's yardstick.
//
//   limit NAMES      NAMES holds one name a line (LF ends); files land in the working directory
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: limit NAMES\n");
    return 2;
  }
  int fd = open(argv[1], O_RDONLY | O_CLOEXEC);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) {
    perror(argv[1]);
    return 1;
  }
  if (st.st_size == 0) return 0;
  // The whole list mapped at once: reading it must not count against the limit.
  char* data = mmap(NULL, (size_t)st.st_size, PROT_READ | PROT_WRITE, MAP_PRIVATE, fd, 0);
  if (data == MAP_FAILED) {
    perror("mmap");
    return 1;
  }
  char* end = data + st.st_size;
  for (char* p = data; p < end;) {
    char* nl = memchr(p, '\n', (size_t)(end - p));
    if (!nl) nl = end;
    *nl = '\0';
    int out = openat(AT_FDCWD, p, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (out < 0) {
      fprintf(stderr, "limit: %s: %s\n", p, strerror(errno));
      return 1;
    }
    close(out);
    p = nl + 1;
  }
  return 0;
}
