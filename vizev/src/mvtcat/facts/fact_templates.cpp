// Fact automaton templates.
#include "mvtcat/facts/fact_templates.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "mvdt/alph_o.h"
#include "mvfs/fso_work.h"
#include "mvfs/fsobject.h"
#include "mvstd/base.h"
#include "mvstd/d_string.h"
#include "mvstd/mem.h"

namespace {

// Fills a template automaton in for one fact by copying it into a target and expanding the steps
// that the assignment names. instantiate_fso_template_lei first copies the states, so that
// template numbers stay valid as arrival states, and then handles one transition at a time. It
// asks find_template_value_lei whether the band-0 text is a key, and either copies the transition
// or lays a chain of new states with the spellings from variants on each link. One text buffer is
// shared by all label lookups, so their order matters.
constexpr uint32_t kMaxBands = 9;

using dstring_own = std::unique_ptr<d_string, free_fn<free_d_string>>;

// The variants of one piece: itself, then with case variants the
// capitalised and the upper-case forms.
std::vector<std::string> variants(const std::string& piece, int case_variants) {
  std::vector<std::string> out{piece};
  // Any first byte outside a to z, including one of a multi-byte character, leaves the piece with
  // a single form. "john" gives john, John and JOHN; "a" gives just a and A, as its two upper-case
  // forms would be the same.
  if (!case_variants || piece.empty() || piece[0] < 'a' || piece[0] > 'z') return out;
  std::string cap = piece;
  cap[0] = static_cast<char>(cap[0] - 'a' + 'A');
  out.push_back(cap);
  if (piece.size() > 1) {
    std::string upper = piece;
    for (char& c : upper)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    out.push_back(upper);
  }
  return out;
}

}  // namespace

int find_template_value_lei(d_string* out, const char* label, const char* assignment) {
  const size_t key_len = std::strlen(label);
  for (const char* p = assignment; p != nullptr && *p != '\0';) {
    const char* bar = std::strchr(p, '|');
    const char* end = bar != nullptr ? bar : p + std::strlen(p);
    // The search stops at the entry's own end, so an entry without "=" cannot borrow one from the
    // next. The first "=" splits the entry, and later ones belong to the value. For "$COMP" in
    // "$PERSON=John/Smith|$COMP=Acme", the first key has 7 characters instead of 5 and is passed
    // over; the second matches and 4 characters are copied.
    const char* eq = static_cast<const char*>(std::memchr(p, '=', static_cast<size_t>(end - p)));
    if (eq != nullptr && static_cast<size_t>(eq - p) == key_len &&
        std::memcmp(p, label, key_len) == 0) {
      ncopy_d_string(out, eq + 1, static_cast<uint64_t>(end - eq - 1));
      return 1;
    }
    p = bar != nullptr ? bar + 1 : nullptr;
  }
  return 0;
}

int instantiate_fso_template_lei(FSOBJECT* target, FSOBJECT* templ, const char* assignment,
                                 int case_variants) {
  const uint32_t bands = templ->spaceDim(templ);
  // Must come before the loop below, which fills arrays of kMaxBands entries.
  if (bands > kMaxBands) return 0;
  alph_o* from[kMaxBands];
  alph_o* to[kMaxBands];
  for (uint32_t b = 0; b < bands; ++b) {
    from[b] = templ->getAlph(templ, b);
    to[b] = target->getAlph(target, b);
  }
  const uint32_t n = templ->nb_states;
  while (target->nb_states < n) target->addState(target);
  for (uint32_t s = 0; s < n; ++s) {
    const uint32_t v = templ->stateType(templ, s);
    if (v != 0) target->setStateType(target, s, v);
  }
  dstring_own text(new_d_string(64));
  dstring_own value(new_d_string(64));
  if (text == nullptr || value == nullptr) return 1;
  // Maps a label of band b through its text.
  auto map = [&](uint32_t b, uint32_t label) {
    // A label is kept as it is when both sides share one alphabet, when either has none, or when
    // the label has no text; otherwise its text is added to the target's alphabet if needed.
    if (from[b] == nullptr || to[b] == nullptr || from[b] == to[b]) return label;
    if (string_of_id_alph_o(from[b], text.get(), label) == MV_NONE) return label;
    return find_or_add_alph_o(to[b], get_d_string(text.get()));
  };
  fso_trans_guard cur(templ);
  uint32_t labels[kMaxBands];
  uint32_t out[kMaxBands];
  for (uint32_t s = 0; s < n; ++s) {
    for (fso_trans_buf* t = templ->firstTransX(templ, cur.get(), s); t != nullptr;
         t = templ->nextTransX(templ, cur.get())) {
      templ->labelsX(templ, labels, t);
      const uint32_t arrival = templ->arrStateX(templ, t);
      // Bands from 1 up are mapped first because map overwrites text, which must hold the band-0
      // text when the value is looked up below. Their labels are then repeated on every link of a
      // chain.
      for (uint32_t b = 1; b < bands; ++b) out[b] = map(b, labels[b]);
      const bool named = from[0] != nullptr &&
                         string_of_id_alph_o(from[0], text.get(), labels[0]) != MV_NONE &&
                         find_template_value_lei(value.get(), get_d_string(text.get()), assignment);
      if (!named) {
        out[0] = map(0, labels[0]);
        target->addTrans(target, s, out, arrival);
        continue;
      }
      std::vector<std::string> pieces;
      const std::string all = get_d_string(value.get());
      if (all.empty()) continue;  // an empty value drops the step
      for (size_t from_at = 0;;) {
        const size_t slash = all.find('/', from_at);
        pieces.push_back(all.substr(from_at, slash == std::string::npos ? slash : slash - from_at));
        if (slash == std::string::npos) break;
        from_at = slash + 1;
      }
      uint32_t at = s;
      for (size_t i = 0; i < pieces.size(); ++i) {
        // The last piece arrives at the template's own target and each earlier one at a new state,
        // so k pieces need k - 1 new states. "John/Smith" goes from s by John to a new state and
        // from there by Smith to arrival.
        const uint32_t next = i + 1 == pieces.size() ? arrival : target->addState(target) - 1;
        // The forms of a piece are parallel transitions between the same two states, so they
        // combine freely: "john/smith" with case variants accepts 3 x 3 = 9 spellings through one
        // new state.
        for (const std::string& v : variants(pieces[i], case_variants)) {
          out[0] = to[0] != nullptr ? find_or_add_alph_o(to[0], v.c_str()) : labels[0];
          target->addTrans(target, at, out, next);
        }
        at = next;
      }
    }
  }
  return 1;
}
