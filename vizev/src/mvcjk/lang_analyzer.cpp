// Language analyzers: records, dispatch, file form, the word-list kinds and
// the Korean rule kind.
#include "mvcjk/lang_analyzer.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "mvcjk/c_mdic.h"
#include "mvcjk/c_mdic_index.h"
#include "mvcjk/chinese_tkzo.h"
#include "mvcjk/cjk_work.h"
#include "mvcjk/kr_rule_trace.h"
#include "mvdt/hash_string.h"
#include "mvdt/tsort/tsort.h"
#include "mvfs/at_l13.h"
#include "mvfs/at_l13_lines.h"
#include "mvfs/fso_file.h"
#include "mvfs/fso_minimize.h"
#include "mvfs/fso_prune.h"
#include "mvfs/fso_query.h"
#include "mvfs/fso_union.h"
#include "mvfs/fsobject.h"
#include "mvltk/sentence_token.h"
#include "mvltk/treg.h"
#include "mvmrph/mdic.h"
#include "mvmrph/mdic_o.h"
#include "mvmrph/mdic_o_image.h"
#include "mvstd/base.h"
#include "mvstd/bin_io.h"
#include "mvstd/byte_reader.h"
#include "mvstd/checked_file.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvstd/d_strings.h"
#include "mvstd/line_file.h"
#include "mvstd/mem.h"
#include "mvstd/mmap_image.h"
#include "mvstd/p_catch.h"
#include "mvstd/typed_file.h"
#include "mvtkzo/tokenizer_o.h"
#include "mvtkzo/tokenizer_o_2.h"

namespace {

// Cuts text into words with a root and a tag each, groups words into chunks, and reads, writes and
// builds the analyzers that do this. An analysis clears the caller's record, stores a copy of the
// text in it and appends words by the word-list path (kinds 1 and 2) or the rule path (kind 4).
// Chunking repeats that analysis first, then matches automata over a string made of the word tags;
// vectors with one entry per byte of that string lead a match back to its words. Word and chunk
// offsets are byte offsets into the stored text, the end being the last byte.
constexpr uint32_t kAnyValue = 0xFFFFFFF0u;
constexpr uint64_t kMaxRulePops = 1000000;  // bound of one word's rule search

// Kinds 1, 2 and 4 need a record whose layout has the same number. 0 marks a kind for which
// lang_analyzer_analyze adds no words.
uint32_t layout_of_kind(uint32_t kind) { return kind == 1 || kind == 2 || kind == 4 ? kind : 0; }
bool valid_layout(const lang_analysis* a) {
  return a != nullptr && (a->layout == 1 || a->layout == 2 || a->layout == 4);
}
// Layout 1 records leave the four chunk arrays null, so code that touches those arrays asks this
// first.
bool chunked_layout(const lang_analysis* a) {
  return a != nullptr && (a->layout == 2 || a->layout == 4);
}

// The result is a copy, so it outlives the next lookup that refills the list.
std::string str_at(const d_strings* l, uint32_t i) {
  return l != nullptr ? get_d_strings(nullptr, l, i) : "";
}

// Types 4 to 10 have fixed names. Any other type is judged by its bytes: digits alone give NUMBER,
// a byte of 0x80 or more gives DEFAULT, the rest ASCII. So "12" is NUMBER, while "a1" and an empty
// text are ASCII.
const char* type_tag(uint32_t type, const std::string& text) {
  switch (type) {
    case 4:
      return "NUMBER";
    case 5:
      return "PUNC";
    case 6:
      return "NEWLINE";
    case 7:
      return "FILE";
    case 8:
      return "URL";
    case 9:
      return "DATE";
    case 10:
      return "TIME";
    default:
      break;
  }
  // Digits alone (ASCII, Arabic-Indic U+0660 to U+0669 and U+06F0 to U+06F9)
  // are a number.
  bool digits = !text.empty();
  // The Arabic digits take two bytes, such as D9 A3 for U+0663, hence the step of 2. At the last
  // byte `next` is 0, so a lone lead byte fails the test instead of reading on.
  for (size_t i = 0; digits && i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
    if (c >= '0' && c <= '9') {
      ++i;
    } else if ((c == 0xD9 && next >= 0xA0 && next <= 0xA9) ||
               (c == 0xDB && next >= 0xB0 && next <= 0xB9)) {
      i += 2;
    } else {
      digits = false;
    }
  }
  if (digits) return "NUMBER";
  for (unsigned char c : text)
    if (c >= 0x80) return "DEFAULT";
  return "ASCII";
}

// ---- members in files

bool read_flagged_fso(FILE* f, FSOBJECT** out) {
  // The flag says whether an automaton follows: 0 succeeds and leaves *out as it was, 1 reads one,
  // and a larger value is refused as a wrong file type.
  stream_reader sr = make_stream_reader(f);
  uint32_t flag = 0;
  if (!sr_read_u32(&sr, &flag) || flag > 1) {
    raise_incorrect_file_type(flag);
    return false;
  }
  if (flag == 0) return true;
  *out = read_held_fsobject(f);
  return *out != nullptr;
}
// Counterpart of read_flagged_fso: a null automaton becomes the flag 0 alone, which lets np and
// not_np be absent from a kind 2 file.
bool write_flagged_fso(FILE* f, FSOBJECT* a) {
  write_u32(f, a != nullptr ? 1 : 0);
  return a == nullptr || a->write(a, f);
}
bool read_u32_member(FILE* f, uint32_t* v) {
  stream_reader sr = make_stream_reader(f);
  if (sr_read_u32(&sr, v)) return true;
  raise_incorrect_file_type(0u);
  return false;
}

// Builds the form of the rules that match_rules steps through, so it has to run after `rules` is
// set. Having no rules is a success that leaves the index null, and match_rules then chooses
// nothing.
bool make_rule_index(lang_analyzer* a) {
  if (a->rules == nullptr) return true;
  c_mdic_index* index = build_word_index(a->rules, kAnyValue, "rule", 1);
  a->rule_index = index;
  return index != nullptr;
}
const c_mdic_index* rule_index(const lang_analyzer* a) {
  return static_cast<const c_mdic_index*>(a->rule_index);
}

// ---- analyses

void add_chunk(lang_analysis* a, uint32_t start, uint32_t end, uint32_t first, uint32_t last,
               const std::string& text, const std::string& roots) {
  // Chunk m takes slot m of starts and ends, where the offsets of word m were. After chunking, the
  // first chunk_count slots therefore describe chunks, while tags, roots and texts still belong to
  // words.
  const uint32_t m = a->chunk_count++;
  set_d_int(a->starts, m, static_cast<int32_t>(start));
  set_d_int(a->ends, m, static_cast<int32_t>(end));
  set_d_int(a->first_words, m, static_cast<int32_t>(first));
  set_d_int(a->last_words, m, static_cast<int32_t>(last));
  set_d_strings(a->chunk_texts, m, text.c_str());
  set_d_strings(a->chunk_roots, m, roots.c_str());
}

std::string span_text(const lang_analysis* a, uint32_t start, uint32_t end) {
  const char* t = get_d_string(a->text);
  const uint64_t n = length_d_string(a->text);
  // Both offsets are inclusive: in "abc", 1 and 2 give "bc". A reversed span or an end at or past
  // the length gives an empty string, which also covers an empty text.
  if (start > end || end >= n) return "";
  return std::string(t + start, end - start + 1);
}

// Joins the roots of words first to last, both included, with "#": the roots "a" and "b" give
// "a#b".
std::string joined_roots(const lang_analysis* a, uint32_t first, uint32_t last) {
  std::string r;
  for (uint32_t w = first; w <= last && w < a->word_count; ++w) {
    if (w > first) r += "#";
    r += lang_analyzer_word_root(a, w);
  }
  return r;
}

// Walks a tokenizer object over text: (start, inclusive end, text, type).
struct seg_token {
  uint32_t start;
  uint32_t end;
  std::string text;
  uint32_t type;
};
// Runs the tokenizer over the text and copies each token out, so the one working token can be
// reused by every step and freed at the end. A null tokenizer or an empty text gives no tokens.
std::vector<seg_token> segment(tokenizer_o* t, const char* text) {
  std::vector<seg_token> out;
  if (t == nullptr || text == nullptr || *text == '\0') return out;
  token* k = new_token_tokenizer_o(t);
  if (k == nullptr) return out;
  const size_t n = std::strlen(text);
  for (int got = first_token_tokenizer_o(t, k, text); got;
       got = next_token_tokenizer_o(t, k, text)) {
    // A reversed span or one past the text ends the walk, because the callers compute lengths and
    // text offsets from these numbers.
    if (k->char_start > k->char_end || k->char_end >= n) break;
    out.push_back({k->char_start, k->char_end, get_text_token(k), k->type_id});
  }
  free_token_tokenizer_o(t, k, 0);
  return out;
}

// The code point of the well-formed UTF-8 sequence at s[i] and its length,
// or length 0 (a byte that starts none).
std::pair<uint32_t, uint32_t> code_point_at(const std::string& s, size_t i) {
  const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  // The lead byte gives the length. 0x80 to 0xC1 and anything above 0xF4 cannot start a
  // well-formed sequence and get 0.
  const uint32_t n = c < 0x80                 ? 1
                     : c >= 0xC2 && c <= 0xDF ? 2
                     : c >= 0xE0 && c <= 0xEF ? 3
                     : c >= 0xF0 && c <= 0xF4 ? 4
                                              : 0;
  if (n == 0 || s.size() - i < n) return {0, 0};
  // The mask keeps the lead byte's payload bits. For C2 AB: 0x7F >> 2 is 0x1F, C2 & 1F is 2, and 2
  // << 6 | 0x2B gives 0xAB. For one byte the value is taken as it is.
  uint32_t cp = n == 1 ? c : c & (0x7F >> n);
  for (uint32_t k = 1; k < n; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return {0, 0};
    cp = cp << 6 | (b(i + k) & 0x3F);
  }
  return {cp, n};
}

// Marks that stand as punctuation of their own wherever they are written:
// the Latin-1 guillemets and inverted marks, Arabic punctuation, the
// dashes, quotes, bullet and ellipsis of General Punctuation, angle
// brackets, CJK and fullwidth punctuation.
bool is_own_mark(uint32_t c) {
  // The ranges step around their neighbours: U+2028 to U+202F (separators and direction marks) are
  // left out, as are the fullwidth digits U+FF10 to U+FF19 and the fullwidth letters, which have
  // to stay inside words.
  return c == 0xA1 || c == 0xAB || c == 0xBB || c == 0xBF || c == 0x060C || c == 0x061B ||
         c == 0x061F || c == 0x066A || c == 0x06D4 || c == 0xFD3E || c == 0xFD3F ||
         (c >= 0x2010 && c <= 0x2027) || (c >= 0x2030 && c <= 0x205E) ||
         (c >= 0x27E8 && c <= 0x27EF) || (c >= 0x3001 && c <= 0x3003) ||
         (c >= 0x3008 && c <= 0x3011) || (c >= 0x3014 && c <= 0x301F) ||
         (c >= 0xFF01 && c <= 0xFF0F) || (c >= 0xFF1A && c <= 0xFF20) ||
         (c >= 0xFF3B && c <= 0xFF40) || (c >= 0xFF5B && c <= 0xFF65);
}

// Invisible direction and boundary marks, which belong to no word.
bool is_invisible_mark(uint32_t c) {
  // None of these lies in a range of is_own_mark. The joiners U+200C and U+200D are not listed, so
  // they stay in the word they are written in.
  return c == 0x061C || c == 0x200B || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069) || c == 0xFEFF;
}

