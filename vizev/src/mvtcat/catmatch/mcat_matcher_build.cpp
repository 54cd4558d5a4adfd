/*
 * Builds the matcher of one term group from its "TERM,INFO" lines. Each line is classified, put
 * into the work file of its class, normalized, sorted and compiled into that class's component,
 * and the components are then gathered in one mcat_matcher. A set id counter and a list index
 * counter run through the component builds, so the build order fixes the action-set numbers that
 * the automata store. Terms with "?" take a route of their own at the end: a marker byte is
 * expanded into many transitions, the automata are made deterministic, and the action lists of
 * overlapping terms are merged.
 */
#include "mvtcat/catmatch/mcat_matcher_build.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "mvcl/classifier.h"
#include "mvcl/classifier_build.h"
#include "mvcl/clmatcher.h"
#include "mvdt/hash_lset.h"
#include "mvfs/at_l13.h"
#include "mvfs/fso_minimize.h"
#include "mvfs/fso_props.h"
#include "mvfs/fso_prune.h"
#include "mvfs/fsobject.h"
#include "mvltk/fpat.h"
#include "mvltk/fpat_build_entries.h"
#include "mvstd/base.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvstd/p_catch.h"
#include "mvstd/ref_count.h"
#include "mvtcat/catmatch/action_sets.h"
#include "mvtcat/catmatch/catmatch_files.h"
#include "mvtcat/catmatch/mcat_concept_matcher.h"
#include "mvtcat/catmatch/mcat_matcher.h"
#include "mvtcat/catmatch/mcat_numeric_matcher.h"
#include "mvtcat/concepts/concepts.h"
#include "mvtcat/concepts/concepts_context.h"
#include "mvtkzo/case.h"
#include "mvtkzo/tokenizer_o.h"

