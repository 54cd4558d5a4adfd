// Context for the taggers of languages without a tagged corpus: the running
// text of the installed manual pages, and the contextual rules learnt from
// it (see lang_build.h).
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "lang_build.h"
#include "mvdt/alph_o.h"
#include "mvltk/sentence_token.h"
#include "mvstd/base.h"
#include "mvtag/hntagger.h"

namespace lang_resources {

namespace {

// The bytes of a file, gzip-compressed or not; false when it cannot be read.
bool read_page(const std::string& path, std::string& out) {
  out.clear();
  gzFile f = gzopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  char buf[1 << 16];
  int n = 0;
  while ((n = gzread(f, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  const bool ok = n == 0;
  return gzclose(f) == Z_OK && ok;
}

// The text of the special character named name ("em", "aq"), "" for the
// ones that carry no letter.
std::string special_character(const std::string& name) {
  static const std::pair<const char*, const char*> table[] = {
      {"aq", "'"}, {"cq", "’"}, {"oq", "‘"}, {"dq", "\""}, {"lq", "“"}, {"rq", "”"}, {"Fo", "«"},
      {"Fc", "»"}, {"fo", "‹"}, {"fc", "›"}, {"em", "—"},  {"en", "–"}, {"hy", "-"}, {"mi", "-"},
      {"bu", "•"}, {"co", "©"}, {"rg", "®"}, {"de", "°"},  {"'e", "é"}, {"`e", "è"}, {"^e", "ê"},
      {"`a", "à"}, {"'a", "á"}, {"^a", "â"}, {":a", "ä"},  {":o", "ö"}, {":u", "ü"}, {":A", "Ä"},
      {":O", "Ö"}, {":U", "Ü"}, {"ss", "ß"}, {",c", "ç"},  {"~n", "ñ"}, {"'o", "ó"}, {"'i", "í"},
      {"'u", "ú"}, {"^o", "ô"}, {"^i", "î"}, {"^u", "û"},  {"`u", "ù"}, {":e", "ë"}, {":i", "ï"},
      {"'E", "É"}, {"ti", "~"}, {"ha", "^"}, {"rs", "\\"}, {"sl", "/"}, {"ba", "|"}, {"at", "@"},
      {"sh", "#"}, {"Do", "$"}, {"r!", "¡"}, {"r?", "¿"},  {"ga", "`"}};
  for (const auto& [n, t] : table)
    if (name == n) return t;
  return "";
}

// A roff line without its escapes: fonts, sizes, motions and strings taken
// out, special characters as their letters, unbreakable blanks as blanks.
std::string unescape(const std::string& line) {
  std::string out;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] != '\\') {
      out += line[i];
      continue;
    }
    if (++i >= line.size()) break;
    const char e = line[i];
    // The name after an escape: one character, "(xx" or "[name]".
    auto name = [&]() {
      if (i + 1 >= line.size()) return std::string();
      if (line[i + 1] == '(') {
        std::string n = line.substr(i + 2, 2);
        i = std::min(line.size() - 1, i + 3);
        return n;
      }
      if (line[i + 1] == '[') {
        const size_t close = line.find(']', i + 2);
        const size_t end = close == std::string::npos ? line.size() - 1 : close;
        std::string n = line.substr(i + 2, end - i - 2);
        i = end;
        return n;
      }
      return std::string(1, line[++i]);
    };
    switch (e) {
      case '"':
      case '#':
        return out;  // a comment
      case 'f':
      case 'F':
      case 'n':
      case 'g':
      case 'k':
      case 'm':
      case 'M':
      case 'Y':
        name();
        break;
      case '*': {
        const std::string n = name();
        if (n == "lq" || n == "rq" || n == "dq" || n == "L\"" || n == "R\"") out += '"';
        if (n == "Aq") out += '\'';
        if (n == "R") out += "®";
        break;
      }
      case '(':
      case '[':
        --i;
        out += special_character(name());
        break;
      case 's':
        if (i + 1 < line.size() && (line[i + 1] == '+' || line[i + 1] == '-')) ++i;
        if (i + 1 < line.size() && line[i + 1] == '(') {
          i = std::min(line.size() - 1, i + 3);
        } else if (i + 1 < line.size() && line[i + 1] == '[') {
          name();
        } else {
          while (i + 1 < line.size() && line[i + 1] >= '0' && line[i + 1] <= '9') ++i;
        }
        break;
      case 'h':
      case 'v':
      case 'w':
      case 'l':
      case 'L':
      case 'D':
      case 'o':
      case 'X':
      case 'b':
      case 'x':
      case 'N':
      case 'Z':
      case 'A':
      case 'B':
      case 'C':
      case 'R':
      case 'S':
        // An argument between quotes.
        if (i + 1 < line.size() && line[i + 1] == '\'') {
          const size_t close = line.find('\'', i + 2);
          i = close == std::string::npos ? line.size() : close;
        }
        break;
      case ' ':
      case '~':
      case '0':
      case 't':
        out += ' ';
        break;
      case 'e':
      case '\\':
        out += '\\';
        break;
      case '-':
        out += '-';
        break;
      case '.':
      case '\'':
      case '`':
        out += e;
        break;
      default:
        break;  // \& \) \c \% \: \/ \, \^ \| and the rest carry no text
    }
  }
  return out;
}

// The words of a request line after its name, quotes taken out.
std::vector<std::string> request_arguments(const std::string& rest) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < rest.size()) {
    while (i < rest.size() && (rest[i] == ' ' || rest[i] == '\t')) ++i;
    if (i >= rest.size()) break;
    std::string a;
    if (rest[i] == '"') {
      ++i;
      while (i < rest.size() && rest[i] != '"') a += rest[i++];
      ++i;
    } else {
      while (i < rest.size() && rest[i] != ' ' && rest[i] != '\t') a += rest[i++];
    }
    out.push_back(a);
  }
  return out;
}

