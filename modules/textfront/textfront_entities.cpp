// Entity, noun-group and concept callbacks.
//
// The entity set-up loads the step's rule file (LITI=) or every file of the
// rule list (LITILIST=) and the match objects; the callbacks apply the rules
// to each document and turn the concepts found into entity terms (token
// type 8, the concept as role) and the "NOUN_GROUP" results into noun-group
// terms (token type 32) whose parents are the dictionary's lemmas of their
// words. The concept family extracts the concepts of a concept set.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "binding.h"
#include "engine_option_record.h"
#include "mvdt/alph_o.h"
#include "mvliti/liti.h"
#include "mvliti/liti_apply.h"
#include "mvliti/liti_state.h"
#include "mvmrph/mdic.h"
#include "mvstd/base.h"
#include "mvstd/d_string.h"
#include "mvstd/p_catch.h"
#include "mvtcat/concepts/concepts.h"
#include "mvtcat/concepts/concepts_context.h"
#include "mvtcat/concepts/concepts_extract.h"
#include "mvtcat/concepts/concepts_result.h"
#include "mvtcat/concepts/mcat_setup.h"
#include "mvtcat/concepts/tx_work_context.h"
#include "mvuni/case_mapping.h"
#include "termsift_statements.h"
#include "textfront_internal.h"

using namespace textfront_detail;

