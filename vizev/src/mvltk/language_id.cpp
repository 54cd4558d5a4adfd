// Language identifier models: building from word automata, the stream and
// file forms, memory images and the checks every read model passes.
#include "mvltk/language_id.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "mvfs/at_dir_13.h"
#include "mvfs/at_l13.h"
#include "mvfs/at_l13_lines.h"
#include "mvfs/fso_file.h"
#include "mvfs/fso_image.h"
#include "mvfs/fso_path_iter.h"
#include "mvfs/fso_query.h"
#include "mvfs/fsobject.h"
#include "mvstd/bin_io.h"
#include "mvstd/byte_reader.h"
#include "mvstd/checked_file.h"
#include "mvstd/mem.h"
#include "mvstd/mmap_image.h"
#include "mvstd/p_catch.h"
#include "mvtkzo/located_error.h"
#include "mvtkzo/tokenizer_o.h"
#include "mvtkzo/tokenizer_o_2.h"

namespace {

constexpr const char* kBadBody = "Incorrect language identifier body.\n";
// Longest word the builder takes from an automaton.
constexpr uint32_t kMaxWord = 4096;

// The end mark of a set is excluded although it lies in the range: as a language it would cut
// short the set that contains it.
bool valid_language(int32_t id) {
  return id >= 0 && id < LANGUAGE_ID_COUNTERS && id != LANGUAGE_SET_END;
}

// The checks of a model read from a file or an image: identifiers in range,
// every set inside the entries, ended by 1, made of the model's identifiers
// and at most language_count long.
bool sets_are_valid(const language_id* m) {
  // Comes first because it bounds the loop over languages. The known table then limits the sets to
  // identifiers this model lists.
  if (m->language_count > static_cast<uint32_t>(LANGUAGE_ID_COUNTERS)) return false;
  bool known[LANGUAGE_ID_COUNTERS] = {};
  for (uint32_t i = 0; i < m->language_count; ++i) {
    if (!valid_language(m->languages[i])) return false;
    known[m->languages[i]] = true;
  }
  if (m->set_offset_count == 0 || m->set_offsets == nullptr) return false;
  // Slot 0 must exist but is not examined, since word types start at 1.
  for (uint32_t k = 1; k < m->set_offset_count; ++k) {
    int32_t start = m->set_offsets[k];
    if (start < 0 || static_cast<uint32_t>(start) >= m->set_entry_count) return false;
    uint32_t n = 0;
    uint32_t i = static_cast<uint32_t>(start);
    for (;; ++i, ++n) {
      // The test on n lets a set of language_count identifiers reach its end mark and refuses
      // longer ones. With two languages, 2 15 1 ends at n = 2, while 2 15 2 1 is refused at n = 3.
      if (i >= m->set_entry_count || n > m->language_count) return false;
      int32_t id = m->set_entries[i];
      if (id == LANGUAGE_SET_END) break;
      // The range is tested before id is used as an index into known.
      if (id < 0 || id >= LANGUAGE_ID_COUNTERS || !known[id]) return false;
    }
  }
  return true;
}

// Owner 0 matches a model fresh from new_language_id, so a return halfway through building or
// reading releases what has been made so far.
struct model_deleter {
  void operator()(language_id* m) const { free_language_id(m, 0); }
};
using model_own = std::unique_ptr<language_id, model_deleter>;

int32_t* copy_words(const int32_t* src, uint32_t n) {
  // The extra word keeps the size above zero when n is 0, so a null result means that memory ran
  // out and not that the array is empty.
  auto* a = static_cast<int32_t*>(mem_alloc(uint64_t{n} * 4 + 4));
  if (a != nullptr && n > 0) std::memcpy(a, src, uint64_t{n} * 4);
  return a;
}

// Appends every word of the automaton (its accepted paths from state 0).
bool words_of_automaton(FSOBJECT* fso, std::vector<std::string>* out) {
  fso_path_iter* iter = new_fso_path_iter(kMaxWord);
  if (iter == nullptr) return false;
  std::string word;
  // Each step yields one accepted path, and FSO_NONE ends the walk. The word is rebuilt from all
  // transitions of the path, one byte per label.
  for (uint32_t t = first_fso_path_iter(iter, fso, 0); t != FSO_NONE;
       t = next_fso_path_iter(iter, fso)) {
    word.clear();
    for (uint32_t k = 0; k < iter->depth; ++k)
      word.push_back(static_cast<char>(fso->labelX(fso, trans_fso_path_iter(iter, k), 0)));
    out->push_back(word);
  }
  free_fso_path_iter(&iter);
  return true;
}

// One line "word,number" of the builder's escaped form.
void append_line(std::string* text, const std::string& word, uint32_t number) {
  // Line breaks inside a word would otherwise end its line early, and the backslash is escaped so
  // that the escapes stay unambiguous. A word of a, tab and b with number 3 becomes the line
  // a\tb,3.
  for (char c : word) {
    switch (c) {
      case '\\':
        *text += "\\\\";
        break;
      case '\n':
        *text += "\\n";
        break;
      case '\r':
        *text += "\\r";
        break;
      case '\t':
        *text += "\\t";
        break;
      default:
        text->push_back(c);
    }
  }
  *text += ',';
  *text += std::to_string(number);
  *text += '\n';
}

// The packed automaton of the words, word i reaching type numbers[i] + 1.
FSOBJECT* build_words(const std::vector<std::string>& words, const std::vector<uint32_t>& numbers) {
  std::string text;
  for (size_t i = 0; i < words.size(); ++i) append_line(&text, words[i], numbers[i]);
  // fmemopen may refuse a size of zero, so the text must hold at least one byte.
  if (text.empty()) text.push_back('\n');  // no word: an empty automaton
  FILE* in = fmemopen(text.data(), text.size(), "r");
  if (in == nullptr) return nullptr;
  // Declared after text, so the stream is closed before the buffer it reads from is destroyed.
  file_own in_own(in);
  // The builder's progress lines are for its command-line users.
  int quiet = get_quiet_atl13_dic();
  // The setting is put back straight after the build and before the result is tested, so a failed
  // build also leaves it as it was.
  set_quiet_atl13_dic(1);
  AT_L13* aut = build_at_l13_from_lines(in_own.get(), ',', DICNUM_DEFAULT_LINES, 4);
  set_quiet_atl13_dic(quiet);
  if (aut == nullptr) return nullptr;
  AT_DIR_13* dir = at_l13_to_at_dir_13(aut, nullptr, 0);
  // The list form is no longer needed once it has been converted, whether or not the conversion
  // worked.
  free_at_l13(aut, 0);
  if (dir == nullptr) return nullptr;
  FSOBJECT* fso = at_dir_13_fso_wrap(dir);
  if (fso == nullptr) {
    // Without a wrapper nothing else holds dir.
    free_at_dir_13(dir, 0);
    return nullptr;
  }
  // Counts the model as a holder; free_fso gives this reference back.
  if (fso->owner == 0) ++fso->refcount;
  return fso;
}

}  // namespace

