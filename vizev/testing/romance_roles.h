// The role of an Italian or Portuguese tag, as those languages' role tables
// give it: the tests' own reading of the tables, beside the hand-tagged
// samples, to score a tagger's output by role.
#pragma once

#include <string>

namespace vizev_testing {

inline std::string romance_role_of(const std::string& tag) {
  auto starts = [&](const char* p) { return tag.rfind(p, 0) == 0; };
  if (tag == "sep") return "Punct";
  if (tag == "digit" || tag == "DNUM") return "Num";
  if (tag == "PN" || tag == "PNG") return "Prop";
  if (tag == "INTPROadv" || tag == "RELPROAdv" || tag == "INDEFPROadv" || tag == "ADV" ||
      tag == "PREPADV")
    return "Adv";
  if (starts("PREPDET") || starts("DET")) return "Det";
  // Verbs with enclitic pronouns ("configurarlo" VI+PRO) are verbs.
  if (tag[0] == 'V' && tag.find('+') != std::string::npos) return "Verb";
  if (tag.find("PRO") != std::string::npos) return "Pron";
  if (starts("PREP") || starts("PA")) return "Prep";
  if (starts("CONG") || starts("COORDCONG") || tag == "CONJ") return "Conj";
  if (tag == "ESC" || tag == "INTJ") return "Interj";
  if (tag[0] == 'N') return "Noun";
  if (tag[0] == 'V') return "Verb";
  // Italian adverbs ("AVV") are Adj in the Italian role table.
  if (tag[0] == 'A') return "Adj";
  return tag;
}

}  // namespace vizev_testing
