// Word lookups of the morphological dictionary.
#include <cstring>
#include <memory>
#include <string>

#include "mvfs/fso_apply.h"
#include "mvfs/fso_query.h"
#include "mvfs/fsobject.h"
#include "mvmrph/mdic.h"
#include "mvmrph/mdic_context.h"
#include "mvmrph/mdic_o.h"
#include "mvstd/base.h"
#include "mvstd/d_string.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"
#include "mvuni/latin1.h"

namespace {

// Walks the form and returns its entry, or MV_NONE.
uint32_t entry_of(const mdic* d, const char* form, int use_tail) {
  // A dictionary that only wraps another object has no table, so it finds nothing here.
  if (d->fso == nullptr || d->morpho == nullptr) return MV_NONE;
  // Asking for the tail without a tail state falls back to a walk from the start, as for an
  // ordinary word.
  const uint32_t type = (use_tail && d->has_tail)
                            ? lookup_string_from_fso(d->fso, form, d->tail_state)
                            : lookup_string_fso(d->fso, form);
  // Automaton values count entries from 1 and 0 means no entry, so value 1 is entry 0 and
  // `entry_count` itself is still valid. The check keeps the offset tables from being read past
  // their entries.
  if (type == MV_NONE || type == 0 || type > d->morpho->entry_count) return MV_NONE;
  return type - 1;
}

// How a removal count above the form's length is reported: the source
// file, the function and the message (filled with the word and the count).
struct removal_error {
  // `format` is filled with the word as a string and then the count as an int, so a new message
  // has to take these two in this order.
  const char* file;
  const char* who;
  const char* format;
};

removal_error lookup_error(const char* who) {
  return {"mvmrph/mdic/mdic", who,
          "The word \"%s\" is shorter than the number of letters to remove (%d)\n"};
}

// The expansion of entry e for the form into `s`. With `simple`, prefix and
// accent codes are not applied. Returns the number of analyses, or 0 after
// raising the removal error.
uint32_t expand_text(std::string& s, const char* word, const char* form, uint32_t e, const mdic* d,
                     bool simple, const removal_error& error) {
  const morpho_dic* t = d->morpho;
  // Counted in bytes of `form`, which for a Latin-1 dictionary is the converted text; `word` is
  // only used in the error message.
  const size_t length = std::strlen(form);
  const char sep = t->separator;
  const char* code = t->codes + t->code_offsets[e];
  // The table was checked when it was read (verify_morpho_dic: one removal
  // count per analysis, a separator other than NUL); the counts are taken
  // within their blocks all the same.
  const uint8_t* removal = t->removals + t->removal_offsets[e];
  const uint8_t* removal_end = t->removals + t->removals_length;
  // Prefix codes need both the dictionary's setting and a table that has them; accents need a map
  // as well. When neither applies, the short branch of the loop does the work.
  const bool prefixes = !simple && d->use_prefix_codes && t->has_prefixes;
  const bool accents = !simple && d->use_accent_codes && t->has_accents && d->accent_map;
  const char* prefix = prefixes ? t->prefixes + t->prefix_offsets[e] : nullptr;
  const uint8_t* prefix_removal =
      prefixes ? t->prefix_removals + t->prefix_removal_offsets[e] : nullptr;
  const uint8_t* prefix_removal_end =
      prefixes ? t->prefix_removals + t->prefix_removals_length : nullptr;
  const char* accent = accents ? t->accents + t->accent_offsets[e] : nullptr;
  s.clear();
  s.reserve(4 * length + 2 * std::strlen(code));
  uint32_t count = 0;
  // Each round builds one analysis. An entry whose code text is empty gives none, and callers
  // treat that like an unknown word.
  while (*code && sep != '\0' && removal < removal_end) {
    const uint32_t k = *removal++;
    // Without this test `length - k` would wrap round. `s` may already hold earlier analyses at
    // this point, so one bad count discards the whole result, and callers must not use `s` after
    // 0.
    if (k > length) {
      p_throwf_at(MV_ERROR, error.file, __LINE__, error.who, error.format, word,
                  static_cast<int>(k));
      return 0;
    }
    if (!prefixes && !accents) {
      // Cut k letters from the end and add the code up to the separator: "tueren" with k = 2 and
      // code ":N" gives "tuer:N".
      s.append(form, length - k);
      while (*code && *code != sep) s.push_back(*code++);
    } else {
      // The full form replaces letters at both ends. "gemacht" with p = 2, an empty prefix, k = 1
      // and code "en:V" keeps "mach" and becomes "machen:V".
      const size_t start = s.size();
      size_t p = 0;
      if (prefixes) {
        p = prefix_removal < prefix_removal_end ? *prefix_removal++ : 0;
        while (*prefix && *prefix != sep) s.push_back(*prefix++);
        if (*prefix == sep) ++prefix;
      }
      // The removals at the front and at the end may meet or overlap. Then nothing of the form is
      // kept, and the test stops the unsigned length from wrapping.
      if (p < length - k) s.append(form + p, length - k - p);
      while (*code && *code != ':' && *code != sep) s.push_back(*code++);
      // Done after the ending is added and before the tag, so the codes count letters over the
      // whole lemma and cannot change a letter of the tag.
      if (accents) {
        std::string analysis = s.substr(start);
        apply_accent_codes(analysis.data(), accent, d->accent_map);
        s.replace(start, std::string::npos, analysis.c_str());
        while (*accent && *accent != sep) ++accent;
        if (*accent == sep) ++accent;
      }
      if (*code == ':')
        while (*code && *code != sep) s.push_back(*code++);
    }
    ++count;
    // Code, prefix and accent lists move on by one item per analysis and have to stay in step,
    // since the i-th item of each belongs to the i-th analysis.
    if (*code == sep) {
      s.push_back(sep);
      ++code;
    }
  }
  return count;
}

// The expansion of entry e for the form into out (from index 0), in UTF-8
// for a Latin-1 dictionary. Returns the number of analyses; out is left
// untouched when there are none.
uint32_t expand(d_string* out, const char* word, const char* form, uint32_t e, const mdic* d,
                const char* who) {
  // Built in a local string, so `out` changes only when there is something to give.
  std::string s;
  const uint32_t count = expand_text(s, word, form, e, d, false, lookup_error(who));
  if (count == 0) return 0;
  if (d->latin1) {
    latin1_to_utf8_d_string(out, s.c_str());
  } else {
    clear_d_string(out);
    cat_bytes_d_string(out, s.data(), s.size());
  }
  return count;
}

// The looked-up form: the word, or its Latin-1 form. False when unknown.
bool form_of(std::string& form, const char* word, const mdic* d) {
  if (!d->latin1) {
    form = word;
    return true;
  }
  const size_t n = std::strlen(word);
  // Counted in UTF-8 bytes. Each Latin-1 character comes from at least one of them, so at most 99
  // bytes and the NUL go into the buffer. A longer word counts as unknown.
  if (n >= 100) return false;
  char buffer[101];
  utf8_to_latin1_buffer(buffer, word);
  form = buffer;
  return true;
}

}  // namespace

