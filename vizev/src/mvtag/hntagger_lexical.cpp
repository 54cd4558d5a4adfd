// Lexical and concept rules: building, file records, release and print.
#include "mvtag/hntagger_lexical.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "mvdt/alph_o.h"
#include "mvdt/hash_string.h"
#include "mvfs/at_l13.h"
#include "mvfs/at_l44.h"
#include "mvfs/at_l44_build.h"
#include "mvfs/fso_prune.h"
#include "mvfs/fsobject.h"
#include "mvltk/fpat.h"
#include "mvstd/base.h"
#include "mvstd/bin_io.h"
#include "mvstd/byte_reader.h"
#include "mvstd/checked_file.h"
#include "mvstd/d_int2.h"
#include "mvstd/d_string.h"
#include "mvstd/line_file.h"
#include "mvstd/mem.h"
#include "mvstd/options.h"
#include "mvstd/p_catch.h"
#include "mvstd/ref_count.h"
#include "mvstd/temp_file.h"
#include "mvstd/typed_file.h"
#include "mvtag/hntagger.h"

namespace {

// Version thresholds for writing: a set compatibility date below the first one selects version 1
// of the lexical file, and below the second one version 1 of the concept file.
constexpr uint32_t kLexicalConceptDate = 20030621;
constexpr uint32_t kSecondMatcherDate = 20041203;

using lexical_own = std::unique_ptr<hntagger_lexical, release_as_owner_fn<free_hntagger_lexical>>;
using concept_own = std::unique_ptr<hntagger_concept, release_as_owner_fn<free_hntagger_concept>>;

// A compatibility date of 0 means none is set and selects the newest format. A date equal to the
// threshold is not before it, so it gets the newer version too.
bool before(uint32_t date) {
  const uint32_t d = get_compatibility_date();
  return d != 0 && d < date;
}

// Returns null itself, so a reader can raise the error and leave in one statement.
hntagger_lexical* bad_lexical() {
  P_THROWF(MV_ERROR, "Invalid lexical rules.\n");
  return nullptr;
}

// The count comes from the file, so it is checked against 4 bytes per value before the resize; a
// corrupt count then fails instead of asking for a huge vector. False means v may be only partly
// filled.
bool read_words(stream_reader* r, std::vector<uint32_t>& v, uint32_t n) {
  if (!sr_check_count(r, n, 4)) return false;
  v.resize(n);
  for (uint32_t& x : v)
    if (!sr_read_u32(r, &x)) return false;
  return true;
}

void write_words(FILE* f, const std::vector<uint32_t>& v) {
  for (uint32_t x : v) write_u32(f, x);
}

// One text line without its line end (nor a carriage return).

std::string with_colon(const std::string& name) {
  // Tags are looked up with a leading colon but rule files may leave it out: "NN" becomes ":NN",
  // and ":NN" stays as it is.
  return name.starts_with(':') ? name : ":" + name;
}

// A parsed tag part of a line.
struct spec {
  // Empty only when the part starts with ';', that is, when it names a concept and no tags.
  std::vector<uint32_t> tags;
  // Stays 0 when the line gives no weight.
  uint32_t weight = 0;
  uint32_t equivalent = MV_NONE;
  // Kept apart from the name because "NN;" does have a concept, with an empty name.
  bool has_concept = false;
  std::string concept_name;

