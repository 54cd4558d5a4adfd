/*
 * Turns a query into a lattice of weighted replacements and reads, writes and configures the
 * object that does it. A correction tokenizes the text, gathers candidates for single tokens from
 * the replacement lists and the word corrector, then adds phrase candidates over token ranges, and
 * finally has the lattice select and order its spans. The words noted while walking the tokens are
 * what the later word-sequence step matches against, so that step has to follow the whole walk.
 * Loading goes either through the binary form or through a configuration line, whose lists are
 * laid over what the main file supplied. The lists are held by counted references, which
 * free_rspeller gives back.
 */
#include "mvspell/rule_speller.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "mvcl/classifier.h"
#include "mvcl/classifier_build.h"
#include "mvdt/hash_string.h"
#include "mvspell/query_speller_context.h"
#include "mvspell/query_spelling.h"
#include "mvspell/speller.h"
#include "mvspell/speller_stack_image.h"
#include "mvspell/speller_suggestions.h"
#include "mvspell/speller_tokenizer.h"
#include "mvspell/speller_word_engine.h"
#include "mvspell/thread_speller.h"
#include "mvstd/base.h"
#include "mvstd/bin_io.h"
#include "mvstd/byte_reader.h"
#include "mvstd/checked_file.h"
#include "mvstd/d_string.h"
#include "mvstd/options.h"
#include "mvstd/p_catch.h"
#include "mvstd/ref_count.h"
#include "mvstd/typed_file.h"
#include "mvtkzo/sentence.h"

