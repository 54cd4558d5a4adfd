// Semantic fact rules: building, tables, file form.
#include "mvtcat/facts/fsrules.h"

#include <cstring>
#include <memory>
#include <string>

#include "mvdt/alph_o.h"
#include "mvfs/fso_create.h"
#include "mvfs/fso_file.h"
#include "mvfs/fso_work.h"
#include "mvfs/fsobject.h"
#include "mvltk/fpat.h"
#include "mvstd/base.h"
#include "mvstd/bin_io.h"
#include "mvstd/byte_reader.h"
#include "mvstd/d_string.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"
#include "mvstd/ref_count.h"
#include "mvtcat/facts/facts_ref.h"
#include "mvtcat/facts/fsrules_compile.h"
#include "mvtcat/facts/ssem_db.h"

namespace {

// Builds, reads, writes and queries the compiled fact rules. Building copies a four-band automaton
// onto one shared label alphabet, caches its arcs by state, then fills the argument tables from
// the band-1 texts met in that cache. Reading takes the tables from the file but rebuilds the
// cache, which is not stored. Both ways pass through finish, which refuses an arc to a state that
// does not exist, and a set that fails part way is released by its owning pointer. The two tags
// mark the optional members in the file form.
constexpr uint32_t kMatcherTag = 23984738;
constexpr uint32_t kAutomatonTag = 543;
constexpr uint32_t kBands = 4;

using rules_own = std::unique_ptr<fsrules, release_fn<free_fsrules>>;
using fso_own = std::unique_ptr<FSOBJECT, free_fn<free_fso>>;
using string_own = std::unique_ptr<d_string, free_fn<free_d_string>>;

// Fills the transition cache; false when a target is not a state.
bool finish(fsrules* r) {
  // Needs r->rules in place with all its states and arcs, since the rows are sized once from
  // nb_states. A later change to the automaton would not reach this cache.
  FSOBJECT* f = r->rules;
  r->steps.assign(f->nb_states, {});
  r->final_value.assign(f->nb_states, 0);
  fso_trans_guard cur(f);
  uint32_t l[kBands];
  for (uint32_t s = 0; s < f->nb_states; ++s) {
    r->final_value[s] = f->stateType(f, s);
    for (fso_trans_buf* t = f->firstTransX(f, cur.get(), s); t != nullptr;
         t = f->nextTransX(f, cur.get())) {
      f->labelsX(f, l, t);
      const uint32_t target = f->arrStateX(f, t);
      // steps and final_value have one slot per state, so with 5 states a target of 5 would index
      // past them. On false the cache is left half filled, and both callers drop the set.
      if (target >= f->nb_states) return false;
      r->steps[s].push_back({l[0], l[1], l[2], l[3], target});
    }
  }
  return true;
}

// Splits "A|digits|B"; false for any other text.
bool split_arg_label(const std::string& text, std::string* a, uint32_t* n, std::string* b) {
  // "ORG|2|buy" gives a = "ORG", n = 2, b = "buy". "ORG||buy" is accepted too, with n = 0, and b
  // keeps any further bars.
  const size_t bar = text.find('|');
  if (bar == std::string::npos) return false;
  size_t i = bar + 1;
  uint64_t v = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    v = v * 10 + static_cast<uint64_t>(text[i] - '0');
    // Tested after each digit, so the 64-bit value cannot wrap however long the run is: 4294967295
    // passes, 4294967296 is refused.
    if (v > 0xffffffffu) return false;
    ++i;
  }
  // The digits must end at a second bar: "ORG|12" runs out of text and "ORG|x|buy" stops at x. The
  // outputs are set only after this test, so a refused text leaves them as they were.
  if (i >= text.size() || text[i] != '|') return false;
  *a = text.substr(0, bar);
  *n = static_cast<uint32_t>(v);
  *b = text.substr(i + 1);
  return true;
}

// Grows the four tables together, so the one bound nb_entries covers them all. With 3 entries, id
// 7 makes 8; ids 3 to 6 hold zeros and the predicate MV_NONE until their own label is met.
void set_entry(fsrules* r, uint32_t id, uint32_t concept_label, uint32_t position,
               uint32_t predicate_label, uint32_t predicate) {
  if (id >= r->nb_entries) {
    r->nb_entries = id + 1;
    r->arg_concept.resize(r->nb_entries, 0);
    r->arg_position.resize(r->nb_entries, 0);
    r->pred_label.resize(r->nb_entries, 0);
    r->predicate.resize(r->nb_entries, MV_NONE);
  }
  r->arg_concept[id] = concept_label;
  r->arg_position[id] = position;
  r->pred_label[id] = predicate_label;
  r->predicate[id] = predicate;
}

