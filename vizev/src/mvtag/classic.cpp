// The classic tagging layout: phrase table, work records, the tagging step,
// its tool entry points and the file body.
#include "mvtag/classic.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unordered_set>

#include "mvcl/classifier.h"
#include "mvdt/alph_o.h"
#include "mvdt/hash_string.h"
#include "mvdt/static_hash_string.h"
#include "mvfs/fso_file.h"
#include "mvfs/fsobject.h"
#include "mvmrph/mdic.h"
#include "mvmrph/mdic_context.h"
#include "mvmrph/mdic_germanic.h"
#include "mvstd/base.h"
#include "mvstd/bin_io.h"
#include "mvstd/byte_reader.h"
#include "mvstd/checked_file.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvstd/d_strings.h"
#include "mvstd/line_file.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"
#include "mvstd/ref_count.h"
#include "mvtag/sentence_tags.h"
#include "mvtag/tagdoc.h"
#include "mvtkzo/case.h"
#include "mvtkzo/sentence.h"
#include "mvtkzo/tokenizer_o.h"
#include "mvtkzo/tokenizer_o_2.h"

namespace {

// Tags a tokenized sentence by letting scored analyses compete for its words. The words are cut
// again behind a leading "." and pass through a classifier, a dictionary, a sentence of merged
// units and a phrase automaton, after which the highest score decides each word's tag. The steps
// talk only through the two work records of the context, so their order is fixed and the records
// are cleared before each sentence. The outcome goes into a tags record, which is returned,
// printed or turned into a lattice of syntax labels. The rest assembles a tagger from single files
// and writes or reads its body, both in the same member order.
constexpr uint32_t kTagMapMark = 2987832u;
constexpr uint32_t kPhraseAutomatonType = 543u;
// One below kForceScore: a tag that is a word's sole dictionary analysis yields only to a score of
// 50000 or more, which a forced classifier unit has.
constexpr uint32_t kOneAnalysisScore = 49999u;
constexpr uint32_t kForceScore = 50000u;
constexpr uint32_t kLatticeFinal = 5u;
constexpr uint32_t kYearLimit = 3000u;
constexpr uint32_t kWordClass = 1u;  // syntax ids of "WORD" and "CAN"
constexpr uint32_t kLemmaClass = 2u;

using dstr_own = std::unique_ptr<d_string, free_fn<free_d_string>>;

// One text line without its line end (nor a carriage return).

bool is_upper(char ch) {
  // A plain char may be negative and would index in front of the table, hence the unsigned byte.
  const auto b = static_cast<unsigned char>(ch);
  return lower_case_table()[b] != b;
}

// The analyses of a list "lemma:tag,lemma:tag": a piece without ":" belongs
// to the analysis after it (a lemma such as "," or "12,5" holds commas).
std::vector<std::string> split_analyses(const std::string& list);

// Empty pieces are kept, so the result has one piece more than there are separators: "a,,b" gives
// three and an empty text gives one empty piece. tag_count relies on this.
std::vector<std::string> split(const std::string& text, char sep) {
  std::vector<std::string> out;
  size_t at = 0;
  while (true) {
    const size_t next = text.find(sep, at);
    out.push_back(text.substr(at, next == std::string::npos ? std::string::npos : next - at));
    if (next == std::string::npos) break;
    at = next + 1;
  }
  return out;
}

// Example: "12,5:digit,x:N" splits into "12", "5:digit" and "x:N"; "12" has no colon and waits as
// "12,", so the result is "12,5:digit" and "x:N". A last piece without a colon is dropped.
std::vector<std::string> split_analyses(const std::string& list) {
  std::vector<std::string> out;
  std::string pending;
  for (const std::string& piece : split(list, ',')) {
    if (piece.find(':') == std::string::npos) {
      pending += piece + ",";
      continue;
    }
    out.push_back(pending + piece);
    pending.clear();
  }
  return out;
}

// The tag of an analysis "lemma:tag" (after its last ":").
std::string tag_of(const std::string& analysis) {
  // The last colon is used because the lemma may contain colons itself: "a:b:N" has the tag "N".
  const size_t colon = analysis.rfind(':');
  return colon == std::string::npos ? std::string() : analysis.substr(colon + 1);
}

// Digits, with "." and "," allowed after the first byte (the empty word too).
bool is_number_word(const char* w) {
  for (size_t i = 0; w[i] != '\0'; ++i)
    if (!(w[i] >= '0' && w[i] <= '9') && (i == 0 || (w[i] != '.' && w[i] != ','))) return false;
  return true;
}

// Transitions of any automaton kind: through the handle slots when the
// kind has them, else through a transition buffer.
struct walker {
  // A buffer is fetched only when the kind has no handle slots. It belongs to this walker until
  // destruction, which is why copying is forbidden: two copies would free it twice.
  explicit walker(FSOBJECT* automaton) : a(automaton) {
    if (a->firstTransLet == nullptr && a->getTransX != nullptr) buf = a->getTransX(a);
  }
  ~walker() {
    if (buf != nullptr && a->freeTransX != nullptr) a->freeTransX(a, buf);
  }
  walker(const walker&) = delete;
  walker& operator=(const walker&) = delete;
  uint32_t follow(uint32_t state, uint32_t label) {
    // A label missing from the alphabet arrives as MV_NONE and leads nowhere, so callers may pass
    // the result of find_alph_o unchecked.
    if (label == MV_NONE) return MV_NONE;
    if (a->firstTransLet != nullptr && a->arrState != nullptr) {
      const fso_handle h = a->firstTransLet(a, state, label);
      return h == 0 ? MV_NONE : a->arrState(a, h);
    }
    if (buf == nullptr || a->firstTransLetX == nullptr || a->arrStateX == nullptr) return MV_NONE;
    fso_trans_buf* at = a->firstTransLetX(a, buf, state, label, 0);
    return at == nullptr ? MV_NONE : a->arrStateX(a, at);
  }
  FSOBJECT* a;
  fso_trans_buf* buf = nullptr;
};

// 0 stands for "no output" here, so phrase numbers are stored one higher: output p names phrase p
// - 1.
uint32_t final_output(FSOBJECT* a, uint32_t state) {
  if (a->stateType == nullptr) return 0;
  const uint32_t type = a->stateType(a, state);
  return type == MV_NONE ? 0 : type;
}

const char* word_at(const classic_sentence_work& sw, uint32_t k) {
  return k < sw.words->count ? token_text_sentence(sw.words, k) : "";
}

// The arrays run in parallel: analysis i has its first and last word at spans[2i] and spans[2i +
// 1], and its score, tags and info at index i. Adding to one array alone would shift the others.
void add_analysis(classic_phrase_work& pw, uint32_t first, uint32_t last, uint32_t score,
                  const std::string& tags, const std::string& info) {
  pw.spans.push_back(first);
  pw.spans.push_back(last);
  pw.scores.push_back(score);
  pw.tags.push_back(tags);
  pw.infos.push_back(info);
  ++pw.total;
}

// Drops only what belongs to one sentence; the tokenizer, the two token records and the analysis
// table stay for the next one.
void clear_works(classic_phrase_work& pw, classic_sentence_work& sw) {
  pw.classifier_count = pw.total = 0;
  pw.spans.clear();
  pw.scores.clear();
  pw.tags.clear();
  pw.infos.clear();
  sw.word_count = sw.unit_count = 0;
  sw.scores.clear();
  sw.unit_starts.clear();
  sw.chosen.clear();
  sw.lemmas.clear();
  sw.analyses.clear();
}

// Step 3: classifier units over the lower-cased words joined by "/".
void classifier_step(classic_phrase_work& pw, const classic_sentence_work& sw, const htagger* t) {
  // Without a classifier the count of its units stays 0, and unit_step then makes one unit per
  // word.
  if (t->unit_classifier == nullptr) return;
  std::string joined;
  for (uint32_t k = 0; k < sw.word_count; ++k) {
    if (k > 0) joined.push_back('/');
    // "/" separates the words for the matcher, so one inside a word is rewritten: "1/2" goes in as
    // "1 s2" and still counts as a single word, which keeps the word numbers of the matches right.
    for (const char* p = word_at(sw, k); *p != '\0'; ++p)
      if (*p == '/')
        joined += " s";
      else
        joined.push_back(*p);
  }
  std::string lowered(joined.size() + 1, '\0');
  lower_case_buffer(lowered.data(), joined.c_str());
  d_int_own words(new_d_int(100)), spans(new_d_int(100));
  dstr_own infos(new_d_string(1000));
  if (!words || !spans || !infos) return;
  const uint32_t n = classify_match(words.get(), spans.get(), infos.get(), lowered.c_str(), '/',
                                    t->unit_classifier, 0, 1, nullptr);
  const char* info = get_d_string(infos.get());
  const char* end = info + infos->length;
  // The matches' strings lie end to end, each with its ending null; the step over size + 1 bytes
  // reaches the next one, and the end test stops when there are fewer strings than matches.
  for (uint32_t r = 0; r < n && info < end; ++r) {
    const std::string text(info);
    info += text.size() + 1;
    // The string reads "tags:score:info": "A/B:120:text" gives the tags "A/B", the score 120 and
    // the info "text". Only the first two colons split, so the info may hold more; a missing part
    // is read as empty, and an empty score as 0.
    const size_t c1 = text.find(':');
    const size_t c2 = c1 == std::string::npos ? std::string::npos : text.find(':', c1 + 1);
    const std::string tags = text.substr(0, c1);
    const std::string score =
        c1 == std::string::npos ? std::string() : text.substr(c1 + 1, c2 - c1 - 1);
    const uint32_t value = score == "-"
                               ? kForceScore
                               : static_cast<uint32_t>(std::strtoul(score.c_str(), nullptr, 10));
    add_analysis(pw, static_cast<uint32_t>(get_d_int(words.get(), 2 * r)),
                 static_cast<uint32_t>(get_d_int(words.get(), 2 * r + 1)), value, tags,
                 c2 == std::string::npos ? std::string() : text.substr(c2 + 1));
  }
  // Marks where the classifier's entries end. phrase_step appends behind them, while unit_step and
  // its lookups must see the classifier's alone.
  pw.classifier_count = pw.total;
}

// Step 4: analyses, chosen tag and score of every word.
void dictionary_step(classic_sentence_work& sw, const htagger* t, htagger_context* c) {
  dstr_own out(new_d_string(100));
  if (!out) return;
  for (uint32_t k = 0; k < sw.word_count; ++k) {
    const char* w = word_at(sw, k);
    std::string& list = sw.analyses[k];
    // Numbers skip both lookups. Their score of 1 is only a default that an analysis scoring 2 or
    // more replaces.
    if (is_number_word(w)) {
      list = std::string(w) + ":digit";
      sw.chosen[k] = "digit";
      sw.scores[k] = 1;
      continue;
    }
    bool found = false;
    if (sw.analysis_table != nullptr && std::strcmp(w, ".") != 0 &&
        get_value_hash_string(out.get(), w, sw.analysis_table) != MV_NONE) {
      list = get_d_string(out.get());
      // An entry with an empty list counts as not found, so the dictionary is still asked.
      found = !list.empty();
    }
    if (!found && t->dictionary != nullptr) {
      clear_d_string(out.get());
      if (lookup_word_compound_mdic(out.get(), w, t->dictionary, c->mdic) > 0) {
        list = get_d_string(out.get());
        found = !list.empty();
      }
      // Tried only after the form as written has failed, so an entry with the capital wins. Only
      // the first byte changes: "The" is looked up as "the", "USA" as "uSA".
      if (!found && is_upper(w[0])) {
        std::string lowered(w);
        lowered[0] = static_cast<char>(lower_case_table()[static_cast<unsigned char>(w[0])]);
        clear_d_string(out.get());
        if (lookup_word_compound_mdic(out.get(), lowered.c_str(), t->dictionary, c->mdic) > 0) {
          list = get_d_string(out.get());
          found = !list.empty();
        }
      }
    }
    if (found) {
      while (!list.empty() && list.back() == ',') list.pop_back();
      // A single analysis settles the tag, at 49999. With several, the tag stays empty and the
      // score 0, so the first analysis with a positive score can decide in apply_step.
      if (split_analyses(list).size() == 1) {
        sw.chosen[k] = tag_of(list);
        sw.scores[k] = kOneAnalysisScore;
      }
      continue;
    }
    // Unknown words get a default by shape: one of the four marks alone is "sep", a capital first
    // byte gives "PN", anything else "inc". The score of 1 lets nearly every later analysis
    // replace it.
    const char* tag = std::strlen(w) == 1 && std::strchr(",.?!", w[0]) != nullptr ? "sep"
                      : is_upper(w[0])                                            ? "PN"
                                                                                  : "inc";
    list = std::string(w) + ":" + tag;
    sw.chosen[k] = tag;
    sw.scores[k] = 1;
  }
}

// Step 5: the unit sentence (several-word classifier units with an info
// string stand as that string, written at their first word).
void unit_step(classic_sentence_work& sw, const classic_phrase_work& pw) {
  bool any = false;
  for (uint32_t r = 0; r < pw.classifier_count; ++r) any = any || !pw.infos[r].empty();
  sw.unit_starts.clear();
  // Without info strings every unit is one word and sw.units is not filled again. phrase_step
  // reads the text of longer units only, so older tokens there are not looked at.
  if (!any) {
    for (uint32_t k = 0; k < sw.word_count; ++k) sw.unit_starts.push_back(k);
    sw.unit_count = sw.word_count;
    return;
  }
  // Finds the unit that covers word k, leaving out one that lies within a longer one: with spans
  // 2-3 and 2-5, word 3 belongs to 2-5. Of two equal spans neither is longer, and the first listed
  // is taken.
  auto unit_of = [&](uint32_t k) {
    for (uint32_t r = 0; r < pw.classifier_count; ++r) {
      const uint32_t f = pw.spans[2 * r], l = pw.spans[2 * r + 1];
      if (pw.infos[r].empty() || l <= f || k < f || k > l) continue;
      bool inside_other = false;
      for (uint32_t q = 0; q < pw.classifier_count && !inside_other; ++q)
        inside_other = q != r && !pw.infos[q].empty() && pw.spans[2 * q] <= f &&
                       pw.spans[2 * q + 1] >= l && pw.spans[2 * q + 1] - pw.spans[2 * q] > l - f;
      if (!inside_other) return r;
    }
    return MV_NONE;
  };
  std::string text;
  for (uint32_t k = 0; k < sw.word_count; ++k) {
    const uint32_t r = unit_of(k);
    // The later words of a unit are left out, since its info string stands for the whole span at
    // its first word.
    if (r != MV_NONE && k != pw.spans[2 * r]) continue;
    if (!text.empty()) text.push_back(' ');
    text += r != MV_NONE ? pw.infos[r] : word_at(sw, k);
    // Entry u is the word at which unit u begins. Five words with a unit over words 1 to 3 give 0,
    // 1, 4, hence the lengths 1, 3, 1.
    sw.unit_starts.push_back(k);
  }
  tokenize_sentence(sw.units, text.c_str(), sw.tokenizer);
  // Counted from the starts and not from the tokenizer's result; a reader of sw.units therefore
  // checks the index against that record's own count first.
  sw.unit_count = static_cast<uint32_t>(sw.unit_starts.size());
}

uint32_t unit_length(const classic_sentence_work& sw, uint32_t u) {
  // A unit reaches up to the start of the next one, the last unit up to the end of the sentence.
  const uint32_t next = u + 1 < sw.unit_count ? sw.unit_starts[u + 1] : sw.word_count;
  return next - sw.unit_starts[u];
}

uint32_t tag_count(const phrase_table* p, uint32_t phrase) {
  return static_cast<uint32_t>(split(get_d_strings(nullptr, p->tags, phrase), '/').size());
}

void record_phrase(classic_phrase_work& pw, const phrase_table* p, uint32_t phrase, uint32_t first,
                   uint32_t last) {
  // The automaton may come without a phrase table, and its outputs may exceed the table; neither
  // adds an analysis.
  if (p == nullptr || phrase >= p->count) return;
  add_analysis(pw, first, last, static_cast<uint32_t>(get_d_int(p->priorities, phrase)),
               get_d_strings(nullptr, p->tags, phrase), "");
}

// Step 6: the phrase automaton over the words, their tags and the units.
void phrase_step(classic_phrase_work& pw, const classic_sentence_work& sw, const htagger* t) {
  FSOBJECT* a = t->phrase_automaton;
  if (a == nullptr || a->getAlph == nullptr) return;
  alph_o* alph = a->getAlph(a, 0);
  if (alph == nullptr) return;
  // A position in the automaton, with the number of words read since its phrase began. The first
  // word of a match follows from it: a count of 2 at word 5 means the phrase began at word 3.
  struct active_state {
    uint32_t state, count;
  };
  // A unit is read at its first word but takes effect at its last. The countdown starts at the
  // unit's length and drops once per word, the first included: a unit of 3 words that begins at
  // word 4 completes at word 6.
  struct pending_unit {
    uint32_t target, countdown, unit;
  };
  std::vector<active_state> active{{0, 0}}, next, completed;
  std::vector<pending_unit> pending;
  std::vector<std::string> symbols;
  walker walk(a);
  std::unordered_set<uint64_t> seen;
  for (uint32_t k = 0; k < sw.word_count; ++k) {
    next.clear();
    completed.clear();
    for (uint32_t u = 0; u < sw.unit_count; ++u) {
      // Units of one word are left to the word symbols further down.
      if (sw.unit_starts[u] != k || unit_length(sw, u) < 2) continue;
      const char* text = u < sw.units->count ? token_text_sentence(sw.units, u) : "";
      const char* symbol = std::strcmp(text, "morvantaN") == 0     ? ":N"
                           : std::strcmp(text, "morvantaNpl") == 0 ? ":Npl"
                                                                   : ":PN";
      const uint32_t id = find_alph_o(alph, symbol);
      for (const active_state& x : active) {
        const uint32_t to = walk.follow(x.state, id);
        const pending_unit unit{to, unit_length(sw, u), u};
        // Active entries that differ only in their count reach the same target through the same
        // unit. One is enough, because the start of such a match is worked out from the unit's
        // index and not from the count.
        if (to != MV_NONE &&
            std::none_of(pending.begin(), pending.end(), [&](const pending_unit& q) {
              return q.target == unit.target && q.countdown == unit.countdown &&
                     q.unit == unit.unit;
            }))
          pending.push_back(unit);
      }
    }
    // A word is offered as itself and as the tags of its analyses: "Dogs" with "dog:Npl" is read
    // as "dogs" and as ":Npl". Analyses sharing a tag repeat a symbol, which is harmless: keep
    // drops equal states, and an equal score changes no tag.
    symbols.assign(1, word_at(sw, k));
    for (const std::string& analysis : split_analyses(sw.analyses[k]))
      symbols.push_back(":" + tag_of(analysis));
    for (std::string& symbol : symbols) {
      if (!symbol.empty())
        symbol[0] = static_cast<char>(lower_case_table()[static_cast<unsigned char>(symbol[0])]);
      const uint32_t id = find_alph_o(alph, symbol.c_str());
      if (id == MV_NONE) continue;
      for (const active_state& x : active) {
        const uint32_t to = walk.follow(x.state, id);
        if (to == MV_NONE) continue;
        next.push_back({to, x.count + 1});
        // Each final state reached is recorded at once and the walk goes on, so a short phrase and
        // a longer one containing it both enter the contest by score. The test on the count keeps
        // the unsigned subtraction from wrapping.
        if (const uint32_t p = final_output(a, to); p != 0)
          record_phrase(pw, t->phrases, p - 1, x.count > k ? 0 : k - x.count, k);
      }
    }
    for (size_t i = 0; i < pending.size();) {
      // After an erase the next entry moves into slot i, so i advances only when the entry stays.
      pending_unit& q = pending[i];
      if (--q.countdown > 0) {
        ++i;
        continue;
      }
      const uint32_t p = final_output(a, q.target);
      // y is the number of tags, and so of units, that the phrase covers; without a phrase the
      // unit stands alone and y is 1.
      const uint32_t y = p != 0 && t->phrases != nullptr && p - 1 < t->phrases->count
                             ? tag_count(t->phrases, p - 1)
                             : 1;
      // The span runs from a unit index to a word index. With units starting at words 0, 1, 2 and
      // 5, a phrase of 2 tags that ends with unit 2 is recorded at word 4 as 1 to 4. Four words do
      // not fit two tags, so apply_step places the tags by units.
      if (p != 0) record_phrase(pw, t->phrases, p - 1, q.unit + 1 >= y ? q.unit + 1 - y : 0, k);
      // The count is chosen so that the next word works out the same start: in that example it is
      // 1 + (5 - 2) = 4, and word 5 gives 5 - 4 = 1.
      completed.push_back({q.target, y - 1 + (k + 1 >= q.unit ? k + 1 - q.unit : 0)});
      pending.erase(pending.begin() + static_cast<std::ptrdiff_t>(i));
    }
    // The next active set, each (state, count) once: equal entries would
    // only repeat the same matches, and a cyclic automaton would multiply
    // them word after word.
    active.clear();
    seen.clear();
    // State and count are packed into one key, the state in the upper 32 bits, so two entries are
    // equal only when both parts are.
    auto keep = [&](const active_state& x) {
      if (seen.insert((uint64_t{x.state} << 32) | x.count).second) active.push_back(x);
    };
    for (const active_state& x : next) keep(x);
    // The start state is put back after each word, because a phrase may begin at any word.
    keep({0, 0});
    for (const active_state& x : completed) keep(x);
  }
}

// Only the first word of a unit is listed in unit_starts; a word further inside a unit gives
// false.
bool begins_long_unit(const classic_sentence_work& sw, uint32_t w) {
  for (uint32_t u = 0; u < sw.unit_count; ++u)
    if (sw.unit_starts[u] == w) return unit_length(sw, u) > 1;
  return false;
}

// Step 7: analyses override tags where their score is higher.
void apply_step(classic_sentence_work& sw, const classic_phrase_work& pw) {
  // Only a strictly higher score wins, so on a tie the earlier analysis stays. The classifier's
  // entries stand before the phrases' and therefore win ties against them.
  auto take = [&](uint32_t w, const std::string& tag, uint32_t score) {
    if (w < sw.word_count && score > sw.scores[w]) {
      sw.chosen[w] = tag;
      sw.scores[w] = score;
    }
  };
  for (uint32_t a = 0; a < pw.total; ++a) {
    const uint32_t s = pw.spans[2 * a], e = pw.spans[2 * a + 1];
    const std::vector<std::string> tags = split(pw.tags[a], '/');
    const auto y = static_cast<uint32_t>(tags.size());
    // As many tags as words: the tags go to the words one by one.
    if (e >= s && y == e - s + 1) {
      for (uint32_t i = 0; i < y; ++i) take(s + i, tags[i], pw.scores[a]);
      continue;
    }
    // The unit token that holds word e, then the y tokens ending with it.
    uint32_t u = MV_NONE;
    for (uint32_t v = 0; v < sw.unit_count && sw.unit_starts[v] <= e; ++v) u = v;
    // A phrase with more tags than there are units up to word e cannot be placed; the test also
    // keeps u + 1 - y from wrapping below.
    if (u == MV_NONE || u + 1 < y) continue;
    for (uint32_t i = 0; i < y; ++i) {
      const uint32_t w = sw.unit_starts[u + 1 - y + i];
      // A merged unit uses up its tag without passing it on: only units of one word take a tag
      // here.
      if (!begins_long_unit(sw, w)) take(w, tags[i], pw.scores[a]);
    }
  }
}

}  // namespace