namespace {

constexpr uint32_t DATE_RSPELLER_VERSION_3 = 20030729;

bool info_of(const classifier* c, const std::string& key, std::string* value) {
  return classifier_text_speller(c, key, value) != 0;
}

// Keeps empty parts, so "a::b" gives "a", "" and "b", and an empty text gives one empty part. The
// result therefore has at least one element.
std::vector<std::string> split(const std::string& text, char sep) {
  std::vector<std::string> parts;
  size_t a = 0;
  while (true) {
    const size_t b = text.find(sep, a);
    parts.push_back(text.substr(a, b == std::string::npos ? b : b - a));
    if (b == std::string::npos) break;
    a = b + 1;
  }
  return parts;
}

// A word that is not in the list and a text that does not start with a number both give 0, which
// combined_frequency_rspeller takes as "no frequency here".
int32_t frequency(const classifier* c, const std::string& word) {
  std::string v;
  return info_of(c, word, &v) ? std::atoi(v.c_str()) : 0;
}

std::string join(const std::vector<std::string>& words, char sep) {
  std::string s;
  for (size_t k = 0; k < words.size(); ++k) {
    if (k > 0) s.push_back(sep);
    s += words[k];
  }
  return s;
}

// The tokens of a text (speller tokenizer of the rule speller's speller).
std::vector<std::string> tokens_of(const std::string& text, const rspeller* rs, sentence* s) {
  // The token texts are copied out, so the result stays valid when s is tokenized again. Without a
  // speller or tokenizer the result is empty.
  std::vector<std::string> v;
  const speller* sp = rs->thread != nullptr ? rs->thread->sp : nullptr;
  if (sp == nullptr || sp->tokenizer == nullptr) return v;
  const uint32_t n = tokenize_sentence(s, text.c_str(), sp->tokenizer);
  for (uint32_t i = 0; i < n; ++i) {
    const char* t = token_text_sentence(s, i);
    v.emplace_back(t != nullptr ? t : "");
  }
  return v;
}

bool blacklisted(const rspeller* rs, const std::string& joined) {
  std::string v;
  return rs->blacklist != nullptr && info_of(rs->blacklist, joined, &v);
}

// A suggestion may hold several words, while the blacklist keys are token sequences. It is
// therefore tokenized again: if the tokenizer splits "foo bar" at the space, the key looked up is
// "foo/bar". A sentence of its own keeps the query's tokens intact. Once a blacklist exists,
// rs->thread and its speller must exist too; correct() returns early when they do not.
bool word_blacklisted(const rspeller* rs, const std::string& word) {
  if (rs->blacklist == nullptr) return false;
  call_sentence words(rs->thread->sp->tokenizer);
  return words.s != nullptr && blacklisted(rs, join(tokens_of(word, rs, words.s), '/'));
}

// A word that may stand at a token position: a replacement, a variation or a kept suggestion.
// word_sequences uses it as the anchor of a compound entry.
struct form {
  std::string word;
  int32_t position;
};

// Looks for known word sequences around each form. Take three tokens, the form "york" at position
// 1 and the entry "new/_x;120": "_x" is at index 1, so the range starts at 1 - 1 = 0 and ends at 0
// + 2 - 1 = 1. If "new" was noted at position 0 and "york" at position 1, the phrase "new york"
// becomes a candidate for tokens 0 to 1 with the value 120.
void word_sequences(query_correction* qc, const rspeller* rs, const std::vector<form>& forms) {
  const auto n = static_cast<int32_t>(qc->nb_tokens);
  for (const form& w : forms) {
    for (const classifier* list : {rs->compound_freq, rs->user_compound_freq}) {
      std::string value;
      if (!info_of(list, w.word, &value)) continue;
      for (const std::string& entry : split(value, ':')) {
        // Searching from the right lets a token of the sequence contain ';' itself, since the
        // frequency follows the last one.
        const size_t semi = entry.rfind(';');
        if (semi == std::string::npos) continue;
        std::vector<std::string> toks = split(entry.substr(0, semi), '/');
        const int32_t h = std::atoi(entry.c_str() + semi + 1);
        int32_t f = -1;
        // The first "_x" fixes where the sequence lies in the query. A second one would stay as
        // literal text and would have to match a noted word.
        for (size_t j = 0; j < toks.size(); ++j)
          if (toks[j] == "_x") {
            f = static_cast<int32_t>(j);
            toks[j] = w.word;
            break;
          }
        // Without the placeholder nothing ties the sequence to the position of the form.
        if (f < 0) continue;
        const int32_t first = w.position - f;
        const int32_t last = first + static_cast<int32_t>(toks.size()) - 1;
        if (first < 0 || last >= n) continue;
        bool fits = true;
        // Each word of the sequence must have been noted at its own position, as the query's token
        // or as a suggestion for it. This lets two misspelled neighbours be corrected together.
        for (int32_t q = first; fits && q <= last; ++q)
          fits = has_word_position_query_correction(toks[static_cast<size_t>(q - first)].c_str(), q,
                                                    qc) != 0;
        if (fits && !blacklisted(rs, join(toks, '/')))
          add_phrase_candidate_query_correction(qc, first, last, toks, h, 0, 0, 0.0f);
      }
    }
  }
}

// Mode 0 corrects the words that the speller does not know. Mode 1 skips that check and the
// multi-word replacements and seeks suggestions for known words as well. Without a usable
// tokenizer the result is still 1, with a lattice that holds the query and no tokens. The lattice
// and the call context belong to the caller and are changed here, so two corrections running at
// once must not share them.
int correct(query_correction* qc, const char* text, const rspeller* rs, const rspeller_options* opt,
            speller_call_context* cc, int mode) {
  // The loop below appends to token_offsets and then reads it by token number, which works only
  // from an empty list.
  clear_query_correction(qc);
  qc->query = text;
  const thread_speller* ts = rs->thread;
  speller* sp = ts != nullptr ? ts->sp : nullptr;
  speller_check_context* ctx = cc->check;
  if (sp == nullptr || sp->tokenizer == nullptr) return 1;
  call_sentence words(sp->tokenizer);
  sentence* s = words.s;
  if (s == nullptr) return 1;
  const uint32_t n = tokenize_sentence(s, text, sp->tokenizer);
  qc->nb_tokens = n;
  qc->covered.assign(n, 0);
  std::vector<std::string> toks;
  for (uint32_t i = 0; i < n; ++i) {
    const char* t = token_text_sentence(s, i);
    toks.emplace_back(t != nullptr ? t : "");
    // Two entries are stored per token, start then end, so token 3 has its start at index 6 and
    // its end at index 7.
    qc->token_offsets.push_back(static_cast<int32_t>(token_char_start_sentence(s, i)));
    qc->token_offsets.push_back(static_cast<int32_t>(token_char_end_sentence(s, i)));
  }
  const int32_t minlen = opt != nullptr ? opt->min_word_length : 0;
  const bool plain = opt != nullptr && opt->plain_spelling != 0;
  const bool join_words = opt != nullptr && opt->join_words != 0;
  const bool correct_known = opt != nullptr && opt->correct_known_words != 0;
  // Multi-word predefined replacements: every token range whose tokens,
  // joined with '/', are a key.
  struct range_match {
    int32_t a, b;
    std::string value;
  };
  // Found before the token loop but added after it. For tokens a, b, c the keys tried are "a",
  // "a/b", "a/b/c", "b", "b/c" and "c", so the number of lookups grows with the square of the
  // query length. Both ends of a match are inclusive.
  std::vector<range_match> ranges;
  if (mode == 0 && rs->comp_predefined != nullptr) {
    for (uint32_t a = 0; a < n; ++a) {
      std::string key;
      for (uint32_t b = a; b < n; ++b) {
        if (b > a) key.push_back('/');
        key += toks[b];
        std::string value;
        if (info_of(rs->comp_predefined, key, &value))
          ranges.push_back({static_cast<int32_t>(a), static_cast<int32_t>(b), value});
      }
    }
  }
  std::vector<form> forms;
  // Carries to the next token that an unknown word came before and was not joined, so a known
  // token may still be tried as its second half.
  bool mark = false;
  speller_output out;
  for (uint32_t ui = 0; ui < n; ++ui) {
    const auto i = static_cast<int32_t>(ui);
    const std::string& t = toks[ui];
    const auto k = static_cast<int32_t>(t.size());
    const int32_t first_byte = qc->token_offsets[2 * ui], last_byte = qc->token_offsets[2 * ui + 1];
    // The token as typed counts as a possible word at its position, so word_sequences can match
    // sequences that mix typed and corrected words.
    note_word_position_query_correction(qc, t.c_str(), i);
    std::string value;
    bool predefined = false;
    if (ts->predefined != nullptr && info_of(ts->predefined, t, &value)) {
      predefined = true;
      for (const std::string& part : split(value, ':')) {
        // The 999 ranks a listed replacement just below the 1000 given to multi-word replacements
        // at the end of this function.
        add_word_candidate_query_correction(qc, i, part.c_str(), 999, 1, 0, 0.0f, 1);
        forms.push_back({part, i});
      }
    }
    // In mode 0 a predefined replacement settles the token and its variations are left out. Mode 1
    // offers both.
    if (!plain && !(mode == 0 && predefined) && info_of(rs->variations, t, &value)) {
      for (const std::string& part : split(value, ':')) {
        add_word_candidate_query_correction(qc, i, part.c_str(), 50, 0, 0, 0.0f, 0);
        forms.push_back({part, i});
      }
    }
    // Nonzero means the token is accepted as it stands. In mode 1 it stays 0, so known words take
    // the same path as unknown ones. In mode 0 a token of at most minlen bytes is accepted
    // unchecked: with minlen 3, "teh" passes and gets no suggestions.
    int S = 0;
    if (mode == 0)
      S = k <= minlen
              ? 1
              : check_word_unless_digits_thread_speller(t.c_str(), ts, ctx, ctx->check_digits);
    std::vector<std::string> sugg;
    std::vector<float> costs;
    // With correct_known an accepted word gets suggestions too. They serve only as forms for word
    // sequences, because the word candidates further down are added only when S is 0.
    if (k > minlen && (S == 0 || correct_known)) {
      const uint32_t m = correct_word_speller_word_state(&out, true, '\n', t.c_str(), sp, nullptr,
                                                         ctx->word_state, ctx->matrix);
      for (uint32_t j = 0; j < m; ++j) {
        // The suggestions come as one text with start offsets, where the next start also marks the
        // end. For "cat\ncar" the offsets are 0, 4 and 7: the first item runs from 0 to 4 less the
        // separator, giving "cat", and the last runs from 4 to 7 with no separator to drop.
        const uint32_t a = out.offsets[j];
        uint32_t b = out.offsets[j + 1];
        if (j + 1 < m) --b;
        sugg.push_back(out.text.substr(a, b - a));
        costs.push_back(out.costs[j]);
      }
      if (m == 0 && S == 0)
        add_unmatched_word_query_correction(qc, t.c_str(), first_byte, last_byte, i, i + 1);
    }
    std::vector<int32_t> weight(sugg.size(), 0), user(sugg.size(), 0);
    // An accepted word keeps zero weights and its original costs, as neither is used for it below.
    if (S == 0 && !sugg.empty()) {
      for (size_t j = 0; j < sugg.size(); ++j) {
        const int32_t f = plain ? 0 : frequency(rs->simple_freq, sugg[j]);
        user[j] = plain ? 0 : frequency(rs->user_simple_freq, sugg[j]);
        weight[j] = combined_frequency_rspeller(f, user[j]);
      }
      // Only the costs change. The suggestions keep their places, so index j still names the same
      // entry in sugg, costs, weight and user.
      reorder_by_frequency_rspeller(&costs, weight);
    }
    size_t kept = 0;
    for (size_t j = 0; j < sugg.size(); ++j) {
      const std::string& sj = sugg[j];
      // Skipping here also keeps the word out of forms and the noted positions, so it cannot come
      // back through a word sequence.
      if (word_blacklisted(rs, sj)) continue;
      // A suggestion that splits a word must be a key of each compound list that is present. A
      // null list is passed over, so with neither list loaded nothing is dropped.
      if (rs->restrict_ws_to_compound != 0 && sj.find(' ') != std::string::npos) {
        bool held = true;
        for (const classifier* list : {rs->compound_freq, rs->user_compound_freq}) {
          std::string v;
          if (list != nullptr && !info_of(list, sj, &v)) held = false;
        }
        if (!held) continue;
      }
      ++kept;
      forms.push_back({sj, i});
      note_word_position_query_correction(qc, sj.c_str(), i);
      if (S == 0)
        add_word_candidate_query_correction(qc, i, sj.c_str(), priority_of_cost_rspeller(costs[j]),
                                            weight[j], user[j], costs[j], 1);
    }
    // Suggestions existed but were all filtered out, so the token is reported as unmatched after
    // all. The case without suggestions was reported above, and the two conditions exclude each
    // other.
    if (S == 0 && !sugg.empty() && kept == 0)
      add_unmatched_word_query_correction(qc, t.c_str(), first_byte, last_byte, i, i + 1);
    // Tries to undo a space typed inside a word. For "sp eller" the unknown "sp" sets mark; at
    // "eller" the joined "speller" is checked and, if known and not blacklisted, becomes a
    // candidate for both tokens. One of the two must be unknown in mode 0, and the length tests
    // restrict joins with one-byte tokens.
    if (join_words) {
      if (i == 0) {
        mark = S == 0;
      } else {
        const std::string& prev = toks[ui - 1];
        if ((mark && k > 1) || (S == 0 && prev.size() > 1) || mode == 1) {
          const std::string joined = prev + t;
          const int ok = check_word_thread_speller(joined.c_str(), ts, ctx);
          // The joined word takes the first slot and an empty string the second, so the phrase
          // still has one entry per token it covers.
          if (ok != 0 && !blacklisted(rs, joined))
            add_phrase_candidate_query_correction(qc, i - 1, i, {joined, ""}, 500, 0, 0, 0.0f);
          mark = ok != 0 ? false : S == 0;
        } else if (S == 0) {
          mark = true;
        }
      }
    }
  }
  // Runs after the loop because a sequence can reach tokens to the right of its form, whose words
  // must have been noted by then.
  if (n >= 2 && !plain) word_sequences(qc, rs, forms);
  for (const range_match& r : ranges)
    for (const std::string& rep : split(r.value, ':')) {
      // The replacement is padded to one entry per covered token. For tokens 2 to 4 the list is
      // the full replacement text followed by two single spaces.
      std::vector<std::string> replacement(static_cast<size_t>(r.b - r.a + 1), " ");
      replacement[0] = rep;
      add_phrase_candidate_query_correction(qc, r.a, r.b, replacement, 1000, 0, 0, 0.0f);
    }
  select_candidates_query_correction(qc, mode);
  order_spans_query_correction(qc);
  return 1;
}

// Passing the object's own owner satisfies the owner test in free_rspeller, so whatever was read
// so far is released before the error is raised.
rspeller* refuse_file(rspeller* rs) {
  free_rspeller(rs, rs->owner);
  P_THROWF(MV_ERROR, "Incorrect rule speller file\n");
  return nullptr;
}

// A classifier from a ".cl" file, else a string classifier over the text.
classifier* classifier_of(const std::string& path) {
  if (path.find(".cl") != std::string::npos) return load_classifier(path.c_str());
  return new_string_classifier(path.c_str(), ',', 0);
}

// Moves a counted reference into the slot and gives up the one it held. The old classifier is
// freed before the new one is counted, so c must not be the one already in the slot. A null c
// leaves the slot empty.
void hold(classifier** slot, classifier* c) {
  if (*slot != nullptr) free_classifier(*slot, 0);
  *slot = c;
  if (c != nullptr) ref_take(c->refcount);
}

}  // namespace

