#include "mvix/vix/vix_alph.h"

#include <locale.h>
#include <unistd.h>
#include <wctype.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string_view>

#include "mvdt/hash_string.h"
#include "mvdt/static_hash_string.h"
#include "mvltk/character_normalizer.h"
#include "mvstd/base.h"
#include "mvstd/bin_io.h"
#include "mvstd/byte_reader.h"
#include "mvstd/checked_file.h"
#include "mvstd/d_string.h"
#include "mvstd/mem.h"
#include "mvstd/mmap_image.h"
#include "mvstd/p_catch.h"
#include "mvstd/positional_read.h"
#include "mvstd/ref_count.h"

namespace {

using hash_own = std::unique_ptr<hash_string, free_fn<free_hash_string>>;

size_t utf8_length(uint32_t c) { return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4; }

// Lower-cases a text in place: ASCII letters, and every other character of
// well-formed UTF-8 whose simple lower-case form (the C.UTF-8 locale's) is
// written with as many bytes, so that "ÜBERSICHT" and "Übersicht" are one
// term with "übersicht". A byte that starts no well-formed character (text
// in a single-byte code page) stays as it is, as do the few characters
// whose lower case is longer or shorter (U+0130, U+1E9E, U+212A, ...).
void fold_case(char* text) {
  static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  auto* p = reinterpret_cast<unsigned char*>(text);
  while (*p != 0) {
    if (*p < 0x80) {
      *p = static_cast<unsigned char>(std::tolower(*p));
      ++p;
      continue;
    }
    size_t n = 0;
    uint32_t c = 0;
    if ((*p & 0xE0) == 0xC0) {
      n = 2;
      c = *p & 0x1Fu;
    } else if ((*p & 0xF0) == 0xE0) {
      n = 3;
      c = *p & 0x0Fu;
    } else if ((*p & 0xF8) == 0xF0) {
      n = 4;
      c = *p & 0x07u;
    } else {
      ++p;
      continue;
    }
    size_t i = 1;
    for (; i < n && (p[i] & 0xC0) == 0x80; ++i) c = (c << 6) | (p[i] & 0x3Fu);
    if (i < n || utf8_length(c) != n || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
      ++p;
      continue;
    }
    const auto lower = utf8 != static_cast<locale_t>(0)
                           ? static_cast<uint32_t>(towlower_l(static_cast<wint_t>(c), utf8))
                           : c;
    if (lower != c && utf8_length(lower) == n) {
      const unsigned lead = n == 2 ? 0xC0 : n == 3 ? 0xE0 : 0xF0;
      p[0] = static_cast<unsigned char>(lead | (lower >> (6 * (n - 1))));
      for (size_t k = 1; k < n; ++k)
        p[k] = static_cast<unsigned char>(0x80 | ((lower >> (6 * (n - 1 - k))) & 0x3F));
    }
    p += n;
  }
}

void free_static(static_hash_string* s) { free_static_hash_string(s, s->owner); }

void free_record(vix_alph* dict) {
  if (dict->hash != nullptr) free_hash_string(dict->hash);
  close_read_fd(dict->source_fd);
  if (dict->shash != nullptr) free_static(dict->shash);
  if (dict->image != nullptr) munmap_file(dict->image, dict->image_size);
  delete dict;
}

vix_alph* new_record(uint32_t buckets, size_t ids, size_t text_bytes) {
  auto* d = new vix_alph{};
  d->refcount = 1;
  d->hash = new_hash_string(buckets, 0);
  if (d->hash == nullptr) {
    delete d;
    return nullptr;
  }
  d->offsets.reserve(ids);
  d->flags.reserve(ids);
  d->text.reserve(text_bytes);
  d->text.push_back('\0');
  return d;
}

uint32_t parent_terms(const vix_alph* dict) {
  return dict->parent != nullptr ? dict->parent->nb_terms : 0;
}

const char* own_text(const vix_alph* dict, uint32_t own) {
  if (own >= dict->offsets.size()) return nullptr;
  const uint32_t off = dict->offsets[own];
  if (off == 0) return nullptr;
  return dict->text.data() + off;
}

bool compact(const vix_alph* dict) { return dict->hash == nullptr && !dict->frozen; }

// The first slot of text in a compact table of `size` slots (the hash's
// spread mapped onto the size, which need not be a power of two).
size_t slot_of(std::string_view text, size_t size) {
  const auto h = static_cast<uint64_t>(std::hash<std::string_view>{}(text));
  return static_cast<size_t>((static_cast<unsigned __int128>(h) * size) >> 64);
}

size_t next_slot(size_t i, size_t size) { return i + 1 == size ? 0 : i + 1; }

// Own id of text in the compact table.
uint32_t find_compact(const vix_alph* dict, const char* text) {
  const std::string_view key(text);
  const size_t size = dict->slots.size();
  for (size_t i = slot_of(key, size);; i = next_slot(i, size)) {
    const uint32_t id = dict->slots[i];
    if (id == MV_NONE) return MV_NONE;
    if (key == own_text(dict, id)) return id;
  }
}

// Own id of text in the growing, static or compact hash.
uint32_t find_own(const vix_alph* dict, const char* text) {
  if (dict->frozen) return find_static_hash_string(text, dict->shash);
  if (dict->hash == nullptr) return find_compact(dict, text);
  return find_hash_string(text, dict->hash);
}

// The stored hash of a compact dictionary, read again from its file. Null
// after the reader's raise.
hash_string* stored_hash(const vix_alph* dict) {
  const int fd = dup(dict->source_fd);
  file_own f(fd < 0 ? nullptr : fdopen(fd, "rb"));
  if (!f) {
    close_read_fd(fd);
    p_throw(MV_ERROR, "Corrupted alph file\n");
    return nullptr;
  }
  if (fseeko(f.get(), static_cast<off_t>(dict->hash_at), SEEK_SET) != 0) {
    p_throw(MV_ERROR, "Corrupted alph file\n");
    return nullptr;
  }
  return read_hash_string(f.get());
}

// A compact dictionary takes its stored hash back before it changes.
int thaw(vix_alph* dict) {
  if (!compact(dict)) return 1;
  dict->hash = stored_hash(dict);
  if (dict->hash == nullptr) return 0;
  std::vector<uint32_t>().swap(dict->slots);
  close_read_fd(dict->source_fd);
  dict->source_fd = -1;
  return 1;
}

// Grows the hash 1.5 times once it is 80% full and re-adds every own text.
int grow_hash(vix_alph* dict) {
  hash_string* h = dict->hash;
  if (0.8 * static_cast<double>(h->nb_buckets) > static_cast<double>(h->count)) return 1;
  const auto size = static_cast<uint32_t>(std::lround(1.5 * static_cast<double>(h->nb_buckets)));
  hash_own grown(new_hash_string(size, 0));
  if (!grown) return 0;
  for (uint32_t id = 0; id < dict->nb_terms; ++id)
    if (const char* t = own_text(dict, id)) add_hash_string(grown.get(), t, id);
  free_hash_string(dict->hash);
  dict->hash = grown.release();
  return 1;
}

void store_text(vix_alph* dict, uint32_t own, const char* text) {
  if (own < dict->offsets.size() && dict->offsets[own] != 0) return;
  if (own >= dict->offsets.size()) dict->offsets.resize(static_cast<size_t>(own) + 1, 0);
  dict->offsets[own] = static_cast<uint32_t>(dict->text.size());
  dict->text.append(text);
  dict->text.push_back('\0');
}

// A growing hash of every own text (for writing a frozen dictionary).
hash_string* hash_of_texts(const vix_alph* dict) {
  hash_string* h = new_hash_string(dict->nb_terms + 1, 0);
  if (h == nullptr) return nullptr;
  for (uint32_t id = 0; id < dict->nb_terms; ++id)
    if (const char* t = own_text(dict, id)) add_hash_string(h, t, id);
  return h;
}

int trimmed_term(std::string& out, const char* prefix, const char* field, const char* value,
                 bool any_space) {
  auto blank = [any_space](unsigned char c) { return any_space ? std::isspace(c) != 0 : c == ' '; };
  const char* b = value;
  while (*b != '\0' && blank(static_cast<unsigned char>(*b))) ++b;
  const char* e = b + std::strlen(b);
  while (e > b && blank(static_cast<unsigned char>(e[-1]))) --e;
  out = prefix;
  out += field;
  out += '-';
  if (e == b) return 0;
  char num[8];
  for (const char* p = b; p < e; ++p) {
    std::snprintf(num, sizeof num, "x%u", static_cast<unsigned>(static_cast<unsigned char>(*p)));
    out += num;
  }
  return 1;
}

}  // namespace

