// The failures of the file layer under real conditions that deny even root, and under
// errors injected at the system-call seam for the conditions that cannot be made here.
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <ctime>
#include <cstring>
#include <memory>

#include "console/files.h"
#include "support/channel_rig.h"
#include "support/failure_of.h"
#include "support/drive_roots.h"

namespace zb::test {
namespace {

using Call = SysCalls::Call;

// A failure as its message, for results that come back from a child as text.
std::string text(Failure f) { return f == failure::none ? "none" : std::string(f.message); }

// Runs `body` in a forked child (for mounts and limits that must not touch the test
// process) and returns what it wrote; "skip: why" when the condition cannot be made.
std::string in_child(const std::function<std::string()>& body) {
  int out[2];
  if (::pipe(out) != 0) return "skip: no pipe";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(out[0]);
    std::string text;
    try {
      text = body();
    } catch (...) {
      text = "exception";
    }
    (void)!::write(out[1], text.data(), text.size());
    ::_exit(0);
  }
  ::close(out[1]);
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
  if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      ::mount("zbtest", dir.c_str(), "tmpfs", 0, options) != 0) {
    return std::string("skip: cannot mount tmpfs: ") + std::strerror(errno);
  }
  return "";
}

#define SKIP_IF_ASKED(result)                                     \
  if ((result).rfind("skip:", 0) == 0) GTEST_SKIP() << (result)

// The working directory is the temporary directory itself.
class FileFaultsTest : public ::testing::Test, protected ChannelRig {};

TEST_F(FileFaultsTest, ImmutableFileIsRefusedEvenToRoot) {
  dir.write("FROZEN", "frozen");
  const int fd = ::open(dir.at("FROZEN").c_str(), O_RDONLY | O_CLOEXEC);
  int flags = 0;
  const bool set = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
                   (flags |= FS_IMMUTABLE_FL, ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0);
  ::close(fd);
  if (!set) GTEST_SKIP() << "cannot make a file immutable here: " << std::strerror(errno);
  const int probe = ::open(dir.at("FROZEN").c_str(), O_WRONLY | O_CLOEXEC);
  if (probe >= 0) {
    ::close(probe);
    GTEST_SKIP() << "an immutable file opens for writing here";
  }
  EXPECT_EQ(entry("FROZEN"), failure::path_file_access_error);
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
    reset();
    return text(entry("NEW")) + ", " + text(entry("OLD"));
  });
  SKIP_IF_ASKED(result);
  EXPECT_EQ(result, "Permission denied, Permission denied");
}

TEST_F(FileFaultsTest, TmpfsOutOfInodesHasNoRoomForANewEntry) {
  const std::string result = in_child([&] {
    std::string setup = private_tmpfs(dir.path(), "nr_inodes=4");
    if (!setup.empty()) return setup;
    reset();
    int made = 0;
    Failure failure = failure::none;
    while (made < 10 && (failure = entry("F" + std::to_string(made))) == failure::none) ++made;
    if (failure == failure::none) return std::string("skip: nr_inodes does not limit files here");
    // The layer's answer must agree with the file system's own.
    const int probe = ::open((dir.path() + "/PROBE").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    if (probe >= 0 || errno != ENOSPC) return std::string("skip: the directory still takes files");
    return text(failure) + " after " + std::to_string(made);
  });
  SKIP_IF_ASKED(result);
  EXPECT_EQ(result.substr(0, 20), "Too many files after") << result;
}

TEST_F(FileFaultsTest, TooManyOpenFiles) {
  dir.write("LIST.TXT", "A\r\n");
  dir.mkdir("SUB");
  dir.write("SUB/LIST.TXT", "A\r\n");
  const std::string result = in_child([&] {
    entry("WARM");  // the working directory is open and read from here on
    rlimit limit{64, 64};
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) return std::string("skip: setrlimit failed");
    while (::dup(0) >= 0) {
    }
    if (errno != EMFILE) return std::string("skip: descriptors do not run out");
    // A directory on the way that cannot be opened for want of a descriptor is no
    // missing directory: the opening's own failure, for writing and for reading.
    return text(entry("NEW")) + ", " + text(entry("WARM")) + ", " + text(entry("SUB\\NEW")) + ", " +
           text(failure_of([&] { files->open_input("LIST.TXT", Channel(1)); })) + ", " +
           text(failure_of([&] { files->open_input("SUB\\LIST.TXT", Channel(1)); }));
  });
  SKIP_IF_ASKED(result);
  EXPECT_EQ(result, "Too many files, Too many files, Too many files, File not found, File not found");
}