// The table's own size goes first, not nb_entries, because a table read from a file may be longer
// than the number of entries and is written back whole.
bool write_table(FILE* f, const std::vector<uint32_t>& t) {
  write_u32(f, static_cast<uint32_t>(t.size()));
  return write_u32_array(f, t.data(), t.size()) == t.size();
}

bool read_table(sticky_file_reader& r, std::vector<uint32_t>* t) {
  const uint32_t n = r.u32();
  // The count comes from the file, so it is tested before the resize allocates by it.
  if (!r.fits(n, 4)) return false;
  t->resize(n);
  return r.bytes(t->data(), size_t{n} * 4);
}

}  // namespace

fsrules* new_fsrules() { return new (std::nothrow) fsrules; }

void free_fsrules(fsrules* r, int32_t owner) {
  if (r == nullptr || !ref_release_owned(r->refcount, r->owner, owner)) return;
  if (r->matcher != nullptr) free_fpat(r->matcher, 0);
  if (r->rules != nullptr) free_fso(r->rules);
  delete r;
}

alph_o* get_alphabet_fsrules(const fsrules* r) {
  return r != nullptr && r->rules != nullptr ? r->rules->getAlph(r->rules, 0) : nullptr;
}

fsrules* build_fsrules(FSOBJECT* automaton, const SSEM_DB* db, alph_o* alphabet) {
  if (automaton == nullptr || automaton->spaceDim(automaton) != kBands) return nullptr;
  alph_o* src[kBands];
  for (uint32_t b = 0; b < kBands; ++b) src[b] = automaton->getAlph(automaton, b);
  // Band 0 may lack an alphabet when the caller supplies one, but band 1 needs its own: the
  // argument texts are read from it.
  alph_o* a = alphabet != nullptr ? alphabet : src[0];
  if (a == nullptr || src[1] == nullptr) return nullptr;
  // Bands 0 and 1 share one alphabet, so argument labels, concept labels and predicate labels are
  // ids in the same space as the labels read on band 0. Bands 2 and 3 keep their alphabets.
  alph_o* bands[kBands] = {a, a, src[2], src[3]};
  fso_own copy(new_fso_of_alphabets(kBands, bands, 1));
  rules_own r(new_fsrules());
  string_own text(new_d_string(32));
  if (copy == nullptr || r == nullptr || text == nullptr) return nullptr;
  FSOBJECT* o = copy.get();
  // Label of band b carried over to the shared alphabet through its text.
  auto map = [&](uint32_t b, uint32_t label) {
    // Ids already on the shared alphabet pass unchanged. A label whose text cannot be found
    // becomes MV_NONE, which the table pass below skips.
    if (src[b] == a || src[b] == nullptr) return label;
    if (string_of_id_alph_o(src[b], text.get(), label) == MV_NONE) return MV_NONE;
    return find_or_add_alph_o(a, get_d_string(text.get()));
  };
  // States are added before any arc, since an arc may lead to a higher state; the copy keeps the
  // source's state numbers, so targets need no mapping.
  for (uint32_t s = 0; s < automaton->nb_states; ++s) o->addState(o);
  {
    fso_trans_guard cur(automaton);
    uint32_t l[kBands];
    for (uint32_t s = 0; s < automaton->nb_states; ++s) {
      const uint32_t v = automaton->stateType(automaton, s);
      if (v != 0) o->setStateType(o, s, v);
      for (fso_trans_buf* t = automaton->firstTransX(automaton, cur.get(), s); t != nullptr;
           t = automaton->nextTransX(automaton, cur.get())) {
        automaton->labelsX(automaton, l, t);
        l[0] = map(0, l[0]);
        l[1] = map(1, l[1]);
        // l[2] and l[3] go in as read, because the copy uses the source's own alphabets for those
        // bands.
        o->addTrans(o, s, l, automaton->arrStateX(automaton, t));
      }
    }
  }
  // From here the set owns the automaton, and finish finds it there; an early return frees both
  // through r.
  r->rules = copy.release();
  if (!finish(r.get())) return nullptr;
  std::string na, nb;
  uint32_t n = 0;
  // Adding labels to the alphabet and entries to the tables does not touch steps, so the loop may
  // do both while it runs. An argument label carried by several arcs just rewrites the same entry.
  for (const auto& row : r->steps)
    for (const fsrules_step& st : row) {
      if (st.arg == MV_NONE || string_of_id_alph_o(a, text.get(), st.arg) == MV_NONE) continue;
      if (!split_arg_label(get_d_string(text.get()), &na, &n, &nb)) continue;
      const uint32_t concept_label = find_or_add_alph_o(a, na.c_str());
      const uint32_t predicate_label = find_or_add_alph_o(a, nb.c_str());
      const uint32_t predicate = db != nullptr ? find_relation_ssem_db(nb.c_str(), db) : MV_NONE;
      set_entry(r.get(), st.arg, concept_label, n, predicate_label, predicate);
    }
  return r.release();
}

