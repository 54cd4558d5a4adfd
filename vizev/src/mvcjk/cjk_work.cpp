// The shared work folder of the CJK builders.
#include "mvcjk/cjk_work.h"

#include <stdlib.h>

#include <filesystem>

#include "mvfs/at_l13.h"
#include "mvfs/fsobject.h"
#include "mvstd/temp_file.h"

cjk_work_dir::cjk_work_dir(const char* parent) {
  std::string tmpl = std::string(parent != nullptr && *parent != '\0' ? parent : temp_base_dir()) +
                     "/cjk_work.XXXXXX";
  // mkdtemp replaces the X letters in place, so tmpl then holds the real name. On failure path_
  // stays empty and the destructor removes nothing.
  if (mkdtemp(tmpl.data()) != nullptr) path_ = tmpl;
}

cjk_work_dir::~cjk_work_dir() {
  std::error_code ec;
  if (!path_.empty()) std::filesystem::remove_all(path_, ec);
}

FSOBJECT* held_at_l13_fso(AT_L13* aut) {
  if (aut == nullptr) return nullptr;
  FSOBJECT* f = at_l13_fso_wrap(aut);
  if (f == nullptr) {
    // A failed wrap releases aut too, so the caller gives it up either way.
    free_at_l13(aut, 0);
    return nullptr;
  }
  ++f->refcount;
  return f;
}
