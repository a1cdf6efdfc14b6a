// The drives on the host: the ZEROBYTE_DRIVES value, the current drive and directory.
#include "host/files/drive_map.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>

#include "support/faulty_sys_calls.h"
#include "support/name_oracle.h"
#include "support/temp_dir.h"
#include "support/drive_roots.h"

namespace zb::test {
namespace {

TEST(DriveMapTest, ValuesAndTheirOneLineReasons) {
  struct Case {
    const char* value;
    const char* error;  // "" when good
  } cases[] = {
      {"", ""},
      {"D=/srv/cdrom,A=/mnt/floppy", ""},
      {"c=/srv/bbs", ""},
      {" D=/srv , E=/mnt/e/ ", ""},
      {"D=/a=b", ""},
      {"D", "\"D\" is not a drive letter, \"=\" and an absolute path, as in D=/srv/cdrom"},
      {"D=srv", "\"D=srv\" is not a drive letter, \"=\" and an absolute path, as in D=/srv/cdrom"},
      {"DD=/srv", "\"DD=/srv\" is not a drive letter, \"=\" and an absolute path, as in D=/srv/cdrom"},
      {"1=/srv", "\"1=/srv\" is not a drive letter, \"=\" and an absolute path, as in D=/srv/cdrom"},
      {"D=", "\"D=\" is not a drive letter, \"=\" and an absolute path, as in D=/srv/cdrom"},
      {"D=/x,d=/y", "drive D is given twice"},
      {"D=/x,", "empty entry in \"D=/x,\"; write LETTER=/path entries separated by commas"},
      {",D=/x", "empty entry in \",D=/x\"; write LETTER=/path entries separated by commas"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_EQ(parse_drive_map(c.value, error).has_value(), *c.error == '\0') << c.value;
    EXPECT_EQ(error, c.error) << c.value;
    EXPECT_EQ(error.find('\n'), std::string::npos);
  }
}

TEST(DriveMapTest, CurrentDriveHoldsTheWorkingDirectoryAtTheDeepestRoot) {
  TempDir dir;
  dir.mkdir("a");
  dir.mkdir("a/b");
  dir.mkdir("a/b/Work dir");
  struct Case {
    std::string drives;
    std::string cwd;
    char drive;
    std::optional<std::string_view> directory;
  } cases[] = {
      {"", "/", 'C', ""},
      {"", dir.at("a/b"), 'C', std::nullopt},  // checked below: the DOS form of the path
      {"D=" + dir.at("a"), dir.at("a/b"), 'D', "B"},
      {"D=" + dir.at("a") + ",E=" + dir.at("a/b"), dir.at("a/b/Work dir"), 'E', "WORK DIR"},
      {"E=" + dir.at("a/b") + ",D=" + dir.at("a"), dir.at("a/b"), 'E', ""},
      {"D=" + dir.at("a") + "/", dir.at("a"), 'D', ""},
      // C: moved away from the working directory: its directory cannot be obtained.
      {"C=" + dir.at("a/b"), dir.at("a"), 'C', std::nullopt},
  };
  for (const auto& c : cases) {
    DriveMap host(drive_roots(c.drives), held_directory(c.cwd));
    EXPECT_EQ(host.current_drive(), c.drive) << c.drives << " " << c.cwd;
    if (c.drives.empty() && c.cwd != "/") continue;
    EXPECT_EQ(host.current_directory(c.drive), c.directory) << c.drives << " " << c.cwd;
  }
  DriveMap plain(std::vector<DriveRoot>{}, held_directory(dir.at("a/b")));
  std::string dos = dir.at("a/b").substr(1);
  for (char& ch : dos) ch = ch == '/' ? '\\' : static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  EXPECT_EQ(plain.current_directory('C'), std::string_view(dos));
  // Other mapped drives stand at their roots; unmapped ones do not exist.
  DriveMap two(drive_roots("D=" + dir.at("a")), held_directory(dir.at("a/b")));
  EXPECT_EQ(two.current_directory('C'), "");
  EXPECT_EQ(two.current_directory('E'), std::nullopt);
}

TEST(DriveMapTest, WorkingDirectoryInDosForm) {
  TempDir dir;
  dir.mkdir("caf\xC3\xA9");
  dir.mkdir("\xE2\x82\xAC");  // the euro sign has no code page 437 form: kept as it is
  DriveMap cafe(drive_roots("D=" + dir.path()), held_directory(dir.at("caf\xC3\xA9")));
  EXPECT_EQ(cafe.current_directory('D'), "CAF\x82");
  DriveMap euro(drive_roots("D=" + dir.path()), held_directory(dir.at("\xE2\x82\xAC")));
  EXPECT_EQ(euro.current_directory('D'), "\xE2\x82\xAC");
  EXPECT_EQ(normalised_beneath("D:\\CAF\x82\\X", cafe), "X");
  EXPECT_EQ(normalised_beneath("D:/CAF\x82/SUB\\X", cafe), "SUB\\X");
  EXPECT_EQ(normalised_beneath("D:\\CAF\x82X", cafe), std::nullopt);
  EXPECT_EQ(normalised_beneath("C:\\CAF\x82\\X", cafe), std::nullopt);
  EXPECT_EQ(normalised_beneath("D:\\X", cafe), std::nullopt);
}

// The working directory is held at start, or refused with a line that names it: a
// directory removed under the shell, one without a path from the root, one that cannot
// be opened. One the user may not search is still held, through the kernel's own link.
TEST(DriveMapTest, TheWorkingDirectoryIsHeldOrRefusedNamingIt) {
  using Call = SysCalls::Call;
  const int started_in = ::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(started_in, 0);
  TempDir dir;
  const std::string work = dir.mkdir("w");
  struct Case {
    const char* name;
    std::optional<Call> call;  // fails once with `error`
    int error;
    bool removed;
    std::string refusal;  // "" when held
  } cases[] = {
      {"held", std::nullopt, 0, false, ""},
      {"not searchable", Call::openat, EACCES, false, ""},
      {"removed", std::nullopt, 0, true,
       "the working directory " + work + " has been removed; start zerobyte in one that exists"},
      {"out of the root's reach", Call::getcwd, ENOENT, false,
       "the working directory " + work +
           " has no path from the root (No such file or directory); start zerobyte in one that has"},
      {"no descriptor left", Call::openat, EMFILE, false, "the working directory cannot be opened: Too many open files"},
  };
  for (const auto& c : cases) {
    ::mkdir(work.c_str(), 0755);
    ASSERT_EQ(::chdir(work.c_str()), 0);
    if (c.removed) {
      ASSERT_EQ(::rmdir(work.c_str()), 0);
    }
    FaultySysCalls sys;
    if (c.call) sys.fail(*c.call, c.error);
    std::string error;
    auto held = hold_working_directory(sys, error);
    ::fchdir(started_in);
    EXPECT_EQ(error, c.refusal) << c.name;
    EXPECT_EQ(held.has_value(), c.refusal.empty()) << c.name;
    if (held) {
      EXPECT_EQ(held->path(), work) << c.name;
      struct stat by_fd {}, by_path {};
      ASSERT_EQ(::fstat(held->fd(), &by_fd), 0) << c.name;
      ASSERT_EQ(::stat(work.c_str(), &by_path), 0) << c.name;
      EXPECT_TRUE(by_fd.st_dev == by_path.st_dev && by_fd.st_ino == by_path.st_ino) << c.name;
      EXPECT_EQ(sys.calls(Call::close), 0u) << c.name;
    } else {
      // Whatever was opened is closed again.
      EXPECT_EQ(sys.calls(Call::close), c.call && *c.call == Call::openat ? 0u : 1u) << c.name;
    }
  }
  ::close(started_in);
}

}  // namespace
}  // namespace zb::test