// The paragraphs of one page, each on its own line, appended to out.
void page_paragraphs(const std::string& page, std::string& out) {
  std::string paragraph;
  bool skip_section = false, unfilled = false, skip_next = false;
  auto end_paragraph = [&]() {
    std::string clean;
    size_t letters = 0, blanks = 0;
    for (char ch : paragraph) {
      const bool blank = ch == ' ' || ch == '\t' || ch == '\r';
      if (blank && (clean.empty() || clean.back() == ' ')) continue;
      clean += blank ? ' ' : ch;
      if (blank) ++blanks;
      if ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z')) ++letters;
    }
    while (!clean.empty() && clean.back() == ' ') clean.pop_back();
    if (blanks >= 3 && letters * 2 > clean.size()) out += clean + "\n";
    paragraph.clear();
  };
  size_t start = 0;
  while (start < page.size()) {
    size_t stop = page.find('\n', start);
    if (stop == std::string::npos) stop = page.size();
    std::string line = page.substr(start, stop - start);
    start = stop + 1;
    if (!line.empty() && (line[0] == '.' || line[0] == '\'')) {
      size_t at = 1;
      while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
      size_t end = at;
      while (end < line.size() && line[end] != ' ' && line[end] != '\t') ++end;
      const std::string request = line.substr(at, end - at);
      const std::string rest = line.substr(end);
      if (request.rfind("\\\"", 0) == 0 || request.empty()) continue;  // a comment
      if (request == "so") return;                                     // a link to another page
      if (request == "SH" || request == "SS") {
        end_paragraph();
        unfilled = false;
        if (request == "SH") {
          std::string title;
          for (const std::string& a : request_arguments(unescape(rest))) title += a;
          // The synopsis lists commands, not sentences.
          skip_section = title == "SYNOPSIS" || title == "ÜBERSICHT" || title == "SINOPSIS" ||
                         title == "RÉSUMÉ" || title == "SYNTAX" || title == "SINTAXIS";
        }
        continue;
      }
      if (request == "nf" || request == "EX" || request == "TS" || request == "EQ") {
        end_paragraph();
        unfilled = true;
        continue;
      }
      if (request == "fi" || request == "EE" || request == "TE" || request == "EN") {
        unfilled = false;
        continue;
      }
      if (skip_section || unfilled) continue;
      if (request == "TP" || request == "TQ") {
        end_paragraph();
        skip_next = true;  // the next line is the item's label
        continue;
      }
      static const char* const breaks[] = {"PP", "P",  "LP", "IP", "HP", "br", "sp",
                                           "RS", "RE", "in", "ti", "bp", "ne"};
      if (std::find_if(std::begin(breaks), std::end(breaks),
                       [&](const char* b) { return request == b; }) != std::end(breaks)) {
        end_paragraph();
        continue;
      }
      // Font requests carry words of the running text: the alternating
      // ones join their arguments.
      static const char* const fonts[] = {"B", "I", "SM", "SB"};
      static const char* const alternating[] = {"BR", "RB", "IR", "RI", "BI", "IB"};
      const bool font = std::find_if(std::begin(fonts), std::end(fonts), [&](const char* f) {
                          return request == f;
                        }) != std::end(fonts);
      const bool alt =
          std::find_if(std::begin(alternating), std::end(alternating),
                       [&](const char* f) { return request == f; }) != std::end(alternating);
      if (!font && !alt) continue;
      if (skip_next) {
        skip_next = false;
        continue;
      }
      const std::vector<std::string> args = request_arguments(rest);
      std::string words;
      for (size_t k = 0; k < args.size(); ++k) words += (font && k > 0 ? " " : "") + args[k];
      paragraph += " " + unescape(words);
      continue;
    }
    if (skip_section || unfilled) continue;
    if (skip_next) {
      skip_next = false;
      continue;
    }
    bool blank = true;
    for (char ch : line) blank = blank && (ch == ' ' || ch == '\t' || ch == '\r');
    if (blank) {
      end_paragraph();
      continue;
    }
    paragraph += " " + unescape(line);
  }
  end_paragraph();
}

// ---- the training text as the tagger reads it ----

// Tokens are read at most this many: enough text for the tables, and the
// build stays quick.
constexpr size_t kMaxTokens = 1500000;

