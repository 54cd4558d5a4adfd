/*
 * Writes a speller as one contiguous block whose pointer words are addresses counted from a stated
 * base, and rebuilds a working speller from such a block mapped into memory. Writing runs
 * lay_speller twice, first with a null buffer to count the bytes and then into a zeroed buffer of
 * that size, so both passes must advance by the same steps. Loading checks the header, rebases
 * each pointer word it uses and builds new records for the speller, its core and its context. Some
 * data stays in the mapping, which must therefore outlive the speller.
 */
#include "mvspell/speller_image.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "mvcl/clmatcher.h"
#include "mvfs/at_dir_13.h"
#include "mvfs/at_tab_l13.h"
#include "mvfs/at_tab_l13_image.h"
#include "mvfs/fso_image.h"
#include "mvfs/fsobject.h"
#include "mvfs/gene_map_fso.h"
#include "mvfs/gene_map_fso_image.h"
#include "mvfs/mul_hf.h"
#include "mvspell/speller.h"
#include "mvspell/speller_core.h"
#include "mvspell/speller_phase.h"
#include "mvspell/speller_tokenizer.h"
#include "mvspell/user_dic.h"
#include "mvstd/bin_io.h"
#include "mvstd/checked_file.h"
#include "mvstd/mmap_image.h"
#include "mvstd/p_catch.h"
#include "mvtkzo/accentuated_char.h"
#include "mvtkzo/case_semantic_image.h"
#include "mvtkzo/tokenizer_o.h"

namespace {

constexpr uint32_t IMAGE_FILE_TAG = 106;

// Four 32-bit words, two 64-bit values and 16 reserved bytes make 16 + 16 + 16 = 48 bytes. base is
// the address the stored pointer words were computed from, and size is the whole image length,
// which loading compares with the mapped length.
struct image_header {
  uint32_t tag;
  uint32_t type;
  uint32_t version;
  uint32_t zero;
  uint64_t base;
  uint64_t size;
  uint64_t reserved[2];
};
static_assert(sizeof(image_header) == SPELLER_IMAGE_HEADER);

// The speller record as images store it: every field before the engine
// record, which no image carries.
constexpr uint64_t SPELLER_IMAGE_RECORD = offsetof(speller, engine);
// A change of the fields that moves engine also changes the stored layout; the assertion makes it
// fail to compile.
static_assert(SPELLER_IMAGE_RECORD == 168);

void release_table(AT_TAB_L13* t) { free_at_tab_l13(t, 0); }

// The user dictionaries' block: this head, then per slot an entry and the
// dictionary's binary form (length bytes, padded to 8; none for an empty
// slot).
struct user_dics_head {
  uint32_t count;    // slots
  uint32_t current;  // the current position, or 100000000
};
static_assert(sizeof(user_dics_head) == 8);
struct user_dic_entry {
  uint32_t present;
  uint32_t active;
  uint32_t from_file;
  uint32_t nb_words;
  uint64_t length;
};
static_assert(sizeof(user_dic_entry) == 24);

// The binary form of each dictionary of the set (empty for an empty slot).
// False when one could not be written.
bool user_dic_forms(const user_dic_set* set, std::vector<std::string>* out) {
  for (const user_dic* d : set->dics) {
    std::string bytes;
    if (d != nullptr) {
      char* data = nullptr;
      size_t size = 0;
      FILE* f = open_memstream(&data, &size);
      if (f == nullptr) return false;
      const int ok = write_user_dic(f, d);
      // data and size of an open_memstream stream are dependable only after a flush or close, so
      // the stream is closed before they are read. The buffer comes from malloc and is released
      // with free.
      const bool closed = close_checked_file(f);
      if (ok && closed) bytes.assign(data, size);
      std::free(data);
      // An empty form is the mark of an empty slot, so a dictionary that yielded no bytes counts
      // as a failure, as does a failed write or close.
      if (bytes.empty()) return false;
    }
    out->push_back(std::move(bytes));
  }
  return true;
}

// Lays pieces out one after the other; with a null buffer it only counts.
// Pointer words receive base + the piece's offset.
struct laying {
  char* buf;
  uint64_t base;
  // Stays a multiple of 8, since each piece advances it by its padded length: 13 bytes laid at 216
  // move it to 232.
  uint64_t at = 0;
  bool ok = true;