// The zero fill makes owner and reference count 0 and the pointers null, so free_language_id can
// take a model at any stage of building.
language_id* new_language_id() {
  return static_cast<language_id*>(mem_calloc(sizeof(language_id)));
}

void free_language_id(language_id* model, int32_t owner) {
  if (model == nullptr) return;
  // With two or more references a matching owner gives one back and the model stays. With fewer,
  // the model and its parts are released.
  if (model->refcount >= 2) {
    if (owner == model->owner) --model->refcount;
    return;
  }
  free_fso(model->words);
  if (model->tokenizer != nullptr) {
    // A tokenizer laid over a memory image has owner -1 and a release function of its own, since
    // its parts are not separate allocations.
    if (model->tokenizer->owner == -1 && model->tokenizer->free_mapped != nullptr)
      model->tokenizer->free_mapped(model->tokenizer);
    else
      free_tokenizer_o(model->tokenizer, owner);
  }
  // In a relocated model these arrays lie inside the image and are not this model's to free.
  if (model->owner != -1) {
    mem_free(model->languages);
    mem_free(model->set_offsets);
    mem_free(model->set_entries);
  }
  mem_free(model);
}

// Turns one automaton per language into a single automaton of all words, where a word's type
// selects the set of languages that know it. Words known to the same languages share one set. For
// languages 2 and 15, with "an" in both and "the" only in 2, there are two sets: positions 0 and 1
// with number 0, and position 0 with number 1.
language_id* build_language_id(uint32_t count, const int32_t* languages,
                               FSOBJECT* const* automata) {
  if (count == 0 || count > static_cast<uint32_t>(LANGUAGE_ID_COUNTERS)) {
    p_throw(MV_ERROR, "A language identifier needs 1 to 300 languages.\n");
    return nullptr;
  }
  // All inputs are checked before anything is allocated. Identifier 1 is refused here too, being
  // the end mark.
  for (uint32_t i = 0; i < count; ++i) {
    if (!valid_language(languages[i]) || automata[i] == nullptr) {
      P_THROWF(MV_ERROR, "Invalid language %d for a language identifier.\n", languages[i]);
      return nullptr;
    }
  }
  model_own m(new_language_id());
  if (m == nullptr) return nullptr;
  m->language_count = count;
  m->languages = copy_words(languages, count);
  if (m->languages == nullptr) return nullptr;

  // Every word with the positions of the languages that know it.
  std::vector<std::pair<std::string, uint32_t>> all;
  for (uint32_t i = 0; i < count; ++i) {
    std::vector<std::string> words;
    if (!words_of_automaton(automata[i], &words)) return nullptr;
    all.reserve(all.size() + words.size());
    // A word is paired with the position of its language in the list, not with the identifier; the
    // identifiers come in when the sets are written.
    for (std::string& w : words) all.emplace_back(std::move(w), i);
  }
  // Sorting by word and then by position puts equal words next to each other with ascending
  // positions, so equal sets compare equal as map keys.
  std::sort(all.begin(), all.end());
  std::vector<std::string> words;
  std::vector<uint32_t> numbers;
  std::map<std::vector<uint32_t>, uint32_t> set_numbers;  // set -> number, in order first met
  // These pointers to map keys stay valid while more sets are added, because a std::map does not
  // move its elements.
  std::vector<const std::vector<uint32_t>*> sets;
  for (size_t i = 0; i < all.size();) {
    std::vector<uint32_t> positions;
    size_t j = i;
    // Collects the run of entries with the same word. A position that repeats is taken once, so a
    // word listed twice by one automaton does not count its language twice.
    for (; j < all.size() && all[j].first == all[i].first; ++j)
      if (positions.empty() || positions.back() != all[j].second)
        positions.push_back(all[j].second);
    // The size is taken before the insertion, so new sets are numbered 0, 1, 2 and so on. For a
    // set already present the map keeps the earlier number and the offered one is dropped.
    auto [it, added] =
        set_numbers.emplace(std::move(positions), static_cast<uint32_t>(set_numbers.size()));
    if (added) sets.push_back(&it->first);
    // The word may be moved out only now, since the loop above compared the whole run with it. The
    // next round starts at j and does not read it again.
    words.push_back(std::move(all[i].first));
    numbers.push_back(it->second);
    i = j;
  }
  // The pairs are given up before the automaton is built, to lower the peak memory use.
  all.clear();
  all.shrink_to_fit();

  m->words = build_words(words, numbers);
  if (m->words == nullptr) {
    p_throw(MV_ERROR, "The words of the language identifier could not be built.\n");
    return nullptr;
  }
  // Each set takes one entry more than its size, for the end mark.
  uint64_t entries = 0;
  for (const auto* s : sets) entries += s->size() + 1;
  m->set_offset_count = static_cast<uint32_t>(sets.size() + 1);
  m->set_entry_count = static_cast<uint32_t>(entries);
  m->set_offsets = static_cast<int32_t*>(mem_alloc(uint64_t{m->set_offset_count} * 4));
  m->set_entries = static_cast<int32_t*>(mem_alloc(entries * 4 + 4));
  if (m->set_offsets == nullptr || m->set_entries == nullptr) return nullptr;
  // Slot 0 is a filler, because set number k is reached through type k + 1. In the example for
  // "an" and "the" the offsets are 0 0 3 and the entries 2 15 1 2 1.
  m->set_offsets[0] = 0;
  uint32_t at = 0;
  for (size_t k = 0; k < sets.size(); ++k) {
    m->set_offsets[k + 1] = static_cast<int32_t>(at);
    // Positions become identifiers here, so a set keeps the order of the caller's language list.
    for (uint32_t p : *sets[k]) m->set_entries[at++] = languages[p];
    m->set_entries[at++] = LANGUAGE_SET_END;
  }
  return m.release();
}

