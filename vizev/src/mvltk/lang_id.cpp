// The language table and its conversions.
#include "mvltk/lang_id.h"

#include <strings.h>

#include <cstring>

#include "mvstd/d_string.h"

namespace {

// A row does not hold its identifier; its place in the table defines it. Rows must therefore not
// be reordered or removed, and a new language can only go at the end, together with a change of
// LANGUAGE_LAST.
struct language_row {
  // Matched without regard to case, and also the base of the two UTF-8 spellings accepted by
  // language_id_of_name.
  const char* name;
  const char* code;
};

// Identifiers 2 to 142, in order.
constexpr language_row kLanguages[] = {
    {"ENGLISH", "en"},          // 2
    {"FRENCH", "fr"},           // 3
    {"SPANISH", "es"},          // 4
    {"GERMAN", "de"},           // 5
    {"PORTUGUESE", "pt"},       // 6
    {"DANISH", "da"},           // 7
    {"DUTCH", "nl"},            // 8
    {"SWEDISH", "sv"},          // 9
    {"FINNISH", "fi"},          // 10
    {"NORWEGIAN", "no"},        // 11
    {"ITALIAN", "it"},          // 12
    {"HUNGARIAN", "hu"},        // 13
    {"POLISH", "pl"},           // 14
    {"RUSSIAN", "ru"},          // 15
    {"CHINESE", "zh"},          // 16
    {"JAPANESE", "ja"},         // 17
    {"KOREAN", "ko"},           // 18
    {"CZECH", "cs"},            // 19
    {"ESTONIAN", "et"},         // 20
    {"GREEK", "el"},            // 21
    {"HEBREW", "he"},           // 22
    {"ICELANDIC", "is"},        // 23
    {"LITHUANIAN", "lt"},       // 24
    {"LATVIAN", "lv"},          // 25
    {"ROMANIAN", "ro"},         // 26
    {"ARMENIAN", "hy"},         // 27
    {"ARABIC", "ar"},           // 28
    {"ALBANIAN", "sq"},         // 29
    {"ASSAMESE", "as"},         // 30
    {"AYMARA", "ay"},           // 31
    {"AZERBAIJANI", "az"},      // 32
    {"BASHKIR", "ba"},          // 33
    {"BASQUE", "eu"},           // 34
    {"BENGALI", "bn"},          // 35
    {"BHUTANI", "dz"},          // 36
    {"BIHARI", "bh"},           // 37
    {"BISLAMA", "bi"},          // 38
    {"BRETON", "br"},           // 39
    {"BULGARIAN", "bg"},        // 40
    {"BURMESE", "my"},          // 41
    {"BYELORUSSIAN", "be"},     // 42
    {"CAMBODIAN", "km"},        // 43
    {"CATALAN", "ca"},          // 44
    {"CHEWA", "ny"},            // 45
    {"CORSICAN", "co"},         // 46
    {"CROATIAN", "hr"},         // 47
    {"ESPERANTO", "eo"},        // 48
    {"FAROESE", "fo"},          // 49
    {"FARSI", "fa"},            // 50
    {"FIJIAN", "fj"},           // 51
    {"FLEMISH", "vls"},         // 52
    {"FRISIAN", "fy"},          // 53
    {"GALICIAN", "gl"},         // 54
    {"GALLA", "???"},           // 55
    {"GEORGIAN", "ka"},         // 56
    {"GREENLANDIC", "kl"},      // 57
    {"GUARANI", "gn"},          // 58
    {"GUJARATI", "gu"},         // 59
    {"HAUSA", "ha"},            // 60
    {"HINDI", "hi"},            // 61
    {"INDONESIAN", "id"},       // 62
    {"INTERLINGUA", "ia"},      // 63
    {"INTERLINGUE", "ie"},      // 64
    {"INUKTITUT", "iu"},        // 65
    {"INUPIAQ", "ik"},          // 66
    {"IRISH", "ga"},            // 67
    {"JAVANESE", "jv"},         // 68
    {"KANNADA", "kn"},          // 69
    {"KASHMIRI", "ks"},         // 70
    {"KAZAKH", "kk"},           // 71
    {"KINYARWANDA", "rw"},      // 72
    {"KIRGHIZ", "ky"},          // 73
    {"KIRUNDI", "rn"},          // 74
    {"KURDISH", "ku"},          // 75
    {"LAOTHIAN", "lo"},         // 76
    {"LAPPISH", "smi"},         // 77
    {"LATIN", "la"},            // 78
    {"LINGALA", "ln"},          // 79
    {"MACEDONIAN", "mk"},       // 80
    {"MALAGASY", "mg"},         // 81
    {"MALAY", "ms"},            // 82
    {"MALAYALAM", "ml"},        // 83
    {"MALTESE", "mt"},          // 84
    {"MANXGAELIC", "???"},      // 85
    {"MAORI", "mi"},            // 86
    {"MARATHI", "mr"},          // 87
    {"MOLDAVIAN", "mo"},        // 88
    {"MONGOLIAN", "mn"},        // 89
    {"NAURU", "na"},            // 90
    {"NEPALI", "ne"},           // 91
    {"OCCITAN", "oc"},          // 92
    {"ORIYA", "or"},            // 93
    {"OROMO", "om"},            // 94
    {"PASHTO", "ps"},           // 95
    {"PUNJABI", "pa"},          // 96
    {"QUECHUA", "qu"},          // 97
    {"RHAETO_ROMANCE", "???"},  // 98
    {"RUANDA", "rw"},           // 99
    {"RUNDI", "rn"},            // 100
    {"SAMOAN", "sm"},           // 101
    {"SANGO", "sg"},            // 102
    {"SANSKRIT", "sa"},         // 103
    {"SCOTS_GAELIC", "gd"},     // 104
    {"SERBIAN", "sr"},          // 105
    {"SERBO_CROATIAN", "hbs"},  // 106
    {"SESOTHO", "st"},          // 107
    {"SETSWANA", "tn"},         // 108
    {"SHONA", "sn"},            // 109
    {"SINDHI", "sd"},           // 110
    {"SINHALESE", "si"},        // 111
    {"SISWATI", "ss"},          // 112
    {"SLOVAK", "sk"},           // 113
    {"SLOVENIAN", "sl"},        // 114
    {"SOMALI", "so"},           // 115
    {"SUNDANESE", "su"},        // 116
    {"SWAHILI", "sw"},          // 117
    {"TAGALOG", "tl"},          // 118
    {"TAJIK", "tg"},            // 119
    {"TAMIL", "ta"},            // 120
    {"TATAR", "tt"},            // 121
    {"TELUGU", "te"},           // 122
    {"THAI", "th"},             // 123
    {"TIBETAN", "bo"},          // 124
    {"TIGRINYA", "ti"},         // 125
    {"TONGA", "to"},            // 126
    {"TSONGA", "ts"},           // 127
    {"TURKISH", "tr"},          // 128
    {"TURKMEN", "tk"},          // 129
    {"TWI", "tw"},              // 130
    {"UIGHUR", "ug"},           // 131
    {"UKRAINIAN", "uk"},        // 132
    {"URDU", "ur"},             // 133
    {"UZBEK", "uz"},            // 134
    {"VIETNAMESE", "vi"},       // 135
    {"VOLAPUK", "vo"},          // 136
    {"WELSH", "cy"},            // 137
    {"WOLOF", "wo"},            // 138
    {"XHOSA", "xh"},            // 139
    {"YIDDISH", "yi"},          // 140
    {"YORUBA", "yo"},           // 141
    {"ZULU", "zu"},             // 142
};
// With identifiers 2 to 142 this demands 142 - 2 + 1 = 141 rows. It catches a missing or extra row
// but not two rows that changed places.
static_assert(sizeof(kLanguages) / sizeof(kLanguages[0]) == LANGUAGE_LAST - LANGUAGE_FIRST + 1);

// Matches no row, so passing this name back to language_id_of_name gives LANGUAGE_UNKNOWN.
constexpr const char* kUnknownName = "LINGP_UNKNOWN_LANGUAGE";

// Compares whole strings without regard to case; a common prefix is not enough.
bool same(const char* a, const char* b) { return strcasecmp(a, b) == 0; }

// The row of a plain or UTF-8 identifier, or null.
const language_row* row_of(int32_t id) {
  // Folds a UTF-8 identifier onto its plain one, so both share a row. This must come before the
  // range check, which knows only plain identifiers, and it leaves other values as they are.
  if (id >= LANGUAGE_FIRST + LANGUAGE_UTF8_OFFSET && id <= LANGUAGE_LAST + LANGUAGE_UTF8_OFFSET)
    id -= LANGUAGE_UTF8_OFFSET;
  if (id < LANGUAGE_FIRST || id > LANGUAGE_LAST) return nullptr;
  // The table starts at LANGUAGE_FIRST, so identifier 17 is found at index 15, JAPANESE.
  return &kLanguages[id - LANGUAGE_FIRST];
}

}  // namespace

