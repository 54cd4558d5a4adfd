// The registry of tokenizer kinds. A kind built into the engine adds its row
// to `builtin`; kinds that live elsewhere call register_tokenizer_kind.
#include "mvtkzo/tokenizer_kind.h"

#include <mutex>
#include <vector>

#include "mvltk/aut_tokenizer.h"
#include "mvltk/lang_tokenizer.h"
#include "mvspell/speller_tokenizer.h"
#include "mvtkzo/cascade_tokenizer.h"
#include "mvtkzo/charset_tkize.h"
#include "mvtkzo/gram_tokenizer.h"

namespace {

// Values follow the field order of tokenizer_kind_entry: code, name, empty constructor, image
// relocation, the two bounded scans, and the constructor by language. A null marks something the
// kind does not offer; only the language tokenizer fills the last field. Lookups return addresses
// into this table, and registration compares them.
constexpr tokenizer_kind_entry builtin[] = {
    {GRAM_TOKENIZER_KIND, "grammar tokenizer", new_empty_gram_tokenizer, nullptr,
     first_token_count_gram_tokenizer, next_token_count_gram_tokenizer, nullptr},
    {CHARSET_TKIZE_KIND, "character-set tokenizer", new_empty_charset_tkize,
     offset_pointers_charset_tkize_with_plmr, first_token_count_charset_tkize,
     next_token_count_charset_tkize, nullptr},
    {AUT_TOKENIZER_KIND, "automaton tokenizer", new_empty_aut_tokenizer,
     offset_pointers_tokenizer_aut_tokenizer_with_plmr, first_token_count_tokenizer_aut_tokenizer,
     next_token_count_tokenizer_aut_tokenizer, nullptr},
    {LANG_TOKENIZER_KIND, "language tokenizer", new_empty_lang_tokenizer, nullptr, nullptr, nullptr,
     new_lang_tokenizer_for_language},
    {CASCADE_TOKENIZER_KIND, "cascaded tokenizer", new_empty_cascade_tokenizer_o,
     relocate_speller_tokenizer_kind, nullptr, nullptr, nullptr},
    {WORD_SPELLER_TOKENIZER_KIND, "speller word tokenizer", new_empty_word_speller_tokenizer,
     relocate_speller_tokenizer_kind, nullptr, nullptr, nullptr},
    {STRICT_SPELLER_TOKENIZER_KIND, "strict speller word tokenizer",
     new_empty_strict_speller_tokenizer, relocate_speller_tokenizer_kind, nullptr, nullptr,
     nullptr},
    {MARKUP_SPELLER_TOKENIZER_KIND, "speller markup tokenizer", new_empty_markup_speller_tokenizer,
     relocate_speller_tokenizer_kind, nullptr, nullptr, nullptr},
};

// Codes the engine knows, built here or not.
constexpr struct {
  uint32_t kind;
  const char* name;
} known[] = {
    {GRAM_TOKENIZER_KIND, "grammar tokenizer"},
    {CHARSET_TKIZE_KIND, "character-set tokenizer"},
    {LANG_TOKENIZER_KIND, "language tokenizer"},
    {AUT_TOKENIZER_KIND, "automaton tokenizer"},
    {CASCADE_TOKENIZER_KIND, "cascaded tokenizer"},
    {WORD_SPELLER_TOKENIZER_KIND, "speller word tokenizer"},
    {STRICT_SPELLER_TOKENIZER_KIND, "strict speller word tokenizer"},
    {MARKUP_SPELLER_TOKENIZER_KIND, "speller markup tokenizer"},
};

// Guards only the run-time list. The built-in table is constant and is read without it.
std::mutex registry_mutex;
std::vector<const tokenizer_kind_entry*>& registered() {
  // Created on first use, so a registration made during another file's static initialisation finds
  // a ready list. It holds pointers, not copies.
  static std::vector<const tokenizer_kind_entry*> entries;
  return entries;
}

}  // namespace

const char* tokenizer_kind_name(uint32_t kind) {
  for (const auto& k : known)
    if (k.kind == kind) return k.name;
  // Reached for codes outside the fixed list, such as kinds added at run time. The lookup takes
  // the mutex itself, so it must not be held here.
  const tokenizer_kind_entry* e = find_tokenizer_kind(kind);
  return e != nullptr ? e->name : nullptr;
}

int is_builtin_tokenizer_kind(uint32_t kind) {
  for (const tokenizer_kind_entry& e : builtin)
    if (e.kind == kind) return 1;
  return 0;
}

const tokenizer_kind_entry* find_tokenizer_kind(uint32_t kind) {
  // Built-in kinds are searched first and found without locking.
  for (const tokenizer_kind_entry& e : builtin)
    if (e.kind == kind) return &e;
  std::lock_guard<std::mutex> lock(registry_mutex);
  for (const tokenizer_kind_entry* e : registered())
    if (e->kind == kind) return e;
  return nullptr;
}

int register_tokenizer_kind(const tokenizer_kind_entry* entry) {
  if (entry == nullptr) return 0;
  // A built-in code cannot be taken over: only the table's own row, recognised by its address,
  // reports success.
  for (const tokenizer_kind_entry& e : builtin)
    if (e.kind == entry->kind) return &e == entry ? 1 : 0;
  // The lock covers both the search and the append. If two threads register different entries for
  // one code, the second sees the first and returns 0.
  std::lock_guard<std::mutex> lock(registry_mutex);
  for (const tokenizer_kind_entry* e : registered())
    if (e->kind == entry->kind) return e == entry ? 1 : 0;
  registered().push_back(entry);
  return 1;
}