namespace {

constexpr char kNounGroup[] = "NOUN_GROUP";
constexpr size_t kNounGroupLength = sizeof kNounGroup - 1;

// The entity objects of one step.
struct entity_globals {
  liti* rules = nullptr;  // the single rule file, or the list entry being applied
  liti_store* store = nullptr;
  liti_state* state = nullptr;
  liti_options* options = nullptr;
  bool arabic = false;
  bool grammars = false;  // this set-up holds a use of the shared grammars
  std::string text;       // the document, NUL-ended for the matcher
};
entity_globals g_entities;

// The concept objects of the concept family.
struct concept_globals {
  concepts* set = nullptr;
  concepts_context* context = nullptr;
  tx_work_context* work = nullptr;
  concepts_result* result = nullptr;
  d_string* text = nullptr;  // shared work string
};
concept_globals g_concepts;

// Message 966 naming the rule file that does not load, the same text as
// the step's status, flag 0x40000 set.
int32_t rule_file_failed(parser_table* table, const char* path) {
  const char* p = path ? path : "";
  const int n = static_cast<int>(strlen(p));
  qelmod::host_message(qel::msg::entity_rules_not_loaded, n, p);
  char text[1024] = {0};
  const uint32_t len =
      qelmod::host_format_message(text, sizeof text, qel::msg::entity_rules_not_loaded, n, p);
  status_to_systermsift(text, len < sizeof text ? len : 0, 0);
  if (table->option_record) table->option_record->flags |= kOptStatusStored;
  return -1;
}

// Loads a rule file. A file that the reader refuses is a file that does not
// load like a missing one: its engine error is held back while loading so
// that the set-up reports it as such.
liti* load_rules(const char* path) {
  if (!path || !*path) return nullptr;
  const exception_handler previous = get_p_catch();
  set_p_catch([](uint32_t, const char*) {});
  liti* x = nullptr;
  try {
    x = load_liti(path);
  } catch (...) {
    set_p_catch(previous);
    throw;
  }
  set_p_catch(previous);
  return x;
}

bool language_is(const parser_table* table, const char* name) {
  const engine_option_record* r = table->option_record;
  if (!r) return false;
  const size_t n = strlen(name);
  return r->language_length >= n && strncmp(r->language, name, n) == 0;
}

// The lemmas of the blank-separated words of a noun group, joined by
// blanks: each word case-mapped and looked up in the dictionary, its lemma
// the analysis up to its first ':' (the case-mapped word when unknown).
std::string noun_group_lemmas(const char* text, int32_t length) {
  std::string out, word;
  d_string_own mapped(new_d_string(static_cast<uint32_t>(4 * length + 8)));
  d_string_own analyses(new_d_string(static_cast<uint32_t>(4 * length + 8)));
  if (!mapped || !analyses) return out;
  const char* end = text + length;
  for (const char* p = text; p < end;) {
    while (p < end && *p == ' ') ++p;
    const char* q = p;
    while (q < end && *q != ' ') ++q;
    if (q == p) break;
    word.assign(p, static_cast<size_t>(q - p));
    p = q;
    const char* w = word.c_str();
    if (g_textfront.case_map && map_utf8_case_mapping(mapped.get(), w, g_textfront.case_map))
      w = get_d_string(mapped.get());
    std::string lemma = w;
    if (g_textfront.dictionary && lookup_word_mdic(analyses.get(), w, g_textfront.dictionary) > 0) {
      const char* a = get_d_string(analyses.get());
      const char* colon = strchr(a, ':');
      lemma.assign(a, colon ? static_cast<size_t>(colon - a) : strlen(a));
    }
    if (!out.empty()) out += ' ';
    out += lemma;
  }
  return out;
}

// A byte of a word: a letter or digit of ASCII, '_', or a byte of a
// character beyond ASCII.
bool word_byte(char c) {
  const auto b = static_cast<unsigned char>(c);
  return b >= 0x80 || b == '_' || (b >= '0' && b <= '9') ||
         ((b | 0x20) >= 'a' && (b | 0x20) <= 'z');
}

// Whether the match of the n bytes found at start of text begins or ends
// inside a word: a word byte on both sides of its start or of its end.
bool inside_word(const char* text, uint32_t start, const char* found, int32_t n) {
  const size_t length = strlen(text);
  if (n <= 0 || start + static_cast<size_t>(n) > length ||
      memcmp(text + start, found, static_cast<size_t>(n)) != 0)
    return false;  // not the text as written: nothing to tell
  const size_t end = start + static_cast<size_t>(n);
  return (start > 0 && word_byte(text[start - 1]) && word_byte(text[start])) ||
         (end < length && word_byte(text[end - 1]) && word_byte(text[end]));
}

// Whether the match of the n bytes found at start of text is an
// abbreviation in capitals ("US", "UK") that an underscore joins to a word
// of the text, or a hyphen to the word after it: part of a code word
// ("US-ASCII", "en_US", "UK-keyboard"), not a name ("non-US" stays one).
bool part_of_code_word(const char* text, uint32_t start, const char* found, int32_t n) {
  const size_t length = strlen(text);
  if (n < 2 || start + static_cast<size_t>(n) > length ||
      memcmp(text + start, found, static_cast<size_t>(n)) != 0)
    return false;
  for (int32_t k = 0; k < n; ++k)
    if (found[k] < 'A' || found[k] > 'Z') return false;
  const size_t end = start + static_cast<size_t>(n);
  auto joint = [](char c) { return c == '-' || c == '_'; };
  return (start > 1 && text[start - 1] == '_' && word_byte(text[start - 2])) ||
         (end + 1 < length && joint(text[end]) && word_byte(text[end + 1]));
}

// Resets the match state when the callback ends, also early.
struct state_reset {
  ~state_reset() {
    if (g_entities.state) liti_state_reset(g_entities.state);
  }
};

}  // namespace