// Returns the number of languages that know the word and points set at their identifiers inside
// the model. That memory belongs to the model and must not be freed or used after it. When no set
// is found, set is null and the result 0.
uint32_t language_set_of_word(const language_id* model, const char* word, const int32_t** set) {
  *set = nullptr;
  if (model == nullptr || model->words == nullptr || word == nullptr) return 0;
  uint32_t type = lookup_string_fso(model->words, word);
  // Type 0 is the filler slot and has no set. With the example for "an" and "the", "the" has type
  // 2, so its set starts at offset 3 and holds the single identifier 2.
  if (type == FSO_NONE || type == 0 || type >= model->set_offset_count) return 0;
  const int32_t* s = model->set_entries + model->set_offsets[type];
  // The scan has no bound of its own; it relies on the end mark that the builder writes and
  // sets_are_valid demands.
  uint32_t n = 0;
  while (s[n] != LANGUAGE_SET_END) ++n;
  *set = s;
  return n;
}

// ---- stream and file forms ----

int write_language_id(FILE* stream, const language_id* model) {
  write_u32(stream, LANGUAGE_ID_FILE_TYPE);
  write_u32(stream, LANGUAGE_ID_VERSION);
  write_u32(stream, model->language_count);
  for (uint32_t i = 0; i < model->language_count; ++i)
    write_u32(stream, static_cast<uint32_t>(model->languages[i]));
  // The automaton writes itself through its own slot, and without that slot the model cannot be
  // written.
  if (model->words == nullptr || model->words->write == nullptr ||
      !model->words->write(model->words, stream))
    return 0;
  write_u32(stream, model->set_offset_count);
  for (uint32_t i = 0; i < model->set_offset_count; ++i)
    write_u32(stream, static_cast<uint32_t>(model->set_offsets[i]));
  write_u32(stream, model->set_entry_count);
  for (uint32_t i = 0; i < model->set_entry_count; ++i)
    write_u32(stream, static_cast<uint32_t>(model->set_entries[i]));
  return flush_checked_file(stream);
}

