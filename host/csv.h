// CSV reading and writing (RFC 4180): fields separated by commas, quoted
// fields with doubled quotes, commas and line breaks inside quotes. Records
// end with LF, CR LF or CR alone, so a CR right before a CR LF ends its record
// by itself and the CR LF a blank line after it ("a\r\r\n" is the record a,
// then a blank line). Line breaks inside quotes are kept as they stand. A
// blank line reads as a record of one empty field. The writer ends records
// with LF and quotes every field holding a CR or LF, so what it writes reads
// back the same. The reader is incremental over a FILE*.
//
// Thread-safety: one reader per thread.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace qel {

class csv_reader {
 public:
  explicit csv_reader(FILE* f) : f_(f) {}
  // Reads the next record into `fields`. Returns false at the end of the
  // input (no record) or on a malformed record (an unterminated quote), then
  // error() says which.
  bool next(std::vector<std::string>& fields);
  const std::string& error() const { return error_; }
  // Bounds on what one record may hold (none by default). A record of more
  // than `max_fields` fields stops the reader at that field. A field over
  // `max_bytes` stops it too, unless its column (0-based) is marked in
  // `cut_columns`: such a field keeps its first max_bytes + 1 bytes, the
  // rest is skipped, and cut(i) tells it was longer than max_bytes.
  void set_limits(size_t max_fields, size_t max_bytes, std::vector<bool> cut_columns = {});
  bool cut(size_t i) const { return i < cut_.size() && cut_[i]; }
  // Where the reader stopped at a bound: 1 too many fields, 2 a field too
  // long (the field's column is fields.size() after next()); 0 otherwise.
  int over_limit() const { return over_; }
  // The last line read (after an error: the line where the bad field starts).
  long line() const { return line_; }
  // The line on which the last record began.
  long record_line() const { return record_line_; }

 private:
  FILE* f_;
  std::string error_;
  size_t max_fields_ = SIZE_MAX;
  size_t max_bytes_ = SIZE_MAX;
  std::vector<bool> cut_columns_;
  std::vector<bool> cut_;
  int over_ = 0;
  long line_ = 0;
  long record_line_ = 0;
};

// Parses all records of a text (for tests and small inputs).
bool parse_csv_text(const std::string& text, std::vector<std::vector<std::string>>& rows,
                    std::string* error);

// Writes one field, quoted when it holds a comma, quote, CR or LF, or
// leading/trailing blanks. Write errors are left in the stream's error flag
// (check ferror before closing).
void write_csv_field(FILE* f, const std::string& field);
// Writes a record and its LF. A record of one empty field is written as ""
// so that it reads back as a row, not as a blank line.
void write_csv_record(FILE* f, const std::vector<std::string>& fields);

}  // namespace qel