// Undoes the joining done in classic_step_htagger: "go,went" for the word "went" gives "go". A
// name without that ending, such as a lemma equal to its word, comes back unchanged.
std::string lemma_of_second_name(const std::string& second, const std::string& word) {
  const std::string tail = "," + word;
  if (second != word && second.size() > tail.size() && second.ends_with(tail))
    return second.substr(0, second.size() - tail.size());
  return second;
}

// ---- phrase table ----

phrase_table* new_phrase_table() {
  auto* p = new (std::nothrow) phrase_table();
  if (p == nullptr) return nullptr;
  p->phrases = new_d_strings(100);
  p->tags = new_d_strings(100);
  p->priorities = new_d_int(100);
  if (p->phrases == nullptr || p->tags == nullptr || p->priorities == nullptr) {
    // The release function skips null members, so it also cleans up a table that was only partly
    // made.
    free_phrase_table(p, 0);
    return nullptr;
  }
  return p;
}

void free_phrase_table(phrase_table* p, int32_t owner) {
  if (p == nullptr || !ref_release_owned(p->refcount, p->owner, owner)) return;
  if (p->phrases != nullptr) free_d_strings(p->phrases, 0);
  if (p->tags != nullptr) free_d_strings(p->tags, 0);
  if (p->priorities != nullptr) free_d_int(p->priorities);
  delete p;
}

