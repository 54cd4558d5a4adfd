// Key position index: numbering transducer plus position arrays.
#include "mvthsrs/index_pf/index_pf.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "mvfs/at_l13.h"
#include "mvfs/at_l13_minimize.h"
#include "mvfs/fso_apply.h"
#include "mvfs/fso_file.h"
#include "mvfs/fso_props.h"
#include "mvfs/fsobject.h"
#include "mvfs/mul_hf.h"
#include "mvfs/tr_l143.h"
#include "mvstd/base.h"
#include "mvstd/bin_io.h"
#include "mvstd/byte_reader.h"
#include "mvstd/checked_file.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvstd/line_file.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"
#include "mvstd/ref_count.h"
#include "mvstd/temp_file.h"

namespace {

using fso_own = std::unique_ptr<FSOBJECT, free_fn<free_fso>>;
using index_own = std::unique_ptr<index_pf, free_fn<free_index_pf>>;
using at_l13_own = std::unique_ptr<AT_L13, free_fn<destroy_at_l13>>;
using dstring_own = std::unique_ptr<d_string, free_fn<free_d_string>>;

// The number of a key in a numbering transducer, or MV_NONE.
uint32_t number_of(const char* key, FSOBJECT* fso) {
  // The empty key has no number: numbering_of skips it, so it is answered here before the
  // transducer is asked.
  if (fso == nullptr || key == nullptr || key[0] == '\0') return MV_NONE;
  return get_sum_outputs_fso(key, 0, fso, 0, 1);
}

// The positions (all = true) or only their number of a key.
uint32_t lookup(std::vector<int32_t>* out, const char* key, const index_pf* x) {
  if (x->type != INDEX_PF_UNIQUE && x->type != INDEX_PF_REPEATED) {
    P_THROWF(MV_ERROR, "Unmanagable state.");
    return 0;
  }
  const uint32_t n = number_of(key, x->keys);
  if (n == MV_NONE || n >= x->first.size()) return 0;
  int32_t pos = x->first[n];
  if (out != nullptr) out->push_back(pos);
  if (x->type == INDEX_PF_UNIQUE) return 1;
  uint32_t v = n;
  // With a repeat transducer, starts is indexed by that transducer's numbers, and a key it does
  // not hold has just the position in first. Without one, the key's own number serves.
  if (x->repeat != nullptr) {
    v = number_of(key, x->repeat);
    if (v == MV_NONE) return 1;
  }
  // Start 0 marks a key with a single position. A built index keeps starts only up to the largest
  // number that has a list, so a greater v also means a single position.
  if (v >= x->starts.size() || x->starts[v] == 0) return 1;
  uint32_t count = 1;
  // The list runs to its ending 0; a list cut by the end of the array ends
  // there (the reader refuses such data, a damaged build would not loop).
  for (size_t i = x->starts[v]; i < x->diffs.size() && x->diffs[i] != 0; ++i) {
    // With first position 100 and differences 20, 5, 0 the positions are 100, 120 and 125. The sum
    // is taken unsigned because signed overflow is undefined.
    pos = static_cast<int32_t>(static_cast<uint32_t>(pos) + static_cast<uint32_t>(x->diffs[i]));
    if (out != nullptr) out->push_back(pos);
    ++count;
  }
  return count;
}

// Key and position of a builder line; false for a line without separator.
bool split_line(const char* line, int sep, std::string& key, int32_t* pos) {
  const char* s = std::strchr(line, sep);
  if (s == nullptr) return false;
  key.clear();
  for (const char* p = line; p < s; ++p) {
    // The first separator ends the key, so a comma inside a key has to be escaped when the
    // separator is a comma: the line a\cb,12 gives the key a,b and position 12. A backslash before
    // a character other than c, n or r is kept as it stands.
    if (*p == '\\' && p + 1 < s && (p[1] == 'c' || p[1] == 'n' || p[1] == 'r')) {
      key += p[1] == 'c' ? ',' : (p[1] == 'n' ? '\n' : '\r');
      ++p;
    } else {
      key += *p;
    }
  }
  *pos = static_cast<int32_t>(std::strtol(s + 1, nullptr, 10));
  return true;
}

// Calls fn(key, position) for every non-empty line of the file. Returns
// false after raising when a line has no separator.
template <class F>
bool for_each_line(FILE* f, int sep, F fn) {
  dstring_own line(new_d_string(1024));
  if (line == nullptr) return false;
  std::string key;
  int32_t pos = 0;
  while (fgets_d_string(line.get(), f)) {
    const char* text = get_d_string(line.get());
    if (text[0] == '\0') continue;
    if (!split_line(text, sep, key, &pos)) {
      P_THROWF(MV_ERROR, "The line\n%s\n is incorrectly formated. One separator %c is expected.\n",
               text, sep);
      return false;
    }
    // fn can end the walk by returning false; the result is then false without a message from
    // here. key is one buffer reused for all lines, so fn must copy what it keeps.
    if (!fn(key, pos)) return false;
  }
  return true;
}

// The minimal numbering transducer of a set of keys (sorted, unique).
FSOBJECT* numbering_of(const std::vector<std::string>& keys) {
  at_l13_own a(init_at_l13(1024));
  if (a == nullptr || add_state_atl13(a.get()) != 1) return nullptr;
  for (const std::string& k : keys)
    if (!k.empty() && !add_path_tree_atl13(a.get(), 0, k.c_str(), 5)) return nullptr;
  // These properties are asserted, not computed. They hold because the keys form a tree and arrive
  // sorted and unique, so callers must sort and remove duplicates first.
  fso_props* p = a->props;
  p->deterministic = FSO_YES;
  p->subsequential[0] = FSO_YES;
  p->accessible = FSO_YES;
  p->coaccessible = FSO_YES;
  p->ordered = FSO_YES;
  p->ambiguous = FSO_NO;
  p->acyclic = FSO_YES;
  if (!minimize_at_l13(a.get(), 1, nullptr, nullptr)) return nullptr;
  a->props->acyclic = FSO_YES;
  tr_l143_own t(new_tr_l143(a->nb_states + 1));
  if (t == nullptr || !tr_l143_from_at_l13(t.get(), a.get())) return nullptr;
  FSOBJECT* f = tr_l143_fso_wrap(t.get());
  if (f == nullptr) return nullptr;
  // The wrapped object owns the memory of t from here on. Until the wrap has succeeded t keeps it,
  // so the null return above still frees it.
  t.release();
  return f;
}

// A private directory with one working file, removed with the object.
class work_dir {
 public:
  work_dir() : dir_(new_d_string(256)) {}
  ~work_dir() {
    if (!file_.empty()) unlink(file_.c_str());
    if (dir_ != nullptr && get_d_string(dir_.get())[0] != '\0') rmdir(get_d_string(dir_.get()));
  }
  work_dir(const work_dir&) = delete;
  work_dir& operator=(const work_dir&) = delete;
  // Creates the directory and the file "tmp.index_pf" in it; its stream
  // (open for writing), or null.
  FILE* create() {
    if (dir_ == nullptr || temp_dir(dir_.get()) == nullptr) return nullptr;
    file_ = std::string(get_d_string(dir_.get())) + "/tmp.index_pf";
    const int fd = open(file_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      // An empty name keeps the destructor from unlinking a file that this object did not create.
      file_.clear();
      return nullptr;
    }
    FILE* f = fdopen(fd, "wb");
    // fdopen leaves the descriptor open when it fails. file_ stays set, so the destructor still
    // removes the file.
    if (f == nullptr) close(fd);
    return f;
  }
  const char* name() const { return file_.c_str(); }

