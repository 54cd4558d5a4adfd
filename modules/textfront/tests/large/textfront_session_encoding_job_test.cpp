// German, French and Spanish texts end to end through qel with this build's
// modules and resources: the same text in a UTF-8, an ISO 8859-1 and a
// Windows-1252 session (converted with iconv) gives the same terms, roles,
// lemmas and Attributes, and accented capitals are lower-cased in each;
// entities and noun groups: whole words only, and a language without rule
// file goes on with a warning.
#include <gtest/gtest.h>
#include <iconv.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "job.h"
#include "language_job.h"
#include "test_support.h"

namespace {

// text in the encoding named as iconv names it; empty when iconv fails.
std::string iconv_to(const std::string& text, const char* to, const char* from = "UTF-8") {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return "";
  std::string out(text.size() * 4 + 16, '\0');
  char* in = const_cast<char*>(text.data());
  size_t il = text.size(), ol = out.size();
  char* op = out.data();
  const size_t r = iconv(cd, &in, &il, &op, &ol);
  iconv_close(cd);
  if (r == static_cast<size_t>(-1) || il != 0) return "";
  out.resize(out.size() - ol);
  return out;
}

struct encoding_job : ::testing::Test {
  qeltest::temp_dir dir;
  qeltest::quiet_session s;

  void SetUp() override {
    std::string res = QEL_RESOURCE_ROOT;
    for (const char* f : {"/de.utf8.std.htagger", "/fr.utf8.std.htagger", "/es.utf8.std.htagger"})
      if (!std::filesystem::exists(res + f)) GTEST_SKIP() << "language resources not built";
    std::filesystem::create_directories(dir.path() + "/root/lexmo");
    std::filesystem::create_directory_symlink(res, dir.path() + "/root/lexmo/qelmisc");
    s.set_env_override("QELROOT", dir.path() + "/root");
    s.module_dir = QEL_MODULE_DIR;
  }

