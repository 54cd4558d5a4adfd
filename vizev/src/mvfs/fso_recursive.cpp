/*
 * Builds copies of finite-state objects in which transitions whose band-0 text is a reference are
 * replaced by the object that text leads to. The routines share one scheme: the source's states
 * are created first under their own numbers, then copy_or_replace walks the source, copying plain
 * transitions and handing references to a callback that splices in another object. The
 * callback-driven and file-based expansions go through expand, which recurses into a loaded object
 * before inserting it, while the other two routines do a single level with their own splicing
 * rules. For file references, a stack of active paths passes through the user pointer and stops
 * cycles and deep nesting.
 */
#include "mvfs/fso_recursive.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "mvdt/alph_o.h"
#include "mvfs/fso_create.h"
#include "mvfs/fso_file.h"
#include "mvfs/fso_props.h"
#include "mvfs/fso_union.h"
#include "mvfs/fsobject.h"
#include "mvstd/base.h"
#include "mvstd/bin_io.h"
#include "mvstd/byte_reader.h"
#include "mvstd/d_string.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"

namespace {

using d_string_own = std::unique_ptr<d_string, free_fn<free_d_string>>;

// These are compared with an alphabet's tag to choose an epsilon in band_epsilon; insert also
// tests INT_TAG, to add labels instead of replacing them.
constexpr uint32_t CHAR_TAG = 72923;
constexpr uint32_t INT_TAG = 77927;
constexpr uint32_t FLOAT_TAG = 77940;

// The epsilon of a band: the recorded one, else 48 for a CHAR band, 0 for
// INT and FLOAT bands, else the id of "<E>".
uint32_t band_epsilon(FSOBJECT* f, uint32_t band) {
  // The recorded epsilon has priority because an object may use another symbol than its alphabet's
  // usual one. The bound check comes first since epsilon has nb_bands entries.
  const fso_props* p = f->props(f);
  if (band < p->nb_bands && p->epsilon[band] != FSO_NONE) return p->epsilon[band];
  alph_o* a = f->getAlph(f, band);
  if (a == nullptr) return FSO_NONE;
  if (a->tag == CHAR_TAG) return '0';
  if (a->tag == INT_TAG || a->tag == FLOAT_TAG) return 0;
  // Asking for "<E>" adds it to the alphabet when it is missing, so this query can change a table
  // that other objects use too.
  return a->find_or_add != nullptr ? a->find_or_add(a, "<E>") : FSO_NONE;
}

// The text of a band-0 label.
bool label_text(FSOBJECT* f, uint32_t label, d_string* out) {
  // out is cleared even on failure, so a caller never sees the text of an earlier label.
  alph_o* a = f->getAlph(f, 0);
  clear_d_string(out);
  if (a == nullptr || a->string_of_id == nullptr) return false;
  a->string_of_id(a, out, label);
  return true;
}

// The object takes over sub's default band and symbols when it has none.
void take_default_band(fso_props* into, const fso_props* from) {
  // The first object that brings a default band wins; later ones change nothing. The symbols are
  // copied only for bands both sides have.
  if (into->default_band != FSO_NONE || from->default_band == FSO_NONE) return;
  into->default_band = from->default_band;
  for (uint32_t b = 0; b < into->nb_bands && b < from->nb_bands; ++b)
    into->defaults[b] = from->defaults[b];
}

// Whether S can replace a transition: a final state, a start state that is
// neither final nor entered again.
bool insertable(FSOBJECT* s, fso_trans_buf* b) {
  // The start state is going to be merged with the referencing state. A final start would need a
  // way to skip the object, and a transition back to it would lead into the referencing state and
  // its unrelated transitions, so both are refused. b must be a buffer taken from s.
  if (s->nb_states == 0 || s->stateType(s, 0) != 0) return false;
  bool final = false;
  for (uint32_t q = 0; q < s->nb_states; ++q) {
    if (s->stateType(s, q) != 0) final = true;
    for (fso_trans_buf* t = s->firstTransX(s, b, q); t != nullptr; t = s->nextTransX(s, t))
      if (s->arrStateX(s, t) == 0) return false;
  }
  return final;
}

// Bundles the callbacks of one expansion, passed unchanged to every recursion level. user is
// handed to each callback as it is.
struct expander {
  fso_reference_test is_reference;
  fso_reference_load load;
  int one_level;
  void* user;
  // Called once the object a load gave has been expanded (may be null).
  void (*leave)(void* user);
};

// Declared ahead because the replacement callback inside expand calls it again for nested
// references.
FSOBJECT* expand(FSOBJECT* fso, const expander& e);

// Inserts S on the transition q -> t whose labels are outer.
void insert(FSOBJECT* r, uint32_t q, uint32_t t, const std::vector<uint32_t>& outer, FSOBJECT* s,
            const std::vector<uint32_t>& eps) {
  // REQUIRES: insertable(s) held and both objects have the same number of bands, since one label
  // buffer serves both. Example: q = 2, t = 5, r has 7 states, and s has states 0 to 3 where 2 is
  // a final leaf and 3 is final with transitions. The map becomes {2, 7, 5, 8}, and state 8 later
  // gets an epsilon transition to 5.
  const uint32_t dims = r->spaceDim(r);
  fso_props* pr = r->props(r);
  take_default_band(pr, s->props(s));
  fso_trans_buf* b = s->getTransX(s);
  // State map: start -> q, final leaves -> t, the others new.
  std::vector<uint32_t> map(s->nb_states, FSO_NONE);
  map[0] = q;
  for (uint32_t x = 1; x < s->nb_states; ++x) {
    // Only a final state without transitions may be merged with t. Merging one that continues
    // would let every other path arriving at t follow those continuations too.
    if (s->stateType(s, x) != 0 && s->firstTransX(s, b, x) == nullptr) {
      map[x] = t;
      continue;
    }
    // The new number is read before addState, which appends the state at the end. The map is
    // complete before any transition is added, as arrivals may have higher numbers than their
    // origins.
    map[x] = r->nb_states;
    r->addState(r);
  }
  std::vector<uint32_t> labels(dims);
  for (uint32_t x = 0; x < s->nb_states; ++x) {
    for (fso_trans_buf* tr = s->firstTransX(s, b, x); tr != nullptr; tr = s->nextTransX(s, tr)) {
      s->labelsX(s, labels.data(), tr);
      // Outer labels are applied on leaving the start only, so a path carries them once. On an INT
      // band, outer 5 and inner 3 give 8. On another band the outer label replaces the inner one,
      // and an outer epsilon leaves the inner one alone.
      if (x == 0)
        for (uint32_t band = 1; band < dims; ++band) {
          alph_o* a = r->getAlph(r, band);
          if (a != nullptr && a->tag == INT_TAG)
            labels[band] += outer[band];
          else if (outer[band] != eps[band])
            labels[band] = outer[band];
        }
      r->addTrans(r, map[x], labels.data(), map[s->arrStateX(s, tr)]);
    }
    // Final states that were not merged with t still have to reach it, here without consuming
    // anything. Comparing with t skips the merged leaves, which would otherwise get an epsilon
    // loop on t.
    if (x != 0 && s->stateType(s, x) != 0 && map[x] != t) {
      r->addTrans(r, map[x], eps.data(), t);
      pr->has_epsilon = FSO_YES;
    }
  }
  s->freeTransX(s, b);
}

// Starts an expansion result r of src: cleared, src's properties with
// deterministic and subsequential unknown, minimal unknown (or 0), the
// missing epsilons of bands 1 and up filled, and src's states with their
// types. Returns every band's epsilon.
std::vector<uint32_t> start_result(FSOBJECT* r, FSOBJECT* src) {
  // Clearing first makes state numbers in r equal those in src, which lets copy_or_replace pass
  // states through unmapped; inserted states are numbered from src->nb_states on.
  r->clear(r);
  const uint32_t dims = src->spaceDim(src);
  fso_props* pr = r->props(r);
  const fso_props* ps = src->props(src);
  copy_fso_props(pr, ps);
  // Inserted objects can add competing transitions and epsilons, so what was known about src no
  // longer holds for r.
  pr->deterministic = FSO_UNKNOWN;
  for (uint32_t b = 0; b < pr->nb_bands; ++b) pr->subsequential[b] = FSO_UNKNOWN;
  // A source known not to be minimal stays so; any other value becomes unknown.
  pr->minimal = ps->minimal != 0 ? FSO_UNKNOWN : FSO_NO;
  std::vector<uint32_t> eps(dims);
  for (uint32_t b = 0; b < dims; ++b) {
    // Computed on r after its properties were copied, so epsilons recorded in src are found. A
    // missing epsilon of band 0 is returned but not recorded.
    eps[b] = band_epsilon(r, b);
    if (b >= 1 && b < pr->nb_bands && pr->epsilon[b] == FSO_NONE) pr->epsilon[b] = eps[b];
  }
  for (uint32_t s = 0; s < src->nb_states; ++s) {
    r->addState(r);
    const uint32_t type = src->stateType(src, s);
    if (type != 0) r->setStateType(r, s, type);
  }
  return eps;
}

// Copies every transition of src into r, except those whose band-0 text
// is_ref accepts (a label equal to skip never is one): on_ref(state,
// labels, arrival, text) takes those.
template <class IsRef, class OnRef>
void copy_or_replace(FSOBJECT* src, FSOBJECT* r, uint32_t skip, IsRef is_ref, OnRef on_ref) {
  // src and r must be different objects, since r grows while src is being walked. The text and
  // labels given to on_ref are reused for the next transition, so on_ref must not keep them.
  d_string_own text(new_d_string(64));
  std::vector<uint32_t> labels(src->spaceDim(src));
  fso_trans_buf* b = src->getTransX(src);
  for (uint32_t q = 0; q < src->nb_states; ++q)
    for (fso_trans_buf* t = src->firstTransX(src, b, q); t != nullptr;
         t = src->nextTransX(src, t)) {
      src->labelsX(src, labels.data(), t);
      const uint32_t to = src->arrStateX(src, t);
      // The order matters: the skip test saves a text lookup, and label_text fills the buffer that
      // is_ref reads. A label without text is copied as an ordinary one.
      if (labels[0] == skip || !label_text(src, labels[0], text.get()) || !is_ref(text->buf))
        r->addTrans(r, q, labels.data(), to);
      else
        on_ref(q, labels, to, static_cast<const char*>(text->buf));
    }
  src->freeTransX(src, b);
}

// Recursion ends at objects without references, or when load refuses one. A dropped reference
// leaves its state in place without that transition; the rest of the object is still built. The
// caller owns the result.
FSOBJECT* expand(FSOBJECT* fso, const expander& e) {
  FSOBJECT* r = new_fso_like(fso, 1);
  if (r == nullptr) return nullptr;
  const std::vector<uint32_t> eps = start_result(r, fso);
  copy_or_replace(
      fso, r, eps[0], [&](const char* text) { return e.is_reference(text, e.user) != 0; },
      [&](uint32_t s, const std::vector<uint32_t>& labels, uint32_t to, const char* text) {
        // Ownership of sub passes to this callback, which frees it on each path. fso is given as
        // the caller so that load can match its bands and alphabets.
        FSOBJECT* sub = e.load(nullptr, text, fso, e.user);
        if (sub == nullptr) return;
        if (!e.one_level) {
          // The nested expansion reads sub, so sub is freed only once deep exists. From here on
          // sub is the expanded copy, and that copy is what insertable judges.
          FSOBJECT* deep = expand(sub, e);
          free_fso(sub);
          sub = deep;
        }
        // Runs before the null test, so each successful load is paired with one leave even when
        // the nested expansion failed. It also runs when one_level is set.
        if (e.leave != nullptr) e.leave(e.user);
        if (sub == nullptr) return;
        fso_trans_buf* sb = sub->getTransX(sub);
        const bool ok = insertable(sub, sb);
        sub->freeTransX(sub, sb);
        if (ok)
          insert(r, s, to, labels, sub, eps);
        else
          P_THROWF(MV_ERROR, "The object of %s cannot be inserted\n", text);
        free_fso(sub);
      });
  return r;
}

// ---- files inside a resource folder ----

struct file_refs {
  char open, close;
  // Joined as they are around the name, with a dot before a nonempty extension: prefix "nets/",
  // name "np" and extension "fso" give "nets/np.fso". A folder prefix therefore needs its own
  // trailing slash.
  std::string prefix, extension;
  std::vector<std::string> active;  // files being expanded, outermost first
  // The second pair of the substituting form (0 when unused).
  char open2 = 0, close2 = 0;
};

int is_delimited(const char* text, void* user) {
  const auto* f = static_cast<const file_refs*>(user);
  const size_t len = strlen(text);
  // With equal delimiters a single character would match as both ends. load_file relies on this
  // minimum when it subtracts 2 from the length.
  if (len < 2) return 0;
  if (text[0] == f->open && text[len - 1] == f->close) return 1;
  return f->open2 != 0 && text[0] == f->open2 && text[len - 1] == f->close2 ? 1 : 0;
}

// Applies the substitutions of a reference of the second pair: from each
// '(' or ':' a pair name=value; a pair followed by ')', ',' or ']' is
// applied when name is a symbol of band 0 of s.
void substitute(FSOBJECT* s, const char* subs) {
  // Symbols are looked up in the alphabet s has now, so load_file calls this after moving s onto
  // the caller's alphabets. Example: "(A=x)(B=y)]" yields two changes, A to x and B to y. In
  // "(A=x,B=y)]" only A changes, since a comma ends a pair but does not start one.
  alph_o* a = s->getAlph(s, 0);
  if (a == nullptr || a->find == nullptr || a->find_or_add == nullptr) return;
  std::vector<std::pair<uint32_t, uint32_t>> changes;
  const char* p = subs;
  while (*p != 0) {
    if (*p != '(' && *p != ':') {
      ++p;
      continue;
    }
    const char* name = ++p;
    while (*p != 0 && *p != '=' && *p != ')' && *p != ',' && *p != ']') ++p;
    const std::string key(name, static_cast<size_t>(p - name));
    std::string value;
    if (*p == '=') {
      const char* v = ++p;
      while (*p != 0 && *p != ')' && *p != ',' && *p != ']') ++p;
      value.assign(v, static_cast<size_t>(p - v));
    }
    // The text ended inside a pair, so that pair is ignored; pairs collected before it still
    // apply.
    if (*p != ')' && *p != ',' && *p != ']') break;
    // find does not add, so a name unknown to the alphabet costs nothing. The value is added only
    // when there is something to replace.
    const uint32_t from = a->find(a, key.c_str());
    if (from != FSO_NONE) changes.emplace_back(from, a->find_or_add(a, value.c_str()));
  }
  if (changes.empty()) return;
  fso_trans_buf* b = s->getTransX(s);
  for (uint32_t q = 0; q < s->nb_states; ++q)
    for (fso_trans_buf* t = s->firstTransX(s, b, q); t != nullptr; t = s->nextTransX(s, t)) {
      const uint32_t l = s->labelX(s, t, 0);
      // The label is read once and the first matching pair wins, so changes do not chain: with A
      // to B and B to C, a label A ends as B.
      for (const auto& [from, to] : changes)
        if (l == from) {
          s->chgLabelX(s, t, 0, to);
          break;
        }
    }
  s->freeTransX(s, b);
}

// A name that stays inside the folder: not empty, not absolute, no "..".
bool inside_folder(const std::string& name) {
  if (name.empty() || name[0] == '/') return false;
  size_t start = 0;
  // Checks one component per turn: "a/../b" is refused, while "a..b" passes because the whole
  // component must equal "..". The <= lets the last component, even an empty one, be examined.
  while (start <= name.size()) {
    size_t end = name.find('/', start);
    if (end == std::string::npos) end = name.size();
    if (name.compare(start, end - start, "..") == 0 && end - start == 2) return false;
    start = end + 1;
  }
  return true;
}

// Brings band `band` of s onto alphabet want: the band-alphabet
// unification first; alphabets it leaves apart (plain string tables) are
// joined through the labels' texts.
void onto_alphabet(FSOBJECT* s, alph_o* want, uint32_t band) {
  // After this, label numbers of s mean the same as in the alphabet want, so insertion can copy
  // them as plain numbers. When the band cannot be converted, s keeps its alphabet.
  if (want == nullptr || s->getAlph(s, band) == want) return;
  same_alphabet_fso(s, want, band);
  // Read again because the unification may have replaced the band's alphabet.
  alph_o* have = s->getAlph(s, band);
  if (have == want || have == nullptr || have->string_of_id == nullptr ||
      want->find_or_add == nullptr || s->chgLabelX == nullptr || s->setAlph == nullptr)
    return;
  d_string_own text(new_d_string(64));
  auto translate = [&](uint32_t id) {
    // An unset epsilon or default must stay unset; it has no text to translate.
    if (id == FSO_NONE) return id;
    clear_d_string(text.get());
    have->string_of_id(have, text.get(), id);
    return want->find_or_add(want, text->buf);
  };
  fso_trans_buf* b = s->getTransX(s);
  for (uint32_t q = 0; q < s->nb_states; ++q)
    for (fso_trans_buf* t = s->firstTransX(s, b, q); t != nullptr; t = s->nextTransX(s, t))
      s->chgLabelX(s, t, band, translate(s->labelX(s, t, band)));
  s->freeTransX(s, b);
  fso_props* p = s->props(s);
  if (band < p->nb_bands) {
    // Epsilon and default symbol are label numbers too and must move with the transitions, or they
    // would point at unrelated symbols of want. The alphabet is switched last, while have is no
    // longer needed for reading texts.
    p->epsilon[band] = translate(p->epsilon[band]);
    p->defaults[band] = translate(p->defaults[band]);
  }
  s->setAlph(s, band, want);
}

// Reads a T_FSOBJECT container from path; null after raising (the messages
// of the substituting form end with a line feed).
FSOBJECT* read_container(const std::string& path, bool sed) {
  const char* end = sed ? "\n" : "";
  FILE* fp = fopen(path.c_str(), "rb");
  if (fp == nullptr) {
    P_THROWF(MV_ERROR, "[%s,%d,%s] error 0.\nI can't open %s.%s", __FILE__, __LINE__,
             "get_fso_files", path.c_str(), end);
    return nullptr;
  }
  stream_reader r = make_stream_reader(fp);
  uint32_t head[2] = {0, 0};
  FSOBJECT* f = nullptr;
  // A file too short for the two header words takes the same error as one with wrong values. The
  // object itself is read only after both match.
  if (!sr_read_u32(&r, &head[0]) || !sr_read_u32(&r, &head[1]) || head[0] != 106 ||
      head[1] != FSO_CONTAINER_TAG)
    P_THROWF(MV_ERROR, "[%s,%d,%s] error 0.\nUnknown file type in %s.%s", __FILE__, __LINE__,
             "get_fso_files", path.c_str(), end);
  else
    f = read_fsobject(fp);
  fclose_file(fp);
  return f;
}

// A fso_reference_load for file_refs; it ignores its first argument. REQUIRES: is_delimited
// accepted the text. A path is pushed on active only when an object is returned, because expand
// calls leave_file only then; a push on a failing path would never be undone.
FSOBJECT* load_file(FSOBJECT*, const char* text, FSOBJECT* caller, void* user) {
  auto* f = static_cast<file_refs*>(user);
  const size_t len = strlen(text);
  // Text that fits both pairs counts as the first pair and carries no substitutions.
  const bool second = !(text[0] == f->open && text[len - 1] == f->close);
  std::string name(text + 1, len - 2);
  const char* subs = "";
  // Example with '[' and ']' as the second pair: "[np:A=x]" gives the name "np" and the
  // substitutions ":A=x]". The closing delimiter stays in subs, where ']' ends the last pair.
  if (second) {
    // The name ends at the closing delimiter, '(' or ':'.
    const size_t cut = name.find_first_of(std::string("(:") + f->close2);
    if (cut != std::string::npos) {
      subs = text + 1 + cut;
      name.resize(cut);
    }
  }
  if (!inside_folder(name)) {
    P_THROWF(MV_ERROR, "The reference %s names no file inside the resource folder.\n", text);
    return nullptr;
  }
  std::string path = f->prefix + name;
  if (!f->extension.empty()) path += "." + f->extension;
  // Only files being expanded right now are compared, so a file may be referenced repeatedly side
  // by side but not from within itself.
  for (const std::string& a : f->active)
    if (a == path) {
      P_THROWF(MV_ERROR, "The reference %s refers to itself.\n", text);
      return nullptr;
    }
  // With 32 files active the next one is refused, which also bounds the recursion of expand.
  if (f->active.size() >= FSO_MAX_REFERENCE_DEPTH) {
    P_THROWF(MV_ERROR, "The references nest more than %u deep at %s.\n", FSO_MAX_REFERENCE_DEPTH,
             text);
    return nullptr;
  }
  FSOBJECT* s = read_container(path, f->open2 != 0);
  if (s == nullptr) return nullptr;
  const uint32_t dims = s->spaceDim(s);
  if (dims != caller->spaceDim(caller)) {
    P_THROWF(MV_ERROR, "The object of %s cannot be inserted\n", text);
    free_fso(s);
    return nullptr;
  }
  // Done before the substitution and before nested expansion: replaced symbols land in the
  // caller's alphabet, and a substituted label may itself be a reference that the next level
  // expands.
  for (uint32_t b = 0; b < dims; ++b) onto_alphabet(s, caller->getAlph(caller, b), b);
  if (second) substitute(s, subs);
  // The loaded object is expanded next (unless one level is asked): its
  // own references see this file on the stack.
  f->active.push_back(path);
  return s;
}

// Undoes the push of the matching load_file. Nested files have been popped by then, so the last
// entry is the file just finished.
void leave_file(void* user) { static_cast<file_refs*>(user)->active.pop_back(); }

}  // namespace