namespace {

// Reads `n` words into a new array (room for one more).
int32_t* read_words(sticky_file_reader& r, uint32_t n) {
  // The count comes from the stream, so it is tested before memory is asked for.
  if (!r.fits(n, 4)) return nullptr;
  auto* a = static_cast<int32_t*>(mem_alloc(uint64_t{n} * 4 + 4));
  if (a == nullptr) {
    // Marking the reader as failed lets the caller's single test of ok cover a shortage of memory
    // as well.
    r.ok = false;
    return nullptr;
  }
  if (!r.bytes(a, uint64_t{n} * 4)) {
    mem_free(a);
    return nullptr;
  }
  return a;
}

}  // namespace

language_id* read_language_id(FILE* stream) {
  // After the first failed read ok stays false, so several reads can share one test.
  sticky_file_reader r{stream};
  r.u32();  // type code, not checked
  uint32_t version = r.u32();
  if (!r.ok) {
    p_throw(MV_ERROR, kBadBody);
    return nullptr;
  }
  if (version != LANGUAGE_ID_VERSION) {
    raise_located(MV_ERROR, "language_id", 198, "read_language_id", "Unknwon version.\n");
    return nullptr;
  }
  model_own m(new_language_id());
  if (m == nullptr) return nullptr;
  m->language_count = r.u32();
  // Too many languages leave the array null, which the next test reports. A count of 0 passes,
  // because read_words returns an array even then.
  if (r.ok && m->language_count <= static_cast<uint32_t>(LANGUAGE_ID_COUNTERS))
    m->languages = read_words(r, m->language_count);
  if (m->languages == nullptr) {
    p_throw(MV_ERROR, kBadBody);
    return nullptr;
  }
  // The automaton is read from the same stream, and r continues behind it with the set offsets.
  m->words = read_held_fsobject(stream);
  if (m->words == nullptr) return nullptr;  // the automaton's reader raised
  m->set_offset_count = r.u32();
  if (r.ok) m->set_offsets = read_words(r, m->set_offset_count);
  m->set_entry_count = r.u32();
  if (r.ok) m->set_entries = read_words(r, m->set_entry_count);
  // The sets are checked before the model is handed out, because language_set_of_word scans them
  // without bounds.
  if (!r.ok || m->set_offsets == nullptr || m->set_entries == nullptr || !sets_are_valid(m.get())) {
    p_throw(MV_ERROR, kBadBody);
    return nullptr;
  }
  return m.release();
}