  // Two lines with equal keys share one match type. Tags 3 and 7, weight 5, equivalent 9 and
  // concept X give "3/7/:5:9;X". Every field that affects the result must be part of the key, or
  // different rules would be merged.
  std::string key() const {
    std::string k;
    for (uint32_t t : tags) k += std::to_string(t) + "/";
    k += ":" + std::to_string(weight) + ":" + std::to_string(equivalent);
    if (has_concept) k += ";" + concept_name;
    return k;
  }
};

// Parses s into out; false after raising the message of an unknown tag.
bool parse_spec(const std::string& s, const hntagger_dic* d, spec* out) {
  // The form is tags:weight:equivalent;concept, where all but the tags may be missing, and the
  // tags too before a ';'. "NN/NNS:5:VB;X" gives the tags NN and NNS, weight 5, equivalent VB and
  // concept X.
  size_t p = 0;
  if (s.empty() || s[0] != ';') {
    const size_t end = std::min(s.find_first_of(":;"), s.size());
    // The bound is inclusive so that the last name, which ends at end and not at a slash, is
    // handled. In "NN/NNS:5", end is 6: the names are cut at 0 to 2 and 3 to 6, then at becomes 7
    // and the loop stops. An empty name, as after a trailing slash, is looked up as ":".
    for (size_t at = 0; at <= end;) {
      size_t slash = s.find('/', at);
      if (slash == std::string::npos || slash > end) slash = end;
      const std::string name = s.substr(at, slash - at);
      const uint32_t id = tag_id_hntagger_dic(d, with_colon(name));
      if (id == MV_NONE) {
        P_THROWF(MV_ERROR, "error: tag \"%s\" does not occur in tagger dictionary", name.c_str());
        return false;
      }
      out->tags.push_back(id);
      at = slash + 1;
    }
    p = end;
    if (p < s.size() && s[p] == ':') {
      const size_t from = p + 1;
      p = std::min(s.find_first_of(":;", from), s.size());
      const std::string weight = s.substr(from, p - from);
      // Whatever follows the minus sign is ignored, so "-" and "-5" both give the forcing weight.
      // Other text goes through strtoul: an empty weight, as in "NN::VB", gives 0.
      out->weight = weight.starts_with('-')
                        ? HNTAGGER_FORCE_WEIGHT
                        : static_cast<uint32_t>(std::strtoul(weight.c_str(), nullptr, 10));
      if (p < s.size() && s[p] == ':') {
        const size_t eq = p + 1;
        // The equivalent runs up to the ';' and not to the next colon, so it may be written with
        // its own colon, as in "NN:5::VB".
        p = std::min(s.find(';', eq), s.size());
        const std::string name = s.substr(eq, p - eq);
        out->equivalent = tag_id_hntagger_dic(d, with_colon(name));
        if (out->equivalent == MV_NONE) {
          P_THROWF(MV_ERROR, "Incorrect tag in lexical rules: %s.", name.c_str());
          return false;
        }
      }
    }
  }
  if (p < s.size() && s[p] == ';') {
    out->has_concept = true;
    out->concept_name = s.substr(p + 1);
  }
  return true;
}

}  // namespace