uint32_t lookup_word_nogermanic_mdic(d_string* out, const char* word, const mdic* d, int use_tail) {
  std::string form;
  if (!form_of(form, word, d)) return 0;
  const uint32_t e = entry_of(d, form.c_str(), use_tail);
  if (e == MV_NONE) return 0;
  return expand(out, word, form.c_str(), e, d, "lookup_word_nogermanic_mdic");
}

uint32_t lookup_word_str_mdic(char* out, size_t size, const char* word, const mdic* d) {
  // Less than two bytes leave no room for a character and the NUL; the test also keeps `size - 1`
  // below from wrapping.
  if (size < 2) return 0;
  std::string form;
  if (!form_of(form, word, d)) return 0;
  const uint32_t e = entry_of(d, form.c_str(), 0);
  if (e == MV_NONE) return 0;
  std::string s;
  // The simple expansion is asked for, so for a dictionary with prefix or accent codes the text
  // can differ from what `lookup_word_nogermanic_mdic` gives.
  const uint32_t count =
      expand_text(s, word, form.c_str(), e, d, true, lookup_error("lookup_word_str_mdic"));
  if (count == 0) return 0;
  if (d->latin1) {
    // A Latin-1 byte takes at most two bytes in UTF-8, hence twice the size and one for the NUL.
    std::unique_ptr<d_string, free_fn<free_d_string>> utf8(new_d_string(s.size() * 2 + 1));
    if (utf8 == nullptr) return 0;
    latin1_to_utf8_d_string(utf8.get(), s.c_str());
    s = get_d_string(utf8.get());
  }
  // A result that does not fit is not cut short: the call returns 0 and leaves the buffer alone.
  if (s.size() > size - 1) return 0;
  std::memcpy(out, s.c_str(), s.size() + 1);
  return count;
}

