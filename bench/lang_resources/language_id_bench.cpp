// Language identification with the compiled identifier (languages.lid):
// its load time, and its accuracy over the documents of at least 100
// characters of the benchmark corpora (en-small.csv, de.csv, fr.csv,
// es.csv), by voting and by the two-pass identifier.
//
//   lang_id_bench LANGUAGES_LID CORPORA_DIR [LEFT_OUT_LIST [MISSES_FILE [CATALOG_DIR]]]
//
// Documents in another language than their corpus are left out and
// counted: a document of the German, French or Spanish corpus whose English
// function words (a list written for this check, below) are at least 3 and
// at least twice its own language's; an English document likewise with the
// words of German, French or Spanish. NO_TEXT_LIST (one document id a line,
// "#" comments: bench/lang_resources/language_id_left_out.txt) names the
// documents a hand look at the disagreements found in another language or
// holding no running text (lists of manual-page names, option lists, paths);
// they are left out too and counted. With the corpora's sources (CORPORA_DIR/sources/LL.tsv: id,
// source), the accuracy is also given apart for the documents of manual
// pages (the identifier's training text is manual pages) and the others.
// MISSES_FILE receives every document voting gets wrong. CATALOG_DIR holds
// LL.csv (id,text) for the nine languages: translated messages of Debian's
// message catalogs, which the identifier never learnt from (made by
// run_language_id_bench.sh); their rows follow, with the same checks.
// Speed is whole-process work: run it on one core (taskset).
#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "bench_csv.h"
#include "lang_id_model.h"
#include "mvltk/lang_id.h"
#include "mvltk/language_id.h"
#include "mvltk/language_id_words.h"
#include "mvltk/language_identify.h"
#include "mvltk/language_vote.h"

namespace {

const char* const kFunctionWords[][2] = {
    {"en",
     "the of and to in is are was were be been that this these those with for from by on at as it "
     "its which what who an not or but if then than can will would should may must has have had do "
     "does there their they you your we our he she his her him them about into over under between "
     "after before when while because also only such other each any all no more most some so"},
    {"de",
     "der die das den dem des ein eine einen einem einer eines und oder aber nicht ist sind war "
     "waren wird werden wurde wurden sein hat haben hatte mit von zu zum zur für auf aus bei nach "
     "über unter vor durch gegen ohne um an im ins am vom als wie wenn dass daß ob auch nur noch "
     "schon sich sie er es wir ihr ich du man kein keine diese dieser dieses dann so sehr"},
    {"fr",
     "le la les l un une des du de et ou mais ne pas est sont était être a ont avait avec pour par "
     "sur dans en au aux ce cette ces qui que quoi dont il elle ils elles on nous vous je se sa "
     "son "
     "ses leur leurs plus peut si comme aussi tout tous"},
    {"es",
     "el la los las lo un una unos unas del al de y o pero no es son era fue ser está están ha han "
     "había con para por sobre en entre que quien cual cuando como se su sus le les nos yo tú él "
     "ella ellos este esta estos estas ese esa muy más también si porque"},
    {"it",
     "il lo la i gli le un una uno del della dei delle di e o ma non è sono era essere ha hanno "
     "con per su nel nella tra fra che chi cui come si suo sua loro questo questa quello quella "
     "anche più se perché"},
    {"pt",
     "o a os as um uma uns umas do da dos das de e ou mas não é são era ser está estão tem têm com "
     "para por sobre em no na nos nas entre que quem qual quando como se seu sua seus suas este "
     "esta isso esse essa muito mais também"},
    {"nl",
     "de het een en of maar niet is zijn was waren wordt worden werd heeft hebben had met van voor "
     "op uit bij naar over onder door tegen zonder om aan in als dat die dit deze wie wat hij zij "
     "ze wij we ik je u er ook nog geen"},
    {"sv",
     "en ett och eller men inte är var vara blir blev har hade med av för på till från vid efter "
     "över under genom mot utan om i som att det den denna detta dessa han hon de vi jag du man "
     "sig också kan ska inga"},
    {"pl",
     "i w na z do nie jest są był była było być się że to ten ta te tego tej od po przez dla przy "
     "o jak jako lub oraz ale czy jeśli gdy który która które którego co tak także już może"},
};

std::map<std::string, std::set<std::string>> function_words() {
  std::map<std::string, std::set<std::string>> out;
  for (const auto& row : kFunctionWords) {
    std::istringstream in(row[1]);
    std::string w;
    while (in >> w) out[row[0]].insert(w);
  }
  return out;
}

// The language whose function words show the document is not in its
// corpus's language, or "".
std::string other_language(const std::string& text, const std::string& corpus,
                           const std::map<std::string, std::set<std::string>>& fw) {
  std::map<std::string, int> n;
  for (const std::string& w : lang_resources::lid_text_words(text))
    for (const auto& [l, words] : fw)
      if (words.count(w) != 0) ++n[l];
  std::string best;
  for (const auto& [l, c] : n)
    if (l != corpus && (corpus == "en" ? l == "de" || l == "fr" || l == "es" : l == "en") &&
        (best.empty() || c > n[best]))
      best = l;
  if (!best.empty() && n[best] >= 3 && n[best] >= 2 * n[corpus]) return best;
  return "";
}

struct doc {
  std::string id, lang, text, source;
};

// id -> "other" or "no-text" of the hand list (id, kind, comment a line).
std::map<std::string, std::string> read_left_out(const char* path) {
  std::map<std::string, std::string> ids;
  if (path == nullptr) return ids;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string id, kind;
    if (fields >> id >> kind) ids[id] = kind;
  }
  return ids;
}

