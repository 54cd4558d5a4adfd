// Germanic compound analysis: best-first split search and part analyses.
#include "mvmrph/mdic_germanic.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "mvcl/classifier.h"
#include "mvdt/heap.h"
#include "mvfs/at_dir_13.h"
#include "mvfs/fso_apply.h"
#include "mvfs/fso_query.h"
#include "mvfs/fso_work.h"
#include "mvfs/fsobject.h"
#include "mvmrph/mdic.h"
#include "mvmrph/mdic_context.h"
#include "mvstd/base.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvstd/mem.h"

namespace {

// The limit is tested in `push`, so it holds for the context's heap as well as for the one the
// forced search makes. An element beyond it is dropped without an error, so a very wide search can
// end with no split.
constexpr uint32_t QUEUE_CAPACITY = 10000;
// Elements created in one search at most: ends the search on automata
// whose boundary transitions form cycles.
constexpr uint32_t NODE_LIMIT = 1000000;

// Back-link of one queued element: the element it came from and the byte or boundary label read to
// reach it. The marked text is rebuilt from these links once an accepting element is found, so the
// queue elements need not carry their text.
struct node_link {
  uint32_t parent;
  uint32_t label;  // 0 for the start
};

// Splits a buffer of NUL-ended strings into a vector.
std::vector<std::string> parts_of(const std::string& marked) {
  // The cut is made at the boundary labels that `search_compound` writes: "haus#tuer" gives "haus"
  // and "tuer". Empty strings between labels are kept and the text after the last label is added
  // too, so the result has at least one string and callers may use back().
  std::vector<std::string> out;
  std::string cur;
  for (const char c : marked) {
    if (c == '#' || c == '@') {
      out.push_back(cur);
      cur.clear();
    } else {
      cur.push_back(c);
    }
  }
  out.push_back(cur);
  return out;
}

// The information text of the first classifier that answers, or false.
bool ask(const classifier* extra, const classifier* main, const std::string& text, d_string* out) {
  // The extra classifier has priority over the main one, and either pointer may be null. `out`
  // should only be read after a true result.
  if (extra && classify_string(out, text.c_str(), extra)) return true;
  return main && classify_string(out, text.c_str(), main);
}

}  // namespace

int compare_search_scores(const void* a, const void* b) {
  // Letters lower a score and boundaries raise it, so an element with four letters read (-0.20)
  // leaves the queue before one with two (-0.10). The search therefore follows the reading that
  // has got furthest and turns to shorter ones when it is stuck.
  const float x = static_cast<const search_element*>(a)->score;
  const float y = static_cast<const search_element*>(b)->score;
  if (x > y) return -1;
  if (x < y) return 1;
  return 0;
}

