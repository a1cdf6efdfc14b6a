/*
 * Gives tests the means to provoke failures of the system and to judge what a run left behind.
 * Directory trees are recorded before and after and compared as text, and a terminal's state is
 * worked out from its modes and the escape sequences in the output. Mounts are made in a mount
 * namespace of the test process itself, entered once on first need. Where a fault cannot be
 * arranged, the reason is kept as text beside a flag instead of being thrown.
 */
#include "support/fault_kit.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace zb::test {

namespace {

namespace fs = std::filesystem;

// A file of exactly 67,108,864 bytes is still read.
constexpr std::size_t content_limit = 64 << 20;  // larger files are told apart by size

// The inode flags, such as the immutable bit. A file that cannot be opened, or a file system
// without such flags, gives 0, the same as a file with none set.
unsigned file_flags(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return 0;
  int flags = 0;
  if (ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) flags = 0;
  close(fd);
  return static_cast<unsigned>(flags);
}

std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Adds the entry and, for a directory, what lies beneath it, keyed by the path relative to the
// root, with "." for the root itself. lstat keeps links from being followed, so a link is recorded
// by its target text and a loop of links cannot trap the recursion. An entry that cannot be
// examined is left out.
void record(const std::string& root, const std::string& relative, Tree& tree) {
  const std::string path = relative.empty() ? root : root + "/" + relative;
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return;
  FileState f;
  f.mode = st.st_mode;
  f.inode = st.st_ino;
  if (S_ISREG(st.st_mode)) {
    f.size = st.st_size;
    f.mtime_ns = st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
    if (static_cast<std::size_t>(st.st_size) <= content_limit) f.content = read_all(path);
  } else if (S_ISLNK(st.st_mode)) {
    f.content = fs::read_symlink(path).string();
  }
  if (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) f.flags = file_flags(path);
  // A directory's own times change with every entry made in it: its entries tell that.
  tree[relative.empty() ? "." : relative] = f;
  if (!S_ISDIR(st.st_mode)) return;
  DIR* dir = opendir(path.c_str());
  // The directory itself is already in the tree; only its entries go unrecorded.
  if (!dir) return;
  while (dirent* e = readdir(dir)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    record(root, relative.empty() ? name : relative + "/" + name, tree);
  }
  closedir(dir);
}

// Tried once per process: result is -1 before the attempt, then 0 or 1 for good, and the saved
// reason answers later callers. The new namespace stays in force afterwards and is inherited by
// child processes started from here.
bool unshared_mounts(std::string& why) {
  static int result = -1;
  static std::string reason;
  if (result < 0) {
    result = 0;
    if (unshare(CLONE_NEWNS) != 0) {
      reason = std::string("unshare(CLONE_NEWNS): ") + std::strerror(errno);
    } else if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      reason = std::string("making mounts private: ") + std::strerror(errno);
    } else {
      result = 1;
    }
  }
  why = reason;
  return result == 1;
}

// One private mode of the terminal as the output last set it ("ESC [ ? n h/l").
std::map<int, bool> private_modes(const std::string& out) {
  std::map<int, bool> modes;
  std::size_t at = 0;
  while ((at = out.find("\x1b[?", at)) != std::string::npos) {
    std::size_t i = at + 3;
    // Starts with one zero to collect digits into, and each semicolon adds another: "ESC [ ? 7;25
    // h" gives 7 and 25, both on.
    std::vector<int> numbers{0};
    while (i < out.size() && (std::isdigit(static_cast<unsigned char>(out[i])) || out[i] == ';')) {
      if (out[i] == ';') {
        numbers.push_back(0);
      } else {
        numbers.back() = numbers.back() * 10 + (out[i] - '0');
      }
      ++i;
    }
    // Sequences with another final byte are passed over. Later settings overwrite earlier ones, so
    // the map ends with the final state.
    if (i < out.size() && (out[i] == 'h' || out[i] == 'l')) {
      for (int n : numbers) modes[n] = out[i] == 'h';
    }
    at = i;
  }
  return modes;
}

// The parameters of the last "ESC [ params final" with this final byte (and
// intermediate), if any.
std::optional<std::string> last_csi(const std::string& out, const std::string& final_bytes) {
  std::optional<std::string> last;
  std::size_t at = 0;
  while ((at = out.find("\x1b[", at)) != std::string::npos) {
    std::size_t i = at + 2;
    while (i < out.size() && ((out[i] >= '0' && out[i] <= '9') || out[i] == ';' || out[i] == ':')) {
      ++i;
    }
    // For "ESC [ 1;31 m" and "m" this keeps "1;31"; for "ESC [ m" it keeps an empty string, which
    // is not the same as no match. A private sequence stops the scan at its "?", so it does not
    // match.
    if (out.compare(i, final_bytes.size(), final_bytes) == 0) {
      last = out.substr(at + 2, i - at - 2);
    }
    at = i;
  }
  return last;
}

// A shell command's exit status (-1 when it did not exit) and everything it wrote, in
// the C locale so that the system's error messages are known.
struct Outcome {
  int status = -1;
  std::string output;
};

