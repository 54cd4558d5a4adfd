// Light HTML reduction for text about to be segmented: tags, script blocks
// and comments are removed and HTML character references become single
// ISO-8859-1 bytes (or spaces, where the caller's flags ask for it), while
// every other byte passes unchanged, so UTF-8 text stays UTF-8 apart from the
// replaced references.
//
// References recognised by html_to_latin1_d_string (case-sensitive):
// "&#ddd;" with exactly three decimal digits for the values 009, 010, 013 and
// 032-255, and "&name" or "&name;" for the 96 Latin-1 names of HTML 4
// (nbsp 160 to yuml 255) and quot, amp, lt, gt. A form with its semicolon is
// preferred to the bare form.
//
// Thread-safety: no shared state; a flag table is only read.
#ifndef MVCL_HTML_STRIP_H
#define MVCL_HTML_STRIP_H

#include <cstdint>

struct d_string;
struct d_ustring;

// One flag per character code 0-255: non-zero means that a reference to the
// code is replaced by a space instead of the code's byte.
struct html_ref_flags {
  uint8_t space[256];
};
static_assert(sizeof(html_ref_flags) == 256);

// A new table (mem_alloc; release with mem_free) in which only the flag of
// 160 (no-break space) is set. Null when no memory.
html_ref_flags* new_html_ref_flags();

// The reference whose text after the '&' begins at p: its code and its
// length without the '&'. 0 when none begins there.
int match_html_latin1_reference(const char* p, uint8_t* code, size_t* length);

// Reduces the 0-terminated byte text into out (from position 0, ended by a
// zero byte): "<script"/"<SCRIPT" up to the first "</script>"/"</SCRIPT>",
// "<!--" up to "-->" and any other "<" up to the next ">" are dropped (a
// construct the text does not close drops the rest of it); references become
// one byte, or a space when the flag of their code is set.
void html_to_latin1_d_string(d_string* out, const char* text, const html_ref_flags* state);
// 16-bit text through UTF-8 and html_to_latin1_d_string with every flag set
// (each reference becomes a space), and back into out.
void strip_html_d_ustring(d_ustring* out, const uint16_t* text);
// Empties out and appends the text without the references &nbsp, &lt, &gt,
// &amp, &quot and &copy (with a semicolon right after them when present).
void drop_html_entities_d_ustring(d_ustring* out, const uint16_t* text);
// Empties out and appends the text without tags, SCRIPT/script and
// STYLE/style blocks and comments; a construct that is not closed removes
// the rest of the text.
void drop_html_tags_d_ustring(d_ustring* out, const uint16_t* text);
// 1 when each of the first n units equals the corresponding byte
// (zero-extended), else 0.
int equal_wide_bytes(const uint16_t* units, const char* bytes, uint32_t n);

#endif  // MVCL_HTML_STRIP_H