// The tokens of the word-list kinds: a character-set token cut again
// where it holds marks, each mark a punctuation token (type 5) of its own
// and the invisible marks dropped, so that "«word»" or "word،" gives the
// word ("—" alone is punctuation).
std::vector<seg_token> word_list_tokens(tokenizer_o* t, const char* text) {
  std::vector<seg_token> out;
  for (seg_token& tok : segment(t, text)) {
    const std::string& s = tok.text;
    // The cuts below add positions in s to tok.start, which gives text offsets only when s has as
    // many bytes as the token's span.
    if (s.size() != tok.end - tok.start + 1) {  // not the text's own bytes: as it is
      out.push_back(std::move(tok));
      continue;
    }
    size_t word = 0;
    // Emits the pending run from `word` up to `end` with the token's own type. Two marks side by
    // side leave an empty run, which emits nothing.
    auto flush = [&](size_t end) {
      if (end > word)
        out.push_back({tok.start + static_cast<uint32_t>(word),
                       tok.start + static_cast<uint32_t>(end) - 1, s.substr(word, end - word),
                       tok.type});
    };
    bool split = false;
    for (size_t i = 0; i < s.size();) {
      const auto [cp, n] = code_point_at(s, i);
      // A byte that starts no sequence stays in the current run, so malformed bytes are kept as
      // part of a word and the loop still advances.
      if (n == 0) {
        ++i;
        continue;
      }
      const bool own = is_own_mark(cp), invisible = !own && is_invisible_mark(cp);
      // A token "«ab»" that starts at byte 10 becomes the mark at 10-11, the word at 12-13 and the
      // mark at 14-15. An invisible mark ends the run in the same way but adds no token.
      if (own || invisible) {
        split = true;
        flush(i);
        if (own)
          out.push_back({tok.start + static_cast<uint32_t>(i),
                         tok.start + static_cast<uint32_t>(i + n) - 1, s.substr(i, n), 5});
        word = i + n;
      }
      i += n;
    }
    if (!split) {
      out.push_back(std::move(tok));
      continue;
    }
    // The bytes after the last mark form the final word. A token made only of invisible marks has
    // none and disappears.
    flush(s.size());
  }
  return out;
}

// ---- kinds 1 and 2

std::unordered_map<std::string, std::string> multiword_index(const lang_analyzer* an,
                                                             const char* text) {
  // Maps "start.end" of each piece of a multiword match, the end being one past the last byte, to
  // the piece's item. If "foo bar" at byte 0 matches with the infos "a/X b/Y", "0.3" maps to "a/X"
  // and "4.7" to "b/Y".
  std::unordered_map<std::string, std::string> index;
  if (an->multiword == nullptr) return index;
  d_int* positions = new_d_int(100);
  d_int* types = new_d_int(100);
  // Without the buffers the index stays empty, and the analysis goes on as if no multiword
  // matched.
  if (positions == nullptr || types == nullptr) {
    free_d_int(positions);
    free_d_int(types);
    return index;
  }
  // Match k has its first and last byte in positions 2k and 2k + 1, and its value in types k.
  const uint32_t n = apply_anchored_fso(positions, types, text, an->multiword, 1);
  const size_t len = std::strlen(text);
  struct m {
    uint32_t s, e, v;
  };
  std::vector<m> ms;
  for (uint32_t k = 0; k < n; ++k)
    ms.push_back({static_cast<uint32_t>(get_d_int(positions, 2 * k)),
                  static_cast<uint32_t>(get_d_int(positions, 2 * k + 1)),
                  static_cast<uint32_t>(get_d_int(types, k))});
  free_d_int(positions);
  free_d_int(types);
  // A later match overwrites the pieces it shares with an earlier one, so this order decides
  // between them: the later start wins, and for equal starts the longer match.
  std::stable_sort(ms.begin(), ms.end(),
                   [](const m& a, const m& b) { return a.s != b.s ? a.s < b.s : a.e < b.e; });
  for (const m& x : ms) {
    // Values count the infos from 1, hence the x.v - 1 below, and 0 has no info. The span tests
    // keep the reads of text[p] inside the text.
    if (x.s > x.e || x.e >= len || x.v == 0) continue;
    std::vector<std::pair<uint32_t, uint32_t>> pieces;
    uint32_t from = x.s;
    for (uint32_t p = x.s; p <= x.e; ++p)
      if (text[p] == ' ') {
        pieces.emplace_back(from, p);
        from = p + 1;
      }
    pieces.emplace_back(from, x.e + 1);
    const std::string infos = str_at(an->multiword_infos, x.v - 1);
    std::vector<std::string> items;
    size_t i = 0;
    // Two spaces in a row leave an empty item, so that item l stays with piece l. A space at the
    // end adds no item.
    while (i < infos.size()) {
      const size_t sp = infos.find(' ', i);
      if (sp == std::string::npos) {
        items.push_back(infos.substr(i));
        break;
      }
      items.push_back(infos.substr(i, sp - i));
      i = sp + 1;
    }
    // A difference in number is reported, and the loop then pairs only as many pieces as both
    // lists have.
    if (items.size() != pieces.size()) P_THROWF(0, "e:02394305309");
    for (size_t l = 0; l < pieces.size() && l < items.size(); ++l) {
      // An item that begins with a slash has no root. Its piece stays out of the index, so the
      // token goes through the dictionary like any other.
      if (!items[l].empty() && items[l][0] == '/') continue;
      index[std::to_string(pieces[l].first) + "." + std::to_string(pieces[l].second)] = items[l];
    }
  }
  return index;
}

// Each token takes its root and tag from the first source that has them: the multiword index, then
// the dictionary, then its own text as root with a tag from type_tag.
uint32_t analyze_word_list(lang_analysis* a, const char* text, const lang_analyzer* an) {
  const auto index = multiword_index(an, text);
  const auto* wl =
      static_cast<const mdic_o*>(an->dictionary != nullptr ? an->dictionary->mdic_o : nullptr);
  d_strings* roots = new_d_strings(10);
  d_strings* infos = new_d_strings(10);
  for (const seg_token& t : word_list_tokens(an->segmenter, text)) {
    // Index keys end one past the last byte and tokens on it: a token at 4-6 looks for "4.7". Only
    // a token with exactly the bounds of a piece is found.
    const auto it = index.find(std::to_string(t.start) + "." + std::to_string(t.end + 1));
    if (it != index.end()) {
      // The first slash divides the item: "a/X" gives the root "a" and the tag "X". Without a
      // slash the whole item is the root, and the tag stays empty.
      const size_t slash = it->second.find('/');
      if (slash == std::string::npos) {
        P_THROWF(0, "err:03295643");
        lang_analyzer_add_word(a, t.start, t.end, "", it->second.c_str(), t.text.c_str());
      } else {
        lang_analyzer_add_word(a, t.start, t.end, it->second.substr(slash + 1).c_str(),
                               it->second.substr(0, slash).c_str(), t.text.c_str());
      }
      continue;
    }
    // The candidates come back as parallel lists, root c belonging with info c, and both lists
    // serve every token. If a list or the dictionary is missing, the token counts as unknown.
    const uint32_t n = wl != nullptr && roots != nullptr && infos != nullptr
                           ? lookup_mdic_o(roots, infos, t.text.c_str(), wl)
                           : 0;
    if (n > 0) {
      uint32_t best = 0;
      uint64_t best_score = 100000000;
      size_t best_len = 0;
      for (uint32_t c = 0; c < n; ++c) {
        const std::string r = str_at(roots, c);
        // Kind 2 takes the longest root in bytes, and the first of equal ones. The test for c == 0
        // sets the length to beat from the first candidate.
        if (an->kind == 2) {
          if (c == 0 || r.size() > best_len) best = c, best_len = r.size();
          continue;
        }
        // Kind 1 takes the root that is cheapest to turn into the token, then the longer root,
        // then the earlier one. For the token "abc", the root "ab" costs 1 and "abd" costs 4, so
        // "ab" wins.
        const uint64_t score = weighted_edit_distance(r.c_str(), t.text.c_str());
        if (score < best_score || (score == best_score && r.size() > best_len)) {
          best = c;
          best_score = score;
          best_len = r.size();
        }
      }
      // The tag is the info up to its first dot: "N.1" gives "N". Without a dot, find returns npos
      // and substr keeps it all.
      const std::string info = str_at(infos, best);
      lang_analyzer_add_word(a, t.start, t.end, info.substr(0, info.find('.')).c_str(),
                             str_at(roots, best).c_str(), t.text.c_str());
      continue;
    }
    lang_analyzer_add_word(a, t.start, t.end, type_tag(t.type, t.text), t.text.c_str(),
                           t.text.c_str());
  }
  free_d_strings(roots, 0);
  free_d_strings(infos, 0);
  return a->word_count;
}

