// Chinese, Japanese, Korean and Arabic end to end through qel with this build's
// modules and tokenizer sets: TERMSIFT over rows of the corpora (when
// present) or sentences gives as terms the words that the language's
// tokenizer set cuts, each at its offset in its row, with the roles of the
// language's map.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "job.h"
#include "mvcjk/token_list.h"
#include "mvcjk/tokenizer_set.h"
#include "mvstd/encoding.h"
#include "test_support.h"

namespace {

struct cjk_job : ::testing::Test {
  qeltest::temp_dir dir;
  qeltest::quiet_session s;
  std::string res = QEL_RESOURCE_ROOT;

  void SetUp() override {
    std::filesystem::create_directories(dir.path() + "/root/lexmo");
    std::filesystem::create_directory_symlink(res, dir.path() + "/root/lexmo/qelmisc");
    s.set_env_override("QELROOT", dir.path() + "/root");
    s.module_dir = QEL_MODULE_DIR;
  }
  // The first n lines of the corpus without a double quote.
  std::vector<std::string> rows_of(const std::string& corpus, size_t n) {
    std::vector<std::string> out;
#ifdef CJK_CORPORA
    std::ifstream in(std::string(CJK_CORPORA) + "/" + corpus);
#else
    std::ifstream in;
#endif
    std::string line;
    while (out.size() < n && std::getline(in, line))
      if (!line.empty() && line.find('"') == std::string::npos) out.push_back(line);
    return out;
  }
  void import(const std::vector<std::string>& rows) {
    std::string csv = "text\n";
    for (const std::string& r : rows) csv += "\"" + r + "\"\n";
    std::string err;
    ASSERT_TRUE(qel::import_csv(s, dir.write("docs.csv", csv), qeltest::ds("work.docs"),
                                "text=char(1000)", &err))
        << err;
  }
  // Texts of variables of a data set, by name.
  std::vector<std::vector<std::string>> texts(const std::string& name,
                                              const std::vector<std::string>& vars,
                                              std::vector<std::vector<double>>* numbers = nullptr,
                                              const std::vector<std::string>& number_vars = {}) {
    std::vector<std::vector<std::string>> out;
    std::string err;
    auto r = s.store.open_read(qeltest::ds(("work." + name).c_str()), &err);
    if (!r) {
      ADD_FAILURE() << err;
      return out;
    }
    auto index = [&](const std::string& v) {
      for (size_t i = 0; i < r->vars().size(); ++i)
        if (qeltest::ascii_lower(r->vars()[i].name) == qeltest::ascii_lower(v)) return i;
      ADD_FAILURE() << "no variable " << v;
      return size_t{0};
    };
    while (r->next()) {
      std::vector<std::string> row;
      for (const std::string& v : vars) {
        std::string t = r->text(index(v));
        while (!t.empty() && t.back() == ' ') t.pop_back();
        row.push_back(t);
      }
      out.push_back(row);
      if (numbers) {
        std::vector<double> nums;
        for (const std::string& v : number_vars) nums.push_back(r->number(index(v)));
        numbers->push_back(nums);
      }
    }
    return out;
  }
  // The words the set cuts from the rows.
  std::set<std::string> set_words(const std::string& set_file,
                                  const std::vector<std::string>& rows) {
    std::set<std::string> out;
    tokenizer_set* set = load_tokenizer_set((res + "/" + set_file).c_str());
    EXPECT_NE(set, nullptr);
    token_list* list = new_token_list(set);
    token_list_context* c = new_token_list_context();
    for (const std::string& r : rows) {
      const uint32_t n = tokenize_text_token_list(list, r.c_str(), ENCODING_UTF8, set, c, nullptr);
      for (uint32_t i = 0; i < n; ++i) out.insert(get_token_text_token_list(list, i));
    }
    free_token_list(list, 0);
    free_token_list_context(c, 0);
    free_tokenizer_set(set, 0);
    return out;
  }

