// Set-up and teardown of the text front for one step.
#include <cstring>
#include <string>

#include "binding.h"
#include "engine_option_record.h"
#include "mvcjk/token_list.h"
#include "mvcjk/tokenizer_set.h"
#include "mvcjk/utkzo_file.h"
#include "mvltk/sentence_token.h"
#include "mvltk/utkzo.h"
#include "mvmrph/mdic.h"
#include "mvmrph/mdic_context.h"
#include "mvstd/d_string.h"
#include "mvtag/tagdoc.h"
#include "mvtkzo/pool_set.h"
#include "mvtkzo/tokenizer_o.h"
#include "mvuni/case_mapping.h"
#include "text_util.h"
#include "textfront_internal.h"

// Builds and tears down everything one step needs to parse text, keeping it all in the single
// global g_textfront, so one step is set up at a time. Setup reads the language field, loads
// either a tagger or a tokenizer set with their helpers, then writes the matching parse, terminate
// and free callbacks into the caller's parser table. Part-of-speech tags become roles either
// through a fixed per-language callback or through a lookup table filled from the rows below.
// Teardown finishes the index first, then releases each loaded object and nulls its pointer; setup
// also uses it to unwind a failure partway.
textfront_globals g_textfront{};

namespace {

// The language field compared with name over the name's length.
bool language_is(const engine_option_record* o, const char* name) {
  // A name longer than the field cannot match, and the size test keeps memcmp inside the field,
  // which need not end in a NUL. Whatever follows the name is ignored, so a field of "german"
  // padded with blanks still matches "german".
  const size_t n = strlen(name);
  return n <= sizeof o->language && memcmp(o->language, name, n) == 0;
}
// The same prefix test for a NUL-terminated string. A shorter string fails at its NUL: "eng" does
// not match "english", while "english-x" does.
bool language_is(const char* language, const char* name) {
  return strncmp(language, name, strlen(name)) == 0;
}

// One pair for the role table: the tag is inserted with its length, the role is what it maps to.
// Both point at string literals, so the rows need no release.
struct role_row {
  const char* tag;
  const char* role;
};

// Tags are case-sensitive and partly differ only in their endings, so spelling matters. "sep" and
// "time" are listed twice with the same role each time, so it makes no difference which of the two
// rows wins.
constexpr role_row kEnglishRoles[] = {
    {"A", "Adj"},          {"ABBREV", "Abbr"}, {"Acomp", "Adj"},     {"Adv", "Adv"},
    {"Advcomp", "Adv"},    {"Advsup", "Adv"},  {"Asup", "Adj"},      {"BE3sg", "Aux"},
    {"BE", "Aux"},         {"BEn't", "Aux"},   {"BEpp", "Aux"},      {"BEpt", "Aux"},
    {"BEptn't", "Aux"},    {"C", "Conj"},      {"Det", "Det"},       {"DO3sg", "Aux"},
    {"DO", "Aux"},         {"DOing", "Aux"},   {"DOn't", "Aux"},     {"DOpp", "Aux"},
    {"DOpt", "Aux"},       {"DOptn't", "Aux"}, {"F", "Noun"},        {"HAVE3sg", "Aux"},
    {"HAVE3sgn't", "Aux"}, {"HAVE", "Aux"},    {"HAVEing", "Aux"},   {"HAVEn't", "Aux"},
    {"HAVEpp", "Aux"},     {"HAVEpt", "Aux"},  {"HAVEptn't", "Aux"}, {"Int", "Interj"},
    {"Md", "Aux"},         {"Mdn't", "Aux"},   {"N", "Noun"},        {"Npl", "Noun"},
    {"Num", "Num"},        {"PN", "Prop"},     {"PossDet", "Det"},   {"PossPro", "Pron"},
    {"PreDet", "Det"},     {"Prefix", "Prep"}, {"Prep", "Prep"},     {"ProBE", "Pron"},
    {"ProHAVE", "Pron"},   {"ProMD", "Pron"},  {"Pro", "Pron"},      {"ProV", "Pron"},
    {"Ptl", "Prep"},       {"RelPro", "Pron"}, {"RPro", "Pron"},     {"V1sg", "Verb"},
    {"V3sgn't", "Verb"},   {"V3sg", "Verb"},   {"Ving", "Verb"},     {"Vn't", "Verb"},
    {"Vpp", "Verb"},       {"Vptn't", "Verb"}, {"Vpt", "Verb"},      {"V", "Verb"},
    {"WAdv", "Adv"},       {"WDet", "Det"},    {"WPossPro", "Pron"}, {"WPro", "Pron"},
    {"inc", "Noun"},       {"sep", "Punct"},   {"time", "Num"},      {"alpha", "Noun"},
    {"date", "Num"},       {"digit", "Num"},   {"file", "Noun"},     {"newline", "Newline"},
    {"sep", "Punct"},      {"time", "Num"},    {"url", "Noun"},
};
// The count takes in the repeated rows. Adding or dropping a row breaks the build until this
// number is changed too.
static_assert(std::size(kEnglishRoles) == 75);

// Used when the language begins with "arabic". The same tag can mean different roles in different
// tables: "PN" gives "Prop" here and in the English rows but "Pref" in the generic ones.
constexpr role_row kArabicRoles[] = {
    {"CONJ", "Conj"},    {"PART", "Part"},       {"PREP", "Prep"},  {"PRON", "Pron"},
    {"N", "Noun"},       {"NUM", "Num"},         {"V", "Verb"},     {"NUMBER", "Num"},
    {"PUNC", "Punct"},   {"NEWLINE", "Newline"}, {"FILE", "Prop"},  {"URL", "Prop"},
    {"DATE", "Num"},     {"TIME", "Num"},        {"ASCII", "Prop"}, {"PN", "Prop"},
    {"DEFAULT", "Noun"}, {"ADJ", "Adj"},         {"ADV", "Adv"},
};
static_assert(std::size(kArabicRoles) == 19);

// The fallback for each language that is neither English nor Arabic but still uses the lookup
// table, Korean and Thai among them.
constexpr role_row kGenericRoles[] = {
    {"AD", "Adv"},     {"AJ", "Adj"},     {"GAC", "Aux"},       {"GAD", "Aux"},
    {"GAH", "Aux"},    {"GAH.N", "Aux"},  {"GAH.V", "Aux"},     {"GAJ", "Aux"},
    {"GAP", "Aux"},    {"GAR", "Aux"},    {"GAT", "Aux"},       {"GAX", "Aux"},
    {"IJ", "Interj"},  {"NN", "Noun"},    {"NNP.XING", "Prop"}, {"NNP", "Prop"},
    {"NRN", "Num"},    {"NUMBER", "Num"}, {"PN", "Pref"},       {"PR", "Pron"},
    {"PUNC", "Punct"}, {"VB", "Verb"},    {"DEFAULT", "Prop"},  {"ASCII", "Prop"},
};
static_assert(std::size(kGenericRoles) == 24);

// Fetches entry s of an object's function slots as type Fn. Nothing checks that Fn fits the slot,
// so a wrong index or signature compiles and fails only when called.
template <typename Fn>
Fn slot(qel::slot_object* o, int s) {
  return qelmod::object_slot<Fn>(o, s);
}

// A null or empty path leaves the tagger null, as does a load that returns null. Callers therefore
// test g_textfront.tagger afterwards instead of a result.
void load_tagger(const parser_table* table) {
  if (table->tagger_path && *table->tagger_path)
    g_textfront.tagger = load_htagger(table->tagger_path);
}

// The tokenizer is optional: without a path it stays null and setup goes on. The stream is built
// on the tokenizer, so it and the token context are made only after a successful load and only
// when with_stream is set.
void load_sentence_tokenizer(const parser_table* table, bool with_stream) {
  if (table->sentence_tokenizer_path && *table->sentence_tokenizer_path)
    g_textfront.sentence_tokenizer = load_tokenizer(table->sentence_tokenizer_path);
  if (with_stream && g_textfront.sentence_tokenizer) {
    g_textfront.stream = new_token_stream(g_textfront.sentence_tokenizer);
    g_textfront.token_ctx = new_token_context();
  }
}

// The UTF-16 sentence walker over the tokenizer set's segmenter.
void load_bridge() {
  // Reads through tkset, so the tokenizer set must have been loaded before this is called.
  g_textfront.bridge = new_utkzo(g_textfront.tkset->segmenter);
  // A bridge without a cursor is left as it is here; set_parse_slots treats that state as out of
  // memory and releases both.
  if (g_textfront.bridge) g_textfront.cursor = new_sentence_iter_utkzo(g_textfront.bridge);
}

}  // namespace