namespace {

// The best-first split search over `queue` (emptied at the end). With
// `forced`, an element reads the last letter of the word only after at least
// one "#" boundary.
int search_compound(d_string* marked, uint32_t* parts, d_int* states, const char* word,
                    int prefer_split, bool forced, FSOBJECT* fso, heap* queue) {
  const size_t length = std::strlen(word);
  // Just above the score of a reading of all letters with no boundary. For the 8 letters of
  // "haustuer" the limit is -0.39995: the unsplit reading ends near -0.40 and falls under it,
  // while one boundary gives -0.30 and stays above. The small addend absorbs the rounding of the
  // summed float steps.
  const float threshold = static_cast<float>(static_cast<double>(length) * -0.05 + 0.00005);
  // `links`, `node_states` and `node_hashes` are parallel and indexed by element number; element 0
  // is the start. They keep elements that have already left the queue, because the path is read
  // back through them.
  std::vector<node_link> links;
  std::vector<uint32_t> node_states;
  links.push_back({MV_NONE, 0});
  node_states.push_back(0);
  search_element start{0, 0, 0, 0, 0.0f};
  push_heap(queue, &start);
  // "#" boundaries taken on the way to each element (forced search only).
  std::vector<uint32_t> node_hashes{0};
  fso_trans_guard buf(fso);
  uint32_t found = MV_NONE;
  auto push = [&](uint32_t parent, uint32_t label, uint32_t position, uint32_t state, float score) {
    // Both limits drop the new element quietly; the search goes on with what is already queued.
    if (links.size() >= NODE_LIMIT || queue->count >= QUEUE_CAPACITY) return;
    const uint32_t hashes = node_hashes[parent] + (label == '#' ? 1 : 0);
    // The number given here is the index the element will have in the three vectors. That is why
    // they grow only after `push_heap` has accepted it: a refused element leaves no gap and its
    // number is used again.
    const search_element e{static_cast<uint32_t>(links.size()), position, state, hashes, score};
    if (!push_heap(queue, &e)) return;
    links.push_back({parent, label});
    node_states.push_back(state);
    node_hashes.push_back(hashes);
  };
  while (found == MV_NONE) {
    const auto* top = static_cast<const search_element*>(pop_heap(queue));
    if (top == nullptr) break;
    // Copied out of the queue's storage, since the pushes further down write to the same queue
    // while `e` is still being read.
    const search_element e = *top;
    // All letters are read. A state that is not final drops this element, and no boundary is tried
    // after the last letter. The first final one popped ends the search, so the result is not
    // necessarily the split with the fewest boundaries.
    if (e.position >= length) {
      if (fso->stateType(fso, e.state) != 0) found = e.node;
      continue;
    }
    // Through unsigned char, so that bytes above 127 become labels 128 to 255 instead of huge
    // sign-extended values.
    const uint32_t letter = static_cast<unsigned char>(word[e.position]);
    // Only "#" counts here; an element that has taken just "@" boundaries still may not read the
    // last letter in a forced search. Such an element can go on only through a boundary, which is
    // tried below.
    const bool may_read = !forced || e.position + 1 < length || e.hashes > 0;
    for (fso_trans_buf* t = may_read ? fso->firstTransLetX(fso, buf.get(), e.state, letter, 0)
                                     : nullptr;
         t != nullptr; t = fso->nextTransLetX(fso, t, letter, 0)) {
      float score = e.score - 0.05f;
      // Only the unsplit reading gets this low, and it does so on its last letter. It is put
      // behind the other elements and not thrown away, so a word that has no split is still found
      // as one part.
      if (prefer_split && score <= threshold) score = 1000.0f;
      push(e.node, letter, e.position + 1, fso->arrStateX(fso, t), score);
    }
    for (const uint32_t boundary : {uint32_t{'#'}, uint32_t{'@'}}) {
      // State 0 is the start, where no part has been read yet that "#" could close. "@" is allowed
      // there.
      if (boundary == '#' && e.state == 0) continue;
      // A boundary changes the state but leaves the position as it is. A cycle of such transitions
      // could go on without reading a letter; the rising score pushes it back in the queue and
      // `NODE_LIMIT` ends it.
      for (fso_trans_buf* t = fso->firstTransLetX(fso, buf.get(), e.state, boundary, 0);
           t != nullptr; t = fso->nextTransLetX(fso, t, boundary, 0))
        push(e.node, boundary, e.position, fso->arrStateX(fso, t), e.score + 0.1f);
    }
  }
  // Done on success and on failure alike: the context's heap serves the next search, and elements
  // left in it would carry numbers that belong to this search's vectors.
  clear_heap(queue);
  if (found == MV_NONE) return 0;
  std::vector<uint32_t> path;
  // Runs from the accepting element back to the start, whose own label 0 is left out; the loop
  // below reads the path in reverse to get word order. An empty word accepted in state 0 gives an
  // empty path, hence empty text and one part.
  for (uint32_t n = found; n != 0; n = links[n].parent) path.push_back(n);
  std::string text;
  uint32_t boundaries = 0, k = 0;
  for (auto it = path.rbegin(); it != path.rend(); ++it) {
    const uint32_t label = links[*it].label;
    if (label == '#' || label == '@') {
      ++boundaries;
      // The state before the boundary is the one of the parent element: the state in which the
      // finished part ended.
      if (states) set_d_int(states, k++, static_cast<int32_t>(node_states[links[*it].parent]));
    }
    text.push_back(static_cast<char>(label));
  }
  // After b boundaries `k` is b, so `states` receives b + 1 entries, one for each part.
  if (states) set_d_int(states, k, static_cast<int32_t>(node_states[found]));
  copy_d_string(marked, text.c_str());
  *parts = boundaries + 1;
  return 1;
}

}  // namespace

