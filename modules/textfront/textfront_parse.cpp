// The document parse callbacks of the tagger languages, the HTML test and
// the index feeder.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "binding.h"
#include "engine_option_record.h"
#include "mvcjk/token_list.h"
#include "mvcjk/tokenizer_set.h"
#include "mvcl/chmap.h"
#include "mvfilter/html_text_content.h"
#include "mvltk/sentence_token.h"
#include "mvltk/utkzo.h"
#include "mvmrph/mdic.h"
#include "mvmrph/mdic_germanic.h"
#include "mvstd/checked_file.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvstd/d_ustring.h"
#include "mvstd/encoding.h"
#include "mvstd/ref_count.h"
#include "mvstd/regex_matcher.h"
#include "mvtag/hntagger.h"
#include "mvtag/tagdoc.h"
#include "mvtkzo/gram_tokenizer.h"
#include "mvtkzo/pool_set.h"
#include "mvtkzo/tokenizer_kind.h"
#include "mvtkzo/tokenizer_o.h"
#include "textfront_internal.h"

using namespace textfront_detail;

namespace {

constexpr uint32_t kWantRole = kOptTagging | kOptPosFilterNoTagging;

struct tagdoc_release_fn {
  void operator()(tagdoc* d) const { tagdoc_release(d, 0); }
};
using tagdoc_own = std::unique_ptr<tagdoc, tagdoc_release_fn>;

bool is_newline(const char* tag) { return strcmp(tag, "newline") == 0; }

// The work buffer of compaction, kept from token to token.
std::string g_work;

// Term text of token i: "<EOL>" for newline tokens, else compacted.
bool fill_compacted(term_record* t, const tagdoc* d, uint32_t i, const char* tag, bool& changed,
                    std::string& work) {
  if (is_newline(tag)) {
    changed = true;
    return set_term(t, "<EOL>", 5);
  }
  compact(work, tagdoc_token_text(d, i), changed);
  return set_term(t, work.data(), static_cast<int32_t>(work.size()));
}

// The lemma of token i as parent: the term itself when the tagger gave none
// or the term was changed, else the lemma cut to 256.
bool fill_lemma(term_record* t, const tagdoc* d, uint32_t i, bool changed, d_string* lemma) {
  tagdoc_token_lemma(lemma, d, i);
  const char* l = get_d_string(lemma);
  const int32_t n = static_cast<int32_t>(length_d_string(lemma));
  if (changed || n == 0) return set_parent(t, t->term, t->term_length);
  return set_parent(t, l, cut_length(l, n));
}

// Texts before the first ':' of each of the n NUL-separated analyses.
std::vector<std::string> analysis_heads(const char* analyses, uint32_t n) {
  std::vector<std::string> out;
  for (uint32_t k = 0; k < n; ++k) {
    const size_t len = strlen(analyses);
    const char* colon = static_cast<const char*>(memchr(analyses, ':', len));
    out.emplace_back(analyses, colon ? static_cast<size_t>(colon - analyses) : len);
    analyses += len + 1;
  }
  return out;
}

// The dictionary's lemma of a word (the first analysis' text before its
// ":"), or "" when the dictionary does not know the word.
std::string known_lemma(const std::string& word, int tail, d_string* buf) {
  if (word.empty() ||
      lookup_word_nogermanic_mdic(buf, word.c_str(), g_textfront.dictionary, tail) == 0)
    return "";
  // The analyses are joined by ","; the first one's lemma runs to its ":".
  const std::string analyses = get_d_string(buf);
  const std::string lemma = analyses.substr(0, analyses.find_first_of(":,"));
  return lemma.empty() ? word : lemma;
}

bool ends_with(const std::string& text, const char* end) {
  const size_t n = strlen(end);
  return text.size() >= n && text.compare(text.size() - n, n, end) == 0;
}

// Settles the first and inner parts that the dictionary does not know as
// words (analysis "part:PREFIX") and that end in "s" or "n", the linking
// letters of German compounds. When the part without the letter and the
// letter with the next part are both words, the split came one letter early
// ("datein" + "amen" of "Dateinamen", "zeits" + "tempel" of "Zeitstempel"):
// the letter goes to the next part ("datei" + "namen"), unless the part ends
// as the words that take a linking "s" do ("-ung", "-heit", "-keit",
// "-schaft", "-ion", "-tät", "-ling", "-tum"). Else, when the part without
// the letter is a word, the letter is the link and the part that word
// ("sicherungs" -> "sicherung").
void settle_linking(std::vector<std::string>& heads, std::vector<std::string>& surfaces,
                    const char* analyses, d_string* buf) {
  static constexpr const char* kLinkingS[] = {"ung", "heit", "keit", "schaft",
                                              "ion", "tät",  "ling", "tum"};
  const size_t n = heads.size();
  for (size_t k = 0; k + 1 < n; ++k, analyses += strlen(analyses) + 1) {
    const std::string& part = surfaces[k];
    if (part.size() < 4 || part != heads[k] || std::string(analyses) != part + ":PREFIX") continue;
    const char letter = part.back();
    if (letter != 's' && letter != 'n') continue;
    const int tail = k > 0 ? 1 : 0;
    const std::string word = part.substr(0, part.size() - 1);
    const std::string lemma = known_lemma(word, tail, buf);
    if (lemma.empty()) continue;
    bool regular = false;
    for (const char* e : kLinkingS) regular = regular || (letter == 's' && ends_with(word, e));
    const std::string next = letter + surfaces[k + 1];
    const std::string next_lemma = regular ? "" : known_lemma(next, 1, buf);
    if (!next_lemma.empty()) {
      surfaces[k] = word;
      surfaces[k + 1] = next;
      heads[k + 1] = next_lemma;
    }
    heads[k] = lemma;
  }
}

size_t utf8_char_length(unsigned char c) { return c < 0xC0 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4; }

// The parts of a German compound token i (empty when it is not split);
// widths receives the byte length of each part as written.
std::vector<std::string> compound_parts(const char* word, const tagdoc* d, uint32_t i,
                                        d_string* lemma_buf, std::vector<int32_t>& widths) {
  std::vector<std::string> parts;
  widths.clear();
  if (!g_textfront.dictionary) return parts;
  d_string_own surface(new_d_string(64)), analyses(new_d_string(64));
  if (!surface || !analyses) return parts;
  const uint32_t n = analyse_compound_mdic(surface.get(), analyses.get(), word,
                                           g_textfront.dictionary, g_textfront.dictionary_ctx, 1);
  if (n <= 1) return parts;
  tagdoc_token_lemma(lemma_buf, d, i);
  const std::string lemma = get_d_string(lemma_buf);
  std::vector<std::string> surfaces;
  for (const char* w = get_d_string(surface.get()); surfaces.size() < n; w += strlen(w) + 1)
    surfaces.emplace_back(w);
  std::vector<std::string> heads = analysis_heads(get_d_string(analyses.get()), n);
  settle_linking(heads, surfaces, get_d_string(analyses.get()), lemma_buf);
  for (const std::string& w : surfaces) widths.push_back(static_cast<int32_t>(w.size()));
  const uint32_t token_length = tagdoc_token_end(d, i) - tagdoc_token_offset(d, i) + 1;
  if (lemma.size() == token_length) return heads;
  // A noun (a tag "N..." other than the numbers' "Nu") keeps the
  // dictionary's lemma of every part: the tagger's lemma of a compound it
  // does not know is a guess ("Zeichenkette" -> "Zeichenkett", which made
  // the part "kett").
  const char* tag = tagdoc_token_tag(d, i);
  if (tag != nullptr && tag[0] == 'N' && tag[1] != 'u') return heads;
  // Else the last part is what the lemma holds after the first n - 1
  // surface parts (and the hyphens after each): the dictionary's head of an
  // adjective's or a verb's last part keeps its ending ("bezogene").
  size_t at = 0;
  for (uint32_t k = 0; k + 1 < n; ++k) {
    const std::string& s = surfaces[k];
    for (size_t c = 0; c < s.size();) {
      const size_t w = utf8_char_length(static_cast<unsigned char>(s[c]));
      if (at >= lemma.size()) return {lemma};
      at += utf8_char_length(static_cast<unsigned char>(lemma[at]));
      c += w;
    }
    while (at < lemma.size() && lemma[at] == '-') ++at;
  }
  if (at > lemma.size()) return {lemma};
  parts.assign(heads.begin(), heads.begin() + (n - 1));
  parts.push_back(lemma.substr(at));
  return parts;
}

enum class other_mode { plain, tagged, stemmed };

term_record* parse_other(const char* text, int32_t length, const char* language, uint32_t flags,
                         other_mode mode) {
  if (length <= 0 || !text || !g_textfront.tagger) return nullptr;
  tagdoc_own doc(tagdoc_new(g_textfront.tagger));
  d_string_own lemma(new_d_string(64));
  term_list list;
  if (!doc || !lemma) return list.fail();
  parse_text p;
  convert_html(p, text, length);
  const uint32_t n =
      tagdoc_tag_text(doc.get(), p.text, nullptr, g_textfront.tagger, g_textfront.tagger_ctx,
                      nullptr, g_textfront.sentence_tokenizer);
  const bool german = strncmp(language, "german", 6) == 0;
  std::string work;
  for (uint32_t i = 0; i < n; ++i) {
    term_record* t = list.add();
    if (!t) return list.fail();
    const char* tag = tagdoc_token_tag(doc.get(), i);
    t->token_type = 32;
    t->offset = static_cast<int32_t>(tagdoc_token_offset(doc.get(), i));
    if (mode != other_mode::stemmed) {
      const bool nl = is_newline(tag);
      const char* word = tagdoc_token_text(doc.get(), i);
      const bool ok = nl ? set_term(t, "<EOL>", 5)
                         : set_term(t, word, cut_length(word, static_cast<int32_t>(strlen(word))));
      if (!ok) return list.fail();
      if (mode == other_mode::tagged)
        role_map(g_textfront.role_map, flags, t, tag);
      else
        t->role_length = nl ? 0 : -1;
      continue;
    }
    bool changed = false;
    if (!fill_compacted(t, doc.get(), i, tag, changed, work)) return list.fail();
    if (flags & kWantRole)
      role_map(g_textfront.role_map, flags, t, tag);
    else
      t->role_length = -1;
    std::vector<std::string> parts;
    std::vector<int32_t> widths;
    if (german && !is_newline(tag))
      parts = compound_parts(tagdoc_token_text(doc.get(), i), doc.get(), i, lemma.get(), widths);
    if (parts.size() <= 1) {
      if (!fill_lemma(t, doc.get(), i, changed, lemma.get())) return list.fail();
      continue;
    }
    // Part terms go before the compound: unlink it, add the parts, relink.
    term_record* compound = t;
    if (list.head == compound) {
      list.head = list.tail = nullptr;
    } else {
      term_record* prev = list.head;
      while (prev->next != compound) prev = prev->next;
      prev->next = nullptr;
      list.tail = prev;
    }
    // Each part starts where it is written in the word: after the parts
    // before it as written ("sicherungs", not "sicherung") and their hyphens.
    const std::string written = tagdoc_token_text(doc.get(), i);
    int32_t offset = compound->offset;
    size_t at = 0, index = 0;
    std::string joined;
    for (const std::string& part : parts) {
      term_record* pt = list.add();
      if (!pt) {
        textfront_free_terms(compound);
        return list.fail();
      }
      pt->offset = offset;
      pt->token_type = 32;
      pt->role_length = -1;
      if (compound->role_length > 0) {
        pt->role = copy_text(compound->role, compound->role_length);
        pt->role_length = pt->role ? compound->role_length : -1;
      }
      const int32_t plen = static_cast<int32_t>(part.size());
      if (!set_term(pt, part.data(), plen) || !set_parent(pt, part.data(), plen)) {
        textfront_free_terms(compound);
        return list.fail();
      }
      at += static_cast<size_t>(index < widths.size() ? widths[index] : plen);
      ++index;
      while (at < written.size() && written[at] == '-') ++at;
      offset = compound->offset + static_cast<int32_t>(at);
      if (!joined.empty()) joined.push_back('#');
      joined += part;
    }
    append(list.head, list.tail, compound);
    if (!set_parent(compound, joined.data(), static_cast<int32_t>(joined.size())))
      return list.fail();
  }
  return list.release();
}

}  // namespace