struct corpus {
  std::vector<uint32_t> word;      // per token: its word (ASCII lower-cased)
  std::vector<uint32_t> first;     // per token: its first candidate; one more entry at the end
  std::vector<uint32_t> tag;       // candidates: tag ids
  std::vector<uint32_t> starts;    // per sentence: its first token; one more entry at the end
  std::vector<std::string> words;  // word number -> text
};

std::string lower_ascii_word(const std::string& w) {
  std::string out = w;
  for (char& ch : out)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch + 32);
  return out;
}

// The tokens of text, sentence by sentence, with the candidate tags that
// the tagger (without rules) gives them.
bool read_corpus(hntagger* t, const std::string& text, tokenizer* sentences, corpus& out) {
  tagging_context* context = new_tagging_context();
  tagger_state* state = context != nullptr ? new_tagger_state(t) : nullptr;
  token_stream* stream = sentences != nullptr ? new_token_stream(sentences) : nullptr;
  if (state == nullptr || (sentences != nullptr && stream == nullptr)) {
    if (state != nullptr) free_tagger_state(state, 0);
    if (context != nullptr) free_tagging_context(context, 0);
    return false;
  }
  std::unordered_map<std::string, uint32_t> numbers;
  out.first.push_back(0);
  out.starts.push_back(0);
  std::string copy;
  auto tag_one = [&](const char* sentence) {
    copy.assign(sentence);
    const uint32_t n = tag_sentence_htagger(state, copy.data(), t, context, nullptr, nullptr);
    const tagging_chart& ch = context->chart;
    if (n == 0 || ch.words != n) return;
    for (uint32_t w = 0; w < n; ++w) {
      auto [it, fresh] = numbers.emplace(lower_ascii_word(state->words[w]),
                                         static_cast<uint32_t>(out.words.size()));
      if (fresh) out.words.push_back(it->first);
      out.word.push_back(it->second);
      std::vector<uint32_t> seen;
      for (uint32_t tag : ch.cand_tags[w])
        if (std::find(seen.begin(), seen.end(), tag) == seen.end()) seen.push_back(tag);
      if (seen.empty()) seen.push_back(t->dic->special[HN_INC]);
      out.tag.insert(out.tag.end(), seen.begin(), seen.end());
      out.first.push_back(static_cast<uint32_t>(out.tag.size()));
    }
    out.starts.push_back(static_cast<uint32_t>(out.word.size()));
  };
  size_t at = 0;
  while (at < text.size() && out.word.size() < kMaxTokens) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    if (stream == nullptr) {
      tag_one(line.c_str());
      continue;
    }
    for (token_stream* x = first_token(stream, line.c_str(), sentences, nullptr); x != nullptr;
         x = next_token(stream, line.c_str(), sentences, nullptr))
      tag_one(token_text(stream));
  }
  if (stream != nullptr) free_token_stream(stream, sentences, 0);
  free_tagger_state(state, 0);
  free_tagging_context(context, 0);
  return out.word.size() > 0;
}

// ---- a hidden Markov model over the candidates, trained by Baum-Welch ----

// The model starts from the tag dictionary alone: a token's candidates,
// in the dictionary's order (the order in which a word's tags were ranked
// for a tagger without context), take shares of it that halve from one to
// the next (kRankDecay), and every sequence of tags is as likely as the
// others. kRounds rounds of Baum-Welch follow; each round's counts of a word
// with its tags keep those first shares, prior_weight times (the caller's:
// 1, or 2 for the languages whose development samples it served), so that
// the rare tags of a frequent word (the verb "para" of "parar" beside the
// preposition) do not become a class of their own. These settings were chosen among a few (shares
// that halve or fall to a third, 4, 8 or 16 rounds, the first shares kept once, twice or not).
constexpr int kRounds = 8;
constexpr double kRankDecay = 0.5;
// Added to every count before the tables are made (no path is impossible).
constexpr double kTransitionFloor = 0.01, kEmissionFloor = 0.001;

struct hmm {
  uint32_t states = 0;                // the tags; state `states` stands for a sentence's edges
  std::vector<uint32_t> state_of;     // per candidate: its state
  std::vector<uint32_t> param_of;     // per candidate: its emission (word, tag)
  std::vector<uint32_t> param_state;  // per emission: its state
  std::vector<double> move, emit;     // (states+1)^2 transitions (from, to); emissions
  double& a(uint32_t from, uint32_t to) { return move[size_t{from} * (states + 1) + to]; }
};

