/*
 * Turns documents into an inverted index in two passes. The document pass writes contexts and
 * concordance units to their files, gathers each vdoc's terms in an accumulator and puts one
 * encoded posting per term into a memory store, which write_chunk_vix sorts by term and writes
 * out. The term pass merges the chunk records term by term into one postings stream, builds the
 * skip table and fills a vix handle. Postings hold gaps against last_vdoc, so they must stay in
 * vdoc order throughout. The term pass refuses to start while files are open or postings are still
 * in memory.
 */
#include "mvix/vix/vix_builder.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "mvcjk/chinese_tkzo.h"
#include "mvdt/string_pair_table.h"
#include "mvix/coll_context/coll_context.h"
#include "mvix/vix/rvarint.h"
#include "mvix/vix/vix.h"
#include "mvix/vix/vix_alph.h"
#include "mvix/vix/vix_build.h"
#include "mvix/vix/vix_builder_file.h"
#include "mvix/vix/vix_ccd.h"
#include "mvix/vix/vix_context_batch.h"
#include "mvix/vix/vix_doc.h"
#include "mvix/vix/vix_docs.h"
#include "mvix/vix/vix_intake.h"
#include "mvix/vix/vix_plugin.h"
#include "mvix/vix/vix_serialized.h"
#include "mvltk/xml_filter.h"
#include "mvstd/base.h"
#include "mvstd/bin_io.h"
#include "mvstd/byte_reader.h"
#include "mvstd/checked_file.h"
#include "mvstd/host_fmt.h"
#include "mvstd/mem.h"
#include "mvstd/mmap_image.h"
#include "mvstd/os_util.h"
#include "mvstd/p_catch.h"
#include "mvstd/ref_count.h"
#include "mvstd/varint.h"
#include "mvtkzo/gram_tokenizer.h"
#include "mvtkzo/tokenizer_kind.h"
#include "mvtkzo/tokenizer_o.h"
#include "mvtkzo/tokenizer_o_2.h"
#include "mvzp/hf_ascii.h"

// An absent key gives otherwise, but a value that does not start with a number gives 0, not the
// default. "12abc" gives 12, "abc" gives 0, and 5000000000 is held at 4294967295.
uint32_t option_u32_vix(const string_pair_table* options, const char* key, uint32_t otherwise) {
  const char* v = string_pair_lookup(key, options);
  if (v == nullptr) return otherwise;
  char* end = nullptr;
  const unsigned long n = std::strtoul(v, &end, 10);
  return end == v ? 0 : static_cast<uint32_t>(std::min<unsigned long>(n, UINT32_MAX));
}

namespace {

void free_vix_0(vix* h) { free_vix(h, 0); }
using vix_own = std::unique_ptr<vix, free_fn<free_vix_0>>;
void free_builder_0(vix_builder* b) { free_vix_builder(b, 0); }

std::string file_of(const std::string& prefix, const char* extension) { return prefix + extension; }

void progress_line(vix_builder* b) {
  if (b->log == nullptr) return;
  std::fprintf(b->log, "TIME=%d FIELDS=%u DOCS=%u TERMS=%u\n",
               static_cast<int>(std::lround(get_time_seconds())), b->nb_vdocs, b->docs->nb_docs,
               b->dict ? b->dict->nb_terms : 0);
  // Flushed at once, so the log shows the latest progress even when the process ends abruptly.
  std::fflush(b->log);
}

// ---- chunk store ----

// Writes chunk file nb_chunks with the store's postings grouped by term in
// increasing order (insertion order within a term) and empties the store.
int write_chunk_vix(vix_builder* b) {
  vix_chunk_store& c = b->chunks;
  // An empty store makes no file and does not raise nb_chunks, which keeps the file numbers
  // without gaps for the term pass.
  if (c.entries.empty()) return 1;
  // The sort must be stable. The postings of a term were added in rising vdoc order and each holds
  // only its gap from the one before, so swapping two of them would decode to wrong vdocs.
  std::stable_sort(
      c.entries.begin(), c.entries.end(),
      [](const vix_chunk_entry& x, const vix_chunk_entry& y) { return x.term < y.term; });
  char name[32];
  std::snprintf(name, sizeof name, ".%u.cnk", b->by_offset ? 0u : b->chunks.nb_chunks);
  const std::string path = file_of(b->prefix, name);
  // Records kept by offset go to the end of P.0.cnk, whose size must be what
  // the builder counted; the others make a new chunk file.
  std::unique_ptr<checked_save> save;
  file_own append;
  FILE* f = nullptr;
  if (b->by_offset) {
    // With no bytes counted so far the file starts afresh, whatever it held. Otherwise it has to
    // exist already, and the new records go behind the ones whose offsets are known.
    append.reset(std::fopen(path.c_str(), b->chunk_bytes == 0 ? "wb" : "r+b"));
    if (append && std::fseek(append.get(), 0, SEEK_END) == 0) {
      if (static_cast<uint64_t>(std::ftell(append.get())) != b->chunk_bytes) {
        p_throw(MV_ERROR, "the chunk is not agree with the builder\n");
        return 0;
      }
      f = append.get();
    }
  } else {
    save = std::make_unique<checked_save>(path.c_str());
    f = save->stream();
  }
  if (f == nullptr) {
    P_THROWF(MV_ERROR, "can't write chunk file %s\n", path.c_str());
    return 0;
  }
  uint64_t at = b->chunk_bytes;
  std::vector<std::pair<uint32_t, uint32_t>> kept;  // term, record offset
  for (size_t i = 0; i < c.entries.size();) {
    size_t j = i;
    uint64_t length = 0;
    while (j < c.entries.size() && c.entries[j].term == c.entries[i].term)
      length += c.entries[j++].length;
    const uint32_t term = c.entries[i].term;
    const uint32_t count = static_cast<uint32_t>(j - i);
    // No posting is shorter than 5 bytes (see encode_posting_vix), so three postings in fewer than
    // 15 bytes mean a damaged store. next_term_chunk_record and read_kept_record test the same
    // bound.
    if (length < uint64_t{5} * count || length > INT32_MAX) {
      P_THROWF(MV_ERROR, "ERROR: pos2=%llu, nb_docs=%u, pos2<nb_docs*5\n",
               static_cast<unsigned long long>(length), count);
      return 0;
    }
    if (b->by_offset) {
      // The builder file keeps the offsets and the file size in 32 bits.
      if (at + 12 + length > UINT32_MAX) {
        p_throw(MV_ERROR, "integer limit is reached");
        return 0;
      }
      kept.emplace_back(term, static_cast<uint32_t>(at));
    }
    write_u32(f, term);
    write_two_u32(f, count, static_cast<uint32_t>(length));
    for (; i < j; ++i) write_all(f, c.bytes.data() + c.entries[i].offset, c.entries[i].length);
    // A record is a head of 12 bytes (term, count, length) and its postings: one at offset 0 with
    // 30 bytes of postings puts the next at 42.
    at += 12 + length;
  }
  const int ok = b->by_offset ? close_checked_file(append.release()) : save->commit();
  if (!ok) {
    // P.0.cnk goes back to the records the builder knows.
    if (b->by_offset) (void)truncate(path.c_str(), static_cast<off_t>(b->chunk_bytes));
    P_THROWF(MV_ERROR, "can't write chunk file %s\n", path.c_str());
    return 0;
  }
  // The counts and offsets change only after the file is complete, so a failed write leaves the
  // builder agreeing with the records it had before. index_vdoc has already sized term_df above
  // every id in the store.
  for (const vix_chunk_entry& e : c.entries) ++b->term_df[e.term];
  if (b->by_offset) {
    if (b->chunk_offsets.size() < b->term_df.size()) b->chunk_offsets.resize(b->term_df.size());
    for (const auto& [term, offset] : kept) b->chunk_offsets[term].push_back(offset);
    b->chunk_bytes = at;
  } else {
    ++b->chunks.nb_chunks;
  }
  c.bytes.clear();
  c.entries.clear();
  c.added = 0;
  return 1;
}

// Adds one posting and writes the store out first when it would reach chunk_size: with a size of
// 1000 and 950 bytes held, a posting of 60 writes the 950 and then starts the next chunk. A
// posting larger than chunk_size still goes in whole. A chunk-only builder never writes here; its
// postings stay in memory until end_document_pass_vix_builder.
int add_posting_chunk_store(vix_builder* b, const std::string& posting, uint32_t term) {
  const uint64_t n = posting.size();
  if (b->chunks.added + n >= b->chunks.chunk_size && !b->chunk_only && !write_chunk_vix(b))
    return 0;
  vix_chunk_store& c = b->chunks;
  // Entries hold offsets and not pointers, because the byte string may move as it grows.
  c.entries.push_back({term, static_cast<uint32_t>(n), c.bytes.size()});
  c.bytes += posting;
  b->chunks.added += n;
  return 1;
}

// ---- accumulator ----

void clear_vdoc_terms(vix_vdoc_terms* a) {
  // Only the slots of the last vdoc's terms are reset, so the cost follows that vdoc and not the
  // size of the dictionary. The inner lists are emptied but kept for the next vdoc.
  for (uint32_t id : a->ids) a->slot_of[id] = 0;
  for (size_t i = 0; i < a->ids.size(); ++i) {
    a->positions[i].clear();
    a->contexts[i].clear();
    a->paras[i].clear();
  }
  a->ids.clear();
}

void add_vdoc_term(vix_vdoc_terms* a, uint32_t id, uint32_t position, uint32_t context,
                   uint32_t para) {
  // Grows at least twofold, so that rising ids do not cause a resize each: at size 100, id 100
  // gives 200.
  if (id >= a->slot_of.size()) a->slot_of.resize(std::max<size_t>(id + 1, a->slot_of.size() * 2));
  uint32_t s = a->slot_of[id];
  // Slots are stored plus one, so that 0 can mean a term not yet seen in this vdoc. The first term
  // gets slot 1 and its occurrences go to positions[0].
  if (s == 0) {
    a->ids.push_back(id);
    s = static_cast<uint32_t>(a->ids.size());
    a->slot_of[id] = s;
    if (a->positions.size() < s) {
      a->positions.resize(s);
      a->contexts.resize(s);
      a->paras.resize(s);
    }
  }
  a->positions[s - 1].push_back(position);
  if (context != MV_NONE) a->contexts[s - 1].push_back(context);
  if (para != MV_NONE) a->paras[s - 1].push_back(para);
}

void put_varint(std::string& out, uint64_t v) {
  uint8_t buf[VARINT64_MAX_BYTES];
  out.append(reinterpret_cast<const char*>(buf), static_cast<size_t>(encode_varint64(buf, v)));
}

// Runs the encoder itself to learn the length, so the sizes append_posting_vix computes cannot
// differ from what is then written.
int varint_size(uint64_t v) {
  uint8_t buf[VARINT64_MAX_BYTES];
  return encode_varint64(buf, v);
}

int rvarint_size(uint64_t v) {
  uint8_t buf[RVARINT64_MAX_BYTES];
  return encode_rvarint64(buf, v);
}

int make_prefix_dirs(const std::string& prefix) {
  const size_t slash = prefix.rfind('/');
  // "idx" and "/idx" name no folder to create; "a/b/idx" needs "a/b".
  if (slash == std::string::npos || slash == 0) return 1;
  const std::string dir = prefix.substr(0, slash);
  // The result of the creation is not used. The stat below decides, so a folder that was there
  // before is accepted and a plain file of that name is refused.
  mkdir_path(dir.c_str(), 0777, 1);
  struct stat st {};
  if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    P_THROWF(MV_ERROR, "can't create the index folder %s\n", dir.c_str());
    return 0;
  }
  return 1;
}

