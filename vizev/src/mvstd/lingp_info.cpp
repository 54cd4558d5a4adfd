/*
 * Collects named text parameters from the environment and an argument vector into one record. A
 * static table ties each record member to its option, environment variables and print label, and
 * the freeing, parsing and printing loops walk that table. Parsing applies the sources from
 * weakest to strongest through one setter that ignores null, so a missing source leaves the
 * earlier value standing. The language is settled first, because its text is part of the
 * per-language variable names.
 */
#include "mvstd/lingp_info.h"

#include <cstdlib>
#include <cstring>

#include "mvstd/base.h"
#include "mvstd/d_string.h"
#include "mvstd/host_fmt.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"
#include "mvstd/ref_count.h"

namespace {

// One row per parameter, in the order of the record and of the printout.
struct lingp_param {
  lingp_value lingp_info::*field;
  const char* option;        // "-set_..."
  const char* per_language;  // pattern with %s for the language, or null
  const char* general;       // general environment variable
  const char* label;         // printf format of the printout
};

// free_lingp_info reaches the values only through these rows, so a member without a row would not
// be freed. The null pattern in the language row also makes the later loops in lingparg skip it.
constexpr lingp_param params[] = {
    {&lingp_info::language, "-set_language", nullptr, "LINGP_LANGUAGE", "LANGUAGE: %s\n"},
    {&lingp_info::mdic, "-set_mdic", "LINGP_%s_MDIC", "LINGP_MDIC", "MDIC: %s\n"},
    {&lingp_info::wdic, "-set_wdic", "LINGP_%s_WDIC", "LINGP_WDIC", "WDIC: %s\n"},
    {&lingp_info::stem, "-set_stem", "LINGP_%s_STEM", "LINGP_STEM", "STEM: %s\n"},
    {&lingp_info::lex_syntax, "-set_lex_syntax", "LINGP_%s_LEX_SYNTAX", "LINGP_LEX_SYNTAX",
     "LEX_SYNTAX: %s\n"},
    {&lingp_info::tkize_type, "-set_tkize_type", "LINGP_%s_TKIZE_TYPE", "LINGP_TKIZE_TYPE",
     "TKIZE_TYPE: %s\n"},
    {&lingp_info::macro_dir, "-set_macro_dir", "LINGP_%s_MACRO_DIR", "LINGP_MACRO_DIR",
     "MACRO DIRECTORY: %s\n"},
    {&lingp_info::otagger, "-set_otagger", "LINGP_%s_OTAGGER", "LINGP_OTAGGER", "OTAGGER: %s\n"},
    {&lingp_info::case_semantic, "-set_case_semantic", "LINGP_%s_CASE_SEMANTIC", "CASE_SEMANTIC",
     "CASE SEMANTIC: %s\n"},
    {&lingp_info::wtagger, "-set_wtagger", "LINGP_%s_WTAGGER", "WTAGGER", "WTAGGER: %s\n"},
};

void set_value(lingp_value* v, const char* text) {
  if (text == nullptr) return;
  if (v->value == nullptr) {
    // Created on first use and kept afterwards, so a later value replaces the text in the same
    // string; is_set stays 0 if creation fails.
    v->value = new_d_string(100);
    if (v->value == nullptr) return;
  }
  copy_d_string(v->value, text);
  v->is_set = 1;
}

const char* get_value(const lingp_value& v) {
  return v.is_set == 1 && v.value != nullptr ? v.value->buf : nullptr;
}

}  // namespace

lingp_info* new_lingp_info() { return static_cast<lingp_info*>(mem_calloc(sizeof(lingp_info))); }

void free_lingp_info(lingp_info* info, int32_t owner) {
  if (info == nullptr) return;
  // Counts 0 and 1 both mean the last holder, and owner is not compared then. Parameters never set
  // pass null to free_d_string.
  if (info->refcount < 2) {
    for (const lingp_param& p : params) free_d_string((info->*p.field).value);
    mem_free(info);
  } else if (owner == info->owner) {
    ref_drop(info->refcount);
  }
}

lingp_info* lingparg(int argc, char** argv) {
  lingp_info* info = new_lingp_info();
  if (info == nullptr) return nullptr;
  set_value(&info->language, std::getenv("LINGP_LANGUAGE"));
  // First pass: the language, which selects the per-language variables.
  for (int i = 1; i < argc; i++) {
    // The scan does not stop at a match, so the last -set_language wins over earlier ones and over
    // the environment.
    if (argv[i] == nullptr || std::strcmp(argv[i], "-set_language") != 0) continue;
    if (i + 1 < argc) {
      set_value(&info->language, argv[i + 1]);
    } else {
      P_THROW_AT(MV_ERROR, new_printf_d_string("-set_language takes an extra argument."));
    }
  }
  const char* language = get_value(info->language);
  if (language != nullptr) {
    // The fixed part of the longest pattern, LINGP_%s_CASE_SEMANTIC, is 20 characters, so 100
    // extra bytes hold it and the zero byte. With language en the name becomes
    // LINGP_en_CASE_SEMANTIC.
    size_t size = std::strlen(language) + 100;
    char* name = static_cast<char*>(mem_alloc(size));
    if (name != nullptr) {
      for (const lingp_param& p : params) {
        if (p.per_language == nullptr) continue;
        host_sprintf(name, size, p.per_language, language);
        set_value(&(info->*p.field), std::getenv(name));
      }
      mem_free(name);
    }
  }
  for (const lingp_param& p : params) {
    if (p.per_language == nullptr) continue;  // the language was read first
    set_value(&(info->*p.field), std::getenv(p.general));
  }
  // Second pass: the options of the other parameters override everything.
  for (int i = 1; i < argc; i++) {
    if (argv[i] == nullptr) continue;
    for (const lingp_param& p : params) {
      if (p.per_language == nullptr || std::strcmp(argv[i], p.option) != 0) continue;
      if (i + 1 < argc) {
        // i is not advanced past the value: "-set_mdic -set_wdic x" sets mdic to the text
        // -set_wdic and wdic to x.
        set_value(&(info->*p.field), argv[i + 1]);
      } else {
        P_THROW_AT(MV_ERROR, new_printf_d_string("%s takes an extra argument.", p.option));
      }
    }
  }
  return info;
}

void print_lingp_info(FILE* fp, const lingp_info* info) {
  std::fprintf(fp, "LINGP_INFO:\n");
  for (const lingp_param& p : params) {
    const char* v = get_value(info->*p.field);
    if (v != nullptr) std::fprintf(fp, p.label, v);
  }
}

// The argument is pasted into both function names and also used as the member name, so it must
// match the record and the header's declarations.
#define LINGP_ACCESSORS(field)                                        \
  void set_##field##_lingp_info(lingp_info* info, const char* text) { \
    set_value(&info->field, text);                                    \
  }                                                                   \
  const char* get_##field##_lingp_info(const lingp_info* info) { return get_value(info->field); }

LINGP_ACCESSORS(language)
LINGP_ACCESSORS(mdic)
LINGP_ACCESSORS(wdic)
LINGP_ACCESSORS(stem)
LINGP_ACCESSORS(lex_syntax)
LINGP_ACCESSORS(tkize_type)
LINGP_ACCESSORS(macro_dir)
LINGP_ACCESSORS(otagger)
LINGP_ACCESSORS(case_semantic)
LINGP_ACCESSORS(wtagger)
