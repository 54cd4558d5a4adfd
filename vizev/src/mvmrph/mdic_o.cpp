// Dictionary object over word lists: container, file form, release, the
// affix, chained and segmenting lookups.
#include "mvmrph/mdic_o.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "mvfs/at_l13.h"
#include "mvfs/at_l13_lines.h"
#include "mvfs/fso_file.h"
#include "mvfs/fso_work.h"
#include "mvfs/fsobject.h"
#include "mvmrph/mdic.h"
#include "mvstd/base.h"
#include "mvstd/d_int.h"
#include "mvstd/bin_io.h"
#include "mvstd/byte_reader.h"
#include "mvstd/checked_file.h"
#include "mvstd/d_string.h"
#include "mvstd/d_strings.h"
#include "mvstd/line_file.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"
#include "mvstd/ref_count.h"

namespace {

// Accepts null, so free_mdic_o can run it over optional slots and over objects that were only
// partly read.
void release(FSOBJECT* fso) {
  if (fso != nullptr && fso->release != nullptr) fso->release(fso, 0);
}

// Takes the reference that free_mdic_o later gives back through release. Null passes through, so a
// reader can wrap read_fsobject directly and test the result afterwards.
FSOBJECT* hold(FSOBJECT* fso) {
  if (fso) ++fso->refcount;
  return fso;
}

// The null result lets a reader report and bail out in a single return statement. It is untyped,
// hence the casts to mdic_o* at the callers.
void* invalid() {
  P_THROWF(MV_ERROR, "Invalid dictionary object.\n");
  return nullptr;
}

bool read_word(FILE* f, uint32_t* v) {
  stream_reader r = make_stream_reader(f);
  return sr_read_u32(&r, v) != 0;
}

// A count followed by records of at least `min_size` bytes each.
bool read_count(FILE* f, uint32_t* v, size_t min_size) {
  stream_reader r = make_stream_reader(f);
  // The count is checked before callers size vectors or loop by it, as read_chain does with
  // ids(k).
  return sr_read_u32(&r, v) && sr_check_count(&r, *v, min_size);
}

// Presence word, then the automaton. False on a failure.
bool read_optional_fso(FILE* f, FSOBJECT** out) {
  uint32_t present = 0;
  if (!read_word(f, &present)) return false;
  // An absent automaton counts as success, and *out keeps the null that the caller put there.
  if (present == 0) return true;
  if (present != 1) return false;
  *out = hold(read_fsobject(f));
  return *out != nullptr;
}

// Counterpart of read_optional_fso. An absent automaton yields 1, because writing the zero word is
// all there is to do.
int write_optional_fso(FILE* f, FSOBJECT* fso) {
  write_u32(f, fso ? 1 : 0);
  return fso ? fso->write(fso, f) : 1;
}

// The string of a list, or null when the list gives none.
const char* info_at(const d_strings* list, uint32_t i) {
  // max_index is the last index in use, not a count, so an index equal to it still passes.
  if (list == nullptr || static_cast<int32_t>(i) > list->max_index) return nullptr;
  return get_d_strings(nullptr, list, i);
}

// ---- prefix-match walk ----

struct match {
  uint32_t end, info;
};

// Collects the entries of the automaton that match word from start on, as a depth-first walk with
// an explicit stack. Each match gives the offset just past its last byte and a zero-based entry
// number. With entries "a" and "ab", word "abc" and start 0, the ends are 1 and 2. A match needs
// at least one consumed byte, and a start at or past the end of word gives none.
std::vector<match> prefix_matches(FSOBJECT* fso, const char* word, uint32_t start) {
  std::vector<match> out;
  if (fso == nullptr || fso->nb_states == 0) return out;
  if (fso->firstTransX == nullptr) {
    p_throw(MV_ERROR, "do not support yet\n");
    return out;
  }
  const uint32_t length = static_cast<uint32_t>(std::strlen(word));
  fso_trans_guard buf(fso);
  std::vector<std::pair<uint32_t, uint32_t>> stack{{0, start}};
  // Space transitions consume nothing: bound the walk by the automaton.
  uint64_t budget = 64ull * (fso->nb_states + 1) * (length + 1);
  while (!stack.empty() && budget-- > 0) {
    // The pair is copied, not referenced: the slot is overwritten or popped just below, and the
    // later push may move the vector's storage.
    const auto [s, p] = stack.back();
    // The slot is reused for the state behind a space transition at the same offset, or dropped if
    // there is none. The byte transition is pushed on top of it afterwards, so longer matches
    // along the current path come out before those behind the space.
    if (fso_trans_buf* t = fso->firstTransLetX(fso, buf.get(), s, ' ', 0))
      stack.back() = {fso->arrStateX(fso, t), p};
    else
      stack.pop_back();
    if (p >= length) continue;
    const uint32_t label = static_cast<unsigned char>(word[p]);
    if (fso_trans_buf* t = fso->firstTransLetX(fso, buf.get(), s, label, 0)) {
      const uint32_t a = fso->arrStateX(fso, t);
      const uint32_t type = fso->stateType(fso, a);
      // Type 0 marks a state where no entry ends. Other types are the entry number plus one, so
      // type 5 becomes info 4, an index into the info list.
      if (type != 0) out.push_back({p + 1, type - 1});
      stack.push_back({a, p + 1});
    }
  }
  return out;
}

// Writes results into two parallel lists, where n is the shared index, so root i always belongs to
// tag i. Counting starts at 0, which means a lookup overwrites what the caller's lists held at the
// low indexes.
struct pair_out {
  d_strings* roots;
  d_strings* tags;
  uint32_t n = 0;
  void add(const std::string& root, const std::string& tag) {
    set_d_strings(roots, n, root.c_str());
    set_d_strings(tags, n, tag.c_str());
    ++n;
  }
};

// ---- variant 1 ----

std::vector<std::pair<std::string, std::string>> parse_affix_info(const char* text) {
  // Splits "root/tag" items at commas; an item without a slash is a bare tag with an empty root.
  // "a/N,X" gives ("a", "N") and ("", "X"). Only the first slash of an item separates, so "a/b/c"
  // has root "a" and tag "b/c".
  std::vector<std::pair<std::string, std::string>> items;
  std::string root, tag, cur;
  bool seen_slash = false;
  auto close = [&] {
    if (seen_slash) {
      items.emplace_back(root, cur);
    } else {
      items.emplace_back(std::string(), cur);
    }
    root.clear();
    cur.clear();
    seen_slash = false;
  };
  for (const char* p = text; *p; ++p) {
    if (*p == ',') {
      close();
    } else if (*p == '/' && !seen_slash) {
      root = cur;
      cur.clear();
      seen_slash = true;
    } else {
      cur.push_back(*p);
    }
  }
  // The last item has no comma to close it. The test keeps "a/" as a root with an empty tag, while
  // a trailing comma adds no empty item.
  if (!cur.empty() || seen_slash) close();
  return items;
}

// Tries each set of automata as optional prefix, stem, optional suffix, and the parts must cover
// the word exactly. For "unties" with prefix "un", stem "tie" and suffix "s", the starts are 2 and
// 0; the stem matches from 2 to 5 and the suffix ends at 6, the word length. The output comes from
// the stem's info alone. Results are not deduplicated, so two splits with the same stem entry add
// its items twice.
uint32_t search_affix(pair_out& out, const char* word, const mdic_o_affix* d) {
  const uint32_t before = out.n;
  const size_t length = std::strlen(word);
  for (size_t i = 0; i < d->stems.size(); ++i) {
    std::vector<uint32_t> starts;
    if (d->prefixes[i])
      for (const match& m : prefix_matches(d->prefixes[i], word, 0)) starts.push_back(m.end);
    // Offset 0 stands for the word without a prefix and goes last, so prefixed readings are listed
    // first.
    starts.push_back(0);
    for (const uint32_t s : starts) {
      for (const match& m : prefix_matches(d->stems[i], word, s)) {
        const char* info = info_at(d->infos[i], m.info);
        if (info == nullptr) {
          p_throw(MV_ERROR, "e:2342987349");
          continue;
        }
        const auto items = parse_affix_info(info);
        // A stem that reaches the end of the word is complete, and suffixes are only consulted for
        // a remainder.
        if (m.end == length) {
          for (const auto& [r, t] : items) out.add(r, t);
        } else if (d->suffixes[i]) {
          for (const match& x : prefix_matches(d->suffixes[i], word, m.end))
            if (x.end == length)
              for (const auto& [r, t] : items) out.add(r, t);
        }
      }
    }
  }
  return out.n - before;
}

// Searches the word as given and, only if that finds nothing, once more without its Arabic vowel
// marks. An exact entry with marks therefore wins over the unmarked form.
uint32_t lookup_affix(pair_out& out, const char* word, const mdic_o_affix* d) {
  const uint32_t n = search_affix(out, word, d);
  if (n > 0) return n;
  std::string copy;
  for (const char* p = word; *p; ++p) {
    const auto c = static_cast<unsigned char>(p[0]);
    const auto c1 = static_cast<unsigned char>(p[1]);
    // In UTF-8 the bytes D9 8B to D9 92 encode U+064B to U+0652. Looking at p[1] stays within the
    // string, since at the last byte it is the terminating NUL.
    if (c == 0xD9 && c1 >= 0x8B && c1 <= 0x92) {
      ++p;
      continue;
    }
    copy.push_back(*p);
  }
  return search_affix(out, copy.c_str(), d);
}

// ---- variant 2 ----

struct chain_item {
  std::string root, tag;
  uint32_t back;
};

// Parses comma-separated "root/tag/number" items. The number says how many bytes before the end of
// the match the next level starts. An item without one inherits the number of the item before it,
// or 0 if it is the first: "ab/N/2,cd/V" yields 2 for both.
std::vector<chain_item> parse_chain_info(const char* text) {
  std::vector<chain_item> items;
  chain_item cur{"", "", 0};
  int field = 0;  // 0 root, 1 tag, 2 number
  std::string digits;
  uint32_t previous = 0;
  for (const char* p = text;; ++p) {
    const char c = *p;
    if (c == '/' && field < 2) {
      ++field;
      continue;
    }
    if (c == ',' || c == 0) {
      // Stops without adding an empty item when the text is empty or ends in a comma.
      if (c == 0 && digits.empty() && field < 2 && cur.root.empty() && cur.tag.empty()) break;
      if (digits.empty()) {
        // A missing number is reported only in front of a comma; the last item may leave it out
        // silently.
        if (c == ',') p_throw(MV_ERROR, "err: 03425093853");
        cur.back = previous;
      } else {
        cur.back = static_cast<uint32_t>(std::strtoul(digits.c_str(), nullptr, 10));
      }
      previous = cur.back;
      items.push_back(cur);
      cur = {"", "", 0};
      field = 0;
      digits.clear();
      if (c == 0) break;
      continue;
    }
    if (field == 0)
      cur.root.push_back(c);
    else if (field == 1)
      cur.tag.push_back(c);
    else
      digits.push_back(c);
  }
  return items;
}

// Runs the word through each chain, a sequence of dictionaries with one level per entry. A match
// on one level schedules the next level at an offset that its item may move back, and only matches
// on the last level that end at the word's end produce output. Roots tagged "N" on earlier levels
// are linked together so that they can be joined into a compound.
uint32_t lookup_chain(pair_out& out, const char* word, const mdic_o_chain* d) {
  const uint32_t before = out.n;
  const uint32_t length = static_cast<uint32_t>(std::strlen(word));
  std::set<std::string> seen;
  auto emit = [&](const std::string& root, const std::string& tag, const std::string& shown) {
    // The key uses the plain root, not the text shown, and the set is shared by all chains. The
    // same root and tag found again with a different compound in front is dropped, and the first
    // one found stays.
    if (seen.insert(root + "/" + tag).second) out.add(shown, tag);
  };
  constexpr uint32_t NONE = MV_NONE;
  // One "N" root passed on the way: its byte offset in the word, the index of the record before it
  // or NONE, and the byte length of its root. A link points to an earlier index, so following
  // links ends.
  struct record {
    uint32_t start, link, root_length;
  };
  using tuple5 = std::tuple<uint32_t, uint32_t, uint32_t, uint32_t, uint32_t>;
  for (const auto& chain : d->chains) {
    const uint32_t levels = static_cast<uint32_t>(chain.size());
    if (levels == 0) continue;
    std::vector<record> records;
    // The fields are byte offset, level and info index of the latest nonempty root, current level,
    // and index of the latest record. The agenda is used as a stack.
    std::vector<tuple5> agenda{{0, NONE, NONE, 0, NONE}};
    // Bounds the work on cyclic back-offs.
    uint64_t budget = 100000;
    while (!agenda.empty() && budget-- > 0) {
      // Plain variables: the lambdas below capture them.
      const tuple5 top = agenda.back();
      const uint32_t p = std::get<0>(top), v = std::get<3>(top), t = std::get<4>(top);
      uint32_t r = std::get<1>(top), o = std::get<2>(top);
      agenda.pop_back();
      const uint32_t id = chain[v];
      for (const match& m : prefix_matches(d->dictionaries[id], word, p)) {
        const char* info = info_at(d->infos[id], m.info);
        if (info == nullptr) p_throw(MV_ERROR, "e:2342987349");
        for (const chain_item& item : parse_chain_info(info ? info : "")) {
          const uint32_t len = static_cast<uint32_t>(item.root.size());
          if (len > 0) {
            // Level and info index are enough to find this entry again: output_level parses it a
            // second time and emits all its items, not just the current one.
            r = v;
            o = m.info;
          }
          if (v + 1 < levels) {
            uint32_t link = NONE;
            if (item.tag == "N" && len > 0) {
              records.push_back({p, t, len});
              link = static_cast<uint32_t>(records.size() - 1);
            }
            // A match ending at 6 with a number of 2 continues at 4. A number larger than the end
            // is clamped to 0 to keep the unsigned subtraction from wrapping.
            const uint32_t next = item.back > m.end ? 0 : m.end - item.back;
            const tuple5 nt{next, r, o, v + 1, link};
            bool waiting = false;
            // Skips a step that is already pending. Steps that were taken off the agenda are not
            // remembered, which is why the budget is still needed.
            for (const auto& w : agenda) waiting |= w == nt;
            if (!waiting) agenda.push_back(nt);
            continue;
          }
          if (m.end != length) continue;
          auto output_level = [&](const std::string& prefix) {
            if (r == NONE) return;
            const char* s = info_at(d->infos[chain[r]], o);
            for (const chain_item& x : parse_chain_info(s ? s : ""))
              emit(x.root, x.tag, prefix + x.root);
          };
          // Without a recorded "N" root there is nothing to join, so the latest nonempty root's
          // entry is emitted as it stands. Record 0 with an empty last root is handled the same
          // way; being the first record pushed, it never has a predecessor.
          if (t == NONE || (t == 0 && len == 0)) {
            output_level("");
            continue;
          }
          if (len == 3) continue;
          // The compound runs up to the byte before this last match; end is inclusive. It is
          // signed because p can be 0, which gives -1.
          int64_t end = static_cast<int64_t>(p) - 1;
          uint32_t link = t;
          // With an empty last root, a latest record of root length 3 is left out of the compound.
          // For records {0, NONE, 6} and {6, 0, 3} with t = 1, end becomes 5 and link 0, so the
          // compound is bytes 0 to 5.
          if (len == 0 && t < records.size() && records[t].root_length == 3) {
            end = static_cast<int64_t>(records[t].start) - 1;
            link = records[t].link;
          }
          uint32_t oldest = link;
          // The compound starts at the oldest linked record, so the chain is followed to its far
          // end.
          while (oldest != NONE && oldest < records.size() && records[oldest].link != NONE)
            oldest = records[oldest].link;
          std::string compound;
          if (oldest != NONE && oldest < records.size()) {
            const int64_t start = records[oldest].start;
            if (end >= start) compound.assign(word + start, static_cast<size_t>(end - start + 1));
          }
          // A longer "N" root is shown with the compound in front of it; in the other cases the
          // compound itself is the result, tagged "N".
          if (len > 3 && item.tag == "N") {
            output_level(compound);
          } else if (!compound.empty()) {
            emit(compound, "N", compound);
          }
        }
      }
    }
  }
  return out.n - before;
}

// ---- variants 3 and 0 ----

struct span {
  uint32_t start, end;
  const char* text;
};

// Finds the places in the word where a replacement text may stand in for the original bytes. The
// word is framed with ^ and $ so that patterns can be tied to its edges. The text pointers lead
// into the dictionary's pool, so spans must not outlive it or a change to it.
std::vector<span> pattern_spans(const char* word, const mdic_o_segmenter* d) {
  std::vector<span> out;
  FSOBJECT* fso = d->patterns;
  if (fso == nullptr || fso->nb_states == 0) return out;
  const std::string framed = std::string("^") + word + "$";
  fso_trans_guard buf(fso);
  for (uint32_t first = 0; first < framed.size(); ++first) {
    uint32_t s = 0;
    for (uint32_t j = first; j < framed.size(); ++j) {
      fso_trans_buf* t =
          fso->firstTransLetX(fso, buf.get(), s, static_cast<unsigned char>(framed[j]), 0);
      if (t == nullptr) break;
      s = fso->arrStateX(fso, t);
      const uint32_t type = fso->stateType(fso, s);
      // The type is a one-based row number in replacements. A state without a row does not end the
      // walk, because a longer pattern may still follow.
      if (type == 0 || type > d->replacements.size()) continue;
      // Framing shifts offsets by one, and the end is exclusive. In "^abc$" the pattern "bc"
      // covers framed bytes 2 and 3, which becomes start 1 and end 3 in "abc".
      for (const uint32_t off : d->replacements[type - 1])
        out.push_back({first - 1, j, d->pool.data() + off});
    }
  }
  return out;
}

}  // namespace

