// The bottom-up word grammar: record, stream form and the parse that finds
// multi-word units and inserts their templates into a network.
#include "mvtag/botup_gram_word.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "mvdt/alph_o.h"
#include "mvdt/pair_lset.h"
#include "mvfs/band_alph.h"
#include "mvfs/fso_apply.h"
#include "mvfs/fso_create.h"
#include "mvfs/fso_display.h"
#include "mvfs/fso_edit.h"
#include "mvfs/fso_erase_arcs.h"
#include "mvfs/fso_file.h"
#include "mvfs/fso_props.h"
#include "mvfs/fso_sequence_filter.h"
#include "mvfs/fso_set.h"
#include "mvfs/fso_union.h"
#include "mvfs/fsobject.h"
#include "mvfs/mul_dir_4.h"
#include "mvmrph/mdic_context.h"
#include "mvmrph/wdic.h"
#include "mvstd/base.h"
#include "mvstd/bin_io.h"
#include "mvstd/byte_reader.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvstd/line_file.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"
#include "mvstd/ref_count.h"
#include "mvstd/typed_file.h"
#include "mvtag/bup_rtn.h"
#include "mvtag/wtagger.h"
#include "mvtkzo/sentence.h"
#include "mvtkzo/tokenizer_o.h"

namespace {

// Written just before the alphabet in the stream and compared again by read_marker. Changing the
// value makes streams written earlier fail with the invalid-grammar message.
constexpr uint32_t kAlphabetMarker = 8533;
// Bounds both the kind read from a stream and the loop in set_kind_botup_gram_word. A new last
// kind therefore also needs its text in that function's names table, which is indexed up to this
// value.
constexpr uint32_t kMaxKind = BUGW_COMPLETE;

// Passes the record's own owner, so the owner test in free_botup_gram_word matches whatever the
// record holds.
void release_grammar(botup_gram_word* g) { free_botup_gram_word(g, g->owner); }
using grammar_own = std::unique_ptr<botup_gram_word, free_fn<release_grammar>>;

// Returns false so that a reader can raise the message and fail in one expression, as read_word
// does.
bool invalid() {
  P_THROWF(MV_ERROR, "Invalid word grammar.\n");
  return false;
}

bool read_word(FILE* f, uint32_t* w) {
  stream_reader r = make_stream_reader(f);
  return sr_read_u32(&r, w) || invalid();
}

// 1 present, 0 absent, -1 refused (raised).
int read_marker(FILE* f, uint32_t expected) {
  // A word that is neither the expected marker nor BIN_ABSENT means the stream is out of step with
  // the reader, so it is refused and not taken as an absent section.
  uint32_t w = 0;
  if (!read_word(f, &w)) return -1;
  if (w == expected) return 1;
  if (w == BIN_ABSENT) return 0;
  invalid();
  return -1;
}

// Null is accepted because integer templates pass an alphabet here while label templates pass
// none.
void take_alphabet(alph_o* a) {
  if (a != nullptr) ref_take_unowned(a->refcount, a->owner);
}
void take_fso(FSOBJECT* f) {
  if (f != nullptr) ref_take_unowned(f->refcount, f->owner);
}

// Band-0 labels of a template mapped into the network's alphabet by text
// when the two alphabets differ.
class template_labels {
 public:
  // Allocates the text buffer that the mapping goes through. Callers test ok() before the first
  // mapping, since the call operator uses the buffer without checking it.
  template_labels(alph_o* from, alph_o* to) : from_(from), to_(to), text_(new_d_string(32)) {}
  ~template_labels() { free_d_string(text_); }
  template_labels(const template_labels&) = delete;
  template_labels& operator=(const template_labels&) = delete;
  bool ok() const { return text_ != nullptr; }
  // An id passes through unchanged when both alphabets are the same object or one is missing.
  // Otherwise the id's text is looked up in the target alphabet, which may grow by that text.
  uint32_t operator()(uint32_t id) {
    if (from_ == to_ || from_ == nullptr || to_ == nullptr) return id;
    string_of_id_alph_o(from_, text_, id);
    return find_or_add_alph_o(to_, get_d_string(text_));
  }

