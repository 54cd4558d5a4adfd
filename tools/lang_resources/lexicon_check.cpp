// lexicon_check: checks the German, French or Spanish resources against their
// lexicon.
//
//   lexicon_check de WORDS_JSON VERBS_JSON ADJECTIVES_JSON CLOSED_TSV FULL_DIR HELD_DIR [CSV]
//   lexicon_check fr LEFFF_MLEX FULL_DIR HELD_DIR [CSV]
//   lexicon_check es ANALYSER_ATT FULL_DIR HELD_DIR [CSV]
//
// FULL_DIR holds the resources built from the whole lexicon, HELD_DIR those
// built without every tenth (lemma, tag) pair (lang_resources_build ...
// holdout). It prints:
//   - the share of lexicon rows whose form the full morphological
//     dictionary gives with the row's lemma and tag (100% expected);
//   - for the held-out forms that no kept row has, by word class: the share
//     whose lemma the held-out tagger guesses right, the share whose word
//     class it guesses right, and the same shares of the baselines
//     "lemma = form" and "the most frequent word class of the kept rows"
//     (with up to three wrong class guesses and three wrong lemma guesses
//     of each class as examples);
//   - German: the share of held-out nouns ending in a kept noun that split
//     and get their lemma from the compound lookup, and the share of the
//     other held-out nouns that split (over-splitting);
//   - with CSV (a file of "id,text" rows), the share of its word tokens
//     (tokens that begin with a letter) that are lexicon forms, as written
//     or with a lower-case first letter.
// Exit status 0 when the full check reaches 100%, 1 otherwise.
#include <cctype>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <string>

#include "en_corpus.h"
#include "en_tagging.h"
#include "lexicon.h"
#include "mvmrph/mdic.h"
#include "mvmrph/mdic_context.h"
#include "mvmrph/mdic_germanic.h"
#include "mvstd/d_string.h"

using namespace lang_resources;

namespace {

// The share of rows the dictionary gives (lemma and tag).
double full_check(const lexicon& rows, const std::string& path, size_t* missed) {
  mdic* d = load_mdic(path.c_str());
  if (d == nullptr) return -1;
  d_string* out = new_d_string(256);
  size_t hits = 0;
  *missed = 0;
  for (const lexicon_row& r : rows) {
    clear_d_string(out);
    bool hit = false;
    if (lookup_word_mdic(out, en_resources::lower_ascii(r.form).c_str(), d) > 0) {
      const std::string all = "," + std::string(get_d_string(out)) + ",";
      hit = all.find("," + en_resources::lower_ascii(r.lemma) + ":" + r.tag + ",") !=
            std::string::npos;
    }
    if (hit)
      ++hits;
    else if (++*missed <= 5)
      std::printf("  not given: %s -> %s:%s (%s)\n", r.form.c_str(), r.lemma.c_str(), r.tag.c_str(),
                  get_d_string(out));
  }
  free_d_string(out);
  free_mdic(d, 0);
  return rows.empty() ? 0 : 100.0 * static_cast<double>(hits) / static_cast<double>(rows.size());
}

// The held-out nouns no kept row has, through the held-out dictionary's
// compound analysis: those that end in a kept noun of at least four bytes
// should split and get their lexicon lemma from lookup_word_compound_mdic;
// the others (simple nouns) should not split.
void german_compounds(const std::map<std::string, std::vector<const lexicon_row*>>& unseen,
                      const lexicon& kept, const std::string& held_dir) {
  std::set<std::string> tails;
  for (const lexicon_row& r : kept)
    if ((r.tag == "NSg" || r.tag == "NPl") && r.form.size() >= 4) {
      tails.insert(en_resources::lower_ascii(lower_first(r.form)));
    }
  mdic* d = load_mdic((held_dir + "/de.utf8.AnaInfTagFas.mdic").c_str());
  if (d == nullptr) return;
  mdic_context* c = new_mdic_context();
  d_string* parts = new_d_string(64);
  d_string* analyses = new_d_string(64);
  d_string* out = new_d_string(64);
  size_t compounds = 0, split = 0, lemma_ok = 0, simple = 0, over = 0;
  for (const auto& [form, rows] : unseen) {
    if (rows.front()->tag != "NSg" && rows.front()->tag != "NPl") continue;
    const std::string lower = en_resources::lower_ascii(form);
    bool ends_in_noun = false;
    for (size_t at = 1; at + 4 <= lower.size() && !ends_in_noun; ++at)
      ends_in_noun = tails.count(lower.substr(at)) != 0;
    const uint32_t n = analyse_compound_mdic(parts, analyses, form.c_str(), d, c, 1);
    if (!ends_in_noun) {
      ++simple;
      over += n > 1;
      continue;
    }
    ++compounds;
    if (n <= 1) continue;
    ++split;
    clear_d_string(out);
    if (lookup_word_compound_mdic(out, form.c_str(), d, c) == 0) continue;
    const std::string text = get_d_string(out);
    const std::string lemma = en_resources::lower_ascii(text.substr(0, text.find(':')));
    for (const lexicon_row* r : rows)
      if (en_resources::lower_ascii(r->lemma) == lemma) {
        ++lemma_ok;
        break;
      }
  }
  auto pct = [](size_t a, size_t b) { return b ? 100.0 * static_cast<double>(a) / double(b) : 0; };
  std::printf(
      "held-out nouns ending in a kept noun: %zu, split %.1f%%, lexicon lemma from the "
      "compound lookup %.1f%%; held-out simple nouns: %zu, split %.1f%%\n",
      compounds, pct(split, compounds), pct(lemma_ok, compounds), simple, pct(over, simple));
  free_d_string(out);
  free_d_string(parts);
  free_d_string(analyses);
  free_mdic_context(c, 0);
  free_mdic(d, 0);
}

struct counts {
  size_t n = 0, lemma = 0, role = 0, lemma_base = 0, role_base = 0;
};

}  // namespace

