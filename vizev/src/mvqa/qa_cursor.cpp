/*
 * Walks compressed posting lists to find the documents, and then the positions, that the groups of
 * a set share. Control runs from the set through leapfrog to the group seeks, which move single
 * cursors forward by decoding gaps. The states drive this: setting doc_state or pos_state to 0
 * makes the next seek restart that level from its first entry. next_pos_qa_cursor_set works inside
 * the document that the last successful next_doc_qa_cursor_set left in current_doc, so the
 * document call comes first. Cleared sets and reused groups keep their allocated children, and
 * high_water remembers how many have to be freed.
 */
#include "mvqa/qa_cursor.h"

#include "mvstd/base.h"
#include "mvstd/byte_reader.h"
#include "mvstd/ref_count.h"

namespace {

// Gate of the free functions below: a null object gives false, so freeing null does nothing, and
// an object is deleted only when ref_release_owned returns true.
template <class T>
bool release_rule(T* object, int32_t owner) {
  return object != nullptr && ref_release_owned(object->refcount, object->owner, owner);
}

void exhaust_doc(qa_cursor* c) {
  c->current_doc = MV_NONE;
  c->doc_state = 2;
}

// Prepares the list without reading a posting: current_doc = 0 is merely the base of the first
// gap, so a step_doc has to follow before it means a document. A term or offset out of range
// leaves a count of 0, and that first step then exhausts the cursor.
void start_doc(qa_cursor* c, const qa_occurrence_source* s) {
  c->posting_count = 0;
  c->postings_offset = 0;
  c->postings_end = s->postings + s->postings_size;
  c->next_posting = c->postings_end;
  if (c->term < s->nb_terms && s->offsets[c->term] <= s->postings_size) {
    c->posting_count = s->doc_counts[c->term];
    c->postings_offset = s->offsets[c->term];
    c->next_posting = s->postings + c->postings_offset;
  }
  c->postings_left = c->posting_count;
  c->current_doc = 0;
  c->doc_state = 1;
}

void step_doc(qa_cursor* c) {
  if (c->postings_left == 0) {
    exhaust_doc(c);
    return;
  }
  // The position block changes with the document, so position decoding has to start over from the
  // new block_start.
  c->pos_state = 0;
  --c->postings_left;
  byte_reader r =
      make_byte_reader(c->next_posting, static_cast<size_t>(c->postings_end - c->next_posting));
  uint32_t gap = 0, length = 0;
  // The gap test keeps current_doc at MV_NONE - 1 or below, so a real document cannot equal the
  // exhausted mark and the sum cannot wrap. The length is checked before next_posting moves by it.
  if (br_read_varint(&r, &gap) != BR_OK || br_read_varint(&r, &length) != BR_OK ||
      length > br_remaining(&r) || gap > MV_NONE - 1 - c->current_doc) {
    exhaust_doc(c);
    return;
  }
  c->current_doc += gap;
  c->block_length = length;
  c->block_start = r.pos;
  // Skips the position block undecoded; start_pos reads it only if positions are asked for. Gaps 4
  // and 3 make two steps give documents 4 and 7.
  c->next_posting = r.pos + length;
}

void exhaust_pos(qa_cursor* c) {
  c->current_pos = MV_NONE;
  c->pos_state = 2;
}

void start_pos(qa_cursor* c) {
  c->positions_left = 0;
  c->position_count = 0;
  c->current_pos = 0;
  c->pos_state = 1;
  c->pos_read = c->block_start;
  // Without a current document, or with an unreadable count, positions_left stays 0 and the
  // following step_pos exhausts the level instead of reading.
  if (c->doc_state != 1 || c->block_start == nullptr) return;
  byte_reader r = make_byte_reader(c->block_start, c->block_length);
  uint32_t count = 0;
  if (br_read_varint(&r, &count) != BR_OK) return;
  c->positions_left = count;
  c->position_count = count;
  c->pos_read = r.pos;
}

void step_pos(qa_cursor* c) {
  if (c->positions_left == 0) {
    exhaust_pos(c);
    return;
  }
  // The bound is the end of this document's block, not postings_end, so a position count that is
  // too high cannot run into the next posting.
  const uint8_t* end = c->block_start + c->block_length;
  byte_reader r = make_byte_reader(c->pos_read, static_cast<size_t>(end - c->pos_read));
  uint32_t gap = 0;
  if (br_read_varint(&r, &gap) != BR_OK || gap > MV_NONE - 1 - c->current_pos) {
    exhaust_pos(c);
    return;
  }
  c->current_pos += gap;
  c->pos_read = r.pos;
  --c->positions_left;
}

}  // namespace

qa_cursor* new_qa_cursor() { return new qa_cursor(); }

// Resetting the two states is enough, because start_doc and start_pos rewrite the decoding fields
// before they are used.
void reset_qa_cursor(qa_cursor* cursor, uint32_t term) {
  cursor->term = term;
  cursor->doc_state = 0;
  cursor->pos_state = 0;
}