 private:
  alph_o* from_;
  alph_o* to_;
  d_string* text_;
};

// Inserts template t into m between start and end: t's state 0 is start,
// its final states are end, every other state a new state of m in t's
// order; arcs leaving final states (state 0 included) are left out;
// placeholder labels become `id`.
bool insert_template(FSOBJECT* m, FSOBJECT* t, uint32_t start, uint32_t end, uint32_t placeholder,
                     uint32_t id) {
  const uint32_t n = FSO_nb_states(t);
  // Maps template states to states of m. FSO_addState gives the new state count, hence the minus
  // one. With a three-state template whose state 2 is final, start 4, end 6 and ten states in m,
  // the map is 4, 10, 6.
  std::vector<uint32_t> map(n);
  for (uint32_t k = 0; k < n; ++k)
    map[k] = k == 0 ? start : FSO_stateType(t, k) != 0 ? end : FSO_addState(m) - 1;
  template_labels relabel(FSO_getAlph(t, 0), FSO_getAlph(m, 0));
  if (!relabel.ok()) return false;
  const uint32_t tdims = FSO_spaceDim(t), mdims = FSO_spaceDim(m);
  // Sized for the wider of the two automata, because labels are read with the template's band
  // count and written with m's. Bands the template lacks stay 0 through the fill before each arc.
  std::vector<uint32_t> labels(std::max(tdims, mdims), 0);
  fso_trans_buf* buf = FSO_getTransX(t);
  if (buf == nullptr) return false;
  for (uint32_t k = 0; k < n; ++k) {
    // A final state is merged with end, and a final state 0 with start, so copying its arcs would
    // add paths that leave the template's stretch at that point.
    if (FSO_stateType(t, k) != 0) continue;
    for (fso_trans_buf* x = FSO_firstTransX(t, buf, k); x != nullptr; x = FSO_nextTransX(t, x)) {
      std::fill(labels.begin(), labels.end(), 0);
      FSO_labelsX(t, labels.data(), x);
      // The placeholder is compared before the mapping, so it must be an id of the template's own
      // alphabet. The replacement id goes in unmapped and must already belong to m's band-0
      // alphabet.
      labels[0] = labels[0] == placeholder ? id : relabel(labels[0]);
      FSO_addTrans(m, map[k], labels.data(), map[FSO_arrStateX(t, x)]);
    }
  }
  FSO_freeTransX(t, buf);
  return true;
}

}  // namespace

// The record starts zeroed, so its pointers are null and its count is 0. The label id needs its
// own value because 0 could be taken for a real label.
botup_gram_word* new_botup_gram_word() {
  auto* g = static_cast<botup_gram_word*>(mem_calloc(sizeof(botup_gram_word)));
  if (g == nullptr) return nullptr;
  g->kind = BUGW_EMPTY;
  g->id_label = MV_NONE;
  return g;
}

// Builds a grammar around an existing automaton, whose band-0 alphabet becomes the grammar's.
// Returns null, with nothing counted, when the automaton or that alphabet is missing.
botup_gram_word* new_main_botup_gram_word(FSOBJECT* main) {
  alph_o* a = main != nullptr ? FSO_getAlph(main, 0) : nullptr;
  if (a == nullptr) return nullptr;
  botup_gram_word* g = new_botup_gram_word();
  if (g == nullptr) return nullptr;
  g->kind = BUGW_WITH_MAIN_FSO;
  g->main_fso = main;
  take_fso(main);
  g->alphabet = a;
  take_alphabet(a);
  // The id of the placeholder that templates use. parse_botup_gram_word replaces it with the label
  // of the sub-automaton found, and the text is added to the alphabet if it was not there.
  g->id_label = find_or_add_alph_o(a, "ID");
  return g;
}

// The members are released only when ref_release_owned says that this call ends the record's life.
// Otherwise the call changes nothing but the count.
void free_botup_gram_word(botup_gram_word* g, int32_t owner) {
  if (g == nullptr || !ref_release_owned(g->refcount, g->owner, owner)) return;
  if (g->alphabet != nullptr) release_alph_o(g->alphabet, 0);
  free_fso(g->main_fso);
  if (g->top_fsos != nullptr) release_fso_set(g->top_fsos, 0);
  if (g->top_fsos_labels != nullptr) release_fso_set(g->top_fsos_labels, 0);
  free_wdic(g->wdic, 0);
  mem_free(g);
}

