/*
 * Loads the settings of question answering from a directory and turns question text into search
 * terms. load_qa_config gathers the noise words, a tokenizer and the optional pattern matcher and
 * language package; extract_question_terms then folds, tokenizes and matches a text against the
 * patterns and fills the question's term list. The two syndic functions work instead on
 * config->dict, which the loader leaves unset, and do nothing without it. Working storage lives in
 * the qa_collection and is reused from question to question. Configurations, collections and
 * questions are freed through an owner-aware reference count, and each releases its parts with it.
 */
#include "mvqa/qa_config.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "mvcl/classifier.h"
#include "mvcl/clmatcher.h"
#include "mvix/vix/vix_alph.h"
#include "mvqa/qa_text_file.h"
#include "mvqa/syndic.h"
#include "mvqa/syndic_question.h"
#include "mvqa/term_list.h"
#include "mvstd/byte_reader.h"
#include "mvstd/checked_file.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvstd/p_catch.h"
#include "mvstd/ref_count.h"
#include "mvtcat/catrules/language_pkg.h"
#include "mvtkzo/tokenizer_kind.h"
#include "mvtkzo/tokenizer_o.h"
#include "mvtkzo/tokenizer_o_2.h"

namespace {

// True for anything stat can reach, a directory included; it does not tell whether the file can be
// opened.
bool exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// The built-in tokenizer: ASCII letters and digits and the ISO-8859-1
// letters, in the order the configuration has always listed them.
std::string default_charset() {
  static const unsigned char latin1[] = {
      0xE7, 0xF1, 0xD1, 0xC1, 0xC0, 0xC2, 0xC4, 0xE1, 0xE0, 0xE2, 0xE4, 0xE3, 0xC9,
      0xC8, 0xCA, 0xCB, 0xE9, 0xE8, 0xEA, 0xEB, 0xCD, 0xCC, 0xCE, 0xCF, 0xEE, 0xED,
      0xEC, 0xEF, 0xD3, 0xD2, 0xD4, 0xD6, 0xF3, 0xF2, 0xF4, 0xF6, 0xF5, 0xF8, 0xDA,
      0xD9, 0xDB, 0xDC, 0xFA, 0xF9, 0xFB, 0xFC, 0xFD, 0xFF, 0xDF, 0xE5, 0xE6};
  std::string text = "[A-Za-z0-9";
  // The byte array has no closing NUL, so its length must be passed along.
  text.append(reinterpret_cast<const char*>(latin1), sizeof latin1);
  return text + "]";
}

tokenizer_o* read_tokenizer_file(const std::string& path) {
  file_own f(fopen(path.c_str(), "rb"));
  if (f == nullptr) {
    P_THROWF(MV_ERROR, "%s: cannot open file\n", path.c_str());
    return nullptr;
  }
  stream_reader r = make_stream_reader(f.get());
  uint32_t first = 0, type = 0;
  // The first value is read only to reach the second, the file type, which alone decides whether
  // the file is accepted.
  if (!sr_read_u32(&r, &first) || !sr_read_u32(&r, &type) || type != TOKENIZER_O_FILE_TYPE) {
    P_THROWF(MV_ERROR, "Unknown file type in tkzo.bin\n");
    return nullptr;
  }
  return read_tokenizer_o(f.get());
}

}  // namespace

void set_qa_int_pair(qa_int_pair* pair, int32_t first, int32_t second) {
  pair->first = first;
  pair->second = second;
}

