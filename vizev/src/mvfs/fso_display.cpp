/*
 * Writes finite-state objects as text for people and as an interchange format, and checks their
 * structure. Most functions iterate through the X slots with a transition buffer; objects that
 * offer only handle-based slots are served by legacy_listing and by one branch of
 * log_has_epsi_fso. breadth_first lets listing and counting follow objects whose states come into
 * being as they are visited, and label_text turns label numbers into text for the listings and the
 * interchange writer. The checks report through P_THROWF, and assert_fso_x comes first where slots
 * might be null.
 */
#include "mvfs/fso_display.h"

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "mvdt/alph_o.h"
#include "mvfs/band_alph.h"
#include "mvfs/fso_props.h"
#include "mvfs/fso_work.h"
#include "mvfs/fsobject.h"
#include "mvstd/base.h"
#include "mvstd/d_string.h"
#include "mvstd/mem.h"
#include "mvstd/options.h"
#include "mvstd/p_catch.h"
#include "mvstd/ref_count.h"

namespace {

using trans_buf = fso_trans_guard;

using dstr = std::unique_ptr<d_string, free_fn<free_d_string>>;
dstr make_dstr() { return dstr(new_d_string(64)); }

// The text of a label on a band, optionally hex-escaped.
std::string label_text(FSOBJECT* f, uint32_t band, uint32_t label, bool escape) {
  // A missing getAlph slot and a band without an alphabet are treated alike: label 42 then becomes
  // "(42)", whatever escape says.
  alph_o* a = f->getAlph != nullptr ? f->getAlph(f, band) : nullptr;
  if (a == nullptr) return "(" + std::to_string(label) + ")";
  dstr s = make_dstr();
  a->string_of_id(a, s.get(), label);
  std::string text(get_d_string(s.get()), length_d_string(s.get()));
  if (!escape) return text;
  dstr e = make_dstr();
  // The text is passed with its length, so a zero byte inside a label does not cut it short.
  escape_hex_len_d_string(text.data(), text.size(), e.get());
  return std::string(get_d_string(e.get()), length_d_string(e.get()));
}

// Visits the states reachable from 0 breadth-first, each once.
void breadth_first(FSOBJECT* f, const std::function<void(uint32_t)>& visit) {
  // Only an object that reports dense states is taken as empty at nb_states 0. Any other may not
  // have created its states yet, so the walk still starts at state 0.
  if (f->nb_states == 0 && f->denseStates != nullptr && f->denseStates(f)) return;
  trans_buf buf(f);
  std::vector<bool> seen;
  // Returns whether the state was already marked. States are marked when queued, not when visited,
  // so one reached over several transitions enters the queue once.
  auto mark = [&](uint32_t s) {
    if (s >= seen.size()) seen.resize(s + 1, false);
    bool was = seen[s];
    seen[s] = true;
    return was;
  };
  std::deque<uint32_t> queue{0};
  mark(0);
  while (!queue.empty()) {
    uint32_t s = queue.front();
    queue.pop_front();
    // The visitor runs before the state's arrivals are queued; the visitors below iterate with a
    // buffer of their own, apart from the one used for the walk.
    visit(s);
    for (void* t = f->firstTransX(f, buf.get(), s); t; t = f->nextTransX(f, buf.get())) {
      uint32_t a = f->arrStateX(f, buf.get());
      if (!mark(a)) queue.push_back(a);
    }
  }
}

std::string state_listing(FSOBJECT* f, bool names, bool escape, const char* arrow) {
  std::string out = "DYNAMIC OBJECT: The object is created while being displayed.\n";
  uint32_t dim = f->spaceDim(f);
  std::vector<uint32_t> labels(dim);
  trans_buf buf(f);
  dstr name = make_dstr();
  breadth_first(f, [&](uint32_t s) {
    // State 3 of type 1 with one transition a,b to state 5 gives "[3,1]:- a,b -> 5,". Numbers are
    // shown as signed, so 4294967295 appears as -1.
    out += "[" + std::to_string(static_cast<int32_t>(s)) + "," +
           std::to_string(static_cast<int32_t>(f->stateType(f, s))) + "]";
    if (names && f->stateName != nullptr) {
      clear_d_string(name.get());
      f->stateName(f, name.get(), s);
      out += get_d_string(name.get());
    }
    out += ":";
    for (void* t = f->firstTransX(f, buf.get(), s); t; t = f->nextTransX(f, buf.get())) {
      f->labelsX(f, labels.data(), buf.get());
      out += "- ";
      for (uint32_t b = 0; b < dim; ++b) {
        if (b > 0) out += ",";
        out += label_text(f, b, labels[b], escape);
      }
      out += arrow + std::to_string(static_cast<int32_t>(f->arrStateX(f, buf.get()))) + ",";
    }
    out += "\n";
  });
  return out;
}

std::string legacy_listing(FSOBJECT* f) {
  std::string out;
  uint32_t dim = f->spaceDim(f);
  std::vector<uint32_t> labels(dim);
  // Goes by number instead of by reachability, so states that 0 does not reach are listed too, and
  // nb_states must already be final.
  for (uint32_t s = 0; s < f->nb_states; ++s) {
    out += "[" + std::to_string(static_cast<int32_t>(s)) + "," +
           std::to_string(static_cast<int32_t>(f->stateType(f, s))) + "]:";
    // Handle 0 ends the list of transitions.
    for (fso_handle h = FSO_firstTrans(f, s, __FILE__, __LINE__); h != 0;
         h = FSO_nextTrans(f, h, __FILE__, __LINE__)) {
      f->labels(f, labels.data(), h);
      out += "- ";
      for (uint32_t b = 0; b < dim; ++b) {
        if (b > 0) out += ",";
        out += label_text(f, b, labels[b], false);
      }
      out += " -> " + std::to_string(static_cast<int32_t>(f->arrState(f, h))) + ",";
    }
    out += "\n";
  }
  return out;
}

const char* kind_name(uint32_t tag) {
  switch (tag) {
    case FSO_AT_L13:
      return "AT_L13";
    case FSO_TR_L143:
      return "TR_L143";
    case FSO_MUL_L4:
      return "MUL_L4";
    case FSO_MUL_HF:
      return "MUL_HF";
    case FSO_AT_DIR_13:
      return "AT_DIR_13";
    case FSO_AT_L44:
      return "AT_L44";
    default:
      // Null tells display_fso to print the numeric tag instead.
      return nullptr;
  }
}

}  // namespace

