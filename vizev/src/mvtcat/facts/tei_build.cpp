// Token, root, part-of-speech and concept items of a sentence.
#include "mvtcat/facts/tei_build.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "mvcjk/token_list.h"
#include "mvcjk/tokenizer_set.h"
#include "mvcjk/u_tokenizer_o.h"
#include "mvcl/chmap.h"
#include "mvdt/alph_o.h"
#include "mvfs/fso_query.h"
#include "mvltk/fpat.h"
#include "mvmrph/mdic_context.h"
#include "mvmrph/mdic_germanic.h"
#include "mvstd/base.h"
#include "mvstd/d_int.h"
#include "mvstd/d_int2.h"
#include "mvstd/d_string.h"
#include "mvstd/d_strings.h"
#include "mvstd/d_ustring.h"
#include "mvstd/encoding.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"
#include "mvtag/hntagger.h"
#include "mvtcat/concepts/concepts.h"
#include "mvtcat/concepts/concepts_context.h"
#include "mvtcat/concepts/concepts_extract.h"
#include "mvtcat/concepts/concepts_result.h"
#include "mvtcat/facts/lei_data.h"
#include "mvtcat/facts/lei_run.h"
#include "mvtcat/facts/tei.h"
#include "mvtcat/facts/tei_graph.h"
#include "mvtcat/light_concepts/light_concepts.h"
#include "mvtkzo/tokenizer_o.h"

namespace {

using string_own = std::unique_ptr<d_string, free_fn<free_d_string>>;

// Stores the item, which numbers it and adds its arc from first to end; end is exclusive. Returns
// null, with the state's lists unchanged, when the pool has no memory.
tei_item* add_plain_item(tei* s, uint32_t kind, uint32_t label, uint32_t first, uint32_t end) {
  tei_item* it = new_item_tei(s);
  if (it == nullptr) return nullptr;
  it->kind = kind;
  it->label = label;
  it->weight = 1;
  set_span_tei_item(it, first, end);
  add_item_tei(s, it);
  return it;
}

// The token item's word token of the state, appended at the next token
// index.
void add_token_item(tei* s, const std::string& text) {
  // The index comes from token_items and not from nb_tokens, which segment_tei sets only after its
  // loop.
  const uint32_t i = static_cast<uint32_t>(s->token_items.size());
  const uint32_t label = find_or_add_alph_o(s->alphabet, text.c_str());
  tei_item* it = add_plain_item(s, TEI_PLAIN, label, i, i + 1);
  // MV_NONE is stored for a failed item so that token_items stays aligned with the sentence; users
  // of the list test for it.
  s->token_items.push_back(it != nullptr ? it->number : MV_NONE);
}

// One root item ("r_" and the analysis up to its first colon) and one
// part-of-speech item (":" and the tag) for token i, with the word-part
// detour and the ROOT, POS and ROOT_POS relations.
void add_root_and_tag(tei* s, uint32_t i, const char* analysis, const char* tag, uint32_t wp) {
  const uint32_t token_item = i < s->token_items.size() ? s->token_items[i] : MV_NONE;
  // A token without an item, or without an analysis or a tag, gets neither root nor detour.
  if (token_item == MV_NONE || analysis == nullptr || tag == nullptr) return;
  std::string root = std::string("r_") + analysis;
  // "house:N" gives "r_house"; without a colon the whole analysis is kept.
  root = root.substr(0, root.find(':'));
  tei_item* r =
      add_plain_item(s, TEI_PLAIN, find_or_add_alph_o(s->alphabet, root.c_str()), i, i + 1);
  if (r == nullptr) return;
  add_relation_tei(s, TREL_ROOT, token_item, r->number);
  // States 0 to nb_tokens are the boundaries between tokens, so the detour states must lie above
  // them. With 3 tokens the first new state is at least 4. nb_tokens must therefore be final
  // before this is called.
  const uint32_t e = new_state_tei(s, s->nb_tokens + 1);
  // The detour runs beside the token's own arc: from i by the word-part label to e, by the token
  // item to the next state, and by the part-of-speech item to i + 1. A path can so read the word
  // and its tag one after the other, although both cover the same single token.
  add_arc_tei(s, i, MV_NONE, e, wp);
  const uint32_t detour = new_state_tei(s, s->nb_tokens + 1);
  add_arc_tei(s, e, token_item, detour, 0);
  const std::string label = std::string(":") + tag;
  tei_item* p =
      add_plain_item(s, TEI_PLAIN, find_or_add_alph_o(s->alphabet, label.c_str()), i, i + 1);
  if (p == nullptr) return;
  // The arc is filed under the part-of-speech item, so removing that item also closes the detour.
  add_arc_tei(s, detour, p->number, i + 1, 0);
  add_relation_tei(s, TREL_POS, token_item, p->number);
  add_relation_tei(s, TREL_ROOT_POS, r->number, p->number);
}

// Root and part-of-speech items through the light-tokenizer settings:
// token items from their segmenter, roots and tags from a token list of
// the sentence.
uint32_t build_tei_from_token_list(tei* s, const tokenizer_set* settings, lei_context* ctx) {
  // The caller has already synchronised the state with the data. This call fills the sentence and
  // the token items, and the roots and tags below are attached to those by index.
  segment_tei(s, settings->segmenter, settings->char_map, ENCODING_UTF8);
  if (s->nb_tokens == 0) return 0;
  token_list* list = get_token_list_lei_context(ctx, settings);
  // Without a list the sentence still has its token items, so their count is returned and only
  // roots and tags are missing.
  if (list == nullptr) return s->nb_tokens;
  const std::string text = get_text_tei(s);
  const uint32_t listed = tokenize_text_token_list(list, text.c_str(), ENCODING_UTF8, settings,
                                                   ctx->token_ctx, nullptr);
  const uint32_t wp = find_or_add_alph_o(s->alphabet, TEI_WORD_PART_LABEL);
  // Both cut the same text with the same segmenter; should they disagree,
  // only the tokens both have get roots and tags.
  const uint32_t n = std::min(s->nb_tokens, listed);
  for (uint32_t i = 0; i < n; ++i)
    add_root_and_tag(s, i, get_token_text_token_list(list, i), get_token_tag_token_list(list, i),
                     wp);
  return s->nb_tokens;
}

}  // namespace

