#pragma once
// What the fault, hostile-input and signal tests share: a record of a directory tree to
// prove that nothing outside the expected changed, the checks that a run ended on the
// failure screens and gave the terminal back, and the real faults this machine can make
// (a private tmpfs, immutable files, permission bits that deny the user, an injected
// errno).

#include <sys/stat.h>
#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/pty_harness.h"

namespace zb::test {

/// Everything that tells one state of a file apart from another, symbolic links and
/// special files included (never followed).
struct FileState {
  mode_t mode = 0;  // type and permissions
  off_t size = 0;
  ino_t inode = 0;
  long long mtime_ns = 0;
  unsigned flags = 0;   // chattr flags
  std::string content;  // regular files; a symbolic link's target
  bool operator==(const FileState&) const = default;
};

/// A directory tree by relative path.
using Tree = std::map<std::string, FileState>;

/// Records `root` and everything beneath it.
Tree record_tree(const std::string& root);

/// What changed from `before` to `after`, one line per path ("+ A.TXT", "- B", "~ C"),
/// empty when nothing did.
std::string tree_changes(const Tree& before, const Tree& after);

/// The sanitizer settings of the test's own environment, passed on to the program so
/// that a sanitizer report gets its own exit status. `traced`: the program runs under
/// strace, where the leak checker cannot work.
std::map<std::string, std::string> sanitizer_env(bool traced = false);

/// Options for running the program on `listing` in `cwd`, sanitizer settings included.
PtyOptions listing_run(const std::string& cwd, const std::string& listing);

/// Runs the program under another program (strace, prlimit, setpriv): `wrapper` and its
/// arguments come first, then the program and its own arguments.
void wrap(PtyOptions& options, const std::vector<std::string>& wrapper);

/// Whether the run showed the alarm and then the explanation (the raw output holds
/// both, whatever the screen shows at the end).
bool showed_failure_screens(const PtyProgram& program);

/// The explanation's last line, with the entry name worked on last.
std::string last_line_text(const std::string& name);

/// Empty when the terminal is as the program found it: the same modes, the cursor
/// shown, the attributes reset, the alternate screen left; otherwise what is not.
std::string terminal_left_as_found(const PtyProgram& program);

/// An absolute path of a program, or empty when it is not installed.
std::string find_tool(const std::string& name);

/// A tmpfs mounted on `path` in a private mount namespace of the test process,
/// unmounted at the end. `ok()` is false (with `why()`) where mounting is not allowed.
class PrivateTmpfs {
 public:
  PrivateTmpfs(const std::string& path, const std::string& options);
  ~PrivateTmpfs();
  PrivateTmpfs(const PrivateTmpfs&) = delete;
  PrivateTmpfs& operator=(const PrivateTmpfs&) = delete;
  bool ok() const { return mounted_; }
  const std::string& why() const { return why_; }
  /// Makes the mount read-only.
  bool remount_read_only();

 private:
  std::string path_;
  bool mounted_ = false;
  std::string why_;
};

/// An overlay of the directory `upper` over `lower` seen at `merged` (`work` its work
/// directory), mounted as PrivateTmpfs is: in the test process's private mount
/// namespace, unmounted at the end; `ok()` false (with `why()`) where it is not allowed.
class PrivateOverlay {
 public:
  PrivateOverlay(const std::string& lower, const std::string& upper, const std::string& work,
                 const std::string& merged);
  ~PrivateOverlay();
  PrivateOverlay(const PrivateOverlay&) = delete;
  PrivateOverlay& operator=(const PrivateOverlay&) = delete;
  bool ok() const { return mounted_; }
  const std::string& why() const { return why_; }

 private:
  std::string merged_;
  bool mounted_ = false;
  std::string why_;
};

/// `text` quoted for the shell.
std::string shell_quoted(const std::string& text);

/// A user whom the permission bits deny what the shell command `attempt` does, proven by
/// trying it: this user when it is an ordinary one, else (root passes every permission
/// check) nobody, 65534, through setpriv. `ok()` is false (with `why()`) when neither is
/// denied or this user cannot become nobody. The attempt must undo whatever it did when
/// it succeeds, as it is tried more than once.
class DeniedUser {
 public:
  explicit DeniedUser(const std::string& attempt);
  bool ok() const { return ok_; }
  const std::string& why() const { return why_; }
  /// Runs the program as that user: as it stands for this user, under setpriv for nobody.
  void run_as(PtyOptions& options) const;

 private:
  bool ok_ = false;
  std::string why_;
  std::vector<std::string> wrapper_;  // empty: this user
};

/// Sets or clears the immutable flag; false when the file system refuses.
bool set_immutable(const std::string& path, bool on);

}  // namespace zb::test
