// Fact-extraction data: building from a configuration, file form, look-ups.
#include "mvtcat/facts/lei_data.h"

#include <cstring>
#include <memory>
#include <new>

#include "mvcjk/c_mdic.h"
#include "mvcjk/chinese_tkzo.h"
#include "mvcjk/tokenizer_set.h"
#include "mvcl/classifier.h"
#include "mvdt/alph_o.h"
#include "mvdt/hash_string.h"
#include "mvfs/alp_dic_d143.h"
#include "mvfs/band_alph.h"
#include "mvfs/fso_create.h"
#include "mvfs/fso_file.h"
#include "mvfs/fsobject.h"
#include "mvmrph/mdic.h"
#include "mvstd/base.h"
#include "mvstd/bin_io.h"
#include "mvstd/byte_reader.h"
#include "mvstd/checked_file.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"
#include "mvstd/ref_count.h"
#include "mvtag/hntagger.h"
#include "mvtag/tagdoc.h"
#include "mvtcat/concepts/concepts.h"
#include "mvtcat/facts/fact_templates.h"
#include "mvtcat/facts/facts_ref.h"
#include "mvtcat/facts/fsrules.h"
#include "mvtcat/facts/fsrules_compile.h"
#include "mvtcat/facts/lei_rules.h"
#include "mvtcat/facts/nh_history.h"
#include "mvtcat/facts/ssem_db.h"
#include "mvtcat/light_concepts/light_concepts.h"
#include "mvtcat/tx/tx_data.h"
#include "mvtkzo/tokenizer_o.h"
#include "mvtkzo/tokenizer_o_2.h"

