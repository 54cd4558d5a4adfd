// Named-human data, the person history and pronoun resolution.
#include "mvtcat/facts/nh_history.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "mvcl/classifier.h"
#include "mvdt/alph_o.h"
#include "mvstd/base.h"
#include "mvstd/bin_io.h"
#include "mvstd/byte_reader.h"
#include "mvstd/d_string.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"
#include "mvstd/ref_count.h"
#include "mvtcat/facts/facts_ref.h"
#include "mvtcat/facts/fsrules.h"
#include "mvtcat/facts/lei_data.h"
#include "mvtcat/facts/lei_run.h"
#include "mvtcat/facts/tei.h"
#include "mvtcat/facts/tei_build.h"

namespace {

// Stands in the names block just before the classifier, where read_nh_names compares it to decide
// whether a classifier follows. Writer and reader share this constant, so files written with one
// value are not understood after a change to it.
constexpr uint32_t kClassifierTag = 20398493;

using data_own = std::unique_ptr<nh_data, release_fn<free_nh_data>>;
using names_own = std::unique_ptr<nh_names, release_fn<free_nh_names>>;
using string_own = std::unique_ptr<d_string, free_fn<free_d_string>>;

bool is_one_of(const char* c, std::initializer_list<const char*> names) {
  for (const char* n : names)
    if (std::strcmp(c, n) == 0) return true;
  return false;
}

// Reads the type and version words; raises the reader messages.
bool read_head(sticky_file_reader& r, uint32_t type) {
  // The word is read before r.ok is tested, so a short file and a wrong type end in the same
  // message.
  if (r.u32() != type || !r.ok) {
    P_THROWF(MV_ERROR, "Incorrect file type");
    return false;
  }
  if (r.u32() != NH_VERSION || !r.ok) {
    P_THROWF(MV_ERROR, "Unknown version");
    return false;
  }
  return true;
}

// The match is directional: the name of i must equal the name of k or one of k's derived forms,
// and i's own derived forms are not consulted. If k has the forms "A" and "B", an i named "B"
// matches k, while k matches i only if i's name or forms hold k's name.
bool names_match(const nh_mention& i, const nh_mention& k) {
  if (!i.has_name) return false;
  if (k.has_name && i.name_text == k.name_text) return true;
  for (const std::string& d : k.derived)
    if (d == i.name_text) return true;
  return false;
}

// Gives an empty string when there is no alphabet, no memory or no such label; the class tests in
// this file accept no empty name, so such an item is passed over.
std::string label_text(alph_o* a, uint32_t label) {
  string_own t(new_d_string(32));
  if (a == nullptr || t == nullptr || string_of_id_alph_o(a, t.get(), label) == MV_NONE) return "";
  return get_d_string(t.get());
}

// The first mention of exactly this span: 1 and its antecedent's text
// when it has one, else 0 (person and company histories alike).
template <class History>
int antecedent_text_of(d_string* text, uint32_t first_token, uint32_t last_token,
                       const History* h) {
  for (const auto& m : h->mentions) {
    if (m.first_token != first_token || m.last_token != last_token) continue;
    // The first mention with the span decides: when it has no antecedent the search ends with 0,
    // even if a later mention covers the same tokens. The size test keeps a stale index from
    // reading past the vector.
    if (m.antecedent == MV_NONE || m.antecedent >= h->mentions.size()) return 0;
    copy_d_string(text, h->mentions[m.antecedent].text.c_str());
    return 1;
  }
  return 0;
}

// Replaces only the text of the set arguments; their token and byte positions go on pointing at
// the original mention. Entries from nb_facts on are spare and stay untouched. Arguments and
// mentions are compared by token numbers, so both must count from the start of the text.
template <class History>
void apply_antecedents(lei_result* r, const History* h) {
  if (h == nullptr || h->mentions.empty()) return;
  string_own t(new_d_string(64));
  if (t == nullptr) return;
  for (uint32_t f = 0; f < r->nb_facts; ++f)
    for (lei_result_arg& a : r->facts[f].args)
      if (a.set && antecedent_text_of(t.get(), a.first_token, a.last_token, h))
        a.text = get_d_string(t.get());
}

}  // namespace

