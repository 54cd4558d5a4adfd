// CSV reading and writing (RFC 4180): fields separated by commas, quoted
// fields with doubled quotes, commas and line breaks inside quotes, CRLF or
// LF line ends. The reader is incremental over a FILE*.
//
// Thread-safety: one reader per thread.
#pragma once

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
  long line() const { return line_; }

 private:
  FILE* f_;
  std::string error_;
  long line_ = 0;
};

// Parses all records of a text (for tests and small inputs).
bool parse_csv_text(const std::string& text, std::vector<std::vector<std::string>>& rows,
                    std::string* error);

// Writes one field, quoted when it holds a comma, quote, CR or LF, or
// leading/trailing blanks.
void write_csv_field(FILE* f, const std::string& field);
void write_csv_record(FILE* f, const std::vector<std::string>& fields);

}  // namespace qel
