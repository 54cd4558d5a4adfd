// Test fixture of the TERMSIFT tests: a host session whose TERMSIFT
// procedure is this build's code, linked in-process as module "tstestmd",
// with a small text front of its own: words and dots as terms, roles from a
// little dictionary under tagging, and a lemma that drops a plural "s"
// under stemming. Term records are built by hand, as the real text front
// builds them.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "binding.h"
#include "job.h"
#include "module_loader.h"
#include "mvstd/p_catch.h"
#include "termsift_run.h"
#include "termsift_store.h"
#include "test_support.h"
#include "text_util.h"
#include "textfront.h"

extern "C" qel::image_information* mcn_main(uint64_t* vector, void* context);

namespace tstest {

// One token of the test text front.
struct token {
  std::string text;
  std::string role;   // empty without tagging
  std::string lemma;  // the parent under stemming, empty when none
  int32_t type;       // token type code
  int32_t offset;
};

inline std::string role_of(const std::string& lower) {
  static const std::map<std::string, std::string> roles = {
      {"a", "Det"},      {"at", "Prep"},    {"the", "Det"},     {"bark", "Verb"},
      {"barks", "Verb"}, {"sleep", "Verb"}, {"sleeps", "Verb"}, {"and", "Conj"}};
  if (lower == ".") return "Punct";
  auto it = roles.find(lower);
  return it == roles.end() ? "Noun" : it->second;
}

inline std::string lemma_of(const std::string& lower) {
  if (lower.size() > 3 && lower.back() == 's' && lower[lower.size() - 2] != 's')
    return lower.substr(0, lower.size() - 1);
  return lower;
}

// The tokens the test text front gives for a text.
inline std::vector<token> tokenize(const std::string& text, bool tagging, bool stemming) {
  std::vector<token> out;
  size_t i = 0;
  while (i < text.size()) {
    unsigned char ch = static_cast<unsigned char>(text[i]);
    if (isalnum(ch) || ch >= 0x80) {
      size_t j = i;
      while (j < text.size() && (isalnum(static_cast<unsigned char>(text[j])) ||
                                 static_cast<unsigned char>(text[j]) >= 0x80))
        ++j;
      token t;
      t.text = text.substr(i, j - i);
      std::string lower = t.text;
      for (char& c : lower) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
      t.role = tagging ? role_of(lower) : "";
      t.lemma = stemming ? lemma_of(lower) : "";
      bool digits = true;
      for (char c : t.text) digits = digits && isdigit(static_cast<unsigned char>(c));
      t.type = digits ? 2 : 1;
      t.offset = static_cast<int32_t>(i);
      out.push_back(t);
      i = j;
    } else if (ch == '.') {
      out.push_back({".", tagging ? "Punct" : "", stemming ? "." : "", 4, static_cast<int32_t>(i)});
      ++i;
    } else {
      ++i;
    }
  }
  return out;
}

inline char* pool_text(const std::string& s) {
  char* p = static_cast<char*>(qelmod::host_pool_alloc(s.size() + 1, 0x2002));
  memcpy(p, s.data(), s.size());
  p[s.size()] = 0;
  return p;
}

inline uint32_t free_terms(term_record* list) {
  while (list) {
    term_record* next = list->next;
    for (int k = 0; k < 6; ++k) {
      pair_ref p = term_pair(list, k);
      if (p.text)
        qelmod::host_pool_free(p.text, static_cast<uint64_t>(p.length < 0 ? 0 : p.length) + 1);
    }
    qelmod::host_pool_free(list, sizeof *list);
    list = next;
  }
  return 0;
}

// Set by a test: a document text that makes the parser report an error,
// and one that raises an engine error.
inline std::string& error_report_text() {
  static std::string s;
  return s;
}
inline std::string& engine_error_text() {
  static std::string s;
  return s;
}
inline int& terminate_calls() {
  static int n = 0;
  return n;
}
inline int& last_stop() {
  static int n = 0;
  return n;
}

inline term_record* parse(const char* text, int32_t length, const char*, const char*,
                          uint32_t flags) {
  std::string doc(text, static_cast<size_t>(length));
  if (!error_report_text().empty() && doc == error_report_text()) {
    auto* r = static_cast<term_record*>(qelmod::host_pool_alloc(sizeof(term_record), 0x2002));
    r->role = pool_text("the parser failed");
    r->role_length = 17;
    r->term_length = -1;
    return r;
  }
  if (!engine_error_text().empty() && doc == engine_error_text()) {
    p_throw(0, "the tagger file is corrupt\n");  // with its line end, as the engine raises
    return nullptr;
  }
  bool tagging = (flags & 0x4000) != 0;
  bool stemming = (flags & 0x2000) != 0;
  term_record* head = nullptr;
  term_record** at = &head;
  for (const token& t : tokenize(doc, tagging, stemming)) {
    auto* r = static_cast<term_record*>(qelmod::host_pool_alloc(sizeof(term_record), 0x2002));
    if (tagging) {
      r->role = pool_text(t.role);
      r->role_length = static_cast<int32_t>(t.role.size());
    } else {
      r->role_length = -1;
    }
    r->term = pool_text(t.text);
    r->term_length = static_cast<int32_t>(t.text.size());
    if (stemming) {
      r->parent = pool_text(t.lemma);
      r->parent_length = static_cast<int32_t>(t.lemma.size());
    }
    // Like the text front, the parse leaves the type open (32); the term
    // store decides it from the text.
    r->token_type = 32;
    r->offset = t.offset;
    *at = r;
    at = &r->next;
  }
  return head;
}

inline uint32_t terminate(uint32_t stop) {
  ++terminate_calls();
  last_stop() = static_cast<int>(stop);
  return 0;
}

inline uint32_t setup(parser_table* table, engine_option_record*) {
  table->parse_stemmed_tagged = &parse;
  table->parse_stemmed = &parse;
  table->parse_tagged = &parse;
  table->parse_plain = &parse;
  table->free_terms = &free_terms;
  table->terminate = &terminate;
  return 0;
}

struct row {
  std::vector<std::string> texts;
  std::vector<double> numbers;
};

struct ts_session : ::testing::Test {
  qeltest::quiet_session s;
  qeltest::temp_dir dir;