namespace {

// Stands for "?" between two steps: truncated() writes it into the keys and expand_wildcard_atl13
// looks for it as a transition label, so both must use the same value.
constexpr uint8_t kWildcardByte = 31;
constexpr uint64_t kRunSize = 1048576;

// A line shorter than p compares unequal, so callers need no length check.
bool starts(const std::string& s, const char* p) { return s.compare(0, strlen(p), p) == 0; }

// "KEY,INFO" lines (cut at the last comma) with the key passed through f.
template <class F>
bool rewrite_keys(const std::string& path, F f) {
  std::vector<std::string> lines;
  if (!catmatch::read_lines(path.c_str(), "build_mcat_matcher", &lines)) return false;
  for (std::string& line : lines) {
    // The last comma is taken because the key may itself contain commas. A line without a comma is
    // kept as it is, while the two normalizers below drop it.
    const size_t comma = line.rfind(',');
    if (comma == std::string::npos) continue;
    line = f(line.substr(0, comma)) + line.substr(comma);
  }
  return catmatch::write_lines(path.c_str(), "build_mcat_matcher", lines);
}

// Terms of a class-matcher class: their tokens joined by "/" ("/" in a
// token written " s", "," written "\c").
bool normalizes_entries_clmatcher_mcat_matcher(const std::string& out, const std::string& in,
                                               tokenizer_o* t, bool fold) {
  // With folding and a tokenizer that splits at spaces, "New York,12" becomes "new/york,12". Lines
  // that are empty, have no comma or have an empty key are left out of the output.
  std::vector<std::string> lines, result;
  if (!catmatch::read_lines(in.c_str(), "normalizes_entries_clmatcher_mcat_matcher", &lines))
    return false;
  token* tok = new_token_tokenizer_o(t);
  if (tok == nullptr) return false;
  for (const std::string& line : lines) {
    const size_t comma = line.rfind(',');
    if (line.empty() || comma == std::string::npos || comma == 0) continue;
    const std::string term = line.substr(0, comma);
    std::string joined;
    for (int more = first_token_tokenizer_o(t, tok, term.c_str()); more != 0;
         more = next_token_tokenizer_o(t, tok, term.c_str())) {
      if (!joined.empty()) joined.push_back('/');
      const char* s = tok->text != nullptr ? get_d_string(tok->text) : "";
      const uint64_t n = tok->text != nullptr ? length_d_string(tok->text) : 0;
      for (uint64_t i = 0; i < n; ++i) {
        // "/" and "," get a spelling of their own because they separate tokens and end the key in
        // the files written from here. This has to happen after tokenizing, or the tokenizer would
        // see the replacement bytes as term text.
        if (s[i] == '/')
          joined.append(" s");
        else if (s[i] == ',')
          joined.append("\\c");
        else
          joined.push_back(s[i]);
      }
    }
    // A term that yields no token text would leave a line with an empty key.
    if (joined.empty()) continue;
    // Folding after the join is harmless to the replacements, since " s" and "\c" contain no
    // capitals.
    if (fold) joined = fold_text_mcat_matcher(joined);
    result.push_back(joined + line.substr(comma));
  }
  free_token_tokenizer_o(t, tok, 0);
  return catmatch::write_lines(out.c_str(), "normalizes_entries_clmatcher_mcat_matcher", result);
}

// Literal terms: a comma written "\c", a run of spaces as one space.
bool normalizes_entries_literal_fpat(const std::string& out, const std::string& in) {
  // "a,  b,7" becomes "a\c b,7": the last comma ends the key, the inner one is rewritten and the
  // second space is skipped. The term is neither tokenized nor folded, so its case and punctuation
  // stay significant.
  std::vector<std::string> lines, result;
  if (!catmatch::read_lines(in.c_str(), "normalizes_entries_literal_fpat", &lines)) return false;
  for (const std::string& line : lines) {
    const size_t comma = line.rfind(',');
    if (line.empty() || comma == std::string::npos || comma == 0) continue;
    std::string key;
    for (size_t i = 0; i < comma; ++i) {
      if (line[i] == ',')
        key.append("\\c");
      else if (line[i] == ' ' && !key.empty() && key.back() == ' ')
        continue;
      else
        key.push_back(line[i]);
    }
    result.push_back(key + line.substr(comma));
  }
  return catmatch::write_lines(out.c_str(), "normalizes_entries_literal_fpat", result);
}

// Adds to every non-final state reached by a transition labelled with a
// space one space transition back to itself.
void add_space_loops_fpat(FSOBJECT* f) {
  // Normalization has cut each run of spaces in a term to one space; the loops let the automaton
  // accept a longer run in the text at the same place.
  if (f == nullptr || f->type != FSO_AT_L13) return;
  auto* a = static_cast<AT_L13*>(f->underlying);
  // States are marked in a first pass, so that the transitions added in the second do not
  // influence which states qualify.
  std::vector<bool> loop(a->nb_states, false);
  for (uint32_t s = 0; s < a->nb_states; ++s)
    for (atl13_trans* t = a->state[s]->first; t != nullptr; t = t->next)
      if (label_atl13_trans(t) == ' ') loop[arrival_atl13_trans(t)] = true;
  for (uint32_t s = 0; s < a->nb_states; ++s) {
    // Final states are passed over: a term that ends in a space matches up to that one space and
    // does not stretch over those that follow.
    if (!loop[s] || a->state[s]->type != 0) continue;
    // An existing space loop is kept as the single one; a second would be a duplicate transition.
    bool has = false;
    for (atl13_trans* t = a->state[s]->first; t != nullptr; t = t->next)
      has = has || (label_atl13_trans(t) == ' ' && arrival_atl13_trans(t) == s);
    if (!has) add_trans_atl13(a, s, ' ', s);
  }
  // The wrapper has its own copy of the transition count, which must follow the automaton's.
  f->nb_transitions = a->nb_transitions;
  // A self-loop is a cycle, so a stored "acyclic" answer would now be wrong.
  if (a->props != nullptr) a->props->acyclic = FSO_NO;
}

// Raises the counts of the tokenizer and the case semantic before handing them to p. A null p
// returns first, so a failed build can be passed straight in without leaving a count raised.
fpat* attach(fpat* p, tokenizer_o* t, case_semantic* cs, bool fold) {
  if (p == nullptr) return nullptr;
  if (t != nullptr) incref_tokenizer_o(t);
  if (cs != nullptr) ++cs->refcount;
  set_tokenizer_fpat(p, t, cs);
  if (fold) p->case_folded = 1;
  return p;
}

// Builds single components from files named "cl", the class number and a suffix: none for the
// split terms, ".m1" normalized, ".m2" sorted, ".m3" grouped into action sets. The methods are
// const, yet they advance the counters and extend the arrays behind the pointers.
struct class_build {
  const catmatch::work_dir& dir;
  int32_t* next_set_id;
  d_int* set_offsets;
  int32_t* next_list_index;
  d_int* set_lists;

