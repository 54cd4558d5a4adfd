/*
 * Turns a speller record with its parts into one relocatable image and builds the record back from
 * a view of it. For writing, the *_node functions make a tree of wnode whose leaves are already
 * copied into buffers, then emit lays out slot tables and leaves behind the header. For reading,
 * top_of checks the header and the relocate_* functions walk the nodes through reader and attach
 * the pieces to new records. Slots have no names, so the order in a *_node function and the
 * indexes in its relocate_* function must change together. One failed part spoils the whole:
 * writers return 0, readers null.
 */
#include "mvspell/speller_stack_image.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "mvcl/chmap.h"
#include "mvcl/chmap_image.h"
#include "mvcl/classifier.h"
#include "mvcl/classifier_image.h"
#include "mvdt/hash_string.h"
#include "mvfs/at_dir_13.h"
#include "mvfs/fso_image.h"
#include "mvfs/fsobject.h"
#include "mvltk/language_id.h"
#include "mvspell/cspeller.h"
#include "mvspell/multi_speller.h"
#include "mvspell/query_speller.h"
#include "mvspell/query_speller_context.h"
#include "mvspell/rule_speller.h"
#include "mvspell/speller.h"
#include "mvspell/speller_image.h"
#include "mvspell/speller_tokenizer.h"
#include "mvspell/thesaurus_speller.h"
#include "mvspell/thread_speller.h"
#include "mvstd/bin_io.h"
#include "mvstd/checked_file.h"
#include "mvstd/mem.h"
#include "mvstd/mmap_image.h"
#include "mvstd/p_catch.h"
#include "mvthsrs/itext_o/itext_o.h"
#include "mvthsrs/thesaurus/thesaurus.h"
#include "mvtkzo/case.h"
#include "mvtkzo/case_semantic_image.h"
#include "mvtkzo/tokenizer_o.h"
#include "mvuni/case_mapping.h"

