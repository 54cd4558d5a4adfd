// Info records and coders of the classifiers: percent lists and texts.
#include "mvcl/classifier_info.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "mvstd/base.h"
#include "mvstd/bin_io.h"
#include "mvstd/byte_reader.h"
#include "mvstd/checked_file.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvstd/line_file.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"
#include "mvzp/bit_vector.h"
#include "mvzp/hf_ascii.h"

namespace {

// Reads the decimal digits at *p (unsigned, wrapping) and advances.
uint32_t read_digits(const char** p) {
  // With no digit at *p the result is 0 and the pointer stays put, so callers find syntax errors
  // by testing the character it stops on. "12-40" gives 12 and leaves *p at the '-'.
  uint32_t v = 0;
  while (**p >= '0' && **p <= '9') v = v * 10u + static_cast<uint32_t>(*(*p)++ - '0');
  return v;
}

// The result is at most 100, so it fits the 7-bit form (up to 127) and stays within the values the
// percent code covers.
inline uint32_t clamp_percent(uint32_t p) { return p > 99 ? 100 : p; }

uint32_t write_percent(bit_vector* v, uint32_t pos, uint32_t p, const percent_cl_info* info) {
  // Both the flag and the code are needed for the Huffman form. read_percent makes the same test;
  // if the two differed, the decoder would lose its place in the bits.
  if (info->huffman && info->percent_code) return encode_bv_hf_ascii(v, pos, p, info->percent_code);
  return write_bits_bit_vector(v, pos, 7, p);
}

uint32_t read_percent(const bit_vector* v, uint32_t pos, uint32_t* p, const percent_cl_info* info) {
  if (info->huffman && info->percent_code) {
    uint32_t len = 0;
    *p = decode_symbol_hf_ascii(info->percent_code, v, pos, &len) & 0xFFu;
    return len;
  }
  *p = get_bits_bit_vector(v, pos, 7);
  return 7;
}

}  // namespace

// ---- records ----

percent_cl_info* new_percent_cl_info() {
  // The record starts zeroed: count 0, fixed 7-bit percentages, no code. A failed scratch
  // allocation must give the record back, since no one else holds it yet.
  auto* info = static_cast<percent_cl_info*>(mem_calloc(sizeof(percent_cl_info)));
  if (info == nullptr) return nullptr;
  info->scratch = new_d_string(100);
  if (info->scratch == nullptr) {
    mem_free(info);
    return nullptr;
  }
  return info;
}

string_cl_info* new_string_cl_info() {
  return static_cast<string_cl_info*>(mem_calloc(sizeof(string_cl_info)));
}

info_coder* new_percent_cl_coder() {
  auto* c = static_cast<info_coder*>(mem_calloc(sizeof(info_coder)));
  if (c == nullptr) return nullptr;
  c->encode = encode_info_bv_pcl;
  c->decode = decode_info_bv_pcl;
  c->compare = compare_info_bv_pcl;
  return c;
}

info_coder* new_string_cl_coder() {
  auto* c = static_cast<info_coder*>(mem_calloc(sizeof(info_coder)));
  if (c == nullptr) return nullptr;
  // decode stays null from the zeroed allocation. String information is decoded by
  // decode_info_bv_string, whose signature differs because it takes a string and a limit.
  c->encode = encode_info_bv_string;
  c->compare = compare_info_bv_string;
  return c;
}

int is_percent_cl_coder(const info_coder* coder) {
  // A coder is recognised by its encode pointer, as the record has no kind field. Changing that
  // pointer would make free_info_coder release the info as the wrong record type.
  return coder != nullptr && coder->encode == encode_info_bv_pcl;
}

void set_info_percent_cl_coder(info_coder* coder, percent_cl_info* info) {
  if (coder->info != nullptr) free_percent_cl_info(static_cast<percent_cl_info*>(coder->info));
  coder->info = info;
  // A new record has count 0, so its first coder raises it to 1 and that coder's release frees it.
  // A creator that wants to keep the record after that needs a count of its own.
  if (info) ++info->refcount;
}

