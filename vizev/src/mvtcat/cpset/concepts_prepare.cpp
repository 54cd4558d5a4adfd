// Preparation tools of concept configurations: pretokenized classifier
// sources, string-mapping sources and string normalizers.
#include "mvtcat/cpset/concepts_prepare.h"

#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "mvcjk/chinese_tkzo.h"
#include "mvcl/classifier.h"
#include "mvcl/classifier_build.h"
#include "mvcl/clmatcher.h"
#include "mvltk/xml_escape.h"
#include "mvstd/base.h"
#include "mvstd/checked_file.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvstd/mem.h"
#include "mvstd/os_util.h"
#include "mvstd/p_catch.h"
#include "mvstd/ref_count.h"
#include "mvstd/temp_file.h"
#include "mvtcat/cpset/concept_config.h"
#include "mvtcat/cpset/line_walk.h"
#include "mvtkzo/accentuated_char.h"
#include "mvtkzo/case.h"
#include "mvtkzo/gram_tokenizer.h"
#include "mvtkzo/tokenizer_o.h"
#include "mvuni/case_mapping.h"

namespace {

using d_string_own = std::unique_ptr<d_string, free_fn<free_d_string>>;

constexpr uint32_t kGramTokenizerKind = 243359;

// The text of a d_string function's output.
template <class F>
std::string through(F f) {
  d_string_own out(new_d_string(64));
  if (out == nullptr) return std::string();
  f(out.get());
  return std::string(get_d_string(out.get()), length_d_string(out.get()));
}

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// The text's tokens joined by "/", a comma in a token written "\c" and a
// "/" as " s"; the number of tokens in *count.
std::string joined_tokens(tokenizer_o* tokenizer, token* t, const std::string& text,
                          uint32_t* count) {
  std::string out;
  *count = 0;
  for (int more = first_token_tokenizer_o(tokenizer, t, text.c_str()); more != 0;
       more = next_token_tokenizer_o(tokenizer, t, text.c_str())) {
    if ((*count)++ > 0) out.push_back('/');
    const char* word = t->text != nullptr ? get_d_string(t->text) : "";
    for (const char* p = word; *p != 0; ++p) {
      if (*p == ',')
        out += "\\c";
      else if (*p == '/')
        out += " s";
      else
        out.push_back(*p);
    }
  }
  return out;
}

// A token state of the tokenizer, released with it.
struct token_state {
  tokenizer_o* tokenizer = nullptr;
  token* t = nullptr;
  explicit token_state(tokenizer_o* k) : tokenizer(k) {
    if (k != nullptr) t = new_token_tokenizer_o(k);
  }
  ~token_state() {
    if (t != nullptr) free_token_tokenizer_o(tokenizer, t, 0);
  }
  token_state(const token_state&) = delete;
  token_state& operator=(const token_state&) = delete;
};

// The two case mappings of case semantics (accents removed; lower case),
// or the case mapping's lower case for the second.
std::string first_mapping(const std::string& text, const case_semantic* semantic) {
  if (semantic == nullptr || semantic->accents == nullptr) return text;
  return through([&](d_string* out) {
    deaccent_string_accentuated_char(out, text.c_str(), semantic->accents);
  });
}

std::string second_mapping(const std::string& text, const case_semantic* semantic,
                           const case_mapping* mapping) {
  if (semantic != nullptr) {
    if (semantic->accents == nullptr) return text;
    return through([&](d_string* out) { map_case_bytes(out, text.c_str(), semantic->accents); });
  }
  if (mapping == nullptr) return text;
  std::string lowered = text;
  through([&](d_string* out) {
    if (map_utf8_case_mapping(out, text.c_str(), mapping) != 0)
      lowered.assign(get_d_string(out), length_d_string(out));
  });
  return lowered;
}

// The text with every byte outside " ".."~" written by the format.
std::string numeric_references(const std::string& text, const char* format) {
  std::string out;
  char buffer[16];
  for (unsigned char c : text) {
    if (c >= 0x20 && c <= 0x7e) {
      out.push_back(static_cast<char>(c));
      continue;
    }
    std::snprintf(buffer, sizeof buffer, format, static_cast<unsigned>(c));
    out += buffer;
  }
  return out;
}

// The variants of one classifier entry, in writing order.
std::vector<std::string> entry_variants(const std::string& entry, int second_case_flag,
                                        int first_case_flag, int char_refs,
                                        const case_semantic* semantic,
                                        const case_mapping* mapping) {
  std::vector<std::string> variants{entry};
  if (first_case_flag != 0 && semantic != nullptr) {
    const std::string v = first_mapping(entry, semantic);
    if (v != entry) variants.push_back(v);
  }
  if (second_case_flag != 0 && (semantic != nullptr || mapping != nullptr)) {
    const size_t so_far = variants.size();
    for (size_t i = 0; i < so_far; ++i) {
      const std::string v = second_mapping(variants[i], semantic, mapping);
      if (v != entry) variants.push_back(v);
    }
  }
  if (char_refs != 0) {
    const size_t so_far = variants.size();
    for (size_t i = 0; i < so_far; ++i) {
      const std::string variant = variants[i];
      const std::string escaped = through([&](d_string* out) { xml_escape(variant.c_str(), out); });
      if (escaped != variant) variants.push_back(escaped);
      for (const char* format : {"&#%d;", "&#x%x;", "&#x%X;"}) {
        const std::string v = numeric_references(escaped, format);
        if (v != escaped) variants.push_back(v);
      }
    }
  }
  return variants;
}

bool starts(const std::string& s, const char* prefix) {
  return s.compare(0, std::strlen(prefix), prefix) == 0;
}

// The from part of a pretokenized mapping line as text.
std::string untokenized(const std::string& from) {
  std::string out;
  for (size_t i = 0; i < from.size(); ++i) {
    if (from[i] != '/' || i + 1 >= from.size()) {
      if (from[i] != '/') out.push_back(from[i]);
      continue;
    }
    const char next = from[i + 1];
    if (next == '\'' || next == '*' || next == '-') {
      out.push_back(next);
      ++i;
      if (i + 1 < from.size() && from[i + 1] == '/') ++i;
    } else if (next == '\\' && i + 2 < from.size() && from[i + 2] == 'c') {
      out.push_back(',');
      i += 2;
    } else if (next == '.' || next == ':' || next == ';') {
      out.push_back(next);
      ++i;
    } else {
      out.push_back(' ');
      out.push_back(next);
      ++i;
    }
  }
  return out;
}

// The text rewritten by the class matcher's replacements; blanks around a
// one-character replacement that the matcher's word tokenizer classes as a
// separator are dropped.
std::string rewritten(const std::string& text, const clmatcher* m, d_int* words, d_int* spans,
                      d_string* infos) {
  clear_d_string(infos);
  const uint32_t n = match_clmatcher(words, spans, infos, text.c_str(), 1, m);
  if (n == 0) return text;
  const uint8_t* marks = nullptr;
  if (m->tokenizer != nullptr && m->tokenizer->kind == kGramTokenizerKind &&
      m->tokenizer->impl != nullptr)
    marks = static_cast<const gram_tokenizer*>(m->tokenizer->impl)->separator;
  std::string out;
  size_t at = 0;
  const char* replacement = get_d_string(infos);
  for (uint32_t i = 0; i < n; ++i, replacement += std::strlen(replacement) + 1) {
    const auto first = static_cast<size_t>(get_d_int(spans, 2 * i));
    const auto last = static_cast<size_t>(get_d_int(spans, 2 * i + 1));
    if (first < at || last >= text.size()) continue;
    out.append(text, at, first - at);
    at = last + 1;
    const bool trim = marks != nullptr && std::strlen(replacement) == 1 &&
                      marks[static_cast<unsigned char>(replacement[0])] != 0;
    if (trim) {
      while (!out.empty() && out.back() == ' ') out.pop_back();
      while (at < text.size() && text[at] == ' ') ++at;
    }
    out += replacement;
  }
  out.append(text, at, std::string::npos);
  return out;
}

}  // namespace