// Feeds one tag to the grammar and returns the state reached, or MV_NONE when the sequence is not
// allowed. That state need not be final; lookup_segmenter checks its type before it accepts a
// complete path.
uint32_t grammar_step_mdic_o(FSOBJECT* g, uint32_t state, const char* tag) {
  if (g == nullptr || g->nb_states == 0) return MV_NONE;
  fso_trans_guard buf(g);
  // The closing slash marks the tag boundary, so tag "N" cannot pass as the beginning of "NP".
  const std::string text = std::string(tag) + "/";
  for (const char c : text) {
    fso_trans_buf* t = g->firstTransLetX(g, buf.get(), state, static_cast<unsigned char>(c), 0);
    if (t == nullptr) return MV_NONE;
    state = g->arrStateX(g, t);
  }
  return state;
}

namespace {

// Splits the word into dictionary entries whose tag sequence the grammar accepts, trying
// alternatives depth first. Bytes come from the word or from a replacement text that covers a span
// of it. Without a main automaton or a grammar it finds nothing.
uint32_t lookup_segmenter(pair_out& out, const char* word, const mdic_o_segmenter* d,
                          bool pattern) {
  FSOBJECT* fso = d->main;
  if (fso == nullptr || d->grammar == nullptr || fso->nb_states == 0) return 0;
  const uint32_t length = static_cast<uint32_t>(std::strlen(word));
  const std::vector<span> spans = pattern_spans(word, d);
  // Paths share their beginnings as a tree. Each node holds pool offsets and its parent's index;
  // an index stays valid when the vector grows, where a pointer would not. Node 0 is the empty
  // start, which emit uses as its stop mark.
  struct node {
    uint32_t parent;
    uint32_t root, tag;
  };
  std::vector<node> nodes{{MV_NONE, 0, 0}};
  // One search position: the next unread offset of the word, the unread rest of a replacement text
  // if one is active, the start of that text while no entry has ended inside it (pattern mode
  // only), the main and grammar states, and the path so far.
  struct rec {
    uint32_t position;
    const char* pending;
    const char* mark;
    uint32_t state, gstate, node;
  };
  std::vector<rec> stack{{0, nullptr, nullptr, 0, 0, 0}};
  fso_trans_guard buf(fso);
  const uint32_t before = out.n;
  auto emit = [&](uint32_t n) {
    std::vector<const char*> roots, tags;
    for (; n != 0; n = nodes[n].parent) {
      roots.push_back(d->pool.data() + nodes[n].root);
      tags.push_back(d->pool.data() + nodes[n].tag);
    }
    // Following the parents yields the last entry first, so both lists are turned back into word
    // order.
    std::reverse(roots.begin(), roots.end());
    std::reverse(tags.begin(), tags.end());
    const auto count = static_cast<uint32_t>(roots.size());
    if (pattern)
      emit_pattern_path_mdic_o(out.roots, out.tags, out.n, roots.data(), tags.data(), count, word);
    else
      emit_plain_path_mdic_o(out.roots, out.tags, out.n, roots.data(), tags.data(), count);
    ++out.n;
  };
  // Bounds the search: every record costs one unit.
  uint64_t budget = 1000000;
  while (!stack.empty() && budget-- > 0) {
    // Copied before the pop, since the pushes below may reuse or move its storage.
    const rec r = stack.back();
    stack.pop_back();
    const bool used_up = r.pending == nullptr || *r.pending == 0;
    // a. Word end.
    const uint32_t type = fso->stateType(fso, r.state);
    if (type != 0 && type <= d->roots.size() &&
        (!pattern || r.pending == nullptr || r.pending != r.mark)) {
      const auto& roots = d->roots[type - 1];
      const auto& tags = d->tags[type - 1];
      for (size_t i = 0; i < roots.size(); ++i) {
        const uint32_t g = grammar_step_mdic_o(d->grammar, r.gstate, d->pool.data() + tags[i]);
        if (g == MV_NONE) continue;
        nodes.push_back({r.node, roots[i], tags[i]});
        const uint32_t n = static_cast<uint32_t>(nodes.size() - 1);
        // An entry that ends before the replacement is used up clears the mark. With text "ab", an
        // entry ending after "a" does so; one ending only after "b" keeps the mark, and that path
        // can neither emit nor read on. A pattern replacement thus has to contain an entry
        // boundary.
        const char* mark = pattern && used_up ? r.mark : nullptr;
        // State 0 begins the next entry, while the offset and the rest of the replacement carry
        // over. This is pushed even when the path is emitted below.
        stack.push_back({r.position, r.pending, mark, 0, g, n});
        // A path is complete only if no replacement bytes are left over, the grammar state is
        // final and the whole word is consumed.
        const bool result = r.pending == nullptr || (used_up && (!pattern || mark == nullptr));
        if (d->grammar->stateType(d->grammar, g) != 0 && result && r.position == length) emit(n);
      }
    }
    // b. Next byte.
    if (!used_up) {
      if (fso_trans_buf* t = fso->firstTransLetX(fso, buf.get(), r.state,
                                                 static_cast<unsigned char>(*r.pending), 0))
        stack.push_back(
            {r.position, r.pending + 1, r.mark, fso->arrStateX(fso, t), r.gstate, r.node});
    } else if (!pattern || r.mark == nullptr) {
      if (r.position < length) {
        if (fso_trans_buf* t = fso->firstTransLetX(fso, buf.get(), r.state,
                                                   static_cast<unsigned char>(word[r.position]), 0))
          stack.push_back(
              {r.position + 1, nullptr, nullptr, fso->arrStateX(fso, t), r.gstate, r.node});
      }
      for (const span& s : spans) {
        // The offset jumps to the end of the span at once, and the replacement is then read from
        // the unchanged main state, so it can sit in the middle of an entry.
        if (s.start == r.position)
          stack.push_back({s.end, s.text, pattern ? s.text : nullptr, r.state, r.gstate, r.node});
        else if (s.start > r.position)
          break;
      }
    }
  }
  return out.n - before;
}

// ---- file bodies ----

mdic_o* read_affix(FILE* f) {
  // The deleter goes through free_mdic_o, so each early return gives back what has been read up to
  // then.
  std::unique_ptr<mdic_o_affix, free_fn<[](mdic_o_affix* d) { free_mdic_o(&d->head); }>> d(
      new_affix_mdic_o());
  uint32_t n = 0;
  if (!read_count(f, &n, 8)) return static_cast<mdic_o*>(invalid());
  for (uint32_t i = 0; i < n; ++i) {
    // All four lists grow together before reading starts, so they stay equally long if a read
    // fails halfway.
    d->stems.push_back(nullptr);
    d->prefixes.push_back(nullptr);
    d->suffixes.push_back(nullptr);
    d->infos.push_back(nullptr);
    d->stems[i] = hold(read_fsobject(f));
    if (!d->stems[i]) return nullptr;
    if (!read_optional_fso(f, &d->prefixes[i]) || !read_optional_fso(f, &d->suffixes[i]))
      return static_cast<mdic_o*>(invalid());
    d->infos[i] = read_packed_d_strings(f);
    if (!d->infos[i]) return nullptr;
  }
  // Ownership passes to the caller as a pointer to the embedded head. The casts back in
  // free_mdic_o and lookup_mdic_o rely on head lying at the start of the struct.
  return &d.release()->head;
}

mdic_o* read_chain(FILE* f) {
  std::unique_ptr<mdic_o_chain, free_fn<[](mdic_o_chain* d) { free_mdic_o(&d->head); }>> d(
      new_chain_mdic_o());
  uint32_t n = 0;
  if (!read_count(f, &n, 8)) return static_cast<mdic_o*>(invalid());
  for (uint32_t i = 0; i < n; ++i) {
    d->dictionaries.push_back(hold(read_fsobject(f)));
    d->infos.push_back(nullptr);
    if (!d->dictionaries[i]) return nullptr;
    d->infos[i] = read_packed_d_strings(f);
    if (!d->infos[i]) return nullptr;
  }
  uint32_t c = 0;
  if (!read_count(f, &c, 4)) return static_cast<mdic_o*>(invalid());
  for (uint32_t j = 0; j < c; ++j) {
    uint32_t k = 0;
    if (!read_count(f, &k, 4)) return static_cast<mdic_o*>(invalid());
    std::vector<uint32_t> ids(k);
    for (uint32_t& id : ids)
      if (!read_word(f, &id) || id >= n) return static_cast<mdic_o*>(invalid());
    d->chains.push_back(std::move(ids));
  }
  return &d.release()->head;
}

// Reads patterns, replacement rows, the entry count, the main automaton, the entry rows, the
// grammar and the string pool, in the order write_mdic_o emits them. The code is stored unchanged,
// because it later selects pattern or plain lookup.
mdic_o* read_segmenter(FILE* f, uint32_t code) {
  std::unique_ptr<mdic_o_segmenter, free_fn<[](mdic_o_segmenter* d) { free_mdic_o(&d->head); }>> d(
      new_segmenter_mdic_o(code));
  uint32_t version = 0;
  if (!read_word(f, &version)) return static_cast<mdic_o*>(invalid());
  if (version != 1) {
    p_throw(MV_ERROR, "can't read this version");
    return nullptr;
  }
  if (!read_optional_fso(f, &d->patterns)) return static_cast<mdic_o*>(invalid());
  auto lists = [&](std::vector<std::vector<uint32_t>>& a, std::vector<std::vector<uint32_t>>* b) {
    uint32_t n = 0;
    if (!read_count(f, &n, 4)) return false;
    a.resize(n);
    if (b) b->resize(n);
    for (uint32_t i = 0; i < n; ++i) {
      uint32_t m = 0;
      if (!read_count(f, &m, b ? 8 : 4)) return false;
      for (uint32_t k = 0; k < m; ++k) {
        uint32_t x = 0, y = 0;
        if (!read_word(f, &x)) return false;
        a[i].push_back(x);
        if (b) {
          if (!read_word(f, &y)) return false;
          (*b)[i].push_back(y);
        }
      }
    }
    return true;
  };
  if (!lists(d->replacements, nullptr)) return static_cast<mdic_o*>(invalid());
  uint32_t e = 0;
  // The entry count stands before the main automaton and its rows after it, so it has to be kept
  // across that read.
  if (!read_count(f, &e, 4)) return static_cast<mdic_o*>(invalid());
  d->main = hold(read_fsobject(f));
  if (!d->main) return nullptr;
  d->roots.resize(e);
  d->tags.resize(e);
  for (uint32_t i = 0; i < e; ++i) {
    uint32_t m = 0;
    if (!read_count(f, &m, 8)) return static_cast<mdic_o*>(invalid());
    for (uint32_t k = 0; k < m; ++k) {
      uint32_t x = 0, y = 0;
      if (!read_word(f, &x) || !read_word(f, &y)) return static_cast<mdic_o*>(invalid());
      d->roots[i].push_back(x);
      d->tags[i].push_back(y);
    }
  }
  if (!read_optional_fso(f, &d->grammar)) return static_cast<mdic_o*>(invalid());
  uint32_t length = 0;
  if (!read_count(f, &length, 1)) return static_cast<mdic_o*>(invalid());
  // The sum is done in 64 bits so that the largest 32-bit length does not wrap to 0. The extra
  // byte is the final NUL, which the file does not contain.
  d->pool.assign(uint64_t{length} + 1, 0);
  stream_reader r = make_stream_reader(f);
  if (length && !sr_read_bytes(&r, d->pool.data(), length)) return static_cast<mdic_o*>(invalid());
  // Every offset starts a string inside the pool (the final NUL ends all).
  auto in_pool = [&](const std::vector<std::vector<uint32_t>>& a) {
    for (const auto& v : a)
      for (const uint32_t off : v)
        if (off >= d->pool.size()) return false;
    return true;
  };
  // This has to wait until the pool size is known. Lookups then add offsets to the pool start
  // without checking. With a length of 10, offset 10 is still accepted and is the empty string.
  if (!in_pool(d->replacements) || !in_pool(d->roots) || !in_pool(d->tags))
    return static_cast<mdic_o*>(invalid());
  return &d.release()->head;
}

}  // namespace