void set_kind_botup_gram_word(botup_gram_word* g, const char* name) {
  static constexpr const char* names[] = {"BUGW_EMPTY", "BUGW_WITH_MAIN_FSO", "BUGW_PARTIAL",
                                          "BUGW_COMPLETE"};
  // An unknown name leaves the grammar BUGW_EMPTY and raises no message. The name must not be
  // null, as it goes straight to strcmp.
  g->kind = BUGW_EMPTY;
  for (uint32_t k = 0; k <= kMaxKind; ++k)
    if (std::strcmp(name, names[k]) == 0) g->kind = k;
}

// Requires a main automaton when a dictionary is given, since the dictionary is moved onto that
// automaton's band-0 alphabet. A null dictionary just drops the current one.
void set_wdic_botup_gram_word(botup_gram_word* g, wdic* d) {
  if (d != nullptr) {
    change_alphabet_wdic(d, FSO_getAlph(g->main_fso, 0));
    // Counted before the old dictionary is released, so setting the dictionary already in place
    // does not free it.
    if (d->owner == 0) ++d->refcount;
  }
  free_wdic(g->wdic, 0);
  g->wdic = d;
}

// Replaces the main automaton by a packed form of fso. The steps that can fail come first, so on a
// return of 0 the grammar still has its previous main automaton and alphabet pointers.
int set_main_botup_gram_word(botup_gram_word* g, FSOBJECT* fso, alph_o* alphabet) {
  // The template sets must agree with the new alphabet as well, because their placeholder is
  // recognized by its id.
  for (fso_set* set : {g->top_fsos, g->top_fsos_labels})
    if (set != nullptr && !same_alphabet_fso(set->combined, alphabet, 0)) return 0;
  if (!same_alphabet_fso(fso, alphabet, 0)) return 0;
  MUL_DIR_4* packed = fso_to_mul_dir_4(fso, 0, nullptr);
  if (packed == nullptr) return 0;
  FSOBJECT* main = mul_dir_4_fso_wrap(packed);
  if (main == nullptr) {
    // Without a wrapper nothing else refers to the packed automaton, so it is released here.
    free_mul_dir_4(packed, 0);
    return 0;
  }
  take_fso(main);
  free_fso(g->main_fso);
  g->main_fso = main;
  // The new alphabet is counted before the old one is released. When both are the same object, the
  // count cannot drop to zero in between.
  take_alphabet(alphabet);
  if (g->alphabet != nullptr) release_alph_o(g->alphabet, 0);
  g->alphabet = alphabet;
  return 1;
}

int assert_botup_gram_word(botup_gram_word* g) {
  if (g->kind == BUGW_WITH_MAIN_FSO && g->main_fso != nullptr) assert_struct_fsobject(g->main_fso);
  return 1;
}