  std::string name(int k, const char* suffix) const {
    return dir.file("cl" + std::to_string(k) + suffix);
  }
  // Sorting has to come first: it puts lines with the same term next to each other, which is the
  // order the grouping step reads.
  bool sort_and_group(int k) const {
    return catmatch::sort_lines(name(k, ".m1").c_str(), name(k, ".m2").c_str(), kRunSize) &&
           build_action_sets_mcat_matcher(name(k, ".m3").c_str(), next_set_id, set_offsets,
                                          next_list_index, set_lists, name(k, ".m2").c_str(),
                                          nullptr, 0) != 0;
  }

  // Class 1 is folded and passes the case semantic on; class 2 keeps the case and passes null.
  clmatcher* build_clmatcher_mcat_matcher(int k, tokenizer_o* t, case_semantic* cs) const {
    const bool fold = k == 1;
    if (!normalizes_entries_clmatcher_mcat_matcher(name(k, ".m1"), name(k, ""), t, fold) ||
        !sort_and_group(k))
      return nullptr;
    classifier* c = new_string_classifier(name(k, ".m3").c_str(), ',', 1);
    if (c == nullptr) return nullptr;
    clmatcher* m = new_clmatcher(t, c, fold ? cs : nullptr);
    // The classifier is freed here just when no matcher was made to hold it.
    if (m == nullptr) free_classifier(c, 0);
    return m;
  }

  // Serves classes 3 and 5 (truncated) and 8 and 9 (wildcard), of which 3 and 8 are folded. The
  // normalized file is rewritten in place before it is sorted, because folding can make different
  // keys equal and changes their order.
  fpat* truncated(int k, tokenizer_o* t, case_semantic* cs, const char* mark, bool wildcard) const {
    const bool fold = k == 3 || k == 8;
    if (!normalize_entries_fpat(name(k, ".m1").c_str(), name(k, "").c_str(), t, cs, mark))
      return nullptr;
    if (!rewrite_keys(name(k, ".m1"), [&](const std::string& key) {
          std::string out = fold ? fold_text_mcat_matcher(key) : key;
          if (wildcard) std::replace(out.begin(), out.end(), '?', static_cast<char>(kWildcardByte));
          return out;
        }))
      return nullptr;
    fpat* p = nullptr;
    // The wildcard route skips the grouping into ".m3": its builder reads the sorted lines and
    // collects equal terms itself, since expansion can later merge further action lists.
    if (wildcard) {
      if (!catmatch::sort_lines(name(k, ".m1").c_str(), name(k, ".m2").c_str(), kRunSize))
        return nullptr;
      p = build_action_sets_from_file_mcat_matcher(next_set_id, set_offsets, next_list_index,
                                                   set_lists, name(k, ".m2").c_str());
    } else {
      if (!sort_and_group(k)) return nullptr;
      p = build_fpat_from_file(name(k, ".m3").c_str(), 1, 0, 0);
    }
    return attach(p, t, cs, fold);
  }

  // No tokenizer is attached, unlike in truncated(), as literal terms are not split into tokens.
  fpat* build_literal_fpat_mcat_matcher(int k) const {
    if (!normalizes_entries_literal_fpat(name(k, ".m1"), name(k, "")) || !sort_and_group(k))
      return nullptr;
    fpat* p = build_fpat_from_file(name(k, ".m3").c_str(), 0, 0, 0);
    if (p == nullptr) return nullptr;
    // Both directions need the same loops, or the forward and reverse automata would accept
    // different texts. finish_fpat comes last so that it works on the changed automata.
    add_space_loops_fpat(p->match_fso);
    add_space_loops_fpat(p->reverse_fso);
    finish_fpat(p);
    return p;
  }
};

// On an early return this frees the unfinished matcher, still at count 0, along with the parts
// stored in it so far; each of those has the one count that keep() took.
struct matcher_free {
  void operator()(mcat_matcher* m) const { free_mcat_matcher(m, 0); }
};

}  // namespace

