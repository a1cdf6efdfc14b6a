// fill: gives every name of a list a file with some data, so that a following run
// measures cutting existing files rather than creating new ones.
//
//   fill NAMES       NAMES holds one name a line (LF ends); files land in the working directory
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: fill NAMES\n");
    return 2;
  }
  FILE* in = fopen(argv[1], "r");
  if (!in) {
    perror(argv[1]);
    return 1;
  }
  static const char data[] = "This file had data before the run.\r\n";
  char name[256];
  while (fgets(name, sizeof name, in)) {
    name[strcspn(name, "\n")] = '\0';
    int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || write(fd, data, sizeof data - 1) != (ssize_t)(sizeof data - 1)) {
      fprintf(stderr, "fill: %s: %s\n", name, strerror(errno));
      return 1;
    }
    close(fd);
  }
  fclose(in);
  return 0;
}