// ---- chunk readers of the term pass ----

struct chunk_reader {
  file_own file;
  stream_reader in{};
  uint32_t term = MV_NONE;  // term of the current record; MV_NONE at the end
  uint32_t count = 0;
  std::string record;
};

// Reads the next record. 1, or 0 after raising "corrupt data in chunk" (a
// record that does not fit the file, terms not rising, an id of N or more).
int next_term_chunk_record(chunk_reader* r, uint32_t nb_terms) {
  // The term is set to MV_NONE first, so that the end of the file and every failure leave the
  // reader marked as finished. On the first call previous is MV_NONE too, and then any term below
  // nb_terms may start the file.
  const uint32_t previous = r->term;
  r->term = MV_NONE;
  if (sr_remaining(&r->in) == 0) return 1;
  uint32_t term = 0, count = 0, length = 0;
  // The length is checked against the rest of the file before the buffer is resized, so a damaged
  // length cannot ask for a huge allocation.
  if (!sr_read_u32(&r->in, &term) || !sr_read_u32(&r->in, &count) ||
      !sr_read_u32(&r->in, &length) || !sr_check_count(&r->in, length, 1) || term >= nb_terms ||
      (previous != MV_NONE && term <= previous) || count == 0 ||
      uint64_t{length} < uint64_t{5} * count) {
    p_throw(MV_ERROR, "corrupt data in chunk");
    return 0;
  }
  r->record.resize(length);
  if (!sr_read_bytes(&r->in, r->record.data(), length)) {
    p_throw(MV_ERROR, "corrupt data in chunk");
    return 0;
  }
  r->term = term;
  r->count = count;
  return 1;
}

// Chunk file number of prefix opened for reading, at its first record (term
// ids below nb_terms). Null after raising "can't open chunk file %s\n" or
// what next_term_chunk_record raises.
std::unique_ptr<chunk_reader> open_term_chunk_reader(const std::string& prefix, uint32_t number,
                                                     uint32_t nb_terms) {
  char name[32];
  std::snprintf(name, sizeof name, ".%u.cnk", number);
  const std::string path = file_of(prefix, name);
  auto r = std::make_unique<chunk_reader>();
  r->file.reset(std::fopen(path.c_str(), "rb"));
  if (!r->file) {
    P_THROWF(MV_ERROR, "can't open chunk file %s\n", path.c_str());
    return nullptr;
  }
  r->in = make_stream_reader(r->file.get());
  if (!next_term_chunk_record(r.get(), nb_terms)) return nullptr;
  return r;
}

// Closes the files and frees the working state of the document pass. Each pointer is cleared, so a
// second call does nothing: the end of the pass, the removal after a failure and free_vix_builder
// may all call it. Close errors go unnoticed here, which is why end_document_pass_vix_builder
// closes the data files itself first.
void release_files(vix_builder* b) {
  if (b->log) fclose_file(b->log);
  if (b->ctx_file) fclose_file(b->ctx_file);
  if (b->ccd_file) fclose_file(b->ccd_file);
  b->log = b->ctx_file = b->ccd_file = nullptr;
  delete b->acc;
  b->acc = nullptr;
  if (b->ops) {
    // Gives back the count that index_doc_vix_builder took on the last document.
    if (b->ops->doc) free_vix_doc(static_cast<vix_doc*>(b->ops->doc), 0);
    free_vix_doc_ops(b->ops);
  }
  b->ops = nullptr;
  free_vix_context_batch(b->batch);
  b->batch = nullptr;
  b->files_open = 0;
}