 private:
  dstring_own dir_;
  std::string file_;
};

bool write_words(FILE* f, const uint32_t* w, size_t n) {
  return write_u32_array(f, w, n) == n && std::ferror(f) == 0;
}

template <class T>
bool write_array(FILE* f, const std::vector<T>& v) {
  write_u32(f, static_cast<uint32_t>(v.size()));
  for (T x : v) write_u32(f, static_cast<uint32_t>(x));
  return std::ferror(f) == 0;
}

template <class T>
bool read_array(sticky_file_reader& r, std::vector<T>& v) {
  const uint32_t n = r.u32();
  // The count comes from the stream, so it is checked against the bytes left before memory is
  // taken for it: 1000 values need 4000 bytes.
  if (!r.fits(n, 4)) return false;
  v.assign(n, 0);
  std::vector<uint32_t> raw(n);
  if (!r.bytes(raw.data(), size_t{n} * 4)) return false;
  for (uint32_t i = 0; i < n; ++i) {
    // The word is put together byte by byte, so the host's byte order does not matter: bytes 16,
    // 39, 0, 0 give 16 + 39 * 256 = 10000.
    const uint8_t* b = reinterpret_cast<const uint8_t*>(&raw[i]);
    v[i] = static_cast<T>(uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 |
                          uint32_t{b[3]} << 24);
  }
  return true;
}

FSOBJECT* read_transducer(FILE* f) {
  FSOBJECT* t = read_fsobject(f);
  if (t == nullptr) return nullptr;
  if (t->spaceDim == nullptr || t->spaceDim(t) != 2) {
    free_fso(t);
    return nullptr;
  }
  return t;
}

}  // namespace