// Loads the extension by name, has it create a role table and fills that with the rows for the
// language. Each exit returns 0, so success shows only in g_textfront.role_table being non-null.
// The language must be NUL-terminated.
uint32_t textfront_load_hqeaa(const char* language) {
  using load_fn = qel::slot_object* (*)(qel::services_record*, const char16_t*, uint32_t, uint64_t);
  using create_fn = qel::slot_object* (*)(qel::slot_object*, const void*, uint64_t, uint64_t);
  using insert_fn = uint32_t (*)(qel::slot_object*, const void*, const char*, uint32_t);
  // The name is passed as UTF-16 with its length in code units, 5, not counting the terminator.
  static const char16_t kName[] = u"hqeaa";
  qel::services_record* services = qelmod::g_services;
  if (!services || !services->slots[qel::kServiceLoadExtension]) return 0;
  qel::slot_object* ext =
      reinterpret_cast<load_fn>(services->slots[qel::kServiceLoadExtension])(services, kName, 5, 0);
  if (!ext) return 0;
  // Stored before the role table is created, so that textfront_terminate releases the extension
  // even when creation fails.
  g_textfront.hqeaa = ext;
  // Creation record: one 64-bit 0, then 8, 16, 4, 2, 4 and the locale word.
  // The locale word is the host's business; this host's tables ignore it.
  const uint32_t record[8] = {0, 0, 8, 16, 4, 2, 4, 0};
  g_textfront.role_table = slot<create_fn>(ext, 9)(ext, record, 0, 0);
  if (!g_textfront.role_table) return 0;
  const role_row* rows = kGenericRoles;
  size_t n = std::size(kGenericRoles);
  if (language_is(language, "english")) {
    rows = kEnglishRoles;
    n = std::size(kEnglishRoles);
  } else if (language_is(language, "arabic")) {
    rows = kArabicRoles;
    n = std::size(kArabicRoles);
  }
  // The length passed is that of the tag, without its NUL: for {"NN", "Noun"} the call gets
  // "Noun", "NN" and 2.
  for (size_t i = 0; i < n; ++i)
    slot<insert_fn>(g_textfront.role_table, 3)(g_textfront.role_table, rows[i].role, rows[i].tag,
                                               static_cast<uint32_t>(strlen(rows[i].tag)));
  return 0;
}