int search_compound_mdic(d_string* marked, uint32_t* parts, d_int* states, const char* word,
                         int prefer_split, FSOBJECT* fso, mdic_context* context) {
  // The search begins in state 0, so an automaton without states has to be turned away first.
  if (fso == nullptr || fso->nb_states == 0) return 0;
  heap* queue =
      get_compound_heap_mdic_context(context, sizeof(search_element), compare_search_scores);
  if (queue == nullptr) return 0;
  return search_compound(marked, parts, states, word, prefer_split, false, fso, queue);
}

int search_compound_forced_mdic(d_string* marked, uint32_t* parts, d_int* states, const char* word,
                                FSOBJECT* fso) {
  if (fso == nullptr || fso->nb_states == 0) return 0;
  // This queue belongs to the call and is released on every return path by the unique_ptr. No
  // context is needed, unlike in `search_compound_mdic`.
  std::unique_ptr<heap, free_fn<free_heap>> queue(static_cast<heap*>(mem_calloc(sizeof(heap))));
  if (queue == nullptr) return 0;
  if (!new_heap(queue.get(), QUEUE_CAPACITY, compare_search_scores, sizeof(search_element)))
    return 0;
  return search_compound(marked, parts, states, word, 0, true, fso, queue.get());
}

// Works in stages on local strings and writes both outputs only at the very end, which is what
// keeps them untouched on each return of 0. The stages are tried in order of trust in the
// dictionary: whole word, hyphen split, then the automaton search.
uint32_t analyse_compound_ex_mdic(d_string* parts_out, d_string* analyses_out, const char* word,
                                  const mdic* d, mdic_context* context, int classifier_split,
                                  int prefer_split, int raw) {
  if (d->fso == nullptr || d->morpho == nullptr) return 0;
  borrowed_string scratch(context), tmp(context);
  if (!scratch || !tmp) return 0;
  // 1. Normal form.
  std::string n = word;
  if (!raw) {
    // A normaliser takes precedence over `char_map`. When it gives no result the word is used as
    // it came, and the map is not tried in its place.
    if (d->normaliser) {
      if (apply_trans_to_string_fso(scratch.get(), word, d->normaliser, 0, 1, tmp.get()) != MV_NONE)
        n = get_d_string(scratch.get());
    } else if (d->char_map) {
      for (char& c : n) c = static_cast<char>(d->char_map[static_cast<unsigned char>(c)]);
    }
  }
  // The length before any hyphen is erased. It is valid for the prefix matches and the hyphen
  // split only, not after stage 4 has shortened `n`.
  const size_t length = n.size();
  std::vector<std::string> parts;
  // 2. Prefix matches.
  borrowed_ints positions(context), types(context);
  if (!positions || !types) return 0;
  const uint32_t matches = match_prefixes_fso(positions.get(), types.get(), d->fso, n.c_str(),
                                              static_cast<uint32_t>(length));
  std::vector<uint32_t> lengths;
  for (uint32_t i = 0; i < matches; ++i) {
    const uint32_t l = static_cast<uint32_t>(get_d_int(positions.get(), i));
    // With the whole-word match left out, the word goes on to the hyphen split and the search,
    // where `prefer_split` again puts the unsplit reading last.
    if (prefer_split && l == length) continue;
    lengths.push_back(l);
  }
  // Relies on the whole-word match, when there is one, being the last in the list. The word then
  // stays one part and no search is run.
  if (!lengths.empty() && lengths.back() == length) {
    parts.push_back(n);
  } else {
    // 3. Hyphen split after a dictionary prefix.
    for (const uint32_t l : lengths) {
      // "haus-tuer" with the prefix "haus" (l = 4) gives the parts "haus" and "tuer"; the hyphen
      // belongs to neither. Only the first prefix followed by a hyphen is tried, and when the rest
      // is not in the dictionary the word goes on to the search.
      if (l < length && n[l] == '-') {
        const std::string rest = n.substr(l + 1);
        if (lookup_string_fso(d->fso, rest.c_str()) != MV_NONE) {
          parts.push_back(n.substr(0, l));
          parts.push_back(rest);
        }
        break;
      }
    }
    if (parts.empty()) {
      // 4. Remove the first hyphen at position 3 or later.
      const size_t h = n.find('-', 3);
      if (h != std::string::npos) n.erase(h, 1);
      // 5. Search.
      uint32_t count = 0;
      if (!search_compound_mdic(scratch.get(), &count, nullptr, n.c_str(), prefer_split, d->fso,
                                context))
        return 0;
      parts = parts_of(get_d_string(scratch.get()));
    }
  }
  // 6. Parts, split further by the classifiers or the split table.
  std::vector<std::string> pieces;
  if (d->split_classifier && classifier_split) {
    for (const std::string& p : parts) {
      if (ask(d->split_classifier_extra, d->split_classifier, p, tmp.get())) {
        std::string info = get_d_string(tmp.get());
        // The information text lists the pieces with ":" between them, so "haus:tuer" gives two.
        // The pieces come from the classifier's answer and replace the part; they are not cut out
        // of it.
        size_t s = 0;
        for (size_t c; (c = info.find(':', s)) != std::string::npos; s = c + 1)
          pieces.push_back(info.substr(s, c - s));
        pieces.push_back(info.substr(s));
      } else {
        pieces.push_back(p);
      }
    }
  } else if (d->split_table && classifier_split) {
    for (const std::string& p : parts) {
      uint32_t v = lookup_at_dir_13(p.c_str(), d->split_table);
      if (v == MV_NONE) {
        pieces.push_back(p);
        continue;
      }
      // The table value packs up to four cuts as two-digit decimal fields, lowest first, each
      // holding the cut position + 1. For "haustuerschloss" and 905 the first field is 5 (cut at
      // 4) and the next 9 (cut at 8): "haus", "tuer", "schloss".
      size_t written = 0;
      for (int i = 0; i < 4 && v != 0; ++i, v /= 100) {
        const size_t target = (v % 100) == 0 ? 0 : (v % 100) - 1;
        // Cuts must rise and lie inside the part. Others, including an empty field, are passed
        // over, so none of them makes an empty piece.
        if (target <= written || target >= p.size()) continue;
        pieces.push_back(p.substr(written, target - written));
        written = target;
      }
      pieces.push_back(p.substr(written));
    }
  } else {
    pieces = parts;
  }
  // 7. Analyses.
  std::string parts_text, analyses_text;
  const size_t count = pieces.size();
  for (size_t j = 0; j < count; ++j) {
    const std::string& p = pieces[j];
    // Each piece after the first is looked up from the tail state, if the dictionary has one.
    const int tail = j > 0 ? 1 : 0;
    const bool last = j + 1 == count;
    std::string result;
    if (d->part_classifier) {
      // The classifier's form is used for the lookups and the analysis, while the parts text keeps
      // the piece as it was cut. It is copied out of `tmp` because the prefix classifier writes
      // there next.
      std::string form = p;
      if (classify_string(tmp.get(), p.c_str(), d->part_classifier)) form = get_d_string(tmp.get());
      if (lookup_word_nogermanic_mdic(scratch.get(), form.c_str(), d, tail)) {
        result = get_d_string(scratch.get());
      } else if (!last && d->prefix_classifier &&
                 ask(d->prefix_classifier_extra, d->prefix_classifier, form, tmp.get())) {
        result = std::string(get_d_string(tmp.get())) + ":PREFIX";
      } else {
        result = form + (last ? ":SUFFIX" : ":PREFIX");
      }
    } else {
      // Without a part classifier the order is the other way round: the prefix classifier is asked
      // about a piece that is not the last before the dictionary is.
      if (!last && d->prefix_classifier &&
          ask(d->prefix_classifier_extra, d->prefix_classifier, p, tmp.get())) {
        result = std::string(get_d_string(tmp.get())) + ":PREFIX";
      } else if (lookup_word_nogermanic_mdic(scratch.get(), p.c_str(), d, tail)) {
        result = get_d_string(scratch.get());
      } else {
        result = p + (last ? ":SUFFIX" : ":PREFIX");
      }
    }
    parts_text += p;
    parts_text.push_back('\0');
    analyses_text += result;
    analyses_text.push_back('\0');
  }
  clear_d_string(parts_out);
  // The text holds a NUL after each part, so it is added by length; a copy by C string would stop
  // after the first part.
  cat_bytes_d_string(parts_out, parts_text.data(), parts_text.size());
  clear_d_string(analyses_out);
  cat_bytes_d_string(analyses_out, analyses_text.data(), analyses_text.size());
  return static_cast<uint32_t>(count);
}