mdic_o_affix* new_affix_mdic_o() {
  auto* d = new (std::nothrow) mdic_o_affix();
  if (d) d->head.code = 1;
  return d;
}

mdic_o_chain* new_chain_mdic_o() {
  auto* d = new (std::nothrow) mdic_o_chain();
  if (d) d->head.code = 2;
  return d;
}

mdic_o_segmenter* new_segmenter_mdic_o(uint32_t code) {
  auto* d = new (std::nothrow) mdic_o_segmenter();
  if (d) d->head.code = code;
  return d;
}

// extra_refs counts owners beyond the first. With a value of 1, the first call only lowers it to 0
// and the second one frees the object. Null is ignored.
void free_mdic_o(mdic_o* o) {
  if (o == nullptr) return;
  if (o->extra_refs > 0) {
    --o->extra_refs;
    return;
  }
  switch (o->code) {
    case 1: {
      auto* d = reinterpret_cast<mdic_o_affix*>(o);
      for (FSOBJECT* x : d->stems) release(x);
      for (FSOBJECT* x : d->prefixes) release(x);
      for (FSOBJECT* x : d->suffixes) release(x);
      for (d_strings* x : d->infos) free_d_strings(x, 0);
      delete d;
      return;
    }
    case 2: {
      auto* d = reinterpret_cast<mdic_o_chain*>(o);
      for (FSOBJECT* x : d->dictionaries) release(x);
      for (d_strings* x : d->infos) free_d_strings(x, 0);
      delete d;
      return;
    }
    // Codes other than 1 and 2 belong to the segmenter, matching read_mdic_o. Its rows and pool
    // are vectors and go with the delete.
    default: {
      auto* d = reinterpret_cast<mdic_o_segmenter*>(o);
      release(d->patterns);
      release(d->main);
      release(d->grammar);
      delete d;
      return;
    }
  }
}

