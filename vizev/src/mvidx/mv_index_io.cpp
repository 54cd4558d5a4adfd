// The ".idx" record, the loaders and save_index.
#include "mvidx/mv_index_io.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "mvcl/clmatcher.h"
#include "mvdt/alph_o.h"
#include "mvidx/alph_i.h"
#include "mvidx/int_coder.h"
#include "mvidx/mv_index.h"
#include "mvidx/mv_io.h"
#include "mvidx/mv_maintenance.h"
#include "mvidx/mv_patch.h"
#include "mvidx/mv_postings.h"
#include "mvstd/bin_io.h"
#include "mvstd/checked_file.h"
#include "mvstd/d_string.h"
#include "mvstd/mmap_image.h"
#include "mvstd/p_catch.h"
#include "mvtkzo/charset_tkize.h"
#include "mvtkzo/tokenizer_kind.h"
#include "mvtkzo/tokenizer_o.h"
#include "mvtkzo/tokenizer_o_2.h"

namespace {

// Turns an index record into bytes and back, and gathers the files kept beside it into one usable
// mv_index. read_record checks type and version and hands over to read_body, which must consume
// fields in the order write_mv_index emits them; the two call each other for a nested auxiliary
// record. load_mv_index starts from the record, then adds companions named after the prefix, some
// of which depend on counts the record supplied. A refused part normally releases the whole index
// and yields null. save_index and compress_tc_mv_index write through checked_save, so targets
// change only on commit.
constexpr const char* kBadRecord = "Invalid index record\n";

// Letters and digits, then the Latin-1 letters, as a character class.
constexpr char kClassText[] =
    "[A-Za-z0-9"
    "\xE7\xF1\xD1\xC1\xC0\xC2\xC4\xE1\xE0\xE2\xE4\xE3\xC9\xC8\xCA\xCB\xE9\xE8\xEA\xEB\xCD\xCC"
    "\xCE\xCF\xEE\xED\xEC\xEF\xD3\xD2\xD4\xD6\xF3\xF2\xF4\xF6\xF5\xF8\xDA\xD9\xDB\xDC\xFA\xF9"
    "\xFB\xFC\xFD\xFF\xDF\xE5\xE6]";

using mvidx_io::in;

// Emits exactly n words whatever the vector's length, because the reader takes its count from
// another field, not from the vector. {5, 7} with n = 4 goes out as 5, 7, 0, 0; a longer vector is
// cut to n.
void put_term_array(FILE* f, std::span<const uint32_t> v, uint32_t n) {
  std::vector<uint32_t> t(v.begin(), v.begin() + std::min<size_t>(v.size(), n));
  t.resize(n, 0);
  mvidx_io::put_words(f, t);
}

bool file_exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// Opens a file the index needs once its record says so; a failure raises
// "%s: cannot open file\n" and the load goes on without the stream.
FILE* open_required(const std::string& path) {
  FILE* f = fopen(path.c_str(), "rb");
  if (f == nullptr) P_THROWF(MV_ERROR, "%s: cannot open file\n", path.c_str());
  return f;
}

// Up to n words of the file at path into v (n entries, zero when the file
// is shorter or absent).
void read_word_file(std::vector<uint32_t>* v, uint32_t n, const std::string& path) {
  v->assign(n, 0);
  file_own f(fopen(path.c_str(), "rb"));
  if (!f || n == 0) return;
  const size_t got = fread(v->data(), 4, n, f.get());
  (void)got;  // a shorter file leaves the rest 0
}

// The files that other tools keep beside an index with postings in files:
// ".tocc", ".concpos" and ".conc", the token text of an index type that
// keeps it, ".tc" and ".tcx". False after a refused ".concpos".
bool load_text_files(mv_index* x, const std::string& base) {
  // The occurrence file is opened only when entries have at least three values; for two-value
  // entries tocc_file is left as it was.
  if (x->tocc_in_file && x->td_values >= 3) x->tocc_file = open_required(x->tocc_name);
  // ".concpos" is optional, but once it is present its ".conc" is expected too, and a failure to
  // open that one is raised.
  if (file_own f{fopen((base + ".concpos").c_str(), "rb")}) {
    in r{f.get()};
    if (!r.d_int_form(&x->conc_pos)) {
      P_THROWF(MV_ERROR, "%s: cannot read file\n", (base + ".concpos").c_str());
      return false;
    }
    x->conc_name = base + ".conc";
    x->conc_file = open_required(x->conc_name);
  }
  if (x->type != nullptr && x->type->with_text) {
    // compress_tc_mv_index builds its ".tcz" and ".idxz" paths from this name.
    x->index_name = base;
    // The two counts come from the record, so it must have been read before this runs. Both
    // position files may be absent, which gives all zeros.
    read_word_file(&x->text_positions, nb_docs_mv_index(x), base + ".txtpos");
    read_word_file(&x->token_positions, x->nb_words, base + ".tknpos");
    x->tokens_file = fopen((base + ".tokens").c_str(), "rb");
  }
  if (x->tc_present) x->tc_file = fopen((base + ".tc").c_str(), "rb");
  if (x->tcx_present) x->tcx_file = fopen((base + ".tcx").c_str(), "rb");
  return true;
}

// A term-class file "morv.set1" or "morv.set2" from the index's folder
// (never the working directory of the process). False after a refused file.
bool load_term_class(clmatcher** slot, const std::string& base, const char* name) {
  const size_t slash = base.rfind('/');
  // Keeps the slash: base "data/corp" has it at 4, so substr(0, 5) gives "data/" and the path
  // becomes "data/morv.set1".
  const std::string path =
      (slash == std::string::npos ? std::string() : base.substr(0, slash + 1)) + name;
  if (!file_exists(path)) return true;
  // Loaded before the old matcher is let go, so a refused file leaves the slot as it was.
  clmatcher* m = load_clmatcher(path.c_str());
  if (m == nullptr) return false;
  ++m->refcount;
  free_clmatcher(*slot, 0);
  *slot = m;
  return true;
}

// The index's tokenizer, or the default one built for writing.
int write_tokenizer(FILE* f, tokenizer_o* t) {
  // The index's own tokenizer is written when there is one. Otherwise a charset tokenizer over
  // kClassText is built, written and released, and the index itself stays without one.
  if (t) return write_tokenizer_o(t, f);
  charset_tkize* c = new_charset_table(kClassText);
  if (c == nullptr) return 0;
  tokenizer_o* d = wrap_charset_tkize(c);
  if (d == nullptr) {
    // The table is freed by hand only when wrapping failed. After a successful wrap it belongs to
    // d, and releasing d is enough.
    free_charset_tkize(c, 0);
    return 0;
  }
  const int ok = write_tokenizer_o(d, f);
  free_tokenizer_o(d, 0);
  return ok;
}

// Whether postings held in memory lie inside td_memory, and the per-term
// arrays have max_term + 1 entries.
bool arrays_consistent(const mv_index* x) {
  // Widened before adding, so a max_term of 0xFFFFFFFF gives 2^32 entries, not 0.
  const uint64_t n = uint64_t{x->max_term} + 1;
  if (x->ft.size() != n || x->tdpos.size() != n || x->lastdoc.size() != n) return false;
  if (x->td_values < 2 || x->td_values > 4) return false;
  if (!x->td_in_file) {
    if (x->td_memory.size() != uint64_t{x->td_memory_count} * x->td_values) return false;
    // tdpos counts words while ft counts entries of td_values words. With td_values 3, tdpos 6 and
    // ft 2 the list covers words 6 to 11, so td_memory needs at least 12. The sum is made in 64
    // bits so it cannot wrap past the check.
    for (uint64_t t = 0; t < n; ++t)
      if (uint64_t{x->tdpos[t]} + uint64_t{x->ft[t]} * x->td_values > x->td_memory.size())
        return false;
  }
  return true;
}

// Common exit for a failed read: releases the partly filled index with whatever was attached so
// far and returns null, so callers can return its result directly.
mv_index* refuse(mv_index* x, const char* message = kBadRecord) {
  free_mv_index(x, 0);
  // An empty message: the member's own reader has raised already.
  if (*message) P_THROWF(MV_ERROR, "%s", message);
  return nullptr;
}

// Declared ahead because read_body calls it for a nested auxiliary record.
mv_index* read_record(FILE* f, bool version1_only, bool open_paths);

// Reads the record body of the given version into x.
mv_index* read_body(FILE* f, mv_index* x, uint32_t version, bool open_paths) {
  in r{f};
  x->type = read_index_type(f);
  if (x->type == nullptr) return refuse(x, "");
  x->header_word = r.u32();
  if (!r.ok) return refuse(x);
  if (version == 1) {
    x->index_tokenizer = read_tokenizer_o(f);
    if (x->index_tokenizer == nullptr) return refuse(x, "");
  } else {
    // From version 2 on, a kind word comes before the tokenizer. A kind other than these three is
    // not an error: index_tokenizer stays null and reading goes on with the document table.
    const uint32_t kind = r.u32();
    if (!r.ok) return refuse(x);
    if (kind == GRAM_TOKENIZER_KIND || kind == CHARSET_TKIZE_KIND || kind == AUT_TOKENIZER_KIND) {
      x->index_tokenizer = read_kind_tokenizer_o(f, kind);
      if (x->index_tokenizer == nullptr) return refuse(x, "");
    }
  }
  // The index takes a counted hold on the tokenizer, as it does on the alphabet by setting its
  // refcount to 1.
  if (x->index_tokenizer) incref_tokenizer_o(x->index_tokenizer);
  x->docs = read_idocs(f);
  if (x->docs == nullptr) return refuse(x);
  x->nb_words = r.u32();
  x->stored_count = r.u32();
  if (!r.ok) return refuse(x);
  if (version == 1) {
    x->alphabet = read_alph_i(f);
    if (x->alphabet == nullptr) return refuse(x, "");
    x->alphabet->refcount = 1;
  } else {
    // Version 1 holds an alphabet unconditionally. Later versions put a mark first, and MV_ABSENT
    // means that no alphabet bytes follow.
    const uint32_t mark = r.u32();
    if (!r.ok) return refuse(x);
    if (mark != MV_ABSENT) {
      x->alphabet = read_alph_i(f);
      if (x->alphabet == nullptr) return refuse(x, "");
      x->alphabet->refcount = 1;
    }
  }
  // Term numbers run from 0 to max_term inclusive, hence max_term + 1 entries in each per-term
  // array.
  x->max_term = r.u32();
  const uint64_t n = uint64_t{x->max_term} + 1;
  if (!r.ok || !r.words(&x->ft, n) || !r.words(&x->tdpos, n) || !r.words(&x->lastdoc, n))
    return refuse(x);
  x->td_values = r.u32();
  x->td_in_file = r.u32();
  x->td_memory_count = r.u32();
  // Checked before td_values is used as a multiplier for the size of td_memory just below.
  if (!r.ok || x->td_values < 2 || x->td_values > 4) return refuse(x);
  if (x->td_in_file) {
    // The path is read even when it is not kept, since the stream must move past it to reach the
    // next field.
    std::string path;
    r.text(&path);
    if (version == 3 || open_paths) x->td_name = path;
  } else if (!r.words(&x->td_memory, uint64_t{x->td_memory_count} * x->td_values)) {
    return refuse(x);
  }
  x->tocc_in_file = r.u32();
  x->nb_occurrences = r.u32();
  if (!r.ok) return refuse(x);
  // Later versions have the auxiliary flag in every record. Version 1 has it only after a named
  // occurrence file; with occurrences in memory, or a zero name word, the record ends here and
  // has_aux keeps its initial value.
  bool aux_flag_follows = true;
  if (!x->tocc_in_file) {
    if (!r.words(&x->occurrences, x->nb_occurrences)) return refuse(x);
    if (version == 1) aux_flag_follows = false;
  } else {
    const uint32_t named = r.u32();
    if (named) {
      std::string path;
      r.text(&path);
      if (open_paths) x->tocc_name = path;
    } else if (version == 1) {
      aux_flag_follows = false;
    }
  }
  if (aux_flag_follows) {
    x->has_aux = r.u32();
    if (!r.ok) return refuse(x);
    if (x->has_aux) {
      // A version 1 record may nest only another version 1 record; later ones accept any known
      // version. The path setting is passed down unchanged.
      x->aux = read_record(f, version == 1, open_paths);
      if (x->aux == nullptr) {
        // Cleared before the release, so the index does not claim an auxiliary index it never got.
        x->has_aux = 0;
        return refuse(x, "");
      }
    }
  }
  if (version >= 2) {
    x->tc_present = r.u32();
    if (x->tc_present) {
      if (!r.words(&x->tc_count, x->nb_words) || !r.words(&x->tc_pos, x->nb_words))
        return refuse(x);
      x->tc_compressed = r.u32();
      if (!r.ok) return refuse(x);
      if (x->tc_compressed) {
        x->tc_coder = new_int_coder(16);
        if (!read_int_coder(f, x->tc_coder)) return refuse(x, "");
      }
    }
  }
  // Fields that only version 3 carries: the second pair of per-word arrays and the group counts.
  // For older records they keep the values new_mv_index gave them.
  if (version == 3) {
    x->tcx_present = r.u32();
    if (x->tcx_present &&
        !(r.words(&x->tcx_count, x->nb_words) && r.words(&x->tcx_pos, x->nb_words)))
      return refuse(x);
    x->has_group_counts = r.u32();
    if (x->has_group_counts && !r.words(&x->group_counts, n)) return refuse(x);
  }
  // Last gate before the index is handed out: it catches a short read in the closing fields and
  // lists that would reach past td_memory.
  if (!r.ok || !arrays_consistent(x)) return refuse(x);
  return x;
}

mv_index* read_record(FILE* f, bool version1_only, bool open_paths) {
  in r{f};
  const uint32_t type = r.u32();
  if (!r.ok) {
    P_THROWF(MV_ERROR, "%s", kBadRecord);
    return nullptr;
  }
  if (type != MV_INDEX_TYPE) {
    P_THROWF(MV_ERROR, "Unknown object type (%u)\n", type);
    return nullptr;
  }
  const uint32_t version = r.u32();
  // version1_only is set by read_mv_index and for records nested in a version 1 record.
  if (!r.ok || version < 1 || version > MV_INDEX_VERSION || (version1_only && version != 1)) {
    P_THROWF(MV_ERROR, "Unknown version (%u)\n", version);
    return nullptr;
  }
  mv_index* x = read_body(f, new_mv_index(), version, open_paths);
  // Opens the postings at the path stored in the record. A missing file is raised, but the index
  // is still returned, with td_file null.
  if (x && open_paths && x->td_in_file && !x->td_name.empty()) {
    x->td_file = fopen(x->td_name.c_str(), "rb");
    if (x->td_file == nullptr) P_THROWF(MV_ERROR, "%s: cannot open file\n", x->td_name.c_str());
  }
  return x;
}

}  // namespace