// The record of term t at offset in P.0.cnk (records kept by offset) into
// out. 1, or 0 after raising "the term chunk offset is not correct\n" (a
// record of another term), "the chunk end prematually\n" (a record that
// does not fit the file) or "ft for this term shouldn't be 0".
int read_kept_record(FILE* f, uint64_t file_size, uint32_t offset, uint32_t t, std::string& out,
                     uint32_t* count) {
  uint8_t head[12];
  // The sum is formed in 64 bits; an offset just below 4294967296 plus 12 would wrap in 32.
  if (uint64_t{offset} + 12 > file_size || std::fseek(f, offset, SEEK_SET) != 0 ||
      std::fread(head, 1, 12, f) != 12) {
    p_throw(MV_ERROR, "the chunk end prematually\n");
    return 0;
  }
  byte_reader in = make_byte_reader(head, 12);
  uint32_t term = 0, n = 0, length = 0;
  br_read_u32(&in, &term);
  br_read_u32(&in, &n);
  br_read_u32(&in, &length);
  // Each record repeats its term, which shows a wrong entry in the offset table before any posting
  // is used.
  if (term != t) {
    p_throw(MV_ERROR, "the term chunk offset is not correct\n");
    return 0;
  }
  if (n == 0) {
    p_throw(MV_ERROR, "ft for this term shouldn't be 0");
    return 0;
  }
  if (uint64_t{offset} + 12 + length > file_size || uint64_t{length} < uint64_t{5} * n) {
    p_throw(MV_ERROR, "the chunk end prematually\n");
    return 0;
  }
  out.resize(length);
  if (std::fread(out.data(), 1, length, f) != length) {
    p_throw(MV_ERROR, "the chunk end prematually\n");
    return 0;
  }
  *count = n;
  return 1;
}

// The term pass: merges the chunk files into the postings stream out and
// fills the handle's term and skip tables. The records of a term come from
// the chunk files in order, or, kept by offset, from P.0.cnk in the order
// they were written. Write failures show in out's error state.
int merge_chunks_vix(vix_builder* b, vix* h, FILE* out, bool progress) {
  const uint32_t n = h->nb_terms;
  std::vector<std::unique_ptr<chunk_reader>> readers;
  file_own kept;
  uint64_t kept_size = 0;
  if (b->by_offset) {
    const std::string path = file_of(b->prefix, ".0.cnk");
    kept.reset(std::fopen(path.c_str(), "rb"));
    if (!kept && b->chunk_bytes != 0) {
      P_THROWF(MV_ERROR, "can't open chunk file %s\n", path.c_str());
      return 0;
    }
    if (kept) {
      struct stat st {};
      if (fstat(fileno(kept.get()), &st) != 0 ||
          static_cast<uint64_t>(st.st_size) != b->chunk_bytes) {
        p_throw(MV_ERROR, "the chunk is not agree with the builder\n");
        return 0;
      }
      kept_size = static_cast<uint64_t>(st.st_size);
    }
  }
  // All chunk files are open at the same time, each with one record in memory. The number of
  // chunks is therefore also limited by the open files the process may have.
  for (uint32_t k = 0; !b->by_offset && k < b->chunks.nb_chunks; ++k) {
    auto r = open_term_chunk_reader(b->prefix, k, n);
    if (!r) return 0;
    readers.push_back(std::move(r));
  }
  if (progress) host_printf("Processing %d terms: ", static_cast<int>(n));
  uint64_t written = 0;
  uint64_t before = 0;  // vdoc before the next posting of the term
  uint32_t seen = 0;    // postings of the term so far
  // Walks one record of the current term: a skip pair before every
  // skip-interval-th posting, then the record goes to P.toc unchanged.
  auto emit = [&](const std::string& record, uint32_t count) {
    byte_reader in = make_byte_reader(record.data(), record.size());
    for (uint32_t p = 0; p < count; ++p) {
      const size_t start = record.size() - br_remaining(&in);
      uint64_t gap = 0, length = 0;
      if (br_read_varint64(&in, &gap) != BR_OK || br_read_varint64(&in, &length) != BR_OK ||
          length > br_remaining(&in) || before + gap > UINT32_MAX) {
        p_throw(MV_ERROR, "corrupt data in chunk");
        return false;
      }
      br_skip(&in, length);
      // A pair is the vdoc before a posting and the posting's offset in the stream, enough to
      // start decoding gaps there. With interval 2 and gaps 3, 2, 5 (vdocs 3, 5, 10), pairs are
      // made for the first and third postings, with 0 and 5 as the vdoc before. As seen starts at
      // 0, a term with postings has at least one pair.
      if (seen % b->skip_interval == 0) {
        h->skips.push_back(before);
        h->skips.push_back(written + start);
      }
      before += gap;
      ++seen;
    }
    if (!br_at_end(&in)) {
      p_throw(MV_ERROR, "corrupt data in chunk");
      return false;
    }
    write_all(out, record.data(), record.size());
    written += record.size();
    return true;
  };
  std::string record;
  for (uint32_t t = 0; t < n; ++t) {
    if (progress && t > 0 && t % 65536 == 0) host_printf("%d...", static_cast<int>(t));
    // Set for every term, so one without postings gets the same positions as the term after it.
    // skip_pos counts single entries of skips, two for each pair.
    h->toc_pos.mut(t) = written;
    h->skip_pos.mut(t) = static_cast<uint32_t>(h->skips.size());
    // Reset for each term, not for each record. The first gap of a term in a later chunk counts
    // from its last vdoc in an earlier one, so before has to carry over from reader to reader, and
    // the readers must be visited in file order.
    before = 0;
    seen = 0;
    for (auto& r : readers) {
      if (r->term != t) continue;
      if (!emit(r->record, r->count) || !next_term_chunk_record(r.get(), n)) return 0;
    }
    // The offset table ends at the last size of term_df, and terms beyond it have no records.
    if (b->by_offset && t < b->chunk_offsets.size())
      for (uint32_t offset : b->chunk_offsets[t]) {
        uint32_t count = 0;
        if (!read_kept_record(kept.get(), kept_size, offset, t, record, &count) ||
            !emit(record, count))
          return 0;
      }
    if (h->skips.size() > UINT32_MAX) {
      p_throw(MV_ERROR, "integer limit is reached");
      return 0;
    }
  }
  for (auto& r : readers)
    if (r->term != MV_NONE) {
      p_throw(MV_ERROR, "corrupt data in chunk");
      return 0;
    }
  if (progress) host_printf("%d.\n", static_cast<int>(n));
  h->toc_size = written;
  return 1;
}

// The "-ext" value: extension and type words separated by single spaces.
int add_ext_types(vix_builder* b, const char* value) {
  std::vector<std::string> words;
  const std::string all(value);
  // Empty words are dropped, so repeated spaces do no harm. At the last word q is the size and p
  // becomes one more, which ends the loop.
  for (size_t p = 0; p <= all.size();) {
    size_t q = all.find(' ', p);
    if (q == std::string::npos) q = all.size();
    if (q > p) words.push_back(all.substr(p, q - p));
    p = q + 1;
  }
  // Tested before the first type is added, so a value with an odd word changes nothing in the
  // configuration.
  if (words.size() % 2 != 0) {
    p_throw(MV_ERROR, "-ext needs extension and type pairs\n");
    return 0;
  }
  for (size_t i = 0; i < words.size(); i += 2)
    if (!vix_builder_add_type(b, words[i].c_str(), words[i + 1].c_str())) return 0;
  return 1;
}

}  // namespace

// ---- creation and settings ----

