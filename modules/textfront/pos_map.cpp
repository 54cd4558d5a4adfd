// Part-of-speech role maps: from a tagger's or segmenter's tag to one role
// of the term table's small vocabulary.
//
// Every map but the host-table one is a constant table of rows walked in
// order by one function; the first row that fits the tag gives its role,
// and a tag that no row fits keeps its own text. The tables are written as
// groups (a role with a list of tags, or a common beginning with a list of
// endings) and laid out flat at compile time.
#include <array>
#include <cstdint>
#include <cstring>
#include <span>

#include "binding.h"
#include "engine_option_record.h"
#include "textfront_internal.h"

namespace {

// How a row's pattern meets a tag.
enum class fit : uint8_t {
  // Compared byte by byte, so upper and lower case differ; "RELPROAdv" and "RELPROadv" are two
  // different tags.
  exact,   // the tag is the pattern
  lead,    // the tag begins with the pattern; '?' stands for any one character
  longer,  // the tag begins with the pattern and has more characters
};

// Rows as written: `role` for `base` followed by each blank-separated word
// of `words` (for `base` alone when there are none).
struct row_group {
  const char* role;
  fit how;
  const char* base;
  const char* words;
};
// Gives one exact row for each word: tags("Det", "DET DETfp") makes the rows "DET" and "DETfp".
// The list must hold at least one word, because an empty one would give a row of length 0, which
// fits every tag.
constexpr row_group tags(const char* role, const char* list) {
  return {role, fit::exact, "", list};
}
// endings("Verb", "VA", "1p 1s") makes the exact rows "VA1p" and "VA1s" but none for "VA" itself;
// a bare stem needs its own tags() row.
constexpr row_group endings(const char* role, const char* base, const char* list) {
  return {role, fit::exact, base, list};
}
// Each word becomes a beginning without an upper length, so it also takes every longer tag that
// starts so. Put narrower beginnings above broader ones.
constexpr row_group leading(const char* role, const char* list) {
  return {role, fit::lead, "", list};
}
// Has no words, so it makes a single row from the base. longer("Pron", "PRON") fits "PRONx" but
// not "PRON".
constexpr row_group longer(const char* role, const char* base) {
  return {role, fit::longer, base, ""};
}

// Counts base and word together, with no room set aside for a NUL: "PRON1+" with "Poss3spfp" takes
// 15 of the 16. A longer pattern stops the build in flatten().
constexpr size_t kMaxPattern = 16;

// One row of a role table: its role, its pattern and the tag lengths it
// admits.
struct role_row {
  const char* role;
  char pattern[kMaxPattern];
  uint8_t length;      // of the pattern
  uint8_t min_length;  // of a tag
  uint8_t max_length;  // of a tag; 0 for no bound
  bool wild;           // the pattern holds '?'