// Null when the file cannot be opened; tagger_pipeline_new then goes on without phrases.
phrase_table* read_text_phrase_table(const char* path) {
  file_own f(std::fopen(path, "r"));
  if (!f) return nullptr;
  phrase_table* p = new_phrase_table();
  if (p == nullptr) return nullptr;
  std::string line;
  while (read_text_line(f.get(), &line, true)) {
    // A line reads "phrase$tags$priority", for example "of course$A/B$120". A line with fewer than
    // two "$" is skipped and takes no number, so phrase numbers count kept lines, not lines of the
    // file.
    const size_t d1 = line.find('$');
    const size_t d2 = d1 == std::string::npos ? std::string::npos : line.find('$', d1 + 1);
    if (d2 == std::string::npos) continue;
    add_d_strings(p->phrases, line.substr(0, d1).c_str());
    add_d_strings(p->tags, line.substr(d1 + 1, d2 - d1 - 1).c_str());
    // Stored at the current count, which grows only afterwards, so the priority has the same index
    // as the phrase and the tags just added.
    set_d_int(p->priorities, p->count,
              static_cast<int32_t>(std::strtol(line.c_str() + d2 + 1, nullptr, 10)));
    ++p->count;
  }
  return p;
}

// ---- work records ----

classic_phrase_work* new_classic_phrase_work() { return new (std::nothrow) classic_phrase_work(); }