vix_builder* new_vix_builder(uint32_t chunk_size) {
  auto* b = new vix_builder{};
  // The other methods use b->docs without a null test; term_table_handle keeps to that by putting
  // a fresh table in place of the one it takes.
  b->docs = new_vix_docs();
  b->chunks.chunk_size = chunk_size;
  b->skip_interval = VIX_SKIP_INTERVAL;
  return b;
}

void free_vix_builder(vix_builder* b, int32_t owner) {
  if (b == nullptr) return;
  // The document still held by the pass is attached to the dictionary, so it goes before the
  // dictionary is released below.
  release_files(b);
  free_vix_docs(b->docs);
  free_coll_context(b->cc, owner);
  free_tokenizer_o(b->tokenizer, 0);
  free_hf_ascii(b->code);
  release_vix_alph(b->dict, 0);
  for (vix_plugin* p : b->plugins) close_plugin_vix(p);
  for (xml_filter* f : b->filters) xml_filter_free(f);
  free_build_settings_vix(b->sources);
  delete b;
}

// Registers an extension with a type and builds the XML filter from the names the configuration
// has at this moment. The configuration therefore has to be set first: vix_builder_set_config
// replaces it together with the types registered in it.
int vix_builder_add_type(vix_builder* b, const char* extension, const char* type) {
  coll_context* cc = b->cc;
  if (cc == nullptr) {
    p_throw(MV_ERROR, "a document type needs a field configuration\n");
    return 0;
  }
  xml_filter* filter = xml_filter_new();
  if (filter == nullptr) {
    p_throw(MV_ERROR, "running out of memory\n");
    return 0;
  }
  // Owned by the builder from here on, so the failure paths and the configuration need not free
  // it.
  b->filters.push_back(filter);
  xml_filter_set_mode(filter, 0);
  // The elements of all text fields lie in one list: those of field f are the n_elements[f]
  // entries from first_element[f] on, each an offset into the joined name string.
  for (uint32_t f = 0; f < cc->nb_std; ++f)
    for (uint32_t e = 0; e < cc->n_elements[f]; ++e)
      xml_filter_add_name(
          filter, cc->element_names.c_str() + cc->element_offsets[cc->first_element[f] + e]);
  for (const std::string& n : cc->bol_names) xml_filter_add_name(filter, n.c_str());
  for (const std::string& n : cc->info_names) xml_filter_add_name(filter, n.c_str());
  for (const std::string& n : cc->int_names) xml_filter_add_name(filter, n.c_str());
  if (!cc->url.empty()) xml_filter_add_name(filter, cc->url.c_str());
  // A type without a handler is no error: the extension is still mapped to it, and only the
  // handler and the filter are not attached.
  add_type_coll_context(cc, extension, type);
  if (coll_type_handler handler = type_handler_vix(type))
    set_type_handler_coll_context(cc, type, handler, filter);
  return 1;
}

void set_converter_vix_builder(vix_builder* b, const char* extension, coll_type_converter converter,
                               void* argument) {
  if (b->cc != nullptr) set_type_converter_coll_context(b->cc, extension, converter, argument);
}

int vix_builder_set_config(vix_builder* b, const char* path) {
  coll_context* cc = load_config_coll_context(path);
  if (cc == nullptr) return 0;
  free_coll_context(b->cc, 0);
  b->cc = cc;
  // Every new document adds this many integers to the table, so it must follow the configuration
  // in use.
  b->docs->nb_int_fields = cc->nb_int;
  return 1;
}

void vix_builder_set_prefix(vix_builder* b, const char* prefix) { b->prefix = prefix; }

int vix_builder_make_prefix_dirs(vix_builder* b) { return make_prefix_dirs(b->prefix); }

int vix_builder_set_tokenizer(vix_builder* b, const char* path) {
  // Any kind of word tokenizer, the CJK segmenters among them.
  tokenizer_o* t = load_cjk_tokenizer_o(path);
  if (t == nullptr) return 0;
  free_tokenizer_o(b->tokenizer, 0);
  b->tokenizer = t;
  if (t->kind == GRAM_TOKENIZER_KIND)
    set_hyphen_mode_gram_tokenizer(static_cast<gram_tokenizer*>(t->impl));
  return 1;
}

int load_alph_vix_builder(vix_builder* b, const char* path) {
  vix_alph* a = vix_alph_load(path);
  if (a == nullptr) {
    P_THROWF(MV_ERROR, "Unable to open %s.", path);
    return 0;
  }
  release_vix_alph(b->dict, 0);
  b->dict = a;
  return 1;
}

int load_salph_vix_builder(vix_builder* b, const char* path) {
  if (b->dict != nullptr && b->dict->parent != nullptr) {
    p_throw(MV_ERROR, "the builder's dictionary already has a parent\n");
    return 0;
  }
  vix_alph* parent = get_mmap_vix_alph_with_plmr(path, nullptr);
  if (parent == nullptr) {
    P_THROWF(MV_ERROR, "Unable to open %s.", path);
    return 0;
  }
  // The parent needs a dictionary to hang from, so an empty one is made when none was loaded.
  if (b->dict == nullptr) b->dict = new_vix_alph();
  set_parent_vix_alph(b->dict, parent);
  release_vix_alph(parent, 0);
  return 1;
}

void set_ctx_level_vix_builder(vix_builder* b, uint32_t level) { b->ctx_level = level; }
void set_ccd_vix_builder(vix_builder* b, uint32_t ccd) { b->ccd = ccd; }
coll_context* get_coll_context_vix_builder(vix_builder* b) { return b->cc; }
const char* get_prefix_vix_builder(const vix_builder* b) { return b->prefix.c_str(); }

uint32_t get_field_number_vix_builder(const vix_builder* b, const char* name) {
  if (b->cc == nullptr) return MV_NONE;
  for (uint32_t f = 0; f < b->cc->nb_std; ++f)
    if (b->cc->std_names[f] == name) return f;
  return MV_NONE;
}

uint32_t get_nb_fields_vix_builder(const vix_builder* b) { return b->cc ? b->cc->nb_std : 0; }