void free_index_pf(index_pf* x) {
  if (x == nullptr || !ref_detail::drop_or_last(x->refcount)) return;
  free_fso(x->keys);
  free_fso(x->repeat);
  delete x;
}

index_pf* read_index_pf(FILE* f) {
  sticky_file_reader r{f};
  const uint32_t version = r.u32();
  // The r.ok test sends a stream that ended early on to the "Bad index_pf data." message; a
  // version word that could not be read is not reported as unknown.
  if (r.ok && version != INDEX_PF_VERSION) {
    P_THROWF(MV_ERROR, "Unknown version.");
    return nullptr;
  }
  const uint32_t type = r.u32();
  if (r.ok && type != INDEX_PF_UNIQUE && type != INDEX_PF_REPEATED) {
    P_THROWF(MV_ERROR, "Unknown type.");
    return nullptr;
  }
  index_own x(new index_pf);
  x->type = type;
  x->kept = r.u32();
  if (r.ok) {
    x->keys = read_transducer(f);
    if (x->keys == nullptr) r.ok = false;
  }
  if (r.ok) read_array(r, x->first);
  if (r.ok && type == INDEX_PF_REPEATED) {
    // Either 543 followed by a transducer, or MV_NONE; a different word is bad data. r and
    // read_transducer take turns on the same stream, so the calls must keep the order of the
    // format.
    const uint32_t mark = r.u32();
    if (r.ok && mark == INDEX_PF_REPEAT_MARK) {
      x->repeat = read_transducer(f);
      if (x->repeat == nullptr) r.ok = false;
    } else if (mark != MV_NONE) {
      r.ok = false;
    }
    if (r.ok) read_array(r, x->starts);
    if (r.ok) read_array(r, x->diffs);
  }
  if (!r.ok || !verify_index_pf(x.get())) {
    P_THROWF(MV_ERROR, "Bad index_pf data.");
    return nullptr;
  }
  return x.release();
}

int write_index_pf(FILE* f, const index_pf* x) {
  if (x->type != INDEX_PF_UNIQUE && x->type != INDEX_PF_REPEATED) {
    P_THROWF(MV_ERROR, "Unknown type.");
    return 0;
  }
  const uint32_t head[] = {INDEX_PF_VERSION, x->type, x->kept};
  if (!write_words(f, head, 3) || x->keys == nullptr || x->keys->write == nullptr ||
      !x->keys->write(x->keys, f) || !write_array(f, x->first))
    return 0;
  if (x->type == INDEX_PF_UNIQUE) return 1;
  if (x->repeat != nullptr) {
    write_u32(f, INDEX_PF_REPEAT_MARK);
    if (x->repeat->write == nullptr || !x->repeat->write(x->repeat, f)) return 0;
  } else {
    write_u32(f, MV_NONE);
  }
  return write_array(f, x->starts) && write_array(f, x->diffs) ? 1 : 0;
}

int verify_index_pf(const index_pf* x) {
  if (x == nullptr || x->keys == nullptr) return 0;
  if (x->type == INDEX_PF_UNIQUE)
    return x->repeat == nullptr && x->starts.empty() && x->diffs.empty() ? 1 : 0;
  if (x->type != INDEX_PF_REPEATED) return 0;
  // Every list lies inside the differences and ends with 0 there.
  if (!x->diffs.empty() && x->diffs.back() != 0) return 0;
  // The final 0 checked above ends any list that begins inside diffs, so bounding the starts is
  // enough and no list has to be walked. With empty diffs, only starts of 0 pass.
  for (uint32_t s : x->starts)
    if (s != 0 && s >= x->diffs.size()) return 0;
  return 1;
}