TEST_F(FileFaultsTest, ModeBitsDenyAnOrdinaryUser) {
  dir.mkdir("locked");
  dir.write("locked/OLD", "old");
  ::chmod(dir.path().c_str(), 0755);
  ::chmod(dir.at("locked").c_str(), 0555);
  const std::string result = in_child([&] {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) return std::string("skip: cannot become nobody");
    const int probe = ::open(dir.at("locked/PROBE").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    if (probe >= 0 || errno != EACCES) return std::string("skip: mode bits deny nothing here");
    // Run as that user already, the test owns OLD and may write it.
    const int old = ::open(dir.at("locked/OLD").c_str(), O_WRONLY | O_CLOEXEC);
    if (old >= 0 || errno != EACCES) return std::string("skip: the file is the user's own");
    DriveMap drives(drive_roots("D=" + dir.path()), held_directory(dir.at("locked")));
    HostFs locked(drives);
    Files files(drives, locked);
    auto entry = [&](const char* name) {
      return text(failure_of([&] {
        files.open_output(name, Channel(3));
        files.close_file(Channel(3));
      }));
    };
    return entry("NEW") + ", " + entry("OLD");
  });
  ::chmod(dir.at("locked").c_str(), 0755);
  SKIP_IF_ASKED(result);
  EXPECT_EQ(result, "Path/File access error, Path/File access error");
  EXPECT_EQ(dir.read("locked/OLD"), "old");
  EXPECT_EQ(dir.listing("locked"), "OLD");
}

TEST_F(FileFaultsTest, CloseAndCutFailuresFreeTheChannelFirst) {
  dir.write("OLD", "data");
  struct Case {
    Call call;
    int error;
    const char* name;
    Failure failure;
  } cases[] = {
      {Call::close, EIO, "NEW1", failure::device_io_error},     {Call::close, ENOSPC, "NEW2", failure::path_file_access_error},
      {Call::close, EDQUOT, "NEW3", failure::path_file_access_error},  {Call::ftruncate, EIO, "OLD", failure::device_io_error},
      {Call::ftruncate, EPERM, "OLD", failure::path_file_access_error}, {Call::fstat, EIO, "OLD", failure::device_io_error},
      {Call::openat, EIO, "NEW4", failure::device_io_error},    {Call::openat, ENOSPC, "NEW5", failure::too_many_files},
      {Call::openat, EDQUOT, "NEW6", failure::too_many_files}, {Call::openat, ENAMETOOLONG, "NEW7", failure::too_many_files},
      {Call::openat, ETXTBSY, "OLD", failure::permission_denied}, {Call::openat, ENOMEDIUM, "NEW8", failure::disk_not_ready},
  };
  EXPECT_EQ(entry("FIRST"), failure::none);  // the directory is read before the faults
  for (const auto& c : cases) {
    sys.fail(c.call, c.error);
    EXPECT_EQ(entry(c.name), c.failure) << c.name << " " << strerrorname_np(c.error);
    sys.clear();
    EXPECT_EQ(entry("AFTER"), failure::none) << "channel 3 is free again after " << c.name;
  }
}

// Only a time the program may not set (EPERM: another user's file) leaves a file its time
// and is told to the caller; any other error of setting it fails the close, as a failed
// close does, and the channel is free again.
TEST_F(FileFaultsTest, OnlyATimeThatMayNotBeSetIsNoFailure) {
  const LocalTime stamp{1994, 3, 12, 9, 47, 0};
  const struct {
    int error;
    Failure failure;
  } cases[] = {
      {EPERM, failure::none},
      {EACCES, failure::path_file_access_error},
      {EINVAL, failure::path_file_access_error},
      {EIO, failure::device_io_error},
      {EROFS, failure::permission_denied},
  };
  EXPECT_EQ(entry("FIRST"), failure::none);
  for (const auto& c : cases) {
    bool stamped = true;
    sys.fail(Call::futimens, c.error);
    const Failure got = failure_of([&] {
      files->open_output("A.TXT", Channel(3));
      stamped = files->close_file(Channel(3), &stamp);
    });
    sys.clear();
    EXPECT_EQ(got, c.failure) << strerrorname_np(c.error);
    if (c.failure == failure::none) {
      EXPECT_FALSE(stamped) << strerrorname_np(c.error);
    }
    EXPECT_EQ(entry("AFTER"), failure::none) << "channel 3 is free again after " << strerrorname_np(c.error);
  }
}