// Zero means that a source does not know the word, so the other source then counts in full. With
// 100 and 40 the result is 45 + 22 = 67.
int32_t combined_frequency_rspeller(int32_t f, int32_t u) {
  if (u == 0) return f;
  if (f == 0) return u;
  return static_cast<int32_t>(std::lround(f * 0.45 + u * 0.55));
}

// With costs 1.0 and 1.1 and frequencies 5 and 50, the second is within 0.15 and more frequent, so
// its cost drops to 0.99. The floor matters for costs 1.0, 1.005, 1.1 with frequencies 50, 5, 20:
// passing the second entry would give 0.995, but the first is more frequent, so the third stops at
// 1.0.
void reorder_by_frequency_rspeller(std::vector<float>* costs, const std::vector<int32_t>& freq) {
  std::vector<float>& c = *costs;
  for (size_t m = 1; m < c.size() && m < freq.size(); ++m) {
    // The distance test uses the cost from the start of the round. Otherwise passing one
    // suggestion would bring further ones within reach.
    const float before = c[m];
    // A suggestion moves ahead of rarer ones only: never below an earlier
    // one that is at least as frequent (else a rare word passes a frequent
    // one that merely ties with a rarer third).
    float floor = -1e30f;
    for (size_t v = 0; v < m; ++v)
      if (freq[v] >= freq[m]) floor = std::max(floor, c[v]);
    for (size_t v = 0; v < m; ++v)
      if (before <= c[v] + 0.15f && freq[m] >= freq[v] + 1)
        c[m] = std::max(floor, std::min(c[v] - 0.01f, c[m]));
  }
}

