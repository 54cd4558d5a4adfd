// The phrase index: every document file under a folder converted to text,
// its concept matches written beside the text as "phrase" elements of an
// XML copy, and an index built over the copies whose boolean field
// "phrase" holds the matches.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "mvfilter/document_convert.h"
#include "mvix/vix/vix.h"
#include "mvix/vix/vix_alph.h"
#include "mvix/vix/vix_build.h"
#include "mvix/vix/vix_builder.h"
#include "mvix/vix/vix_intake.h"
#include "mvltk/xml_escape.h"
#include "mvltk/xml_reader.h"
#include "mvstd/base.h"
#include "mvstd/checked_file.h"
#include "mvstd/d_string.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"
#include "mvstd/temp_file.h"
#include "mvtcat/concepts/concepts.h"
#include "mvtcat/concepts/concepts_context.h"
#include "mvtcat/concepts/concepts_extract.h"
#include "mvtcat/concepts/concepts_result.h"
#include "mvtcat/concepts/tx_work_context.h"
#include "mvtkzo/pool_set.h"
#include "mvtkzo/tokenizer_o.h"
#include "mvtkzo/tokenizer_o_2.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kPhraseChunkSize = 10000000;
constexpr const char* kPhraseFields = "std:body:body\nbol:phrase\n";

void free_set(concepts* s) { free_concepts(s, 0); }
void free_context(concepts_context* c) { free_concepts_context(c, 0); }
void free_work(tx_work_context* w) { free_tx_work_context(w, 0); }
void free_result(concepts_result* r) { free_concepts_result(r, 0); }
void free_reader(xml_reader* r) { free_xml_reader(r, 0); }
void free_xbuilder(xml_builder* b) { free_xml_builder(b, 0); }
void free_pools(pool_set* p) { free_pool_set(p, 0); }
void free_builder(vix_builder* b) { free_vix_builder(b, 0); }
void free_handle(vix* h) { free_vix(h, 0); }

using string_own = std::unique_ptr<d_string, free_fn<free_d_string>>;

// The concept extraction of the phrase index: the set, a context for text
// input keeping every match, its work context and result.
struct phrase_extraction {
  std::unique_ptr<concepts, free_fn<free_set>> set;
  std::unique_ptr<concepts_context, free_fn<free_context>> ctx{new_concepts_context()};
  std::unique_ptr<tx_work_context, free_fn<free_work>> work{new_tx_work_context()};
  std::unique_ptr<concepts_result, free_fn<free_result>> result;
  explicit phrase_extraction(concepts* s) : set(s), result(new_concepts_result(s)) {
    set_format_concepts_context(ctx.get(), "text");
    set_match_type_concepts_context(ctx.get(), 0);
  }
};

// The document converter's inputs.
struct converter_inputs {
  std::unique_ptr<xml_reader, free_fn<free_reader>> reader{new_xml_reader()};
  std::unique_ptr<xml_builder, free_fn<free_xbuilder>> builder{new_xml_builder()};
  std::unique_ptr<pool_set, free_fn<free_pools>> pools{new_pool_set()};
  string_own work{new_d_string(0)};
  uint8_t blanks[256] = {};
  converter_inputs() { blanks[160] = 1; }
};

// The regular files under folder, in name order, folders walked depth
// first (links to folders are not followed).
std::vector<fs::path> files_under(const fs::path& folder, std::error_code& ec) {
  std::vector<fs::path> out;
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    if (it->is_regular_file(ec)) out.push_back(it->path());
  std::sort(out.begin(), out.end());
  return out;
}

// The XML copy of one document's text: a "phrase" element per concept
// match, then the body; texts escaped, so a document cannot make markup.
void phrase_document(std::string* out, const char* text, phrase_extraction& x, d_string* scratch,
                     d_string* escaped) {
  std::string copy = text;
  extract_concepts(x.result.get(), copy.data(), x.set.get(), x.ctx.get(), x.work.get());
  *out = "<xml>\n";
  for (uint32_t i = 0; i < get_nb_matches_concepts_result(x.result.get()); ++i) {
    if (!get_match_text_concepts_result(scratch, i, x.result.get())) continue;
    *out += "  <phrase>";
    *out += xml_escape(scratch->buf, escaped);
    *out += "</phrase>\n";
  }
  *out += "  <body>";
  *out += xml_escape(text, escaped);
  *out += "</body>\n</xml>\n";
}

bool save_text(const std::string& path, const std::string& text) {
  checked_save save(path.c_str());
  return save.stream() != nullptr &&
         std::fwrite(text.data(), 1, text.size(), save.stream()) == text.size() &&
         save.commit() == 1;
}

// Removes the files of a phrase index that failed.
void remove_files(const std::vector<std::string>& paths) {
  for (const std::string& p : paths) std::remove(p.c_str());
}

