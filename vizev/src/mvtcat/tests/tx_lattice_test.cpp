// The word-lattice matcher's arcs and relation text, read back from the
// automata and checked by hand.
#include "mvtcat/tx/tx_lattice.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "mvdt/alph_o.h"
#include "mvdt/hash_string.h"
#include "mvfs/alp_dic_d143.h"
#include "mvfs/fso_create.h"
#include "mvfs/fsobject.h"
#include "mvmrph/mrph_dic.h"
#include "mvmrph/wdic.h"
#include "mvstd/base.h"
#include "mvstd/d_string.h"
#include "mvstd/d_strings.h"
#include "mvstd/mem.h"
#include "mvstd/options.h"
#include "mvstd/ref_count.h"
#include "mvtcat/cpset/level_automaton.h"
#include "mvtcat/mcatrules/ling_work_context.h"
#include "mvtcat/mcatrules/mcat_work.h"
#include "mvtcat/tests/cattool_tagger.h"
#include "mvtcat/tests/concepts_fixture.h"
#include "mvtcat/tx/tx_context.h"
#include "mvtcat/tx/tx_data.h"
#include "mvtcat/tx/tx_merge.h"
#include "mvtkzo/sentence.h"
#include "mvtkzo/tokenizer_o.h"
#include "mvtkzo/tokenizer_o_2.h"

namespace {

// "from-label->to" per arc, states in order, arcs in their order.
std::string lattice_arcs(FSOBJECT* f) {
  // Labels are stored as ids, so the alphabet of tape 0 is needed to print them.
  alph_o* a = FSO_getAlph(f, 0);
  d_string* text = new_d_string(16);
  std::string out;
  // One buffer serves the whole walk: each first or next call moves it on, and a null result ends
  // the state's arcs. It is freed once, after the last state.
  fso_trans_buf* buf = FSO_getTransX(f);
  uint32_t labels[16] = {};
  for (uint32_t s = 0; s < FSO_nb_states(f); ++s)
    for (fso_trans_buf* x = FSO_firstTransX(f, buf, s); x != nullptr; x = FSO_nextTransX(f, x)) {
      // The automata here have a single tape, so labels[0] is the whole label.
      FSO_labelsX(f, labels, x);
      string_of_id_alph_o(a, text, labels[0]);
      out += (out.empty() ? "" : " ") + std::to_string(s) + "-" + get_d_string(text) + "->" +
             std::to_string(FSO_arrStateX(f, x));
    }
  FSO_freeTransX(f, buf);
  free_d_string(text);
  return out;
}

TEST(TxLatticeArcs, ConceptArcsSpanArcsAndRelationText) {
  alph_o* a = new_string_alph_o(16);
  ASSERT_NE(a, nullptr);
  FSOBJECT* lattice = new_fso_of_alphabets(1, &a, 1);
  ASSERT_NE(lattice, nullptr);
  // The states are 0, 1 and 2. States added by the matcher later start at 3, and the expected
  // texts rely on that.
  for (int i = 0; i < 3; ++i) FSO_addState(lattice);
  const uint32_t symbols[2] = {find_or_add_alph_o(a, "PERSON"), find_or_add_alph_o(a, "CITY")};
  // A local object that is not passed to free_tx_data, so pattern_symbols may point at the array
  // above.
  tx_data data{};
  data.nb_patterns = 2;
  data.pattern_symbols = const_cast<uint32_t*>(symbols);
  // The first number is the pattern and the next two are the states. The calls after it use the
  // first pattern and a state past the end, and must add nothing.
  add_concept_arc_tx(lattice, 1, 0, 2, &data);
  add_concept_arc_tx(lattice, 2, 0, 2, &data);  // no such pattern
  add_concept_arc_tx(lattice, 0, 0, 7, &data);  // no such state
  EXPECT_EQ(lattice_arcs(lattice), "0-CITY->2");

  tokenizer_o* tk = new_from_charset_tokenizer_o("[a-z]");
  ASSERT_NE(tk, nullptr);
  sentence* s = new_sentence();
  ASSERT_EQ(tokenize_sentence(s, "new york", tk), 2u);
  // The span runs from token 0 up to, but not including, token 2, so it covers both words.
  const uint32_t spans[2] = {0, 2};
  const char* labels[1] = {"X,Y"};
  // There is one state per token boundary, three for two tokens; the last entry is where a span
  // ending after "york" arrives.
  const uint32_t state_of_token[3] = {0, 1, 2};
  add_span_arcs_tx(lattice, 1, spans, labels, state_of_token, s);
  // The label text is split at its comma into two arcs, X and Y, from the span's start state to
  // the new state 3. The words follow through new states 4 and 5, and the "_s" arc closes the span
  // at state 2, so both labels share one chain of words.
  EXPECT_EQ(lattice_arcs(lattice), "0-CITY->2 0-X->3 0-Y->3 3-new->4 4-york->5 5-_s->2");

  // The first path of the lattice's arcs from state 0 up to the final
  // state 2: the first arc of each state.
  FSO_setStateType(lattice, 2, 5);
  d_string* out = new_d_string(16);
  relation_analysis_string_tx(out, lattice, nullptr);
  // CITY was added first at state 0 and leads straight to the final state, so X and Y are not
  // followed. Each label is followed by a blank, the last one too.
  EXPECT_STREQ(get_d_string(out), "CITY ");
  FSOBJECT* chain = new_fso_of_alphabets(1, &a, 1);
  for (int i = 0; i < 3; ++i) FSO_addState(chain);
  const uint32_t arc_a[1] = {find_or_add_alph_o(a, "works_for")};
  const uint32_t arc_b[1] = {find_or_add_alph_o(a, "ACME")};
  const uint32_t arc_c[1] = {find_or_add_alph_o(a, "other")};
  FSO_addTrans(chain, 0, arc_a, 1);
  // This arc reaches the final state in one step, but it comes second at state 0. The text must
  // still follow works_for through state 1, which shows that arc order decides and not path
  // length.
  FSO_addTrans(chain, 0, arc_c, 2);
  FSO_addTrans(chain, 1, arc_b, 2);
  FSO_setStateType(chain, 2, 5);
  relation_analysis_string_tx(out, chain, nullptr);
  EXPECT_STREQ(get_d_string(out), "works_for ACME ");
  free_d_string(out);
  free_fso(chain);
  // The sentence is freed with its tokenizer, so it has to go before the tokenizer does.
  free_sentence(s, tk, 0);
  free_tokenizer_o(tk, 0);
  free_fso(lattice);
}

}  // namespace