// Turns each line "pattern,spec" into a numbered match type. The patterns and type numbers go to a
// work file from which the matcher is built, while the rule and concept of each type are kept in
// tables. New concepts are added to the tagger's own tag alphabet, so this must not run while the
// dictionary is in use, and it must come before build_hntagger_concept if concept rules are to see
// those symbols under the same ids.
hntagger_lexical* build_hntagger_lexical(const char* path, hntagger* t, void*) {
  if (t == nullptr || t->dic == nullptr) {
    P_THROWF(MV_ERROR, "The dictionary needs to be built before lexical rules");
    return nullptr;
  }
  hntagger_dic* d = t->dic;
  file_own in(std::fopen(path, "r"));
  if (!in) {
    P_THROWF(MV_ERROR, "%s: cannot open file\n", path);
    return nullptr;
  }
  // The pattern list goes to a private work file for the matcher builder.
  std::unique_ptr<d_string, free_fn<free_d_string>> work_name(new_d_string(100));
  FILE* work_stream = nullptr;
  if (!work_name || make_temp_file(work_name.get(), &work_stream, nullptr) != 0) {
    P_THROWF(MV_ERROR, "%s: cannot open file for writing\n", "the lexical rule work file");
    return nullptr;
  }
  const std::string work_path = get_d_string(work_name.get());
  // Declared before work, and so destroyed after it: on every way out the stream is closed first
  // and the file removed afterwards.
  struct remover {
    std::string path;
    ~remover() { std::remove(path.c_str()); }
  } remove_work{work_path};
  file_own work(work_stream);

  lexical_own x(new (std::nothrow) hntagger_lexical());
  if (!x) return nullptr;
  // Maps the key of a spec to its match type; types are numbered from 0 in order of first
  // appearance.
  std::map<std::string, uint32_t> types;
  // Output tags of each rule, collected first because the table builder below is given the number
  // of rows at the start.
  std::vector<std::vector<int32_t>> rows;
  std::string line;
  while (read_text_line(in.get(), &line, true)) {
    // The pattern ends at the first comma, so it cannot contain one. A line with no comma is
    // skipped with a warning, whereas an unknown tag ends the whole build.
    const size_t comma = line.find(',');
    if (comma == std::string::npos) {
      P_THROWF(MV_WARNING, "Incorrect lexical line: [%s]\n", line.c_str());
      continue;
    }
    spec s;
    if (!parse_spec(line.substr(comma + 1), d, &s)) return nullptr;
    const std::string key = s.key();
    auto found = types.find(key);
    if (found == types.end()) {
      const auto type = static_cast<uint32_t>(types.size());
      found = types.emplace(key, type).first;
      // Rules and concepts have their own numbering beside the types. The specs "NN", ";X", "NN",
      // "VB" give types 0, 1, 0, 2; type_rules becomes 0, MV_NONE, 1 and type_concepts becomes
      // MV_NONE, 0, MV_NONE.
      uint32_t rule = MV_NONE, concept_number = MV_NONE;
      if (!s.tags.empty()) {
        rule = static_cast<uint32_t>(x->weights.size());
        x->lengths.push_back(static_cast<uint32_t>(s.tags.size()));
        x->weights.push_back(s.weight);
        x->equivalents.push_back(s.equivalent);
        rows.emplace_back(s.tags.begin(), s.tags.end());
      }
      if (s.has_concept) {
        concept_number = static_cast<uint32_t>(x->concepts.size());
        // The underscore marks the concept name in the alphabet it shares with the colon-prefixed
        // tags. What is stored is the alphabet id, not the name.
        x->concepts.push_back(find_or_add_alph_o(d->tags, ("_" + s.concept_name).c_str()));
      }
      // Both tables grow for every new type, even when one side is MV_NONE, so that they stay
      // parallel and can be indexed by type.
      x->type_rules.push_back(rule);
      x->type_concepts.push_back(concept_number);
    }
    // The line "foo,NN:5" with type 0 is written as "/foo/,0".
    if (std::fprintf(work.get(), "/%s/,%u\n", line.substr(0, comma).c_str(), found->second) < 0)
      return nullptr;
  }
  // The alphabet has grown, so the name caches of the dictionary must be filled again before the
  // new ids can be looked up by name.
  if (!x->concepts.empty() && !finish_hntagger_dic(d)) return nullptr;
  // Without concepts a match type is its rule number.
  if (x->concepts.empty()) {
    // A spec without a concept has at least one tag, so types and rules were numbered in step.
    // Empty tables tell rule_of_type_hntagger_lexical to use the type itself.
    x->type_rules.clear();
    x->type_concepts.clear();
  }
  x->outputs = new_static_d_int2_builder(static_cast<uint32_t>(rows.size()));
  if (x->outputs == nullptr) return nullptr;
  for (const auto& row : rows)
    if (!add_row_static_d_int2(x->outputs, row.data(), static_cast<uint32_t>(row.size())))
      return nullptr;
  if (!finish_static_d_int2(x->outputs)) return nullptr;
  // The matcher builder opens the file by name, so buffered lines must be on disk by now. Using
  // release keeps file_own from closing the stream a second time.
  if (fclose_file(work.release()) != 0) {
    P_THROWF(MV_ERROR, "%s: cannot open file for writing\n", work_path.c_str());
    return nullptr;
  }
  // With no usable line there is no pattern to build from; the matcher stays null and is written
  // as absent.
  if (!types.empty()) {
    x->matcher = build_fpat_from_file(work_path.c_str(), 0, 0, 0);
    if (x->matcher == nullptr) return nullptr;
    // The reference held by x, given back in free_hntagger_lexical.
    ++x->matcher->refcount;
  }
  return x.release();
}

