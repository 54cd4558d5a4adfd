// Analysis pattern symbols: normalization and scanning.
#include "mvtag/analysis_patterns.h"

#include <cstring>

#include "mvdt/alph_o.h"
#include "mvfs/fsobject.h"
#include "mvstd/d_string.h"

namespace {

// The end of the part starting at text[pos]: the first of the delimiters or
// the end of the text.
size_t part_end(const char* text, size_t pos, const char* delimiters) {
  while (text[pos] != '\0' && std::strchr(delimiters, text[pos]) == nullptr) ++pos;
  return pos;
}

}  // namespace

void normalize_pattern_label(std::string* out, const char* label) {
  const char* comma = std::strchr(label, ',');
  if (label[0] == ':') {
    *out = std::string("<") + label + ">";
  } else if (comma != nullptr && comma != label) {
    *out = "<" + std::string(label, static_cast<size_t>(comma - label)) + ";:" + (comma + 1) + ">";
  } else {
    *out = label;
  }
}

int next_symbol_part(std::string* out, const char* text, int* state, size_t* consumed) {
  out->clear();
  *consumed = 0;
  size_t pos = 0;
  switch (*state) {
    case SYMBOL_DONE:
      return SYMBOL_END;
    case SYMBOL_START: {
      if (text[0] != '<') {
        // A plain word: the whole text.
        *out = text;
        *consumed = out->size();
        *state = SYMBOL_DONE;
        return SYMBOL_WORD;
      }
      pos = 1;
      const size_t d = part_end(text, pos, ";:>");
      if (text[d] == ';') {
        if (d > pos) {
          out->assign(text + pos, d - pos);
          *consumed = d + 1;
          *state = SYMBOL_AFTER_WORD;
          return SYMBOL_WORD;
        }
        pos = d + 1;  // no word: the canonical form follows
        break;
      }
      if (d > pos) {
        out->assign(text + pos, d - pos);
        *consumed = d;
        *state = text[d] == ':' ? SYMBOL_AFTER_PART : SYMBOL_DONE;
        return SYMBOL_CAN;
      }
      *state = SYMBOL_AFTER_PART;
      return next_symbol_part(out, text + d, state, consumed) == SYMBOL_END
                 ? (*consumed += d, SYMBOL_END)
                 : (*consumed += d, SYMBOL_TAG);
    }
    case SYMBOL_AFTER_WORD:
      break;
    case SYMBOL_AFTER_PART: {
      if (text[0] != ':') {
        *state = SYMBOL_DONE;
        return SYMBOL_END;
      }
      const size_t d = part_end(text, 1, ":>");
      out->assign(text + 1, d - 1);
      *consumed = d;
      return SYMBOL_TAG;
    }
    default:
      *state = SYMBOL_DONE;
      return SYMBOL_END;
  }
  // The canonical form after a word (or after an empty word).
  const size_t d = part_end(text, pos, ";:>");
  if (d > pos) {
    out->assign(text + pos, d - pos);
    *consumed = d;
    *state = text[d] == ':' ? SYMBOL_AFTER_PART : SYMBOL_DONE;
    return SYMBOL_CAN;
  }
  *state = SYMBOL_AFTER_PART;
  size_t more = 0;
  const int kind = next_symbol_part(out, text + d, state, &more);
  *consumed = d + more;
  return kind;
}

void normalize_labels_fso(FSOBJECT* fso) {
  alph_o* a = FSO_getAlph(fso, 0);
  if (a == nullptr || fso->chgLabelX == nullptr) return;
  d_string* text = new_d_string(32);
  if (text == nullptr) return;
  std::string normal;
  fso_trans_buf* buf = FSO_getTransX(fso);
  uint32_t labels[8] = {};
  for (uint32_t s = 0; s < FSO_nb_states(fso); ++s)
    for (fso_trans_buf* x = FSO_firstTransX(fso, buf, s); x != nullptr;
         x = FSO_nextTransX(fso, x)) {
      FSO_labelsX(fso, labels, x);
      string_of_id_alph_o(a, text, labels[0]);
      normalize_pattern_label(&normal, get_d_string(text));
      if (normal != get_d_string(text))
        fso->chgLabelX(fso, x, 0, find_or_add_alph_o(a, normal.c_str()));
    }
  FSO_freeTransX(fso, buf);
  free_d_string(text);
}