uint32_t analyse_compound_mdic(d_string* parts, d_string* analyses, const char* word, const mdic* d,
                               mdic_context* context, int classifier_split) {
  return analyse_compound_ex_mdic(parts, analyses, word, d, context, classifier_split, 0, 0);
}

uint32_t lookup_word_compound_mdic(d_string* out, const char* word, const mdic* d,
                                   mdic_context* context) {
  if (d->compounds == 0) return lookup_word_mdic(out, word, d);
  // A word the dictionary knows is not split, even when a split exists.
  const uint32_t known = lookup_word_mdic(out, word, d);
  if (known) return known;
  borrowed_string parts(context), analyses(context);
  if (!parts || !analyses) return 0;
  const uint32_t n =
      analyse_compound_ex_mdic(parts.get(), analyses.get(), word, d, context, 0, 0, 1);
  if (n == 0) return 0;
  // H: the first n - 1 parts; A: the analyses of the last part.
  std::string head;
  const char* p = get_d_string(parts.get());
  for (uint32_t i = 0; i + 1 < n; ++i) {
    head += p;
    p += std::strlen(p) + 1;
  }
  const char* a = get_d_string(analyses.get());
  // The analyses lie in the same order as the parts, each ended by a NUL, so n - 1 steps lead to
  // those of the last part.
  for (uint32_t i = 0; i + 1 < n; ++i) a += std::strlen(a) + 1;
  std::string result;
  uint32_t count = 0;
  // `morpho` is set here, since the analysis returns 0 without it.
  const char sep = d->morpho->separator;
  const char* s = a;
  while (*s) {
    const char* end = std::strchr(s, sep);
    if (end == nullptr) end = s + std::strlen(s);
    // With head "haus" and "tuer:N,tueren:V" for the last part, the result is
    // "haustuer:N,haustueren:V" and the count 2. With a single part the head is empty and its
    // analyses pass through unchanged.
    if (count++) result.push_back(sep);
    result += head;
    result.append(s, end);
    s = *end ? end + 1 : end;
  }
  copy_d_string(out, result.c_str());
  return count;
}