  // The KEY rows of TERMSIFT over the documents (UTF-8) in a session of
  // encoding (the host's name; iconv's name to convert), each as
  // "term|role|attribute|parent term" in UTF-8, sorted.
  std::vector<std::string> key_rows(const std::vector<std::string>& docs, const char* language,
                                    const char* encoding, const char* iconv_name) {
    std::string csv = "id,text\n";
    for (size_t i = 0; i < docs.size(); ++i)
      csv += std::to_string(i + 1) + ",\"" + docs[i] + "\"\n";
    const std::string bytes = iconv_to(csv, iconv_name);
    EXPECT_FALSE(bytes.empty()) << iconv_name;
    const std::string name = std::string("docs") + iconv_name[0] + iconv_name[4];
    std::string err;
    EXPECT_TRUE(qel::import_csv(s, dir.write(name + ".csv", bytes),
                                qeltest::ds(("work." + name).c_str()), "id=char(8)", &err))
        << err;
    EXPECT_EQ(qel::run_job_text(s, std::string("options encoding=") + encoding +
                                       ";\nproc termsift data=work." + name +
                                       " out=work.o key=work.k language=\"" + language +
                                       "\" tagging=yes stemming=yes; var text; run;"),
              0)
        << s.all_lines();
    auto r = s.store.open_read(qeltest::ds("work.k"), &err);
    std::vector<std::string> out;
    if (!r) {
      ADD_FAILURE() << err;
      return out;
    }
    std::map<std::string, size_t> col = language_job::lower_case_columns(*r);
    struct row {
      std::string term, role, attribute;
      double key, parent;
    };
    std::vector<row> rows;
    std::map<double, std::string> term_of;
    auto text = [&](size_t i) {
      std::string v = r->text(i);
      while (!v.empty() && v.back() == ' ') v.pop_back();
      return iconv_to(v, "UTF-8", iconv_name);
    };
    while (r->next()) {
      row x{text(col["term"]), text(col["role"]), text(col["attribute"]), r->number(col["key"]),
            r->is_missing(col["parent"]) ? -1 : r->number(col["parent"])};
      term_of[x.key] = x.term;
      rows.push_back(x);
    }
    for (const row& x : rows)
      out.push_back(x.term + "|" + x.role + "|" + x.attribute + "|" +
                    (x.parent < 0 ? "" : term_of[x.parent]));
    std::sort(out.begin(), out.end());
    return out;
  }
};

TEST_F(encoding_job, EverySessionEncodingGivesTheSameTerms) {
  struct language_docs {
    const char* language;
    std::vector<std::string> docs;
  };
  const language_docs cases[] = {
      {"german",
       {"Über die Straße gingen Ärzte und Öfen. München ist groß.",
        "Die Übungen der Schüler wurden geprüft; ÄRGER gab es nicht."}},
      {"french",
       {"L'École et l'Été à Genève. Le café est bon, dit Éloïse.",
        "Les élèves ont créé des œuvres ; ÇA marche très bien."}},
      {"spanish",
       {"El niño comió en el café de Málaga. ¿Dónde está Ángel?",
        "Los árboles crecían junto al río; ÉL lo sabía."}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> docs = c.docs;
    // Latin-1 holds every character of these texts but "œ".
    if (std::string(c.language) == "french") docs[1].replace(docs[1].find("œuvres"), 7, "ouvrages");
    const auto utf8 = key_rows(docs, c.language, "utf-8", "UTF-8");
    ASSERT_GT(utf8.size(), 10u) << c.language;
    EXPECT_EQ(key_rows(docs, c.language, "latin1", "ISO-8859-1"), utf8) << c.language;
    EXPECT_EQ(key_rows(docs, c.language, "wlatin1", "WINDOWS-1252"), utf8) << c.language;
    for (const std::string& row : utf8) {
      const std::string term = row.substr(0, row.find('|'));
      // No capital letter is left in a term, and a word of letters is Alpha.
      for (const char* capital : {"Ü", "Ä", "Ö", "É", "Á", "Ç", "À"})
        EXPECT_EQ(term.find(capital), std::string::npos) << row;
      if (term == "café" || term == "über" || term == "école" || term == "málaga") {
        EXPECT_NE(row.find("|Alpha|"), std::string::npos) << row;
      }
    }
  }
}

// Runs of marks that the taggers' lexicons do not list ("--" of the
// options of manual pages, "..", "©") are punctuation in every tagged
// language, as the listed marks are, and alike in a UTF-8 and a
// Windows-1252 session (the taggers once read "--" as a noun, and English,
// with every language read as English, ".." and the quote of 'diff').
TEST_F(encoding_job, MarksAloneArePunctuationInEverySession) {
  const struct {
    const char* language;
    const char* code;
    const char* doc;
  } cases[] = {
      {"english", "en", "The option --verbose shows more.. See 'help' -- or ©."},
      {"german", "de", "Die Option --verbose zeigt mehr.. Siehe Hilfe -- oder ©."},
      {"french", "fr", "L'option --verbose affiche plus.. Voir aide -- ou ©."},
      {"spanish", "es", "La opción --verbose muestra más.. Véase ayuda -- o ©."},
      {"italian", "it", "L'opzione --verbose mostra di più.. Vedere aiuto -- o ©."},
      {"portuguese", "pt", "A opção --verbose mostra mais.. Veja ajuda -- ou ©."},
      {"dutch", "nl", "De optie --verbose toont meer.. Zie hulp -- of ©."},
      {"swedish", "sv", "Flaggan --verbose visar mer.. Se hjälp -- eller ©."},
      {"polish", "pl", "Opcja --verbose pokazuje dalej.. Zobacz pomoc -- lub ©."},
  };
  const std::set<std::string> marks = {"--", "..", "©", "."};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    if (!std::filesystem::exists(std::string(QEL_RESOURCE_ROOT) + "/" + c.code +
                                 ".utf8.std.htagger"))
      continue;
    const auto utf8 = key_rows({c.doc}, c.language, "utf-8", "UTF-8");
    // Windows-1252 cannot hold the Polish lemmas ("pokazywać").
    if (std::string(c.code) != "pl") {
      EXPECT_EQ(key_rows({c.doc}, c.language, "wlatin1", "WINDOWS-1252"), utf8);
    }
    // The English word tokenizer makes the quotes of 'help' terms too.
    std::set<std::string> expected = marks;
    if (std::string(c.code) == "en") expected.insert("'");
    std::set<std::string> seen;
    for (const std::string& row : utf8) {
      const std::string term = row.substr(0, row.find('|'));
      if (!expected.count(term)) continue;
      seen.insert(term);
      EXPECT_EQ(row.substr(term.size(), 13), "|Punct|Punct|") << row;
    }
    EXPECT_EQ(seen, expected);
  }
}

TEST_F(encoding_job, NounGroupsAreWholeWordsAndOtherLanguagesGoOn) {
  const auto en =
      key_rows({"Set the max_stack_size value and the sv_catsv_flags big table. We flew "
                "from Paris to Washington, China and Japan. Files in US-ASCII and en_US, "
                "a UK-keyboard and de_DE; back in the US and the UK."},
               "english", "utf-8", "UTF-8");
  (void)en;
  std::string err;
  ASSERT_EQ(qel::run_job_text(s,
                              "proc termsift data=work.docsU8 out=work.o key=work.k "
                              "language=\"english\" nounGroups=std entities=yes; var text; run;"),
            0)
      << s.all_lines();
  auto r = s.store.open_read(qeltest::ds("work.k"), &err);
  ASSERT_TRUE(r) << err;
  std::vector<std::string> groups, places;
  std::map<std::string, double> place_freq;
  std::map<std::string, size_t> col = language_job::lower_case_columns(*r);
  while (r->next()) {
    std::string term = r->text(0), role = r->text(1);
    while (!term.empty() && term.back() == ' ') term.pop_back();
    if (role.rfind("NOUN_GROUP", 0) == 0) groups.push_back(term);
    if (role.rfind("PLACE", 0) == 0) places.push_back(term);
    if (role.rfind("PLACE", 0) == 0) place_freq[term] += r->number(col["freq"]);
  }
  // An abbreviation in capitals inside a code word (US-ASCII, en_US,
  // UK-keyboard) is no place; "the US" and "the UK" are.
  EXPECT_EQ(place_freq["us"], 1);
  EXPECT_EQ(place_freq["uk"], 1);
  EXPECT_NE(std::find(groups.begin(), groups.end(), "big table"), groups.end());
  for (const std::string& g : groups) EXPECT_EQ(g.find('_'), std::string::npos) << g;
  for (const char* p : {"paris", "washington", "china", "japan"})
    EXPECT_NE(std::find(places.begin(), places.end(), p), places.end()) << p;
  // German has rules of its own: places and people, as German names them,
  // and noun groups over the German tagger's tags.
  const auto de = key_rows({"Die große Stadt Berlin liegt in Deutschland, nicht in Frankreich."},
                           "german", "utf-8", "UTF-8");
  (void)de;
  ASSERT_EQ(qel::run_job_text(s,
                              "proc termsift data=work.docsU8 out=work.o key=work.k "
                              "language=\"german\" entities=yes nounGroups=std; var text; "
                              "run;"),
            0)
      << s.all_lines();
  EXPECT_FALSE(s.has_line("WARNING")) << s.all_lines();
  auto k = s.store.open_read(qeltest::ds("work.k"), &err);
  ASSERT_TRUE(k) << err;
  std::set<std::string> german_places, german_groups;
  size_t rows = 0;
  for (; k->next(); ++rows) {
    std::string term = k->text(0), role = k->text(1);
    while (!term.empty() && term.back() == ' ') term.pop_back();
    if (role.rfind("PLACE", 0) == 0) german_places.insert(term);
    if (role.rfind("NOUN_GROUP", 0) == 0) german_groups.insert(term);
  }
  EXPECT_GT(rows, 4u);
  EXPECT_EQ(german_places, (std::set<std::string>{"berlin", "deutschland", "frankreich"}));
  EXPECT_EQ(german_groups, (std::set<std::string>{"große stadt"}));
  // A language with no rule file: one warning names it, the terms come.
  if (std::filesystem::exists(std::string(QEL_RESOURCE_ROOT) + "/ar.uhtagger")) {
    const auto ar = key_rows({"ذهب الولد إلى المدرسة"}, "arabic", "utf-8", "UTF-8");
    EXPECT_FALSE(ar.empty());
    ASSERT_EQ(qel::run_job_text(s,
                                "proc termsift data=work.docsU8 out=work.o key=work.k "
                                "language=\"arabic\" entities=yes; var text; run;"),
              0)
        << s.all_lines();
    EXPECT_TRUE(s.has_line("WARNING: No entity or noun-group rules for the language arabic"))
        << s.all_lines();
  }
}

}  // namespace