// Reads the sections in the order write_botup_gram_word writes them: kind, alphabet, label id,
// main automaton, two template sets, dictionary. Optional sections are preceded by a marker word
// or BIN_ABSENT.
botup_gram_word* read_botup_gram_word(FILE* f) {
  uint32_t type = 0, version = 0;
  if (!read_word(f, &type) || !read_word(f, &version)) return nullptr;
  if (version == 1) {
    P_THROWF(MV_ERROR, "Cannot load an old version 1 BOTUP_GRAM_WORD -- it is too different\n");
    return nullptr;
  }
  if (!check_header_version(version, BOTUP_GRAM_WORD_VERSION, BOTUP_GRAM_WORD_VERSION))
    return nullptr;
  // Holds the partly read grammar, so each later failure return also releases the sections loaded
  // so far. The caller receives it only at the final release.
  grammar_own own(new_botup_gram_word());
  botup_gram_word* g = own.get();
  if (g == nullptr || !read_word(f, &g->kind)) return nullptr;
  if (g->kind > kMaxKind) {
    invalid();
    return nullptr;
  }
  int present = read_marker(f, kAlphabetMarker);
  if (present < 0) return nullptr;
  if (present) {
    if (!(g->alphabet = read_alph_o_fs(f))) return nullptr;
    // The count is taken as soon as the alphabet is attached, because releasing the grammar after
    // a later failure gives one back.
    take_alphabet(g->alphabet);
  }
  if (!read_word(f, &g->id_label)) return nullptr;
  if ((present = read_marker(f, FSO_CONTAINER_TAG)) < 0) return nullptr;
  if (present) {
    if (!(g->main_fso = read_fsobject(f))) return nullptr;
    take_fso(g->main_fso);
    // Matching compares the sentence's labels, which are in the grammar's
    // alphabet, with the main automaton's.
    if (FSO_spaceDim(g->main_fso) == 0 ||
        (g->alphabet != nullptr && !same_alphabet_fso(g->main_fso, g->alphabet, 0))) {
      invalid();
      return nullptr;
    }
  }
  // The order matters: integer templates come first in the stream and label templates second, and
  // both use the same marker, so a swap would go unnoticed by read_marker.
  for (fso_set** set : {&g->top_fsos, &g->top_fsos_labels}) {
    if ((present = read_marker(f, FSO_SET_TYPE)) < 0) return nullptr;
    if (present) {
      if (!(*set = read_fso_set(f))) return nullptr;
      ++(*set)->refcount;
    }
  }
  if ((present = read_marker(f, WDIC_TYPE)) < 0) return nullptr;
  if (present) {
    if (!(g->wdic = read_wdic(f))) return nullptr;
    ++g->wdic->refcount;
    // The analyses replace the sentence's words in the main automaton's
    // alphabet, as set_wdic_botup_gram_word arranged when it was built.
    if (g->main_fso != nullptr) change_alphabet_wdic(g->wdic, FSO_getAlph(g->main_fso, 0));
  }
  return own.release();
}

// Returns 0 as soon as a section's writer fails. The plain words are not checked one by one; their
// errors show up in the ferror test at the end.
int write_botup_gram_word(FILE* f, const botup_gram_word* g) {
  write_two_u32(f, BOTUP_GRAM_WORD_TYPE, BOTUP_GRAM_WORD_VERSION);
  write_u32(f, g->kind);
  if (g->alphabet != nullptr) {
    write_u32(f, kAlphabetMarker);
    if (!write_alph_o(f, g->alphabet)) return 0;
  } else {
    write_u32(f, BIN_ABSENT);
  }
  write_u32(f, g->id_label);
  if (g->main_fso != nullptr) {
    write_u32(f, FSO_CONTAINER_TAG);
    if (!FSO_write(g->main_fso, f)) return 0;
  } else {
    write_u32(f, BIN_ABSENT);
  }
  for (const fso_set* set : {g->top_fsos, g->top_fsos_labels}) {
    if (set != nullptr) {
      write_u32(f, FSO_SET_TYPE);
      if (!write_fso_set(f, set)) return 0;
    } else {
      write_u32(f, BIN_ABSENT);
    }
  }
  if (g->wdic != nullptr) {
    write_u32(f, WDIC_TYPE);
    if (!write_wdic(f, g->wdic)) return 0;
  } else {
    write_u32(f, BIN_ABSENT);
  }
  return std::ferror(f) ? 0 : 1;
}

