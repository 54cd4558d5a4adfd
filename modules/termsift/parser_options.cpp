/*
 * Moves one record of parsing options between memory and a one-row table. Reading finds the
 * variables by name, fetches the row, copies the fixed fields and gives each list a pool block as
 * wide as its variable. Both writers set the row through one shared routine, which works by column
 * number; one lays out a new table first, the other updates an existing one. The record's
 * ignore_var and ignore_width link the paths: reading or laying out sets them, and filling the row
 * depends on them. Host failures are reported where they occur, then returned.
 */
#include "parser_options.h"

#include <cstring>
#include <string>

#include "binding.h"

namespace {

using qelmod::host_report_code;

// The high bit marks a failure, except in the one success note that also carries it; other
// non-zero codes pass as success.
bool failed(uint32_t rc) { return (rc & 0x80000000u) != 0 && rc != qel::kRcSuccessNote; }

// Hands the code back so that a caller can report and return in one statement.
uint32_t report(uint32_t rc) {
  host_report_code(rc);
  return rc;
}

// A column's length is also the step to the offset of the next one.
struct column {
  const char* name;
  uint32_t name_length;
  uint32_t length;  // 0: the list's length, 200 when absent
};

// Holds zeros until named_options_fill_row sets it to blanks.
char kBlanks200[200];

// Reads one list variable into a new zeroed block of its length (+1 when
// asked), storing pointer and length.
uint32_t read_list(qel::ds_handle* ds, int32_t var, bool extra, char** text, int32_t* length) {
  qel::var_info info;
  memset(&info, 0, sizeof info);
  qelmod::host_variable_info(ds, var, &info);
  uint32_t w = info.width;
  // The extra byte is not counted in the stored length, so named_options_free_lists has to add it
  // again for the same lists.
  char* block = static_cast<char*>(qelmod::host_pool_alloc(w + (extra ? 1 : 0), 0x2002));
  if (!block) return 0x80000803;
  *text = block;
  *length = static_cast<int32_t>(w);
  // Pointer and length are already in the record here, so a block whose read fails can still be
  // freed by named_options_free_lists.
  uint32_t rc = qelmod::host_char_value(ds, var, w, block);
  if (failed(rc)) return report(rc);
  return 0;
}

}  // namespace

