// The morphological dictionary record: creation, release, file form.
#include "mvmrph/mdic.h"

#include <cstring>
#include <memory>
#include <set>
#include <vector>

#include "mvcl/classifier.h"
#include "mvfs/at_dir_13.h"
#include "mvfs/at_l13.h"
#include "mvfs/fso_file.h"
#include "mvfs/fso_props.h"
#include "mvfs/fso_query.h"
#include "mvfs/fso_work.h"
#include "mvfs/fsobject.h"
#include "mvmrph/mdic_o.h"
#include "mvstd/base.h"
#include "mvstd/bin_io.h"
#include "mvstd/byte_reader.h"
#include "mvstd/checked_file.h"
#include "mvstd/mem.h"
#include "mvstd/options.h"
#include "mvstd/p_catch.h"
#include "mvstd/ref_count.h"
#include "mvstd/typed_file.h"

namespace {

mdic* bad_mdic() {
  // Returns null as well as reporting, so that a reader can leave with a single return statement.
  P_THROWF(MV_ERROR, "Invalid morphological dictionary.\n");
  return nullptr;
}

// Accepts a null automaton and one whose type supplies no release function.
void release_fso(FSOBJECT* fso, int32_t owner) {
  if (fso != nullptr && fso->release != nullptr) fso->release(fso, owner);
}

// Marker slot readers: 1 member follows, 0 absent, -1 data ended.
int read_slot(FILE* f, uint32_t marker) {
  // The word is consumed whether or not it matches. Any value other than the expected marker
  // counts as absent, not just BIN_ABSENT.
  stream_reader r = make_stream_reader(f);
  uint32_t w = 0;
  if (!sr_read_u32(&r, &w)) return -1;
  return w == marker ? 1 : 0;
}

// Reads an optional classifier slot into *out. 0 on a failure.
int read_classifier_slot(FILE* f, classifier** out) {
  const int s = read_slot(f, CLASSIFIER_TYPE);
  if (s < 0) return 0;
  // An absent member is a success: *out keeps the null from the zeroed record.
  if (s == 0) return 1;
  *out = read_classifier(f);
  if (*out == nullptr) return 0;
  // This counts the record's own hold on the object just read, which free_mdic gives up later.
  ++(*out)->refcount;
  return 1;
}

int read_split_table_slot(FILE* f, AT_DIR_13** out) {
  const int s = read_slot(f, AT_DIR_13_MARKER);
  if (s < 0) return 0;
  if (s == 0) return 1;
  *out = read_at_dir_13(f);
  if (*out == nullptr) return 0;
  ++(*out)->refcount;
  return 1;
}

int read_fso_slot(FILE* f, FSOBJECT** out) {
  const int s = read_slot(f, 543);
  if (s < 0) return 0;
  if (s == 0) return 1;
  *out = read_fsobject(f);
  if (*out == nullptr) return 0;
  ++(*out)->refcount;
  return 1;
}

// Always writes a marker word, even for a missing classifier, because the reader expects one word
// per slot. A failure is folded into *ok and the remaining slots are still written.
void write_classifier_slot(FILE* f, const classifier* c, int* ok) {
  if (c == nullptr) {
    write_u32(f, BIN_ABSENT);
    return;
  }
  write_u32(f, CLASSIFIER_TYPE);
  *ok &= write_classifier(f, c);
}

// Sets has_tail and tail_state from the "!" transition of the start state.
void find_tail(mdic* d) {
  d->has_tail = 0;
  d->tail_state = 0;
  FSOBJECT* fso = d->fso;
  // An automaton without states, or whose type has no lookup by letter, simply has no tail.
  if (fso == nullptr || fso->nb_states == 0 || fso->firstTransLetX == nullptr) return;
  fso_trans_guard buf(fso);
  fso_trans_buf* t = fso->firstTransLetX(fso, buf.get(), 0, '!', 0);
  if (t == nullptr) return;
  d->has_tail = 1;
  // State 0 is also a possible target, so tail_state means something only when has_tail is 1.
  d->tail_state = fso->arrStateX(fso, t);
}

}  // namespace

mdic* new_mdic() {
  // Only char_map is filled in below; all other members depend on this block being zeroed,
  // including the count, which starts at 0.
  auto* d = static_cast<mdic*>(mem_calloc(sizeof(mdic)));
  if (d == nullptr) return nullptr;
  d->char_map = static_cast<uint8_t*>(mem_alloc(256));
  if (d->char_map == nullptr) {
    mem_free(d);
    return nullptr;
  }
  for (int i = 0; i < 256; ++i)
    d->char_map[i] = static_cast<uint8_t>(i >= 'A' && i <= 'Z' ? i + 32 : i);
  return d;
}