void set_info_string_cl_coder(info_coder* coder, string_cl_info* info) {
  if (coder->info != nullptr) free_string_cl_info(static_cast<string_cl_info*>(coder->info));
  coder->info = info;
  if (info) ++info->refcount;
}

void free_percent_cl_info(percent_cl_info* info) {
  if (info == nullptr) return;
  // With two coders sharing the record the count is 2: the first release lowers it to 1, the
  // second frees the code, the scratch string and the record.
  if (info->refcount > 1) {
    --info->refcount;
    return;
  }
  free_hf_ascii(info->percent_code);
  free_d_string(info->scratch);
  mem_free(info);
}

void free_string_cl_info(string_cl_info* info) {
  if (info == nullptr) return;
  if (info->refcount > 1) {
    --info->refcount;
    return;
  }
  free_hf_ascii(info->info_code);
  mem_free(info);
}

void free_info_coder(info_coder* coder) {
  if (coder == nullptr) return;
  if (coder->refcount > 1) {
    --coder->refcount;
    return;
  }
  // The info pointer is untyped, so its type has to be settled while the coder still exists; the
  // coder's own memory goes last.
  if (is_percent_cl_coder(coder))
    free_percent_cl_info(static_cast<percent_cl_info*>(coder->info));
  else
    free_string_cl_info(static_cast<string_cl_info*>(coder->info));
  mem_free(coder);
}

// ---- percent coder ----

uint32_t encode_info_bv_pcl(bit_vector* v, uint32_t pos, const char* text, void* vinfo) {
  auto* info = static_cast<percent_cl_info*>(vinfo);
  info->busy = 1;
  const uint32_t start = pos;
  const char* p = text;
  // Each round codes one pair. With largest class 7 the end marker is 8 and the class width 4, so
  // "3-40,7-100" with 7-bit percentages takes 4 + 7 + 4 + 7 + 4 = 26 bits, the last 4 being the
  // marker.
  while (*p) {
    const char* q = p;
    const uint32_t cls = read_digits(&q);
    // A pair without '-' after its class number writes no bits; coding resumes behind the next
    // comma, so the other pairs are still stored.
    if (*q != '-') {
      P_THROWF(MV_ERROR, "Incorrect syntax in line %s.\n", text);
      // Go on after the pair.
      while (*q && *q != ',') ++q;
      p = *q ? q + 1 : q;
      continue;
    }
    ++q;
    const uint32_t pc = clamp_percent(read_digits(&q));
    while (*q && *q != ',') ++q;
    pos += write_bits_bit_vector(v, pos, info->class_width, cls);
    pos += write_percent(v, pos, pc, info);
    // Step over the comma, or stay on the terminating 0 so that the loop ends. A trailing comma
    // therefore adds no pair.
    p = *q ? q + 1 : q;
  }
  // The marker is one above the largest class scanned, so it cannot be mistaken for a scanned
  // class. An empty text is coded as the marker alone.
  pos += write_bits_bit_vector(v, pos, info->class_width, info->end_marker);
  info->busy = 0;
  return pos - start;
}

uint32_t decode_info_bv_pcl(d_int* out, const bit_vector* v, uint32_t pos, void* vinfo) {
  const auto* info = static_cast<const percent_cl_info*>(vinfo);
  uint32_t n = 0;
  // A class width of 0 cannot tell a class from the end marker: empty list.
  // Every pair takes at least one bit, so the walk ends within the vector.
  const uint64_t limit = 8ull * v->nbytes;
  while (info->class_width > 0 && pos < limit) {
    const uint32_t cls = get_bits_bit_vector(v, pos, info->class_width);
    pos += info->class_width;
    // The marker has no percentage behind it, so the loop must stop before read_percent takes bits
    // that belong to whatever follows.
    if (cls == info->end_marker) break;
    uint32_t pc = 0;
    pos += read_percent(v, pos, &pc, info);
    // Pair i lands at indexes 2i and 2i + 1. Two pairs leave n at 4: the terminator goes to index
    // 4 and the result is 2.
    set_d_int(out, n++, static_cast<int32_t>(cls));
    set_d_int(out, n++, static_cast<int32_t>(pc));
  }
  set_d_int(out, n, static_cast<int32_t>(MV_END));
  return n / 2;
}

