// limit: the least a program can do to give every name of a list a zero-length file,
// one openat(O_WRONLY|O_CREAT|O_TRUNC) and one close each. The benchmark's yardstick.
//
//   limit [--checked] [--watched] NAMES
//
// NAMES holds one name a line (LF ends); files land in the working directory. With
// --checked it does what a careful program must before it cuts a file it did not make:
// an existing file is opened without O_TRUNC, looked at (fstat: is it read-only, is it
// the listing?) and only then cut (ftruncate), or, already empty, given the time of
// now (futimens) as a cut would have; a name that is not there is created with O_EXCL.
// Four calls for an existing file, three for a new one.
//
// With --watched it also pays what matching a name another program makes meanwhile
// costs: an inotify watch on the working directory for names that come into it (made
// or moved there), and the watch's queue read until empty before each name that may be
// made: before every open without --checked (O_CREAT makes any name that is missing),
// before the create with it.
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/inotify.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

static int watch_fd = -1;
static int watch_wd = -1;

// Reads the queue until a read leaves room for one more event: it was empty then.
static void read_queue(void) {
  static char buffer[16 * 1024] __attribute__((aligned(8)));
  const ssize_t room_for_one = sizeof(struct inotify_event) + NAME_MAX + 1;
  for (ssize_t got = sizeof buffer; got > (ssize_t)sizeof buffer - room_for_one;) {
    got = read(watch_fd, buffer, sizeof buffer);
    if (got <= 0) break;  // EAGAIN: nothing has come
  }
}

static void fail(const char* what) {
  fprintf(stderr, "limit: %s: %s\n", what, strerror(errno));
  exit(1);
}

int main(int argc, char** argv) {
  int checked = 0, watched = 0, arg = 1;
  for (; arg < argc - 1; ++arg) {
    if (strcmp(argv[arg], "--checked") == 0) {
      checked = 1;
    } else if (strcmp(argv[arg], "--watched") == 0) {
      watched = 1;
    } else {
      break;
    }
  }
  if (arg != argc - 1) {
    fprintf(stderr, "usage: limit [--checked] [--watched] NAMES\n");
    return 2;
  }
  const char* list = argv[arg];
  int fd = open(list, O_RDONLY | O_CLOEXEC);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) fail(list);
  // Set even for an empty list, so that a run on one costs what its start and end cost.
  if (watched) {
    watch_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (watch_fd < 0) fail("inotify_init1");
    watch_wd = inotify_add_watch(watch_fd, ".", IN_CREATE | IN_MOVED_TO | IN_ONLYDIR);
    if (watch_wd < 0) fail("inotify_add_watch");
  }
  char* data = NULL;
  // The whole list mapped at once: reading it must not count against the limit.
  if (st.st_size > 0) {
    data = mmap(NULL, (size_t)st.st_size, PROT_READ | PROT_WRITE, MAP_PRIVATE, fd, 0);
    if (data == MAP_FAILED) fail("mmap");
  }
  char* end = data + st.st_size;
  for (char* p = data; p < end;) {
    char* nl = memchr(p, '\n', (size_t)(end - p));
    if (!nl) nl = end;
    *nl = '\0';
    int out;
    if (!checked) {
      if (watched) read_queue();
      out = openat(AT_FDCWD, p, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    } else {
      out = openat(AT_FDCWD, p, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
      if (out >= 0) {
        if (fstat(out, &st) != 0 || (st.st_size > 0 ? ftruncate(out, 0) : futimens(out, NULL)) != 0) fail(p);
      } else if (errno == ENOENT) {
        if (watched) read_queue();
        out = openat(AT_FDCWD, p, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
      }
    }
    if (out < 0) fail(p);
    close(out);
    p = nl + 1;
  }
  // The watch removed before the instance is closed at exit, as zerobyte does.
  if (watched) inotify_rm_watch(watch_fd, watch_wd);
  return 0;
}
