// Concordance lines around the query's words in a document's stored text.
#include "mvix/search/concordance_lines.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "mvix/search/bsearch_query.h"
#include "mvix/search/search_request.h"
#include "mvix/vix/vix.h"
#include "mvix/vix/vix_alph.h"
#include "mvix/vix/vix_ccd.h"
#include "mvix/vix/vix_docs.h"
#include "mvix/vix/vterm.h"
#include "mvix/vix/vterm_bool.h"
#include "mvltk/character_normalizer.h"
#include "mvstd/base.h"
#include "mvtkzo/charset_tkize.h"
#include "mvtkzo/tokenizer_o.h"

namespace {

#if defined(__GNUC__)
// Sixteen bytes as one vector of the compiler's (the target's vector
// registers): the scans below read sixteen bytes at a time with them.
typedef unsigned char byte16 __attribute__((vector_size(16)));
constexpr bool kByte16 = std::endian::native == std::endian::little;
#endif

enum : size_t { kWidth = 0, kPrev = 1, kNext = 2, kShown = 3, kMaxLines = 4, kPerWord = 5 };
constexpr size_t kDisp = 6;

// A word of a text: its byte span [start, end) and its term id (MV_NONE
// when the dictionary does not know it).
struct word {
  size_t start, end;
  uint32_t id;
};

// A found sequence: its first and last word and its number.
struct match {
  size_t first, last;
  uint32_t sequence;
};

// The query's sequences as a trie over term ids: node 0 is the root;
// `ends` gives the sequence that ends at a node (the first one given).
class sequence_trie {
 public:
  void add(const std::vector<uint32_t>& terms, uint32_t number) {
    uint32_t node = 0;
    for (uint32_t t : terms) {
      auto [it, fresh] = edges_.try_emplace({node, t}, static_cast<uint32_t>(ends_.size()));
      if (fresh) ends_.push_back(MV_NONE);
      node = it->second;
    }
    if (ends_[node] == MV_NONE) ends_[node] = number;
  }
  uint32_t count() const { return count_; }
  void set_count(uint32_t n) { count_ = n; }
  bool empty() const { return ends_.size() == 1; }

  // The next node from node over term, or MV_NONE.
  uint32_t step(uint32_t node, uint32_t term) const {
    const auto it = edges_.find({node, term});
    return it == edges_.end() ? MV_NONE : it->second;
  }
  uint32_t ends(uint32_t node) const { return ends_[node]; }
  // The distinct terms of the sequences.
  std::vector<uint32_t> terms() const {
    std::vector<uint32_t> out;
    for (const auto& [edge, next] : edges_) out.push_back(edge.second);
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
  }

 private:
  std::map<std::pair<uint32_t, uint32_t>, uint32_t> edges_;
  std::vector<uint32_t> ends_{MV_NONE};
  uint32_t count_ = 0;
};

// One sequence per word or phrase leaf, NOT branches left out.
void add_leaves(VTERM* node, sequence_trie& trie) {
  if (node == nullptr) return;
  if (node->kind == VTERM_BOOL) {
    const vterm_bool* b = static_cast<const vterm_bool*>(node->part);
    if (b->single) {
      add_leaves(b->wrapped, trie);
    } else if (b->op != VTERM_BOOL_OPERATOR_NOT) {
      for (VTERM* child : b->children) add_leaves(child, trie);
    }
    return;
  }
  std::vector<uint32_t> terms;
  collect_terms_vterm(node, &terms);
  if (terms.empty()) return;
  trie.add(terms, trie.count());
  trie.set_count(trie.count() + 1);
}

sequence_trie query_sequences(const vix_search_query* q) {
  sequence_trie trie;
  if (q->type == VIX_QUERY_FSEARCH) {
    for (uint32_t node : q->or_terms) add_leaves(get_vterm_table(q->terms, node), trie);
  } else if (q->root != MV_NONE) {
    add_leaves(get_vterm_table(q->terms, q->root), trie);
  }
  return trie;
}

}  // namespace