void fold_case_vix_alph(char* text) { fold_case(text); }

vix_alph* new_vix_alph() { return new_record(VIX_ALPH_BUCKETS, VIX_ALPH_IDS, VIX_ALPH_TEXT_BYTES); }

void release_vix_alph(vix_alph* dict, int32_t owner) {
  (void)owner;
  if (dict == nullptr) return;
  if (!ref_release_owned(dict->refcount, dict->owner, dict->owner)) return;
  if (dict->parent != nullptr) release_vix_alph(dict->parent, owner);
  free_record(dict);
}

int vix_alph_term_flag(const char* text) {
  size_t n = 0;
  for (const char* p = text; *p != '\0'; ++p, ++n)
    if (!((*p >= 'A' && *p <= 'Z') || *p == '_')) return 0;
  return n > 0 && text[n - 1] == '_' ? 1 : 0;
}

uint32_t lookup_vix_alph(vix_alph* dict, char* text, int add, int normalize, int store,
                         void* context) {
  if (dict->parent != nullptr) {
    const uint32_t id = lookup_vix_alph(dict->parent, text, 0, normalize, 0, context);
    if (id != MV_NONE) return id;
  }
  if (add && !store) {
    p_throw(MV_ERROR, "lose round trip mapping\n");
    return MV_NONE;
  }
  // With a character normalizer in force the term is its normalized copy
  // (an entry may be longer than its byte, so the caller's text is kept);
  // without one the caller's text is lower-cased in place.
  std::unique_ptr<d_string, free_fn<free_d_string>> work;
  // An index built before capitals beyond ASCII were folded holds such a
  // word as its ASCII letters alone lower-case it: a look-up that adds
  // nothing tries that form when the folded one is not there.
  std::string ascii_folded;
  if (normalize) {
    if (character_normalizer* n = get_current_character_normalizer()) {
      work.reset(new_d_string(0));
      text = work ? apply_character_normalizer(n, text, work.get()) : nullptr;
      if (text == nullptr) {
        p_throw(MV_ERROR, "running out of memory\n");
        return MV_NONE;
      }
    } else {
      if (!add)
        for (const char* p = text; *p != '\0'; ++p)
          if (static_cast<unsigned char>(*p) >= 0x80) {
            ascii_folded = text;
            for (char& c : ascii_folded)
              c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            break;
          }
      fold_case_vix_alph(text);
      if (ascii_folded == text) ascii_folded.clear();
    }
  }
  uint32_t id = find_own(dict, text);
  if (id == MV_NONE && !ascii_folded.empty()) id = find_own(dict, ascii_folded.c_str());
  if (id == MV_NONE && add) {
    if (dict->frozen) {
      p_throw(MV_ERROR, "can't modify serialized alph\n");
      return MV_NONE;
    }
    if (!thaw(dict) || !grow_hash(dict)) return MV_NONE;
    id = dict->nb_terms;
    if (add_hash_string(dict->hash, text, id) < 0) return MV_NONE;
    dict->flags.push_back(static_cast<char>(vix_alph_term_flag(text)));
    ++dict->nb_terms;
  }
  if (id != MV_NONE && store && id < dict->nb_terms) store_text(dict, id, text);
  if (id != MV_NONE) id += parent_terms(dict);
  if (id > MV_NONE) {
    p_throw(MV_ERROR, "number is too big");
    return MV_NONE;
  }
  return id;
}