int tokenize_tei(tei* s, tokenizer_o* tokenizer) {
  if (tokenizer == nullptr || s->alphabet == nullptr) return 1;
  // The first tokenizer after a reset is remembered and another one is refused, because token
  // numbers from two tokenizers would not denote the same words. reset_tei lifts the binding.
  if (s->bound_tokenizer == nullptr) {
    s->bound_tokenizer = tokenizer;
  } else if (s->bound_tokenizer != tokenizer) {
    P_THROWF(MV_ERROR, "Incompatible tokenizer");
  }
  token* tok = new_token_tokenizer_o(tokenizer);
  if (tok == nullptr) return 1;
  // A copy, so the loop does not depend on the state's own string while the state is being filled.
  const std::string text = get_text_tei(s);
  for (int more = first_token_tokenizer_o(tokenizer, tok, text.c_str()); more != 0;
       more = next_token_tokenizer_o(tokenizer, tok, text.c_str())) {
    // Virtual tokens are left out, so token numbers count only the others;
    // match_light_concepts_lei skips them in the same way.
    if (tok->is_virtual != 0) continue;
    const char* t = get_text_token(tok) != nullptr ? get_text_token(tok) : "";
    s->sentence.push_back({t, tok->char_start, tok->char_end});
  }
  free_token_tokenizer_o(tokenizer, tok, 0);
  s->nb_tokens = static_cast<uint32_t>(s->sentence.size());
  // All tokens are numbered first and their items added afterwards. The loop starts at 0, so the
  // sentence and token_items are expected to be empty on entry, as after reset_tei.
  for (uint32_t i = 0; i < s->nb_tokens; ++i) add_token_item(s, s->sentence[i].text);
  return 1;
}