// Expected counts of one sentence [s, e) added to moves and emits.
void expect(hmm& m, const corpus& c, uint32_t s, uint32_t e, std::vector<double>& alpha,
            std::vector<double>& beta, std::vector<double>& moves, std::vector<double>& emits) {
  const uint32_t edge = m.states, base = c.first[s];
  const uint32_t width = m.states + 1;
  alpha.assign(c.first[e] - base, 0.0);
  beta.assign(c.first[e] - base, 0.0);
  auto normalise = [&](std::vector<double>& v, uint32_t from, uint32_t to) {
    double sum = 0;
    for (uint32_t k = from; k < to; ++k) sum += v[k - base];
    if (sum <= 0) sum = 1;
    for (uint32_t k = from; k < to; ++k) v[k - base] /= sum;
  };
  for (uint32_t i = s; i < e; ++i) {
    for (uint32_t k = c.first[i]; k < c.first[i + 1]; ++k) {
      const uint32_t to = m.state_of[k];
      double sum = 0;
      if (i == s) {
        sum = m.a(edge, to);
      } else {
        for (uint32_t p = c.first[i - 1]; p < c.first[i]; ++p)
          sum += alpha[p - base] * m.a(m.state_of[p], to);
      }
      alpha[k - base] = sum * m.emit[m.param_of[k]];
    }
    normalise(alpha, c.first[i], c.first[i + 1]);
  }
  for (uint32_t i = e; i-- > s;) {
    for (uint32_t k = c.first[i]; k < c.first[i + 1]; ++k) {
      const uint32_t from = m.state_of[k];
      double sum = 0;
      if (i + 1 == e) {
        sum = m.a(from, edge);
      } else {
        for (uint32_t q = c.first[i + 1]; q < c.first[i + 2]; ++q)
          sum += m.a(from, m.state_of[q]) * m.emit[m.param_of[q]] * beta[q - base];
      }
      beta[k - base] = sum;
    }
    normalise(beta, c.first[i], c.first[i + 1]);
  }
  for (uint32_t i = s; i < e; ++i) {
    double sum = 0;
    for (uint32_t k = c.first[i]; k < c.first[i + 1]; ++k) sum += alpha[k - base] * beta[k - base];
    if (sum <= 0) continue;
    for (uint32_t k = c.first[i]; k < c.first[i + 1]; ++k) {
      const double g = alpha[k - base] * beta[k - base] / sum;
      emits[m.param_of[k]] += g;
      if (i == s) moves[size_t{edge} * width + m.state_of[k]] += g;
      if (i + 1 == e) moves[size_t{m.state_of[k]} * width + edge] += g;
    }
    if (i + 1 == e) continue;
    double total = 0;
    for (uint32_t p = c.first[i]; p < c.first[i + 1]; ++p)
      for (uint32_t q = c.first[i + 1]; q < c.first[i + 2]; ++q)
        total += alpha[p - base] * m.a(m.state_of[p], m.state_of[q]) * m.emit[m.param_of[q]] *
                 beta[q - base];
    if (total <= 0) continue;
    for (uint32_t p = c.first[i]; p < c.first[i + 1]; ++p)
      for (uint32_t q = c.first[i + 1]; q < c.first[i + 2]; ++q)
        moves[size_t{m.state_of[p]} * width + m.state_of[q]] +=
            alpha[p - base] * m.a(m.state_of[p], m.state_of[q]) * m.emit[m.param_of[q]] *
            beta[q - base] / total;
  }
}

// The tables of the counts: each row of transitions and each state's
// emissions sum to one.
void estimate(hmm& m, const std::vector<double>& moves, const std::vector<double>& emits) {
  const uint32_t width = m.states + 1;
  for (uint32_t from = 0; from < width; ++from) {
    double sum = 0;
    for (uint32_t to = 0; to < width; ++to)
      sum += moves[size_t{from} * width + to] + kTransitionFloor;
    for (uint32_t to = 0; to < width; ++to)
      m.a(from, to) = (moves[size_t{from} * width + to] + kTransitionFloor) / sum;
  }
  std::vector<double> per_state(m.states, 0.0), params(m.states, 0.0);
  for (size_t p = 0; p < emits.size(); ++p) {
    per_state[m.param_state[p]] += emits[p] + kEmissionFloor;
  }
  for (size_t p = 0; p < emits.size(); ++p)
    m.emit[p] = (emits[p] + kEmissionFloor) / per_state[m.param_state[p]];
}