  void SetUp() override {
    qel::register_builtin_module("tstestmd", &mcn_main);
    s.map_procedure("TERMSIFT", "tstestmd");
    ASSERT_TRUE(s.load_module("tstestmd")) << s.all_lines();
    termsift_set_text_front(&setup, nullptr);
    error_report_text().clear();
    engine_error_text().clear();
    terminate_calls() = 0;
    last_stop() = 0;
  }

  // Every step gives back what it took from the host's pools, and frees
  // nothing twice.
  void TearDown() override {
    EXPECT_FALSE(s.has_line("pool blocks")) << s.all_lines();
    EXPECT_EQ(s.pool().bad_frees(), 0u);
    EXPECT_EQ(s.option_pool().bad_frees(), 0u);
    termsift_set_text_front(&setup, nullptr);
  }

  void import(const std::string& member, const std::string& csv, const std::string& types = "") {
    qeltest::import_csv_text(s, dir, member, csv, types);
  }

  int run(const std::string& job) {
    int errors = qel::run_job_text(s, job);
    EXPECT_FALSE(s.has_line("pool blocks")) << job << "\n" << s.all_lines();
    return errors;
  }

  bool exists(const std::string& member) {
    qel::ds_name n{"WORK", qel::upper(member)};
    return s.store.exists(n);
  }

  // Every row of WORK.<member>: texts without trailing blanks, numbers.
  std::vector<row> rows(const std::string& member) {
    std::vector<row> out;
    qel::ds_name n{"WORK", qel::upper(member)};
    std::string err;
    if (!s.store.exists(n)) return out;
    auto r = s.store.open_read(n, &err);
    while (r && r->next()) {
      row x;
      for (size_t i = 0; i < r->vars().size(); ++i) {
        if (r->vars()[i].type == 1) {
          x.numbers.push_back(r->is_missing(i) ? NAN : r->number(i));
        } else {
          x.texts.emplace_back(r->raw_text(i));
        }
      }
      out.push_back(x);
    }
    return out;
  }
  std::vector<std::string> columns(const std::string& member) {
    std::vector<std::string> out;
    std::vector<qel::variable> vars;
    std::string err;
    if (s.store.describe(qel::ds_name{"WORK", qel::upper(member)}, vars, &err))
      for (const auto& v : vars) out.push_back(v.name);
    return out;
  }

  int issued(uint32_t catalog, uint32_t number) const {
    int n = 0;
    for (const auto& m : s.log.messages())
      if (m.catalog == catalog && m.number == number) ++n;
    return n;
  }
  std::string macro(const std::string& name) const {
    std::string v;
    s.get_macro(name, v);
    return v;
  }
};

}  // namespace tstest