const char* default_class_text_mv_index() { return kClassText; }

// Must stay in step with the newest branch of read_body: a field added, dropped or moved here
// needs the same change there. Returns 1, or 0 as soon as a member writer fails.
int write_mv_index(FILE* f, mv_index* x, int with_alphabet) {
  using namespace mvidx_io;
  write_u32(f, MV_INDEX_TYPE);
  write_u32(f, MV_INDEX_VERSION);
  // read_body refuses a record without an index type, so a default one is written in place of a
  // null pointer.
  index_type default_type;
  write_index_type(f, x->type ? x->type : &default_type);
  write_u32(f, x->header_word);
  if (!write_tokenizer(f, x->index_tokenizer)) return 0;
  idocs empty;
  if (!write_idocs(f, x->docs ? x->docs : &empty)) return 0;
  write_u32(f, x->nb_words);
  write_u32(f, x->stored_count);
  // The mark tells the reader whether alphabet bytes follow. With with_alphabet 0 the alphabet is
  // left out even if the index has one, as save_index keeps it in ".alph".
  if (with_alphabet && x->alphabet) {
    write_u32(f, MV_ALPHABET_MARK);
    if (!write_alph_o(f, x->alphabet)) return 0;
  } else {
    write_u32(f, MV_ABSENT);
  }
  const uint32_t n = x->max_term + 1;
  write_u32(f, x->max_term);
  put_term_array(f, x->ft, n);
  put_term_array(f, x->tdpos, n);
  put_term_array(f, x->lastdoc, n);
  write_u32(f, x->td_values);
  write_u32(f, x->td_in_file);
  write_u32(f, x->td_memory_count);
  if (x->td_in_file)
    put_text(f, x->td_name);
  else
    put_term_array(f, x->td_memory, x->td_memory_count * x->td_values);
  write_u32(f, x->tocc_in_file);
  write_u32(f, x->nb_occurrences);
  // Three forms: the words themselves when held in memory, 1 and the path when the file has a
  // name, or 0 alone when it has none.
  if (!x->tocc_in_file) {
    put_term_array(f, x->occurrences, x->nb_occurrences);
  } else if (!x->tocc_name.empty()) {
    write_u32(f, 1);
    put_text(f, x->tocc_name);
  } else {
    write_u32(f, 0);
  }
  write_u32(f, x->has_aux);
  // The auxiliary index is nested as a full record with its own type and version words, under the
  // same alphabet choice.
  if (x->has_aux && !write_mv_index(f, x->aux, with_alphabet)) return 0;
  write_u32(f, x->tc_present);
  if (x->tc_present) {
    put_term_array(f, x->tc_count, x->nb_words);
    put_term_array(f, x->tc_pos, x->nb_words);
    write_u32(f, x->tc_compressed);
    if (x->tc_compressed && !write_int_coder(f, x->tc_coder)) return 0;
  }
  write_u32(f, x->tcx_present);
  if (x->tcx_present) {
    put_term_array(f, x->tcx_count, x->nb_words);
    put_term_array(f, x->tcx_pos, x->nb_words);
  }
  write_u32(f, x->has_group_counts);
  if (x->has_group_counts) put_term_array(f, x->group_counts, n);
  // The results of the plain word writes are not tested one by one; the stream's error flag covers
  // them here.
  return ferror(f) ? 0 : 1;
}