// The tag of every token on the likeliest path of the model trained on
// the corpus.
std::vector<uint32_t> train_and_decode(const corpus& c, double prior_weight) {
  hmm m;
  std::map<uint32_t, uint32_t> state_number;
  for (uint32_t tag : c.tag) state_number.emplace(tag, 0);
  std::vector<uint32_t> tag_of;
  for (auto& [tag, number] : state_number) {
    number = static_cast<uint32_t>(tag_of.size());
    tag_of.push_back(tag);
  }
  m.states = static_cast<uint32_t>(tag_of.size());
  std::unordered_map<uint64_t, uint32_t> params;
  m.state_of.resize(c.tag.size());
  m.param_of.resize(c.tag.size());
  for (size_t i = 0; i + 1 < c.first.size(); ++i)
    for (uint32_t k = c.first[i]; k < c.first[i + 1]; ++k) {
      const uint32_t st = state_number[c.tag[k]];
      m.state_of[k] = st;
      auto [it, fresh] = params.emplace((uint64_t{c.word[i]} << 32) | st,
                                        static_cast<uint32_t>(m.param_state.size()));
      if (fresh) m.param_state.push_back(st);
      m.param_of[k] = it->second;
    }
  const uint32_t width = m.states + 1;
  std::vector<double> moves(size_t{width} * width, 0.0), emits(m.param_state.size(), 0.0);
  // The first shares of each token's candidates.
  for (size_t i = 0; i + 1 < c.first.size(); ++i) {
    double total = 0, w = 1;
    for (uint32_t k = c.first[i]; k < c.first[i + 1]; ++k, w *= kRankDecay) total += w;
    w = 1;
    for (uint32_t k = c.first[i]; k < c.first[i + 1]; ++k, w *= kRankDecay)
      emits[m.param_of[k]] += w / total;
  }
  m.move.assign(size_t{width} * width, 0.0);
  m.emit.assign(m.param_state.size(), 0.0);
  estimate(m, moves, emits);
  const std::vector<double> prior = emits;
  std::vector<double> alpha, beta;
  for (int round = 0; round < kRounds; ++round) {
    std::fill(moves.begin(), moves.end(), 0.0);
    std::fill(emits.begin(), emits.end(), 0.0);
    for (size_t s = 0; s + 1 < c.starts.size(); ++s)
      if (c.starts[s] < c.starts[s + 1])
        expect(m, c, c.starts[s], c.starts[s + 1], alpha, beta, moves, emits);
    for (size_t p = 0; p < emits.size(); ++p) emits[p] += prior_weight * prior[p];
    estimate(m, moves, emits);
  }
  // Viterbi, in logarithms.
  std::vector<uint32_t> best(c.word.size(), 0);
  std::vector<double> score;
  std::vector<uint32_t> back;
  for (size_t s = 0; s + 1 < c.starts.size(); ++s) {
    const uint32_t a = c.starts[s], e = c.starts[s + 1];
    if (a == e) continue;
    const uint32_t base = c.first[a];
    score.assign(c.first[e] - base, 0.0);
    back.assign(c.first[e] - base, 0);
    for (uint32_t i = a; i < e; ++i)
      for (uint32_t k = c.first[i]; k < c.first[i + 1]; ++k) {
        const uint32_t to = m.state_of[k];
        double top = -1e300;
        uint32_t arg = 0;
        if (i == a) {
          top = std::log(m.a(m.states, to));
        } else {
          for (uint32_t p = c.first[i - 1]; p < c.first[i]; ++p) {
            const double v = score[p - base] + std::log(m.a(m.state_of[p], to));
            if (v > top) top = v, arg = p;
          }
        }
        score[k - base] = top + std::log(m.emit[m.param_of[k]]);
        back[k - base] = arg;
      }
    double top = -1e300;
    uint32_t arg = c.first[e - 1];
    for (uint32_t k = c.first[e - 1]; k < c.first[e]; ++k) {
      const double v = score[k - base] + std::log(m.a(m.state_of[k], m.states));
      if (v > top) top = v, arg = k;
    }
    for (uint32_t i = e; i-- > a;) {
      best[i] = c.tag[arg];
      arg = back[arg - base];
    }
  }
  return best;
}

// ---- contextual rules from the decoded text ----

// Rules kept: right at least kMinHits times and in more than min_precision
// (the caller's: 0.7, or 0.8 for the languages whose development samples it
// served) of their matches; two or three words long.
constexpr uint32_t kMinHits = 2, kMaxLength = 3;

// A pattern of up to three positions, each an input symbol and the tag the
// rule raises there, a byte each (no symbol is 0, so the length is the
// number of 16-bit groups).
uint64_t pack_pattern(const uint32_t* in, const uint32_t* out, uint32_t n) {
  uint64_t k = 0;
  for (uint32_t i = 0; i < n; ++i) k = (k << 16) | (uint64_t{in[i]} << 8) | out[i];
  return k;
}

struct pattern_hits {
  uint32_t total = 0, hits = 0;
};

// The words that become symbols of the rules: the most frequent words with
// more than one candidate, written in lower case, as many as the symbol
// room (ids below 250) holds; added to the tag alphabet. The words of the
// hand rules (hand_words) that would find no room are kept room for: as
// many of the least frequent words are left out, so that every hand rule
// can be written (with room for all of them nothing changes).
std::vector<uint32_t> word_symbols(hntagger_dic* d, const corpus& c,
                                   const std::vector<std::string>& hand_words) {
  std::vector<uint32_t> symbol(c.words.size(), MV_NONE);
  if (d->case_ext != nullptr) return symbol;  // the tagger's lower-casing is not ASCII's
  std::vector<uint32_t> count(c.words.size(), 0);
  for (size_t i = 0; i < c.word.size(); ++i)
    if (c.first[i + 1] - c.first[i] > 1) ++count[c.word[i]];
  std::vector<std::pair<uint32_t, uint32_t>> order;
  for (uint32_t w = 0; w < count.size(); ++w) {
    const std::string& text = c.words[w];
    if (count[w] == 0 || text.empty() || text[0] == ':' || text.find(',') != std::string::npos)
      continue;
    order.emplace_back(count[w], w);
  }
  std::stable_sort(order.begin(), order.end(), [&](const auto& a, const auto& b) {
    return a.first != b.first ? a.first > b.first : c.words[a.second] < c.words[b.second];
  });
  // The hand words that the words before them in the order leave no room;
  // the room they are kept shortens the order, which may leave out more of
  // them: until the room stays.
  uint32_t room = 250;
  for (;;) {
    std::vector<std::string> missing;
    for (const std::string& h : hand_words)
      if (tag_id_hntagger_dic(d, h) == MV_NONE &&
          std::find(missing.begin(), missing.end(), h) == missing.end())
        missing.push_back(h);
    size_t size = d->tags->size(d->tags);
    for (const auto& [n, w] : order) {
      if (missing.empty() || size >= room) break;
      if (tag_id_hntagger_dic(d, c.words[w]) != MV_NONE) continue;
      missing.erase(std::remove(missing.begin(), missing.end(), c.words[w]), missing.end());
      ++size;
    }
    const uint32_t next = 250 - static_cast<uint32_t>(std::min<size_t>(missing.size(), 250));
    if (next >= room) break;
    room = next;
  }
  for (const auto& [n, w] : order) {
    // A word that is a symbol already (rules learnt again) keeps it.
    const uint32_t known = tag_id_hntagger_dic(d, c.words[w]);
    if (known != MV_NONE) {
      if (known < 256 && known != 0 && d->names[known][0] != ':') symbol[w] = known;
      continue;
    }
    if (d->tags->size(d->tags) >= room) break;
    const uint32_t id = find_or_add_alph_o(d->tags, c.words[w].c_str());
    if (id == MV_NONE || id >= 256) break;
    symbol[w] = id;
  }
  finish_hntagger_dic(d);
  return symbol;
}

