// Part-of-speech role maps: from a tagger's or segmenter's tag to one role
// of the term table's small vocabulary.
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "binding.h"
#include "engine_option_record.h"
#include "textfront_internal.h"

namespace {

// The tag's character i, or 0 past its end.
struct tag_view {
  const char* s;
  size_t n;
  char at(size_t i) const { return i < n ? s[i] : '\0'; }
  bool alone() const { return n == 1; }
};

// Sets the term's role to a host-pool copy of role (the tag itself when
// role is null).
uint32_t set_role(term_record* term, const char* tag, const char* role) {
  const char* text = role ? role : tag;
  const int32_t n = static_cast<int32_t>(strlen(text));
  char* p = textfront_detail::copy_text(text, n);
  if (!p) {
    term->role = nullptr;
    term->role_length = -1;
    return kTextfrontNoMemory;
  }
  term->role = p;
  term->role_length = n;
  return 0;
}

using decision_fn = const char* (*)(tag_view);

uint32_t run_decision(uint32_t flags, term_record* term, const char* tag, decision_fn decide) {
  if (flags & kOptRawTags) return set_role(term, tag, nullptr);
  return set_role(term, tag, decide({tag, strlen(tag)}));
}

const char* german(tag_view t) {
  switch (t.at(0)) {
    case 'A':
      return t.alone() ? "Adj" : t.at(1) == 'D' ? "Adv" : "Adj";
    case 'C':
      return "Conj";
    case 'E':
      return "Part";
    case 'V':
      return "Verb";
    case 'W':
      return "Pron";
    case 'D':
      return t.at(1) == 'E' ? "Det" : "Num";
    case 'N':
      return t.at(1) == 'u' ? "Num" : "Noun";
    case 'P':
      if (t.at(1) == '.' || t.at(1) == 'A') return "Pron";
      if (t.at(1) == 'F') return "Prep";
      if (t.at(1) == 'N') return "Prop";
      if (t.at(2) == 'O') return "Pron";
      switch (t.at(3)) {
        case 'P':
          return "Prep";
        case 'R':
          return "Pron";
        case 'D':
          return "Det";
        case 'F':
          return "Noun";
        default:
          return nullptr;
      }
    case 'd':
    case 't':
      return "Num";
    case 'i':
    case 'u':
      return "Noun";
    case 'n':
      return "Newline";
    case 's':
      return "Punct";
    default:
      return nullptr;
  }
}

const char* french(tag_view t) {
  switch (t.at(0)) {
    case 'A':
      return t.at(1) == 'D' ? "Adv" : "Adj";
    case 'C':
      return "Conj";
    case 'D':
      return "Det";
    case 'I':
      return "Interj";
    case 'N':
      return "Noun";
    case 'V':
      return "Verb";
    case 'X':
      return "Part";
    case 'P':
      return t.at(2) == 'O' ? "Pron" : t.at(2) == 'E' ? "Prep" : "Prop";
    case 'd':
    case 't':
      return "Num";
    case 'i':
      return "Prop";
    case 'u':
      return "Noun";
    case 'n':
      return "Newline";
    case 's':
      return "Punct";
    default:
      return nullptr;
  }
}

const char* dutch(tag_view t) {
  switch (t.at(0)) {
    case 'A':
      return t.alone() || t.at(1) == '.' ? "Adj" : t.at(1) == 'B' ? "Abbr" : "Adv";
    case 'C':
      return t.at(1) == 'O' ? "Conj" : "Pref";
    case 'D':
      return t.at(1) == 'E' ? "Det" : "Num";
    case 'N':
    case 'X':
    case 'i':
      return "Noun";
    case 'R':
    case 'W':
      return "Pron";
    case 'P':
      return t.at(1) == 'N' ? "Prop" : t.at(2) == 'O' ? "Pron" : "Prep";
    case 'V':
      return !t.alone() && t.at(1) == 'B' ? "Part" : "Verb";
    case 'd':
    case 't':
      return "Num";
    case 'u':
      return "Prop";
    case 'n':
      return "Newline";
    case 's':
      return "Punct";
    default:
      return nullptr;
  }
}

const char* swedish(tag_view t) {
  switch (t.at(0)) {
    case 'A':
      return t.alone() ? "Adj" : t.at(1) == 'D' ? "Adv" : t.at(1) == 'B' ? "Abbr" : "Adj";
    case 'C':
      return "Conj";
    case 'N':
    case 'i':
      return "Noun";
    case 'D':
      return t.at(1) == 'N' ? "Num" : "Det";
    case 'I':
      return t.at(2) == 'T' ? "Interj" : "Adj";
    case 'P':
      return t.at(1) == 'N' ? "Prop" : t.at(2) == 'O' ? "Pron" : "Prep";
    case 'V':
      return !t.alone() && t.at(1) == 'B' ? "Part" : "Verb";
    case 'd':
    case 't':
      return "Num";
    case 'u':
      return "Prop";
    case 'n':
      return "Newline";
    case 's':
      return "Punct";
    default:
      return nullptr;
  }
}

const char* polish(tag_view t) {
  switch (t.at(0)) {
    case 'A':
      return t.alone() ? "Adj" : t.at(1) == 'D' ? "Adv" : t.at(1) == 'B' ? "Abbr" : "Adj";
    case 'C':
      return "Conj";
    case 'I':
      return "Interj";
    case 'N':
    case 'i':
      return t.at(1) == 'U' ? "Num" : "Noun";
    case 'P':
      if (t.at(1) == 'N') return "Prop";
      if (t.at(1) == 'A') return "Pron";
      return t.at(2) == 'E' ? "Prep" : "Prop";
    case 'V':
      return t.at(1) == 'A' ? "VerbAdj" : "Verb";
    case 'd':
    case 't':
      return "Num";
    case 'u':
      return "Prop";
    case 'n':
      return "Newline";
    case 's':
      return "Punct";
    default:
      return nullptr;
  }
}

const char* chinese(tag_view t) {
  const char second = t.at(1);
  switch (t.at(0)) {
    case 'A':
      if (t.alone()) return "Adj";
      if (second == 'D') return "Adv";
      return second == '_' || second == 'G' ? "Adj" : "Noun";
    case 'B':
      return "Noun";
    case 'C':
      return "Conj";
    case 'D':
      return "Adv";
    case 'E':
    case 'F':
      return "Part";
    case 'G':
      return "Verb";
    case 'H':
    case 'S':
    case 'Z':
      return "Adj";
    case 'I':
    case 'L':
      return "Prop";
    case 'J':
    case 'R':
      return "Pron";
    case 'K':
    case 'O':
    case 'Y':
      return "Aux";
    case 'M':
    case 'Q':
    case 'd':
      return "Num";
    case 'P':
      return "Prep";
    case 'W':
    case 'i':
      return "Punct";
    case 'N':
    case 'T':
      return t.alone() || second == '_' || second == 'G' ? "Noun" : "Prop";
    case 'U':
      return t.alone() || second == '_' ? "Part" : "Noun";
    case 'V':
      if (t.alone()) return "Verb";
      if (second == 'D') return "Adv";
      return second == '_' || second == 'G' ? "Verb" : "Noun";
    default:
      return nullptr;
  }
}

const char* japanese(tag_view t) {
  const char second = t.at(1);
  switch (t.at(0)) {
    case 'A':
      return second == 'J' ? "Adj" : second == 'X' ? "Aux" : second == 'V' ? "Adv" : nullptr;
    case 'C':
      return second == 'N' ? "Conj" : "Aux";
    case 'D':
      return second == 'N' ? "Det" : second == 'M' ? "Pron" : "Adv";
    case 'I':
      return "Interj";
    case 'K':
      return "Prop";
    case 'M':
      return "Det";
    case 'P':
      return "Part";
    case 'V':
      return "Verb";
    case 'd':
      return "Num";
    case 'i':
    case 's':
      return "Punct";
    case 'n':
      return "Newline";
    case 'N':
      return second == 'N' ? "Num" : "Noun";
    case 'S':
      if (second == 'S') return t.at(2) == 'N' ? "Noun" : "Part";
      return second == 'J' || second == 'V' ? "Part" : "Punct";
    default:
      return nullptr;
  }
}

// ---- table maps: rows (tag, role) scanned in order, first exact match wins.
using row_list = std::vector<std::pair<std::string, const char*>>;

void add_rows(row_list& rows, const char* role, std::initializer_list<const char*> tags) {
  for (const char* t : tags) rows.emplace_back(t, role);
}
void add_suffixed(row_list& rows, const char* role, const std::string& base,
                  std::initializer_list<const char*> sfx) {
  for (const char* s : sfx) rows.emplace_back(base + s, role);
}

const row_list& spanish_rows() {
  static const row_list rows = [] {
    row_list r;
    add_rows(r, "Adj", {"A", "Afp", "Afs", "Amp", "Ams"});
    add_rows(r, "Abbr", {"ABBREV"});
    add_rows(r, "Adv", {"Adv"});
    add_rows(r, "Interj", {"INTJ"});
    add_rows(r, "Punct", {"sep"});
    add_rows(r, "Newline", {"newline"});
    add_rows(r, "Conj", {"CONJ", "COORDCONJ"});
    add_rows(r, "Det", {"DET", "DETfp", "DETfs", "DETmp", "DETms", "PREPDET", "PREPDETms"});
    add_rows(r, "Noun", {"N", "Nfp", "Nfs", "Nmp", "Nms", "alpha", "file", "inc", "url"});
    add_rows(r, "Num", {"date", "digit", "time"});
    add_rows(r, "Prop", {"PN", "PNG", "PNGO"});
    add_rows(r, "Prep", {"PREP", "PREP+[~_de]", "PREPPRON1s", "PREPPRON2s", "PREPPRON3s"});
    add_rows(r, "Pron", {"PRON"});
    add_suffixed(r, "Pron", "PRON+",
                 {"ind",   "indp",  "inds",  "inter", "oc1fp", "oc1mp", "oc1s",  "oc2fp", "oc2mp",
                  "oc2p",  "oc2s",  "oc3fp", "oc3fs", "oc3mp", "oc3ms", "oc3ns", "oc3p",  "oc3s",
                  "od1p",  "od1s",  "od2p",  "od2s",  "od3fp", "od3fs", "od3mp", "od3ms", "oi1p",
                  "oi1s",  "oi2p",  "oi2s",  "oi3p",  "oi3s",  "relat", "rf1p",  "rf1s",  "rf2p",
                  "rf2s",  "rf3p",  "rf3s",  "su1fp", "su1mp", "su1s",  "su2fp", "su2mp", "su2s",
                  "su3fp", "su3fs", "su3mp", "su3ms", "su3ns", "su3p",  "su3s"});
    add_suffixed(
        r, "Pron", "PRON1+",
        {"indfp",    "indfs",    "indmp",    "indms",     "interfp",   "interfs",   "intermp",
         "interms",  "Poss1pfp", "Poss1pfs", "Poss1pmp",  "Poss1pms",  "Poss1sfp",  "Poss1sfs",
         "Poss1smp", "Poss1sms", "Poss2pfp", "Poss2pfs",  "Poss2pmp",  "Poss2pms",  "Poss2sfp",
         "Poss2sfs", "Poss2smp", "Poss2sms", "Poss3spfp", "Poss3spfs", "Poss3spmp", "Poss3spms",
         "relatfp",  "relatfs",  "relatmp",  "relatms"});
    add_suffixed(
        r, "Pron", "PRON4+",
        {"interfp", "interfs", "intermp", "interms", "relatfp", "relatfs", "relatmp", "relatms"});
    add_rows(r, "Pron", {"PRON3p", "PRON3s", "PRONfp", "PRONfs", "PRONmp", "PRONms", "PRONns"});
    add_rows(r, "Verb", {"V"});
    for (const char* v : {"VA", "VC", "VF", "VI", "VM", "VN", "VO", "VP", "VS"})
      add_suffixed(r, "Verb", v, {"1p", "1s", "2p", "2s", "3p", "3s"});
    add_rows(r, "Verb", {"VH", "VHfp", "VHfs", "VHmp", "VHms"});
    const std::initializer_list<const char*> be = {
        "",         "+la",     "+las",    "+le",     "+les",    "+lo",     "+los",     "+me",
        "+me+la",   "+me+las", "+me+lo",  "+me+los", "+nos",    "+nos+la", "+nos+las", "+nos+lo",
        "+nos+los", "+os",     "+os+la",  "+os+las", "+os+lo",  "+os+los", "+se",      "+se+la",
        "+se+las",  "+se+le",  "+se+les", "+se+lo",  "+se+los", "+se+me",  "+se+nos",  "+se+os",
        "+se+te",   "+te",     "+te+la",  "+te+las", "+te+lo",  "+te+los"};
    add_suffixed(r, "Verb", "VB", be);
    add_suffixed(r, "Verb", "VE", be);
    add_suffixed(r, "Verb", "VZ1p",
                 {"",        "+la",     "+las",     "+le",     "+les",     "+lo",    "+los",
                  "+nos",    "+nos+la", "+nos+las", "+nos+lo", "+nos+los", "+os",    "+os+la",
                  "+os+las", "+os+lo",  "+os+los",  "+se+la",  "+se+las",  "+se+lo", "+se+los",
                  "+te",     "+te+la",  "+te+las",  "+te+lo",  "+te+los"});
    add_suffixed(r, "Verb", "VZ2p",
                 {"",         "+la",     "+las",     "+le",    "+les",    "+lo",     "+los",
                  "+me",      "+me+la",  "+me+las",  "+me+lo", "+me+los", "+nos",    "+nos+la",
                  "+nos+las", "+nos+lo", "+nos+los", "+os",    "+os+la",  "+os+las", "+os+lo",
                  "+os+los",  "+se+la",  "+se+las",  "+se+lo", "+se+los"});
    add_suffixed(r, "Verb", "VZ2s",
                 {"",         "+la",     "+las",     "+le",    "+les",    "+lo",    "+los",
                  "+me",      "+me+la",  "+me+las",  "+me+lo", "+me+los", "+nos",   "+nos+la",
                  "+nos+las", "+nos+lo", "+nos+los", "+se+la", "+se+las", "+se+lo", "+se+los",
                  "+te",      "+te+la",  "+te+las",  "+te+lo", "+te+los"});
    const std::initializer_list<const char*> vz3p = {
        "",         "+la",     "+las",     "+le",    "+les",    "+lo",     "+los",
        "+me",      "+me+la",  "+me+las",  "+me+lo", "+me+los", "+nos",    "+nos+la",
        "+nos+las", "+nos+lo", "+nos+los", "+se",    "+se+la",  "+se+las", "+se+le",
        "+se+les",  "+se+lo",  "+se+los",  "+se+me", "+se+nos", "+se+os",  "+se+te"};
    add_suffixed(r, "Verb", "VZ3p", vz3p);
    add_suffixed(r, "Verb", "VZ3s", vz3p);
    add_suffixed(r, "Verb", "VZ3s", {"+os", "+os+la", "+os+las", "+os+lo", "+os+los"});
    // "sep" and "time" occur twice in the table with the same role.
    add_rows(r, "Punct", {"sep"});
    add_rows(r, "Num", {"time"});
    return r;
  }();
  return rows;
}

const row_list& portuguese_rows() {
  static const row_list rows = [] {
    row_list r;
    add_rows(r, "Adj",
             {"A", "Afp", "Afs", "Amp", "Ams", "ASfp", "ASfs", "ASmp", "ASms", "Smp", "Sms"});
    add_rows(r, "Adv", {"ADV", "INDEFPROadv", "INTPROadv", "PREPADV", "RELPROAdv"});
    add_rows(r, "Conj", {"CONJ"});
    add_suffixed(r, "Pron", "DEMPRO", {"fp", "fs", "mp", "ms", "ns"});
    add_suffixed(r, "Pron", "DJPRON",
                 {"1fp", "1mp", "1s", "2fp", "2mp", "2s", "3fp", "3fs", "3mp", "3ms", "3np", "3ns",
                  "3p", "3s"});
    add_suffixed(r, "Pron", "DOPRO", {"1p", "1s", "2p", "2s", "3fp", "3fs", "3mp", "3ms", "3ns"});
    add_suffixed(r, "Pron", "INDEFPRO", {"ap", "as", "fp", "fs", "hp", "hs", "mp", "ms"});
    add_suffixed(r, "Pron", "INTPRO", {"ap", "as", "fp", "fs", "hp", "hs", "mp", "ms"});
    add_suffixed(r, "Pron", "IOPRO", {"1p", "1s", "2p", "2s", "3fp", "3fs", "3mp", "3ms"});
    add_suffixed(r, "Pron", "POSSPRO",
                 {"1pfp", "1pfs", "1pmp", "1pms", "2pfp", "2pfs", "2pmp", "2pms", "2sfp", "2sfs",
                  "2smp", "2sms", "3pfp", "3pfs", "3pmp", "3pms", "3sfp", "3sfs", "3smp", "3sms"});
    add_rows(r, "Pron", {"PRO", "RELPROfp", "RELPROfs", "RELPROmp", "RELPROms", "RELPRO"});
    add_suffixed(r, "Pron", "ROPRO", {"1p", "1s", "2p", "2s", "3p", "3s"});
    add_suffixed(r, "Pron", "SPRON",
                 {"1fp", "1mp", "1s", "2fp", "2mp", "2s", "3fp", "3fs", "3mp", "3ms", "3p", "3s"});
    add_rows(r, "Det",
             {"DET", "DETfp", "DETfs", "DETmp", "DETms", "PREPDET", "PREPDETfp", "PREPDETfs",
              "PREPDETI", "PREPDETmp", "PREPDETms"});
    add_rows(r, "Num", {"DNUM", "time", "date", "digit"});
    add_rows(r, "Interj", {"INTJ"});
    add_rows(r, "Noun", {"Nfp", "Nfs", "Nmp", "Nms", "N", "XL", "inc", "alpha", "file", "url"});
    add_rows(r, "Prep", {"PFX", "PREP"});
    add_rows(r, "Prop", {"PNG", "PN"});
    add_rows(r, "Verb", {"VBC", "VB"});
    for (const char* v : {"VC", "VD", "VF"})
      add_suffixed(r, "Verb", v, {"1p", "1s", "2p", "2s", "3p", "3s"});
    add_rows(r, "Verb", {"VCs"});
    add_rows(r, "Verb", {"VG", "VHfp", "VHfs", "VHmp", "VHms", "VH"});
    for (const char* v : {"VI", "VJ", "VM"})
      add_suffixed(r, "Verb", v, {"1p", "1s", "2p", "2s", "3p", "3s"});
    add_suffixed(r, "Verb", "VN", {"1p", "2p", "2s", "3p", "3s"});
    for (const char* v : {"VP", "VS", "VU", "VV"})
      add_suffixed(r, "Verb", v, {"1p", "1s", "2p", "2s", "3p", "3s"});
    add_rows(r, "Verb", {"V"});
    add_suffixed(r, "Verb", "VY", {"1p", "2p", "2s", "3p", "3s"});
    add_rows(r, "Punct", {"sep"});
    add_rows(r, "Newline", {"newline"});
    return r;
  }();
  return rows;
}

const row_list& italian_rows() {
  static const row_list rows = [] {
    row_list r;
    add_rows(r, "Adj", {"A", "Afp", "Afs", "Amp", "Ams", "AVV", "AVV+XINC"});
    add_rows(r, "Conj", {"CONG", "CONG+XINC", "COORDCONG"});
    add_suffixed(r, "Pron", "DEMPRO", {"fp", "fs", "mp", "ms", "ns"});
    add_suffixed(r, "Pron", "DJPRO",
                 {"1fp", "1mp", "1s", "2fp", "2mp", "2s", "3fp", "3fs", "3mp", "3ms", "3np", "3ns",
                  "3p", "3s"});
    add_suffixed(r, "Pron", "DOPRO",
                 {"1p", "1s", "2p", "2s", "3fp", "3fs", "3mp", "3ms", "3ns", "3p", "3s"});
    add_suffixed(r, "Pron", "INDEFPRO", {"ap", "as", "fp", "fs", "hs", "mp", "ms"});
    add_suffixed(r, "Pron", "INTPRO", {"ap", "as", "fp", "fs", "hp", "hs", "mp", "ms"});
    add_suffixed(r, "Pron", "IOPRO",
                 {"1p", "1s", "2p", "2s", "3fp", "3fs", "3mp", "3ms", "3p", "3s"});
    add_suffixed(r, "Pron", "POSSPRO",
                 {"1pfp", "1pfs", "1pmp", "1pms", "2pfp", "2pfs", "2pmp", "2pms", "2sfp", "2sfs",
                  "2smp", "2sms", "3pfp", "3pfs", "3pmp", "3pms", "3sfp", "3sfs", "3smp", "3sms"});
    add_rows(r, "Pron",
             {"PROfp", "PROfs", "PROmp", "PROms", "PRON", "PRO", "RELPROfp", "RELPROfs", "RELPROmp",
              "RELPROms", "RELPRO"});
    add_suffixed(r, "Pron", "ROPRO", {"1p", "1s", "2p", "2s", "3p", "3s"});
    add_suffixed(r, "Pron", "SPRO",
                 {"1fp", "1mp", "1s", "2fp", "2mp", "2s", "3fp", "3fs", "3mp", "3ms", "3p", "3s",
                  "fs", "ms"});
    add_rows(r, "Det", {"DET", "DETfp", "DETfs", "DETmp", "DETms"});
    add_rows(r, "Interj", {"ESC", "ESC+XINC"});
    add_rows(r, "Adv", {"INDEFPROadv", "INTPROadv", "RELPROAdv"});
    add_rows(r, "Noun", {"N600", "Nfp", "Nfs", "Nmp", "Nms", "N", "inc", "alpha", "file", "url"});
    add_rows(
        r, "Prep",
        {"PAA302mp",  "PAA302ms",  "PAA303mp",  "PAA303ms",  "PAA41fp",   "PAA41fs",   "PAA41ms",
         "PAC302mp",  "PAC302ms",  "PAC305mp",  "PAC305ms",  "PAC41fp",   "PAC41fs",   "PADA302mp",
         "PADA302ms", "PADA303mp", "PADA303ms", "PADA41fp",  "PADA41fs",  "PADA41ms",  "PADI302mp",
         "PADI302ms", "PADI306mp", "PADI306ms", "PADI41fp",  "PADI41fs",  "PADI41ms",  "PAI302mp",
         "PAI302ms",  "PAI306mp",  "PAI306ms",  "PAI41fp",   "PAI41fs",   "PAP306mp",  "PAP306ms",
         "PAS302mp",  "PAS302ms",  "PAS304mp",  "PAS304ms",  "PAS41fp",   "PAS41fs",   "PAS41ms",
         "PAT302mp",  "PAT302ms",  "PAT303mp",  "PAT303ms",  "PAT41fp",   "PAT41fs",   "PREFIX",
         "PREP",      "PREPPROfp", "PREPPROfs", "PREPPROmp", "PREPPROms", "PREP+XINC", "PX",
         "PX+XINC",   "SUFFIX",    "SX"});
    add_rows(r, "Prop", {"PNG", "PN"});
    add_suffixed(r, "Verb", "VF", {"1p", "1s", "2p", "2s", "3p", "3s"});
    add_rows(r, "Verb", {"VGerund", "VG+PRT", "VG+si+PRT", "VG+si+si", "VG+si", "VG"});
    add_suffixed(r, "Verb", "VH", {"1p", "1s", "2p", "2s", "3p", "3s", ""});
    add_rows(r, "Verb", {"VI+PRO", "VI+PRT", "VI+Rfl", "VI"});
    for (const char* v : {"VJ", "VK"})
      add_suffixed(r, "Verb", v, {"1p", "1s", "2p", "2s", "3p", "3s"});
    add_rows(r, "Verb", {"Vpastpart"});
    add_suffixed(r, "Verb", "VQ", {"1p", "2p", "2s", "3p", "3s"});
    add_suffixed(r, "Verb", "VU", {"fp", "fs", "mp", "ms"});
    add_rows(r, "Verb", {"V"});
    for (const char* v : {"VW", "VX", "VY"})
      add_suffixed(r, "Verb", v, {"1p", "1s", "2p", "2s", "3p", "3s"});
    add_suffixed(r, "Verb", "VZ", {"fp", "fs", "mp", "ms"});
    add_rows(r, "Punct", {"sep"});
    add_rows(r, "Num", {"time", "date", "digit"});
    add_rows(r, "Newline", {"newline"});
    return r;
  }();
  return rows;
}

const row_list& alt_rows() {
  static const row_list rows = [] {
    row_list r;
    add_rows(r, "Adj", {"A", "Afp", "Afs", "Amp", "Ams"});
    add_rows(r, "Adv", {"ADV"});
    add_rows(r, "Conj", {"CONJC", "CONJS"});
    add_rows(r, "Det",
             {"DET", "DETfp", "DETfs", "DETmp", "DETms", "PREPDET", "PREPDETfp", "PREPDETmp",
              "PREPDETms"});
    add_rows(r, "Num", {"DNUM", "time", "date", "digit"});
    add_rows(r, "Interj", {"INTJ"});
    add_rows(r, "Noun", {"Nfp", "Nfs", "Nmp", "Nms", "N", "XI", "inc", "alpha", "file", "url"});
    add_rows(r, "Prep", {"PFX", "PREP"});
    add_rows(r, "Prop", {"PNGfp", "PNGfs", "PNGmp", "PNGms", "PNG", "PN"});
    add_suffixed(r, "Pron", "PRO",
                 {"1p", "1s", "2p", "2s", "3fp", "3fs", "3mp", "3ms", "3p", "3s", "fp", "fs", "mp",
                  "ms", ""});
    add_suffixed(r, "Verb", "VA", {"1p", "1s", "2p", "2s", "3p", "3s"});
    add_rows(r, "Verb", {"VB"});
    add_suffixed(r, "Verb", "VC", {"1p", "1s", "2p", "2s", "3p", "3s"});
    add_rows(r, "Verb", {"VE"});
    add_suffixed(r, "Verb", "VF", {"1p", "1s", "2p", "2s", "3p", "3s"});
    add_rows(r, "Verb", {"VHfp", "VHfs", "VHmp", "VHms"});
    for (const char* v : {"VI", "VM", "VP"})
      add_suffixed(r, "Verb", v, {"1p", "1s", "2p", "2s", "3p", "3s"});
    add_rows(r, "Verb", {"Vpp"});
    add_suffixed(r, "Verb", "VS", {"1p", "1s", "2p", "2s", "3p", "3s"});
    add_rows(r, "Verb", {"V", "VZ1p", "VZ2p", "VZ2s"});
    add_rows(r, "Punct", {"sep"});
    add_rows(r, "Newline", {"newline"});
    return r;
  }();
  return rows;
}

const char* scan_rows(const row_list& rows, const char* tag) {
  const size_t n = strlen(tag);
  for (const auto& [t, role] : rows)
    if (t.size() == n && memcmp(t.data(), tag, n) == 0) return role;
  return nullptr;
}

uint32_t run_table(uint32_t flags, term_record* term, const char* tag, const row_list& rows) {
  if (flags & kOptRawTags) return set_role(term, tag, nullptr);
  return set_role(term, tag, scan_rows(rows, tag));
}

}  // namespace