void display_fso(FILE* file, FSOBJECT* fso, int level) {
  // Adding 10 to a level asks for state names: 11 is level 1 with names. Level 0 prints
  // everything, 1 the counts and the listing, 2 the counts, 3 the kind and the properties; any
  // other level leaves just the dimension line. Names have no effect on legacy_listing.
  bool names = level >= 10;
  if (names) level -= 10;
  if (log_flag) p_diag("display_fso(FILE,FSO,%d)\n", level);
  fprintf(file, "FSOBJECT of dimension: %d\n", static_cast<int>(fso->spaceDim(fso)));
  if (level == 0 || level == 3) {
    const char* k = kind_name(fso->type);
    if (k != nullptr)
      fprintf(file, "Underlying object: %s\n", k);
    else
      fprintf(file, "Unknown underlying object type: %d\n", static_cast<int>(fso->type));
    fputs("--- PROPERTIES-----------.\n", file);
    display_fso_props(file, fso->props(fso));
  }
  if (level == 0 || level == 1 || level == 2) {
    // The counts are read before the listing walks the object, so states created by that walk are
    // not included in them.
    fprintf(file, "\nNUMBER OF STATES  : %d.\n", static_cast<int>(fso->nb_states));
    fprintf(file, "NUMBER OF TRANSITIONS : %d.\n", static_cast<int>(fso->nb_transitions));
  }
  if (level == 0 || level == 1) {
    // The X slots are preferred when both interfaces are present; with neither, the text stays
    // empty and nothing is written.
    std::string text;
    if (fso->firstTransX != nullptr)
      text = state_listing(fso, names, true, " -> ");
    else if (fso->firstTrans != nullptr)
      text = legacy_listing(fso);
    fwrite(text.data(), 1, text.size(), file);
  }
}