// The leading code word picks the reader, and the stream is left just behind it for the body. The
// caller owns the result and frees it with free_mdic_o.
mdic_o* read_mdic_o(FILE* f) {
  uint32_t code = 0;
  if (!read_word(f, &code)) return static_cast<mdic_o*>(invalid());
  if (code == 1) return read_affix(f);
  if (code == 2) return read_chain(f);
  return read_segmenter(f, code);
}

// A file that cannot be opened gives null without a report, while malformed content is reported by
// the readers.
mdic_o* load_mdic_o(const char* path) {
  file_own f(std::fopen(path, "rb"));
  if (!f) return nullptr;
  return read_mdic_o(f.get());
}

// Writes the layout that read_mdic_o expects, so a change in field order has to be made on both
// sides. The results of write_u32 are not collected; the stream's error flag covers them at the
// end.
int write_mdic_o(const mdic_o* o, FILE* f) {
  write_u32(f, o->code);
  int ok = 1;
  if (o->code == 1) {
    const auto* d = reinterpret_cast<const mdic_o_affix*>(o);
    write_u32(f, static_cast<uint32_t>(d->stems.size()));
    for (size_t i = 0; i < d->stems.size(); ++i) {
      // Each result is reduced to 0 or 1 because ok is combined bitwise: a success value of 2
      // would otherwise clear it.
      ok &= d->stems[i]->write(d->stems[i], f) ? 1 : 0;
      ok &= write_optional_fso(f, d->prefixes[i]) ? 1 : 0;
      ok &= write_optional_fso(f, d->suffixes[i]) ? 1 : 0;
      ok &= write_packed_d_strings(d->infos[i], f) ? 1 : 0;
    }
  } else if (o->code == 2) {
    const auto* d = reinterpret_cast<const mdic_o_chain*>(o);
    write_u32(f, static_cast<uint32_t>(d->dictionaries.size()));
    for (size_t i = 0; i < d->dictionaries.size(); ++i) {
      ok &= d->dictionaries[i]->write(d->dictionaries[i], f) ? 1 : 0;
      ok &= write_packed_d_strings(d->infos[i], f) ? 1 : 0;
    }
    write_u32(f, static_cast<uint32_t>(d->chains.size()));
    for (const auto& c : d->chains) {
      write_u32(f, static_cast<uint32_t>(c.size()));
      for (const uint32_t id : c) write_u32(f, id);
    }
  } else {
    const auto* d = reinterpret_cast<const mdic_o_segmenter*>(o);
    // The main automaton has no presence word in the file, so unlike patterns and grammar it
    // cannot be left out.
    if (d->main == nullptr) return 0;
    write_u32(f, 1);
    ok &= write_optional_fso(f, d->patterns) ? 1 : 0;
    write_u32(f, static_cast<uint32_t>(d->replacements.size()));
    for (const auto& v : d->replacements) {
      write_u32(f, static_cast<uint32_t>(v.size()));
      for (const uint32_t x : v) write_u32(f, x);
    }
    write_u32(f, static_cast<uint32_t>(d->roots.size()));
    ok &= d->main->write(d->main, f) ? 1 : 0;
    for (size_t i = 0; i < d->roots.size(); ++i) {
      write_u32(f, static_cast<uint32_t>(d->roots[i].size()));
      for (size_t k = 0; k < d->roots[i].size(); ++k) {
        write_u32(f, d->roots[i][k]);
        write_u32(f, d->tags[i][k]);
      }
    }
    ok &= write_optional_fso(f, d->grammar) ? 1 : 0;
    // The final NUL is not written, since read_segmenter adds its own. Writing it would make the
    // pool one byte longer with each round trip.
    const uint32_t length = d->pool.empty() ? 0 : static_cast<uint32_t>(d->pool.size() - 1);
    write_u32(f, length);
    if (length) std::fwrite(d->pool.data(), 1, length, f);
  }
  return ok && !std::ferror(f);
}