namespace textfront_detail {

bool compact(std::string& out, const char* text, bool& changed) {
  const size_t n = strlen(text);
  if (n <= static_cast<size_t>(kCut) && !memmem(text, n, "  ", 2)) {
    // Nothing to compact or cut: the text as it is.
    out.assign(text, n);
    changed = false;
    return false;
  }
  out.clear();
  for (size_t i = 0; i < n; ++i)
    if (i == 0 || text[i] != ' ' || text[i - 1] != ' ') out.push_back(text[i]);
  changed = false;
  if (out.size() < n || n > static_cast<size_t>(kCut)) {
    out.resize(static_cast<size_t>(cut_length(out.data(), static_cast<int32_t>(out.size()))));
    changed = true;
  }
  return changed;
}

term_record* term_list::fail() {
  qelmod::host_report_code(kTextfrontNoMemory);
  return nullptr;
}

void convert_html(parse_text& p, const char* text, int32_t length) {
  p.text = text;
  if (!textfront_is_html(text, length)) return;
  p.converted.reset(new_d_string(0));
  if (!p.converted) return;
  // UTF-8 references, no periods, no meta lines, no limit; the front's
  // token context lends the pools.
  html_to_text_content(p.converted.get(), text, nullptr, 0, g_textfront.token_ctx, 0, 1, 0);
  p.text = get_d_string(p.converted.get());
}

}  // namespace textfront_detail