void free_qa_cursor(qa_cursor* cursor, int32_t owner) {
  if (release_rule(cursor, owner)) delete cursor;
}

qa_cursor_group* new_qa_cursor_group() { return new qa_cursor_group(); }

void free_qa_cursor_group(qa_cursor_group* group, int32_t owner) {
  if (!release_rule(group, owner)) return;
  // Runs to high_water rather than cursor_count, because slots left over from an earlier, larger
  // use still hold cursors.
  for (uint32_t i = 0; i < group->high_water && i < group->cursors.size(); ++i)
    free_qa_cursor(group->cursors[i], owner);
  delete group;
}

qa_cursor_set* new_qa_cursor_set() { return new qa_cursor_set(); }

void free_qa_cursor_set(qa_cursor_set* set, int32_t owner) {
  if (!release_rule(set, owner)) return;
  for (uint32_t i = 0; i < set->high_water && i < set->groups.size(); ++i)
    free_qa_cursor_group(set->groups[i], owner);
  delete set;
}

qa_cursor* add_cursor_qa_cursor_group(qa_cursor_group* group, uint32_t term) {
  const uint32_t i = group->cursor_count++;
  if (group->cursors.size() <= i) group->cursors.resize(size_t{i} + 1, nullptr);
  if (group->cursors[i] == nullptr) {
    group->cursors[i] = new_qa_cursor();
    // The child takes its parent's owner because free_qa_cursor_group releases the cursors with
    // the owner it was given itself.
    group->cursors[i]->owner = group->owner;
  }
  if (group->cursor_count > group->high_water) group->high_water = group->cursor_count;
  reset_qa_cursor(group->cursors[i], term);
  return group->cursors[i];
}

qa_cursor_group* add_group_qa_cursor_set(qa_cursor_set* set) {
  const uint32_t i = set->group_count++;
  if (set->groups.size() <= i) set->groups.resize(size_t{i} + 1, nullptr);
  if (set->groups[i] == nullptr) {
    set->groups[i] = new_qa_cursor_group();
    set->groups[i]->owner = set->owner;
  }
  if (set->group_count > set->high_water) set->high_water = set->group_count;
  // A reused group still holds its old cursors; the count of 0 hides them until
  // add_cursor_qa_cursor_group resets them one by one.
  set->groups[i]->cursor_count = 0;
  return set->groups[i];
}

void clear_qa_cursor_set(qa_cursor_set* set) {
  set->group_count = 0;
  set->doc_matched = 0;
  set->pos_matched = 0;
}

// Moves forward only: a started cursor at or past the target stays where it is, so targets must
// not fall between two resets.
void seek_doc_qa_cursor(qa_cursor* cursor, uint32_t target, const qa_occurrence_source* source) {
  if (cursor->doc_state == 0) {
    start_doc(cursor, source);
    step_doc(cursor);
  }
  while (cursor->doc_state == 1 && cursor->current_doc < target) step_doc(cursor);
}

int32_t next_doc_qa_cursor(qa_cursor* cursor, const qa_occurrence_source* source) {
  if (cursor->doc_state == 0) start_doc(cursor, source);
  if (cursor->doc_state == 1) step_doc(cursor);
  return cursor->doc_state;
}

void seek_pos_qa_cursor(qa_cursor* cursor, uint32_t target) {
  if (cursor->pos_state == 0) {
    start_pos(cursor);
    step_pos(cursor);
  }
  while (cursor->pos_state == 1 && cursor->current_pos < target) step_pos(cursor);
}

int32_t next_pos_qa_cursor(qa_cursor* cursor) {
  if (cursor->pos_state == 0) start_pos(cursor);
  if (cursor->pos_state == 1) step_pos(cursor);
  return cursor->pos_state;
}

uint32_t seek_doc_qa_cursor_group(qa_cursor_group* group, uint32_t target, int32_t* found,
                                  const qa_occurrence_source* source) {
  group->smallest_doc = MV_NONE;
  group->doc_found = 0;
  for (uint32_t i = 0; i < group->cursor_count; ++i) {
    qa_cursor* c = group->cursors[i];
    // A cursor past the target keeps its place as a later candidate. With cursors at 3 and 9 and
    // target 5, the first moves, say to 12, and the group answers 9.
    if (c->doc_state == 0 || (c->doc_state == 1 && c->current_doc < target))
      seek_doc_qa_cursor(c, target, source);
    if (c->doc_state == 1 && c->current_doc < group->smallest_doc) {
      group->smallest_doc = c->current_doc;
      group->doc_found = 1;
    }
  }
  *found = group->doc_found;
  return group->smallest_doc;
}

uint32_t seek_pos_qa_cursor_group(qa_cursor_group* group, int32_t* found, uint32_t target) {
  group->smallest_pos = MV_NONE;
  group->pos_found = 0;
  for (uint32_t i = 0; i < group->cursor_count; ++i) {
    qa_cursor* c = group->cursors[i];
    // State 2 also covers cursors that next_pos_qa_cursor_set closed because they do not stand on
    // the current document.
    if (c->pos_state == 2) continue;
    if (c->pos_state == 0 || c->current_pos < target) seek_pos_qa_cursor(c, target);
    if (c->pos_state == 1 && c->current_pos < group->smallest_pos) {
      group->smallest_pos = c->current_pos;
      group->pos_found = 1;
    }
  }
  *found = group->pos_found;
  return group->smallest_pos;
}