// A count of 0 or 1 means that no other holder remains, so a record that was never held is
// released too. The owner argument is passed on to the classifiers, the split table and the
// normaliser.
void free_mdic(mdic* d, uint32_t owner) {
  if (d == nullptr) return;
  // The count rule holds for wrapping dictionaries too: the wrapped object
  // stays while other holders of this record remain.
  if (d->refcount >= 2) {
    // A held dictionary stays for its other holders.
    if (d->owner == 0) --d->refcount;
    return;
  }
  free_mdic_o(static_cast<mdic_o*>(d->mdic_o));
  release_fso(d->fso, 0);
  free_morpho_dic(d->morpho, 0);
  mem_free(d->char_map);
  const int32_t o = static_cast<int32_t>(owner);
  free_classifier(d->split_classifier_extra, o);
  free_classifier(d->split_classifier, o);
  free_classifier(d->prefix_classifier_extra, o);
  free_classifier(d->prefix_classifier, o);
  free_classifier(d->part_classifier, o);
  free_at_dir_13(d->split_table, o);
  mem_free(d->accent_map);
  release_fso(d->normaliser, o);
  mem_free(d);
}

// A compatibility date decides alone, whatever the record contains: 20060101 gives 10 and 20040101
// gives 8. Members that the chosen layout has no slot for are then left out of the file.
uint32_t mdic_write_version(const mdic* d) {
  const uint32_t date = get_compatibility_date();
  if (date != 0) {
    if (date >= 20090514) return 11;
    if (date >= 20051012) return 10;
    if (date >= 20050126) return 9;
    if (date >= 20030313) return 8;
    return 7;
  }
  // Without a date the tests run from the newest layout down, so the first match has room for
  // everything present. A record with both an extra classifier and a normaliser gets 10, which
  // stores both.
  if (d->kind != 0) return 11;
  if (d->split_classifier_extra || d->prefix_classifier_extra) return 10;
  if (d->normaliser) return 9;
  return 8;
}

// The order of the fields and the version tests mirror read_mdic, so the two must change together.
// After a return of 0 the stream may already hold the header and part of the data, and the output
// should be discarded.
int write_mdic(FILE* f, const mdic* d) {
  const uint32_t version = mdic_write_version(d);
  write_two_u32(f, MDIC_TYPE, version);
  int ok = 1;
  if (version == 11) {
    // With kind 0 the ordinary fields follow this word, in the same layout as version 10.
    write_u32(f, d->kind);
    if (d->kind != 0)
      return write_mdic_o(static_cast<const mdic_o*>(d->mdic_o), f) && !std::ferror(f);
  } else if (d->kind != 0) {
    // The chosen version has no place for the wrapped object.
    return 0;
  }
  if (version >= 3) {
    write_u32(f, d->spare_option);
    write_u32(f, d->compounds);
  }
  if (d->fso == nullptr || d->morpho == nullptr) return 0;
  ok &= d->fso->write(d->fso, f) ? 1 : 0;
  ok &= write_morpho_dic(f, d->morpho);
  if (version >= 4) std::fwrite(d->char_map, 1, 256, f);
  auto split_table = [&] {
    if (d->split_table) {
      write_u32(f, AT_DIR_13_MARKER);
      ok &= write_at_dir_13(f, d->split_table);
    } else {
      write_u32(f, BIN_ABSENT);
    }
  };
  auto options = [&] {
    write_u32(f, d->use_prefix_codes);
    write_u32(f, d->use_accent_codes);
    // This word is both the presence flag and the size. The reader loads a map only when it finds
    // 256 here.
    write_u32(f, d->accent_map ? 256 : 0);
    if (d->accent_map) std::fwrite(d->accent_map, 1, 256, f);
    write_u32(f, d->latin1);
  };
  auto normaliser = [&] {
    if (d->normaliser) {
      // The same marker that read_fso_slot looks for.
      write_u32(f, 543);
      ok &= d->normaliser->write(d->normaliser, f) ? 1 : 0;
    } else {
      write_u32(f, BIN_ABSENT);
    }
  };
  // From version 10 on, each extra classifier stands before its ordinary counterpart. The order is
  // part of the format, since the slots carry no names and two classifiers have the same marker.
  if (version >= 10) {
    write_classifier_slot(f, d->split_classifier_extra, &ok);
    write_classifier_slot(f, d->split_classifier, &ok);
    split_table();
    write_classifier_slot(f, d->prefix_classifier_extra, &ok);
    write_classifier_slot(f, d->prefix_classifier, &ok);
    write_classifier_slot(f, d->part_classifier, &ok);
    options();
    normaliser();
  } else if (version >= 5) {
    // Each later version adds slots to this sequence. Version 8, for example, holds the split
    // classifier, split table, prefix classifier, part classifier and options, and version 9
    // appends the normaliser.
    write_classifier_slot(f, d->split_classifier, &ok);
    if (version >= 8) split_table();
    if (version >= 6) write_classifier_slot(f, d->prefix_classifier, &ok);
    if (version >= 7) write_classifier_slot(f, d->part_classifier, &ok);
    if (version >= 8) options();
    if (version >= 9) normaliser();
  }
  // The plain word and byte writes above are not checked one by one; the stream's error flag stays
  // set and is tested once here.
  return ok && !std::ferror(f);
}