// Converts the sentence to UTF-16 units while keeping the byte position of each unit, cuts the
// units into words, and turns each word back into text for its label. Returns 1 in every case;
// whether there are words shows in nb_tokens.
int segment_tei(tei* s, u_tokenizer_o* segmenter, const chmap* map, int32_t encoding) {
  if (segmenter == nullptr || s->alphabet == nullptr) return 1;
  const std::string text = get_text_tei(s);
  std::unique_ptr<d_ustring, free_fn<free_d_ustring>> units(new_d_ustring(64)),
      word(new_d_ustring(16));
  std::unique_ptr<d_int, free_fn<free_d_int>> positions(new_d_int(64));
  string_own back(new_d_string(16));
  if (units == nullptr || word == nullptr || positions == nullptr || back == nullptr) return 1;
  if (!touni_map_chmap(units.get(), positions.get(), text.c_str(),
                       static_cast<uint32_t>(text.size()), encoding, map))
    return 1;
  const uint16_t* u = get_d_ustring(units.get());
  const uint32_t count = units->length;
  u_tokenizer_state* st = new_state_u_tokenizer_o(segmenter);
  if (st == nullptr) return 1;
  // From now on token_start_tei and token_end_tei read the lists filled below. The flag is set
  // only once nothing can fail as a whole any more, so an early return leaves the other way of
  // looking up offsets in force.
  s->offsets_from_lists = 1;
  for (u_tokenizer_state* at = first_token_u_tokenizer_o(segmenter, st, u); at != nullptr;
       at = next_token_u_tokenizer_o(segmenter, st, u)) {
    const uint32_t start = st->start, end = st->end;
    // The end unit is inclusive and the position after it is read below, so it must lie inside the
    // text.
    if (start > end || end >= count) continue;
    // A lone ideographic space is no word of the token list that gives the
    // roots and tags: skipped here too, so that both number the same words.
    if (start == end && u[start] == 0x3000) continue;
    // Bytes of the sentence text: the first unit's, up to the byte before
    // the unit after the last.
    const int32_t b0 = get_d_int(positions.get(), start);
    // With three-byte characters, units 2 to 3 have positions 6 and 9 and the next unit 12, so the
    // word covers bytes 6 to 11.
    const int32_t b1 = get_d_int(positions.get(), end + 1) - 1;
    if (b0 < 0 || b1 < b0) continue;
    set_units_d_ustring(word.get(), u + start, end - start + 1);
    clear_d_string(back.get());
    if (!from_utf16_chmap(back.get(), get_d_ustring(word.get()), encoding, map)) continue;
    // The offset lists are indexed by token number from the start of the
    // text, with the sentence's byte offset added.
    const uint32_t token = s->sentence_token_offset + static_cast<uint32_t>(s->sentence.size());
    s->first_offsets.resize(token + 1, 0);
    s->last_offsets.resize(token + 1, 0);
    s->first_offsets[token] = b0 + static_cast<int32_t>(s->sentence_byte_offset);
    s->last_offsets[token] = b1 + static_cast<int32_t>(s->sentence_byte_offset);
    // The sentence keeps offsets within the sentence text, while the lists above hold offsets
    // within the whole text.
    s->sentence.push_back(
        {get_d_string(back.get()), static_cast<uint32_t>(b0), static_cast<uint32_t>(b1)});
    add_token_item(s, s->sentence.back().text);
  }
  free_state_u_tokenizer_o(segmenter, st, 0);
  s->nb_tokens = static_cast<uint32_t>(s->sentence.size());
  return 1;
}