// Returns the class number and puts the line without its "_C" or "_L" marker in *out. "run,5"
// gives 1, "run_C,5" 2, "run*,5" 3, "run*_C,5" 5, "r?n,5" 8, "r?n_C,5" 9 and "run_L,5" 11. With
// fpat_only the plain terms go to 3 and 5 in place of 1 and 2.
int classify_term_mcat_matcher(std::string* out, const std::string& line, int fpat_only,
                               int concepts_available, const char* truncation_mark) {
  out->clear();
  if (starts(line, "fieldexist") || starts(line, "fieldnotexist") || starts(line, "FIELDEXIST") ||
      starts(line, "FIELDNOTEXIST")) {
    *out = line;
    return starts(line, "fieldexist") || starts(line, "FIELDEXIST") ? 6 : 7;
  }
  if (starts(line, "mvnumgt") || starts(line, "mvnumlt") || starts(line, "MVNUMGT") ||
      starts(line, "MVNUMLT")) {
    *out = line;
    return 10;
  }
  // When no concepts are available, a term starting with "[" falls through and is treated as an
  // ordinary term.
  if (concepts_available && !line.empty() && line[0] == '[') {
    *out = line;
    return 4;
  }
  if (line.empty()) return 0;
  // A null mark means "*", while an empty one turns truncation off, as the test in the loop
  // requires a non-empty mark.
  const std::string mark = truncation_mark != nullptr ? truncation_mark : "*";
  const size_t last = line.rfind(',');
  // Without a comma n is 0: nothing is scanned or copied, and the default class is returned with
  // an empty *out.
  const size_t n = last == std::string::npos ? 0 : last;
  int cls = fpat_only ? 3 : 1;
  enum { kPlain, kTruncated, kWildcard } mode = kPlain;
  for (size_t i = 0; i < n; ++i) {
    const char c = line[i];
    // An escaped question mark is copied with its backslash and skipped as a pair, so it does not
    // turn the term into a wildcard term.
    if (c == '\\' && i + 1 < n && line[i + 1] == '?') {
      out->append("\\?");
      ++i;
      continue;
    }
    // A marker counts when a comma follows directly, so "a_Cb,5" keeps its "_C" as text. That
    // comma may also be one inside the term.
    const bool before_comma = i + 2 < line.size() && line[i + 2] == ',';
    if (c == '_' && before_comma && (line[i + 1] == 'C' || line[i + 1] == 'L')) {
      if (line[i + 1] == 'L')
        cls = 11;
      else if (cls != 11)
        cls = mode == kTruncated ? 5 : mode == kWildcard ? 9 : fpat_only ? 5 : 2;
      ++i;
      continue;
    }
    // The mode is set once, so the first special sign decides: "ab*c?,5" is truncated and "a?b*,5"
    // is a wildcard term.
    if (mode == kPlain && !mark.empty() && line.compare(i, mark.size(), mark) == 0) {
      mode = kTruncated;
      // A case marker before an inner comma may already have been seen, as in "a_C,b*,5"; the
      // class then moves from 2 to 5 and not to 3. Class 11, once set, stays.
      if (cls != 11) cls = cls == 2 || cls == 5 ? 5 : 3;
    } else if (mode == kPlain && c == '?') {
      mode = kWildcard;
      if (cls != 11) cls = cls == 2 || cls == 5 ? 9 : 8;
    }
    out->push_back(c);
  }
  if (last != std::string::npos) out->append(line, last, std::string::npos);
  return cls;
}

mcat_matcher* build_mcat_matcher(const char* term_file, int32_t* next_set_id, d_int* set_offsets,
                                 int32_t* next_list_index, d_int* set_lists,
                                 int32_t* field_exist_set_out, int32_t* field_not_exist_set_out,
                                 tokenizer_o* tokenizer, case_semantic* cs, int fpat_only,
                                 const char* truncation_mark) {
  // Both concept sources are null here, so terms starting with "[" are classified as ordinary
  // ones.
  return build_mcat_matcher(term_file, next_set_id, set_offsets, next_list_index, set_lists,
                            field_exist_set_out, field_not_exist_set_out, nullptr, nullptr, 0,
                            tokenizer, cs, nullptr, fpat_only, nullptr, truncation_mark, 0);
}