int get_root_from_num_mdic(d_string* out, const char* word, uint32_t value, const mdic* d) {
  // `value` counts from 1, so 0 has to be refused before the subtraction below.
  if (value == MV_NONE || value == 0 || d->morpho == nullptr || value > d->morpho->entry_count)
    return 0;
  std::string form;
  if (!form_of(form, word, d)) return 0;
  std::string s;
  const removal_error error{
      "mvmrph/mdic/mdic_germanic", "get_root_from_num_mdic",
      "The word \"%s\" is shorter than the number of letters (%u) to remove\n"};
  // All analyses are expanded although only the first lemma is kept, so a removal error in a later
  // one also gives 0.
  if (expand_text(s, word, form.c_str(), value - 1, d, true, error) == 0) return 0;
  // Ends at ":" or the separator, whichever comes first, because a first analysis may have no tag.
  const size_t end = s.find_first_of(std::string(":") + d->morpho->separator);
  s.resize(end == std::string::npos ? s.size() : end);
  if (d->latin1) {
    latin1_to_utf8_d_string(out, s.c_str());
  } else {
    copy_d_string(out, s.c_str());
  }
  return 1;
}

uint32_t lookup_word_normalised_mdic(d_string* out, const char* word, const mdic* d,
                                     mdic_context* context) {
  const uint32_t n = lookup_word_mdic(out, word, d);
  // The word as written comes first; the normaliser is tried only when that finds nothing.
  if (n != 0 || d->normaliser == nullptr) return n;
  borrowed_string form(context), scratch(context);
  if (!form || !scratch) return 0;
  if (apply_trans_to_string_fso(form.get(), word, d->normaliser, 0, 1, scratch.get()) == MV_NONE)
    return 0;
  return lookup_word_mdic(out, get_d_string(form.get()), d);
}

uint32_t lookup_word_mdic(d_string* out, const char* word, const mdic* d) {
  // A wrapping dictionary answers through its own object, all others through the table from the
  // start state.
  if (d->kind != 0)
    return lookup_word_mdic_o_joined(out, word, static_cast<const mdic_o*>(d->mdic_o));
  return lookup_word_nogermanic_mdic(out, word, d, 0);
}

uint32_t lookup_word_nogermanic_mdic_words_only(d_string* out, const char* word, const mdic* d,
                                                int use_tail) {
  const uint32_t n = lookup_word_nogermanic_mdic(out, word, d, use_tail);
  if (n == 0) return 0;
  if (!d->use_prefix_codes && !d->accent_map) {
    // Only the first lemma.
    const char* s = get_d_string(out);
    size_t i = 0;
    while (s[i] && s[i] != ':' && s[i] != d->morpho->separator) ++i;
    // The text is cut in place, so "tuer:N,tueren:V" becomes "tuer". The result is still the
    // number of analyses, here 2.
    set_length_d_string(out, i);
    get_d_string(out)[i] = 0;
  }
  return n;
}

namespace {

// The separator of the analyses lookup_word_mdic gives: a wrapping
// dictionary joins its object's analyses with ",", and has no table.
char analysis_separator(const mdic* d) {
  return d->kind != 0 || d->morpho == nullptr ? ',' : d->morpho->separator;
}

}  // namespace

uint32_t lookup_root_mdic(d_string* out, const char* word, const mdic* d) {
  // Looked up in a string of its own, so `out` is untouched for an unknown word and callers can
  // keep the word itself.
  std::unique_ptr<d_string, free_fn<free_d_string>> tmp(new_d_string(64));
  if (!tmp) return 0;
  const uint32_t n = lookup_word_mdic(tmp.get(), word, d);
  if (n == 0) return 0;
  const char* s = get_d_string(tmp.get());
  // Only ":" ends the root here, not the separator: "a,b:N" gives "a,b", where
  // `get_root_from_num_mdic` would give "a" with "," as separator.
  const char* colon = std::strchr(s, ':');
  ncopy_d_string(out, s, colon ? static_cast<uint64_t>(colon - s) : std::strlen(s));
  return n;
}

namespace {

// Walks the analyses of text (joined by sep): calls fn(lemma, tag) per
// analysis, tag null when it has no ":".
template <class F>
void for_each_analysis(const char* text, char sep, F fn) {
  const char* p = text;
  while (*p) {
    const char* end = p;
    while (*end && *end != sep) ++end;
    // The colon is looked for inside this analysis only, so a lemma without a tag does not take
    // the tag of the next. The flag passed to `fn` tells the empty tag of "tuer:" from no tag at
    // all.
    const char* colon = static_cast<const char*>(std::memchr(p, ':', static_cast<size_t>(end - p)));
    if (colon)
      fn(std::string(p, colon), std::string(colon + 1, end), true);
    else
      fn(std::string(p, end), std::string(), false);
    p = *end ? end + 1 : end;
  }
}

uint32_t distinct(d_string* out, const char* word, const mdic* d, char mark, d_string* scratch,
                  bool tags) {
  const uint32_t n = lookup_word_mdic(scratch, word, d);
  if (n == 0) return 0;
  // Each item is followed by `mark`, the last one too, so the search for it in `has` finds an end
  // for every item.
  std::string acc;
  uint32_t items = 0;
  auto has = [&](const std::string& x) {
    size_t p = 0;
    while (p < acc.size()) {
      const size_t q = acc.find(mark, p);
      // Whole items are compared, so "tuer" is not taken for present because "tueren" is.
      if (acc.compare(p, q - p, x) == 0 && q - p == x.size()) return true;
      p = q + 1;
    }
    return false;
  };
  for_each_analysis(get_d_string(scratch), analysis_separator(d),
                    [&](const std::string& lemma, const std::string& tag, bool) {
                      const std::string& item = tags ? tag : lemma;
                      if (!has(item)) {
                        acc += item;
                        acc.push_back(mark);
                        ++items;
                      }
                    });
  clear_d_string(out);
  cat_bytes_d_string(out, acc.data(), acc.size());
  // Lemmas are counted once each, but for tags the number of analyses is returned:
  // "tuer:N,tueren:N" gives one tag and the result 2.
  return tags ? n : items;
}

}  // namespace