// The zeroed memory means no lists, no references and no memory image. The encoding of 3 stays for
// file versions that do not store one.
rspeller* new_rspeller() {
  auto* rs = static_cast<rspeller*>(std::calloc(1, sizeof(rspeller)));
  if (rs != nullptr) rs->encoding = 3;
  return rs;
}

// A call with another owner is ignored unless the object's owner is -1. With two or more
// references only the count goes down; a count of 0 or 1 releases the object.
void free_rspeller(rspeller* rs, int32_t owner) {
  if (rs == nullptr) return;
  if (owner != rs->owner && rs->owner != -1) return;
  if (rs->refcount >= 2) {
    ref_drop(rs->refcount);
    return;
  }
  // Objects from an image go to their own release routine, and the member-by-member release below
  // must not run for them.
  if (rs->image[0] != 0) {  // made from a memory image
    free_mmap_rspeller(rs);
    return;
  }
  free_thread_speller(rs->thread, rs->thread != nullptr ? rs->thread->owner : 0);
  for (classifier* c :
       {rs->variations, rs->unused_list, rs->simple_freq, rs->user_simple_freq, rs->compound_freq,
        rs->user_compound_freq, rs->unused_list2, rs->comp_predefined, rs->blacklist})
    free_classifier(c, 0);
  std::free(rs);
}