  uint64_t address() const { return base + at; }
  // Null while counting, so a caller must test it, or use a scratch record, before writing through
  // it.
  char* here() const { return buf != nullptr ? buf + at : nullptr; }
  // Copies n bytes (or only counts them).
  uint64_t put(const void* data, uint64_t n) {
    const uint64_t a = address();
    // The buffer is zero-filled: a null source leaves zeros.
    if (buf != nullptr && data != nullptr && n > 0) std::memcpy(buf + at, data, n);
    at += align8(n);
    return a;
  }
};

template <class T>
T* as_pointer(uint64_t address) {
  return reinterpret_cast<T*>(static_cast<uintptr_t>(address));
}

uint64_t fso_size(FSOBJECT* f) {
  return f->serializedSize != nullptr && f->serialize != nullptr ? f->serializedSize(f) : 0;
}

// An automaton through its own image slots; 0 and a refusal when its kind
// has none.
uint64_t lay_fso(laying& l, FSOBJECT* f) {
  if (f == nullptr) return 0;
  const uint64_t n = fso_size(f);
  if (n == 0) {
    P_THROWF(MV_ERROR, "This speller holds an automaton without an image form.\n");
    l.ok = false;
    return 0;
  }
  const uint64_t a = l.address();
  if (l.buf != nullptr && f->serialize(f, l.here()) != n) l.ok = false;
  l.at += align8(n);
  return a;
}

uint64_t lay_tokenizer(laying& l, tokenizer_o* t) {
  if (t == nullptr) return 0;
  if (t->image_size == nullptr || t->copy_image == nullptr) {
    P_THROWF(MV_ERROR, "This speller holds a tokenizer without an image form.\n");
    l.ok = false;
    return 0;
  }
  const uint64_t a = l.address();
  // copy_image reports its length as it writes, image_size does so without writing; the two must
  // agree, or the pieces after this one land at other offsets than were counted.
  const uint64_t n = l.buf != nullptr ? t->copy_image(t, l.here()) : t->image_size(t);
  l.at += align8(n);
  return a;
}

void lay_core(laying& l, const speller_core* c, speller_core* copy) {
  // The raw copy brings over live pointers and counts, so each pointer field is then cleared or
  // replaced by an image address. copy is the record just laid, or a scratch one while counting.
  l.put(c, sizeof *c);
  copy->refcount = 0;
  copy->owner = 0;
  // The first-letter tables are rebuilt when the image is mapped.
  copy->first_index = nullptr;
  copy->first_targets = nullptr;
  copy->checking_first = nullptr;
  copy->nb_first_targets = 0;
  copy->main_fso = as_pointer<FSOBJECT>(lay_fso(l, c->main_fso));
  if (c->gene_map != nullptr) {
    const uint64_t n = serialized_size_gene_map_fso(c->gene_map);
    if (n == 0) {
      l.ok = false;
    } else {
      copy->gene_map = as_pointer<gene_map_fso>(l.address());
      if (l.buf != nullptr && serialize_gene_map_fso(l.here(), c->gene_map) != n) l.ok = false;
      l.at += align8(n);
    }
  }
  copy->checking_fso = as_pointer<FSOBJECT>(lay_fso(l, c->checking_fso));
  if (c->fcheck != nullptr) {
    copy->fcheck = as_pointer<AT_DIR_13>(l.address());
    const uint64_t n = serialized_size_at_dir_13(c->fcheck);
    if (l.buf != nullptr) serialize_at_dir_13(l.here(), c->fcheck);
    l.at += align8(n);
  }
}

void lay_context(laying& l, const speller_context* c, speller_context* copy) {
  l.put(c, sizeof *c);
  copy->refcount = 0;
  copy->owner = 0;
  copy->size_phases = c->nb_phases;
  if (c->nb_phases == 0 || c->phases == nullptr) {
    copy->phases = nullptr;
    copy->nb_phases = 0;
    copy->size_phases = 0;
    return;
  }
  // The slot array goes first and its place is remembered, since each phase's address is known
  // only when that phase is laid. Three phases take 24 bytes of slots, followed by the three
  // records.
  auto* slots = reinterpret_cast<uint64_t*>(l.here());
  copy->phases = as_pointer<speller_phase*>(l.address());
  l.at += align8(uint64_t{c->nb_phases} * 8);
  for (uint32_t i = 0; i < c->nb_phases; ++i) {
    const speller_phase* p = c->phases[i];
    if (p == nullptr) continue;
    auto* pc = reinterpret_cast<speller_phase*>(l.here());
    const uint64_t a = l.put(p, sizeof *p);
    if (l.buf != nullptr) {
      slots[i] = a;
      // Function addresses belong to the running process; relocate_context chooses them again from
      // the phase's own settings.
      pc->scaled_cost = nullptr;
      pc->candidate_check = nullptr;
    }
  }
}

// The whole image. With a null buffer only the size is counted.
uint64_t lay_speller(laying& l, const speller* sp) {
  if (sp->core == nullptr || sp->context == nullptr) {
    P_THROWF(MV_ERROR, "This speller has no core or no context.\n");
    return 0;
  }
  // The dictionaries are turned into bytes before anything is laid, because each entry states the
  // length of the form that follows it.
  std::vector<std::string> user_forms;
  const user_dic_set* users = sp->user_dics;
  if (users != nullptr && users->count > 0 && !user_dic_forms(users, &user_forms)) {
    P_THROWF(MV_ERROR, "This speller holds a user dictionary that cannot be written.\n");
    return 0;
  }
  // Words added at run time are carried in their table form.
  std::unique_ptr<AT_TAB_L13, free_fn<release_table>> made_table;
  const AT_TAB_L13* added = sp->added_words_table;
  // Run-time words win over a table already held. The converted table lives until this function
  // returns, long enough to be laid below.
  if (sp->added_words != nullptr) {
    made_table.reset(at_tab_l13_of_at_l13(sp->added_words));
    if (made_table == nullptr) return 0;
    added = made_table.get();
  }
  // The header's place is kept here and filled last, because the total size is known only then.
  // The record follows at offset 48 and, being 168 bytes long, puts the core at 216.
  auto* head = reinterpret_cast<image_header*>(l.here());
  l.put(nullptr, sizeof(image_header));
  auto* copy = reinterpret_cast<speller*>(l.here());
  // Just the fields before engine have room in the image; writing engine or a later field through
  // copy would run into the core record.
  l.put(sp, SPELLER_IMAGE_RECORD);
  // Scratch records stand in for the copies while counting.
  speller scratch_sp{};
  speller_core scratch_core{};
  speller_context scratch_context{};
  if (copy == nullptr) copy = &scratch_sp;
  copy->refcount = 0;
  copy->owner = 0;
  copy->user_dics = nullptr;
  copy->added_words = nullptr;
  copy->added_words_table = nullptr;
  copy->word_state = nullptr;
  copy->word_engine = nullptr;
  copy->fso = nullptr;  // rebuilt from the core
  auto* core = reinterpret_cast<speller_core*>(l.here());
  copy->core = as_pointer<speller_core>(l.address());
  lay_core(l, sp->core, core != nullptr ? core : &scratch_core);
  auto* context = reinterpret_cast<speller_context*>(l.here());
  copy->context = as_pointer<speller_context>(l.address());
  lay_context(l, sp->context, context != nullptr ? context : &scratch_context);
  copy->accents = nullptr;
  if (sp->accents != nullptr) {
    copy->accents = as_pointer<accentuated_char>(l.address());
    const uint64_t n = l.buf != nullptr ? copy_accentuated_char_image(l.here(), sp->accents)
                                        : size_accentuated_char_image(sp->accents);
    l.at += align8(n);
  }
  copy->tokenizer = as_pointer<tokenizer_o>(lay_tokenizer(l, sp->tokenizer));
  copy->tokenizer2 = as_pointer<tokenizer_o>(lay_tokenizer(l, sp->tokenizer2));
  copy->tokenizer3 = as_pointer<tokenizer_o>(lay_tokenizer(l, sp->tokenizer3));
  copy->map_to = sp->map_to != nullptr ? as_pointer<uint8_t>(l.put(sp->map_to, 256)) : nullptr;
  copy->map_from =
      sp->map_from != nullptr ? as_pointer<uint8_t>(l.put(sp->map_from, 256)) : nullptr;
  copy->added_words_table = nullptr;
  if (added != nullptr) {
    copy->added_words_table = as_pointer<AT_TAB_L13>(l.address());
    const uint64_t n = l.buf != nullptr ? serialize_at_tab_l13(l.here(), added)
                                        : serialized_size_at_tab_l13(added);
    l.at += align8(n);
  }
  copy->phrases = nullptr;
  if (sp->phrases != nullptr) {
    const uint64_t n = l.buf != nullptr ? copy_clmatcher_image(l.here(), sp->phrases)
                                        : size_clmatcher_image(sp->phrases);
    if (n == 0) {
      P_THROWF(MV_ERROR, "This speller holds a phrase matcher without an image form.\n");
      return 0;
    }
    copy->phrases = as_pointer<clmatcher>(l.address());
    l.at += align8(n);
  }
  copy->user_dics = nullptr;
  if (!user_forms.empty()) {
    // The field holds the address of a user_dics_head block, not of a user_dic_set;
    // relocate_user_dics reads it as such.
    copy->user_dics = as_pointer<user_dic_set>(l.address());
    const user_dics_head head_words{static_cast<uint32_t>(user_forms.size()), users->current};
    l.put(&head_words, sizeof head_words);
    for (size_t i = 0; i < user_forms.size(); ++i) {
      const user_dic* d = users->dics[i];
      const user_dic_entry e{d != nullptr ? 1u : 0u,
                             d != nullptr ? static_cast<uint32_t>(d->active) : 0u,
                             d != nullptr ? static_cast<uint32_t>(d->from_file) : 0u,
                             d != nullptr ? d->nb_words : 0u, user_forms[i].size()};
      // An empty slot is an entry alone, 24 bytes; a form of 13 bytes takes 24 + 16 = 40 before
      // the next entry.
      l.put(&e, sizeof e);
      l.put(user_forms[i].data(), user_forms[i].size());
    }
  }
  if (!l.ok) return 0;
  if (head != nullptr)
    *head =
        image_header{IMAGE_FILE_TAG, SPELLER_TYPE, SPELLER_IMAGE_VERSION, 0, l.base, l.at, {0, 0}};
  return l.at;
}

// ---- relocation ----

// A record of T at the stored pointer word (absent: null, accepted).
template <class T>
bool record_at(const image_reloc* r, const void* stored, const T** out) {
  const void* p = nullptr;
  if (!image_rebase(r, reinterpret_cast<uint64_t>(stored), 1, sizeof(T), 8, &p)) return false;
  *out = static_cast<const T*>(p);
  return true;
}

// An automaton relocated from the stored pointer word; *ok cleared when it
// is refused.
FSOBJECT* relocate_fso(const image_reloc* r, const void* stored, bool* ok) {
  const void* p = nullptr;
  if (!image_rebase(r, reinterpret_cast<uint64_t>(stored), 1, FSO_IMAGE_RECORD, 8, &p)) {
    *ok = false;
    return nullptr;
  }
  // Null with *ok left set means the part is absent; null with *ok cleared means it was refused.
  // Callers must look at both.
  if (p == nullptr) return nullptr;
  FSOBJECT* f = offset_pointers_fsobject(p, r);
  if (f == nullptr) {
    *ok = false;
    return nullptr;
  }
  // The speller and its core count their references to the object as to a
  // read one; the kind's record keeps its owner -1, so its release frees
  // only what relocation made.
  f->owner = 0;
  f->refcount = 0;
  return f;
}

// The gene map with its class values copied to the heap, so that it frees
// like a read one.
gene_map_fso* relocate_gene_map(const image_reloc* r, const void* stored, bool* ok) {
  const gene_map_fso* img = nullptr;
  if (!record_at(r, stored, &img)) {
    *ok = false;
    return nullptr;
  }
  if (img == nullptr) return nullptr;
  gene_map_fso* g = offset_pointers_gene_map_fso(img, r);
  if (g == nullptr) {
    *ok = false;
    return nullptr;
  }
  auto* values = static_cast<int32_t*>(mem_alloc(256 * sizeof(int32_t)));
  // Class values, state 1 and an automaton are required. On failure the pointers taken from the
  // image are cleared first, so that free_gene_map_fso is not handed addresses inside the mapping.
  if (values == nullptr || g->class_values == nullptr || g->state != 1 || g->automaton == nullptr) {
    mem_free(values);
    g->class_values = nullptr;
    g->start_targets = nullptr;
    free_gene_map_fso(g);
    *ok = false;
    return nullptr;
  }
  std::memcpy(values, g->class_values, 256 * sizeof(int32_t));
  g->class_values = values;
  g->start_targets = nullptr;
  return g;
}

speller_core* relocate_core(const image_reloc* r, const speller_core* img) {
  // After the first refusal the later parts are not tried and stay null, so the clean-up below
  // releases what was made so far.
  bool ok = true;
  FSOBJECT* main_fso = relocate_fso(r, img->main_fso, &ok);
  gene_map_fso* gene = ok ? relocate_gene_map(r, img->gene_map, &ok) : nullptr;
  FSOBJECT* checking = ok ? relocate_fso(r, img->checking_fso, &ok) : nullptr;
  AT_DIR_13* fcheck = nullptr;
  if (ok && img->fcheck != nullptr) {
    const void* p = nullptr;
    if (!image_rebase(r, reinterpret_cast<uint64_t>(img->fcheck), 1, sizeof(AT_DIR_13), 8, &p) ||
        (fcheck = offset_pointers_at_dir_13(p, r)) == nullptr)
      ok = false;
  }
  if (ok && (!usable_speller_fso(main_fso, 2) || gene == nullptr ||
             (checking != nullptr && !usable_speller_fso(checking, 1)))) {
    image_refuse();
    ok = false;
  }
  // Up to here no core holds the parts, so they are released one by one.
  // new_speller_core_from_parts takes them over, and even when it returns null nothing is left to
  // free here.
  if (!ok) {
    free_fso(main_fso);
    free_gene_map_fso(gene);
    free_fso(checking);
    if (fcheck != nullptr) free_at_dir_13(fcheck, -1);
    return nullptr;
  }
  // Rebuilds the first-letter tables, which the image does not carry.
  speller_core* c = new_speller_core_from_parts(main_fso, gene, checking, fcheck);
  if (c != nullptr) c->checking_complete = img->checking_complete;
  return c;
}

speller_context* relocate_context(const image_reloc* r, const speller_context* img) {
  const void* slots_p = nullptr;
  // A count of 0 with a null slot array is accepted; a positive count needs an array that lies
  // within the image.
  if (!image_rebase(r, reinterpret_cast<uint64_t>(img->phases), img->nb_phases, 8, 8, &slots_p) ||
      (img->nb_phases > 0 && slots_p == nullptr)) {
    image_refuse();
    return nullptr;
  }
  // Context and phases become records of their own, which free_speller_context releases together
  // when a later phase is refused.
  speller_context* c = new_speller_context();
  if (c == nullptr) return nullptr;
  c->maxstates = img->maxstates;
  c->max_suggestions = img->max_suggestions;
  c->global_threshold = img->global_threshold;
  c->uses_user_dic = img->uses_user_dic;
  c->uses_ignore = img->uses_ignore;
  const auto* slots = static_cast<const uint64_t*>(slots_p);
  for (uint32_t i = 0; i < img->nb_phases; ++i) {
    const speller_phase* pi = nullptr;
    if (!record_at(r, reinterpret_cast<const void*>(slots[i]), &pi) || pi == nullptr) {
      // Every phase up to the count is used by the searches.
      image_refuse();
      free_speller_context(c, 0);
      return nullptr;
    }
    speller_phase* p = new_speller_phase();
    if (p == nullptr) {
      free_speller_context(c, 0);
      return nullptr;
    }
    // The writer stored null procedure pointers, so they are set again from the copied flags, and
    // phase_scale follows do_phonetics as 1 or 0.
    std::memcpy(p, pi, sizeof *p);
    // The procedures a phase read from its binary form has.
    p->candidate_check =
        p->do_whitespaceinsertion != 0 ? check_whitespace_insertion_speller_phase : nullptr;
    p->scaled_cost = p->do_phonetics != 0 ? scaled_cost_speller_phase : nullptr;
    p->phase_scale = p->do_phonetics != 0 ? 1 : 0;
    if (!set_phase_speller_context(c, p, i)) {
      free_speller_context(c, 0);
      return nullptr;
    }
  }
  return c;
}

// The user dictionaries of the block at the stored word into sp's set, at
// their positions, active as they were. False (after the refusal or the
// dictionary reader's message) when the block does not hold.
bool relocate_user_dics(const image_reloc* r, const void* stored, speller* sp) {
  const void* p = nullptr;
  if (!image_rebase(r, reinterpret_cast<uint64_t>(stored), 1, sizeof(user_dics_head), 8, &p))
    return image_refuse(), false;
  if (p == nullptr) return true;
  const char* at = static_cast<const char*>(p);
  const char* end = r->bounds.end;
  user_dics_head head{};
  std::memcpy(&head, at, sizeof head);
  at += sizeof head;
  // Each slot needs at least a 24-byte entry, so the count is bounded before the loop: with 100
  // bytes left, 100 / 24 = 4 and a count of 5 is refused.
  if (head.count > static_cast<uint64_t>(end - at) / sizeof(user_dic_entry))
    return image_refuse(), false;
  for (uint32_t i = 0; i < head.count; ++i) {
    user_dic_entry e{};
    if (static_cast<uint64_t>(end - at) < sizeof e) return image_refuse(), false;
    std::memcpy(&e, at, sizeof e);
    at += sizeof e;
    // The flags are 0 or 1, and present must agree with length: a present dictionary without bytes
    // and an empty slot with bytes are both refused.
    if (e.present > 1 || e.active > 1 || e.from_file > 1 || (e.present == 0) != (e.length == 0) ||
        e.length > static_cast<uint64_t>(end - at))
      return image_refuse(), false;
    user_dic* d = nullptr;
    if (e.present != 0) {
      // The stream reads the mapped bytes in place; the cast drops const for fmemopen's signature,
      // and mode "rb" does no writing.
      FILE* f = fmemopen(const_cast<char*>(at), e.length, "rb");
      if (f == nullptr) return false;
      d = read_user_dic(f);
      // The reader must stop exactly at the end of the form: a byte left over refuses the image
      // just as a null result does.
      const bool whole = d != nullptr && std::fgetc(f) == EOF;
      fclose_file(f);
      if (!whole) {
        free_user_dic(d, 0);
        return image_refuse(), false;
      }
      d->from_file = static_cast<int32_t>(e.from_file);
      d->nb_words = e.nb_words;
    } else {
      // An empty slot is filled for a moment and emptied again so that later dictionaries keep
      // their positions: with slots 0 and 2 in use, the one at 2 must not land at 1.
      d = new_user_dic();
      if (d == nullptr) return false;
    }
    const uint32_t position = add_user_dic_speller(sp, d);
    if (position != i) return false;
    if (e.present == 0) {
      remove_user_dic_speller(sp, position);
    } else if (e.active != 0 && activate_user_dic_speller(sp, position) != 1) {
      return false;
    }
    const uint64_t padded = align8(e.length);
    if (padded > static_cast<uint64_t>(end - at)) return image_refuse(), false;
    at += padded;
  }
  if (head.current != SPELLER_ABSENT) {
    // The current position must name a filled slot. Testing it against the count first also
    // ensures that user_dics exists, since a positive count has added at least one dictionary.
    if (head.current >= head.count || sp->user_dics->dics[head.current] == nullptr)
      return image_refuse(), false;
    sp->user_dics->current = head.current;
  }
  return true;
}

tokenizer_o* relocate_tokenizer(const image_reloc* r, const void* stored, bool* ok) {
  const void* p = nullptr;
  if (!image_rebase(r, reinterpret_cast<uint64_t>(stored), 1, sizeof(tokenizer_o), 8, &p)) {
    image_refuse();
    *ok = false;
    return nullptr;
  }
  if (p == nullptr) return nullptr;
  tokenizer_o* t = offset_pointers_tokenizer_speller_o(p, r);
  if (t == nullptr) *ok = false;
  return t;
}

// ---- writing ----

// Kinds whose images the relocation knows.
bool relocatable_kind(const FSOBJECT* f) {
  switch (f->type) {
    case FSO_AT_DIR_13:
    case FSO_AT_LT44:
    case FSO_TR_D143:
    case FSO_TR_LT113:
    case FSO_TR_LT114:
    case FSO_AT_LT14:
    case FSO_MUL_DIR_4:
    case FSO_MUL_HF:
      // A listed kind still needs both slots, because lay_fso calls them.
      return f->serializedSize != nullptr && f->serialize != nullptr;
    default:
      return false;
  }
}

// An automaton the image can carry: f itself, or f compressed into the
// read-only form that keeps every transition in the source's order (so a
// search walks it as it walks f), a new object in *made released by the
// caller.
FSOBJECT* imageable_fso(FSOBJECT* f, std::vector<FSOBJECT*>* made) {
  // Null in gives null out, so a null result is a failure only when f was not null;
  // new_image_speller compares the two for this reason.
  if (f == nullptr || relocatable_kind(f)) return f;
  MUL_HF* m = fso_to_mul_hf_buff(f);
  if (m == nullptr) return nullptr;
  FSOBJECT* w = mul_hf_fso_wrap(m);
  // Until it is wrapped, the compressed automaton has no other holder and must be released here.
  if (w == nullptr) {
    release_mul_hf(m, 0);
    return nullptr;
  }
  made->push_back(w);
  return w;
}

}  // namespace