namespace {

// The rule-based tagger's word tokenizer when an untagged parse may split
// the words itself: the tagger splits a sentence with it alone (no sentence
// tokenizer of its own) and gives no terms without its dictionary.
tokenizer_o* untagged_word_tokenizer() {
  const hntagger* rules = get_first_member_htagger(g_textfront.tagger);
  if (!rules || !rules->word_tokenizer || !rules->dic || rules->sentence_tokenizer) return nullptr;
  return rules->word_tokenizer;
}

}  // namespace

namespace textfront_detail {

// Its first `length` bytes are read eight at a time; a word holding a byte
// below 0x20 or 0x7F is looked at byte by byte.
bool has_control(const char* text, size_t length) {
  constexpr uint64_t kOnes = 0x0101010101010101ull, kHigh = kOnes * 0x80;
  size_t i = 0;
  for (; i + 8 <= length; i += 8) {
    uint64_t w;
    memcpy(&w, text + i, 8);
    const uint64_t del = w ^ (kOnes * 0x7F);
    if ((((w - kOnes * 0x20) & ~w) | ((del - kOnes) & ~del)) & kHigh) break;
  }
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text) + i; *p; ++p)
    if (*p < 0x20 || *p == 0x7F) return true;
  return false;
}

}  // namespace textfront_detail