FSOBJECT* expand_fso_with(FSOBJECT* fso, fso_reference_test is_reference, fso_reference_load load,
                          int one_level, void* user) {
  // With no leave callback, nothing here detects cycles; a load that keeps giving objects with
  // references must end the nesting itself, or set one_level.
  return expand(fso, expander{is_reference, load, one_level, user, nullptr});
}

FSOBJECT* get_fso_files_sed(FSOBJECT* fso, char open1, char close1, char open2, char close2,
                            const char* prefix, const char* extension) {
  // refs lives on this stack frame, which suffices because expand finishes all loading before it
  // returns.
  file_refs refs{
      open1, close1, prefix != nullptr ? prefix : "", extension != nullptr ? extension : "", {},
      open2, close2};
  return expand(fso, expander{is_delimited, load_file, 0, &refs, leave_file});
}

FSOBJECT* get_fso_files(FSOBJECT* fso, char open, char close, const char* prefix,
                        const char* extension) {
  // The second pair stays 0, which turns off its test in is_delimited and the line feeds in the
  // file messages.
  file_refs refs{
      open, close, prefix != nullptr ? prefix : "", extension != nullptr ? extension : "", {}};
  return expand(fso, expander{is_delimited, load_file, 0, &refs, leave_file});
}

namespace {

// Reads the container at path when the file opens; *opened tells whether
// it did. Null after raising for a wrong header.
FSOBJECT* read_named(const std::string& path, bool* opened) {
  FILE* fp = fopen(path.c_str(), "rb");
  *opened = fp != nullptr;
  // Nothing is raised for a missing file, so the caller can try another name. A null result with
  // *opened true means the file was there but gave no object.
  if (fp == nullptr) return nullptr;
  stream_reader r = make_stream_reader(fp);
  uint32_t head[2] = {0, 0};
  FSOBJECT* f = nullptr;
  if (!sr_read_u32(&r, &head[0]) || !sr_read_u32(&r, &head[1]) || head[0] != 106 ||
      head[1] != FSO_CONTAINER_TAG)
    P_THROWF(MV_ERROR, "[%s,%d,%s] error 0.\nobject in file %s of incorrect type.", __FILE__,
             __LINE__, "de_recursivize_fso", path.c_str());
  else
    f = read_fsobject(fp);
  fclose_file(fp);
  return f;
}

// Inserts S between q and t: start -> q, first final -> t. False when S
// has another final state or a final start.
bool insert_one(FSOBJECT* r, uint32_t q, uint32_t t, FSOBJECT* s) {
  // All refusals come before r is touched, so a false answer leaves it unchanged. Example: r has
  // 10 states, q = 1, t = 4, and s has 4 states with state 2 final; the map is {1, 10, 4, 11}.
  // Unlike insert, no outer labels are merged in.
  uint32_t f = FSO_NONE;
  for (uint32_t x = 0; x < s->nb_states; ++x)
    if (s->stateType(s, x) != 0) {
      if (f != FSO_NONE || x == 0) return false;
      f = x;
    }
  if (f == FSO_NONE) return false;
  std::vector<uint32_t> map(s->nb_states);
  for (uint32_t x = 0; x < s->nb_states; ++x) {
    if (x == 0 || x == f) continue;
    map[x] = r->nb_states;
    r->addState(r);
  }
  map[0] = q;
  map[f] = t;
  std::vector<uint32_t> labels(s->spaceDim(s));
  fso_trans_buf* b = s->getTransX(s);
  for (uint32_t x = 0; x < s->nb_states; ++x)
    for (fso_trans_buf* tr = s->firstTransX(s, b, x); tr != nullptr; tr = s->nextTransX(s, tr)) {
      s->labelsX(s, labels.data(), tr);
      r->addTrans(r, map[x], labels.data(), map[s->arrStateX(s, tr)]);
    }
  s->freeTransX(s, b);
  return true;
}

}  // namespace