qa_config* load_qa_config(const char* dir, const char* name) {
  const std::string base = std::string(dir) + "/";
  std::vector<std::string> noise;
  // The noise list is the one file that must exist. It is read before the configuration is
  // allocated, so this return has nothing to free.
  if (!read_lines_qa(base + name + ".noise", &noise)) return nullptr;
  qa_config* config = new qa_config();
  for (std::string& w : noise)
    if (!w.empty()) config->noise_words.insert(std::move(w));
  config->noise_loaded = 1;
  // The simple tokenizer stands in only for an absent tkzo.bin. One that is present but fails to
  // load makes the whole load fail.
  if (exists(base + "tkzo.bin")) {
    p_diag("external tokenizer: tkzo.bin\n\n");
    config->tokenizer = read_tokenizer_file(base + "tkzo.bin");
  } else {
    p_diag("simple tokenizer\n\n");
    config->tokenizer = new_from_charset_tokenizer_o(default_charset().c_str());
  }
  if (config->tokenizer == nullptr) {
    free_qa_config(config, 0);
    return nullptr;
  }
  incref_tokenizer_o(config->tokenizer);
  config->pair = new qa_int_pair();
  std::vector<std::string> qpattern;
  // The lines of the .qpattern file serve only as a switch: the matcher is loaded when the first
  // line is not empty and qpattern.cm exists. Otherwise the load still succeeds, but
  // extract_question_terms returns false for every question.
  if (read_lines_qa(base + name + ".qpattern", &qpattern) && !qpattern.empty() &&
      !qpattern[0].empty() && exists(base + "qpattern.cm")) {
    config->question_patterns = load_clmatcher((base + "qpattern.cm").c_str());
    if (config->question_patterns == nullptr) {
      free_qa_config(config, 0);
      return nullptr;
    }
    ++config->question_patterns->refcount;
    config->has_question_patterns = 1;
  }
  // The language package is optional; one that is there must load.
  if (exists(base + "english.tlp")) {
    config->package = load_language_pkg((base + "english.tlp").c_str());
    if (config->package == nullptr) {
      free_qa_config(config, 0);
      return nullptr;
    }
    ref_take(config->package->refcount);
  }
  // Without tlp_context.config the context is empty.
  const std::string context_file = base + "tlp_context.config";
  config->package_context = exists(context_file)
                                ? load_txt_language_pkg_context(context_file.c_str())
                                : new_language_pkg_context();
  if (config->package_context == nullptr) {
    free_qa_config(config, 0);
    return nullptr;
  }
  ref_take(config->package_context->refcount);
  return config;
}

void free_qa_config(qa_config* config, int32_t owner) {
  // The parts below are released only when this call gives up the last hold on the configuration;
  // until then it stays whole for the other holders.
  if (config == nullptr || !ref_release_owned(config->refcount, config->owner, owner)) return;
  free_tokenizer_o(config->tokenizer, 0);
  if (config->question_patterns != nullptr) free_clmatcher(config->question_patterns, 0);
  if (config->dict != nullptr) free_syndic(config->dict, 0);
  if (config->package != nullptr) free_language_pkg(config->package, 0);
  if (config->package_context != nullptr) free_language_pkg_context(config->package_context, 0);
  delete config->pair;
  delete config;
}

qa_collection* new_qa_collection() {
  qa_collection* c = new qa_collection();
  c->work = new_syndic_work();
  return c;
}

void free_qa_collection(qa_collection* c, int32_t owner) {
  if (c == nullptr || !ref_release_owned(c->refcount, c->owner, owner)) return;
  free_syndic_work(c->work, 0);
  free_language_pkg_work_alone(c->package_work);
  delete c;
}

question* new_question() {
  question* q = new question();
  q->terms = new_term_list();
  q->dict_side = new_syndic_question();
  return q;
}

void free_question(question* q, int32_t owner) {
  if (q == nullptr || !ref_release_owned(q->refcount, q->owner, owner)) return;
  free_term_list(q->terms, 0);
  free_syndic_question(q->dict_side, 0);
  delete q;
}

namespace {

// Appends to every word slot the variants the language package gives.
void add_word_variants(term_list* terms, const qa_config* config, qa_collection* collection) {
  if (config->package == nullptr || config->package_context == nullptr || collection == nullptr)
    return;
  // Created on first need and kept in the collection, so later questions reuse it;
  // free_qa_collection releases it.
  if (collection->package_work == nullptr) collection->package_work = new_language_pkg_work();
  d_string* variants = new_d_string(64);
  if (collection->package_work == nullptr || variants == nullptr) {
    free_d_string(variants);
    return;
  }
  for (uint32_t i = 0; i < terms->slot_count; ++i) {
    if (!is_word_slot_term_list(terms, i)) continue;
    // The word is copied because alternatives are added to the same term list while it is in use.
    const std::string word = slot_text_term_list(terms, i);
    const uint32_t n = analyze_word_language_pkg(variants, word.c_str(), config->package_context,
                                                 config->package, collection->package_work);
    // n NUL-ended variants, one after the other.
    const char* v = get_d_string(variants);
    // The count n bounds the walk, as each step only skips one text and its NUL. With n = 2 and
    // the texts run and runs, v moves on by 4 and then by 5.
    for (uint32_t k = 0; k < n; ++k) {
      add_alternative_term_list(terms, i, v);
      v += std::strlen(v) + 1;
    }
  }
  free_d_string(variants);
}

}  // namespace