namespace {

// The C library's lower-case mapping of every byte; ascii when it maps
// 'A'-'Z' to 'a'-'z' and leaves every other byte (as the "C" locale does),
// so that a text is lower-cased by arithmetic the compiler can vectorize.
struct lower_table {
  lower_table() {
    ascii = true;
    for (int c = 0; c < 256; ++c) {
      of[c] = static_cast<char>(std::tolower(c));
      if (static_cast<unsigned char>(of[c]) != (c >= 'A' && c <= 'Z' ? c + 32 : c)) ascii = false;
    }
  }
  // to[0, n) = the lower-cased bytes of from[0, n).
  void lower(char* to, const char* from, size_t n) const {
    if (ascii) {
      size_t i = 0;
#if defined(__GNUC__)
      // Sixteen bytes at a time: 0x20 added to each byte from 'A' to 'Z'.
      for (; i + 16 <= n; i += 16) {
        byte16 x;
        std::memcpy(&x, from + i, 16);
        const byte16 upper = (x - static_cast<unsigned char>('A')) < static_cast<unsigned char>(26);
        x |= upper & static_cast<unsigned char>(0x20);
        std::memcpy(to + i, &x, 16);
      }
#endif
      // Eight bytes at a time: a byte below 0x80 gets 0x20 when 'A' <= it
      // <= 'Z' (its low seven bits plus 0x3f, and plus 0x25, set the high
      // bit from 'A' on and past 'Z'; no sum carries into the next byte).
      constexpr uint64_t ones = 0x0101010101010101ull, highs = 0x80 * ones;
      for (; i + 8 <= n; i += 8) {
        uint64_t x = 0;
        std::memcpy(&x, from + i, 8);
        const uint64_t low = x & ~highs;
        const uint64_t upper = ~x & ((low + 0x3f * ones) ^ (low + 0x25 * ones)) & highs;
        x |= upper >> 2;
        std::memcpy(to + i, &x, 8);
      }
      for (; i < n; ++i) {
        const auto c = static_cast<unsigned char>(from[i]);
        to[i] = static_cast<char>(c + (static_cast<unsigned char>(c - 'A') < 26 ? 32 : 0));
      }
      return;
    }
    for (size_t i = 0; i < n; ++i) to[i] = of[static_cast<unsigned char>(from[i])];
  }
  char of[256];
  bool ascii;
};

// The thread's lower-case table, made again only when the C library's
// table changes under it (a new locale): the GNU C library names the table
// that std::tolower reads, elsewhere the table is made for every call.
const lower_table& thread_lower_table() {
  thread_local lower_table table;
#if defined(__GLIBC__)
  thread_local const int32_t* made_from = *__ctype_tolower_loc();
  const int32_t* now = *__ctype_tolower_loc();
  if (now != made_from) {
    table = lower_table();
    made_from = now;
  }
#else
  table = lower_table();
#endif
  return table;
}

}  // namespace

namespace {

// The term ids of a document's words, as far as the query's sequences can
// use them. A look-up in the index dictionary costs a walk through its
// large table, and most words of a text are no term of the query. Without
// a character normalizer the dictionary lower-cases a word and finds it by
// its exact text, so a word whose lower-cased bytes are no query term's
// text cannot get one of the trie's ids: it gets MV_NONE, which the trie
// treats as any other id it does not hold, without the look-up. The other
// words, and every word under a normalizer or when a query term has no
// text, are looked up, once per distinct word of the document.
class word_ids {
 public:
  word_ids(const vix* index, const sequence_trie& trie) : dict_(index->dict) {
    if (dict_ == nullptr) return;
    screened_ = get_current_character_normalizer() == nullptr;
    for (uint32_t t : trie.terms()) {
      const char* text = screened_ ? get_term_vix_alph(dict_, t) : nullptr;
      if (text == nullptr) {
        screened_ = false;
        break;
      }
      texts_.emplace_back(text);
    }
    if (screened_) forms_.resize(texts_.size());
  }

  // True when only a word whose lower-cased bytes are a query term's text
  // can get one of the trie's ids (texts() holds those texts).
  bool screened() const { return screened_; }
  const std::vector<std::string>& texts() const { return texts_; }

  // The id of the word text[0, n), or MV_NONE; lowered, when not null,
  // holds the word's bytes lower-cased as the dictionary folds them.
  uint32_t id(const char* text, size_t n, const char* lowered = nullptr) {
    if (dict_ == nullptr) return MV_NONE;
    if (screened_) {
      // The forms met of the query text the word is written as (a few).
      const size_t k = query_text(text, n, lowered);
      if (k == texts_.size()) return MV_NONE;
      for (const auto& [form, id] : forms_[k])
        if (std::memcmp(form.data(), text, n) == 0) return id;
      scratch_.assign(text, n);
      forms_[k].emplace_back(std::string(text, n),
                             lookup_vix_alph(dict_, scratch_.data(), 0, 1, 0, nullptr));
      return forms_[k].back().second;
    }
    scratch_.assign(text, n);
    auto [it, fresh] = ids_.try_emplace(scratch_, MV_NONE);
    // The key is the word as written; the look-up may lower-case scratch.
    if (fresh) it->second = lookup_vix_alph(dict_, scratch_.data(), 0, 1, 0, nullptr);
    return it->second;
  }

