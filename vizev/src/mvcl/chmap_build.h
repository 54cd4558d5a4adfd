// Compiling a chmap from its text definition.
//
// The definition names, one per line, the table files of each encoding:
//   EUC_TO_UNI= JIS_TO_UNI= SJS_TO_UNI=main,cp932 UNI_TO_EUC= UNI_TO_JIS=
//   UNI_TO_SJS= EUC_TO_JIS= EUC_TO_SJS= JIS_TO_EUC= JIS_TO_SJS= SJS_TO_EUC=
//   SJS_TO_JIS=   Japanese text tables (jp_maptb.h), file name up to a comma
//   BIG5= GB= KSC=   pair-form tables (cjk_code_tab.h), the rest of the line
//   ISO_8859_<n>=  CP<digits>=  KOI8-R=   code-page mapping files
// Other lines are ignored; a key given twice: the later line wins. "CP"
// digits are compared as text with the forty code pages of the chmap (code
// page 37 is written 037).
//
// Code-page mapping files have the layout of the mapping tables the Unicode
// Consortium publishes: lines "0xBB<sep>0xUUUU<sep># comment"; lines not
// beginning with "0" are skipped; a line whose second field is missing (a
// comment follows at once) leaves the byte unmapped.
//
// Thread-safety: no shared state.
#ifndef MVCL_CHMAP_BUILD_H
#define MVCL_CHMAP_BUILD_H

struct chmap;
struct byte_map;

// A new chmap (count 0, owner 0), or null after raising code 0
// "%s: cannot open file\n" when the definition cannot be opened. A table
// file that cannot be opened raises the same message with its name and
// leaves its table null; "SJS_TO_UNI=" with one file name raises
// "Insufficient file names\n".
chmap* build_chmap(const char* path);
// A new byte map (count 0, owner 0), or null after raising
// "%s: cannot open file\n". A malformed field raises "Incorrect format in
// %s." and counts as 0 (the line is still used). A file without any mapping
// gives a map with span 0 and no from_unicode.
byte_map* load_txt_byte_map(const char* path);

#endif  // MVCL_CHMAP_BUILD_H