void free_classic_phrase_work(classic_phrase_work* w, int32_t owner) {
  if (w == nullptr || !ref_release_owned(w->refcount, w->owner, owner)) return;
  delete w;
}

classic_sentence_work* new_classic_sentence_work() {
  auto* w = new (std::nothrow) classic_sentence_work();
  if (w == nullptr) return nullptr;
  w->words = new_sentence();
  w->units = new_sentence();
  if (w->words == nullptr || w->units == nullptr) {
    free_classic_sentence_work(w, 0);
    return nullptr;
  }
  return w;
}

void free_classic_sentence_work(classic_sentence_work* w, int32_t owner) {
  if (w == nullptr || !ref_release_owned(w->refcount, w->owner, owner)) return;
  // The sentences go before the tokenizer, since releasing them needs it.
  if (w->words != nullptr) free_sentence(w->words, w->tokenizer, 0);
  if (w->units != nullptr) free_sentence(w->units, w->tokenizer, 0);
  if (w->tokenizer != nullptr) free_tokenizer_o(w->tokenizer, 0);
  if (w->analysis_table != nullptr) release_hash_string(w->analysis_table, 0);
  delete w;
}

// ---- the classic step ----

void classic_step_htagger(sentence_tags* st, const sentence* s, hash_string* table,
                          const htagger* t, htagger_context* c) {
  // REQUIRES: a context that holds both work records; they are used without a test.
  classic_phrase_work& pw = *c->phrase_work;
  classic_sentence_work& sw = *c->sentence_work;
  // Cleared before the tokenizer test, so a tagger without a tokenizer yields an empty result and
  // not the previous sentence's.
  clear_works(pw, sw);
  reset_sentence_tags(st);
  if (t->tokenizer == nullptr) return;
  if (sw.tokenizer != t->tokenizer) {
    // Records made through the old tokenizer go with it.
    if (sw.tokenizer != nullptr) {
      free_sentence(sw.words, sw.tokenizer, 0);
      free_sentence(sw.units, sw.tokenizer, 0);
      sw.words = new_sentence();
      sw.units = new_sentence();
      free_tokenizer_o(sw.tokenizer, 0);
    }
    sw.tokenizer = t->tokenizer;
    // The work record holds a count of its own, because its tokens need this tokenizer for their
    // release, possibly after the tagger is gone.
    incref_tokenizer_o(sw.tokenizer);
    if (sw.words == nullptr || sw.units == nullptr) return;
  }
  if (sw.analysis_table == nullptr && table != nullptr) {
    sw.analysis_table = table;
    ++table->refcount;
  }
  // The words again, after a leading ".".
  std::string text = ". ";
  // The "." takes index 0, so the sentence's words are numbered from 1 in the work record. The
  // loop that fills the tags record starts at 1 and writes entry k - 1 for this reason.
  for (uint32_t i = 0; i < s->count; ++i) {
    if (i > 0) text.push_back(' ');
    text += token_text_sentence(s, i);
  }
  sw.word_count = tokenize_sentence(sw.words, text.c_str(), sw.tokenizer);
  const uint32_t n = sw.word_count;
  // Sized before the steps run: dictionary_step and apply_step write to these tables by word
  // number and do not enlarge them.
  sw.scores.assign(n, 0);
  sw.chosen.assign(n, std::string());
  sw.lemmas.assign(n, std::string());
  sw.analyses.assign(n, std::string());
  // The order is binding: unit_step needs the classifier's spans, phrase_step needs the
  // dictionary's analyses and the units, and apply_step compares the collected scores with those
  // dictionary_step has set.
  classifier_step(pw, sw, t);
  dictionary_step(sw, t, c);
  unit_step(sw, pw);
  phrase_step(pw, sw, t);
  apply_step(sw, pw);
  // Lemmas: the first analysis with the chosen tag; a lemma that is not the
  // word itself is followed by "," and the word.
  for (uint32_t k = 0; k < n; ++k) {
    const std::string word = word_at(sw, k);
    for (const std::string& analysis : split_analyses(sw.analyses[k])) {
      const size_t colon = analysis.rfind(':');
      if (colon == std::string::npos || analysis.substr(colon + 1) != sw.chosen[k]) continue;
      const std::string lemma = analysis.substr(0, colon);
      // For "went" with the chosen analysis "go:V" this stores "go,went"; for "go" with "go:V"
      // just "go". Where no analysis has the chosen tag, the lemma stays empty.
      sw.lemmas[k] = lemma == word ? lemma : lemma + "," + word;
      break;
    }
  }
  // The tags record: one entry per word after the leading ".".
  st->names_ready = 1;
  st->first_names.clear();
  st->second_names.clear();
  st->first_offsets.clear();
  st->second_offsets.clear();
  dstr_own mapped(new_d_string(32));
  dstr_own value(new_d_string(32));
  for (uint32_t k = 1; k < n; ++k) {
    const uint32_t i = k - 1;
    open_word_sentence_tags(st, i);
    st->counts[i] = 1;
    std::string first = sw.chosen[k];
    // A tag that the map does not list is kept as it is, and so are the tags when there is no map
    // or no buffer.
    if (t->tag_map != nullptr && mapped &&
        get_value_static_hash_string(mapped.get(), first.c_str(), t->tag_map) != MV_NONE)
      first = get_d_string(mapped.get());
    std::string second = sw.lemmas[k];
    // A word without a lemma is its own second name, and its flag is set to tell this apart from a
    // lemma equal to the word. Its entry in the analysis table, if there is one, is kept as the
    // word's value.
    if (second.empty()) {
      second = word_at(sw, k);
      st->word_flags[i] = 1;
      if (sw.analysis_table != nullptr && value &&
          get_value_hash_string(value.get(), second.c_str(), sw.analysis_table) != MV_NONE)
        st->word_values[i] = get_d_string(value.get());
    }
    // The offset is taken before the name is appended. Names lie end to end with an ending null:
    // after "N" at offset 0 the next one starts at 2. Both offset lists get one entry per word and
    // stay in step.
    st->first_offsets.push_back(static_cast<uint32_t>(st->first_names.size()));
    st->first_names += first;
    st->first_names.push_back('\0');
    st->second_offsets.push_back(static_cast<uint32_t>(st->second_names.size()));
    st->second_names += second;
    st->second_names.push_back('\0');
  }
}