// Selects the lookup by the object's code; codes other than 1, 2 and 3 use the plain segmenter.
// Results fill both lists from index 0, and entries past the returned count are not cleared here.
uint32_t lookup_mdic_o(d_strings* roots, d_strings* tags, const char* word, const mdic_o* o) {
  switch (o->code) {
    case 1:
      return lookup_affix_mdic_o(roots, tags, word, reinterpret_cast<const mdic_o_affix*>(o));
    case 2:
      return lookup_chain_mdic_o(roots, tags, word, reinterpret_cast<const mdic_o_chain*>(o));
    case 3:
      return lookup_pattern_mdic_o(roots, tags, word, reinterpret_cast<const mdic_o_segmenter*>(o));
    default:
      return lookup_plain_mdic_o(roots, tags, word, reinterpret_cast<const mdic_o_segmenter*>(o));
  }
}

uint32_t lookup_affix_mdic_o(d_strings* roots, d_strings* tags, const char* word,
                             const mdic_o_affix* d) {
  pair_out out{roots, tags};
  return lookup_affix(out, word, d);
}

uint32_t lookup_chain_mdic_o(d_strings* roots, d_strings* tags, const char* word,
                             const mdic_o_chain* d) {
  pair_out out{roots, tags};
  return lookup_chain(out, word, d);
}