language_id* load_language_id(const char* path) {
  FILE* f = std::fopen(path, "rb");
  if (f == nullptr) {
    P_THROWF(MV_ERROR, "I can't open %s.", path);
    return nullptr;
  }
  file_own own(f);
  sticky_file_reader r{f};
  // A file starts with two words ahead of the stream form. As the stream form repeats the type,
  // the first words are 1, type, type, version.
  r.u32();
  uint32_t type = r.u32();
  // Another file type gives null without an error being raised, unlike a file that cannot be
  // opened or has an incorrect body.
  if (!r.ok || type != LANGUAGE_ID_FILE_TYPE) return nullptr;
  return read_language_id(f);
}

int save_language_id(const char* path, const language_id* model) {
  // The save counts only after commit, which is tried once the whole model has been written. A
  // stream that did not open, a failed write and a failed commit share the one error below.
  checked_save save(path);
  FILE* f = save.stream();
  if (f != nullptr) {
    write_u32(f, 1);
    write_u32(f, LANGUAGE_ID_FILE_TYPE);
    if (write_language_id(f, model) && save.commit()) return 1;
  }
  P_THROWF(MV_ERROR, "I can't write %s.", path);
  return 0;
}

// ---- memory images ----

namespace {

// Gives 0 both for a model without an automaton and for an automaton without image functions;
// size_image_language_id tells them apart by looking at the pointer.
uint64_t words_image_size(const language_id* m) {
  FSOBJECT* a = m->words;
  if (a == nullptr) return 0;
  return a->serializedSize != nullptr && a->serialize != nullptr ? a->serializedSize(a) : 0;
}

uint64_t array_bytes(const int32_t* a, uint32_t n) {
  // Arrays are rounded up to 8 bytes, so three entries of 12 bytes take 16 and the next part
  // starts aligned.
  return a != nullptr ? align8(uint64_t{n} * 4) : 0;
}

}  // namespace