namespace {

// The parse, terminate and free slots of the loaded engine: the tagger's,
// or the tokenizer set's. 0, or the failure after releasing what was
// loaded.
uint32_t set_parse_slots(parser_table* table, engine_option_record* options) {
  // The tagger is tested first; the tokenizer set counts only when there is no tagger. Its parse
  // slots were already filled during loading, so that branch adds just the terminate and free
  // slots.
  if (g_textfront.tagger) {
    table->tagger = g_textfront.tagger;
    // English uses one parser for all four slots. Other tagger languages get separate ones for
    // tagged and plain text, while both stemmed variants share a third.
    if (language_is(options, "english")) {
      table->parse_stemmed_tagged = table->parse_stemmed = table->parse_tagged =
          table->parse_plain = textfront_parse_doc;
    } else {
      table->parse_stemmed_tagged = table->parse_stemmed = textfront_parse_stemmed;
      table->parse_tagged = textfront_parse_tagged;
      table->parse_plain = textfront_parse_plain;
    }
    table->terminate = textfront_terminate;
    table->free_terms = textfront_free_terms;
  } else if (g_textfront.tkset) {
    // The list context is required for every tokenizer-set language. A missing bridge is accepted
    // for Arabic alone, since setup never builds one for it; Korean, Thai, Chinese and Japanese
    // need both bridge and cursor.
    if (!g_textfront.list_ctx ||
        (g_textfront.bridge == nullptr && !language_is(options, "arabic")) ||
        (g_textfront.bridge && !g_textfront.cursor)) {
      textfront_terminate(1);
      return kTextfrontNoMemory;
    }
    table->terminate = textfront_terminate;
    table->free_terms = textfront_free_terms;
  } else {
    // Nothing to parse with: release what was loaded, since the run calls
    // no terminate slot for a table without one.
    textfront_terminate(1);
    return kTextfrontNoEngine;
  }
  return 0;
}

}  // namespace

