// Encoding names and ids, quotation marks and the UTF-8 byte-to-character map.
#include "mvstd/encoding.h"

#include <strings.h>

#include <cstring>

#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvstd/d_strings.h"

namespace {

struct alias {
  const char* name;
  int32_t id;
};

// Every name encoding_id accepts. Each belongs to exactly one id.
constexpr alias kAliases[] = {
    {"big5", 58},
    {"iso8859-1", 3},
    {"iso-8859-1", 3},
    {"iso88591", 3},
    {"latin1", 3},
    {"latin-1", 3},
    {"iso8859-2", 5},
    {"iso-8859-2", 5},
    {"iso88592", 5},
    {"latin2", 5},
    {"latin-2", 5},
    {"iso8859-3", 7},
    {"iso-8859-3", 7},
    {"iso88593", 7},
    {"latin3", 7},
    {"latin-3", 7},
    {"iso8859-4", 8},
    {"iso-8859-4", 8},
    {"iso88594", 8},
    {"latin4", 8},
    {"latin-4", 8},
    {"iso8859-5", 10},
    {"iso-8859-5", 10},
    {"iso88595", 10},
    {"iso8859-6", 13},
    {"iso-8859-6", 13},
    {"iso88596", 13},
    {"arabic", 13},
    {"iso8859-7", 16},
    {"iso-8859-7", 16},
    {"iso88597", 16},
    {"greek", 16},
    {"iso8859-8", 18},
    {"iso-8859-8", 18},
    {"iso88598", 18},
    {"hebrew", 18},
    {"iso8859-9", 20},
    {"iso-8859-9", 20},
    {"iso88599", 20},
    {"latin5", 20},
    {"latin-5", 20},
    {"iso8859-10", 22},
    {"iso-8859-10", 22},
    {"iso885910", 22},
    {"latin6", 22},
    {"latin-6", 22},
    {"iso8859-11", 23},
    {"iso-8859-11", 23},
    {"iso885911", 23},
    {"tis-620", 23},
    {"tis620", 23},
    {"iso8859-13", 25},
    {"iso-8859-13", 25},
    {"iso885913", 25},
    {"latin7", 25},
    {"latin-7", 25},
    {"iso8859-14", 26},
    {"iso-8859-14", 26},
    {"iso885914", 26},
    {"latin8", 26},
    {"latin-8", 26},
    {"iso8859-15", 27},
    {"iso-8859-15", 27},
    {"iso885915", 27},
    {"latin9", 27},
    {"latin-9", 27},
    {"ascii", 1},
    {"sjs", 76},
    {"sjis", 76},
    {"euc-jp", 75},
    {"eucjp", 75},
    {"jis", 67},
    {"unicode", 84},
    {"ucs-2", 84},
    {"ucs2", 84},
    {"gb", 59},
    {"cns", 63},
    {"ksc", 79},
    {"ks", 79},
    {"euc-kr", 79},
    {"euckr", 79},
    {"utf-8", 85},
    {"utf8", 85},
    {"koi8", 54},
    {"koi8r", 54},
    {"cp878", 12},
    {"windows-878", 12},
    {"cp932", 77},
    {"windows-932", 77},
    {"cp1252", 4},
    {"windows-1252", 4},
    {"cp1250", 6},
    {"windows-1250", 6},
    {"cp1257", 9},
    {"windows-1257", 9},
    {"cp1251", 11},
    {"windows-1251", 11},
    {"cp1256", 14},
    {"windows-1256", 14},
    {"cp1253", 17},
    {"windows-1253", 17},
    {"cp1255", 19},
    {"windows-1255", 19},
    {"cp1254", 21},
    {"windows-1254", 21},
    {"cp1258", 83},
    {"windows-1258", 83},
    // Code pages without a canonical name.
    {"cp037", 28},
    {"windows-037", 28},
    {"cp424", 31},
    {"windows-424", 31},
    {"cp437", 32},
    {"windows-437", 32},
    {"cp500", 33},
    {"windows-500", 33},
    {"cp737", 34},
    {"windows-737", 34},
    {"cp775", 35},
    {"windows-775", 35},
    {"cp850", 36},
    {"windows-850", 36},
    {"cp852", 37},
    {"windows-852", 37},
    {"cp855", 38},
    {"windows-855", 38},
    {"cp856", 39},
    {"windows-856", 39},
    {"cp857", 40},
    {"windows-857", 40},
    {"cp860", 41},
    {"windows-860", 41},
    {"cp861", 42},
    {"windows-861", 42},
    {"cp862", 43},
    {"windows-862", 43},
    {"cp863", 44},
    {"windows-863", 44},
    {"cp864", 45},
    {"windows-864", 45},
    {"cp865", 46},
    {"windows-865", 46},
    {"cp866", 47},
    {"windows-866", 47},
    {"cp869", 48},
    {"windows-869", 48},
    {"cp874", 49},
    {"windows-874", 49},
    {"cp875", 50},
    {"windows-875", 50},
    {"cp1006", 29},
    {"windows-1006", 29},
    {"cp1026", 30},
    {"windows-1026", 30},
    {"cp10000", 56},
    {"windows-10000", 56},
    {"cp10004", 15},
    {"windows-10004", 15},
    {"cp10006", 52},
    {"windows-10006", 52},
    {"cp10007", 51},
    {"windows-10007", 51},
    {"cp10029", 55},
    {"windows-10029", 55},
    {"cp10079", 53},
    {"windows-10079", 53},
    {"cp10081", 57},
    {"windows-10081", 57},
};

struct canonical {
  int32_t id;
  const char* name;
};

// Ids with a canonical name; every other id is "xx".
constexpr canonical kNames[] = {
    {58, "big5"},       {3, "iso8859-1"},   {5, "iso8859-2"},   {7, "iso8859-3"},
    {8, "iso8859-4"},   {10, "iso8859-5"},  {13, "iso8859-6"},  {16, "iso8859-7"},
    {18, "iso8859-8"},  {20, "iso8859-9"},  {22, "iso8859-10"}, {23, "iso8859-11"},
    {25, "iso8859-13"}, {26, "iso8859-14"}, {27, "iso8859-15"}, {1, "ascii"},
    {76, "sjis"},       {75, "eucjp"},      {67, "jis"},        {84, "ucs2"},
    {59, "gb"},         {79, "euckr"},      {80, "euckr"},      {81, "euckr"},
    {82, "euckr"},      {85, "utf8"},       {54, "koi8r"},      {4, "cp1252"},
    {6, "cp1250"},      {9, "cp1257"},      {11, "cp1251"},     {14, "cp1256"},
    {17, "cp1253"},     {19, "cp1255"},     {21, "cp1254"},     {83, "cp1258"},
};

constexpr const char* kDisplayNames[] = {
    "ASCII",      "BIG5",        "CNS",         "CP037",       "CP424",       "CP437",
    "CP500",      "CP737",       "CP775",       "CP850",       "CP852",       "CP855",
    "CP856",      "CP857",       "CP860",       "CP861",       "CP862",       "CP863",
    "CP864",      "CP865",       "CP866",       "CP869",       "CP874",       "CP875",
    "CP1006",     "CP1026",      "CP1250",      "CP1251",      "CP1252",      "CP1253",
    "CP1254",     "CP1255",      "CP1256",      "CP1257",      "CP1258",      "CP10000",
    "CP10006",    "CP10007",     "CP10029",     "CP10079",     "CP10081",     "EUC-JP",
    "EUC-KR",     "GB",          "Greek",       "Hebrew",      "ISO-8859-1",  "ISO-8859-2",
    "ISO-8859-3", "ISO-8859-4",  "ISO-8859-5",  "ISO-8859-6",  "ISO-8859-7",  "ISO-8859-8",
    "ISO-8859-9", "ISO-8859-10", "ISO-8859-11", "ISO-8859-13", "ISO-8859-14", "ISO-8859-15",
    "JIS",        "KOI8-R",      "KS",          "KSC",         "Latin-1",     "Latin-2",
    "Latin-3",    "Latin-4",     "Latin-5",     "Latin-6",     "Latin-8",     "Latin-9",
    "Latin-10",   "SJIS",        "SJS",         "TIS-620",     "UCS-2",       "Unicode",
    "UTF-8",
};
static_assert(sizeof(kDisplayNames) / sizeof(kDisplayNames[0]) == 79);

uint32_t utf8_char_len(unsigned char b) {
  if (b < 0xC0) return 1;
  if (b < 0xE0) return 2;
  if (b < 0xF0) return 3;
  if (b < 0xF8) return 4;
  if (b < 0xFC) return 5;
  if (b < 0xFE) return 6;
  return 1;
}

}  // namespace

