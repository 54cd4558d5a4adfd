// Tokenizer sets: members, file, builders.
#include "mvcjk/tokenizer_set.h"

#include "mvcjk/c_mdic.h"
#include "mvcjk/lang_analyzer.h"
#include "mvcjk/object_file.h"
#include "mvcjk/segmenter_code.h"
#include "mvcjk/u_tokenizer_o.h"
#include "mvcl/chmap.h"
#include "mvltk/fpat.h"
#include "mvstd/bin_io.h"
#include "mvstd/byte_reader.h"
#include "mvstd/checked_file.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"
#include "mvstd/ref_count.h"
#include "mvtag/tagdoc.h"

namespace {

tokenizer_set* new_set() { return static_cast<tokenizer_set*>(mem_calloc(sizeof(tokenizer_set))); }

using set_own = owner_ptr<tokenizer_set, free_tokenizer_set>;

// Version 1 holds the plain Japanese and Chinese segmenters only.
bool code_in_version(uint32_t code, uint32_t version) {
  if (version == 1) return code == U_TKZ_JAPANESE || code == U_TKZ_CHINESE;
  return true;
}

uint32_t mode_of_analyzer_kind(uint32_t kind) {
  if (kind == 1) return 1;
  if (kind == 2 || kind == 4) return 2;
  return 0;
}

}  // namespace

void free_tokenizer_set(tokenizer_set* set, int32_t owner) {
  if (set == nullptr || !ref_release_shared(set->refcount, set->owner, owner)) return;
  lang_analyzer_free(set->analyzer);
  if (set->tagger != nullptr) free_htagger(set->tagger, 0);
  release_u_tokenizer_o(set->segmenter);
  if (set->char_map != nullptr) free_chmap(set->char_map, 0);
  if (set->chunker != nullptr) free_fpat(set->chunker, 0);
  mem_free(set);
}

tokenizer_set* read_tokenizer_set(FILE* stream) {
  stream_reader sr = make_stream_reader(stream);
  uint32_t type = 0, version = 0;
  if (!sr_read_u32(&sr, &type) || type != TOKENIZER_SET_TYPE) {
    P_THROWF(0, "Incorrect file type");
    return nullptr;
  }
  if (!sr_read_u32(&sr, &version) || version < 1 || version > TOKENIZER_SET_VERSION) {
    P_THROWF(0, "Unknown version");
    return nullptr;
  }
  set_own set(new_set());
  if (!set) return nullptr;
  if (version == 3) {
    if (!sr_read_u32(&sr, &set->mode) || set->mode > 2) {
      P_THROWF(0, "Unknown version");
      return nullptr;
    }
    if (set->mode != 0) {
      set->analyzer = lang_analyzer_read(stream);
      if (set->analyzer == nullptr) return nullptr;
      // The mode says which analyses the set's runs make: it must fit the
      // analyzer's kind.
      if (mode_of_analyzer_kind(lang_analyzer_kind(set->analyzer)) != set->mode) {
        P_THROWF(0, "Unknown version");
        return nullptr;
      }
      return set.release();
    }
  }
  set->tagger = read_htagger(stream);
  if (set->tagger == nullptr) return nullptr;
  uint32_t code = 0;
  if (!sr_read_u32(&sr, &code) || !code_in_version(code, version)) {
    P_THROWF(0, "Unknown version");
    return nullptr;
  }
  set->segmenter = read_stored_u_tokenizer_o(stream, code);
  if (set->segmenter == nullptr) return nullptr;
  ref_take(set->segmenter->refcount);
  set->segmenter_kind = code;
  set->char_map = read_chmap(stream);
  if (set->char_map == nullptr) return nullptr;
  if (version >= 2) {
    uint32_t flag = 0;
    if (!sr_read_u32(&sr, &flag)) {
      P_THROWF(0, "Incorrect file type");
      return nullptr;
    }
    if (flag == 1) {
      set->chunker = read_fpat(stream);
      if (set->chunker == nullptr) return nullptr;
    }
  }
  return set.release();
}