namespace {

constexpr uint32_t IMAGE_TAG = 106;
// Shares the kind field with the spellers' type numbers, so it must differ from each of them or a
// list could pass for a record.
constexpr uint32_t LIST_KIND = 1;  // a node whose slots are the elements of an array

// Copied to and from the image byte for byte, so this layout is the file format. On reading, size
// must equal the length of the view and root the header's own 48 bytes. base is not consulted,
// since each relocatable piece carries its own layout address.
struct stack_header {
  uint32_t tag;
  uint32_t type;
  uint32_t version;
  uint32_t zero;
  uint64_t base;
  uint64_t size;
  uint64_t root;
  uint64_t reserved;
};
static_assert(sizeof(stack_header) == 48);

struct node_head {
  uint32_t kind;
  uint32_t slots;
};
static_assert(sizeof(node_head) == 8);

// position counts from the start of the image, and length leaves out the padding. aux holds the
// number itself for a VALUE and, for a relocatable piece, the address it was laid out at. count
// gives the elements of INTEGERS and NAMES.
struct slot_record {
  uint32_t what;
  uint32_t count;
  uint64_t position;
  uint64_t length;
  uint64_t aux;
};
static_assert(sizeof(slot_record) == 32);

// These numbers are stored in the images, so a new kind takes a new number; renumbering would make
// existing images unreadable.
enum what_kind : uint32_t {
  ABSENT = 0,
  VALUE = 1,
  NODE = 2,
  SPELLER = 3,
  CLASSIFIER = 4,
  HASH_STRING = 5,
  AUTOMATON = 6,
  PACKED_DICTIONARY = 7,
  TOKENIZER = 8,
  CASE_SEMANTIC = 9,
  CHAR_MAP = 10,
  LANGUAGE_MODEL = 11,
  THESAURUS = 12,
  INTEGERS = 13,
  NAMES = 14,
  CONTEXT = 15,
  CASE_MAPPING = 16,
  TEXT_ENTRIES = 17,  // a thesaurus's compiled entries in their stream form
};

// Slots of the nodes whose layout grew with the image version.
constexpr uint32_t query_slots(uint32_t version) { return version >= 2 ? 20 : 19; }
// The writers fill the newest layout; an older one is met only on reading. A new slot goes at the
// end, so that the indexes of the older slots hold for each version: version 1 lacks slot 3 here
// and slot 19 of the query node.
constexpr uint32_t thsrs_slots(uint32_t version) { return version >= 2 ? 4 : 3; }

// The bytes a stream writer gives, or an empty string when it failed.
template <class Write>
std::string stream_form(Write write) {
  std::string out;
  char* data = nullptr;
  size_t size = 0;
  FILE* f = open_memstream(&data, &size);
  if (f == nullptr) return out;
  const int ok = write(f);
  // The closing stands first in the test so that it also happens after a failed write: data and
  // size are settled only once the stream is flushed or closed, and data has to be freed in either
  // case.
  if (close_checked_file(f) && ok) out.assign(data, size);
  std::free(data);
  return out;
}

using buffer_own = std::unique_ptr<char, free_fn<mem_free>>;

// ---- building the tree that is written ----

struct wnode;

// One slot of a node being built. The default is an absent slot, which still takes its place in
// the table so that the slots after it keep their numbers.
struct wslot {
  uint32_t what = ABSENT;
  uint32_t count = 0;
  uint64_t value = 0;
  std::unique_ptr<wnode> node;
  // The buffer lies on the heap, so the address noted in value stays true when the slot itself
  // moves as the vector grows.
  buffer_own bytes;  // a piece laid out at its own address (`value`)
  uint64_t length = 0;
};

// ok goes false when a piece fails and spreads to the parents through child, so the root alone
// tells whether the whole tree is complete. Building goes on after a failure; image_size then
// refuses the result.
struct wnode {
  uint32_t kind;
  std::vector<wslot> slots;
  bool ok = true;
  explicit wnode(uint32_t k) : kind(k) {}
  wslot& add() { return slots.emplace_back(); }
  void value(int64_t v) {
    wslot& s = add();
    s.what = VALUE;
    s.value = static_cast<uint64_t>(v);
  }
  void absent() { add(); }
  void child(std::unique_ptr<wnode> n) {
    wslot& s = add();
    if (n == nullptr) return;
    if (!n->ok) ok = false;
    s.what = NODE;
    s.node = std::move(n);
  }
  // A piece of `what` laid out by copy (n bytes) at a new buffer's address.
  template <class F>
  void piece(uint32_t what, uint64_t n, F copy) {
    // The slot is added before the checks, so a failed piece leaves an absent one and the
    // numbering holds. A size of 0 counts as a failure, and copy is then not called.
    wslot& s = add();
    if (n == 0) {
      ok = false;
      return;
    }
    s.bytes.reset(static_cast<char*>(mem_calloc(align8(n))));
    if (s.bytes == nullptr) {
      ok = false;
      return;
    }
    const uint64_t used = copy(s.bytes.get());
    if (used == 0 || used > align8(n)) {
      ok = false;
      return;
    }
    s.what = what;
    s.length = used;
    s.value = reinterpret_cast<uintptr_t>(s.bytes.get());
  }
  // For bytes that need no relocation: value stays 0, so no layout address is recorded. Empty data
  // still marks the slot with its kind, which keeps an empty list apart from an absent one.
  void bytes(uint32_t what, uint32_t count, const void* data, uint64_t n) {
    wslot& s = add();
    s.what = what;
    s.count = count;
    s.length = n;
    if (n == 0) return;
    s.bytes.reset(static_cast<char*>(mem_calloc(align8(n))));
    if (s.bytes == nullptr) {
      ok = false;
      return;
    }
    std::memcpy(s.bytes.get(), data, n);
  }
};

using wnode_own = std::unique_ptr<wnode>;

// A null classifier is a regular state and gives an absent slot, while a size of 0 is a failure;
// put_hash_string and put_dictionary draw the same line.
void put_classifier(wnode& n, const classifier* c) {
  if (c == nullptr) return n.absent();
  n.piece(CLASSIFIER, size_classifier_image(c),
          [c](void* at) { return copy_classifier_image(at, c); });
}

void put_hash_string(wnode& n, const hash_string* h) {
  if (h == nullptr) return n.absent();
  n.piece(HASH_STRING, size_hash_string_image(h),
          [h](void* at) { return copy_hash_string_image(at, h); });
}

void put_automaton(wnode& n, FSOBJECT* f) {
  if (f == nullptr) return n.absent();
  std::vector<FSOBJECT*> made;
  // made collects the automata that have to be freed afterwards. They must live until piece has
  // copied g, which may depend on them, and are released right after.
  FSOBJECT* g = imageable_fso_speller(f, &made);
  uint64_t size = 0;
  if (g != nullptr && g->serializedSize != nullptr && g->serialize != nullptr)
    size = g->serializedSize(g);
  // Should the raise return, piece gets size 0, marks the node incomplete and does not call the
  // lambda, whose g may be null.
  if (size == 0) P_THROWF(MV_ERROR, "This speller holds an automaton without an image form.\n");
  n.piece(AUTOMATON, size, [g](void* at) { return g->serialize(g, at); });
  for (FSOBJECT* m : made) free_fso(m);
}

void put_dictionary(wnode& n, const AT_DIR_13* d) {
  if (d == nullptr) return n.absent();
  n.piece(PACKED_DICTIONARY, serialized_size_at_dir_13(d),
          [d](void* at) { return serialize_at_dir_13(at, d); });
}

void put_tokenizer(wnode& n, tokenizer_o* t) {
  if (t == nullptr) return n.absent();
  if (t->image_size == nullptr || t->copy_image == nullptr) {
    P_THROWF(MV_ERROR, "This speller holds a tokenizer without an image form.\n");
    n.absent();
    n.ok = false;
    return;
  }
  n.piece(TOKENIZER, size_image_tokenizer_o(t),
          [t](void* at) { return copy_image_tokenizer_o(at, t); });
}

void put_integers(wnode& n, const std::vector<int32_t>& v) {
  n.bytes(INTEGERS, static_cast<uint32_t>(v.size()), v.data(), v.size() * sizeof(int32_t));
}

// Names and their entries: per name u32 entry, u32 length, the bytes, zero
// padding to 4.
void put_names(wnode& n, const std::unordered_map<std::string, uint32_t>& names) {
  // A name of 2 bytes takes 8 + 2 + 2 = 12 bytes; one of 4 bytes also takes 12, without padding.
  // The map has no fixed order, so equal maps can give different bytes of the same total size.
  std::string bytes;
  for (const auto& [name, entry] : names) {
    const uint32_t words[2] = {entry, static_cast<uint32_t>(name.size())};
    bytes.append(reinterpret_cast<const char*>(words), sizeof words);
    bytes += name;
    bytes.append((4 - name.size() % 4) % 4, '\0');
  }
  n.bytes(NAMES, static_cast<uint32_t>(names.size()), bytes.data(), bytes.size());
}

wnode_own thread_node(const thread_speller* ts);

// words and fso are needed when the node is read back; fso2 and heads may be absent.
wnode_own cspeller_node(const cspeller* c) {
  auto n = std::make_unique<wnode>(CSPELLER_TYPE);
  put_dictionary(*n, c->words);
  put_automaton(*n, c->fso);
  put_automaton(*n, c->fso2);
  put_dictionary(*n, c->heads);
  return n;
}

wnode_own thsrs_node(const thsrs_speller* t) {
  auto n = std::make_unique<wnode>(THSRS_SPELLER_TYPE);
  const thesaurus* th = t->thesaurus_;
  if (th == nullptr) {
    n->absent();
  } else {
    n->piece(THESAURUS, size_thesaurus_serialized(th),
             [th](void* at) { return relocate_thesaurus_serialized(at, th); });
  }
  put_classifier(*n, t->phrases);
  put_classifier(*n, t->user_phrases);
  // The thesaurus image leaves its compiled entries out; they follow in
  // their stream form and are read back when mapped.
  if (th == nullptr || th->text == nullptr) {
    n->absent();
  } else {
    const std::string bytes = stream_form([th](FILE* f) { return write_itext_o(f, th->text); });
    if (bytes.empty()) n->ok = false;
    n->bytes(TEXT_ENTRIES, 1, bytes.data(), bytes.size());
  }
  return n;
}

wnode_own thread_node(const thread_speller* ts) {
  auto n = std::make_unique<wnode>(THREAD_SPELLER_TYPE);
  if (ts->sp == nullptr) {
    n->absent();
  } else {
    uint64_t size = 0;
    // new_image_speller hands over a finished buffer, so the slot is filled by hand instead of
    // through piece. The address is read before the move, which leaves image null.
    buffer_own image(static_cast<char*>(new_image_speller(ts->sp, &size)));
    wslot& s = n->add();
    if (image == nullptr) {
      n->ok = false;
    } else {
      s.what = SPELLER;
      s.length = size;
      s.value = reinterpret_cast<uintptr_t>(image.get());
      s.bytes = std::move(image);
    }
  }
  n->child(ts->csp != nullptr ? cspeller_node(ts->csp) : nullptr);
  put_hash_string(*n, ts->excluded);
  put_classifier(*n, ts->predefined);
  n->child(ts->thsrs != nullptr ? thsrs_node(ts->thsrs) : nullptr);
  return n;
}

// Gives a node of exactly count slots whatever the size of list: with count 3 and two elements the
// third slot is absent. The reader asks for the same count, so the indexes are kept.
wnode_own list_node(const std::vector<thread_speller*>& list, uint32_t count) {
  auto n = std::make_unique<wnode>(LIST_KIND);
  for (uint32_t i = 0; i < count; ++i) {
    thread_speller* ts = i < list.size() ? list[i] : nullptr;
    n->child(ts != nullptr ? thread_node(ts) : nullptr);
  }
  return n;
}

// Slots: encoding 0, thread 1, the nine classifiers 2 to 10, has_blacklist 11,
// restrict_ws_to_compound 12. relocate_rule lists the classifiers in the same order; as they share
// one kind, swapping two here would exchange them unnoticed.
wnode_own rspeller_node(const rspeller* rs) {
  auto n = std::make_unique<wnode>(RSPELLER_TYPE);
  n->value(rs->encoding);
  n->child(rs->thread != nullptr ? thread_node(rs->thread) : nullptr);
  for (const classifier* c :
       {rs->variations, rs->unused_list, rs->simple_freq, rs->user_simple_freq, rs->compound_freq,
        rs->user_compound_freq, rs->unused_list2, rs->comp_predefined, rs->blacklist})
    put_classifier(*n, c);
  n->value(rs->has_blacklist);
  n->value(rs->restrict_ws_to_compound);
  return n;
}

// count, not the length of the vectors, rules both speller lists. languages and index are written
// at their own lengths, which their slots record.
wnode_own multi_node(const multi_speller* ms) {
  auto n = std::make_unique<wnode>(MULTI_SPELLER_TYPE);
  n->value(ms->count);
  if (ms->language_identifier == nullptr) {
    n->absent();
  } else {
    const language_id* m = ms->language_identifier;
    n->piece(LANGUAGE_MODEL, size_image_language_id(m),
             [m](void* at) { return copy_image_language_id(at, m); });
  }
  put_integers(*n, ms->languages);
  n->child(list_node(ms->spellers, ms->count));
  n->child(list_node(ms->alt_spellers, ms->count));
  std::vector<int32_t> index(ms->index.begin(), ms->index.end());
  put_integers(*n, index);
  put_tokenizer(*n, ms->tokenizer);
  n->value(ms->by_name);
  put_names(*n, ms->names);
  return n;
}

wnode_own query_node(const query_speller* qs) {
  auto n = std::make_unique<wnode>(QUERY_SPELLER_TYPE);
  const uint32_t k = qs->nb_special_spellers;
  n->value(k);
  n->child(list_node(qs->special_spellers, k));
  std::vector<int32_t> max_words(qs->max_query_words);
  // Brought to exactly k entries because read_integers accepts no other count: {5, 2} is stored as
  // {5, 2, 0} for k = 3 and as {5} for k = 1.
  max_words.resize(k, 0);
  put_integers(*n, max_words);
  for (const std::vector<FSOBJECT*>* triggers :
       {&qs->first_words_triggers, &qs->next_words_triggers}) {
    // A list of automata, not of nodes: its slots are AUTOMATON or absent, and relocate_query
    // reads them with piece_automaton.
    auto list = std::make_unique<wnode>(LIST_KIND);
    for (uint32_t i = 0; i < k; ++i)
      put_automaton(*list, i < triggers->size() ? (*triggers)[i] : nullptr);
    n->child(std::move(list));
  }
  n->value(qs->max_words_trigger);
  n->child(qs->multi != nullptr ? multi_node(qs->multi) : nullptr);
  put_tokenizer(*n, qs->tokenizer);
  put_tokenizer(*n, qs->speller_tokenizer);
  if (qs->semantic == nullptr) {
    n->absent();
  } else {
    const case_semantic* cs = qs->semantic;
    n->piece(CASE_SEMANTIC, size_case_semantic_image(cs),
             [cs](void* at) { return copy_case_semantic_image(at, cs); });
  }
  if (qs->default_context == nullptr) {
    n->absent();
  } else {
    const std::string bytes =
        stream_form([qs](FILE* f) { return write_query_speller_context(f, qs->default_context); });
    if (bytes.empty()) n->ok = false;
    n->bytes(CONTEXT, 1, bytes.data(), bytes.size());
  }
  n->value(qs->has_rspeller_entries);
  n->value(qs->has_named_spellers);
  n->value(qs->rspeller_entries_by_name);
  put_names(*n, qs->rspeller_names);
  // The entry count lands in slot 15, behind the names it bounds in slot 14, so the reader takes
  // it first.
  const uint32_t e = qs->nb_rspeller_entries;
  n->value(e);
  std::vector<int32_t> languages(qs->rspeller_languages);
  languages.resize(e, 0);
  put_integers(*n, languages);
  auto entries = std::make_unique<wnode>(LIST_KIND);
  for (uint32_t i = 0; i < e; ++i) {
    const rspeller* rs = i < qs->rspeller_entries.size() ? qs->rspeller_entries[i] : nullptr;
    entries->child(rs != nullptr ? rspeller_node(rs) : nullptr);
  }
  n->child(std::move(entries));
  if (qs->char_map == nullptr) {
    n->absent();
  } else {
    const chmap* m = qs->char_map;
    n->piece(CHAR_MAP, size_chmap_image(m), [m](void* at) { return copy_chmap_image(at, m); });
  }
  if (qs->mapping == nullptr) {
    n->absent();
  } else {
    const case_mapping* m = qs->mapping;
    n->piece(CASE_MAPPING, size_case_mapping_image(m),
             [m](void* at) { return copy_case_mapping_image(at, m); });
  }
  return n;
}

// ---- laying the tree out ----

uint64_t table_size(const wnode& n) { return align8(sizeof(node_head) + n.slots.size() * 32); }

// Counts what emit will write: the node's table, then child trees and padded pieces. VALUE and
// absent slots cost nothing beyond their 32 bytes. An rspeller node with all parts absent takes 8
// + 13 * 32 = 424 bytes, and an image of it 472.
uint64_t tree_size(const wnode& n) {
  uint64_t total = table_size(n);
  for (const wslot& s : n.slots) {
    if (s.what == NODE)
      total += tree_size(*s.node);
    else if (s.bytes != nullptr)
      total += align8(s.length);
  }
  return total;
}

// Where the bytes go: a buffer, or a stream written in order.
struct sink {
  char* buf = nullptr;
  FILE* stream = nullptr;
  uint64_t at = 0;
  bool ok = true;
  // Moves at by whole multiples of 8, so that the next item starts aligned: 13 bytes take 16. A
  // stream gets zeros as padding; in a buffer the gap is skipped and keeps what the target held.
  void put(const void* data, uint64_t n) {
    const uint64_t padded = align8(n);
    if (buf != nullptr) {
      if (n > 0) std::memcpy(buf + at, data, n);
    } else if (ok) {
      static const char zeros[8] = {};
      if ((n > 0 && std::fwrite(data, 1, n, stream) != n) ||
          (padded > n && std::fwrite(zeros, 1, padded - n, stream) != padded - n))
        ok = false;
    }
    at += padded;
  }
};

void emit(sink& out, const wnode& n) {
  std::vector<char> table(table_size(n), 0);
  node_head head{n.kind, static_cast<uint32_t>(n.slots.size())};
  std::memcpy(table.data(), &head, sizeof head);
  // First place after this node's table. Behind the 48-byte header a root with 20 slots has a
  // table of 648 bytes, so its first piece lies at 696. at starts with the header, which makes
  // positions relative to the image, not to the file it may be written into.
  uint64_t cursor = out.at + table.size();
  for (size_t i = 0; i < n.slots.size(); ++i) {
    const wslot& s = n.slots[i];
    slot_record r{s.what, s.count, 0, 0, s.value};
    if (s.what == NODE) {
      r.position = cursor;
      r.length = tree_size(*s.node);
      cursor += r.length;
    } else if (s.bytes != nullptr) {
      r.position = cursor;
      r.length = s.length;
      cursor += align8(s.length);
    }
    std::memcpy(table.data() + sizeof head + i * sizeof r, &r, sizeof r);
  }
  out.put(table.data(), table.size());
  // This loop must visit the slots in the order and with the sizes the first one assumed, as the
  // positions are already written.
  for (const wslot& s : n.slots) {
    if (s.what == NODE)
      emit(out, *s.node);
    else if (s.bytes != nullptr)
      out.put(s.bytes.get(), s.length);
  }
}

uint64_t image_size(const wnode_own& root) {
  return root != nullptr && root->ok ? sizeof(stack_header) + tree_size(*root) : 0;
}

// Lays the image out in buf (its address the layout base) when buf is given,
// else writes it at the stream's position (layout base 0). Returns the bytes
// used, 0 when the tree is incomplete or a write failed.
uint64_t lay_tree(const wnode_own& root, uint32_t type, char* buf, FILE* stream) {
  const uint64_t total = image_size(root);
  if (total == 0) return 0;
  stack_header h{IMAGE_TAG, type,  SPELLER_STACK_IMAGE_VERSION, 0,
                 0,         total, sizeof(stack_header),        0};
  if (buf != nullptr) h.base = reinterpret_cast<uintptr_t>(buf);
  sink out{buf, stream};
  out.put(&h, sizeof h);
  emit(out, *root);
  // The bytes laid out have to agree with the size announced in the header; a difference means
  // that tree_size and emit disagree and the positions are wrong.
  return out.ok && out.at == total ? total : 0;
}

// Without direct the whole image is built in memory first, and its buffer address goes in as base;
// with direct it is streamed and base stays 0. An incomplete tree returns before a file is opened.
// *size is set on success of the buffered way alone.
int save_tree(const wnode_own& root, uint32_t type, const char* path, uint64_t* size, bool direct) {
  const uint64_t total = image_size(root);
  if (total == 0) return 0;
  if (!direct) {
    buffer_own buf(static_cast<char*>(mem_calloc(total)));
    if (buf == nullptr || lay_tree(root, type, buf.get(), nullptr) != total ||
        !save_image_buffer(path, buf.get(), total))
      return 0;
    if (size != nullptr) *size = total;
    return 1;
  }
  checked_save save(path);
  if (save.stream() == nullptr) {
    P_THROWF(MV_ERROR, "%s: cannot open file for writing\n", path);
    return 0;
  }
  if (lay_tree(root, type, nullptr, save.stream()) != total || !save.commit()) {
    P_THROWF(MV_ERROR, "%s: cannot open file for writing\n", path);
    return 0;
  }
  return 1;
}

// ---- reading the tree back ----

struct reader {
  const char* view;
  uint64_t length;
  uint32_t version;

