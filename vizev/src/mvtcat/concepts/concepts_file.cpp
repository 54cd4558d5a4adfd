// The concept set's file form: versions 1 to 7 (chosen by the compatibility
// date), file cookies from version 5, the file header, save and load.
#include <cstring>
#include <map>
#include <mutex>
#include <utility>

#include "mvdt/hash_string.h"
#include "mvdt/static_hash_string.h"
#include "mvstd/base.h"
#include "mvstd/bin_io.h"
#include "mvstd/byte_reader.h"
#include "mvstd/checked_file.h"
#include "mvstd/d_int.h"
#include "mvstd/d_int2.h"
#include "mvstd/d_string.h"
#include "mvstd/d_strings.h"
#include "mvstd/options.h"
#include "mvstd/p_catch.h"
#include "mvstd/ref_count.h"
#include "mvstd/typed_file.h"
#include "mvtag/hntagger.h"
#include "mvtcat/catrules/mcatobj.h"
#include "mvtcat/catrun/mcatobj_io.h"
#include "mvtcat/concepts/concepts.h"
#include "mvtcat/concepts/concepts_context.h"
#include "mvtcat/tx/tx_data.h"

namespace {

// Stands in the marker word that versions 2 and up write before the body. read_concepts takes this
// value as "a tagger follows" and any other value as "a pattern body follows".
constexpr uint32_t kHntagger = 98237483;
constexpr uint32_t kPresent = 1;

using set_own = owner_ptr<concepts, free_concepts>;

// The dates are tested newest first, so the first one reached decides: 20080500 fails 20090616 and
// 20080813, passes 20080129 and gives version 5. Date 0 means no limit and gives the newest form.
uint32_t version_for_date(uint32_t date) {
  if (date == 0 || date >= 20090616) return 7;
  if (date >= 20080813) return 6;
  if (date >= 20080129) return 5;
  if (date >= 20050308) return 4;
  if (date >= 20031201) return 3;
  if (date >= 20030609) return 2;
  return 1;
}

// The sets this reader recorded in streams' file cookies, by (stream,
// index): a cookie reference is taken only when it names one of them, so a
// damaged file cannot make another kind of object recorded in the same
// stream (a tagger, a tokenizer) pass for a concept set.
std::mutex recorded_lock;
// Callers hold recorded_lock for as long as they use the returned reference, since the map itself
// has no locking. Being a function static, it is built on first use.
std::map<std::pair<const FILE*, uint32_t>, const concepts*>& recorded_sets() {
  static std::map<std::pair<const FILE*, uint32_t>, const concepts*> sets;
  return sets;
}

// Assignment replaces an earlier entry under the same key, which matters because a new stream can
// get the address of a closed one and reuse the same indexes.
void record_set(const FILE* f, uint32_t index, const concepts* s) {
  std::lock_guard<std::mutex> hold(recorded_lock);
  recorded_sets()[{f, index}] = s;
}

// Only addresses are compared. The object is never read here, so the test can be made before its
// type is known.
bool is_recorded_set(const FILE* f, uint32_t index, const void* object) {
  std::lock_guard<std::mutex> hold(recorded_lock);
  const auto it = recorded_sets().find({f, index});
  return object != nullptr && it != recorded_sets().end() && it->second == object;
}

// Returns a null set so that a failing read can raise its message and leave in one statement; the
// partly built set is then freed by its set_own.
concepts* refuse(const char* what) {
  P_THROWF(MV_ERROR, "Bad concept set: %s\n", what);
  return nullptr;
}

// Writing goes on after a failure: ok remembers a failed member, while failed words show up only
// in the stream's error state, so write_concepts tests both at its end.
struct writer {
  FILE* f;
  bool ok = true;
  void word(uint32_t v) { write_u32(f, v); }
  // A flag, then the member, or 100000000.
  template <class T>
  void member(const T* x, int (*write)(FILE*, const T*)) {
    if (x == nullptr) return word(MV_NONE);
    word(kPresent);
    if (!write(f, x)) ok = false;
  }
};

// Body A: the pattern form's definitions (with the name block of version 6
// on).
void write_body(writer& w, const concepts* s, uint32_t v) {
  // The order of words and members from here on is the format itself, and read_concepts must read
  // them in the same order under the same version tests.
  w.word(s->nb_concepts);
  w.member(s->short_name_offsets, write_d_int);
  w.member(s->names, write_d_string);
  if (v >= 6) {
    // The three members share one flag, and the reader refuses a block lacking one of them. If any
    // is null, none is written.
    if (s->full_name_offsets != nullptr && s->children != nullptr && s->name_index != nullptr) {
      w.word(kPresent);
      if (!write_d_int(w.f, s->full_name_offsets) || !write_static_d_int2(w.f, s->children) ||
          !write_static_hash_string(w.f, s->name_index))
        w.ok = false;
    } else {
      w.word(MV_NONE);
    }
  }
  if (s->relation_index != nullptr && s->relation_args != nullptr) {
    w.word(kPresent);
    if (!write_hash_string(w.f, s->relation_index) || !write_d_string(w.f, s->relation_args))
      w.ok = false;
  } else {
    w.word(MV_NONE);
  }
  w.word(s->max_level);
  w.member(s->levels, write_hash_string);
  if (s->tx_data_ != nullptr) {
    w.word(kPresent);
    if (!write_tx_data(w.f, s->tx_data_)) w.ok = false;
  } else {
    w.word(MV_NONE);
  }
}

// The checks extraction and the accessors rely on: every name offset inside
// the names, which end with a zero byte; one offset per id; child ids and
// indexed ids below the concept count.
bool consistent(const concepts* s) {
  // A tagger set is read without a body, so it has no names or ids to check.
  if (s->hntagger_ != nullptr) return true;
  const uint32_t n = s->nb_concepts;
  if (n == 0) return true;
  if (s->names == nullptr || s->names->length == 0 || s->names->buf[s->names->length - 1] != 0)
    return false;
  // A null array passes because full names are optional; the short names are tested for null
  // separately. With 12 bytes of names, offset 11 passes and 12 is refused, and a stored -1
  // becomes 4294967295 and is refused too. Since the last byte is zero, a name starting at any
  // accepted offset ends inside the buffer.
  auto offsets_ok = [&](const d_int* a) {
    if (a == nullptr) return true;
    if (a->capacity < n) return false;
    for (uint32_t i = 0; i < n; ++i) {
      const auto at = static_cast<uint32_t>(a->data[i]);
      if (at != MV_NONE && at >= s->names->length) return false;
    }
    return true;
  };
  if (s->short_name_offsets == nullptr || !offsets_ok(s->short_name_offsets) ||
      !offsets_ok(s->full_name_offsets))
    return false;
  if (s->children != nullptr) {
    if (s->children->row_count > n) return false;
    for (uint32_t i = 0; i < s->children->value_count; ++i) {
      const auto c = static_cast<uint32_t>(s->children->values[i]);
      // MV_NONE and MV_END are markers among the child values, not ids, so they are exempt from
      // the range test.
      if (c >= n && c != MV_NONE && c != MV_END) return false;
    }
  }
  if (s->name_index != nullptr) {
    bool ok = true;
    // The callback is a plain function pointer and cannot capture, so the result flag and the id
    // limit travel through the user pointer.
    std::pair<bool*, uint32_t> state{&ok, n};
    foreach_static_hash_string(
        s->name_index,
        [](const char*, uint32_t, uint32_t value, void* user) {
          auto* st = static_cast<std::pair<bool*, uint32_t>*>(user);
          if (value >= st->second) *st->first = false;
          return *st->first ? 1 : 0;
        },
        &state);
    if (!ok) return false;
  }
  return true;
}

}  // namespace