hntagger_lexical* read_hntagger_lexical(FILE* f) {
  stream_reader r = make_stream_reader(f);
  uint32_t version = 0;
  if (!read_typed_header(&r, HNTAGGER_LEXICAL_FILE_TYPE, 1, 2, &version, "Incorrect file type.",
                         "Unknown version"))
    return nullptr;
  lexical_own x(new (std::nothrow) hntagger_lexical());
  if (!x) return nullptr;
  uint32_t n = 0;
  // Version 1 has no type tables; they stay empty, which makes each type its own rule number.
  if (version == 2) {
    if (!sr_read_u32(&r, &n) || !read_words(&r, x->type_rules, n) ||
        !read_words(&r, x->type_concepts, n))
      return bad_lexical();
  }
  if (!sr_read_u32(&r, &n)) return bad_lexical();
  if (n > 0) {
    if (!read_words(&r, x->lengths, n) || !read_words(&r, x->weights, n) ||
        !read_words(&r, x->equivalents, n))
      return bad_lexical();
    x->outputs = read_static_d_int2(f);
    // Row i must hold at least lengths[i] tags, since later code reads that many from it without
    // checking again.
    if (x->outputs == nullptr) return bad_lexical();
    for (uint32_t i = 0; i < n; ++i)
      if (row_length_static_d_int2(x->outputs, i) < x->lengths[i]) return bad_lexical();
    // The table was read directly from f, so the reader is made anew at the current position
    // before it goes on.
    r = make_stream_reader(f);
  }
  if (version == 2 && (!sr_read_u32(&r, &n) || !read_words(&r, x->concepts, n)))
    return bad_lexical();
  uint32_t mark = 0;
  if (!sr_read_u32(&r, &mark)) return bad_lexical();
  // Any other value means that no matcher follows.
  if (mark == HNTAGGER_MATCHER_MARK) {
    x->matcher = read_fpat(f);
    if (x->matcher == nullptr) return nullptr;
    ++x->matcher->refcount;
  }
  const auto rules = static_cast<uint32_t>(x->weights.size());
  const auto concepts = static_cast<uint32_t>(x->concepts.size());
  // These checks wait until the end because the rule and concept counts are known only then.
  // MV_NONE is a valid entry; any other value must be a usable index.
  for (uint32_t v : x->type_rules)
    if (v != MV_NONE && v >= rules) return bad_lexical();
  for (uint32_t v : x->type_concepts)
    if (v != MV_NONE && v >= concepts) return bad_lexical();
  return x.release();
}

int write_hntagger_lexical(FILE* f, const hntagger_lexical* x) {
  const uint32_t version = before(kLexicalConceptDate) ? 1 : 2;
  // Version 1 stores neither type tables nor concepts, so it can hold only rules whose type equals
  // their number. The check comes before the first write, leaving the stream untouched on refusal.
  if (version == 1 && !x->concepts.empty()) {
    P_THROWF(MV_ERROR, "Cannot write old version if any lexical concept is defined");
    return 0;
  }
  write_u32(f, HNTAGGER_LEXICAL_FILE_TYPE);
  write_u32(f, version);
  if (version == 2) {
    // One count serves both tables, which have equal length.
    write_u32(f, static_cast<uint32_t>(x->type_rules.size()));
    write_words(f, x->type_rules);
    write_words(f, x->type_concepts);
  }
  const auto rules = static_cast<uint32_t>(x->weights.size());
  write_u32(f, rules);
  if (rules > 0) {
    write_words(f, x->lengths);
    write_words(f, x->weights);
    write_words(f, x->equivalents);
    if (x->outputs == nullptr || !write_static_d_int2(f, x->outputs)) return 0;
  }
  if (version == 2) {
    write_u32(f, static_cast<uint32_t>(x->concepts.size()));
    write_words(f, x->concepts);
  }
  if (x->matcher != nullptr) {
    write_u32(f, HNTAGGER_MATCHER_MARK);
    if (!write_fpat(f, x->matcher)) return 0;
  } else {
    write_u32(f, MV_NONE);
  }
  // The results of the single writes are not looked at; the stream's error flag reports a failure
  // of any of them here.
  return std::ferror(f) ? 0 : 1;
}

void free_hntagger_lexical(hntagger_lexical* x, int32_t owner) {
  // Goes on only when the release ends the last reference; the parts are then released with owner
  // 0.
  if (x == nullptr || !ref_release_owned(x->refcount, x->owner, owner)) return;
  if (x->outputs != nullptr) release_static_d_int2(x->outputs, 0);
  if (x->matcher != nullptr) free_fpat(x->matcher, 0);
  delete x;
}

// Gives MV_NONE both for a type out of range and for one that carries only a concept.
uint32_t rule_of_type_hntagger_lexical(const hntagger_lexical* x, uint32_t type) {
  if (x->type_rules.empty()) return type < x->weights.size() ? type : MV_NONE;
  return type < x->type_rules.size() ? x->type_rules[type] : MV_NONE;
}

uint32_t concept_of_type_hntagger_lexical(const hntagger_lexical* x, uint32_t type) {
  return type < x->type_concepts.size() ? x->type_concepts[type] : MV_NONE;
}