  // Finds a node and checks it before a slot is read. The limits are tested by subtraction and
  // division, so large numbers cannot wrap: with 52 bytes left from position on, 44 remain behind
  // the head and hold one slot. A count taken from the image is thus bounded by the bytes present
  // before a list is looped over. The records are used in place, so view itself must be 8-aligned.
  const slot_record* node(uint64_t position, uint32_t kind, uint32_t slots) const {
    if (position % 8 != 0 || position > length || length - position < sizeof(node_head))
      return nullptr;
    node_head h{};
    std::memcpy(&h, view + position, sizeof h);
    if (h.kind != kind || h.slots != slots ||
        (length - position - sizeof h) / sizeof(slot_record) < slots)
      return nullptr;
    return reinterpret_cast<const slot_record*>(view + position + sizeof h);
  }
  // The bytes of a piece of `what`: null for an absent one (*ok kept), else
  // the bytes (or *ok cleared when the slot is not of that kind or its piece
  // leaves the mapping).
  const char* piece(const slot_record& s, uint32_t what, bool* ok) const {
    if (s.what == ABSENT) return nullptr;
    // An empty piece is refused. INTEGERS and NAMES may be empty, so their readers settle a count
    // of 0 before they come here.
    if (s.what != what || s.position % 8 != 0 || s.position > length ||
        length - s.position < s.length || s.length == 0) {
      *ok = false;
      return nullptr;
    }
    return view + s.position;
  }
  image_reloc reloc(const slot_record& s) const {
    // Pairs the piece's present address with aux, the address it had when its inner pointers were
    // written.
    return make_image_reloc(view + s.position, s.length, s.aux);
  }
};

// Releases a half-built record on an early return, so the release function must cope with fields
// that are not filled yet. take hands the record out and disarms the destructor.
template <class T>
struct owned {
  T* p = nullptr;
  void (*release)(T*);
  explicit owned(void (*r)(T*)) : release(r) {}
  ~owned() {
    if (p != nullptr) release(p);
  }
  T* take() {
    T* q = p;
    p = nullptr;
    return q;
  }
};

// A classifier from the image (owner -1), or one attached later.
void drop_classifier(classifier* c) {
  if (c != nullptr) free_classifier(c, c->owner);
}

classifier* piece_classifier(const reader& rd, const slot_record& s, bool* ok) {
  const char* p = rd.piece(s, CLASSIFIER, ok);
  if (p == nullptr) return nullptr;
  const image_reloc r = rd.reloc(s);
  classifier* c = offset_pointers_classifier(p, &r);
  if (c == nullptr) *ok = false;
  return c;
}

hash_string* piece_hash_string(const reader& rd, const slot_record& s, bool* ok) {
  const char* p = rd.piece(s, HASH_STRING, ok);
  if (p == nullptr) return nullptr;
  const image_reloc r = rd.reloc(s);
  hash_string* h = offset_pointers_hash_string(p, &r);
  if (h == nullptr) *ok = false;
  return h;
}

FSOBJECT* piece_automaton(const reader& rd, const slot_record& s, bool* ok) {
  if (rd.piece(s, AUTOMATON, ok) == nullptr) return nullptr;
  const image_reloc r = rd.reloc(s);
  return relocate_image_fso_speller(&r, reinterpret_cast<const void*>(s.aux), ok);
}

AT_DIR_13* piece_dictionary(const reader& rd, const slot_record& s, bool* ok) {
  const char* p = rd.piece(s, PACKED_DICTIONARY, ok);
  if (p == nullptr) return nullptr;
  const image_reloc r = rd.reloc(s);
  AT_DIR_13* d = offset_pointers_at_dir_13(p, &r);
  if (d == nullptr) *ok = false;
  return d;
}

tokenizer_o* piece_tokenizer(const reader& rd, const slot_record& s, bool* ok) {
  const char* p = rd.piece(s, TOKENIZER, ok);
  if (p == nullptr) return nullptr;
  const image_reloc r = rd.reloc(s);
  tokenizer_o* t = offset_pointers_tokenizer_speller_o(p, &r);
  if (t == nullptr) *ok = false;
  return t;
}

// A tokenizer relocated from the image (owner -1), or one made on the heap.
void drop_tokenizer(tokenizer_o* t) {
  if (t == nullptr) return;
  if (t->owner == -1 && t->free_mapped != nullptr)
    t->free_mapped(t);
  else if (t->owner != -1)
    free_tokenizer_o(t, t->owner);
}

bool read_integers(const reader& rd, const slot_record& s, uint32_t count,
                   std::vector<int32_t>* out) {
  out->clear();
  // Count and length must agree exactly; the product is taken in 64 bits so that it cannot wrap.
  // The vector grows only after piece has found the bytes inside the view.
  if (s.what != INTEGERS || s.count != count || s.length != uint64_t{count} * 4) return false;
  if (count == 0) return true;
  bool ok = true;
  const char* p = rd.piece(s, INTEGERS, &ok);
  if (!ok || p == nullptr) return false;
  out->resize(count);
  std::memcpy(out->data(), p, s.length);
  return true;
}

bool read_names(const reader& rd, const slot_record& s, uint32_t entries,
                std::unordered_map<std::string, uint32_t>* out) {
  out->clear();
  if (s.what != NAMES) return false;
  if (s.count == 0) return s.length == 0;
  bool ok = true;
  const char* p = rd.piece(s, NAMES, &ok);
  if (!ok || p == nullptr) return false;
  uint64_t at = 0;
  for (uint32_t i = 0; i < s.count; ++i) {
    uint32_t words[2] = {};
    // The test at the end of the loop keeps at from passing s.length, so the differences taken
    // here cannot wrap.
    if (s.length - at < sizeof words) return false;
    std::memcpy(words, p + at, sizeof words);
    at += sizeof words;
    // The entry must be below entries and the name must lie wholly inside the slot. A repeated
    // name keeps its last entry.
    if (words[0] >= entries || s.length - at < words[1]) return false;
    (*out)[std::string(p + at, words[1])] = words[0];
    at += words[1] + (4 - words[1] % 4) % 4;
    if (at > s.length) return false;
  }
  return at == s.length;
}

// Asked before aux is used as a number, because in a relocatable piece it holds an address.
bool is_value(const slot_record& s) { return s.what == VALUE; }

// ---- relocation of each record ----

void release_cspeller(cspeller* c) { free_cspeller(c, 0); }

cspeller* relocate_cspeller(const reader& rd, uint64_t position) {
  const slot_record* s = rd.node(position, CSPELLER_TYPE, 4);
  if (s == nullptr) return nullptr;
  owned<cspeller> c(release_cspeller);
  c.p = new_cspeller();
  if (c.p == nullptr) return nullptr;
  bool ok = true;
  c.p->words = piece_dictionary(rd, s[0], &ok);
  if (ok) c.p->fso = piece_automaton(rd, s[1], &ok);
  if (ok) c.p->fso2 = piece_automaton(rd, s[2], &ok);
  if (ok) c.p->heads = piece_dictionary(rd, s[3], &ok);
  if (!ok || c.p->words == nullptr || c.p->fso == nullptr) return nullptr;
  return c.take();
}

void release_thsrs(thsrs_speller* t) {
  if (t == nullptr) return;
  if (t->thesaurus_ != nullptr) {
    // A clone leaves its compiled entries to their holder: here, this record.
    if (t->thesaurus_->image_marker == -1) {
      // Pairs with the refcount step in relocate_thsrs; the pointer is cleared before
      // free_thesaurus gets the record.
      free_itext_o(t->thesaurus_->text);
      t->thesaurus_->text = nullptr;
    }
    free_thesaurus(t->thesaurus_);
  }
  drop_classifier(t->phrases);
  drop_classifier(t->user_phrases);
  std::free(t);
}

thsrs_speller* relocate_thsrs(const reader& rd, uint64_t position) {
  const slot_record* s = rd.node(position, THSRS_SPELLER_TYPE, thsrs_slots(rd.version));
  if (s == nullptr) return nullptr;
  owned<thsrs_speller> t(release_thsrs);
  t.p = new_thsrs_speller();
  if (t.p == nullptr) return nullptr;
  t.p->owner = -1;
  bool ok = true;
  if (const char* p = rd.piece(s[0], THESAURUS, &ok)) {
    const image_reloc r = rd.reloc(s[0]);
    t.p->thesaurus_ = clone_thesaurus_serialized_heap(p, &r);
    if (t.p->thesaurus_ == nullptr) ok = false;
  }
  if (ok) t.p->phrases = piece_classifier(rd, s[1], &ok);
  if (ok) t.p->user_phrases = piece_classifier(rd, s[2], &ok);
  if (!ok) return nullptr;
  // A version 1 node ends with slot 2, so s[3] would lie past its table.
  if (thsrs_slots(rd.version) > 3) {
    const char* p = rd.piece(s[3], TEXT_ENTRIES, &ok);
    if (!ok || (p != nullptr && t.p->thesaurus_ == nullptr)) return nullptr;
    if (p != nullptr) {
      // fmemopen takes a writable pointer, but mode rb only reads. The slot's length leaves out
      // the padding, so the test for the end of the stream below is exact.
      FILE* f = fmemopen(const_cast<char*>(p), s[3].length, "rb");
      if (f == nullptr) return nullptr;
      itext_o* text = read_itext_o(f);
      // Every byte of the slot belongs to the entries.
      const bool whole = text != nullptr && std::fgetc(f) == EOF;
      fclose_file(f);
      if (!whole) {
        free_itext_o(text);
        return nullptr;
      }
      // Counts this record's hold on the entries, for release_thsrs to give back. It comes after
      // the refusal above, which frees entries that nobody holds yet.
      ++text->refcount;
      t.p->thesaurus_->text = text;
    }
  }
  return t.take();
}

thread_speller* relocate_thread(const reader& rd, uint64_t position) {
  const slot_record* s = rd.node(position, THREAD_SPELLER_TYPE, 5);
  if (s == nullptr) return nullptr;
  owned<thread_speller> ts(free_relocated_thread_speller);
  // Zeroed, because the release function looks at fields that an early return leaves unset; calloc
  // also matches the std::free there.
  ts.p = static_cast<thread_speller*>(std::calloc(1, sizeof(thread_speller)));
  if (ts.p == nullptr) return nullptr;
  ts.p->owner = -1;
  ts.p->image[0] = SPELLER_IMAGE_RELOCATED;
  bool ok = true;
  if (const char* p = rd.piece(s[0], SPELLER, &ok)) {
    ts.p->sp = relocate_image_speller(p, s[0].length);
    if (ts.p->sp == nullptr) return nullptr;
  }
  if (!ok) return nullptr;
  // Three cases, met again for the other child records: a node must relocate, an absent slot
  // leaves null, and a slot of another kind refuses the image.
  if (s[1].what == NODE) {
    ts.p->csp = relocate_cspeller(rd, s[1].position);
    if (ts.p->csp == nullptr) return nullptr;
  } else if (s[1].what != ABSENT) {
    return nullptr;
  }
  ts.p->excluded = piece_hash_string(rd, s[2], &ok);
  if (ok) ts.p->predefined = piece_classifier(rd, s[3], &ok);
  if (!ok) return nullptr;
  if (s[4].what == NODE) {
    ts.p->thsrs = relocate_thsrs(rd, s[4].position);
    if (ts.p->thsrs == nullptr) return nullptr;
  } else if (s[4].what != ABSENT) {
    return nullptr;
  }
  return ts.take();
}

// The thread spellers of a list node of `count` elements.
bool relocate_thread_list(const reader& rd, const slot_record& s, uint32_t count,
                          std::vector<thread_speller*>* out) {
  if (s.what != NODE) return false;
  const slot_record* e = rd.node(s.position, LIST_KIND, count);
  if (e == nullptr) return false;
  for (uint32_t i = 0; i < count; ++i) {
    thread_speller* ts = nullptr;
    if (e[i].what == NODE) {
      ts = relocate_thread(rd, e[i].position);
      if (ts == nullptr) return false;
    } else if (e[i].what != ABSENT) {
      return false;
    }
    // Pushed at once, and as null for an absent element: the indexes match the image, and after a
    // later failure the owner's release finds the elements already made.
    out->push_back(ts);
  }
  return true;
}

rspeller* relocate_rule(const reader& rd, uint64_t position) {
  const slot_record* s = rd.node(position, RSPELLER_TYPE, 13);
  if (s == nullptr || !is_value(s[0]) || !is_value(s[11]) || !is_value(s[12])) return nullptr;
  owned<rspeller> rs(free_relocated_rspeller);
  rs.p = new_rspeller();
  if (rs.p == nullptr) return nullptr;
  rs.p->owner = -1;
  rs.p->image[0] = SPELLER_IMAGE_RELOCATED;
  rs.p->encoding = static_cast<uint32_t>(s[0].aux);
  rs.p->has_blacklist = static_cast<uint32_t>(s[11].aux);
  rs.p->restrict_ws_to_compound = static_cast<uint32_t>(s[12].aux);
  if (s[1].what == NODE) {
    rs.p->thread = relocate_thread(rd, s[1].position);
    if (rs.p->thread == nullptr) return nullptr;
  } else if (s[1].what != ABSENT) {
    return nullptr;
  }
  classifier** lists[] = {
      &rs.p->variations,       &rs.p->unused_list,     &rs.p->simple_freq,
      &rs.p->user_simple_freq, &rs.p->compound_freq,   &rs.p->user_compound_freq,
      &rs.p->unused_list2,     &rs.p->comp_predefined, &rs.p->blacklist};
  bool ok = true;
  for (size_t i = 0; i < 9 && ok; ++i) *lists[i] = piece_classifier(rd, s[2 + i], &ok);
  if (!ok) return nullptr;
  return rs.take();
}

multi_speller* relocate_multi(const reader& rd, uint64_t position) {
  const slot_record* s = rd.node(position, MULTI_SPELLER_TYPE, 9);
  // The count is stored in 64 bits; one above 32 bits is refused here because the cast below would
  // cut it to a smaller number.
  if (s == nullptr || !is_value(s[0]) || !is_value(s[7]) || s[0].aux > UINT32_MAX) return nullptr;
  owned<multi_speller> ms(free_relocated_multi_speller);
  ms.p = new_multi_speller();
  ms.p->owner = -1;
  ms.p->image[0] = SPELLER_IMAGE_RELOCATED;
  const uint32_t count = static_cast<uint32_t>(s[0].aux);
  ms.p->by_name = static_cast<int32_t>(s[7].aux);
  bool ok = true;
  if (const char* p = rd.piece(s[1], LANGUAGE_MODEL, &ok)) {
    const image_reloc r = rd.reloc(s[1]);
    ms.p->language_identifier = relocate_language_id(p, &r);
    if (ms.p->language_identifier == nullptr) return nullptr;
  }
  // Fewer languages than elements are accepted, more are not. Within that limit the length of the
  // list is taken from the slot itself.
  if (!ok || s[2].count > count || !read_integers(rd, s[2], s[2].count, &ms.p->languages) ||
      !relocate_thread_list(rd, s[3], count, &ms.p->spellers) ||
      !relocate_thread_list(rd, s[4], count, &ms.p->alt_spellers))
    return nullptr;
  ms.p->count = count;
  std::vector<int32_t> index;
  if (s[5].what != INTEGERS || !read_integers(rd, s[5], s[5].count, &index)) return nullptr;
  for (int32_t v : index) {
    if (v < 0 || (static_cast<uint32_t>(v) >= count && static_cast<uint32_t>(v) != MV_NONE))
      return nullptr;
    ms.p->index.push_back(static_cast<uint32_t>(v));
  }
  ms.p->tokenizer = piece_tokenizer(rd, s[6], &ok);
  if (!ok || !read_names(rd, s[8], count, &ms.p->names)) return nullptr;
  return ms.take();
}

query_speller* relocate_query(const reader& rd, uint64_t position) {
  const slot_record* s = rd.node(position, QUERY_SPELLER_TYPE, query_slots(rd.version));
  if (s == nullptr) return nullptr;
  for (int i : {0, 5, 11, 12, 13, 15})
    if (!is_value(s[i])) return nullptr;
  if (s[0].aux > UINT32_MAX || s[15].aux > UINT32_MAX) return nullptr;
  owned<query_speller> qs(free_relocated_query_speller);
  qs.p = new_query_speller();
  qs.p->owner = -1;
  qs.p->image[0] = SPELLER_IMAGE_RELOCATED;
  const uint32_t k = static_cast<uint32_t>(s[0].aux);
  if (!relocate_thread_list(rd, s[1], k, &qs.p->special_spellers)) return nullptr;
  qs.p->nb_special_spellers = k;
  if (!read_integers(rd, s[2], k, &qs.p->max_query_words)) return nullptr;
  bool ok = true;
  for (int j = 0; j < 2; ++j) {
    std::vector<FSOBJECT*>& triggers =
        j == 0 ? qs.p->first_words_triggers : qs.p->next_words_triggers;
    if (s[3 + j].what != NODE) return nullptr;
    const slot_record* e = rd.node(s[3 + j].position, LIST_KIND, k);
    if (e == nullptr) return nullptr;
    // An absent automaton becomes a null entry, so position i belongs to special speller i in both
    // lists.
    for (uint32_t i = 0; i < k && ok; ++i) triggers.push_back(piece_automaton(rd, e[i], &ok));
    if (!ok) return nullptr;
  }
  qs.p->max_words_trigger = static_cast<int32_t>(s[5].aux);
  if (s[6].what == NODE) {
    qs.p->multi = relocate_multi(rd, s[6].position);
    if (qs.p->multi == nullptr) return nullptr;
  } else if (s[6].what != ABSENT) {
    return nullptr;
  }
  qs.p->tokenizer = piece_tokenizer(rd, s[7], &ok);
  // The query speller's own speller tokenizer gives way to the image's.
  tokenizer_o* speller_tokenizer = ok ? piece_tokenizer(rd, s[8], &ok) : nullptr;
  if (!ok) return nullptr;
  if (speller_tokenizer != nullptr) {
    // With an absent slot this step is passed over, and the tokenizer set by new_query_speller
    // stays in use.
    drop_tokenizer(qs.p->speller_tokenizer);
    qs.p->speller_tokenizer = speller_tokenizer;
  }
  if (const char* p = rd.piece(s[9], CASE_SEMANTIC, &ok)) {
    const image_reloc r = rd.reloc(s[9]);
    qs.p->semantic = offset_pointers_case_semantic(p, &r);
    if (qs.p->semantic == nullptr) return nullptr;
  }
  if (!ok) return nullptr;
  if (const char* p = rd.piece(s[10], CONTEXT, &ok)) {
    FILE* f = fmemopen(const_cast<char*>(p), s[10].length, "rb");
    if (f == nullptr) return nullptr;
    qs.p->default_context = read_query_speller_context(f);
    fclose_file(f);
    if (qs.p->default_context == nullptr) return nullptr;
  }
  if (!ok) return nullptr;
  qs.p->has_rspeller_entries = static_cast<int32_t>(s[11].aux);
  qs.p->has_named_spellers = static_cast<int32_t>(s[12].aux);
  qs.p->rspeller_entries_by_name = static_cast<int32_t>(s[13].aux);
  const uint32_t e = static_cast<uint32_t>(s[15].aux);
  if (!read_names(rd, s[14], e, &qs.p->rspeller_names) ||
      !read_integers(rd, s[16], e, &qs.p->rspeller_languages) || s[17].what != NODE)
    return nullptr;
  const slot_record* list = rd.node(s[17].position, LIST_KIND, e);
  if (list == nullptr) return nullptr;
  for (uint32_t i = 0; i < e; ++i) {
    rspeller* rs = nullptr;
    if (list[i].what == NODE) {
      rs = relocate_rule(rd, list[i].position);
      if (rs == nullptr) return nullptr;
    } else if (list[i].what != ABSENT) {
      return nullptr;
    }
    qs.p->rspeller_entries.push_back(rs);
  }
  qs.p->nb_rspeller_entries = e;
  if (const char* p = rd.piece(s[18], CHAR_MAP, &ok)) {
    const image_reloc r = rd.reloc(s[18]);
    qs.p->char_map = offset_pointers_chmap(p, &r);
    if (qs.p->char_map == nullptr) return nullptr;
    // Tells release_char_map_query_speller which release call the map needs. The bit is or-ed in
    // so that the relocated mark in the same word stays.
    qs.p->image[0] |= CHAR_MAP_FROM_IMAGE;
  }
  if (!ok) return nullptr;
  // Version 1 ends with the character map in slot 18; mapping then keeps the value
  // new_query_speller gave it.
  if (query_slots(rd.version) > 19) {
    if (const char* p = rd.piece(s[19], CASE_MAPPING, &ok)) {
      const image_reloc r = rd.reloc(s[19]);
      qs.p->mapping = offset_pointers_case_mapping(p, &r);
      if (qs.p->mapping == nullptr) return nullptr;
    }
    if (!ok) return nullptr;
  }
  return qs.take();
}

// The top node's position after the header checks (the image version in
// *version), or 0.
uint64_t top_of(const void* view, uint64_t length, uint32_t type, uint32_t* version) {
  stack_header h{};
  if (view == nullptr || length < sizeof h) return 0;
  std::memcpy(&h, view, sizeof h);
  // size must equal the length exactly, so a cut or extended file is refused, and so is a view
  // that does not start at the header. Since root is fixed at 48, 0 is free to mean failure.
  if (h.tag != IMAGE_TAG || h.type != type || h.version < SPELLER_STACK_IMAGE_MIN_VERSION ||
      h.version > SPELLER_STACK_IMAGE_VERSION || h.zero != 0 || h.size != length ||
      h.root != sizeof h)
    return 0;
  *version = h.version;
  return h.root;
}

// Common entry for the four record types. However deep a refusal comes from, it arrives here as
// null, and image_refuse is called once.
template <class T, T* (*relocate)(const reader&, uint64_t)>
T* relocate_top(const void* view, uint64_t length, uint32_t type) {
  uint32_t version = 0;
  const uint64_t root = top_of(view, length, type, &version);
  T* t =
      root != 0 ? relocate(reader{static_cast<const char*>(view), length, version}, root) : nullptr;
  if (t == nullptr) image_refuse();
  return t;
}

// Maps path and relocates it; the mapping goes into the object's image
// words (address, length).
template <class T>
T* load_top(const char* path, T* (*relocate)(const void*, uint64_t)) {
  uint64_t length = 0;
  void* view = map_image_file(path, &length);
  if (view == nullptr) return nullptr;
  T* t = relocate(view, length);
  // relocate has already freed its half-built record by now, so nothing refers to the view when it
  // is unmapped.
  if (t == nullptr) {
    unmap_image(view, length);
    return nullptr;
  }
  // Word 0 is taken by the flags, so the mapping goes into words 1 and 2.
  t->image[1] = reinterpret_cast<uintptr_t>(view);
  t->image[2] = length;
  return t;
}

template <class T>
void unmap_top(T* t) {
  void* view = reinterpret_cast<void*>(static_cast<uintptr_t>(t->image[1]));
  if (view != nullptr) unmap_image(view, t->image[2]);
}

}  // namespace