int main(int argc, char** argv) {
  const std::string language = argc > 1 ? argv[1] : "";
  const int base = language == "de" ? 8 : 5;
  if ((language != "de" && language != "fr" && language != "es") || argc < base ||
      argc > base + 1) {
    std::fprintf(stderr,
                 "usage: lexicon_check de WORDS_JSON VERBS_JSON ADJECTIVES_JSON CLOSED_TSV "
                 "FULL_DIR HELD_DIR [CSV]\n"
                 "       lexicon_check fr LEFFF_MLEX FULL_DIR HELD_DIR [CSV]\n"
                 "       lexicon_check es ANALYSER_ATT FULL_DIR HELD_DIR [CSV]\n");
    return 2;
  }
  const std::string full = argv[base - 2], held_dir = argv[base - 1];
  lexicon rows;
  const bool read = language == "de"   ? read_german(argv[2], argv[3], argv[4], argv[5], rows)
                    : language == "fr" ? read_french(argv[2], rows)
                                       : read_spanish(argv[2], rows);
  if (!read) {
    std::fprintf(stderr, "lexicon_check: cannot read the %s lexicon\n", language.c_str());
    return 1;
  }
  size_t missed = 0;
  const double share = full_check(rows, full + "/" + language + ".utf8.AnaInfTagFas.mdic", &missed);
  if (share < 0) {
    std::fprintf(stderr, "lexicon_check: cannot load the dictionary in %s\n", full.c_str());
    return 1;
  }
  std::printf("%s: %zu lexicon rows, %.2f%% given with their lemma and tag (%zu not)\n",
              language.c_str(), rows.size(), share, missed);

  lexicon kept = rows;
  const lexicon held = held_out_rows(kept);
  std::set<std::string> kept_forms;
  std::map<std::string, size_t> classes;
  for (const lexicon_row& r : kept) {
    kept_forms.insert(r.form);
    ++classes[word_class(r.tag)];
  }
  std::string top;
  for (const auto& [c, n] : classes)
    if (top.empty() || n > classes[top]) top = c;
  // The held-out analyses of each unseen form.
  std::map<std::string, std::vector<const lexicon_row*>> unseen;
  for (const lexicon_row& r : held)
    if (!kept_forms.count(r.form)) unseen[r.form].push_back(&r);
  en_resources::english_tagger tagger(held_dir, language);
  if (!tagger.ok()) {
    std::fprintf(stderr, "lexicon_check: cannot load the tagger in %s\n", held_dir.c_str());
    return 1;
  }
  // Each form is tagged after a word of no consequence, so that it is not
  // the first word of its sentence.
  const std::string before = language == "de" ? "und " : language == "fr" ? "et " : "y ";
  std::map<std::string, counts> by_class;
  for (const auto& [form, analyses] : unseen) {
    const auto tokens = tagger.tag_sentence(before + form);
    if (tokens.size() != 2) continue;
    const std::string& lemma = tokens[1].lemma;
    const std::string cls = word_class(tokens[1].tag);
    counts& c = by_class[word_class(analyses.front()->tag)];
    ++c.n;
    bool lemma_ok = false, role_ok = false, base_lemma = false, base_role = false;
    for (const lexicon_row* r : analyses) {
      lemma_ok = lemma_ok || r->lemma == lemma;
      role_ok = role_ok || word_class(r->tag) == cls;
      base_lemma = base_lemma || r->lemma == form;
      base_role = base_role || word_class(r->tag) == top;
    }
    if ((!role_ok && c.n - c.role <= 3) || (role_ok && !lemma_ok && c.n - c.lemma <= 3))
      std::printf("  e.g. %s: %s/%s, lexicon %s/%s\n", form.c_str(), tokens[1].tag.c_str(),
                  lemma.c_str(), analyses.front()->tag.c_str(), analyses.front()->lemma.c_str());
    c.lemma += lemma_ok;
    c.role += role_ok;
    c.lemma_base += base_lemma;
    c.role_base += base_role;
  }
  if (language == "de") german_compounds(unseen, kept, held_dir);
  std::printf("held out: %zu rows, %zu forms no kept row has (most frequent class: %s)\n",
              held.size(), unseen.size(), top.c_str());
  std::printf("%-8s %8s %8s %10s %8s %10s\n", "class", "forms", "lemma%", "form=lem%", "class%",
              "top-cls%");
  counts all;
  auto pct = [](size_t a, size_t n) { return n ? 100.0 * static_cast<double>(a) / double(n) : 0; };
  for (const auto& [cls, c] : by_class) {
    std::printf("%-8s %8zu %8.1f %10.1f %8.1f %10.1f\n", cls.c_str(), c.n, pct(c.lemma, c.n),
                pct(c.lemma_base, c.n), pct(c.role, c.n), pct(c.role_base, c.n));
    all.n += c.n;
    all.lemma += c.lemma;
    all.role += c.role;
    all.lemma_base += c.lemma_base;
    all.role_base += c.role_base;
  }
  std::printf("%-8s %8zu %8.1f %10.1f %8.1f %10.1f\n", "all", all.n, pct(all.lemma, all.n),
              pct(all.lemma_base, all.n), pct(all.role, all.n), pct(all.role_base, all.n));
  if (argc == base + 1) {
    std::set<std::string> forms;
    for (const lexicon_row& r : rows) forms.insert(r.form);
    en_resources::english_tagger tagger_full(full, language);
    std::ifstream in(argv[base]);
    std::string line;
    size_t words = 0, known = 0;
    std::vector<std::string> capitalised;
    std::getline(in, line);  // the header
    while (std::getline(in, line)) {
      const size_t comma = line.find(',');
      if (comma == std::string::npos) continue;
      for (const auto& sentence : tagger_full.tag_text(line.substr(comma + 1)))
        for (const auto& w : sentence) {
          const unsigned char c = static_cast<unsigned char>(w.text[0]);
          if (!(std::isalpha(c) || c >= 0xC3)) continue;
          ++words;
          std::string lower = w.text;
          if (lower[0] >= 'A' && lower[0] <= 'Z') lower[0] = static_cast<char>(lower[0] + 32);
          known += forms.count(w.text) || forms.count(lower);
          if (c >= 'A' && c <= 'Z') capitalised.push_back(w.text);
        }
    }
    std::printf("%s: %zu word tokens, %.1f%% lexicon forms\n", argv[base], words,
                pct(known, words));
    if (language == "de") {
      // Compound analyses of the capitalised word tokens, as the text front
      // runs them.
      mdic* d = load_mdic((full + "/de.utf8.AnaInfTagFas.mdic").c_str());
      mdic_context* c = new_mdic_context();
      d_string* parts = new_d_string(64);
      d_string* analyses = new_d_string(64);
      size_t n = 0, split = 0;
      const auto start = std::chrono::steady_clock::now();
      for (const std::string& w : capitalised) {
        const uint32_t k = analyse_compound_mdic(parts, analyses, w.c_str(), d, c, 1);
        ++n;
        split += k > 1;
      }
      const double seconds =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      std::printf("compound analyses: %zu words (%zu split) in %.3f s, %.0f analyses/s\n", n, split,
                  seconds, seconds > 0 ? static_cast<double>(n) / seconds : 0.0);
      free_d_string(parts);
      free_d_string(analyses);
      free_mdic_context(c, 0);
      free_mdic(d, 0);
    }
  }
  return missed == 0 ? 0 : 1;
}