namespace {

// The tag a token carries from the tokenizer (as the tagger reports it,
// without its first character), or null when it has none.
const char* preset_tag(const token* t) {
  if (t->value_count == 0 || !t->value_at) return nullptr;
  const char* name = t->value_at(t, 0);
  if (!name || !*name) return "";
  return name + 1;
}

// The written form of a grammar tokenizer, or an empty string when the
// write failed.
std::string written_form(const gram_tokenizer* t) {
  std::string out;
  char* data = nullptr;
  size_t size = 0;
  FILE* f = open_memstream(&data, &size);
  if (!f) return out;
  const int ok = write_gram_tokenizer(f, t);
  if (close_checked_file(f) && ok) out.assign(data, size);
  free(data);
  return out;
}

// True when the sentence chunks over sentences scan words exactly as words
// does: both grammar tokenizers with the same written form (tables,
// abbreviations, case semantics, language) and the same hyphen mode. Found
// once for each pair.
bool shares_word_scan(tokenizer_o* words, const tokenizer* sentences) {
  textfront_globals& g = g_textfront;
  tokenizer_o* chunks = sentences ? sentences->tkzo : nullptr;
  if (g.shared_scan_words == words && g.shared_scan_sentences == chunks) return g.shared_scan;
  g.shared_scan_words = words;
  g.shared_scan_sentences = chunks;
  g.shared_scan = false;
  if (!words || !chunks || words->kind != GRAM_TOKENIZER_KIND ||
      chunks->kind != GRAM_TOKENIZER_KIND)
    return false;
  const auto* a = static_cast<const gram_tokenizer*>(words->impl);
  const auto* b = static_cast<const gram_tokenizer*>(chunks->impl);
  if (a == b) return g.shared_scan = true;
  if (!a || !b || a->hyphen_mode != b->hyphen_mode) return false;
  const std::string form = written_form(a);
  g.shared_scan = !form.empty() && form == written_form(b);
  return g.shared_scan;
}

// A word the sentence chunks took in: its bytes and the furthest byte its
// scan looked at.
struct chunk_word {
  uint32_t start;
  uint32_t end;  // last byte
  uint32_t far;
};

// The chunk words of the current sentence, kept from document to document.
std::vector<chunk_word> g_chunk_words;

void take_chunk_word(void* context, const token* t) {
  static_cast<std::vector<chunk_word>*>(context)->push_back(
      {t->char_start, t->char_end, t->kind_words[kGramFurthestRead]});
}

// Hands the stream's chunk words to g_chunk_words while it lives.
struct chunk_word_scope {
  token_stream* stream;
  chunk_word_sink sink{take_chunk_word, &g_chunk_words};
  // The words are read from the chunk words and the text: the chunks'
  // own texts are not wanted.
  chunk_word_scope(token_stream* s, bool on) : stream(on ? s : nullptr) {
    g_chunk_words.clear();
    if (stream) {
      stream->sink = &sink;
      stream->places_only = 1;
    }
  }
  ~chunk_word_scope() {
    if (stream) {
      stream->sink = nullptr;
      stream->places_only = 0;
    }
  }
  chunk_word_scope(const chunk_word_scope&) = delete;
  chunk_word_scope& operator=(const chunk_word_scope&) = delete;
};

// The record of one untagged word of n bytes, appended to the list, or
// null: its term "<EOL>" for a newline token, else the word (compacted and
// cut when it must be).
term_record* add_word_record(term_list& list, const char* word, size_t n, const char* tag,
                             std::string& work) {
  if (tag && is_newline(tag)) return list.add_with_term("<EOL>", 5);
  // A word that needs no compacting or cut goes to its record straight,
  // without the working copy.
  bool blanks = false;  // two blanks in a row
  for (size_t i = 1; i < n && !blanks; ++i) blanks = word[i] == ' ' && word[i - 1] == ' ';
  if (n <= static_cast<size_t>(kCut) && !blanks)
    return list.add_with_term(word, static_cast<int32_t>(n));
  bool changed = false;
  const std::string whole(word, n);
  compact(work, whole.c_str(), changed);
  return list.add_with_term(work.data(), static_cast<int32_t>(work.size()));
}

}  // namespace

