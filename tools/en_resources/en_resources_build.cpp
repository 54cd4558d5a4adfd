// en_resources_build: compiles the English language resources with the
// engine's own builders.
//
//   en_resources_build BROWN_DIR WORDNET_DIR WORD_LIST STOPWORDS_JSON UNICODE_DATA OUT_DIR
//
// Writes into OUT_DIR:
//   en.utf8.tkzo                 word tokenizer (grammar tokenizer) with the
//                                English case semantics
//   en.utf8.stkzo                sentence tokenizer over that word tokenizer
//   en.utf8.std.htagger          part-of-speech tagger trained on the corpus
//   en.utf8.AnaInfTagFas.mdic    morphological dictionary (word -> lemma:Tag)
//   en.stoplist.txt              English stop words, one per line
// The tagger learns from every document of the corpus except the held-out
// tenth (en_corpus.h). The output depends only on the input files: every
// table is ordered, so the same inputs give the same bytes.
// Exit status 0 on success, 1 on failure.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "en_corpus.h"
#include "lang_build.h"
#include "mvdt/alph_o.h"
#include "mvfs/at_l13.h"
#include "mvfs/fsobject.h"
#include "mvltk/sentence_token.h"
#include "mvltk/ty.h"
#include "mvmrph/mdic.h"
#include "mvstd/checked_file.h"
#include "mvstd/d_int2.h"
#include "mvstd/encoding.h"
#include "mvtag/tagdoc.h"
#include "mvtkzo/tokenizer_o.h"

using namespace en_resources;
using namespace lang_resources;