uint32_t lookup_pattern_mdic_o(d_strings* roots, d_strings* tags, const char* word,
                               const mdic_o_segmenter* d) {
  pair_out out{roots, tags};
  return lookup_segmenter(out, word, d, true);
}

uint32_t lookup_plain_mdic_o(d_strings* roots, d_strings* tags, const char* word,
                             const mdic_o_segmenter* d) {
  pair_out out{roots, tags};
  return lookup_segmenter(out, word, d, false);
}

// Gives the matches of the internal walk as two parallel lists: the end offset and the zero-based
// entry number.
uint32_t prefix_matches_mdic_o(d_int* ends, d_int* entries, FSOBJECT* fso, const char* word,
                               uint32_t start) {
  const std::vector<match> found = prefix_matches(fso, word, start);
  for (uint32_t i = 0; i < found.size(); ++i) {
    set_d_int(ends, i, static_cast<int32_t>(found[i].end));
    set_d_int(entries, i, static_cast<int32_t>(found[i].info));
  }
  return static_cast<uint32_t>(found.size());
}

uint32_t parse_affix_info_mdic_o(d_strings* roots, d_strings* tags, const char* text) {
  pair_out out{roots, tags};
  for (const auto& [r, t] : parse_affix_info(text)) out.add(r, t);
  return out.n;
}