// ---- writers ----

#define SPELLER_IMAGE_OPERATIONS(T, name, node, type)                        \
  uint64_t size_image_##name(const T* x) { return image_size(node(x)); }     \
  uint64_t copy_image_##name(void* target, const T* x) {                     \
    return lay_tree(node(x), type, static_cast<char*>(target), nullptr);     \
  }                                                                          \
  uint64_t serialize_to_file_##name(FILE* stream, const T* x) {              \
    return lay_tree(node(x), type, nullptr, stream);                         \
  }                                                                          \
  int create_mmapfile_##name(const T* x, const char* path, uint64_t* size) { \
    return save_tree(node(x), type, path, size, false);                      \
  }                                                                          \
  int create_mmapfile_direct_##name(const T* x, const char* path) {          \
    return save_tree(node(x), type, path, nullptr, true);                    \
  }

// Each function builds the tree afresh, leaves included, so a size call followed by a copy call
// does the work twice and needs the object unchanged in between. The target of copy_image_ must
// offer the bytes size_image_ reports; no length is passed to check it. 0 means failure for all of
// them.
SPELLER_IMAGE_OPERATIONS(thread_speller, thread_speller, thread_node, THREAD_SPELLER_TYPE)
SPELLER_IMAGE_OPERATIONS(rspeller, rspeller, rspeller_node, RSPELLER_TYPE)
SPELLER_IMAGE_OPERATIONS(multi_speller, multi_speller, multi_node, MULTI_SPELLER_TYPE)
SPELLER_IMAGE_OPERATIONS(query_speller, query_speller, query_node, QUERY_SPELLER_TYPE)