// Makes or loads a builder from options, in an order the steps depend on. "-fields" comes before
// everything that writes into the configuration, "-prefix" before the dictionary that a loaded
// builder reads from P.alph, and "-salph" after "-alph", since it adds a parent to that
// dictionary. Every early return frees the builder through the smart pointer.
vix_builder* new_options_vix_builder(int, const string_pair_table* options) {
  std::unique_ptr<vix_builder, free_fn<free_builder_0>> b;
  // A saved builder when the file is there; a file that is there but does
  // not read is refused rather than started afresh over its chunk file.
  if (const char* v = string_pair_lookup("-builder", options)) {
    struct stat st {};
    if (stat(v, &st) == 0) {
      b.reset(vix_builder_load(v));
      if (!b) return nullptr;
    }
  }
  // A "-builder" file that does not exist yet also ends here, with a new builder. "-chunk_size" is
  // read only in this case.
  if (!b) b.reset(new_vix_builder(option_u32_vix(options, "-chunk_size", VIX_DEFAULT_CHUNK_SIZE)));
  const bool loaded = b->continued != 0;
  const uint32_t loaded_ints = b->docs->nb_int_fields;
  if (string_pair_lookup("-chunk_only", options) != nullptr) b->chunk_only = b->by_offset = 1;
  if (const char* v = string_pair_lookup("-fields", options))
    if (!vix_builder_set_config(b.get(), v)) return nullptr;
  // The integers lie in one flat array, nb_int_fields for each document: with 2 fields document 3
  // starts at entry 6, with 3 at entry 9. Another number of fields would misread all the saved
  // ones.
  if (loaded && b->docs->nb_docs > 0 && b->docs->nb_int_fields != loaded_ints) {
    p_throw(MV_ERROR, "the builder file does not agree with the field configuration\n");
    return nullptr;
  }
  if (const char* v = string_pair_lookup("-log_prefix", options)) b->log_prefix = v;
  b->log_level = option_u32_vix(options, "-log_level", 0);
  if (const char* v = string_pair_lookup("-max_info", options)) {
    b->max_info = option_u32_vix(options, "-max_info", 0);
    if (b->cc) set_max_info_coll_context(b->cc, b->max_info);
    (void)v;
  }
  if (const char* v = string_pair_lookup("-prefix", options)) {
    vix_builder_set_prefix(b.get(), v);
    if (!vix_builder_make_prefix_dirs(b.get())) return nullptr;
  }
  // A loaded builder keeps the context level and concordance of its file.
  const uint32_t ctx_level = option_u32_vix(options, "-ctx", loaded ? b->ctx_level : 0);
  const uint32_t ccd = option_u32_vix(options, "-ccd", loaded ? b->ccd : 0) != 0;
  // The saved postings were encoded for that level, and encode_posting_vix writes context lists
  // only above level 0, so one index cannot mix levels.
  if (loaded && (ctx_level != b->ctx_level || ccd != b->ccd)) {
    P_THROWF(MV_ERROR, "the builder file has context level %u and concordance %u\n", b->ctx_level,
             b->ccd);
    return nullptr;
  }
  b->ctx_level = ctx_level;
  if (b->ctx_level > 4) {
    p_throw(MV_ERROR, "context level must be 0 to 4\n");
    return nullptr;
  }
  b->ccd = ccd;
  b->mmap_level = option_u32_vix(options, "-mmap", 0);
  if (const char* v = string_pair_lookup("-tkzo", options))
    if (!vix_builder_set_tokenizer(b.get(), v)) return nullptr;
  if (const char* v = string_pair_lookup("-alph", options)) {
    if (!load_alph_vix_builder(b.get(), v)) return nullptr;
  } else if (loaded) {
    // The ids of the saved chunk records are those of the prefix's
    // dictionary: a continued builder goes on with it.
    const std::string alph = file_of(b->prefix, ".alph");
    vix_alph* a = vix_alph_load(alph.c_str());
    if (a == nullptr) {
      P_THROWF(MV_ERROR, "can't load alph file %s\n", alph.c_str());
      return nullptr;
    }
    release_vix_alph(b->dict, 0);
    b->dict = a;
  }
  if (const char* v = string_pair_lookup("-salph", options))
    if (!load_salph_vix_builder(b.get(), v)) return nullptr;
  if (b->dict == nullptr) b->dict = new_vix_alph();
  // Every term id of the saved chunk records must be one the dictionary
  // knows (a builder saved over a dictionary image goes on only over it).
  if (loaded && !spread_loaded_terms_vix_builder(b.get(), chain_terms_vix_alph(b->dict)))
    return nullptr;
  if (const char* v = string_pair_lookup("-character_normalizer", options))
    if (!install_character_normalizer_vix(v)) {
      P_THROWF(MV_ERROR, "Cannot load character normalizer \"%s\".\n", v);
      return nullptr;
    }
  if (!read_source_options_vix_builder(b.get(), options)) return nullptr;
  if (const char* v = string_pair_lookup("-ext", options))
    if (!add_ext_types(b.get(), v)) return nullptr;
  if (!declare_plugins_vix(b->plugins, b->plugin_of_ext, options)) return nullptr;
  if (b->cc && !has_named_source_vix_builder(b.get())) b->no_source = 1;
  if (loaded && b->docs->nb_docs > 0 && b->cc != nullptr) {
    // The file keeps x, y and z together: a continued builder keeps those
    // its configuration names. It keeps no to-dates or third values, so a
    // configuration that asks for them cannot continue it.
    vix_docs* t = b->docs;
    if (t->has_x) {
      t->has_x = !b->cc->x_field.empty();
      t->has_y = !b->cc->y_field.empty();
      t->has_z = !b->cc->z_field.empty();
    }
    if (b->cc->to_date_set != 0 || b->cc->value_reader != nullptr) {
      p_throw(MV_ERROR, "the builder file keeps no to-dates or third values\n");
      return nullptr;
    }
  }
  return b.release();
}

// ---- document pass ----

int open_files_vix_builder(vix_builder* b) {
  if (b->prefix.empty()) {
    p_throw(MV_ERROR, "the index has no prefix\n");
    return 0;
  }
  b->acc = new vix_vdoc_terms{};
  b->ops = new_vix_doc_ops();
  b->batch = new_vix_context_batch();
  b->batch->level = b->ctx_level;
  b->files_open = 1;
  // A continued builder appends to the files of the earlier runs, which
  // must hold what it recorded.
  auto open_data = [&](const char* extension, uint64_t* kept) -> FILE* {
    const std::string path = file_of(b->prefix, extension);
    if (!b->continued) return std::fopen(path.c_str(), "wb");
    FILE* f = std::fopen(path.c_str(), "r+b");
    if (f == nullptr || std::fseek(f, 0, SEEK_END) != 0) {
      if (f != nullptr) fclose_file(f);
      return nullptr;
    }
    *kept = static_cast<uint64_t>(std::ftell(f));
    return f;
  };
  // Level 1 keeps contexts only inside the postings; the separate context file starts at level 2.
  if (b->ctx_level > 1) {
    b->ctx_file = open_data(".ctx", &b->kept_ctx);
    // For contexts only the start of each is known, so the test is that the last one begins inside
    // the file. The concordance size is recorded and must match exactly.
    if (b->ctx_file == nullptr ||
        (b->continued && !b->context_offsets.empty() && b->context_offsets.back() >= b->kept_ctx)) {
      p_throw(MV_ERROR, "can't open context file");
      return 0;
    }
  }
  if (b->ccd) {
    b->ccd_file = open_data(".ccd", &b->kept_ccd);
    if (b->ccd_file == nullptr || (b->continued && b->kept_ccd != b->ccd_size)) {
      p_throw(MV_ERROR, "can't open concordance file");
      return 0;
    }
  }
  if (b->log_level) {
    const std::string& lp = b->log_prefix.empty() ? b->prefix : b->log_prefix;
    b->log = std::fopen(file_of(lp, ".log").c_str(), "w");
    if (b->log == nullptr) {
      p_throw(MV_ERROR, "can't open log file");
      return 0;
    }
    std::fputs("Document ID: ", b->log);
  } else {
    host_printf("Document ID: ");
  }
  return 1;
}

void vix_builder_remove_files(vix_builder* b) {
  // The files must be closed before they are cut: fclose writes out buffered bytes, and after a
  // truncate these would be added again.
  release_files(b);
  if (b->prefix.empty()) return;
  if (b->continued) {
    // The files of the earlier runs stay as they were: those this run
    // appended to (also when its document pass ended before the failure).
    (void)truncate(file_of(b->prefix, ".0.cnk").c_str(), static_cast<off_t>(b->kept_cnk));
    // UINT64_MAX stands for a file this run has not opened, which must not be cut.
    if (b->ctx_level > 1 && b->kept_ctx != UINT64_MAX)
      (void)truncate(file_of(b->prefix, ".ctx").c_str(), static_cast<off_t>(b->kept_ctx));
    if (b->ccd && b->kept_ccd != UINT64_MAX)
      (void)truncate(file_of(b->prefix, ".ccd").c_str(), static_cast<off_t>(b->kept_ccd));
    for (const char* e : {".toc", ".idx"}) std::remove(file_of(b->prefix, e).c_str());
    return;
  }
  for (const char* e : {".ctx", ".ccd", ".alph", ".toc", ".idx"})
    std::remove(file_of(b->prefix, e).c_str());
  // Goes one past the finished chunks, because nb_chunks rises only after a chunk is complete:
  // with chunks 0 to 2 done, a failed write may have left file 3.
  for (uint32_t k = 0; k <= b->chunks.nb_chunks; ++k) {
    char name[32];
    std::snprintf(name, sizeof name, ".%u.cnk", k);
    std::remove(file_of(b->prefix, name).c_str());
  }
}