uint32_t lookup_lemmas_mdic(d_string* out, const char* word, const mdic* d, char mark,
                            d_string* scratch) {
  return distinct(out, word, d, mark, scratch, false);
}

uint32_t lookup_tags_mdic(d_string* out, const char* word, const mdic* d, char mark,
                          d_string* scratch) {
  return distinct(out, word, d, mark, scratch, true);
}

uint32_t lookup_lemmas_with_tag_mdic(d_string* out, const char* text, const mdic* d,
                                     mdic_context* context) {
  // Split at the first ":", so a tag may contain further colons. It has to match the whole tag of
  // an analysis.
  const char* colon = std::strchr(text, ':');
  if (colon == nullptr) return 0;
  const std::string word(text, colon);
  const std::string tag(colon + 1);
  d_string* scratch = get_string_mdic_context(context);
  if (scratch == nullptr) return 0;
  const uint32_t n = lookup_word_mdic(scratch, word.c_str(), d);
  uint32_t found = 0;
  std::string acc;
  if (n > 0) {
    for_each_analysis(get_d_string(scratch), analysis_separator(d),
                      [&](const std::string& lemma, const std::string& t, bool has_tag) {
                        if (!has_tag || t != tag) return;
                        // Joined with the separator of the lookup itself; the split variant relies
                        // on this to find the ends. A lemma that occurs twice is listed twice.
                        if (found++) acc.push_back(analysis_separator(d));
                        acc += lemma;
                      });
  }
  // Given back before the test below, so the string returns to the context whether or not
  // something was found.
  put_string_mdic_context(context, scratch);
  if (found == 0) return 0;
  copy_d_string(out, acc.c_str());
  return found;
}

uint32_t lookup_lemmas_with_tag_split_mdic(d_string* out, const char* text, const mdic* d,
                                           mdic_context* context) {
  const uint32_t n = lookup_lemmas_with_tag_mdic(out, text, d, context);
  if (n == 0) return 0;
  char* s = get_d_string(out);
  // Replacing separators by NUL keeps the length, so the caller can step through n strings in
  // `out`.
  const uint64_t length = length_d_string(out);
  for (uint64_t i = 0; i < length; ++i)
    if (s[i] == analysis_separator(d)) s[i] = 0;
  return n;
}

void apply_accent_codes(char* text, const char* list, const uint8_t* map) {
  char* at = text;
  const char* p = list;
  // Handles the codes of one analysis, up to "," or the end. Each code is a count followed by the
  // byte to put in; without digits the count is 0.
  while (*p && *p != ',') {
    uint32_t n = 0;
    while (*p >= '0' && *p <= '9') n = n * 10 + static_cast<uint32_t>(*p++ - '0');
    if (*p == 0 || *p == ',') break;
    const uint8_t x = static_cast<uint8_t>(*p++);
    // `map` gives the plain letter that byte x replaces. A result of 0 means there is none, and
    // the code is skipped.
    const char b = static_cast<char>(map[x]);
    if (b == 0) continue;
    // Skip n occurrences of b, then replace the next one.
    char* q = at;
    uint32_t skipped = 0;
    // With x mapped to "u", the codes "0x1x" turn "uuuu" into "xuxu": the first replaces the first
    // letter, the second passes over one and replaces the next.
    while (*q && (*q != b || skipped < n)) {
      if (*q == b) ++skipped;
      ++q;
    }
    if (*q == 0) continue;
    *q = static_cast<char>(x);
    // The next count starts behind the replaced letter. When no letter was found, the start stays
    // where it was. One byte replaces one byte, so the text keeps its length.
    at = q + 1;
  }
}
