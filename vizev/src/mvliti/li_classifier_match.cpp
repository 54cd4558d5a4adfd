// The classifier's pattern matching: the token and text patterns over the
// slash-joined words (and their case-mapped twin), and the automaton over
// the raw text with its info templates, filling the classifier match table.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>

#include "mvfs/fso_query.h"
#include "mvfs/fsobject.h"
#include "mvliti/li_classifier.h"
#include "mvltk/fpat.h"
#include "mvstd/base.h"
#include "mvstd/d_int.h"
#include "mvstd/d_int2.h"
#include "mvstd/d_string.h"

namespace {

// Owns one d_int for a scope and frees it on any way out. Hand the member a to calls rather than
// copying the struct: a copy would share the pointer and free it twice.
struct int_array {
  d_int* a = new_d_int(100);
  ~int_array() { free_d_int(a); }
  // A negative value turns into a huge unsigned one (-1 becomes 4294967295), so the callers'
  // upper-bound tests refuse it as well.
  uint32_t at(uint32_t i) const { return static_cast<uint32_t>(get_d_int(a, i)); }
};

// The word of byte p of a wrapped joined text ("/" + joined + "/"), through
// the position map of the joined text (entry p for wrapped byte p).
uint32_t word_at(const std::vector<uint32_t>& map, uint32_t p) {
  // An empty map gives word 0 and a position past the map takes its last word. The result is still
  // compared with words.count by the caller, so with no words even 0 is refused.
  if (map.empty()) return 0;
  return p < map.size() ? map[p] : map.back();
}

// Matches a pattern over a wrapped text and adds a row per match.
void match_words(classifier_match_table* table, const std::string& wrapped,
                 const std::vector<uint32_t>& map, const li_word_view& words, const fpat* p,
                 const li_optional_words& classes, bool token_rows) {
  int_array positions, types;
  const int n = match_fpat(positions.a, nullptr, types.a, wrapped.c_str(), p, 1);
  d_string* info = new_d_string(32);
  for (int m = 0; m < n; ++m) {
    const uint32_t start = positions.at(2 * static_cast<uint32_t>(m));
    const uint32_t end = positions.at(2 * static_cast<uint32_t>(m) + 1);
    // The end is exclusive here, unlike the automaton's. In "/the/cat/" a match of "/cat/" is 4 to
    // 9, and bytes 4 and 8 are looked up; an end of 0 must go before end - 1 wraps.
    if (end == 0 || end > wrapped.size() || start >= end) continue;
    const uint32_t first = word_at(map, start);
    const uint32_t last = word_at(map, end - 1);
    if (first >= words.count || last >= words.count) continue;
    if (token_rows && last < first) continue;
    const uint32_t id = types.at(static_cast<uint32_t>(m));
    // Pattern ids count from 1 and classes from 0.
    uint32_t klass = id - 1;
    clear_d_string(info);
    // With type names and a class table, id 3 over the values {7, 7, 9} gives class 9 and its type
    // name becomes the info. Without them the class is 2 and the info stays empty.
    if (has_type_names_fpat(p) && classes.present) {
      // An id beyond the table still yields a row, with MV_NONE as its class.
      klass = id - 1 < classes.values.size() ? classes.values[id - 1] : MV_NONE;
      if (!type_name_fpat(info, id, p)) clear_d_string(info);
    }
    // Offsets come from the words, not from the match, so they refer to the raw text even when the
    // pattern ran over the case-mapped one.
    const uint32_t start_offset = words.starts[first];
    const uint32_t end_offset = words.ends[last];
    if (token_rows)
      add_token_match(table, klass, first, last, start_offset, end_offset, words.sentences[first],
                      get_d_string(info));
    else
      add_text_match(table, klass, first, last, start_offset, end_offset, words.sentences[first], 0,
                     get_d_string(info));
  }
  free_d_string(info);
}

// Both start and end are byte positions within the match, the end inclusive. The index is the
// match's place in the automaton's output, which is the key to its capture groups after sorting.
struct raw_match {
  uint32_t start, end, id, index;
  bool dropped;
};

}  // namespace

// Makes a single pass over the template, so a "$1" inside captured text is not expanded again.
void expand_info_template_li_classifier(std::string* out, const char* templ, const char* text,
                                        const std::vector<std::pair<uint32_t, uint32_t>>& groups) {
  out->clear();
  for (const char* p = templ; *p != '\0';) {
    // The first digit must be 1 to 9, so groups[n - 1] cannot wrap; "$0" and a lone "$" are copied
    // as plain characters.
    if (p[0] == '$' && p[1] >= '1' && p[1] <= '9') {
      const char* q = p + 1;
      uint64_t n = 0;
      // Takes as many digits as follow: "$12" is group 12, not group 1 and a "2". The limit keeps
      // n from overflowing on long digit runs.
      while (std::isdigit(static_cast<unsigned char>(*q)) && n < 1000000)
        n = n * 10 + static_cast<uint64_t>(*q++ - '0');
      if (n <= groups.size()) {
        const auto [first, last] = groups[n - 1];
        // With the text "the cat" and the group (4, 6), "$1" appends 6 - 4 + 1 = 3 bytes, "cat".
        if (first <= last && text != nullptr) out->append(text + first, last - first + 1);
      } else {
        out->append(p, static_cast<size_t>(q - p));
      }
      p = q;
    } else {
      out->push_back(*p++);
    }
  }
}