void free_relocated_speller(speller* sp) {
  if (sp == nullptr) return;
  // Tokenizers relocated from the image are released through their own
  // slot; the speller's release leaves owner -1 tokenizers alone.
  for (tokenizer_o** t : {&sp->tokenizer, &sp->tokenizer2, &sp->tokenizer3}) {
    if (*t != nullptr && (*t)->owner == -1 && (*t)->free_mapped != nullptr) {
      (*t)->free_mapped(*t);
      *t = nullptr;
    }
  }
  free_speller(sp, -1);
}

uint64_t size_image_speller(const speller* sp) {
  // The base plays no part in the lengths, so 0 will do for counting.
  laying l{nullptr, 0};
  return lay_speller(l, sp);
}

uint64_t copy_image_speller(void* target, const speller* sp) {
  // The target's own address is the base. With a target at 0x1000 the core at offset 216 is stored
  // as 0x10D8, and a mapping at 0x9000 turns that into 0x90D8. The target must be zeroed and hold
  // size_image_speller bytes.
  laying l{static_cast<char*>(target), reinterpret_cast<uintptr_t>(target)};
  return lay_speller(l, sp);
}

void* new_image_speller(const speller* sp, uint64_t* size) {
  // The core is dereferenced below, so a missing one is handled first; the counting pass is run
  // just for its message.
  if (sp->core == nullptr) {
    size_image_speller(sp);  // raises why
    return nullptr;
  }
  // Shallow copies whose automata are of kinds the image carries.
  std::vector<FSOBJECT*> made;
  // Declared after made, so it is destroyed before it and frees the converted automata on each way
  // out, once the image no longer needs them.
  struct release_made {
    std::vector<FSOBJECT*>* v;
    ~release_made() {
      for (FSOBJECT* f : *v) free_fso(f);
    }
  } release{&made};
  // Byte copies, so that the records' padding goes into the image as the
  // source holds it rather than as a member-wise copy leaves it.
  speller_core core;
  std::memcpy(&core, sp->core, sizeof core);
  core.main_fso = imageable_fso(sp->core->main_fso, &made);
  core.checking_fso = imageable_fso(sp->core->checking_fso, &made);
  gene_map_fso gene{};
  if (sp->core->gene_map != nullptr) {
    std::memcpy(&gene, sp->core->gene_map, sizeof gene);
    gene.automaton = imageable_fso(gene.automaton, &made);
    if (gene.automaton == nullptr && sp->core->gene_map->automaton != nullptr) return nullptr;
    core.gene_map = &gene;
  }
  if ((core.main_fso == nullptr) != (sp->core->main_fso == nullptr) ||
      (core.checking_fso == nullptr) != (sp->core->checking_fso == nullptr))
    return nullptr;
  speller copy;
  std::memcpy(&copy, sp, sizeof copy);
  copy.core = &core;
  const uint64_t n = size_image_speller(&copy);
  if (n == 0) return nullptr;
  // Zeroed memory is required, since the layout leaves padding and absent slots unwritten.
  std::unique_ptr<void, free_fn<mem_free>> buf(mem_calloc(n));
  if (buf == nullptr) return nullptr;
  // The second pass must come to the length counted by the first; anything else, including 0 for a
  // failure, discards the buffer.
  if (copy_image_speller(buf.get(), &copy) != n) return nullptr;
  *size = n;
  return buf.release();
}

