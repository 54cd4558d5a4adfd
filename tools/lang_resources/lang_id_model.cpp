// The words of the engine's language identifier and their sets of languages.
#include "lang_id_model.h"

#include <algorithm>
#include <cstdio>
#include <cwctype>
#include <fstream>
#include <memory>
#include <unordered_map>

#include "lang_build.h"
#include "mvfs/at_l13.h"
#include "mvfs/at_l13_lines.h"
#include "mvfs/fsobject.h"
#include "mvltk/language_id.h"
#include "mvltk/language_id_words.h"
#include "mvstd/checked_file.h"
#include "mvtkzo/tokenizer_o.h"

namespace lang_resources {

namespace {

// Decodes one UTF-8 character at s[*i] (a stray byte stands for itself).
uint32_t lid_decode(const std::string& s, size_t* i) {
  const auto b = static_cast<uint8_t>(s[*i]);
  // n is the number of continuation bytes the lead byte announces, and 0x3F >> n keeps the payload
  // bits of that lead byte. For C3 A9 ("é"), n is 1, C3 & 1F gives 3, and (3 << 6) | 29 gives E9.
  int n = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
  // A sequence cut off by the end of the string is read as a single byte, which keeps the loop
  // below inside s. The caller must pass *i below s.size().
  if (*i + n >= s.size()) n = 0;
  uint32_t c = n == 0 ? b : b & (0x3F >> n);
  for (int k = 1; k <= n; ++k) {
    const auto f = static_cast<uint8_t>(s[*i + k]);
    if ((f & 0xC0) != 0x80) {
      // With n back at 0 only the lead byte is consumed, so the bytes after it are decoded afresh.
      // Since *i moves by at least one, loops over a word end on malformed input too.
      n = 0;
      c = b;
      break;
    }
    c = (c << 6) | (f & 0x3F);
  }
  *i += n + 1;
  return c;
}

// Appends c to out as one to four bytes. A stray byte that lid_decode returned as itself is not
// copied back: E9 alone comes out as C3 A9.
void lid_encode(std::string* out, uint32_t c) {
  if (c < 0x80) {
    out->push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (c >> 6)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (c >> 12)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (c >> 18)));
    out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

struct tokenizer_closer {
  void operator()(tokenizer_o* t) const { free_tokenizer_o(t, 0); }
};

// Words of the text through one tokenizer (made once per call site).
class lid_splitter {
 public:
  // When either step fails t_ stays null, which ok() reports; split must not be called then.
  lid_splitter() : tok_(new_language_word_tokenizer()) {
    if (tok_ != nullptr) t_ = new_token_tokenizer_o(tok_.get());
  }
  // The token is released through its tokenizer, so it has to go first; tok_ is destroyed only
  // after this body has run.
  ~lid_splitter() {
    if (t_ != nullptr) free_token_tokenizer_o(tok_.get(), t_, 0);
  }
  // A copy would hold the same t_ and release it twice.
  lid_splitter(const lid_splitter&) = delete;
  lid_splitter& operator=(const lid_splitter&) = delete;
  bool ok() const { return t_ != nullptr; }
  // Replaces the contents of out with the lower-case words of text, in text order and with
  // repeats. The one token t_ is reused from step to step, so its text is copied out by lid_lower
  // before the next call.
  void split(const std::string& text, std::vector<std::string>* out) {
    out->clear();
    for (int more = first_token_tokenizer_o(tok_.get(), t_, text.c_str()); more;
         more = next_token_tokenizer_o(tok_.get(), t_, text.c_str()))
      out->push_back(lid_lower(get_text_token(t_)));
  }