// Returns the number of tokens; 0 stands for an empty text as well as for a missing tokenizer, and
// the tags record is then left untouched.
uint32_t tag_text_classic(classic_result* r, const char* text, const htagger* t,
                          htagger_context* c) {
  if (t->tokenizer == nullptr) return 0;
  const uint32_t n = tokenize_sentence(r->words, text, t->tokenizer);
  if (n == 0) return 0;
  classic_step_htagger(r->tags, r->words, nullptr, t, c);
  // The step names every word itself; naming from candidates is only for
  // records filled without names.
  if (!r->tags->names_ready) name_tags_sentence_tags(r->tags, r->words);
  return n;
}

int tag_file_classic(FILE* in, FILE* out, const htagger* t) {
  if (t->tokenizer == nullptr) return 0;
  // One context and one pair of records serve the whole file, so the tokenizer reference and the
  // buffers are carried from line to line.
  owner_ptr<htagger_context, free_htagger_context> c(new_htagger_context());
  sentence* words = new_sentence();
  sentence_tags* tags = new_sentence_tags();
  const bool ready = c && words != nullptr && tags != nullptr;
  std::string line;
  line.reserve(1000);
  while (ready && read_text_line(in, &line, true)) {
    // A line is one sentence; a line without tokens prints nothing.
    if (tokenize_sentence(words, line.c_str(), t->tokenizer) == 0) continue;
    classic_step_htagger(tags, words, nullptr, t, c.get());
    print_sentence_tags(out, words, tags, nullptr);
  }
  free_sentence_tags(tags, 0);
  if (words != nullptr) free_sentence(words, t->tokenizer, 0);
  return ready ? 1 : 0;
}