namespace {

// Endings that guess unknown words come from the words seen at most kRare
// times (they resemble unknown words best), kMinEnding to kMaxEnding bytes
// long (the tag dictionary ignores guessed endings below 4 bytes).
constexpr uint32_t kRare = 5, kMinEnding = 4, kMaxEnding = 6;

// ---- training counts ----

struct word_stats {
  std::map<std::string, uint32_t> tags;  // tag -> count
  uint32_t total = 0;
};

// Dictionary key of a piece: as written, except that the first word of a
// sentence is lower-cased unless it is a proper noun.
std::string key_of(const piece& p, bool initial) {
  if (initial && p.tag != "PN") return lower_ascii(p.text);
  return p.text;
}

bool usable_key(const std::string& k) {
  if (k.empty() || k.find(',') != std::string::npos) return false;
  for (unsigned char c : k)
    if (c < 0x21) return false;
  return true;
}

struct sentence_pieces {
  std::vector<piece> pieces;
};

std::vector<sentence_pieces> training_sentences(const std::vector<corpus_document>& docs,
                                                tokenizer_o* tk) {
  std::vector<sentence_pieces> out;
  for (size_t d = 0; d < docs.size(); ++d) {
    if (held_out(d)) continue;
    for (const tagged_sentence& s : docs[d].sentences) {
      sentence_pieces sp;
      for (const tagged_word& w : s)
        for (piece& p : split_token(tk, w)) sp.pieces.push_back(std::move(p));
      if (!sp.pieces.empty()) out.push_back(std::move(sp));
    }
  }
  return out;
}

// ---- the tagger ----

struct dictionary_text {
  std::map<std::string, std::vector<std::string>> entries;  // key -> ordered tags
  std::string lines;
};

std::string regular_plural(const std::string& w) {
  auto ends = [&](const char* e) {
    const size_t n = std::char_traits<char>::length(e);
    return w.size() > n && w.compare(w.size() - n, n, e) == 0;
  };
  if (ends("s") || ends("x") || ends("z") || ends("ch") || ends("sh")) return w + "es";
  if (ends("y") && w.size() > 1 && !std::strchr("aeiou", w[w.size() - 2]))
    return w.substr(0, w.size() - 1) + "ies";
  return w + "s";
}

std::string ing_form(const std::string& w) {
  if (w.size() > 2 && w.back() == 'e' && !std::strchr("eoy", w[w.size() - 2]))
    return w.substr(0, w.size() - 1) + "ing";
  return w + "ing";
}

std::string ed_form(const std::string& w) {
  if (!w.empty() && w.back() == 'e') return w + "d";
  if (w.size() > 1 && w.back() == 'y' && !std::strchr("aeiou", w[w.size() - 2]))
    return w.substr(0, w.size() - 1) + "ied";
  return w + "ed";
}

bool simple_word(const std::string& w) {
  return !w.empty() && std::all_of(w.begin(), w.end(), [](char c) {
    return std::islower(static_cast<unsigned char>(c)) || c == '-' || c == '\'';
  });
}

// The analyses "rule:tag" of a dictionary line, in order.
std::vector<std::pair<std::string, std::string>> analyses_of(const std::string& line) {
  std::vector<std::pair<std::string, std::string>> out;
  size_t at = 0;
  while (at <= line.size()) {
    size_t end = line.find(',', at);
    if (end == std::string::npos) end = line.size();
    const std::string a = line.substr(at, end - at);
    const size_t colon = a.find(':');
    if (colon != std::string::npos) out.emplace_back(a.substr(0, colon), a.substr(colon + 1));
    at = end + 1;
  }
  return out;
}

// The lemma that the rule part of an analysis ("1", "3y") makes of word.
std::string apply_rule(const std::string& word, const std::string& rule) {
  size_t digits = 0;
  while (digits < rule.size() && std::isdigit(static_cast<unsigned char>(rule[digits]))) ++digits;
  const size_t cut = digits ? std::stoul(rule.substr(0, digits)) : 0;
  if (cut > word.size()) return word;
  return word.substr(0, word.size() - cut) + rule.substr(digits);
}

// The regular inflections of the WordNet nouns and verbs (plurals; third
// person, "ing" and "ed" forms) that WordNet's own morphology reads back to
// their lemma, and the forms of its exception lists: form -> tag -> lemma.
std::map<std::string, std::map<std::string, std::string>> wordnet_inflections(const wordnet& wn) {
  std::map<std::string, std::map<std::string, std::string>> out;
  auto add = [&](const std::string& form, const std::string& lemma, const char* tag) {
    if (!simple_word(form) || !simple_word(lemma) || form == lemma) return;
    if (lemma_of(wn, form, tag) != lemma) return;  // WordNet reads it otherwise
    out[form].emplace(tag, lemma);
  };
  for (const std::string& n : wn.noun.lemmas) add(regular_plural(n), n, "Npl");
  for (const auto& [form, base] : wn.noun.exceptions) add(form, base, "Npl");
  for (const std::string& v : wn.verb.lemmas) {
    add(regular_plural(v), v, "V3sg");
    add(ing_form(v), v, "Ving");
    add(ed_form(v), v, "Vpt");
    add(ed_form(v), v, "Vpp");
  }
  for (const auto& [form, base] : wn.verb.exceptions) {
    const size_t n = form.size();
    if (n > 3 && form.compare(n - 3, 3, "ing") == 0) {
      add(form, base, "Ving");
    } else if (n > 1 && form.back() == 's' && form.size() > base.size()) {
      add(form, base, "V3sg");
    } else {
      add(form, base, "Vpt");
      add(form, base, "Vpp");
    }
  }
  return out;
}

// Whole-word entries for the inflected WordNet nouns and verbs that no
// word entry holds and whose ending would guess a wrong lemma ("zebras"
// kept as it is, "volcanoes" -> "volcanoe"). A form that is itself a
// guessing ending ("purred") keeps the ending's analyses, which serve the
// words that end in it. An entry lists the guessed
// tags that the inflection has, in the guess's order, then the other tags
// of the inflection, then the guessed tags of other word classes; each
// noun and verb tag with the inflection's lemma. Forms whose guess is
// right get no entry, so their tagging stays as it was.
void add_inflections(const wordnet& wn, std::map<std::string, std::string>& lines,
                     const std::map<std::string, std::string>& suffix_lines) {
  const auto inflections = wordnet_inflections(wn);
  std::map<std::string, std::string> added;
  // The tagger guesses an unknown word from the longest key that ends it
  // (a word or an ending, of at least kMinEnding bytes): the analyses of
  // that key, null for none.
  auto guess_line = [&](const std::string& form, bool with_added) -> const std::string* {
    for (size_t len = form.size() - 1; len >= kMinEnding; --len) {
      const std::string e = form.substr(form.size() - len);
      const std::map<std::string, std::string>* const maps[] = {&lines, &suffix_lines, &added};
      for (const auto* m : maps) {
        if (m == &added && !with_added) continue;
        auto it = m->find(e);
        if (it != m->end()) return &it->second;
      }
    }
    return nullptr;
  };
  // The WordNet lemmas that no entry holds keep the guess they had: a new
  // entry is a key that ends other words too ("titis" ends "dermatitis").
  std::map<std::string, std::string> protected_guess;  // lemma -> its guess
  for (const wordnet_pos* p : {&wn.noun, &wn.verb, &wn.adj, &wn.adv})
    for (const std::string& l : p->lemmas) {
      if (!simple_word(l) || l.size() <= kMinEnding || lines.count(l) || suffix_lines.count(l) ||
          inflections.count(l) || !usable_key(l))
        continue;
      const std::string* g = guess_line(l, false);
      protected_guess.emplace(l, g != nullptr ? *g : "0:N");
    }
  // Forms are checked again until every form left out is guessed right
  // and every lemma as before.
  size_t kept = 0;
  for (bool again = true; again;) {
    again = false;
    for (const auto& [form, tags] : inflections) {
      if (lines.count(form) || suffix_lines.count(form) || added.count(form) || !usable_key(form))
        continue;
      const std::string* line = guess_line(form, true);
      const auto guess =
          line != nullptr ? analyses_of(*line) : std::vector<std::pair<std::string, std::string>>();
      bool right = !guess.empty() && tags.count(guess.front().second) != 0;
      for (const auto& [rule, tag] : guess) {
        auto t = tags.find(tag);
        if (t == tags.end() ? (tag[0] == 'N' || tag[0] == 'V')
                            : apply_rule(form, rule) != t->second)
          right = false;
      }
      if (right) continue;
      std::vector<std::string> order;
      for (const auto& g : guess)
        if (tags.count(g.second)) order.push_back(analysis(form, tags.at(g.second), g.second));
      for (const auto& [tag, lemma] : tags)
        if (std::none_of(guess.begin(), guess.end(),
                         [&tag = tag](const auto& g) { return g.second == tag; }))
          order.push_back(analysis(form, lemma, tag));
      for (const auto& [rule, tag] : guess)
        if (!tags.count(tag) && tag[0] != 'N' && tag[0] != 'V') order.push_back(rule + ":" + tag);
      std::string text;
      for (const std::string& x : order) text += (text.empty() ? "" : ",") + x;
      added[form] = text;
      again = true;
    }
    for (const auto& [lemma, before] : protected_guess) {
      if (added.count(lemma)) continue;
      const std::string* now = guess_line(lemma, true);
      if ((now != nullptr ? *now : std::string("0:N")) == before) continue;
      added[lemma] = before;
      ++kept;
      again = true;
    }
  }
  std::fprintf(stderr,
               "en_resources_build: %zu entries for inflected WordNet nouns and verbs, %zu for "
               "lemmas that keep their guess\n",
               added.size() - kept, kept);
  lines.insert(added.begin(), added.end());
}

// Word entries (tags by falling frequency) and, in suffix mode, endings of
// rare words that guess the tags of unknown words.
dictionary_text make_dictionary(const std::map<std::string, word_stats>& words, const wordnet& wn) {
  dictionary_text out;
  std::map<std::string, std::string> lines;  // reversed order is the builder's business
  for (const auto& [key, st] : words) {
    if (!usable_key(key)) continue;
    if (std::isdigit(static_cast<unsigned char>(key[0])) && st.tags.count("digit") &&
        st.tags.size() == 1)
      continue;  // numbers are tagged by their shape
    std::vector<std::pair<uint32_t, std::string>> tags;
    for (const auto& [tag, n] : st.tags)
      if (n * 50 >= st.total || n >= 3) tags.emplace_back(n, tag);
    std::stable_sort(tags.begin(), tags.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    std::string text;
    const std::string lower = lower_ascii(key);
    for (const auto& [n, tag] : tags) {
      out.entries[key].push_back(tag);
      if (!text.empty()) text += ',';
      std::string lemma = lemma_of(wn, lower, tag);
      // Keep the written case of the word where the lemma starts like it.
      if (lemma.size() >= 1 && lower.size() >= 1 && lemma[0] == lower[0]) lemma[0] = key[0];
      text += analysis(key, lemma, tag);
    }
    lines[key] = text;
  }
  // Endings of rare words.
  std::map<std::string, std::map<std::string, uint32_t>> endings;
  std::map<std::pair<std::string, std::string>, std::map<std::string, uint32_t>> ending_lemmas;
  for (const auto& [key, st] : words) {
    if (st.total > kRare || !usable_key(key)) continue;
    if (!std::all_of(key.begin(), key.end(), [](char c) {
          return std::islower(static_cast<unsigned char>(c)) || c == '-';
        }))
      continue;
    for (size_t len = kMinEnding; len <= kMaxEnding && len < key.size(); ++len) {
      const std::string e = key.substr(key.size() - len);
      for (const auto& [tag, n] : st.tags) {
        endings[e][tag] += n;
        const std::string a = analysis(key, lemma_of(wn, key, tag), tag);
        // The rule part of the analysis, without the tag.
        ending_lemmas[{e, tag}][a.substr(0, a.find(':'))] += n;
      }
    }
  }
  std::map<std::string, std::string> suffix_lines;
  for (const auto& [e, tags] : endings) {
    uint32_t total = 0;
    for (const auto& t : tags) total += t.second;
    if (total < 5 || lines.count(e)) continue;
    std::vector<std::pair<uint32_t, std::string>> order;
    for (const auto& [tag, n] : tags)
      if (n * 10 >= total) order.emplace_back(n, tag);
    std::stable_sort(order.begin(), order.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    std::string text;
    for (const auto& [n, tag] : order) {
      const auto& rules = ending_lemmas[{e, tag}];
      std::string best;
      uint32_t best_n = 0;
      for (const auto& [r, c] : rules)
        if (c > best_n) best = r, best_n = c;
      if (!text.empty()) text += ',';
      text += best + ":" + tag;
    }
    suffix_lines[e] = text;
  }
  add_inflections(wn, lines, suffix_lines);
  // Punctuation that the tokenizer makes but the corpus does not hold
  // (else an unknown mark such as "=" or "_" would be read as a noun).
  for (const std::string& p : punctuation_marks())
    if (!lines.count(p)) {
      lines[p] = "0:sep";
      out.entries[p].push_back("sep");
    }
  for (const auto& [k, v] : lines) out.lines += k + "," + v + "\n";
  for (const auto& [k, v] : suffix_lines) out.lines += k + "," + v + "\n";
  return out;
}

// Rules kept: right at least twice and in more than 70% of their matches.
// The threshold was chosen on a development tenth of the training documents
// (the 5th, 15th, ... left out of training), never on the held-out tenth.
constexpr uint32_t kMinHits = 2, kMaxLen = 3;
constexpr double kMinPrecision = 0.7;

// A pattern of two or three positions, each an input symbol and the tag
// the rule raises there, packed one byte each (no symbol is 0, so the
// length is the number of 16-bit groups).
uint64_t pack(const uint32_t* in, const uint32_t* out, uint32_t n) {
  uint64_t k = 0;
  for (uint32_t i = 0; i < n; ++i) k = (k << 16) | (uint64_t{in[i]} << 8) | out[i];
  return k;
}

struct pattern_count {
  uint32_t total = 0, hits = 0;
};

// Contextual rules: every sequence of two or three neighbouring words, each
// read as one of its candidate tags or, for the listed frequent ambiguous
// words, as the word itself with one of its tags, that covers an ambiguous
// word. A rule's weight is its precision on the training text (the share of
// its matches in which every raised tag is right), so at tagging time the
// most reliable matching context decides a word's tag. Of the readings that
// share one input sequence, the most precise one is kept.
grammar_rules learn_rules(const std::vector<sentence_pieces>& sentences, const dictionary_text& dic,
                          const hntagger_dic* d,
                          const std::map<std::string, uint32_t>& word_symbols) {
  std::unordered_map<uint64_t, pattern_count> counts;
  const uint32_t sep = d->special[HN_SEP];
  struct choice {
    uint32_t symbol, output;
    bool correct;
  };
  std::vector<std::vector<choice>> lattice;
  std::vector<bool> ambiguous;
  for (const sentence_pieces& s : sentences) {
    lattice.clear();
    ambiguous.clear();
    // The virtual separator before the first word (a rule may begin there).
    lattice.push_back({{sep, sep, true}});
    ambiguous.push_back(false);
    for (size_t i = 0; i < s.pieces.size(); ++i) {
      const piece& p = s.pieces[i];
      const std::string key = key_of(p, i == 0);
      std::vector<uint32_t> tags;
      auto it = dic.entries.find(key);
      const uint32_t gold = tag_id_hntagger_dic(d, ":" + p.tag);
      if (it != dic.entries.end()) {
        for (const std::string& t : it->second) {
          const uint32_t id = tag_id_hntagger_dic(d, ":" + t);
          if (id < 256 && id != 0) tags.push_back(id);
        }
      } else if (gold < 256 && gold != 0) {
        tags.push_back(gold);
      }
      std::vector<choice> cs;
      for (uint32_t t : tags) cs.push_back({t, t, t == gold});
      auto ws = word_symbols.find(lower_ascii(p.text));
      if (ws != word_symbols.end())
        for (uint32_t t : tags) cs.push_back({ws->second, t, t == gold});
      ambiguous.push_back(tags.size() > 1);
      lattice.push_back(std::move(cs));
    }
    const size_t n = lattice.size();
    for (size_t i = 0; i < n; ++i) {
      for (uint32_t len = 2; len <= kMaxLen && i + len <= n; ++len) {
        bool any = false, empty = false;
        for (uint32_t k = 0; k < len; ++k) {
          any = any || ambiguous[i + k];
          empty = empty || lattice[i + k].empty();
        }
        if (!any || empty) continue;
        // Every combination of choices.
        uint32_t idx[5] = {0, 0, 0, 0, 0};
        for (;;) {
          uint32_t in[5], out[5];
          bool ok = true;
          for (uint32_t k = 0; k < len; ++k) {
            const choice& c = lattice[i + k][idx[k]];
            in[k] = c.symbol;
            out[k] = c.output;
            ok = ok && c.correct;
          }
          pattern_count& c = counts[pack(in, out, len)];
          ++c.total;
          if (ok) ++c.hits;
          uint32_t k = len;
          while (k-- > 0) {
            if (++idx[k] < lattice[i + k].size()) break;
            idx[k] = 0;
          }
          if (k == UINT32_MAX) break;
        }
      }
    }
  }
  // The best reading of each input sequence.
  struct best {
    uint64_t key = 0;
    pattern_count count;
  };
  std::map<std::vector<uint32_t>, best> by_input;
  for (const auto& [key, c] : counts) {
    if (c.hits < kMinHits || c.hits <= kMinPrecision * c.total) continue;
    const auto len = static_cast<uint32_t>((std::bit_width(key) + 15) / 16);
    std::vector<uint32_t> in(len);
    for (uint32_t k = 0; k < len; ++k) in[k] = (key >> (16 * (len - 1 - k) + 8)) & 0xFFu;
    best& b = by_input[in];
    if (c.hits > b.count.hits || (c.hits == b.count.hits && key < b.key)) b = {key, c};
  }
  grammar_rules out;
  for (const auto& [in, b] : by_input) {
    const auto len = static_cast<uint32_t>(in.size());
    std::vector<uint32_t> o(len);
    for (uint32_t k = 0; k < len; ++k) o[k] = (b.key >> (16 * (len - 1 - k))) & 0xFFu;
    out.inputs.push_back(in);
    out.outputs.push_back(o);
    out.weights.push_back(1 + static_cast<uint32_t>(40000.0 * b.count.hits / (b.count.total + 1)));
  }
  return out;
}

bool build_tagger(const std::vector<sentence_pieces>& sentences, const wordnet& wn, tokenizer_o* tk,
                  const std::string& out_dir) {
  std::map<std::string, word_stats> words;
  std::map<std::string, uint32_t> ambiguous_freq;
  for (const sentence_pieces& s : sentences)
    for (size_t i = 0; i < s.pieces.size(); ++i) {
      word_stats& w = words[key_of(s.pieces[i], i == 0)];
      ++w.tags[s.pieces[i].tag];
      ++w.total;
    }
  dictionary_text dic = make_dictionary(words, wn);
  hntagger_dic* d = build_tag_dictionary(dic.lines, true, out_dir);
  if (d == nullptr) return false;
  // Frequent ambiguous words become symbols of the grammatical rules (ids
  // below 256: the rule automaton has byte labels).
  for (const auto& [key, tags] : dic.entries)
    if (tags.size() > 1) ambiguous_freq[lower_ascii(key)] += words[key].total;
  std::vector<std::pair<uint32_t, std::string>> by_freq;
  for (const auto& [w, n] : ambiguous_freq)
    if (std::all_of(w.begin(), w.end(),
                    [](char c) { return std::islower(static_cast<unsigned char>(c)); }))
      by_freq.emplace_back(n, w);
  std::stable_sort(by_freq.begin(), by_freq.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  std::map<std::string, uint32_t> symbols;
  const uint32_t used = d->tags->size(d->tags);
  for (const auto& [n, w] : by_freq) {
    if (used + symbols.size() >= 250) break;
    const uint32_t id = find_or_add_alph_o(d->tags, w.c_str());
    if (id == MV_NONE || id >= 256) break;
    symbols[w] = id;
  }
  // Unknown words that no rule recognises are mostly common nouns: name
  // their tag "N" on output (the role of both is Noun).
  if (!add_tagmap_hntagger_dic(d, ":inc", ":N")) {
    free_hntagger_dic(d, 0);
    return false;
  }
  finish_hntagger_dic(d);
  hntagger* t = new_hntagger();
  t->encoding = ENCODING_UTF8;  // the text is UTF-8: lower-case its ASCII letters only
  t->dic = d;
  ++d->refcount;
  set_tokenizer_hntagger(t, tk);
  if (!attach_rules(t, learn_rules(sentences, dic, d, symbols))) {
    free_hntagger(t, 0);
    return false;
  }
  std::fprintf(stderr, "en_resources_build: %zu dictionary keys, %zu rules, %zu word symbols\n",
               dic.entries.size(), t->rule_weights.size(), symbols.size());
  return save_tagger(t, out_dir + "/en.utf8.std.htagger");
}

// ---- the morphological dictionary ----

bool attested(const std::set<std::string>& known, const std::string& w) {
  return known.count(w) != 0;
}

bool build_mdic_file(const wordnet& wn, const std::set<std::string>& known,
                     const std::vector<sentence_pieces>& sentences, const std::string& out_dir) {
  std::map<std::string, std::set<std::string>> analyses;  // form -> "lemma:Tag"
  auto add = [&](const std::string& form, const std::string& lemma, const std::string& tag) {
    if (simple_word(form) && simple_word(lemma)) analyses[form].insert(lemma + ":" + tag);
  };
  for (const std::string& n : wn.noun.lemmas) {
    add(n, n, "N");
    const std::string pl = regular_plural(n);
    if (attested(known, pl)) add(pl, n, "Npl");
  }
  for (const auto& [form, base] : wn.noun.exceptions) add(form, base, "Npl");
  for (const std::string& v : wn.verb.lemmas) {
    add(v, v, "V");
    const std::string s = regular_plural(v), g = ing_form(v), d = ed_form(v);
    if (attested(known, s)) add(s, v, "V3sg");
    if (attested(known, g)) add(g, v, "Ving");
    if (attested(known, d)) {
      add(d, v, "Vpt");
      add(d, v, "Vpp");
    }
  }
  for (const auto& [form, base] : wn.verb.exceptions) {
    const size_t n = form.size();
    if (n > 3 && form.compare(n - 3, 3, "ing") == 0)
      add(form, base, "Ving");
    else if (n > 1 && form.back() == 's' && form.size() > base.size())
      add(form, base, "V3sg");
    else {
      add(form, base, "Vpt");
      add(form, base, "Vpp");
    }
  }
  for (const std::string& a : wn.adj.lemmas) {
    add(a, a, "A");
    for (const char* e : {"er", "est"}) {
      std::string f = (a.back() == 'e' ? a.substr(0, a.size() - 1) : a) + e;
      if (a.back() == 'y' && a.size() > 1) f = a.substr(0, a.size() - 1) + "i" + e;
      if (attested(known, f)) add(f, a, e[1] == 'r' ? "Acomp" : "Asup");
    }
  }
  for (const auto& [form, base] : wn.adj.exceptions) {
    const bool sup = form.size() > 3 && form.compare(form.size() - 3, 3, "est") == 0;
    add(form, base, sup ? "Asup" : "Acomp");
  }
  for (const std::string& a : wn.adv.lemmas) add(a, a, "Adv");
  for (const auto& [form, base] : wn.adv.exceptions) {
    const bool sup = form.size() > 3 && form.compare(form.size() - 3, 3, "est") == 0;
    add(form, base, sup ? "Advsup" : "Advcomp");
  }
  // The closed classes and every other reading of the training text.
  for (const sentence_pieces& s : sentences)
    for (const piece& p : s.pieces) {
      const std::string w = lower_ascii(p.text);
      if (p.tag == "sep" || p.tag == "digit" || p.tag == "PN" || p.tag == "inc" || p.tag == "F")
        continue;
      add(w, lemma_of(wn, w, p.tag), p.tag);
    }
  size_t entries = 0;
  const bool ok = save_mdic_file(analyses, out_dir + "/en.utf8.AnaInfTagFas.mdic", &entries);
  std::fprintf(stderr, "en_resources_build: %zu mdic forms, %zu entries\n", analyses.size(),
               entries);
  return ok;
}

// ---- stop words ----

// Abbreviations: corpus words of letters ending with "." seen at least three
// times, and single capital letters with "." (initials).
std::vector<std::string> abbreviations_of(const std::vector<corpus_document>& docs) {
  std::map<std::string, uint32_t> count;
  for (size_t d = 0; d < docs.size(); ++d) {
    if (held_out(d)) continue;
    for (const tagged_sentence& s : docs[d].sentences)
      for (const tagged_word& w : s) {
        const std::string& x = w.word;
        if (x.size() < 3 || x.back() != '.') continue;
        if (std::all_of(x.begin(), x.end() - 1,
                        [](char c) { return std::isalpha(static_cast<unsigned char>(c)); }))
          ++count[x];
      }
  }
  std::vector<std::string> out;
  for (const auto& [w, n] : count)
    if (n >= 3) out.push_back(w);
  for (char c = 'A'; c <= 'Z'; ++c) out.push_back(std::string(1, c) + ".");
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 7) {
    std::fprintf(stderr,
                 "usage: en_resources_build BROWN_DIR WORDNET_DIR WORD_LIST STOPWORDS_JSON "
                 "UNICODE_DATA OUT_DIR\n");
    return 2;
  }
  const std::string brown = argv[1], wordnet_dir = argv[2], word_list = argv[3],
                    stop_json = argv[4], unicode_data = argv[5], out = argv[6];
  std::vector<corpus_document> docs = read_brown(brown);
  if (docs.size() < 10) {
    std::fprintf(stderr, "en_resources_build: no corpus documents in %s\n", brown.c_str());
    return 1;
  }
  wordnet wn;
  if (!read_wordnet(wordnet_dir, wn)) {
    std::fprintf(stderr, "en_resources_build: cannot read WordNet files in %s\n",
                 wordnet_dir.c_str());
    return 1;
  }
  std::set<std::string> known;
  {
    std::ifstream in(word_list);
    std::string w;
    if (!in) {
      std::fprintf(stderr, "en_resources_build: cannot read %s\n", word_list.c_str());
      return 1;
    }
    while (std::getline(in, w)) known.insert(w);
  }
  // Words of the training documents count as attested too.
  for (size_t d = 0; d < docs.size(); ++d) {
    if (held_out(d)) continue;
    for (const tagged_sentence& s : docs[d].sentences)
      for (const tagged_word& w : s) known.insert(lower_ascii(w.word));
  }

  // The word tokenizer reads UTF-8: no Latin-1 letter pairs.
  const std::string cases = english_case_semantic_text(unicode_data, false);
  if (cases.empty()) {
    std::fprintf(stderr, "en_resources_build: cannot read %s\n", unicode_data.c_str());
    return 1;
  }
  tokenizer_o* tk = make_word_tokenizer(abbreviations_of(docs), cases);
  if (tk == nullptr) return 1;
  // Typographic quotes, dashes and the ellipsis are punctuation tokens.
  if (!add_punctuation_sequences(tk)) {
    std::fprintf(stderr, "en_resources_build: cannot set the punctuation sequences\n");
    free_tokenizer_o(tk, 0);
    return 1;
  }
  incref_tokenizer_o(tk);
  bool ok = save_tokenizer_o((out + "/en.utf8.tkzo").c_str(), tk) != 0;
  tokenizer* st = ok ? new_tokenizer_from_tokenizer_o(tk) : nullptr;
  // A closing quotation mark after a sentence end stays in the sentence
  // (the ASCII '"' does when the sentence opened the quotation).
  ok = st != nullptr && add_closing_mark_tokenizer(st, "\u201d") != 0;
  ok = ok && save_tokenizer((out + "/en.utf8.stkzo").c_str(), st) != 0;
  if (st != nullptr) free_tokenizer(st, 0);

  std::vector<sentence_pieces> sentences;
  if (ok) sentences = training_sentences(docs, tk);
  ok = ok && build_tagger(sentences, wn, tk, out);
  ok = ok && build_mdic_file(wn, known, sentences, out);
  // The stop words as the other languages' lists: a text list and a CSV
  // that is a STOP= data set once imported.
  ok = ok && write_stop_lists(read_all(stop_json), "en", out);
  free_tokenizer_o(tk, 0);
  // Resources are read by every user of the installation.
  for (const char* name :
       {"en.utf8.tkzo", "en.utf8.stkzo", "en.utf8.std.htagger", "en.utf8.AnaInfTagFas.mdic"})
    if (ok && chmod((out + "/" + name).c_str(), 0644) != 0) ok = false;
  if (!ok) {
    std::fprintf(stderr, "en_resources_build: failed\n");
    return 1;
  }
  return 0;
}