namespace {

// Template numbers index a vector directly, so this bound limits how far a single line can make it
// grow.
constexpr uint32_t kMaxTemplateNumber = 1000000;

// Owns the templates while a file is read and frees them when add_templates returns, on success
// and failure alike.
struct fso_list {
  std::vector<FSOBJECT*> members;
  ~fso_list() {
    for (FSOBJECT* f : members) free_fso(f);
  }
};

// One template line's items as arcs 0 -> 1 -> ... into t. Raises the syntax
// message for a faulty item, which is used as far as it was read.
void template_of_line(FSOBJECT* t, const std::string& line, size_t at, alph_o* a, bool labels) {
  // State 0 is created first, and each item then adds one state and an arc from the state before
  // it. A line without items leaves state 0 alone, which becomes final.
  FSO_clear(t);
  FSO_addState(t);
  bool faulty = false;
  while (at < line.size()) {
    while (at < line.size() && line[at] == ' ') ++at;
    if (at == line.size()) break;
    size_t end = at;
    while (end < line.size() && line[end] != ' ' && line[end] != '/') ++end;
    const std::string label = line.substr(at, end - at);
    uint32_t value = 0;
    std::string second;
    // An item without a slash still gets its arc, so the template keeps its length; the whole line
    // is reported once at the end.
    if (end == line.size() || line[end] != '/') {
      faulty = true;
      if (labels) value = find_or_add_alph_o(a, "");
      at = end;
    } else {
      size_t v = end + 1;
      if (labels) {
        while (v < line.size() && line[v] != ' ') ++v;
        value = find_or_add_alph_o(a, line.substr(end + 1, v - end - 1).c_str());
      } else {
        // The number is read by hand in 32-bit unsigned arithmetic, so a minus sign gives the
        // two's complement: "-1" is stored as 4294967295. Digits beyond the range wrap around.
        const bool negative = v < line.size() && line[v] == '-';
        if (negative) ++v;
        uint32_t n = 0;
        for (; v < line.size() && line[v] >= '0' && line[v] <= '9'; ++v)
          n = n * 10 + static_cast<uint32_t>(line[v] - '0');
        value = negative ? 0u - n : n;
        // Characters after the digits are skipped up to the next space while the digits already
        // read are kept, so "x/12a" gives the value 12 and marks the line faulty.
        if (v < line.size() && line[v] != ' ') {
          faulty = true;
          while (v < line.size() && line[v] != ' ') ++v;
        }
      }
      at = v;
    }
    const uint32_t arc[2] = {find_or_add_alph_o(a, label.c_str()), value};
    // FSO_addState returns the state count, so the first item gives a count of 2, to is 1 and the
    // arc runs from 0 to 1.
    const uint32_t to = FSO_addState(t) - 1;
    FSO_addTrans(t, to - 1, arc, to);
  }
  FSO_setStateType(t, FSO_nb_states(t) - 1, 5);
  if (faulty) P_THROWF(MV_ERROR, "Incorrect syntax:\n----\n  %s\n----\n", line.c_str());
}

// Takes over the stream and closes it on each return, including the early ones. A line is a name
// followed by items; a bad name or number skips that line, while a failed allocation abandons the
// whole load.
int add_templates(botup_gram_word* g, FSOBJECT* names, FILE* stream, bool labels) {
  std::unique_ptr<FILE, free_fn<fclose_file>> in(stream);
  if (g->alphabet == nullptr) return 0;
  alph_o* ints = labels ? nullptr : init_alph_o_from_type(ALPH_TAG_INT);
  if (!labels && ints == nullptr) return 0;
  take_alphabet(ints);
  // Label templates have the grammar's alphabet on both bands, integer templates an integer
  // alphabet on the second. Band 0 is the grammar's in both cases, so "ID" in a template has the
  // id kept in id_label.
  alph_o* bands[2] = {g->alphabet, labels ? g->alphabet : ints};
  fso_list list;
  d_string* line = new_d_string(200);
  std::unique_ptr<d_string, free_fn<free_d_string>> line_own(line);
  bool ok = line != nullptr;
  while (ok && fgets_d_string(line, stream)) {
    const std::string text = get_d_string(line);
    if (text.empty()) continue;
    const size_t space = text.find(' ');
    const std::string name = text.substr(0, space);
    // The name is run through the names automaton and the outputs along its path give the template
    // number. This must be the number the main automaton yields for the rule, as parsing looks
    // templates up by it.
    const uint32_t number = get_sum_outputs_fso(name.c_str(), ' ', names, 0, 1);
    if (number == MV_NONE) {
      P_THROWF(MV_ERROR, "No template number for %s\n", name.c_str());
      continue;
    }
    if (number > kMaxTemplateNumber) {
      P_THROWF(MV_ERROR, "Template number %u is too large\n", number);
      continue;
    }
    FSOBJECT* t = new_fso_of_alphabets(2, bands, 1);
    if (t == nullptr) {
      ok = false;
      break;
    }
    template_of_line(t, text, space == std::string::npos ? text.size() : space, g->alphabet,
                     labels);
    // Gaps are filled with null: if the first line has number 3, the list gets four entries with 0
    // to 2 empty. When a number occurs twice, the later line replaces the earlier template.
    if (list.members.size() <= number) list.members.resize(number + 1, nullptr);
    free_fso(list.members[number]);
    list.members[number] = t;
  }
  fso_set* set = nullptr;
  if (ok && !list.members.empty())
    set = new_fso_set(static_cast<uint32_t>(list.members.size()), list.members.data());
  if (ints != nullptr) release_alph_o(ints, 0);
  // Reached when memory ran out or no line gave a template. The templates already in the grammar
  // stay in place.
  if (set == nullptr) return 0;
  ++set->refcount;
  fso_set*& slot = labels ? g->top_fsos_labels : g->top_fsos;
  if (slot != nullptr) release_fso_set(slot, 0);
  slot = set;
  return 1;
}

}  // namespace