namespace {

// The strings of a buffer of NUL-ended strings, `n` of them.
std::vector<std::string> strings_of(const d_string* s, uint32_t n) {
  // `n` must not exceed the number of strings in the buffer, as the steps are not checked against
  // its length.
  std::vector<std::string> out;
  const char* p = get_d_string(s);
  for (uint32_t i = 0; i < n; ++i) {
    out.emplace_back(p);
    p += out.back().size() + 1;
  }
  return out;
}

// The word with every byte mapped through the dictionary's char_map.
std::string mapped(const char* word, const mdic* d) {
  std::string n = word;
  if (d->char_map)
    for (char& c : n) c = static_cast<char>(d->char_map[static_cast<unsigned char>(c)]);
  return n;
}

// Writes the parts (each followed by a NUL), the last one replaced by its
// root, cut again at ":" by the split classifier when the dictionary has
// one. Returns the number of strings written.
uint32_t write_roots(d_string* out, std::vector<std::string> parts, const mdic* d,
                     d_string* scratch) {
  // The root is put in before the classifier is asked, so the last part is cut in its root form.
  // An unknown last part stays as it is. `parts` must not be empty.
  if (lookup_root_mdic(scratch, parts.back().c_str(), d)) parts.back() = get_d_string(scratch);
  std::vector<std::string> pieces;
  for (const std::string& p : parts) {
    if (d->split_classifier && ask(d->split_classifier_extra, d->split_classifier, p, scratch)) {
      const std::string info = get_d_string(scratch);
      size_t s = 0;
      for (size_t c; (c = info.find(':', s)) != std::string::npos; s = c + 1)
        pieces.push_back(info.substr(s, c - s));
      pieces.push_back(info.substr(s));
    } else {
      pieces.push_back(p);
    }
  }
  std::string text;
  for (const std::string& p : pieces) {
    text += p;
    text.push_back('\0');
  }
  clear_d_string(out);
  cat_bytes_d_string(out, text.data(), text.size());
  // Can be more than the number of parts passed in, because each classifier cut adds a string.
  return static_cast<uint32_t>(pieces.size());
}

}  // namespace