// Matches of an automaton in a string: (first byte, last byte).
std::vector<std::pair<uint32_t, uint32_t>> matches_in(FSOBJECT* f, const std::string& s, int mode) {
  std::vector<std::pair<uint32_t, uint32_t>> out;
  if (f == nullptr || s.empty()) return out;
  d_int* positions = new_d_int(100);
  d_int* types = new_d_int(100);
  if (positions != nullptr && types != nullptr) {
    const uint32_t n = apply_anchored_fso(positions, types, s.c_str(), f, mode);
    for (uint32_t k = 0; k < n; ++k) {
      const auto b = static_cast<uint32_t>(get_d_int(positions, 2 * k));
      const auto e = static_cast<uint32_t>(get_d_int(positions, 2 * k + 1));
      // Only ordered spans inside s get through, which is what lets the callers index their
      // per-byte vectors by b and e without a test.
      if (b <= e && e < s.size()) out.emplace_back(b, e);
    }
  }
  free_d_int(positions);
  free_d_int(types);
  return out;
}

// Works in two passes over the words that analyze_word_list left in the record. The first matches
// not_np against the word texts and marks the words it covers. The second matches np against the
// tags, with NOT_NP in place of a marked word's tag, and turns each match into a chunk.
uint32_t chunk_word_list(lang_analysis* a, const lang_analyzer* an) {
  const uint32_t n = a->word_count;
  std::vector<bool> not_np(n, false);
  std::string surface;
  std::vector<uint32_t> surface_word;
  for (uint32_t i = 0; i < n; ++i) {
    // Every byte added to `surface` adds one entry to surface_word. The words "ab" and "c" give
    // "/ab//c/" with the entries 0 0 0 0 1 1 1.
    surface += "/";
    surface_word.push_back(i);
    const std::string t = lang_analyzer_word_text(a, i);
    surface += t;
    surface_word.insert(surface_word.end(), t.size(), i);
    surface += "/";
    surface_word.push_back(i);
  }
  // A null not_np or an empty surface yields no match, and then no word is marked.
  for (const auto& [b, e] : matches_in(an->not_np, surface, 1))
    for (uint32_t w = surface_word[b]; w <= surface_word[e]; ++w) not_np[w] = true;
  std::string tags;
  std::vector<uint32_t> word_at, offset_at;
  for (uint32_t i = 0; i < n; ++i) {
    const std::string tag = not_np[i] ? "NOT_NP" : lang_analyzer_word_tag(a, i);
    tags += "/";
    word_at.push_back(i);
    // The opening slash carries the word's start, the closing slash its end, and the tag's bytes
    // 0. Tags N and V at 0-2 and 4-6 give "/N//V/" with the offsets 0 0 2 4 0 6, so a match of all
    // six bytes spans 0 to 6. An np pattern must therefore begin on an opening slash and end on a
    // closing one.
    offset_at.push_back(lang_analyzer_word_start(a, i));
    tags += tag;
    word_at.insert(word_at.end(), tag.size(), i);
    offset_at.insert(offset_at.end(), tag.size(), 0);
    tags += "/";
    word_at.push_back(i);
    offset_at.push_back(lang_analyzer_word_end(a, i));
  }
  // The offsets come from the copies in offset_at, because add_chunk overwrites starts and ends as
  // the chunks are added.
  for (const auto& [b, e] : matches_in(an->np, tags, 0)) {
    const uint32_t first = word_at[b], last = word_at[e];
    const uint32_t start = offset_at[b], end = offset_at[e];
    add_chunk(a, start, end, first, last, span_text(a, start, end), joined_roots(a, first, last));
  }
  return a->chunk_count;
}

// ---- kind 4

// Fields of a "/"-separated text; "\" makes the next character literal
// when `escapes`; empty fields are dropped.
std::vector<std::string> fields(const std::string& s, bool escapes) {
  std::vector<std::string> out;
  std::string cur;
  for (size_t i = 0; i < s.size(); ++i) {
    // With escapes, "/a\/b/c/" gives "a/b" and "c"; without them it gives "a\", "b" and "c". A
    // backslash at the very end has nothing to escape and is kept.
    if (escapes && s[i] == '\\' && i + 1 < s.size()) {
      cur += s[++i];
    } else if (s[i] == '/') {
      if (!cur.empty()) out.push_back(cur);
      cur.clear();
    } else {
      cur += s[i];
    }
  }
  if (!cur.empty()) out.push_back(cur);
  return out;
}

// The character graph of one word. Every candidate analysis of segment i is a path of single
// characters from state i to state i + 1; the states above n lie inside such paths. This numbering
// holds only if the n + 1 boundary states are added before the first path.
struct lattice {
  std::vector<std::vector<std::pair<char, uint32_t>>> out;
  uint32_t n = 0;  // segments: states 0..n are boundaries, 1..n final
  uint32_t add_state() {
    out.emplace_back();
    return static_cast<uint32_t>(out.size() - 1);
  }
  // The last character leads to `to`, each one before it to a new state. With states 0 and 1
  // present, "ab" from 0 to 1 makes state 2 and the arcs 0-a-2 and 2-b-1. An empty string adds no
  // arc.
  void add_path(uint32_t from, uint32_t to, const std::string& s) {
    uint32_t at = from;
    for (size_t i = 0; i < s.size(); ++i) {
      // add_state can move the storage of `out`, so it has to run before out[at] is taken in the
      // next line.
      const uint32_t next = i + 1 == s.size() ? to : add_state();
      out[at].emplace_back(s[i], next);
      at = next;
    }
  }
};

// One way to cover a run of segments: items[k] belongs to segment start + k. The number is the
// order of discovery and settles equal scores.
struct rule_match {
  uint32_t number;
  uint32_t start;
  std::vector<std::string> items;
  uint32_t score;
};

// A lower score is better. A match without wildcard comes first, then one with more segments (each
// closes with a space), then fewer and shorter roots. "/a/:/N/ " without wildcard has one space,
// two slashes and one other character before the colon: 90000 - 10000 + 200 + 1 = 80201; with a
// wildcard it is 180201.
uint32_t score_of(const std::string& matched, bool wild) {
  const auto spaces = static_cast<uint32_t>(std::count(matched.begin(), matched.end(), ' '));
  uint32_t slashes = 0, others = 0;
  bool in_roots = true;
  for (char c : matched) {
    if (c == ' ') {
      in_roots = true;
    } else if (c == ':') {
      in_roots = false;
    } else if (in_roots) {
      if (c == '/')
        ++slashes;
      else
        ++others;
    }
  }
  // The cap of 9 keeps the unsigned difference from passing below zero: from nine spaces on, the
  // term is 0.
  return 100000 * (wild ? 1 : 0) + 90000 - 10000 * std::min(spaces, 9u) + 100 * slashes + others;
}