int write_concepts(FILE* f, const concepts* s) {
  writer w{f};
  const uint32_t v = version_for_date(get_compatibility_date());
  w.word(CONCEPTS_TYPE);
  w.word(v);
  if (v >= 5) {
    uint32_t index = 0;
    // A set already written to this stream is written as a reference only: type, version, a first
    // word that read_concepts sees as 0, and the index. Sets shared by several owners are thus
    // stored once.
    if (find_in_file_cookies(f, s, &index)) {
      write_bool_int(f, index);
      return ferror(f) == 0 ? 1 : 0;
    }
    write_true_int(f, add_to_file_cookies(f, const_cast<concepts*>(s)));
  }
  const bool tagger = s->hntagger_ != nullptr;
  if (v >= 2) {
    if (tagger) {
      w.word(kHntagger);
      if (!write_hntagger(f, s->hntagger_)) w.ok = false;
    } else {
      w.word(MV_NONE);
    }
  }
  // Version 1 has no marker word and its reader goes straight to the body, so a body is written
  // there even for a tagger set.
  if (!tagger || v == 1) {
    write_body(w, s, v);
    if (v >= 3) {
      // The restricted concepts' object with its rule set's concept set;
      // the relation rules' without it (it is this set).
      w.member(s->restricted_rules, write_mcatobj_with_concepts);
      w.member(s->relation_rules, write_mcatobj_no_concepts);
    }
  }
  if (v >= 4) w.member(s->context, write_concepts_context);
  // The number of lists is not stored; writer and reader both rely on the length of the metadata
  // array, so changing that length changes the format.
  if (v >= 7)
    for (const static_d_strings* list : s->metadata) {
      if (list == nullptr) {
        w.word(0);
        continue;
      }
      w.word(1);
      if (!write_static_d_strings(f, list)) w.ok = false;
    }
  return w.ok && ferror(f) == 0 ? 1 : 0;
}

int write_concepts_file(FILE* f, const concepts* s) {
  write_two_u32(f, 1, CONCEPTS_TYPE);
  return write_concepts(f, s);
}

int save_concepts(const char* path, const concepts* s) {
  checked_save save(path);
  if (save.stream() == nullptr) return 0;
  // Returning here skips commit, which is reached only after a complete write.
  if (!write_concepts_file(save.stream(), s)) return 0;
  return save.commit();
}

