// Predicate templates and slot texts.
#include "mvqa/qa_templates.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "mvdt/alph_o.h"
#include "mvfs/fsobject.h"
#include "mvqa/kqd.h"
#include "mvqa/qa_request.h"
#include "mvqa/term_list.h"
#include "mvstd/d_string.h"

namespace {

bool all_capitals(const std::string& word) {
  for (char c : word)
    if (c < 'A' || c > 'Z') return false;
  return true;
}

}  // namespace

std::string concept_form(const std::string& word) {
  if (all_capitals(word)) return word + "_";
  std::string out = word;
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

int fill_term_slots(qa_state* qs, const char* text, const kqd* /*dict*/) {
  clear_term_slots(qs->slots);
  // A slot passed over has no alternative, whatever an earlier text left.
  std::fill(qs->slots->counts.begin(), qs->slots->counts.end(), 0u);
  uint32_t slot = 0;
  auto bump = [qs](uint32_t s) {
    if (qs->slots->slot_count < s + 1) qs->slots->slot_count = s + 1;
  };
  const char* p = text;
  while (*p != '\0') {
    if (*p == '&') {
      ++slot;
      ++p;
      continue;
    }
    if (*p == '(') {
      ++p;
      uint32_t j = 0;
      bool closed = false;
      std::string alternative;
      for (; *p != '\0'; ++p) {
        if (*p == '|' || *p == ')') {
          set_term_slot(qs->slots, slot, j++, alternative.c_str());
          bump(slot);
          alternative.clear();
          if (*p == ')') {
            closed = true;
            ++p;
            break;
          }
        } else {
          alternative += *p;
        }
      }
      if (!closed) break;
      continue;
    }
    const char* end = std::strchr(p, '&');
    std::string run = end != nullptr ? std::string(p, static_cast<size_t>(end - p)) : p;
    p += run.size();
    size_t at = 0;
    while (at < run.size()) {
      while (at < run.size() && std::isspace(static_cast<unsigned char>(run[at])) != 0) ++at;
      size_t start = at;
      while (at < run.size() && std::isspace(static_cast<unsigned char>(run[at])) == 0) ++at;
      if (at == start) break;
      std::string word = concept_form(run.substr(start, at - start));
      if (word.back() == '_' && qs->use_concepts != 0 && qs->all_concepts != 0) {
        qs->concepts.push_back(word);
        ++qs->nb_concepts;
      }
      set_term_slot(qs->slots, slot, 0, word.c_str());
      bump(slot);
      ++slot;
    }
  }
  return 1;
}

int apply_predicate_template(qa_state* /*qs*/, const kqd* dict) {
  // Facts come from the dictionary's question rules, which this build never
  // loads: no fact, the state stays as it is.
  (void)dict;
  return 0;
}

void write_fso_pattern(std::string* out, FSOBJECT* fso) {
  char buffer[96];
  uint32_t states = fso->nb_states;
  std::snprintf(buffer, sizeof buffer, "FSO[NB_STATES=%d;", static_cast<int>(states));
  *out = buffer;
  alph_o* alphabet = fso->getAlph(fso, 0);
  d_string* label = new_d_string(32);
  fso_trans_buf* buf = fso->getTransX(fso);
  for (uint32_t s = 0; s < states; ++s) {
    std::snprintf(buffer, sizeof buffer, "(STATE=%d,TYPE=%d):", static_cast<int>(s),
                  static_cast<int>(fso->stateType(fso, s)));
    *out += buffer;
    for (fso_trans_buf* t = buf != nullptr ? fso->firstTransX(fso, buf, s) : nullptr; t != nullptr;
         t = fso->nextTransX(fso, t)) {
      uint32_t labels[3] = {0, 0, 0};
      fso->labelsX(fso, labels, t);
      std::string text;
      if (alphabet != nullptr && label != nullptr) {
        string_of_id_alph_o(alphabet, label, labels[0]);
        text = get_d_string(label);
      }
      if (!all_capitals(text))
        for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      std::snprintf(buffer, sizeof buffer, "\":%d:%d->%d;", static_cast<int>(labels[1]),
                    static_cast<int>(labels[2]), static_cast<int>(fso->arrStateX(fso, t)));
      *out += "-\"" + text + buffer;
    }
  }
  if (buf != nullptr) fso->freeTransX(fso, buf);
  if (label != nullptr) free_d_string(label);
  *out += "]";
}
