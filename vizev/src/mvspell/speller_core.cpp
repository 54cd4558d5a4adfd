/*
 * Builds, loads, writes and releases the speller core, a counted record joining a two-band main
 * automaton, a gene map, an optional one-band checking automaton and an optional fcheck directory.
 * Both loaders, one for the binary form and one for key lines, test each automaton for its band
 * count and function slots before use. They then derive a table of the arcs leaving state 0,
 * indexed by byte, from the checking automaton when there is one, else from the main one. That
 * table is not written to the file, so each load makes it again. A loader that fails gives up the
 * parts it has read and returns null.
 */
#include "mvspell/speller_core.h"

#include <cstring>
#include <string>
#include <vector>

#include "mvfs/at_dir_13.h"
#include "mvfs/fso_file.h"
#include "mvfs/fso_image.h"
#include "mvfs/fso_props.h"
#include "mvfs/fsobject.h"
#include "mvfs/gene_map_fso.h"
#include "mvfs/gene_map_fso_image.h"
#include "mvspell/speller_text.h"
#include "mvstd/base.h"
#include "mvstd/bin_io.h"
#include "mvstd/byte_reader.h"
#include "mvstd/checked_file.h"
#include "mvstd/p_catch.h"

namespace {

// The version written. The reader also takes version 2, which lacks the final checking_complete
// word, so a new version here needs its own branch in read_speller_core.
constexpr uint32_t CORE_VERSION = 3;

// Null is let through because the checking automaton is optional and the count is reached through
// the pointer.
void take_fso(FSOBJECT* f) {
  if (f != nullptr) ref_take_unowned(f->refcount, f->owner);
}

// Builds first_index / first_targets from the arcs of state 0 of main_fso.
bool build_first_tables(speller_core* c) {
  // Groups the targets of state 0 by the band 0 byte of their arcs, each group closed by
  // SPELLER_ABSENT. For arcs a to 5, a to 9 and b to 7, first_targets becomes ABSENT, 5, 9,
  // ABSENT, 7, ABSENT, with first_index 1 for a and 4 for b. Arcs with the same byte must be
  // adjacent to share a group.
  FSOBJECT* m = c->main_fso;
  auto* index = static_cast<uint32_t*>(mem_calloc(256 * sizeof(uint32_t)));
  if (index == nullptr) return false;
  // Slot 0 is filled beforehand so that no group starts there; a zero left in the index by
  // mem_calloc can then mean that the byte has no arc.
  std::vector<uint32_t> targets{SPELLER_ABSENT};
  fso_trans_buf* buf = m->getTransX(m);
  int last = -1;
  uint32_t labels[4] = {0, 0, 0, 0};
  // An automaton without states has no state 0 to walk. The index then stays all zero and the
  // targets are two SPELLER_ABSENT entries.
  if (m->nb_states > 0) {
    for (fso_trans_buf* t = m->firstTransX(m, buf, 0); t != nullptr; t = m->nextTransX(m, t)) {
      m->labelsX(m, labels, t);
      const uint32_t b = labels[0] & 0xFFu;
      if (static_cast<int>(b) != last) {
        if (index[b] != 0) continue;  // met again after another byte: no new group
        // Closes the group of the previous byte before the new start is recorded; in the other
        // order the index would point at the terminator. The first group has nothing before it to
        // close.
        if (last >= 0) targets.push_back(SPELLER_ABSENT);
        index[b] = static_cast<uint32_t>(targets.size());
        last = static_cast<int>(b);
      }
      targets.push_back(m->arrStateX(m, t));
    }
  }
  m->freeTransX(m, buf);
  // Closes the last group, which no later byte did in the loop.
  targets.push_back(SPELLER_ABSENT);
  auto* copy = static_cast<uint32_t*>(mem_alloc(targets.size() * sizeof(uint32_t)));
  if (copy == nullptr) {
    mem_free(index);
    return false;
  }
  std::memcpy(copy, targets.data(), targets.size() * sizeof(uint32_t));
  // The core is changed after both allocations have succeeded, so a failed build leaves its table
  // pointers as they were.
  c->first_index = index;
  c->first_targets = copy;
  c->nb_first_targets = static_cast<uint32_t>(targets.size());
  return true;
}

// One target a byte is enough room here, unlike in build_first_tables: the table holds a single
// state for each byte, and if two arcs shared a byte the later one would stand. Bytes without an
// arc keep SPELLER_ABSENT, since 0 is a valid state number.
bool build_checking_first(speller_core* c) {
  FSOBJECT* m = c->checking_fso;
  auto* first = static_cast<int32_t*>(mem_alloc(256 * sizeof(int32_t)));
  if (first == nullptr) return false;
  for (int i = 0; i < 256; ++i) first[i] = static_cast<int32_t>(SPELLER_ABSENT);
  fso_trans_buf* buf = m->getTransX(m);
  uint32_t labels[4] = {0, 0, 0, 0};
  if (m->nb_states > 0)
    for (fso_trans_buf* t = m->firstTransX(m, buf, 0); t != nullptr; t = m->nextTransX(m, t)) {
      m->labelsX(m, labels, t);
      first[labels[0] & 0xFFu] = static_cast<int32_t>(m->arrStateX(m, t));
    }
  m->freeTransX(m, buf);
  c->checking_first = first;
  return true;
}

// The slots the search and the checks call.
bool usable_fso(FSOBJECT* f, uint32_t bands) {
  // spaceDim is tested before it is called, and the test for null comes before both. The slots
  // props, assertStruct and serializedSize are not required here, so the functions below that use
  // them test them for null themselves.
  return f != nullptr && f->spaceDim != nullptr && f->spaceDim(f) == bands &&
         f->stateType != nullptr && f->getTransX != nullptr && f->freeTransX != nullptr &&
         f->firstTransX != nullptr && f->nextTransX != nullptr && f->labelsX != nullptr &&
         f->arrStateX != nullptr;
}

// Fills one kind of table, never both. With a checking automaton, first_index and first_targets
// stay null; without one, checking_first does. Code that reads a table must follow the same
// choice.
bool build_tables(speller_core* c) {
  if (c->checking_fso != nullptr) return build_checking_first(c);
  return build_first_tables(c);
}

// Opens path and checks the object file header (106, tag). Null after
// raising `open_msg` or `type_msg` with the path.
file_own open_object_file(const std::string& path, uint32_t tag, const char* open_msg,
                          const char* type_msg) {
  // file_own closes the file on the refusals below as well as when the caller is done with it.
  file_own f(std::fopen(path.c_str(), "rb"));
  if (!f) {
    P_THROWF(MV_ERROR, open_msg, path.c_str());
    return nullptr;
  }
  stream_reader r = make_stream_reader(f.get());
  uint32_t magic = 0, type = 0;
  if (!sr_read_u32(&r, &magic) || !sr_read_u32(&r, &type) || magic != 106 || type != tag) {
    P_THROWF(MV_ERROR, type_msg, path.c_str());
    return nullptr;
  }
  // The stream stands after the 8 header bytes, so the caller reads the body from there.
  return f;
}

}  // namespace