// ---- data ----

nh_data* new_nh_data() { return new (std::nothrow) nh_data; }

void free_nh_data(nh_data* d, int32_t owner) {
  if (d == nullptr || !ref_release_owned(d->refcount, d->owner, owner)) return;
  free_nh_names(d->names, 0);
  delete d;
}

nh_names* new_nh_names() { return new (std::nothrow) nh_names; }

// Runs its body only when ref_release_owned says the object is to go; the classifier and the rules
// are then released by count, not deleted outright, as other holders may share them.
void free_nh_names(nh_names* n, int32_t owner) {
  if (n == nullptr || !ref_release_owned(n->refcount, n->owner, owner)) return;
  if (n->derived_firstnames != nullptr) free_classifier(n->derived_firstnames, 0);
  free_fsrules(n->history_rules, 0);
  delete n;
}

// After the two head words come two slots in fixed order, classifier then history rules. Each slot
// is a tag followed by its block, or MV_NONE alone when the member is absent, so read_nh_names can
// tell the cases apart without a length.
int write_nh_names(FILE* f, const nh_names* n) {
  write_two_u32(f, NH_NAMES_TYPE, NH_VERSION);
  if (n->derived_firstnames != nullptr) {
    write_u32(f, kClassifierTag);
    if (!write_classifier(f, n->derived_firstnames)) return 0;
  } else {
    write_u32(f, MV_NONE);
  }
  if (n->history_rules != nullptr) {
    write_u32(f, FSRULES_TYPE);
    if (!write_fsrules(f, n->history_rules)) return 0;
  } else {
    write_u32(f, MV_NONE);
  }
  return std::ferror(f) == 0 ? 1 : 0;
}

int write_nh_data(FILE* f, const nh_data* d) {
  write_two_u32(f, NH_DATA_TYPE, NH_VERSION);
  if (d->names == nullptr) {
    write_u32(f, MV_NONE);
    return std::ferror(f) == 0 ? 1 : 0;
  }
  // write_nh_names writes the same type word again as its own head, so the word stands twice in a
  // row in the file. read_nh_data consumes the first as a tag and read_head checks the second;
  // dropping either one would shift all that follows.
  write_u32(f, NH_NAMES_TYPE);
  return write_nh_names(f, d->names);
}

nh_names* read_nh_names(FILE* f) {
  sticky_file_reader r{f};
  if (!read_head(r, NH_NAMES_TYPE)) return nullptr;
  names_own n(new_nh_names());
  if (n == nullptr) return nullptr;
  // A tag other than the expected one counts as an absent member, and reading goes on with the
  // next slot. The early returns release what was already read, because n owns the partly filled
  // object until n.release().
  uint32_t tag = r.u32();
  if (r.ok && tag == kClassifierTag) {
    n->derived_firstnames = adopt_ref(read_classifier(f));
    if (n->derived_firstnames == nullptr) return nullptr;
  }
  if (r.ok) tag = r.u32();
  if (r.ok && tag == FSRULES_TYPE) {
    // adopt_ref takes the count that free_nh_names gives back later.
    n->history_rules = adopt_ref(read_fsrules(f));
    if (n->history_rules == nullptr) return nullptr;
  }
  if (!r.ok) {
    P_THROWF(MV_ERROR, "Bad nh_data file");
    return nullptr;
  }
  return n.release();
}

nh_data* read_nh_data(FILE* f) {
  sticky_file_reader r{f};
  if (!read_head(r, NH_DATA_TYPE)) return nullptr;
  data_own d(new_nh_data());
  if (d == nullptr) return nullptr;
  const uint32_t tag = r.u32();
  if (!r.ok) {
    P_THROWF(MV_ERROR, "Bad nh_data file");
    return nullptr;
  }
  if (tag == NH_NAMES_TYPE) {
    d->names = adopt_ref(read_nh_names(f));
    if (d->names == nullptr) return nullptr;
  }
  return d.release();
}