 private:
  std::unique_ptr<tokenizer_o, tokenizer_closer> tok_;
  token* t_ = nullptr;
};

// Paragraphs of each language as word numbers, and the words.
struct lid_corpus {
  // The inverse of words: words[number[w]] == w. Numbers run from 0 in order of first appearance
  // and are shared by all languages, so one number can index the counts of each of them.
  std::unordered_map<std::string, uint32_t> number;
  std::vector<std::string> words;
  std::vector<std::vector<std::vector<uint32_t>>> paragraphs;  // [language][paragraph]
};

uint32_t lid_number(lid_corpus* c, const std::string& w) {
  // emplace leaves an existing entry alone, so a known word returns its old number; a new one
  // takes the current size as its number, which is where push_back then puts it.
  auto [it, added] = c->number.emplace(w, static_cast<uint32_t>(c->words.size()));
  if (added) c->words.push_back(w);
  return it->second;
}

void read_texts(const std::vector<lid_source>& sources, const lid_settings& settings,
                lid_splitter* split, lid_corpus* c) {
  // Gives a language without man folders an empty row, so that index l means sources[l]
  // throughout.
  c->paragraphs.resize(sources.size());
  std::vector<std::string> words;
  for (size_t l = 0; l < sources.size(); ++l) {
    for (const std::string& folder : sources[l].man_folders) {
      // The byte limit applies to each folder, not to the language as a whole.
      const std::string text = manual_page_text(folder, settings.max_text_bytes);
      size_t at = 0;
      while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        split->split(text.substr(at, end - at), &words);
        std::vector<uint32_t> p;
        p.reserve(words.size());
        for (const std::string& w : words) p.push_back(lid_number(c, w));
        if (!p.empty()) c->paragraphs[l].push_back(std::move(p));
        at = end + 1;
      }
    }
  }
}

// counts[word][language] over the paragraphs kept.
std::vector<std::vector<uint32_t>> count_words(const lid_corpus& c,
                                               const std::vector<std::vector<bool>>* kept) {
  const size_t n = c.paragraphs.size();
  // A full table of words by languages: a word never met in language l has a 0 there, which
  // frequent_sets relies on when it compares languages.
  std::vector<std::vector<uint32_t>> counts(c.words.size(), std::vector<uint32_t>(n, 0));
  for (size_t l = 0; l < n; ++l)
    for (size_t p = 0; p < c.paragraphs[l].size(); ++p)
      if (kept == nullptr || (*kept)[l][p])
        for (uint32_t w : c.paragraphs[l][p]) ++counts[w][l];
  return counts;
}

// Sets (bits by language) of the words frequent in some text.
std::vector<uint32_t> frequent_sets(const std::vector<std::vector<uint32_t>>& counts, size_t n,
                                    const lid_settings& settings) {
  // The number of running words of each language. Counts are divided by it so that a language with
  // much text does not outweigh one with little.
  std::vector<double> total(n, 0);
  for (const auto& row : counts)
    for (size_t l = 0; l < n; ++l) total[l] += row[l];
  std::vector<uint32_t> sets(counts.size(), 0);
  for (size_t l = 0; l < n; ++l) {
    // A language without text gets no frequent words, and the division by its total is avoided.
    if (total[l] == 0) continue;
    std::vector<uint32_t> order;
    for (uint32_t w = 0; w < counts.size(); ++w)
      if (counts[w][l] >= settings.min_count) order.push_back(w);
    // Most frequent first; equal counts in word order, so that the same
    // text gives the same words.
    std::stable_sort(order.begin(), order.end(),
                     [&](uint32_t a, uint32_t b) { return counts[a][l] > counts[b][l]; });
    if (order.size() > settings.frequent) order.resize(settings.frequent);
    for (uint32_t w : order) {
      const double own = counts[w][l] / total[l];
      double most = 0;
      for (size_t o = 0; o < n; ++o)
        if (total[o] > 0) most = std::max(most, counts[w][o] / total[o]);
      // most includes the language's own rate. With a share of 0.5 and a best rate of 0.03
      // elsewhere, a rate of 0.02 keeps the word (0.02 >= 0.015) and one of 0.01 does not. A word
      // may thus belong to several languages.
      if (own >= settings.share * most) sets[w] |= 1u << l;
    }
  }
  return sets;
}

// The language a paragraph votes for (the first of the most votes), or -1
// when none of its words has a set.
int vote_paragraph(const std::vector<uint32_t>& p, const std::vector<uint32_t>& sets, size_t n) {
  // Each occurrence of a word gives one vote to every language in its set. The strict comparison
  // below settles ties for the lower index: votes 3, 5, 5 give 1.
  std::vector<uint32_t> votes(n, 0);
  for (uint32_t w : p)
    for (size_t l = 0; l < n; ++l)
      if (sets[w] & (1u << l)) ++votes[l];
  int best = -1;
  for (size_t l = 0; l < n; ++l)
    if (votes[l] > 0 && (best < 0 || votes[l] > votes[best])) best = static_cast<int>(l);
  return best;
}

// The bit of a word set that asks for the capitalised form as well.
constexpr uint32_t kLidCapital = 1u << 31;

// Adds the words of the lists (a hunspell .dic: the word before "/", its
// first line the count) that no text made frequent.
void add_list_words(const std::vector<lid_source>& sources, lid_splitter* split,
                    std::unordered_map<std::string, uint32_t>* out,
                    const std::unordered_map<std::string, uint32_t>& frequent) {
  // Words are looked up in frequent, not in out: out grows here, and testing it would stop a
  // second language's list from adding its bit to a word already listed by the first.
  std::vector<std::string> words;
  for (size_t l = 0; l < sources.size(); ++l) {
    for (const std::string& path : sources[l].word_lists) {
      std::ifstream in(path, std::ios::binary);
      const bool hunspell = path.size() > 4 && path.compare(path.size() - 4, 4, ".dic") == 0;
      std::string line;
      bool first = true;
      while (std::getline(in, line)) {
        if (hunspell) {
          if (first) {
            first = false;
            continue;
          }
          const size_t slash = line.find('/');
          if (slash != std::string::npos) line.resize(slash);
        }
        // Keeps only what stands before a tab, and drops the carriage return of a CRLF line end,
        // which would otherwise make the comparison with the capitalised form fail.
        const size_t tab = line.find_first_of("\t\r");
        if (tab != std::string::npos) line.resize(tab);
        // The line "Haus" gives "haus", whose capitalised form equals the line, so the capital bit
        // is set. "NATO" gives "nato", but "Nato" is not the line, so only the lower-case form is
        // stored.
        split->split(line, &words);
        // Entries of one word only ("Aaron's" and "e.g." are no words).
        if (words.size() != 1 || frequent.count(words[0]) != 0) continue;
        // A list writes a word with a capital when the language does
        // (German nouns, names): that form is kept too.
        const bool capital = line != words[0] && lid_capitalized(words[0]) == line;
        (*out)[words[0]] |= (1u << l) | (capital ? kLidCapital : 0);
      }
    }
  }
}

}  // namespace