uint32_t build_tei_from_mdic(tei* s, const lei_data* data, lei_context* ctx) {
  // Nothing may be added before this has succeeded, since the labels go into the state's alphabet.
  if (!sync_tei_lei(s, data, ctx)) return 0;
  const lei_data* base = base_lei_data(data);
  tokenize_tei(s, get_tokenizer_lei_data(base));
  // Without a dictionary the sentence is left with token items alone.
  if (s->nb_tokens == 0 || base->dictionary == nullptr) return s->nb_tokens;
  string_own parts(new_d_string(64));
  string_own analyses(new_d_string(256));
  if (parts == nullptr || analyses == nullptr) return s->nb_tokens;
  const uint32_t wp = find_or_add_alph_o(s->alphabet, TEI_WORD_PART_LABEL);
  // The token count is fixed here; the items added below are roots and tags and do not change it.
  const uint32_t n = s->nb_tokens;
  for (uint32_t j = 0; j < n; ++j) {
    const std::string word = s->sentence[j].text;
    const uint32_t token_item = s->token_items[j];
    if (token_item == MV_NONE) continue;
    clear_d_string(parts.get());
    clear_d_string(analyses.get());
    // A word without an analysis keeps its token item and its own arc, but gets no detour.
    if (analyse_compound_mdic(parts.get(), analyses.get(), word.c_str(), base->dictionary,
                              ctx->mdic_ctx, 0) != 1)
      continue;
    const std::string all = get_d_string(analyses.get());
    // Roots and tags share one set of seen labels. They cannot be confused, as roots begin with
    // "r_" and tags with a colon.
    std::set<uint32_t> seen;
    std::vector<uint32_t> tags;
    uint32_t root_item = MV_NONE;
    uint32_t detour = MV_NONE;  // state I
    size_t at = 0;
    // Walks the comma-separated entries. "run:V,run:N" yields root r_run and tag :V, then tag :N
    // for the same root, which gets no second item. The result is three items, a ROOT_POS relation
    // from r_run to each tag, and a POS_ALT relation from :N back to :V.
    for (bool first_entry = true; at <= all.size(); first_entry = false) {
      size_t comma = all.find(',', at);
      if (comma == std::string::npos) comma = all.size();
      const std::string entry = all.substr(at, comma - at);
      at = comma + 1;
      const size_t colon = entry.find(':');
      const std::string root = "r_" + entry.substr(0, colon);
      const uint32_t root_label = find_or_add_alph_o(s->alphabet, root.c_str());
      if (seen.insert(root_label).second) {
        tei_item* r = add_plain_item(s, TEI_PLAIN, root_label, j, j + 1);
        if (r != nullptr) {
          add_relation_tei(s, TREL_ROOT, token_item, r->number);
          root_item = r->number;
        }
      }
      // One detour serves all the tags of a token: it is opened once, and each tag then adds its
      // own arc from its last state to j + 1.
      if (first_entry) {
        const uint32_t e = new_state_tei(s, s->nb_tokens + 1);
        add_arc_tei(s, j, MV_NONE, e, wp);
        detour = new_state_tei(s, s->nb_tokens + 1);
        add_arc_tei(s, e, token_item, detour, 0);
      }
      if (colon != std::string::npos) {
        // The tag keeps its colon, which gives the same form of label as add_root_and_tag builds.
        const std::string tag = entry.substr(colon);
        const uint32_t tag_label = find_or_add_alph_o(s->alphabet, tag.c_str());
        if (seen.insert(tag_label).second) {
          tei_item* p = add_plain_item(s, TEI_PLAIN, tag_label, j, j + 1);
          if (p != nullptr) {
            add_arc_tei(s, detour, p->number, j + 1, 0);
            add_relation_tei(s, TREL_POS, token_item, p->number);
            if (root_item != MV_NONE) add_relation_tei(s, TREL_ROOT_POS, root_item, p->number);
            // Must run before the tag joins the list, or it would be related to itself. A third
            // tag gets two of these relations, one to each earlier tag.
            for (uint32_t earlier : tags) add_relation_tei(s, TREL_POS_ALT, p->number, earlier);
            tags.push_back(p->number);
          }
        }
      }
      // The last entry ends at the end of the string and not at a comma.
      if (comma == all.size()) break;
    }
  }
  return s->nb_tokens;
}