// Rounds of trying the rules on the decoded text as the tagger applies
// them, each leaving out the rules that decide more tokens wrongly than
// rightly.
constexpr int kPruneRounds = 3;

// The rules without those that, applied to the text as the tagger applies
// them (every rule that matches raises its tags to its weight, and a
// word takes its heaviest candidate, the first one on a tie), decide more
// ambiguous tokens against the decoded tags than for them: a precise rule
// may still be wrong where another context should decide ("geben Sie einen
// Kommentar ein": the article before a noun, and a separable particle
// before the end of the sentence).
grammar_rules pruned(const corpus& c, const std::vector<uint32_t>& best,
                     const std::vector<uint32_t>& symbol, uint32_t sep, grammar_rules rules) {
  for (int round = 0; round < kPruneRounds; ++round) {
    std::unordered_map<uint32_t, uint32_t> rule_of;  // packed inputs -> rule
    for (size_t r = 0; r < rules.inputs.size(); ++r) {
      uint32_t key = static_cast<uint32_t>(rules.inputs[r].size()) << 24;
      for (uint32_t in : rules.inputs[r]) key = (key & 0xFF000000u) | ((key << 8) & 0xFFFFFFu) | in;
      rule_of.emplace(key, static_cast<uint32_t>(r));
    }
    std::vector<uint32_t> good(rules.inputs.size(), 0), bad(rules.inputs.size(), 0);
    std::vector<std::vector<uint32_t>> symbols;     // per position: its input symbols
    std::vector<std::vector<uint32_t>> weight, by;  // per position and candidate
    for (size_t s = 0; s + 1 < c.starts.size(); ++s) {
      const uint32_t first = c.starts[s], n = c.starts[s + 1] - first + 1;
      symbols.assign(n, {});
      weight.assign(n, {});
      by.assign(n, {});
      symbols[0].push_back(sep);
      for (uint32_t p = 1; p < n; ++p) {
        const uint32_t i = first + p - 1;
        if (symbol[c.word[i]] != MV_NONE) symbols[p].push_back(symbol[c.word[i]]);
        for (uint32_t k = c.first[i]; k < c.first[i + 1]; ++k)
          if (c.tag[k] != 0 && c.tag[k] < 256) symbols[p].push_back(c.tag[k]);
        weight[p].assign(c.first[i + 1] - c.first[i], 0);
        by[p].assign(c.first[i + 1] - c.first[i], MV_NONE);
      }
      auto raise = [&](uint32_t p, uint32_t tag, uint32_t w, uint32_t r) {
        if (p == 0) return;
        const uint32_t i = first + p - 1;
        for (uint32_t k = c.first[i]; k < c.first[i + 1]; ++k)
          if (c.tag[k] == tag) {
            uint32_t& at = weight[p][k - c.first[i]];
            if (w > at) at = w, by[p][k - c.first[i]] = r;
            return;
          }
      };
      for (uint32_t p = 0; p < n; ++p)
        for (uint32_t len = 2; len <= kMaxLength && p + len <= n; ++len) {
          uint32_t idx[kMaxLength] = {};
          bool empty = false;
          for (uint32_t k = 0; k < len; ++k) empty = empty || symbols[p + k].empty();
          if (empty) continue;
          for (;;) {
            uint32_t key = len << 24;
            for (uint32_t k = 0; k < len; ++k)
              key = (key & 0xFF000000u) | ((key << 8) & 0xFFFFFFu) | symbols[p + k][idx[k]];
            auto it = rule_of.find(key);
            if (it != rule_of.end()) {
              const uint32_t r = it->second;
              for (uint32_t k = 0; k < len; ++k) {
                const uint32_t in = symbols[p + k][idx[k]];
                // A word symbol raises the rule's tag there; a tag itself.
                const bool word = p + k > 0 && symbol[c.word[first + p + k - 1]] == in;
                raise(p + k, word ? rules.outputs[r][k] : in, rules.weights[r], r);
              }
            }
            uint32_t k = len;
            while (k-- > 0) {
              if (++idx[k] < symbols[p + k].size()) break;
              idx[k] = 0;
            }
            if (k == UINT32_MAX) break;
          }
        }
      for (uint32_t p = 1; p < n; ++p) {
        const uint32_t i = first + p - 1;
        if (c.first[i + 1] - c.first[i] < 2) continue;
        uint32_t win = 0;
        for (uint32_t k = 1; k < weight[p].size(); ++k)
          if (weight[p][k] > weight[p][win]) win = k;
        if (weight[p][win] == 0) continue;
        (c.tag[c.first[i] + win] == best[i] ? good : bad)[by[p][win]]++;
      }
    }
    grammar_rules kept;
    for (size_t r = 0; r < rules.inputs.size(); ++r) {
      if (bad[r] > good[r]) continue;
      kept.inputs.push_back(rules.inputs[r]);
      kept.outputs.push_back(rules.outputs[r]);
      kept.weights.push_back(rules.weights[r]);
    }
    const bool same = kept.inputs.size() == rules.inputs.size();
    rules = std::move(kept);
    if (same) break;
  }
  return rules;
}