#undef SPELLER_IMAGE_OPERATIONS

// ---- relocation ----

thread_speller* relocate_image_thread_speller(const void* view, uint64_t length) {
  // The view must stay in place until the record is freed, since relocated pieces are used where
  // they lie. Releasing it afterwards is the caller's part.
  return relocate_top<thread_speller, relocate_thread>(view, length, THREAD_SPELLER_TYPE);
}
rspeller* relocate_image_rspeller(const void* view, uint64_t length) {
  return relocate_top<rspeller, relocate_rule>(view, length, RSPELLER_TYPE);
}
multi_speller* relocate_image_multi_speller(const void* view, uint64_t length) {
  return relocate_top<multi_speller, relocate_multi>(view, length, MULTI_SPELLER_TYPE);
}
query_speller* relocate_image_query_speller(const void* view, uint64_t length) {
  return relocate_top<query_speller, relocate_query>(view, length, QUERY_SPELLER_TYPE);
}

// Also serves the guard in relocate_thread, so it meets records with only part of their fields
// set. It leaves the mapping alone; free_mmap_thread_speller gives that back afterwards.
void free_relocated_thread_speller(thread_speller* ts) {
  if (ts == nullptr) return;
  free_relocated_speller(ts->sp);
  free_cspeller(ts->csp, 0);
  if (ts->excluded != nullptr) release_hash_string(ts->excluded, ts->excluded->owner);
  drop_classifier(ts->predefined);
  release_thsrs(ts->thsrs);
  std::free(ts);
}