// The rule search over one word's lattice; the accepted item of each
// segment ("" for none).
std::vector<std::string> match_rules(const lattice& lat, const c_mdic_index* rules) {
  // Searches from each segment boundary in turn and collects the matches of all starts, then
  // places them best score first. An empty entry tells analyze_kr to fall back on the dictionary.
  std::vector<std::string> chosen(lat.n);
  if (rules == nullptr || rules->first.empty()) return chosen;
  std::unordered_set<std::string> seen;  // kept per word, reused for each start
  std::vector<rule_match> found;
  // Matched text is kept as links to the previous character, so stack items share their beginnings
  // instead of each holding a string. Node 0 stands for the empty text.
  struct node {
    uint32_t parent;
    char ch;
  };
  // A search position: lattice state, rule state and the text so far. `wild` says that a star was
  // used on the way. `star_only` says that a star is still taking characters, so only that star
  // may continue.
  struct item {
    uint32_t ls, rs, node;
    bool wild, star_only;
  };
  const uint32_t star = static_cast<uint32_t>('*');
  for (uint32_t s = 0; s < lat.n; ++s) {
    std::vector<node> nodes{{0, 0}};
    auto child = [&](uint32_t parent, char ch) {
      nodes.push_back({parent, ch});
      return static_cast<uint32_t>(nodes.size() - 1);
    };
    auto text_of = [&](uint32_t k) {
      std::string r;
      for (; k != 0; k = nodes[k].parent) r += nodes[k].ch;
      std::reverse(r.begin(), r.end());
      return r;
    };
    std::vector<item> stack{{s, 0, 0, false, false}};
    uint64_t pops = 0;
    // The count starts anew for each start segment. When it runs out, the matches found so far are
    // kept and the search goes on with the next start.
    while (!stack.empty() && ++pops <= kMaxRulePops) {
      // A copy is needed, since the pushes below can move the stack's storage.
      const item it = stack.back();
      stack.pop_back();
      // The test stands outside the call so that text_of does not build a string for every item
      // while the trace is off.
      if (kr_rule_trace() != nullptr)
        trace_kr_rule_item(it.wild, it.star_only, it.ls, it.rs, text_of(it.node));
      // A match needs a rule state that carries a value and a lattice state on a boundary past the
      // start. States above n lie inside a segment's path and are refused, so a match covers whole
      // segments only.
      if (rules->types[it.rs] != 0 && it.ls >= 1 && it.ls <= lat.n && it.ls > s) {
        const std::string matched = text_of(it.node);
        trace_kr_rule_match(matched);
        // Stars can reach the same text in several ways. The key keeps one match for each
        // combination of wildcard flag, start, end and text.
        const std::string key = std::to_string(it.wild) + "." + std::to_string(s) + "." +
                                std::to_string(it.ls) + "." + matched;
        if (seen.insert(key).second) {
          std::vector<std::string> items;
          for (const std::string& f : [&] {
                 std::vector<std::string> v;
                 size_t i = 0;
                 // The bound includes the size itself, so the text after a closing space comes out
                 // as an empty piece; such pieces are dropped.
                 while (i <= matched.size()) {
                   const size_t sp = matched.find(' ', i);
                   v.push_back(matched.substr(i, sp == std::string::npos ? sp : sp - i));
                   if (sp == std::string::npos) break;
                   i = sp + 1;
                 }
                 return v;
               }())
            if (!f.empty()) items.push_back(f);
          if (items.empty()) {
            P_THROWF(0, "empty info");
          } else if (items.size() != it.ls - s) {
            // Item k is later assigned to segment s + k, so there must be exactly one item for
            // each segment covered. Any other number is reported and the match is dropped.
            P_THROWF(0, "info mismatched");
          } else {
            found.push_back({static_cast<uint32_t>(found.size()), s, std::move(items),
                             score_of(matched, it.wild)});
          }
        }
      }
      for (const auto& [ch, t] : lat.out[it.ls]) {
        // 0 means that no node for ch has been made yet. It can serve as that mark because node 0
        // is the root and never a child.
        uint32_t made = 0;
        // While a star is still taking characters, the rule state lies before the star; a literal
        // step from there would leave by another arc than the star's.
        if (!it.star_only) {
          const uint32_t r = rules->step(it.rs, static_cast<unsigned char>(ch));
          if (r != C_MDIC_ABSENT) {
            made = child(it.node, ch);
            stack.push_back({t, r, made, it.wild, false});
          }
        }
        const uint32_t r = rules->step(it.rs, star);
        if (r != C_MDIC_ABSENT) {
          // The star matches nothing: the rule moves past it and the lattice stays. This is pushed
          // once for each outgoing arc, and `seen` drops the repeated matches.
          stack.push_back({it.ls, r, it.node, true, false});
          // A star takes no space, slash or colon, so it stays within one field of one segment.
          if (ch != ' ' && ch != '/' && ch != ':') {
            if (made == 0) made = child(it.node, ch);
            stack.push_back({t, it.rs, made, true, true});
            stack.push_back({t, r, made, true, false});
          }
        }
      }
    }
  }
  // The lowest score comes first, and equal scores keep the order in which they were found.
  std::stable_sort(found.begin(), found.end(), [](const rule_match& a, const rule_match& b) {
    return a.score != b.score ? a.score < b.score : a.number < b.number;
  });
  for (const rule_match& m : found) {
    bool ok = true;
    for (size_t k = 0; k < m.items.size(); ++k) {
      // A match is placed whole or not at all: each of its segments must be free or already hold
      // the same item. Two overlapping matches can both stand if they agree where they meet.
      const std::string& held = chosen[m.start + k];
      if (!held.empty() && held != m.items[k]) ok = false;
    }
    if (!ok) continue;
    for (size_t k = 0; k < m.items.size(); ++k) chosen[m.start + k] = m.items[k];
  }
  return chosen;
}

// Adds one word for each pair of root and tag, all with the segment's span: "/a/b/" and "/X/Y/"
// give a with X and b with Y. Backslashes are undone in the roots only.
void add_morphemes(lang_analysis* a, uint32_t start, uint32_t end, const std::string& roots,
                   const std::string& tags, const char* mismatch) {
  const std::vector<std::string> r = fields(roots, true), t = fields(tags, false);
  // A difference in number is reported, and only the pairs present on both sides are added.
  if (r.size() != t.size()) P_THROWF(0, "%s", mismatch);
  for (size_t i = 0; i < r.size() && i < t.size(); ++i)
    lang_analyzer_add_word(a, start, end, t[i].c_str(), r[i].c_str(), r[i].c_str());
}

// Takes the text in two levels: the `words` tokenizer gives words, and the segmenter cuts each
// into segments. The rules see a whole word at once; then each segment is written from the item
// the rules chose, else from its best dictionary candidate, else from its own text.
uint32_t analyze_kr(lang_analysis* a, const char* text, const lang_analyzer* an) {
  if (an->words == nullptr) return 0;
  token_stream* ts = new_token_stream(an->words);
  if (ts == nullptr) return 0;
  const auto* wl =
      static_cast<const mdic_o*>(an->dictionary != nullptr ? an->dictionary->mdic_o : nullptr);
  d_strings* roots = new_d_strings(10);
  d_strings* infos = new_d_strings(10);
  for (token_stream* s = first_token(ts, text, an->words, nullptr); s != nullptr;
       s = next_token(ts, text, an->words, nullptr)) {
    const uint32_t g = token_start(s);
    const std::string w = token_text(s);
    const std::vector<seg_token> segs = segment(an->segmenter, w.c_str());
    lattice lat;
    lat.n = static_cast<uint32_t>(segs.size());
    // The boundary states come first, so that they get the numbers 0 to n on which the paths and
    // match_rules rely.
    for (uint32_t i = 0; i <= lat.n; ++i) lat.add_state();
    std::vector<std::vector<std::pair<std::string, std::string>>> analyses(segs.size());
    for (uint32_t i = 0; i < lat.n; ++i) {
      const uint32_t n = wl != nullptr && roots != nullptr && infos != nullptr
                             ? lookup_mdic_o(roots, infos, segs[i].text.c_str(), wl)
                             : 0;
      for (uint32_t c = 0; c < n; ++c) analyses[i].emplace_back(str_at(roots, c), str_at(infos, c));
      if (n == 0) {
        // A segment without candidates still gets a path, so that a rule can run across it. "a/b"
        // becomes "/a\/b/:/ASCII/ " when its type has no name of its own. The backslash keeps its
        // slash from being read as a separator, and add_morphemes removes it again.
        std::string esc = "/";
        for (char ch : segs[i].text) {
          if (ch == '\\' || ch == '/') esc += '\\';
          esc += ch;
        }
        lat.add_path(i, i + 1, esc + "/:/" + type_tag(segs[i].type, segs[i].text) + "/ ");
      }
      // Each candidate is spelled as roots, colon, tags and a closing space. That space separates
      // the items of a match and is what score_of counts as a segment.
      for (const auto& [r, t] : analyses[i]) lat.add_path(i, i + 1, r + ":" + t + " ");
    }
    const std::vector<std::string> chosen = match_rules(lat, rule_index(an));
    for (uint32_t i = 0; i < lat.n; ++i) {
      // Segment offsets count from the start of the word; adding g, the word's own start, turns
      // them into offsets in the text.
      const uint32_t start = g + segs[i].start, end = g + segs[i].end;
      if (!chosen[i].empty()) {
        const size_t colon = chosen[i].find(':');
        if (colon == std::string::npos) {
          P_THROWF(0, "wrong format string");
          continue;
        }
        add_morphemes(a, start, end, chosen[i].substr(0, colon), chosen[i].substr(colon + 1),
                      "root and tag info mismatch");
      } else if (!analyses[i].empty()) {
        // Without a chosen item, the candidate with the fewest tags wins, counted by slashes, then
        // the one with the shorter roots, then the earlier one: "/N/" with two slashes beats
        // "/N/J/" with three.
        size_t best = 0;
        for (size_t c = 1; c < analyses[i].size(); ++c) {
          const auto slashes = [](const std::string& x) {
            return std::count(x.begin(), x.end(), '/');
          };
          const auto& b = analyses[i][best];
          const auto& x = analyses[i][c];
          if (slashes(x.second) < slashes(b.second) ||
              (slashes(x.second) == slashes(b.second) && x.first.size() < b.first.size()))
            best = c;
        }
        add_morphemes(a, start, end, analyses[i][best].first, analyses[i][best].second,
                      "nb of tags and roots are different");
      } else {
        lang_analyzer_add_word(a, start, end, type_tag(segs[i].type, segs[i].text),
                               segs[i].text.c_str(), segs[i].text.c_str());
      }
    }
  }
  free_d_strings(roots, 0);
  free_d_strings(infos, 0);
  free_token_stream(ts, an->words, 0);
  return a->word_count;
}