uint32_t positions_index_pf(d_int* result, const char* key, const index_pf* x) {
  std::vector<int32_t> p;
  const uint32_t n = lookup(&p, key, x);
  for (uint32_t i = 0; i < n; ++i) set_d_int(result, i, p[i]);
  return n;
}

std::vector<int32_t> positions_of_index_pf(const char* key, const index_pf* x) {
  std::vector<int32_t> p;
  lookup(&p, key, x);
  return p;
}

uint32_t count_index_pf(const char* key, const index_pf* x, d_int*) {
  return lookup(nullptr, key, x);
}

int exists_index_pf(const char* key, const index_pf* x) {
  return lookup(nullptr, key, x) > 0 ? 1 : 0;
}

namespace {

// Reads the keys of a builder file; the number of non-empty lines goes to
// *lines. Null file after raising.
bool read_keys(const char* path, int sep, std::vector<std::string>& keys, uint32_t* lines) {
  file_own f(std::fopen(path, "rb"));
  if (f == nullptr) {
    P_THROWF(MV_ERROR, "I can't open %s.", path);
    return false;
  }
  *lines = 0;
  if (!for_each_line(f.get(), sep, [&](const std::string& k, int32_t) {
        keys.push_back(k);
        ++*lines;
        return true;
      }))
    return false;
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  return true;
}

}  // namespace

index_pf* build_unique_index_pf(const std::vector<std::pair<std::string, int32_t>>& lines) {
  std::vector<std::string> keys;
  keys.reserve(lines.size());
  for (const auto& l : lines) keys.push_back(l.first);
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  index_own x(new index_pf);
  x->type = INDEX_PF_UNIQUE;
  x->keys = numbering_of(keys);
  if (x->keys == nullptr) return nullptr;
  // One cell per line is enough, as there are no more keys than lines; cells beyond the last key
  // stay 0. A later line for the same key overwrites the earlier one: b 7, a 3, b 9 gives the
  // sorted keys a, b and first = 3, 9, 0.
  x->first.assign(lines.size(), 0);
  for (const auto& l : lines) {
    const uint32_t n = number_of(l.first.c_str(), x->keys);
    if (n < x->first.size()) x->first[n] = l.second;
  }
  return x.release();
}

index_pf* file_uniqu_to_index_pf(const char* path, int sep) {
  file_own f(std::fopen(path, "rb"));
  if (f == nullptr) {
    P_THROWF(MV_ERROR, "I can't open %s.", path);
    return nullptr;
  }
  std::vector<std::pair<std::string, int32_t>> lines;
  if (!for_each_line(f.get(), sep, [&](const std::string& k, int32_t pos) {
        lines.emplace_back(k, pos);
        return true;
      }))
    return nullptr;
  return build_unique_index_pf(lines);
}