namespace {

// Assembles the data used for fact extraction, stores it, and answers look-ups on it. A record is
// built from a key and value table or read from a file as a fixed sequence of optional members,
// each announced by a tag word. Look-ups prefer a record's own member and may fall back on its
// concept set, its list or its fact rules. A set is a record whose list holds other records, with
// member 0 supplied by the caller and a combined alphabet that starts with member 0's labels.
// Members are reference counted, and the record drops its holds when it is freed.
constexpr uint32_t kTokenizerTag = 8872393;
constexpr uint32_t kSentenceTokenizerTag = 9238743;
constexpr uint32_t kMdicTag = 90532;
constexpr uint32_t kTaggerTag = 98237483;
constexpr uint32_t kAlphabetTag = 8533;
constexpr uint32_t kConceptsTag = 3254093;
constexpr uint32_t kLightTag = 9283749;

using data_own = std::unique_ptr<lei_data, release_fn<free_lei_data>>;
using fso_own = std::unique_ptr<FSOBJECT, free_fn<free_fso>>;

const std::string* value_of(const std::map<std::string, std::string>& c, const char* key) {
  auto it = c.find(key);
  return it == c.end() ? nullptr : &it->second;
}

// Writes the tag and the member through its writer, or 100000000.
template <class T, class W>
bool write_member(FILE* f, uint32_t tag, T* member, W writer) {
  // An absent member still takes one word, so the reader can step over it and stay in line with
  // the next one.
  if (member == nullptr) {
    write_u32(f, MV_NONE);
    return true;
  }
  write_u32(f, tag);
  return writer(member) != 0;
}

// No count is written here: the two rule arrays have nb_rules elements, and the four element
// arrays share one total written before them.
bool write_array(FILE* f, const std::vector<uint32_t>& v) {
  return write_u32_array(f, v.data(), v.size()) == v.size();
}

bool read_array(sticky_file_reader& r, std::vector<uint32_t>* v, uint32_t n) {
  // The count comes from the file, so it is tested before memory is taken for it.
  if (!r.fits(n, 4)) return false;
  v->resize(n);
  return r.bytes(v->data(), size_t{n} * 4);
}

// The compiled rules: each rule's elements and terminator inside the
// element arrays.
bool rules_agree(const lei_data* d) {
  // The four element arrays run in parallel, one index for one element, so they must have equal
  // length. Without rules all are empty and pass.
  const size_t t = d->elt_input.size();
  if (d->elt_output.size() != t || d->elt_operator.size() != t || d->elt_weight.size() != t)
    return false;
  for (uint32_t i = 0; i < d->nb_rules; ++i) {
    // The sum is made in 64 bits so that large file values cannot wrap to a small index. A rule
    // with first 4 and count 2 ends at 6: the arrays need at least 7 elements and elt_input[6]
    // must be MV_END.
    const uint64_t end = uint64_t{d->rule_first[i]} + d->rule_count[i];
    if (end >= t || d->elt_input[end] != MV_END) return false;
  }
  return d->nb_rules == 0 || d->rule_fso != nullptr;
}

// The tag is tested before the cast, since impl is taken as an alph_list only under that tag; null
// stands for a plain or missing alphabet.
alph_list* list_of(const alph_o* a) {
  return a != nullptr && a->tag == ALPH_TAG_LIST ? static_cast<alph_list*>(a->impl) : nullptr;
}

// An alphabet whose composite members are all present: a composite read on
// its own from a stream lacks its first member, which only the set reader
// installs.
bool complete_alphabet(const alph_o* a, int depth = 0) {
  const alph_list* l = list_of(a);
  if (l == nullptr) return true;
  // The depth limit bounds the recursion when composites are nested. A composite with no members
  // counts as incomplete.
  if (depth > 8 || l->count == 0) return false;
  for (uint32_t i = 0; i < l->count; ++i) {
    const auto* m = static_cast<const alph_o*>(l->members->data[i]);
    if (m == nullptr || !complete_alphabet(m, depth + 1)) return false;
  }
  return true;
}

bool complete_alphabets(const lei_data* d) {
  if (!complete_alphabet(d->alphabet)) return false;
  const FSOBJECT* f = d->semantic_rules != nullptr ? d->semantic_rules->rules : nullptr;
  if (f != nullptr)
    for (uint32_t b = 0; b < 4; ++b)
      if (!complete_alphabet(const_cast<FSOBJECT*>(f)->getAlph(const_cast<FSOBJECT*>(f), b)))
        return false;
  return true;
}

// The combined alphabet of a set over member 0's label alphabet: that
// alphabet first, then a private table of the set's own labels.
alph_o* new_combined_alphabet(alph_o* first) {
  // The list owns nothing until the first and own alphabets are put in, so the failure paths
  // release the pieces one at a time.
  alph_list* l = new_alph_list();
  if (l == nullptr) return nullptr;
  hash_string* labels = new_hash_string(1000, 1);
  alph_o* own = labels != nullptr ? new_alph_o_of_hash_string(labels) : nullptr;
  if (own == nullptr) {
    if (labels != nullptr) free_hash_string(labels);
    release_alph_list(l, 0);
    return nullptr;
  }
  enable_reverse_hash_string(labels);
  // The order fixes the ids: the first alphabet's labels keep theirs, and the set's own labels
  // come after them. read_lei_data_set depends on this layout.
  alph_list_set_first(l, first);
  alph_list_append(l, own);
  alph_o* a = alph_list_as_alph_o(l);  // holds the composite's only count
  if (a == nullptr) {
    release_alph_list(l, 0);
    return nullptr;
  }
  return adopt_ref(a);
}

// On success the list takes over the caller's count on combined; on null the caller still has it
// and must release it. Member 0 ends with a count of 2 whether it came with 0 or 1.
lei_data_list* init_lei_data_list(lei_data* first, alph_o* combined) {
  auto* l = new (std::nothrow) lei_data_list;
  if (l == nullptr) return nullptr;
  // The caller keeps its own hold on member 0: a data with no count yet
  // gets one for that hold before the set takes its own, so that whichever
  // of the two is released first leaves the other a live member.
  l->members.push_back(share_ref(adopt_ref(first)));
  l->count = 1;
  l->alphabet = combined;
  return l;
}

}  // namespace

lei_data* new_lei_data() { return new (std::nothrow) lei_data; }

void free_lei_data(lei_data* d, int32_t owner) {
  if (d == nullptr || !ref_release_owned(d->refcount, d->owner, owner)) return;
  // A borrowed record points at members it holds no count on, so only the struct itself is
  // deleted. Releasing them here would take counts that belong to other holders.
  if (!d->borrowed) {
    free_lei_data_list(d->list, 0);
    if (d->tokenizer != nullptr) free_tokenizer_o(d->tokenizer, 0);
    if (d->sentence_tokenizer != nullptr) free_tokenizer_o(d->sentence_tokenizer, 0);
    if (d->dictionary != nullptr) free_mdic(d->dictionary, 0);
    if (d->alphabet != nullptr) release_alph_o(d->alphabet, 0);
    if (d->concept_set != nullptr) free_concepts(d->concept_set, 0);
    if (d->light != nullptr) free_light_concepts(d->light, 0);
    if (d->tagger != nullptr) free_hntagger(d->tagger, 0);
    if (d->ssem_db != nullptr) free_ssem_db(d->ssem_db, 0);
    if (d->rule_fso != nullptr) free_fso(d->rule_fso);
    if (d->semantic_rules != nullptr) free_fsrules(d->semantic_rules, 0);
    if (d->nh != nullptr) free_nh_data(d->nh, 0);
  }
  delete d;
}