// Words with the same span come from one segment and are joined by a slash in the tag string; a
// space stands before each new segment. Tags N and J at 0-5 and V at 7-9 give " N/J V " with the
// word numbers 0 0 1 1 2 2 3, and np is matched against that.
uint32_t chunk_kr(lang_analysis* a, const lang_analyzer* an) {
  std::string tags;
  std::vector<uint32_t> word_at;  // per byte: the word a space remembers
  for (uint32_t i = 0; i < a->word_count; ++i) {
    const uint32_t s = lang_analyzer_word_start(a, i), e = lang_analyzer_word_end(a, i);
    bool same = false;
    if (i > 0) {
      const uint32_t ps = lang_analyzer_word_start(a, i - 1), pe = lang_analyzer_word_end(a, i - 1);
      // Two neighbouring words share both ends or neither. Spans with only one end in common are
      // reported and count as different segments.
      if ((s == ps) != (e == pe)) P_THROWF(0, "mismatch start end position");
      same = s == ps && e == pe;
    }
    tags += same ? "/" : " ";
    word_at.push_back(i);
    const std::string tag = lang_analyzer_word_tag(a, i);
    tags += tag;
    word_at.insert(word_at.end(), tag.size(), i);
  }
  // The closing space holds word_count, so a match that ends on it gets the last word by the same
  // subtraction as elsewhere.
  tags += " ";
  word_at.push_back(a->word_count);
  for (const auto& [b, e] : matches_in(an->np, tags, 1)) {
    const uint32_t first = word_at[b];
    // A match ends on the separator after its last word, hence the minus one: in " N/J V ", bytes
    // 0 to 4 end on the space that holds 2, so the last word is 1. Zero is tested first because
    // the unsigned subtraction would wrap.
    if (word_at[e] == 0 || word_at[e] - 1 < first || first >= a->word_count) {
      P_THROWF(0, "np match postion mismatch");
      continue;
    }
    const uint32_t last = word_at[e] - 1;
    const uint32_t start = lang_analyzer_word_start(a, first),
                   end = lang_analyzer_word_end(a, last);
    add_chunk(a, start, end, first, last, span_text(a, start, end), joined_roots(a, first, last));
  }
  return a->chunk_count;
}

// A mismatch is reported with both numbers, and the callers then return 0 before they touch the
// record.
bool fits(const lang_analysis* a, const lang_analyzer* an) {
  if (a != nullptr && an != nullptr && layout_of_kind(an->kind) == a->layout) return true;
  P_THROWF(0, "Analysis of layout %u does not fit a language analyzer of kind %u\n",
           a != nullptr ? a->layout : 0u, an != nullptr ? an->kind : 0u);
  return false;
}

// The analyses run on the copy stored here, so word offsets and span_text refer to the same bytes.
// `text` must not be the record's own text, as that is cleared first.
void reset_for(lang_analysis* a, const char* text) {
  lang_analyzer_clear(a);
  copy_d_string(a->text, text != nullptr ? text : "");
}

void release_dictionary_view(lang_analyzer* a);

}  // namespace

// ---- analyzers

lang_analyzer* lang_analyzer_new_of_kind(uint32_t kind) {
  // The zeroed block leaves the members null, so lang_analyzer_free can take an analyzer whose
  // reading or building stopped half way.
  auto* a = static_cast<lang_analyzer*>(mem_calloc(sizeof(lang_analyzer)));
  if (a != nullptr) a->kind = kind;
  return a;
}

void lang_analyzer_free(lang_analyzer* a) {
  if (a == nullptr) return;
  // The dictionary goes before the view: after a version 3 read, its word list was relocated from
  // the image that release_dictionary_view unmaps or frees.
  if (a->dictionary != nullptr) free_mdic(a->dictionary, 0);
  release_dictionary_view(a);
  free_tokenizer_o(a->segmenter, 0);
  if (a->words != nullptr) free_tokenizer(a->words, 0);
  free_fso(a->multiword);
  free_d_strings(a->multiword_infos, 0);
  free_fso(a->np);
  free_fso(a->not_np);
  free_fso(a->rules);
  if (a->word_list != nullptr) free_mdic_o(a->word_list);
  free_fso(a->word_list_automaton);
  free_d_strings(a->word_list_infos, 0);
  free_word_index(static_cast<c_mdic_index*>(a->rule_index));
  mem_free(a);
}

namespace {
void release_analyzer(lang_analyzer* a, int32_t) { lang_analyzer_free(a); }

bool read_tkzo(FILE* f, lang_analyzer* a) {
  a->segmenter = read_any_tokenizer_o(f);
  return a->segmenter != nullptr;
}
bool read_dic(FILE* f, lang_analyzer* a) {
  a->dictionary = read_mdic(f);
  if (a->dictionary == nullptr) return false;
  // This count is the analyzer's own hold on the dictionary; free_mdic in lang_analyzer_free is
  // its counterpart.
  ++a->dictionary->refcount;
  return true;
}
// ---- the dictionary as a memory image (kind 2, version 3)
//
// u32 pad (0..7), u64 image size, pad zero bytes, the image: the pad puts
// the image at a file position that is a multiple of 8, so that a reader
// of a regular file maps it where it lies; other sources read it whole.

constexpr uint64_t kImageRecordBytes = 64;  // the smallest image record

// The word-list object a version-3 record stores: variants 1 and 2.
const mdic_o* imageable_dictionary(const mdic* d) {
  // Null makes lang_analyzer_write choose version 2 with the plain dictionary form.
  if (d == nullptr || d->mdic_o == nullptr) return nullptr;
  const auto* o = static_cast<const mdic_o*>(d->mdic_o);
  return o->code == 1 || o->code == 2 ? o : nullptr;
}

bool write_dic_image(FILE* f, const mdic_o* o) {
  const uint64_t size = image_size_mdic_o(o);
  if (size == 0) return false;
  const long at = std::ftell(f);
  // The 12 bytes are the pad field and the size field. At position 21 the pad is 7, since 21 + 12
  // + 7 = 40. A stream that cannot tell its position gets no pad.
  const uint32_t pad = at < 0 ? 0u : static_cast<uint32_t>((8 - (at + 12) % 8) % 8);
  write_u32(f, pad);
  write_u64(f, size);
  const char zeros[8] = {};
  if (pad > 0 && std::fwrite(zeros, 1, pad, f) != pad) return false;
  const uint64_t written =
      o->code == 1 ? write_image_affix_mdic_o(f, o) : write_image_chain_mdic_o(f, o);
  return written == size;
}

// Returns false after the report, so that a reader can refuse and leave in one statement.
bool refuse_image() {
  P_THROWF(0, "%s", IMAGE_INVALID_MESSAGE);
  return false;
}

// Maps the image bytes at the stream's position (a regular file, the image
// 8-aligned in it), then puts the stream after them.
bool map_image_bytes(FILE* f, uint64_t size, lang_analyzer* a) {
  const long at = std::ftell(f);
  // Declining is no error: the stream has not moved, and read_dic_image goes on to read the bytes
  // instead.
  if (at < 0 || at % 8 != 0) return false;
  const uint64_t grain = allocation_granularity();
  // A mapping has to start at a multiple of the granularity. With a grain of 4096 and the image at
  // 5000, the view starts at 4096 and is 904 bytes longer than the image.
  const uint64_t start = static_cast<uint64_t>(at) / grain * grain;
  const uint64_t length = static_cast<uint64_t>(at) - start + size;
  void* view = mmap_file(nullptr, length, MMAP_PROT_READ, MMAP_SHARED_FLAG, fileno(f), start);
  if (view == MMAP_FAILED_ADDRESS) return false;
  // Mapping does not move the stream, so it is put behind the image, where the next member begins.
  if (std::fseek(f, static_cast<long>(static_cast<uint64_t>(at) + size), SEEK_SET) != 0) {
    munmap_file(view, length);
    return false;
  }
  a->dictionary_view = view;
  a->dictionary_view_length = length;
  a->dictionary_view_mapped = 1;
  return true;
}

// Reads the image bytes into a heap block, growing it as they come when the
// source cannot tell its size.
bool read_image_bytes(stream_reader* sr, uint64_t size, lang_analyzer* a) {
  // Steps of 4 MiB, so that with a source of unknown size the block grows only as bytes really
  // arrive.
  constexpr uint64_t kStep = uint64_t{4} << 20;
  uint64_t have = 0, capacity = 0;
  char* block = nullptr;
  while (have < size) {
    const uint64_t step = std::min(kStep, size - have);
    if (have + step > capacity) {
      // With a known size, the block is allocated once. Otherwise it doubles: 4, 8, 16 MiB and so
      // on, never beyond the size given.
      capacity = sr->known_size ? size : std::min(size, std::max(capacity * 2, have + step));
      char* grown = static_cast<char*>(mem_realloc(block, capacity));
      // A failed growth leaves the old block in place, and it is freed below.
      if (grown == nullptr) break;
      block = grown;
    }
    if (!sr_read_bytes(sr, block + have, step)) break;
    have += step;
  }
  // Both a failed allocation and a short read arrive here with too few bytes. After this point the
  // block belongs to the analyzer.
  if (have < size) {
    mem_free(block);
    return false;
  }
  a->dictionary_view = block;
  a->dictionary_view_length = size;
  a->dictionary_view_mapped = 0;
  return true;
}

bool read_dic_image(FILE* f, lang_analyzer* a) {
  stream_reader sr = make_stream_reader(f);
  uint32_t pad = 0;
  uint64_t size = 0;
  char skipped[8];
  // A pad of at most 7 fits `skipped`, and the least size of 64 bytes covers the variant code read
  // below. Where the source knows its length, the size is also compared with what is left.
  if (!sr_read_u32(&sr, &pad) || pad > 7 || !sr_read_u64(&sr, &size) || size < kImageRecordBytes ||
      size % 8 != 0 || (sr.known_size && size > sr.remaining - pad) ||
      !sr_read_bytes(&sr, skipped, pad))
    return refuse_image();
  // Mapping is tried only for a source of known size; reading takes over when it is declined.
  if (!(sr.known_size && map_image_bytes(f, size, a)) && !read_image_bytes(&sr, size, a))
    return refuse_image();
  // A mapped view can begin before the image, which always lies at its end; a heap block is the
  // image itself.
  const char* image = static_cast<const char*>(a->dictionary_view) +
                      (a->dictionary_view_mapped ? a->dictionary_view_length - size : 0);
  uint32_t code = 0;
  uint64_t base = 0;
  std::memcpy(&code, image, 4);
  // The first word of the image names its variant, and the variant decides where the image keeps
  // its own address. An unknown code leaves 0 and is refused.
  const size_t base_at = code == 1   ? offsetof(mdic_o_affix_image, self_address)
                         : code == 2 ? offsetof(mdic_o_chain_image, self_address)
                                     : 0;
  if (base_at == 0 || base_at + 8 > size) return refuse_image();
  std::memcpy(&base, image + base_at, 8);
  const image_reloc r = make_image_reloc(image, size, base);
  mdic_o* o = relocate_image_mdic_o(image, &r);
  // The view already belongs to the analyzer, so a failure from here on releases it together with
  // the analyzer.
  if (o == nullptr) return false;
  a->dictionary = new_mdic_from_mdic_o(o);
  free_mdic_o(o);  // the wrapper holds it now
  if (a->dictionary == nullptr) return false;
  ++a->dictionary->refcount;
  return true;
}

// Undoes map_image_bytes or read_image_bytes, whichever set the view. The stored length of a
// mapping includes the bytes before the image, as unmapping needs the whole range.
void release_dictionary_view(lang_analyzer* a) {
  if (a->dictionary_view == nullptr) return;
  if (a->dictionary_view_mapped)
    munmap_file(a->dictionary_view, a->dictionary_view_length);
  else
    mem_free(a->dictionary_view);
  a->dictionary_view = nullptr;
}

bool read_fso(FILE* f, FSOBJECT** out) {
  *out = read_held_fsobject(f);
  return *out != nullptr;
}
bool read_words(FILE* f, lang_analyzer* a) {
  a->words = read_tokenizer(f);
  return a->words != nullptr;
}
}  // namespace