mdic* read_mdic(FILE* f) {
  stream_reader r = make_stream_reader(f);
  uint32_t type = 0, version = 0;
  // The type is read to get past it and is not compared here; load_mdic names the expected type
  // when it opens the file. If this read runs out of data, the next one fails as well.
  sr_read_u32(&r, &type);
  if (!sr_read_u32(&r, &version)) return bad_mdic();
  if (!check_header_version(version, MDIC_MIN_VERSION, MDIC_MAX_VERSION)) return nullptr;
  // Version 2 starts without a character map. Version 3 keeps the A-Z to a-z map made by new_mdic,
  // and from version 4 on the file's own map replaces it. The guard owns the record until the
  // final release, so early returns need no cleanup.
  mdic_own guard(version == 2 ? static_cast<mdic*>(mem_calloc(sizeof(mdic))) : new_mdic());
  mdic* d = guard.get();
  if (!d) return nullptr;
  if (version == 11) {
    if (!sr_read_u32(&r, &d->kind)) return bad_mdic();
    if (d->kind != 0) {
      mem_free(d->char_map);
      // Needed because free_mdic also passes char_map to mem_free; a stale pointer would be freed
      // twice.
      d->char_map = nullptr;
      d->mdic_o = read_mdic_o(f);
      if (!d->mdic_o) return nullptr;
      return guard.release();
    }
  }
  if (version >= 3) {
    sr_read_u32(&r, &d->spare_option);
    sr_read_u32(&r, &d->compounds);
    if (r.failed) return bad_mdic();
  }
  d->fso = read_fsobject(f);
  if (!d->fso) return nullptr;
  ++d->fso->refcount;
  d->morpho = read_morpho_dic(f);
  if (!d->morpho) return nullptr;
  ++d->morpho->refcount;
  if (version >= 4) {
    // A new reader continues from where read_morpho_dic left the stream.
    r = make_stream_reader(f);
    if (!sr_read_bytes(&r, d->char_map, 256)) return bad_mdic();
  }
  auto options = [&]() -> bool {
    stream_reader o = make_stream_reader(f);
    uint32_t marker = 0;
    sr_read_u32(&o, &d->use_prefix_codes);
    sr_read_u32(&o, &d->use_accent_codes);
    sr_read_u32(&o, &marker);
    if (o.failed) return false;
    // For any other value no map bytes are read and accent_map stays null, which is rejected
    // further down if accent codes are in use.
    if (marker == 256) {
      d->accent_map = static_cast<uint8_t*>(mem_alloc(256));
      if (!d->accent_map || !sr_read_bytes(&o, d->accent_map, 256)) return false;
    }
    return sr_read_u32(&o, &d->latin1) != 0;
  };
  bool ok = true;
  if (version >= 10) {
    // The chain follows the file order and stops at the first failure, so no slot is read from a
    // wrong position. Members read before that are already in the record and go with the guard.
    ok = read_classifier_slot(f, &d->split_classifier_extra) &&
         read_classifier_slot(f, &d->split_classifier) &&
         read_split_table_slot(f, &d->split_table) &&
         read_classifier_slot(f, &d->prefix_classifier_extra) &&
         read_classifier_slot(f, &d->prefix_classifier) &&
         read_classifier_slot(f, &d->part_classifier) && options() &&
         read_fso_slot(f, &d->normaliser);
  } else if (version >= 5) {
    ok = read_classifier_slot(f, &d->split_classifier);
    if (ok && version >= 8) ok = read_split_table_slot(f, &d->split_table);
    if (ok && version >= 6) ok = read_classifier_slot(f, &d->prefix_classifier);
    if (ok && version >= 7) ok = read_classifier_slot(f, &d->part_classifier);
    if (ok && version >= 8) ok = options();
    if (ok && version >= 9) ok = read_fso_slot(f, &d->normaliser);
  }
  if (!ok) return bad_mdic();
  // Options the table cannot serve.
  if ((d->use_prefix_codes && !d->morpho->has_prefixes) ||
      (d->use_accent_codes && (!d->morpho->has_accents || !d->accent_map)))
    return bad_mdic();
  // Older versions skip this, so has_tail stays 0 for them even if the automaton has such a
  // transition.
  if (version >= 8) find_tail(d);
  return guard.release();
}