// A set passed in wins over the file and gets one more reference for cm; a loaded set is handed to
// cm without an extra one. Returns 0 when there is no set or no context.
int give_concept_set_mcat_concept_matcher(mcat_concept_matcher* cm, const char* concepts_file,
                                          concepts* set, int32_t concept_tx_flag) {
  if (set != nullptr)
    ref_take(set->refcount);
  else if (concepts_file != nullptr)
    set = load_concepts(concepts_file);
  if (set == nullptr) {
    p_throwf_at(MV_ERROR, __FILE__, __LINE__, "build_mcat_matcher",
                "No concepts specified, yet some rules are using concepts\n");
    return 0;
  }
  cm->concept_set = set;
  concepts_context* ctx = set->context;
  if (ctx == nullptr) {
    ctx = new_concepts_context();
    if (ctx == nullptr) return 0;
    set_context_concepts(set, ctx);
    free_concepts_context(ctx, 0);  // the set holds it now
  }
  // The flag is inverted: 0 switches the option on. Both settings go into the context of the set,
  // so other holders of the same set see them as well.
  set_tx_option_concepts_context(ctx, concept_tx_flag == 0 ? 1 : 0);
  set_match_type_concepts_context(ctx, 0);
  return 1;
}

// Returns null on failure, but also when no component was built. On failure the two counters keep
// their old values, while set_offsets and set_lists may already have grown, because the builds
// append to them directly.
mcat_matcher* build_mcat_matcher(const char* term_file, int32_t* next_set_id, d_int* set_offsets,
                                 int32_t* next_list_index, d_int* set_lists,
                                 int32_t* field_exist_set_out, int32_t* field_not_exist_set_out,
                                 int32_t* concept_term_count, FILE* all_concepts_file,
                                 int32_t group, tokenizer_o* tokenizer, case_semantic* cs,
                                 const char* concepts_file, int fpat_only, concepts* concept_set,
                                 const char* truncation_mark, int32_t concept_tx_flag) {
  const int concepts_available = concepts_file != nullptr || concept_set != nullptr ? 1 : 0;
  *field_exist_set_out = static_cast<int32_t>(MV_NONE);
  *field_not_exist_set_out = static_cast<int32_t>(MV_NONE);
  if (tokenizer == nullptr) {
    P_THROWF(MV_ERROR, "NO Tokenizer found \n");
    return nullptr;
  }
  std::vector<std::string> lines;
  if (!catmatch::read_lines(term_file, "split_input_mcat_matcher", &lines)) return nullptr;
  catmatch::work_dir dir;
  if (!dir.ok()) return nullptr;
  // Split into class files.
  std::vector<std::string> by_class[12];
  for (const std::string& line : lines) {
    std::string out;
    const int k =
        classify_term_mcat_matcher(&out, line, fpat_only, concepts_available, truncation_mark);
    // Class 0, an empty line, is dropped. The concept count is added to the caller's value, which
    // is not reset here.
    if (k > 0) by_class[k].push_back(out);
    if (k == 4 && concept_term_count != nullptr) ++*concept_term_count;
  }
  // The builds advance these copies, and the caller's counters are set once every component has
  // succeeded. b keeps references to dir and to both copies, so all three must outlive it.
  int32_t set_id = *next_set_id, list_index = *next_list_index;
  class_build b{dir, &set_id, set_offsets, &list_index, set_lists};
  for (int k = 1; k <= 11; ++k)
    if (!by_class[k].empty() &&
        !catmatch::write_lines(b.name(k, "").c_str(), "split_input_mcat_matcher", by_class[k]))
      return nullptr;
  std::unique_ptr<mcat_matcher, matcher_free> m(new_mcat_matcher());
  if (!m) return nullptr;
  bool any = false, ok = true;
  // Stores a part and takes the reference that free_mcat_matcher later releases. A null part
  // clears ok, which ends the loop before the next class.
  auto keep = [&](auto* part, auto** slot) {
    if (part == nullptr) {
      ok = false;
      return;
    }
    ++part->refcount;
    *slot = part;
    any = true;
  };
  // Set ids are handed out in this order, with the concept terms after class 9, so reordering the
  // list renumbers the action sets.
  for (int k : {1, 2, 3, 5, 8, 9, 4, 6, 7, 10, 11}) {
    if (!ok) break;
    if (by_class[k].empty()) continue;
    const std::string file = b.name(k, "");
    switch (k) {
      case 1:
        keep(b.build_clmatcher_mcat_matcher(k, tokenizer, cs), &m->class_matcher);
        break;
      case 2:
        keep(b.build_clmatcher_mcat_matcher(k, tokenizer, cs), &m->class_matcher_cs);
        break;
      case 3:
        keep(b.truncated(k, tokenizer, cs, truncation_mark, false), &m->term_fpat);
        break;
      case 5:
        keep(b.truncated(k, tokenizer, cs, truncation_mark, false), &m->term_fpat_cs);
        break;
      case 8:
        keep(b.truncated(k, tokenizer, cs, truncation_mark, true), &m->wildcard_fpat);
        break;
      case 9:
        keep(b.truncated(k, tokenizer, cs, truncation_mark, true), &m->wildcard_fpat_cs);
        break;
      case 4:
        keep(build_mcat_concept_matcher(file.c_str(), dir.path().c_str(), &set_id, set_offsets,
                                        &list_index, set_lists, all_concepts_file, group,
                                        concept_tx_flag),
             &m->concept_matcher);
        break;
      // Field terms produce an action set and no component, so they do not set any.
      case 6:
        *field_exist_set_out = build_field_action_set_mcat_matcher(
            file.c_str(), &set_id, set_offsets, &list_index, set_lists);
        break;
      case 7:
        *field_not_exist_set_out = build_field_action_set_mcat_matcher(
            file.c_str(), &set_id, set_offsets, &list_index, set_lists);
        break;
      case 10:
        keep(build_mcat_numeric_matcher(file.c_str(), dir.path().c_str(), &set_id, set_offsets,
                                        &list_index, set_lists),
             &m->numeric_matcher);
        break;
      case 11:
        keep(b.build_literal_fpat_mcat_matcher(k), &m->literal_fpat);
        break;
      default:
        break;
    }
  }
  if (!ok) return nullptr;
  *next_set_id = set_id;
  *next_list_index = list_index;
  // A group made up of field terms alone ends here: null is returned although the counters have
  // advanced and the field set ids are stored. Callers must look at those outputs before taking
  // null for an empty or failed group.
  if (!any) return nullptr;
  if (m->concept_matcher != nullptr)
    give_concept_set_mcat_concept_matcher(m->concept_matcher, concepts_file, concept_set,
                                          concept_tx_flag);
  // The count is raised last, so the earlier returns have no tokenizer reference to give back.
  incref_tokenizer_o(tokenizer);
  m->tokenizer = tokenizer;
  return m.release();
}