 private:
  // The number of the query text that the word's lower-cased bytes are,
  // texts_.size() when they are none.
  size_t query_text(const char* text, size_t n, const char* lowered) {
    if (lowered == nullptr &&
        std::any_of(text, text + n, [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
      // Beyond ASCII the dictionary's own case folding decides.
      folded_.assign(text, n);
      fold_case_vix_alph(folded_.data());
      for (size_t k = 0; k < texts_.size(); ++k)
        if (texts_[k] == folded_) return k;
      return texts_.size();
    }
    for (size_t k = 0; k < texts_.size(); ++k) {
      const std::string& t = texts_[k];
      if (t.size() != n) continue;
      if (lowered != nullptr) {
        // Most words of the same length differ in their first byte.
        if (n > 0 && lowered[0] != t[0]) continue;
        if (std::memcmp(lowered, t.data(), n) == 0) return k;
        continue;
      }
      size_t i = 0;
      while (i < n && static_cast<char>(std::tolower(static_cast<unsigned char>(text[i]))) == t[i])
        ++i;
      if (i == n) return k;
    }
    return texts_.size();
  }

  vix_alph* dict_;
  bool screened_ = false;
  std::vector<std::string> texts_;
  std::unordered_map<std::string, uint32_t> ids_;
  // Screened: per query text, the forms met (as written, all of its
  // length) with their ids.
  std::vector<std::vector<std::pair<std::string, uint32_t>>> forms_;
  std::string scratch_;
  std::string folded_;
};

// Per byte, true when it belongs to a run of the byte table `runs` (a NUL
// belongs to none): made once per thread for the last table met, whose
// bytes below 0x80 (the only ones the runs read) it keeps to know it again;
// valid until the next call.
const bool* thread_word_bytes(const uint8_t* runs) {
  thread_local uint8_t seen[0x80];
  thread_local bool made = false;
  thread_local bool word_byte[256];
  if (!made || std::memcmp(seen, runs, sizeof seen) != 0) {
    std::memcpy(seen, runs, sizeof seen);
    for (int b = 0; b < 256; ++b) word_byte[b] = b != 0 && (b >= 0x80 || runs[b] != 0);
    made = true;
  }
  return word_byte;
}

// The index tokenizer's token, made once for all the texts of a document.
// When the tokenizer cuts a text into the runs of a byte table, the words
// are those runs, found here without the tokenizer's calls (which copy
// each token's text) and from any byte outside them.
class token_slot {
 public:
  explicit token_slot(tokenizer_o* tokenizer)
      : tokenizer_(tokenizer),
        runs_(run_table_charset_tkize(tokenizer)),
        token_(tokenizer != nullptr && runs_ == nullptr ? new_token_tokenizer_o(tokenizer)
                                                        : nullptr) {
    if (runs_ != nullptr) std::memcpy(word_byte_, thread_word_bytes(runs_), sizeof word_byte_);
  }
  ~token_slot() {
    if (token_ != nullptr) free_token_tokenizer_o(tokenizer_, token_, 0);
  }
  token_slot(const token_slot&) = delete;
  token_slot& operator=(const token_slot&) = delete;
  tokenizer_o* tokenizer() const { return tokenizer_; }
  token* get() const { return token_; }
  // True when byte c belongs to a word of the runs' table (a NUL ends a
  // text and belongs to none); only with runs().
  bool in_word(char c) const { return word_byte_[static_cast<unsigned char>(c)]; }
  bool runs() const { return runs_ != nullptr; }

 private:
  tokenizer_o* tokenizer_;
  const uint8_t* runs_;
  token* token_;
  bool word_byte_[256] = {};
};

// The words of text[from, to) with their ids, one at a time and left to
// right, into out (emptied at the start), so that a reader takes only the
// words it needs; piece is scratch; lowered, when not null, is the whole
// text lower-cased. One stream at a time uses the slot's token.
class word_stream {
 public:
  word_stream(std::vector<word>& out, const std::string& text, size_t from, size_t to,
              const token_slot& slot, word_ids& ids, std::string& piece, const char* lowered)
      : out_(out),
        text_(text),
        from_(from),
        to_(to),
        at_(from),
        slot_(slot),
        ids_(ids),
        piece_(piece),
        lowered_(lowered) {
    out.clear();
  }

  // Adds the next word to out; false when the text has no more.
  bool next() {
    if (done_) return false;
    if (slot_.runs()) {
      // The next run of the table, as the tokenizer cuts the piece; a NUL
      // ends it.
      size_t i = at_;
      while (i < to_ && text_[i] != 0 && !slot_.in_word(text_[i])) ++i;
      if (i >= to_ || text_[i] == 0) {
        done_ = true;
        return false;
      }
      size_t j = i + 1;
      while (j < to_ && slot_.in_word(text_[j])) ++j;
      add(i, j);
      at_ = j;
      return true;
    }
    tokenizer_o* tokenizer = slot_.tokenizer();
    token* t = slot_.get();
    while (true) {
      int more = 0;
      if (!started_) {
        started_ = true;
        if (tokenizer != nullptr && t != nullptr && from_ < to_) {
          piece_.assign(text_, from_, to_ - from_);
          more = first_token_tokenizer_o(tokenizer, t, piece_.c_str());
        }
      } else {
        more = next_token_tokenizer_o(tokenizer, t, piece_.c_str());
      }
      if (!more) {
        done_ = true;
        return false;
      }
      if (t->is_virtual || t->char_end < t->char_start || t->char_end >= piece_.size()) continue;
      add(from_ + t->char_start, from_ + t->char_end + 1);
      return true;
    }
  }
  // Where the next word is looked for (the end of the last one read).
  size_t position() const { return at_; }
  // Goes on at byte `to` (with the table's runs: the start of a run, or
  // the end of the text), leaving out the words before it: a word without
  // an id, which no walk through the trie passes, stands for them in out.
  void skip_to(size_t to) {
    if (done_ || to <= at_) return;
    out_.push_back({at_, at_, MV_NONE});
    at_ = to;
  }
  // True when out holds word n, reading up to it.
  bool reach(size_t n) {
    while (out_.size() <= n && next()) {
    }
    return out_.size() > n;
  }

 private:
  void add(size_t start, size_t end) {
    const uint32_t id = ids_.id(text_.data() + start, end - start,
                                lowered_ != nullptr ? lowered_ + start : nullptr);
    out_.push_back({start, end, id});
  }

  std::vector<word>& out_;
  const std::string& text_;
  size_t from_, to_, at_;
  const token_slot& slot_;
  word_ids& ids_;
  std::string& piece_;
  const char* lowered_;
  bool started_ = false, done_ = false;
};

// The words of text[from, to) with their ids into out (replaced).
void words_of(std::vector<word>& out, const std::string& text, size_t from, size_t to,
              const token_slot& slot, word_ids& ids, std::string& piece, const char* lowered) {
  word_stream words(out, text, from, to, slot, ids, piece, lowered);
  while (words.next()) {
  }
}

// Left to right: from a start word the trie is followed as far as it goes,
// remembering the last sequence that ended; a remembered match is kept and
// the scan goes on at the word the trie could not follow, otherwise at the
// word after the start. The scan stands at word *i: next_match gives its
// next match (the words read as the walks need them) and leaves *i after
// it; a scan that reaches a start word past `limit` stops there, false,
// and goes on from there at the next call.
bool next_match(word_stream& words, const std::vector<word>& w, const sequence_trie& trie,
                size_t* i, match* m, size_t limit = std::string::npos) {
  while (*i <= limit && words.reach(*i)) {
    uint32_t node = 0;
    size_t j = *i;
    bool found = false;
    while (words.reach(j)) {
      const uint32_t next = w[j].id == MV_NONE ? MV_NONE : trie.step(node, w[j].id);
      if (next == MV_NONE) break;
      node = next;
      if (trie.ends(node) != MV_NONE) {
        *m = {*i, j, trie.ends(node)};
        found = true;
      }
      ++j;
    }
    if (found) {
      *i = j;
      return true;
    }
    ++*i;
  }
  return false;
}

// Every match of a text's words into out (replaced), as next_match finds
// them.
void matches_of(std::vector<match>& out, const std::vector<word>& words,
                const sequence_trie& trie) {
  out.clear();
  size_t i = 0;
  while (i < words.size()) {
    uint32_t node = 0;
    size_t j = i;
    bool found = false;
    match m{};
    while (j < words.size()) {
      const uint32_t next = words[j].id == MV_NONE ? MV_NONE : trie.step(node, words[j].id);
      if (next == MV_NONE) break;
      node = next;
      if (trie.ends(node) != MV_NONE) {
        m = {i, j, trie.ends(node)};
        found = true;
      }
      ++j;
    }
    if (found) {
      out.push_back(m);
      i = j;
    } else {
      ++i;
    }
  }
}

// The vdocs of a document that the query reads: all, or for an FSEARCH
// those of its named fields.
void vdocs_of(std::vector<uint32_t>& out, uint32_t document, const vix* index,
              const vix_search_query* q) {
  out.clear();
  const vix_docs* docs = index->docs;
  if (docs == nullptr || document >= docs->nb_docs) return;
  const uint32_t first = first_vdoc_vix_docs(docs, document);
  const uint32_t end = end_vdoc_vix_docs(docs, document);
  for (uint32_t v = first; v < end && v < docs->nb_vdocs; ++v) {
    if (q->type == VIX_QUERY_FSEARCH) {
      const uint32_t field = field_of_vdoc_vix_docs(docs, v);
      if (field >= q->queried_fields.size() || q->queried_fields[field] != '1') continue;
    }
    out.push_back(v);
  }
}

void mark(std::string& out, const std::string& text, const std::vector<word>& w, const match& m) {
  out += "<b>";
  out.append(text, w[m.first].start, w[m.last].end - w[m.first].start);
  out += "</b>";
}

// Appends the text from `from` up to match found[k], the marked match, and
// each following match that `joins` accepts, with the text between; k moves
// past them. Returns the last word added; *at is where its text ends.
template <typename Joins>
size_t add_matches(std::string& out, const std::string& text, const std::vector<word>& w,
                   const std::vector<match>& found, size_t& k, size_t from, Joins joins,
                   size_t* at) {
  const match& m = found[k];
  out.append(text, from, w[m.first].start - from);
  mark(out, text, w, m);
  size_t last = m.last;
  *at = w[m.last].end;
  for (++k; k < found.size() && joins(found[k]); ++k) {
    out.append(text, *at, w[found[k].first].start - *at);
    mark(out, text, w, found[k]);
    last = found[k].last;
    *at = w[last].end;
  }
  return last;
}

// The end of the sentence that starts at `start`: just after its first '.',
// '!', '?' or line end, else the end of the text.
// The high bit of each zero byte of v, and possibly of bytes above one (so
// the lowest set bit marks the first zero byte).
constexpr uint64_t kByteOnes = 0x0101010101010101ull;
uint64_t zero_bytes(uint64_t v) { return (v - kByteOnes) & ~v & (0x80 * kByteOnes); }

#if defined(__GNUC__)
// The sixteen bytes at p as two words (the first bytes in the first), each
// byte 0xff where it ends a sentence, else 0.
void sentence_ends16(const char* p, uint64_t half[2]) {
  byte16 x;
  std::memcpy(&x, p, 16);
  const byte16 hit =
      (x == static_cast<unsigned char>('.')) | (x == static_cast<unsigned char>('!')) |
      (x == static_cast<unsigned char>('?')) | (x == static_cast<unsigned char>('\n'));
  std::memcpy(half, &hit, 16);
}
#endif

size_t sentence_end(const std::string& text, size_t start) {
  size_t i = start;
#if defined(__GNUC__)
  if constexpr (kByte16) {
    for (; i + 16 <= text.size(); i += 16) {
      uint64_t half[2];
      sentence_ends16(text.data() + i, half);
      if ((half[0] | half[1]) != 0)
        return i + 1 +
               static_cast<size_t>(half[0] != 0 ? std::countr_zero(half[0])
                                                : 64 + std::countr_zero(half[1])) /
                   8;
    }
  }
#endif
  // Eight bytes at a time.
  if constexpr (std::endian::native == std::endian::little) {
    for (; i + 8 <= text.size(); i += 8) {
      uint64_t x = 0;
      std::memcpy(&x, text.data() + i, 8);
      const uint64_t hits = zero_bytes(x ^ ('.' * kByteOnes)) | zero_bytes(x ^ ('!' * kByteOnes)) |
                            zero_bytes(x ^ ('?' * kByteOnes)) | zero_bytes(x ^ ('\n' * kByteOnes));
      if (hits != 0) return i + static_cast<size_t>(std::countr_zero(hits)) / 8 + 1;
    }
  }
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '.' || c == '!' || c == '?' || c == '\n') return i + 1;
  }
  return text.size();
}

uint32_t setting(const vix_search_query* q, size_t i) {
  return q->ccd[i] < 0 ? 0u : static_cast<uint32_t>(q->ccd[i]);
}

uint32_t finish(std::string& out) {
  if (!out.empty()) out += " ... ";
  return static_cast<uint32_t>(out.size());
}

}  // namespace