// Gives code outside this unit the same test that the loaders apply.
bool usable_speller_fso(FSOBJECT* f, uint32_t bands) { return usable_fso(f, bands); }

// The zeroed record has count 0, owner 0 and null parts, so free_parts_speller_core can take it at
// any stage of filling. Null when memory ran out.
speller_core* new_speller_core() {
  return static_cast<speller_core*>(mem_calloc(sizeof(speller_core)));
}

// Frees the record whatever its count, while the parts go through their own release functions.
void free_parts_speller_core(speller_core* core) {
  if (core == nullptr) return;
  free_fso(core->main_fso);
  free_gene_map_fso(core->gene_map);
  free_fso(core->checking_fso);
  if (core->fcheck != nullptr) free_at_dir_13(core->fcheck, 0);
  // With owner -1 the three tables are not this record's to free and are left alone; the record
  // itself still goes.
  if (core->owner != -1) {
    mem_free(core->checking_first);
    mem_free(core->first_index);
    mem_free(core->first_targets);
  }
  mem_free(core);
}

// A count of 0 or 1 frees the core without looking at owner. Above that a matching owner takes one
// off: from 2, the first call leaves 1 and the second frees. A call with another owner changes
// nothing.
void free_speller_core(speller_core* core, int32_t owner) {
  if (core == nullptr) return;
  if (core->refcount <= 1)
    free_parts_speller_core(core);
  else if (owner == core->owner)
    --core->refcount;
}

