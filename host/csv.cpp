/*
 * Parses CSV records from a FILE* one byte at a time and writes them back with quoting where
 * needed. Each call to next() runs a small state machine: bytes pass through put(), which enforces
 * the length bound, and end_field() moves the finished field into the caller's vector. Per-record
 * state is reset on entry, while line_ and the limits persist between calls. Since next() returns
 * false both at the end and on failure, callers tell them apart by whether error() is empty, as
 * parse_csv_text does.
 */
#include "csv.h"

#include <cstring>

namespace qel {

void csv_reader::set_limits(size_t max_fields, size_t max_bytes, std::vector<bool> cut_columns) {
  max_fields_ = max_fields;
  max_bytes_ = max_bytes;
  cut_columns_ = std::move(cut_columns);
}

bool csv_reader::next(std::vector<std::string>& fields) {
  fields.clear();
  cut_.clear();
  error_.clear();
  over_ = 0;
  int c = getc_unlocked(f_);
  if (c == EOF) return false;
  ++line_;
  record_line_ = line_;
  std::string field;
  bool quoted = false;  // inside a quoted section
  bool any = false;
  bool cutting = false;  // the field is over its bound and cut
  long quote_line = 0;   // where the open quoted section began
  // Appends a byte of the field within its bound; false when the field
  // is over a bound that stops the reader.
  auto put = [&](char b) {
    // With max_bytes_ 3, the field abcdef in a cut column becomes abcd: the fourth byte is kept as
    // the sign of excess and the rest are consumed but dropped.
    if (field.size() < max_bytes_) {
      field.push_back(b);
      return true;
    }
    const size_t col = fields.size();
    if (col < cut_columns_.size() && cut_columns_[col]) {
      if (field.size() == max_bytes_) field.push_back(b);  // shows that it is longer
      cutting = true;
      return true;
    }
    over_ = 2;
    error_ = "a value of column " + std::to_string(col + 1) + " is longer than " +
             std::to_string(max_bytes_) + " bytes";
    return false;
  };
  auto end_field = [&]() {
    // Checked before the push, so with max_fields_ 2 the record a,b,c fails when c ends and fields
    // still holds a and b.
    if (fields.size() >= max_fields_) {
      over_ = 1;
      error_ = "the record has more than " + std::to_string(max_fields_) + " fields";
      return false;
    }
    if (cutting) {
      cut_.resize(fields.size() + 1);
      cut_[fields.size()] = true;
      cutting = false;
    }
    fields.push_back(std::move(field));
    // A moved-from string has an unspecified value, so it is cleared before the next field uses
    // it.
    field.clear();
    return true;
  };
  for (;;) {
    if (quoted) {
      if (c == EOF) {
        error_ =
            "the quoted field that starts on line " + std::to_string(quote_line) + " is not closed";
        line_ = quote_line;
        return false;
      }
      if (c == '"') {
        int d = getc_unlocked(f_);
        if (d == '"') {
          if (!put('"')) return false;
        } else {
          quoted = false;
          // The byte after the closing quote is handled again as unquoted input. As any stays
          // true, later quotes in this field are literal: "a"b"c reads as ab"c.
          c = d;
          continue;
        }
      } else {
        // A line break inside quotes is kept as it stands; CR LF counts once.
        if (c == '\n') ++line_;
        if (c == '\r') {
          int d = getc_unlocked(f_);
          if (d != '\n') ++line_;
          // A pushed-back LF is counted by its own pass through the loop.
          if (d != EOF) ungetc(d, f_);
        }
        if (!put(static_cast<char>(c))) return false;
      }
      c = getc_unlocked(f_);
      continue;
    }
    if (c == EOF || c == '\n' || c == '\r') {
      // LF, CR LF and CR alone all end a record.
      if (c == '\r') {
        int d = getc_unlocked(f_);
        if (d != '\n' && d != EOF) ungetc(d, f_);
      }
      // Also reached at end of input, so a last record without a line break is still returned, and
      // "a," gives two fields, the second empty.
      return end_field();
    }
    if (c == ',') {
      if (!end_field()) return false;
      any = false;
    } else if (c == '"' && !any) {
      quoted = true;
      any = true;
      quote_line = line_;
    } else {
      if (!put(static_cast<char>(c))) return false;
      any = true;
    }
    c = getc_unlocked(f_);
  }
}

bool parse_csv_text(const std::string& text, std::vector<std::vector<std::string>>& rows,
                    std::string* error) {
  FILE* f = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
  if (!f) {
    if (text.empty()) return true;
    if (error) *error = "cannot open text";
    return false;
  }
  csv_reader r(f);
  std::vector<std::string> rec;
  rows.clear();
  while (r.next(rec)) rows.push_back(rec);
  fclose(f);
  // Records read before the failure stay in rows.
  if (!r.error().empty()) {
    if (error) *error = r.error();
    return false;
  }
  return true;
}

void write_csv_field(FILE* f, const std::string& s) {
  bool quote = s.find_first_of(",\"\r\n") != std::string::npos ||
               (!s.empty() && (s.front() == ' ' || s.back() == ' '));
  if (!quote) {
    fwrite(s.data(), 1, s.size(), f);
    return;
  }
  fputc('"', f);
  for (char c : s) {
    if (c == '"') fputc('"', f);
    fputc(c, f);
  }
  fputc('"', f);
}

void write_csv_record(FILE* f, const std::vector<std::string>& fields) {
  if (fields.size() == 1 && fields[0].empty()) {
    fputs("\"\"\n", f);
    return;
  }
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i) fputc(',', f);
    write_csv_field(f, fields[i]);
  }
  fputc('\n', f);
}

}  // namespace qel