int32_t textfront_liti_setup(parser_table* table) {
  // Rule files compile patterns and their category objects make engines:
  // both read the shared grammars, set up once for the rules' life.
  if (!g_entities.grammars) {
    init_mcat();
    g_entities.grammars = true;
  }
  table->cjk_noun_groups = textfront_cjk_noun_groups;
  table->entities = textfront_entities;
  table->secondary_parse = reinterpret_cast<void*>(&textfront_entities);
  table->entity_free = textfront_liti_free;
  if (table->liti_list) {
    table->entities_list = textfront_entities_list;
    table->cjk_noun_groups_list = textfront_cjk_noun_groups_list;
    for (liti_list_node* n = table->liti_list; n; n = n->next) {
      n->rules = load_rules(n->path);
      if (!n->rules) return rule_file_failed(table, n->path);
    }
  } else {
    // A language that has no rule file of its own gets a warning naming
    // the file, and the step goes on without entities and noun groups.
    const char* path = table->liti_path ? table->liti_path : "";
    if (*path && access(path, F_OK) != 0 && errno == ENOENT) {
      const engine_option_record* o = table->option_record;
      qelmod::host_log_line(
          "WARNING: No entity or noun-group rules for the language %.*s: the rule file %s "
          "is not installed. ENTITIES= and NOUNGROUPS= give no terms.",
          o ? static_cast<int>(strnlen(o->language, o->language_length)) : 0, o ? o->language : "",
          path);
      return 0;
    }
    g_entities.rules = load_rules(path);
    if (!g_entities.rules) return rule_file_failed(table, table->liti_path);
    // A language's rule file may find entities but no noun groups (the
    // noun groups are patterns of its own tags): NOUNGROUPS= says so once.
    const engine_option_record* o = table->option_record;
    alph_o* labels = alphabet_liti(g_entities.rules);
    if (o && (o->flags & kOptNounGroups) && labels && find_alph_o(labels, kNounGroup) == MV_NONE)
      qelmod::host_log_line(
          "WARNING: No noun-group rules for the language %.*s in the rule file %s. "
          "NOUNGROUPS= gives no terms.",
          static_cast<int>(strnlen(o->language, o->language_length)), o->language, path);
  }
  // Noun-group parents are the dictionary's lemmas; the engine set-up loads
  // the dictionary for the German compounds alone.
  const engine_option_record* r = table->option_record;
  if (r && (r->flags & kOptNounGroups) && (r->flags & kOptStemming) && !g_textfront.dictionary &&
      !language_is(table, "arabic") && table->dictionary_path && *table->dictionary_path)
    g_textfront.dictionary = load_mdic(table->dictionary_path);
  g_entities.store = liti_store_new();
  liti_store_set_owner(g_entities.store, 1);
  g_entities.state = liti_state_new();
  g_entities.options = liti_options_new();
  liti_options_set_a(g_entities.options, 2);
  liti_options_set_b(g_entities.options, 1);
  g_entities.arabic = language_is(table, "arabic");
  if (g_entities.arabic) liti_options_set_arabic(g_entities.options, 1);
  return 0;
}

