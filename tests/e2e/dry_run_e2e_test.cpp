// The dry run through the real program: its plan of a table of listings against real
// directories, the directory left exactly as it was, and the real run that follows
// doing what the plan said, line for line.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/fault_kit.h"
#include "support/listings.h"
#include "support/pty_harness.h"
#include "support/temp_dir.h"

namespace zb::test {
namespace {

// What a run without a terminal said, each stream on its own.
struct Said {
  int status = -1;
  std::string out;
  std::string err;
};

// The program in `cwd` with `args`, no terminal, standard input from /dev/null.
Said run_in(const TempDir& dir, const std::string& cwd, const std::vector<std::string>& args,
            const std::map<std::string, std::string>& env_extra = {}, const std::vector<std::string>& wrapper = {}) {
  const std::string out_file = dir.at(".said-out");
  const std::string err_file = dir.at(".said-err");
  std::map<std::string, std::string> env = {{"PATH", "/usr/bin:/bin"}, {"LANG", "C.UTF-8"},
                                            {"ZEROBYTE_TIME_SCALE", "0"}, {"ZEROBYTE_SOUND", "none"}};
  if (const char* home = std::getenv("HOME")) env["HOME"] = home;
  for (const auto& [k, v] : sanitizer_env()) env[k] = v;
  for (const auto& [k, v] : env_extra) env[k] = v;
  std::vector<std::string> env_text;
  for (const auto& [k, v] : env) env_text.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> argv_text = wrapper;
  argv_text.push_back(program_path());
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setsid();
    const int in = ::open("/dev/null", O_RDONLY);
    const int out = ::open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = ::open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0 || ::chdir(cwd.c_str()) != 0) ::_exit(126);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  Said said;
  said.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  said.out = dir.read(".said-out");
  said.err = dir.read(".said-err");
  ::unlink(out_file.c_str());
  ::unlink(err_file.c_str());
  return said;
}

// Everything record_tree keeps, and the change times too, of the directory and of each
// entry: what a dry run must leave as it found it (access times aside: reading moves them).
struct Snapshot {
  Tree tree;
  std::map<std::string, long long> ctimes;  // "" the directory itself
  bool operator==(const Snapshot&) const = default;
};

long long ns_of(const timespec& t) { return t.tv_sec * 1000000000LL + t.tv_nsec; }

Snapshot snapshot(const std::string& root) {
  Snapshot s;
  s.tree = record_tree(root);
  struct stat st {};
  if (::lstat(root.c_str(), &st) == 0) {
    s.ctimes[""] = ns_of(st.st_ctim);
    s.ctimes["/mtime"] = ns_of(st.st_mtim);
  }
  for (const auto& [path, state] : s.tree) {
    if (::lstat((root + "/" + path).c_str(), &st) == 0) s.ctimes[path] = ns_of(st.st_ctim);
  }
  return s;
}

std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// A plan line's parts: the step, the name, and the bytes a cut frees.
struct PlanLine {
  std::string step;
  std::string name;
  long long bytes = 0;
};

std::vector<PlanLine> plan_lines(const std::string& plan) {
  std::vector<PlanLine> lines;
  std::istringstream in(plan);
  for (std::string text; std::getline(in, text);) {
    std::istringstream words(text);
    PlanLine line;
    words >> line.step >> line.name;
    if (line.step == "cut") words >> line.bytes;
    if (line.step != "total") lines.push_back(line);
  }
  return lines;
}

// The entry of `tree` that the DOS name `name` reaches: its host path, matched in any case.
std::string entry_of(const Tree& tree, std::string name) {
  if (name.ends_with('.')) name.pop_back();
  for (char& c : name) c = c == '\\' ? '/' : c;
  for (const auto& [path, state] : tree) {
    if (upper(path) == name) return path;
  }
  return "";
}

// What the real run did to the directory, told as a plan would tell it: for each line of
// `plan`, what became of the entry it names; empty when all of it came true and nothing
// else changed.
std::string plan_against_run(const std::string& plan, const Tree& before, const Tree& after) {
  std::string wrong;
  std::map<std::string, bool> planned;  // entries the plan speaks of
  for (const PlanLine& line : plan_lines(plan)) {
    if (line.step == "device") continue;
    const std::string now = entry_of(after, line.name);
    const std::string was = entry_of(before, line.name);
    if (now.empty()) {
      wrong += line.name + ": not there after the run\n";
      continue;
    }
    planned[now] = true;
    const FileState& state = after.at(now);
    if (state.size != 0) wrong += line.name + ": not empty after the run\n";
    if (line.step == "make" && !was.empty()) wrong += line.name + ": was there before the run\n";
    if (line.step == "cut" && (was.empty() || before.at(was).size != line.bytes)) {
      wrong += line.name + ": did not hold " + std::to_string(line.bytes) + " bytes\n";
    }
    if (line.step == "empty" && !was.empty() && before.at(was).size != 0 && !planned.count(now + "/cut")) {
      wrong += line.name + ": held data the plan did not count\n";
    }
    if (line.step == "cut") planned[now + "/cut"] = true;
  }
  for (const auto& [path, state] : after) {
    if (planned.count(path)) continue;
    const auto it = before.find(path);
    if (it == before.end()) {
      wrong += path + ": made, not in the plan\n";
    } else if (!(it->second == state)) {
      wrong += path + ": changed, not in the plan\n";
    }
  }
  for (const auto& [path, state] : before) {
    if (!after.count(path)) wrong += path + ": gone\n";
  }
  return wrong;
}

// The table: each listing in a directory of its own, its plan, its end.
struct Case {
  const char* name;
  std::map<std::string, std::string> files;  // what the directory holds first
  std::vector<std::string> lines;            // the listing's lines (LIST.LST)
  std::string plan;                          // standard output of the dry run
  std::string failure;                       // standard error, both runs
  int status = 0;
  std::map<std::string, std::string> env = {};
  mode_t read_only_mode = 0;  // non-zero: RO.TXT gets this mode
  const char* sound = nullptr;    // the sound file of ZEROBYTE_SOUND=wav:, in the directory
  const char* running = nullptr;  // a copy of sleep(1) of this name runs meanwhile
};

std::vector<Case> cases() {
  return {
      {"new names", {}, {dir_line("BULLETIN", "TXT"), dir_line("NEWS", "TXT")},
       "make   BULLETIN.TXT\n"
       "make   NEWS.TXT\n"
       "total  2 made, 0 cut, 0 bytes freed\n",
       "", 0},
      {"existing with data, one by its lower-case name",
       {{"COMMAND.COM", std::string(54645, 'x')}, {"lower.txt", "abc"}},
       {dir_line("COMMAND", "COM"), dir_line("LOWER", "TXT")},
       "cut    COMMAND.COM   54645 bytes\n"
       "cut    LOWER.TXT     3 bytes  (lower.txt)\n"
       "total  0 made, 2 cut, 54648 bytes freed\n",
       "", 0},
      {"already empty", {{"README", ""}}, {"README"},
       "empty  README.\n"
       "total  0 made, 0 cut, 0 bytes freed\n",
       "", 0},
      {"read-only", {{"A.TXT", "a"}, {"RO.TXT", "keep"}}, {dir_line("A", "TXT"), dir_line("RO", "TXT")},
       "cut    A.TXT         1 bytes\n"
       "total  0 made, 1 cut, 1 bytes freed\n",
       "zerobyte: line 2: \"RO.TXT\": Path/File access error (no write permission)\n", 1, {}, 0444},
      {"a device", {}, {"SCRN:", dir_line("AFTER", "TXT")},
       "device SCRN:.\n"
       "make   AFTER.TXT\n"
       "total  1 made, 0 cut, 0 bytes freed\n",
       "", 0},
      {"an entry naming the listing", {}, {dir_line("FIRST", "TXT"), dir_line("LIST", "LST")},
       "make   FIRST.TXT\n"
       "total  1 made, 0 cut, 0 bytes freed\n",
       "zerobyte: line 2: \"LIST.LST\": File already open (it is the listing being read)\n", 1},
      {"the same name twice", {{"DATA.TXT", "12345"}},
       {dir_line("NEW", "TXT"), dir_line("NEW", "TXT"), dir_line("DATA", "TXT"), dir_line("DATA", "TXT")},
       "make   NEW.TXT\n"
       "empty  NEW.TXT\n"
       "cut    DATA.TXT      5 bytes\n"
       "empty  DATA.TXT\n"
       "total  1 made, 1 cut, 5 bytes freed\n",
       "", 0},
      {"a failure part-way", {{"OLD.TXT", "old"}},
       {dir_line("GOOD", "TXT"), dir_line("OLD", "TXT"), dir_line("A+B", "TXT"), dir_line("LATER", "TXT")},
       "make   GOOD.TXT\n"
       "cut    OLD.TXT       3 bytes\n"
       "total  1 made, 1 cut, 3 bytes freed\n",
       "zerobyte: line 3: \"A+B.TXT\": Bad file name\n", 1},
      {"beneath a subdirectory, found in any case", {{"sub/x.txt", "xy"}},
       {dir_line("SUB\\X", "TXT"), dir_line("SUB\\NEW", "TXT"), dir_line("SUB\\NEW", "TXT")},
       "cut    SUB\\X.TXT     2 bytes  (sub/x.txt)\n"
       "make   SUB\\NEW.TXT\n"
       "empty  SUB\\NEW.TXT\n"
       "total  1 made, 1 cut, 2 bytes freed\n",
       "", 0},
      {"the listing's dates", {{"OLD.TXT", "old"}}, {dir_line("OLD", "TXT"), "UNDATED"},
       "cut    OLD.TXT       3 bytes           1994-01-02 12:00:00\n"
       "make   UNDATED.                        now\n"
       "total  1 made, 1 cut, 3 bytes freed\n",
       "zerobyte: 1 entry kept the time it was made: its DIR line holds no date and time that can be read: "
       "a date that exists, from 1980 to 2107, then a time\n"
       "zerobyte: 1 entry got its date read month first, the order DOS writes by default, but every date of "
       "the listing can also be read day first: ZEROBYTE_DATES=listing:dmy reads it so\n",
       0,
       {{"ZEROBYTE_DATES", "listing"}}},
      // What the real run refuses that is not there to look at before it starts.
      {"an entry naming the sound file the real run makes", {}, {dir_line("A", "TXT"), dir_line("S", "WAV")},
       "make   A.TXT\n"
       "total  1 made, 0 cut, 0 bytes freed\n",
       "zerobyte: line 2: \"S.WAV\": File already open (it is the sound file being recorded)\n", 1, {}, 0, "S.WAV"},
      {"the sound file made in lower case, an entry naming it in capitals", {},
       {dir_line("S", "WAV"), dir_line("A", "TXT")},
       "total  0 made, 0 cut, 0 bytes freed\n",
       "zerobyte: line 1: \"S.WAV\": File already open (it is the sound file being recorded)\n", 1, {}, 0, "s.wav"},
      {"a running program's file", {}, {dir_line("A", "TXT"), "PROG"},
       "make   A.TXT\n"
       "total  1 made, 0 cut, 0 bytes freed\n",
       "zerobyte: line 2: \"PROG.\": Permission denied (text file busy)\n", 1, {}, 0, nullptr, "PROG"},
      {"a sound device that takes nothing", {}, {dir_line("A", "TXT")}, "",
       "zerobyte: ZEROBYTE_SOUND: cannot write the sound file \"/dev/full\": No space left on device\n", 2,
       {{"ZEROBYTE_SOUND", "wav:/dev/full"}}},
  };
}

// The environment of case `c`'s runs.
std::map<std::string, std::string> env_of(const Case& c) {
  std::map<std::string, std::string> env = c.env;
  if (c.sound) env["ZEROBYTE_SOUND"] = std::string("wav:") + c.sound;
  return env;
}

// A copy of sleep(1) named `name` in `work`, running until the end of the scope: its
// file takes no write open (ETXTBSY).
class RunningProgram {
 public:
  /// `preload`: a library the program maps as it starts (LD_PRELOAD), "" for none.
  RunningProgram(const std::string& work, const char* name, const std::string& preload = "") {
    if (!name) return;
    const std::string path = work + "/" + name;
    const std::string copy = "cp /bin/sleep '" + path + "'";
    if (std::system(copy.c_str()) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      const std::string preloaded = "LD_PRELOAD=" + preload;
      char* const env[] = {const_cast<char*>(preloaded.c_str()), nullptr};
      ::execle(path.c_str(), name, "60", static_cast<char*>(nullptr), preload.empty() ? env + 1 : env);
      ::_exit(127);
    }
    // Running once its executable is its own: its "exe" names the copy.
    const std::string exe = "/proc/" + std::to_string(pid_) + "/exe";
    for (int i = 0; i < 1000; ++i) {
      char target[4096];
      const ssize_t n = ::readlink(exe.c_str(), target, sizeof target);
      if (n > 0 && std::string(target, static_cast<std::size_t>(n)) == path) break;
      ::usleep(1000);
    }
    // And once the library is mapped.
    for (int i = 0; !preload.empty() && i < 1000; ++i) {
      std::ifstream maps("/proc/" + std::to_string(pid_) + "/maps");
      const std::string text((std::istreambuf_iterator<char>(maps)), std::istreambuf_iterator<char>());
      if (text.find(preload) != std::string::npos) break;
      ::usleep(1000);
    }
  }
  bool running() const { return pid_ > 0; }
  ~RunningProgram() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  RunningProgram(const RunningProgram&) = delete;
  RunningProgram& operator=(const RunningProgram&) = delete;

