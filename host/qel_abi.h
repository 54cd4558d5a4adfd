// The binary interface between the QEL host and its modules.
//
// Both sides of the binding include this header: the host (host/) builds the
// service vector, the step context, the statement records and the data-set
// handles described here, and the module side (modules/common) reads them.
// Every record that crosses the boundary is a fixed-layout struct with
// static_asserts on its size and offsets (64-bit, little-endian).
//
// Calling convention: a numbered service (extension E, slot S) is an ordinary
// C function reached through word 0 of the vector: words[0] -> table of
// extension tables -> entry S. Before each call the module stores 1 into byte
// E of the extension-used array (word 1). Return codes are 32-bit: 0 success,
// high bit failure.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

namespace qel {

// ---------------------------------------------------------------- vector words
enum vector_word : int {
  kWordExtensionTables = 0,  // void** tables[kMaxExtensions]
  kWordExtensionUsed = 1,    // uint8_t used[kMaxExtensions]
  kWordStepContext = 4,      // step_context*
  kWordPool = 5,             // pool* (the host pool)
  kWordUpperTable = 6,       // const uint8_t[256]
  kWordClassTable = 8,       // const uint8_t[256]
  kWordHostRecord = 9,       // host_record*
  kWordFunctionPool = 10,    // pool* (function registration records)
  kWordNls = 13,             // nls_record*
  kWordOptionPool = 19,      // pool*
  kWordSession = 33,         // session_record*
  kWordBinding = 56,         // step_context* or null (null/1 = word 4's)
  kWordServices = 82,        // services_record*
  kVectorWords = 96,
};

constexpr int kMaxExtensions = 256;
constexpr int kMaxSlots = 400;  // slots 0 .. 399 of every extension table

// ---------------------------------------------------------------- codes
constexpr uint32_t kRcOk = 0;
constexpr uint32_t kRcSuccessNote = 0x8001F915;  // success with a note
constexpr uint32_t kRcEndOfData = 0x801;         // compared under kEndMask
constexpr uint32_t kEndMask = 0x803FFFFF;
constexpr uint32_t kRcNoFile = 0x80001006;
constexpr uint32_t kRcNoVariable = 0x8001F82D;
constexpr uint32_t kRcNoMoreRows = 0x8001F834;
constexpr uint32_t kRcNoMemory = 0x803FC002;
constexpr uint32_t kRcUnsupported = 0x803FC004;
constexpr uint32_t kRcKeyExists = 0x803FC2EE;
constexpr uint32_t kRcKeyAbsent = 0x803FC2EF;
constexpr uint32_t kRcPartialConversion = 0x803FE808;
constexpr uint32_t kRcConversionFailed = 0x803FE807;
constexpr uint32_t kRcFailure = 0x80000000;
constexpr uint32_t kRcBadArgument = 0x803FC00A;
constexpr uint32_t kRcNoCallSiteStorage =
    0x80008026;  // svc::find_call_site_storage: nothing under the key yet

// The host's numeric missing value: a NaN (all exponent bits set) whose
// payload is '.'. Any NaN counts as missing; this is the one the host gives.
constexpr uint64_t kMissingBits = 0x7FF800000000002EULL;
inline double missing_value() { return std::bit_cast<double>(kMissingBits); }

// ---------------------------------------------------------------- pools
// A pool is an object whose first word is a table of entry points:
//   [0] allocate (pool, size, flags) -> block or null; flag bit 0x2 zero-fills
//   [1] free (pool, block, size or 0, flags)
//   [2] destroy (pool)                              (named and step pools)
//   [3] allocate (pool, size, 0, flags) -> block; flag 0x80000000 zero-fills
//   [4] free (pool, block)
struct pool;
using pool_alloc_fn = void* (*)(pool*, uint64_t size, uint32_t flags);
using pool_free_fn = void (*)(pool*, void* block, uint64_t size, uint32_t flags);
using pool_destroy_fn = void (*)(pool*);
using pool_alloc3_fn = void* (*)(pool*, uint64_t size, uint64_t zero, uint32_t flags);
using pool_free4_fn = void (*)(pool*, void* block);
struct pool_ops {
  pool_alloc_fn alloc;
  pool_free_fn free;
  pool_destroy_fn destroy;
  pool_alloc3_fn alloc3;
  pool_free4_fn free4;
};
struct pool {
  const pool_ops* ops;
};
static_assert(offsetof(pool, ops) == 0);

// ---------------------------------------------------------------- step context
// Word 4: the step context. A procedure hangs its step state from
// binding->step->step_state; `context` is the binding context's context
// field handed to the interface binding service (svc::bind_statements).
struct step_record {
  void* step_state;
};
struct binding_record {
  step_record* step;
};
struct step_context {
  binding_record* binding;  // 0
  void* context;            // 8
};
static_assert(offsetof(step_context, context) == 8);

// The procedure's step state (320 bytes, allocated by the module from the
// host pool, filled partly by the statement parse service svc::parse_statements).
struct statement_record;
struct proc_step_state {
  statement_record* first;  // 0: first parsed statement
  uint16_t error_count;     // 8: statement errors of the parse
  uint8_t pad0[6];
  void* context_values[3];  // 16: results of svc::context_value_119, svc::context_value_116,
                            // svc::context_value_117
  uint64_t bound_context;   // 40: filled by svc::bind_step_context
  uint8_t syntax_debug;     // 48
  uint8_t semantics_debug;  // 49
  uint8_t reserved[270];
};
static_assert(sizeof(proc_step_state) == 320);
static_assert(offsetof(proc_step_state, error_count) == 8);
static_assert(offsetof(proc_step_state, context_values) == 16);
static_assert(offsetof(proc_step_state, bound_context) == 40);
static_assert(offsetof(proc_step_state, syntax_debug) == 48);

// ---------------------------------------------------------------- statements
// One 24-byte slot of a statement record.
struct statement_slot {
  uint8_t given;  // 0: 1 when the option was given
  uint8_t mode;   // 1: data sets: 2 created as output, 3 opened for input
  uint8_t pad[6];
  uint64_t word8;   // 8: handle / double bits / 8-char name / u32 length / u32 count
  uint64_t word16;  // 16: text pointer / i32 variable numbers / item vector
};
static_assert(sizeof(statement_slot) == 24);
static_assert(offsetof(statement_slot, word8) == 8);
static_assert(offsetof(statement_slot, word16) == 16);

constexpr uint8_t kModeOutput = 2;
constexpr uint8_t kModeInput = 3;

struct statement_record {
  statement_record* next;  // 0
  char name[8];            // 8: keyword, blank-padded
  uint8_t flags[4];        // 16: flag k = bit (0x80 >> (k % 8)) of byte k / 8
  uint8_t pad[4];
  statement_slot* slots;  // 24: slot s is slots[s]
  uint32_t slot_count;    // 32
  uint32_t line;          // 36: the statement's job line, 0 when not known
};
static_assert(offsetof(statement_record, name) == 8);
static_assert(offsetof(statement_record, flags) == 16);
static_assert(offsetof(statement_record, slots) == 24);

inline bool statement_flag(const statement_record* r, int k) {
  return k >= 0 && k < 32 && (r->flags[k / 8] & (0x80 >> (k % 8))) != 0;
}

// One item of an item list (svc::list_item fills it).
struct statement_item {
  const char* text;
  uint32_t length;
  uint32_t is_name;  // 1 when the item was a name rather than a quoted text
};

// ---------------------------------------------------------------- grammar block
// The statement grammar block handed to svc::parse_statements (328 bytes). Tables 1 to 11
// follow the formats below; the host interprets tables 1-3 and 6-11 as an
// ordered-choice grammar (see host/statements.cpp) and ignores 4, 5, 12-15.
struct grammar_block {
  uint16_t head[4];        // 0: 1, 90, 89, 285
  const void* tables[15];  // 8: the fifteen tables
  uint16_t sizes[3];       // 128: 127, 63, 35
  uint8_t pad0[2];
  uint64_t interface1;  // 136
  uint64_t interface2;  // 144
  uint8_t pad1[40];
  uint32_t generic_tokens;  // 192: 19
  uint8_t pad2[52];
  uint64_t option_object;  // 248
  uint8_t pad3[72];
};
static_assert(sizeof(grammar_block) == 328);
static_assert(offsetof(grammar_block, tables) == 8);
static_assert(offsetof(grammar_block, sizes) == 128);
static_assert(offsetof(grammar_block, interface1) == 136);
static_assert(offsetof(grammar_block, interface2) == 144);
static_assert(offsetof(grammar_block, generic_tokens) == 192);
static_assert(offsetof(grammar_block, option_object) == 248);

constexpr uint16_t kFirstNonterminal = 90;  // the lowest first nonterminal (head[1])
constexpr uint16_t kEndOfRules = 0xFFFF;    // ends table 3 (left-hand sides)
// Generic token classes (token numbers).
enum token_class : uint16_t {
  kTokEnd = 1,       // ENDJB: end of statement
  kTokName = 2,      // NAMEX
  kTokString = 3,    // QS
  kTokInt = 4,       // INT
  kTokNumber = 5,    // NBR
  kTokDataSet = 14,  // QELDS: [library.]member
  kTokLParen = 20,
  kTokRParen = 21,
  kTokSlash = 22,
  kTokEquals = 23,
};
// Semantic action kinds.
enum action_kind : uint16_t {
  kActVarStatement = 2,   // (slot): variables go into the procedure statement
  kActBegin = 3,          // (slots): begins a statement record
  kActProcRecord = 4,     // (): later options go into the procedure statement's record
  kActFlag = 5,           // (k)
  kActStore = 6,          // (slot, type 1 number / 2 fileref / 5 text)
  kActAppendItem = 7,     // (slot)
  kActVariables = 8,      // (slot, max)
  kActAppendNumber = 9,   // (slot): appends a number to a list of doubles
  kActVariableOf = 10,    // (slot, data set slot): a variable of the data set named in
                          // that slot of the procedure record (number 0 when none is)
  kActCapture = 16,       // ()
  kActDataSet = 17,       // (slot, direction 1 in / 2 out / 5 either)
  kActDefaultInput = 18,  // (slot)
  kActRange = 20,         // (low, high); a high of 0xFFFF has no upper bound
  kActConstant = 33,      // (slot, code)
};

// ---------------------------------------------------------------- data sets
// A data-set handle; the host owns it. Its first word is its own sequential
// read entry, called with a read request.
struct ds_handle;
struct read_request {
  ds_handle* handle;  // 0
  uint32_t request;   // 8: 11 = next observation
  uint32_t option;    // 12: 0x40 counts the observation
};
using ds_read_fn = uint32_t (*)(read_request*);
struct ds_handle {
  ds_read_fn read;   // 0
  uint32_t last_rc;  // 8: the result of the last read
  uint32_t failed;   // 12: 1 after a failed read
  uint64_t obs;      // 16: observations read so far
  void* row;         // 24: the current row (host-private)
  void* impl;        // 32: host-private
};
static_assert(offsetof(ds_handle, last_rc) == 8);
static_assert(offsetof(ds_handle, obs) == 16);

// Variable information (svc::variable_info).
struct var_info {
  uint32_t type;       // 0: 1 numeric, 2 character
  int32_t number;      // 4
  uint32_t reserved8;  // 8
  uint16_t alt12;      // 12: 0
  uint16_t pad14;
  char name[20];   // 16: NUL-terminated when shorter
  uint32_t width;  // 36: bytes (8 for numeric)
  uint8_t pad40[52];
  uint16_t alt_width;  // 92
  uint8_t pad94[42];
  uint16_t alt136;  // 136: 0
  uint8_t pad138[6];
};
static_assert(sizeof(var_info) == 144);
static_assert(offsetof(var_info, width) == 36);
static_assert(offsetof(var_info, alt_width) == 92);
static_assert(offsetof(var_info, alt136) == 136);

// Column descriptor of an output layout (svc::reset_column resets, svc::add_column adds).
struct column_desc {
  const char* name;      // 0
  uint32_t name_length;  // 8
  uint32_t type;         // 12: 1 numeric, 2 character
  uint32_t length;       // 16: width (8 for numeric)
  uint32_t pad;
  const char* label;      // 24
  uint32_t label_length;  // 32
  uint32_t pad2;
};
static_assert(sizeof(column_desc) == 40);

// Descriptor information (svc::descriptor), also the request of indexed output
// (svc::update_indexed).
struct ds_descriptor {
  uint32_t request;  // 0: 7 = rewrite the current observation
  uint32_t pad;
  ds_handle* handle;  // 8
  uint64_t reserved[6];
};
static_assert(sizeof(ds_descriptor) == 64);

// The request of svc::open_data (open a data set by name), 840 bytes.
struct data_set_open_request {
  char library[8];  // 0: blank-padded
  uint8_t pad8[24];
  char member[32];  // 32: blank-padded
  uint8_t pad64[16];
  uint32_t mode;  // 80: 0x2000001/0x3000001 input, 0x2000002 output,
                  //     0x1A000008 update with index
  uint8_t pad84[12];
  uint64_t word96;   // 96
  uint32_t word104;  // 104: 1
  uint8_t pad108[732];
};
static_assert(sizeof(data_set_open_request) == 840);
static_assert(offsetof(data_set_open_request, member) == 32);
static_assert(offsetof(data_set_open_request, mode) == 80);
static_assert(offsetof(data_set_open_request, word96) == 96);
static_assert(offsetof(data_set_open_request, word104) == 104);
constexpr uint32_t kOpenInput = 0x2000001;
constexpr uint32_t kOpenKeyInput = 0x3000001;
constexpr uint32_t kOpenOutput = 0x2000002;
constexpr uint32_t kOpenIndexedUpdate = 0x1A000008;

// The conversion record of svc::read_informat (informat) and svc::render_format (format).
struct conversion_record {
  const void* input;     // 0
  uint32_t input_width;  // 8
  uint32_t pad12;
  void* output;           // 16
  uint32_t output_width;  // 24
  uint32_t pad28;
};
static_assert(sizeof(conversion_record) == 32);
static_assert(offsetof(conversion_record, output) == 16);

// ---------------------------------------------------------------- other records
// Word 9: the host record. The double at byte 368 is the missing value.
struct host_record {
  uint64_t count;  // 0: a count the run reads at its end
  uint8_t pad[360];
  double missing;  // 368
};
static_assert(offsetof(host_record, missing) == 368);

// Word 13: national-language support; its fourth word is the session's
// case-conversion handle (null: use the uppercase table of word 6).
struct nls_record {
  void* words[4];
};

// Word 33: the session record.
struct session_record {
  int32_t encoding_id;  // 0
  int32_t pad;
};

// Word 82: the services record, an array of entry points.
//   [6] create a named pool, [9] load an extension by UTF-16 name,
//   [14] session option; word 27 holds the transcoder factory.
struct services_record {
  void* slots[32];
};
constexpr int kServiceNamedPool = 6;
constexpr int kServiceLoadExtension = 9;
constexpr int kServiceSessionOption = 14;
constexpr int kServiceTranscoderFactory = 27;

// An object with a slot table as its first word (extensions, trees, cursors,
// transcoder factories, transcoders, hqeaa tables).
struct slot_object {
  void* const* slots;
};

// hqbplus: tree creation record (96 bytes) and request record.
struct btree_spec {
  uint32_t kind;        // 0: 18 any-length keys, 4 fixed-length, 2 integer
  uint32_t key_length;  // 4: for kind 4
  uint8_t pad[24];
  uint32_t multi;  // 32: 1 = several values per key
  uint32_t pad36;
  uint32_t flag40;  // 40: 1
  uint8_t pad44[48];
  uint32_t parameter;  // 92: the caller's parameter word
};
static_assert(sizeof(btree_spec) == 96);
static_assert(offsetof(btree_spec, multi) == 32);
static_assert(offsetof(btree_spec, parameter) == 92);

struct btree_request {
  const void* key;        // 0
  uint32_t key_length;    // 8
  uint32_t options;       // 12: 4 = return the stored value's address
  const void* value;      // 16
  uint32_t value_length;  // 24
  uint32_t pad;
  void* out_value;      // 32: the stored value
  uint32_t out_length;  // 40
  uint32_t pad2;
  const void* out_key;      // 48: cursors: the key
  uint32_t out_key_length;  // 56
  uint32_t pad3;
};
static_assert(sizeof(btree_request) == 64);

// A tree object: slot table, then the 64-bit key count.
struct btree_object {
  void* const* slots;
  uint64_t key_count;
};
static_assert(offsetof(btree_object, key_count) == 8);

// ---------------------------------------------------------------- functions
// A function module's entry (kind 1) answers kind 1 with the registration
// (the function's name) and kind 2 with the implementation (its per-call
// callback); both records come from the pool of word 10.
using function_entry_fn = void* (*)(int32_t kind);
struct function_registration {
  uint32_t count;  // 0: always 1
  uint32_t pad4;
  const char* name;  // 8: NUL-terminated, upper case
};
static_assert(sizeof(function_registration) == 16);
static_assert(offsetof(function_registration, name) == 8);
struct function_implementation {
  uint64_t pad0;
  void* callbacks[1];  // 8: count callbacks
};
static_assert(offsetof(function_implementation, callbacks) == 8);

constexpr int kMaxFunctionArguments = 16;

// A character argument of a call: the text is writable and has room for a
// NUL after `length` bytes.
struct char_argument {
  uint16_t pad0;
  uint16_t length;  // 2
  uint32_t pad4;
  char* text;  // 8
};
static_assert(offsetof(char_argument, length) == 2);
static_assert(offsetof(char_argument, text) == 8);

// One argument of a call. `cells` is the number of doubles that `value`
// may be read and written through: 1 for a numeric variable or value, the
// elements from this one to the end of the array for an array element, and
// 0 for a character argument. A function never writes past them.
struct argument_slot {
  void* value;     // char_argument*, or double* (a number or an array's element)
  uint32_t cells;  // 8
  uint32_t type;   // 12: kArgText or kArgNumber, as given
};
static_assert(sizeof(argument_slot) == 16);
static_assert(offsetof(argument_slot, cells) == 8);

// The argument declarations of a function: the entry answers
// kFunctionSignatureKind with a function_signature (static data of the
// module, not freed). The host checks every call of the program against it
// before the first row and refuses a function that declares nothing.
constexpr int32_t kFunctionSignatureKind = 16;
enum argument_type : uint32_t {
  kArgText = 1,    // a character value
  kArgNumber = 2,  // a numeric value, read only (the callee gets a copy)
  kArgOutput = 3,  // numeric cells the callee writes: a numeric variable or an array element
  kArgAny = 4,     // either type, read only
};
struct function_parameter {
  uint32_t type;            // argument_type
  uint32_t cells;           // kArgOutput: the cells written; 0 when `cells_argument` gives them
  uint32_t cells_argument;  // kArgOutput: 1-based numeric argument whose value, truncated,
                            // is the number of cells written (negative counts as 0)
  uint32_t pad;
};
static_assert(sizeof(function_parameter) == 16);
struct function_signature {
  uint32_t required;                 // arguments that must be given
  uint32_t count;                    // arguments that may be given, at most kMaxFunctionArguments
  const char* const* names;          // count argument names, for messages (may be null)
  const function_parameter* params;  // count declarations
};
static_assert(offsetof(function_signature, params) == 16);

// What the host hands to a function's callback at every call.
struct function_argument_block {
  void* call_site;  // 0: identifies the call site (context of svc::find_call_site_storage)
  uint64_t pad8;
  void* state;  // 16: the callee's cached state, 0 before its first call
  uint64_t pad24;
  uint32_t count;  // 32: number of arguments
  uint8_t pad36[12];
  argument_slot args[kMaxFunctionArguments];  // 48
};
static_assert(offsetof(function_argument_block, state) == 16);
static_assert(offsetof(function_argument_block, count) == 32);
static_assert(offsetof(function_argument_block, args) == 48);

// (argument block, 8-byte result) -> status; called once per row.
using function_callback_fn = uint32_t (*)(function_argument_block* block, double* result);
// Registered through svc::at_step_end; called once at the end of the step with the
// call site that registered it current.
using end_step_callback_fn = uint32_t (*)();
// Registered through svc::at_commit; called once after the step's commit
// with the data it was registered with and whether the commit succeeded.
using commit_callback_fn = uint32_t (*)(void* data, uint32_t committed);

// The image descriptor and entry record that mcn_main returns.
struct module_entry_record {
  uint16_t first_word;      // 0
  uint16_t second_word;     // 2
  uint32_t size1;           // 4
  uint32_t size2;           // 8
  char name[8];             // 12
  uint8_t pad[4];           // 20
  void* entry;              // 24
  uint32_t kind;            // 32: 3 procedure, 1 function
  uint32_t interface_word;  // 36
  uint32_t attributes;      // 40
  uint32_t constant15;      // 44
  void* hook1;              // 48
  void* hook2;              // 56
  void* hook3;              // 64
  uint32_t constant3;       // 72
  uint32_t pad76;
};
static_assert(offsetof(module_entry_record, name) == 12);
static_assert(offsetof(module_entry_record, entry) == 24);
static_assert(offsetof(module_entry_record, kind) == 32);
static_assert(offsetof(module_entry_record, hook1) == 48);
static_assert(offsetof(module_entry_record, constant3) == 72);

struct image_information {
  char marker[24];                      // 0
  uint32_t magic;                       // 24
  uint32_t format;                      // 28
  char release[6];                      // 32
  char build_tag[20];                   // 38
  char build_date[30];                  // 58
  module_entry_record* const* entries;  // 88
  const char* notice;                   // 96
  char level[8];                        // 104
  module_entry_record* entry_list[2];   // 112
};
static_assert(offsetof(image_information, magic) == 24);
static_assert(offsetof(image_information, release) == 32);
static_assert(offsetof(image_information, build_tag) == 38);
static_assert(offsetof(image_information, build_date) == 58);
static_assert(offsetof(image_information, entries) == 88);
static_assert(offsetof(image_information, notice) == 96);
static_assert(offsetof(image_information, level) == 104);
static_assert(offsetof(image_information, entry_list) == 112);
static_assert(sizeof(image_information) == 128);

constexpr uint32_t kImageMagic = 0xB0BDEBED;
constexpr const char kImageMarker[] = "QEL_Image_Information=";

using mcn_main_fn = image_information* (*)(uint64_t* vector, void* context);

// The host's own services are in an extension of their own (qel_names.h
// names them; svc::progress takes this function).
using progress_fn = uint32_t (*)(const char* phase, const char* unit, uint64_t done,
                                 uint64_t total);
using procedure_entry_fn = void (*)();

}  // namespace qel
