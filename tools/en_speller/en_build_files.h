// Writing the English speller builders' output files.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

#include "mvstd/checked_file.h"

namespace en_speller {

// Writes path through a checked save (every write, the flush and the close
// checked; an existing file is replaced only once all was written). true
// when the file was written.
inline bool save_checked_file(const std::string& path, const std::function<int(FILE*)>& write) {
  checked_save out(path.c_str());
  return out.stream() != nullptr && write(out.stream()) != 0 && out.commit() != 0;
}

}  // namespace en_speller