uint32_t parse_chain_info_mdic_o(d_strings* roots, d_strings* tags, d_int* backs,
                                 const char* text) {
  pair_out out{roots, tags};
  for (const chain_item& item : parse_chain_info(text)) {
    // The number is stored first because out.add advances n, which would put it one slot too far.
    set_d_int(backs, out.n, static_cast<int32_t>(item.back));
    out.add(item.root, item.tag);
  }
  return out.n;
}

uint32_t pattern_spans_mdic_o(d_int* starts, d_int* ends, d_strings* texts, const char* word,
                              const mdic_o_segmenter* d) {
  const std::vector<span> spans = pattern_spans(word, d);
  for (uint32_t i = 0; i < spans.size(); ++i) {
    set_d_int(starts, i, static_cast<int32_t>(spans[i].start));
    set_d_int(ends, i, static_cast<int32_t>(spans[i].end));
    set_d_strings(texts, i, spans[i].text);
  }
  return static_cast<uint32_t>(spans.size());
}

// Builds one result with a slash before each part and one at the end. Roots "a" and "" with tags
// "N" and "V" for word "xy" become "/a/xy/" and "/N/V/".
void emit_pattern_path_mdic_o(d_strings* roots, d_strings* tags, uint32_t index,
                              const char* const* path_roots, const char* const* path_tags,
                              uint32_t n, const char* word) {
  std::string r, t;
  for (uint32_t i = 0; i < n; ++i) {
    r.push_back('/');
    // An empty root stands for the looked-up word itself. Slashes and backslashes inside a root
    // are escaped so that they differ from the separators; tags are copied as they are.
    for (const char* p = *path_roots[i] ? path_roots[i] : word; *p; ++p) {
      if (*p == '/' || *p == '\\') r.push_back('\\');
      r.push_back(*p);
    }
    t += "/";
    t += path_tags[i];
  }
  r.push_back('/');
  t.push_back('/');
  set_d_strings(roots, index, r.c_str());
  set_d_strings(tags, index, t.c_str());
}