int correct_query_rspeller(query_correction* qc, const char* text, const rspeller* rs,
                           const rspeller_options* options, speller_call_context* cc) {
  return correct(qc, text, rs, options, cc, 0);
}

int correct_query_all_rspeller(query_correction* qc, const char* text, const rspeller* rs,
                               const rspeller_options* options, speller_call_context* cc) {
  return correct(qc, text, rs, options, cc, 1);
}

// Nested objects are read straight from the stream between the plain words, so the order of the
// steps is the file format. Each failure after rs exists goes through refuse_file, which releases
// the parts already attached.
rspeller* read_rspeller(FILE* stream) {
  stream_reader r = make_stream_reader(stream);
  uint32_t version = 0;
  if (!read_typed_header(&r, RSPELLER_TYPE, 1, 3, &version, kIncorrectFileType,
                         "Unknown format version (%u)\n"))
    return nullptr;
  rspeller* rs = new_rspeller();
  if (rs == nullptr) return nullptr;
  if (version == 3 && !sr_read_u32(&r, &rs->encoding)) return refuse_file(rs);
  speller* sp = read_speller(stream);
  if (sp == nullptr) return refuse_file(rs);
  rs->thread = new_thread_speller(sp, nullptr);
  if (rs->thread == nullptr) {
    // Nothing in rs refers to the speller yet, so refuse_file could not release it.
    free_speller(sp, 0);
    return refuse_file(rs);
  }
  ref_take(rs->thread->refcount);
  for (classifier** slot : {&rs->variations, &rs->simple_freq, &rs->compound_freq}) {
    classifier* c = read_classifier(stream);
    if (c == nullptr) return refuse_file(rs);
    hold(slot, c);
  }
  stream_reader r2 = make_stream_reader(stream);
  if (!sr_read_u32(&r2, &rs->restrict_ws_to_compound)) return refuse_file(rs);
  if (version >= 2) {
    // Version 2 has no tag word and its blacklist is mandatory, which the starting value 1
    // expresses. Version 3 stores 1 or MV_NONE, and another value is refused.
    uint32_t tag = 1;
    if (version == 3 && !sr_read_u32(&r2, &tag)) return refuse_file(rs);
    if (tag == 1) {
      classifier* c = read_classifier(stream);
      if (c == nullptr) return refuse_file(rs);
      hold(&rs->blacklist, c);
      rs->has_blacklist = 1;
    } else if (tag != MV_NONE) {
      return refuse_file(rs);
    }
  }
  return rs;
}