// On a failure part way, the lists read so far stay in the record, and the caller frees them.
uint32_t named_options_read(parser_options_record* r) {
  qel::ds_handle* ds = r->data_set;
  uint32_t rc = qelmod::host_prepare_read(ds);
  if (failed(rc)) return report(rc);
  static const char* const names[15] = {"namedfile", "language",   "encoding", "plugin",
                                        "stemming",  "tagging",    "ng",       "entities",
                                        "entlist",   "attributes", "attrlist", "pos",
                                        "poslist",   "multiterm",  "litilist"};
  int32_t var[15] = {};
  for (int i = 0; i < 15; ++i) {
    rc = qelmod::host_find_variable(ds, names[i], static_cast<uint32_t>(strlen(names[i])), &var[i]);
    // Stricter than failed(): any non-zero code ends the read, so all fifteen variables must
    // exist.
    if (rc != 0) return report(rc);
  }
  int32_t debug_var = 0;
  // An optional variable: 0 marks it absent, and the record's debug then keeps its value.
  if (qelmod::host_find_variable(ds, "debug", 5, &debug_var) != 0) debug_var = 0;
  // Tables written before the IGNORE= list was kept have no "ignore".
  r->ignore_var = 0;
  r->ignore_width = 0;
  if (qelmod::host_find_variable(ds, "ignore", 6, &r->ignore_var) != 0) r->ignore_var = 0;
  rc = qelmod::host_finish_variables(ds);
  if (failed(rc)) return report(rc);

  rc = qelmod::host_read_next(ds);
  // With no row, ignore_width is still 0, so a later named_options_fill_row leaves the "ignore"
  // column alone.
  if ((rc & qel::kEndMask) == qel::kRcEndOfData) return 0;
  if (failed(rc)) return report(rc);

  struct fixed {
    int index;
    uint32_t length;
    char* dest;
  } fields[] = {{0, 1, &r->namedfile}, {1, 32, r->language}, {2, 16, r->encoding},
                {3, 12, r->plugin},    {4, 1, &r->stemming}, {5, 1, &r->tagging},
                {6, 3, r->ng},         {7, 1, &r->entities}};
  for (const auto& f : fields) {
    rc = qelmod::host_char_value(ds, var[f.index], f.length, f.dest);
    if (failed(rc)) return report(rc);
  }
  if (debug_var) {
    rc = qelmod::host_char_value(ds, debug_var, 1, &r->debug);
    if (failed(rc)) return report(rc);
  }
  if ((rc = read_list(ds, var[8], false, &r->ent_list, &r->ent_list_length))) return rc;
  rc = qelmod::host_char_value(ds, var[9], 1, &r->attributes);
  if (failed(rc)) return report(rc);
  if ((rc = read_list(ds, var[10], false, &r->attr_list, &r->attr_list_length))) return rc;
  rc = qelmod::host_char_value(ds, var[11], 1, &r->pos);
  if (failed(rc)) return report(rc);
  if ((rc = read_list(ds, var[12], false, &r->pos_list, &r->pos_list_length))) return rc;
  if ((rc = read_list(ds, var[13], true, &r->multiterm, &r->multiterm_length))) return rc;
  if ((rc = read_list(ds, var[14], true, &r->liti_list, &r->liti_list_length))) return rc;
  if (r->ignore_var) {
    if ((rc = read_list(ds, r->ignore_var, false, &r->ignore_list, &r->ignore_list_length)))
      return rc;
    r->ignore_width = static_cast<uint32_t>(r->ignore_list_length);
  }
  return 0;
}

// Columns 1 to 15 are set by position, so the table must have the order that named_options_write
// lays out. Only "ignore" goes by the number kept in the record.
void named_options_fill_row(parser_options_record* r) {
  memset(kBlanks200, ' ', sizeof kBlanks200);
  qel::ds_handle* ds = r->data_set;
  auto list = [&](uint32_t col, const char* text, int32_t len) {
    // An absent list becomes 200 blanks, the same width list_len gives its column in a new table.
    if (text && len > 0)
      qelmod::host_set_column(ds, col, text, static_cast<uint32_t>(len));
    else
      qelmod::host_set_column(ds, col, kBlanks200, 200);
  };
  qelmod::host_set_column(ds, 1, &r->namedfile, 1);
  qelmod::host_set_column(ds, 2, r->language, 32);
  qelmod::host_set_column(ds, 3, r->encoding, 16);
  qelmod::host_set_column(ds, 4, r->plugin, 12);
  qelmod::host_set_column(ds, 5, &r->stemming, 1);
  qelmod::host_set_column(ds, 6, &r->tagging, 1);
  qelmod::host_set_column(ds, 7, r->ng, 3);
  qelmod::host_set_column(ds, 8, &r->entities, 1);
  list(9, r->ent_list, r->ent_list_length);
  qelmod::host_set_column(ds, 10, &r->attributes, 1);
  list(11, r->attr_list, r->attr_list_length);
  qelmod::host_set_column(ds, 12, &r->pos, 1);
  list(13, r->pos_list, r->pos_list_length);
  list(14, r->multiterm, r->multiterm_length);
  list(15, r->liti_list, r->liti_list_length);
  if (r->ignore_var > 0 && r->ignore_width > 0) {
    // The value is padded to the full column: with width 200, a list of 12 bytes is followed by
    // 188 blanks. A list longer than the column is left out whole, not cut, and the column is
    // blank.
    std::string v(r->ignore_width, ' ');
    if (r->ignore_list && r->ignore_list_length > 0 &&
        static_cast<uint32_t>(r->ignore_list_length) <= r->ignore_width)
      memcpy(v.data(), r->ignore_list, static_cast<size_t>(r->ignore_list_length));
    qelmod::host_set_column(ds, static_cast<uint32_t>(r->ignore_var), v.data(), r->ignore_width);
  }
}