term_record* textfront_entities(const char* text, int32_t length, const char*, const char*,
                                uint32_t flags) {
  if (length <= 0 || !g_entities.rules || !g_entities.state) return nullptr;
  state_reset reset;
  // Records from the host pool, not the parse's arena: the term store
  // releases entity and noun-group records one by one.
  parse_text p;
  convert_html(p, text, length);
  const char* matched = p.text;
  if (!p.converted) {
    g_entities.text.assign(text, static_cast<size_t>(length));
    matched = g_entities.text.c_str();
  }
  liti_apply(g_entities.state, matched, g_entities.rules, g_entities.options, g_entities.store);
  term_list list;
  d_string_own name(new_d_string(32)), found(new_d_string(256));
  if (!name || !found) return list.fail();
  std::string work;
  bool changed = false;
  const uint32_t count = liti_result_count(g_entities.state);
  for (uint32_t i = 0; i < count; ++i) {
    if (!liti_result_concept(name.get(), i, g_entities.state, g_entities.rules)) continue;
    const char* concept_name = get_d_string(name.get());
    const size_t name_length = strlen(concept_name);
    const bool noun_group =
        name_length == kNounGroupLength && memcmp(concept_name, kNounGroup, kNounGroupLength) == 0;
    if (noun_group ? !(flags & kOptNounGroups) : !(flags & kOptEntities)) continue;
    uint32_t start_byte = 0, end_byte = 0, start_word = 0, end_word = 0;
    liti_result_positions(&start_byte, &end_byte, &start_word, &end_word, i, g_entities.state);
    liti_result_text(found.get(), i, g_entities.state, g_entities.rules);
    const char* t = get_d_string(found.get());
    const int32_t n = static_cast<int32_t>(length_d_string(found.get()));
    // A noun group is made of whole words: one that starts or ends inside
    // a word of the text ("max_stack_" of "max_stack_size") is none.
    if (noun_group && inside_word(matched, start_byte, t, n)) continue;
    if (!noun_group && part_of_code_word(matched, start_byte, t, n)) continue;
    term_record* term = list.add();
    if (!term) return list.fail();
    term->role = copy_text(concept_name, static_cast<int32_t>(name_length));
    if (!term->role) return list.fail();
    term->role_length = static_cast<int32_t>(name_length);
    term->offset = static_cast<int32_t>(start_byte);
    if (noun_group) {
      compact(work, t, changed);
      term->token_type = 32;
    } else {
      const std::string head(t, static_cast<size_t>(cut_length(t, n)));
      compact(work, head.c_str(), changed);
      term->token_type = 8;
    }
    if (!set_term(term, work.data(), static_cast<int32_t>(work.size()))) return list.fail();
    if (noun_group && (flags & kOptStemming)) {
      const std::string parent =
          g_entities.arabic ? std::string() : noun_group_lemmas(term->term, term->term_length);
      const std::string& chosen = parent.empty() ? work : parent;
      if (!set_parent(term, chosen.data(),
                      cut_length(chosen.data(), static_cast<int32_t>(chosen.size()))))
        return list.fail();
    }
  }
  // A relation's arguments: each an entity of the argument's name at its
  // own bytes.
  if (flags & kOptEntities)
    for (uint32_t i = 0; i < liti_fact_count(g_entities.state); ++i)
      for (uint32_t j = 0; j < liti_fact_arg_count(i, g_entities.state); ++j) {
        uint32_t start_byte = 0, end_byte = 0;
        if (!liti_fact_arg(name.get(), found.get(), i, j, g_entities.state, g_entities.rules) ||
            !liti_fact_arg_positions(&start_byte, &end_byte, i, j, g_entities.state) ||
            length_d_string(name.get()) == 0 || length_d_string(found.get()) == 0)
          continue;
        const char* arg_name = get_d_string(name.get());
        const auto name_length = static_cast<int32_t>(strlen(arg_name));
        term_record* term = list.add();
        if (!term) return list.fail();
        term->role = copy_text(arg_name, name_length);
        if (!term->role) return list.fail();
        term->role_length = name_length;
        term->offset = static_cast<int32_t>(start_byte);
        term->token_type = 8;
        const char* t = get_d_string(found.get());
        const std::string head(t, static_cast<size_t>(cut_length(
                                      t, static_cast<int32_t>(length_d_string(found.get())))));
        compact(work, head.c_str(), changed);
        if (!set_term(term, work.data(), static_cast<int32_t>(work.size()))) return list.fail();
      }
  return list.release();
}

term_record* textfront_entities_list(const char* text, int32_t length, const char* language,
                                     const char* encoding, parser_table* table) {
  term_record* head = nullptr;
  term_record* tail = nullptr;
  const uint32_t flags = table->option_record ? table->option_record->flags : 0;
  for (liti_list_node* n = table->liti_list; n; n = n->next) {
    g_entities.rules = static_cast<liti*>(n->rules);
    term_record* got = textfront_entities(text, length, language, encoding, flags);
    if (got) append(head, tail, got);
  }
  g_entities.rules = nullptr;
  return head;
}

// The CJK noun-group tokenization needs the CJK tokenizer sets, which this
// build does not load (the engine set-up refuses those languages first).
term_record* textfront_cjk_noun_groups(const char* text, int32_t length, const char* language,
                                       const char*) {
  return textfront_cjk_noun_group_terms(text, length, language);
}
term_record* textfront_cjk_noun_groups_list(const char* text, int32_t length, const char* language,
                                            const char* encoding, parser_table* table) {
  term_record* head = nullptr;
  term_record* tail = nullptr;
  for (liti_list_node* n = table->liti_list; n; n = n->next) {
    g_entities.rules = static_cast<liti*>(n->rules);
    term_record* got = textfront_cjk_noun_groups(text, length, language, encoding);
    if (got) append(head, tail, got);
  }
  g_entities.rules = nullptr;
  return head;
}

