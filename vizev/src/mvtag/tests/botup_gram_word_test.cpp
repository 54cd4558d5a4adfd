// Bottom-up word grammars: the parse's cases (no match, two rules from one
// start, a template without the placeholder, default arcs, a dictionary),
// every phrase occurrence of generated sentences found as a brute-force
// scan finds it, the stream form, and taggers that carry a grammar.
#include "mvtag/botup_gram_word.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "mvdt/alph_o.h"
#include "mvfs/band_alph.h"
#include "mvfs/fso_create.h"
#include "mvfs/fso_edit.h"
#include "mvfs/fso_props.h"
#include "mvfs/fso_set.h"
#include "mvfs/fsobject.h"
#include "mvmrph/mrph_dic.h"
#include "mvmrph/wdic.h"
#include "mvstd/base.h"
#include "mvstd/d_string.h"
#include "mvtag/bup_rtn.h"
#include "mvtag/sentence_tags.h"
#include "mvtag/wtagger.h"
#include "mvtkzo/sentence.h"
#include "mvtkzo/tokenizer_o.h"
#include "mvtkzo/tokenizer_o_2.h"
#include "testing/fso_owners.h"
#include "testing/fso_paths.h"
#include "testing/mrph_dic_fixture.h"
#include "testing/recording_handler.h"
#include "testing/stream_bytes.h"

