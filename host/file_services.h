// Reading the file behind a file reference: the services a module uses to
// read a named document, a term list or any file a step names by path.
//
//   svc::open_file open (&handle, reference name (8 characters), context, open record)
//         -> 0, kRcNoFile when the file does not exist or is not a regular
//         file, kRcFailure when it cannot be opened
//   svc::read_file_piece read (handle, &chunk, &length, most) -> 0 with the next piece (at
//         most `most` bytes, at most 1 MiB), kRcEndOfData at the end
//   svc::file_info information (handle, device, 16, double info[8]) -> 0; info[4] is
//         the size in bytes
//   svc::close_file close (handle) -> 0
//
// A file is read as it stood when it was opened: a reader never returns more
// than the size the file had then, and never more than kMaxFileBytes. Only
// regular files are opened (a pipe or a device could block or never end).
// The path is used as given: naming files is the feature these services
// serve.
//
// Thread-safety: not thread-safe; the services serve the current session.
#pragma once

#include <cstdint>
#include <vector>

#include "session.h"

namespace qel {

constexpr uint64_t kMaxFileBytes = uint64_t{1} << 30;

const std::vector<session::service_entry>& file_services();

// Number of files opened through svc::open_file and not yet closed (tests).
uint64_t open_file_count();

}  // namespace qel