// Picks the source of roots and tags: the tagger if there is one, else the light-tokenizer
// settings, else the dictionary.
uint32_t build_tei_from_tagger(tei* s, const lei_data* data, lei_context* ctx) {
  const lei_data* base = base_lei_data(data);
  const hntagger* tagger = get_tagger_lei_data(base);
  const tokenizer_set* settings =
      tagger == nullptr ? get_token_list_settings_lei_data(base) : nullptr;
  // Comes before the synchronisation because build_tei_from_mdic does its own.
  if (tagger == nullptr && settings == nullptr) return build_tei_from_mdic(s, data, ctx);
  if (!sync_tei_lei(s, data, ctx)) return 0;
  if (tagger == nullptr) return build_tei_from_token_list(s, settings, ctx);
  tokenizer_o* tokenizer = get_tokenizer_lei_data(base);
  tokenize_tei(s, tokenizer);
  if (s->nb_tokens == 0) return 0;
  tagger_state* ts = get_tagger_state_lei_context(ctx, tagger);
  if (ts == nullptr) return s->nb_tokens;
  // A local copy, because the tagger is given a writable buffer.
  std::string text = get_text_tei(s);
  const uint32_t tagged =
      tag_sentence_htagger(ts, text.data(), tagger, ctx->tagging, tokenizer, nullptr);
  const uint32_t wp = find_or_add_alph_o(s->alphabet, TEI_WORD_PART_LABEL);
  // Only tokens known to both sides get roots and tags, which keeps the index within both lists.
  const uint32_t n = std::min(s->nb_tokens, tagged);
  for (uint32_t i = 0; i < n; ++i)
    add_root_and_tag(s, i, info_tagger_state(ts, i), tag_tagger_state(ts, i), wp);
  return s->nb_tokens;
}

uint32_t build_tei_items_lei(tei* s, const lei_data* data, lei_context* ctx) {
  return has_tagger_lei_data(base_lei_data(data)) ? build_tei_from_tagger(s, data, ctx)
                                                  : build_tei_from_mdic(s, data, ctx);
}

int add_concept_items_lei(tei* s, const lei_data* data, const lei_options* options,
                          lei_context* ctx) {
  if (data->concept_set == nullptr || options->concepts_ctx == nullptr) return 1;
  // Created at the first use and kept in the context, so later sentences reuse it.
  if (ctx->concepts_res == nullptr) {
    ctx->concepts_res = new_concepts_result(data->concept_set);
    if (ctx->concepts_res == nullptr) return 1;
  }
  // Light-tokenizer settings work on UTF-8 text.
  if (get_token_list_settings_lei_data(data) != nullptr)
    set_encoding_concepts_context(options->concepts_ctx, "utf8");
  std::string text = get_text_tei(s);
  extract_concepts(ctx->concepts_res, text.data(), data->concept_set, options->concepts_ctx,
                   ctx->tx_work);
  string_own name(new_d_string(32));
  if (name == nullptr) return 1;
  for (uint32_t i = 0; i < get_nb_matches_concepts_result(ctx->concepts_res); ++i) {
    uint32_t first = 0, last = 0;
    if (!get_match_token_span_concepts_result(&first, &last, i, ctx->concepts_res)) continue;
    get_match_name_concepts_result(name.get(), i, data->concept_set, ctx->concepts_res);
    const uint32_t label = find_or_add_alph_o(s->alphabet, get_d_string(name.get()));
    // The match gives its last token inclusively, while a span ends exclusively: tokens 2 to 3
    // become the span 2 to 4.
    add_plain_item(s, TEI_CONCEPT, label, first, last + 1);
  }
  return 1;
}

// ---- light concepts ----

light_matches* new_light_matches() { return new (std::nothrow) light_matches; }

void free_light_matches(light_matches* list) { delete list; }

// Only the count goes back to 0 and the entries stay for reuse, so readers must go by count and
// not by the size of the vector.
void clear_light_matches(light_matches* list) { list->count = 0; }