void print_fso(FSOBJECT* fso) { display_fso(stdout, fso, 1); }

void sprint_fso(d_string* s, FSOBJECT* fso) {
  if (log_flag) p_diag("sprint_fso(FILE,FSO,%d)\n", 1);
  std::string out = "FSOBJECT of dimension: " + std::to_string(fso->spaceDim(fso)) + "\n";
  out += "\nNUMBER OF STATES  : " + std::to_string(fso->nb_states) + ".\n";
  out += "NUMBER OF TRANSITIONS : " + std::to_string(fso->nb_transitions) + ".\n";
  // Labels are left unescaped here, unlike in display_fso. An object without firstTransX gets the
  // dimension and the counts but no listing.
  if (fso->firstTransX != nullptr) out += state_listing(fso, false, false, " -> ");
  // The previous content of s is replaced, and only after the whole text has been built.
  clear_d_string(s);
  cat_bytes_d_string(s, out.data(), out.size());
}

void print_slots_fso(FILE* file, FSOBJECT* f) {
  // Each pointer is converted to bool, so the output tells whether a slot is filled and not what
  // fills it. The X slots are not in this table; assert_fso_x tests a set of those.
  const std::pair<const char*, bool> slots[] = {
      {"spaceDim", f->spaceDim},
      {"stateType", f->stateType},
      {"setStateType", f->setStateType},
      {"setStateNumber", f->setStateNumber},
      {"firstTrans", f->firstTrans},
      {"nextTrans", f->nextTrans},
      {"firstTransLet", f->firstTransLet},
      {"nextTransLet", f->nextTransLet},
      {"label", f->label},
      {"labels", f->labels},
      {"arrState", f->arrState},
      {"vlabel", f->vlabel},
      {"epsilon", f->epsilon},
      {"interog", f->interog},
      {"addState", f->addState},
      {"adjustStateSize", f->adjustStateSize},
      {"addTrans", f->addTrans},
      {"init_new_fso", f->init_new_fso},
      {"duplicate", f->duplicate},
      {"deleteFirstTrans", f->deleteFirstTrans},
      {"deleteTrans", f->deleteTrans},
      {"chgLabel", f->chgLabel},
      {"chgArrState", f->chgArrState},
      {"getAlph", f->getAlph},
      {"setAlph", f->setAlph},
      {"write", f->write},
      {"read", f->read},
      {"clear", f->clear},
      {"destroy", f->destroy},
      {"props", f->props},
      {"addRho", f->addRho},
  };
  for (const auto& [name, filled] : slots) fprintf(file, "%s: %d\n", name, filled ? 1 : 0);
}