// Reads the directory of the ".tdp" postings: per-term counts and positions, then per-document
// starts, terms and flags. Everything goes into locals first, so a refused directory leaves the
// index unchanged.
int read_idxp_mv_index(FILE* stream, mv_index* index) {
  in r{stream};
  const uint32_t max_term = r.u32();
  std::vector<uint32_t> ft, pos, starts, terms;
  std::string flags;
  const uint64_t n = uint64_t{max_term} + 1;
  // The number of starts is not stored in the file but taken from the document table, so the
  // record must be loaded first. Without a table it is 0, and the terms and flags are read but
  // dropped.
  const uint32_t docs = index->docs ? index->docs->nb_docs : 0;
  bool ok = r.ok && r.words(&ft, n) && r.words(&pos, n) && r.words(&starts, docs);
  if (ok) ok = r.words(&terms, r.u32());
  if (ok) ok = r.bytes(&flags, r.u32());
  // A start equal to the size is allowed, as for an empty list at the end: with 10 terms, 10
  // passes and 11 is refused.
  for (size_t d = 0; ok && d < starts.size(); ++d) ok = starts[d] <= terms.size();
  if (!ok) {
    P_THROWF(MV_ERROR, "Invalid addition directory\n");
    return 0;
  }
  index->tdp_max_term = max_term;
  index->tdp_ft = std::move(ft);
  index->tdp_pos = std::move(pos);
  if (index->docs) {
    index->docs->list_starts = std::move(starts);
    index->docs->doc_terms = std::move(terms);
    index->docs->term_flags = std::move(flags);
  }
  index->tdp_present = 1;
  return 1;
}