  void run(const char* language, const char* set_file, const std::vector<std::string>& rows,
           const std::set<std::string>& expected_roles, size_t min_terms = 50) {
    if (!std::filesystem::exists(res + "/" + set_file)) GTEST_SKIP() << set_file << " not built";
    if (rows.size() < 3) GTEST_SKIP() << "no corpus for " << language;
    import(rows);
    ASSERT_EQ(
        qel::run_job_text(s, std::string("proc termsift data=work.docs out=work.out "
                                         "key=work.key outoffset=work.pos language=\"") +
                                 language + "\" tagging=yes addoffset addterm; var text; run;"),
        0)
        << s.all_lines();
    const std::set<std::string> words = set_words(set_file, rows);
    std::set<std::string> lowered;
    for (const std::string& w : words) lowered.insert(qeltest::ascii_lower(w));
    std::set<std::string> roles;
    const auto key = texts("key", {"term", "role"});
    ASSERT_GT(key.size(), min_terms);
    for (const auto& row : key) {
      EXPECT_TRUE(lowered.count(qeltest::ascii_lower(row[0]))) << row[0];
      roles.insert(row[1]);
    }
    for (const std::string& r : expected_roles) EXPECT_TRUE(roles.count(r)) << r;
    // Each occurrence is its row's text at its offset.
    std::vector<std::vector<double>> nums;
    const auto pos = texts("pos", {"_TERM_"}, &nums, {"_DOCUMENT_", "_OFFSET_", "_LENGTH_"});
    ASSERT_GT(pos.size(), min_terms);
    for (size_t i = 0; i < pos.size(); ++i) {
      const size_t d = static_cast<size_t>(nums[i][0]) - 1;
      const size_t o = static_cast<size_t>(nums[i][1]), n = static_cast<size_t>(nums[i][2]);
      ASSERT_LT(d, rows.size());
      ASSERT_LE(o + n, rows[d].size());
      EXPECT_EQ(qeltest::ascii_lower(rows[d].substr(o, n)), qeltest::ascii_lower(pos[i][0])) << i;
    }
  }
};

TEST_F(cjk_job, TermsiftOverChineseRowsGivesTheSegmentersWords) {
  run("chinese", "chinese.uhtagger", rows_of("zh.txt", 40), {"Noun", "Verb", "Prop"});
}

TEST_F(cjk_job, TermsiftOverJapaneseRowsGivesTheSegmentersWords) {
  run("japanese", "jp.uhtagger", rows_of("ja.txt", 40), {});
}

TEST_F(cjk_job, TermsiftOverKoreanSentencesGivesTheAnalyzersWords) {
  // A few sentences of the Korean Debian FAQ's kind, with Latin runs.
  run("korean", "kr.uhtagger",
      {"데비안 시스템은 어떻게 부팅하나요? 부팅 관리자가 커널을 읽습니다.",
       "X11 프로그램의 응용프로그램 기본값은 어떻게 설정하나요?",
       "데비안 패키지는 소프트웨어를 설치하고 제거하는 데 필요한 파일을 담고 있습니다.",
       "사용자는 새 패키지를 설치하기 전에 패키지 목록을 갱신해야 합니다."},
      {}, 10);
  // The words of the rows with the roles of their roots' tags in the Korean
  // dictionary.
  std::set<std::string> terms;
  for (const auto& row : texts("key", {"term", "role"})) terms.insert(row[0] + "/" + row[1]);
  for (const char* t :
       {"데비안/Prop", "시스템은/Noun", "커널을/Noun", "어떻게/Adv", "읽습니다/Verb"})
    EXPECT_TRUE(terms.count(t)) << t;
}

TEST_F(cjk_job, TermsiftOverArabicSentencesGivesTheAnalyzersWords) {
  // No Arabic prose corpus is at hand: a few sentences of common words.
  run("arabic", "ar.uhtagger",
      {"ذهب الولد إلى المدرسة في الصباح. وقرأ الكتاب مع أصدقائه.",
       "المدينة كبيرة وجميلة، وفيها حديقة واسعة.", "كتب الطالب رسالة طويلة إلى أبيه.",
       "يعمل الرجل في المكتبة كل يوم."},
      {}, 10);
}

// The role vocabulary of the role maps.
const std::set<std::string> kRoleVocabulary = {
    "Abbr", "Adj",  "Adv",  "Aux",  "Conj", "Det",  "Interj", "Newline", "Noun",
    "Num",  "Part", "Pref", "Prep", "Pron", "Prop", "Punct",  "Verb",    "VerbAdj"};

// Key rows by term: role, attribute and _ispar.
struct key_cell {
  std::string role, attribute, ispar;
};

struct cjk_roles : cjk_job {
  std::multimap<std::string, key_cell> key_rows(const std::string& name = "key") {
    std::multimap<std::string, key_cell> out;
    for (const auto& r : texts(name, {"term", "role", "attribute", "_ispar"}))
      out.insert({r[0], {r[1], r[2], r[3]}});
    return out;
  }
  // The role and attribute of a term's rows (the first of each).
  std::string role_of(const std::multimap<std::string, key_cell>& rows, const std::string& t) {
    auto it = rows.find(t);
    return it == rows.end() ? "(none)" : it->second.role + "/" + it->second.attribute;
  }
};

// Sentences of our own with the punctuation, particles and set phrases of
// the benchmark's Chinese rows.
const std::vector<std::string> kChineseRows = {
    "我们使用软件包管理操作系统的程序。", "他安装了新的软件包，然后重新启动（重启）了电脑。",
    "“文件系统”是操作系统的一部分，正则表达式也很有用。", "Debian (GNU/Linux) 是自由的操作系统。",
    "• 软件包 – «程序» „文件“"};

// Chinese roles come from the role vocabulary: punctuation is Punct (and
// of type Punct), the particles 的 and 了 Part, set phrases Noun; SELECT
// "noun" keeps the nouns and IGNORE= drops its terms, as in English.
TEST_F(cjk_roles, ChineseRolesAreTheRoleMapsOwn) {
  if (!std::filesystem::exists(res + "/chinese.uhtagger")) GTEST_SKIP() << "no chinese.uhtagger";
  std::vector<std::string> rows = kChineseRows;
  for (const std::string& r : rows_of("zh.txt", 20)) rows.push_back(r);
  import(rows);
  ASSERT_EQ(qel::run_job_text(s,
                              "proc termsift data=work.docs out=work.out key=work.key "
                              "language=\"chinese\" tagging=yes; var text; run;"),
            0)
      << s.all_lines();
  const auto key = key_rows();
  for (const char* p : {"。", "，", "“", "”", "（", "）", "(", ")", "•", "–", "«", "»", "„"})
    EXPECT_EQ(role_of(key, p), "Punct/Punct") << p;
  for (const char* p : {"的", "了"}) EXPECT_EQ(role_of(key, p), "Part/Alpha") << p;
  for (const char* p : {"软件包", "操作系统", "文件系统", "正则表达式"})
    EXPECT_EQ(role_of(key, p), "Noun/Alpha") << p;
  std::string outside;
  for (const auto& [term, cell] : key)
    if (!kRoleVocabulary.count(cell.role)) outside += term + "/" + cell.role + " ";
  EXPECT_EQ(outside, "");

  // SELECT "noun": only nouns are kept.
  ASSERT_EQ(qel::run_job_text(s,
                              "proc termsift data=work.docs out=work.out key=work.key2 "
                              "language=\"chinese\" tagging=yes; var text;"
                              " select \"noun\" / group=\"POS\" keep; run;"),
            0)
      << s.all_lines();
  std::set<std::string> roles;
  for (const auto& r : texts("key2", {"term", "role", "keep"}))
    if (r[2] == "Y") roles.insert(r[1]);
  EXPECT_EQ(roles, std::set<std::string>{"Noun"});

  // IGNORE= drops the listed terms.
  std::string err;
  ASSERT_TRUE(qel::import_csv(s, dir.write("ign.csv", "term\n的\n软件包\n"),
                              qeltest::ds("work.ign"), "term=char(40)", &err))
      << err;
  ASSERT_EQ(qel::run_job_text(s,
                              "proc termsift data=work.docs out=work.out key=work.key3 "
                              "language=\"chinese\" tagging=yes ignore=work.ign; var text; run;"),
            0)
      << s.all_lines();
  const auto ignored = key_rows("key3");
  EXPECT_EQ(ignored.count("的"), 0u);
  EXPECT_EQ(ignored.count("软件包"), 0u);
  EXPECT_EQ(role_of(ignored, "操作系统"), "Noun/Alpha");
}

// Korean predicates a noun makes with 하 and 되 are verbs, no longer Prop.
TEST_F(cjk_roles, KoreanNounPredicatesAreVerbs) {
  if (!std::filesystem::exists(res + "/kr.uhtagger")) GTEST_SKIP() << "no kr.uhtagger";
  import({"이 패키지를 설치하려면 다음 명령을 사용합니다.", "커널은 모듈을 로드합니다.",
          "설정이 변경되었습니다."});
  ASSERT_EQ(qel::run_job_text(s,
                              "proc termsift data=work.docs out=work.out key=work.key "
                              "language=\"korean\" tagging=yes; var text; run;"),
            0)
      << s.all_lines();
  const auto key = key_rows();
  for (const char* w : {"설치하려면", "사용합니다", "로드합니다", "변경되었습니다"})
    EXPECT_EQ(role_of(key, w), "Verb/Alpha") << w;
  EXPECT_EQ(role_of(key, "패키지를"), "Noun/Alpha");
}

// Traditional Chinese runs over its own dictionary of traditional forms:
// the words of a traditional sentence stay whole with the roles of their
// simplified originals (我們 used to lose 我 and give 們 alone as Adj, and
// 作業系統 came out as four characters).
TEST_F(cjk_roles, TraditionalChineseKeepsItsWords) {
  if (!std::filesystem::exists(res + "/chinese-traditional.uhtagger"))
    GTEST_SKIP() << "no chinese-traditional.uhtagger";
  import({"我們的軟體套件提供作業系統的檔案管理功能。", "他安裝了新的軟件包，然後重新啟動了電腦。",
          "我們使用软件包管理操作系统的程序。"});
  ASSERT_EQ(qel::run_job_text(s,
                              "proc termsift data=work.docs out=work.out key=work.key "
                              "language=\"traditional-chinese\" tagging=yes; var text; run;"),
            0)
      << s.all_lines();
  const auto key = key_rows();
  for (const char* w : {"軟體", "作業系統", "軟件包", "電腦", "软件包", "操作系统"})
    EXPECT_EQ(role_of(key, w), "Noun/Alpha") << w;
  EXPECT_EQ(role_of(key, "我們"), "Pron/Alpha");
  EXPECT_EQ(role_of(key, "的"), "Part/Alpha");
  EXPECT_EQ(role_of(key, "。"), "Punct/Punct");
  for (const char* w : {"們", "我", "業", "系", "統"}) EXPECT_EQ(key.count(w), 0u) << w;
}

// Under STEMMING=YES the lemma rows ("+") of Japanese words carry the type
// of their lemma's text, not Entity; roles come from the role vocabulary.
TEST_F(cjk_roles, JapaneseLemmaRowsAreWordsNotEntities) {
  if (!std::filesystem::exists(res + "/jp.uhtagger")) GTEST_SKIP() << "no jp.uhtagger";
  std::vector<std::string> rows = {"私はパッケージを提供しました。", "ファイルを削除しますか？",
                                   "システムの設定を変更しています。"};
  for (const std::string& r : rows_of("ja.txt", 40)) rows.push_back(r);
  import(rows);
  ASSERT_EQ(qel::run_job_text(s,
                              "proc termsift data=work.docs out=work.out key=work.key "
                              "language=\"japanese\" tagging=yes stemming=yes; var text; run;"),
            0)
      << s.all_lines();
  size_t lemmas = 0, entities = 0;
  std::string outside;
  for (const auto& [term, cell] : key_rows()) {
    if (cell.ispar == "+") {
      ++lemmas;
      entities += cell.attribute == "Entity";
    }
    if (!kRoleVocabulary.count(cell.role)) outside += term + "/" + cell.role + " ";
  }
  EXPECT_GT(lemmas, 0u);
  EXPECT_EQ(entities, 0u);
  EXPECT_EQ(outside, "");
  const auto key = key_rows();
  EXPECT_EQ(role_of(key, "。"), "Punct/Punct");
  EXPECT_EQ(role_of(key, "を"), "Part/Alpha");
}

// ENTITIES=YES without a rule file of one's own finds persons, places and
// organizations with the language's built-in rules (zh-liti-ne.li,
// jp-liti-ne.li), with no warning; the concept and Entity are the rows'
// role and attribute. A row of the benchmark's text adds words that are
// no names (索引 is a person and 关联 a place to the word list's tags).
TEST_F(cjk_roles, BuiltInEntityRulesFindPersonsPlacesAndOrganizations) {
  const struct {
    const char* language;
    const char* rules;
    std::vector<std::string> rows;
    std::map<std::string, std::string> names;
    std::vector<std::string> no_names;
  } cases[] = {
      {"chinese",
       "zh-liti-ne.li",
       {"毛泽东和周恩来在北京开会。", "他在上海工作，也去过广州和南京。",
        "清华大学在北京，复旦大学在上海。", "李白是唐朝的诗人。",
        "无法更新索引，关联的文件已中断。"},
       {{"北京", "PLACE"},
        {"上海", "PLACE"},
        {"广州", "PLACE"},
        {"南京", "PLACE"},
        {"毛泽东", "PERSON"},
        {"李白", "PERSON"},
        {"清华大学", "ORGANIZATION"},
        {"复旦大学", "ORGANIZATION"}},
       {"索引", "关联", "中断", "文件"}},
      {"japanese",
       "jp-liti-ne.li",
       {"田中太郎は東京の日本銀行で働いています。", "青木修さんは大阪から京都へ行きました。",
        "マイクロソフトはアメリカの会社です。", "ツールのリストをハードディスクに保存します。"},
       {{"田中太郎", "PERSON"},
        {"青木修", "PERSON"},
        {"東京", "PLACE"},
        {"大阪", "PLACE"},
        {"京都", "PLACE"},
        {"アメリカ", "PLACE"},
        {"日本銀行", "ORGANIZATION"},
        {"マイクロソフト", "ORGANIZATION"}},
       {"ツール", "リスト", "ハード"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    if (!std::filesystem::exists(res + "/" + c.rules)) GTEST_SKIP() << "no " << c.rules;
    import(c.rows);
    ASSERT_EQ(qel::run_job_text(s, std::string("proc termsift data=work.docs out=work.out "
                                               "key=work.key entities=yes language=\"") +
                                       c.language + "\"; var text; run;"),
              0)
        << s.all_lines();
    EXPECT_FALSE(s.has_line("WARNING")) << s.all_lines();
    std::map<std::string, std::string> found;
    for (const auto& [term, cell] : key_rows())
      if (cell.attribute == "Entity") found[term] = cell.role;
    for (const auto& [name, concept_name] : c.names) EXPECT_EQ(found[name], concept_name) << name;
    for (const std::string& w : c.no_names) EXPECT_EQ(found.count(w), 0u) << w;
  }
}

// Thai through TERMSIFT: lines of the Thai message catalog of apt
// (msgunfmt), cut by th.seg's set, each term at its offset.
TEST_F(cjk_job, TermsiftOverThaiLinesGivesTheSegmentersWords) {
  run("thai", "th.uhtagger",
      {"มีการระบุพร็อกซี แต่ไม่มีสคริปต์สำหรับเข้าระบบ ค่า Acquire::ftp:ProxyLogin ว่างเปล่า",
       "ข้อมูลแคชไม่ตรงกับความเป็นจริงแล้ว ไม่สามารถอ้างอิงไขว้ระหว่างแฟ้มแพกเกจ",
       "คุณต้องการจะลบแฟ้ม .deb ต่างๆ ที่ได้ดาวน์โหลดมาก่อนหน้านี้หรือไม่?",
       "เกิดข้อผิดพลาดขณะอ่านข้อมูลจากเซิร์ฟเวอร์ ปลายทางอีกด้านหนึ่งปิดการเชื่อมต่อ"},
      {}, 10);
  std::map<std::string, std::string> terms;
  for (const auto& row : texts("key", {"term", "role", "attribute"}))
    terms[row[0]] = row[1] + "/" + row[2];
  // Words of the word list (tone marks and all) are letters; the list has
  // no classes: Noun.
  for (const char* t : {"ข้อมูล", "แฟ้ม", "ระบบ", "ไม่", "ต้องการ"})
    EXPECT_EQ(terms[t], "Noun/Alpha") << t;
  EXPECT_EQ(terms["?"], "Punct/Punct");
}

// Korean and Arabic under STEMMING=YES: every role is of the role
// vocabulary and no lemma row is an Entity.
TEST_F(cjk_roles, KoreanAndArabicLemmaRowsAreWords) {
  const struct {
    const char* language;
    const char* set;
    std::vector<std::string> rows;
  } cases[] = {
      {"korean",
       "kr.uhtagger",
       {"데비안 시스템은 어떻게 부팅하나요? 부팅 관리자가 커널을 읽습니다.",
        "데비안 패키지는 소프트웨어를 설치하고 제거하는 데 필요한 파일을 담고 있습니다.",
        "사용자는 새 패키지를 설치하기 전에 패키지 목록을 갱신해야 합니다."}},
      {"arabic",
       "ar.uhtagger",
       {"ذهب الولد إلى المدرسة في الصباح. وقرأ الكتاب مع أصدقائه.",
        "المدينة كبيرة وجميلة، وفيها حديقة واسعة.", "كتب الطالب رسالة طويلة إلى أبيه."}},
  };
  for (const auto& c : cases) {
    if (!std::filesystem::exists(res + "/" + c.set)) continue;
    import(c.rows);
    ASSERT_EQ(
        qel::run_job_text(s, std::string("proc termsift data=work.docs out=work.out "
                                         "key=work.key tagging=yes stemming=yes language=\"") +
                                 c.language + "\"; var text; run;"),
        0)
        << s.all_lines();
    size_t lemmas = 0;
    std::string outside, entities;
    for (const auto& [term, cell] : key_rows()) {
      if (cell.ispar == "+") {
        ++lemmas;
        if (cell.attribute == "Entity") entities += term + " ";
      }
      if (!kRoleVocabulary.count(cell.role)) outside += term + "/" + cell.role + " ";
    }
    EXPECT_GT(lemmas, 0u) << c.language;
    EXPECT_EQ(entities, "") << c.language;
    EXPECT_EQ(outside, "") << c.language;
  }
}

// SELECT "noun" and IGNORE= work in every segmenter language as in English:
// the kept rows are exactly the terms whose role is Noun in a run without
// the selection, and the ignored terms are gone while the others stay.
TEST_F(cjk_roles, SelectNounAndIgnoreWorkInEveryLanguage) {
  const struct {
    const char* language;
    const char* set;
    std::vector<std::string> rows;
  } cases[] = {
      {"japanese",
       "jp.uhtagger",
       {"私はパッケージを提供しました。", "ファイルを削除しますか？",
        "システムの設定を変更しています。"}},
      {"korean",
       "kr.uhtagger",
       {"데비안 시스템은 어떻게 부팅하나요? 부팅 관리자가 커널을 읽습니다.",
        "사용자는 새 패키지를 설치하기 전에 패키지 목록을 갱신해야 합니다."}},
      {"arabic",
       "ar.uhtagger",
       {"ذهب الولد إلى المدرسة في الصباح. وقرأ الكتاب مع أصدقائه.",
        "المدينة كبيرة وجميلة، وفيها حديقة واسعة."}},
      {"thai",
       "th.uhtagger",
       {"ข้อมูลแคชไม่ตรงกับความเป็นจริงแล้ว ไม่สามารถอ้างอิงไขว้ระหว่างแฟ้มแพกเกจ",
        "คุณต้องการจะลบแฟ้ม .deb ต่างๆ ที่ได้ดาวน์โหลดมาก่อนหน้านี้หรือไม่?"}},
      {"traditional-chinese",
       "chinese-traditional.uhtagger",
       {"我們的軟體套件提供作業系統的檔案管理功能。", "他安裝了新的軟件包，然後重新啟動了電腦。"}},
  };
  size_t ran = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    if (!std::filesystem::exists(res + "/" + c.set)) continue;
    import(c.rows);
    const std::string head = std::string("proc termsift data=work.docs out=work.out language=\"") +
                             c.language + "\" tagging=yes";
    ASSERT_EQ(qel::run_job_text(s, head + " key=work.key; var text; run;"), 0) << s.all_lines();
    ++ran;
    std::set<std::string> nouns, others, words;
    for (const auto& [term, cell] : key_rows()) {
      (cell.role == "Noun" ? nouns : others).insert(term);
      if (cell.role != "Noun" && cell.role != "Punct") words.insert(term);
    }
    ASSERT_GE(nouns.size(), 2u);
    ASSERT_FALSE(others.empty());

    ASSERT_EQ(qel::run_job_text(s, head + " key=work.key2; var text;"
                                          " select \"noun\" / group=\"POS\" keep; run;"),
              0)
        << s.all_lines();
    std::set<std::string> kept;
    for (const auto& r : texts("key2", {"term", "keep"}))
      if (r[1] == "Y") kept.insert(r[0]);
    EXPECT_EQ(kept, nouns);

    // Ignore the first noun and the first other word (a punctuation mark
    // where there is no other word).
    const std::string a = *nouns.begin(), b = words.empty() ? *others.begin() : *words.begin();
    std::string err;
    ASSERT_TRUE(qel::import_csv(s, dir.write("ign.csv", "term\n" + a + "\n" + b + "\n"),
                                qeltest::ds("work.ign"), "term=char(80)", &err))
        << err;
    ASSERT_EQ(qel::run_job_text(s, head + " key=work.key3 ignore=work.ign; var text; run;"), 0)
        << s.all_lines();
    const auto ignored = key_rows("key3");
    EXPECT_EQ(ignored.count(a), 0u) << a;
    EXPECT_EQ(ignored.count(b), 0u) << b;
    for (const std::string& n : nouns)
      if (n != a) {
        EXPECT_EQ(role_of(ignored, n).substr(0, 5), "Noun/") << n;
      }
  }
  if (ran == 0) GTEST_SKIP() << "no segmenter language built";
}

// NAMEDFILE in every segmenter language: each row written to a file of its
// own and read by name gives the key table that the rows read as text give
// (the file reader of these languages once opened a reference it had not
// named, so every file was "missing" and the step found no terms).
TEST_F(cjk_roles, NamedFilesGiveTheTermsOfTheirText) {
  const struct {
    const char* language;
    const char* set;
    std::vector<std::string> rows;
  } cases[] = {
      {"japanese", "jp.uhtagger", {"私はパッケージを提供しました。", "ファイルを削除しますか？"}},
      {"simplified-chinese", "chinese.uhtagger", {"我们使用软件包管理操作系统的程序。"}},
      {"traditional-chinese",
       "chinese-traditional.uhtagger",
       {"我們的軟體套件提供作業系統的檔案管理功能。"}},
      {"korean",
       "kr.uhtagger",
       {"사용자는 새 패키지를 설치하기 전에 패키지 목록을 갱신해야 합니다."}},
      {"thai", "th.uhtagger", {"คุณต้องการจะลบแฟ้ม .deb ต่างๆ ที่ได้ดาวน์โหลดมาก่อนหน้านี้หรือไม่?"}},
      {"arabic", "ar.uhtagger", {"المدينة كبيرة وجميلة، وفيها حديقة واسعة."}},
  };
  size_t ran = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    if (!std::filesystem::exists(res + "/" + c.set)) continue;
    ++ran;
    std::string list = "path\n";
    for (size_t i = 0; i < c.rows.size(); ++i)
      list += dir.write(std::string(c.language) + std::to_string(i) + ".txt", c.rows[i]) + "\n";
    std::string err;
    ASSERT_TRUE(qel::import_csv(s, dir.write("files.csv", list), qeltest::ds("work.files"),
                                "path=char(300)", &err))
        << err;
    import(c.rows);
    const std::string head =
        std::string("language=\"") + c.language + "\" tagging=yes stemming=yes; ";
    ASSERT_EQ(qel::run_job_text(s, "proc termsift data=work.docs out=work.out key=work.key " +
                                       head + "var text; run;"),
              0)
        << s.all_lines();
    ASSERT_EQ(qel::run_job_text(s,
                                "proc termsift data=work.files out=work.out2 key=work.key2 "
                                "namedfile " +
                                    head + "var path; run;"),
              0)
        << s.all_lines();
    EXPECT_FALSE(s.has_line("does not exist")) << s.all_lines();
    const std::vector<std::string> vars = {"term", "role", "attribute", "freq", "parent"};
    const auto by_text = texts("key", vars), by_name = texts("key2", vars);
    EXPECT_GT(by_text.size(), 3u);
    EXPECT_EQ(by_name, by_text);
  }
  if (ran == 0) GTEST_SKIP() << "no segmenter language built";
}

// Marks written against an Arabic or Korean word are punctuation terms of
// their own (Punct/Punct), as in the other languages, and the direction
// marks of right-to-left text belong to no term: no term joins a word and
// a mark ("«الكتاب»", "الملف،" and "“시스템”" once were terms).
TEST_F(cjk_roles, MarksAgainstWordsAreTermsOfTheirOwn) {
  const struct {
    const char* language;
    const char* set;
    std::string row;
    std::vector<std::string> words;
  } cases[] = {
      {"arabic",
       "ar.uhtagger",
       "الملف، هل تريد استبداله؟ نعم؛ «الكتاب» — “قرأ” \u200Fملف\u200F",
       {"الملف", "استبداله", "الكتاب", "قرأ", "ملف"}},
      {"korean",
       "kr.uhtagger",
       "파일을 «삭제»합니다. “시스템” — 확인?",
       {"삭제", "시스템", "확인"}},
  };
  const std::set<std::string> marks = {"،", "؛", "؟", "«", "»", "—", "“", "”"};
  size_t ran = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    if (!std::filesystem::exists(res + "/" + c.set)) continue;
    ++ran;
    import({c.row});
    ASSERT_EQ(qel::run_job_text(s, std::string("proc termsift data=work.docs out=work.out "
                                               "key=work.key tagging=yes language=\"") +
                                       c.language + "\"; var text; run;"),
              0)
        << s.all_lines();
    const auto rows = key_rows();
    for (const std::string& w : c.words) EXPECT_EQ(rows.count(w), 1u) << w;
    for (const auto& [term, cell] : rows) {
      const bool mark = marks.count(term) > 0;
      if (mark) {
        EXPECT_EQ(cell.role + "/" + cell.attribute, "Punct/Punct") << term;
      } else {
        for (const std::string& m : marks) EXPECT_EQ(term.find(m), std::string::npos) << term;
      }
      EXPECT_EQ(term.find("\u200F"), std::string::npos) << term;
    }
    if (std::string(c.language) == "arabic") {
      for (const char* m : {"،", "؛", "؟", "«", "—", "“"}) EXPECT_EQ(rows.count(m), 1u) << m;
    }
  }
  if (ran == 0) GTEST_SKIP() << "no analyzer language built";
}