lang_analyzer* lang_analyzer_read(FILE* f) {
  uint32_t kind = 0;
  if (!read_u32_member(f, &kind)) return nullptr;
  // The owner frees the half-read analyzer on every early return below. The members are read in
  // the order in which lang_analyzer_write puts them.
  owner_ptr<lang_analyzer, release_analyzer> a(lang_analyzer_new_of_kind(kind));
  if (!a) return nullptr;
  lang_analyzer* x = a.get();
  uint32_t version = 0;
  switch (kind) {
    case 1:
      if (!read_tkzo(f, x) || !read_dic(f, x) || !read_fso(f, &x->multiword)) return nullptr;
      x->multiword_infos = read_packed_d_strings(f);
      if (x->multiword_infos == nullptr) return nullptr;
      break;
    case 2:
      if (!read_u32_member(f, &version) || !check_header_version(version, 1, 3)) return nullptr;
      // Version 3 differs from version 2 only in how the dictionary is stored.
      if (!read_tkzo(f, x) || !(version == 3 ? read_dic_image(f, x) : read_dic(f, x)) ||
          !read_fso(f, &x->multiword))
        return nullptr;
      x->multiword_infos = read_packed_d_strings(f);
      if (x->multiword_infos == nullptr || !read_flagged_fso(f, &x->np)) return nullptr;
      // Version 1 ends before this member; not_np stays null, and chunk_word_list then marks no
      // word.
      if (version >= 2 && !read_flagged_fso(f, &x->not_np)) return nullptr;
      break;
    case 3:
      if (!read_tkzo(f, x)) return nullptr;
      x->word_list = read_mdic_o(f);
      if (x->word_list == nullptr || !read_fso(f, &x->word_list_automaton)) return nullptr;
      x->word_list_infos = read_packed_d_strings(f);
      if (x->word_list_infos == nullptr) return nullptr;
      break;
    case 4:
      if (!read_u32_member(f, &version) || !check_header_version(version, 1, 1)) return nullptr;
      if (!read_words(f, x) || !read_tkzo(f, x) || !read_dic(f, x) || !read_fso(f, &x->rules) ||
          !read_fso(f, &x->np) || !make_rule_index(x))
        return nullptr;
      break;
    // Any other kind number is read with the members that build_lang_analyzer_default makes: no
    // version word and no np.
    default:
      if (!read_words(f, x) || !read_tkzo(f, x) || !read_dic(f, x) || !read_fso(f, &x->rules) ||
          !make_rule_index(x))
        return nullptr;
      break;
  }
  return a.release();
}

lang_analyzer* lang_analyzer_load(const char* path) {
  file_own f(std::fopen(path, "rb"));
  if (!f) return nullptr;
  return lang_analyzer_read(f.get());
}

int lang_analyzer_write(const lang_analyzer* a, FILE* f) {
  if (a == nullptr) return 0;
  // Each helper fails on a null member, so an analyzer that lacks a required one is not reported
  // as written.
  auto fso = [f](FSOBJECT* x) { return x != nullptr && x->write(x, f); };
  auto tkzo = [f](tokenizer_o* t) { return t != nullptr && write_tokenizer_o(t, f); };
  auto dic = [f](const mdic* d) { return d != nullptr && write_mdic(f, d); };
  write_u32(f, a->kind);
  bool ok = true;
  switch (a->kind) {
    case 1:
      ok = tkzo(a->segmenter) && dic(a->dictionary) && fso(a->multiword) &&
           a->multiword_infos != nullptr && write_packed_d_strings(a->multiword_infos, f);
      break;
    case 2: {
      const mdic_o* image = imageable_dictionary(a->dictionary);
      // The version follows from the dictionary at hand, not from the file it came from: an
      // analyzer read from version 1 is written as 2 or 3.
      write_u32(f, image != nullptr ? 3 : 2);
      ok = tkzo(a->segmenter) &&
           (image != nullptr ? write_dic_image(f, image) : dic(a->dictionary)) &&
           fso(a->multiword) && a->multiword_infos != nullptr &&
           write_packed_d_strings(a->multiword_infos, f) && write_flagged_fso(f, a->np) &&
           write_flagged_fso(f, a->not_np);
      break;
    }
    case 3:
      ok = tkzo(a->segmenter) && a->word_list != nullptr && write_mdic_o(a->word_list, f) &&
           fso(a->word_list_automaton) && a->word_list_infos != nullptr &&
           write_packed_d_strings(a->word_list_infos, f);
      break;
    case 4:
      write_u32(f, 1);
      ok = a->words != nullptr && write_tokenizer(f, a->words) && tkzo(a->segmenter) &&
           dic(a->dictionary) && fso(a->rules) && fso(a->np);
      break;
    default:
      ok = a->words != nullptr && write_tokenizer(f, a->words) && tkzo(a->segmenter) &&
           dic(a->dictionary) && fso(a->rules);
      break;
  }
  // The results of write_u32 are not looked at one by one; the stream's error flag covers them.
  return ok && std::ferror(f) == 0;
}

int lang_analyzer_save(const lang_analyzer* a, const char* path) {
  checked_save save(path);
  if (save.stream() == nullptr) return 0;
  // The commit runs only after a complete write.
  return lang_analyzer_write(a, save.stream()) && save.commit();
}

uint32_t lang_analyzer_kind(const lang_analyzer* a) { return a != nullptr ? a->kind : 0; }

// The names are compared exactly, case included. "korean" is the word-list kind 2, while "kr" is
// the rule kind 4.
uint32_t lang_analyzer_kind_of_language(const char* name) {
  if (name == nullptr) return 0;
  if (std::strcmp(name, "korean") == 0) return 2;
  if (std::strcmp(name, "arabic") == 0) return 1;
  if (std::strcmp(name, "thai") == 0) return 3;
  if (std::strcmp(name, "kr") == 0) return 4;
  return 0;
}

// Kind 3 holds its word list directly, the other kinds inside the dictionary. No count is taken
// here.
mdic_o* lang_analyzer_word_dictionary(const lang_analyzer* a) {
  if (a == nullptr) return nullptr;
  if (a->kind == 3) return a->word_list;
  return a->dictionary != nullptr ? static_cast<mdic_o*>(a->dictionary->mdic_o) : nullptr;
}
mdic* lang_analyzer_mdic(const lang_analyzer* a) {
  return a != nullptr && a->kind != 3 ? a->dictionary : nullptr;
}

// ---- analyses

lang_analysis* lang_analyzer_new(uint32_t layout) {
  if (layout != 1 && layout != 2 && layout != 4) return nullptr;
  auto* a = static_cast<lang_analysis*>(mem_calloc(sizeof(lang_analysis)));
  if (a == nullptr) return nullptr;
  a->layout = layout;
  a->text = new_d_string(10);
  a->starts = new_d_int(10);
  a->ends = new_d_int(10);
  a->tags = new_d_strings(10);
  a->roots = new_d_strings(10);
  a->texts = new_d_strings(10);
  bool ok = a->text && a->starts && a->ends && a->tags && a->roots && a->texts;
  if (layout != 1) {
    a->first_words = new_d_int(10);
    a->last_words = new_d_int(10);
    a->chunk_texts = new_d_strings(10);
    a->chunk_roots = new_d_strings(10);
    ok = ok && a->first_words && a->last_words && a->chunk_texts && a->chunk_roots;
  }
  // The allocations are tested together at the end; the members of the zeroed record that failed
  // or were not made are null when it is freed.
  if (!ok) {
    lang_analyzer_free_analysis(a);
    return nullptr;
  }
  return a;
}