FSOBJECT* relocate_image_fso_speller(const image_reloc* r, const void* stored, bool* ok) {
  return relocate_fso(r, stored, ok);
}

FSOBJECT* imageable_fso_speller(FSOBJECT* f, std::vector<FSOBJECT*>* made) {
  return imageable_fso(f, made);
}

int create_mmapfile_speller(const speller* sp, const char* path, uint64_t* size) {
  uint64_t n = 0;
  std::unique_ptr<void, free_fn<mem_free>> buf(new_image_speller(sp, &n));
  if (buf == nullptr) return 0;
  if (!save_image_buffer(path, buf.get(), n)) return 0;
  if (size != nullptr) *size = n;
  return 1;
}

speller* relocate_image_speller(const void* view, uint64_t length) {
  image_header h{};
  // The header and the record must fit, 48 + 168 = 216 bytes, before either is read.
  if (length < SPELLER_IMAGE_HEADER + SPELLER_IMAGE_RECORD) return image_refuse(), nullptr;
  std::memcpy(&h, view, sizeof h);
  // Comparing the stored size with the length refuses a file cut short or extended.
  if (h.tag != IMAGE_FILE_TAG || h.type != SPELLER_TYPE || h.version < SPELLER_IMAGE_MIN_VERSION ||
      h.version > SPELLER_IMAGE_VERSION || h.size != length)
    return image_refuse(), nullptr;
  const image_reloc r = make_image_reloc(view, length, h.base);
  // img covers just the stored 168 bytes; reading engine or a later field through it would yield
  // bytes that belong to the next record.
  const auto* img =
      reinterpret_cast<const speller*>(static_cast<const char*>(view) + SPELLER_IMAGE_HEADER);
  const speller_core* core_img = nullptr;
  const speller_context* context_img = nullptr;
  const clmatcher* phrases_img = nullptr;
  const AT_TAB_L13* added_img = nullptr;
  // Core and context are required; the phrase matcher and the table of added words may be absent.
  if (!record_at(&r, img->core, &core_img) || !record_at(&r, img->context, &context_img) ||
      !record_at(&r, img->phrases, &phrases_img) ||
      !record_at(&r, img->added_words_table, &added_img) || core_img == nullptr ||
      context_img == nullptr)
    return image_refuse(), nullptr;
  const void* map_to = nullptr;
  const void* map_from = nullptr;
  const void* accents = nullptr;
  if (!image_rebase(&r, reinterpret_cast<uint64_t>(img->map_to), 256, 1, 8, &map_to) ||
      !image_rebase(&r, reinterpret_cast<uint64_t>(img->map_from), 256, 1, 8, &map_from) ||
      !image_rebase(&r, reinterpret_cast<uint64_t>(img->accents), 1, sizeof(accentuated_char_image),
                    8, &accents))
    return image_refuse(), nullptr;

  // From here on a refusal releases what sp has gathered so far through free_relocated_speller.
  std::unique_ptr<speller, free_fn<free_relocated_speller>> sp(new_speller());
  if (sp == nullptr) return image_refuse(), nullptr;
  // The maps lie in the mapping: a speller with owner -1 does not free them.
  sp->owner = -1;
  sp->mem = img->mem;
  sp->search_mode = img->search_mode;
  sp->phrase_check = img->phrase_check;
  sp->encoding = img->encoding;
  sp->map_to = static_cast<uint8_t*>(const_cast<void*>(map_to));
  sp->map_from = static_cast<uint8_t*>(const_cast<void*>(map_from));
  speller_core* core = relocate_core(&r, core_img);
  if (core == nullptr) return image_refuse(), nullptr;
  set_core_speller(sp.get(), core);
  speller_context* context = relocate_context(&r, context_img);
  if (context == nullptr) return image_refuse(), nullptr;
  // new_speller brings a context of its own, released before its place is taken.
  free_speller_context(sp->context, 0);
  sp->context = context;
  if (accents != nullptr) {
    sp->accents = offset_pointers_accentuated_char(accents, &r);
    if (sp->accents == nullptr) return image_refuse(), nullptr;
  }
  bool ok = true;
  // All three are relocated and stored before ok is tested, so that on a refusal those already
  // made are released along with sp.
  tokenizer_o* t[3] = {relocate_tokenizer(&r, img->tokenizer, &ok),
                       relocate_tokenizer(&r, img->tokenizer2, &ok),
                       relocate_tokenizer(&r, img->tokenizer3, &ok)};
  tokenizer_o** fields[3] = {&sp->tokenizer, &sp->tokenizer2, &sp->tokenizer3};
  for (int i = 0; i < 3; ++i) {
    if (t[i] == nullptr) continue;
    free_tokenizer_o(*fields[i], 0);  // a default one of new_speller
    *fields[i] = t[i];
  }
  if (!ok) return image_refuse(), nullptr;
  if (added_img != nullptr) {
    sp->added_words_table = offset_pointers_at_tab_l13(added_img, &r);
    if (sp->added_words_table == nullptr) return image_refuse(), nullptr;
  }
  if (phrases_img != nullptr) {
    sp->phrases = offset_pointers_clmatcher(phrases_img, &r);
    if (sp->phrases == nullptr) return image_refuse(), nullptr;
  }
  // Version 2 images carry no user dictionaries: their word is 0.
  if (h.version < 3 && img->user_dics != nullptr) return image_refuse(), nullptr;
  if (!relocate_user_dics(&r, img->user_dics, sp.get())) return image_refuse(), nullptr;
  return sp.release();
}

mapped_speller* load_mmap_speller(const char* path) {
  uint64_t length = 0;
  void* view = map_image_file(path, &length);
  if (view == nullptr) return nullptr;
  speller* sp = relocate_image_speller(view, length);
  if (sp == nullptr) {
    // The partly built speller is already released by now, so the view has no user left.
    unmap_image(view, length);
    return nullptr;
  }
  auto* m = new mapped_speller{sp, view, length};
  return m;
}

void free_mmap_speller(mapped_speller* m) {
  if (m == nullptr) return;
  // The speller goes first: its maps lie in the view, and its release may still read mapped
  // records.
  free_relocated_speller(m->sp);
  unmap_image(m->view, m->length);
  delete m;
}