void add_tag_lattice(FSOBJECT* lattice, const sentence* s, const htagger* t, htagger_context* c) {
  if (lattice->getAlph == nullptr || lattice->addState == nullptr || lattice->addTrans == nullptr ||
      lattice->setStateType == nullptr)
    return;
  owner_ptr<sentence_tags, free_sentence_tags> tags(new_sentence_tags());
  d_int_own members(new_d_int(16));
  dstr_own name(new_d_string(16));
  if (!tags || !members || !name) return;
  // The tagging runs before the lattice is emptied, so running out of memory for the records above
  // leaves the lattice as it was.
  classic_step_htagger(tags.get(), s, nullptr, t, c);
  // The chain starts at state 0 of an emptied automaton (a kind without a
  // reset operation is taken as it comes, with its state 0).
  if (lattice->reset != nullptr) lattice->reset(lattice);
  alph_o* labels = lattice->getAlph(lattice, 0);
  if (labels == nullptr) return;
  if (lattice->nb_states == 0) lattice->addState(lattice);
  uint32_t current = 0;
  const classic_sentence_work& sw = *c->sentence_work;
  for (uint32_t i = 0; i < tags->word_count; ++i) {
    // The work record still holds the sentence just tagged; its words are numbered one higher than
    // the tags because of the leading ".".
    const std::string word = word_at(sw, i + 1);
    const std::string lemma = lemma_of_second_name(second_name_sentence_tags(tags.get(), i), word);
    add_tag_htagger(members.get(), first_name_sentence_tags(tags.get(), i), t);
    // The list is read from index 1 up to its end mark 100000001. Every class adds an arc behind
    // the previous one, so a tag with three classes makes three arcs in a row and not three
    // alternatives.
    for (uint32_t m = 1; static_cast<uint32_t>(get_d_int(members.get(), m)) != 100000001u; ++m) {
      const auto id = static_cast<uint32_t>(get_d_int(members.get(), m));
      std::string label;
      // Two classes are placeholders, filled with the word's lemma and with the word itself; any
      // other class puts its own name on the arc.
      if (id == kLemmaClass) {
        label = lemma;
      } else if (id == kWordClass) {
        label = word;
      } else {
        clear_d_string(name.get());
        if (t->syntax != nullptr) string_of_id_alph_o(t->syntax, name.get(), id);
        label = get_d_string(name.get());
      }
      // addState gives the number of states after the addition, so the new state's number is one
      // less.
      const uint32_t next = lattice->addState(lattice) - 1;
      const uint32_t symbol = find_or_add_alph_o(labels, label.c_str());
      lattice->addTrans(lattice, current, &symbol, next);
      // A small number gets a second arc between the same two states: "1998" can be read as "num"
      // or as "year", "4500" only as "num".
      if (label == "num" && std::strtoul(word.c_str(), nullptr, 10) <= kYearLimit) {
        const uint32_t year = find_or_add_alph_o(labels, "year");
        lattice->addTrans(lattice, current, &year, next);
      }
      current = next;
    }
  }
  // The end of the chain is the only state made final here; without words that is state 0.
  lattice->setStateType(lattice, current, kLatticeFinal);
}