namespace {

// Documents from this length on say how far their parse is.
constexpr int32_t kLongDocument = 1 << 20;

// The parse of one document: its term list and where it stands.
struct doc_parse {
  term_list list;
  parse_text p;
  uint32_t flags = 0;
  tokenizer_o* words = nullptr;  // the untagged word tokenizer, or null
  int32_t sentence = 0;
  int64_t records = 0;  // in the list since the last piece

  // The record of one untagged word of n bytes at offset.
  bool add_word(const char* word, size_t n, const char* tag, int32_t offset) {
    term_record* t = add_word_record(list, word, n, tag, g_work);
    ++records;
    if (!t) return false;
    t->token_type = 32;
    if (flags & kOptSentences) t->sentence = sentence;
    t->offset = offset;
    return true;
  }
};

// Without tagging and stemming the tagger is not needed: the words are its
// tokenizer's (the tagger keeps them as they are). The tokenizer, with its
// token ready, or null when the tagger must run.
tokenizer_o* untagged_words(uint32_t flags, const char* text, size_t length) {
  textfront_globals& g = g_textfront;
  if ((flags & (kWantRole | kOptStemming)) || has_control(text, length)) return nullptr;
  tokenizer_o* words = untagged_word_tokenizer();
  if (words && g.word_token_tokenizer != words) {
    if (g.word_token) free_token_tokenizer_o(g.word_token_tokenizer, g.word_token, 0);
    g.word_token = new_token_tokenizer_o(words);
    g.word_token_tokenizer = g.word_token ? words : nullptr;
  }
  return g.word_token ? words : nullptr;
}

// The words of a sentence whose chunk scan served as the word scan: the
// chunk's own words, but for words whose scan looked past the sentence's
// last byte: from the first of them on, the sentence is scanned again as if
// cut there.
bool shared_scan_words(doc_parse& d, token_stream* s) {
  const uint32_t last = token_end(s);
  const bool text_end = d.p.text[last + 1] == '\0';
  size_t k = 0;
  for (; k < g_chunk_words.size(); ++k) {
    const chunk_word& c = g_chunk_words[k];
    if (!text_end && c.far > last) break;
    if (!d.add_word(d.p.text + c.start, c.end - c.start + 1, nullptr,
                    static_cast<int32_t>(c.start)))
      return false;
  }
  if (k < g_chunk_words.size()) {
    token* w = g_textfront.word_token;
    int more;
    if (k == 0) {
      more = token_at_gram_tokenizer(d.words, w, d.p.text, token_start(s), last + 1);
    } else {
      w->char_end = g_chunk_words[k - 1].end;
      more = next_token_count_gram_tokenizer(d.words, w, d.p.text, last + 1);
    }
    for (; more; more = next_token_count_gram_tokenizer(d.words, w, d.p.text, last + 1))
      if (!d.add_word(get_text_token(w), length_d_string(get_text_string_token(w)), preset_tag(w),
                      static_cast<int32_t>(get_char_start_token(w))))
        return false;
  }
  g_chunk_words.clear();
  return true;
}

// The words of a sentence scanned on its own by the untagged tokenizer.
bool sentence_scan_words(doc_parse& d, token_stream* s, int32_t start) {
  const char* sentence_text = token_text(s);
  if (!sentence_text || !*sentence_text) return true;
  token* w = g_textfront.word_token;
  for (int more = first_token_tokenizer_o(d.words, w, sentence_text); more;
       more = next_token_tokenizer_o(d.words, w, sentence_text)) {
    const char* word = get_text_token(w);
    if (!d.add_word(word, strlen(word), preset_tag(w),
                    start + static_cast<int32_t>(get_char_start_token(w))))
      return false;
  }
  return true;
}

// The tagged words of a sentence, with their roles and lemmas as asked.
bool tagged_words(doc_parse& d, token_stream* s, int32_t start) {
  textfront_globals& g = g_textfront;
  const uint32_t n =
      tagdoc_tag_text(g.doc, token_text(s), nullptr, g.tagger, g.tagger_ctx, nullptr, nullptr);
  for (uint32_t i = 0; i < n; ++i) {
    term_record* t = d.list.add();
    ++d.records;
    if (!t) return false;
    const char* tag = tagdoc_token_tag(g.doc, i);
    bool changed = false;
    if (!fill_compacted(t, g.doc, i, tag, changed, g_work)) return false;
    if (d.flags & kWantRole) role_map(g.role_map, d.flags, t, tag);
    if ((d.flags & kOptStemming) && !fill_lemma(t, g.doc, i, changed, g.lemma)) return false;
    t->token_type = 32;
    if (d.flags & kOptSentences) t->sentence = d.sentence;
    t->offset = start + static_cast<int32_t>(tagdoc_token_offset(g.doc, i));
  }
  return true;
}

// The document parse; with a sink, the records go to it in pieces, each
// ending with a sentence.
term_record* parse_doc(const char* text, int32_t length, uint32_t flags,
                       const textfront_piece_sink* sink) {
  if (length <= 0 || !text || !g_textfront.tagger || !g_textfront.stream) return nullptr;
  textfront_globals& g = g_textfront;
  if (!g.doc) g.doc = tagdoc_new(g.tagger);
  if (!g.lemma) g.lemma = new_d_string(64);
  // Records and texts come from the arena; the list is freed as a whole.
  arena_scope arena;
  doc_parse d;
  if (!g.doc || !g.lemma) return d.list.fail();
  d.flags = flags;
  convert_html(d.p, text, length);
  tokenizer* st = g.sentence_tokenizer;
  token_stream* s = g.stream;
  d.words = untagged_words(
      flags, d.p.text,
      d.p.converted ? length_d_string(d.p.converted.get()) : static_cast<size_t>(length));
  // One scan serves the sentence chunks and the words when the two
  // tokenizers scan alike.
  const bool shared = d.words && shares_word_scan(d.words, st);
  chunk_word_scope chunk_words(s, shared);
  const bool long_document = length >= kLongDocument;
  for (token_stream* x = first_token(s, d.p.text, st, g.token_ctx); x;
       x = next_token(s, d.p.text, st, g.token_ctx)) {
    ++d.sentence;
    const int32_t start = static_cast<int32_t>(token_start(s));
    if (long_document)
      qelmod::host_progress("parsing a long document", "bytes", static_cast<uint64_t>(start),
                            static_cast<uint64_t>(length));
    if (sink && d.records >= sink->piece_records) {
      d.records = 0;
      if (!sink->take(sink->context, d.list.release())) return nullptr;
    }
    const bool ok = shared    ? shared_scan_words(d, s)
                    : d.words ? sentence_scan_words(d, s, start)
                              : tagged_words(d, s, start);
    if (!ok) return d.list.fail();
  }
  return d.list.release();
}

}  // namespace