// Scans the rows in identifier order and returns the first match, so a code shared by two rows
// gives the lower identifier: "rw" is 72 and never 99. UTF-8 forms exist for names only; "UTF8_en"
// is unknown.
int32_t language_id_of_name(const char* name) {
  if (name == nullptr) return LANGUAGE_UNKNOWN;
  size_t n = std::strlen(name);
  for (int32_t id = LANGUAGE_FIRST; id <= LANGUAGE_LAST; ++id) {
    const language_row& row = kLanguages[id - LANGUAGE_FIRST];
    if (same(name, row.name) || same(name, row.code)) return id;
    size_t m = std::strlen(row.name);
    // Both UTF-8 marks are five characters long, so the length test serves either form and keeps
    // name + 5 and name + m inside the string. For "utf8_thai", n is 9 and m is 4, and the result
    // is 123 plus the offset.
    if (n == m + 5 && strncasecmp(name, "UTF8_", 5) == 0 && same(name + 5, row.name))
      return id + LANGUAGE_UTF8_OFFSET;
    // The same with the mark at the end: in "Thai-UTF8" the first four characters are compared
    // with the name and the rest with the mark.
    if (n == m + 5 && strncasecmp(name, row.name, m) == 0 && same(name + m, "-UTF8"))
      return id + LANGUAGE_UTF8_OFFSET;
  }
  // Catches names with an addition, such as the "CHINESE (SIMPLIFIED)" that language_name_of_id
  // produces. They become the general identifier 16, so the variant is lost on the way back. Plain
  // "CHINESE" has already matched in the loop.
  if (strncasecmp(name, "CHINESE ", 8) == 0) return 16;
  return LANGUAGE_UNKNOWN;
}

