// Result names and context lines around the query's words.
#include <sys/types.h>

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "mvidx/index_search.h"
#include "mvidx/mv_index.h"

namespace {

unsigned char lower(char c) {
  return static_cast<unsigned char>(std::tolower(static_cast<unsigned char>(c)));
}

bool is_letter(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }

}  // namespace

// Names stay in step with st->docs: a document without a text gets an empty name, so names[i]
// belongs to docs[i].
void name_results(index_search_state* st, const mv_index* index) {
  st->names.clear();
  const uint32_t n = nb_docs_mv_index(index);
  for (uint32_t d : st->docs) {
    std::string s;
    const mv_index* holder = index;
    uint32_t local = d;
    if (d >= n && index->has_aux && index->aux) {
      holder = index->aux;
      local = d - n;
    }
    if (holder->docs && holder->docs->has_strings && local < holder->docs->nb_docs)
      get_doc_string(&s, holder, local);
    st->names.push_back(std::move(s));
  }
}

// Collects runs of letters in lower case; other bytes separate them, so "Foo2bar" gives "foo" and
// "bar". The closing byte 0 passes through the same steps, which stores the last word before the
// loop ends.
void query_words_of(std::vector<std::string>* words, const char* text) {
  words->clear();
  std::string w;
  for (const char* p = text ? text : "";; ++p) {
    if (*p && is_letter(*p)) {
      w += static_cast<char>(lower(*p));
      continue;
    }
    if (!w.empty()) words->push_back(w);
    w.clear();
    if (*p == 0) break;
  }
}

// Records a hit as its first byte and the byte after its last. The words must be in lower case, as
// query_words_of leaves them. Hits come word by word and not by position, so build_contexts sorts
// them. The limit is tested after a hit is stored, so a limit of 0 still lets one through.
uint32_t find_word_occurrences(std::vector<std::pair<uint32_t, uint32_t>>* occ,
                               const std::vector<std::string>& words, const std::string& text,
                               uint32_t limit) {
  occ->clear();
  const size_t len = text.size();
  for (const std::string& w : words) {
    if (w.empty()) continue;
    size_t pos = 0;
    while (pos < len) {
      if (lower(text[pos]) != static_cast<unsigned char>(w[0])) {
        // Skip to the byte after the next space or line feed.
        const size_t next = text.find_first_of(" \n", pos);
        if (next == std::string::npos) break;
        pos = next + 1;
        continue;
      }
      size_t j = 1;
      while (j < w.size() && pos + j < len &&
             lower(text[pos + j]) == static_cast<unsigned char>(w[j]))
        ++j;
      // A hit must end where the letters end: "cat" is not found in "cats".
      if (j == w.size() && (pos + j >= len || !is_letter(text[pos + j]))) {
        occ->push_back({static_cast<uint32_t>(pos), static_cast<uint32_t>(pos + w.size())});
        if (occ->size() >= limit) return static_cast<uint32_t>(occ->size());
        pos += j;
        continue;
      }
      size_t m = pos + j;  // the mismatching byte
      if (m < len && text[m] == '\n') {
        while (m < len && text[m] == '\n') ++m;
      }
      pos = m + 1;
    }
  }
  return static_cast<uint32_t>(occ->size());
}

void build_contexts(std::string* buffer, const std::vector<std::string>& words,
                    const std::string& text, uint32_t width, uint32_t count) {
  std::vector<std::pair<uint32_t, uint32_t>> occ;
  buffer->clear();
  if (find_word_occurrences(&occ, words, text, count * 10) == 0 || text.empty()) return;
  // The grouping below looks at neighbouring hits and so needs them in order of position.
  std::sort(occ.begin(), occ.end());
  const int64_t w = width, last = static_cast<int64_t>(text.size()) - 1;
  size_t i = 0;
  for (uint32_t lines = 0; i < occ.size() && lines < count; ++lines) {
    // One line covers the hit at g and those after it that end within width - 7 bytes of g.
    const int64_t g = occ[i].first;
    size_t j = i;
    while (j + 1 < occ.size() && occ[j + 1].second - g + 7 <= w) ++j;
    const int64_t h = occ[j].second;
    // Splits the spare width evenly on both sides. With width 47 and one hit at 100 to 104, t =
    // (47 - 4 - 7) / 2 = 18, so bytes 82 to 122 are shown. Near the start of the text from drops
    // below 0, hence the signed numbers.
    const int64_t t = (w + g - h - 7) / 2;
    int64_t from = g - t, to = h + t;
    if (from < 0) {
      from = 0;
      to = g + w - 7;
    }
    to = std::min(to, last);
    *buffer += "...";
    for (int64_t p = from; p <= to; ++p) {
      for (const auto& o : occ)
        if (o.first == p) *buffer += "@#";
      const char c = text[static_cast<size_t>(p)];
      *buffer += c == '\n' ? ' ' : c;
      for (const auto& o : occ)
        if (o.second == p) *buffer += "#@";
    }
    *buffer += "...\n";
    i = j + 1;
  }
}

namespace {

// The document's text from ".conc": from its offset, up to the next
// document's offset and one byte more (to the end of the file for the last
// document). Empty when the offsets or the read fail.
void read_concordance_text(std::string* out, const mv_index* index, uint32_t d) {
  out->clear();
  if (index->conc_file == nullptr || d >= index->conc_pos.size()) return;
  const uint64_t start = index->conc_pos[d];
  if (fseeko(index->conc_file, 0, SEEK_END) != 0) return;
  const off_t end_of_file = ftello(index->conc_file);
  if (end_of_file < 0 || start >= static_cast<uint64_t>(end_of_file)) return;
  uint64_t length = static_cast<uint64_t>(end_of_file) - start;
  if (d + 1 < index->conc_pos.size()) {
    // With offsets 100 and 150 the length is 150 - 100 + 1 = 51, cut at the end of the file.
    // Offsets that fall give an empty text.
    const uint64_t next = index->conc_pos[d + 1];
    if (next < start) return;
    length = std::min(length, next - start + 1);
  }
  if (fseeko(index->conc_file, static_cast<off_t>(start), SEEK_SET) != 0) return;
  out->resize(static_cast<size_t>(length));
  if (length && std::fread(out->data(), 1, out->size(), index->conc_file) != out->size())
    out->clear();
}

bool has_concordance_text(const mv_index* index) {
  return index && !index->conc_pos.empty() && index->conc_file != nullptr;
}

}  // namespace

void context_results(index_search_state* st, const index_search* request, const mv_index* index,
                     const mv_index* other, const index_search_options* options,
                     index_query* workspace) {
  // Returns before touching st->contexts if the index, or a partner that is given, has no text to
  // read. Otherwise there is one entry per document, in the order of st->docs. The buffers in
  // workspace are reused from one document to the next.
  if (!has_concordance_text(index) || (other && !has_concordance_text(other))) return;
  query_words_of(&workspace->query_words, request ? request->text.c_str() : "");
  st->contexts.assign(st->docs.size(), std::string());
  const uint32_t n = nb_docs_mv_index(index);
  for (size_t i = 0; i < st->docs.size(); ++i) {
    const uint32_t d = st->docs[i];
    const mv_index* holder = d >= n && other ? other : index;
    read_concordance_text(&workspace->doc_buffer, holder, d >= n && other ? d - n : d);
    build_contexts(&workspace->context_buffer, workspace->query_words, workspace->doc_buffer,
                   options->context_width, options->contexts_per_doc);
    st->contexts[i] = workspace->context_buffer;
    workspace->doc_buffer.clear();
    workspace->context_buffer.clear();
  }
}