namespace {

// A small word-tagger run, checked by hand. The tagger knows to (Conj),
// went (V), paris and rome (PN); "we" is unknown (UNK). Each word is, in
// the lattice, the separator "<W>", its tag, then the word. Patterns:
// 0 Place (level 0: <W> PN paris | <W> PN rome), 1 Trip (level 1: <W> Conj
// to, then a Place).
struct wtagger_run {
  // Must stay ahead of codes, which is initialised from it. As a member it is also destroyed after
  // the destructor's body has freed the data that shares it.
  cattool_test::tagger_own tagger = cattool_test::make_tagger(
      {{"to", "Conj"}, {"went", "V"}, {"paris", "PN"}, {"rome", "PN"}}, {"we"});
  // The grammars, the pattern symbols and the tagger have to use this one alphabet, because arcs
  // are compared by label id.
  alph_o* codes = tagger->wdic->mrph_dic->alphabet;
  tx_data* data = new_tx_data();
  tx_context* ctx = new_tx_context();
  mcat_work* list = new_mcat_work();
  ling_work_context* work = new_ling_work_context();
  uint32_t id(const char* label) { return find_or_add_alph_o(codes, label); }
  // Builds one branch from state 0 for each label list, without sharing common beginnings: the two
  // Place paths each have their own "<W>" arc. The caller owns the result.
  FSOBJECT* paths(const std::vector<std::vector<const char*>>& words) {
    FSOBJECT* f = new_fso_of_alphabets(1, &codes, 1);
    FSO_addState(f);
    for (const auto& path : words) {
      uint32_t state = 0;
      for (const char* label : path) {
        // FSO_addState gives the number of states after the addition, so the new state is one
        // less.
        const uint32_t next = FSO_addState(f) - 1;
        const uint32_t labels[1] = {id(label)};
        FSO_addTrans(f, state, labels, next);
        state = next;
      }
      FSO_setStateType(f, state, 5);
    }
    return f;
  }
  // Compiles one grammar into level l and frees the automaton passed in. The level arrays of the
  // data must exist before this is called, and an old level has to be freed by the caller first.
  void level(uint32_t l, FSOBJECT* automaton, uint32_t pattern) {
    tx_data* d = data;
    d->level_fsos[l] = build_level_fso_tx_data(
        &d->level_set_patterns[l], &d->level_set_pattern_counts[l], &d->level_set_offsets[l],
        &d->level_set_offset_counts[l], &automaton, 1);
    ++d->level_fsos[l]->refcount;
    // The build sees a single automaton and is not told its pattern number, so the number is
    // written into the sets afterwards. MV_END closes a set and has to stay as it is.
    for (uint32_t k = 0; k < d->level_set_pattern_counts[l]; ++k)
      if (d->level_set_patterns[l][k] != MV_END) d->level_set_patterns[l][k] = pattern;
    free_fso(automaton);
  }
  wtagger_run() {
    tx_data* d = data;
    d->wtagger_ = tagger.get();
    // The data shares the tagger with tagger_own, so it needs a count of its own to give up when
    // it is freed.
    ++tagger->refcount;
    d->nb_patterns = 2;
    d->nb_levels = 2;
    d->pattern_types = static_cast<int32_t*>(mem_calloc(8));
    d->pattern_types[0] = d->pattern_types[1] = TX_PATTERN_GRAMMAR;
    d->pattern_symbols = static_cast<uint32_t*>(mem_calloc(8));
    // The symbol is the label under which a match enters the lattice. It must be the very label
    // the level 1 path reads, or a Place found at level 0 could not be used there.
    d->pattern_symbols[0] = id("!Place");
    d->pattern_symbols[1] = id("!Trip");
    d->level_fsos = static_cast<FSOBJECT**>(mem_calloc(2 * sizeof(FSOBJECT*)));
    d->level_set_offset_counts = static_cast<uint32_t*>(mem_calloc(8));
    d->level_set_pattern_counts = static_cast<uint32_t*>(mem_calloc(8));
    d->level_set_offsets = static_cast<uint32_t**>(mem_calloc(2 * sizeof(uint32_t*)));
    d->level_set_patterns = static_cast<uint32_t**>(mem_calloc(2 * sizeof(uint32_t*)));
    level(0, paths({{"<W>", "PN", "paris"}, {"<W>", "PN", "rome"}}), 0);
    level(1, paths({{"<W>", "Conj", "to", "!Place"}}), 1);
    ctx->resolve_overlaps = 0;
    ctx->merge_mode = 0;
  }
  // The work and the list go first and the data last, as a run used all of them with the data. The
  // context is freed under whatever owner it carries.
  ~wtagger_run() {
    free_ling_work_context(work, 0);
    free_mcat_work(list, 0);
    free_tx_context(ctx, ctx->owner);
    free_tx_data(data, 0);
  }
  // "name:first-last@byte-byte=text" of every match in list order.
  std::vector<std::string> run(const char* text) {
    // The result is 0 on success here, not the number of matches, which is read from the list.
    EXPECT_EQ(match_tx_data_wtagger(list, text, data, ctx, work), 0);
    std::vector<std::string> out;
    for (uint32_t i = 0; i < get_match_count_mcat_work(list); ++i) {
      // MV_NONE means a match without a pattern, such as the single words of option_d, and is
      // printed as "-". First and last are both inclusive: in "we went to paris" the last word is
      // token 3, bytes 11 to 15.
      const uint32_t p = get_first_pattern_mcat_work(i, list);
      out.push_back(std::string(p == MV_NONE ? "-" : pattern_name_tx_data(p, data)) + ":" +
                    std::to_string(get_match_first_token_mcat_work(i, list)) + "-" +
                    std::to_string(get_match_last_token_mcat_work(i, list)) + "@" +
                    std::to_string(get_match_first_byte_mcat_work(i, list)) + "-" +
                    std::to_string(get_match_last_byte_mcat_work(i, list)) + "=" +
                    match_text_at_mcat_work(i, list));
    }
    return out;
  }
};

using match_texts = std::vector<std::string>;

TEST(TxLatticeRun, WordTaggerRunSelectsAndMergesSpans) {
  wtagger_run r;
  // The names lie end to end, each with its zero byte: Place at offset 0, Trip at 6, 11 bytes in
  // all. The 16 bytes leave exact room for "Town" and its zero, added further down.
  r.data->names = static_cast<char*>(mem_calloc(16));
  std::memcpy(r.data->names, "Place\0Trip\0", 11);
  r.data->names_size = 11;
  r.data->pattern_names = static_cast<uint32_t*>(mem_calloc(8));
  r.data->pattern_names[1] = 6;
  struct row {
    const char* what;
    int32_t resolve, merge, option_d;
    const char* text;
    match_texts expected;
  };
  // In the second row the Trips at tokens 0-1 and 2-3 touch and become 0-3, while the Places at 1
  // and 3 have a token between them and stay apart. In the third, the same Trips stay separate and
  // hide the Places inside them.
  const row rows[] = {
      {"every span by pattern",
       0,
       0,
       0,
       "we went to paris",
       {"Place:3-3@11-15=paris", "Trip:2-3@8-15=to paris"}},
      {"touching spans of one pattern merge",
       0,
       1,
       0,
       "to rome to paris",
       {"Place:1-1@3-6=rome", "Place:3-3@11-15=paris", "Trip:0-3@0-15=to rome to paris"}},
      {"the longest span from each start",
       1,
       0,
       0,
       "to rome to paris",
       {"Trip:0-1@0-6=to rome", "Trip:2-3@8-15=to paris"}},
      {"single words first",
       0,
       0,
       1,
       "we went to paris",
       {"-:0-0@0-1=we", "-:1-1@3-6=went", "-:2-2@8-9=to", "-:3-3@11-15=paris",
        "Place:3-3@11-15=paris", "Trip:2-3@8-15=to paris"}},
      {"no word", 0, 0, 1, "  ", {}},
  };
  // Both settings must give the same spans. The list is reused from run to run, so matches left by
  // an earlier run would show up here.
  for (int use_tagger : {0, 1})
    for (const row& x : rows) {
      SCOPED_TRACE(std::string(x.what) + (use_tagger != 0 ? " (tagged)" : ""));
      r.ctx->use_tagger = use_tagger;
      r.ctx->resolve_overlaps = x.resolve;
      r.ctx->merge_mode = x.merge;
      r.ctx->option_d = x.option_d;
      EXPECT_EQ(r.run(x.text), x.expected);
    }
  // Unknown words of one text do not stay in the tagger's alphabet.
  r.ctx->option_d = 0;
  EXPECT_EQ(r.run("zq went to paris").size(), 2u);
  // The word stays in the alphabet after its own run and is taken out by the next one.
  EXPECT_NE(find_alph_o(r.codes, "zq"), MV_NONE);
  EXPECT_EQ(r.run("xk went to rome").size(), 2u);
  EXPECT_EQ(find_alph_o(r.codes, "zq"), MV_NONE);
  // A merged classifier: "rome" is pattern 2 (Town, info "capital"); its
  // match is a span of its own (after the grammar spans) and an arc of
  // its symbol, which a level-1 grammar reads in place of a Place.
  {
    tx_data* d = r.data;
    d->nb_patterns = 3;
    std::memcpy(r.data->names, "Place\0Trip\0Town\0", 16);
    d->names_size = 16;
    // The arrays made for two patterns hold 8 bytes, so a third pattern needs new ones of 12. The
    // old ones are freed here, as the data will free only those it points to at the end.
    uint32_t* names = static_cast<uint32_t*>(mem_calloc(12));
    names[1] = 6;
    names[2] = 11;
    mem_free(d->pattern_names);
    d->pattern_names = names;
    int32_t* types = static_cast<int32_t*>(mem_calloc(12));
    types[0] = types[1] = TX_PATTERN_GRAMMAR;
    types[2] = TX_PATTERN_CLASSIFIER;
    mem_free(d->pattern_types);
    d->pattern_types = types;
    uint32_t* symbols = static_cast<uint32_t*>(mem_calloc(12));
    symbols[0] = r.id("!Place");
    symbols[1] = r.id("!Trip");
    symbols[2] = r.id("!Town");
    mem_free(d->pattern_symbols);
    d->pattern_symbols = symbols;
    // The old level 1 has to be freed before level() overwrites its pointers.
    free_fso(d->level_fsos[1]);
    mem_free(d->level_set_patterns[1]);
    mem_free(d->level_set_offsets[1]);
    r.level(1, r.paths({{"<W>", "Conj", "to", "!Town"}}), 1);
    const std::string source = concepts_fixture::temp_file_with("rome,capital\n");
    d_strings* files = new_d_strings(1);
    add_d_strings(files, source.c_str());
    hash_string* index = new_hash_string(17, 0);
    // The index ties a source file to its pattern by path, so this must be the same text as in
    // files.
    add_hash_string(index, source.c_str(), 2);
    int conditions = 0;
    set_verbose_build(0);
    d->combined_classifier = combine_with_info_classifiers_from_files(
        &conditions, nullptr, files, index, nullptr, nullptr, 1, 0, 1);
    set_verbose_build(1);
    std::remove(source.c_str());
    free_hash_string(index);
    free_d_strings(files, 0);
    ASSERT_NE(d->combined_classifier, nullptr);
    // This count belongs to the data, which gives it up when it is freed.
    ref_take(d->combined_classifier->refcount);
    r.ctx->use_tagger = 0;
    r.ctx->resolve_overlaps = 0;
    r.ctx->merge_mode = 0;
    r.ctx->option_d = 0;
    // The classifier knows rome but not paris. "to paris" therefore has no Town arc and makes no
    // Trip any more, though the grammar of level 0 still finds paris as a Place.
    EXPECT_EQ(r.run("to rome to paris"),
              (match_texts{"Place:1-1@3-6=rome", "Place:3-3@11-15=paris", "Trip:0-1@0-6=to rome",
                           "Town:1-1@3-6=rome"}));
    ASSERT_EQ(get_match_count_mcat_work(r.list), 4u);
    EXPECT_STREQ(match_info_at_mcat_work(3, r.list), "capital");
    // The longest span from its start: Trip over "to rome" hides Town.
    r.ctx->resolve_overlaps = 1;
    EXPECT_EQ(r.run("to rome to paris"),
              (match_texts{"Place:3-3@11-15=paris", "Trip:0-1@0-6=to rome"}));
  }
}

}  // namespace