int compare_info_bv_pcl(const bit_vector* v, uint32_t pos, const char* text, void* info,
                        d_int* scratch) {
  // The stored list is decoded into scratch, overwriting what it held, and the text is then parsed
  // beside it. Order counts: "1-50,2-50" does not equal "2-50,1-50".
  const uint32_t pairs = decode_info_bv_pcl(scratch, v, pos, info);
  const char* p = text;
  uint32_t i = 0;
  for (; i < pairs; ++i) {
    // The text ran out while stored pairs remain, so the two differ.
    if (*p == 0) return 0;
    const uint32_t cls = read_digits(&p);
    if (*p != '-' || cls != static_cast<uint32_t>(get_d_int(scratch, 2 * i))) return 0;
    ++p;
    // The encoder's limit has to be applied here too: "5-120" was stored as 100 and would
    // otherwise not match its own coded form.
    const uint32_t pc = clamp_percent(read_digits(&p));
    if (pc != static_cast<uint32_t>(get_d_int(scratch, 2 * i + 1))) return 0;
    if (*p == ',')
      ++p;
    else if (*p != 0)
      return 0;
  }
  // All stored pairs matched, but text left over means a longer list, which is not equal.
  return *p == 0 ? 1 : 0;
}

// ---- string coder ----

uint32_t encode_info_bv_string(bit_vector* v, uint32_t pos, const char* text, void* vinfo) {
  const auto* info = static_cast<const string_cl_info*>(vinfo);
  const uint32_t start = pos;
  // Bytes are read as unsigned so that values from 128 up reach the code as 128..255 and not as
  // negative numbers.
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p)
    pos += encode_bv_hf_ascii(v, pos, *p, info->info_code);
  // The code of 0 ends the text; both the compare and the decode walk stop on it.
  pos += encode_bv_hf_ascii(v, pos, 0, info->info_code);
  return pos - start;
}

int compare_info_bv_string(const bit_vector* v, uint32_t pos, const char* text, void* vinfo,
                           d_int*) {
  const auto* info = static_cast<const string_cl_info*>(vinfo);
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text);; ++p) {
    uint32_t len = 0;
    const uint32_t sym = decode_symbol_hf_ascii(info->info_code, v, pos, &len);
    // Each symbol is checked as it is decoded, so a mismatch ends the walk early. The text is not
    // read past its terminating 0, because going on requires an equal, nonzero symbol.
    if (sym != *p) return 0;
    if (sym == 0) return 1;
    pos += len;
  }
}

uint64_t decode_info_bv_string(d_string* out, const bit_vector* v, uint32_t pos,
                               const string_cl_info* info, uint64_t limit) {
  clear_d_string(out);
  uint64_t n = 0;
  for (; n < limit; ++n) {
    uint32_t len = 0;
    const uint32_t sym = decode_symbol_hf_ascii(info->info_code, v, pos, &len);
    // Symbol 0 is the normal end. A length of 0 would leave pos unchanged, and the loop would then
    // repeat the same position up to the limit.
    if (sym == 0 || len == 0) break;
    add_char_d_string(out, static_cast<char>(sym));
    pos += len;
  }
  return n;
}

// ---- scanning ----

string_cl_info* scan_info_in_filename_for_string(const char* path, char separator) {
  file_own f(std::fopen(path, "rb"));
  if (!f) {
    P_THROWF(MV_ERROR, "Unable to open %s.", path);
    return nullptr;
  }
  uint32_t counts[256] = {};
  uint32_t lines = 0;
  std::string line;
  while (read_text_line(f.get(), &line)) {
    if (line.empty()) continue;
    // Non-empty lines without a separator are counted too, although they add no text bytes.
    ++lines;
    const size_t sep = line.find(separator);
    if (sep == std::string::npos) continue;
    // Just the first separator splits the line; later ones belong to the information text and are
    // counted like other bytes.
    for (size_t i = sep + 1; i < line.size(); ++i) ++counts[static_cast<unsigned char>(line[i])];
  }
  // Each coded text ends with one code of 0, so its weight is the number of lines. The assignment
  // replaces whatever zero bytes inside the lines had added.
  counts[0] = lines;
  std::unique_ptr<string_cl_info, free_fn<free_string_cl_info>> info(new_string_cl_info());
  if (!info) return nullptr;
  info->info_code = build_hf_ascii(counts);
  if (!info->info_code) return nullptr;
  // Up to here an early return frees the record and its code; now both pass to the caller with
  // count 0.
  return info.release();
}