std::string lid_lower(const std::string& word) {
  std::string out;
  out.reserve(word.size());
  for (size_t i = 0; i < word.size();) {
    const uint32_t c = lid_decode(word, &i);
    // ASCII is lowered by arithmetic, whatever the locale; other letters depend on the LC_CTYPE in
    // force, so the caller must have set a UTF-8 locale.
    lid_encode(&out, c < 0x80 ? (c >= 'A' && c <= 'Z' ? c + 32 : c)
                              : static_cast<uint32_t>(std::towlower(static_cast<wint_t>(c))));
  }
  return out;
}

// Changes the first character only and appends the remaining bytes as they are. A first character
// without a capital leaves the word unchanged, which lid_word_sets tests for.
std::string lid_capitalized(const std::string& lower) {
  if (lower.empty()) return lower;
  size_t i = 0;
  const uint32_t c = lid_decode(lower, &i);
  std::string out;
  lid_encode(&out, c < 0x80 ? (c >= 'a' && c <= 'z' ? c - 32 : c)
                            : static_cast<uint32_t>(std::towupper(static_cast<wint_t>(c))));
  out.append(lower, i, std::string::npos);
  return out;
}

// Builds a tokenizer for each call; the result is empty when that fails as well as when text has
// no words.
std::vector<std::string> lid_text_words(const std::string& text) {
  lid_splitter split;
  std::vector<std::string> words;
  if (split.ok()) split.split(text, &words);
  return words;
}

