#pragma once
// The edges of the process as the program finds them at its start.

#include "host/common/sys_calls.h"

namespace zb {

/// Run first, before anything is opened. Standard input, output and error are made sure
/// to be open: a closed one is opened on /dev/null (input for reading, the others for
/// writing), so that no descriptor of the program's own ever takes their numbers and
/// is mistaken for them. SIGPIPE is ignored: a closed standard output is no reason to
/// end, and what cannot be written to it is dropped where it is written; so is SIGXFSZ:
/// a write past the file size limit fails with EFBIG, told as the failure it is.
void prepare_process(SysCalls& sys = system_calls());

}  // namespace zb