void lang_analyzer_free_analysis(lang_analysis* a) {
  if (a == nullptr) return;
  free_d_string(a->text);
  free_d_int(a->starts);
  free_d_int(a->ends);
  free_d_strings(a->tags, 0);
  free_d_strings(a->roots, 0);
  free_d_strings(a->texts, 0);
  free_d_int(a->first_words);
  free_d_int(a->last_words);
  free_d_strings(a->chunk_texts, 0);
  free_d_strings(a->chunk_roots, 0);
  mem_free(a);
}

void lang_analyzer_clear(lang_analysis* a) {
  if (!valid_layout(a)) return;
  // Chunks also write into starts and ends, so the larger of the two counts covers the slots in
  // use. It has to be taken before the counts are reset.
  const uint32_t n = std::max(a->word_count, a->chunk_count);
  for (uint32_t i = 0; i < n; ++i) {
    set_d_int(a->starts, i, 0);
    set_d_int(a->ends, i, 0);
    if (a->first_words != nullptr) set_d_int(a->first_words, i, 0);
    if (a->last_words != nullptr) set_d_int(a->last_words, i, 0);
  }
  a->word_count = 0;
  a->chunk_count = 0;
  clear_d_strings(a->tags);
  clear_d_strings(a->roots);
  clear_d_strings(a->texts);
  if (a->chunk_texts != nullptr) clear_d_strings(a->chunk_texts);
  if (a->chunk_roots != nullptr) clear_d_strings(a->chunk_roots);
  clear_d_string(a->text);
}

uint32_t lang_analyzer_word_count(const lang_analysis* a) {
  return valid_layout(a) ? a->word_count : 0;
}
uint32_t lang_analyzer_chunk_count(const lang_analysis* a) {
  return chunked_layout(a) ? a->chunk_count : 0;
}
uint32_t lang_analyzer_word_start(const lang_analysis* a, uint32_t i) {
  return valid_layout(a) ? static_cast<uint32_t>(get_d_int(a->starts, i)) : LANG_ANALYZER_NONE;
}
uint32_t lang_analyzer_word_end(const lang_analysis* a, uint32_t i) {
  return valid_layout(a) ? static_cast<uint32_t>(get_d_int(a->ends, i)) : LANG_ANALYZER_NONE;
}
const char* lang_analyzer_word_tag(const lang_analysis* a, uint32_t i) {
  return valid_layout(a) ? get_d_strings(nullptr, a->tags, i) : nullptr;
}
const char* lang_analyzer_word_root(const lang_analysis* a, uint32_t i) {
  return valid_layout(a) ? get_d_strings(nullptr, a->roots, i) : nullptr;
}
const char* lang_analyzer_word_text(const lang_analysis* a, uint32_t i) {
  return valid_layout(a) ? get_d_strings(nullptr, a->texts, i) : nullptr;
}
// Number of the first word of chunk i; lang_analyzer_word_info2 gives the last one, included in
// the chunk. Layout 1 has no chunks and answers 0.
uint32_t lang_analyzer_word_info1(const lang_analysis* a, uint32_t i) {
  return chunked_layout(a) ? static_cast<uint32_t>(get_d_int(a->first_words, i)) : 0;
}
uint32_t lang_analyzer_word_info2(const lang_analysis* a, uint32_t i) {
  return chunked_layout(a) ? static_cast<uint32_t>(get_d_int(a->last_words, i)) : 0;
}
// Only layout 4 hands out the chunk text here. A layout 2 record stores it as well, and
// lang_analyzer_print shows it.
const char* lang_analyzer_word_info3(const lang_analysis* a, uint32_t i) {
  return a != nullptr && a->layout == 4 ? get_d_strings(nullptr, a->chunk_texts, i) : nullptr;
}
const char* lang_analyzer_word_info4(const lang_analysis* a, uint32_t i) {
  return a != nullptr && a->layout == 4 ? get_d_strings(nullptr, a->chunk_roots, i) : nullptr;
}
// Reads the word tags, so i counts words here, while it counts chunks in lang_analyzer_word_info3
// and lang_analyzer_word_info4.
const char* lang_analyzer_word_info5(const lang_analysis* a, uint32_t i) {
  return a != nullptr && a->layout == 4 ? get_d_strings(nullptr, a->tags, i) : nullptr;
}

void lang_analyzer_add_word(lang_analysis* a, uint32_t start, uint32_t end, const char* tag,
                            const char* root, const char* text) {
  if (!valid_layout(a)) return;
  const uint32_t i = a->word_count;
  set_d_int(a->starts, i, static_cast<int32_t>(start));
  set_d_int(a->ends, i, static_cast<int32_t>(end));
  std::string t = tag != nullptr ? tag : "";
  // Layout 4 keeps the tag up to its first dot, "N.x" becoming "N", so the tag string of chunk_kr
  // holds short tags only. The word-list kinds shorten dictionary tags before they call.
  if (a->layout == 4) t = t.substr(0, t.find('.'));
  set_d_strings(a->tags, i, t.c_str());
  set_d_strings(a->roots, i, root != nullptr ? root : "");
  set_d_strings(a->texts, i, text != nullptr ? text : "");
  ++a->word_count;
}

void lang_analyzer_print(d_string* out, const lang_analysis* a) {
  if (!valid_layout(a) || out == nullptr) return;
  clear_d_string(out);
  std::string s;
  // With chunks present, the first slots of starts and ends describe chunks, so chunk lines are
  // printed in place of word lines. A record without chunks lists its words, such as "foo
  // [0-2]:root/TAG".
  if (a->layout != 1 && a->chunk_count > 0) {
    for (uint32_t m = 0; m < a->chunk_count; ++m)
      s += std::to_string(lang_analyzer_word_start(a, m)) + "-" +
           std::to_string(lang_analyzer_word_end(a, m)) + ": " +
           get_d_strings(nullptr, a->chunk_texts, m) + "\n";
  } else {
    for (uint32_t i = 0; i < a->word_count; ++i) {
      const uint32_t st = lang_analyzer_word_start(a, i), en = lang_analyzer_word_end(a, i);
      s += span_text(a, st, en) + " [" + std::to_string(st) + "-" + std::to_string(en) +
           "]:" + lang_analyzer_word_root(a, i) + "/" + lang_analyzer_word_tag(a, i) + "\n";
    }
  }
  copy_d_string(out, s.c_str());
}

uint32_t lang_analyzer_analyze(lang_analysis* a, const char* text, const lang_analyzer* an) {
  if (an == nullptr) return 0;
  const uint32_t layout = layout_of_kind(an->kind);
  // A kind without analysis still gets the record cleared and the text stored, so results of an
  // earlier call do not remain.
  if (layout == 0) {
    if (valid_layout(a)) reset_for(a, text);
    return 0;
  }
  if (!fits(a, an)) return 0;
  reset_for(a, text);
  // This test comes after the reset, so an empty text also leaves an empty record.
  if (text == nullptr || *text == '\0') return 0;
  return an->kind == 4 ? analyze_kr(a, get_d_string(a->text), an)
                       : analyze_word_list(a, get_d_string(a->text), an);
}

uint32_t lang_analyzer_chunk(lang_analysis* a, const char* text, const lang_analyzer* an) {
  if (an == nullptr) return 0;
  // Here the record is only cleared; unlike in lang_analyzer_analyze, the text is not stored.
  if (an->kind != 2 && an->kind != 4) {
    if (valid_layout(a)) lang_analyzer_clear(a);
    return 0;
  }
  if (!fits(a, an)) return 0;
  // The words are always analyzed anew, so no call of lang_analyzer_analyze is needed before this
  // one.
  reset_for(a, text);
  if (text == nullptr || *text == '\0') return 0;
  if (an->kind == 4) {
    analyze_kr(a, get_d_string(a->text), an);
    return chunk_kr(a, an);
  }
  analyze_word_list(a, get_d_string(a->text), an);
  return chunk_word_list(a, an);
}

// Gives outside code the score that match_rules sorts by. Null counts as empty text, which scores
// 90000 without wildcard.
uint32_t kr_rule_score(const char* matched, int wildcard) {
  return score_of(matched != nullptr ? matched : "", wildcard != 0);
}

// Cost of turning root into text, byte by byte: 1 to add a byte, 3 to drop one, 4 to replace one.
// "go" to "going" costs 3, while "going" to "go" costs 9, so roots shorter than the text are
// favoured. Neither argument may be null.
uint32_t weighted_edit_distance(const char* root, const char* text) {
  const size_t n = std::strlen(root), m = std::strlen(text);
  std::vector<uint32_t> prev(m + 1), cur(m + 1);
  for (size_t j = 0; j <= m; ++j) prev[j] = static_cast<uint32_t>(j);
  for (size_t i = 1; i <= n; ++i) {
    cur[0] = static_cast<uint32_t>(3 * i);
    for (size_t j = 1; j <= m; ++j)
      cur[j] = std::min(
          {prev[j] + 3, cur[j - 1] + 1, prev[j - 1] + (root[i - 1] == text[j - 1] ? 0u : 4u)});
    // After the swap `prev` is the row just finished. With an empty root the loop does not run,
    // and the answer is m, the cost of adding every byte.
    std::swap(prev, cur);
  }
  return prev[m];
}

// ---- builders