void log_has_epsi_fso(FILE* file, FSOBJECT* f) {
  if (log_flag) p_diag("%s", "log_has_epsi_fso(FILE,FSOBJECT)\n");
  fputs("Checks the epsilon transitions.\n", file);
  uint32_t dim = f->spaceDim(f);
  const fso_props* p = f->props(f);
  bool missing = false;
  // An epsilon transition needs the epsilon label on every band, so one band without it settles
  // the question. The loop still runs to the end in order to name each such band.
  for (uint32_t b = 0; b < dim; ++b)
    if (p->epsilon[b] == MV_NONE) {
      fprintf(file,
              "There is no epsilon defined on band %d and therefore no possible epsilon "
              "transition.\n",
              static_cast<int>(b));
      missing = true;
    }
  if (missing) return;
  std::vector<uint32_t> labels(dim);
  bool found = false;
  uint32_t scanned = 0;
  // Tests the labels last read into the shared vector, so a labels or labelsX call has to come
  // just before it. A transition with epsilon on only some bands does not count.
  auto is_epsilon = [&]() {
    for (uint32_t b = 0; b < dim; ++b)
      if (labels[b] != p->epsilon[b]) return false;
    return true;
  };
  if (f->firstTrans != nullptr || f->firstTransX != nullptr) {
    trans_buf buf(f);
    // The scan starts with state 0 alone and widens to the highest arrival met: a transition from
    // 0 to 4 raises limit to 5, so states 1 to 4 follow. nb_states is not consulted, which lets
    // objects that build their states on demand be scanned.
    uint32_t limit = 1;
    for (uint32_t s = 0; s < limit; ++s, ++scanned) {
      bool here = false;
      if (f->firstTrans != nullptr) {
        for (fso_handle h = FSO_firstTrans(f, s, __FILE__, __LINE__); h != 0;
             h = FSO_nextTrans(f, h, __FILE__, __LINE__)) {
          f->labels(f, labels.data(), h);
          // The loop does not stop at the first hit, because the remaining transitions may still
          // raise limit.
          here = here || is_epsilon();
          limit = std::max(limit, f->arrState(f, h) + 1);
        }
      } else {
        for (void* t = f->firstTransX(f, buf.get(), s); t; t = f->nextTransX(f, buf.get())) {
          f->labelsX(f, labels.data(), buf.get());
          here = here || is_epsilon();
          limit = std::max(limit, f->arrStateX(f, buf.get()) + 1);
        }
      }
      if (here) {
        fprintf(file, "State %d has a epsilon transition.\n", static_cast<int>(s));
        found = true;
      }
    }
  }
  if (!found)
    fprintf(file, "No epsilon transition in the %d accessible states.\n",
            static_cast<int>(scanned));
}

void write_fsif_fso(FILE* file, FSOBJECT* f) {
  uint32_t dim = f->spaceDim(f);
  std::vector<alph_o*> alphs(dim, nullptr);
  for (uint32_t b = 0; b < dim; ++b) {
    alphs[b] = f->getAlph(f, b);
    // A reference is taken only for an alphabet whose owner is 0. Each non-null entry passes
    // through release_alph_o at the end, so a new early return in between would have to run that
    // loop as well.
    if (alphs[b] != nullptr && alphs[b]->owner == 0) ref_take(alphs[b]->refcount);
  }
  fputs("#! fsif 1.0\n", file);
  fputs("# Morvanta Finite-State Interchange Format\n", file);
  fprintf(file, "# import type: Morvanta %s\n",
          f->type == FSO_AT_L13 ? "FSOBJECT AT_L13" : "FSOBJECT");
  fprintf(file, "DIM: %d\n", static_cast<int>(dim));
  fputs("ALPHABETS:", file);
  for (uint32_t b = 0; b < dim; ++b)
    fprintf(file, " %s", alphs[b] != nullptr ? alph_kind_name(alphs[b]) : "STRING");
  fputs("\n", file);
  fputs("STATE TYPE: INT\n", file);
  fprintf(file, "STATES: %d\n", static_cast<int>(f->nb_states));
  fprintf(file, "TRANSITIONS %d\n", static_cast<int>(f->nb_transitions));
  std::vector<uint32_t> labels(dim);
  {
    // The inner scope ends the transition buffer and the text before the alphabets are released.
    trans_buf buf(f);
    dstr text = make_dstr();
    for (uint32_t s = 0; s < f->nb_states; ++s) {
      fprintf(file, "[%d,%d]:", static_cast<int>(s), static_cast<int>(f->stateType(f, s)));
      bool first = true;
      for (void* t = f->firstTransX(f, buf.get(), s); t; t = f->nextTransX(f, buf.get())) {
        f->labelsX(f, labels.data(), buf.get());
        // Two transitions of state 0, type 1, on a single STRING band come out as [0,1]:- "a" ->3;
        // - "b" ->4, with the separator written before each transition but the first.
        fputs(first ? "- " : "; - ", file);
        first = false;
        for (uint32_t b = 0; b < dim; ++b) {
          if (b > 0) fputc(',', file);
          std::string l = label_text(f, b, labels[b], false);
          bool quoted = alphs[b] != nullptr && std::string(alph_kind_name(alphs[b])) == "STRING";
          if (quoted) fputc('"', file);
          fwrite(l.data(), 1, l.size(), file);
          if (quoted) fputc('"', file);
        }
        fprintf(file, " ->%d", static_cast<int>(f->arrStateX(f, buf.get())));
      }
      fputc('\n', file);
    }
  }
  for (alph_o* a : alphs)
    if (a != nullptr) release_alph_o(a, f->owner);
}