// The build's stop list of each script (English; Cyrillic and Greek read as English)
// imported as a STOP= data set: its words in a sentence of the language get
// Keep N, the other words Keep Y. The Greek words keep their tonos, as the
// list's forms do; the Korean list was cut to 3 of its words, so 그리고 and
// 및 stayed.
TEST_F(cjk_job, StopListOfEachScriptDropsItsWords) {
  const struct {
    const char* language;
    const char* code;
    const char* set;  // the language's tagger, without which the row is left out
    const char* text;
    std::set<std::string> stopped, kept;
  } cases[] = {
      {"english",
       "en",
       "en.utf8.std.htagger",
       "The file was written to the folder by them.",
       {"the", "was", "to", "by", "them"},
       {"file", "folder"}},
      {"english",
       "ru",
       "en.utf8.std.htagger",
       "Это файл для системы, и он был удалён.",
       {"это", "для", "и", "он", "был"},
       {"файл", "системы"}},
      {"english",
       "el",
       "en.utf8.std.htagger",
       "Το αρχείο δεν είναι έτοιμο, αλλά ήδη υπάρχει.",
       {"το", "δεν", "είναι", "αλλά", "ήδη"},
       {"αρχείο", "έτοιμο"}},
      {"japanese",
       "ja",
       "jp.uhtagger",
       "このファイルは設定の情報です。",
       {"この", "は", "の", "です"},
       {"ファイル", "設定", "情報"}},
      {"chinese",
       "zh",
       "chinese.uhtagger",
       "我们的文件在这个目录中。",
       {"我们", "的", "在", "这个"},
       {"文件", "目录"}},
      {"korean", "ko", "kr.uhtagger", "그리고 파일 및 목록", {"그리고", "및"}, {"파일", "목록"}},
      {"thai",
       "th",
       "th.uhtagger",
       "ไฟล์ของเราอยู่ในระบบ",
       {"ของ", "เรา", "อยู่", "ใน"},
       {"ไฟล์", "ระบบ"}},
      {"arabic",
       "ar",
       "ar.uhtagger",
       "الملف في المجلد من النظام",
       {"في", "من"},
       {"الملف", "المجلد"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    if (!std::filesystem::exists(res + "/" + c.set)) continue;
    const std::string list = res + "/" + c.code + ".stoplist.csv";
    ASSERT_TRUE(std::filesystem::exists(list)) << list;
    std::string err;
    ASSERT_TRUE(qel::import_csv(s, list, qeltest::ds("work.stop"), "", &err)) << err;
    import({c.text});
    ASSERT_EQ(qel::run_job_text(s, std::string("proc termsift data=work.docs out=work.out "
                                               "key=work.key stop=work.stop tagging=yes "
                                               "stemming=yes language=\"") +
                                       c.language + "\"; var text; run;"),
              0)
        << s.all_lines();
    std::set<std::string> stopped, kept;
    for (const auto& row : texts("key", {"term", "keep"}))
      (row[1] == "N" ? stopped : kept).insert(row[0]);
    for (const std::string& w : c.stopped) EXPECT_TRUE(stopped.count(w)) << w;
    for (const std::string& w : c.kept) EXPECT_TRUE(kept.count(w)) << w;
  }
}

}  // namespace