// ---- history ----

nh_history* new_nh_history() { return new (std::nothrow) nh_history; }

void free_nh_history(nh_history* h, int32_t owner) {
  if (h == nullptr || !ref_release_owned(h->refcount, h->owner, owner)) return;
  delete h;
}

// Only the mentions go; other settings of the history, such as its window, keep their values for
// the next text.
void clear_nh_history(nh_history* h) {
  if (h != nullptr) h->mentions.clear();
}

// The holder is handed out only with a history in place, and the functions here that take a holder
// and use holder->history->mentions through it depend on that.
nh_holder* new_nh_holder() {
  std::unique_ptr<nh_holder> h(new (std::nothrow) nh_holder);
  if (h == nullptr) return nullptr;
  h->history = adopt_ref(new_nh_history());
  if (h->history == nullptr) return nullptr;
  return h.release();
}

void free_nh_holder(nh_holder* h, int32_t owner) {
  if (h == nullptr || !ref_release_owned(h->refcount, h->owner, owner)) return;
  free_nh_history(h->history, 0);
  delete h;
}

void clear_nh_holder(nh_holder* h) {
  if (h != nullptr) clear_nh_history(h->history);
}

int is_person_nhum_comp(const char* c) { return is_one_of(c, {"PERSON", "NHUM", "COMP"}) ? 1 : 0; }
int is_nhum_class(const char* c) {
  return is_one_of(c, {"NHUM_PRO", "NHUM", "PERSON", "MYNHUM"}) ? 1 : 0;
}
int is_comp_class(const char* c) { return std::strcmp(c, "COMP") == 0 ? 1 : 0; }

// The returned number is the mention's index in the vector, and antecedents are stored as such
// indexes, so mentions may be appended but not reordered or erased once resolved. Nothing is
// merged: adding the same span twice gives two mentions. A null name or second label means absent,
// whereas an empty string counts as present.
uint32_t add_nh_mention_values(nh_history* h, uint32_t first_token, uint32_t last_token,
                               const char* text, int pronoun, const char* name_text,
                               const char* second_label) {
  nh_mention m;
  m.text = text;
  m.first_token = first_token;
  m.last_token = last_token;
  m.pronoun = pronoun;
  if (name_text != nullptr) {
    m.has_name = 1;
    m.name_text = name_text;
  }
  if (second_label != nullptr) {
    m.has_second = 1;
    m.second_label = second_label;
  }
  h->mentions.push_back(std::move(m));
  return static_cast<uint32_t>(h->mentions.size() - 1);
}

int add_nh_mention(nh_history* h, const char* class_name, uint32_t first_token, uint32_t last_token,
                   const char* text, const lei_data* data, const lei_options* options,
                   lei_context* c) {
  if (std::strcmp(class_name, "PRO") == 0 || is_one_of(text, {"he", "He", "she", "She"})) {
    add_nh_mention_values(h, first_token, last_token, text, 1, nullptr, nullptr);
    return 1;
  }
  if (!is_one_of(class_name, {"NHUM", "PERSON", "MYNHUM"})) return 1;
  const nh_names* names = data->nh != nullptr ? data->nh->names : nullptr;
  if (names == nullptr || names->history_rules == nullptr) return 1;
  // The history rules run on the mention alone, over a shell that borrows
  // the data's members.
  lei_data* shell = c->nested_data;
  shell->alphabet = get_alphabet_lei_data(data);
  shell->tokenizer = get_tokenizer_lei_data(data);
  shell->dictionary = data->dictionary;
  shell->concept_set = data->concept_set;
  shell->tagger = data->tagger;
  shell->ssem_db = data->ssem_db;
  // This is the one member that differs from the data's own: with the history rules in place of
  // the semantic rules, the nested run yields the parts of the mention instead of ordinary facts.
  shell->semantic_rules = names->history_rules;
  clear_lei_result(c->nested_result);
  tei* s = c->nested_state;
  set_text_tei(s, text);
  const lei_options* o = options->nested != nullptr ? options->nested : options;
  extract_facts_sentence_lei(c->nested_result, s, shell, o, c);
  // The nested state gives its alphabet back before the early return below, so that each mention
  // starts from an unbound state.
  unbind_alphabet_tei(s, c);
  // The count must be tested before facts[0] is read, since the vector may hold spare entries when
  // nothing was found. A mention the rules do not recognise is not recorded, yet the result is
  // still 1.
  if (get_nb_facts_lei_result(c->nested_result) == 0) return 1;
  const lei_result_fact& f = c->nested_result->facts[0];
  // The history rules' predicate fixes the positions: argument 1 is the name and argument 3 the
  // second label. Only the first fact is used, and its strings are copied before the nested result
  // is cleared for the next mention.
  const bool name = f.nb_args > 1 && f.args[1].set;
  const bool second = f.nb_args > 3 && f.args[3].set;
  add_nh_mention_values(h, first_token, last_token, text, 0,
                        name ? f.args[1].text.c_str() : nullptr,
                        second ? f.args[3].text.c_str() : nullptr);
  return 1;
}

