// Writes small PDF files for tests: numbered objects, a classic
// cross-reference table with computed offsets, a trailer, and incremental
// updates that append objects and a section pointing back with /Prev.
#pragma once

#include <cstdio>
#include <map>
#include <string>

class pdf_builder {
 public:
  pdf_builder() : data_("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n") {}

  // Appends object `n` (generation `gen`) with body `body` (without "obj").
  void object(int n, const std::string& body, int gen = 0) {
    pending_[n] = {data_.size(), gen};
    data_ += std::to_string(n) + " " + std::to_string(gen) + " obj\n" + body + "\nendobj\n";
  }
  // A stream object: its dictionary entries (without /Length) and bytes.
  void stream(int n, const std::string& dict, const std::string& bytes) {
    object(n, "<< /Length " + std::to_string(bytes.size()) + " " + dict + " >>\nstream\n" + bytes +
                  "\nendstream");
  }
  // Writes the cross-reference section of the objects added since the last
  // one: one subsection, from object 0 in the first section (free entries
  // between objects) and from the lowest object added in an update,
  // its trailer with `trailer_keys`, and "startxref" with the section's
  // offset plus `startxref_shift`.
  std::string finish(const std::string& trailer_keys, long startxref_shift = 0) {
    const size_t at = data_.size();
    const int top = pending_.empty() ? 0 : pending_.rbegin()->first;
    const int first = prev_ == 0 || pending_.empty() ? 0 : pending_.begin()->first;
    std::string xref =
        "xref\n" + std::to_string(first) + " " + std::to_string(top + 1 - first) + "\n";
    char line[32];
    for (int n = first; n <= top; ++n) {
      const auto it = pending_.find(n);
      if (it == pending_.end())
        std::snprintf(line, sizeof line, "%010d %05d f\r\n", 0, n == 0 ? 65535 : 0);
      else
        std::snprintf(line, sizeof line, "%010zu %05d n\r\n", it->second.first, it->second.second);
      xref += line;
    }
    data_ += xref + "trailer\n<< /Size " + std::to_string(top + 1) + " " + trailer_keys +
             (prev_ != 0 ? " /Prev " + std::to_string(prev_) : "") + " >>\nstartxref\n" +
             std::to_string(static_cast<long>(at) + startxref_shift) + "\n%%EOF\n";
    prev_ = at;
    pending_.clear();
    return data_;
  }

 private:
  std::string data_;
  std::map<int, std::pair<size_t, int>> pending_;
  size_t prev_ = 0;
};