fpat* build_fpat_action_sets_mcat_matcher(const char* term_file, tokenizer_o* tokenizer,
                                          case_semantic* cs, int32_t* next_set_id,
                                          d_int* set_offsets, int32_t* next_list_index,
                                          d_int* set_lists, int wildcard_route,
                                          const char* truncation_mark, int fold) {
  // Builds one pattern matcher from lines that are not classified, so "_C" and "_L" are not
  // removed. The caller's counters are used directly and may have moved even when null is
  // returned.
  if (tokenizer == nullptr) {
    P_THROWF(MV_ERROR, "NO Tokenizer found \n");
    return nullptr;
  }
  catmatch::work_dir dir;
  if (!dir.ok()) return nullptr;
  std::vector<std::string> lines;
  if (!catmatch::read_lines(term_file, "build_fpat_action_sets_mcat_matcher", &lines))
    return nullptr;
  // The class number picks the file name and, inside truncated(), the folding; 3 and 8 are the
  // folded ones.
  const int k = wildcard_route ? (fold ? 8 : 9) : (fold ? 3 : 5);
  class_build b{dir, next_set_id, set_offsets, next_list_index, set_lists};
  if (!catmatch::write_lines(b.name(k, "").c_str(), "build_fpat_action_sets_mcat_matcher", lines))
    return nullptr;
  return b.truncated(k, tokenizer, cs, truncation_mark, wildcard_route != 0);
}

// ---- the wildcard route ----