int collect_nh_mentions_lei(nh_holder* holder, tei* s, const lei_data* data,
                            const lei_options* options, lei_context* c) {
  reset_tei(s);
  sync_tei_lei(s, data, c);
  build_tei_items_lei(s, data, c);
  if (s->nb_tokens == 0) return 1;
  if (data->concept_set != nullptr) add_concept_items_lei(s, data, options, c);
  const bool with_names = data->nh != nullptr && data->nh->names != nullptr;
  string_own text(new_d_string(64));
  if (text == nullptr) return 1;
  const size_t n = s->items.size();  // mentions add no items to this state
  for (size_t i = 0; i < n; ++i) {
    const tei_item* it = s->items[i];
    // A span's end is exclusive, so an end of 0 would make end - 1 wrap around to a huge token
    // number.
    if (!it->active || it->kind != TEI_CONCEPT || it->span->end == 0) continue;
    const std::string cls = label_text(s->alphabet, it->label);
    if (!is_person_nhum_comp(cls.c_str())) continue;
    // Turns sentence token numbers into text-wide ones with an inclusive last token. With a
    // sentence offset of 10, a span with first 2 and end 4 becomes 12 to 13.
    const uint32_t first = it->span->first + s->sentence_token_offset;
    const uint32_t last = it->span->end - 1 + s->sentence_token_offset;
    copy_text_tei(text.get(), token_start_tei(first, s), token_end_tei(last, s), s);
    // Company mentions have no history to go to.
    if (with_names && is_nhum_class(cls.c_str()))
      add_nh_mention(holder->history, cls.c_str(), first, last, get_d_string(text.get()), data,
                     options, c);
  }
  return 1;
}

// Asks whether i may refer to k, and the order matters. An i without a second label is judged by
// name alone, whatever second label k has. An i with one needs the same label in k, and then
// either has no name or has one that matches. So a bare name can point to the same name with a
// label, but not the reverse.
int nh_mentions_compatible(const nh_history* h, uint32_t i, uint32_t k) {
  const nh_mention& a = h->mentions[i];
  const nh_mention& b = h->mentions[k];
  if (!a.has_second) return names_match(a, b) ? 1 : 0;
  if (!b.has_second || a.second_label != b.second_label) return 0;
  return !a.has_name || names_match(a, b) ? 1 : 0;
}

