#include "csv.h"

#include <cstring>

namespace qel {

bool csv_reader::next(std::vector<std::string>& fields) {
  fields.clear();
  error_.clear();
  int c = fgetc(f_);
  if (c == EOF) return false;
  ++line_;
  record_line_ = line_;
  std::string field;
  bool quoted = false;  // inside a quoted section
  bool any = false;
  long quote_line = 0;  // where the open quoted section began
  for (;;) {
    if (quoted) {
      if (c == EOF) {
        error_ =
            "the quoted field that starts on line " + std::to_string(quote_line) + " is not closed";
        line_ = quote_line;
        return false;
      }
      if (c == '"') {
        int d = fgetc(f_);
        if (d == '"') {
          field.push_back('"');
        } else {
          quoted = false;
          c = d;
          continue;
        }
      } else {
        // A line break inside quotes is kept as it stands; CR LF counts once.
        if (c == '\n') ++line_;
        if (c == '\r') {
          int d = fgetc(f_);
          if (d != '\n') ++line_;
          if (d != EOF) ungetc(d, f_);
        }
        field.push_back(static_cast<char>(c));
      }
      c = fgetc(f_);
      continue;
    }
    if (c == EOF || c == '\n' || c == '\r') {
      // LF, CR LF and CR alone all end a record.
      if (c == '\r') {
        int d = fgetc(f_);
        if (d != '\n' && d != EOF) ungetc(d, f_);
      }
      fields.push_back(std::move(field));
      return true;
    }
    if (c == ',') {
      fields.push_back(std::move(field));
      field.clear();
      any = false;
    } else if (c == '"' && !any) {
      quoted = true;
      any = true;
      quote_line = line_;
    } else {
      field.push_back(static_cast<char>(c));
      any = true;
    }
    c = fgetc(f_);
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