int write_tokenizer_set(FILE* stream, const tokenizer_set* set) {
  const bool analyzer_set = set != nullptr && set->mode != 0;
  if (set == nullptr || (analyzer_set && set->analyzer == nullptr) ||
      (!analyzer_set && (set->tagger == nullptr || set->char_map == nullptr ||
                         stored_code_u_tokenizer_o(set->segmenter) == 0))) {
    P_THROWF(0, "Tokenizer set without its members.\n");
    return 0;
  }
  write_u32(stream, TOKENIZER_SET_TYPE);
  write_u32(stream, TOKENIZER_SET_VERSION);
  write_u32(stream, set->mode);
  if (analyzer_set) return lang_analyzer_write(set->analyzer, stream) && std::ferror(stream) == 0;
  if (!write_htagger(stream, set->tagger) || !write_stored_u_tokenizer_o(stream, set->segmenter) ||
      !write_chmap(stream, set->char_map))
    return 0;
  if (set->chunker != nullptr) {
    write_u32(stream, 1);
    if (!write_fpat(stream, set->chunker)) return 0;
  } else {
    write_u32(stream, TOKENIZER_SET_ABSENT);
  }
  return std::ferror(stream) == 0;
}

tokenizer_set* load_tokenizer_set(const char* path) {
  file_own f = open_object_file(path, TOKENIZER_SET_TYPE, "Unknown file type in %s.\n");
  if (!f) return nullptr;
  set_own set(read_tokenizer_set(f.get()));
  if (set && std::fgetc(f.get()) != EOF) {
    P_THROWF(0, "Unknown file type in %s.\n", path);
    return nullptr;
  }
  return set.release();
}

int save_tokenizer_set(const char* path, const tokenizer_set* set) {
  return save_object_file(path, TOKENIZER_SET_TYPE,
                          [&](FILE* f) { return write_tokenizer_set(f, set); });
}

tokenizer_set* new_tokenizer_set_from_analyzer(const char* path) {
  lang_analyzer* a = lang_analyzer_load(path);
  if (a == nullptr) return nullptr;
  tokenizer_set* set = new_set();
  if (set == nullptr) {
    lang_analyzer_free(a);
    return nullptr;
  }
  set->analyzer = a;
  set->mode = mode_of_analyzer_kind(lang_analyzer_kind(a));
  return set;
}

tokenizer_set* build_tokenizer_set(const char* tokenizer_path, const char* dictionary_path,
                                   const char* classifier_path, const char* phrase_automaton_path,
                                   const char* phrase_table_path, const char* syntax_path,
                                   const char* segmenter_path, const char* chmap_path,
                                   const char* pattern_path) {
  set_own set(new_set());
  if (!set) return nullptr;
  set->tagger = tagger_pipeline_new(tokenizer_path, dictionary_path, classifier_path,
                                    phrase_table_path, phrase_automaton_path, syntax_path);
  if (set->tagger == nullptr) {
    P_THROWF(0, "Unable to build the tagger of a tokenizer set.\n");
    return nullptr;
  }
  set->segmenter = load_u_tokenizer_o(segmenter_path);
  if (set->segmenter == nullptr) return nullptr;
  ref_take(set->segmenter->refcount);
  set->segmenter_kind = stored_code_u_tokenizer_o(set->segmenter);
  set->char_map = load_chmap(chmap_path);
  if (set->char_map == nullptr) return nullptr;
  if (pattern_path != nullptr) {
    set->chunker = load_fpat(pattern_path);
    if (set->chunker == nullptr) return nullptr;
  }
  return set.release();
}

chmap* get_chmap_tokenizer_set(const tokenizer_set* set) {
  return set != nullptr ? set->char_map : nullptr;
}
u_tokenizer_o* get_protocol_tokenizer_set(const tokenizer_set* set) {
  return set != nullptr ? set->segmenter : nullptr;
}
uint32_t get_mode_tokenizer_set(const tokenizer_set* set) { return set != nullptr ? set->mode : 0; }