// The user frequencies and the replacement lists are not part of the form, so they have to come
// from a configuration line again after loading. The check for the required lists comes before the
// first write, so a refusal leaves the stream untouched.
int write_rspeller(FILE* stream, const rspeller* rs) {
  if (rs->thread == nullptr || rs->thread->sp == nullptr || rs->variations == nullptr ||
      rs->simple_freq == nullptr || rs->compound_freq == nullptr) {
    P_THROWF(MV_ERROR,
             "A rule speller without its variation and frequency lists cannot be written\n");
    return 0;
  }
  const uint32_t date = get_compatibility_date();
  const bool old = date != 0 && date < DATE_RSPELLER_VERSION_3;
  // Version 2 cannot say that a blacklist is absent, so without one the older form has to be
  // version 1.
  const uint32_t version = old ? (rs->blacklist != nullptr ? 2 : 1) : 3;
  write_u32(stream, RSPELLER_TYPE);
  write_u32(stream, version);
  if (version == 3) write_u32(stream, rs->encoding);
  if (!write_speller(stream, rs->thread->sp)) return 0;
  for (const classifier* c : {rs->variations, rs->simple_freq, rs->compound_freq})
    if (!write_classifier(stream, c)) return 0;
  write_u32(stream, rs->restrict_ws_to_compound);
  if (version == 2 && !write_classifier(stream, rs->blacklist)) return 0;
  if (version == 3) {
    if (rs->blacklist != nullptr) {
      write_u32(stream, 1);
      if (!write_classifier(stream, rs->blacklist)) return 0;
    } else {
      write_u32(stream, MV_NONE);
    }
  }
  // The results of write_u32 are not looked at one by one; the stream's error flag catches their
  // failures here.
  return std::ferror(stream) == 0;
}