int assert_fso_x(FSOBJECT* f) {
  const std::pair<const char*, bool> required[] = {
      {"props", f->props},           {"getTransX", f->getTransX},     {"freeTransX", f->freeTransX},
      {"sizeTransX", f->sizeTransX}, {"firstTransX", f->firstTransX}, {"nextTransX", f->nextTransX},
      {"getAlph", f->getAlph},       {"spaceDim", f->spaceDim},       {"labelsX", f->labelsX},
      {"labelX", f->labelX},
  };
  // When P_THROWF returns, the loop goes on, so each empty slot is reported and not just the
  // first.
  int ok = 1;
  for (const auto& [name, filled] : required)
    if (!filled) {
      P_THROWF(MV_ERROR, "Incomplete FSO: fso->%s\n", name);
      ok = 0;
    }
  return ok;
}

int arr_state_exists_fso(FSOBJECT* f, uint32_t* state, uint32_t* arrival) {
  // A result of 0 from here leaves *state and *arrival unwritten; they are set only when an
  // arrival outside the object is found.
  if (!assert_fso_x(f)) return 0;
  trans_buf buf(f);
  for (uint32_t s = 0; s < f->nb_states; ++s)
    for (void* t = f->firstTransX(f, buf.get(), s); t; t = f->nextTransX(f, buf.get())) {
      uint32_t a = f->arrStateX(f, buf.get());
      if (a >= f->nb_states) {
        *state = s;
        *arrival = a;
        return 0;
      }
    }
  return 1;
}

uint64_t count_transitions_fso(FSOBJECT* f) {
  if (f->nb_states == 0) return 0;
  uint64_t n = 0;
  trans_buf buf(f);
  // With dense states the numbers below nb_states can be walked directly, which also counts
  // transitions of states that 0 does not reach. Otherwise only the reachable part is counted.
  if (f->denseStates != nullptr && f->denseStates(f)) {
    for (uint32_t s = 0; s < f->nb_states; ++s)
      for (void* t = f->firstTransX(f, buf.get(), s); t; t = f->nextTransX(f, buf.get())) ++n;
    return n;
  }
  breadth_first(f, [&](uint32_t s) {
    for (void* t = f->firstTransX(f, buf.get(), s); t; t = f->nextTransX(f, buf.get())) ++n;
  });
  return n;
}

int assert_struct_common_fsobject(FSOBJECT* f) {
  uint64_t n = count_transitions_fso(f);
  // A mismatch is reported through P_THROWF alone; the return value is 1 in both cases, so callers
  // can't detect it from the result.
  if (n != f->nb_transitions)
    P_THROWF(MV_ERROR, "<fso> has %u transitions, but fso->nb_transitions == %u\n",
             static_cast<uint32_t>(n), f->nb_transitions);
  return 1;
}

int assert_struct_fsobject(FSOBJECT* f) {
  // The later steps call the slots tested here, so an incomplete object stops at this point with
  // its report already made.
  if (!assert_fso_x(f)) return 1;
  // The object's own check is optional and runs before the common transition count.
  if (f->assertStruct != nullptr) f->assertStruct(f);
  return assert_struct_common_fsobject(f);
}

void assert_fso_at(FSOBJECT*, const char*, int, const char*) {}