int resolve_nh_mentions(nh_history* h, const lei_data* data) {
  const classifier* cl = data != nullptr && data->nh != nullptr && data->nh->names != nullptr
                             ? data->nh->names->derived_firstnames
                             : nullptr;
  string_own info(new_d_string(64));
  for (nh_mention& m : h->mentions) {
    // Emptied first, so that resolving the same history again does not pile up forms and raise the
    // scores.
    m.derived.clear();
    if (cl == nullptr || !m.has_name || info == nullptr) continue;
    if (!classify_string(info.get(), m.name_text.c_str(), cl)) continue;
    const std::string forms = get_d_string(info.get());
    // Splits the classifier's answer at colons and drops empty pieces: "A::B" gives "A" and "B".
    // An empty answer gives no form, and the last piece ends the loop because at becomes size + 1.
    for (size_t at = 0; at <= forms.size();) {
      size_t colon = forms.find(':', at);
      if (colon == std::string::npos) colon = forms.size();
      if (colon > at) m.derived.push_back(forms.substr(at, colon - at));
      at = colon + 1;
    }
  }
  const uint32_t n = static_cast<uint32_t>(h->mentions.size());
  // Must come after the derived forms are filled in, as their number is part of the score, and
  // before the links, which compare scores.
  score_nh_mentions(h);
  for (uint32_t i = 0; i < n; ++i) {
    nh_mention& m = h->mentions[i];
    m.antecedent = MV_NONE;
    if (m.pronoun) {
      // A pronoun takes the nearest earlier mention that is not a pronoun, or that mention's own
      // antecedent when it has one. Mentions are handled in ascending order, so the earlier link
      // is already settled. With no such mention before it, the pronoun stays unlinked.
      for (uint32_t j = i; j-- > 0;) {
        if (h->mentions[j].pronoun) continue;
        m.antecedent = h->mentions[j].antecedent != MV_NONE ? h->mentions[j].antecedent : j;
        break;
      }
      continue;
    }
    // Looks back over mentions less than window places away: a window of 5 reaches at most 4 back.
    // There is no break, so a farther match replaces a nearer one. If the earlier mention already
    // has an antecedent that outscores this one, only that antecedent is tried. The strictly
    // higher score keeps a mention from linking to itself and names from linking in a circle.
    for (uint32_t j = i; j-- > 0 && i - j < h->window;) {
      const uint32_t d = h->mentions[j].antecedent;
      if (d != MV_NONE && h->mentions[d].score > m.score) {
        if (nh_mentions_compatible(h, i, d)) m.antecedent = d;
      } else if (h->mentions[j].score > m.score && nh_mentions_compatible(h, i, j)) {
        m.antecedent = j;
      }
    }
    if (m.antecedent != MV_NONE) continue;
    // Only when nothing was found behind does the search go forward, without a window, and stop at
    // the nearest match. A short name scoring 10 can thus link to a compatible mention scoring 110
    // later in the text.
    for (uint32_t k = i + 1; k < n; ++k)
      if (h->mentions[k].score > m.score && nh_mentions_compatible(h, i, k)) {
        m.antecedent = k;
        break;
      }
  }
  return 1;
}

int resolve_nh_holder(nh_holder* holder, const lei_data* data) {
  return resolve_nh_mentions(holder->history, data);
}

int antecedent_text_nh(d_string* text, uint32_t first_token, uint32_t last_token,
                       const nh_history* h) {
  return antecedent_text_of(text, first_token, last_token, h);
}

// Answers for the class NHUM alone; PERSON and the other person classes get 0 even when the span
// has an antecedent.
int nhum_antecedent_text(d_string* text, uint32_t first_token, uint32_t last_token,
                         const char* class_name, const nh_holder* holder) {
  if (class_name == nullptr || std::strcmp(class_name, "NHUM") != 0 || holder == nullptr ||
      holder->history == nullptr)
    return 0;
  return antecedent_text_nh(text, first_token, last_token, holder->history);
}

// A name is worth 10 plus one for each derived form, and a second label adds 100, so a name with
// two forms and a label scores 112, a bare name 10 and a pronoun 0. Fuller mentions therefore
// become the antecedents of shorter ones.
int score_nh_mention(nh_history* h, uint32_t mention) {
  if (mention >= h->mentions.size()) return 0;
  nh_mention& m = h->mentions[mention];
  m.score = m.has_name ? 10 + static_cast<uint32_t>(m.derived.size()) : 0;
  if (m.has_second) m.score += 100;
  return 1;
}