// Returns 0 with the table ready, or a failure code after releasing what was loaded, so the caller
// has nothing to tear down on failure. The table must outlive the step, because g_textfront keeps
// a pointer to it until teardown.
uint32_t textfront_engine_setup(parser_table* table, engine_option_record* options) {
  g_textfront.table = table;
  // The case mapping is mandatory and loaded first. At this point nothing else is held, so failing
  // only needs the table pointer cleared.
  if (!table->case_mapping_path ||
      !(g_textfront.case_map = load_case_mapping(table->case_mapping_path))) {
    g_textfront.table = nullptr;
    return kTextfrontNoMemory;
  }
  // The options field has a fixed width and is padded, while textfront_load_hqeaa needs a
  // NUL-terminated string; this trimmed copy supplies it.
  std::string language(
      qel::trim_right_blanks_nuls(std::string_view(options->language, sizeof options->language)));

  // The longer Chinese names need their own tests because matching starts at the first character:
  // "chinese" does not match "simplified-chinese".
  const bool cjk = language_is(options, "chinese") || language_is(options, "traditional-chinese") ||
                   language_is(options, "simplified-chinese") || language_is(options, "japanese");
  const bool korean = language_is(options, "korean");
  // Thai goes through its segmenter's set as Chinese and Japanese do, with
  // the generic role rows.
  const bool thai = language_is(options, "thai");
  if (cjk || korean || thai || language_is(options, "arabic")) {
    // The "tagger" of these languages is a tokenizer set.
    if (table->tagger_path && *table->tagger_path)
      g_textfront.tkset = load_tokenizer_set(table->tagger_path);
    // If the set did not load, nothing in this block runs, and set_parse_slots later reports that
    // there is no engine.
    if (g_textfront.tkset) {
      if (cjk) {
        g_textfront.role_map =
            language_is(options, "japanese") ? pos_map_japanese : pos_map_chinese;
      } else {
        textfront_load_hqeaa(language.c_str());
        g_textfront.role_map = pos_map_lookup;
      }
      if (cjk || korean || thai) load_bridge();
      g_textfront.list_ctx = new_token_list_context();
      // Korean and Arabic split sentences with a separate tokenizer and its stream; the other
      // languages here rely on the bridge and its cursor.
      if (!cjk && !thai) load_sentence_tokenizer(table, true);
      table->parse_stemmed_tagged = table->parse_stemmed = table->parse_tagged =
          table->parse_plain = cjk || thai ? textfront_parse_cjk : textfront_parse_korean_arabic;
      table->tokenizer_set = g_textfront.tkset;
    }
  } else if (language_is(options, "german")) {
    load_tagger(table);
    if (g_textfront.tagger) g_textfront.role_map = pos_map_german;
    load_sentence_tokenizer(table, false);
    // Made even if the tagger failed to load; the failure path through textfront_terminate frees
    // it.
    g_textfront.dictionary_ctx = new_mdic_context();
  } else {
    static constexpr struct {
      const char* name;
      pos_map_callback map;
    } kTaggerLanguages[] = {{"spanish", pos_map_spanish},       {"french", pos_map_french},
                            {"portuguese", pos_map_portuguese}, {"italian", pos_map_italian},
                            {"dutch", pos_map_dutch},           {"swedish", pos_map_swedish},
                            {"polish", pos_map_polish}};
    // A null map after the loop means the language has no fixed callback. English takes that path,
    // as does any language not named in this function, and gets the lookup table instead.
    pos_map_callback map = nullptr;
    for (const auto& l : kTaggerLanguages)
      if (language_is(options, l.name)) map = l.map;
    if (map) {
      load_tagger(table);
      if (g_textfront.tagger) g_textfront.role_map = map;
      load_sentence_tokenizer(table, false);
    } else {
      load_tagger(table);
      if (g_textfront.tagger) {
        textfront_load_hqeaa(language.c_str());
        g_textfront.role_map = pos_map_lookup;
        load_sentence_tokenizer(table, true);
      }
    }
  }
  // Copied only now, after every branch has had its chance to set it; it is null when no engine
  // loaded.
  table->role_map = g_textfront.role_map;

  // The multi-word terms of MULTITERM= become single tokens of the step's
  // own tagger (loaded for this step alone).
  if (g_textfront.tagger && table->multiterm_path && *table->multiterm_path &&
      add_tokenizer_file_htagger(g_textfront.tagger, table->multiterm_path) == 0) {
    const int n = static_cast<int>(strlen(table->multiterm_path));
    qelmod::host_message(qel::msg::file_not_read, n, table->multiterm_path);
  }
  g_textfront.tagger_ctx = new_htagger_context();

  uint32_t result = set_parse_slots(table, options);
  // Everything is already released here, so going on would load the dictionary or index into a
  // torn-down state.
  if (result != 0) return result;

  // The morphological dictionary serves the German compound split alone:
  // other languages do not load it.
  if (result == 0 && language_is(options, "german") && table->dictionary_path &&
      *table->dictionary_path)
    g_textfront.dictionary = load_mdic(table->dictionary_path);

  // Index setup comes last, once the parser is complete. If it fails, teardown has already run, so
  // the terminate and free slots are cleared to keep the run from calling them again.
  if (options->flags & kOptBuildIndex) {
    const uint32_t irc = textfront_index_setup(table, options);
    if (irc != 0) {
      textfront_terminate(1);
      table->terminate = nullptr;
      table->free_terms = nullptr;
      return irc;
    }
  }
  return result;
}