htagger* tagger_pipeline_new(const char* tokenizer_path, const char* dictionary_path,
                             const char* classifier_path, const char* phrase_table_path,
                             const char* phrase_automaton_path, const char* syntax_path) {
  // Held by an owner until the end, so each early return frees the tagger with the members loaded
  // so far.
  owner_ptr<htagger, free_htagger> t(new_htagger_of_hntagger(nullptr));
  if (!t) return nullptr;
  t->encoding = 0;
  t->tokenizer = load_tokenizer_o(tokenizer_path);
  if (t->tokenizer == nullptr) return nullptr;
  incref_tokenizer_o(t->tokenizer);
  t->dictionary = load_mdic(dictionary_path);
  if (t->dictionary == nullptr) return nullptr;
  ++t->dictionary->refcount;
  t->unit_classifier = load_classifier(classifier_path);
  if (t->unit_classifier == nullptr) return nullptr;
  ++t->unit_classifier->refcount;
  // The tokenizer, the dictionary and the classifier are required, but the phrase table and the
  // phrase automaton are not: when they are missing, phrase_step adds nothing.
  t->phrases = read_text_phrase_table(phrase_table_path);
  if (file_own f{std::fopen(phrase_automaton_path, "rb")}) {
    // Two words stand in front of the automaton, and only the second is checked. On a mismatch the
    // automaton stays null; on a match reading goes on right behind them.
    stream_reader r = make_stream_reader(f.get());
    uint32_t first = 0, second = 0;
    if (sr_read_u32(&r, &first) && sr_read_u32(&r, &second) && second == kPhraseAutomatonType)
      t->phrase_automaton = read_fsobject(f.get());
    if (t->phrase_automaton != nullptr) ++t->phrase_automaton->refcount;
  }
  set_syntax_htagger(t.get(), syntax_path);
  return t.release();
}

// ---- file body ----