// Writes the XML copies and the list file, whose paths go into written
// (the list last). False after a raise.
bool write_copies(const char* input_folder, const char* output_folder, const char* list_file,
                  phrase_extraction& x, std::vector<std::string>& written) {
  std::error_code ec;
  const fs::path in(input_folder);
  const std::vector<fs::path> files = files_under(in, ec);
  if (ec) {
    P_THROWF(MV_ERROR, "%s: cannot read the folder\n", input_folder);
    return false;
  }
  converter_inputs conv;
  string_own text(new_d_string(1000)), scratch(new_d_string(100)), escaped(new_d_string(1000));
  if (!conv.reader || !conv.builder || !conv.pools || !conv.work || !text || !scratch || !escaped) {
    p_throw(MV_ERROR, "running out of memory\n");
    return false;
  }
  std::string list, xml;
  const std::string converter = resolve_pdf_converter(pdf_converter_setting());
  document_conversion c;
  c.converter = converter.c_str();
  c.utf8 = 1;
  c.timeout_ms = pdf_converter_timeout_ms();
  for (const fs::path& file : files) {
    clear_d_string(text.get());
    reset_xml_reader(conv.reader.get());
    reset_xml_builder(conv.builder.get());
    if (convert_document_file(text.get(), file.c_str(), conv.reader.get(), conv.builder.get(),
                              conv.blanks, conv.pools.get(), c, conv.work.get()) <= 0) {
      P_THROWF(MV_WARNING, "The document %s %s; it is passed over.\n", file.c_str(),
               c.reason.empty() ? "does not convert" : c.reason.c_str());
      continue;
    }
    const fs::path copy = fs::path(output_folder) / (file.lexically_relative(in).string() + ".xml");
    fs::create_directories(copy.parent_path(), ec);
    phrase_document(&xml, text->buf, x, scratch.get(), escaped.get());
    if (ec || !save_text(copy.string(), xml)) {
      P_THROWF(MV_ERROR, "%s: cannot write file\n", copy.c_str());
      return false;
    }
    written.push_back(copy.string());
    list += copy.string() + "\n";
  }
  if (!save_text(list_file, list)) {
    P_THROWF(MV_ERROR, "%s: cannot write file\n", list_file);
    return false;
  }
  written.push_back(list_file);
  return true;
}

// The builder of the copies: the phrase fields (from a configuration file
// of a unique temporary name, removed once read), the prefix, type "xml",
// the word tokenizer of the file when one is given (else the engine's
// default tokenizer) and a new dictionary. Null after a raise.
vix_builder* phrase_builder(const char* tokenizer_file, const char* prefix) {
  std::unique_ptr<vix_builder, free_fn<free_builder>> b(new_vix_builder(kPhraseChunkSize));
  string_own name(new_d_string(64));
  FILE* f = nullptr;
  if (!b || !name || make_temp_file(name.get(), &f, nullptr) != 0) {
    p_throw(MV_ERROR, "can't create the field configuration\n");
    return nullptr;
  }
  const size_t n = std::char_traits<char>::length(kPhraseFields);
  const bool written = std::fwrite(kPhraseFields, 1, n, f) == n && close_checked_file(f) == 1;
  const bool loaded = written && vix_builder_set_config(b.get(), name->buf) == 1;
  std::remove(name->buf);
  if (!written) p_throw(MV_ERROR, "can't create the field configuration\n");
  if (!loaded) return nullptr;
  vix_builder_set_prefix(b.get(), prefix);
  if (!vix_builder_make_prefix_dirs(b.get()) || !vix_builder_add_type(b.get(), "xml", "xml"))
    return nullptr;
  if (tokenizer_file != nullptr && *tokenizer_file != '\0') {
    if (!vix_builder_set_tokenizer(b.get(), tokenizer_file)) return nullptr;
  } else {
    b->tokenizer = get_specified_tokenizer_o_of_string(nullptr);
  }
  b->dict = new_vix_alph();
  if (b->tokenizer == nullptr || b->dict == nullptr) {
    p_throw(MV_ERROR, "running out of memory\n");
    return nullptr;
  }
  return b.release();
}

}  // namespace

int build_phrase_index_vix(const char* input_folder, const char* output_folder,
                           const char* concepts_file, const char* list_file,
                           const char* tokenizer_file, const char* sentence_tokenizer_file,
                           const char* prefix) {
  // Contexts of the intake are whole fields: no sentence is cut.
  (void)sentence_tokenizer_file;
  concepts* set = load_concepts(concepts_file);
  if (set == nullptr) return 0;
  phrase_extraction x(set);
  if (!x.ctx || !x.work || !x.result) {
    p_throw(MV_ERROR, "running out of memory\n");
    return 0;
  }
  std::vector<std::string> written;
  if (!write_copies(input_folder, output_folder, list_file, x, written)) {
    remove_files(written);
    return 0;
  }
  std::unique_ptr<vix_builder, free_fn<free_builder>> b(phrase_builder(tokenizer_file, prefix));
  if (!b) {
    remove_files(written);
    return 0;
  }
  // The builder's source is the list of the copies.
  vix_builder_set_list(b.get(), list_file);
  std::unique_ptr<vix, free_fn<free_handle>> handle(build_vix_builder(b.get(), nullptr, nullptr));
  if (!handle || write_idx_vix(prefix, handle.get()) != 1) {
    remove_build_files_vix(b.get());
    remove_files(written);
    return 0;
  }
  return 1;
}