FSOBJECT* de_recursivize_fso(FSOBJECT* fso, char open, char close) {
  FSOBJECT* r = new_fso_like(fso, 1);
  if (r == nullptr) return nullptr;
  r->clear(r);
  copy_fso_props(r->props(r), fso->props(fso));
  const uint32_t dims = fso->spaceDim(fso);
  const uint32_t n = fso->nb_states;
  for (uint32_t s = 0; s < n; ++s) {
    r->addState(r);
    const uint32_t type = fso->stateType(fso, s);
    if (type != 0) r->setStateType(r, s, type);
  }
  copy_or_replace(
      fso, r, FSO_NONE,
      [&](const char* text) {
        // The test against 0 keeps text + 1 inside the string when open is itself 0. A match
        // guarantees at least two characters, which the length subtraction below needs.
        return text[0] == open && text[0] != 0 && strchr(text + 1, close) != nullptr;
      },
      [&](uint32_t s, const std::vector<uint32_t>&, uint32_t to, const char* text) {
        const std::string name(text + 1, strlen(text) - 2);
        if (!inside_folder(name)) {
          P_THROWF(MV_ERROR, "The reference %s names no file inside the resource folder.\n", text);
          return;
        }
        bool opened = false;
        FSOBJECT* sub = read_named(name + ".fso", &opened);
        // The bare name is tried only when "<name>.fso" did not open; a file that opened with a
        // wrong header is not retried.
        if (!opened) sub = read_named(name, &opened);
        if (!opened) {
          P_THROWF(MV_ERROR, "[%s,%d,%s] error 0.\ncannot open the (recursive) file %s.fso and %s",
                   __FILE__, __LINE__, "de_recursivize_fso", name.c_str(), name.c_str());
          return;
        }
        if (sub == nullptr) return;
        for (uint32_t band = 0; band < dims && band < sub->spaceDim(sub); ++band)
          onto_alphabet(sub, fso->getAlph(fso, band), band);
        // Labels are copied with the object's own band count, so objects with another number of
        // bands are dropped, as are those insert_one refuses.
        if (sub->spaceDim(sub) == dims) insert_one(r, s, to, sub);
        free_fso(sub);
      });
  return r;
}