percent_cl_info* scan_info_in_filename_for_percent_classifier(const char* path, char separator) {
  file_own f(std::fopen(path, "rb"));
  if (!f) {
    P_THROWF(MV_ERROR, "Unable to open %s.\n", path);
    return nullptr;
  }
  uint32_t counts[256] = {};
  uint32_t largest = 0;
  uint64_t pairs = 0;
  std::string line;
  while (read_text_line(f.get(), &line)) {
    if (line.empty()) continue;
    const size_t sep = line.find(separator);
    if (sep == std::string::npos) continue;
    const char* p = line.c_str() + sep + 1;
    while (*p) {
      const uint32_t cls = read_digits(&p);
      if (*p != '-') {
        // The rest of the line is dropped, while the pairs already counted from it stay in the
        // statistics.
        P_THROWF(MV_ERROR, "The line %s is of incorrect syntax.\n", line.c_str());
        break;
      }
      ++p;
      if (cls > largest) largest = cls;
      uint32_t pc = read_digits(&p);
      // Lowering the value to 100 keeps the index inside counts and agrees with what the encoder
      // stores.
      if (pc > 100) {
        P_THROWF(MV_ERROR, "The line %s uses a percentage greater than 100: %d..\n", line.c_str(),
                 static_cast<int>(pc));
        pc = 100;
      }
      ++counts[pc];
      ++pairs;
      while (*p && *p != ',') ++p;
      if (*p == ',') ++p;
    }
  }
  std::unique_ptr<percent_cl_info, free_fn<free_percent_cl_info>> info(new_percent_cl_info());
  if (!info) return nullptr;
  HF_ASCII* code = build_hf_ascii(counts);
  // The code is kept only if it beats 7 bits per pair: for 10 pairs it must cost less than 70. On
  // a tie, or with no pairs at all, the fixed width is used.
  if (code && cost_of_counts_hf_ascii(counts, code) < 7 * pairs) {
    info->huffman = 1;
    info->percent_code = code;
  } else {
    free_hf_ascii(code);
  }
  // Largest class 5 gives marker 6 and width 3. A source without pairs gives marker 1 and width 1,
  // so the width does not drop to 0, which the decoder treats as an empty list.
  info->end_marker = largest + 1;
  info->class_width = bits_of_u32(info->end_marker);
  return info.release();
}

// ---- files ----

int write_info_data_for_percent_cl(FILE* f, const percent_cl_info* info) {
  // The order of the words is the format: type, version, flag, code or absent marker, end marker,
  // class width. read_info_data_for_percent_cl reads them in this same order.
  write_two_u32(f, PERCENT_CL_INFO_TYPE, CL_INFO_VERSION);
  write_u32(f, static_cast<uint32_t>(info->huffman));
  int ok = 1;
  if (info->percent_code) {
    ok = write_hf_ascii(f, info->percent_code);
  } else {
    write_u32(f, BIN_ABSENT);
  }
  write_u32(f, info->end_marker);
  write_u32(f, info->class_width);
  // The stream's error flag stays set once a write fails, so one test here covers the plain word
  // writes above.
  return ok && !std::ferror(f);
}

int write_info_data_for_string(FILE* f, const string_cl_info* info) {
  write_two_u32(f, STRING_CL_INFO_TYPE, CL_INFO_VERSION);
  if (info->info_code) return write_hf_ascii(f, info->info_code) && !std::ferror(f);
  write_u32(f, BIN_ABSENT);
  return !std::ferror(f);
}