std::map<std::string, std::string> read_sources(const std::string& path) {
  std::map<std::string, std::string> out;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    const size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    const std::string source = line.substr(tab + 1);
    out[line.substr(0, tab)] = source.substr(0, source.find(':'));
  }
  return out;
}

double load_milliseconds(const char* path, int runs) {
  std::vector<double> ms;
  for (int i = 0; i < runs; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    language_id* m = load_language_identifier(path);
    const auto t1 = std::chrono::steady_clock::now();
    if (m == nullptr) return -1;
    free_language_id(m, 0);
    ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
  }
  std::sort(ms.begin(), ms.end());
  return ms[ms.size() / 2];
}

const int32_t kCandidates[] = {2, 3, 4, 5, 12, 6, 8, 9, 14, 1};

int32_t two_pass(const std::string& text, const language_id* m, int32_t* status) {
  static uint8_t map[256];
  for (int b = 0; b < 256; ++b) map[b] = static_cast<uint8_t>(b);
  int32_t flag = 0, mixed = 0, second = 0;
  uint32_t segments = 0;
  return identify_language(text.c_str(), m, m->tokenizer, nullptr, map, m->language_count,
                           IDENTIFY_DEFAULT_WORDS, 1.0f, &flag, status, 0, 1, &mixed, &second,
                           nullptr, 0, &segments, nullptr, nullptr, nullptr);
}

struct tally {
  int kept = 0, other = 0, other_by_hand = 0, no_text = 0, vote_right = 0, two_pass_right = 0,
      undecided = 0;
  int man_kept = 0, man_right = 0, rest_kept = 0, rest_right = 0;
};

// One row of the table: the documents of 100 characters or more of csv.
void evaluate(const char* code, const std::string& id_prefix, const std::string& csv,
              const std::map<std::string, std::string>& sources,
              const std::map<std::string, std::string>& by_hand,
              const std::map<std::string, std::set<std::string>>& fw, const language_id* m,
              FILE* misses) {
  std::vector<std::string> texts = bench_csv::read_texts(csv);
  const int32_t want = language_id_of_name(code);
  tally t;
  int total = 0;
  char id[32];
  for (size_t i = 0; i < texts.size(); ++i) {
    std::snprintf(id, sizeof id, "%s%06zu", id_prefix.c_str(), i + 1);
    const std::string& text = texts[i];
    if (text.size() < 100) continue;
    ++total;
    if (!other_language(text, code, fw).empty()) {
      ++t.other;
      continue;
    }
    auto hand = by_hand.find(id);
    if (hand != by_hand.end()) {
      ++(hand->second == "other" ? t.other_by_hand : t.no_text);
      continue;
    }
    ++t.kept;
    const int32_t v = identify_language_of_text(text.c_str(), kCandidates, m);
    int32_t status = 0;
    const int32_t p = two_pass(text, m, &status);
    const bool right = v == want;
    t.vote_right += right;
    t.two_pass_right += p == want;
    t.undecided += p == 0;
    auto s = sources.find(id);
    const bool man = s != sources.end() && s->second.rfind("manpages", 0) == 0;
    (man ? t.man_kept : t.rest_kept) += 1;
    (man ? t.man_right : t.rest_right) += right;
    if (!right && misses != nullptr)
      std::fprintf(misses, "%s\t%s\t%s\t%s\n", id, code, language_code_of_id(v), text.c_str());
  }
  auto pct = [](int a, int b) { return b > 0 ? 100.0 * a / b : 0.0; };
  std::printf("  %-4s %5d %6d %8d %8d %5d  %6.2f%%  %6.2f%%  %9d  %6.2f%%  %6.2f%%\n", code, total,
              t.other, t.other_by_hand, t.no_text, t.kept, pct(t.vote_right, t.kept),
              pct(t.two_pass_right, t.kept), t.undecided, pct(t.man_right, t.man_kept),
              pct(t.rest_right, t.rest_kept));
}

}  // namespace

int main(int argc, char** argv) {
  std::setlocale(LC_CTYPE, "C.UTF-8");
  if (argc < 3) {
    std::fprintf(stderr,
                 "usage: lang_id_bench LANGUAGES_LID CORPORA_DIR [NO_TEXT_LIST] [MISSES]\n");
    return 2;
  }
  const double ms = load_milliseconds(argv[1], 21);
  language_id* m = load_language_identifier(argv[1]);
  if (m == nullptr || ms < 0) return 1;
  const auto by_hand = read_left_out(argc > 3 ? argv[3] : nullptr);
  FILE* misses = argc > 4 ? std::fopen(argv[4], "w") : nullptr;
  const auto fw = function_words();
  std::printf("load: %.2f ms (median of 21 loads), %u languages\n", ms, m->language_count);
  std::printf("documents of 100 characters or more:\n");
  std::printf(
      "  lang  docs  other  by-hand  no-text  kept  voting   two-pass  undecided  manual  "
      "other-src\n");
  const std::pair<const char*, const char*> corpora[] = {
      {"en", "en-small"}, {"de", "de"}, {"fr", "fr"}, {"es", "es"}};
  const std::string dir = argv[2];
  for (const auto& [code, file] : corpora)
    evaluate(code, code, dir + "/" + file + ".csv", read_sources(dir + "/sources/" + file + ".tsv"),
             by_hand, fw, m, misses);
  if (argc > 5) {
    std::printf("message catalogs (translated messages of 100 characters or more):\n");
    for (const char* code : {"en", "de", "fr", "es", "it", "pt", "nl", "sv", "pl"})
      evaluate(code, std::string("catalog-") + code, std::string(argv[5]) + "/" + code + ".csv", {},
               by_hand, fw, m, misses);
  }
  if (misses != nullptr) std::fclose(misses);
  free_language_id(m, 0);
  return 0;
}