// Rule 0 with weight 5 and the tags NN and NNS gives "LEXICAL RULE 0. WEIGHT=5. LEN=2", then the
// equivalent line, then "OUTPUTS: /:NN/:NNS". A rule out of range gives an empty text.
std::string format_lexical_rule_hntagger(uint32_t rule, const hntagger_lexical* x,
                                         const hntagger* t) {
  if (rule >= x->weights.size()) return "";
  std::string out = "LEXICAL RULE " + std::to_string(static_cast<int>(rule)) +
                    ". WEIGHT=" + std::to_string(static_cast<int>(x->weights[rule])) +
                    ". LEN=" + std::to_string(static_cast<int>(x->lengths[rule])) + "\n";
  if (x->equivalents[rule] == MV_NONE)
    out += "-- NO EQUIVALENT TAG --\n";
  else
    out +=
        "-- EQUIVALENT TAG: << " + tag_name_hntagger_dic(t->dic, x->equivalents[rule]) + " >> --\n";
  out += "OUTPUTS: ";
  for (uint32_t k = 0; k < x->lengths[rule]; ++k) {
    const auto tag = static_cast<uint32_t>(get_static_d_int2(x->outputs, rule, k));
    out += "/" + tag_name_hntagger_dic(t->dic, tag);
  }
  return out + "\n";
}

void print_lexical_rule_hntagger(FILE* f, uint32_t rule, const hntagger_lexical* x,
                                 const hntagger* t) {
  fputs(format_lexical_rule_hntagger(rule, x, t).c_str(), f);
}

hntagger_concept* read_hntagger_concept(FILE* f) {
  stream_reader r = make_stream_reader(f);
  uint32_t version = 0;
  if (!read_typed_header(&r, HNTAGGER_CONCEPT_FILE_TYPE, 1, 2, &version, "Incorrect file type.",
                         "Unknown version"))
    return nullptr;
  concept_own x(new (std::nothrow) hntagger_concept());
  if (!x) return nullptr;
  x->main = read_fpat(f);
  if (x->main == nullptr) return nullptr;
  ++x->main->refcount;
  // Only version 2 has the mark after the main matcher; a version 1 file ends there.
  if (version == 2) {
    r = make_stream_reader(f);
    uint32_t mark = 0;
    if (!sr_read_u32(&r, &mark)) {
      P_THROWF(MV_ERROR, "Invalid concept rules.\n");
      return nullptr;
    }
    if (mark == HNTAGGER_MATCHER_MARK) {
      x->second = read_fpat(f);
      if (x->second == nullptr) return nullptr;
      ++x->second->refcount;
    }
  }
  return x.release();
}

int write_hntagger_concept(FILE* f, const hntagger_concept* x) {
  // The main matcher is required, as the reader expects it right after the header; without it
  // nothing is written.
  if (x->main == nullptr) return 0;
  const uint32_t version = before(kSecondMatcherDate) ? 1 : 2;
  write_u32(f, HNTAGGER_CONCEPT_FILE_TYPE);
  write_u32(f, version);
  if (!write_fpat(f, x->main)) return 0;
  if (version == 2) {
    if (x->second != nullptr) {
      write_u32(f, HNTAGGER_MATCHER_MARK);
      if (!write_fpat(f, x->second)) return 0;
    } else {
      write_u32(f, MV_NONE);
    }
  }
  return std::ferror(f) ? 0 : 1;
}

void free_hntagger_concept(hntagger_concept* x, int32_t owner) {
  if (x == nullptr || !ref_release_owned(x->refcount, x->owner, owner)) return;
  if (x->main != nullptr) free_fpat(x->main, 0);
  if (x->second != nullptr) free_fpat(x->second, 0);
  delete x;
}