// Row counts of the table maps, for the tests.
size_t textfront_role_rows(int which) {
  switch (which) {
    case 0:
      return spanish_rows().size();
    case 1:
      return portuguese_rows().size();
    case 2:
      return italian_rows().size();
    default:
      return alt_rows().size();
  }
}

uint32_t pos_map_german(uint32_t flags, term_record* term, const char* tag) {
  return run_decision(flags, term, tag, german);
}
uint32_t pos_map_french(uint32_t flags, term_record* term, const char* tag) {
  return run_decision(flags, term, tag, french);
}
uint32_t pos_map_dutch(uint32_t flags, term_record* term, const char* tag) {
  return run_decision(flags, term, tag, dutch);
}
uint32_t pos_map_swedish(uint32_t flags, term_record* term, const char* tag) {
  return run_decision(flags, term, tag, swedish);
}
uint32_t pos_map_polish(uint32_t flags, term_record* term, const char* tag) {
  return run_decision(flags, term, tag, polish);
}
uint32_t pos_map_chinese(uint32_t flags, term_record* term, const char* tag) {
  return run_decision(flags, term, tag, chinese);
}
uint32_t pos_map_japanese(uint32_t flags, term_record* term, const char* tag) {
  return run_decision(flags, term, tag, japanese);
}
uint32_t pos_map_portuguese(uint32_t flags, term_record* term, const char* tag) {
  return run_table(flags, term, tag, portuguese_rows());
}
uint32_t pos_map_italian(uint32_t flags, term_record* term, const char* tag) {
  return run_table(flags, term, tag, italian_rows());
}
uint32_t pos_map_table_alt(uint32_t flags, term_record* term, const char* tag) {
  return run_table(flags, term, tag, alt_rows());
}

uint32_t pos_map_spanish(uint32_t flags, term_record* term, const char* tag) {
  const char* role = (flags & kOptRawTags) ? nullptr : scan_rows(spanish_rows(), tag);
  if (!role) {
    const size_t n = strlen(tag);
    if (n > 4 && strncmp(tag, "PRON", 4) == 0)
      role = "Pron";
    else if (n > 3 && strncmp(tag, "DET", 3) == 0)
      role = "Det";
  }
  return set_role(term, tag, role);
}

uint32_t pos_map_lookup(uint32_t flags, term_record* term, const char* tag) {
  const char* role = nullptr;
  qel::slot_object* table = g_textfront.role_table;
  if (!(flags & kOptRawTags) && table) {
    using lookup_fn = uint32_t (*)(qel::slot_object*, const char*, uint32_t, void**);
    void* value = nullptr;
    const uint32_t rc = qelmod::object_slot<lookup_fn>(table, 5)(
        table, tag, static_cast<uint32_t>(strlen(tag)), &value);
    if (rc == 0 && value) role = static_cast<const char*>(value);
  }
  return set_role(term, tag, role);
}