  // n must be the length of tag. The length test comes first because no row has a min_length below
  // its pattern length, and so neither memcmp nor the loop reads past the end of a short tag.
  bool fits(const char* tag, size_t n) const {
    if (n < min_length || (max_length && n > max_length)) return false;
    if (!wild) return memcmp(tag, pattern, length) == 0;
    for (size_t i = 0; i < length; ++i)
      if (pattern[i] != '?' && pattern[i] != tag[i]) return false;
    return true;
  }
};
// With 8-byte pointers the fields take 8 + 16 + 4 = 28 bytes, padded to 32. kMaxPattern can grow
// to 20 before this fails.
static_assert(sizeof(role_row) == 32);

// Counts the places where a word starts, so runs of blanks and blanks at either end add nothing:
// "A  B" gives 2 and "" gives 0.
constexpr size_t word_count(const char* s) {
  size_t n = 0;
  for (size_t i = 0; s[i]; ++i)
    if (s[i] != ' ' && (i == 0 || s[i - 1] == ' ')) ++n;
  return n;
}

// Fixes the array size in flatten(), so it must count just as add_groups adds: one row for each
// word, or one for a group without words.
constexpr size_t row_count(std::span<const row_group> groups) {
  size_t n = 0;
  for (const row_group& g : groups) n += word_count(g.words) ? word_count(g.words) : 1;
  return n;
}

// The rows of the groups of every list, in order.
template <const auto&... Lists>
consteval auto flatten() {
  // The braces zero every row, which leaves the unused tail of each pattern defined, as a
  // constexpr table needs.
  std::array<role_row, (row_count(Lists) + ...)> rows{};
  size_t at = 0;
  // Joins base and word into one pattern. Base "VZ1p+" and word "nos+la" give "VZ1p+nos+la", with
  // length, minimum and maximum all 11. The role is stored as a pointer to its string literal and
  // not copied.
  auto add = [&](const row_group& g, const char* word, size_t word_length) {
    role_row& r = rows[at++];
    r.role = g.role;
    r.length = 0;
    for (size_t i = 0; g.base[i]; ++i) r.pattern[r.length++] = g.base[i];
    for (size_t i = 0; i < word_length; ++i) {
      // A throw reached during constant evaluation is a compile error, so this check costs nothing
      // at run time.
      if (r.length == kMaxPattern) throw "role map pattern too long";
      r.pattern[r.length++] = word[i];
    }
    r.wild = false;
    // Only leading() patterns treat '?' as a wildcard. In exact and longer rows it would be an
    // ordinary character.
    if (g.how == fit::lead)
      for (size_t i = 0; i < r.length; ++i) r.wild = r.wild || r.pattern[i] == '?';
    // The one extra character is all that sets a longer row apart from a lead row: "PRON" gets the
    // minimum 5 here, and as a lead pattern it would get 4.
    r.min_length = static_cast<uint8_t>(g.how == fit::longer ? r.length + 1 : r.length);
    // Zero means no bound, so lead and longer rows admit tags of any greater length, while an
    // exact row such as "DET" gets 3 for both limits.
    r.max_length = g.how == fit::exact ? r.length : 0;
  };
  // Called for one list after another in the order of the template arguments, so rows of an
  // earlier list are tried before those of a later one.
  auto add_groups = [&](std::span<const row_group> groups) {
    for (const row_group& g : groups) {
      // A group without words still adds one row, made of its base alone; the longer() groups
      // depend on it.
      if (!word_count(g.words)) add(g, "", 0);
      for (size_t i = 0; g.words[i];) {
        if (g.words[i] == ' ') {
          ++i;
          continue;
        }
        // Here i is at the first character of a word; end runs to the blank or the NUL after it,
        // and the scan resumes from there.
        size_t end = i;
        while (g.words[end] && g.words[end] != ' ') ++end;
        add(g, g.words + i, end - i);
        i = end;
      }
    }
  };
  (add_groups(Lists), ...);
  return rows;
}

// The lower-case tags that the tagger maps share: digits and times,
// newline, separators. Each map states its own 'i' and 'u' (unknown word).
constexpr row_group kTaggerCommon[] = {leading("Num", "d t"), leading("Newline", "n"),
                                       leading("Punct", "s")};

constexpr row_group kGerman[] = {
    leading("Adv", "AD"),    leading("Adj", "A"),      leading("Conj", "C"),
    leading("Part", "E"),    leading("Verb", "V"),     leading("Pron", "W"),
    leading("Det", "DE"),    leading("Num", "D"),      leading("Num", "Nu"),
    leading("Noun", "N"),    leading("Pron", "P. PA"), leading("Prep", "PF"),
    leading("Prop", "PN"),   leading("Pron", "P?O"),   leading("Prep", "P??P"),
    leading("Pron", "P??R"), leading("Det", "P??D"),   leading("Noun", "P??F"),
    leading("Noun", "i u")};

// The plain "P" has to come after "P?O" and "P?E": "PRO" gives Pron, "PREP" gives Prep, and what
// is left, such as "PN", falls to Prop. Capital "I" and small "i" are separate rows with different
// roles.
constexpr row_group kFrench[] = {
    leading("Adv", "AD"),   leading("Adj", "A"),    leading("Conj", "C"), leading("Det", "D"),
    leading("Interj", "I"), leading("Noun", "N"),   leading("Verb", "V"), leading("Part", "X"),
    leading("Pron", "P?O"), leading("Prep", "P?E"), leading("Prop", "P"), leading("Prop", "i"),
    leading("Noun", "u")};

// The letter A takes four rows: "A" alone and tags starting "A." are Adj, "AB" starts Abbr, and
// any other A tag, such as "ADV", is Adv. The dot is a literal character. "CO" and "VB" likewise
// stand above the plain "C" and "V", which have other roles.
constexpr row_group kDutch[] = {
    tags("Adj", "A"),         leading("Adj", "A."),   leading("Abbr", "AB"), leading("Adv", "A"),
    leading("Conj", "CO"),    leading("Pref", "C"),   leading("Det", "DE"),  leading("Num", "D"),
    leading("Noun", "N X i"), leading("Pron", "R W"), leading("Prop", "PN"), leading("Pron", "P?O"),
    leading("Prep", "P"),     leading("Part", "VB"),  leading("Verb", "V"),  leading("Prop", "u")};

// "I?T" needs three characters, so "INT" is Interj while "IN" goes on to the plain "I" and becomes
// Adj. In the same way "DN" is Num and the remaining D tags are Det.
constexpr row_group kSwedish[] = {
    leading("Adv", "AD"),   leading("Abbr", "AB"), leading("Adj", "A"),    leading("Conj", "C"),
    leading("Noun", "N i"), leading("Num", "DN"),  leading("Det", "D"),    leading("Interj", "I?T"),
    leading("Adj", "I"),    leading("Prop", "PN"), leading("Pron", "P?O"), leading("Prep", "P"),
    leading("Part", "VB"),  leading("Verb", "V"),  leading("Prop", "u")};

// "iU" must be tried before the plain "i", which would make it a Noun instead of a Num. "VA"
// stands above "V" for the same reason, and "PN", "PA" and "P?E" above "P".
constexpr row_group kPolish[] = {
    leading("Adv", "AD"),   leading("Abbr", "AB"),  leading("Adj", "A"),
    leading("Conj", "C"),   leading("Interj", "I"), leading("Num", "NU iU"),
    leading("Noun", "N i"), leading("Prop", "PN"),  leading("Pron", "PA"),
    leading("Prep", "P?E"), leading("Prop", "P"),   leading("VerbAdj", "VA"),
    leading("Verb", "V"),   leading("Prop", "u")};

// Several letters mean one thing alone and another with a suffix, hence the exact rows. "V" is
// Verb, "VD" is Adv, "V_" and "VG" are Verb again, and any other V tag, such as "VN", is Noun.
// "A", "N", "T" and "U" work the same way, each with its catch-all row last.
constexpr row_group kChinese[] = {
    tags("Adj", "A"),         leading("Adv", "AD"),    leading("Adj", "A_ AG"),
    leading("Noun", "A"),     leading("Noun", "B"),    leading("Conj", "C"),
    leading("Adv", "D"),      leading("Part", "E F"),  leading("Verb", "G"),
    leading("Adj", "H S Z"),  leading("Prop", "I L"),  leading("Pron", "J R"),
    leading("Aux", "K O Y"),  leading("Num", "M Q d"), leading("Prep", "P"),
    leading("Punct", "W i"),  tags("Noun", "N T"),     leading("Noun", "N_ NG T_ TG"),
    leading("Prop", "N T"),   tags("Part", "U"),       leading("Part", "U_"),
    leading("Noun", "U"),     tags("Verb", "V"),       leading("Adv", "VD"),
    leading("Verb", "V_ VG"), leading("Noun", "V")};

// Nested beginnings run from long to short: "SSN" is Noun, then "SS", "SJ" and "SV" are Part, and
// any other S tag is Punct. "NN" is Num only because it precedes "N". A has no catch-all, so an A
// tag outside "AJ", "AX" and "AV" keeps its text.
constexpr row_group kJapanese[] = {
    leading("Adj", "AJ"),    leading("Aux", "AX"),        leading("Adv", "AV"),
    leading("Conj", "CN"),   leading("Aux", "C"),         leading("Det", "DN"),
    leading("Pron", "DM"),   leading("Adv", "D"),         leading("Interj", "I"),
    leading("Prop", "K"),    leading("Det", "M"),         leading("Part", "P"),
    leading("Verb", "V"),    leading("Num", "d"),         leading("Punct", "i s"),
    leading("Newline", "n"), leading("Num", "NN"),        leading("Noun", "N"),
    leading("Noun", "SSN"),  leading("Part", "SS SJ SV"), leading("Punct", "S")};

// Verb endings of the Spanish clitic forms.
constexpr const char* kSpanishClitics =
    "la las le les lo los me me+la me+las me+lo me+los nos nos+la nos+las nos+lo nos+los os "
    "os+la os+las os+lo os+los se se+la se+las se+le se+les se+lo se+los se+me se+nos se+os "
    "se+te te te+la te+las te+lo te+los";
// The list above without the "os" and "te" groups. The VZ3s stem adds the "os" forms in a group of
// its own but VZ3p does not, so "VZ3s+os" becomes Verb and "VZ3p+os" keeps its text.
constexpr const char* kSpanishThirdPlural =
    "la las le les lo los me me+la me+las me+lo me+los nos nos+la nos+las nos+lo nos+los se "
    "se+la se+las se+le se+les se+lo se+los se+me se+nos se+os se+te";
// Shared by the exact-tag tables; a stem with these endings makes six rows, such as "VC1p" to
// "VC3s". Stems that lack a person write out their own list.
constexpr const char* kPersons = "1p 1s 2p 2s 3p 3s";

// All rows here are exact, so a short tag cannot hide a longer one and order matters only if a tag
// were listed under two roles. The plus sign and the brackets in "PREP+[~_de]" are ordinary
// characters. A new tag has to be added in full, apart from those that kSpanishPrefixes catches.
constexpr row_group kSpanish[] = {
    tags("Adj", "A Afp Afs Amp Ams"),
    tags("Abbr", "ABBREV"),
    tags("Adv", "Adv"),
    tags("Interj", "INTJ"),
    tags("Punct", "sep"),
    tags("Newline", "newline"),
    tags("Conj", "CONJ COORDCONJ"),
    tags("Det", "DET DETfp DETfs DETmp DETms PREPDET PREPDETms"),
    tags("Noun", "N Nfp Nfs Nmp Nms alpha file inc url"),
    tags("Num", "date digit time"),
    tags("Prop", "PN PNG PNGO"),
    tags("Prep", "PREP PREP+[~_de] PREPPRON1s PREPPRON2s PREPPRON3s"),
    tags("Pron", "PRON"),
    endings("Pron", "PRON+",
            "ind indp inds inter oc1fp oc1mp oc1s oc2fp oc2mp oc2p oc2s oc3fp oc3fs oc3mp oc3ms "
            "oc3ns oc3p oc3s od1p od1s od2p od2s od3fp od3fs od3mp od3ms oi1p oi1s oi2p oi2s "
            "oi3p oi3s relat rf1p rf1s rf2p rf2s rf3p rf3s su1fp su1mp su1s su2fp su2mp su2s "
            "su3fp su3fs su3mp su3ms su3ns su3p su3s"),
    endings("Pron", "PRON1+",
            "indfp indfs indmp indms interfp interfs intermp interms Poss1pfp Poss1pfs "
            "Poss1pmp Poss1pms Poss1sfp Poss1sfs Poss1smp Poss1sms Poss2pfp Poss2pfs Poss2pmp "
            "Poss2pms Poss2sfp Poss2sfs Poss2smp Poss2sms Poss3spfp Poss3spfs Poss3spmp "
            "Poss3spms relatfp relatfs relatmp relatms"),
    endings("Pron", "PRON4+", "interfp interfs intermp interms relatfp relatfs relatmp relatms"),
    tags("Pron", "PRON3p PRON3s PRONfp PRONfs PRONmp PRONms PRONns"),
    tags("Verb", "V"),
    endings("Verb", "VA", kPersons),
    endings("Verb", "VC", kPersons),
    endings("Verb", "VF", kPersons),
    endings("Verb", "VI", kPersons),
    endings("Verb", "VM", kPersons),
    endings("Verb", "VN", kPersons),
    endings("Verb", "VO", kPersons),
    endings("Verb", "VP", kPersons),
    endings("Verb", "VS", kPersons),
    tags("Verb", "VH VHfp VHfs VHmp VHms"),
    tags("Verb", "VB"),
    endings("Verb", "VB+", kSpanishClitics),
    tags("Verb", "VE"),
    endings("Verb", "VE+", kSpanishClitics),
    tags("Verb", "VZ1p"),
    endings("Verb", "VZ1p+",
            "la las le les lo los nos nos+la nos+las nos+lo nos+los os os+la os+las os+lo "
            "os+los se+la se+las se+lo se+los te te+la te+las te+lo te+los"),
    tags("Verb", "VZ2p"),
    endings("Verb", "VZ2p+",
            "la las le les lo los me me+la me+las me+lo me+los nos nos+la nos+las nos+lo "
            "nos+los os os+la os+las os+lo os+los se+la se+las se+lo se+los"),
    tags("Verb", "VZ2s"),
    endings("Verb", "VZ2s+",
            "la las le les lo los me me+la me+las me+lo me+los nos nos+la nos+las nos+lo "
            "nos+los se+la se+las se+lo se+los te te+la te+las te+lo te+los"),
    tags("Verb", "VZ3p"),
    endings("Verb", "VZ3p+", kSpanishThirdPlural),
    tags("Verb", "VZ3s"),
    endings("Verb", "VZ3s+", kSpanishThirdPlural),
    endings("Verb", "VZ3s+", "os os+la os+las os+lo os+los"),
    // "sep" and "time" occur twice in the table with the same role.
    tags("Punct", "sep"),
    tags("Num", "time"),
};

// The Spanish map's prefix rules, which hold under RAWTAGS too.
constexpr row_group kSpanishPrefixes[] = {longer("Pron", "PRON"), longer("Det", "DET")};

// Stems with mixed roles are told apart by the whole tag: "INTPROadv" is Adv, while "INTPROfp" is
// Pron. There is no prefix fallback in this map, so an unlisted ending keeps the tagger's text.
constexpr row_group kPortuguese[] = {
    tags("Adj", "A Afp Afs Amp Ams ASfp ASfs ASmp ASms Smp Sms"),
    tags("Adv", "ADV INDEFPROadv INTPROadv PREPADV RELPROAdv"),
    tags("Conj", "CONJ"),
    endings("Pron", "DEMPRO", "fp fs mp ms ns"),
    endings("Pron", "DJPRON", "1fp 1mp 1s 2fp 2mp 2s 3fp 3fs 3mp 3ms 3np 3ns 3p 3s"),
    endings("Pron", "DOPRO", "1p 1s 2p 2s 3fp 3fs 3mp 3ms 3ns"),
    endings("Pron", "INDEFPRO", "ap as fp fs hp hs mp ms"),
    endings("Pron", "INTPRO", "ap as fp fs hp hs mp ms"),
    endings("Pron", "IOPRO", "1p 1s 2p 2s 3fp 3fs 3mp 3ms"),
    endings("Pron", "POSSPRO",
            "1pfp 1pfs 1pmp 1pms 2pfp 2pfs 2pmp 2pms 2sfp 2sfs 2smp 2sms 3pfp 3pfs 3pmp 3pms "
            "3sfp 3sfs 3smp 3sms"),
    tags("Pron", "PRO RELPROfp RELPROfs RELPROmp RELPROms RELPRO"),
    endings("Pron", "ROPRO", kPersons),
    endings("Pron", "SPRON", "1fp 1mp 1s 2fp 2mp 2s 3fp 3fs 3mp 3ms 3p 3s"),
    tags("Det",
         "DET DETfp DETfs DETmp DETms PREPDET PREPDETfp PREPDETfs PREPDETI PREPDETmp "
         "PREPDETms"),
    tags("Num", "DNUM time date digit"),
    tags("Interj", "INTJ"),
    tags("Noun", "Nfp Nfs Nmp Nms N XL inc alpha file url"),
    tags("Prep", "PFX PREP"),
    tags("Prop", "PNG PN"),
    tags("Verb", "VBC VB"),
    endings("Verb", "VC", kPersons),
    endings("Verb", "VD", kPersons),
    endings("Verb", "VF", kPersons),
    tags("Verb", "VCs VG VHfp VHfs VHmp VHms VH"),
    endings("Verb", "VI", kPersons),
    endings("Verb", "VJ", kPersons),
    endings("Verb", "VM", kPersons),
    endings("Verb", "VN", "1p 2p 2s 3p 3s"),
    endings("Verb", "VP", kPersons),
    endings("Verb", "VS", kPersons),
    endings("Verb", "VU", kPersons),
    endings("Verb", "VV", kPersons),
    tags("Verb", "V"),
    endings("Verb", "VY", "1p 2p 2s 3p 3s"),
    tags("Punct", "sep"),
    tags("Newline", "newline"),
};

// Whether a bare stem is known depends on its own tags() entry: "VH" is listed besides "VH1p" to
// "VH3s", but "VF" has only its endings, so a plain "VF" keeps its text.
constexpr row_group kItalian[] = {
    tags("Adj", "A Afp Afs Amp Ams AVV AVV+XINC"),
    tags("Conj", "CONG CONG+XINC COORDCONG"),
    endings("Pron", "DEMPRO", "fp fs mp ms ns"),
    endings("Pron", "DJPRO", "1fp 1mp 1s 2fp 2mp 2s 3fp 3fs 3mp 3ms 3np 3ns 3p 3s"),
    endings("Pron", "DOPRO", "1p 1s 2p 2s 3fp 3fs 3mp 3ms 3ns 3p 3s"),
    endings("Pron", "INDEFPRO", "ap as fp fs hs mp ms"),
    endings("Pron", "INTPRO", "ap as fp fs hp hs mp ms"),
    endings("Pron", "IOPRO", "1p 1s 2p 2s 3fp 3fs 3mp 3ms 3p 3s"),
    endings("Pron", "POSSPRO",
            "1pfp 1pfs 1pmp 1pms 2pfp 2pfs 2pmp 2pms 2sfp 2sfs 2smp 2sms 3pfp 3pfs 3pmp 3pms "
            "3sfp 3sfs 3smp 3sms"),
    tags("Pron", "PROfp PROfs PROmp PROms PRON PRO RELPROfp RELPROfs RELPROmp RELPROms RELPRO"),
    endings("Pron", "ROPRO", kPersons),
    endings("Pron", "SPRO", "1fp 1mp 1s 2fp 2mp 2s 3fp 3fs 3mp 3ms 3p 3s fs ms"),
    tags("Det", "DET DETfp DETfs DETmp DETms"),
    tags("Interj", "ESC ESC+XINC"),
    tags("Adv", "INDEFPROadv INTPROadv RELPROAdv"),
    tags("Noun", "N600 Nfp Nfs Nmp Nms N inc alpha file url"),
    tags("Prep",
         "PAA302mp PAA302ms PAA303mp PAA303ms PAA41fp PAA41fs PAA41ms PAC302mp PAC302ms PAC305mp "
         "PAC305ms PAC41fp PAC41fs PADA302mp PADA302ms PADA303mp PADA303ms PADA41fp PADA41fs "
         "PADA41ms PADI302mp PADI302ms PADI306mp PADI306ms PADI41fp PADI41fs PADI41ms PAI302mp "
         "PAI302ms PAI306mp PAI306ms PAI41fp PAI41fs PAP306mp PAP306ms PAS302mp PAS302ms "
         "PAS304mp PAS304ms PAS41fp PAS41fs PAS41ms PAT302mp PAT302ms PAT303mp PAT303ms PAT41fp "
         "PAT41fs PREFIX PREP PREPPROfp PREPPROfs PREPPROmp PREPPROms PREP+XINC PX PX+XINC "
         "SUFFIX SX"),
    tags("Prop", "PNG PN"),
    endings("Verb", "VF", kPersons),
    tags("Verb", "VGerund VG+PRT VG+si+PRT VG+si+si VG+si VG"),
    endings("Verb", "VH", kPersons),
    tags("Verb", "VH VI+PRO VI+PRT VI+Rfl VI"),
    endings("Verb", "VJ", kPersons),
    endings("Verb", "VK", kPersons),
    tags("Verb", "Vpastpart"),
    endings("Verb", "VQ", "1p 2p 2s 3p 3s"),
    endings("Verb", "VU", "fp fs mp ms"),
    tags("Verb", "V"),
    endings("Verb", "VW", kPersons),
    endings("Verb", "VX", kPersons),
    endings("Verb", "VY", kPersons),
    endings("Verb", "VZ", "fp fs mp ms"),
    tags("Punct", "sep"),
    tags("Num", "time date digit"),
    tags("Newline", "newline"),
};

// The table map that no language chooses.
constexpr row_group kAlt[] = {
    tags("Adj", "A Afp Afs Amp Ams"),
    tags("Adv", "ADV"),
    tags("Conj", "CONJC CONJS"),
    tags("Det", "DET DETfp DETfs DETmp DETms PREPDET PREPDETfp PREPDETmp PREPDETms"),
    tags("Num", "DNUM time date digit"),
    tags("Interj", "INTJ"),
    tags("Noun", "Nfp Nfs Nmp Nms N XI inc alpha file url"),
    tags("Prep", "PFX PREP"),
    tags("Prop", "PNGfp PNGfs PNGmp PNGms PNG PN"),
    endings("Pron", "PRO", "1p 1s 2p 2s 3fp 3fs 3mp 3ms 3p 3s fp fs mp ms"),
    tags("Pron", "PRO"),
    endings("Verb", "VA", kPersons),
    tags("Verb", "VB"),
    endings("Verb", "VC", kPersons),
    tags("Verb", "VE"),
    endings("Verb", "VF", kPersons),
    tags("Verb", "VHfp VHfs VHmp VHms"),
    endings("Verb", "VI", kPersons),
    endings("Verb", "VM", kPersons),
    endings("Verb", "VP", kPersons),
    tags("Verb", "Vpp"),
    endings("Verb", "VS", kPersons),
    tags("Verb", "V VZ1p VZ2p VZ2s"),
    tags("Punct", "sep"),
    tags("Newline", "newline"),
};

// The language's own rows come first and the shared ones after them, so a language can override a
// shared tag by listing it itself.
constexpr auto kGermanRows = flatten<kGerman, kTaggerCommon>();
constexpr auto kFrenchRows = flatten<kFrench, kTaggerCommon>();
constexpr auto kDutchRows = flatten<kDutch, kTaggerCommon>();
constexpr auto kSwedishRows = flatten<kSwedish, kTaggerCommon>();
constexpr auto kPolishRows = flatten<kPolish, kTaggerCommon>();
// Built without kTaggerCommon. Of the lower-case tags only those starting with "d" or "i" have
// rows; "n", "s", "t" and "u" keep their own text.
constexpr auto kChineseRows = flatten<kChinese>();
// Also built without the shared rows: the table itself lists "d", "i", "s" and "n", while "t" and
// "u" tags keep their text.
constexpr auto kJapaneseRows = flatten<kJapanese>();
constexpr auto kSpanishRows = flatten<kSpanish>();
// Kept apart from kSpanishRows because map_role skips that table under RAWTAGS but still tries
// this one.
constexpr auto kSpanishPrefixRows = flatten<kSpanishPrefixes>();
constexpr auto kPortugueseRows = flatten<kPortuguese>();
constexpr auto kItalianRows = flatten<kItalian>();
constexpr auto kAltRows = flatten<kAlt>();

// Sets the term's role to a host-pool copy of role (the tag itself when
// role is null).
uint32_t set_role(term_record* term, const char* tag, const char* role) {
  // Tags and table roles take the same path, so the term gets its own copy in both cases and does
  // not depend on how long the caller keeps the tag.
  const char* text = role ? role : tag;
  const int32_t n = static_cast<int32_t>(strlen(text));
  char* p = textfront_detail::copy_text(text, n);
  if (!p) {
    // On failure the role is left null with length -1, which differs from an empty role of length
    // 0, and the code goes back through the map function to its caller.
    term->role = nullptr;
    term->role_length = -1;
    return kTextfrontNoMemory;
  }
  term->role = p;
  term->role_length = n;
  return 0;
}

// Whether a term is of marks alone, and so punctuation in every language's
// map whatever the tagger guessed for a run its lexicon does not list ("--"
// read as a noun, the quote of 'diff' as a determiner); RAWTAGS keeps the
// tagger's tag.
bool marks_alone(uint32_t flags, const term_record* term) {
  // The null test has to come before textfront_marks_only, which is then called only with a term
  // text. A record without one is mapped by its tag alone.
  return !(flags & kOptRawTags) && term->term &&
         textfront_marks_only(term->term, term->term_length);
}

// Returns null when nothing fits or when rows is empty, and set_role then takes the tag itself.
// The search is linear, so a row's position is its priority.
const char* first_fit(std::span<const role_row> rows, const char* tag, size_t n) {
  for (const role_row& r : rows)
    if (r.fits(tag, n)) return r.role;
  return nullptr;
}

// The role of the first of `rows` (skipped under RAWTAGS), then of
// `always`, that fits the tag.
uint32_t map_role(uint32_t flags, term_record* term, const char* tag,
                  std::span<const role_row> rows, std::span<const role_row> always = {}) {
  // The tag must be a NUL-terminated string. An empty one fits no row, since every pattern in the
  // tables has at least one character, and gives an empty role unless the term is of marks alone.
  const size_t n = strlen(tag);
  // Asked before any table, so a term such as "--" tagged "N" becomes Punct and not Noun.
  if (marks_alone(flags, term)) return set_role(term, tag, "Punct");
  // Under RAWTAGS the main table is skipped as if nothing had fitted, which leaves the tag's own
  // text unless a row of `always` fits.
  const char* role = (flags & kOptRawTags) ? nullptr : first_fit(rows, tag, n);
  if (!role) role = first_fit(always, tag, n);
  return set_role(term, tag, role);
}

}  // namespace