void add_light_match(light_matches* list, const char* name, uint32_t first_token,
                     uint32_t last_token, uint32_t first_byte, uint32_t last_byte) {
  // Grows only when no entry is left over from an earlier, longer result.
  if (list->list.size() <= list->count) list->list.emplace_back();
  list->list[list->count++] = {name, first_token, last_token, first_byte, last_byte};
}

namespace {

// The end is inclusive. The pattern counts from 0 and becomes MV_NONE when the match is dropped.
struct regex_triple {
  uint32_t start, end, pattern;
};

// Drops, within each expression, a match inside the current longer one.
void remove_contained_regex_matches(std::vector<regex_triple>* t) {
  size_t cur = 0;
  for (size_t i = 1; i < t->size(); ++i) {
    regex_triple& c = (*t)[cur];
    regex_triple& x = (*t)[i];
    // Another pattern starts a new group, so matches of different expressions never drop each
    // other.
    if (c.pattern == MV_NONE || x.pattern != c.pattern) {
      cur = i;
      continue;
    }
    if (x.end > c.end) {
      if (c.start >= x.start) c.pattern = MV_NONE;
      cur = i;
    } else if (x.end < c.end) {
      if (x.start >= c.start)
        x.pattern = MV_NONE;
      else
        cur = i;
    } else if (x.start > c.start) {
      x.pattern = MV_NONE;
    } else if (x.start < c.start) {
      c.pattern = MV_NONE;
      cur = i;
    }
  }
}

// The concept names of set t (0-based).
std::vector<std::string> set_names(const light_concepts* lc, uint32_t t) {
  std::vector<std::string> out;
  if (lc->set_members == nullptr || t >= lc->set_count) return out;
  for (uint32_t i = 0; i < lc->set_sizes[t]; ++i) {
    const auto c = static_cast<uint32_t>(get_static_d_int2(lc->set_members, t, i));
    // An entry outside the range of concepts is passed over; a negative one is too, since it
    // becomes a very large number in the cast.
    if (c < lc->concept_count) out.push_back(get_static_d_strings(c, lc->names));
  }
  return out;
}

}  // namespace