// An existing file that is already empty gets the moment it is opened, as a file with
// data does from its cut: one call, no cut, and its failure is the close's.
TEST_F(FileFaultsTest, AnEmptyFileFoundGetsTheMomentFromOneCall) {
  dir.write("EMPTY.TXT", "");
  const timespec old[2] = {{315532800, 0}, {315532800, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, dir.at("EMPTY.TXT").c_str(), old, 0), 0);
  const std::uint64_t cuts = sys.calls(Call::ftruncate);
  const std::uint64_t times = sys.calls(Call::futimens);
  EXPECT_EQ(entry("EMPTY.TXT"), failure::none);
  EXPECT_EQ(sys.calls(Call::ftruncate) - cuts, 0u);
  EXPECT_EQ(sys.calls(Call::futimens) - times, 1u);
  struct stat st {};
  ASSERT_EQ(::stat(dir.at("EMPTY.TXT").c_str(), &st), 0);
  EXPECT_GT(st.st_mtime, std::time(nullptr) - 600);
  sys.fail(Call::futimens, EIO);
  EXPECT_EQ(entry("EMPTY.TXT"), failure::device_io_error);
  sys.clear();
  // A time of its own is set instead: the one call gives that time.
  const LocalTime stamp{1994, 3, 12, 9, 47, 0};
  const std::uint64_t before = sys.calls(Call::ftruncate);
  const std::uint64_t stamps = sys.calls(Call::futimens);
  files->open_output("EMPTY.TXT", Channel(3));
  EXPECT_TRUE(files->close_file(Channel(3), &stamp));
  EXPECT_EQ(sys.calls(Call::ftruncate), before);
  EXPECT_EQ(sys.calls(Call::futimens) - stamps, 1u);
  ASSERT_EQ(::stat(dir.at("EMPTY.TXT").c_str(), &st), 0);
  EXPECT_LT(st.st_mtime, 800000000);
}

// The second reading of a listing goes through its open handle, at an offset of its own:
// the first reads on from where it was, and a read error of the second is its own.
TEST_F(FileFaultsTest, ASecondReadingUsesTheOpenHandleOnly) {
  dir.write("LIST.TXT", "A\r\nB\r\n");
  files->open_input("LIST.TXT", Channel(1));
  std::string line;
  files->read_text_line(Channel(1), line);
  EXPECT_EQ(line, "A");
  const std::uint64_t opens = sys.calls(Call::openat) + sys.calls(Call::openat2);
  ASSERT_TRUE(files->open_second_reading(Channel(1), Channel(2)));
  sys.fail(Call::pread, EIO);
  EXPECT_EQ(failure_of([&] { files->read_text_line(Channel(2), line); }), failure::device_io_error);
  sys.clear();
  files->read_text_line(Channel(2), line);
  EXPECT_EQ(line, "A");
  files->read_text_line(Channel(2), line);
  EXPECT_EQ(line, "B");
  EXPECT_TRUE(files->at_end(Channel(2)));
  files->close_file(Channel(2));
  EXPECT_EQ(sys.calls(Call::openat) + sys.calls(Call::openat2), opens);
  files->read_text_line(Channel(1), line);
  EXPECT_EQ(line, "B");
  EXPECT_TRUE(files->at_end(Channel(1)));
  files->close_file(Channel(1));
}

TEST_F(FileFaultsTest, ReadFailuresLeaveTheListingOpen) {
  dir.write("LIST.TXT", "A\r\nB\r\n");
  files->open_input("LIST.TXT", Channel(1));
  std::string line;
  sys.fail(Call::read, EIO);
  EXPECT_EQ(failure_of([&] { files->at_end(Channel(1)); }), failure::device_io_error);
  sys.fail(Call::read, EINVAL);
  EXPECT_EQ(failure_of([&] { files->read_text_line(Channel(1), line); }), failure::path_file_access_error);
  sys.fail(Call::read, EINTR, 0, 3);  // retried until it goes through
  files->read_text_line(Channel(1), line);
  EXPECT_EQ(line, "A");
  sys.clear();
  files->read_text_line(Channel(1), line);
  EXPECT_EQ(line, "B");
  EXPECT_TRUE(files->at_end(Channel(1)));
}

TEST_F(FileFaultsTest, InterruptedOpensAreRetried) {
  sys.fail(Call::openat, EINTR, 0, 5);
  EXPECT_EQ(entry("NEW"), failure::none);
  EXPECT_TRUE(dir.exists("NEW"));
}

TEST_F(FileFaultsTest, ADirectoryThatCannotBeReadWholeFails) {
  dir.write("readme", "data");
  sys.fail(Call::getdents, EIO);
  EXPECT_EQ(entry("README"), failure::device_io_error);
  sys.clear();
  // Read again once it can be: the entry finds the existing file.
  EXPECT_EQ(entry("README"), failure::none);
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
    int times;
  } cases[] = {{ENOSYS, 100}, {EPERM, 100}, {EAGAIN, 3}, {EAGAIN, 100}};
  for (const auto& c : cases) {
    reset();
    sys.fail(Call::openat2, c.error, 0, c.times);
    EXPECT_EQ(entry("SUB\\DEEPER\\X" + std::to_string(c.times)), failure::none) << strerrorname_np(c.error);
    EXPECT_EQ(entry("SUB\\LINK\\X"), failure::path_file_access_error) << strerrorname_np(c.error);
  }
  EXPECT_EQ(dir.listing("sub/deeper"), "X100 X3");
  EXPECT_EQ(dir.listing("outside"), "");
}

}  // namespace
}  // namespace zb::test