Outcome shell(const std::string& command) {
  Outcome outcome;
  // The exec redirects the shell itself, so errors of all the commands after it reach the pipe and
  // none of them can read the test's own input.
  const std::string full = "exec 2>&1 </dev/null; export LC_ALL=C; " + command;
  FILE* pipe = popen(full.c_str(), "r");
  if (!pipe) {
    outcome.output = std::string("popen: ") + std::strerror(errno);
    return outcome;
  }
  char buffer[256];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) outcome.output.append(buffer, n);
  const int status = pclose(pipe);
  // A command killed by a signal keeps the -1.
  if (status != -1 && WIFEXITED(status)) outcome.status = WEXITSTATUS(status);
  return outcome;
}

// A failure for want of permission (EACCES), not for any other reason.
bool denied(const Outcome& outcome) {
  // Relies on the English message that shell() secures with LC_ALL=C. The status must be above 0,
  // so a command that succeeds despite printing the words does not count.
  return outcome.status > 0 && outcome.output.find("Permission denied") != std::string::npos;
}

std::string joined(const std::vector<std::string>& words) {
  std::string line;
  for (const std::string& w : words) line += (line.empty() ? "" : " ") + shell_quoted(w);
  return line;
}

}  // namespace

Tree record_tree(const std::string& root) {
  Tree tree;
  record(root, "", tree);
  return tree;
}

// Gives one line per difference, "-" for gone, "~" for changed and "+" for new, and an empty
// string for equal trees. A renamed file shows as a "-" and a "+".
std::string tree_changes(const Tree& before, const Tree& after) {
  std::string changes;
  for (const auto& [path, state] : before) {
    auto it = after.find(path);
    if (it == after.end()) {
      changes += "- " + path + "\n";
    } else if (!(it->second == state)) {
      changes += "~ " + path + "\n";
    }
  }
  for (const auto& [path, state] : after) {
    if (!before.count(path)) changes += "+ " + path + "\n";
  }
  return changes;
}

std::map<std::string, std::string> sanitizer_env(bool traced) {
  std::map<std::string, std::string> env;
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS"}) {
    if (const char* v = std::getenv(name)) env[name] = v;
  }
  if (traced) {
    // The leak checker stops the process with ptrace, which a traced process cannot.
    std::string& asan = env["ASAN_OPTIONS"];
    // Options are separated by colons and a later one wins, so this overrides a detect_leaks=1
    // taken from the environment.
    asan += asan.empty() ? "detect_leaks=0" : ":detect_leaks=0";
  }
  return env;
}

PtyOptions listing_run(const std::string& cwd, const std::string& listing) {
  PtyOptions options;
  options.cwd = cwd;
  if (!listing.empty()) options.args = {listing};
  options.env = sanitizer_env();
  return options;
}

// Puts the wrapper in front of the program: {"tool", "-x"} around program P with argument L
// becomes program "tool" with arguments "-x", P, L. The wrapper must have at least one word.
// Wrapping again puts the newer wrapper outermost.
void wrap(PtyOptions& options, const std::vector<std::string>& wrapper) {
  std::vector<std::string> args(wrapper.begin() + 1, wrapper.end());
  args.push_back(options.program.empty() ? program_path() : options.program);
  args.insert(args.end(), options.args.begin(), options.args.end());
  options.program = wrapper.front();
  options.args = args;
}

bool showed_failure_screens(const PtyProgram& program) {
  const std::string& out = program.output();
  const std::size_t alarm = out.find("RED ALERT!!!");
  return alarm != std::string::npos &&
         out.find("THERE WAS AN ERROR...", alarm) != std::string::npos;
}

std::string last_line_text(const std::string& name) {
  return "The last line from the input file read '" + name + "'";
}

// Empty when nothing is amiss, otherwise one line per problem. It judges the output so far, so it
// is meaningful once the program has ended.
std::string terminal_left_as_found(const PtyProgram& program) {
  std::string problems;
  const termios now = program.terminal_modes();
  const termios& was = program.initial_modes();
  if (now.c_iflag != was.c_iflag || now.c_oflag != was.c_oflag || now.c_cflag != was.c_cflag ||
      now.c_lflag != was.c_lflag || std::memcmp(now.c_cc, was.c_cc, sizeof now.c_cc) != 0 ||
      cfgetispeed(&now) != cfgetispeed(&was) || cfgetospeed(&now) != cfgetospeed(&was)) {
    std::ostringstream s;
    s << std::hex << "terminal modes changed: lflag " << was.c_lflag << " -> " << now.c_lflag
      << ", iflag " << was.c_iflag << " -> " << now.c_iflag << ", oflag " << was.c_oflag
      << " -> " << now.c_oflag << "\n";
    problems += s.str();
  }
  if (!program.cursor_visible()) problems += "cursor hidden\n";
  const std::string& out = program.output();
  // No parameters and "0" both reset the attributes, and output that never set any passes too.
  if (auto sgr = last_csi(out, "m"); sgr && !sgr->empty() && *sgr != "0") {
    problems += "attributes not reset: last SGR " + *sgr + "\n";
  }
  if (auto shape = last_csi(out, " q"); shape && !shape->empty() && *shape != "0") {
    problems += "cursor shape not given back: last DECSCUSR " + *shape + "\n";
  }
  for (const auto& [mode, on] : private_modes(out)) {
    // Autowrap and the visible cursor are on in a fresh terminal; the rest are off.
    const bool fresh = mode == 7 || mode == 25;
    // Only modes the program touched are in the map. A last "ESC [ ? 25 l" gives "private mode 25
    // left off".
    if (on != fresh) problems += "private mode " + std::to_string(mode) + " left " + (on ? "on" : "off") + "\n";
  }
  return problems;
}