namespace {

// Reads the optional code: 181818 and a body (read_hf_ascii reads the
// marker itself), or 100000000. *ok is cleared on a failure.
HF_ASCII* read_optional_code(FILE* f, int* ok) {
  stream_reader r = make_stream_reader(f);
  uint32_t marker = 0;
  if (!sr_read_u32(&r, &marker)) {
    *ok = 0;
    return nullptr;
  }
  // An absent code also returns null, but *ok keeps the caller's 1, so callers must look at *ok
  // and not at the pointer.
  if (marker == BIN_ABSENT) return nullptr;
  if (marker != HF_ASCII_MAGIC) {
    *ok = 0;
    return nullptr;
  }
  // Step back over the marker: the code's reader checks it again.
  if (std::fseek(f, -4, SEEK_CUR) != 0) {
    *ok = 0;
    return nullptr;
  }
  HF_ASCII* code = read_hf_ascii(f);
  // -1 means that read_hf_ascii has raised its own error and the caller should return quietly; 0
  // means that the caller still has to raise one.
  if (code == nullptr) *ok = -1;
  return code;
}

}  // namespace

percent_cl_info* read_info_data_for_percent_cl(FILE* f) {
  stream_reader r = make_stream_reader(f);
  uint32_t type = 0, version = 0, huffman = 0;
  sr_read_u32(&r, &type);
  sr_read_u32(&r, &version);
  // The two reads are not tested one by one; r.failed tells of a failure in either.
  if (r.failed || type != PERCENT_CL_INFO_TYPE || version != CL_INFO_VERSION) {
    P_THROWF(MV_ERROR, "Unknown file type.\n");
    return nullptr;
  }
  std::unique_ptr<percent_cl_info, free_fn<free_percent_cl_info>> info(new_percent_cl_info());
  if (!info) return nullptr;
  if (!sr_read_u32(&r, &huffman)) {
    P_THROWF(MV_ERROR, "Invalid info record.\n");
    return nullptr;
  }
  info->huffman = huffman ? 1 : 0;
  int ok = 1;
  info->percent_code = read_optional_code(f, &ok);
  if (ok < 0) return nullptr;
  // read_optional_code moved the stream through its own reader, so a new reader is started at the
  // present position.
  r = make_stream_reader(f);
  sr_read_u32(&r, &info->end_marker);
  sr_read_u32(&r, &info->class_width);
  // A width of 0 cannot separate classes from the marker, and more than 32 bits would not fit the
  // 32-bit class value.
  if (!ok || r.failed || info->class_width == 0 || info->class_width > 32) {
    P_THROWF(MV_ERROR, "Invalid info record.\n");
    return nullptr;
  }
  return info.release();
}

string_cl_info* read_info_data_for_string(FILE* f) {
  stream_reader r = make_stream_reader(f);
  uint32_t type = 0, version = 0;
  sr_read_u32(&r, &type);
  sr_read_u32(&r, &version);
  if (r.failed || type != STRING_CL_INFO_TYPE || version != CL_INFO_VERSION) {
    P_THROWF(MV_ERROR, "Unknown file type.");
    return nullptr;
  }
  std::unique_ptr<string_cl_info, free_fn<free_string_cl_info>> info(new_string_cl_info());
  if (!info) return nullptr;
  int ok = 1;
  info->info_code = read_optional_code(f, &ok);
  if (ok < 0) return nullptr;
  if (!ok) {
    P_THROWF(MV_ERROR, "Invalid info record.\n");
    return nullptr;
  }
  return info.release();
}

uint32_t decode_percent_list(d_int* out, const bit_vector* bits, uint32_t position,
                             const percent_cl_info* info) {
  // The cast only serves the untyped parameter of the decode signature; decode_info_bv_pcl reads
  // the record through a const pointer.
  return decode_info_bv_pcl(out, bits, position, const_cast<percent_cl_info*>(info));
}

void free_info_data_for_percent_cl(percent_cl_info* info) { free_percent_cl_info(info); }

void free_info_holder(info_coder* holder) { free_info_coder(holder); }