 private:
  pid_t pid_ = -1;
};

void fill(const TempDir& dir, const std::string& work, const Case& c) {
  for (const auto& [name, bytes] : c.files) {
    if (const auto slash = name.rfind('/'); slash != std::string::npos) dir.mkdir("work/" + name.substr(0, slash));
    dir.write("work/" + name, bytes);
  }
  std::string text;
  for (const auto& line : c.lines) text += line + "\r\n";
  dir.write("work/LIST.LST", text);
  if (c.read_only_mode != 0) {
    ASSERT_EQ(::chmod((work + "/RO.TXT").c_str(), c.read_only_mode), 0);
  }
}

TEST(DryRunE2eTest, PlansEachListingAndChangesNothing) {
  for (const Case& c : cases()) {
    TempDir dir;
    const std::string work = dir.mkdir("work");
    fill(dir, work, c);
    const RunningProgram program(work, c.running);
    const Snapshot before = snapshot(work);
    const Said dry = run_in(dir, work, {"--dry-run", "LIST.LST"}, env_of(c));
    EXPECT_EQ(dry.out, c.plan) << c.name;
    EXPECT_EQ(dry.err, c.failure) << c.name;
    EXPECT_EQ(dry.status, c.status) << c.name;
    const Snapshot after = snapshot(work);
    EXPECT_EQ(tree_changes(before.tree, after.tree), "") << c.name;
    EXPECT_TRUE(before.ctimes == after.ctimes) << c.name << ": a change time moved";
  }
}

// The real run after the dry run: the same end, and the directory as the plan said.
TEST(DryRunE2eTest, TheRealRunDoesWhatThePlanSaid) {
  for (const Case& c : cases()) {
    TempDir dir;
    const std::string work = dir.mkdir("work");
    fill(dir, work, c);
    const RunningProgram program(work, c.running);
    const Said dry = run_in(dir, work, {"-n", "LIST.LST"}, env_of(c));
    const Tree before = record_tree(work);
    const Said real = run_in(dir, work, {"LIST.LST"}, env_of(c));
    EXPECT_EQ(real.status, dry.status) << c.name;
    EXPECT_EQ(real.err, dry.err) << c.name;
    Tree after = record_tree(work);
    if (c.sound) after.erase(c.sound);  // the recording, which the real run makes at its start
    EXPECT_EQ(plan_against_run(dry.out, before, after), "") << c.name << "\nplan:\n" << dry.out;
  }
}

// Sets or clears an inode flag (FS_IMMUTABLE_FL, FS_APPEND_FL); false where refused.
bool set_flag(const std::string& path, int flag, bool on) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (ok) {
    flags = on ? (flags | flag) : (flags & ~flag);
    ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  ::close(fd);
  return ok;
}

// An immutable or append-only file is refused as the real run refuses it, to root too.
TEST(DryRunE2eTest, AFileThatTakesNoCutIsRefusedAsTheRealRunRefusesIt) {
  for (const int flag : {FS_IMMUTABLE_FL, FS_APPEND_FL}) {
    TempDir dir;
    const std::string work = dir.mkdir("work");
    dir.write("work/FIXED.TXT", "fixed");
    dir.write("work/LIST.LST", listing_line("FIXED", "TXT"));
    if (!set_flag(work + "/FIXED.TXT", flag, true)) GTEST_SKIP() << "no inode flags here";
    const Snapshot before = snapshot(work);
    const Said dry = run_in(dir, work, {"-n", "LIST.LST"});
    EXPECT_TRUE(before == snapshot(work)) << flag;
    const Said real = run_in(dir, work, {"LIST.LST"});
    set_flag(work + "/FIXED.TXT", flag, false);
    EXPECT_EQ(dry.status, 1) << flag;
    EXPECT_NE(dry.err, "") << flag;
    EXPECT_EQ(dry.err, real.err) << flag;
    EXPECT_EQ(dry.out, "total  0 made, 0 cut, 0 bytes freed\n") << flag;
    EXPECT_EQ(dir.read("work/FIXED.TXT"), "fixed") << flag;
  }
}

// A read-only mount takes no new name and cuts nothing, for root too: the plan stops
// where the real run stops, on the same line.
TEST(DryRunE2eTest, AReadOnlyMountStopsThePlanWhereTheRunStops) {
  for (const char* entry : {"NEW", "OLD"}) {
    TempDir dir;
    const std::string work = dir.mkdir("work");
    PrivateTmpfs tmpfs(work, "mode=0755");
    if (!tmpfs.ok()) GTEST_SKIP() << tmpfs.why();
    dir.write("work/OLD.TXT", "old");
    dir.write("work/LIST.LST", listing_line(entry, "TXT"));
    if (!tmpfs.remount_read_only()) GTEST_SKIP() << "cannot remount read-only";
    const Snapshot before = snapshot(work);
    const Said dry = run_in(dir, work, {"-n", "LIST.LST"});
    EXPECT_TRUE(before == snapshot(work)) << entry;
    const Said real = run_in(dir, work, {"LIST.LST"});
    EXPECT_EQ(dry.status, 1) << entry;
    EXPECT_EQ(real.status, 1) << entry;
    EXPECT_NE(dry.err, "") << entry;
    EXPECT_EQ(dry.err, real.err) << entry;
    EXPECT_EQ(dry.out, "total  0 made, 0 cut, 0 bytes freed\n") << entry;
  }
}

// A library that a running program maps is no running program's file: the system lets
// it be opened for writing (since Linux 5.15), so the plan cuts it as the real run does.
TEST(DryRunE2eTest, ALibraryARunningProgramMapsIsCutAsTheRealRunCutsIt) {
  TempDir dir;
  const std::string work = dir.mkdir("work");
  if (std::system(("cp /lib/x86_64-linux-gnu/libm.so.6 '" + work + "/LIBM.SO'").c_str()) != 0) {
    GTEST_SKIP() << "no libm.so.6 to map";
  }
  dir.write("work/LIST.LST", listing_line("LIBM", "SO"));
  const long size = dir.size("work/LIBM.SO");
  const RunningProgram program(work, "PROG", work + "/LIBM.SO");
  ASSERT_TRUE(program.running());
  const Said dry = run_in(dir, work, {"-n", "LIST.LST"});
  const Said real = run_in(dir, work, {"LIST.LST"});
  EXPECT_EQ(dry.out, "cut    LIBM.SO       " + std::to_string(size) + " bytes\ntotal  0 made, 1 cut, " +
                         std::to_string(size) + " bytes freed\n");
  EXPECT_EQ(dry.status, 0) << dry.err;
  EXPECT_EQ(real.status, 0) << real.err;
  EXPECT_EQ(dir.size("work/LIBM.SO"), 0);
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool sanitized = true;
#elif defined(__has_feature)
constexpr bool sanitized = __has_feature(address_sanitizer) || __has_feature(thread_sanitizer);
#else
constexpr bool sanitized = false;
#endif

// A DIR listing of `count` distinct new names.
std::string many_names(int count) {
  std::string text;
  char line[32];
  for (int i = 0; i < count; ++i) {
    std::snprintf(line, sizeof line, "N%07d TXT\r\n", i);
    text += line;
  }
  return text;
}

// The dry run needs little more memory than the real run: under a limit the real run
// fits in, a 20,000-name plan is made whole; and where memory runs out even so, the run
// ends with a line and status 1, the plan so far written, never with an abort.
TEST(DryRunE2eTest, AMemoryLimitTheRealRunFitsInTheDryRunFitsToo) {
  if (sanitized) GTEST_SKIP() << "the sanitizers reserve address space of their own";
  const std::string prlimit = find_tool("prlimit");
  if (prlimit.empty()) GTEST_SKIP() << "prlimit is not installed";
  // The limit leaves room for the libraries and the locale the C library maps.
  const std::vector<std::string> limit = {prlimit, "--as=10000000"};
  TempDir dir;
  const std::string work = dir.mkdir("work");
  dir.write("work/LIST.LST", many_names(20000));
  const Said real = run_in(dir, work, {"LIST.LST"}, {}, limit);
  ASSERT_EQ(real.status, 0) << real.err;
  for (const std::string& name : dir.names("work")) {
    if (name != "LIST.LST") ::unlink(dir.at("work/" + name).c_str());
  }
  const Said dry = run_in(dir, work, {"-n", "LIST.LST"}, {}, limit);
  EXPECT_EQ(dry.status, 0) << dry.err;
  EXPECT_TRUE(dry.out.ends_with("total  20000 made, 0 cut, 0 bytes freed\n")) << dry.out.substr(dry.out.size() - 200);
  EXPECT_EQ(dry.err, "");
  dir.write("work/LIST.LST", many_names(1000000));
  const Said out = run_in(dir, work, {"-n", "LIST.LST"}, {}, limit);
  EXPECT_EQ(out.status, 1);
  EXPECT_EQ(out.err, "zerobyte: Out of memory\n");
  EXPECT_TRUE(out.out.starts_with("make   N0000000.TXT\n")) << out.out.substr(0, 200);
  EXPECT_EQ(dir.listing("work"), "LIST.LST");
}

// Options come before the listing's name: "-n" was once taken as a listing named -N.
TEST(DryRunE2eTest, OptionsComeBeforeTheListingsName) {
  TempDir dir;
  const std::string work = dir.mkdir("work");
  dir.write("work/-n.lst", listing_line("DASH", "TXT"));
  const Said no_listing = run_in(dir, work, {"-n"});
  EXPECT_EQ(no_listing.status, 2);
  EXPECT_EQ(no_listing.err, "zerobyte: a dry run needs the listing's name: it asks for nothing\n");
  const Said unknown = run_in(dir, work, {"-x", "LIST.LST"});
  EXPECT_EQ(unknown.status, 2);
  EXPECT_NE(unknown.err.find("unknown option -x"), std::string::npos) << unknown.err;
  const Said dashed = run_in(dir, work, {"-n", "--", "-n.lst"});
  EXPECT_EQ(dashed.out, "make   DASH.TXT\ntotal  1 made, 0 cut, 0 bytes freed\n") << dashed.err;
  EXPECT_FALSE(dir.exists("work/DASH.TXT"));
  const Said help = run_in(dir, work, {"--help"});
  EXPECT_NE(help.out.find("--dry-run"), std::string::npos);
}

// On a terminal the plan is all there is: no screen is drawn, no mode is set, and the
// terminal is as it was found.
TEST(DryRunE2eTest, OnATerminalOnlyThePlanIsWritten) {
  TempDir dir;
  const std::string work = dir.mkdir("work");
  dir.write("work/LIST.LST", listing_line("A", "TXT"));
  PtyOptions o = listing_run(work, "LIST.LST");
  o.args = {"-n", "LIST.LST"};
  PtyProgram p(o);
  ASSERT_EQ(p.wait_exit(), 0) << p.dump();
  EXPECT_EQ(p.output().find('\033'), std::string::npos);  // no escape sequence at all
  EXPECT_NE(p.output().find("make   A.TXT"), std::string::npos) << p.output();
  EXPECT_EQ(terminal_left_as_found(p), "");
  EXPECT_FALSE(dir.exists("work/A.TXT"));
}

// The sound file is checked as a real run checks it, and neither made nor cut.
TEST(DryRunE2eTest, TheSoundFileIsCheckedNeverMadeOrCut) {
  TempDir dir;
  const std::string work = dir.mkdir("work");
  dir.write("work/LIST.LST", listing_line("A", "TXT"));
  dir.write("old.wav", "keep");
  dir.write("empty.wav", "");
  // A file that holds no sound of this program's is refused as the real run refuses it.
  const Said existing = run_in(dir, work, {"-n", "LIST.LST"}, {{"ZEROBYTE_SOUND", "wav:" + dir.at("old.wav")}});
  const Said existing_real = run_in(dir, work, {"LIST.LST"}, {{"ZEROBYTE_SOUND", "wav:" + dir.at("old.wav")}});
  EXPECT_EQ(existing.status, 2);
  EXPECT_EQ(existing.err, existing_real.err);
  EXPECT_EQ(dir.read("old.wav"), "keep");
  const Said empty = run_in(dir, work, {"-n", "LIST.LST"}, {{"ZEROBYTE_SOUND", "wav:" + dir.at("empty.wav")}});
  EXPECT_EQ(empty.status, 0) << empty.err;
  EXPECT_EQ(dir.size("empty.wav"), 0);
  const Said fresh = run_in(dir, work, {"-n", "LIST.LST"}, {{"ZEROBYTE_SOUND", "wav:" + dir.at("new.wav")}});
  EXPECT_EQ(fresh.status, 0) << fresh.err;
  EXPECT_FALSE(dir.exists("new.wav"));
  const std::string nowhere = dir.at("no/such/dir/x.wav");
  const Said refused = run_in(dir, work, {"-n", "LIST.LST"}, {{"ZEROBYTE_SOUND", "wav:" + nowhere}});
  const Said real = run_in(dir, work, {"LIST.LST"}, {{"ZEROBYTE_SOUND", "wav:" + nowhere}});
  EXPECT_EQ(refused.status, 2);
  EXPECT_EQ(refused.err, real.err);
  EXPECT_EQ(refused.out, "");
}

}  // namespace
}  // namespace zb::test