// A UTF-8 identifier gives the plain name without a mark, so converting that name back yields the
// plain identifier. An identifier with no name still fills out, with kUnknownName.
char* language_name_of_id(d_string* out, int32_t id) {
  const char* name = kUnknownName;
  // The table is asked first; the two Chinese variants are compared only when it has no row for
  // the identifier.
  if (const language_row* row = row_of(id))
    name = row->name;
  else if (id == LANGUAGE_CHINESE_SIMPLIFIED)
    name = "CHINESE (SIMPLIFIED)";
  else if (id == LANGUAGE_CHINESE_TRADITIONAL)
    name = "CHINESE (TRADITIONAL)";
  return copy_d_string(out, name);
}

const char* language_code_of_id(int32_t id) {
  if (const language_row* row = row_of(id)) return row->code;
  // The variants share the code of the general CHINESE row, so the code alone does not tell them
  // apart.
  if (id == LANGUAGE_CHINESE_SIMPLIFIED || id == LANGUAGE_CHINESE_TRADITIONAL) return "zh";
  return "xx";
}

void set_language_code(d_string* out, int32_t id) { copy_d_string(out, language_code_of_id(id)); }

// No size is passed, so the caller must provide the room: the longest codes in the table, such as
// "vls" and "smi", have three characters, which makes 4 bytes with the zero byte. A longer code in
// the table would raise that requirement for each caller.
char* copy_language_code(char* buffer, int32_t id) {
  std::strcpy(buffer, language_code_of_id(id));
  return buffer;
}