void set_owner_lei_data(lei_data* d, int32_t owner) { d->owner = owner; }

lei_data* build_lei_data(const std::map<std::string, std::string>& c) {
  // GRAM goes first because it yields a whole record, which the later keys then fill. Without the
  // key, or when that load fails, an empty record is used instead.
  data_own d(nullptr);
  if (const std::string* gram = value_of(c, "GRAM")) d.reset(load_lei_rules_data(gram->c_str()));
  if (d == nullptr) d.reset(new_lei_data());
  if (d == nullptr) return nullptr;
  // A load that fails leaves its member null and the build goes on, so a caller must be ready for
  // a record that lacks a configured member.
  if (const std::string* p = value_of(c, "TOKENIZER"))
    d->tokenizer = adopt_ref(load_cjk_tokenizer_o(p->c_str()));
  if (const std::string* p = value_of(c, "SENTENCE_TOKENIZER"))
    d->sentence_tokenizer = adopt_ref(load_cjk_tokenizer_o(p->c_str()));
  if (const std::string* p = value_of(c, "MDIC")) d->dictionary = adopt_ref(load_mdic(p->c_str()));
  if (const std::string* p = value_of(c, "CONCEPTS"))
    d->concept_set = adopt_ref(load_concepts(p->c_str()));
  if (const std::string* p = value_of(c, "HNTAGGER"))
    d->tagger = adopt_ref(load_hntagger(p->c_str()));
  if (const std::string* p = value_of(c, "SSEMDB"))
    d->ssem_db = adopt_ref(load_ssem_db(p->c_str()));
  if (const std::string* p = value_of(c, "FSRULES")) {
    // The rules store predicate numbers looked up in the semantic database, so SSEMDB is handled
    // earlier, whatever the order of the configuration lines.
    if (d->ssem_db == nullptr) {
      P_THROWF(MV_ERROR, "A semantic SSEM_DB needs to be specified when FSRULES is used");
    } else {
      // The loaded automaton is only a source: build_fsrules copies it, and this one is freed at
      // the end of the block.
      fso_own a(load_fsobject(p->c_str()));
      // With lei rules the data has its own label alphabet: the fact rules
      // are put on it so that both read the same sentence labels.
      if (a != nullptr)
        d->semantic_rules = adopt_ref(build_fsrules(a.get(), d->ssem_db, d->alphabet));
    }
  }
  if (const std::string* p = value_of(c, "DERIVED_FIRSTNAMES")) {
    classifier* cl = load_classifier(p->c_str());
    // The two holders for names are made only once the classifier has loaded, so a failed load
    // does not leave empty ones behind. If a holder cannot be made, the classifier is freed here
    // because nobody else has it.
    if (cl != nullptr) {
      if (d->nh == nullptr) d->nh = adopt_ref(new_nh_data());
      if (d->nh != nullptr && d->nh->names == nullptr) d->nh->names = adopt_ref(new_nh_names());
      if (d->nh != nullptr && d->nh->names != nullptr)
        d->nh->names->derived_firstnames = adopt_ref(cl);
      else
        free_classifier(cl, 0);
    }
  }
  if (const std::string* p = value_of(c, "NH_HISTORY_RULES")) {
    fso_own a(load_fsobject(p->c_str()));
    if (a != nullptr) {
      if (d->nh == nullptr) d->nh = adopt_ref(new_nh_data());
      if (d->nh != nullptr && d->nh->names == nullptr) d->nh->names = adopt_ref(new_nh_names());
      if (d->ssem_db == nullptr) {
        P_THROWF(MV_ERROR, "Unable to build NH_HISTORY_RULES before SSEM_DB is loaded");
      } else if (d->nh != nullptr && d->nh->names != nullptr) {
        // This comes after FSRULES because, in a record with neither an alphabet nor a list,
        // get_alphabet_lei_data answers with the fact rules' alphabet; the history rules then
        // share its label ids. If that is null too, build_fsrules uses the automaton's own.
        d->nh->names->history_rules =
            adopt_ref(build_fsrules(a.get(), d->ssem_db, get_alphabet_lei_data(d.get())));
      }
    }
  }
  return d.release();
}

