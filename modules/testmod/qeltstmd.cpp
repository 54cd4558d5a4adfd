// The test procedure QELTEST of module "qeltstmd".
//
// It runs the TERMSIFT statement front of a procedure step: the skeleton,
// the statement grammar, the named options of CONFIG= and the statement
// options, and reports what it got through macro variables:
//   QELTEST_FLAGS   the option record's flags in hexadecimal
//   QELTEST_LANG    language, QELTEST_ENC encoding
//   QELTEST_POS, QELTEST_ENT, QELTEST_ATTR   mode and list text of each list
//   QELTEST_DUMP    one line per statement: name, flag bits, given slots
//   QELTEST_ROWS    rows copied from DATA= to OUT=
//   QELTEST_SELECTED rows of OUT= whose first variable equals DOC_ID=
// With OUT= it copies DATA= into OUT= through the host's data-set services;
// with FORCEINDEX it then fails the step on purpose.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "binding.h"
#include "engine_option_record.h"
#include "fixed_width.h"
#include "parser_options.h"
#include "proc.h"
#include "termsift_grammar.h"
#include "termsift_statements.h"

namespace {

using namespace qelmod;

// The table is fetched again on each call from g_host_context, so that context must be in place
// first. Both lengths are passed explicitly: the name must end in NUL for strlen, while the value
// may be empty or hold any bytes.
void set_macro(const char* name, const std::string& value) {
  void* table = host_macro_table(g_host_context);
  host_set_macro(table, name, static_cast<uint32_t>(strlen(name)), value.data(),
                 static_cast<uint32_t>(value.size()));
}

// The pairs array holds an offset and a length for each entry, both into l.text. With text "Noun
// Verb", pairs {0,4,5,4}, count 2 and mode zero the result is "?:Noun,Verb". With a null pairs
// pointer only the mode and the colon come out, whatever count says.
std::string list_text(const option_list& l) {
  std::string s(1, static_cast<char>(l.mode ? l.mode : '?'));
  s += ":";
  for (uint32_t i = 0; i < l.count && l.pairs; ++i) {
    if (i) s += ",";
    s.append(l.text + l.pairs[2 * i], static_cast<size_t>(l.pairs[2 * i + 1]));
  }
  return s;
}

std::string dump(const qel::statement_record* first) {
  std::string out;
  for (const qel::statement_record* r = first; r; r = r->next) {
    // Takes exactly eight bytes, so the name needs no terminator and keeps whatever padding it
    // has.
    out += std::string(r->name, 8);
    out += " flags=";
    // Each set flag is followed by a comma, the last one too, and slot numbers are printed from 1
    // although the array starts at 0. Flags 2 and 20 with slot 3 holding 5 and a zero word16 read
    // "flags=2,20, 3=5/0" after the name.
    for (int k = 1; k < 24; ++k)
      if (qel::statement_flag(r, k)) out += std::to_string(k) + ",";
    for (uint32_t s = 1; s <= r->slot_count; ++s) {
      const qel::statement_slot& sl = r->slots[s - 1];
      if (!sl.given) continue;
      out += " " + std::to_string(s) + "=";
      if (sl.mode == qel::kModeInput || sl.mode == qel::kModeOutput) {
        char lib[8];
        char mem[64];
        // For input and output slots word8 carries a data-set handle, so it is cast back here; in
        // the other modes it is printed as a plain number.
        auto* h = reinterpret_cast<qel::ds_handle*>(sl.word8);
        host_attribute(h, 11, lib);
        host_attribute(h, 12, mem);
        // The member text comes with a 16-bit count in front, which is why its characters start at
        // mem + 2. The library has no count and is cut by its trimmed length within eight bytes.
        uint16_t n;
        memcpy(&n, mem, 2);
        out += std::string(sl.mode == qel::kModeInput ? "in:" : "out:") +
               std::string(lib, static_cast<size_t>(bp_trimmed_length(lib, 8))) + "." +
               std::string(mem + 2, n);
      } else {
        out += std::to_string(sl.word8) + "/" + (sl.word16 ? "p" : "0");
      }
    }
    out += "\n";
  }
  return out;
}

// Copies DATA= to OUT= through the host's services; returns rows or -1.
long copy_rows(qel::ds_handle* in, qel::ds_handle* out) {
  // The order matters: the input is opened for reading, then the output's columns are declared and
  // closed with host_finish_layout, and only then can rows be written. A failure in the row loop
  // returns -1, but rows already written stay written.
  if (host_prepare_read(in) != 0) return -1;
  qel::ds_handle* layout = nullptr;
  if (host_begin_layout(out, 9, &layout) != 0) return -1;
  int nvars = 0;
  host_attribute(in, 95, &nvars);
  // The bound of 64 in both loops below is the size of this array; raise all three together.
  // Variables after the 64th are not copied. The array also has to outlive the layout calls,
  // because desc.name points into it.
  qel::var_info info[64];
  qel::column_desc desc;
  host_reset_column(&desc);
  for (int v = 1; v <= nvars && v <= 64; ++v) {
    host_variable_info(in, v, &info[v - 1]);
    desc.name = info[v - 1].name;
    // strnlen bounds the scan to the field, so a name that fills it without a NUL still gets the
    // right length.
    desc.name_length = static_cast<uint32_t>(strnlen(info[v - 1].name, sizeof info[v - 1].name));
    desc.type = info[v - 1].type;
    desc.length = info[v - 1].width;
    if (host_add_column(layout, &desc, 0) != 0) return -1;
  }
  if (host_finish_layout(layout) != 0) return -1;
  long rows = 0;
  std::string buf;
  for (;;) {
    uint32_t rc = host_read_next(in);
    // Tested before the general check, since a nonzero end code would otherwise be taken for a
    // failure and turn a complete copy into -1.
    if ((rc & qel::kEndMask) == qel::kRcEndOfData) break;
    if (rc != 0) return -1;
    for (int v = 1; v <= nvars && v <= 64; ++v) {
      if (info[v - 1].type == 1) {
        double d;
        host_num_value(in, v, &d);
        host_set_column(out, static_cast<uint32_t>(v), &d, 8);
      } else {
        // Refilled for each value, so bytes that host_char_value leaves alone are zero and not the
        // remains of the variable before.
        buf.assign(info[v - 1].width, '\0');
        host_char_value(in, v, info[v - 1].width, buf.data());
        host_set_column(out, static_cast<uint32_t>(v), buf.data(), info[v - 1].width);
      }
    }
    if (host_write_row(out) != 0) return -1;
    ++rows;
  }
  return rows;
}

// Handed to the define_index service by address through a signature spelled out at the call, so
// the compiler cannot check it against the host: field order and widths are part of the call.
struct index_def {
  const char* name;
  uint32_t name_length;
  int32_t variable;
};

// Rows of OUT= whose first (numeric) variable equals `key`, by the index.
long select_rows(qel::ds_handle* out, double key) {
  // The 9 is the length of "_TERMNUM_" and the 1 is the variable's position, counted from 1, the
  // same variable that the loop below reads back.
  index_def def{"_TERMNUM_", 9, 1};
  uint64_t index = 0;
  if (host_entry<qel::svc::define_index, uint32_t (*)(qel::ds_handle*, const index_def*, uint64_t,
                                                      uint64_t*)>()(out, &def, 0, &index) != 0)
    return -1;
  if (host_entry<qel::svc::attach_index, uint32_t (*)(qel::ds_handle*, uint64_t)>()(out, index) !=
      0)
    return -1;
  uint8_t low[8], high[8];
  host_entry<qel::svc::number_to_key, void (*)(double, uint8_t*, uint32_t)>()(key, low, 8);
  host_entry<qel::svc::finish_key, void (*)(uint8_t*, uint32_t)>()(low, 8);
  // Copied only after finish_key has changed low in place, so both ends of the range are the same
  // finished key and the selection covers that one value.
  memcpy(high, low, 8);
  if (host_entry<qel::svc::select_keys, uint32_t (*)(qel::ds_handle*, uint64_t, const void*,
                                                     uint32_t, const void*, uint32_t)>()(
          out, index, low, 0x45, high, 0x45) != 0)
    return -1;
  long n = 0;
  while (host_entry<qel::svc::next_selected, uint32_t (*)(qel::ds_handle*)>()(out) == 0) {
    double d;
    host_num_value(out, 1, &d);
    // The stored number is compared again, so the count rests on the row's own value and not on
    // the index alone.
    if (d == key) ++n;
  }
  host_entry<qel::svc::end_selection, uint32_t (*)(qel::ds_handle*)>()(out);
  return n;
}

void qeltest_main() {
  proc_start();
  qel::proc_step_state* state = proc_step_state_of_step();
  qel::grammar_block* block = termsift_grammar_block();
  if (!block) return;
  uint32_t rc = proc_parse_statements(block, g_host_context);
  if (!state || state->error_count != 0) {
    host_end_step(1012);
    return;
  }
  engine_option_record rec;
  engine_option_record_init(&rec);
  parser_options_record named;
  // Zeroed so that named_options_free_lists meets null pointers when nothing was read, as with
  // CONFIG= opened for output.
  memset(&named, 0, sizeof named);
  const qel::statement_record* t = state->first;
  const qel::statement_slot* config = statement_slot_of(t, kSlotConfig);
  if (config && config->given) {
    named.data_set = reinterpret_cast<qel::ds_handle*>(config->word8);
    if (config->mode == qel::kModeInput) {
      rc = named_options_read(&named);
      if (rc == 0) rc = engine_option_record_fill(&named, &rec);
      // The statement decides the multi-term text (absent here), as the
      // procedure does after the named options.
      rec.multiterm_text = nullptr;
      rec.multiterm_length = 0;
      named_options_free_lists(&named);
      // Only a code with the top bit set ends the step here; any other is replaced by the result
      // of termsift_apply_statements.
      if (rc & 0x80000000u) {
        host_end_step(rc);
        return;
      }
    }
  }
  // Runs on the record that CONFIG= may already have filled, so what the statements set replaces
  // what was read.
  rc = termsift_apply_statements(t, &rec);
  if (rc == 0) {
    char hex[16];
    snprintf(hex, sizeof hex, "%X", rec.flags);
    set_macro("QELTEST_FLAGS", hex);
    set_macro("QELTEST_LANG", std::string(rec.language, rec.language_length));
    set_macro("QELTEST_ENC", std::string(rec.encoding, rec.encoding_length));
    set_macro("QELTEST_POS", list_text(rec.pos));
    set_macro("QELTEST_ENT", list_text(rec.entities));
    set_macro("QELTEST_ATTR", list_text(rec.attributes));
    set_macro("QELTEST_DUMP", dump(t));
    const qel::statement_slot* data = statement_slot_of(t, kSlotData);
    const qel::statement_slot* out = statement_slot_of(t, kSlotOut);
    if (out && out->given && data && data->given) {
      long rows = copy_rows(reinterpret_cast<qel::ds_handle*>(data->word8),
                            reinterpret_cast<qel::ds_handle*>(out->word8));
      set_macro("QELTEST_ROWS", std::to_string(rows));
      // The top-bit code makes rc nonzero, which skips the selection, FORCEINDEX and the writing
      // of CONFIG= below.
      if (rows < 0) rc = 0x80000000u;
      const qel::statement_slot* doc = statement_slot_of(t, kSlotDocId);
      if (rc == 0 && doc && doc->given) {
        double key;
        // The slot keeps DOC_ID= as the bit pattern of a double. Converting word8 by value would
        // give a huge integer instead of the number.
        memcpy(&key, &doc->word8, 8);
        set_macro("QELTEST_SELECTED",
                  std::to_string(select_rows(reinterpret_cast<qel::ds_handle*>(out->word8), key)));
      }
    }
    if (rc == 0 && qel::statement_flag(t, 20))
      rc = termsift_fail(&rec, qel::msg::nothing_to_extract);  // FORCEINDEX: fail on purpose
  }
  if (rc == 0 && config && config->given) {
    rc = termsift_finish(&named, &rec);
    if (rc == 0)
      rc = config->mode == qel::kModeOutput ? named_options_write(&named)
                                            : named_options_write_record(&named);
    // These two pointers are cleared so that the call below does not act on them; the remaining
    // lists are released by it.
    named.multiterm = nullptr;
    named.liti_list = nullptr;
    named_options_free_lists(&named);
  }
  option_list_reset_entities(&rec);
  option_list_reset_pos(&rec);
  option_list_reset_attributes(&rec);
  // The step's code goes to the status variable only when the record's flag does not say that one
  // was stored already.
  if (!(rec.flags & kOptStatusStored)) rc_to_systermsift(rc, 0);
  host_end_step(rc);
}

}  // namespace

QEL_DEFINE_MODULE("qeltstmd", qeltest_main, 3, 0x00020529)