namespace {

struct grammar_free {
  void operator()(botup_gram_word* g) const { free_botup_gram_word(g, g->owner); }
};
using grammar_own = std::unique_ptr<botup_gram_word, grammar_free>;
struct network_free {
  void operator()(bup_rtn* n) const { free_bup_rtn(n, n->owner); }
};
using network_own = std::unique_ptr<bup_rtn, network_free>;
struct context_free {
  void operator()(wtagger_context* c) const { free_wtagger_context(c, 0); }
};
using context_own = std::unique_ptr<wtagger_context, context_free>;
struct tagger_free {
  void operator()(wtagger* t) const { free_wtagger(t, 0); }
};
using tagger_own = std::unique_ptr<wtagger, tagger_free>;

alph_o* int_alphabet() { return init_alph_o_from_type(ALPH_TAG_INT); }

// A grammar over the alphabet: one path per phrase (space-separated words)
// from state 0, its last state final with the rule number; templates per
// rule as "label/value ..." texts ("" for none).
struct grammar_desc {
  std::vector<std::pair<std::string, uint32_t>> phrases;
  std::map<uint32_t, std::string> templates;
  std::string any;  // the grammar's default symbol, or ""
};

std::vector<std::string> split(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

grammar_own make_grammar(alph_o* a, const grammar_desc& desc) {
  FSOBJECT* trie = new_fso_of_alphabets(1, &a, 1);
  FSO_addState(trie);
  for (const auto& [phrase, rule] : desc.phrases) {
    uint32_t at = 0;
    for (const std::string& w : split(phrase)) {
      const uint32_t label = find_or_add_alph_o(a, w.c_str());
      uint32_t next = MV_NONE;
      fso_trans_buf* buf = FSO_getTransX(trie);
      for (fso_trans_buf* x = FSO_firstTransX(trie, buf, at); x != nullptr;
           x = FSO_nextTransX(trie, x)) {
        uint32_t l = 0;
        FSO_labelsX(trie, &l, x);
        if (l == label) next = FSO_arrStateX(trie, x);
      }
      FSO_freeTransX(trie, buf);
      if (next == MV_NONE) {
        next = FSO_addState(trie) - 1;
        FSO_addTrans(trie, at, &label, next);
      }
      at = next;
    }
    FSO_setStateType(trie, at, rule);
  }
  if (!desc.any.empty()) trie->props(trie)->defaults[0] = find_or_add_alph_o(a, desc.any.c_str());
  grammar_own g(new_main_botup_gram_word(trie));  // the grammar's one reference
  ++g->refcount;
  uint32_t slots = 0;
  for (const auto& [rule, text] : desc.templates) slots = std::max(slots, rule + 1);
  std::vector<FSOBJECT*> members(slots, nullptr);
  alph_o* bands[2] = {a, slots > 0 ? int_alphabet() : nullptr};
  for (const auto& [rule, text] : desc.templates) {
    FSOBJECT* t = new_fso_of_alphabets(2, bands, 1);
    FSO_addState(t);
    for (const std::string& item : split(text)) {
      const size_t slash = item.find('/');
      const uint32_t labels[2] = {find_or_add_alph_o(a, item.substr(0, slash).c_str()),
                                  static_cast<uint32_t>(std::stoul(item.substr(slash + 1)))};
      const uint32_t to = FSO_addState(t) - 1;
      FSO_addTrans(t, to - 1, labels, to);
    }
    FSO_setStateType(t, FSO_nb_states(t) - 1, 5);
    members[rule] = t;
  }
  if (slots > 0) {
    g->top_fsos = new_fso_set(slots, members.data());
    ++g->top_fsos->refcount;
  }
  for (FSOBJECT* m : members) free_fso(m);
  // The main automaton in its packed kind, as grammars are stored.
  FSOBJECT* plain = g->main_fso;
  ++plain->refcount;
  EXPECT_EQ(set_main_botup_gram_word(g.get(), plain, a), 1);
  free_fso(plain);
  return g;
}

struct parse_fixture {
  alph_o* a = init_alph_o_from_type(ALPH_TAG_STRING_DIC);
  tokenizer_o* tk = new_from_charset_tokenizer_o("[a-z]");
  context_own c{new_wtagger_context()};
  network_own n;
  parse_fixture() {
    ++a->refcount;
    alph_o* bands[2] = {a, int_alphabet()};
    FSOBJECT* main = new_fso_of_alphabets(2, bands, 1);
    n.reset(new_main_bup_rtn(main));  // the network's one reference
  }
  ~parse_fixture() {
    n.reset();
    c.reset();
    free_tokenizer_o(tk, 0);
    release_alph_o(a, 0);
  }
  // "state: label/value->target ..." of the network's main automaton and the
  // number of sub-automata.
  std::string parse(botup_gram_word* g, const char* text) {
    sentence* s = new_sentence();
    tokenize_sentence(s, text, tk);
    EXPECT_EQ(run_botup_gram_word(n.get(), s, g, c.get()), 1);
    free_sentence(s, tk, 0);
    return vizev_testing::dump_fso(n->main_fso, FSO_getAlph(n->main_fso, 0)) + " ; " +
           std::to_string(n->nb_subs);
  }
};

TEST(BotupGramWord, ParseCases) {
  parse_fixture fx;
  grammar_own g = make_grammar(fx.a, {{{"new york", 1}, {"new york city", 2}, {"big apple", 3}},
                                      {{1, "LOC/7 ID/0"}, {2, "ID/9"}, {3, "NICK/1"}},
                                      ""});
  // No rule matches: the sentence's own path and no sub-automaton.
  EXPECT_EQ(fx.parse(g.get(), "i love it"), "0: i/0->1 | 1: love/0->2 | 2: it/0->3 | 3*: ; 0");
  // Two rules from one start: two sub-automata and two inserted paths, in
  // match order; the placeholder names the sub-automaton.
  EXPECT_EQ(fx.parse(g.get(), "see new york city"),
            "0: see/0->1 | 1: new/0->2 LOC/7->5 ID1/9->4 | 2: york/0->3 | 3: city/0->4 | 4*: | "
            "5: ID0/0->3 ; 2");
  // Each sub-automaton is the product with only its own match final.
  for (uint32_t i = 0; i < 2; ++i) {
    uint32_t finals = 0;
    for (uint32_t q = 0; q < FSO_nb_states(fx.n->subs[i]); ++q)
      finals += FSO_stateType(fx.n->subs[i], q) != 0 ? 1 : 0;
    EXPECT_EQ(finals, 1u) << i;
  }
  // A template without the placeholder is inserted unchanged; a later
  // sentence starts from an empty network.
  EXPECT_EQ(fx.parse(g.get(), "big apple"), "0: big/0->1 NICK/1->2 | 1: apple/0->2 | 2*: ; 1");
}

TEST(BotupGramWord, DefaultArcsAndRulesWithoutTemplates) {
  parse_fixture fx;
  // "the ?" where "?" reads any word the grammar has no arc for; rule 4 has
  // no template and only adds its sub-automaton.
  grammar_own g = make_grammar(fx.a, {{{"the ?", 1}, {"the end", 4}}, {{1, "NP/0"}}, "?"});
  EXPECT_EQ(fx.parse(g.get(), "the dog"), "0: the/0->1 NP/0->2 | 1: dog/0->2 | 2*: ; 1");
  EXPECT_EQ(fx.parse(g.get(), "the end"), "0: the/0->1 | 1: end/0->2 | 2*: ; 1");
}

TEST(BotupGramWord, FindsEveryPhraseOccurrenceOfGeneratedSentences) {
  parse_fixture fx;
  const std::vector<std::string> vocabulary = {"a", "b", "c", "d"};
  std::mt19937 rng(20261219);
  for (int round = 0; round < 100; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    grammar_desc desc;
    std::set<std::string> seen;
    for (uint32_t rule = 1; rule <= 4; ++rule) {
      std::string phrase;
      for (uint32_t k = 0, len = 1 + rng() % 3; k < len; ++k)
        phrase += (k ? " " : "") + vocabulary[rng() % vocabulary.size()];
      if (!seen.insert(phrase).second) continue;
      desc.phrases.push_back({phrase, rule});
      desc.templates[rule] = "ID/" + std::to_string(rule);
    }
    grammar_own g = make_grammar(fx.a, desc);
    std::vector<std::string> words;
    std::string text;
    for (uint32_t k = 0, len = 1 + rng() % 8; k < len; ++k) {
      words.push_back(vocabulary[rng() % vocabulary.size()]);
      text += words.back() + " ";
    }
    // Brute force: every phrase at every position.
    std::set<std::tuple<uint32_t, uint32_t, uint32_t>> expected;
    for (uint32_t p = 0; p < words.size(); ++p)
      for (const auto& [phrase, rule] : desc.phrases) {
        const std::vector<std::string> w = split(phrase);
        if (p + w.size() <= words.size() && std::equal(w.begin(), w.end(), words.begin() + p))
          expected.insert({p, p + static_cast<uint32_t>(w.size()), rule});
      }
    fx.parse(g.get(), text.c_str());
    // The inserted arcs "ID<n>"/rule, from a start to an end.
    std::set<std::tuple<uint32_t, uint32_t, uint32_t>> found;
    FSOBJECT* m = fx.n->main_fso;
    d_string* label = new_d_string(16);
    fso_trans_buf* buf = FSO_getTransX(m);
    uint32_t labels[2] = {};
    for (uint32_t q = 0; q < FSO_nb_states(m); ++q)
      for (fso_trans_buf* x = FSO_firstTransX(m, buf, q); x != nullptr; x = FSO_nextTransX(m, x)) {
        FSO_labelsX(m, labels, x);
        string_of_id_alph_o(fx.a, label, labels[0]);
        if (std::string(get_d_string(label)).rfind("ID", 0) == 0)
          found.insert({q, FSO_arrStateX(m, x), labels[1]});
      }
    FSO_freeTransX(m, buf);
    free_d_string(label);
    EXPECT_EQ(found, expected) << text;
    EXPECT_EQ(fx.n->nb_subs, expected.size());
  }
}

std::vector<vizev_testing::code_desc> codes() {
  return {
      {{{{"UNK", 1}}, {{"@W", 2}}, {}}, {}},
      {{{{"Det", 1}}, {{"@W", 2}}, {}}, {}},
      {{{{"N", 1}, {"V", 1}}, {{"@C0", 2}}, {}}, {"0"}},
  };
}

wdic* make_wdic() {
  mrph_dic* m = vizev_testing::make_mrph_dic(codes());
  FSOBJECT* words = vizev_testing::code_words_fso({{"the", 1}, {"run", 2}});
  return new_wdic(words, m, new_from_charset_tokenizer_o("[a-z]"), nullptr);
}

TEST(BotupGramWord, ADictionaryExpandsTheMainAutomaton) {
  parse_fixture fx;
  grammar_own g = make_grammar(fx.a, {{{"the run", 1}}, {{1, "NP/0"}}, ""});
  set_wdic_botup_gram_word(g.get(), make_wdic());
  ASSERT_EQ(g->wdic->mrph_dic->alphabet, FSO_getAlph(g->main_fso, 0));
  // Matching is on the sentence; the main automaton holds the analyses and
  // keeps the sentence's states 0 to 2.
  EXPECT_EQ(fx.parse(g.get(), "the run"),
            "0: NP/0->2 <W>/0->3 | 1: <W>/0->5 | 2*: | 3: Det/0->4 | 4: the/0->1 | "
            "5: N/0->6 V/0->6 | 6: run/0->2 ; 1");
}

grammar_own read_back(const std::string& bytes) {
  FILE* in = stream_bytes::stream_of(bytes);
  botup_gram_word* g = read_botup_gram_word(in);
  fclose_file(in);
  return grammar_own(g);
}

TEST(BotupGramWord, StreamForm) {
  parse_fixture fx;
  grammar_own g = make_grammar(fx.a, {{{"new york", 1}}, {{1, "LOC/7 ID/0"}}, ""});
  set_wdic_botup_gram_word(g.get(), make_wdic());
  set_kind_botup_gram_word(g.get(), "BUGW_COMPLETE");
  EXPECT_EQ(g->kind, BUGW_COMPLETE);
  const std::string bytes =
      stream_bytes::written([&](FILE* f) { EXPECT_EQ(write_botup_gram_word(f, g.get()), 1); });
  grammar_own back = read_back(bytes);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->kind, BUGW_COMPLETE);
  EXPECT_EQ(assert_botup_gram_word(back.get()), 1);
  ASSERT_TRUE(back->wdic && back->top_fsos && back->main_fso && back->alphabet);
  EXPECT_EQ(back->top_fsos_labels, nullptr);
  EXPECT_EQ(stream_bytes::written([&](FILE* f) { write_botup_gram_word(f, back.get()); }), bytes);
  // The read grammar parses alike.
  const std::string expect = fx.parse(g.get(), "in new york");
  parse_fixture other;
  EXPECT_EQ(other.parse(back.get(), "in new york"), expect);
  // Every optional member absent.
  grammar_own empty(new_botup_gram_word());
  const std::string none =
      stream_bytes::written([&](FILE* f) { EXPECT_EQ(write_botup_gram_word(f, empty.get()), 1); });
  grammar_own none_back = read_back(none);
  ASSERT_TRUE(none_back);
  EXPECT_EQ(none_back->kind, BUGW_EMPTY);
  EXPECT_TRUE(!none_back->alphabet && !none_back->main_fso && !none_back->top_fsos &&
              !none_back->top_fsos_labels && !none_back->wdic);
  set_kind_botup_gram_word(empty.get(), "SOMETHING");
  EXPECT_EQ(empty->kind, BUGW_EMPTY);
  // Refused: old and unknown versions, a kind above 3, a wrong marker, and
  // every cut.
  vizev_testing::recording_handler rec;
  auto with_word = [&](size_t at, uint32_t w) {
    std::string b = bytes;
    b.replace(at, 4, std::string(reinterpret_cast<const char*>(&w), 4));
    return b;
  };
  EXPECT_FALSE(read_back(with_word(4, 1)));
  EXPECT_TRUE(
      rec.saw(MV_ERROR, "Cannot load an old version 1 BOTUP_GRAM_WORD -- it is too different\n"));
  EXPECT_FALSE(read_back(with_word(4, 3)));
  EXPECT_TRUE(rec.saw(MV_ERROR, "Unknown version (3)\n"));
  EXPECT_FALSE(read_back(with_word(8, 4)));
  EXPECT_TRUE(rec.saw(MV_ERROR, "Invalid word grammar.\n"));
  EXPECT_FALSE(read_back(with_word(12, 77)));
  for (size_t n = 0; n < bytes.size(); n += 1 + n / 16)
    EXPECT_FALSE(read_back(bytes.substr(0, n))) << n;
  // Memory running out at any allocation: null, code 2, nothing leaked.
  for (uint64_t n = 1;; ++n) {
    rec.clear();
    vizev_testing::failing_allocator fa(n);
    grammar_own partial = read_back(bytes);
    if (!fa.failed()) {
      EXPECT_TRUE(partial);
      break;
    }
    EXPECT_FALSE(partial) << n;
    EXPECT_TRUE(rec.saw(MV_MEMORY)) << n;
    partial.reset();
    EXPECT_EQ(fa.live_blocks(), 0) << n;
    if (fa.live_blocks() != 0) break;
  }
}

TEST(BotupGramWord, ATaggerCarriesItsGrammar) {
  wdic* d = make_wdic();
  alph_o* a = d->mrph_dic->alphabet;
  grammar_own g = make_grammar(a, {{{"the run", 1}}, {{1, "NP/0"}}, ""});
  alph_o* bands[2] = {a, int_alphabet()};
  FSOBJECT* t = new_fso_of_alphabets(2, bands, 1);
  FSO_addState(t);
  for (const char* label : {"<W>", "Det", "N", "V", "UNK", "the", "run"}) {
    const uint32_t labels[2] = {find_or_add_alph_o(a, label),
                                static_cast<uint32_t>(std::string(label) == "V" ? 3 : 1)};
    FSO_addTrans(t, 0, labels, 0);
  }
  FSO_setStateType(t, 0, 5);
  tagger_own tagger(new_wtagger(d, t, g.get()));
  ++tagger->refcount;
  const std::string bytes =
      stream_bytes::written([&](FILE* f) { EXPECT_EQ(write_wtagger(f, tagger.get()), 1); });
  FILE* in = stream_bytes::stream_of(bytes);
  tagger_own back(read_wtagger(in));
  fclose_file(in);
  ASSERT_TRUE(back);
  ASSERT_TRUE(back->grammar);
  EXPECT_EQ(back->grammar->top_fsos->nb_members, 1u);
  // Version 2 carries a tokenizer (read and dropped) before the grammar.
  botup_gram_word* kept = tagger->grammar;
  tagger->grammar = nullptr;
  const size_t body =
      stream_bytes::written([&](FILE* f) { write_wtagger(f, tagger.get()); }).size() - 12;
  tagger->grammar = kept;
  const std::string tokenizer = stream_bytes::written([&](FILE* f) {
    tokenizer_o* tk = new_from_charset_tokenizer_o("[a-z]");
    write_tokenizer_o(tk, f);
    free_tokenizer_o(tk, 0);
  });
  const uint32_t v2[2] = {WTAGGER_TYPE, 2};
  in = stream_bytes::stream_of(std::string(reinterpret_cast<const char*>(v2), 8) +
                               bytes.substr(8, body) + tokenizer + bytes.substr(8 + body));
  tagger_own old(read_wtagger(in));
  fclose_file(in);
  ASSERT_TRUE(old);
  ASSERT_TRUE(old->grammar);
  context_own c(new_wtagger_context());
  for (wtagger* x : {tagger.get(), back.get(), old.get()}) {
    sentence* s = new_sentence();
    sentence_tags* tags = new_sentence_tags();
    ASSERT_EQ(tag_text_wtagger(s, tags, "the run", x, c.get()), 2u);
    EXPECT_STREQ(first_name_sentence_tags(tags, 0), "Det");
    EXPECT_STREQ(first_name_sentence_tags(tags, 1), "V");
    free_sentence_tags(tags, 0);
    free_sentence(s, tokenizer_wtagger(x), 0);
  }
}

// The template of a rule as "s: label/value->t ...".
std::string template_text(fso_set* set, uint32_t rule, alph_o* a) {
  alph_o* bands[2] = {a, int_alphabet()};
  fso_own t(new_fso_of_alphabets(2, bands, 1));
  if (!get_fso_set(t.get(), set, rule)) return "none";
  return vizev_testing::dump_fso(t.get(), a);
}

TEST(BotupGramWord, TemplateTexts) {
  parse_fixture fx;
  grammar_own g = make_grammar(fx.a, {{{"new york", 1}}, {}, ""});
  // Names: "NP" is template 1, "LOC" template 2 (output sums).
  alph_o* names_alph = init_alph_o_from_type(ALPH_TAG_STRING_DIC);
  alph_o* nb[2] = {names_alph, int_alphabet()};
  fso_own names(new_fso_of_alphabets(2, nb, 1));
  FSO_addState(names.get());
  FSO_addState(names.get());
  for (auto [name, n] : {std::pair{"NP", 1u}, std::pair{"LOC", 2u}}) {
    const uint32_t labels[2] = {find_or_add_alph_o(names_alph, name), n};
    FSO_addTrans(names.get(), 0, labels, 1);
  }
  FSO_setStateType(names.get(), 1, 5);
  vizev_testing::recording_handler rec;
  const std::string text = "NP the/1  det/2\nLOC ID/0\n\nNP a/5\nBAD x/1\nLOC y/2z w/3 v\n";
  FILE* in = stream_bytes::stream_of(text);
  ASSERT_EQ(add_top_fsos_bugw(g.get(), names.get(), in), 1);
  ASSERT_TRUE(g->top_fsos);
  EXPECT_EQ(g->top_fsos->nb_slots, 3u);
  EXPECT_EQ(template_text(g->top_fsos, 0, fx.a), "none");
  // A later line replaces the earlier one of its number.
  EXPECT_EQ(template_text(g->top_fsos, 1, fx.a), "0: a/5->1 | 1*:");
  // Faulty items are used as far as they were read.
  EXPECT_EQ(template_text(g->top_fsos, 2, fx.a), "0: y/2->1 | 1: w/3->2 | 2: v/0->3 | 3*:");
  EXPECT_TRUE(rec.saw(MV_ERROR, "No template number for BAD\n"));
  EXPECT_TRUE(rec.saw(MV_ERROR, "Incorrect syntax:\n----\n  LOC y/2z w/3 v\n----\n"));
  EXPECT_EQ(rec.count(MV_ERROR), 2u);
  // The second form: values are labels.
  in = stream_bytes::stream_of("LOC ID/city\n");
  ASSERT_EQ(add_top_fsos_labels_bugw(g.get(), names.get(), in), 1);
  alph_o* lb[2] = {fx.a, fx.a};
  fso_own t(new_fso_of_alphabets(2, lb, 1));
  ASSERT_TRUE(get_fso_set(t.get(), g->top_fsos_labels, 2));
  uint32_t labels[2] = {};
  fso_trans_buf* buf = FSO_getTransX(t.get());
  ASSERT_TRUE(FSO_firstTransX(t.get(), buf, 0));
  FSO_labelsX(t.get(), labels, FSO_firstTransX(t.get(), buf, 0));
  FSO_freeTransX(t.get(), buf);
  EXPECT_EQ(labels[0], find_alph_o(fx.a, "ID"));
  EXPECT_EQ(labels[1], find_alph_o(fx.a, "city"));
  // Parsing uses the loaded templates.
  in = stream_bytes::stream_of("NP ID/0 X/4\n");
  grammar_own h = make_grammar(fx.a, {{{"new york", 1}}, {}, ""});
  ASSERT_EQ(add_top_fsos_bugw(h.get(), names.get(), in), 1);
  EXPECT_EQ(fx.parse(h.get(), "new york"),
            "0: new/0->1 ID0/0->3 | 1: york/0->2 | 2*: | 3: X/4->2 ; 1");
}

TEST(BotupGramWord, ParsesTextsAndAutomataAlone) {
  parse_fixture fx;
  grammar_own g = make_grammar(fx.a, {{{"new york", 1}, {"new york city", 2}, {"the ?", 3}},
                                      {{1, "LOC/7 ID/0"}, {2, "ID/9"}, {3, "NP/0"}},
                                      "?"});
  struct row {
    const char* text;
    uint32_t matches;
    const char* expect;  // the network's one-band main automaton
  } rows[] = {
      {"i love it", 0, "0: i->1 | 1: love->2 | 2: it->3 | 3*:"},
      {"see new york city", 2,
       "0: see->1 | 1: new->2 LOC->5 ID1->4 | 2: york->3 | 3: city->4 | 4*: | 5: ID0->3"},
      // The grammar's default symbol reads a word it has no arc for.
      {"the dog", 1, "0: the->1 NP->2 | 1: dog->2 | 2*:"},
      {"", 0, "0*:"},
  };
  for (const row& r : rows) {
    network_own n(new_bup_rtn());
    ++n->refcount;
    EXPECT_EQ(parse_text_botup_gram_word(n.get(), r.text, fx.tk, g.get(), fx.c.get()), r.matches)
        << r.text;
    ASSERT_TRUE(n->main_fso) << r.text;
    EXPECT_EQ(FSO_spaceDim(n->main_fso), 1u);
    EXPECT_EQ(vizev_testing::dump_fso(n->main_fso, fx.a), r.expect) << r.text;
    EXPECT_EQ(n->nb_subs, r.matches);
    // The text's automaton, given the grammar's default symbol as the text
    // parse gives it, parsed with a context of its own.
    alph_o* a = fx.a;
    fso_own s(new_fso_of_alphabets(1, &a, 1));
    text_to_fso_tokenizer_o(s.get(), r.text, fx.tk);
    s->props(s.get())->defaults[0] = g->main_fso->props(g->main_fso)->defaults[0];
    network_own alone(new_bup_rtn());
    ++alone->refcount;
    EXPECT_EQ(parse_alone_botup_gram_word(alone.get(), s.get(), g.get()), r.matches) << r.text;
    EXPECT_EQ(vizev_testing::dump_fso(alone->main_fso, fx.a), r.expect) << r.text;
  }
  // A grammar without a main automaton empties the network and finds nothing.
  grammar_own empty(new_botup_gram_word());
  network_own n(new_bup_rtn());
  ++n->refcount;
  EXPECT_EQ(parse_text_botup_gram_word(n.get(), "new york", fx.tk, empty.get(), fx.c.get()), 0u);
  EXPECT_EQ(n->nb_subs, 0u);
}

// "from label to" arcs over the alphabet, the given states final.
FSOBJECT* arcs_fso(alph_o* a, const std::vector<std::tuple<uint32_t, const char*, uint32_t>>& arcs,
                   const std::vector<uint32_t>& finals) {
  FSOBJECT* f = new_fso_of_alphabets(1, &a, 1);
  for (const auto& [from, label, to] : arcs) {
    while (FSO_nb_states(f) <= std::max(from, to)) FSO_addState(f);
    const uint32_t l = find_or_add_alph_o(a, label);
    FSO_addTrans(f, from, &l, to);
  }
  for (uint32_t q : finals) FSO_setStateType(f, q, 5);
  return f;
}

TEST(BotupGramWord, PreparationKeepsTheTransitionsOfMarkedStates) {
  parse_fixture fx;
  struct row {
    std::vector<std::tuple<uint32_t, const char*, uint32_t>> arcs;
    std::vector<uint32_t> finals;
    std::set<std::string> expect;
  } rows[] = {
      // State 0 carries "##", state 2 leads to the final state.
      {{{0, "##", 1}, {1, "a", 2}, {2, "b", 3}}, {3}, {"## b "}},
      // A "#c" transition into an unmarked state carries nothing.
      {{{0, "#c", 1}, {1, "x", 2}, {2, "##", 3}, {3, "y", 4}}, {4}, {"## y "}},
      // ... into a marked one marks its source.
      {{{0, "#c", 1}, {1, "##", 2}, {2, "z", 3}}, {3}, {"#c ## z "}},
      // Every transition of a marked state stays, whatever its label.
      {{{0, "##", 1}, {0, "q", 1}, {1, "r", 2}}, {2}, {"## r ", "q r "}},
  };
  for (const row& r : rows) {
    fso_own f(arcs_fso(fx.a, r.arcs, r.finals));
    ASSERT_EQ(prepare_fso_botup_gram_word(f.get()), 1);
    EXPECT_EQ(vizev_testing::paths_of_fso(f.get(), epsilon_of_band_fso(f.get(), 0)), r.expect);
  }
  // Generated automata against the plain reading: marks to a fixed point.
  const uint32_t seed = 20261219;
  std::mt19937 rng(seed);
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE("seed " + std::to_string(seed) + " round " + std::to_string(round));
    fso_own f(vizev_testing::random_acyclic_fso(rng, fx.a, {"##", "#c", "a"}));
    const auto arcs = vizev_testing::arcs_of_fso(f.get());
    const uint32_t separator = find_alph_o(fx.a, "##"), opener = find_alph_o(fx.a, "#c");
    std::vector<bool> marked(FSO_nb_states(f.get()), false);
    for (bool changed = true; changed;) {
      changed = false;
      for (const auto& x : arcs)
        if (!marked[x.from] && (FSO_stateType(f.get(), x.to) != 0 || x.label == separator ||
                                (x.label == opener && marked[x.to]))) {
          marked[x.from] = true;
          changed = true;
        }
    }
    const std::set<std::string> expected = vizev_testing::paths_of_fso(
        f.get(), UINT32_MAX, [&](const vizev_testing::fso_arc& x) { return marked[x.from]; });
    ASSERT_EQ(prepare_fso_botup_gram_word(f.get()), 1);
    EXPECT_EQ(vizev_testing::paths_of_fso(f.get(), epsilon_of_band_fso(f.get(), 0)), expected);
  }
}

}  // namespace