// Accepts each version up to MV_INDEX_VERSION and opens no stored path; load_mv_index derives the
// names from its prefix instead. The stream must stand after the two header words, at the record's
// own type word.
mv_index* read_idx_mv_index(FILE* stream) { return read_record(stream, false, false); }

// Accepts version 1 records only, and keeps and opens the paths stored in them.
mv_index* read_mv_index(FILE* stream) { return read_record(stream, true, true); }

int save_index(const char* prefix, mv_index* index) {
  const std::string alph_path = std::string(prefix) + ".alph";
  const std::string idx_path = std::string(prefix) + ".idx";
  checked_save alph(alph_path.c_str());
  checked_save idx(idx_path.c_str());
  if (alph.stream() == nullptr || idx.stream() == nullptr) {
    P_THROWF(MV_ERROR, "%s: cannot open file for writing\n",
             (alph.stream() ? idx_path : alph_path).c_str());
    return 0;
  }
  bool ok = true;
  if (index->alphabet) ok = write_alph_o(alph.stream(), index->alphabet) != 0;
  // Two header words precede the record. Loaders here skip the first and check the second; the
  // record then repeats the type as its own first word.
  write_u32(idx.stream(), 1);
  write_u32(idx.stream(), MV_INDEX_TYPE);
  ok = ok && write_mv_index(idx.stream(), index, 0);
  // Both files are replaced only when both were written whole.
  if (!ok || !flush_checked_file(alph.stream()) || !flush_checked_file(idx.stream()) ||
      !alph.commit() || !idx.commit()) {
    P_THROWF(MV_ERROR, "%s: cannot write file\n", idx_path.c_str());
    return 0;
  }
  return 1;
}