int add_top_fsos_bugw(botup_gram_word* g, FSOBJECT* names, FILE* stream) {
  return add_templates(g, names, stream, false);
}

int add_top_fsos_labels_bugw(botup_gram_word* g, FSOBJECT* names, FILE* stream) {
  return add_templates(g, names, stream, true);
}

void display_top_fsos_bugw(FILE* stream, botup_gram_word* g) {
  if (g->top_fsos != nullptr) display_fso(stream, g->top_fsos->combined, 1);
}

// Returns the number of matches, or MV_NONE when a step failed. After a failure the network may
// already hold some sub-automata and inserted templates, as nothing is undone.
uint32_t parse_botup_gram_word(bup_rtn* n, FSOBJECT* s, botup_gram_word* g, wtagger_context* c) {
  reset_bup_rtn(n);
  if (n->main_fso == nullptr) {
    if (!(n->main_fso = new_fso_like(s, 1))) return MV_NONE;
    take_fso(n->main_fso);
  }
  mdic_context* lookup = c->lookup;
  // The network's main automaton keeps S's state numbers, so every match's
  // stretch, given in S, is also a stretch of the main automaton.
  if (g->wdic != nullptr) {
    alph_o* bands[2] = {FSO_getAlph(s, 0), FSO_spaceDim(s) > 1 ? FSO_getAlph(s, 1) : nullptr};
    borrowed_fso scratch(lookup, FSO_spaceDim(s), bands);
    if (!scratch || !expand_fso_buff_wdic(n->main_fso, s, g->wdic, lookup, scratch.get()))
      return MV_NONE;
  } else {
    copy_into_fso(n->main_fso, s);
  }
  // Tested after the network has received its automaton, so a grammar without a main automaton
  // still leaves the sentence there, expanded by the dictionary if there is one, and reports 0
  // matches.
  if (g->main_fso == nullptr || g->alphabet == nullptr || FSO_nb_states(s) == 0) return 0;
  alph_o* ids = FSO_getAlph(g->main_fso, 0);
  borrowed_fso product(lookup, 1, &g->alphabet);
  borrowed_ints positions(lookup), values(lookup), ends(lookup);
  alph_o* tbands[2] = {FSO_getAlph(n->main_fso, 0), FSO_getAlph(n->main_fso, 1)};
  // Templates are fetched under their own alphabets so that their ids, the placeholder's included,
  // keep their meaning. insert_template then maps them to the network's alphabet.
  if (g->top_fsos != nullptr) {
    tbands[0] = FSO_getAlph(g->top_fsos->combined, 0);
    tbands[1] = FSO_getAlph(g->top_fsos->combined, 1);
  }
  borrowed_fso templ(lookup, 2, tbands);
  d_string* label = new_d_string(16);
  std::unique_ptr<d_string, free_fn<free_d_string>> label_own(label);
  if (!product || !positions || !values || !ends || !templ || label == nullptr) return MV_NONE;
  uint32_t total = 0;
  // The search runs over the states of S, which does not change, and not over the network's
  // automaton, which grows with each inserted template. Inserted arcs are therefore never matched
  // again in the same parse.
  for (uint32_t from = 0; from < FSO_nb_states(s);) {
    const uint32_t k = match_from_state_fso(positions.get(), values.get(), ends.get(),
                                            product.get(), s, from, g->main_fso, c->pairs);
    if (k == 0) break;
    const auto start = static_cast<uint32_t>(get_d_int(positions.get(), 0));
    for (uint32_t i = 0; i < k; ++i) {
      // Only match i's end stays final in its sub-automaton.
      for (uint32_t j = 0; j < k; ++j)
        if (j != i)
          FSO_setStateType(product.get(), static_cast<uint32_t>(get_d_int(ends.get(), j)), 0);
      const uint32_t sub = add_sub_bup_rtn(n, product.get());
      // The end states get their type back before the result is tested, so the product is whole
      // again for the next match.
      for (uint32_t j = 0; j < k; ++j)
        if (j != i)
          FSO_setStateType(product.get(), static_cast<uint32_t>(get_d_int(ends.get(), j)), 5);
      if (sub == MV_NONE) return MV_NONE;
      // The label carries the sub-automaton's number, so sub-automaton 3 appears in the network as
      // "ID3" and can be found again from the label.
      sprintf_d_string(label, "ID%u", sub);
      const uint32_t id = find_or_add_alph_o(ids, get_d_string(label));
      // The match's value is used as the template number. Without a template for it, the match
      // keeps its sub-automaton and is counted, but the main automaton gets no new path.
      const auto rule = static_cast<uint32_t>(get_d_int(values.get(), i));
      // Positions are stored as start and end pairs, so the end of match 1 is at index 3. The
      // start is read once, from index 0, and shared by all k matches.
      const auto end = static_cast<uint32_t>(get_d_int(positions.get(), 2 * i + 1));
      if (g->top_fsos != nullptr && get_fso_set(templ.get(), g->top_fsos, rule) &&
          !insert_template(n->main_fso, templ.get(), start, end, g->id_label, id))
        return MV_NONE;
      ++total;
    }
    // The search resumes one state after the start, not at the end, so overlapping matches are
    // found: after a match from 2 to 5, one that starts at 3 is still seen.
    from = start + 1;
  }
  return total;
}

