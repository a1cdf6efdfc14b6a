// The failures of the file layer under real conditions that deny even root, and under
// errors injected at the system-call seam for the conditions that cannot be made here.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "console/files.h"
#include "console/host_fs.h"
#include "console/sys_calls.h"
#include "file_fixture.h"

namespace zb {
namespace {

using sys::Call;
using sys::ScopedFault;
using testing::failure_of;
using testing::TempDir;

// Runs `body` in a forked child (for mounts and limits that must not touch the test
// process) and returns what it wrote; "skip: why" when the condition cannot be made.
std::string in_child(const std::function<std::string()>& body) {
  // The child works on a copy of the process, so what `body` changes in the fixture is lost with
  // it and a failed expectation there would go unseen. The text sent through the pipe is the only
  // result, and the parent compares it.
  int out[2];
  if (::pipe(out) != 0) return "skip: no pipe";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(out[0]);
    std::string text;
    // No exception may leave the child, or it would unwind into a second copy of the test runner.
    // It ends by _exit for a like reason: the destructor of its TempDir copy would delete the
    // directory the parent still uses.
    try {
      text = body();
    } catch (...) {
      text = "exception";
    }
    (void)!::write(out[1], text.data(), text.size());
    ::_exit(0);
  }
  ::close(out[1]);
  // The parent has closed its own write end by now; otherwise read would never return 0 once the
  // child is gone.
  std::string text;
  char buffer[256];
  for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return text;
}

// A private mount namespace in which `dir` is a fresh tmpfs with `options`.
std::string private_tmpfs(const std::string& dir, const char* options) {
  if (::unshare(CLONE_NEWNS) != 0) return std::string("skip: no mount namespace: ") + std::strerror(errno);
  // Mounts can be shared between namespaces, so the whole tree is made private first; without that
  // the tmpfs could show up outside the child.
  if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      ::mount("zbtest", dir.c_str(), "tmpfs", 0, options) != 0) {
    return std::string("skip: cannot mount tmpfs: ") + std::strerror(errno);
  }
  return "";
}

// A macro, because GTEST_SKIP returns from the function it stands in, which has to be the test
// itself.
#define SKIP_IF_ASKED(result)                                     \
  if ((result).rfind("skip:", 0) == 0) GTEST_SKIP() << (result)

class FileFaultsTest : public ::testing::Test {
 protected:
  FileFaultsTest() { reset(); }
  void reset() {
    // Files was built on *host, so it is let go before the host is replaced.
    files.reset();
    host = std::make_unique<HostFs>("D=" + dir.path(), dir.path());
    files = std::make_unique<Files>(*host);
  }
  // Gives 0 when both steps succeed. A failure can come from either one: the cut of an existing
  // file waits for the close, and an open that throws skips the close.
  int entry(const std::string& name) {
    return failure_of([&] {
      files->open_output(name, 3);
      files->close_file(3);
    });
  }

  TempDir dir;
  std::unique_ptr<HostFs> host;
  std::unique_ptr<Files> files;
};

TEST_F(FileFaultsTest, ImmutableFileIsRefusedEvenToRoot) {
  dir.write("FROZEN", "frozen");
  const int fd = ::open(dir.at("FROZEN").c_str(), O_RDONLY | O_CLOEXEC);
  int flags = 0;
  const bool set = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
                   (flags |= FS_IMMUTABLE_FL, ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0);
  ::close(fd);
  if (!set) GTEST_SKIP() << "cannot make a file immutable here: " << std::strerror(errno);
  // A file system may accept the flag without honouring it, so a plain open has to be refused
  // before the layer's answer counts.
  const int probe = ::open(dir.at("FROZEN").c_str(), O_WRONLY | O_CLOEXEC);
  if (probe >= 0) {
    ::close(probe);
    GTEST_SKIP() << "an immutable file opens for writing here";
  }
  EXPECT_EQ(entry("FROZEN"), 75);
  EXPECT_EQ(dir.read("FROZEN"), "frozen");
}