rspeller* load_rspeller(const char* path) {
  file_own f(std::fopen(path, "rb"));
  if (f == nullptr) {
    P_THROWF(MV_ERROR, "%s: cannot open file\n", path);
    return nullptr;
  }
  // These two words precede the form that write_rspeller produces. read_rspeller then starts at
  // the form's own type word.
  uint32_t first = 0;
  const uint32_t type = read_two_u32(f.get(), &first);
  if (type != RSPELLER_TYPE) {
    P_THROWF(MV_ERROR, "%s: unknown file type (%u)\n", path, type);
    return nullptr;
  }
  return read_rspeller(f.get());
}

rspeller* load_config_rspeller(const char* path) {
  file_own f(std::fopen(path, "r"));
  if (f == nullptr) {
    P_THROWF(MV_ERROR, "%s: cannot open file\n", path);
    return nullptr;
  }
  std::string line;
  int ch = 0;
  while ((ch = std::fgetc(f.get())) != EOF && ch != '\n') line.push_back(static_cast<char>(ch));
  while (!line.empty() && line.back() == '\r') line.pop_back();
  const std::string p(path);
  // The folder of the configuration file becomes the base for the names in its line: for
  // "conf/en.cfg" it is "conf".
  const size_t slash = p.find_last_of("/\\");
  if (slash == std::string::npos) return load_from_line_rspeller(line.c_str(), nullptr);
  return load_from_line_rspeller(line.c_str(), p.substr(0, slash).c_str());
}