uint32_t textfront_liti_free(parser_table* table) {
  if (g_entities.state) liti_state_free(g_entities.state, 0);
  g_entities.state = nullptr;
  if (g_entities.options) liti_options_free(g_entities.options, 0);
  g_entities.options = nullptr;
  if (g_entities.rules) {
    if (g_entities.store) liti_store_free(g_entities.store, g_entities.rules, 1);
    g_entities.store = nullptr;
    liti_free(g_entities.rules, 0);
    g_entities.rules = nullptr;
  } else if (table && table->liti_list) {
    if (g_entities.store)
      liti_store_free(g_entities.store, static_cast<liti*>(table->liti_list->rules), 1);
    g_entities.store = nullptr;
    for (liti_list_node* n = table->liti_list; n; n = n->next) {
      if (n->rules) liti_free(static_cast<liti*>(n->rules), 0);
      n->rules = nullptr;
    }
  }
  if (g_entities.store) liti_store_free(g_entities.store, nullptr, 1);
  g_entities.store = nullptr;
  g_entities.text = std::string();
  if (g_entities.grammars) term_mcat();
  g_entities.grammars = false;
  if (!table) return 0;
  textfront_free_litilist(table->liti_list);
  table->liti_list = nullptr;
  table->cjk_noun_groups = nullptr;
  table->entities = nullptr;
  table->entity_free = nullptr;
  return 0;
}

uint32_t textfront_concept_setup(parser_table* table) {
  table->secondary_parse = reinterpret_cast<void*>(&textfront_parse_concepts);
  table->secondary_setup = textfront_concept_setup;
  table->secondary_free = textfront_concept_free;
  init_mcat();
  g_concepts.set = table->concept_path ? load_concepts(table->concept_path) : nullptr;
  g_concepts.context = new_concepts_context();
  g_concepts.work = new_tx_work_context();
  g_concepts.result = g_concepts.set ? new_concepts_result(g_concepts.set) : nullptr;
  if (!g_concepts.text) g_concepts.text = new_d_string(100);
  return 0;
}

uint32_t textfront_concept_free(parser_table* table) {
  term_mcat();
  free_concepts_context(g_concepts.context, 0);
  if (g_concepts.work) free_tx_work_context(g_concepts.work, 0);
  if (g_concepts.result) free_concepts_result(g_concepts.result, 0);
  if (g_concepts.set) free_concepts(g_concepts.set, 0);
  if (g_concepts.text) free_d_string(g_concepts.text);
  g_concepts = concept_globals{};
  if (table) {
    table->secondary_parse = nullptr;
    table->secondary_setup = nullptr;
    table->secondary_free = nullptr;
  }
  return 0;
}

term_record* textfront_parse_concepts(const char* text, int32_t length) {
  if (length < 1 || !g_concepts.set || !g_concepts.context || !g_concepts.result ||
      !g_concepts.text)
    return nullptr;
  set_match_type_concepts_context(g_concepts.context, 0);
  set_format_concepts_context(g_concepts.context, "xml");
  // The extraction may rewrite its text in place: it works on a copy.
  std::string copy(text, static_cast<size_t>(length));
  extract_concepts(g_concepts.result, copy.data(), g_concepts.set, g_concepts.context,
                   g_concepts.work);
  term_list list;
  const uint32_t n = get_nb_matches_concepts_result(g_concepts.result);
  for (uint32_t i = 0; i < n; ++i) {
    if (!get_match_name_concepts_result(g_concepts.text, i, g_concepts.set, g_concepts.result))
      continue;
    term_record* term = list.add();
    if (!term) break;
    const char* name = get_d_string(g_concepts.text);
    const auto name_length = static_cast<int32_t>(strlen(name));
    term->role = copy_text(name, name_length);
    if (!term->role) break;
    term->role_length = name_length;
    get_match_text_concepts_result(g_concepts.text, i, g_concepts.result);
    const char* t = get_d_string(g_concepts.text);
    if (!set_term(term, t, cut_length(t, static_cast<int32_t>(strlen(t))))) break;
    uint32_t start = 0, end = 0;
    get_match_offsets_concepts_result(&start, &end, i, g_concepts.result);
    term->offset = static_cast<int32_t>(start);
    term->token_type = 8;
  }
  return list.release();
}