namespace {

using d_string_own = std::unique_ptr<d_string, free_fn<free_d_string>>;

}  // namespace

int compress_tc_mv_index(mv_index* index) {
  // Needs plain lists with their file open. An index already compressed is refused, since its
  // tc_pos and tc_count no longer describe plain lists.
  if (!index->tc_present || index->tc_file == nullptr || index->tc_compressed) {
    P_THROWF(MV_ERROR, "%s: no plain .tc lists to compress\n", index->index_name.c_str());
    return 0;
  }
  // The plain lists, one after another from the start of ".tc".
  std::vector<std::vector<uint32_t>> lists(index->nb_words);
  std::vector<uint32_t> all;
  for (uint32_t w = 0; w < index->nb_words; ++w) {
    read_tc_list(&lists[w], w, index);
    all.insert(all.end(), lists[w].begin(), lists[w].end());
  }
  int_coder_own coder(new_int_coder(std::max<uint32_t>(index->nb_words, 1)));
  // One coder is built from the values of all lists together, so the lists must all be read before
  // any is encoded.
  if (!coder || !build_int_coder_values(all.data(), all.size(), coder.get())) return 0;
  const std::string tcz_path = index->index_name + ".tcz";
  const std::string idxz_path = index->index_name + ".idxz";
  checked_save tcz(tcz_path.c_str());
  checked_save idxz(idxz_path.c_str());
  if (tcz.stream() == nullptr || idxz.stream() == nullptr) {
    P_THROWF(MV_ERROR, "%s: cannot open file for writing\n",
             (tcz.stream() ? idxz_path : tcz_path).c_str());
    return 0;
  }
  std::vector<uint32_t> pos(index->nb_words), count(index->nb_words);
  d_string_own bytes(new_d_string(64));
  uint64_t offset = 0;
  bool ok = bytes != nullptr;
  for (uint32_t w = 0; ok && w < index->nb_words; ++w) {
    // An empty list is not encoded and takes 0 bytes, whereas 0 bytes for a list with values means
    // the encoder failed.
    const uint64_t n = lists[w].empty() ? 0
                                        : encode_block_int_coder(bytes.get(), lists[w].data(),
                                                                 lists[w].size(), coder.get());
    ok = lists[w].empty() || n != 0;
    // Places are stored in 32 bits, so the end of each block, with its 4-byte count, must not pass
    // UINT32_MAX.
    if (!ok || offset + 4 + n > UINT32_MAX) {
      ok = false;
      break;
    }
    write_u32(tcz.stream(), static_cast<uint32_t>(lists[w].size()));
    ok = n == 0 || std::fwrite(bytes->buf, 1, n, tcz.stream()) == n;
    // Both values are in bytes and include the leading count word. If the first list encodes to 5
    // bytes and the second is empty, they get position 0 with length 9, then position 9 with
    // length 4, and the next block starts at 13.
    pos[w] = static_cast<uint32_t>(offset);
    count[w] = static_cast<uint32_t>(4 + n);
    offset += 4 + n;
  }
  // The record with the compressed lists' places; the index's own values
  // come back when a write fails.
  std::swap(index->tc_pos, pos);
  std::swap(index->tc_count, count);
  int_coder* own = index->tc_coder;
  // Lent to the index so the record writer sees it; the unique pointer still owns it until the
  // release below, so a failure only has to put the old pointer back.
  index->tc_coder = coder.get();
  index->tc_compressed = 1;
  write_u32(idxz.stream(), 0);
  write_u32(idxz.stream(), MV_INDEX_TYPE);
  ok = ok && write_mv_index(idxz.stream(), index, 0);
  // The conditions run left to right: both files are flushed before either is committed, and
  // ".tcz" is opened for reading only under its final name.
  FILE* lists_file = ok && flush_checked_file(tcz.stream()) && flush_checked_file(idxz.stream()) &&
                             tcz.commit() && idxz.commit()
                         ? fopen(tcz_path.c_str(), "rb")
                         : nullptr;
  if (lists_file == nullptr) {
    std::swap(index->tc_pos, pos);
    std::swap(index->tc_count, count);
    index->tc_coder = own;
    index->tc_compressed = 0;
    P_THROWF(MV_ERROR, "%s: cannot write file\n", idxz_path.c_str());
    return 0;
  }
  // Past this point nothing can fail. The old coder goes, ownership of the new one passes to the
  // index, and list reads switch from ".tc" to ".tcz".
  free_int_coder(own);
  coder.release();
  fclose_file(index->tc_file);
  index->tc_file = lists_file;
  return 1;
}