namespace {

FSOBJECT* automaton_of_lines(const std::string& path) {
  file_own in(std::fopen(path.c_str(), "rb"));
  if (!in) return nullptr;
  return held_at_l13_fso(build_at_l13_from_lines(in.get(), ',', 65536, 0));
}

// Compiles a multiword list (infos non-null) or a pattern list: sorted with
// repeated lines dropped, keys numbered, built into an automaton. The work
// files have fixed base names inside the private folder.
bool compile_list(const char* list, const cjk_work_dir& dir, FSOBJECT** out, d_strings** infos) {
  const std::string sorted = dir.file("list.sort"), words = dir.file("list.word");
  // Sorting puts lines with the same key next to each other, which the comparison with last_key
  // relies on.
  if (!t_sort(list, sorted.c_str(), TSORT_BYTES, 0, 1, 1000000)) return false;
  file_own in(std::fopen(sorted.c_str(), "rb"));
  file_own w(std::fopen(words.c_str(), "wb"));
  if (!in || !w) {
    P_THROWF(0, "%s: cannot open file for writing\n", words.c_str());
    return false;
  }
  if (infos != nullptr) {
    *infos = new_d_strings(100);
    if (*infos == nullptr) return false;
  }
  d_string* line = new_d_string(256);
  if (line == nullptr) return false;
  std::string last_key;
  bool any = false;
  uint32_t n = 0;
  while (fgets_d_string(line, in.get())) {
    const std::string l = get_d_string(line);
    if (l.empty()) continue;
    // In a pattern list the whole line is the pattern, and it gets the next number.
    if (infos == nullptr) {
      std::fprintf(w.get(), "%s,%u\n", l.c_str(), n++);
      continue;
    }
    // The first comma ends the key; later ones belong to the info. "ab,x/N y/V" as the first line
    // writes "ab,0" and stores "x/N y/V" as info 0.
    const size_t comma = l.find(',');
    if (comma == std::string::npos) {
      P_THROWF(0, "err:039854035");
      continue;
    }
    const std::string key = l.substr(0, comma);
    // `any` is needed because last_key starts out empty: without it an empty first key would pass
    // for a repeat.
    if (any && key == last_key) {
      P_THROWF(0, "e: 093240928");
      continue;
    }
    any = true;
    last_key = key;
    // The number written and the position in infos advance together. A line that is skipped must
    // change neither, or the later keys would lead to the wrong info.
    std::fprintf(w.get(), "%s,%u\n", key.c_str(), n++);
    add_d_strings(*infos, l.substr(comma + 1).c_str());
  }
  free_d_string(line);
  // The file has to be closed before automaton_of_lines opens it by name, or buffered lines could
  // be missing. release() keeps the owner from closing it a second time.
  if (!close_checked_file(w.release())) return false;
  *out = automaton_of_lines(words);
  return *out != nullptr;
}

bool load_members(lang_analyzer* a, const char* mdic_path, const char* tkzo_path) {
  a->dictionary = load_mdic(mdic_path);
  if (a->dictionary == nullptr) return false;
  ++a->dictionary->refcount;
  a->segmenter = load_cjk_tokenizer_o(tkzo_path);
  return a->segmenter != nullptr;
}

// An automaton of its start state alone (accepts nothing).
FSOBJECT* empty_automaton() {
  AT_L13* aut = init_at_l13(16);
  if (aut == nullptr) return nullptr;
  add_state_atl13(aut);
  return held_at_l13_fso(aut);
}

// The union of the regular expressions of the file's lines (empty lines
// skipped), minimized and trimmed after every hundred unions; an automaton
// accepting nothing when no line compiles. A line that does not compile is
// reported with code 0 "regex error: %s" and left out: a bad line must not
// end the process. Holds one count; null when the file cannot be opened.
FSOBJECT* regex_lines_automaton(const char* path) {
  file_own in(std::fopen(path, "rb"));
  if (!in) {
    P_THROWF(0, "%s: cannot open file\n", path);
    return nullptr;
  }
  d_string* line = new_d_string(256);
  if (line == nullptr) return nullptr;
  FSOBJECT* all = nullptr;
  uint32_t counter = 0;
  while (fgets_d_string(line, in.get())) {
    const char* l = get_d_string(line);
    if (*l == '\0') continue;
    FSOBJECT* f = regex_to_fsobject(l, nullptr, nullptr, nullptr);
    if (f == nullptr) {
      P_THROWF(0, "regex error: %s", l);
      continue;
    }
    if (all == nullptr) {
      all = f;
      continue;
    }
    // The union is a new automaton, so both inputs are freed once it has been made.
    FSOBJECT* u = unify_fso(all, f);
    free_fso(all);
    free_fso(f);
    all = u;
    if (all == nullptr) break;
    // The passes keep the growing union small. The counter reaches 100 with the hundredth union,
    // so the first pass follows the 101st; unions after the last pass stay as they are.
    if (counter > 99) {
      gmnm_fso(all, 1, nullptr, nullptr, nullptr);
      trim_fso(all, 1);
      counter = 0;
    } else {
      ++counter;
    }
  }
  free_d_string(line);
  if (all == nullptr) return empty_automaton();
  // Brings an automaton that nobody holds yet to the one count the caller receives.
  if (all->refcount == 0) ++all->refcount;
  return all;
}

}  // namespace

lang_analyzer* build_lang_analyzer_word_list(uint32_t kind, const char* mdic_path,
                                             const char* tkzo_path, const char* multiword,
                                             const char* np, const char* not_np,
                                             const char* work_dir) {
  if (kind != 1 && kind != 2) return nullptr;
  owner_ptr<lang_analyzer, release_analyzer> a(lang_analyzer_new_of_kind(kind));
  if (!a || !load_members(a.get(), mdic_path, tkzo_path)) return nullptr;
  cjk_work_dir dir(work_dir);
  if (!dir.ok()) {
    P_THROWF(0, "can't open working directory");
    return nullptr;
  }
  if (multiword != nullptr) {
    if (!compile_list(multiword, dir, &a->multiword, &a->multiword_infos)) return nullptr;
  } else {
    // The file form holds the multiword members: an empty list stands for none.
    a->multiword = empty_automaton();
    a->multiword_infos = new_d_strings(10);
    if (a->multiword == nullptr || a->multiword_infos == nullptr) return nullptr;
  }
  // Only kind 2 uses and stores these lists; for kind 1 they are ignored. The lists are compiled
  // one after another because they share the same work file names.
  if (kind == 2 && np != nullptr && !compile_list(np, dir, &a->np, nullptr)) return nullptr;
  if (kind == 2 && not_np != nullptr && !compile_list(not_np, dir, &a->not_np, nullptr))
    return nullptr;
  return a.release();
}

lang_analyzer* build_lang_analyzer_kr(const char* mdic_path, const char* tkzo_path,
                                      const char* tokenizer_path, const char* rules,
                                      const char* np) {
  owner_ptr<lang_analyzer, release_analyzer> a(lang_analyzer_new_of_kind(4));
  if (!a || !load_members(a.get(), mdic_path, tkzo_path)) return nullptr;
  a->words = load_tokenizer(tokenizer_path);
  if (a->words == nullptr) return nullptr;
  {
    file_own in(std::fopen(rules, "rb"));
    if (!in) {
      P_THROWF(0, "%s: cannot open file\n", rules);
      return nullptr;
    }
    a->rules = held_at_l13_fso(build_at_l13_from_lines(in.get(), ',', 65536, 2));
    if (a->rules == nullptr) return nullptr;
  }
  // np holds regular expressions, one on each line, to be matched against the tag string that
  // chunk_kr builds.
  a->np = regex_lines_automaton(np);
  if (a->np == nullptr) return nullptr;
  if (!make_rule_index(a.get())) return nullptr;
  return a.release();
}

// Makes a kind 0 analyzer, which has rules and their index but no np. It can be saved and read
// back, while lang_analyzer_analyze adds no words for it.
lang_analyzer* build_lang_analyzer_default(const char* mdic_path, const char* tkzo_path,
                                           const char* tokenizer_path, const char* rules) {
  owner_ptr<lang_analyzer, release_analyzer> a(lang_analyzer_new_of_kind(0));
  if (!a || !load_members(a.get(), mdic_path, tkzo_path)) return nullptr;
  a->words = load_tokenizer(tokenizer_path);
  if (a->words == nullptr) return nullptr;
  // Here each line of the rules is a regular expression, whereas build_lang_analyzer_kr gives its
  // rules to the line builder with a comma as separator.
  a->rules = regex_lines_automaton(rules);
  if (a->rules == nullptr || !make_rule_index(a.get())) return nullptr;
  return a.release();
}

// Makes a kind 3 analyzer, whose word list sits in word_list instead of `dictionary`.
// lang_analyzer_word_dictionary hands that list out, and lang_analyzer_analyze adds no words for
// this kind.
lang_analyzer* build_lang_analyzer_thai(const char* mdic_o_path, const char* tkzo_path) {
  owner_ptr<lang_analyzer, release_analyzer> a(lang_analyzer_new_of_kind(3));
  if (!a) return nullptr;
  a->word_list = load_mdic_o(mdic_o_path);
  if (a->word_list == nullptr) {
    P_THROWF(0, "%s: cannot open file\n", mdic_o_path);
    return nullptr;
  }
  a->segmenter = load_cjk_tokenizer_o(tkzo_path);
  if (a->segmenter == nullptr) return nullptr;
  // No word-list pair comes from the sources; the file form holds an empty one.
  a->word_list_automaton = empty_automaton();
  a->word_list_infos = new_d_strings(10);
  if (a->word_list_automaton == nullptr || a->word_list_infos == nullptr) return nullptr;
  return a.release();
}