void expand_wildcard_atl13(AT_L13* a) {
  // Replaces one marker transition per state by 123 to the same target: 62 for digits and letters
  // and 61 for the bytes 0xC0 to 0xFC. UTF-8 continuation bytes, 0x80 to 0xBF, get none.
  bool expanded = false;
  for (uint32_t s = 0; s < a->nb_states; ++s) {
    atl13_trans** link = &a->state[s]->first;
    while (*link != nullptr && label_atl13_trans(*link) != kWildcardByte) link = &(*link)->next;
    if (*link == nullptr) continue;
    const uint32_t target = arrival_atl13_trans(*link);
    *link = (*link)->next;  // the node stays in the automaton's pool
    --a->nb_transitions;
    for (int c = 0xFC; c >= 0; --c) {
      const bool in_set =
          (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c >= 0xC0;
      if (in_set) add_trans_atl13(a, s, static_cast<uint32_t>(c), target);
    }
    expanded = true;
  }
  if (expanded && a->props != nullptr) {
    // A state may already have had a transition on one of the new labels, as with "a?" beside
    // "ab", so determinism is no longer known. Many transitions now share a target, so the
    // automaton is no tree either.
    if (a->props->deterministic == FSO_YES) a->props->deterministic = FSO_UNKNOWN;
    a->props->tree = FSO_NO;
  }
}

// Subset construction: each state of d stands for a set of states of a, and the id of that set in
// the hash table is the state's number. With with_sets, a final state gets the union of its
// members' action lists; otherwise it gets the plain word type. Returns null on failure, with d
// destroyed.
AT_L13* determinize_action_sets_atl13(const AT_L13* a, action_set_table* table, int with_sets) {
  const uint32_t old_count = a->nb_states > 0 ? a->nb_states : 1;
  AT_L13* d = init_at_l13(a->nb_states + 100);
  if (d == nullptr) return nullptr;
  hash_lset_own subsets(new_hash_lset(old_count, 2 * old_count));
  if (!subsets) {
    destroy_at_l13(d);
    return nullptr;
  }
  // The start subset {0} goes in first and so gets id 0, the start state of d.
  std::vector<uint32_t> seq{0, MV_END};
  find_hash_lset(subsets.get(), seq.data());
  std::vector<uint32_t> members, merged;
  // The count grows while the loop runs, as new subsets are found below; the loop ends when each
  // has been handled.
  for (uint32_t i = 0; i < subsets->count; ++i) {
    members.clear();
    for (const uint32_t* p = sequence_of_id_hash_lset(subsets.get(), i); *p != MV_END; ++p)
      members.push_back(*p);
    // States must be created in step with the subset ids, because transitions already added may
    // point to this number.
    if (add_state_atl13(d) != i + 1) {
      destroy_at_l13(d);
      return nullptr;
    }
    // Final type.
    merged.clear();
    bool final_state = false;
    for (uint32_t s : members) {
      const uint32_t t = a->state[s]->type;
      if (t == 0) continue;
      final_state = true;
      if (!with_sets) continue;
      // Types are counted from base + 1, so with base 40 the type 43 means list 2.
      const uint32_t index = t - static_cast<uint32_t>(table->base) - 1;
      const uint32_t* list = sequence_of_id_hash_lset(table->lists, index);
      for (; list != nullptr && *list != MV_END; ++list) merged.push_back(*list);
    }
    if (final_state) {
      if (with_sets) {
        // Sorting and removing duplicates gives equal unions the same id: lists 3,7 and 3,5 become
        // 3,5,7 whichever member comes first.
        std::sort(merged.begin(), merged.end());
        merged.erase(std::unique(merged.begin(), merged.end()), merged.end());
        merged.push_back(MV_END);
        d->state[i]->type = id_action_set_table(table, merged.data());
      } else {
        d->state[i]->type = AT_L13_WORD_TYPE;
      }
    }
    // Transitions, label by label.
    std::map<uint32_t, std::vector<uint32_t>> targets;
    for (uint32_t s : members)
      for (const atl13_trans* t = a->state[s]->first; t != nullptr; t = t->next)
        targets[label_atl13_trans(t)].push_back(arrival_atl13_trans(t));
    for (auto& [label, to] : targets) {
      // The targets are brought into one fixed form for the same reason: 2,1,2 and 1,2 must find
      // the same subset, or the construction would create duplicate states.
      std::sort(to.begin(), to.end());
      to.erase(std::unique(to.begin(), to.end()), to.end());
      to.push_back(MV_END);
      const uint32_t id = find_hash_lset(subsets.get(), to.data());
      if (id == MV_NONE || id >= AT_L13_MAX_STATES || !add_trans_atl13(d, i, label, id)) {
        destroy_at_l13(d);
        return nullptr;
      }
    }
  }
  if (d->props != nullptr) d->props->deterministic = FSO_YES;
  return d;
}

namespace {

// Minimized, trimmed finite-state object of a deterministic automaton
// (taken over).
FSOBJECT* minimal_of(AT_L13* d) {
  // Takes d over in every case: it is destroyed when wrapping fails and otherwise belongs to f,
  // which is freed after trimming.
  FSOBJECT* f = at_l13_fso_wrap(d);
  if (f == nullptr) {
    destroy_at_l13(d);
    return nullptr;
  }
  gmnm_fso(f, 1, nullptr, nullptr, nullptr);
  FSOBJECT* t = trim_fso(f, 0);
  free_fso(f);
  return t;
}

struct table_free {
  void operator()(action_set_table* t) const { free_action_set_table(t); }
};
struct at_free {
  void operator()(AT_L13* a) const { destroy_at_l13(a); }
};

}  // namespace

fpat* build_action_sets_from_file_mcat_matcher(int32_t* next_set_id, d_int* set_offsets,
                                               int32_t* next_list_index, d_int* set_lists,
                                               const char* sorted_file) {
  std::vector<std::string> lines;
  if (!catmatch::read_lines(sorted_file, "build_action_sets_mcat_matcher", &lines)) return nullptr;
  std::unique_ptr<action_set_table, table_free> table(new_action_set_table());
  std::unique_ptr<AT_L13, at_free> forward(init_at_l13(1000)), reverse(init_at_l13(1000));
  if (!table || !forward || !reverse) return nullptr;
  // The ids given out by the table build on this value, and the closing loop appends the sets from
  // the same counter, so the counter must not move in between.
  table->base = *next_set_id;
  add_state_atl13(forward.get());
  add_state_atl13(reverse.get());
  std::string current;
  std::vector<uint32_t> ids;
  bool open = false;
  // Closes a run of equal terms: "a,3" and "a,7" give one path with the list 3,7. The forward
  // automaton just records that a word ends, while the reverse one carries the list id.
  auto flush = [&]() {
    if (!open) return;
    ids.push_back(MV_END);
    const uint32_t out = id_action_set_table(table.get(), ids.data());
    add_path_tree_atl13(forward.get(), 0, current.c_str(), AT_L13_WORD_TYPE);
    add_path_tree_atl13(reverse.get(), 0, reversed_key_fpat(current, true).c_str(), out);
    ids.clear();
  };
  for (const std::string& line : lines) {
    // Here the first comma ends the key, so a normalized term must not contain a bare comma.
    const size_t comma = line.find(',');
    if (line.empty() || comma == 0 || comma == std::string::npos) continue;
    const std::string term = line.substr(0, comma);
    if (!open || term != current) {
      flush();
      current = term;
      open = true;
    }
    ids.push_back(static_cast<uint32_t>(strtol(line.c_str() + comma + 1, nullptr, 10)));
  }
  // The last term has no following line that would close it.
  flush();
  expand_wildcard_atl13(forward.get());
  expand_wildcard_atl13(reverse.get());
  AT_L13* df = determinize_action_sets_atl13(forward.get(), table.get(), 0);
  // This call can add merged lists to the table, so the sets are written out after it and not
  // before.
  AT_L13* dr =
      df != nullptr ? determinize_action_sets_atl13(reverse.get(), table.get(), 1) : nullptr;
  if (dr == nullptr) {
    if (df != nullptr) destroy_at_l13(df);
    return nullptr;
  }
  FSOBJECT* f = minimal_of(df);
  fpat* p = f != nullptr ? new_fpat_from_match_fpat(f) : nullptr;
  if (f != nullptr) free_fso(f);
  if (p == nullptr) {
    destroy_at_l13(dr);
    return nullptr;
  }
  FSOBJECT* r = at_l13_fso_wrap(dr);
  if (r == nullptr) {
    destroy_at_l13(dr);
    free_fpat(p, 0);
    return nullptr;
  }
  // p is not freed when this returns null, as the call has taken it over.
  p = set_reverse_fpat(p, r);
  if (p == nullptr) return nullptr;
  // Every list of the table becomes an action set, in index order.
  for (uint32_t i = 0; i < table->lists->count; ++i) {
    std::vector<int32_t> list;
    for (const uint32_t* q = sequence_of_id_hash_lset(table->lists, i); *q != MV_END; ++q)
      list.push_back(static_cast<int32_t>(*q));
    if (append_action_set(next_set_id, set_offsets, next_list_index, set_lists, list) ==
        static_cast<int32_t>(MV_NONE)) {
      free_fpat(p, 0);
      return nullptr;
    }
  }
  return p;
}