bool wants_ccd_lines(const vix_search_query* q, const vix* index) {
  return q != nullptr && q->want_ccd && (q->ccd[kDisp] == 1 || q->ccd[kDisp] == 2) &&
         index != nullptr && index->has_ccd && index->ccd != nullptr;
}

namespace {

// The lists that the builders fill for each piece of text, kept by the
// thread with their capacity from one document to the next.
struct text_lists {
  std::vector<word> words;
  std::vector<match> found;
  std::string piece, scratch, text, lowered;
  std::vector<uint32_t> vdocs;
  std::vector<size_t> next_at;
};
text_lists& thread_text_lists() {
  thread_local text_lists lists;
  return lists;
}

// What the builders reuse from text to text of a document: the word ids
// and the lists of words and matches of the last piece of text.
//
// When the words are screened (word_ids::screened), a word can match only
// where a query term's text stands in the lower-cased text, so a stretch of
// text in which no term's text stands has no match and is never cut into
// words: candidate() finds the next place where one stands.
//
// The word ids and the token serve every document of one result filling
// (fill_cache, kept in the query's sequences until end_ccd_lines_vix), or
// one document.
struct fill_cache {
  fill_cache(const vix* of, const sequence_trie& trie)
      : index(of), ids(of, trie), tokens(of->tokenizer) {}
  const vix* index;
  word_ids ids;
  token_slot tokens;
};

struct text_scratch {
  text_scratch(fill_cache& cache, const lower_table& lower_of, text_lists& lists)
      : ids(cache.ids),
        lower(lower_of),
        tokens(cache.tokens),
        words(lists.words),
        found(lists.found),
        piece(lists.piece),
        lowered(lists.lowered),
        next_at(lists.next_at) {}
  word_ids& ids;
  const lower_table& lower;
  const token_slot& tokens;
  std::vector<word>& words;
  std::vector<match>& found;
  std::string& piece;
  std::string& lowered;
  std::vector<size_t>& next_at;
  const std::string* text = nullptr;
  bool nul = false;  // a NUL stands in the text