const char* get_term_vix_alph(const vix_alph* dict, uint32_t id) {
  const uint32_t base = parent_terms(dict);
  if (dict->parent != nullptr) {
    if (id < base) return get_term_vix_alph(dict->parent, id);
  }
  return own_text(dict, id - base);
}

int make_static_vix_alph(vix_alph* dict) {
  if (dict->frozen) return 1;
  if (!thaw(dict)) return 0;
  hash_own copy(new_hash_string(count_hash_string(dict->hash), 0));
  if (!copy) return 0;
  copy_hash_string(copy.get(), dict->hash);
  static_hash_string* s = hash_string_to_static(copy.get());
  if (s == nullptr) return 0;
  free_hash_string(dict->hash);
  dict->hash = nullptr;
  dict->shash = s;
  dict->frozen = 1;
  return 1;
}

void set_parent_vix_alph(vix_alph* child, vix_alph* parent) {
  ref_take(parent->refcount);
  child->parent = parent;
}

uint64_t chain_terms_vix_alph(const vix_alph* dict) {
  uint64_t n = 0;
  for (; dict != nullptr; dict = dict->parent) n += dict->nb_terms;
  return n;
}

int append_vix_alph(vix_alph* parent, vix_alph* child) {
  if (parent->frozen) {
    p_throw(MV_ERROR, "can't append to static alph");
    return 0;
  }
  if (child->parent != parent) {
    p_throw(MV_ERROR, "can't append alph to another parent");
    return 0;
  }
  // The child's own texts, taken before the parent grows (which would move
  // the chain's view of the child's ids).
  std::string work;
  for (uint32_t i = 0; i < child->nb_terms; ++i) {
    const char* t = own_text(child, i);
    if (t == nullptr) continue;
    work = t;
    if (lookup_vix_alph(parent, work.data(), 1, 0, 1, nullptr) == MV_NONE) return 0;
  }
  return 1;
}