namespace {

// Parses the token path (the sentence's or a text's linear automaton) with
// the grammar's default symbol standing for the words it has no arc for.
uint32_t parse_token_path(bup_rtn* n, FSOBJECT* path, botup_gram_word* g, wtagger_context* c) {
  fso_props* p = path->props(path);
  const fso_props* gp = g->main_fso != nullptr ? g->main_fso->props(g->main_fso) : nullptr;
  // The default is changed only for the duration of the parse. It has to be in place before the
  // call, because matching reads the path itself.
  const uint32_t saved = p->defaults[0];
  if (gp != nullptr && gp->nb_bands > 0) p->defaults[0] = gp->defaults[0];
  const uint32_t r = parse_botup_gram_word(n, path, g, c);
  p->defaults[0] = saved;
  // The network's automaton is filled from the path while the grammar's default is in force, so it
  // gets the saved default too. This happens after a failed parse as well.
  if (n->main_fso != nullptr) n->main_fso->props(n->main_fso)->defaults[0] = saved;
  return r;
}

}  // namespace

// Needs a network that already has a two-band main automaton, whose second alphabet is used for
// the sentence. Returns 1 even when nothing matched; 0 means a missing requirement or a failure.
int run_botup_gram_word(bup_rtn* n, const sentence* s, botup_gram_word* g, wtagger_context* c) {
  reset_bup_rtn(n);
  if (n->main_fso == nullptr || FSO_spaceDim(n->main_fso) != 2 || g->alphabet == nullptr) return 0;
  alph_o* bands[2] = {g->alphabet, FSO_getAlph(n->main_fso, 1)};
  borrowed_fso linear(c->lookup, 2, bands);
  if (!linear) return 0;
  sentence_to_fso(linear.get(), s);
  return parse_token_path(n, linear.get(), g, c) != MV_NONE ? 1 : 0;
}