lei_configuration lei_configuration_of_lines(const std::vector<std::string>& lines) {
  lei_configuration c;
  for (const std::string& line : lines) {
    // Empty lines, lines starting with # and lines without an equals sign are skipped. Nothing is
    // trimmed, so a space before the equals sign becomes part of the key.
    if (line.empty() || line[0] == '#') continue;
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    // The first equals sign splits the line: "A=b=c" gives key "A" and value "b=c". A repeated key
    // keeps its last value.
    c.table[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return c;
}

const std::map<std::string, std::string>& get_table_lei_configuration(
    const lei_configuration& configuration) {
  return configuration.table;
}

lei_data* build_lei_data_from_lines(const std::vector<std::string>& lines) {
  // The table is a reference into a temporary configuration, which lives until the end of this
  // full expression. Storing the reference first and building in a later statement would leave it
  // dangling.
  return build_lei_data(get_table_lei_configuration(lei_configuration_of_lines(lines)));
}

int write_lei_data(FILE* f, const lei_data* d) {
  write_two_u32(f, LEI_DATA_TYPE, LEI_DATA_VERSION);
  // The lambdas hide that the member writers take the stream and the object in different orders;
  // write_member just passes the member.
  auto tk = [f](tokenizer_o* t) { return write_tokenizer_o(t, f); };
  if (!write_member(f, kTokenizerTag, d->tokenizer, tk) ||
      !write_member(f, kSentenceTokenizerTag, d->sentence_tokenizer, tk) ||
      !write_member(f, kMdicTag, d->dictionary, [f](mdic* m) { return write_mdic(f, m); }) ||
      !write_member(f, kTaggerTag, d->tagger, [f](hntagger* t) { return write_hntagger(f, t); }) ||
      !write_member(f, kAlphabetTag, d->alphabet, [f](alph_o* a) { return write_alph_o(f, a); }))
    return 0;
  // With zero rules nothing more is written for them, neither arrays nor automaton, and the reader
  // skips the same part.
  write_u32(f, d->nb_rules);
  if (d->nb_rules != 0) {
    write_array(f, d->rule_first);
    write_array(f, d->rule_count);
    write_u32(f, static_cast<uint32_t>(d->elt_input.size()));
    if (!write_array(f, d->elt_input) || !write_array(f, d->elt_output) ||
        !write_array(f, d->elt_operator) || !write_array(f, d->elt_weight))
      return 0;
    // The reader expects an automaton as soon as nb_rules is not zero, so rules without a writable
    // one make the write fail.
    if (d->rule_fso == nullptr || d->rule_fso->write == nullptr ||
        !d->rule_fso->write(d->rule_fso, f))
      return 0;
  }
  if (!write_member(f, kConceptsTag, d->concept_set,
                    [f](concepts* c) { return write_concepts(f, c); }) ||
      !write_member(f, SSEM_DB_TYPE, d->ssem_db, [f](SSEM_DB* s) { return write_ssem_db(f, s); }) ||
      !write_member(f, FSRULES_TYPE, d->semantic_rules,
                    [f](fsrules* r) { return write_fsrules(f, r); }) ||
      !write_member(f, NH_DATA_TYPE, d->nh, [f](nh_data* n) { return write_nh_data(f, n); }) ||
      !write_member(f, kLightTag, d->light,
                    [f](light_concepts* l) { return write_light_concepts(f, l); }))
    return 0;
  // Catches the writes above whose results are not tested, such as the tags and the two rule
  // arrays.
  return std::ferror(f) == 0 ? 1 : 0;
}

lei_data* read_lei_data(FILE* f) {
  sticky_file_reader r{f};
  if (r.u32() != LEI_DATA_TYPE || !r.ok) {
    P_THROWF(MV_ERROR, "Incorrect file type");
    return nullptr;
  }
  const uint32_t version = r.u32();
  if (!r.ok || version < LEI_DATA_MIN_VERSION || version > LEI_DATA_VERSION) {
    P_THROWF(MV_ERROR, "Unknown version");
    return nullptr;
  }
  data_own d(new_lei_data());
  if (d == nullptr) return nullptr;
  // Once false it stays false: the member reads below then do nothing, and the single test at the
  // end refuses the file.
  bool ok = true;
  // Reads the member when the next word is its tag; a member reader that
  // fails leaves the stream at an unknown place, so the file is refused.
  auto member = [&](uint32_t tag, auto reader, auto& slot) {
    // The calls below must keep the order used by write_lei_data, since a tag is compared only
    // with the one expected at that place.
    if (!ok) return;
    const uint32_t word = r.u32();
    if (!r.ok) {
      ok = false;
      return;
    }
    // Another word, normally MV_NONE, means the member is absent; the slot stays null and reading
    // goes on at the next word.
    if (word != tag) return;
    auto* m = reader();
    if (m == nullptr) {
      ok = false;
      return;
    }
    // The slot gets the one count that free_lei_data later gives back, whether the reader handed
    // the object out with 0 or 1.
    slot = adopt_ref(m);
  };
  member(
      kTokenizerTag, [f] { return read_any_tokenizer_o(f); }, d->tokenizer);
  member(
      kSentenceTokenizerTag, [f] { return read_any_tokenizer_o(f); }, d->sentence_tokenizer);
  member(
      kMdicTag, [f] { return read_mdic(f); }, d->dictionary);
  member(
      kTaggerTag, [f] { return read_hntagger(f); }, d->tagger);
  member(
      kAlphabetTag, [f] { return read_alph_o_fs(f); }, d->alphabet);
  if (ok) {
    d->nb_rules = r.u32();
    if (r.ok && d->nb_rules != 0) {
      // The chain stops at the first failed read, so total is used only after it has been read and
      // the stream has been found good.
      uint32_t total = 0;
      ok = read_array(r, &d->rule_first, d->nb_rules) &&
           read_array(r, &d->rule_count, d->nb_rules) && ((total = r.u32()), r.ok) &&
           read_array(r, &d->elt_input, total) && read_array(r, &d->elt_output, total) &&
           read_array(r, &d->elt_operator, total) && read_array(r, &d->elt_weight, total);
      if (ok) {
        // Stored in the record before its band count is tested, so a refused automaton is freed
        // together with the record.
        d->rule_fso = read_fsobject(f);
        ok = d->rule_fso != nullptr && d->rule_fso->spaceDim(d->rule_fso) == 1;
      }
    }
    // Run after all the arrays are in, because it indexes rule_first and rule_count up to
    // nb_rules, the length read_array gave them.
    ok = ok && r.ok && rules_agree(d.get());
  }
  member(
      kConceptsTag, [f] { return read_concepts(f); }, d->concept_set);
  member(
      SSEM_DB_TYPE, [f] { return read_ssem_db(f); }, d->ssem_db);
  member(
      FSRULES_TYPE, [f] { return read_fsrules(f); }, d->semantic_rules);
  member(
      NH_DATA_TYPE, [f] { return read_nh_data(f); }, d->nh);
  // Version 1 files end before this member; trying to read its tag there would run past the data.
  if (version >= 2)
    member(
        kLightTag, [f] { return read_light_concepts(f); }, d->light);
  // A composite alphabet stored without its first alphabet belongs to a
  // set member and cannot serve on its own.
  if (!ok || !complete_alphabets(d.get())) {
    P_THROWF(MV_ERROR, "Bad lei_data file");
    return nullptr;
  }
  return d.release();
}

int save_lei_data(const char* path, const lei_data* d) {
  checked_save save(path);
  if (save.stream() == nullptr) {
    P_THROWF(MV_ERROR, "I can't open %s in write mode.", path);
    return 0;
  }
  // The prefix is the word 1 followed by the type. load_lei_data tests the type and then hands
  // over the stream, from which read_lei_data reads the type a second time.
  write_two_u32(save.stream(), 1, LEI_DATA_TYPE);
  // The file is committed only when the whole record was written.
  if (!write_lei_data(save.stream(), d) || !save.commit()) {
    P_THROWF(MV_ERROR, "I can't write %s.", path);
    return 0;
  }
  return 1;
}

lei_data* load_lei_data(const char* path) {
  file_own f(std::fopen(path, "rb"));
  // A file that cannot be opened, or whose prefix has another type, gives null without raising a
  // message; errors past the prefix are raised by read_lei_data.
  if (f == nullptr) return nullptr;
  uint32_t first = 0;
  if (read_two_u32(f.get(), &first) != LEI_DATA_TYPE) return nullptr;
  return read_lei_data(f.get());
}

const lei_data* base_lei_data(const lei_data* d) {
  // For a set this is member 0, the record whose labels come first in the combined alphabet; a
  // plain record, or null, comes back as given.
  if (d != nullptr && d->list != nullptr && d->list->count > 0) return d->list->members[0];
  return d;
}

uint32_t nb_members_lei_data(const lei_data* d) {
  if (d == nullptr) return 0;
  return d->list != nullptr ? d->list->count : 1;
}

const lei_data* member_lei_data(const lei_data* d, uint32_t k) {
  if (d == nullptr) return nullptr;
  // Member numbers run from 0 to nb_members_lei_data less one. A plain record acts as a set of
  // one, so callers can loop over either kind.
  if (d->list != nullptr) return k < d->list->count ? d->list->members[k] : nullptr;
  return k == 0 ? d : nullptr;
}

alph_o* get_alphabet_lei_data(const lei_data* d) {
  if (d == nullptr) return nullptr;
  // The record's own alphabet wins, then a set's combined one, then band 0 of the fact rules.
  // new_lei_data_set takes its first alphabet from here.
  if (d->alphabet != nullptr) return d->alphabet;
  if (d->list != nullptr) return d->list->alphabet;
  return get_alphabet_fsrules(d->semantic_rules);
}

tokenizer_o* get_tokenizer_lei_data(const lei_data* d) {
  if (d == nullptr) return nullptr;
  if (d->tokenizer != nullptr) return d->tokenizer;
  // A set without a tokenizer of its own uses member 0's, found by the same search; its concept
  // set is not consulted in that case.
  if (d->list != nullptr)
    return d->list->count > 0 ? get_tokenizer_lei_data(d->list->members[0]) : nullptr;
  if (d->concept_set == nullptr) return nullptr;
  // The tagger of the concept set is asked before its tx data, and a tagger without a word
  // tokenizer does not end the search.
  if (const hntagger* t = get_hntagger_concepts(d->concept_set))
    if (t->word_tokenizer != nullptr) return t->word_tokenizer;
  const tx_data* tx = get_tx_data_concepts(d->concept_set);
  if (tx == nullptr) return nullptr;
  if (tx->tokenizer != nullptr) return tx->tokenizer;
  if (tx->hntagger_ != nullptr && tx->hntagger_->word_tokenizer != nullptr)
    return tx->hntagger_->word_tokenizer;
  if (tx->htagger_ != nullptr && tx->htagger_->rules != nullptr)
    return tx->htagger_->rules->word_tokenizer;
  return nullptr;
}

tokenizer_o* get_sentence_tokenizer_lei_data(const lei_data* d) {
  return d != nullptr ? d->sentence_tokenizer : nullptr;
}

hntagger* get_tagger_lei_data(const lei_data* d) {
  if (d == nullptr) return nullptr;
  if (d->tagger != nullptr) return d->tagger;
  if (d->concept_set == nullptr) return nullptr;
  // The same order as in get_tokenizer_lei_data: the concept set's tagger, then the two taggers of
  // its tx data, where the second one counts only through its rules.
  if (hntagger* t = get_hntagger_concepts(d->concept_set)) return t;
  const tx_data* tx = get_tx_data_concepts(d->concept_set);
  if (tx == nullptr) return nullptr;
  if (tx->hntagger_ != nullptr) return tx->hntagger_;
  return tx->htagger_ != nullptr ? tx->htagger_->rules : nullptr;
}

const tokenizer_set* get_token_list_settings_lei_data(const lei_data* d) {
  if (d == nullptr || d->concept_set == nullptr) return nullptr;
  const tx_data* tx = get_tx_data_concepts(d->concept_set);
  return tx != nullptr ? tx->tokenizer_set_ : nullptr;
}

u_tokenizer_o* get_segmenter_lei_data(const lei_data* d) {
  const tokenizer_set* t = get_token_list_settings_lei_data(d);
  return t != nullptr ? t->segmenter : nullptr;
}

int has_tagger_lei_data(const lei_data* d) {
  return get_tagger_lei_data(d) != nullptr || get_token_list_settings_lei_data(d) != nullptr ? 1
                                                                                             : 0;
}

SSEM_DB* get_ssem_db_lei_data(const lei_data* d, uint32_t member) {
  if (d == nullptr) return nullptr;
  if (d->list != nullptr)
    return member < d->list->count ? d->list->members[member]->ssem_db : nullptr;
  return d->ssem_db;
}

int get_rule_alphabets_lei_data(alph_o* out[4], const lei_data* d) {
  // A result that is not null also means d is not null, which the use of d->list below relies on.
  // On 0 the outputs are untouched.
  const lei_data* rules_of = base_lei_data(d);
  if (rules_of == nullptr || rules_of->semantic_rules == nullptr ||
      rules_of->semantic_rules->rules == nullptr)
    return 0;
  FSOBJECT* f = rules_of->semantic_rules->rules;
  if (f->spaceDim(f) != 4) return 0;
  for (uint32_t b = 0; b < 4; ++b) out[b] = f->getAlph(f, b);
  // Members of a set read labels of the combined alphabet, so bands 0 and 1 are reported on it,
  // while bands 2 and 3 stay those of member 0's rules.
  if (d->list != nullptr) out[0] = out[1] = d->list->alphabet;
  return 1;
}

// ---- data sets ----

lei_data* new_lei_data_set(lei_data* first) {
  // Sets do not nest: member 0 must be a plain record. It also needs a label alphabet, because the
  // combined one is built on top of it.
  if (first == nullptr || first->list != nullptr) return nullptr;
  alph_o* a = get_alphabet_lei_data(first);
  if (a == nullptr) return nullptr;
  data_own set(new_lei_data());
  if (set == nullptr) return nullptr;
  alph_o* combined = new_combined_alphabet(a);
  if (combined == nullptr) return nullptr;
  set->list = init_lei_data_list(first, combined);
  // The list did not take the combined alphabet, so its one count is still ours to release.
  if (set->list == nullptr) {
    release_alph_o(combined, 0);
    return nullptr;
  }
  return set.release();
}

void free_lei_data_list(lei_data_list* l, int32_t owner) {
  if (l == nullptr || !ref_release_owned(l->refcount, l->owner, owner)) return;
  // For member 0 this gives back only the set's hold; the caller's own hold keeps it alive.
  for (lei_data* m : l->members) free_lei_data(m, 0);
  if (l->alphabet != nullptr) release_alph_o(l->alphabet, 0);
  delete l;
}

int write_lei_data_set(FILE* f, const lei_data* set) {
  if (set == nullptr || set->list == nullptr || set->list->alphabet == nullptr) return 0;
  const lei_data_list* l = set->list;
  write_two_u32(f, LEI_DATA_SET_TYPE, LEI_DATA_SET_VERSION);
  if (!write_alph_o(f, l->alphabet)) return 0;
  write_u32(f, l->count);
  // Member 0 is not written, though the count includes it: a count of 3 is followed by two
  // records. The reader has to be given the same member 0 again.
  for (uint32_t i = 1; i < l->count; ++i)
    if (!write_lei_data(f, l->members[i])) return 0;
  return std::ferror(f) == 0 ? 1 : 0;
}

lei_data* read_lei_data_set(lei_data* first, FILE* f) {
  sticky_file_reader r{f};
  if (r.u32() != LEI_DATA_SET_TYPE || !r.ok) {
    P_THROWF(MV_ERROR, "Incorrect file type");
    return nullptr;
  }
  if (r.u32() != LEI_DATA_SET_VERSION || !r.ok) {
    P_THROWF(MV_ERROR, "Unknown version");
    return nullptr;
  }
  auto refuse = [] {
    P_THROWF(MV_ERROR, "Bad lei_data set file");
    return nullptr;
  };
  alph_o* base =
      first != nullptr && first->list == nullptr ? get_alphabet_lei_data(first) : nullptr;
  if (base == nullptr) return refuse();
  alph_o* read = read_alph_o_fs(f);
  if (read == nullptr) return refuse();
  // A composite read here for the first time lacks its first alphabet and
  // has no holder yet; its stored first size must be that of the member's
  // label alphabet, or the ids of the set's own labels would shift.
  alph_list* l = list_of(read);
  // If the stored first size is 500 and the given member's alphabet has 501 labels, the file is
  // refused. Only a composite without a holder is released here, as another holder's count is not
  // ours to drop.
  if (l == nullptr || read->refcount != 0 || l->count < 2 || l->members->data[0] != nullptr ||
      static_cast<uint32_t>(l->sizes->data[0]) != base->size(base)) {
    if (read->refcount == 0) release_alph_o(read, 0);
    return refuse();
  }
  alph_o* combined = adopt_ref(read);
  // Fills the empty first place, and must come before the completeness test below, which refuses a
  // composite with a missing member.
  alph_list_set_first(l, base);
  data_own set(new_lei_data());
  if (set != nullptr) set->list = init_lei_data_list(first, combined);
  // Until the list exists the combined alphabet is ours to release; afterwards the set owns it,
  // and the later returns leave the cleanup to the set.
  if (set == nullptr || set->list == nullptr) {
    release_alph_o(combined, 0);
    return nullptr;
  }
  if (!complete_alphabet(combined)) return refuse();
  // The count includes member 0, so 0 is refused, and this is tested before n - 1 is formed, which
  // would otherwise wrap.
  const uint32_t n = r.u32();
  // Each member holds at least its type and version.
  if (!r.ok || n == 0 || !r.fits(n - 1, 8)) return refuse();
  // Starts at 1 because member 0 came from the caller. If a record fails, freeing the set releases
  // those read so far and its hold on member 0.
  for (uint32_t i = 1; i < n; ++i) {
    lei_data* m = read_lei_data(f);
    if (m == nullptr) return nullptr;
    // The member is stored before count goes up, so count stays equal to the size of members.
    set->list->members.push_back(adopt_ref(m));
    ++set->list->count;
  }
  return set.release();
}

int save_lei_data_set(const char* path, const lei_data* set) {
  checked_save save(path);
  if (save.stream() == nullptr) {
    P_THROWF(MV_ERROR, "I can't open %s in write mode.", path);
    return 0;
  }
  write_two_u32(save.stream(), 1, LEI_DATA_SET_TYPE);
  if (!write_lei_data_set(save.stream(), set) || !save.commit()) {
    P_THROWF(MV_ERROR, "I can't write %s.", path);
    return 0;
  }
  return 1;
}

lei_data* load_lei_data_set(lei_data* first, const char* path) {
  file_own f(std::fopen(path, "rb"));
  if (f == nullptr) return nullptr;
  uint32_t word = 0;
  if (read_two_u32(f.get(), &word) != LEI_DATA_SET_TYPE) return nullptr;
  return read_lei_data_set(first, f.get());
}

void set_tokenizer_lei_data(lei_data* d, tokenizer_o* t) {
  // Setting the same tokenizer again changes nothing, and the concept set is not told about it
  // either.
  if (t == d->tokenizer) return;
  // The new hold is taken before the old tokenizer is released, in case the old one was what kept
  // the new one alive.
  if (t != nullptr) share_ref(t);
  if (d->tokenizer != nullptr) free_tokenizer_o(d->tokenizer, 0);
  d->tokenizer = t;
  // The concept set is switched as well so that both cut text the same way. A null tokenizer
  // clears only the record's own.
  if (d->concept_set != nullptr && t != nullptr) set_tokenizer_concepts(d->concept_set, t);
}

int set_semantic_rules_lei(lei_data* d, const char* declaration, FSOBJECT* rule_automaton,
                           const lei_data* source) {
  std::unique_ptr<d_string, free_fn<free_d_string>> name(new_d_string(32));
  if (name == nullptr || rule_automaton == nullptr) return 0;
  std::unique_ptr<SSEM_DB, release_fn<free_ssem_db>> db(
      parse_predicate_declaration_ssem_db(name.get(), declaration));
  if (db == nullptr) return 0;
  fso_own compiled(compile_rule_fso_fsrules(rule_automaton, get_d_string(name.get())));
  if (compiled == nullptr) return 0;
  // The last step that can fail: d has not been touched so far, so a return of 0 leaves its
  // database, rules and concept set as they were. The null alphabet keeps the rules on the
  // compiled automaton's own band 0.
  fsrules* rules = build_fsrules(compiled.get(), db.get(), nullptr);
  if (rules == nullptr) return 0;
  concepts* set = source != nullptr ? source->concept_set : nullptr;
  // The test keeps a shared concept set from being released and stored again. A null source, or
  // one without a concept set, leaves d without one.
  if (set != d->concept_set) {
    if (set != nullptr) share_ref(set);
    if (d->concept_set != nullptr) free_concepts(d->concept_set, 0);
    d->concept_set = set;
  }
  if (d->ssem_db != nullptr) free_ssem_db(d->ssem_db, 0);
  // Database and rules are replaced together, because the predicate numbers in the rules' tables
  // were looked up in this very database.
  d->ssem_db = adopt_ref(db.release());
  if (d->semantic_rules != nullptr) free_fsrules(d->semantic_rules, 0);
  d->semantic_rules = adopt_ref(rules);
  return 1;
}

int build_semantic_rules_from_template_lei(lei_data* d, FSOBJECT* templ, const char* assignment,
                                           const char* declaration, const lei_data* source) {
  ALP_DIC_D143* dic = new_alp_dic_d143(100);
  alph_o* a = dic != nullptr ? alp_dic_d143_as_alph_o(dic) : nullptr;
  if (a == nullptr) return 0;
  // Both bands share one string alphabet, so a text has the same id on either side of an arc.
  alph_o* bands[2] = {a, a};
  ref_take(a->refcount);  // our hold until the automaton has its own
  fso_own target(new_fso_of_alphabets(2, bands, 1));
  release_alph_o(a, 0);
  if (target == nullptr) return 0;
  // The filled-in automaton is only an intermediate: set_semantic_rules_lei compiles from it and
  // keeps no pointer to it, so it is freed on return. If filling in fails, d is unchanged.
  if (!instantiate_fso_template_lei(target.get(), templ, assignment, 1)) return 0;
  return set_semantic_rules_lei(d, declaration, target.get(), source);
}