mdic* load_mdic(const char* path) {
  file_own f =
      open_typed_file(path, MDIC_TYPE, "%s: cannot open file\n", "%s: incorrect file type (%u)\n");
  return f ? read_mdic(f.get()) : nullptr;
}

// The word is looked up exactly as given; char_map is not applied here, so any case mapping is up
// to the caller. d must not be null.
int is_word_mdic(const char* word, const mdic* d) {
  if (d->fso == nullptr) return 0;  // wrapped dictionaries have no automaton
  return lookup_string_fso(d->fso, word) != MV_NONE;
}

// Frees the four arrays but not the table itself, and resets the pointers so that a later release
// of the table does not meet freed memory.
void free_morpho_dic_arrays(morpho_dic* t) {
  if (t == nullptr) return;
  mem_free(t->code_offsets);
  mem_free(t->removal_offsets);
  mem_free(t->codes);
  mem_free(t->removals);
  t->code_offsets = nullptr;
  t->removal_offsets = nullptr;
  t->codes = nullptr;
  t->removals = nullptr;
}

void free_mdic_block(void* block) { mem_free(block); }

// Frees just these two blocks, without looking at any count or following other pointers. Whatever
// the record or its table still refers to must be held or released elsewhere.
void release_mdic_members(mdic* d) {
  if (d == nullptr) return;
  mem_free(d->morpho);
  mem_free(d);
}

// Returns 1 when there is nothing to check: no record, a wrapped dictionary, no automaton, or one
// that does not claim determinism. Returns 0 at the first state with two transitions carrying the
// same labels.
int assert_struct_mdic(const mdic* d) {
  if (d == nullptr || d->mdic_o != nullptr || d->fso == nullptr) return 1;
  FSOBJECT* fso = d->fso;
  // Only an automaton that claims to be deterministic is checked.
  if (fso->props(fso)->deterministic != FSO_YES) return 1;
  const uint32_t dims = fso->spaceDim(fso);
  std::vector<uint32_t> labels(dims);
  fso_trans_guard buf(fso);
  for (uint32_t s = 0; s < fso->nb_states; ++s) {
    // A fresh set for each state, since equal labels are a conflict only when they leave the same
    // state.
    std::set<std::vector<uint32_t>> seen;
    for (fso_trans_buf* t = fso->firstTransX(fso, buf.get(), s); t != nullptr;
         t = fso->nextTransX(fso, t)) {
      // Fills one label per dimension, and the whole tuple is compared. Transitions (97, 3) and
      // (97, 4) may leave one state together; a second (97, 3) is reported. The insertion copies
      // the vector, so it can be reused.
      fso->labelsX(fso, labels.data(), t);
      if (!seen.insert(labels).second) {
        P_THROWF(MV_ERROR, "md->fso is not deterministic (see state %u)\n", s);
        return 0;
      }
    }
  }
  return 1;
}

mdic* new_mdic_from_mdic_o_file(const char* path) {
  mdic_o* o = load_mdic_o(path);
  if (o == nullptr) return nullptr;
  // Allocated directly and not through new_mdic, so char_map stays null, as it does for wrapped
  // dictionaries in read_mdic.
  auto* d = static_cast<mdic*>(mem_calloc(sizeof(mdic)));
  if (d == nullptr) {
    // No record owns the loaded object yet, so it has to be freed here.
    free_mdic_o(o);
    return nullptr;
  }
  // Codes 2 and 3 both become kind 2, so the exact code can be told only from the wrapped object.
  d->kind = o->code == 1 ? 1 : (o->code == 2 || o->code == 3) ? 2 : 0;
  d->mdic_o = o;
  return d;
}