// Passes owner 0, the owner a new core starts with. A core of count 2 or more under another owner
// is therefore left as it is.
void free_speller_core_any(speller_core* core) { free_speller_core(core, 0); }

// The four parts belong to the core from the call on, even when null is returned, so the caller
// must not release them afterwards. The automata must already have passed usable_speller_fso, with
// 2 bands for the main one and 1 for the checking one, because the table build calls their slots
// at once.
speller_core* new_speller_core_from_parts(FSOBJECT* main_fso, gene_map_fso* gene_map,
                                          FSOBJECT* checking_fso, AT_DIR_13* fcheck) {
  // The references are taken before anything can fail, so the releases on the failure paths have
  // something to give back. The gene map has none taken: the core keeps the one the caller held.
  take_fso(main_fso);
  take_fso(checking_fso);
  if (fcheck != nullptr) ref_take_unowned(fcheck->refcount, fcheck->owner);
  speller_core* c = new_speller_core();
  if (c == nullptr) {
    free_fso(main_fso);
    free_gene_map_fso(gene_map);
    free_fso(checking_fso);
    if (fcheck != nullptr) free_at_dir_13(fcheck, 0);
    return nullptr;
  }
  speller_core_own own(c);
  c->main_fso = main_fso;
  c->gene_map = gene_map;
  c->checking_fso = checking_fso;
  c->fcheck = fcheck;
  if (!build_tables(c)) return nullptr;
  return own.release();
}

// Reads in the order write_speller_core writes. The core is held by c from the start, so each
// refusal also releases the parts read up to then.
speller_core* read_speller_core(FILE* stream) {
  stream_reader r = make_stream_reader(stream);
  uint32_t type = 0, version = 0;
  if (!sr_read_u32(&r, &type) || type != SPELLER_CORE_TYPE) {
    P_THROWF(MV_ERROR, "incorrect file type");
    return nullptr;
  }
  if (!sr_read_u32(&r, &version) || (version != 2 && version != 3)) {
    P_THROWF(MV_ERROR, "unknown version.");
    return nullptr;
  }
  speller_core_own c(new_speller_core());
  if (c == nullptr) return nullptr;
  auto refuse = [] {
    P_THROWF(MV_ERROR, "Incorrect speller core\n");
    return nullptr;
  };
  c->main_fso = read_fsobject(stream);
  if (c->main_fso == nullptr) return refuse();
  take_fso(c->main_fso);
  // Must come before build_tables, which calls these slots without testing them.
  if (!usable_fso(c->main_fso, 2)) return refuse();
  c->gene_map = read_gene_map_fso(stream);
  if (c->gene_map == nullptr || c->gene_map->state != 1 || c->gene_map->automaton == nullptr)
    return refuse();
  // The automaton and the gene map were read from the stream directly since r was made, so the
  // next word is read through a new reader. The same is done after each optional part.
  stream_reader t = make_stream_reader(stream);
  uint32_t tag = 0;
  if (!sr_read_u32(&t, &tag)) return refuse();
  if (tag == FSO_CONTAINER_TAG) {
    c->checking_fso = read_fsobject(stream);
    if (c->checking_fso == nullptr) return refuse();
    take_fso(c->checking_fso);
    if (!usable_fso(c->checking_fso, 1)) return refuse();
  } else if (tag != SPELLER_ABSENT) {
    // An optional part is announced by its tag or replaced by SPELLER_ABSENT. Another value means
    // the place in the stream is lost, so reading stops.
    return refuse();
  }
  stream_reader u = make_stream_reader(stream);
  if (!sr_read_u32(&u, &tag)) return refuse();
  if (tag == SPELLER_FCHECK_TAG) {
    c->fcheck = read_at_dir_13(stream);
    if (c->fcheck == nullptr) return refuse();
    ref_take_unowned(c->fcheck->refcount, c->fcheck->owner);
  } else if (tag != SPELLER_ABSENT) {
    return refuse();
  }
  // A version 2 file ends before this word, and checking_complete keeps the 0 of the new record.
  if (version == 3) {
    stream_reader v = make_stream_reader(stream);
    if (!sr_read_u32(&v, &c->checking_complete)) return refuse();
  }
  if (!build_tables(c.get())) return nullptr;
  return c.release();
}