uint32_t parse_text_botup_gram_word(bup_rtn* n, const char* text, tokenizer_o* tk,
                                    botup_gram_word* g, wtagger_context* c) {
  reset_bup_rtn(n);
  alph_o* a = g->main_fso != nullptr ? FSO_getAlph(g->main_fso, 0) : nullptr;
  // Without a main automaton there is nothing to match, so this is reported as 0 matches; MV_NONE
  // is kept for failures.
  if (a == nullptr) return 0;
  borrowed_fso linear(c->lookup, 1, &a);
  if (!linear) return MV_NONE;
  text_to_fso_tokenizer_o(linear.get(), text, tk);
  return parse_token_path(n, linear.get(), g, c);
}

// Makes a context for this one parse and frees it whatever the result. It does not go through
// parse_token_path, so S keeps its own default symbol.
uint32_t parse_alone_botup_gram_word(bup_rtn* n, FSOBJECT* s, botup_gram_word* g) {
  wtagger_context* c = new_wtagger_context();
  if (c == nullptr) return MV_NONE;
  const uint32_t r = parse_botup_gram_word(n, s, g, c);
  free_wtagger_context(c, 0);
  return r;
}

namespace {

// Both vectors are indexed by state: visited is set for states reached from state 0, marked for
// those the preparation selects.
struct preparation {
  std::vector<uint8_t> visited, marked;
};

// Decides by the source state alone, so all arcs of a state get the same answer. States not
// reached from state 0 are answered like marked ones.
bool of_marked_state(uint32_t from, const uint32_t*, uint32_t, void* user) {
  const auto* p = static_cast<const preparation*>(user);
  return p->visited[from] == 0 || p->marked[from] != 0;
}

}  // namespace

// Seeds are reached states that have an arc into a final state or are flagged in separated. Marks
// then spread backwards over "#c" arcs only: with 0 to 1 on "#c" and 1 to a final state on "a",
// state 1 is a seed and state 0 is marked through it; on another label, 0 would stay unmarked.
int prepare_fso_botup_gram_word(FSOBJECT* fso) {
  const uint32_t n = FSO_nb_states(fso);
  preparation p;
  std::vector<uint8_t> separated;
  if (!states_with_label_fso(fso, "##", &separated)) return 0;
  p.visited.assign(n, 0);
  p.marked.assign(n, 0);
  alph_o* a = FSO_getAlph(fso, 0);
  // Looked up without adding it, so an alphabet that lacks "#c" is not changed and no mark is
  // carried back.
  const uint32_t opener = a != nullptr ? find_alph_o(a, "#c") : MV_NONE;
  // The "#c" transitions reversed: target -> sources, to carry marks back.
  std::vector<std::vector<uint32_t>> openers_into(n);
  std::vector<uint32_t> stack, labels(FSO_spaceDim(fso), 0);
  fso_trans_buf* buf = FSO_getTransX(fso);
  if (buf == nullptr) return 0;
  if (n > 0) {
    p.visited[0] = 1;
    stack.push_back(0);
  }
  std::vector<uint32_t> seeds;
  while (!stack.empty()) {
    const uint32_t q = stack.back();
    stack.pop_back();
    bool seed = separated[q] != 0;
    for (fso_trans_buf* x = FSO_firstTransX(fso, buf, q); x != nullptr;
         x = FSO_nextTransX(fso, x)) {
      const uint32_t to = FSO_arrStateX(fso, x);
      FSO_labelsX(fso, labels.data(), x);
      if (FSO_stateType(fso, to) != 0) seed = true;
      if (labels[0] == opener && opener != MV_NONE) openers_into[to].push_back(q);
      if (!p.visited[to]) {
        p.visited[to] = 1;
        stack.push_back(to);
      }
    }
    if (seed) seeds.push_back(q);
  }
  FSO_freeTransX(fso, buf);
  // Seeds are marked before the spreading starts, and a state is pushed later only when it is
  // first marked. Each state thus enters the list once, and cycles of "#c" arcs come to an end.
  for (uint32_t q : seeds) p.marked[q] = 1;
  while (!seeds.empty()) {
    const uint32_t q = seeds.back();
    seeds.pop_back();
    for (uint32_t from : openers_into[q])
      if (!p.marked[from]) {
        p.marked[from] = 1;
        seeds.push_back(from);
      }
  }
  return erase_transitions_fso(fso, of_marked_state, &p);
}