concepts* read_concepts(FILE* f) {
  sticky_file_reader r{f};
  uint32_t v = 0;
  if (!read_typed_header(&r, CONCEPTS_TYPE, 1, 7, &v)) return nullptr;
  uint32_t cookie = 0;
  if (v >= 5) {
    const uint32_t fresh = r.u32();
    cookie = r.u32();
    if (!r.ok) return refuse("truncated");
    if (fresh == 0) {
      concepts* set = get_object_from_file_cookies<concepts>(cookie, f);
      if (set == nullptr) return nullptr;
      // The cookie lookup is told the type by its caller, so the record is consulted before
      // refcount is touched.
      if (!is_recorded_set(f, cookie, set)) return refuse("cookie of another object");
      // The caller gets the same object as the earlier read, with one more reference to give back.
      ref_take(set->refcount);
      return set;
    }
  }
  set_own s(new_concepts());
  if (!s) return nullptr;
  // A flag word: true when the member follows.
  auto present = [&]() { return r.u32() == kPresent && r.ok; };
  bool tagger = false;
  if (v >= 2) {
    const uint32_t marker = r.u32();
    if (!r.ok) return refuse("truncated");
    if (marker == kHntagger) {
      if ((s->hntagger_ = read_hntagger(f)) == nullptr) return refuse("tagger");
      ref_take(s->hntagger_->refcount);
      tagger = true;
    }
  }
  if (!tagger) {
    s->nb_concepts = r.u32();
    if (!r.ok) return refuse("truncated");
    if (present() && (s->short_name_offsets = read_d_int(f)) == nullptr)
      return refuse("name offsets");
    if (present() && (s->names = read_d_string(f)) == nullptr) return refuse("names");
    if (v >= 6 && present()) {
      if ((s->full_name_offsets = read_d_int(f)) == nullptr ||
          (s->children = read_static_d_int2(f)) == nullptr ||
          (s->name_index = read_static_hash_string(f)) == nullptr)
        return refuse("name index");
      ref_take(s->children->refcount);
      ref_take(s->name_index->refcount);
    }
    if (present()) {
      if ((s->relation_index = read_hash_string(f)) == nullptr ||
          (s->relation_args = read_d_string(f)) == nullptr)
        return refuse("relations");
    }
    s->max_level = r.u32();
    if (present() && (s->levels = read_hash_string(f)) == nullptr) return refuse("levels");
    if (present()) {
      if ((s->tx_data_ = read_tx_data(f)) == nullptr) return refuse("pattern data");
      ref_take(s->tx_data_->refcount);
    }
    // The present test also gives false on a short stream, making a cut file look like one with
    // absent members. This check turns that case into a refusal.
    if (!r.ok) return refuse("truncated");
    if (v >= 3) {
      if (present()) {
        if ((s->restricted_rules = read_mcatobj(f)) == nullptr)
          return refuse("restricted concepts");
        retain_object(s->restricted_rules);
      }
      if (present()) {
        if ((s->relation_rules = read_mcatobj(f)) == nullptr) return refuse("relation rules");
        retain_object(s->relation_rules);
        // The relation rules' concept terms run this set.
        foreach_relation_back_reference_concepts(
            s.get(), 1, [](concepts** slot, concepts* set) { *slot = set; });
      }
    }
  }
  if (v >= 4 && present()) {
    if ((s->context = read_concepts_context(f)) == nullptr) return refuse("context");
  }
  if (v >= 7) {
    for (static_d_strings*& list : s->metadata) {
      const uint32_t flag = r.u32();
      if (!r.ok) return refuse("truncated");
      // Any flag other than 1 leaves the list null.
      if (flag != 1) continue;
      if ((list = read_static_d_strings(f)) == nullptr) return refuse("metadata");
      ref_take(list->refcount);
    }
  }
  if (!r.ok) return refuse("truncated");
  // This comes before the set enters the cookies, so a refused set, freed on return, leaves no
  // pointer behind in them.
  if (!consistent(s.get())) return refuse("inconsistent names");
  // From version 3 on the set is returned with one reference, the caller's. For versions 1 and 2
  // the count stays as new_concepts left it.
  if (v >= 3) s->refcount = 1;
  if (v >= 5) {
    // Recording follows a successful registration, so the record names only sets that the stream's
    // cookies hold.
    if (!set_in_file_cookies(cookie, s.get(), f)) return nullptr;
    record_set(f, cookie, s.get());
  }
  return s.release();
}

// Drops the set's entries for all streams. An entry outliving its set would let another object
// later placed at that address pass is_recorded_set.
void forget_read_concepts(const concepts* set) {
  std::lock_guard<std::mutex> hold(recorded_lock);
  std::erase_if(recorded_sets(), [set](const auto& entry) { return entry.second == set; });
}

concepts* load_concepts(const char* path) {
  file_own f = open_typed_file(path, CONCEPTS_TYPE, "%s: cannot open file\n",
                               "%s: unknown file type (%u)\n");
  if (!f) return nullptr;
  return read_concepts(f.get());
}