// The tags and the order must stay in step with read_speller_core. The main automaton and the gene
// map carry no tag because they are required.
int write_speller_core(FILE* stream, const speller_core* core) {
  write_u32(stream, SPELLER_CORE_TYPE);
  write_u32(stream, CORE_VERSION);
  if (!core->main_fso->write(core->main_fso, stream)) return 0;
  if (!write_gene_map_fso(stream, core->gene_map)) return 0;
  if (core->checking_fso != nullptr) {
    write_u32(stream, FSO_CONTAINER_TAG);
    if (!core->checking_fso->write(core->checking_fso, stream)) return 0;
  } else {
    write_u32(stream, SPELLER_ABSENT);
  }
  if (core->fcheck != nullptr) {
    write_u32(stream, SPELLER_FCHECK_TAG);
    if (!write_at_dir_13(stream, core->fcheck)) return 0;
  } else {
    write_u32(stream, SPELLER_ABSENT);
  }
  write_u32(stream, core->checking_complete);
  // The results of write_u32 are not looked at one by one; the stream's error flag stays set after
  // a failure, so one test at the end covers them.
  return std::ferror(stream) ? 0 : 1;
}

// Each line is a key, a tab and a value, the value running from the first tab to the end of the
// line. Empty lines and unknown keys are skipped, a line without a tab ends the load. When a key
// for a part is repeated, the later file replaces the earlier one.
speller_core* read_with_init_file_speller_core(FILE* stream) {
  struct parts {
    FSOBJECT* zip = nullptr;
    FSOBJECT* checking = nullptr;
    gene_map_fso* map = nullptr;
    AT_DIR_13* fcheck = nullptr;
    // Releases what has been loaded on each early return.
    ~parts() {
      free_fso(zip);
      free_fso(checking);
      free_gene_map_fso(map);
      if (fcheck != nullptr) free_at_dir_13(fcheck, 0);
    }
  } p;
  uint32_t complete = 0;
  std::string line;
  while (read_text_line_speller(stream, line)) {
    if (line.empty()) continue;
    const size_t tab = line.find('\t');
    if (tab == std::string::npos) {
      P_THROWF(MV_ERROR, "init_file: incorrect syntax.");
      return nullptr;
    }
    const std::string key = line.substr(0, tab), value = line.substr(tab + 1);
    if (key == "zip" || key == "checking") {
      const bool zip = key == "zip";
      file_own f = open_object_file(value, FSO_CONTAINER_TAG,
                                    zip ? "cannot open cor_init dictionary file %s."
                                        : "cannot open the checking dictionary file %s.",
                                    "The file %s should be of type FSOBJECT.");
      if (!f) return nullptr;
      FSOBJECT* x = read_fsobject(f.get());
      if (x == nullptr || !usable_fso(x, zip ? 2 : 1)) {
        free_fso(x);
        P_THROWF(MV_ERROR, "The file %s should be of type FSOBJECT.", value.c_str());
        return nullptr;
      }
      FSOBJECT*& slot = zip ? p.zip : p.checking;
      // The earlier part is released once the new one has passed its tests.
      free_fso(slot);
      slot = x;
    } else if (key == "map") {
      file_own f =
          open_object_file(value, GENE_MAP_FSO, "cannot open cor_inite dictionary file %s.",
                           "The file %s should be of type GENE_MAP_FSO.");
      if (!f) return nullptr;
      gene_map_fso* g = read_gene_map_fso(f.get());
      if (g == nullptr || g->state != 1 || g->automaton == nullptr) {
        free_gene_map_fso(g);
        P_THROWF(MV_ERROR, "The file %s should be of type GENE_MAP_FSO.", value.c_str());
        return nullptr;
      }
      free_gene_map_fso(p.map);
      p.map = g;
    } else if (key == "fcheck") {
      file_own f = open_object_file(value, SPELLER_FCHECK_TAG,
                                    "cannot open the checking dictionary file %s.",
                                    "The file %s should be of type AT_DIR_13.");
      if (!f) return nullptr;
      // The body repeats the type word.
      if (std::fseek(f.get(), -4, SEEK_CUR) != 0) return nullptr;
      // The header left the stream at byte 8; stepping back 4 puts it at byte 4, so the type word
      // serves as the end of the header and again as the start of the body.
      AT_DIR_13* d = read_at_dir_13(f.get());
      if (d == nullptr) {
        P_THROWF(MV_ERROR, "The file %s should be of type AT_DIR_13.", value.c_str());
        return nullptr;
      }
      if (p.fcheck != nullptr) free_at_dir_13(p.fcheck, 0);
      p.fcheck = d;
    } else if (key == "checking_complete") {
      // Another value is ignored and does not clear a 1 set by an earlier line.
      if (value == "1") complete = 1;
    }
  }
  // The main automaton and the map are required; the checking automaton and fcheck may be missing.
  if (p.zip == nullptr) {
    P_THROWF(MV_ERROR, "No zip dictionary specified.");
    return nullptr;
  }
  if (p.map == nullptr) {
    P_THROWF(MV_ERROR, "No map specified.");
    return nullptr;
  }
  speller_core* c = new_speller_core_from_parts(p.zip, p.map, p.checking, p.fcheck);
  // The core holds the parts now (on failure it released them).
  p.zip = p.checking = nullptr;
  // The pointers are cleared whether or not a core was made; otherwise the destructor of p would
  // release the parts a second time.
  p.map = nullptr;
  p.fcheck = nullptr;
  if (c != nullptr) c->checking_complete = complete;
  return c;
}