void free_relocated_rspeller(rspeller* rs) {
  if (rs == nullptr) return;
  if (rs->thread != nullptr) free_thread_speller(rs->thread, rs->thread->owner);
  for (classifier* c :
       {rs->variations, rs->unused_list, rs->simple_freq, rs->user_simple_freq, rs->compound_freq,
        rs->user_compound_freq, rs->unused_list2, rs->comp_predefined, rs->blacklist})
    drop_classifier(c);
  std::free(rs);
}

void free_relocated_multi_speller(multi_speller* ms) {
  if (ms == nullptr) return;
  if (ms->language_identifier != nullptr)
    free_language_id(ms->language_identifier, ms->language_identifier->owner);
  // Named entries attached after mapping are ordinary thread spellers: each
  // goes through its own release.
  for (const std::vector<thread_speller*>* v : {&ms->spellers, &ms->alt_spellers})
    for (thread_speller* ts : *v)
      if (ts != nullptr) free_thread_speller(ts, ts->owner);
  drop_tokenizer(ms->tokenizer);
  // delete, not std::free as for the two records above: the vectors and the name map need their
  // destructors.
  delete ms;
}

void free_relocated_query_speller(query_speller* qs) {
  if (qs == nullptr) return;
  for (thread_speller* ts : qs->special_spellers)
    if (ts != nullptr) free_thread_speller(ts, ts->owner);
  for (const std::vector<FSOBJECT*>* v : {&qs->first_words_triggers, &qs->next_words_triggers})
    for (FSOBJECT* f : *v)
      if (f != nullptr) free_fso(f);
  if (qs->multi != nullptr) free_multi_speller(qs->multi, qs->multi->owner);
  drop_tokenizer(qs->tokenizer);
  drop_tokenizer(qs->speller_tokenizer);
  if (qs->semantic != nullptr) free_case_semantic(qs->semantic, -1);
  free_query_speller_context(qs->default_context, 0);
  for (rspeller* rs : qs->rspeller_entries)
    if (rs != nullptr) free_rspeller(rs, rs->owner);
  // Has to come before delete, as it reads the flag and clears the pointer inside qs.
  release_char_map_query_speller(qs);
  if (qs->mapping != nullptr) free_case_mapping(qs->mapping, qs->mapping->owner);
  delete qs;
}