// Joins the parts with slashes only between them, and escapes nothing: roots "a" and "b" give
// "a/b".
void emit_plain_path_mdic_o(d_strings* roots, d_strings* tags, uint32_t index,
                            const char* const* path_roots, const char* const* path_tags,
                            uint32_t n) {
  std::string r, t;
  for (uint32_t i = 0; i < n; ++i) {
    if (i > 0) {
      r.push_back('/');
      t.push_back('/');
    }
    r += path_roots[i];
    t += path_tags[i];
  }
  set_d_strings(roots, index, r.c_str());
  set_d_strings(tags, index, t.c_str());
}

// Formats the results as "root:tag,root:tag". No result leaves an empty string in out, whereas a
// failed allocation returns 0 without touching it.
uint32_t lookup_word_mdic_o_joined(d_string* out, const char* word, const mdic_o* o) {
  owner_ptr<d_strings, free_d_strings> roots(new_d_strings(8)), tags(new_d_strings(8));
  if (!roots || !tags) return 0;
  const uint32_t n = lookup_mdic_o(roots.get(), tags.get(), word, o);
  std::string s;
  for (uint32_t i = 0; i < n; ++i) {
    if (i) s.push_back(',');
    s += get_d_strings(nullptr, roots.get(), i);
    s.push_back(':');
    s += get_d_strings(nullptr, tags.get(), i);
  }
  copy_d_string(out, s.c_str());
  return n;
}

FSOBJECT* load_word_fso_mdic_o(const char* path, int numbered) {
  file_own f(std::fopen(path, "rb"));
  if (!f) return nullptr;
  AT_L13* aut = build_at_l13_from_lines(f.get(), ',', 65536, numbered ? 0 : 2);
  if (!aut) return nullptr;
  FSOBJECT* fso = at_l13_fso_wrap(aut);
  // If wrapping fails, the automaton still belongs to this function and is freed here; on success
  // it is left to the returned object.
  if (!fso) free_at_l13(aut, 0);
  return fso;
}

// Entry i holds the line read at position i, counted from 0, which is how info_at addresses it. A
// file that cannot be opened gives an empty list; null means the list could not be created.
d_strings* load_info_mdic_o(const char* path) {
  d_strings* list = new_d_strings(16);
  if (!list) return nullptr;
  file_own f(std::fopen(path, "rb"));
  if (!f) return list;
  std::string line;
  for (uint32_t i = 0; read_text_line(f.get(), &line, true); ++i)
    set_d_strings(list, i, line.c_str());
  return list;
}

mdic* new_mdic_from_mdic_o(mdic_o* o) {
  // Only codes 1 to 3 can be wrapped, although lookup_mdic_o also serves other codes as plain
  // segmenters.
  if (o == nullptr || o->code < 1 || o->code > 3) {
    p_throw(MV_ERROR, "Invalid object type");
    return nullptr;
  }
  mdic* d = static_cast<mdic*>(mem_calloc(sizeof(mdic)));
  if (d == nullptr) return nullptr;
  d->kind = o->code;
  d->mdic_o = o;
  // The wrapper becomes a further owner, and the caller keeps its own reference and must still
  // give it up. Counting comes last so that a failed allocation leaves the object unchanged.
  ++o->extra_refs;
  return d;
}