// Every sequence of two or three neighbouring words that covers a word
// with more than one candidate, each read as one of its candidate tags or,
// for the words made symbols, as the word itself with one of its tags. A
// rule's weight is its precision on the decoded text (the share of its
// matches in which every raised tag is the decoded one), so at tagging time
// the most reliable context that matches decides a word's tag. Of the
// readings of one input sequence the one right most often is kept.
grammar_rules rules_of(hntagger_dic* d, const corpus& c, const std::vector<uint32_t>& best,
                       double min_precision, const std::vector<std::string>& hand_words) {
  const std::vector<uint32_t> symbol = word_symbols(d, c, hand_words);
  const uint32_t sep = d->special[HN_SEP];
  grammar_rules out;
  if (sep == MV_NONE || sep == 0 || sep >= 256) return out;
  struct choice {
    uint32_t symbol, output;
    bool right;
  };
  std::unordered_map<uint64_t, pattern_hits> counts;
  std::vector<std::vector<choice>> lattice;
  std::vector<bool> ambiguous;
  for (size_t s = 0; s + 1 < c.starts.size(); ++s) {
    lattice.clear();
    ambiguous.clear();
    // The separator before the first word (a rule may begin there).
    lattice.push_back({{sep, sep, true}});
    ambiguous.push_back(false);
    for (uint32_t i = c.starts[s]; i < c.starts[s + 1]; ++i) {
      std::vector<choice> cs;
      uint32_t tags = 0;
      for (uint32_t k = c.first[i]; k < c.first[i + 1]; ++k) {
        const uint32_t tag = c.tag[k];
        if (tag == 0 || tag >= 256) continue;
        cs.push_back({tag, tag, tag == best[i]});
        ++tags;
      }
      if (symbol[c.word[i]] != MV_NONE)
        for (uint32_t k = 0; k < tags; ++k)
          cs.push_back({symbol[c.word[i]], cs[k].output, cs[k].right});
      ambiguous.push_back(c.first[i + 1] - c.first[i] > 1);
      lattice.push_back(std::move(cs));
    }
    const size_t n = lattice.size();
    for (size_t i = 0; i < n; ++i)
      for (uint32_t len = 2; len <= kMaxLength && i + len <= n; ++len) {
        bool any = false, empty = false;
        for (uint32_t k = 0; k < len; ++k) {
          any = any || ambiguous[i + k];
          empty = empty || lattice[i + k].empty();
        }
        if (!any || empty) continue;
        uint32_t idx[kMaxLength] = {};
        for (;;) {
          uint32_t in[kMaxLength], outs[kMaxLength];
          bool right = true;
          for (uint32_t k = 0; k < len; ++k) {
            const choice& ch = lattice[i + k][idx[k]];
            in[k] = ch.symbol;
            outs[k] = ch.output;
            right = right && ch.right;
          }
          pattern_hits& h = counts[pack_pattern(in, outs, len)];
          ++h.total;
          if (right) ++h.hits;
          uint32_t k = len;
          while (k-- > 0) {
            if (++idx[k] < lattice[i + k].size()) break;
            idx[k] = 0;
          }
          if (k == UINT32_MAX) break;
        }
      }
  }
  struct reading {
    uint64_t key = 0;
    pattern_hits count;
  };
  std::map<std::vector<uint32_t>, reading> by_input;
  for (const auto& [key, h] : counts) {
    if (h.hits < kMinHits || h.hits <= min_precision * h.total) continue;
    uint32_t len = 0;
    while (len < 4 && (key >> (16 * len)) != 0) ++len;
    std::vector<uint32_t> in(len);
    for (uint32_t k = 0; k < len; ++k) in[k] = (key >> (16 * (len - 1 - k) + 8)) & 0xFFu;
    reading& r = by_input[in];
    if (h.hits > r.count.hits || (h.hits == r.count.hits && key < r.key)) r = {key, h};
  }
  for (const auto& [in, r] : by_input) {
    const auto len = static_cast<uint32_t>(in.size());
    std::vector<uint32_t> o(len);
    for (uint32_t k = 0; k < len; ++k) o[k] = (r.key >> (16 * (len - 1 - k))) & 0xFFu;
    out.inputs.push_back(in);
    out.outputs.push_back(o);
    out.weights.push_back(1 + static_cast<uint32_t>(40000.0 * r.count.hits / (r.count.total + 1)));
  }
  return pruned(c, best, symbol, sep, std::move(out));
}