namespace {

// A private copy of a hash-string alphabet with the same ids, so that
// reading patterns never changes the tagger's own alphabet.
alph_o* copy_tag_alphabet(alph_o* tags) {
  hash_string* table = new_hash_string(10007, 0);
  if (table == nullptr) return nullptr;
  // Needed to get from an id back to its string.
  enable_reverse_hash_string(table);
  alph_o* copy = new_alph_o_of_hash_string(table);
  if (copy == nullptr) {
    free_hash_string(table);
    return nullptr;
  }
  d_string* name = new_d_string(32);
  bool ok = name != nullptr;
  // Adding the names in id order to an empty alphabet should give the same ids. Any difference,
  // such as a repeated name, fails the copy, because the automaton's labels must mean the same
  // tags as in the tagger.
  for (uint32_t id = 0, n = tags->size(tags); ok && id < n; ++id)
    ok = string_of_id_alph_o(tags, name, id) != 0 &&
         copy->find_or_add(copy, get_d_string(name)) == id;
  free_d_string(name);
  if (!ok) {
    release_alph_o(copy, 0);
    return nullptr;
  }
  return copy;
}

// The automaton with each tag id as a byte label (ids below 256).
FSOBJECT* byte_labelled(FSOBJECT* f) {
  FSOBJECT* out = new_at_l13_fso_with_capacity(f->nb_states + 1);
  if (out == nullptr) return nullptr;
  auto* a = static_cast<AT_L13*>(out->underlying);
  // All states are added before any transition, since a transition may lead to a state with a
  // higher number. Numbers are unchanged, so types and targets carry over directly.
  for (uint32_t s = 0; s < f->nb_states; ++s) add_state_atl13(a);
  uint32_t label = 0, transitions = 0;
  fso_trans_buf* buf = FSO_getTransX(f);
  for (uint32_t s = 0; s < f->nb_states; ++s) {
    a->state[s]->type = FSO_stateType(f, s);
    for (fso_trans_buf* b = FSO_firstTransX(f, buf, s); b != nullptr; b = FSO_nextTransX(f, b)) {
      FSO_labelsX(f, &label, b);
      add_trans_atl13(a, s, label, FSO_arrStateX(f, b));
      ++transitions;
    }
  }
  FSO_freeTransX(f, buf);
  // The counts are set by hand, on the inner automaton and on its wrapper, which must agree.
  a->nb_transitions = transitions;
  out->nb_states = a->nb_states;
  out->nb_transitions = transitions;
  return out;
}

}  // namespace

hntagger_concept* build_hntagger_concept(const char* path, hntagger* t) {
  if (t == nullptr || t->dic == nullptr || t->dic->tags == nullptr) {
    P_THROWF(MV_ERROR, "The dictionary needs to be built before concept rules");
    return nullptr;
  }
  FILE* f = std::fopen(path, "r");
  if (f == nullptr) {
    P_THROWF(MV_ERROR, "Unable to open %s.", path);
    return nullptr;
  }
  // Lines "SYMBOL/SYMBOL/...,N": a path over the tag alphabet with final
  // type N + 1. Symbols the tagger does not know get ids of their own in a
  // private copy (they never occur in tagged text).
  alph_o* tags = copy_tag_alphabet(t->dic->tags);
  if (tags == nullptr) {
    fclose_file(f);
    return nullptr;
  }
  ref_take(tags->refcount);  // held here until the automaton is converted
  AT_L44* a = build_at_l44_from_lines_with_alph(f, 65536, '/', ',', 1, tags);
  fclose_file(f);
  // Read after the lines, which may have added symbols, and before the copy is released.
  const uint32_t symbols = tags->size(tags);
  FSOBJECT* w = a != nullptr ? at_l44_fso_wrap(a) : nullptr;
  // Once wrapped, the automaton is released through w; only when wrapping fails must it be freed
  // directly.
  if (w == nullptr && a != nullptr) free_at_l44(a, 0);
  FSOBJECT* trimmed = w != nullptr ? trim_fso(w, 0) : nullptr;
  free_fso(w);
  // The matcher's transitions are bytes: a larger id would be lost.
  FSOBJECT* bytes = trimmed != nullptr && symbols <= 256 ? byte_labelled(trimmed) : nullptr;
  free_fso(trimmed);
  release_alph_o(tags, 0);
  // Reported only after the intermediate automata and the alphabet copy are released; bytes is
  // null in this case, so nothing is left to free.
  if (symbols > 256) {
    P_THROWF(MV_ERROR, "Too many tags for concept rules: %u", symbols);
    return nullptr;
  }
  if (bytes == nullptr) return nullptr;
  fpat* main = new_fpat_from_fso(bytes);
  free_fso(bytes);
  if (main == nullptr) return nullptr;
  auto* x = new (std::nothrow) hntagger_concept();
  if (x == nullptr) {
    free_fpat(main, 0);
    return nullptr;
  }
  // The reference that free_hntagger_concept gives back.
  ++main->refcount;
  x->main = main;
  return x;
}
