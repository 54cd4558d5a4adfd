// Small shared pieces of the CJK builders and tokenizer kinds: a private
// work folder, and the read slot of the tokenizer kinds whose write slot
// repeats the kind code before the record.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "mvstd/byte_reader.h"
#include "mvstd/p_catch.h"
#include "mvtkzo/tokenizer_o.h"

struct AT_L13;
struct FSOBJECT;

// A folder made with mkdtemp inside `parent` (the temporary directory when
// it is null or empty), removed with everything in it when the object goes.
class cjk_work_dir {
 public:
  explicit cjk_work_dir(const char* parent);
  ~cjk_work_dir();
  cjk_work_dir(const cjk_work_dir&) = delete;
  cjk_work_dir& operator=(const cjk_work_dir&) = delete;
  bool ok() const { return !path_.empty(); }
  const std::string& path() const { return path_; }
  std::string file(const char* name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// The automaton wrapped as a finite-state object holding one count, or null
// (the automaton released) when no object can be made.
FSOBJECT* held_at_l13_fso(AT_L13* aut);

// Read slot: the object's kind code (the word its write slot repeats), then
// the record through read_slot_of. A stream that ends first raises code 0
// "Incorrect file type (%u)\n".
template <class K, uint32_t kind, K* (*read_kind)(FILE*), void (*free_kind)(K*, int32_t)>
int read_coded_slot(tokenizer_o* t, FILE* stream) {
  stream_reader sr = make_stream_reader(stream);
  uint32_t code = 0;
  if (!sr_read_u32(&sr, &code)) {
    P_THROWF(0, "Incorrect file type (%u)\n", code);
    return 0;
  }
  return read_slot_of<K, kind, read_kind, free_kind>(t, stream);
}
