// Applying the parsed TERMSIFT statements to the option record: the flag
// options of the TERMSIFT statement (VERBOSE, BUILDINDEX, FORCEINDEX,
// NOMULTI, STEMMING, TAGGING, ENTITIES, NOPOS, NAMEDFILE, NOUNGROUP,
// ENCODING, LANGUAGE, RAWTAGS, ADDOFFSET, ADDSENTENCE, ADDPARAGRAPH,
// ADDTERM, ADDTAG, ADDPARENT) and the SELECT and FILTER statements, and the
// step status in the macro variable SYSTERMSIFT.
//
// Thread-safety: one step at a time.
#pragma once

#include <cstdint>

#include "engine_option_record.h"
#include "qel_names.h"

// Slot and flag numbers of the TERMSIFT statement.
enum termsift_slot : uint16_t {
  kSlotVar = 1,
  kSlotId = 2,
  kSlotNounGroup = 6,
  kSlotData = 11,
  kSlotOutOffset = 12,
  kSlotOut = 13,
  kSlotKey = 14,
  kSlotInKey = 15,
  kSlotNewKey = 16,
  kSlotIgnore = 17,
  kSlotSyn = 18,
  kSlotStop = 19,
  kSlotConfig = 20,
  kSlotStart = 21,
  kSlotMultiTermRef = 22,
  kSlotMultiTermText = 23,
  kSlotEncoding = 24,
  kSlotLanguage = 25,
  kSlotPlugin = 26,
  kSlotRetain = 27,
  kSlotDocId = 28,
};

// The slot s of a record (null when out of range).
const qel::statement_slot* statement_slot_of(const qel::statement_record* r, uint16_t s);

// Issues message `number` of catalog 842, stores its text in SYSTERMSIFT
// unless flag 0x40000 is set (then sets it) and returns 0x80000000. `arg`
// is the message's text argument (message 112: the statement or group).
uint32_t termsift_fail(engine_option_record* rec, qel::message_id m, const char* arg = "");

// status_to_systermsift(text, length, print) -> 0 or 0x80000000.
uint32_t status_to_systermsift(const char* text, uint32_t length, int print);
// rc_to_systermsift(rc, print) -> 0 or 0x80000000.
uint32_t rc_to_systermsift(uint32_t rc, int print);

// Applies the TERMSIFT statement's flag options and the SELECT/FILTER
// statements to the record. Returns 0, 0x80000000 after a failure message
// (112, 114, 122), or 0x80000803 when the pool has no block.
uint32_t termsift_apply_statements(const qel::statement_record* first, engine_option_record* rec);