uint32_t analyse_compound_words_ex_mdic(d_string* parts, d_string* analyses, const char* word,
                                        const mdic* d, mdic_context* context, int classifier_split,
                                        int prefer_split, int raw) {
  // Emptied before the analysis, so a result of 0 leaves both outputs empty, unlike
  // `analyse_compound_ex_mdic`.
  clear_d_string(parts);
  clear_d_string(analyses);
  borrowed_string full(context);
  if (!full) return 0;
  const uint32_t n = analyse_compound_ex_mdic(parts, full.get(), word, d, context, classifier_split,
                                              prefer_split, raw);
  if (n == 0) return 0;
  // A plain dictionary's first lemma ends at ":" or the separator; with
  // prefix or accent codes the whole analyses text is cut at ":" only.
  const bool whole = d->use_prefix_codes || d->accent_map;
  // The two sets differ when a lemma without a tag comes first: with "," as separator, "a,b:N"
  // gives "a" for a plain dictionary and "a,b" for one with prefix or accent codes.
  std::string stop = ":";
  if (!whole) stop.push_back(d->morpho->separator);
  std::string text;
  for (const std::string& a : strings_of(full.get(), n)) {
    if (!text.empty()) text.push_back('#');
    text += a.substr(0, a.find_first_of(stop));
  }
  copy_d_string(analyses, text.c_str());
  return n;
}

uint32_t analyse_compound_words_mdic(d_string* parts, d_string* analyses, const char* word,
                                     const mdic* d, mdic_context* context, int classifier_split) {
  return analyse_compound_words_ex_mdic(parts, analyses, word, d, context, classifier_split, 0, 0);
}

int normalise_part_mdic(d_string* out, const char* text, const mdic* d) {
  if (d->part_classifier && classify_string(out, text, d->part_classifier)) return 1;
  copy_d_string(out, text);
  return 0;
}

uint32_t get_root_mdic(d_string* out, const char* word, const mdic* d, const void* /*unused*/,
                       mdic_context* context) {
  if (d->fso == nullptr || d->morpho == nullptr) return 0;
  const std::string n = mapped(word, d);
  const uint32_t type = lookup_string_fso(d->fso, n.c_str());
  // The automaton gives the entry number + 1, which is what `get_root_from_num_mdic` takes; 0
  // stands for no entry. A known word whose root cannot be formed gives 0 here and is not searched
  // for a split.
  if (type != MV_NONE && type != 0) return get_root_from_num_mdic(out, n.c_str(), type, d) ? 1 : 0;
  borrowed_string marked(context), scratch(context);
  if (!marked || !scratch) return 0;
  uint32_t count = 0;
  if (!search_compound_mdic(marked.get(), &count, nullptr, n.c_str(), 0, d->fso, context)) return 0;
  return write_roots(out, parts_of(get_d_string(marked.get())), d, scratch.get());
}

uint32_t get_root_word_mdic(d_string* out, const char* word, const mdic* d, int use_compounds,
                            mdic_context* context) {
  if (use_compounds && d->compounds) return get_root_mdic(out, word, d, nullptr, context);
  return lookup_root_mdic(out, mapped(word, d).c_str(), d) ? 1 : 0;
}