// A missing or too short ".idx" gives null without raising anything, unlike load_file_mv_index;
// other refusals raise an error.
mv_index* load_mv_index(const char* prefix) {
  const std::string base(prefix);
  const std::string idx_path = base + ".idx";
  file_own f(fopen(idx_path.c_str(), "rb"));
  if (!f) return nullptr;
  {
    in r{f.get()};
    r.u32();
    const uint32_t second = r.u32();
    if (!r.ok) return nullptr;  // empty or shorter than the header
    if (second != MV_INDEX_TYPE) {
      P_THROWF(MV_ERROR, "%s: unknown file type (%u)\n", idx_path.c_str(), second);
      return nullptr;
    }
  }
  mv_index* x = read_idx_mv_index(f.get());
  f.reset();
  if (x == nullptr) return nullptr;
  // A nested auxiliary record is not used: the auxiliary index is the one
  // under prefix".aux".
  if (x->has_aux) free_mv_index(x->aux, x->owner);
  x->aux = nullptr;
  x->has_aux = 0;
  if (x->td_in_file) {
    // The name is rebuilt from the prefix whatever the record says, so an index whose files were
    // moved together still finds its postings.
    x->td_name = base + ".td";
    x->td_file = fopen(x->td_name.c_str(), "rb");
    if (x->td_file == nullptr) P_THROWF(MV_ERROR, "%s: cannot open file\n", x->td_name.c_str());
  }
  if (x->tocc_in_file) x->tocc_name = base + ".tocc";
  if (file_own p{fopen((base + ".idxp").c_str(), "rb")}) {
    if (!read_idxp_mv_index(p.get(), x)) {
      free_mv_index(x, 0);
      return nullptr;
    }
  }
  x->tdp_file = fopen((base + ".tdp").c_str(), "rb");
  // The call recurses with the longer prefix: "corp" looks for "corp.aux.idx", and that load looks
  // for "corp.aux.aux.idx". An auxiliary index that fails to load does not fail the main one.
  if (file_exists(base + ".aux.idx")) {
    mv_index* aux = load_mv_index((base + ".aux").c_str());
    if (aux) {
      set_aux_mv_index(x, aux);
      // Gives up this function's own hold, so set_aux_mv_index has to take one for x.
      free_mv_index(aux, 0);
    }
  }
  // An alphabet inside the record wins; ".alph" is consulted only when the record had none.
  if (x->alphabet == nullptr) {
    // An empty ".alph" is what save_index writes for an index without one.
    file_own a(fopen((base + ".alph").c_str(), "rb"));
    struct stat st;
    if (a && fstat(fileno(a.get()), &st) == 0 && st.st_size > 0) {
      x->alphabet = read_alph_i(a.get());
      if (x->alphabet == nullptr) {
        free_mv_index(x, 0);
        return nullptr;
      }
      x->alphabet->refcount = 1;
    }
  }
  if (!load_text_files(x, base) || !load_side_files_mv_index(x, prefix)) {
    free_mv_index(x, 0);
    return nullptr;
  }
  // Applied last, when the index and its companions are in place. Its result is not examined, so
  // it does not decide whether the load succeeds.
  load_modif(x, (base + ".modif").c_str());
  return x;
}