int pretokenize_classifier_concepts(FILE* in, FILE* out, tokenizer_o* tokenizer, token* state,
                                    d_string* /*scratch*/, int tokenize, int second_case_flag,
                                    int first_case_flag, int char_refs,
                                    const case_semantic* semantic, const case_mapping* mapping) {
  if (in == nullptr || out == nullptr) return 0;
  if (tokenize != 0 && (tokenizer == nullptr || state == nullptr)) return 0;
  bool first = true, regex = false;
  const bool walked = cpset_lines::each_line_of(in, [&](const std::string& line) {
    if (first && starts(line, "__REGEX__")) {
      regex = true;
      return false;
    }
    first = false;
    const size_t comma = line.find(',');
    const std::string entry = line.substr(0, comma);
    const std::string info = comma == std::string::npos ? std::string() : line.substr(comma + 1);
    for (const std::string& v :
         entry_variants(entry, second_case_flag, first_case_flag, char_refs, semantic, mapping)) {
      if (tokenize == 0) {
        std::fprintf(out, "%s,%s\n", v.c_str(), info.c_str());
        continue;
      }
      uint32_t count = 0;
      const std::string tokens =
          joined_tokens(tokenizer, state, replace_all(v, "\\c", ","), &count);
      if (count > 0) std::fprintf(out, "%s,%s\n", tokens.c_str(), info.c_str());
    }
    return true;
  });
  return walked && !regex && std::ferror(out) == 0 ? 1 : 0;
}