namespace {

// The leapfrog shared by both levels: visits the groups round robin from
// the first until all agree on one candidate or one has nothing left.
template <class Seek>
bool leapfrog(qa_cursor_set* set, uint32_t* candidate, int32_t matched, Seek seek) {
  // Both callers return early on an empty set, so n is at least 1 and the modulo below is defined.
  const uint32_t n = set->group_count;
  uint32_t agree = 0;
  // Example with groups {3, 7} and {5, 7}: the first offers 3, the second answers 5, the first
  // moves to 7, the second confirms 7, and agree reaches 2.
  for (uint32_t i = 0;; i = (i + 1) % n) {
    int32_t found = 0;
    const uint32_t smallest = seek(set->groups[i], *candidate, &found);
    if (!found) return false;
    if (smallest == *candidate && matched) {
      if (++agree == n) return true;
    } else {
      // The group that raised the candidate already agrees with it, so the count restarts at 1,
      // not 0.
      matched = 1;
      agree = 1;
      *candidate = smallest;
      // A single group has to be accepted here: on another round agree would go from 1 to 2, miss
      // the test against n = 1, and the loop would not end.
      if (n == 1) return true;
    }
  }
}

}  // namespace

bool next_doc_qa_cursor_set(qa_cursor_set* set, const qa_occurrence_source* source) {
  if (set->group_count == 0) return false;
  uint32_t candidate = 0;
  // doc_matched doubles as the continue flag. After a match the search resumes one past
  // current_doc; after a failure or clear_qa_cursor_set the next call rewinds the cursors and
  // starts from the first document again, so a caller's loop has to stop at the first false.
  if (set->doc_matched) {
    if (set->current_doc >= MV_NONE - 1) return set->doc_matched = 0, false;
    candidate = set->current_doc + 1;
  } else {
    for (uint32_t g = 0; g < set->group_count; ++g) {
      qa_cursor_group* group = set->groups[g];
      group->doc_found = 0;
      for (uint32_t i = 0; i < group->cursor_count; ++i) group->cursors[i]->doc_state = 0;
    }
  }
  // Positions belong to one document, so the next position call has to begin afresh.
  set->pos_matched = 0;
  const bool result = leapfrog(set, &candidate, set->doc_matched,
                               [source](qa_cursor_group* g, uint32_t target, int32_t* found) {
                                 return seek_doc_qa_cursor_group(g, target, found, source);
                               });
  set->current_doc = candidate;
  set->doc_matched = result ? 1 : 0;
  return result;
}

bool next_pos_qa_cursor_set(qa_cursor_set* set, const qa_occurrence_source* source) {
  if (set->group_count == 0) return false;
  uint32_t candidate = 0;
  if (set->pos_matched) {
    if (set->current_pos >= MV_NONE - 1) return set->pos_matched = 0, false;
    candidate = set->current_pos + 1;
  } else {
    for (uint32_t g = 0; g < set->group_count; ++g) {
      qa_cursor_group* group = set->groups[g];
      group->pos_found = 0;
      for (uint32_t i = 0; i < group->cursor_count; ++i) {
        qa_cursor* c = group->cursors[i];
        // A group matches through at least one cursor, while its others may stand on later
        // documents whose positions must not be mixed in. Those are closed for positions only;
        // their document state stays, so they can still match later.
        if (c->doc_state == 1 && c->current_doc == set->current_doc) {
          c->pos_state = 0;
        } else {
          c->pos_state = 2;
          c->current_pos = MV_NONE;
        }
      }
    }
  }
  const bool result = leapfrog(set, &candidate, set->pos_matched,
                               [](qa_cursor_group* g, uint32_t target, int32_t* found) {
                                 return seek_pos_qa_cursor_group(g, found, target);
                               });
  set->current_pos = candidate;
  set->pos_matched = result ? 1 : 0;
  if (result) {
    set->pos_value = MV_NONE;
    if (source != nullptr && set->current_doc < source->nb_docs) {
      // The position indexes from the document's first value: first_position 100 and position 7
      // read values[107]. The sum is formed in 64 bits so that it cannot wrap before the bounds
      // test; an index out of range leaves MV_NONE.
      const uint64_t at = uint64_t{source->first_position[set->current_doc]} + candidate;
      if (at < source->nb_values) set->pos_value = source->values[at];
    }
  }
  return result;
}

text_pair* new_text_pair() { return new text_pair(); }
void clear_text_pair(text_pair* pair) {
  pair->first.clear();
  pair->second.clear();
}
std::string* first_text_pair(text_pair* pair) { return &pair->first; }
std::string* second_text_pair(text_pair* pair) { return &pair->second; }
void free_text_pair(text_pair* pair) { delete pair; }
