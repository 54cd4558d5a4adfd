// Token lists: words and noun groups of a text through a tokenizer set.
#include "mvcjk/token_list.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "mvcjk/lang_analyzer.h"
#include "mvcjk/mvdic_tkzo.h"
#include "mvcjk/tokenizer_set.h"
#include "mvcjk/u_tokenizer_o.h"
#include "mvcl/chmap.h"
#include "mvdt/hash_string.h"
#include "mvltk/fpat.h"
#include "mvstd/base.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvstd/d_ustring.h"
#include "mvstd/encoding.h"
#include "mvstd/ref_count.h"
#include "mvtag/tagdoc.h"
#include "mvtkzo/tokenizer_o.h"

namespace {

// Turns a text into words and, through the set's chunk pattern and quotation marks, into groups of
// words. In the non-analyzer path a segmenter cuts the text, its words are joined with spaces into
// one string, and the tagger splits and tags that string, with a byte map leading back to the
// input. Grouping runs on top of that result and overwrites the leading start and end entries with
// those of the groups. With a nonzero mode the analyzer does the work instead and the accessors
// read its analysis. A list must be created from a set of the same mode as the one it is run with.
constexpr uint32_t kLexiconBuckets = 14057;

// Whether units first to last hold a letter: an ASCII or Latin-1 one (not
// Latin-1's marks, symbols and digits, such as "«", "°" or "²"), or any
// character beyond Latin-1.
bool has_letter(const uint16_t* units, uint32_t first, uint32_t last) {
  // Both ends are inclusive, so the caller has to check the range against the unit count first.
  // Surrogate units are above 0xFF and so count as letters.
  for (uint32_t i = first; i <= last; ++i) {
    const uint16_t c = units[i];
    if (c < 0x80 ? (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')
                 : c >= 0x100 || c == 0xAA || c == 0xB5 || c == 0xBA ||
                       (c >= 0xC0 && c != 0xD7 && c != 0xF7))
      return true;
  }
  return false;
}

// Empties the results of the last run but keeps mode, tagged and analysis, which belong to the
// list for its whole life. Every run starts here, so an early return leaves an empty list rather
// than the words of the previous text.
void reset_list(token_list* list) {
  list->token_count = 0;
  list->chunk_count = 0;
  list->own_lists = 0;
  list->starts.clear();
  list->ends.clear();
  list->chunk_first.clear();
  list->chunk_last.clear();
  list->chunk_texts.clear();
  list->word_tags.clear();
  list->chunk_lemmas.clear();
  list->own_tags.clear();
  list->own_texts.clear();
}

// The accessors test this before anything else, because in this mode the vectors stay empty and
// the results live in the analysis. It reads the list without a null check, so callers that accept
// a null list test for that first.
bool analyzer_mode(const token_list* list) { return list->mode != 0 && list->analysis != nullptr; }

// Replaces every occurrence of byte `from` by `to`.
void replace_all(std::string& s, char from, char to) {
  for (char& c : s)
    if (c == from) c = to;
}

// The lexicon entry of a word from the segmenter's analysis (both in the
// text's encoding); empty when the analysis gives none.
std::string lexicon_entry(const std::string& word, std::string analysis, uint32_t kind) {
  // The lattice kinds name words outside their dictionary "UNKNOWN": as for
  // an empty analysis, the set's tagger decides.
  if (analysis.empty() || analysis == "UNKNOWN") return {};
  // These kinds give bare tags separated by a space or comma, so each tag gets the word put before
  // it. For word "ab" and analysis "n v" the result is "ab;n,ab;v", which the step below turns
  // into "ab:n,ab:v".
  if (kind == U_TKZ_CHINESE || kind == U_TKZ_CHINESE_BEST_MAGIC || kind == U_TKZ_MVDIC) {
    std::string rewritten = word + ";";
    for (char c : analysis) {
      if (c == ' ' || c == ',')
        rewritten += "," + word + ";";
      else
        rewritten.push_back(c);
    }
    analysis = std::move(rewritten);
  }
  // A comma means several alternatives that already carry their keys, so only the separator
  // changes. This returns before the Korean cut, which therefore applies to analyses without a
  // comma.
  if (analysis.find(',') != std::string::npos) {
    replace_all(analysis, ';', ':');
    return analysis;
  }
  // Must be read before the replacement, which removes the semicolons. It tells a keyed analysis
  // from a bare tag: "x;n" becomes "x:n", while "n" for the word "ab" becomes "ab:n".
  const bool had_semicolon = analysis.find(';') != std::string::npos;
  replace_all(analysis, ';', ':');
  // Keeps the part before the first "|", so "a:n|b:m" becomes "a:n". Without a "|" find gives npos
  // and the whole string stays.
  if (kind == U_TKZ_KOREAN) analysis = analysis.substr(0, analysis.find('|'));
  return had_semicolon ? analysis : word + ":" + analysis;
}

// The first value of an analysis "key:value,key:value" (empty when none).
std::string first_value(const std::string& analysis) {
  const size_t colon = analysis.find(':');
  if (colon == std::string::npos) return {};
  // For "a:x,b:y" the colon is at 1 and the comma at 3, so one character, "x", is taken. Without a
  // comma the length becomes huge and substr stops at the end of the string.
  return analysis.substr(colon + 1, analysis.find(',', colon) - colon - 1);
}

const sentence_tags* tags_of(const token_list* list) {
  return list->tagged != nullptr ? list->tagged->tags : nullptr;
}

// The word's tag, or its first value when it carries the flag.
std::string chunk_tag(const token_list* list, uint32_t i) {
  // A flagged word takes its tag from its stored values and not from the tagger's tag. If no
  // values are stored for it the tag is empty, and it then appears as "//" in the tag string.
  if (has_token_flag_token_list(list, i)) {
    const sentence_tags* t = tags_of(list);
    if (t != nullptr && i < t->word_values.size()) return first_value(t->word_values[i]);
    return {};
  }
  const char* tag = get_token_tag_token_list(list, i);
  return tag != nullptr ? tag : "";
}

uint32_t utf8_char_count(const std::string& s) {
  uint32_t n = 0;
  // Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), which gives one per
  // character.
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

// A quotation found among the words.
struct quoted_span {
  // All four bounds are inclusive and leave the quotation marks themselves out.
  int32_t first_byte, last_byte;
  uint32_t first_word, last_word;
  std::string text;
};

// Quotation marks as one 3-byte UTF-8 character: 1 opening, 2 closing, 0
// neither.
int quote_mark(const char* text) {
  // The two opening marks share one value, as do the two closing ones, so pairing goes by nesting
  // and not by the shape of the mark.
  if (text == nullptr || std::strlen(text) != 3) return 0;
  if (std::strcmp(text, "\xE3\x80\x8A") == 0 || std::strcmp(text, "\xE2\x80\x9C") == 0) return 1;
  if (std::strcmp(text, "\xE3\x80\x8B") == 0 || std::strcmp(text, "\xE2\x80\x9D") == 0) return 2;
  return 0;
}

}  // namespace

token_list* new_token_list(const tokenizer_set* set) {
  auto* list = new (std::nothrow) token_list();
  if (list == nullptr) return nullptr;
  // The mode is copied once and decides later which results the accessors read, so a list cannot
  // move between sets of different modes.
  list->mode = set != nullptr ? set->mode : 0;
  if (set != nullptr && set->mode != 0 && set->analyzer != nullptr) {
    // The analysis layout is the analyzer's kind: a run refuses another.
    list->analysis = lang_analyzer_new(lang_analyzer_kind(set->analyzer));
    if (list->analysis == nullptr) {
      delete list;
      return nullptr;
    }
  } else if (set != nullptr && set->tagger != nullptr) {
    // The tagged document is made for this set's tagger. Without a tagger or an analyzer the list
    // is still returned, and runs that need one of them give 0.
    list->tagged = tagdoc_new(set->tagger);
    if (list->tagged == nullptr) {
      delete list;
      return nullptr;
    }
  }
  return list;
}

void free_token_list(token_list* list, int32_t owner) {
  // Nothing below runs unless the release says that this call has to free the list.
  if (list == nullptr || !ref_release_owned(list->refcount, list->owner, owner)) return;
  if (list->tagged != nullptr) tagdoc_release(list->tagged, 0);
  if (list->analysis != nullptr) lang_analyzer_free_analysis(list->analysis);
  delete list;
}

token_list_context* new_token_list_context() {
  auto* c = new (std::nothrow) token_list_context();
  if (c == nullptr) return nullptr;
  c->utf16 = new_d_ustring(100);
  c->word = new_d_ustring(100);
  c->positions = new_d_int(100);
  c->lexicon = new_hash_string(kLexiconBuckets, 1);
  // The context takes its own reference to the lexicon, which free_token_list_context gives back.
  if (c->lexicon != nullptr) ref_take(c->lexicon->refcount);
  c->tagging = new_htagger_context();
  c->work = new_d_string(100);
  // One check covers all members. A partly built context goes through the normal release, so that
  // function has to cope with members that were not made.
  if (c->utf16 == nullptr || c->word == nullptr || c->positions == nullptr ||
      c->lexicon == nullptr || c->tagging == nullptr || c->work == nullptr) {
    free_token_list_context(c, 0);
    return nullptr;
  }
  return c;
}

void free_token_list_context(token_list_context* c, int32_t owner) {
  if (c == nullptr || !ref_release_owned(c->refcount, c->owner, owner)) return;
  free_d_ustring(c->utf16);
  free_d_ustring(c->word);
  free_d_int(c->positions);
  if (c->lexicon != nullptr) release_hash_string(c->lexicon, c->lexicon->owner);
  free_htagger_context(c->tagging, 0);
  free_d_string(c->work);
  delete c;
}

uint32_t tkzo_collect_tokens(token_list* list, const char* text, tokenizer_o* tokenizer,
                             const tokenizer_set*) {
  // own_lists is set back to 0 here and becomes 1 only after the walk, so each early return leaves
  // a list without words.
  reset_list(list);
  if (text == nullptr || text[0] == '\0' || tokenizer == nullptr) return 0;
  token* t = new_token_tokenizer_o(tokenizer);
  if (t == nullptr) return 0;
  const mvdic_tkzo_data* data = mvdic_tkzo_data_of(tokenizer);
  for (int got = first_token_tokenizer_o(tokenizer, t, text); got;
       got = next_token_tokenizer_o(tokenizer, t, text)) {
    list->starts.push_back(static_cast<int32_t>(t->char_start));
    list->ends.push_back(static_cast<int32_t>(t->char_end));
    std::string type = data != nullptr ? mvdic_tkzo_info_text(data, t->type_id) : "";
    // Keeps the type text up to its first comma; without a comma, or without dictionary data, it
    // is taken as it is.
    list->own_tags.push_back(type.substr(0, type.find(',')));
    list->own_texts.push_back(get_text_token(t));
  }
  free_token_tokenizer_o(tokenizer, t, 0);
  // From here on the accessors read own_texts and own_tags instead of the tagged document, which
  // this path does not fill.
  list->own_lists = 1;
  list->token_count = static_cast<uint32_t>(list->own_texts.size());
  return list->token_count;
}

uint32_t tokenize_text_token_list(token_list* list, const char* text, int32_t encoding,
                                  const tokenizer_set* set, token_list_context* context,
                                  htagger_context* tagging) {
  if (list == nullptr) return 0;
  reset_list(list);
  if (set == nullptr || context == nullptr || text == nullptr) return 0;
  const bool utf8 = encoding == ENCODING_UTF8;
  // This kind wraps a tokenizer that already gives words with types, so its data is used directly
  // and no tagger runs. Other encodings fall through to the general path.
  if (set->mode == 0 && set->segmenter != nullptr && set->segmenter_kind == U_TKZ_FROM_TKZO && utf8)
    return tkzo_collect_tokens(list, text, static_cast<tokenizer_o*>(set->segmenter->data), set);
  if (set->mode != 0) {
    // The result stays in the analysis; starts, ends and the other vectors remain empty.
    if (list->analysis == nullptr || set->analyzer == nullptr) return 0;
    list->token_count = lang_analyzer_analyze(list->analysis, text, set->analyzer);
    return list->token_count;
  }
  if (text[0] == '\0' || set->tagger == nullptr || set->segmenter == nullptr ||
      set->char_map == nullptr || list->tagged == nullptr)
    return 0;
  // The lexicon holds the analyses of one text. Entries left from an earlier text would otherwise
  // win over this one's, since a word already present is not set again.
  clear_hash_string(context->lexicon);
  clear_d_ustring(context->utf16);
  const auto length = static_cast<uint32_t>(std::strlen(text));
  // For UTF-8 the conversion also fills positions, the input byte at which each UTF-16 unit
  // begins. Other encodings get no such map.
  const int converted = utf8
                            ? touni_map_chmap(context->utf16, context->positions, text, length,
                                              encoding, set->char_map)
                            : to_utf16_chmap(context->utf16, text, length, encoding, set->char_map);
  if (!converted) return 0;
  const uint16_t* units = get_d_ustring(context->utf16);
  const uint32_t unit_count = context->utf16->length;
  // joined and source grow in step: source[j] is the input byte behind byte j of joined, or -1 for
  // a separating space. If the segmenter returns units 0-1 and 4-5 of "ab  cd", joined is "ab cd "
  // and source is 0, 1, -1, 4, 5, -1. A word must be skipped before either of them is touched, or
  // all later offsets shift.
  std::string& joined = context->joined;
  std::vector<int32_t>& source = context->joined_source;
  joined.clear();
  source.clear();
  u_tokenizer_o* seg = set->segmenter;
  u_tokenizer_state* st = new_state_u_tokenizer_o(seg);
  if (st == nullptr) return 0;
  std::string word, analysis;
  for (u_tokenizer_state* at = first_token_u_tokenizer_o(seg, st, units); at != nullptr;
       at = next_token_u_tokenizer_o(seg, st, units)) {
    const uint32_t start = st->start, end = st->end;
    if (start > end || end >= unit_count) continue;
    // U+3000 is the ideographic space; standing alone it is a separator and not a word.
    if (start == end && units[start] == 0x3000) continue;
    word.clear();
    if (utf8) {
      // The input bytes the word covers: its text is the text as given.
      const int32_t b0 = get_d_int(context->positions, start);
      // The start of the unit after the word is the exclusive end of its bytes, so the map is read
      // one entry past the last unit.
      const int32_t b1 = get_d_int(context->positions, end + 1);
      if (b0 < 0 || b1 <= b0 || static_cast<uint32_t>(b1) > length) continue;
      word.assign(text + b0, static_cast<size_t>(b1 - b0));
      for (int32_t b = b0; b < b1; ++b) source.push_back(b);
    } else {
      clear_d_ustring(context->word);
      set_units_d_ustring(context->word, units + start, end - start + 1);
      clear_d_string(context->work);
      if (!from_utf16_chmap(context->work, get_d_ustring(context->word), encoding, set->char_map))
        continue;
      word = get_d_string(context->work);
      // Offsets of another encoding are those of the joined text.
      for (size_t b = 0; b < word.size(); ++b)
        source.push_back(static_cast<int32_t>(joined.size() + b));
    }
    joined += word;
    // The space keeps neighbouring words apart for the tagger. Its -1 keeps source as long as
    // joined.
    joined.push_back(' ');
    source.push_back(-1);
    // The first analysis stored for a word holds for the whole text. Its text is already in
    // joined, so skipping here leaves out just the lexicon entry.
    if (word.empty() || find_hash_string(word.c_str(), context->lexicon) != MV_NONE) continue;
    clear_d_string(context->work);
    const uint16_t* tag = get_tag_u_tokenizer_state(st);
    if (tag == nullptr || tag[0] == 0 ||
        !from_utf16_chmap(context->work, tag, utf8 ? ENCODING_UTF8 : encoding, set->char_map))
      continue;
    // A Latin run ("ASCII") without letters, such as "(", "2011" or "«",
    // is left to the set's tagger, whose dictionary and classes know
    // punctuation and numbers.
    if (std::strcmp(get_d_string(context->work), "ASCII") == 0 && !has_letter(units, start, end))
      continue;
    // Words without an entry are left to the tagger's own knowledge.
    analysis = lexicon_entry(word, get_d_string(context->work), set->segmenter_kind);
    if (!analysis.empty()) set_value_hash_string(context->lexicon, word.c_str(), analysis.c_str());
  }
  free_state_u_tokenizer_o(seg, st, 0);
  if (joined.empty()) return 0;
  // A caller may bring its own tagging context; otherwise the one in the token list context is
  // used.
  htagger_context* tc = tagging != nullptr ? tagging : context->tagging;
  // The tagger reads the joined string and makes its own tokens, so n is its count and need not
  // equal the number of segmented words. The segmenter's analyses reach it through the lexicon.
  const uint32_t n = tagdoc_tag_text(list->tagged, joined.c_str(), context->lexicon, set->tagger,
                                     tc, nullptr, nullptr);
  list->token_count = n;
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t js = tagdoc_token_offset(list->tagged, i);
    const uint32_t je = tagdoc_token_end(list->tagged, i);
    // Token offsets count bytes of joined, with an inclusive end. Those inside source are
    // translated to input bytes; a range outside it gives 0 and 0, so that starts and ends still
    // have one entry per token.
    const bool inside = js <= je && je < source.size();
    list->starts.push_back(inside ? source[js] : 0);
    list->ends.push_back(inside ? source[je] : 0);
  }
  return n;
}

uint32_t tokenize_token_list(token_list* list, const char* text, int32_t encoding,
                             const tokenizer_set* set, token_list_context* context,
                             htagger_context* tagging) {
  if (list == nullptr) return 0;
  if (set != nullptr && set->mode != 0) {
    reset_list(list);
    if (list->analysis == nullptr || set->analyzer == nullptr || text == nullptr) return 0;
    // The groups stay in the analysis; just their number is kept here. The accessors reach them
    // through the analyzer.
    list->chunk_count = lang_analyzer_chunk(list->analysis, text, set->analyzer);
    return list->chunk_count;
  }
  const uint32_t n = tokenize_text_token_list(list, text, encoding, set, context, tagging);
  // A nonzero n also proves that context is not null, which the use of context->work below relies
  // on.
  if (n == 0 || set == nullptr) return 0;
  const bool utf8 = encoding == ENCODING_UTF8;
  // Words: tags, texts, and the quotations among them.
  std::vector<std::string> tags(n), texts(n), lemmas(n);
  std::vector<quoted_span> spans;
  // A stack of word indexes of opening marks not yet closed, so that nested quotations pair from
  // the inside out.
  std::vector<uint32_t> open;
  d_string* lemma = context->work;
  for (uint32_t i = 0; i < n; ++i) {
    tags[i] = chunk_tag(list, i);
    const char* t = get_token_text_token_list(list, i);
    texts[i] = t != nullptr ? t : "";
    copy_token_text_token_list(lemma, list, i);
    lemmas[i] = get_d_string(lemma);
    // Punctuation: "PUC", or "W" where a set's tag map names it so.
    if (!utf8 || (tags[i] != "PUC" && tags[i] != "W")) continue;
    const int mark = quote_mark(t);
    if (mark == 1) {
      open.push_back(i);
    } else if (mark == 2 && !open.empty()) {
      // A closing mark with no open quotation is passed over.
      const uint32_t from = open.back();
      open.pop_back();
      if (from + 1 >= i) continue;  // nothing between the marks
      quoted_span s;
      s.first_word = from + 1;
      s.last_word = i - 1;
      // If the opening mark ends at byte 2 and the closing one starts at byte 9, the span is bytes
      // 3 to 8, six bytes.
      s.first_byte = list->ends[from] + 1;
      s.last_byte = list->starts[i] - 1;
      if (s.last_byte < s.first_byte) continue;
      // Copied from the input, so spacing between the words is kept, unlike in chunk texts put
      // together from words.
      s.text.assign(text + s.first_byte, static_cast<size_t>(s.last_byte - s.first_byte + 1));
      spans.push_back(std::move(s));
    }
  }
  // Linear in the number of quotations, and called twice per word.
  auto quoted = [&](int32_t byte) {
    for (const quoted_span& s : spans)
      if (byte >= s.first_byte && byte <= s.last_byte) return true;
    return false;
  };
  // The tag string, with per position the word and whether that word lies
  // on a quotation.
  std::string tag_string;
  // Maps each byte of the tag string to its word. Tags "A" and "NG" give "/A//NG/" and word_at 0,
  // 0, 0, 1, 1, 1, 1, so a match on bytes 3 to 6 is word 1.
  std::vector<uint32_t> word_at;
  std::vector<uint8_t> on_quote;
  // Both vectors start with one entry per word. word_tags stays so, while store overwrites
  // chunk_lemmas from the front.
  list->word_tags.assign(tags.begin(), tags.end());
  list->chunk_lemmas.assign(texts.begin(), texts.end());
  for (uint32_t i = 0; i < n; ++i) {
    // A word counts as quoted when either of its ends lies inside a span. The marks are outside
    // their own span, but inside an enclosing one.
    const bool q = quoted(list->starts[i]) || quoted(list->ends[i]);
    const std::string piece = "/" + tags[i] + "/";
    tag_string += piece;
    word_at.insert(word_at.end(), piece.size(), i);
    on_quote.insert(on_quote.end(), piece.size(), q ? 1 : 0);
  }
  // store writes group offsets over list->starts and list->ends from index 0. Without these copies
  // a later group would read the offsets of an earlier group in place of those of its words.
  std::vector<int32_t> word_starts = list->starts, word_ends = list->ends;
  uint32_t k = 0;
  auto store = [&](uint32_t first, uint32_t last, int32_t start, int32_t end,
                   const std::string& chunk_text, const std::string& lemma_text) {
    // Overwrites entry k, or grows the vector when there are more groups than entries. Every put
    // of one group must use the same k, so it is raised after the last of them.
    auto put = [&](auto& v, auto value) {
      if (v.size() <= k) v.resize(k + 1);
      v[k] = value;
    };
    put(list->chunk_first, static_cast<int32_t>(first));
    put(list->chunk_last, static_cast<int32_t>(last));
    put(list->starts, start);
    put(list->ends, end);
    put(list->chunk_lemmas, lemma_text);
    put(list->chunk_texts, chunk_text);
    ++k;
  };
  // Without a chunk pattern the quotations are the only groups.
  if (set->chunker != nullptr && !tag_string.empty()) {
    d_int* positions = new_d_int(16);
    d_int* types = new_d_int(16);
    const int matches =
        positions != nullptr && types != nullptr
            ? match_fpat(positions, nullptr, types, tag_string.c_str(), set->chunker, 3)
            : 0;
    for (int m = 0; m < matches; ++m) {
      // Match m occupies entries 2m and 2m + 1, the first and last byte in the tag string, both
      // inclusive.
      const int32_t ps = get_d_int(positions, 2 * static_cast<uint32_t>(m));
      const int32_t pe = get_d_int(positions, 2 * static_cast<uint32_t>(m) + 1);
      if (ps < 0 || pe < ps || static_cast<size_t>(pe) >= word_at.size()) continue;
      // Tests the two end words of the match, since quoted text becomes a group of its own further
      // down. A match that merely has a quotation in its middle passes.
      if (on_quote[static_cast<size_t>(ps)] || on_quote[static_cast<size_t>(pe)]) continue;
      const uint32_t first = word_at[static_cast<size_t>(ps)];
      const uint32_t last = word_at[static_cast<size_t>(pe)];
      std::string chunk_text, lemma_text;
      // Texts are joined directly and base forms with "#". Texts "ab" and "cd", with an empty base
      // form for the second, give "abcd" and "ab#cd".
      for (uint32_t w = first; w <= last; ++w) {
        chunk_text += texts[w];
        if (w > first) lemma_text.push_back('#');
        lemma_text += lemmas[w].empty() ? texts[w] : lemmas[w];
      }
      // A group of a single character is dropped; quotations stored below do not go through this
      // test.
      if (utf8_char_count(chunk_text) <= 1) continue;
      store(first, last, word_starts[first], word_ends[last], chunk_text, lemma_text);
    }
    free_d_int(positions);
    free_d_int(types);
  }
  // Quotations follow all pattern matches, so the groups as a whole are not sorted by position.
  // Their own text also stands in for the base form.
  for (const quoted_span& s : spans)
    store(s.first_word, s.last_word, s.first_byte, s.last_byte, s.text, s.text);
  // Entries of starts, ends and chunk_lemmas beyond this count may still hold word values, so a
  // caller should stop at chunk_count.
  list->chunk_count = k;
  return k;
}

// ---- accessors ----

uint32_t token_count_token_list(const token_list* list) {
  if (list == nullptr) return 0;
  if (analyzer_mode(list)) return lang_analyzer_word_count(list->analysis);
  return list->token_count;
}
uint32_t chunk_count_token_list(const token_list* list) {
  // Set by tokenize_token_list; after a run that only makes words it is 0.
  return list != nullptr ? list->chunk_count : 0;
}

uint32_t get_token_start_token_list(const token_list* list, uint32_t i) {
  if (analyzer_mode(list)) return lang_analyzer_word_start(list->analysis, i);
  // After tokenize_token_list the leading chunk_count entries are group offsets, and after
  // tokenize_text_token_list all entries are word offsets. An index out of range gives 0, which a
  // real offset can also be.
  return i < list->starts.size() ? static_cast<uint32_t>(list->starts[i]) : 0;
}
uint32_t get_token_end_token_list(const token_list* list, uint32_t i) {
  if (analyzer_mode(list)) return lang_analyzer_word_end(list->analysis, i);
  return i < list->ends.size() ? static_cast<uint32_t>(list->ends[i]) : 0;
}
const char* get_token_text_token_list(const token_list* list, uint32_t i) {
  if (analyzer_mode(list)) return lang_analyzer_word_text(list->analysis, i);
  // Unlike the offsets, texts and tags keep their word meaning after grouping, because grouping
  // does not write to own_texts or the tagged document. The pointer into own_texts holds until the
  // list is next reset or freed.
  if (list->own_lists) return i < list->own_texts.size() ? list->own_texts[i].c_str() : nullptr;
  if (list->tagged == nullptr || i >= list->token_count) return nullptr;
  return tagdoc_token_text(list->tagged, i);
}
const char* get_token_tag_token_list(const token_list* list, uint32_t i) {
  if (analyzer_mode(list)) return lang_analyzer_word_tag(list->analysis, i);
  if (list->own_lists) return i < list->own_tags.size() ? list->own_tags[i].c_str() : nullptr;
  if (list->tagged == nullptr || i >= list->token_count) return nullptr;
  return tagdoc_token_tag(list->tagged, i);
}
// Gives the base form where the analyzer or the tagger has one, and the plain word for lists that
// hold their own texts. Returns 0 with out cleared when there is nothing to copy.
int copy_token_text_token_list(d_string* out, const token_list* list, uint32_t i) {
  clear_d_string(out);
  const char* text = nullptr;
  if (analyzer_mode(list)) {
    text = lang_analyzer_word_root(list->analysis, i);
  } else if (list->own_lists) {
    text = i < list->own_texts.size() ? list->own_texts[i].c_str() : nullptr;
  } else if (list->tagged != nullptr && i < list->token_count) {
    if (!tagdoc_token_lemma(out, list->tagged, i)) return 0;
    // The base form: the analysis up to ",".
    const std::string lemma = get_d_string(out);
    // Works from the separate string made above, since out is both the source and the target of
    // the copy.
    copy_d_string(out, lemma.substr(0, lemma.find(',')).c_str());
    return 1;
  }
  if (text == nullptr) return 0;
  copy_d_string(out, text);
  return 1;
}
int has_token_flag_token_list(const token_list* list, uint32_t i) {
  // Flags come from the tagger's sentence data, so the analyzer mode and lists with their own
  // texts report 0.
  if (list == nullptr || analyzer_mode(list) || list->own_lists || i >= list->token_count) return 0;
  const sentence_tags* t = tags_of(list);
  return t != nullptr && i < t->word_flags.size() && t->word_flags[i] != 0 ? 1 : 0;
}
int get_token_values_token_list(d_string* out, const token_list* list, uint32_t i, char separator) {
  clear_d_string(out);
  const sentence_tags* t =
      list != nullptr && !analyzer_mode(list) && !list->own_lists && i < list->token_count
          ? tags_of(list)
          : nullptr;
  if (t == nullptr || i >= t->word_values.size()) return 0;
  // "key:value,key:value" -> "value<sep>value".
  std::string values;
  const std::string& analysis = t->word_values[i];
  size_t at = 0;
  // With "a:x,b:y" and separator '/' the passes add "x" and then "/y". In the last pass the
  // missing comma is replaced by the size, so at moves past the end and the loop stops. An empty
  // analysis makes one pass and returns 1 with empty text.
  while (at <= analysis.size()) {
    const size_t comma = std::min(analysis.find(',', at), analysis.size());
    const std::string pair = analysis.substr(at, comma - at);
    const size_t colon = pair.find(':');
    // The separator depends on values already having text, so empty values at the front leave no
    // separator: "a:,b:y" gives "y".
    if (!values.empty()) values.push_back(separator);
    values += colon == std::string::npos ? pair : pair.substr(colon + 1);
    at = comma + 1;
  }
  copy_d_string(out, values.c_str());
  return 1;
}
const char* get_token_form_token_list(const token_list* list, uint32_t i) {
  if (analyzer_mode(list))
    return list->mode == 2 ? lang_analyzer_word_info3(list->analysis, i) : nullptr;
  return i < list->chunk_texts.size() ? list->chunk_texts[i].c_str() : nullptr;
}
uint32_t get_chunk_first_token_list(const token_list* list, uint32_t i) {
  if (analyzer_mode(list)) return lang_analyzer_word_info1(list->analysis, i);
  // Index of the group's first word, to be used with the word accessors; the matching last index
  // is inclusive.
  return i < list->chunk_first.size() ? static_cast<uint32_t>(list->chunk_first[i]) : 0;
}
uint32_t get_chunk_last_token_list(const token_list* list, uint32_t i) {
  if (analyzer_mode(list)) return lang_analyzer_word_info2(list->analysis, i);
  return i < list->chunk_last.size() ? static_cast<uint32_t>(list->chunk_last[i]) : 0;
}
const char* get_word_tag_token_list(const token_list* list, uint32_t i) {
  if (analyzer_mode(list)) return lang_analyzer_word_info5(list->analysis, i);
  // Indexed by word and not by group, and filled by tokenize_token_list; after a run that only
  // makes words it gives null.
  return i < list->word_tags.size() ? list->word_tags[i].c_str() : nullptr;
}
const char* get_token_info_token_list(const token_list* list, uint32_t i) {
  if (analyzer_mode(list)) return lang_analyzer_word_info4(list->analysis, i);
  // For a group this is the base forms joined by "#", or the quoted text. Beyond chunk_count it
  // can still return a word's text.
  return i < list->chunk_lemmas.size() ? list->chunk_lemmas[i].c_str() : nullptr;
}