bool extract_question_terms(question* q, const char* text, const qa_config* config,
                            qa_collection* collection) {
  // The old terms go before any check, so a call that returns false does not leave the previous
  // question's terms behind.
  clear_term_list(q->terms);
  q->word_count = 0;
  if (!config->has_question_patterns || config->question_patterns == nullptr ||
      config->tokenizer == nullptr)
    return false;
  // Small letters as the index holds them (capitals beyond ASCII too).
  std::string lower = text;
  fold_case_vix_alph(lower.data());
  q->lower_text = lower;
  tokenizer_o* tk = config->tokenizer;
  std::vector<std::string> tokens;
  token* t = tk->new_token(tk);
  if (t == nullptr) return false;
  for (int more = tk->first_token(tk, t, lower.c_str()); more;
       more = tk->next_token(tk, t, lower.c_str()))
    tokens.emplace_back(get_text_token(t));
  tk->free_token(tk, t, t->owner);
  // A text without tokens counts as success with an empty term list, unlike a text that matches no
  // pattern, which returns false.
  if (tokens.empty()) return true;
  std::string joined;
  for (size_t i = 0; i < tokens.size(); ++i) {
    if (i > 0) joined += '/';
    // The slash separates tokens for the matcher, so slashes within a token are dropped. One left
    // in would split the token and shift the positions that are used below as token indexes: who,
    // and/or, is become who/andor/is.
    for (char c : tokens[i])
      if (c != '/') joined += c;
  }
  d_int* words = new_d_int(8);
  d_int* spans = new_d_int(8);
  d_string* infos = new_d_string(64);
  uint32_t matches = 0;
  // If an allocation failed, matches stays 0 and the question is reported as not found, while the
  // frees at the end still run.
  if (words != nullptr && spans != nullptr && infos != nullptr)
    matches = classify_match(words, spans, infos, joined.c_str(), '/',
                             config->question_patterns->classes, 1, 0, nullptr);
  bool found = matches > 0;
  if (found) {
    // Only the first match is used: words 0 and 1 are its first and last token, both inclusive.
    const uint32_t first = static_cast<uint32_t>(get_d_int(words, 0));
    const uint32_t last = static_cast<uint32_t>(get_d_int(words, 1));
    const std::string name = get_d_string(infos);
    for (uint32_t i = 0; i < tokens.size(); ++i) {
      if (i == first) {
        add_class_term_list(q->terms, name.c_str());
        // The loop's own increment then steps past the span. With five tokens and a match on 0 to
        // 1, the class takes one slot and the walk goes on at token 2. Tokens inside the span are
        // not added as words, noise or not.
        i = last;
        continue;
      }
      if (config->noise_words.count(tokens[i]) == 0)
        add_word_term_list(q->terms, tokens[i].c_str());
    }
    // This must follow the loop, since it goes through the slots the loop has filled.
    add_word_variants(q->terms, config, collection);
  }
  free_d_int(words);
  free_d_int(spans);
  free_d_string(infos);
  return found;
}

bool parse_syndic_question(question* q, const char* text, const qa_config* config,
                           qa_collection* collection) {
  if (config->dict == nullptr) return false;
  return parse_syndic(q->dict_side, text, config->dict, collection->work);
}

int generate_equic_syndic_question(const uint32_t* record, question* q, const qa_config* config,
                                   qa_collection* collection) {
  // record needs at least two entries when it is not null. The result is 1 whether or not anything
  // was generated, so it cannot serve as a test for that.
  if (record != nullptr && record[1] == 1 && config->dict != nullptr)
    generate_equic_syndic(q->dict_side, config->dict, 1, collection->work);
  return 1;
}