uint32_t get_root_split_mdic(d_string* out, const char* word, const mdic* d,
                             mdic_context* context) {
  if (d->fso == nullptr || d->morpho == nullptr) return 0;
  const std::string n = mapped(word, d);
  borrowed_ints positions(context), types(context);
  borrowed_string marked(context), scratch(context);
  if (!positions || !types || !marked || !scratch) return 0;
  const uint32_t matches = match_prefixes_fso(positions.get(), types.get(), d->fso, n.c_str(),
                                              static_cast<uint32_t>(n.size()));
  bool usable = false;
  for (uint32_t i = 0; i < matches && !usable; ++i) {
    const auto l = static_cast<size_t>(get_d_int(positions.get(), i));
    // "haustuer" with the prefix "haus" leaves 4 letters and qualifies; "haustor" leaves 3 and
    // does not. This only decides whether the search is worth running; the search may cut
    // elsewhere.
    usable = l > 3 && n.size() - l > 3;
  }
  if (!usable) return 0;
  uint32_t count = 0;
  if (!search_compound_forced_mdic(marked.get(), &count, nullptr, n.c_str(), d->fso)) return 0;
  return write_roots(out, parts_of(get_d_string(marked.get())), d, scratch.get());
}

uint32_t analyse_compound_v0_mdic(d_string* parts_out, d_string* analyses_out, const char* word,
                                  const mdic* d, mdic_context* context, int classifier_split) {
  if (d->fso == nullptr || d->morpho == nullptr) return 0;
  const std::string n = mapped(word, d);
  borrowed_string scratch(context), tmp(context);
  if (!scratch || !tmp) return 0;
  std::string parts_text, analyses_text;
  auto emit = [&](const std::string& part, const std::string& analysis) {
    parts_text += part;
    parts_text.push_back('\0');
    analyses_text += analysis;
    analyses_text.push_back('\0');
  };
  // Looks a part up without the tail dictionary, in its part-classifier
  // form; an unknown part is marked with `mark`.
  auto analyse = [&](const std::string& part, const char* mark) {
    // `form` is also what an unknown part is marked on, so its analysis can differ from the part
    // itself.
    std::string form = part;
    if (d->part_classifier && classify_string(tmp.get(), part.c_str(), d->part_classifier))
      form = get_d_string(tmp.get());
    if (lookup_word_nogermanic_mdic(scratch.get(), form.c_str(), d, 0))
      return std::string(get_d_string(scratch.get()));
    return form + mark;
  };
  uint32_t count = 0;
  // The whole word is looked up as mapped, without the part classifier that `analyse` applies to
  // parts.
  if (lookup_word_nogermanic_mdic(scratch.get(), n.c_str(), d, 0)) {
    emit(n, get_d_string(scratch.get()));
    count = 1;
  } else {
    uint32_t found = 0;
    if (!search_compound_mdic(scratch.get(), &found, nullptr, n.c_str(), 0, d->fso, context))
      return 0;
    // Copied into strings of their own, because `analyse` overwrites `scratch` for each part.
    const std::vector<std::string> parts = parts_of(get_d_string(scratch.get()));
    for (size_t j = 0; j < parts.size(); ++j) {
      const std::string& p = parts[j];
      const bool last = j + 1 == parts.size();
      if (classifier_split && d->split_classifier &&
          ask(d->split_classifier_extra, d->split_classifier, p, tmp.get())) {
        // Re-split: the last piece is looked up or marked ":SUFFIX".
        const std::string info = get_d_string(tmp.get());
        std::vector<std::string> pieces;
        size_t s = 0;
        for (size_t c; (c = info.find(':', s)) != std::string::npos; s = c + 1)
          pieces.push_back(info.substr(s, c - s));
        pieces.push_back(info.substr(s));
        for (size_t k = 0; k < pieces.size(); ++k) {
          emit(pieces[k], analyse(pieces[k], k + 1 == pieces.size() ? ":SUFFIX" : ":PREFIX"));
          ++count;
        }
        // A part that was cut again is finished: it is not offered to the prefix classifier, and
        // each of its pieces has been counted.
        continue;
      }
      if (!last && d->prefix_classifier &&
          classify_string(tmp.get(), p.c_str(), d->prefix_classifier))
        emit(p, std::string(get_d_string(tmp.get())) + ":PREFIX");
      else
        emit(p, analyse(p, ":PREFIX"));
      ++count;
    }
  }
  // Reached only with a complete result; the early returns above leave the outputs as they were.
  clear_d_string(parts_out);
  cat_bytes_d_string(parts_out, parts_text.data(), parts_text.size());
  clear_d_string(analyses_out);
  cat_bytes_d_string(analyses_out, analyses_text.data(), analyses_text.size());
  return count;
}