term_record* textfront_parse_doc(const char* text, int32_t length, const char*, const char*,
                                 uint32_t flags) {
  return parse_doc(text, length, flags, nullptr);
}

term_record* textfront_parse_doc_pieces(const char* text, int32_t length, uint32_t flags,
                                        const textfront_piece_sink* sink) {
  return parse_doc(text, length, flags, sink);
}

term_record* textfront_parse_plain(const char* text, int32_t length, const char* language,
                                   const char*, uint32_t flags) {
  return parse_other(text, length, language, flags, other_mode::plain);
}
term_record* textfront_parse_tagged(const char* text, int32_t length, const char* language,
                                    const char*, uint32_t flags) {
  return parse_other(text, length, language, flags, other_mode::tagged);
}
term_record* textfront_parse_stemmed(const char* text, int32_t length, const char* language,
                                     const char*, uint32_t flags) {
  return parse_other(text, length, language, flags, other_mode::stemmed);
}

namespace {

// Tokens of a token list as terms: offset = base + token start; the tag is
// the token's values joined by "_" when it carries its flag, else its tag;
// the term text is cut to 256; the parent is the base form under stemming
// (when the caller allows it and the base form is not empty), else the
// term text. japanese and chinese choose the token-type rule.
enum class cjk_type { japanese, chinese, text, none };
bool add_list_terms(term_list& list, const token_list* tl, int32_t base, uint32_t flags,
                    bool base_forms, cjk_type type, d_string* work) {
  const uint32_t n = token_count_token_list(tl);
  std::string tag;
  for (uint32_t i = 0; i < n; ++i) {
    term_record* t = list.add();
    if (!t) return false;
    t->offset = base + static_cast<int32_t>(get_token_start_token_list(tl, i));
    if (has_token_flag_token_list(tl, i)) {
      get_token_values_token_list(work, tl, i, '_');
      tag = get_d_string(work);
    } else {
      const char* g = get_token_tag_token_list(tl, i);
      tag = g ? g : "";
    }
    const char* word = get_token_text_token_list(tl, i);
    if (!word) word = "";
    if (!set_term(t, word, cut_length(word, static_cast<int32_t>(strlen(word))))) return false;
    bool parent_done = false;
    if (base_forms && (flags & kOptStemming) && copy_token_text_token_list(work, tl, i) &&
        length_d_string(work) > 0) {
      if (!set_parent(t, get_d_string(work), static_cast<int32_t>(length_d_string(work))))
        return false;
      parent_done = true;
    }
    if (!parent_done && !set_parent(t, t->term, t->term_length)) return false;
    t->token_type = type == cjk_type::japanese
                        ? japanese_tag_type(tag.c_str(), static_cast<int32_t>(tag.size()))
                    : type == cjk_type::chinese ? chinese_tag_type(tag.c_str())
                    : type == cjk_type::text    ? token_type_code(t->term, t->term_length)
                                                : 32;
    if (flags & kOptTagging) role_map(g_textfront.role_map, flags, t, tag.c_str());
  }
  return true;
}

struct token_list_release_fn {
  void operator()(token_list* l) const { free_token_list(l, 0); }
};
using token_list_own = std::unique_ptr<token_list, token_list_release_fn>;

}  // namespace

