/*
 * Builds, loads, saves and applies a filter that turns one document into text. A filter comes from
 * key=value lines or from a binary file whose parts are read in the order the writer puts them;
 * both ways start from new_text_filter and swap in the loaded bigram table. Index i ties a name to
 * its pattern set, so a name must be stored at the index its pattern set is about to take.
 * text_filter_apply chooses a converter from the declared type, or from the content for "UNKNOWN",
 * and then renders the document's XML.
 */
#include "mvfilter/text_filter.h"

#include <cstring>
#include <string>

#include "mvfilter/bigram_table.h"
#include "mvfilter/filtered_document.h"
#include "mvfilter/pdf_convert.h"
#include "mvfilter/pdf_doc.h"
#include "mvfilter/rtf_token_filter.h"
#include "mvfilter/xml_text_filter.h"
#include "mvltk/fpat.h"
#include "mvstd/bin_io.h"
#include "mvstd/byte_reader.h"
#include "mvstd/d_string.h"
#include "mvstd/d_strings.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"

namespace {

// The smallest bytes one pattern set takes in a filter file.
constexpr uint64_t min_pattern_bytes = 8;

// Appends the pattern set of type `count` (its name is stored already).
bool add_pattern(text_filter* tf, fpat* p) {
  // The result goes into a variable of its own so that a failed realloc leaves the old array in
  // tf, where free_text_filter can still release it. On false the caller still owns p.
  auto* grown = static_cast<fpat**>(mem_realloc(tf->patterns, (tf->count + 1) * sizeof(fpat*)));
  if (grown == nullptr) return false;
  tf->patterns = grown;
  tf->patterns[tf->count++] = p;
  return true;
}

int find_type(const text_filter* tf, const char* name) {
  // The search is bounded by count, since a loaded file may hold more names than pattern sets.
  // With a repeated name the first entry wins.
  for (uint32_t i = 0; i < tf->count; ++i) {
    if (std::strcmp(get_d_strings(nullptr, tf->names, i), name) == 0) return static_cast<int>(i);
  }
  return -1;
}

void render(filtered_document* doc) { filtered_document_write_xml(doc); }

}  // namespace

text_filter* new_text_filter() {
  auto* tf = static_cast<text_filter*>(mem_calloc(sizeof(text_filter)));
  if (tf == nullptr) return nullptr;
  tf->names = new_d_strings(100);
  tf->bigram = new_bigram_table();
  if (tf->names == nullptr || tf->bigram == nullptr) {
    free_text_filter(tf, 0);
    return nullptr;
  }
  return tf;
}

void free_text_filter(text_filter* tf, uint32_t owner) {
  if (tf == nullptr || owner != tf->owner) return;
  // A count of 0 or 1 means the last holder, so a new filter, whose count is 0, goes at the first
  // call.
  if (tf->refcount >= 2) {
    --tf->refcount;
    return;
  }
  if (tf->names != nullptr) free_d_strings(tf->names, 0);
  for (uint32_t i = 0; i < tf->count; ++i) free_fpat(tf->patterns[i], static_cast<int32_t>(owner));
  if (tf->bigram != nullptr) int_table_free(tf->bigram);
  mem_free(tf->patterns);
  mem_free(tf);
}

text_filter* build_text_filter(const char* config_path) {
  text_filter* tf = new_text_filter();
  if (tf == nullptr) return nullptr;
  FILE* f = std::fopen(config_path, "rb");
  if (f == nullptr) return tf;
  std::string line;
  bool ok = true;
  for (int c = 0; ok;) {
    line.clear();
    while ((c = std::fgetc(f)) != EOF && c != '\n') line += static_cast<char>(c);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    if (!line.empty()) {
      // For "rtf=x=y", eq is 3, the key is "rtf", the rest "x=y" is cut to "x". A path holding '='
      // therefore cannot be given. Without any '=' the whole line is the key and the value is
      // empty.
      const size_t eq = line.find('=');
      const std::string key = line.substr(0, eq);
      std::string value = eq == std::string::npos ? std::string() : line.substr(eq + 1);
      value = value.substr(0, value.find('='));
      if (key == "tid") {
        bigram_table* table = load_bigram_table(value.c_str());
        if (table == nullptr) {
          P_THROWF(0, "Unable to load the bigram table %s.", value.c_str());
          ok = false;
        } else {
          // The old table goes only once the new one is loaded, so tf keeps a table throughout; a
          // second "tid" line replaces the first.
          int_table_free(tf->bigram);
          tf->bigram = table;
        }
      } else if (fpat* p = load_fpat(value.c_str())) {
        // The name is stored at index count before add_pattern raises count, which gives both the
        // same index. A key whose pattern file did not load never gets here and uses up no index.
        if (!set_d_strings(tf->names, tf->count, key.c_str()) || !add_pattern(tf, p)) {
          free_fpat(p, 0);
          ok = false;
        }
      }
    }
    // End of file is tested after the line is handled, so a last line without a line feed still
    // counts.
    if (c == EOF) break;
  }
  fclose_file(f);
  if (!ok) {
    free_text_filter(tf, 0);
    return nullptr;
  }
  return tf;
}

