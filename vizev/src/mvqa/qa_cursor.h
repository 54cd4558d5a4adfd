// Term cursors of question queries: a cursor follows the occurrence list of
// one term, a cursor group is the union of the cursors of one slot's
// alternatives, a cursor set the intersection of its groups, advanced by
// leapfrogging, over documents and then over positions inside the current
// document. Also text_pair, two strings of the question analysis.
//
// The occurrence source is read in place. Postings are decoded through a
// bounded reader: a posting or position block that runs past the postings
// bytes, or a term offset past them, ends the cursor's list there.
//
// Thread safety: cursors belong to one request; the source is read-only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Where the cursors read occurrences. Per term: its document count and the
// byte offset of its postings. The postings: per document, in increasing
// order, two prefix varints (document gap, the first from 0; length L of
// the position block) and the L-byte block (a varint count, then that many
// varint position gaps, the first from 0). Per document the index of its
// first position value; per position a value.
struct qa_occurrence_source {
  uint32_t nb_terms = 0;
  const uint32_t* doc_counts = nullptr;
  const uint32_t* offsets = nullptr;
  const uint8_t* postings = nullptr;
  size_t postings_size = 0;
  uint32_t nb_docs = 0;
  const uint32_t* first_position = nullptr;
  const uint32_t* values = nullptr;
  size_t nb_values = 0;
};

struct qa_cursor {
  int32_t refcount = 0;
  int32_t owner = 0;
  uint32_t term = 0;
  int32_t doc_state = 0;  // 0 not started, 1 active, 2 exhausted
  uint32_t posting_count = 0;
  uint32_t postings_left = 0;
  uint32_t postings_offset = 0;
  const uint8_t* block_start = nullptr;  // the current document's position block
  const uint8_t* next_posting = nullptr;
  const uint8_t* postings_end = nullptr;
  uint32_t current_doc = 0;  // MV_NONE when exhausted
  uint32_t block_length = 0;
  int32_t pos_state = 0;
  uint32_t current_pos = 0;  // MV_NONE when exhausted
  uint32_t positions_left = 0;
  uint32_t position_count = 0;
  const uint8_t* pos_read = nullptr;
};

struct qa_cursor_group {
  int32_t refcount = 0;
  int32_t owner = 0;
  int32_t doc_found = 0;
  uint32_t smallest_doc = 0;
  int32_t pos_found = 0;
  uint32_t smallest_pos = 0;
  uint32_t high_water = 0;
  uint32_t cursor_count = 0;
  std::vector<qa_cursor*> cursors;  // slots reused
};

struct qa_cursor_set {
  int32_t refcount = 0;
  int32_t owner = 0;
  int32_t doc_matched = 0;
  uint32_t current_doc = 0;
  int32_t pos_matched = 0;
  uint32_t current_pos = 0;
  uint32_t pos_value = 0;
  uint32_t high_water = 0;
  uint32_t group_count = 0;
  std::vector<qa_cursor_group*> groups;
};

qa_cursor* new_qa_cursor();
void reset_qa_cursor(qa_cursor* cursor, uint32_t term);
// Owner first, then count.
void free_qa_cursor(qa_cursor* cursor, int32_t owner);
qa_cursor_group* new_qa_cursor_group();
void free_qa_cursor_group(qa_cursor_group* group, int32_t owner);
qa_cursor_set* new_qa_cursor_set();
void free_qa_cursor_set(qa_cursor_set* set, int32_t owner);
// Appends a cursor on term to the group (reusing a slot) and returns it.
qa_cursor* add_cursor_qa_cursor_group(qa_cursor_group* group, uint32_t term);
// Appends an empty group to the set (reusing a slot) and returns it.
qa_cursor_group* add_group_qa_cursor_set(qa_cursor_set* set);
// Empties the set (groups and their cursors are kept for reuse).
void clear_qa_cursor_set(qa_cursor_set* set);

void seek_doc_qa_cursor(qa_cursor* cursor, uint32_t target, const qa_occurrence_source* source);
// One step; returns the document state.
int32_t next_doc_qa_cursor(qa_cursor* cursor, const qa_occurrence_source* source);
void seek_pos_qa_cursor(qa_cursor* cursor, uint32_t target);
int32_t next_pos_qa_cursor(qa_cursor* cursor);
// The smallest document (position) of the group's cursors at or after the
// target, MV_NONE when none; *found tells.
uint32_t seek_doc_qa_cursor_group(qa_cursor_group* group, uint32_t target, int32_t* found,
                                  const qa_occurrence_source* source);
uint32_t seek_pos_qa_cursor_group(qa_cursor_group* group, int32_t* found, uint32_t target);
// True when the next document common to every group was found
// (current_doc), or the next position common to every group in the current
// document (current_pos, and pos_value the source's value there).
bool next_doc_qa_cursor_set(qa_cursor_set* set, const qa_occurrence_source* source);
bool next_pos_qa_cursor_set(qa_cursor_set* set, const qa_occurrence_source* source);

struct text_pair {
  std::string first;
  std::string second;
};
text_pair* new_text_pair();
void clear_text_pair(text_pair* pair);
std::string* first_text_pair(text_pair* pair);
std::string* second_text_pair(text_pair* pair);
void free_text_pair(text_pair* pair);