TEST_F(FileFaultsTest, ReadOnlyMountIsAWriteProtectedMedium) {
  const std::string result = in_child([&] {
    std::string setup = private_tmpfs(dir.path(), "size=1m");
    if (!setup.empty()) return setup;
    ::close(::open((dir.path() + "/OLD").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
    if (::mount("zbtest", dir.path().c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
      return std::string("skip: cannot remount read-only: ") + std::strerror(errno);
    }
    const int probe = ::open((dir.path() + "/PROBE").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    if (probe >= 0) return std::string("skip: a read-only mount takes new files here");
    // Start anew on the tmpfs, so that nothing held from the directory beneath it is used.
    reset();
    return std::to_string(entry("NEW")) + " " + std::to_string(entry("OLD"));
  });
  SKIP_IF_ASKED(result);
  EXPECT_EQ(result, "70 70");
}

TEST_F(FileFaultsTest, TmpfsOutOfInodesHasNoRoomForANewEntry) {
  const std::string result = in_child([&] {
    std::string setup = private_tmpfs(dir.path(), "nr_inodes=4");
    if (!setup.empty()) return setup;
    reset();
    // F0, F1 and so on are made until one fails. The mount allows four inodes, the root
    // directory's among them, so ten tries are enough to meet the limit where it holds.
    int made = 0;
    int failure = 0;
    while (made < 10 && (failure = entry("F" + std::to_string(made))) == 0) ++made;
    if (failure == 0) return std::string("skip: nr_inodes does not limit files here");
    // The layer's answer must agree with the file system's own.
    const int probe = ::open((dir.path() + "/PROBE").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    if (probe >= 0 || errno != ENOSPC) return std::string("skip: the directory still takes files");
    return std::to_string(failure) + " after " + std::to_string(made);
  });
  SKIP_IF_ASKED(result);
  EXPECT_EQ(result.substr(0, 3), "67 ") << result;
}

TEST_F(FileFaultsTest, TooManyOpenFiles) {
  dir.write("LIST.TXT", "A\r\n");
  const std::string result = in_child([&] {
    entry("WARM");  // the working directory is open and read from here on
    rlimit limit{64, 64};
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) return std::string("skip: setrlimit failed");
    // Descriptors are used up to the limit, so that the next open fails with EMFILE.
    while (::dup(0) >= 0) {
    }
    if (errno != EMFILE) return std::string("skip: descriptors do not run out");
    return std::to_string(entry("NEW")) + " " + std::to_string(entry("WARM")) + " " +
           std::to_string(failure_of([&] { files->open_input("LIST.TXT", 1); }));
  });
  SKIP_IF_ASKED(result);
  // Output gives 67 for a new and an existing file alike, while input gives 53 although LIST.TXT
  // exists.
  EXPECT_EQ(result, "67 67 53");
}

TEST_F(FileFaultsTest, ModeBitsDenyAnOrdinaryUser) {
  dir.mkdir("locked");
  // mkdtemp gives the directory mode 0700, so it is opened to others below; otherwise the child
  // could not even reach `locked`.
  dir.write("locked/OLD", "old");
  ::chmod(dir.path().c_str(), 0755);
  ::chmod(dir.at("locked").c_str(), 0555);
  const std::string result = in_child([&] {
    // The group goes first, since setgid is refused once the root user id is given up.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) return std::string("skip: cannot become nobody");
    const int probe = ::open(dir.at("locked/PROBE").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    if (probe >= 0 || errno != EACCES) return std::string("skip: mode bits deny nothing here");
    HostFs locked("D=" + dir.path(), dir.at("locked"));
    Files files(locked);
    auto entry = [&](const char* name) {
      return std::to_string(failure_of([&] {
        files.open_output(name, 3);
        files.close_file(3);
      }));
    };
    return entry("NEW") + " " + entry("OLD");
  });
  ::chmod(dir.at("locked").c_str(), 0755);
  SKIP_IF_ASKED(result);
  // NEW is denied by the directory's missing write bit, OLD by its own mode.
  EXPECT_EQ(result, "75 75");
  EXPECT_EQ(dir.read("locked/OLD"), "old");
  EXPECT_EQ(dir.listing("locked"), "OLD");
}

TEST_F(FileFaultsTest, CloseAndCutFailuresFreeTheChannelFirst) {
  dir.write("OLD", "data");
  struct Case {
    Call call;
    int error;
    const char* name;
    // The number depends on the call as well as the error: ENOSPC gives 67 at openat but 75 at
    // close.
    int failure;
  } cases[] = {
      {Call::close, EIO, "NEW1", 57},     {Call::close, ENOSPC, "NEW2", 75},
      {Call::close, EDQUOT, "NEW3", 75},  {Call::ftruncate, EIO, "OLD", 57},
      {Call::ftruncate, EPERM, "OLD", 75}, {Call::fstat, EIO, "OLD", 57},
      {Call::openat, EIO, "NEW4", 57},    {Call::openat, ENOSPC, "NEW5", 67},
      {Call::openat, EDQUOT, "NEW6", 67}, {Call::openat, ENAMETOOLONG, "NEW7", 67},
      {Call::openat, ETXTBSY, "OLD", 70}, {Call::openat, ENOMEDIUM, "NEW8", 71},
  };
  EXPECT_EQ(entry("FIRST"), 0);  // the directory is read before the faults
  for (const auto& c : cases) {
    {
      ScopedFault fault(c.call, c.error);
      EXPECT_EQ(entry(c.name), c.failure) << c.name << " " << strerrorname_np(c.error);
    }
    // The fault has ended with its block. A channel still held would give 55 here.
    EXPECT_EQ(entry("AFTER"), 0) << "channel 3 is free again after " << c.name;
  }
}

TEST_F(FileFaultsTest, ReadFailuresLeaveTheListingOpen) {
  dir.write("LIST.TXT", "A\r\nB\r\n");
  files->open_input("LIST.TXT", 1);
  {
    // The failing reads take nothing from the listing: A is still the first line afterwards.
    ScopedFault fault(Call::read, EIO);
    EXPECT_EQ(failure_of([&] { files->at_end(1); }), 57);
  }
  {
    ScopedFault fault(Call::read, EINVAL);
    EXPECT_EQ(failure_of([&] { files->read_text_line(1); }), 75);
  }
  {
    ScopedFault interrupted(Call::read, EINTR, 0, 3);  // retried until it goes through
    EXPECT_EQ(files->read_text_line(1), "A");
  }
  EXPECT_EQ(files->read_text_line(1), "B");
  EXPECT_TRUE(files->at_end(1));
}

TEST_F(FileFaultsTest, InterruptedOpensAreRetried) {
  ScopedFault interrupted(Call::openat, EINTR, 0, 5);
  EXPECT_EQ(entry("NEW"), 0);
  EXPECT_TRUE(dir.exists("NEW"));
}

TEST_F(FileFaultsTest, ADirectoryThatCannotBeReadWholeFails) {
  dir.write("readme", "data");
  {
    ScopedFault fault(Call::getdents, EIO);
    // A part of the directory is not enough: `readme` might be in the rest, and a second file
    // README would be made beside it.
    EXPECT_EQ(entry("README"), 57);
  }
  // Read again once it can be: the entry finds the existing file.
  EXPECT_EQ(entry("README"), 0);
  EXPECT_EQ(dir.listing(), "readme");
  EXPECT_EQ(dir.size("readme"), 0);
}

TEST_F(FileFaultsTest, SubdirectoryEntriesWithoutOpenat2) {
  dir.mkdir("sub");
  dir.mkdir("sub/deeper");
  dir.mkdir("outside");
  ::symlink("../outside", dir.at("sub/link").c_str());
  struct Case {
    int error;
    // With 3 the fault ends and openat2 gets through again; with 100 it outlives a few retries.
    int times;
  } cases[] = {{ENOSYS, 100}, {EPERM, 100}, {EAGAIN, 3}, {EAGAIN, 100}};
  for (const auto& c : cases) {
    reset();
    ScopedFault fault(Call::openat2, c.error, 0, c.times);
    EXPECT_EQ(entry("SUB\\DEEPER\\X" + std::to_string(c.times)), 0) << strerrorname_np(c.error);
    EXPECT_EQ(entry("SUB\\LINK\\X"), 75) << strerrorname_np(c.error);
  }
  // Three of the four cases make X100, so two names remain.
  EXPECT_EQ(dir.listing("sub/deeper"), "X100 X3");
  EXPECT_EQ(dir.listing("outside"), "");
}

}  // namespace
}  // namespace zb