// The sum has to follow the layout of copy_image_language_id, since it tells the caller how much
// room to provide. A result of 0 means failure: the record alone makes a real size larger.
uint64_t size_image_language_id(const language_id* model) {
  uint64_t words = words_image_size(model);
  if (model->words != nullptr && words == 0) {
    p_throw(MV_ERROR, "This language identifier's automaton has no memory image.\n");
    return 0;
  }
  uint64_t tokenizer = 0;
  if (model->tokenizer != nullptr) {
    tokenizer = size_image_tokenizer_o(model->tokenizer);
    if (tokenizer == 0) {
      p_throw(MV_ERROR, "This language identifier's tokenizer has no memory image.\n");
      return 0;
    }
  }
  return align8(sizeof(language_id)) + array_bytes(model->languages, model->language_count) +
         align8(words) + array_bytes(model->set_offsets, model->set_offset_count) +
         array_bytes(model->set_entries, model->set_entry_count) + align8(tokenizer);
}

uint64_t copy_image_language_id(void* destination, const language_id* model) {
  if (size_image_language_id(model) == 0) return 0;
  auto* buf = static_cast<char*>(destination);
  // The base is the destination's own address, so the pointers stored in the image are addresses
  // within that buffer.
  image_layout l{buf, reinterpret_cast<uintptr_t>(destination), 0};
  auto* rec = static_cast<language_id*>(l.reserve(sizeof(language_id)));
  // Works on a copy so that the model keeps its own pointers while those of the image are replaced
  // one by one.
  language_id image = *model;
  l.put(&image.languages, model->languages, uint64_t{model->language_count} * 4);
  if (model->words != nullptr) {
    uint64_t at = l.at;
    // The automaton writes its image at the current position and returns the length used. The rest
    // up to the next multiple of 8 is cleared so that no stale bytes end up in the image.
    uint64_t n = model->words->serialize(model->words, buf + at);
    std::memset(buf + at + n, 0, align8(n) - n);
    l.at += align8(n);
    image.words = reinterpret_cast<FSOBJECT*>(l.base + at);
  }
  l.put(&image.set_offsets, model->set_offsets, uint64_t{model->set_offset_count} * 4);
  l.put(&image.set_entries, model->set_entries, uint64_t{model->set_entry_count} * 4);
  if (model->tokenizer != nullptr) {
    uint64_t at = l.at;
    uint64_t n = copy_image_tokenizer_o(buf + at, model->tokenizer);
    if (n == 0) return 0;
    std::memset(buf + at + n, 0, align8(n) - n);
    l.at += align8(n);
    image.tokenizer = reinterpret_cast<tokenizer_o*>(l.base + at);
  }
  // The record's place was reserved first, but it is filled last, when the positions of all parts
  // are known.
  std::memcpy(rec, &image, sizeof image);
  return l.at;
}

uint64_t serialize_to_file_language_id(FILE* stream, const language_id* model) {
  // The automaton has no direct-to-file image: refuse before writing
  // anything, so no partial image is left behind.
  if (model->words != nullptr) {
    serialize_to_file_fsobject(stream, model->words);
    return 0;
  }
  if (model->tokenizer != nullptr) {
    p_throw(MV_ERROR,
            "Direct-to-file serialization is not available for this type of tokenizer.\n");
    return 0;
  }
  // By now the model has neither automaton nor tokenizer, so only the record and its three arrays
  // are laid out. Their addresses count from base, which is passed separately from the working
  // buffer.
  return write_laid_out_image(
      stream, size_image_language_id(model),
      [](char* buf, uint64_t base, const void* o) {
        const auto* m = static_cast<const language_id*>(o);
        image_layout l{buf, base, 0};
        auto* rec = static_cast<language_id*>(l.reserve(sizeof(language_id)));
        language_id image = *m;
        l.put(&image.languages, m->languages, uint64_t{m->language_count} * 4);
        l.put(&image.set_offsets, m->set_offsets, uint64_t{m->set_offset_count} * 4);
        l.put(&image.set_entries, m->set_entries, uint64_t{m->set_entry_count} * 4);
        std::memcpy(rec, &image, sizeof image);
        return l.at;
      },
      model);
}