int get_arg_label_fsrules(uint32_t* concept_label, uint32_t* position, uint32_t* predicate_label,
                          uint32_t* predicate, uint32_t label, const fsrules* r) {
  // An id below nb_entries that is no argument label still returns 1, with the filler values of
  // set_entry: zeros and the predicate MV_NONE.
  if (r == nullptr || label == MV_NONE || label >= r->nb_entries) return 0;
  *concept_label = r->arg_concept[label];
  *position = r->arg_position[label];
  *predicate_label = r->pred_label[label];
  *predicate = r->predicate[label];
  return 1;
}

int write_fsrules(FILE* f, const fsrules* r) {
  write_two_u32(f, FSRULES_TYPE, FSRULES_VERSION);
  if (r->matcher != nullptr) {
    write_u32(f, kMatcherTag);
    if (!write_fpat(f, r->matcher)) return 0;
  } else {
    write_u32(f, MV_NONE);
  }
  if (r->rules != nullptr && r->rules->write != nullptr) {
    write_u32(f, kAutomatonTag);
    if (!r->rules->write(r->rules, f)) return 0;
  } else {
    write_u32(f, MV_NONE);
  }
  write_u32(f, r->nb_entries);
  if (!write_table(f, r->arg_concept) || !write_table(f, r->arg_position) ||
      !write_table(f, r->pred_label) || !write_table(f, r->predicate))
    return 0;
  // The results of the single-word writes are not looked at one by one; the stream's error flag
  // stays set after a failure and is tested here.
  return std::ferror(f) == 0 ? 1 : 0;
}

fsrules* read_fsrules(FILE* f) {
  // This reader and the member readers take turns on the same stream, so the reads below must
  // follow the exact order of write_fsrules.
  sticky_file_reader r{f};
  if (r.u32() != FSRULES_TYPE || !r.ok) {
    P_THROWF(MV_ERROR, "Unknown file type");
    return nullptr;
  }
  if (r.u32() != FSRULES_VERSION || !r.ok) {
    P_THROWF(MV_ERROR, "Unknown version");
    return nullptr;
  }
  rules_own out(new_fsrules());
  if (out == nullptr) return nullptr;
  bool ok = true;
  uint32_t tag = r.u32();
  if (r.ok && tag == kMatcherTag) {
    out->matcher = read_fpat(f);
    if (out->matcher == nullptr) return nullptr;
    adopt_ref(out->matcher);
  }
  // A word other than the tag means the member is absent. The writer puts MV_NONE there, so one
  // word is consumed either way and the next field stays in place.
  tag = r.u32();
  if (r.ok && tag == kAutomatonTag) {
    out->rules = read_fsobject(f);
    if (out->rules == nullptr) return nullptr;
    // The band count is tested before finish runs, because finish reads the labels of an arc into
    // an array of four.
    ok = out->rules->spaceDim(out->rules) == kBands &&
         out->rules->getAlph(out->rules, 0) != nullptr && finish(out.get());
  }
  if (ok) {
    out->nb_entries = r.u32();
    ok = r.ok && read_table(r, &out->arg_concept) && read_table(r, &out->arg_position) &&
         read_table(r, &out->pred_label) && read_table(r, &out->predicate);
  }
  // Tables may be longer than nb_entries but not shorter: with 10 entries, a table of 16 passes
  // and one of 8 is refused. get_arg_label_fsrules tests only nb_entries and relies on this.
  if (ok)
    ok = out->arg_concept.size() >= out->nb_entries &&
         out->arg_position.size() >= out->nb_entries && out->pred_label.size() >= out->nb_entries &&
         out->predicate.size() >= out->nb_entries;
  if (!ok || !r.ok) {
    P_THROWF(MV_ERROR, "Bad fsrules data");
    return nullptr;
  }
  return out.release();
}

int save_compiled_rule_fso_fsrules(const char* target_path, const char* source_path,
                                   const char* predicate) {
  fso_own source(load_fsobject(source_path));
  if (source == nullptr) return 0;
  fso_own compiled(compile_rule_fso_fsrules(source.get(), predicate));
  if (compiled == nullptr) {
    P_THROWF(MV_ERROR, "%s: not a two-band automaton", source_path);
    return 0;
  }
  return save_fso(target_path, compiled.get());
}