// ---- files ----

thread_speller* load_mmap_thread_speller(const char* path) {
  return load_top(path, relocate_image_thread_speller);
}
rspeller* load_mmap_rspeller(const char* path) { return load_top(path, relocate_image_rspeller); }
multi_speller* load_mmap_multi_speller(const char* path) {
  return load_top(path, relocate_image_multi_speller);
}
query_speller* load_mmap_query_speller(const char* path) {
  return load_top(path, relocate_image_query_speller);
}

void free_mmap_thread_speller(thread_speller* ts) {
  if (ts == nullptr) return;
  // The shallow copy saves the image words, which the release destroys. Unmapping comes last
  // because the release may still follow pointers into the view.
  thread_speller copy = *ts;
  free_relocated_thread_speller(ts);
  unmap_top(&copy);
}
void free_mmap_rspeller(rspeller* rs) {
  if (rs == nullptr) return;
  rspeller copy = *rs;
  free_relocated_rspeller(rs);
  unmap_top(&copy);
}
void free_mmap_multi_speller(multi_speller* ms) {
  if (ms == nullptr) return;
  // Two words are saved instead of the whole record, whose vectors would be copied element by
  // element.
  const uint64_t words[2] = {ms->image[1], ms->image[2]};
  free_relocated_multi_speller(ms);
  if (words[0] != 0)
    unmap_image(reinterpret_cast<void*>(static_cast<uintptr_t>(words[0])), words[1]);
}
void free_mmap_query_speller(query_speller* qs) {
  if (qs == nullptr) return;
  const uint64_t words[2] = {qs->image[1], qs->image[2]};
  free_relocated_query_speller(qs);
  if (words[0] != 0)
    unmap_image(reinterpret_cast<void*>(static_cast<uintptr_t>(words[0])), words[1]);
}

// The flag is cleared along with the pointer, so a map set afterwards is released as a heap map,
// and a second call does nothing.
void release_char_map_query_speller(query_speller* qs) {
  if (qs->char_map == nullptr) return;
  if ((qs->image[0] & CHAR_MAP_FROM_IMAGE) != 0)
    free_wrapped_chmap(qs->char_map);
  else
    free_chmap(qs->char_map, 0);
  qs->char_map = nullptr;
  qs->image[0] &= ~CHAR_MAP_FROM_IMAGE;
}

int has_image_extension_speller(const char* path, const char* ext) {
  // For "model.mmap" and ".mmap" n - e is 5 and the tails compare equal. The length test comes
  // first so that a short path is not read before its start. Case counts, and an empty ext matches
  // any path.
  const size_t n = std::strlen(path), e = std::strlen(ext);
  return n >= e && std::strcmp(path + n - e, ext) == 0 ? 1 : 0;
}