int pretokenize_config_concepts(const char* out, const char* config, int tokenize,
                                int second_case_flag, int first_case_flag, int char_refs) {
  FILE* in = std::fopen(config, "r");
  if (in == nullptr) return 0;
  file_own in_own(in);
  checked_save save(out);
  if (save.stream() == nullptr) return 0;
  owner_ptr<tokenizer_o, free_tokenizer_o> tokenizer;
  std::unique_ptr<token_state> state;
  owner_ptr<case_semantic, free_case_semantic> semantic;
  owner_ptr<case_mapping, free_case_mapping> mapping;
  bool loaded = false;
  const bool cases = second_case_flag != 0 || first_case_flag != 0;
  const bool walked = cpset_lines::each_line_of(in, [&](const std::string& line) {
    if (tokenize != 0 && starts(line, "TOKENIZER=")) {
      state.reset();  // its token belongs to the tokenizer replaced here
      tokenizer.reset(load_cjk_tokenizer_o(line.c_str() + 10));
      state = std::make_unique<token_state>(tokenizer.get());
      loaded = loaded || tokenizer != nullptr;
    } else if (cases && starts(line, "CASE_SEMANTIC=")) {
      semantic.reset(load_from_txt_file_case_semantic(line.c_str() + 14));
      loaded = loaded || semantic != nullptr;
    } else if (cases && starts(line, "CASE_MAPPING=")) {
      mapping.reset(load_case_mapping(line.c_str() + 13));
      loaded = loaded || mapping != nullptr;
    } else if (starts(line, "CONCEPT=")) {
      // The type part follows the name's ":".
      const size_t colon = line.find(':');
      if (colon != std::string::npos) {
        const std::string rest = line.substr(colon + 1);
        size_t skip = 0;
        if (starts(rest, "CLASSIFIER:")) skip = 11;
        if (starts(rest, "CLASSIFIER/I:")) skip = 13;
        if (skip != 0) {
          const std::string file = rest.substr(skip);
          const std::string target = file + ".pretokenized";
          bool done = false;
          if (FILE* source = std::fopen(file.c_str(), "r")) {
            file_own source_own(source);
            checked_save written(target.c_str());
            done = written.stream() != nullptr &&
                   pretokenize_classifier_concepts(source, written.stream(), tokenizer.get(),
                                                   state != nullptr ? state->t : nullptr, nullptr,
                                                   tokenize, second_case_flag, first_case_flag,
                                                   char_refs, semantic.get(), mapping.get()) != 0 &&
                   written.commit() != 0;
          }
          std::fprintf(save.stream(), "%s%s\n", line.c_str(), done ? ".pretokenized" : "");
          return true;
        }
      }
    }
    std::fprintf(save.stream(), "%s\n", line.c_str());
    return true;
  });
  state.reset();
  if (!walked || save.commit() == 0) return 0;
  return loaded ? 1 : 0;
}