  // The text lower-cased, when the words are screened (else null).
  const char* lowered_text() const { return ids.screened() ? lowered.data() : nullptr; }
  // Starts the screening of text (a new text of the document).
  void start_text(const std::string& of) {
    text = &of;
    nul = std::memchr(of.data(), 0, of.size()) != nullptr;
    if (!ids.screened()) return;
    lowered.resize(of.size());
    lower.lower(lowered.data(), of.data(), of.size());
    // Capitals beyond ASCII as the dictionary folds them (as many bytes),
    // one NUL-ended piece after the other.
    if (std::any_of(of.begin(), of.end(),
                    [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
      for (size_t at = 0; at < lowered.size(); at += std::strlen(lowered.data() + at) + 1)
        fold_case_vix_alph(lowered.data() + at);
    next_at.resize(ids.texts().size());
    for (size_t t = 0; t < next_at.size(); ++t) next_at[t] = find_word(ids.texts()[t], 0);
  }
  // Where the words of the sentence that starts at `start` may be read
  // from when no match starts before `first` and a line shows `before`
  // words before its match: `before` whole runs of the tokenizer's table
  // back from first, or start when there are fewer, when the words are not
  // runs or when a NUL (which ends the tokenizer's text) stands in the text.
  // The runs read from there are those read from start.
  size_t read_from(size_t start, size_t first, size_t before) const {
    if (!tokens.runs() || nul || first <= start) return start;
    const std::string& t = *text;
    size_t r = first;
    while (r > start && tokens.in_word(t[r - 1])) --r;
    for (size_t k = 0; k < before; ++k) {
      while (r > start && !tokens.in_word(t[r - 1])) --r;
      while (r > start && tokens.in_word(t[r - 1])) --r;
      if (r == start) return start;
    }
    return r;
  }
  // Where the words of a sentence after byte at that lines need may be
  // read from when the sentence ends at end: read_from of the next place
  // a term's text stands (end when it stands nowhere before end), when
  // the words are screened runs and a word stands between; else at.
  size_t skip_end(size_t at, size_t end, size_t before) {
    if (!ids.screened() || !tokens.runs() || nul || at >= end) return at;
    const size_t next = candidate(at);
    const size_t to = next >= end ? end : read_from(at, next, before);
    const std::string& t = *text;
    for (size_t i = at; i < to; ++i)
      if (tokens.in_word(t[i])) return to;
    return at;
  }
  // False when the bytes [at, at + n) cannot be one word of a sentence or
  // text: with the tokenizer's runs, a word is a whole run of the piece it
  // is cut from, and a piece starts at the text's start or after a '.',
  // '!', '?' or line end and ends after one or at the text's end.
  bool may_be_word(size_t at, size_t n) const {
    if (!tokens.runs() || n == 0) return true;
    const std::string& t = *text;
    const auto ends = [](char c) { return c == '.' || c == '!' || c == '?' || c == '\n'; };
    if (at > 0 && tokens.in_word(t[at - 1]) && !ends(t[at - 1])) return false;
    const size_t past = at + n;
    return past >= t.size() || !tokens.in_word(t[past]) || ends(t[past - 1]);
  }
  // The first place at or after from where term text t stands as it may
  // stand as a word, std::string::npos when it does nowhere.
  size_t find_word(const std::string& t, size_t from) const {
    size_t at = lowered.find(t, from);
    while (at != std::string::npos && !may_be_word(at, t.size())) at = lowered.find(t, at + 1);
    return at;
  }
  // The first place at or after from where a query term's text stands in
  // the text as it may as a word, std::string::npos when there is none; from when the words are
  // not screened. Calls come with from never decreasing.
  size_t candidate(size_t from) {
    if (!ids.screened()) return from;
    size_t best = std::string::npos;
    const std::vector<std::string>& texts = ids.texts();
    for (size_t t = 0; t < texts.size(); ++t) {
      if (next_at[t] != std::string::npos && next_at[t] < from)
        next_at[t] = find_word(texts[t], from);
      best = std::min(best, next_at[t]);
    }
    return best;
  }
};

// The start of the sentence that holds the byte at, for a text whose
// sentences begin at start: just after the last '.', '!', '?' or line end
// before at, else start.
size_t sentence_start(const std::string& text, size_t start, size_t at) {
  size_t i = at;
#if defined(__GNUC__)
  if constexpr (kByte16) {
    for (; i >= start + 16; i -= 16) {
      uint64_t half[2];
      sentence_ends16(text.data() + i - 16, half);
      if (half[1] != 0) return i - 8 + static_cast<size_t>(63 - std::countl_zero(half[1])) / 8 + 1;
      if (half[0] != 0) return i - 16 + static_cast<size_t>(63 - std::countl_zero(half[0])) / 8 + 1;
    }
  }
#endif
  // Eight bytes at a time, from the end: the high bit of each byte that is
  // an end, exactly (no borrow runs into a neighbour), so that the highest
  // one marks the last end.
  if constexpr (std::endian::native == std::endian::little) {
    constexpr uint64_t lows = 0x7f * kByteOnes;
    const auto ends = [](uint64_t v) { return ~(((v & lows) + lows) | v | lows); };
    for (; i >= start + 8; i -= 8) {
      uint64_t x = 0;
      std::memcpy(&x, text.data() + i - 8, 8);
      const uint64_t hits = ends(x ^ ('.' * kByteOnes)) | ends(x ^ ('!' * kByteOnes)) |
                            ends(x ^ ('?' * kByteOnes)) | ends(x ^ ('\n' * kByteOnes));
      if (hits != 0) return i - 8 + static_cast<size_t>(63 - std::countl_zero(hits)) / 8 + 1;
    }
  }
  for (; i > start; --i) {
    const char c = text[i - 1];
    if (c == '.' || c == '!' || c == '?' || c == '\n') return i;
  }
  return start;
}

}  // namespace

struct vix_ccd_trie {
  sequence_trie trie;
  std::unique_ptr<fill_cache> fill;  // while a result filling runs
};

void load_concordance_trie_vix(vix_search_query* q, const vix*, vix_search_context*) {
  if (q->ccd_trie == nullptr) q->ccd_trie = new (std::nothrow) vix_ccd_trie{};
  if (q->ccd_trie != nullptr) {
    q->ccd_trie->fill.reset();
    q->ccd_trie->trie = query_sequences(q);
  }
}

void free_vix_ccd_trie(vix_ccd_trie* trie) { delete trie; }

void end_ccd_lines_vix(const vix_search_query* q) {
  if (q != nullptr && q->ccd_trie != nullptr) q->ccd_trie->fill.reset();
}

namespace {

// The frame of both builders: the query's sequences, then each text of the
// document's vdocs handed to per_text until it says the limit is reached.
// Set while store_ccd_line builds: the lines may keep their word ids and
// token in the query's sequences for the next document.
thread_local bool keep_fill = false;

template <typename PerText>
uint32_t build_lines(std::string& out, uint32_t document, const vix* index,
                     const vix_search_query* q, PerText per_text) {
  out.clear();
  if (index->ccd == nullptr) return 0;
  // The query's trie when it was loaded, else one made for this document.
  std::unique_ptr<vix_ccd_trie> own;
  if (q->ccd_trie == nullptr) {
    own.reset(new (std::nothrow) vix_ccd_trie{});
    if (!own) return 0;
    own->trie = query_sequences(q);
  }
  const vix_ccd_trie& loaded = q->ccd_trie != nullptr ? *q->ccd_trie : *own;
  const sequence_trie& trie = loaded.trie;
  if (trie.empty()) return 0;
  text_lists& lists = thread_text_lists();
  std::string& scratch = lists.scratch;
  std::string& text = lists.text;
  std::unique_ptr<fill_cache> local;
  fill_cache* cache = nullptr;
  vix_ccd_trie* kept = q->ccd_trie;
  if (keep_fill && kept != nullptr && kept->fill && kept->fill->index == index) {
    cache = kept->fill.get();
  } else {
    local.reset(new (std::nothrow) fill_cache(index, trie));
    if (!local) return 0;
    cache = local.get();
    if (keep_fill && kept != nullptr) kept->fill = std::move(local);
  }
  text_scratch work(*cache, thread_lower_table(), lists);
  vdocs_of(lists.vdocs, document, index, q);
  if (lists.vdocs.empty()) return finish(out);
  // The document's units in one read.
  const vix_ccd* ccd = index->ccd;
  const uint32_t first = lists.vdocs.front();
  const uint8_t* units = read_ccd_units(ccd, first, lists.vdocs.back() + 1, scratch);
  if (units == nullptr) {
    out.clear();
    return MV_NONE;
  }
  for (uint32_t v : lists.vdocs) {
    if (decode_ccd_unit_vix(text, units + (vix_ccd_offset(ccd, v) - vix_ccd_offset(ccd, first)),
                            static_cast<size_t>(vix_ccd_unit_length(ccd, v)), ccd) == MV_NONE) {
      out.clear();
      return MV_NONE;
    }
    work.start_text(text);
    if (!per_text(text, trie, work)) break;
  }
  return finish(out);
}

}  // namespace

uint32_t build_ccd_sentence_lines(std::string& out, uint32_t document, const vix* index,
                                  const vix_search_query* q) {
  uint32_t n = setting(q, kShown);
  const size_t p = setting(q, kPrev), next = setting(q, kNext);
  return build_lines(
      out, document, index, q,
      [&](const std::string& text, const sequence_trie& trie, text_scratch& s) {
        const std::vector<word>& w = s.words;
        size_t start = 0;
        while (start < text.size() && n > 0) {
          // Sentences before the next place a term's text
          // stands have no match.
          const size_t next_term = s.candidate(start);
          if (next_term >= text.size()) break;
          start = sentence_start(text, start, next_term);
          const size_t end = sentence_end(text, start);
          // The words are read as far as the lines need them: from `p`
          // words before the first place a term's text stands (no match
          // starts before it) to `next` words past the last match of the
          // last line. Word numbers count from the first word read.
          word_stream words(s.words, text, s.read_from(start, next_term, p), end, s.tokens, s.ids,
                            s.piece, s.lowered_text());
          size_t scan = 0;
          match m{};
          bool more = next_match(words, w, trie, &scan, &m);
          while (more && n > 0) {
            const size_t first_last = m.last;
            out += " ... ";
            const size_t from = m.first >= p ? w[m.first - p].start : start;
            out.append(text, from, w[m.first].start - from);
            mark(out, text, w, m);
            size_t last = m.last, at = w[m.last].end;
            // The matches that start within `next` words
            // of the first join its piece.
            while ((more = next_match(words, w, trie, &scan, &m, first_last + next))) {
              out.append(text, at, w[m.first].start - at);
              mark(out, text, w, m);
              last = m.last;
              at = w[last].end;
            }
            const size_t target = words.reach(first_last + next) ? first_last + next : w.size() - 1;
            if (last < target) out.append(text, at, w[target].end - at);
            --n;
            if (n == 0) break;
            // Past the words this line needed, when no word read and not
            // yet scanned can start a match, the words before the next
            // place a term's text stands (less `p`) are not read.
            bool pending = w.size() <= first_last + next;
            for (size_t x = scan; x < w.size() && !pending; ++x) pending = w[x].id != MV_NONE;
            if (!pending) words.skip_to(s.skip_end(words.position(), end, p));
            // The next piece's first match.
            more = next_match(words, w, trie, &scan, &m);
          }
          start = end;
        }
        return n > 0;
      });
}

uint32_t build_ccd_text_lines(std::string& out, uint32_t document, const vix* index,
                              const vix_search_query* q) {
  uint32_t n = setting(q, kMaxLines);
  const size_t p = setting(q, kPrev), width = setting(q, kWidth);
  const uint32_t per_word = setting(q, kPerWord);
  std::vector<uint32_t> lines_of;
  return build_lines(out, document, index, q,
                     [&](const std::string& text, const sequence_trie& trie, text_scratch& s) {
                       lines_of.resize(trie.count(), 0);
                       // A text where no term's text stands has no match.
                       if (s.candidate(0) >= text.size()) return n > 0;
                       words_of(s.words, text, 0, text.size(), s.tokens, s.ids, s.piece,
                                s.lowered_text());
                       matches_of(s.found, s.words, trie);
                       const std::vector<word>& w = s.words;
                       const std::vector<match>& found = s.found;
                       size_t k = 0;
                       while (k < found.size() && n > 0) {
                         const match& m = found[k];
                         if (lines_of[m.sequence] >= per_word) {
                           ++k;
                           continue;
                         }
                         ++lines_of[m.sequence];
                         const size_t from = m.first >= p ? w[m.first - p].start : 0;
                         out += "ccdline=";
                         size_t at = 0;
                         const size_t last = add_matches(
                             out, text, w, found, k, from,
                             [&](const match& x) { return w[x.first].start <= from + width; }, &at);
                         for (size_t x = last + 1; x < w.size() && w[x].end <= from + width; ++x) {
                           out.append(text, at, w[x].end - at);
                           at = w[x].end;
                         }
                         out += '\n';
                         --n;
                       }
                       return n > 0;
                     });
}

bool store_ccd_line(std::string& out, uint32_t document, const vix* index,
                    const vix_search_query* q) {
  if (!wants_ccd_lines(q, index)) {
    out.clear();
    return true;
  }
  keep_fill = true;
  const bool ok = build_ccd_line(out, document, index, q) != MV_NONE;
  keep_fill = false;
  return ok;
}

void prefetch_ccd_lines_vix(const uint32_t* documents, uint32_t n, const vix* index,
                            const vix_search_query* q) {
  if (!wants_ccd_lines(q, index) || index->docs == nullptr) return;
  const vix_docs* docs = index->docs;
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t d = documents[i];
    if (d >= docs->nb_docs) continue;
    const uint32_t end = end_vdoc_vix_docs(docs, d);
    for (uint32_t v = first_vdoc_vix_docs(docs, d); v < end && v < docs->nb_vdocs; ++v)
      prefetch_ccd_unit(index->ccd, v);
  }
}

uint32_t build_ccd_line(std::string& out, uint32_t document, const vix* index,
                        const vix_search_query* q) {
  switch (q->ccd[kDisp]) {
    case 1:
      return build_ccd_sentence_lines(out, document, index, q);
    case 2:
      return build_ccd_text_lines(out, document, index, q);
    default:
      out.clear();
      return 0;
  }
}
