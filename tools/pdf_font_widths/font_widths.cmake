# Writes the glyph-width tables of the 14 standard PDF fonts as a C++
# include file, from the metric-compatible AFM files of Debian's
# fonts-urw-base35: for each font, 256 widths in thousandths of the font
# size, indexed by character code in the font's built-in encoding (the
# "C" field of each metric line; unencoded glyphs, C -1, are left out).
# Run as: cmake -DAFM_DIR=<dir> -DOUTPUT=<file> -P font_widths.cmake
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
file(WRITE "${OUTPUT}.tmp" "${out}")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