text_filter* load_text_filter(const char* path) {
  FILE* f = std::fopen(path, "rb");
  if (f == nullptr) {
    P_THROWF(0, "Unable to open %s.", path);
    return nullptr;
  }
  text_filter* tf = read_text_filter(f);
  fclose_file(f);
  return tf;
}

text_filter* read_text_filter(FILE* f) {
  // The count must fit the bytes left: each pattern set takes some bytes,
  // and the table takes its 262,144.
  stream_reader r = make_stream_reader(f);
  uint32_t count = 0;
  bool ok = sr_read_u32(&r, &count) &&
            sr_check_count(&r, static_cast<uint64_t>(count) + kBigramCells * 4 / min_pattern_bytes,
                           min_pattern_bytes);
  text_filter* tf = ok ? new_text_filter() : nullptr;
  if (tf != nullptr) {
    // Extra names are accepted, missing ones are not: find_type reads a name for each index below
    // count.
    ok = read_d_strings(tf->names, f) != nullptr && count_d_strings(tf->names) >= count;
    for (uint32_t i = 0; ok && i < count; ++i) {
      fpat* p = read_fpat(f);
      if (p == nullptr || !add_pattern(tf, p)) {
        if (p != nullptr) free_fpat(p, 0);
        ok = false;
      }
    }
    bigram_table* table = ok ? read_bigram_table(f) : nullptr;
    if (table != nullptr) {
      int_table_free(tf->bigram);
      tf->bigram = table;
    } else {
      ok = false;
    }
  }
  if (!ok) {
    free_text_filter(tf, 0);
    P_THROWF(0, "Damaged text filter file");
    return nullptr;
  }
  return tf;
}

int write_text_filter(FILE* f, const text_filter* tf) {
  int ok = std::fwrite(&tf->count, 4, 1, f) == 1;
  ok = ok && write_d_strings(f, tf->names);
  for (uint32_t i = 0; ok && i < tf->count; ++i) ok = write_fpat(f, tf->patterns[i]);
  return ok && write_bigram_table(f, tf->bigram);
}

int text_filter_apply(filtered_document* doc, char* data, uint32_t size, text_filter* tf,
                      const char* type) {
  d_string* text = doc->text;
  doc_meta* meta = doc->meta;
  const std::string t = type == nullptr ? "" : type;
  auto as_pdf = [&] {
    convert_pdf_to_text(text, meta, data, size);
    render(doc);
  };
  auto as_xml = [&] {
    // The XML reader reads up to the first NUL byte.
    std::string copy(data, size);
    clear_d_string(text);
    convert_xml_buffer_to_text(text, copy.c_str(), size);
    render(doc);
  };
  if (t == "pdf") {
    as_pdf();
  } else if (t == "xml") {
    as_xml();
  } else if (t == "UNKNOWN") {
    if (size >= 6 && std::memcmp(data, "{\\rtf1", 6) == 0) {
      const int i = find_type(tf, "rtf");
      if (i >= 0) convert_rtf_to_text(text, tf->patterns[i], tf->bigram, meta, data, size);
      render(doc);
    } else if (is_pdf(data, size)) {
      as_pdf();
    } else if (std::string(data, size).find("<?xml") < std::string(data, size).find('\0')) {
      // The declaration must come before the first NUL. With no NUL the right side is npos, larger
      // than any hit; with neither found, npos < npos is false.
      as_xml();
    } else {
      // Without any type there is no pattern set to test runs against.
      extract_text_runs(text, tf->count > 0 ? tf->patterns[0] : nullptr, tf->bigram, 6, data, size);
      render(doc);
    }
  } else {
    // "pdf", "xml" and "UNKNOWN" were taken above, so a pattern set listed under one of those
    // names is not looked up here. A null type arrives as an empty name.
    const int i = find_type(tf, t.c_str());
    if (i >= 0) {
      if (t == "rtf")
        convert_rtf_to_text(text, tf->patterns[i], tf->bigram, meta, data, size);
      else
        extract_text_runs(text, tf->patterns[i], tf->bigram, 6, data, size);
      render(doc);
    }
  }
  return 1;
}