int assert_speller_core(const speller_core* core) {
  if (core->main_fso != nullptr && core->main_fso->assertStruct != nullptr)
    core->main_fso->assertStruct(core->main_fso);
  if (core->checking_fso != nullptr && core->checking_fso->assertStruct != nullptr)
    core->checking_fso->assertStruct(core->checking_fso);
  return 1;
}

// Gives the epsilon label of the second band. The band count is tested before index 1 is read, and
// SPELLER_ABSENT stands for a missing automaton, property record or epsilon array.
uint32_t band1_epsilon_speller_core(const speller_core* core) {
  FSOBJECT* m = core->main_fso;
  if (m == nullptr || m->props == nullptr) return SPELLER_ABSENT;
  fso_props* p = m->props(m);
  if (p == nullptr || p->nb_bands < 2 || p->epsilon == nullptr) return SPELLER_ABSENT;
  return p->epsilon[1];
}

uint64_t display_memory_speller_core(FILE* stream, const speller_core* core) {
  std::fprintf(stream, "Memory used within SPELLER_CORE:\n");
  std::fprintf(stream, "The structure itself:%d\n", static_cast<int>(sizeof(speller_core)));
  uint64_t total = sizeof(speller_core);
  // A size of 0 stands for unknown: the report then says so and the total goes on without that
  // part.
  auto size_of = [](FSOBJECT* f) -> uint64_t {
    return f != nullptr && f->serializedSize != nullptr ? f->serializedSize(f) : 0;
  };
  const uint64_t m = size_of(core->main_fso);
  if (m == 0)
    std::fprintf(stream, "Unable to compute the memory of spc->main_fso.\n");
  else
    std::fprintf(stream, "The main automaton: %d.\n", static_cast<int>(m));
  total += m;
  const uint64_t g = core->gene_map != nullptr ? serialized_size_gene_map_fso(core->gene_map) : 0;
  std::fprintf(stream, "the extended mapping GENE_MAP: %d\n", static_cast<int>(g));
  total += g;
  if (core->checking_fso != nullptr) {
    const uint64_t k = size_of(core->checking_fso);
    if (k == 0) std::fprintf(stream, "Unable to compute the memory of spc->checking_fso.\n");
    total += k;
  }
  if (core->fcheck != nullptr) {
    const uint64_t k = serialized_size_at_dir_13(core->fcheck);
    if (k == 0) std::fprintf(stream, "Unable to compute the memory of spc->fcheck.\n");
    total += k;
  }
  // The printed figure is narrowed to int for the format, while the returned total keeps 64 bits.
  std::fprintf(stream, "TOTAL MEMORY OF SPELLER CORE:%d.\n", static_cast<int>(total));
  return std::ferror(stream) ? 0 : total;
}