// The symbol of a hand rule's input or output: a tag, the separator, or a
// word, added to the tag alphabet when it is not a symbol yet. MV_NONE
// when unknown or out of the rules' room.
uint32_t hand_symbol(hntagger_dic* d, const std::string& name) {
  if (name == "sep") return d->special[HN_SEP];
  if (name.size() > 1 && name[0] == '=') {
    const std::string word = name.substr(1);
    uint32_t id = tag_id_hntagger_dic(d, word);
    if (id == MV_NONE && d->tags->size(d->tags) < 250) {
      id = find_or_add_alph_o(d->tags, word.c_str());
      finish_hntagger_dic(d);
    }
    return id;
  }
  return tag_id_hntagger_dic(d, ":" + name);  // tags are written with a colon
}

// rules with the hand rules added (above every learnt weight); false when
// one names an unknown symbol.
bool add_hand_rules(hntagger_dic* d, const std::vector<hand_rule>& hand, grammar_rules& rules) {
  constexpr uint32_t kHandWeight = 40001;  // learnt weights stay below
  for (const hand_rule& h : hand) {
    if (h.inputs.size() != h.outputs.size() || h.inputs.size() < 2 || h.inputs.size() > kMaxLength)
      return false;
    std::vector<uint32_t> in, out;
    for (size_t k = 0; k < h.inputs.size(); ++k) {
      in.push_back(hand_symbol(d, h.inputs[k]));
      out.push_back(hand_symbol(d, h.outputs[k]));
      if (in.back() == MV_NONE || in.back() == 0 || in.back() >= 256 || out.back() == MV_NONE ||
          out.back() == 0 || out.back() >= 256 || h.outputs[k][0] == '=') {
        std::fprintf(stderr, "lang_resources_build: the hand rule's %s -> %s names no tag\n",
                     h.inputs[k].c_str(), h.outputs[k].c_str());
        return false;
      }
    }
    size_t r = 0;
    while (r < rules.inputs.size() && rules.inputs[r] != in) ++r;
    if (r == rules.inputs.size()) {
      rules.inputs.push_back(in);
      rules.outputs.emplace_back();
      rules.weights.push_back(0);
    }
    rules.outputs[r] = out;
    rules.weights[r] = h.weight != 0 && h.weight < kHandWeight ? h.weight : kHandWeight;
  }
  return true;
}

}  // namespace

std::string manual_page_text(const std::string& folder, size_t max_bytes) {
  namespace fs = std::filesystem;
  std::vector<std::string> pages;
  std::error_code ec;
  for (int section = 1; section <= 9; ++section) {
    const fs::path dir = fs::path(folder) / ("man" + std::to_string(section));
    if (!fs::is_directory(dir, ec)) continue;
    for (const fs::directory_entry& e : fs::directory_iterator(dir, ec))
      if (e.is_regular_file(ec)) pages.push_back(e.path().string());
  }
  std::sort(pages.begin(), pages.end());
  std::string out, page;
  for (const std::string& p : pages) {
    if (!read_page(p, page)) continue;
    std::string text;
    page_paragraphs(page, text);
    if (out.size() + text.size() > max_bytes) break;
    out += text;
  }
  return out;
}

grammar_rules learn_context_rules(hntagger* t, const std::string& text, tokenizer* sentences,
                                  const context_settings& settings) {
  corpus c;
  if (t == nullptr || t->dic == nullptr || !read_corpus(t, text, sentences, c)) return {};
  const std::vector<uint32_t> best = train_and_decode(c, settings.prior_weight);
  std::vector<std::string> hand_words;
  for (const hand_rule& h : settings.hand_rules)
    for (const std::string& in : h.inputs)
      if (in.size() > 1 && in[0] == '=') hand_words.push_back(in.substr(1));
  grammar_rules rules = rules_of(t->dic, c, best, settings.min_precision, hand_words);
  if (!add_hand_rules(t->dic, settings.hand_rules, rules)) return {};
  return rules;
}

bool attach_context(hntagger* t, const std::string& training, tokenizer* sentences,
                    const context_settings& settings) {
  if (training.empty()) return attach_rules(t, grammar_rules{});
  const std::string text = manual_page_text(training);
  if (text.empty()) return false;
  const grammar_rules rules = learn_context_rules(t, text, sentences, settings);
  if (!settings.hand_rules.empty() && rules.inputs.empty()) return false;  // a hand rule refused
  return attach_rules(t, rules);
}

}  // namespace lang_resources