// Reads the file three times: for the keys, for the number of lines of each key, and for the
// positions. The counts must be known before positions are stored, because a list gets its full
// room in diffs when it is opened. The file must not change in between.
index_pf* file_multiple_to_index_pf(const char* path, int sep) {
  std::vector<std::string> keys;
  uint32_t lines = 0;
  if (!read_keys(path, sep, keys, &lines)) return nullptr;
  index_own x(new index_pf);
  x->type = INDEX_PF_REPEATED;
  x->keys = numbering_of(keys);
  if (x->keys == nullptr) return nullptr;

  // First pass: occurrences per key; keys seen twice go to the working file.
  std::vector<uint32_t> total(keys.size(), 0);
  std::vector<std::string> repeated;
  {
    work_dir work;
    // out is declared after work, so on an early return the stream closes before the file and its
    // directory are removed.
    file_own out(work.create());
    if (out == nullptr) {
      P_THROWF(MV_ERROR, "I can't open the working file %s.", "tmp.index_pf");
      return nullptr;
    }
    file_own in(std::fopen(path, "rb"));
    if (in == nullptr) {
      P_THROWF(MV_ERROR, "I can't open %s.", path);
      return nullptr;
    }
    bool write_ok = true;
    if (!for_each_line(in.get(), sep, [&](const std::string& k, int32_t) {
          const uint32_t n = number_of(k.c_str(), x->keys);
          if (n >= total.size()) return true;
          // Comparing with 2 takes each repeated key once, however often it recurs, so repeated
          // holds no duplicates when it reaches numbering_of.
          if (++total[n] == 2) {
            if (std::fprintf(out.get(), "%s%c\n", k.c_str(), sep) < 0) write_ok = false;
            repeated.push_back(k);
          }
          return true;
        }))
      return nullptr;
    // Closing is part of the write test, as buffered bytes may fail only then. release hands the
    // stream over so that it is not closed twice.
    if (!write_ok || !close_checked_file(out.release())) {
      P_THROWF(MV_ERROR, "I can't open the working file %s.", work.name());
      return nullptr;
    }
    // The repeated keys are read back as written.
    std::sort(repeated.begin(), repeated.end());
    const size_t r = repeated.size();
    // The division rounds down: of 100 lines, 9 repeated keys get a transducer of their own and 10
    // do not. Without it, starts is indexed by the key's number.
    if (r > 0 && r < lines / 10) {
      x->repeat = numbering_of(repeated);
      if (x->repeat == nullptr) return nullptr;
    }
  }

  // Second pass: first positions and difference lists.
  x->first.assign(lines, 0);
  std::vector<uint32_t> seen(keys.size(), 0);
  std::vector<int32_t> previous(keys.size(), 0);
  std::vector<uint32_t> starts;
  // Lists begin at 1 because 0 in starts means a single position.
  uint32_t l = 1;
  uint32_t largest = 0;
  bool any = false;
  file_own in(std::fopen(path, "rb"));
  if (in == nullptr) {
    P_THROWF(MV_ERROR, "I can't open %s.", path);
    return nullptr;
  }
  if (!for_each_line(in.get(), sep, [&](const std::string& k, int32_t pos) {
        const uint32_t n = number_of(k.c_str(), x->keys);
        if (n >= total.size()) return true;
        if (seen[n] == 0) {
          x->first[n] = pos;
          previous[n] = pos;
          seen[n] = 1;
          return true;
        }
        // The same position again would end the list early: it adds nothing.
        if (pos == previous[n]) return true;
        const uint32_t v = x->repeat != nullptr ? number_of(k.c_str(), x->repeat) : n;
        if (v == MV_NONE) return true;
        if (v >= starts.size()) starts.resize(size_t{v} + 1, 0);
        // The second distinct position opens the list and reserves total[n] cells: at most
        // total[n] - 1 differences and the ending 0. Positions 100, 120, 125 of the first such key
        // give start 1, differences 20, 5, 0 in cells 1 to 3, and l = 4. Lines skipped above leave
        // further zeros.
        if (seen[n] == 1) {
          starts[v] = l;
          if (x->diffs.size() < size_t{l} + total[n]) x->diffs.resize(size_t{l} + total[n], 0);
          l += total[n];
        }
        ++seen[n];
        // seen[n] already counts this position, so the second one goes to offset 0 of the list and
        // the third to offset 1.
        x->diffs[starts[v] + seen[n] - 2] =
            static_cast<int32_t>(static_cast<uint32_t>(pos) - static_cast<uint32_t>(previous[n]));
        previous[n] = pos;
        largest = std::max(largest, v);
        any = true;
        return true;
      }))
    return nullptr;
  if (any) starts.resize(size_t{largest} + 1, 0);
  x->starts = std::move(starts);
  // One cell past the last list keeps the final element 0, as verify_index_pf demands. When no key
  // has a list, diffs is two zeros.
  x->diffs.resize(size_t{l} + 1, 0);
  return x.release();
}

int compress_index_pf(index_pf* x) {
  FSOBJECT* parts[2] = {x->keys, x->repeat};
  FSOBJECT* done[2] = {nullptr, nullptr};
  for (int i = 0; i < 2; ++i) {
    if (parts[i] == nullptr) continue;
    MUL_HF* m = fso_to_mul_hf_buff(parts[i]);
    done[i] = m != nullptr ? mul_hf_fso_wrap(m) : nullptr;
    if (done[i] == nullptr) {
      if (m != nullptr) release_mul_hf(m, 0);
      // The index still has its old parts here; this drops the first replacement when the second
      // one failed.
      free_fso(done[0]);
      return 0;
    }
  }
  // Both replacements are ready by now, so the old transducers can go. No lookup may run during
  // the exchange.
  free_fso(x->keys);
  free_fso(x->repeat);
  x->keys = done[0];
  x->repeat = done[1];
  return 1;
}