// Appends one posting: the gap, a length, the data and a trailer. The length covers data and
// trailer; the trailer, a reversed varint, counts the bytes before it, so a reader can step
// backwards. Its own size is part of the length and thus has to be guessed first, from the
// smallest case of one byte each for gap and length, and is raised once if too small. Gap 3 with
// 10 data bytes gives length 11 and trailer 12, 13 bytes in all.
size_t append_posting_vix(std::string& out, uint64_t gap, const void* data, size_t d) {
  const int gap_len = varint_size(gap);
  int estimate = rvarint_size(d + 2);
  uint64_t length = d + static_cast<uint64_t>(estimate);
  uint64_t trailer = static_cast<uint64_t>(gap_len + varint_size(length)) + d;
  if (rvarint_size(trailer) != estimate) {
    ++estimate;
    length = d + static_cast<uint64_t>(estimate);
    trailer = static_cast<uint64_t>(gap_len + varint_size(length)) + d;
    if (rvarint_size(trailer) != estimate) {
      p_throw(MV_ERROR, "wrong estimate\n");
      return 0;
    }
  }
  // Nothing is appended before this point, so a failure leaves out unchanged.
  const size_t before = out.size();
  put_varint(out, gap);
  put_varint(out, length);
  out.append(static_cast<const char*>(data), d);
  uint8_t buf[RVARINT64_MAX_BYTES];
  out.append(reinterpret_cast<const char*>(buf),
             static_cast<size_t>(encode_rvarint64(buf, trailer)));
  return out.size() - before;
}

// Encodes the occurrences of accumulator slot i and replaces what out held. The body starts with
// their number and the position differences: 4, 9, 15 become 3, 4, 5, 6. The positions must not
// fall, or the unsigned difference wraps to a huge number. Returns the size, or 0 after a raise.
size_t encode_posting_vix(std::string& out, const vix_vdoc_terms* acc, uint32_t i, uint32_t gap,
                          uint32_t ctx_level) {
  const std::vector<uint32_t>& pos = acc->positions[i];
  std::string body;
  body.reserve(4 + 2 * pos.size());
  put_varint(body, pos.size());
  uint32_t prev = 0;
  for (uint32_t p : pos) {
    put_varint(body, p - prev);
    prev = p;
  }
  if (ctx_level != 0) {
    const std::vector<uint32_t>& ctx = acc->contexts[i];
    const std::vector<uint32_t>& para = acc->paras[i];
    // The number of occurrences is written once for all three lists, so they must be equally long
    // to be read back.
    if (ctx.size() != para.size() || ctx.size() != pos.size()) {
      p_throw(MV_ERROR, "para and hoc does not match\n");
      return 0;
    }
    prev = 0;
    for (uint32_t c : ctx) {
      put_varint(body, c - prev);
      prev = c;
    }
    // Paragraph numbers are written as they are, not as differences.
    for (uint32_t p : para) put_varint(body, p);
  }
  out.clear();
  if (append_posting_vix(out, gap, body.data(), body.size()) == 0) return 0;
  // The smallest posting has one byte each for gap, length, count, position and trailer. The chunk
  // code relies on this bound of 5 when it checks records.
  if (out.size() < 5) {
    p_throw(MV_ERROR, "ERROR: size<5\n");
    return 0;
  }
  return out.size();
}

namespace {

// Records vdoc v of ops in the document table and, when its url is not
// empty or no document was recorded yet, the new document it begins.
void vix_builder_add_field_text(vix_builder* b, uint32_t v, vdoc_ops* ops) {
  vix_docs* t = b->docs;
  // The vdoc begins a document when it carries the identifier.
  const char* url = ops->url(ops);
  if ((url != nullptr && *url != '\0') || t->nb_docs == 0) {
    if (url == nullptr) url = "";
    const char* info = ops->info(ops);
    // Offsets are taken before the append, and each text ends with a zero byte, so a text is read
    // as a C string from its offset.
    t->url_offsets.push_back(static_cast<uint32_t>(t->urls.size()));
    t->urls.append(url);
    t->urls.push_back('\0');
    t->info_offsets.push_back(t->infos.size());
    t->infos.append(info ? info : "");
    t->infos.push_back('\0');
    t->dates.push_back(static_cast<uint32_t>(ops->date(ops)));
    t->first_vdoc.push_back(v);
    t->first_bterm.push_back(static_cast<uint32_t>(t->bterms.size()));
    for (uint32_t i = 0; i < t->nb_int_fields; ++i)
      t->int_values.push_back(ops->int_value ? static_cast<uint32_t>(ops->int_value(ops, i)) : 0u);
    // Has to run before nb_docs rises, since it takes a count of 0 as the sign of the first
    // document.
    record_doc_values_vix_builder(b, ops);
    ++t->nb_docs;
  }
  // This is why the first vdoc begins a document even without a url: with no document yet, nb_docs
  // - 1 would wrap.
  t->doc_of_vdoc.push_back(t->nb_docs - 1);
  t->field_of_vdoc.push_back(ops->field_number(ops));
  t->nb_vdocs = b->nb_vdocs;
  t->one_vdoc_each = 0;  // known again only when the table is read
  t->one_field = 0;
}

// The boolean ids of the builder's last document, ascending and unique.
void vix_builder_add_field_terms(vix_builder* b) {
  // Works only on the tail of bterms that belongs to the last document, so earlier documents keep
  // their ids. It runs after every vdoc, and a further vdoc of the same document sorts its new ids
  // in with the old: 3, 7 and then 7, 5 become 3, 5, 7.
  vix_docs* t = b->docs;
  auto first = t->bterms.begin() + t->first_bterm.back();
  std::sort(first, t->bterms.end());
  t->bterms.erase(std::unique(first, t->bterms.end()), t->bterms.end());
}

// Indexes the vdoc that ops presents: records it (vix_builder_add_field_text),
// then its concordance text, contexts and postings. booleans, when given, are
// term texts that join the document's boolean terms first. The document's
// boolean ids are kept ascending and unique (vix_builder_add_field_terms).
int index_vdoc(vix_builder* b, vdoc_ops* ops, void* search_context,
               const std::vector<std::string>* booleans) {
  vix_docs* t = b->docs;
  const uint32_t v = b->nb_vdocs;
  if (v == UINT32_MAX) {
    p_throw(MV_ERROR, "integer limit is reached");
    return 0;
  }
  ++b->nb_vdocs;
  if (b->log && v % 1000 == 0) progress_line(b);
  if (!b->log && v > 0 && v % 65536 == 0) host_printf("%d...", static_cast<int>(v));
  clear_vdoc_terms(b->acc);
  if (b->ctx_level > 1) b->first_context.push_back(b->nb_contexts);
  vix_builder_add_field_text(b, v, ops);
  if (booleans != nullptr) {
    std::string work;
    for (const std::string& name : *booleans) {
      work = name;
      const uint32_t id = lookup_vix_alph(b->dict, work.data(), 1, 1, 1, nullptr);
      if (id == MV_NONE) return 0;
      t->bterms.push_back(id);
      b->max_term = std::max(b->max_term, id + 1);
    }
  }
  if (b->ccd) {
    const char* text = ops->ccd_text(ops);
    if (b->code == nullptr) {
      uint32_t counts[256];
      // The code is made from the first text alone but serves all later ones. Starting every count
      // at 1 gives each byte value a code, even one the first text does not contain.
      std::fill(counts, counts + 256, 1u);
      for (const char* p = text; *p; ++p) ++counts[static_cast<uint8_t>(*p)];
      b->code = build_hf_ascii(counts);
      if (b->code == nullptr) return 0;
    }
    const size_t n = encode_ccd_unit(b->ccd_unit, text, b->code);
    if (n == 0) return 0;
    b->ccd_offsets.push_back(b->ccd_size);
    if (std::fwrite(b->ccd_unit.data(), 1, n, b->ccd_file) != n) {
      p_throw(MV_ERROR, "can't write concordance file\n");
      return 0;
    }
    b->ccd_size += n;
  }
  uint32_t c = 0;
  for (vix_context_batch* batch = ops->first_context(ops, b->batch, search_context);
       batch != nullptr; batch = ops->next_context(ops, b->batch, search_context), ++c) {
    for (uint32_t i = 0; i < batch->nb_terms; ++i) {
      const uint32_t id = batch->ids[i];
      b->max_term = std::max(b->max_term, id + 1);
      // Boolean terms belong to the document and go to its list; they get no posting and do not
      // raise the word count.
      if (batch->bool_flags[i]) {
        t->bterms.push_back(id);
      } else {
        if (t->has_term_counts) ++t->term_counts.back();
        add_vdoc_term(b->acc, id, batch->positions[i], b->ctx_level ? c : MV_NONE,
                      b->ctx_level ? batch->para : MV_NONE);
      }
    }
    if (b->ctx_level > 1) {
      b->record.clear();
      const size_t n = write_vix_context_batch(b->record, batch);
      b->context_offsets.push_back(static_cast<uint64_t>(std::ftell(b->ctx_file)));
      if (std::fwrite(b->record.data(), 1, n, b->ctx_file) != n) {
        p_throw(MV_ERROR, "can't write context file\n");
        return 0;
      }
      ++b->nb_contexts;
    }
  }
  if (b->max_term > b->last_vdoc.size()) {
    // Both arrays always get the same size, and new entries are 0. Doubling avoids a resize for
    // every new term.
    const size_t size = std::max<size_t>(b->max_term, b->last_vdoc.size() * 2);
    b->last_vdoc.resize(size);
    b->term_df.resize(size);
  }
  for (uint32_t i = 0; i < b->acc->ids.size(); ++i) {
    const uint32_t id = b->acc->ids[i];
    // The gap counts from the term's previous vdoc, and from 0 for its first: a term in vdocs 4
    // and 9 gets gaps 4 and 5.
    const uint32_t gap = v - b->last_vdoc[id];
    b->last_vdoc[id] = v;
    if (encode_posting_vix(b->posting, b->acc, i, gap, b->ctx_level) == 0) return 0;
    if (!add_posting_chunk_store(b, b->posting, id)) return 0;
  }
  vix_builder_add_field_terms(b);
  return 1;
}

}  // namespace