// Releases all that setup and parsing left in g_textfront and returns the status of finishing the
// index. A non-zero failure marks an unsuccessful step. Every pointer may be null, so it also
// serves a setup that stopped halfway, and nulling each one keeps a second call from freeing it
// twice.
uint32_t textfront_terminate(uint32_t failure) {
  textfront_globals& g = g_textfront;
  // The index is written only at the end of a successful step.
  const uint32_t index_status = textfront_index_finish(failure);
  // The token is released through the tokenizer it came with, so this runs before any tokenizer is
  // freed.
  if (g.word_token) free_token_tokenizer_o(g.word_token_tokenizer, g.word_token, 0);
  g.word_token = nullptr;
  g.word_token_tokenizer = nullptr;
  g.shared_scan_words = nullptr;
  g.shared_scan_sentences = nullptr;
  g.shared_scan = false;
  if (g.doc) tagdoc_release(g.doc, 0);
  g.doc = nullptr;
  if (g.lemma) free_d_string(g.lemma);
  g.lemma = nullptr;
  textfront_detail::release_arena();
  if (g.case_map) free_case_mapping(g.case_map, 0);
  g.case_map = nullptr;
  // The role table was created by the extension, so it goes first, while the extension is still
  // loaded. Slot 2 is the release entry on both objects.
  if (g.role_table)
    slot<uint32_t (*)(qel::slot_object*, uint64_t, uint64_t, uint64_t)>(g.role_table, 2)(
        g.role_table, 0, 0, 0);
  g.role_table = nullptr;
  if (g.hqeaa)
    slot<uint32_t (*)(qel::slot_object*, uint64_t, uint64_t, uint64_t)>(g.hqeaa, 2)(g.hqeaa, 0, 0,
                                                                                    0);
  g.hqeaa = nullptr;
  if (g.tagger_ctx) free_htagger_context(g.tagger_ctx, 0);
  g.tagger_ctx = nullptr;
  if (g.tagger) free_htagger(g.tagger, 0);
  g.tagger = nullptr;
  if (g.dictionary) free_mdic(g.dictionary, 0);
  g.dictionary = nullptr;
  if (g.dictionary_ctx) free_mdic_context(g.dictionary_ctx, 0);
  g.dictionary_ctx = nullptr;
  // Freeing the stream takes its tokenizer as an argument, so the stream must go before the
  // tokenizer.
  if (g.stream) free_token_stream(g.stream, g.sentence_tokenizer, 0);
  g.stream = nullptr;
  if (g.sentence_tokenizer) free_tokenizer(g.sentence_tokenizer, 0);
  g.sentence_tokenizer = nullptr;
  if (g.token_ctx) free_token_context(g.token_ctx, 0);
  g.token_ctx = nullptr;
  if (g.list_ctx) free_token_list_context(g.list_ctx, 0);
  g.list_ctx = nullptr;
  if (g.tkset) free_tokenizer_set(g.tkset, 0);
  // The parser table holds a copy of the tokenizer set pointer, which would otherwise dangle. The
  // table itself is null when setup failed early or teardown has already run.
  if (g.table) g.table->tokenizer_set = nullptr;
  g.tkset = nullptr;
  // The cursor is freed with the bridge it walks, hence before the bridge.
  if (g.cursor) free_sentence_iter_utkzo(g.cursor, g.bridge, 0);
  g.cursor = nullptr;
  if (g.bridge) free_utkzo(g.bridge, 0);
  g.bridge = nullptr;
  g.role_map = nullptr;
  g.table = nullptr;
  return index_status;
}