// Appends without clearing, so the caller empties the table first. The order of the patterns fixes
// the order of the rows, and with it the order in which items are later made.
void match_patterns_li_classifier(classifier_match_table* table, const char* text,
                                  const std::string& joined,
                                  const std::vector<uint32_t>& char_to_word,
                                  const std::vector<uint32_t>& joined_map,
                                  const std::string& mapped,
                                  const std::vector<uint32_t>& mapped_map,
                                  const li_word_view& words, const li_classifier* c) {
  if (c->token1 != nullptr || c->text1 != nullptr) {
    const std::string wrapped = "/" + joined + "/";
    if (c->token1 != nullptr)
      match_words(table, wrapped, joined_map, words, c->token1, c->token1_classes, true);
    if (c->text1 != nullptr)
      match_words(table, wrapped, joined_map, words, c->text1, c->text1_classes, false);
  }
  if (c->automaton != nullptr && text != nullptr) {
    const uint32_t length = static_cast<uint32_t>(std::strlen(text));
    int_array positions, types, group_counts;
    std::unique_ptr<d_int2, void (*)(d_int2*)> groups(new_d_int2(16), free_d_int2);
    const uint32_t n = apply_anchored_groups_fso(positions.a, types.a, group_counts.a, groups.get(),
                                                 text, c->automaton, 1);
    std::vector<raw_match> matches;
    for (uint32_t k = 0; k < n; ++k)
      matches.push_back({positions.at(2 * k), positions.at(2 * k + 1), types.at(k), k, false});
    // Per id, contained matches are dropped against the match kept before.
    std::vector<size_t> order(matches.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    // Sorts indexes rather than matches, so rows are still added in the automaton's order; the
    // stable sort keeps that order within an id too.
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return matches[a].id < matches[b].id; });
    size_t kept = SIZE_MAX;
    for (size_t i : order) {
      raw_match& m = matches[i];
      // A new id starts afresh, so matches of different ids do not drop each other.
      if (kept == SIZE_MAX || matches[kept].id != m.id) {
        kept = i;
        continue;
      }
      raw_match& k = matches[kept];
      // With 5..9 kept, 3..12 contains it and drops it; with 2..9 kept, 5..12 merely overlaps and
      // both survive. Either way the later end becomes the one to compare with.
      if (m.end > k.end) {
        if (k.start >= m.start) k.dropped = true;
        kept = i;
      } else if (m.end == k.end) {
        // On a shared end the longer match wins. Two matches with the same span both stay.
        if (m.start > k.start) {
          m.dropped = true;
        } else if (m.start < k.start) {
          k.dropped = true;
          kept = i;
        }
      } else if (m.start >= k.start) {
        m.dropped = true;
      } else {
        kept = i;
      }
    }
    std::string info;
    std::vector<std::pair<uint32_t, uint32_t>> spans;
    for (const raw_match& m : matches) {
      // Containment was settled before this test, so a match dropped for a longer one stays out
      // even if the longer one is refused here.
      if (m.dropped || m.start >= length || m.end >= length || m.start >= char_to_word.size() ||
          m.end >= char_to_word.size())
        continue;
      const uint32_t first = char_to_word[m.start];
      const uint32_t last = char_to_word[m.end];
      // The match must begin and end exactly on word edges: in "cats run" 0..3 passes, while 0..2
      // fails because the word ends at byte 3.
      if (first >= words.count || last >= words.count || words.starts[first] != m.start ||
          words.ends[last] != m.end)
        continue;
      info.clear();
      if (c->info_present && m.id < c->info_offsets.size()) {
        spans.clear();
        const uint32_t g = group_counts.at(m.index);
        // Copies at most 64 groups, so a template's "$65" is written back as it stands.
        for (uint32_t j = 0; j < g && j < 64; ++j) {
          const int32_t gs = get_d_int2(groups.get(), m.index, 2 * j);
          const int32_t ge = get_d_int2(groups.get(), m.index, 2 * j + 1);
          const bool inside = gs >= 0 && ge >= 0 && static_cast<uint32_t>(gs) < length &&
                              static_cast<uint32_t>(ge) < length;
          // A group that is unset or out of range becomes the empty span (1, 0) instead of being
          // skipped, which would shift the numbers of the groups after it.
          spans.emplace_back(inside ? static_cast<uint32_t>(gs) : 1,
                             inside ? static_cast<uint32_t>(ge) : 0);
        }
        expand_info_template_li_classifier(&info, c->info_bytes.c_str() + c->info_offsets[m.id],
                                           text, spans);
      }
      // The automaton's id is the class itself, with no 1 taken off. The aligned mark of 1 sets
      // these rows apart from the text patterns' rows.
      add_text_match(table, m.id, first, last, m.start, m.end, words.sentences[first], 1,
                     info.c_str());
    }
  }
  if (c->token2 != nullptr || c->text2 != nullptr) {
    const std::string wrapped = "/" + mapped + "/";
    if (c->token2 != nullptr)
      match_words(table, wrapped, mapped_map, words, c->token2, c->token2_classes, true);
    if (c->text2 != nullptr)
      match_words(table, wrapped, mapped_map, words, c->text2, c->text2_classes, false);
  }
}
