// limit: the least a program can do to give every name of a list a zero-length file,
// one openat(O_WRONLY|O_CREAT|O_TRUNC) and one close each. The benchmark's yardstick.
//
//   limit [--checked] NAMES
//
// NAMES holds one name a line (LF ends); files land in the working directory. With
// --checked it does what a careful program must before it cuts a file it did not make:
// an existing file is opened without O_TRUNC, looked at (fstat: is it read-only, is it
// the listing?) and only then cut (ftruncate); a name that is not there is created
// with O_EXCL. Four calls for an existing file with data, three for a new one.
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
  int checked = argc == 3 && strcmp(argv[1], "--checked") == 0;
  if (argc != 2 + checked) {
    fprintf(stderr, "usage: limit [--checked] NAMES\n");
    return 2;
  }
  const char* list = argv[1 + checked];
  int fd = open(list, O_RDONLY | O_CLOEXEC);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) {
    perror(list);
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
    int out;
    if (!checked) {
      out = openat(AT_FDCWD, p, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    } else {
      out = openat(AT_FDCWD, p, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
      if (out >= 0) {
        if (fstat(out, &st) != 0 || (st.st_size > 0 && ftruncate(out, 0) != 0)) {
          fprintf(stderr, "limit: %s: %s\n", p, strerror(errno));
          return 1;
        }
      } else if (errno == ENOENT) {
        out = openat(AT_FDCWD, p, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
      }
    }
    if (out < 0) {
      fprintf(stderr, "limit: %s: %s\n", p, strerror(errno));
      return 1;
    }
    close(out);
    p = nl + 1;
  }
  return 0;
}