int32_t encoding_id(const char* name) {
  if (!name) return 0;
  for (const alias& a : kAliases)
    if (strcasecmp(a.name, name) == 0) return a.id;
  return 0;
}

const char* encoding_name(int32_t id) {
  for (const canonical& c : kNames)
    if (c.id == id) return c.name;
  return "xx";
}

int copy_encoding_name_d_string(d_string* d, int32_t id) {
  return copy_d_string(d, encoding_name(id)) ? 1 : 0;
}

void print_encoding_names(FILE* fp) {
  for (const char* n : kDisplayNames) std::fprintf(fp, "%s\n", n);
}

uint32_t utf8_char_index_map(const char* text, d_int* map) {
  zero_d_int(map);
  if (!text) return 0;
  const unsigned char* t = reinterpret_cast<const unsigned char*>(text);
  uint32_t pos = 0, j = 0;
  while (t[pos]) {
    uint32_t len = utf8_char_len(t[pos]);
    for (uint32_t k = 0; k < len && t[pos]; k++, pos++)
      if (!set_d_int(map, pos, static_cast<int32_t>(j))) return j;
    j++;
  }
  return j;
}

uint32_t quote_strings_of_encoding(d_strings* list, int32_t id) {
  set_d_strings(list, 0, "\"");
  set_d_strings(list, 1, "'");
  if (id == 3 || id == 4) {
    set_d_strings(list, 2, "\xAB");
    set_d_strings(list, 3, "\xBB");
    return 4;
  }
  if (id == 85) {
    static constexpr const char* kMarks[] = {
        "\xC2\xAB",     "\xC2\xBB",     "\xE2\x80\xB9", "\xE2\x80\xBA", "\xE2\x80\x9C",
        "\xE2\x80\x9D", "\xE2\x80\x98", "\xE2\x80\x99", "\xE2\x80\x9A", "\xE2\x80\x9E"};
    for (uint32_t k = 0; k < 10; k++) set_d_strings(list, 2 + k, kMarks[k]);
    return 12;
  }
  return 2;
}
