// The program at its edge with the shell: command lines as GNU tools read theirs, "-"
// for standard input, the exit statuses and the one line on standard error that a
// script reads, with no terminal at all and in a pseudo-terminal; keys typed during the
// end reach the shell.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "support/fault_kit.h"
#include "support/listings.h"
#include "support/pty_harness.h"
#include "support/temp_dir.h"

namespace zb::test {
namespace {

using namespace std::chrono_literals;

// Where a run's standard input comes from.
enum class In { null, file, pipe };

// What a run with no terminal at all said, each stream on its own.
struct Said {
  int status = -1;
  std::string out;
  std::string err;
};

// What a row's hook may do while the program runs: write to its standard input's pipe.
class Feed {
 public:
  explicit Feed(int fd) : fd_(fd) {}
  void write(const std::string& bytes) const {
    ASSERT_GE(fd_, 0) << "standard input is no pipe";
    ASSERT_EQ(::write(fd_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

 private:
  int fd_;
};

// Waits until `done` holds, a generous while at most; false when it never did.
bool eventually(const std::function<bool()>& done) {
  const auto until = std::chrono::steady_clock::now() + default_timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// The program in `cwd` with `args`, in a new session with no terminal (as under cron):
// ZEROBYTE_TIME_SCALE unset, standard input as `in` says (`input` its bytes), `during`
// run while it runs. A run that takes more than a generous while is killed.
Said run_plainly(const TempDir& dir, const std::string& cwd, const std::vector<std::string>& args, In in,
                 const std::string& input = {}, const std::function<void(const Feed&)>& during = {},
                 const std::string& program = {}) {
  std::map<std::string, std::string> env = {{"PATH", "/usr/bin:/bin"}, {"LANG", "C.UTF-8"},
                                            {"ZEROBYTE_SOUND", "none"}};
  if (const char* home = std::getenv("HOME")) env["HOME"] = home;
  for (const auto& [k, v] : sanitizer_env()) env[k] = v;
  std::vector<std::string> env_text;
  for (const auto& [k, v] : env) env_text.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> argv_text{program.empty() ? program_path() : program};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  // A file on standard input lies in `cwd`, where an entry can name it.
  const std::string in_file = cwd + "/STDIN.LST";
  if (in == In::file) dir.write(in_file.substr(dir.path().size() + 1), input);
  const std::string out_file = dir.at(".said-out");
  const std::string err_file = dir.at(".said-err");
  int pipe_fds[2] = {-1, -1};
  if (in == In::pipe && ::pipe2(pipe_fds, O_CLOEXEC) != 0) ADD_FAILURE() << "pipe";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setsid();
    const int stdin_fd = in == In::pipe ? pipe_fds[0] : ::open(in == In::file ? in_file.c_str() : "/dev/null", O_RDONLY);
    const int out = ::open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = ::open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (stdin_fd < 0 || out < 0 || err < 0 || ::chdir(cwd.c_str()) != 0) ::_exit(126);
    ::dup2(stdin_fd, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  if (in == In::pipe) {
    ::close(pipe_fds[0]);
    // A writer that goes before the reader reads must not end the test with SIGPIPE.
    ::signal(SIGPIPE, SIG_IGN);
    const Feed feed(pipe_fds[1]);
    if (!input.empty()) feed.write(input);
    if (during) during(feed);
    ::close(pipe_fds[1]);
  } else if (during) {
    during(Feed(-1));
  }
  int status = 0;
  const bool ended = eventually([&] { return ::waitpid(pid, &status, WNOHANG) == pid; });
  if (!ended) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    ADD_FAILURE() << "the run did not end";
  }
  Said said;
  said.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  said.out = dir.read(".said-out");
  said.err = dir.read(".said-err");
  for (const char* name : {".said-out", ".said-err"}) ::unlink(dir.at(name).c_str());
  ::unlink(in_file.c_str());
  return said;
}

// The listing of the rows: a file to cut and one to make.
const std::string two_entries = listing_line("NEWS", "TXT") + listing_line("README", "");
constexpr const char* unknown_tail = " (--help lists them; -- before a listing named with a -)\n";

// Command lines, standard input and no terminal, against the status, the line on standard
// error and what became of the directory. In each, list.lst names NEWS.TXT (4 bytes of
// data) and README; a file named "-" names DASH.TXT.
TEST(CommandLineE2eTest, ATableOfCommandLines) {
  const struct {
    const char* name;
    std::vector<std::string> args;
    In in;
    std::string input;
    int status;
    std::string err;
    std::string after;  // the directory's names
    bool news_cut;      // NEWS.TXT cut to length zero
    std::string out_begins = {};
  } rows[] = {
      // An option after the listing's name is an option: it was once part of the name,
      // and the run real.
      {"the misplaced option", {"list.lst", "--dry-run"}, In::null, "", 0, "", "- NEWS.TXT list.lst", false,
       "cut    NEWS.TXT      4 bytes\nmake   README.\n"},
      {"the misplaced short option", {"list.lst", "-n"}, In::null, "", 0, "", "- NEWS.TXT list.lst", false,
       "cut    NEWS.TXT"},
      {"-h", {"-h"}, In::null, "", 0, "", "- NEWS.TXT list.lst", false, "Usage: zerobyte [OPTION]..."},
      {"bundled", {"-nh"}, In::null, "", 0, "", "- NEWS.TXT list.lst", false, "Usage: zerobyte"},
      {"--version", {"--version"}, In::null, "", 0, "", "- NEWS.TXT list.lst", false, "zerobyte 4.0.0\nCopyright"},
      // A word that begins with '-' and is no option: refused before anything is touched.
      {"an unknown word after the name", {"list.lst", "-q"}, In::null, "", 2,
       std::string("zerobyte: unknown option -q") + unknown_tail, "- NEWS.TXT list.lst", false},
      {"an unknown long word", {"--frobnicate", "list.lst"}, In::null, "", 2,
       std::string("zerobyte: unknown option --frobnicate") + unknown_tail, "- NEWS.TXT list.lst", false},
      {"the real run", {"list.lst"}, In::null, "", 0, "", "- NEWS.TXT README list.lst", true},
      // "-" is standard input, a file or a pipe, also after "--"; "./-" the file.
      {"- from a file", {"-"}, In::file, two_entries, 0, "", "- NEWS.TXT README list.lst", true},
      {"- from a pipe", {"-"}, In::pipe, two_entries, 0, "", "- NEWS.TXT README list.lst", true},
      {"-- -", {"--", "-"}, In::pipe, two_entries, 0, "", "- NEWS.TXT README list.lst", true},
      {"a dry run of -", {"-n", "-"}, In::pipe, two_entries, 0, "", "- NEWS.TXT list.lst", false,
       "cut    NEWS.TXT      4 bytes\nmake   README.\n"},
      // A byte on a redirected standard input is a key: the pipe's bytes would abort.
      {"a byte waiting on standard input", {"list.lst"}, In::pipe, "x", 3,
       "zerobyte: aborted before line 1 of \"LIST.LST\": 0 files made, 0 cut\n", "- NEWS.TXT list.lst", false},
      {"./-", {"./-"}, In::null, "", 0, "", "- DASH.TXT NEWS.TXT list.lst", false},
      {"-- ./-", {"--", "./-"}, In::null, "", 0, "", "- DASH.TXT NEWS.TXT list.lst", false},
      // "--" alone ends the options and names nothing: the prompt reads standard input.
      {"--", {"--"}, In::null, "", 1, "zerobyte: the listing's name: Input past end of file\n",
       "- NEWS.TXT list.lst", false},
      // Standard input, a file, is guarded like a named listing: no entry cuts it.
      {"- naming itself", {"-"}, In::file, listing_line("NEWS", "TXT") + listing_line("STDIN", "LST"), 1,
       "zerobyte: line 2: \"STDIN.LST\": File already open (it is the listing being read)\n",
       "- NEWS.TXT list.lst", true},
      {"a failure of standard input's listing", {"-"}, In::pipe, listing_line("A*", "TXT"), 1,
       "zerobyte: line 1: \"A*.TXT\": Bad file name\n", "- NEWS.TXT list.lst", false},
      // The failure line's cause in Linux words.
      {"a directory", {"-"}, In::pipe, listing_line("SUB", ""), 1,
       "zerobyte: line 1: \"SUB.   \": Path/File access error (is a directory)\n", "- NEWS.TXT SUB list.lst", false},
      {"a dangling link", {"-"}, In::pipe, listing_line("LINK", ""), 1,
       "zerobyte: line 1: \"LINK.   \": Path/File access error (a symbolic link)\n", "- LINK NEWS.TXT list.lst",
       false},
      {"a read-only file", {"-"}, In::pipe, listing_line("RO", "TXT"), 1,
       "zerobyte: line 1: \"RO.TXT\": Path/File access error (no write permission)\n",
       "- NEWS.TXT RO.TXT list.lst", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    const std::string work = dir.mkdir("work");
    dir.write("work/list.lst", two_entries);
    dir.write("work/NEWS.TXT", "data");
    dir.write("work/-", listing_line("DASH", "TXT"));
    if (row.after.find("SUB") != std::string::npos) dir.mkdir("work/SUB");
    if (row.after.find("LINK") != std::string::npos) {
      ASSERT_EQ(::symlink("nowhere", dir.at("work/LINK").c_str()), 0);
    }
    if (row.after.find("RO.TXT") != std::string::npos) {
      dir.write("work/RO.TXT", "kept");
      ASSERT_EQ(::chmod(dir.at("work/RO.TXT").c_str(), 0444), 0);
    }
    const Said said = run_plainly(dir, work, row.args, row.in, row.input);
    EXPECT_EQ(said.status, row.status) << said.err;
    EXPECT_EQ(said.err, row.err);
    EXPECT_EQ(dir.listing("work"), row.after);
    EXPECT_EQ(dir.size("work/NEWS.TXT"), row.news_cut ? 0 : 4);
    EXPECT_TRUE(said.out.starts_with(row.out_begins)) << said.out;
  }
}

// A run broken off part-way looks complete to its caller and is not: status 3 and the line
// that says where. The listing is a FIFO fed two lines; then a byte comes on standard input.
TEST(CommandLineE2eTest, AnAbortPartWaySaysWhereItStopped) {
  TempDir dir;
  const std::string work = dir.mkdir("work");
  dir.write("work/NEWS.TXT", "data");
  ASSERT_EQ(::mkfifo(dir.at("work/live.fifo").c_str(), 0644), 0);
  const Said said = run_plainly(dir, work, {"live.fifo"}, In::pipe, "", [&](const Feed& keys) {
    const int fifo = ::open(dir.at("work/live.fifo").c_str(), O_WRONLY);  // once the run reads it
    ASSERT_GE(fifo, 0);
    const std::string lines = listing_line("NEWS", "TXT") + listing_line("MADE", "TXT");
    ASSERT_EQ(::write(fifo, lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
    EXPECT_TRUE(eventually([&] { return dir.exists("work/MADE.TXT"); }));
    keys.write("x");
    EXPECT_TRUE(eventually([&] { return dir.exists(".said-err") && !dir.read(".said-err").empty(); }));
    ::close(fifo);
  });
  EXPECT_EQ(said.status, 3);
  EXPECT_EQ(said.err, "zerobyte: aborted before line 3 of \"LIVE.FIFO\": 1 file made, 1 cut\n");
  EXPECT_EQ(dir.size("work/NEWS.TXT"), 0);
}

// Standard input that a file is, left part-read by the shell: the listing goes on from
// where it stands, and so do the dates read ahead through the same descriptor. The line
// read before would show the dates day first (13-01-94); without it 03-04-94 is read
// month first, as DOS writes it.
TEST(CommandLineE2eTest, AFileOnStandardInputIsReadFromItsOffset) {
  TempDir dir;
  const std::string work = dir.mkdir("work");
  dir.write("work/list.lst", "SKIPPED  TXT     1234 13-01-94  12:00p\n"
                             "DATED    TXT     1234 03-04-94  12:00p\n");
  const Said run = run_plainly(dir, work,
                               {"-c", "export ZEROBYTE_DATES=listing; { read skipped; exec \"$0\" -; } <list.lst", program_path()},
                               In::null, "", {}, "/bin/sh");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("1 entry got its date read month first"), std::string::npos) << run.err;
  EXPECT_EQ(dir.listing("work"), "DATED.TXT list.lst");
  struct stat st {};
  ASSERT_EQ(::stat(dir.at("work/DATED.TXT").c_str(), &st), 0);
  struct tm local {};
  ::localtime_r(&st.st_mtime, &local);
  EXPECT_EQ(local.tm_year, 94);
  EXPECT_EQ(local.tm_mon, 2);  // March
  EXPECT_EQ(local.tm_mday, 4);
}

// With "-" in a terminal: the screen shows "-" where it shows a listing's name, the
// keys come from the terminal, and a key gives up a writer that says nothing more.
TEST(CommandLineE2eTest, StandardInputsListingWithTheKeysFromTheTerminal) {
  TempDir dir;
  int pipe_fds[2];
  ASSERT_EQ(::pipe2(pipe_fds, O_CLOEXEC), 0);
  PtyOptions o;
  o.cwd = dir.path();
  o.args = {"-"};
  o.stdin_fd = pipe_fds[0];
  PtyProgram p(o);
  ::close(pipe_fds[0]);
  const std::string line = listing_line("FIRST", "TXT");
  ASSERT_EQ(::write(pipe_fds[1], line.data(), line.size()), static_cast<ssize_t>(line.size()));
  ASSERT_TRUE(p.wait_for_text(9, "Proccessing -")) << p.dump();
  ASSERT_TRUE(p.wait_for_text("FIRST.TXT")) << p.dump();
  p.send("x");
  EXPECT_EQ(p.wait_exit(), 3) << p.dump();
  ::close(pipe_fds[1]);
  EXPECT_NE(p.output().find("You have aborted this session!"), std::string::npos);
  EXPECT_EQ(p.row_text(1).substr(0, 73),
            "zerobyte: aborted before line 2 of standard input: 1 file made, 0 cut    ");
  EXPECT_EQ(dir.listing(), "FIRST.TXT");
}

TEST(CommandLineE2eTest, StandardInputOfTheTerminalIsNoListing) {
  TempDir dir;
  PtyOptions o;
  o.cwd = dir.path();
  o.args = {"-"};
  PtyProgram p(o);
  EXPECT_EQ(p.wait_exit(), 2) << p.dump();
  EXPECT_NE(p.output().find("zerobyte: - reads the listing from standard input, which is a terminal"),
            std::string::npos)
      << p.output();
  EXPECT_EQ(dir.listing(), "");
}

// Keys typed while the end's last pictures show are the shell's next command: the
// terminal is given back without dropping them, after a completed run and an aborted one.
TEST(CommandLineE2eTest, KeysTypedDuringTheEndReachTheShell) {
  const struct {
    const char* name;
    std::vector<std::string> args;
    const char* shown;  // the end's text, once it shows
    int status;
  } rows[] = {
      {"completed", {"list.lst"}, "This session was successfuly completed", 0},
      {"aborted at the prompt", {}, "You have aborted this session!", 3},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    dir.write("LIST.LST", listing_line("ONE", "TXT"));
    PtyOptions o;
    o.cwd = dir.path();
    o.args = row.args;
    o.env["ZEROBYTE_TIME_SCALE"] = "1";  // the end's pauses, to type in
    PtyProgram p(o);
    if (row.args.empty()) {
      ASSERT_TRUE(p.wait_for_text(13, "Example:")) << p.dump();
      p.send("\r");
    }
    ASSERT_TRUE(p.wait_for_text(row.shown)) << p.dump();
    // Every answer the terminal owed has been read: what is typed now is no answer's.
    ASSERT_TRUE(p.wait_until([&] { return p.input_waiting() == 0; })) << p.dump();
    p.send("ls -l\r");
    ASSERT_EQ(p.wait_exit(), row.status) << p.dump();
    EXPECT_EQ(p.input_waiting(), 6);
  }
}

// bash completes the options its --help lists, and files for the listing; after "--"
// only files.
TEST(CommandLineE2eTest, BashCompletesTheOptionsAndTheListingsFiles) {
  TempDir dir;
  const std::string work = dir.mkdir("work");
  dir.write("work/area1.lst", "");
  dir.write("work/--dry.lst", "");
  const std::string script = std::string(ZEROBYTE_FIXTURES) + "/../../completion/zerobyte.bash";
  const auto complete = [&](const std::string& words) {
    const Said said = run_plainly(
        dir, work,
        {"-c", "source \"$1\"; COMP_WORDS=(\"$0\" " + words + "); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); "
               "_zerobyte; printf '%s\\n' \"${COMPREPLY[@]}\"",
         program_path(), script},
        In::null, "", {}, "/bin/bash");
    EXPECT_EQ(said.err, "");
    return said.out;
  };
  EXPECT_EQ(complete("--d"), "--dry-run\n");
  EXPECT_EQ(complete("-"), "-f\n--form\n-n\n--dry-run\n-h\n--help\n--version\n");
  EXPECT_EQ(complete("ar"), "area1.lst\n");
  EXPECT_EQ(complete("--form b"), "bare\nbbs\n");
  EXPECT_EQ(complete("-- --d"), "--dry.lst\n");
}

}  // namespace
}  // namespace zb::test