// Parses the whole line into paths first and then loads, so the order of the items does not
// matter. Failing to load the main file, PREDEFINED, VARIATIONS or COMP_PREDEFINED gives null; the
// other lists are optional and loading goes on without them.
rspeller* load_from_line_rspeller(const char* line_text, const char* dir) {
  const std::string line(line_text);
  // The name ends at the first blank or colon, and only blanks may stand before the colon: "en :
  // x" is accepted, "my en: x" is not.
  size_t i = 0;
  while (i < line.size() && line[i] != '\t' && line[i] != ' ' && line[i] != ':') ++i;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  if (i >= line.size() || line[i] != ':') {
    P_THROWF(MV_WARNING, "Ignoring invalid line in config file. %s", line_text);
    return nullptr;
  }
  ++i;
  if (i >= line.size()) return nullptr;
  std::string main_path, excluded, blacklist, user_dic, simple, compound, predefined, variations,
      comp_predefined, user_simple, user_compound;
  int restrict_ws = 0;
  bool hyphens = false;
  const std::string folder = dir != nullptr ? dir : "";
  auto resolve = [&folder](const std::string& v) { return resolve_path_speller(folder, v); };
  for (const std::string& raw : split(line.substr(i), ',')) {
    size_t b = 0;
    while (b < raw.size() && (raw[b] == ' ' || raw[b] == '\t')) ++b;
    const std::string item = raw.substr(b);
    struct key_slot {
      const char* key;
      std::string* slot;
    };
    // A key with a null slot is recognized and its value dropped. Without its entry the item would
    // fall through and be taken for the main path.
    const key_slot keys[] = {{"EXCLUDED_WORDS=", &excluded},
                             {"BLACKLISTED_SUGG=", &blacklist},
                             {"USER_DIC=", &user_dic},
                             {"SIMPLE_FREQ=", &simple},
                             {"COMPOUND_FREQ=", &compound},
                             {"PREDEFINED=", &predefined},
                             {"VARIATIONS=", &variations},
                             {"USER_VARIATIONS=", nullptr},
                             {"USER_PHRASES=", nullptr},
                             {"COMP_PREDEFINED=", &comp_predefined},
                             {"USER_SIMPLE_FREQ=", &user_simple},
                             {"USER_COMPOUND_FREQ=", &user_compound}};
    bool matched = false;
    for (const key_slot& k : keys) {
      const size_t len = std::strlen(k.key);
      if (item.compare(0, len, k.key) != 0) continue;
      if (k.slot != nullptr) *k.slot = resolve(item.substr(len));
      matched = true;
      break;
    }
    if (matched) continue;
    // The key is 32 characters long, so item[32] is the first character of its value, and only '1'
    // switches the restriction on.
    if (item.compare(0, 32, "RESTRICT_WHITESPACE_TO_COMPOUND=") == 0) {
      restrict_ws = item.size() > 32 && item[32] == '1' ? 1 : 0;
    } else if (item.compare(0, 16, "HYPHENATED_WORDS") == 0) {
      hyphens = true;
    } else if (!item.empty()) {
      // An item without a known key names the main file. When there are several, the last one
      // counts.
      main_path = resolve(item);
    }
  }
  if (hyphens) keep_hyphens_speller_tokenizer();
  if (main_path.empty() && comp_predefined.empty()) {
    P_THROWF(MV_ERROR, "Missing BINDATA\n");
    return nullptr;
  }
  rspeller* rs = nullptr;
  if (!main_path.empty()) {
    // Images are named by their extension only.
    if (has_image_extension_speller(main_path.c_str(), ".srs")) {
      rs = load_mmap_rspeller(main_path.c_str());
      if (rs == nullptr) return nullptr;
    } else if (main_path.find(".rs") != std::string::npos) {
      rs = load_rspeller(main_path.c_str());
      if (rs == nullptr) return nullptr;
    } else {
      thread_speller* ts = load_thread_speller(main_path.c_str(), 0);
      if (ts == nullptr) return nullptr;
      rs = new_rspeller();
      if (rs == nullptr) {
        // The thread speller is not attached to an rspeller yet and must be released by hand.
        free_thread_speller(ts, 0);
        return nullptr;
      }
      rs->thread = ts;
      ref_take(ts->refcount);
    }
  } else {
    // With COMP_PREDEFINED alone there is no thread speller. The steps below that need one are
    // skipped, except that a PREDEFINED list then makes the load fail.
    rs = new_rspeller();
    if (rs == nullptr) return nullptr;
  }
  thread_speller* ts = rs->thread;
  if (ts != nullptr && !excluded.empty()) add_excluded_words_thread_speller(ts, excluded.c_str());
  if (!blacklist.empty()) {
    classifier* c = load_classifier(blacklist.c_str());
    if (c != nullptr) {
      hold(&rs->blacklist, c);
      rs->has_blacklist = 1;
    }
  }
  if (ts != nullptr && !user_dic.empty() && add_user_dic_thread_speller(ts, user_dic.c_str()) < 0)
    P_THROWF(MV_ERROR, "%s: cannot open file\n", user_dic.c_str());
  // A list named in the line replaces the one from the main file. If it cannot be loaded, the slot
  // ends up empty.
  if (!simple.empty()) hold(&rs->simple_freq, load_classifier(simple.c_str()));
  if (!compound.empty()) hold(&rs->compound_freq, load_classifier(compound.c_str()));
  if (!user_simple.empty()) hold(&rs->user_simple_freq, classifier_of(user_simple));
  if (!user_compound.empty()) hold(&rs->user_compound_freq, classifier_of(user_compound));
  if (!predefined.empty()) {
    classifier* c = classifier_of(predefined);
    if (c == nullptr || ts == nullptr) {
      free_classifier(c, 0);
      free_rspeller(rs, rs->owner);
      return nullptr;
    }
    // This list lives in the thread speller, which is where correct() looks it up, so it is
    // released with that object.
    free_classifier(ts->predefined, 0);
    ts->predefined = c;
    ref_take(c->refcount);
  }
  if (!variations.empty()) {
    classifier* c = load_classifier(variations.c_str());
    if (c == nullptr) {
      free_rspeller(rs, rs->owner);
      return nullptr;
    }
    hold(&rs->variations, c);
  }
  if (!comp_predefined.empty()) {
    classifier* c = classifier_of(comp_predefined);
    if (c == nullptr) {
      free_rspeller(rs, rs->owner);
      return nullptr;
    }
    hold(&rs->comp_predefined, c);
  }
  // The line decides this switch: without the key it becomes 0, whatever the main file held.
  rs->restrict_ws_to_compound = static_cast<uint32_t>(restrict_ws);
  return rs;
}