term_record* textfront_parse_cjk(const char* text, int32_t length, const char* language,
                                 const char*, uint32_t flags) {
  textfront_globals& g = g_textfront;
  if (length <= 0 || !text || !g.tkset || !g.list_ctx || !g.cursor) return nullptr;
  arena_scope arena;
  term_list list;
  token_list_own tl(new_token_list(g.tkset));
  d_string_own work(new_d_string(64));
  std::unique_ptr<d_ustring, free_fn<free_d_ustring>> units(new_d_ustring(1000));
  std::unique_ptr<d_int, free_fn<free_d_int>> positions(new_d_int(1000));
  if (!tl || !work || !units || !positions) return list.fail();
  // The document in UTF-16, with the byte offset of each unit: a sentence
  // is tokenized as the bytes of the document it covers.
  if (!touni_map_chmap(units.get(), positions.get(), text, static_cast<uint32_t>(length),
                       ENCODING_UTF8, get_chmap_tokenizer_set(g.tkset)))
    return nullptr;
  const uint16_t* u = get_d_ustring(units.get());
  const bool chinese = strncmp(language, "chinese", 7) == 0;
  // Thai words carry no tag that tells their type: it comes from their text.
  const cjk_type type = strncmp(language, "japanese", 8) == 0 ? cjk_type::japanese
                        : chinese                             ? cjk_type::chinese
                        : strncmp(language, "thai", 4) == 0   ? cjk_type::text
                                                              : cjk_type::none;
  std::string sentence;
  for (sentence_iter* s = first_sentence_with_end_utkzo(g.cursor, u, g.bridge); s;
       s = continue_sentence_with_end_utkzo(g.cursor, u, g.bridge)) {
    const uint32_t first = sentence_start_utkzo(s);
    const int32_t from = get_d_int(positions.get(), first);
    const int32_t to = get_d_int(positions.get(), first + s->consumed);
    if (from < 0 || to <= from || to > length) continue;
    sentence.assign(text + from, static_cast<size_t>(to - from));
    tokenize_text_token_list(tl.get(), sentence.c_str(), ENCODING_UTF8, g.tkset, g.list_ctx,
                             nullptr);
    if (!add_list_terms(list, tl.get(), from, flags, !chinese, type, work.get()))
      return list.fail();
  }
  return list.release();
}

