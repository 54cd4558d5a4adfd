// Shared index information: record, file save and load.
#include "mvix/proto/vix_shared_info.h"

#include <new>

#include "mvcjk/c_mdic.h"
#include "mvix/vix/vix.h"
#include "mvix/vix/vix_alph.h"
#include "mvix/vix/vix_docs.h"
#include "mvstd/base.h"
#include "mvstd/checked_file.h"
#include "mvstd/p_catch.h"
#include "mvstd/ref_count.h"
#include "mvtkzo/tokenizer_o.h"
#include "mvtkzo/tokenizer_o_2.h"

vix_shared_info* new_shared_info() {
  // The empty braces set the three members to null. read_shared_info relies on this when it stops
  // part way and hands the record to free_shared_info.
  auto* info = new (std::nothrow) vix_shared_info{};
  if (info == nullptr) p_throw(MV_MEMORY, "can't allocate shared index information");
  return info;
}

vix_shared_info* new_shared_info_from(vix_alph* dict, vix_fields* fields, tokenizer_o* tokenizer) {
  vix_shared_info* info = new_shared_info();
  if (info == nullptr) return nullptr;
  // References are taken after the record exists, so a failed allocation leaves the caller's
  // counts as they were.
  if (dict != nullptr) ref_take(dict->refcount);
  if (fields != nullptr) ref_take(fields->refcount);
  if (tokenizer != nullptr) incref_tokenizer_o(tokenizer);
  info->dict = dict;
  info->fields = fields;
  info->tokenizer = tokenizer;
  return info;
}

vix_shared_info* get_shared_info_vix(vix* index) {
  if (index == nullptr || index->kind != VIX_LOCAL) return nullptr;
  return new_shared_info_from(index->dict, index->fields, index->tokenizer);
}

vix_shared_info* read_shared_info(FILE* file) {
  vix_shared_info* info = new_shared_info();
  if (info == nullptr) return nullptr;
  // The file has no header, so where a part begins is known only once the part before it has been
  // read. A failed part therefore skips the later ones, and a null tokenizer below stands for a
  // failure of any of the three.
  info->dict = read_vix_alph(file);
  info->fields = info->dict != nullptr ? read_vix_fields(file) : nullptr;
  info->tokenizer = info->fields != nullptr ? read_any_tokenizer_o(file) : nullptr;
  if (info->tokenizer == nullptr) {
    free_shared_info(info, 0);
    return nullptr;
  }
  return info;
}

vix_shared_info* load_shared_info(const char* path) {
  file_own f{std::fopen(path, "rb")};
  if (!f) return nullptr;
  vix_shared_info* info = read_shared_info(f.get());
  // One more read must meet the end of the file; a byte after the tokenizer means the file is not
  // of this form, and the finished record is given up.
  if (info != nullptr && std::fgetc(f.get()) != EOF) {
    free_shared_info(info, 0);
    return nullptr;
  }
  return info;
}

int save_shared_info(const char* path, vix* index) {
  if (index == nullptr || index->kind != VIX_LOCAL) {
    p_throw(MV_ERROR, "router can only build from local vix\n");
    return 0;
  }
  // Tested before the save is opened, so an incomplete index starts no file.
  if (index->dict == nullptr || index->fields == nullptr || index->tokenizer == nullptr) return 0;
  checked_save save(path);
  FILE* f = save.stream();
  if (f == nullptr) return 0;
  // The order must stay that of read_shared_info: dictionary, fields, tokenizer.
  if (!write_vix_alph(index->dict, f) || !write_vix_fields(f, index->fields) ||
      !write_tokenizer_o(index->tokenizer, f))
    return 0;
  return save.commit();
}

void free_shared_info(vix_shared_info* info, int32_t) {
  if (info == nullptr) return;
  // The null tests let a partly read record be freed here too.
  if (info->dict != nullptr) release_vix_alph(info->dict, 0);
  if (info->fields != nullptr) free_vix_fields(info->fields, 0);
  if (info->tokenizer != nullptr) free_tokenizer_o(info->tokenizer, 0);
  delete info;
}