int build_string_mapping_concepts(const char* out, const char* in, const char* case_semantic_file,
                                  const char* clmatcher_file) {
  if (is_regex_file_concepts(in) != 0) return 0;
  std::vector<std::pair<std::string, std::string>> lines;
  const bool read = cpset_lines::each_line(in, [&](const std::string& line) {
    const size_t comma = line.find(',');
    if (comma == std::string::npos) {
      lines.emplace_back(untokenized(line), std::string());
    } else {
      lines.emplace_back(untokenized(line.substr(0, comma)), line.substr(comma + 1));
    }
    return true;
  });
  if (!read) return 0;
  owner_ptr<case_semantic, free_case_semantic> semantic(
      case_semantic_file != nullptr ? load_from_txt_file_case_semantic(case_semantic_file)
                                    : nullptr);
  if (semantic == nullptr) return 0;
  owner_ptr<clmatcher, free_clmatcher> matcher;
  if (clmatcher_file != nullptr) {
    matcher.reset(load_clmatcher(clmatcher_file));
    if (matcher == nullptr) return 0;
  }
  // Pass 1: the case variants of every from part.
  std::set<std::string> variants;
  for (const auto& [from, to] : lines) {
    for (const std::string& v :
         {first_mapping(from, semantic.get()), second_mapping(from, semantic.get(), nullptr)})
      if (v != from) variants.insert(v);
  }
  checked_save save(out);
  if (save.stream() == nullptr) return 0;
  std::unique_ptr<d_int, free_fn<free_d_int>> words(new_d_int(16)), spans(new_d_int(16));
  d_string_own infos(new_d_string(64));
  if (words == nullptr || spans == nullptr || infos == nullptr) return 0;
  std::set<std::string> written;
  for (const auto& [from, to] : lines) {
    if (from.empty() || variants.count(from) != 0) continue;
    const std::string text =
        matcher != nullptr ? rewritten(from, matcher.get(), words.get(), spans.get(), infos.get())
                           : from;
    if (!written.insert(text).second) continue;
    std::fprintf(save.stream(), "%s,%s\n", replace_all(text, ",", "\\c").c_str(), to.c_str());
  }
  return save.commit() != 0 ? 1 : 0;
}

clmatcher* build_string_normalize_concepts(const char* path, tokenizer_o* tokenizer) {
  FILE* in = std::fopen(path, "r");
  if (in == nullptr) {
    P_THROWF(MV_ERROR, "%s: cannot open string mapping file\n", path);
    return nullptr;
  }
  file_own in_own(in);
  // The classifier source is a work file in a private directory.
  d_string_own dir_name(new_d_string(64));
  if (dir_name == nullptr || temp_dir(dir_name.get()) == nullptr) {
    P_THROWF(MV_ERROR, "%s: cannot open temporary file\n", path);
    return nullptr;
  }
  const std::string dir = get_d_string(dir_name.get());
  struct dir_remover {
    std::string path;
    ~dir_remover() { remove_dir(path.c_str(), 1); }
  } remover{dir};
  const std::string work = dir + "/mapping.tmp";
  token_state state(tokenizer);
  if (state.t == nullptr) return nullptr;
  uint32_t written = 0;
  {
    checked_save save(work.c_str());
    if (save.stream() == nullptr) {
      P_THROWF(MV_ERROR, "%s: cannot open temporary file\n", path);
      return nullptr;
    }
    if (!cpset_lines::each_line_of(
            in,
            [&](const std::string& line) {
              const size_t comma = line.find(',');
              if (comma == std::string::npos) return true;
              uint32_t count = 0;
              const std::string tokens = joined_tokens(
                  tokenizer, state.t, replace_all(line.substr(0, comma), "\\c", ","), &count);
              std::fprintf(save.stream(), "%s,%s\n", tokens.c_str(), line.c_str() + comma + 1);
              ++written;
              return true;
            }) ||
        save.commit() == 0) {
      P_THROWF(MV_ERROR, "%s: cannot open temporary file\n", path);
      return nullptr;
    }
  }
  if (written == 0) return nullptr;
  classifier* classes = new_string_classifier(work.c_str(), ',', 1);
  if (classes == nullptr) return nullptr;
  clmatcher* m = new_clmatcher(tokenizer, classes, nullptr);
  if (m == nullptr) free_classifier(classes, 0);
  return m;
}