// Goes through load_file_mv_index, so it takes version 1 records only and attaches no companion
// besides ".modif".
mv_index* load_idx_with_modif_mv_index(const char* prefix) {
  const std::string base(prefix);
  mv_index* x = load_file_mv_index((base + ".idx").c_str());
  if (x != nullptr) load_modif(x, (base + ".modif").c_str());
  return x;
}

int load_side_files_mv_index(mv_index* x, const char* prefix) {
  const std::string base(prefix);
  if (!load_companions_mv_index(x, prefix) || !load_term_class(&x->set1, base, "morv.set1") ||
      !load_term_class(&x->set2, base, "morv.set2"))
    return 0;
  // An already attached category index is replaced only when a file exists for a new one. If that
  // file fails to load, cat_index becomes null and the function still returns 1.
  if (file_exists(base + ".cat.idx")) {
    free_mv_index(x->cat_index, 0);
    x->cat_index = load_mv_index((base + ".cat").c_str());
  }
  return 1;
}

mv_index* load_file_mv_index(const char* path) {
  file_own f(fopen(path, "rb"));
  if (!f) {
    P_THROWF(MV_ERROR, "%s: cannot open file\n", path);
    return nullptr;
  }
  in r{f.get()};
  r.u32();
  const uint32_t second = r.u32();
  // A file shorter than the two header words is reported with the same message as a wrong type.
  if (!r.ok || second != MV_INDEX_TYPE) {
    P_THROWF(MV_ERROR, "%s: unknown file type (%u)\n", path, second);
    return nullptr;
  }
  return read_mv_index(f.get());
}