term_record* textfront_cjk_noun_group_terms(const char* text, int32_t length,
                                            const char* language) {
  textfront_globals& g = g_textfront;
  if (length <= 0 || !text || !g.tkset || !g.list_ctx || !g.cursor) return nullptr;
  arena_scope arena;
  term_list list;
  token_list_own tl(new_token_list(g.tkset));
  std::unique_ptr<d_ustring, free_fn<free_d_ustring>> units(new_d_ustring(1000));
  std::unique_ptr<d_int, free_fn<free_d_int>> positions(new_d_int(1000));
  if (!tl || !units || !positions) return list.fail();
  if (!touni_map_chmap(units.get(), positions.get(), text, static_cast<uint32_t>(length),
                       ENCODING_UTF8, get_chmap_tokenizer_set(g.tkset)))
    return nullptr;
  const uint16_t* u = get_d_ustring(units.get());
  const bool korean = strncmp(language, "korean", 6) == 0;
  std::string sentence;
  // Sentences without their ends; each is the bytes of the document it
  // copies, at the byte offset of its first unit.
  for (sentence_iter* s = first_sentence_utkzo(g.cursor, u, g.bridge); s;
       s = continue_sentence_utkzo(g.cursor, u, g.bridge)) {
    const uint32_t first = sentence_start_utkzo(s);
    const int32_t from = get_d_int(positions.get(), first);
    const int32_t to = get_d_int(positions.get(), sentence_end_utkzo(s) + 1);
    if (from < 0 || to <= from || to > length) continue;
    sentence.assign(text + from, static_cast<size_t>(to - from));
    const uint32_t n = tokenize_token_list(tl.get(), sentence.c_str(), ENCODING_UTF8, g.tkset,
                                           g.list_ctx, nullptr);
    for (uint32_t i = 0; i < n; ++i) {
      term_record* t = list.add();
      if (!t) return list.fail();
      t->offset = from + static_cast<int32_t>(get_token_start_token_list(tl.get(), i));
      const char* form = get_token_form_token_list(tl.get(), i);
      if (!form) form = "";
      if (!set_term(t, form, cut_length(form, static_cast<int32_t>(strlen(form))))) {
        return list.fail();
      }
      const char* info = korean ? get_token_info_token_list(tl.get(), i) : nullptr;
      if (info ? !set_parent(t, info, cut_length(info, static_cast<int32_t>(strlen(info))))
               : !set_parent(t, t->term, t->term_length))
        return list.fail();
      t->role = copy_text("NOUN_GROUP", 10);
      if (!t->role) return list.fail();
      t->role_length = 10;
      t->token_type = 32;
    }
  }
  return list.release();
}

term_record* textfront_parse_korean_arabic(const char* text, int32_t length, const char*,
                                           const char*, uint32_t flags) {
  textfront_globals& g = g_textfront;
  if (length <= 0 || !text || !g.tkset || !g.list_ctx) return nullptr;
  arena_scope arena;
  term_list list;
  token_list_own tl(new_token_list(g.tkset));
  d_string_own work(new_d_string(64));
  if (!tl || !work) return list.fail();
  if (!g.stream) {
    // Without a sentence tokenizer the document is one sentence.
    tokenize_text_token_list(tl.get(), text, ENCODING_UTF8, g.tkset, g.list_ctx, nullptr);
    if (!add_list_terms(list, tl.get(), 0, flags, true, cjk_type::none, work.get()))
      return list.fail();
    return list.release();
  }
  for (token_stream* s = first_token(g.stream, text, g.sentence_tokenizer, g.token_ctx); s;
       s = next_token(g.stream, text, g.sentence_tokenizer, g.token_ctx)) {
    const char* sentence = token_text(s);
    if (!sentence || !*sentence) continue;
    tokenize_text_token_list(tl.get(), sentence, ENCODING_UTF8, g.tkset, g.list_ctx, nullptr);
    if (!add_list_terms(list, tl.get(), static_cast<int32_t>(token_start(s)), flags, true,
                        cjk_type::none, work.get()))
      return list.fail();
  }
  return list.release();
}

int textfront_is_html(const char* text, int32_t length) {
  struct matcher_free {
    void operator()(regex_matcher* m) const { regex_free(m); }
  };
  // Compiled once per thread; the pattern carries its own case-insensitivity.
  static thread_local std::unique_ptr<regex_matcher, matcher_free> matcher(
      regex_new("(?i)<html|(?i)<!DOCTYPE HTML"));
  if (!matcher || !text || length <= 0) return 0;
  const int32_t window = length < 512 ? length : 512;
  // Both patterns begin with '<': a window without one matches neither.
  if (!memchr(text, '<', static_cast<size_t>(window))) return 0;
  return regex_exec(matcher.get(), nullptr, text, window) > 0;
}
