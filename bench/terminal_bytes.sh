#!/usr/bin/env bash
# Bytes written to an 80x25 terminal per listing entry, for listings of 100, 10,000
# and 100,000 entries. Usage: bench/terminal_bytes.sh [BUILD_DIR] [SCRATCH_DIR]
# The program runs in a pseudo-terminal that is read as fast as it writes.
set -euo pipefail
build=${1:-build}
binary=$(realpath "$build/zerobyte")
scratch=${2:-$(mktemp -d)}

for n in 100 10000 100000; do
  dir="$scratch/n$n"
  rm -rf "$dir" && mkdir -p "$dir"
  python3 - "$binary" "$dir" "$n" <<'PY'
import fcntl, os, pty, struct, sys, termios, time
binary, d, n = sys.argv[1], sys.argv[2], int(sys.argv[3])
with open(os.path.join(d, "LIST.LST"), "wb") as f:
    for i in range(n):
        f.write(b"E%07d TXT        0 01-01-90  12:00a\r\n" % i)
pid, fd = pty.fork()
if pid == 0:
    fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
    os.chdir(d)
    env = dict(os.environ, ZEROBYTE_TIME_SCALE="0", ZEROBYTE_SOUND="none", TERM="xterm-256color")
    os.execve(binary, [binary, "LIST.LST"], env)
total, start = 0, time.monotonic()
while True:
    try:
        chunk = os.read(fd, 65536)
    except OSError:
        break
    if not chunk:
        break
    total += len(chunk)
_, status = os.waitpid(pid, 0)
seconds = time.monotonic() - start
print("%7d entries: %9d bytes, %7.2f bytes per entry, %.2f s, exit %d"
      % (n, total, total / n, seconds, os.waitstatus_to_exitcode(status)))
PY
done
rm -rf "$scratch"