int rtn_one_level_fso_buff(FSOBJECT* dest, FSOBJECT* src, fso_reference_test is_reference,
                           fso_reference_load load, FSOBJECT* scratch, void* user) {
  const uint32_t dims = src->spaceDim(src);
  const std::vector<uint32_t> eps = start_result(dest, src);
  std::vector<uint32_t> labels(dims);
  fso_props* pd = dest->props(dest);
  copy_or_replace(
      src, dest, eps[0], [&](const char* text) { return is_reference(text, user) != 0; },
      [&](uint32_t q, const std::vector<uint32_t>& outer, uint32_t to, const char* text) {
        // The object belongs to the load callback and is not freed here. scratch may be refilled
        // for the next reference, so everything needed from it is copied into dest before this
        // callback ends.
        FSOBJECT* sub = load(scratch, text, src, user);
        if (sub == nullptr) return;
        take_default_band(pd, sub->props(sub));
        uint32_t f = FSO_NONE;
        bool two = false;
        for (uint32_t x = 0; x < sub->nb_states; ++x)
          if (sub->stateType(sub, x) != 0) {
            if (f != FSO_NONE) two = true;
            if (f == FSO_NONE) f = x;
          }
        if (two) {
          P_THROWF(MV_ERROR,
                   "[%s,%d,%s] error 0.\nTODO: insertion of an automatonwith multiple terminal "
                   "states.",
                   __FILE__, __LINE__, "rtn_one_level_fso_buff");
          return;
        }
        fso_trans_buf* sb = sub->getTransX(sub);
        // insertable is tested last because the checks before it are cheaper; once it passes, no
        // transition of sub arrives at state 0, so mapping 0 to q opens no way back into q.
        if (f == FSO_NONE || f == 0 || sub->spaceDim(sub) != dims || !insertable(sub, sb)) {
          sub->freeTransX(sub, sb);
          P_THROWF(MV_ERROR, "The object of %s cannot be inserted\n", text);
          return;
        }
        std::vector<uint32_t> map(sub->nb_states);
        // Start and final state get no new number. Example: dest has 6 states and sub has 4 with f
        // = 3, so states 1 and 2 become 6 and 7.
        for (uint32_t x = 1; x < sub->nb_states; ++x) {
          if (x == f) continue;
          map[x] = dest->nb_states;
          dest->addState(dest);
        }
        map[0] = q;
        map[f] = to;
        for (uint32_t x = 0; x < sub->nb_states; ++x)
          for (fso_trans_buf* u = sub->firstTransX(sub, sb, x); u != nullptr;
               u = sub->nextTransX(sub, u)) {
            sub->labelsX(sub, labels.data(), u);
            // The outer labels stand for the whole object, so they appear once, on the first step.
            // An outer label 7 over an inner path a:3, b:4 gives a:7, then b with the band's
            // epsilon; the inner 3 and 4 are discarded.
            for (uint32_t band = 1; band < dims; ++band)
              labels[band] = x == 0 ? outer[band] : eps[band];
            dest->addTrans(dest, map[x], labels.data(), map[sub->arrStateX(sub, u)]);
          }
        sub->freeTransX(sub, sb);
      });
  return 1;
}
