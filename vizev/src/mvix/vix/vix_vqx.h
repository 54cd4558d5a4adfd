// vqx text: the analysed form of a field whose concepts were found before
// indexing. One context a line; each line a list of tokens separated by
// "/" (a NUL byte separates too; blanks around a token are not part of it). A token "SKIP" followed
// only by decimal digits n, when the next token is a tag (capital letters A to Z and "_" only,
// ending with "_") and no mark is open, opens a mark over the next n words, named by that tag; the
// mark stays open until those words are read. Every other token is a word.
//
// In vqx mode the builder reads the vdocs of a configuration's vqx fields
// through this form: words become the context's terms (looked up adding,
// never boolean), each mark one skip labelled with its tag's term (the
// concept term that question and concept searches find in the context),
// and at context level 4 each word keeps the form it was written in.
//
// concepts_vqx_text_vix writes this form from a plain text and the concept
// matches that concept extraction (mvtcat) finds in it, so that a build
// over documents with a concept set stores the concepts as skips.
//
// Errors are raised with code 0 through the error handler.
//
// Thread safety: the functions keep no state; a vqx record belongs to the
// build thread of its intake document.
#ifndef MVIX_VIX_VIX_VQX_H
#define MVIX_VIX_VIX_VQX_H

#include <cstddef>
#include <cstdint>
#include <string>

struct concepts;
struct concepts_context;
struct concepts_result;
struct tokenizer_o;
struct tx_work_context;
struct vdoc_ops;
struct vix_alph;
struct vix_context_batch;
struct vix_intake_doc;

// 1 when the token is a tag: capitals A to Z and "_" only, ending with "_".
int is_vqx_tag(const char* token, size_t length);

// Appends the words and marks of one line (length bytes, no line end) to
// the batch, whose level says what is kept: every word is looked up in
// dict (adding, case folded) and added at *position, which rises by one a
// word; at level 3 and above each mark adds a skip (start: the number of
// the batch's terms before its first word; its length n; its symbol the
// tag's term, looked up as written, adding); at level 4 each word gets its
// form code (0 the folded term equals the word, 1 the word is the term with
// its first letter upper-cased, 2 any other spelling, which is kept).
// A "SKIPn" token that no tag follows, or one met while a mark is open, is
// a word. Returns 1, or 0 after raising "the vqx output is corrupted\n"
// when a mark covers no word or more words than its line still holds, or
// when n does not fit 32 bits; 0 also when the dictionary refuses a term
// (its own message).
int read_vqx_line_vix(vix_context_batch* batch, const char* line, size_t length, vix_alph* dict,
                      uint32_t* position);

// The document record of an intake document in vqx mode: every slot as in
// new_intake_doc_ops_vix (vix_intake.h), except that a vdoc of a vqx field
// (the configuration's flag '1') has one context per line of its field
// text, read by read_vqx_line_vix, positions rising over the whole vdoc
// (an empty line gives no context). The terms that the intake added to a
// vqx field's text (its "stbt-" and "xybt-" terms, the latter boolean)
// form one last context of their own, so that they stay out of the
// sentences' texts.
// The record owns doc; its free slot frees both. Null when memory ran out.
vdoc_ops* new_vqx_intake_doc_ops_vix(vix_intake_doc* doc);
// 1 when a context of the vdoc last read through a vqx record failed (its
// error was raised; the vdoc lacks the contexts from that line on and the
// build is to be abandoned); 0 otherwise, also for any other record.
int vqx_read_failed_vix(const vdoc_ops* ops);

// Writes text in vqx form into out (replaced): every line of text is one
// line of out (a line without words gives an empty line); its words are
// the tokens of word_tokenizer, each cut at "/" into words; each concept
// match of the extraction (extract_concepts over a copy of text with set,
// ctx and work, into result) opens a mark before its first word, named by
// the match's concept name with small letters raised, every byte other
// than A to Z made "_", and "_" appended, over the words that lie wholly
// inside the match. A match is passed over when no word lies inside it,
// when it spans a line end, or when it begins inside the words of the
// mark before it (marks never overlap). A word that would read as a mark
// opener ("SKIP" and digits before a tag) is written with "skip" in small
// letters, which gives the same term. Returns the number of marks written.
uint32_t concepts_vqx_text_vix(std::string* out, const char* text, tokenizer_o* word_tokenizer,
                               const concepts* set, concepts_context* ctx, tx_work_context* work,
                               concepts_result* result);

// The tag of a concept name, as concepts_vqx_text_vix names its marks.
std::string vqx_tag_of_concept(const char* name);

#endif  // MVIX_VIX_VIX_VQX_H
