// The RTF token filter: see rtf_token_filter.h.
#include "mvfilter/rtf_token_filter.h"

#include <cstring>
#include <string>

#include "mvfilter/bigram_table.h"
#include "mvfilter/filtered_document.h"
#include "mvltk/fpat.h"
#include "mvstd/d_string.h"

namespace {

inline bool separator(char c) { return c == '{' || c == '}' || c == ' ' || c == '\r' || c == '\n'; }

// A token that begins with a backslash not followed by a second one.
inline bool control_word(const char* token, const char* end) {
  return token < end && token[0] == '\\' && (token + 1 >= end || token[1] != '\\');
}

}  // namespace

void strip_rtf_control_words(d_string* out, const char* run) {
  std::string s;
  for (const char* p = run; *p;) {
    if (*p != '\\') {
      s += *p++;
    } else if (p[1] == '\\') {
      s += '\\';
      p += 2;
    } else {
      while (*p && *p != ' ') ++p;  // the blank itself is copied
    }
  }
  set_bytes_d_string(out, s.data(), s.size());
}

uint32_t convert_rtf_to_text(d_string* out, const fpat* pattern, const bigram_table* bigram,
                             doc_meta* meta, char* data, uint32_t size) {
  uint32_t count = 0;
  std::string last_control;
  bool run_open = false;
  uint32_t run_start = 0, token_start = 0;
  d_string* stripped = new_d_string(64);
  if (!stripped) return 0;
  auto end_run = [&](uint32_t end) {
    if (!run_open) return;
    run_open = false;
    const std::string run(data + run_start, end - run_start);
    uint32_t type = 0;
    if (run.size() < 2 || (pattern && match_all_fpat(&type, run.c_str(), pattern))) return;
    strip_rtf_control_words(stripped, run.c_str());
    const char* text = get_d_string(stripped);
    if (meta && last_control.compare(0, 6, "\\title") == 0) {
      doc_meta_set_title(meta, text);
    } else if (meta && last_control.compare(0, 6, "\\autho") == 0) {
      doc_meta_set_author(meta, text);
    } else if (text_bigram_check(text, static_cast<int32_t>(length_d_string(stripped)), bigram)) {
      cat_bytes_d_string(out, text, length_d_string(stripped));
      add_char_d_string(out, '\n');
      count += static_cast<uint32_t>(length_d_string(stripped)) + 1;
    }
  };
  for (uint32_t i = 0; i < size; ++i) {
    const char c = data[i];
    if (!separator(c)) continue;
    data[i] = 0;
    if (control_word(data + token_start, data + i))
      last_control.assign(data + token_start, i - token_start);
    else if (!run_open) {
      run_open = true;
      run_start = token_start;
    }
    const bool next_is_control = control_word(data + i + 1, data + size);
    if (c == ' ' && !next_is_control)
      data[i] = ' ';  // the run goes on across the blank
    else
      end_run(i);
    token_start = i + 1;
  }
  // The data ends the last token and the run it belongs to.
  if (token_start < size && !control_word(data + token_start, data + size) && !run_open) {
    run_open = true;
    run_start = token_start;
  }
  end_run(size);
  free_d_string(stripped);
  return count;
}