int score_nh_mentions(nh_history* h) {
  for (uint32_t i = 0; i < h->mentions.size(); ++i) score_nh_mention(h, i);
  return 1;
}

// Goes by the order of adding, from the newest back, and wants a start strictly before token: for
// token 7, a mention starting at 7 is passed over.
uint32_t last_name_mention_before(uint32_t token, const nh_history* h) {
  for (size_t i = h->mentions.size(); i-- > 0;)
    if (!h->mentions[i].pronoun && h->mentions[i].first_token < token)
      return static_cast<uint32_t>(i);
  return MV_NONE;
}

// Reads "text,class,first,last": "he,PRO,4,4" gives "he", "PRO", 4 and 4. The first three commas
// divide the line, so the text itself must hold none. With fewer than three commas the outputs are
// left as they were; a number field without digits becomes 0.
int parse_nh_mention_line(d_string* text, d_string* class_name, const char* line,
                          uint32_t* first_token, uint32_t* last_token) {
  const char* c1 = std::strchr(line, ',');
  const char* c2 = c1 != nullptr ? std::strchr(c1 + 1, ',') : nullptr;
  const char* c3 = c2 != nullptr ? std::strchr(c2 + 1, ',') : nullptr;
  if (c3 == nullptr) return 0;
  ncopy_d_string(text, line, static_cast<uint64_t>(c1 - line));
  ncopy_d_string(class_name, c1 + 1, static_cast<uint64_t>(c2 - c1 - 1));
  *first_token = static_cast<uint32_t>(std::strtoul(c2 + 1, nullptr, 10));
  *last_token = static_cast<uint32_t>(std::strtoul(c3 + 1, nullptr, 10));
  return 1;
}

void apply_nh_antecedents_lei(lei_result* r, const nh_history* h) { apply_antecedents(r, h); }

comp_history* new_comp_history() { return new (std::nothrow) comp_history; }

void free_comp_history(comp_history* h, int32_t owner) {
  if (h == nullptr || !ref_release_owned(h->refcount, h->owner, owner)) return;
  delete h;
}

// Drops scores and links but keeps the mentions, so the same history can be resolved afresh.
void reset_comp_history(comp_history* h) {
  for (comp_mention& m : h->mentions) {
    m.score = 0;
    m.antecedent = MV_NONE;
  }
}

int clear_score_comp_history(comp_history* h, uint32_t mention) {
  if (mention >= h->mentions.size()) return 0;
  h->mentions[mention].score = 0;
  return 1;
}

int antecedent_text_comp(d_string* text, uint32_t first_token, uint32_t last_token,
                         const comp_history* h) {
  return antecedent_text_of(text, first_token, last_token, h);
}

void apply_comp_antecedents_lei(lei_result* r, const comp_history* h) { apply_antecedents(r, h); }

nh_marker* new_nh_marker() { return new (std::nothrow) nh_marker; }

void free_nh_marker(nh_marker* m, int32_t owner) {
  if (m == nullptr || !ref_release_owned(m->refcount, m->owner, owner)) return;
  delete m;
}

// A marker has no content to store: the type and version words are the whole record, and
// read_nh_marker makes a new object once they check out.
int write_nh_marker(FILE* f, const nh_marker*) {
  write_two_u32(f, NH_MARKER_TYPE, NH_VERSION);
  return std::ferror(f) == 0 ? 1 : 0;
}

nh_marker* read_nh_marker(FILE* f) {
  sticky_file_reader r{f};
  if (!read_head(r, NH_MARKER_TYPE)) return nullptr;
  return new_nh_marker();
}

// The holder itself must not be null; a missing or empty history leaves the result unchanged. It
// has an effect only after resolve_nh_holder has set the antecedents.
void apply_nh_holder_lei(lei_result* r, const nh_holder* holder) {
  apply_nh_antecedents_lei(r, holder->history);
}