int index_doc_vix_builder(vix_builder* b, vix_doc* doc, void* search_context) {
  if (!b->files_open) {
    p_throw(MV_ERROR, "the index files are not open\n");
    return 0;
  }
  // A caller may refill and pass the same document object again, so it is attached only when it
  // changes. The builder holds a count on it until the next one or the end of the pass.
  if (b->ops->doc != doc) {
    if (b->ops->doc) free_vix_doc(static_cast<vix_doc*>(b->ops->doc), 0);
    attach_alph_vix_doc(doc, b->dict);
    b->ops->doc = doc;
    ref_take(doc->refcount);
  }
  bool first_field = true;
  for (uint32_t f = 0; f < doc->nb_fields; ++f) {
    vix_field_value& fv = doc->fields[f];
    // Each field with entries becomes a vdoc of its own. A document with none leaves no record at
    // all, and its boolean terms are not used.
    if (fv.nb_entries == 0) continue;
    doc->current = f;
    // The position differences in a posting need rising positions. Being stable, the sort keeps
    // the given order of entries that share a position.
    std::stable_sort(
        fv.entries.begin(), fv.entries.end(),
        [](const vix_entry& x, const vix_entry& y) { return x.position < y.position; });
    // The boolean terms belong to the whole document, so only its first vdoc passes them on.
    if (!index_vdoc(b, b->ops, search_context, first_field ? &doc->booleans : nullptr)) return 0;
    first_field = false;
  }
  return 1;
}

int index_vdoc_vix_builder(vix_builder* b, vdoc_ops* ops, void* search_context) {
  if (!b->files_open) {
    p_throw(MV_ERROR, "the index files are not open\n");
    return 0;
  }
  return index_vdoc(b, ops, search_context, nullptr);
}

int end_document_pass_vix_builder(vix_builder* b) {
  if (!b->files_open) {
    p_throw(MV_ERROR, "the index files are not open\n");
    return 0;
  }
  if (b->log) {
    std::fprintf(b->log, "%d.\n", static_cast<int>(b->nb_vdocs));
    progress_line(b);
  } else {
    host_printf("%d.\n", static_cast<int>(b->nb_vdocs));
  }
  // Both files are closed even when the first close fails, and the pointers are cleared so that
  // release_files does not close them again.
  const bool ctx_ok = b->ctx_file == nullptr || close_checked_file(b->ctx_file);
  const bool ccd_ok = b->ccd_file == nullptr || close_checked_file(b->ccd_file);
  b->ctx_file = b->ccd_file = nullptr;
  if (!ctx_ok || !ccd_ok) {
    p_throw(MV_ERROR, ctx_ok ? "can't write concordance file\n" : "can't write context file\n");
    return 0;
  }
  // Writes what is left in the store; the term pass reads only from files and would miss these
  // postings.
  if (!write_chunk_vix(b)) return 0;
  release_files(b);
  if (!vix_alph_save(b->dict, file_of(b->prefix, ".alph").c_str())) return 0;
  return 1;
}

vix* finish_vix_builder(vix_builder* b) {
  if (!end_document_pass_vix_builder(b)) return nullptr;
  return term_pass_vix_builder(b);
}