// Builds a model over an image without changing it: the record is copied and its pointers are
// translated into the image's present place. The arrays are used where they lie, so the image must
// outlive the model.
language_id* relocate_language_id(const void* image, const image_reloc* r, plmr* pool) {
  if (!image_check(r, image, sizeof(language_id), 8)) {
    image_refuse();
    return nullptr;
  }
  language_id src;
  std::memcpy(&src, image, sizeof src);
  // The count is checked before it serves as an array length. Once ok is false the later steps are
  // skipped, and all failures meet in one refusal.
  bool ok = src.language_count <= static_cast<uint32_t>(LANGUAGE_ID_COUNTERS);
  const uint32_t* langs =
      ok ? image_rebase_words(r, src.languages, src.language_count, &ok) : nullptr;
  const uint32_t* offsets =
      ok ? image_rebase_words(r, src.set_offsets, src.set_offset_count, &ok) : nullptr;
  const uint32_t* entries =
      ok ? image_rebase_words(r, src.set_entries, src.set_entry_count, &ok) : nullptr;
  const void* words_image = nullptr;
  const void* tokenizer_image = nullptr;
  if (ok &&
      !image_rebase(r, reinterpret_cast<uint64_t>(src.words), 1, FSO_IMAGE_RECORD, 8, &words_image))
    ok = false;
  if (ok && !image_rebase(r, reinterpret_cast<uint64_t>(src.tokenizer), 1, sizeof(tokenizer_o), 8,
                          &tokenizer_image))
    ok = false;
  // This copy has the translated pointers, so sets_are_valid reads the arrays of the image exactly
  // as the finished model will.
  language_id check = src;
  check.languages = const_cast<int32_t*>(reinterpret_cast<const int32_t*>(langs));
  check.set_offsets = const_cast<int32_t*>(reinterpret_cast<const int32_t*>(offsets));
  check.set_entries = const_cast<int32_t*>(reinterpret_cast<const int32_t*>(entries));
  // An automaton is required, while a tokenizer may be absent. A null language array is accepted
  // only when the count is 0.
  if (ok && (words_image == nullptr || (src.language_count > 0 && langs == nullptr) ||
             !sets_are_valid(&check)))
    ok = false;
  if (!ok) {
    image_refuse();
    return nullptr;
  }
  FSOBJECT* words = offset_pointers_fsobject_with_plmr(words_image, r, pool);
  if (words == nullptr) return nullptr;
  tokenizer_o* tokenizer = nullptr;
  if (tokenizer_image != nullptr) {
    tokenizer = offset_pointers_tokenizer_o_with_plmr(tokenizer_image, r, pool);
    if (tokenizer == nullptr) {
      // Without a pool the parts made so far are freed one by one; with a pool they are left to
      // it.
      if (pool == nullptr) free_fso(words);
      return nullptr;
    }
  }
  auto* m = static_cast<language_id*>(new_image_record(pool, sizeof(language_id)));
  if (m == nullptr) {
    if (pool == nullptr) {
      free_fso(words);
      // The tokenizer lies over the image, so it goes through its own release function here as
      // well.
      if (tokenizer != nullptr && tokenizer->free_mapped != nullptr)
        tokenizer->free_mapped(tokenizer);
    }
    return nullptr;
  }
  *m = check;
  // The image holds the count and owner of the model it was made from, and neither applies to this
  // record.
  m->refcount = 0;
  // Tells free_language_id to leave the three arrays alone, as they are part of the image.
  m->owner = -1;
  m->words = words;
  m->tokenizer = tokenizer;
  return m;
}

language_id* relocate_language_id(const void* image, const image_reloc* r) {
  return relocate_language_id(image, r, nullptr);
}