// Collects matches from two independent sources, the dictionary over the tokens and the
// expressions over the raw text. The list is cleared first, so it is empty when there is nothing
// to match. Without a tokenizer the dictionary part is skipped and the expressions still run.
int match_light_concepts_lei(light_matches* list, const char* text, const light_concepts* lc) {
  clear_light_matches(list);
  if (lc == nullptr || text == nullptr) return 1;
  const size_t n = std::strlen(text);
  std::vector<tei_token> tokens;
  if (lc->tokenizer != nullptr) {
    token* tok = new_token_tokenizer_o(lc->tokenizer);
    if (tok == nullptr) return 1;
    for (int more = first_token_tokenizer_o(lc->tokenizer, tok, text); more != 0;
         more = next_token_tokenizer_o(lc->tokenizer, tok, text))
      if (tok->is_virtual == 0)
        tokens.push_back({get_text_token(tok) != nullptr ? get_text_token(tok) : "",
                          tok->char_start, tok->char_end});
    free_token_tokenizer_o(lc->tokenizer, tok, 0);
  }
  std::unique_ptr<d_int, free_fn<free_d_int>> pos(new_d_int(16)), types(new_d_int(16));
  if (pos == nullptr || types == nullptr) return 1;
  if (lc->dictionary != nullptr && !tokens.empty()) {
    // "/tok/tok/.../": a separator belongs to the token after it.
    std::string framed;
    // One token number for each byte of framed. For "new" and "car" the string is "/new/car/":
    // bytes 0 to 3 map to token 0 and bytes 4 to 8 to token 1.
    std::vector<uint32_t> token_of;
    for (uint32_t i = 0; i < tokens.size(); ++i) {
      framed += '/';
      token_of.push_back(i);
      framed += tokens[i].text;
      token_of.insert(token_of.end(), tokens[i].text.size(), i);
    }
    framed += '/';
    // The closing separator has no token after it and goes to the last one. The test for an empty
    // token list above keeps size - 1 from wrapping.
    token_of.push_back(static_cast<uint32_t>(tokens.size() - 1));
    const int m = match_fpat(pos.get(), nullptr, types.get(), framed.c_str(), lc->dictionary, 0);
    for (int i = 0; i < m; ++i) {
      const auto a = static_cast<uint32_t>(get_d_int(pos.get(), 2 * static_cast<uint32_t>(i)));
      const auto b = static_cast<uint32_t>(get_d_int(pos.get(), 2 * static_cast<uint32_t>(i) + 1));
      const auto t = static_cast<uint32_t>(get_d_int(types.get(), static_cast<uint32_t>(i)));
      // Type 0 names no set, as sets are numbered from 1 here, and b must be at least 1 because b
      // - 1 is looked up.
      if (a >= token_of.size() || b == 0 || b - 1 >= token_of.size() || t == 0) continue;
      // A pair of 0 and 4 over "/new/car/" gives token 0 for both ends, since byte 3 is still the
      // end of "new". The byte offsets are then taken from the tokens, because positions in framed
      // do not match the text.
      const uint32_t first = token_of[a], last = token_of[b - 1];
      for (const std::string& name : set_names(lc, t - 1))
        add_light_match(list, name.c_str(), first, last, tokens[first].first, tokens[last].last);
    }
  }
  if (lc->regex != nullptr && n > 0) {
    const uint32_t m = apply_anchored_fso(pos.get(), types.get(), text, lc->regex, 0);
    std::vector<regex_triple> triples;
    for (uint32_t i = 0; i < m; ++i) {
      const auto t = static_cast<uint32_t>(get_d_int(types.get(), i));
      // Here too 0 stands for no set; the number is stored less 1 to fit set_names.
      if (t == 0) continue;
      triples.push_back({static_cast<uint32_t>(get_d_int(pos.get(), 2 * i)),
                         static_cast<uint32_t>(get_d_int(pos.get(), 2 * i + 1)), t - 1});
    }
    std::stable_sort(triples.begin(), triples.end(),
                     [](const regex_triple& x, const regex_triple& y) {
                       if (x.pattern != y.pattern) return x.pattern < y.pattern;
                       if (x.start != y.start) return x.start < y.start;
                       // At the same start the longer match comes first, so the shorter ones after
                       // it are found to lie inside it.
                       return x.end > y.end;
                     });
    remove_contained_regex_matches(&triples);
    // The token of a byte: the token holding it, else the next one.
    auto token_at = [&](uint32_t byte) {
      for (uint32_t i = 0; i < tokens.size(); ++i)
        if (tokens[i].last >= byte) return i;
      // A byte after the last token goes to that token. Without tokens the result is 0, so such
      // matches are all given token 0.
      return tokens.empty() ? 0u : static_cast<uint32_t>(tokens.size() - 1);
    };
    for (const regex_triple& x : triples) {
      // Skips the matches marked as dropped and those not wholly inside the text; n is the length,
      // so the last valid end is n - 1.
      if (x.pattern == MV_NONE || x.start > x.end || x.end >= n) continue;
      for (const std::string& name : set_names(lc, x.pattern))
        add_light_match(list, name.c_str(), token_at(x.start), token_at(x.end), x.start, x.end);
    }
  }
  return 1;
}

int add_light_concept_items_lei(tei* s, const lei_data* data, const lei_options*,
                                lei_context* ctx) {
  // The match list belongs to the context and is overwritten for each sentence.
  if (data->light == nullptr || ctx->light == nullptr) return 1;
  match_light_concepts_lei(ctx->light, get_text_tei(s), data->light);
  for (uint32_t i = 0; i < ctx->light->count; ++i) {
    const light_match& m = ctx->light->list[i];
    const uint32_t label = find_or_add_alph_o(s->alphabet, m.name.c_str());
    // The items have the same kind and span form as those of add_concept_items_lei, so users of
    // the graph see both alike. A match on token 1 alone becomes the span 1 to 2.
    add_plain_item(s, TEI_CONCEPT, label, m.first_token, m.last_token + 1);
  }
  return 1;
}