vix_alph* vix_alph_rebuild(const vix_alph* dict) {
  std::unique_ptr<vix_alph, free_fn<free_record>> out(
      new_record(dict->nb_terms + 1, dict->nb_terms, dict->text.size()));
  if (!out) return nullptr;
  const uint32_t base = parent_terms(dict);
  std::string work;
  for (uint32_t id = 0; id < dict->nb_terms; ++id) {
    const char* t = get_term_vix_alph(dict, base + id);
    if (t == nullptr) {
      p_throw(MV_ERROR, "sladkf;jqwopeldjfl32d");
      return nullptr;
    }
    work = t;
    if (lookup_vix_alph(out.get(), work.data(), 1, 0, 1, nullptr) != id) {
      p_throw(MV_ERROR, "wrong roundtrip");
      return nullptr;
    }
  }
  return out.release();
}

int contains_all_vix_alph(vix_alph* dict, const vix_alph* other, void* context) {
  const uint32_t base = parent_terms(other);
  std::string work;
  for (uint32_t id = 0; id < other->nb_terms; ++id) {
    const char* t = get_term_vix_alph(other, base + id);
    if (t == nullptr) continue;
    work = t;
    if (lookup_vix_alph(dict, work.data(), 0, 0, 0, context) == MV_NONE) return 0;
  }
  return 1;
}

uint32_t get_stbt_id_vix(vix_alph* dict, uint32_t id, void* context) {
  const char* t = get_term_vix_alph(dict, id);
  if (t == nullptr || std::strlen(t) < 2) return MV_NONE;
  std::string work = t;
  work[0] = 's';
  work[1] = 't';
  return lookup_vix_alph(dict, work.data(), 0, 0, 0, context);
}

int make_stbt_term_vix(std::string& out, const char* field, const char* value) {
  return trimmed_term(out, "stbt-", field, value, false);
}

int make_xybt_term_vix(std::string& out, const char* field, const char* value) {
  return trimmed_term(out, "xybt-", field, value, true);
}