// Row counts of the table maps, for the tests.
size_t textfront_role_rows(int which) {
  // Any number other than 0, 1 or 2 gives the count for kAltRows. These are flattened rows, so a
  // group counts once for each word and a repeated tag such as the Spanish "sep" counts twice.
  switch (which) {
    case 0:
      return kSpanishRows.size();
    case 1:
      return kPortugueseRows.size();
    case 2:
      return kItalianRows.size();
    default:
      return kAltRows.size();
  }
}

uint32_t pos_map_german(uint32_t flags, term_record* term, const char* tag) {
  return map_role(flags, term, tag, kGermanRows);
}
uint32_t pos_map_french(uint32_t flags, term_record* term, const char* tag) {
  return map_role(flags, term, tag, kFrenchRows);
}
uint32_t pos_map_dutch(uint32_t flags, term_record* term, const char* tag) {
  return map_role(flags, term, tag, kDutchRows);
}
uint32_t pos_map_swedish(uint32_t flags, term_record* term, const char* tag) {
  return map_role(flags, term, tag, kSwedishRows);
}
uint32_t pos_map_polish(uint32_t flags, term_record* term, const char* tag) {
  return map_role(flags, term, tag, kPolishRows);
}
uint32_t pos_map_chinese(uint32_t flags, term_record* term, const char* tag) {
  return map_role(flags, term, tag, kChineseRows);
}
uint32_t pos_map_japanese(uint32_t flags, term_record* term, const char* tag) {
  return map_role(flags, term, tag, kJapaneseRows);
}
// The only map with a second table. An unlisted "PRONxy" misses kSpanishRows and becomes Pron by
// its beginning. Under RAWTAGS "DETfp" still becomes Det, while a plain "DET" is not longer than
// the pattern and stays "DET".
uint32_t pos_map_spanish(uint32_t flags, term_record* term, const char* tag) {
  return map_role(flags, term, tag, kSpanishRows, kSpanishPrefixRows);
}
uint32_t pos_map_portuguese(uint32_t flags, term_record* term, const char* tag) {
  return map_role(flags, term, tag, kPortugueseRows);
}
uint32_t pos_map_italian(uint32_t flags, term_record* term, const char* tag) {
  return map_role(flags, term, tag, kItalianRows);
}
uint32_t pos_map_table_alt(uint32_t flags, term_record* term, const char* tag) {
  return map_role(flags, term, tag, kAltRows);
}

// Follows the same order as map_role, with marks first and the tag as last resort, but asks the
// table object in g_textfront in place of constant rows.
uint32_t pos_map_lookup(uint32_t flags, term_record* term, const char* tag) {
  if (marks_alone(flags, term)) return set_role(term, tag, "Punct");
  const char* role = nullptr;
  qel::slot_object* table = g_textfront.role_table;
  // Without a table, or under RAWTAGS, no lookup is made and the role stays null, so the tag's
  // text is kept.
  if (!(flags & kOptRawTags) && table) {
    using lookup_fn = uint32_t (*)(qel::slot_object*, const char*, uint32_t, void**);
    void* value = nullptr;
    // The key is the tag with its length, without the NUL. The object comes first in the argument
    // list because the slot is a plain function pointer.
    const uint32_t rc = qelmod::object_slot<lookup_fn>(table, 5)(
        table, tag, static_cast<uint32_t>(strlen(tag)), &value);
    // Both a zero code and a non-null value are needed; otherwise the tag counts as unmapped and
    // no error is returned. The value must be a NUL-terminated string, because set_role measures
    // it with strlen before copying it.
    if (rc == 0 && value) role = static_cast<const char*>(value);
  }
  return set_role(term, tag, role);
}