namespace {

// The handle of a builder whose document pass has ended, all but its
// postings: the document table (taken from the builder, or a copy of it),
// the field names, the tokenizer, the concordance header and the term and
// context tables.
vix* term_table_handle(vix_builder* b, bool copy_docs) {
  vix_own h(new_vix());
  h->prefix = b->prefix;
  // Document and field tables.
  if (copy_docs) {
    h->docs = new_vix_docs();
    *h->docs = *b->docs;
  } else {
    // The table is moved, not copied, and the builder goes on with an empty one, so the term pass
    // cannot be repeated over the same documents.
    h->docs = b->docs;
    b->docs = new_vix_docs();
  }
  h->docs->nb_vdocs = b->nb_vdocs;
  h->fields = new_vix_fields();
  if (b->cc) {
    for (uint32_t f = 0; f < b->cc->nb_std; ++f)
      add_text_field_vix(h->fields, b->cc->std_names[f].c_str());
    for (uint32_t f = 0; f < b->cc->nb_int; ++f)
      add_int_field_vix(h->fields, b->cc->int_names[f].c_str());
  }
  if (b->tokenizer) {
    // Counts 0 and 1 both mean one holder: the handle's reference makes two.
    incref_tokenizer_o(b->tokenizer);
    if (b->tokenizer->refcount == 1) b->tokenizer->refcount = 2;
    h->tokenizer = b->tokenizer;
  }
  h->has_ccd = b->ccd;
  if (b->ccd) {
    h->ccd = new_vix_ccd();
    h->ccd->offsets = b->ccd_offsets;
    h->ccd->count = static_cast<uint32_t>(b->ccd_offsets.size());
    h->ccd->size = b->ccd_size;
    h->ccd->code = b->code;
    b->code = nullptr;
    if (h->ccd->code == nullptr) {
      // No document: any code serves the empty concordance.
      uint32_t counts[256];
      std::fill(counts, counts + 256, 1u);
      h->ccd->code = build_hf_ascii(counts);
    }
  }
  // Term table.
  ref_take(b->dict->refcount);
  h->dict = b->dict;
  // Covers terms that never got a posting as well as used ids above the dictionary's own count.
  const uint32_t n = std::max(b->dict->nb_terms, b->max_term);
  h->nb_terms = n;
  h->last_vdoc.assign(n, 0);
  h->df.assign(n, 0);
  h->toc_pos.assign(n, 0);
  h->skip_pos.assign(n, 0);
  // Both bounds are needed: last_vdoc may be longer than n through doubling, or shorter when the
  // newest terms have no posting.
  for (uint32_t t = 0; t < n && t < b->last_vdoc.size(); ++t) {
    h->last_vdoc.mut(t) = b->last_vdoc[t];
    h->df.mut(t) = b->term_df[t];
  }
  h->skip_interval = b->skip_interval;
  h->ctx_level = b->ctx_level;
  if (b->ctx_level > 1) {
    h->first_context = b->first_context;
    h->context_offsets = b->context_offsets;
  }
  return h.release();
}

int refuse_open_pass(vix_builder* b) {
  if (b->files_open || !b->chunks.entries.empty() || b->dict == nullptr) {
    p_throw(MV_ERROR, "the document pass has not ended\n");
    return 1;
  }
  return 0;
}

}  // namespace

vix* term_pass_vix_builder(vix_builder* b) {
  if (refuse_open_pass(b)) return nullptr;
  b->no_source = 0;
  vix_own h(term_table_handle(b, false));
  const std::string toc_path = file_of(b->prefix, ".toc");
  checked_save out(toc_path.c_str());
  if (out.stream() == nullptr) {
    P_THROWF(MV_ERROR, "can't write toc file %s\n", toc_path.c_str());
    return nullptr;
  }
  if (!merge_chunks_vix(b, h.get(), out.stream(), b->log == nullptr)) return nullptr;
  if (!out.commit()) {
    P_THROWF(MV_ERROR, "can't write toc file %s\n", toc_path.c_str());
    return nullptr;
  }
  compute_date_break_vix(h->docs);
  return h.release();
}

// Runs the same merge into memory and leaves P.toc alone. The document table is copied, so the
// builder keeps its documents.
vix* memory_term_pass_vix_builder(vix_builder* b) {
  if (refuse_open_pass(b)) return nullptr;
  vix_own h(term_table_handle(b, true));
  char* bytes = nullptr;
  size_t size = 0;
  FILE* out = open_memstream(&bytes, &size);
  if (out == nullptr) {
    p_throw(MV_ERROR, "running out of memory\n");
    return nullptr;
  }
  const int merged = merge_chunks_vix(b, h.get(), out, false);
  // A memory stream sets bytes and size reliably only when flushed or closed, so the close has to
  // come before either is used. The buffer is then owned, and freed on every path below.
  const bool closed = close_checked_file(out) != 0;
  std::unique_ptr<char, decltype(&std::free)> own(bytes, &std::free);
  if (!merged) return nullptr;
  if (!closed || size != h->toc_size) {
    p_throw(MV_ERROR, "running out of memory\n");
    return nullptr;
  }
  // A mapping of length 0 would fail, so an index without postings gets none.
  if (size > 0) {
    // A private read-only mapping, released like a mapped P.toc.
    void* view = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (view == MAP_FAILED) {
      p_throw(MV_ERROR, "running out of memory\n");
      return nullptr;
    }
    std::memcpy(view, bytes, size);
    if (mprotect(view, size, PROT_READ) != 0) {
      munmap_file(view, size);
      p_throw(MV_ERROR, "running out of memory\n");
      return nullptr;
    }
    h->toc = static_cast<const uint8_t*>(view);
  }
  compute_date_break_vix(h->docs);
  return h.release();
}

// ---- document marks ----

uint32_t vix_mark_terms(vix_builder* b, const char* const* names, uint32_t count, void*) {
  // Marks the documents whose url is among names and returns how many were newly marked; repeating
  // a call gives 0. Null names are skipped, a name listed twice counts once, and when several
  // documents share a url each is marked. The names are sorted so that each url needs only a
  // binary search.
  if (b == nullptr || names == nullptr || count == 0 || b->docs->nb_docs == 0) return 0;
  const vix_docs* t = b->docs;
  std::vector<std::string_view> wanted;
  wanted.reserve(count);
  for (uint32_t i = 0; i < count; ++i)
    if (names[i] != nullptr) wanted.emplace_back(names[i]);
  std::sort(wanted.begin(), wanted.end());
  uint32_t marked = 0;
  for (uint32_t d = 0; d < t->nb_docs && d < t->url_offsets.size(); ++d) {
    const std::string_view url(t->urls.c_str() + t->url_offsets[d]);
    if (!std::binary_search(wanted.begin(), wanted.end(), url)) continue;
    // marks holds one character per document and grows only as far as the last one marked. Readers
    // must treat a document beyond its end as unmarked.
    if (b->marks.size() <= d) b->marks.resize(d + 1, '0');
    if (b->marks[d] != '1') {
      b->marks[d] = '1';
      ++marked;
    }
  }
  return marked;
}

// Reads one url a line and returns the number newly marked, or -1 when the file does not open.
// Empty lines are skipped and one carriage return is cut from a line's end, so files with CR LF
// endings match too.
int64_t mark_from_file_vix_builder(vix_builder* b, const char* path) {
  file_own f(std::fopen(path, "rb"));
  if (!f) {
    P_THROWF(MV_ERROR, "can't open the url file %s\n", path);
    return -1;
  }
  std::vector<std::string> lines;
  std::string line;
  for (int c; (c = std::fgetc(f.get())) != EOF;) {
    if (c != '\n') {
      line.push_back(static_cast<char>(c));
      continue;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) lines.push_back(line);
    line.clear();
  }
  // The last line may lack its newline, so what is left is handled here in the same way.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (!line.empty()) lines.push_back(line);
  // The pointers are taken only once lines is complete, because a growing vector moves its strings
  // and would leave them dangling.
  std::vector<const char*> names;
  names.reserve(lines.size());
  for (const std::string& l : lines) names.push_back(l.c_str());
  return vix_mark_terms(b, names.data(), static_cast<uint32_t>(names.size()), nullptr);
}

int is_marked_vix_builder(const vix_builder* b, uint32_t doc) {
  return doc < b->marks.size() && b->marks[doc] == '1' ? 1 : 0;
}

uint32_t nb_marked_vix_builder(const vix_builder* b) {
  return static_cast<uint32_t>(std::count(b->marks.begin(), b->marks.end(), '1'));
}

int vix_write_marked_terms(const vix_builder* b, const char* path) {
  checked_save out(path);
  bool ok = out.stream() != nullptr;
  const vix_docs* t = b->docs;
  for (uint32_t d = 0; ok && d < b->marks.size() && d < t->url_offsets.size(); ++d)
    if (b->marks[d] == '1')
      ok = std::fprintf(out.stream(), "%s\n", t->urls.c_str() + t->url_offsets[d]) >= 0;
  if (!ok || !out.commit()) {
    P_THROWF(MV_ERROR, "can't write the marked urls to %s\n", path);
    return 0;
  }
  return 1;
}