std::string find_tool(const std::string& name) {
  // A fixed list instead of PATH, so that tools in the sbin directories are found for an ordinary
  // user as well. The first match wins.
  for (const char* dir : {"/usr/local/sbin", "/usr/local/bin", "/usr/sbin", "/usr/bin", "/sbin", "/bin"}) {
    std::string path = std::string(dir) + "/" + name;
    if (access(path.c_str(), X_OK) == 0) return path;
  }
  return {};
}

PrivateTmpfs::PrivateTmpfs(const std::string& path, const std::string& options) : path_(path) {
  if (!unshared_mounts(why_)) return;
  if (mount("zerobyte-test", path.c_str(), "tmpfs", 0, options.c_str()) != 0) {
    why_ = "mount -t tmpfs -o " + options + ": " + std::strerror(errno);
    return;
  }
  mounted_ = true;
}

PrivateTmpfs::~PrivateTmpfs() {
  // Unmounts only what this object mounted. MNT_DETACH takes the mount out of the tree at once,
  // even while something still uses it.
  if (mounted_) umount2(path_.c_str(), MNT_DETACH);
}

bool PrivateTmpfs::remount_read_only() {
  // The kernel refuses this while a file on the mount is open for writing, so such files must be
  // closed first.
  return mount("zerobyte-test", path_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0;
}

PrivateOverlay::PrivateOverlay(const std::string& lower, const std::string& upper, const std::string& work,
                               const std::string& merged)
    : merged_(merged) {
  if (!unshared_mounts(why_)) return;
  // Overlayfs needs upper and work on the same file system, with work an empty directory; changes
  // made through merged land in upper.
  const std::string options = "lowerdir=" + lower + ",upperdir=" + upper + ",workdir=" + work;
  if (mount("zerobyte-test", merged.c_str(), "overlay", 0, options.c_str()) != 0) {
    why_ = "mount -t overlay -o " + options + ": " + std::strerror(errno);
    return;
  }
  mounted_ = true;
}

PrivateOverlay::~PrivateOverlay() {
  if (mounted_) umount2(merged_.c_str(), MNT_DETACH);
}

std::string shell_quoted(const std::string& text) {
  std::string quoted = "'";
  // A single quote cannot be escaped inside single quotes, so the string is closed, an escaped
  // quote added and the string reopened: it's becomes 'it'\''s'.
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Finds a user whom the permission bits stop: the present one if the attempt is denied, else
// nobody by way of setpriv. The attempt may run twice, and as root the first run can succeed, so
// it must leave nothing that changes the second.
DeniedUser::DeniedUser(const std::string& attempt) {
  // An ordinary user is denied without switching users, so the test runs for it too.
  const Outcome self = shell(attempt);
  if (denied(self)) {
    ok_ = true;
    return;
  }
  const std::string setpriv = find_tool("setpriv");
  if (setpriv.empty()) {
    why_ = "the permission bits deny this user nothing and setpriv is not installed";
    return;
  }
  const std::vector<std::string> as_nobody = {setpriv, "--reuid=65534", "--regid=65534", "--clear-groups"};
  // Switching users needs root (CAP_SETUID); shown apart from the denial, so that a
  // setpriv that cannot switch is never taken for a denied attempt.
  const Outcome switched = shell(joined(as_nobody) + " /bin/true");
  if (switched.status != 0) {
    why_ = "the permission bits deny this user nothing and it cannot become nobody: " + switched.output;
    return;
  }
  // The attempt is quoted as one word because two shells read it: the one from popen and the
  // /bin/sh started as nobody.
  const Outcome nobody = shell(joined(as_nobody) + " /bin/sh -c " + shell_quoted(attempt));
  if (!denied(nobody)) {
    why_ = "the permission bits deny nobody nothing either: " + nobody.output;
    return;
  }
  // Set only when a switch of user is needed; run_as leaves the options alone while it is empty.
  wrapper_ = as_nobody;
  ok_ = true;
}

void DeniedUser::run_as(PtyOptions& options) const {
  if (!wrapper_.empty()) wrap(options, wrapper_);
}

bool set_immutable(const std::string& path, bool on) {
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  bool ok = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (ok) {
    // The flags are read first and only this bit changed, so the file's other flags survive. The
    // read-only descriptor matters for clearing, since an immutable file cannot be opened for
    // writing.
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    ok = ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  close(fd);
  return ok;
}

}  // namespace zb::test