int write_classic_htagger(FILE* f, const htagger* t, uint32_t version) {
  // Checked before the first byte is written, so an incomplete tagger leaves nothing in the
  // stream.
  if (t->dictionary == nullptr || t->phrase_automaton == nullptr ||
      t->phrase_automaton->write == nullptr || t->tokenizer == nullptr ||
      t->unit_classifier == nullptr) {
    P_THROWF(MV_ERROR,
             "A classic tagger needs its dictionary, phrases, tokenizer and classifier.\n");
    return 0;
  }
  if (!write_mdic(f, t->dictionary) || !t->phrase_automaton->write(t->phrase_automaton, f) ||
      !write_tokenizer_o(t->tokenizer, f) || !write_classifier(f, t->unit_classifier))
    return 0;
  owner_ptr<phrase_table, free_phrase_table> empty;
  const phrase_table* p = t->phrases;
  if (p == nullptr) {
    // The reader expects the three lists in any case, so a tagger without phrases writes an empty
    // table.
    empty.reset(new_phrase_table());
    if (!empty) return 0;
    p = empty.get();
  }
  if (!write_d_strings(f, p->phrases) || !write_d_strings(f, p->tags) ||
      !write_d_int(f, p->priorities))
    return 0;
  // The syntax classes: an alphabet seeded with "##", "WORD" and "CAN" when
  // the tagger has none.
  std::unique_ptr<d_int, free_fn<free_d_int>> no_starts, no_members;
  alph_o* syntax = t->syntax;
  owner_ptr<alph_o, release_alph_o> seeded;
  if (syntax == nullptr) {
    hash_string* names = new_hash_string(11, 0);
    if (names == nullptr) return 0;
    enable_reverse_hash_string(names);
    seeded.reset(new_alph_o_of_hash_string(names));
    if (!seeded) {
      // The table is freed here only because no alphabet was made to take it over.
      free_hash_string(names);
      return 0;
    }
    // The order matters: "WORD" and "CAN" must receive the ids 1 and 2 that kWordClass and
    // kLemmaClass stand for, with "##" before them as 0.
    for (const char* n : {"##", "WORD", "CAN"}) find_or_add_alph_o(seeded.get(), n);
    syntax = seeded.get();
  }
  const d_int* starts = t->syntax_starts;
  const d_int* members = t->syntax_members;
  if (starts == nullptr) {
    no_starts.reset(new_d_int(1));
    starts = no_starts.get();
  }
  if (members == nullptr) {
    no_members.reset(new_d_int(1));
    members = no_members.get();
  }
  if (starts == nullptr || members == nullptr || !write_alph_o(f, syntax) ||
      !write_d_int(f, starts) || !write_d_int(f, members))
    return 0;
  // From version 3 on, a marker word tells whether a tag map follows; a lower version leaves the
  // map out.
  if (version >= 3) {
    if (t->tag_map != nullptr) {
      write_u32(f, kTagMapMark);
      if (!write_static_hash_string(f, t->tag_map)) return 0;
    } else {
      write_u32(f, MV_NONE);
    }
  }
  // The results of the marker writes are not tested singly; the stream's error flag reports them
  // here.
  return std::ferror(f) ? 0 : 1;
}

// Fills the given tagger in the order write_classic_htagger uses. On failure the members read so
// far stay in the tagger, with their counts raised, for whoever releases it.
int read_classic_htagger(FILE* f, htagger* t, uint32_t version) {
  t->dictionary = read_mdic(f);
  if (t->dictionary == nullptr) return 0;
  ++t->dictionary->refcount;
  t->phrase_automaton = read_fsobject(f);
  if (t->phrase_automaton == nullptr) return 0;
  ++t->phrase_automaton->refcount;
  t->tokenizer = read_tokenizer_o(f);
  if (t->tokenizer == nullptr) return 0;
  incref_tokenizer_o(t->tokenizer);
  t->unit_classifier = read_classifier(f);
  if (t->unit_classifier == nullptr) return 0;
  ++t->unit_classifier->refcount;
  t->phrases = new_phrase_table();
  if (t->phrases == nullptr || read_d_strings(t->phrases->phrases, f) == nullptr ||
      read_d_strings(t->phrases->tags, f) == nullptr)
    return 0;
  // read_d_int returns a new array, so the one made with the table has to go first.
  free_d_int(t->phrases->priorities);
  t->phrases->priorities = read_d_int(f);
  if (t->phrases->priorities == nullptr) return 0;
  t->phrases->count = count_d_strings(t->phrases->phrases);
  // Every phrase needs its tags and priority.
  if (count_d_strings(t->phrases->tags) < t->phrases->count ||
      t->phrases->priorities->capacity < t->phrases->count) {
    // This check lets record_phrase and tag_count index the tags and priorities with only the
    // phrase number tested against the count.
    P_THROWF(MV_ERROR, "Invalid tagger.\n");
    return 0;
  }
  // A version 1 body ends here; the tagger is then left without the syntax classes and the tag
  // map.
  if (version == 1) return 1;
  t->syntax = read_alph_o(f);
  if (t->syntax == nullptr) return 0;
  t->syntax_starts = read_d_int(f);
  if (t->syntax_starts == nullptr) return 0;
  t->syntax_members = read_d_int(f);
  if (t->syntax_members == nullptr) return 0;
  t->syntax_member_count = t->syntax_members->capacity;
  if (version >= 3) {
    stream_reader r = make_stream_reader(f);
    uint32_t mark = 0;
    if (!sr_read_u32(&r, &mark)) {
      P_THROWF(MV_ERROR, "Invalid tagger.\n");
      return 0;
    }
    // Any other marker means that no map follows; tag_map is left alone, and without a map the
    // tags keep their own names.
    if (mark == kTagMapMark) {
      t->tag_map = read_static_hash_string(f);
      if (t->tag_map == nullptr) return 0;
      ++t->tag_map->refcount;
    }
  }
  return 1;
}