uint32_t named_options_write(parser_options_record* r) {
  qel::ds_handle* ds = r->data_set;
  qel::ds_handle* layout = nullptr;
  uint32_t rc = qelmod::host_begin_layout(ds, 22, &layout);
  if (failed(rc)) return report(rc);
  qel::column_desc desc;
  qelmod::host_reset_column(&desc);
  auto list_len = [](const char* text, int32_t len) {
    return text && len > 0 ? static_cast<uint32_t>(len) : 200u;
  };
  const column cols[16] = {{"namedfile", 9, 1},
                           {"language", 8, 32},
                           {"encoding", 8, 16},
                           {"plugin", 6, 12},
                           {"stemming", 8, 1},
                           {"tagging", 7, 1},
                           {"NG ", 3, 3},
                           {"entities", 8, 1},
                           {"entList", 7, list_len(r->ent_list, r->ent_list_length)},
                           {"attributes", 10, 1},
                           {"attrList", 8, list_len(r->attr_list, r->attr_list_length)},
                           {"pos", 3, 1},
                           {"posList", 7, list_len(r->pos_list, r->pos_list_length)},
                           {"multiterm", 9, list_len(r->multiterm, r->multiterm_length)},
                           {"litilist", 8, list_len(r->liti_list, r->liti_list_length)},
                           {"ignore", 6, list_len(r->ignore_list, r->ignore_list_length)}};
  // Must be set before named_options_fill_row, which skips "ignore" while either field is 0. The
  // number is the column's place in cols, counted from 1.
  r->ignore_var = 16;
  r->ignore_width = cols[15].length;
  uint32_t offset = 0;
  for (const auto& c : cols) {
    desc.name = c.name;
    desc.name_length = c.name_length;
    desc.type = 2;
    desc.length = c.length;
    rc = qelmod::host_add_column(layout, &desc, offset);
    if (failed(rc)) return report(rc);
    // Columns lie without gaps: namedfile at 0, language at 1, encoding at 33, plugin at 49.
    offset += c.length;
  }
  rc = qelmod::host_finish_layout(layout);
  if (failed(rc)) return report(rc);
  named_options_fill_row(r);
  rc = qelmod::host_write_row(ds);
  if (failed(rc)) return report(rc);
  rc = qelmod::host_close(ds, 0);
  if (failed(rc)) return report(rc);
  return 0;
}

// Relies on ignore_var and ignore_width from an earlier read or write of the same table.
uint32_t named_options_write_record(parser_options_record* r) {
  qel::ds_descriptor desc;
  uint32_t rc = qelmod::host_descriptor(r->data_set, &desc);
  if (failed(rc)) return report(rc);
  desc.request = 7;
  named_options_fill_row(r);
  rc = qelmod::host_update_indexed(&desc);
  if (failed(rc)) return report(rc);
  // Passes on the update's own code, which may be non-zero without being a failure.
  return rc;
}

void named_options_free_lists(parser_options_record* r) {
  auto drop = [](char*& p, int32_t& len, bool extra) {
    // The pool takes the block's size back, so the length must still be the one it was allocated
    // with. Clearing both fields through the references makes a second call harmless.
    if (p) qelmod::host_pool_free(p, static_cast<uint64_t>(len) + (extra ? 1 : 0));
    p = nullptr;
    len = 0;
  };
  drop(r->ent_list, r->ent_list_length, false);
  drop(r->attr_list, r->attr_list_length, false);
  drop(r->pos_list, r->pos_list_length, false);
  drop(r->multiterm, r->multiterm_length, true);
  drop(r->liti_list, r->liti_list_length, true);
  drop(r->ignore_list, r->ignore_list_length, false);
}
