// Words the Chinese dictionary does not know, found among the characters
// the lattice leaves alone. After a sentence is segmented, each run of two
// or more one-character segments of CJK ideographs (U+4E00 to U+9FD5) that
// is not itself a dictionary word is cut again by a character model of four
// states (the character begins a word, continues it, ends it, or stands
// alone): the most probable state sequence (Viterbi) gives the words, as the
// word-frequency list's own segmenter cuts unknown words.
//
// The model is the dictionary's third classifier when it carries one: the
// class text of "start" holds the four start log probabilities, that of
// "trans" the sixteen transition log probabilities (from each state to each
// state), and that of a character its four emission log probabilities, each
// list in the state order begin, middle, end, single, blank-separated, "x"
// for an impossible one. A dictionary whose third classifier has no "trans"
// class has no model and its segmentation is left as it is. The model is
// decoded into a table when the dictionary gets the classifier, so that
// segmenting looks each character up by its code.
//
// Thread safety: a decoded model is read-only; segmenting reads the
// dictionary only.
#pragma once

#include <cstdint>
#include <vector>

struct c_mdic;
struct d_int;

// The model decoded from the dictionary's third classifier when the
// classifier is set or read (chinese_unknown_model_of), then read-only:
// the start and transition rows and the emission rows of the ideographs.
struct chinese_unknown_model {
  double start[4];
  double trans[4][4];
  std::vector<double> emit;  // four per unit from kFirst to kLast
  static constexpr uint32_t kFirst = 0x4E00, kLast = 0x9FD5;
};

// A new model decoded from d's third classifier, or null when d has no
// model (no classifier, or no "trans" class). Release with
// free_chinese_unknown_model.
chinese_unknown_model* chinese_unknown_model_of(const c_mdic* d);
void free_chinese_unknown_model(chinese_unknown_model* m);

// The states (0 begin, 1 middle, 2 end, 3 single) of the most probable path
// over n characters whose emission rows are emit[4 * i .. 4 * i + 3]; ties
// go to the later state in the order begin, end, middle, single, as the
// word-frequency list's segmenter breaks them. REQUIRES: n >= 1.
void chinese_unknown_path(std::vector<uint8_t>* states, const chinese_unknown_model& m,
                          const double* emit, uint32_t n);

// Rewrites the segmentation (exclusive ends and types of count segments of
// text) with the runs of single ideographs cut by d's model (d->unknown);
// words of two or more characters get the type J_TAG_UNKNOWN, single
// characters keep theirs. Returns the new number of segments (at most
// count); without a model, count.
uint32_t chinese_join_unknown_runs(d_int* ends, d_int* types, uint32_t count, const uint16_t* text,
                                   const c_mdic* d);