namespace {

// Appends one byte per "x" and decimal code from p on (lower-cased with the
// C library's tolower when lower is set).
void decode_value_bytes(std::string& text, const char* p, bool lower) {
  while (*p == 'x') {
    ++p;
    unsigned value = 0;
    while (*p >= '0' && *p <= '9')
      value = (value * 10 + static_cast<unsigned>(*p++ - '0')) & 0xFFFF;
    char c = static_cast<char>(value);
    if (lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    text.push_back(c);
  }
}

}  // namespace

int parse_bterm_vix(std::string& text, const char* term) {
  text.clear();
  int kind = 0;
  if (std::strncmp(term, "xybt-", 5) == 0) kind = 1;
  if (std::strncmp(term, "stbt-", 5) == 0) kind = 2;
  if (kind == 0) return 0;
  const char* p = term + 5;
  while (*p != '\0' && *p != '-') text.push_back(*p++);
  if (*p != '-') return kind;
  text.push_back(':');
  decode_value_bytes(text, p + 1, false);
  return kind;
}

int decode_xybt_value_vix(std::string& text, const char* term, int lower) {
  text.clear();
  if (std::strncmp(term, "xybt-", 5) != 0) return 0;
  const char* dash = std::strchr(term + 5, '-');
  if (dash != nullptr) decode_value_bytes(text, dash + 1, lower != 0);
  return 1;
}

uint64_t size_vix_alph(const vix_alph* dict) {
  uint64_t hash_size = 0;
  if (compact(dict)) {
    hash_own h(stored_hash(dict));
    if (h) hash_size = serialized_size_hash_string(h.get());
  } else if (!dict->frozen) {
    hash_size = serialized_size_hash_string(dict->hash);
  } else {
    hash_own h(hash_of_texts(dict));
    if (h) hash_size = serialized_size_hash_string(h.get());
  }
  return hash_size + dict->nb_terms + dict->text.size() + 4 * dict->offsets.size() + 12;
}

int write_vix_alph(const vix_alph* dict, FILE* file) {
  write_u32(file, dict->nb_terms);
  hash_own rebuilt;
  const hash_string* h = dict->hash;
  if (dict->frozen || compact(dict)) {
    rebuilt.reset(dict->frozen ? hash_of_texts(dict) : stored_hash(dict));
    if (!rebuilt) return 0;
    h = rebuilt.get();
  }
  if (!write_hash_string(file, h)) return 0;
  write_u32(file, static_cast<uint32_t>(dict->offsets.size()));
  write_u32_array(file, dict->offsets.data(), dict->offsets.size());
  write_u32(file, static_cast<uint32_t>(dict->text.size()));
  write_all(file, dict->text.data(), dict->text.size());
  write_all(file, dict->flags.data(), dict->flags.size());
  return flush_checked_file(file);
}

namespace {

struct value_check {
  uint32_t limit;
  int ok;
};

int check_value(const char*, uint32_t, uint32_t value, void* user) {
  auto* c = static_cast<value_check*>(user);
  if (value >= c->limit) c->ok = 0;
  return c->ok;
}

vix_alph* corrupted() {
  p_throw(MV_ERROR, "Corrupted alph file\n");
  return nullptr;
}

}  // namespace

namespace {

using alph_own = std::unique_ptr<vix_alph, free_fn<free_record>>;

// The id count at the start of the form.
bool read_count(FILE* file, uint32_t* n) {
  stream_reader r = make_stream_reader(file);
  return sr_read_u32(&r, n) && *n <= HASH_MAX_VALUE && sr_check_count(&r, *n, 1);
}

// The record of n ids with the offsets, texts and flags that follow the
// stored hash, or null (nothing raised) when they do not fit.
alph_own read_texts(FILE* file, uint32_t n) {
  stream_reader r = make_stream_reader(file);
  uint32_t m = 0;
  if (!sr_read_u32(&r, &m) || m > n || !sr_check_count(&r, m, 4)) return nullptr;
  alph_own d(new vix_alph{});
  d->refcount = 1;
  d->offsets.resize(m);
  if (!sr_read_u32_array(&r, d->offsets.data(), m)) return nullptr;
  uint32_t t = 0;
  if (!sr_read_u32(&r, &t) || t == 0 || !sr_check_count(&r, t, 1)) return nullptr;
  d->text.resize(t);
  if (!sr_read_bytes(&r, d->text.data(), t)) return nullptr;
  if (t > 1 && d->text[t - 1] != '\0') return nullptr;
  for (uint32_t off : d->offsets)
    if (off >= t) return nullptr;
  d->flags.resize(n);
  if (!sr_read_bytes(&r, d->flags.data(), n)) return nullptr;
  d->nb_terms = n;
  return d;
}

}  // namespace

vix_alph* read_vix_alph(FILE* file) {
  uint32_t n = 0;
  if (!read_count(file, &n)) return corrupted();
  const off_t hash_at = ftello(file);
  hash_own hash(read_hash_string(file));
  if (!hash) return corrupted();
  value_check vc{n, 1};
  foreach_hash_string(hash.get(), check_value, &vc);
  if (!vc.ok || count_hash_string(hash.get()) > n) return corrupted();
  alph_own d = read_texts(file, n);
  if (!d) return corrupted();
  d->hash = hash.release();
  d->hash_at = hash_at < 0 ? 0 : static_cast<uint64_t>(hash_at);
  return d.release();
}

namespace {

// The check of the stored hash's values that read_vix_alph makes, over the
// entries as they are read.
struct stored_check {
  uint32_t limit;
  uint32_t entries;
  bool ok;
};

void check_entry(uint32_t, const char*, uint32_t, uint32_t value, void* user) {
  auto* c = static_cast<stored_check*>(user);
  if (value >= c->limit) c->ok = false;
  ++c->entries;
}

struct compact_fill {
  vix_alph* dict;
  std::vector<bool> seen;
  uint32_t buckets;
  uint32_t entries;
  bool ok;
};

// Enters an entry of the stored hash in the compact table when its key (as
// stored: with its NUL) is its id's own text, no other entry holds that id
// and a lookup of the key in the stored hash would find it: the key is not
// empty, it lies in its text's bucket, and no entry before it holds the
// same key (the lookup would find that one; such an entry is in the
// compact table by then, on the same probe run).
void fill_slot(uint32_t bucket, const char* key, uint32_t len, uint32_t value, void* user) {
  auto* c = static_cast<compact_fill*>(user);
  if (!c->ok) return;
  vix_alph* d = c->dict;
  const char* text = own_text(d, value);
  if (text == nullptr || c->seen[value] || *text == '\0' ||
      std::string_view(text, std::strlen(text) + 1) != std::string_view(key, len) ||
      hash_string_bucket(text, c->buckets) != bucket) {
    c->ok = false;
    return;
  }
  const std::string_view view(text);
  const size_t size = d->slots.size();
  size_t i = slot_of(view, size);
  for (; d->slots[i] != MV_NONE; i = next_slot(i, size)) {
    if (view == own_text(d, d->slots[i])) {
      c->ok = false;
      return;
    }
  }
  c->seen[value] = true;
  ++c->entries;
  d->slots[i] = value;
}

// The dictionary of the file, which must end with it.
vix_alph* load_whole(FILE* file) {
  vix_alph* d = read_vix_alph(file);
  if (d == nullptr) return nullptr;
  if (std::fgetc(file) != EOF) {
    release_vix_alph(d, 0);
    return corrupted();
  }
  return d;
}

}  // namespace

// The stored hash is read twice and never built: first checked and passed
// over (the texts follow it), then entered in the compact table from the
// texts. A dictionary whose hash does not hold exactly its own texts
// under their ids is read a third time, whole, and keeps it.
vix_alph* vix_alph_load_compact(const char* path) {
  file_own f(std::fopen(path, "rb"));
  if (!f) return nullptr;
  FILE* file = f.get();
  uint32_t n = 0;
  if (!read_count(file, &n)) return corrupted();
  const off_t hash_at = ftello(file);
  stored_check sc{n, 0, true};
  uint32_t buckets = 0;
  if (!walk_stored_hash_string(file, check_entry, &sc, &buckets)) return corrupted();
  if (!sc.ok || sc.entries > n) return corrupted();
  alph_own d = read_texts(file, n);
  if (!d) return corrupted();
  if (std::fgetc(file) != EOF) return corrupted();
  d->hash_at = hash_at < 0 ? 0 : static_cast<uint64_t>(hash_at);
  uint32_t texts = 0;
  for (uint32_t off : d->offsets) texts += off != 0 ? 1 : 0;
  if (sc.entries == texts && d->offsets.size() <= d->nb_terms) {
    // 1.25 slots per text, not 2 to 4 as a power of two would give: a
    // lookup (one per query term) probes a few slots more, at most 80% full.
    d->slots.assign(static_cast<size_t>(texts) + texts / 4 + 16, MV_NONE);
    compact_fill c{d.get(), std::vector<bool>(d->nb_terms), buckets, 0, true};
    if (fseeko(file, hash_at, SEEK_SET) == 0 &&
        walk_stored_hash_string(file, fill_slot, &c, nullptr) && c.ok && c.entries == texts) {
      d->source_fd = dup(fileno(file));
      if (d->source_fd >= 0) return d.release();
    }
    std::vector<uint32_t>().swap(d->slots);
  }
  if (fseeko(file, hash_at, SEEK_SET) != 0) return corrupted();
  d->hash = read_hash_string(file);
  if (d->hash == nullptr) return corrupted();
  return d.release();
}

vix_alph* vix_alph_load(const char* path) {
  file_own f(std::fopen(path, "rb"));
  if (!f) return nullptr;
  return load_whole(f.get());
}

int vix_alph_save(const vix_alph* dict, const char* path) {
  checked_save out(path);
  if (out.stream() == nullptr || !write_vix_alph(dict, out.stream()) || !out.commit()) {
    p_throw(MV_ERROR, "can't write alph file\n");
    return 0;
  }
  return 1;
}

int verify_vix_alph(const vix_alph* dict) {
  if (dict->flags.size() != dict->nb_terms || dict->offsets.size() > dict->nb_terms) return 0;
  if (dict->text.empty()) return 0;
  for (uint32_t id = 0; id < dict->offsets.size(); ++id) {
    const char* t = own_text(dict, id);
    if (t == nullptr) continue;
    if (static_cast<size_t>(dict->offsets[id]) >= dict->text.size()) return 0;
    if (static_cast<uint8_t>(dict->flags[id]) != vix_alph_term_flag(t)) return 0;
    const uint32_t found = find_own(dict, t);
    // Two ids may hold one text only in a damaged file; the hash decides.
    if (found == MV_NONE) return 0;
  }
  return 1;
}