lid_word_list lid_word_sets(const std::vector<lid_source>& sources, const lid_settings& settings) {
  lid_word_list all;
  lid_splitter split;
  // Bit 31 of a set is kLidCapital, which leaves bits 0 to 30 for at most 31 languages.
  if (!split.ok() || sources.empty() || sources.size() > 31) return all;
  const size_t n = sources.size();
  lid_corpus c;
  read_texts(sources, settings, &split, &c);
  // A first model over every paragraph, then the paragraphs it gives their
  // own language (or none) only.
  std::vector<uint32_t> sets = frequent_sets(count_words(c, nullptr), n, settings);
  std::vector<std::vector<bool>> kept(n);
  for (size_t l = 0; l < n; ++l)
    for (const auto& p : c.paragraphs[l]) {
      // Drops passages in another language, such as untranslated English in a French page, that
      // would make foreign words look frequent. One entry is pushed per stored paragraph, since
      // count_words reads kept by the same indices.
      const int v = vote_paragraph(p, sets, n);
      kept[l].push_back(v < 0 || v == static_cast<int>(l));
    }
  sets = frequent_sets(count_words(c, &kept), n, settings);
  std::unordered_map<std::string, uint32_t> frequent;
  for (uint32_t w = 0; w < sets.size(); ++w)
    if (sets[w] != 0) frequent[c.words[w]] = sets[w] | kLidCapital;
  // Frees the texts before the lists are read; the words still needed have been copied into
  // frequent.
  c = lid_corpus();
  std::unordered_map<std::string, uint32_t> words = frequent;
  add_list_words(sources, &split, &words, frequent);
  // The capitalised forms of the frequent words (a sentence's first word)
  // and of the words the lists write so (German nouns, names).
  all.reserve(words.size() * 2);
  for (const auto& [w, s] : words) {
    all.emplace_back(w, s & ~kLidCapital);
    if ((s & kLidCapital) == 0) continue;
    std::string cap = lid_capitalized(w);
    if (cap != w) all.emplace_back(std::move(cap), s & ~kLidCapital);
  }
  // The hash map yields words in no fixed order; sorting makes the result repeatable and puts
  // equal words side by side for the merge below.
  std::sort(all.begin(), all.end());
  // Merges in place, with out as the number of entries kept: ("a", 1), ("a", 4), ("b", 2) becomes
  // ("a", 5), ("b", 2). The test out != i avoids moving an entry onto itself.
  size_t out = 0;
  for (size_t i = 0; i < all.size(); ++i) {
    if (out > 0 && all[out - 1].first == all[i].first) {
      all[out - 1].second |= all[i].second;
    } else {
      if (out != i) all[out] = std::move(all[i]);
      ++out;
    }
  }
  all.resize(out);
  return all;
}

// Bit l of a set stands for sources[l], so sources must be in the order given to lid_word_sets.
// Returns null on failure; the caller releases the model with free_language_id.
language_id* build_lid_model(const std::vector<lid_source>& sources, const lid_word_list& sets) {
  const size_t n = sources.size();
  std::vector<std::string> lists(n);
  for (const auto& [w, s] : sets)
    for (size_t l = 0; l < n; ++l)
      if (s & (1u << l)) (lists[l] += w) += '\n';
  std::vector<FSOBJECT*> automata;
  std::vector<int32_t> ids;
  bool ok = true;
  // The quiet setting is global to the library. The loop leaves by break, not return, so that the
  // old value is put back on failure too.
  const int quiet = get_quiet_atl13_dic();
  set_quiet_atl13_dic(1);
  for (size_t l = 0; l < n && ok; ++l) {
    // fmemopen may refuse a buffer of size zero, so a language without words is given one empty
    // line.
    if (lists[l].empty()) lists[l].push_back('\n');
    file_own f(fmemopen(lists[l].data(), lists[l].size(), "r"));
    AT_L13* aut =
        f != nullptr ? build_at_l13_from_lines(f.get(), ',', DICNUM_DEFAULT_LINES, 2) : nullptr;
    FSOBJECT* fso = aut != nullptr ? at_l13_fso_wrap(aut) : nullptr;
    if (fso == nullptr) {
      // Without a wrapper the automaton is still held here and must be freed; once wrapped, it is
      // released through free_fso below.
      if (aut != nullptr) free_at_l13(aut, 0);
      ok = false;
      break;
    }
    automata.push_back(fso);
    ids.push_back(sources[l].id);
  }
  set_quiet_atl13_dic(quiet);
  language_id* m =
      ok ? build_language_id(static_cast<uint32_t>(n), ids.data(), automata.data()) : nullptr;
  // Runs whether or not the model was built, so automata finished before a failure are released as
  // well.
  for (FSOBJECT* a : automata) free_fso(a);
  return m;
}

}  // namespace lang_resources
