# Writes the glyph-width tables of the 14 standard PDF fonts as a C++
# include file, from the metric-compatible AFM files of Debian's
# fonts-urw-base35: for each font, 256 widths in thousandths of the font
# size, indexed by character code in the font's built-in encoding (the
# "C" field of each metric line; unencoded glyphs, C -1, are left out).
# A second table gives each font's widths by the Unicode value of its
# glyphs (all of them, encoded or not), named through the glyph table
# GLYPHS (mvfilter/pdf_glyph_names.inc), for fonts that re-encode their
# codes.
# Run as: cmake -DAFM_DIR=<dir> -DGLYPHS=<file> -DOUTPUT=<file> -P font_widths.cmake
set(fonts
  "Courier:NimbusMonoPS-Regular"
  "Courier-Bold:NimbusMonoPS-Bold"
  "Courier-BoldOblique:NimbusMonoPS-BoldItalic"
  "Courier-Oblique:NimbusMonoPS-Italic"
  "Helvetica:NimbusSans-Regular"
  "Helvetica-Bold:NimbusSans-Bold"
  "Helvetica-BoldOblique:NimbusSans-BoldItalic"
  "Helvetica-Oblique:NimbusSans-Italic"
  "Symbol:StandardSymbolsPS"
  "Times-Bold:NimbusRoman-Bold"
  "Times-BoldItalic:NimbusRoman-BoldItalic"
  "Times-Italic:NimbusRoman-Italic"
  "Times-Roman:NimbusRoman-Regular"
  "ZapfDingbats:D050000L")
# Glyph name -> Unicode value (four hexadecimal digits).
file(STRINGS "${GLYPHS}" glyph_lines REGEX "^ *{\"[A-Za-z0-9._]+\", 0x[0-9A-Fa-f]+},")
foreach(line IN LISTS glyph_lines)
  string(REGEX MATCH "{\"([A-Za-z0-9._]+)\", 0x([0-9A-Fa-f]+)}" m "${line}")
  string(TOUPPER "${CMAKE_MATCH_2}" hex)
  set(unicode_${CMAKE_MATCH_1} ${hex})
endforeach()
if(NOT DEFINED unicode_eacute)
  message(FATAL_ERROR "glyph table not read: ${GLYPHS}")
endif()

set(out "// Generated from the AFM files of fonts-urw-base35; do not edit.\n")
string(APPEND out "// Widths in thousandths of the font size by character code.\n")
string(APPEND out "static const uint16_t pdf_standard_widths[14][256] = {\n")
foreach(pair IN LISTS fonts)
  string(REPLACE ":" ";" parts "${pair}")
  list(GET parts 0 pdf_name)
  list(GET parts 1 afm)
  set(path "${AFM_DIR}/${afm}.afm")
  if(NOT EXISTS "${path}")
    message(FATAL_ERROR "font metrics not found: ${path} (install fonts-urw-base35)")
  endif()
  foreach(i RANGE 255)
    set(w_${i} 0)
  endforeach()
  file(STRINGS "${path}" lines REGEX "^C [0-9]+ ; WX [0-9]+ ")
  foreach(line IN LISTS lines)
    string(REGEX MATCH "^C ([0-9]+) ; WX ([0-9]+) " m "${line}")
    if(CMAKE_MATCH_1 LESS 255)
      set(w_${CMAKE_MATCH_1} ${CMAKE_MATCH_2})
    endif()
  endforeach()
  # Widths by Unicode value: "HHHH:width" entries, sorted.
  file(STRINGS "${path}" named REGEX "^C -?[0-9]+ ; WX [0-9]+ ; N [A-Za-z0-9._]+ ")
  set(by_unicode_${pdf_name})
  foreach(line IN LISTS named)
    string(REGEX MATCH "WX ([0-9]+) ; N ([A-Za-z0-9_]+)" m "${line}")
    set(width ${CMAKE_MATCH_1})
    set(glyph ${CMAKE_MATCH_2})
    set(hex "")
    if(DEFINED unicode_${glyph})
      set(hex ${unicode_${glyph}})
    elseif(glyph MATCHES "^uni([0-9A-F][0-9A-F][0-9A-F][0-9A-F])$")
      set(hex ${CMAKE_MATCH_1})
    endif()
    if(NOT hex STREQUAL "" AND NOT "${line}" MATCHES " N [A-Za-z0-9_]+\\.")
      list(APPEND by_unicode_${pdf_name} "${hex}:${width}")
    endif()
  endforeach()
  list(SORT by_unicode_${pdf_name})
  string(APPEND out "  // ${pdf_name} (${afm})\n  {")
  foreach(i RANGE 255)
    string(APPEND out "${w_${i}},")
    math(EXPR r "${i} % 16")
    if(r EQUAL 15)
      string(APPEND out "\n   ")
    endif()
  endforeach()
  string(APPEND out "},\n")
endforeach()
string(APPEND out "};\n")

# One sorted array of (Unicode value, width) for all fonts, and where each
# font's part begins.
string(APPEND out "struct pdf_glyph_width_entry {\n  uint16_t unicode;\n  uint16_t width;\n};\n")
string(APPEND out "static const pdf_glyph_width_entry pdf_standard_glyph_widths[] = {\n")
set(starts "0")
set(count 0)
foreach(pair IN LISTS fonts)
  string(REPLACE ":" ";" parts "${pair}")
  list(GET parts 0 pdf_name)
  string(APPEND out "  // ${pdf_name}\n")
  set(last "")
  foreach(entry IN LISTS by_unicode_${pdf_name})
    string(REPLACE ":" ";" e "${entry}")
    list(GET e 0 hex)
    list(GET e 1 width)
    if(NOT hex STREQUAL last)
      string(APPEND out "  {0x${hex}, ${width}},\n")
      math(EXPR count "${count} + 1")
      set(last ${hex})
    endif()
  endforeach()
  string(APPEND starts ", ${count}")
endforeach()
string(APPEND out "};\n")
string(APPEND out "static const uint32_t pdf_standard_glyph_width_starts[15] = {${starts}};\n")
file(WRITE "${OUTPUT}.tmp" "${out}")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
