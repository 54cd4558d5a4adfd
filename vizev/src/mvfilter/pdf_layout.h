// PDF text layout: the text runs of one content stream, grouped into lines
// by vertical position, spaced by the gaps between them and written through
// a sink in reading order.
//
// A space is written between two runs of a line when the gap between them
// is at least the smaller of the later run's average glyph width and a
// tenth of its height (the font size), and the run has a positive width: a
// font without widths gives no spaces.
//
// Column layout (the sink's layout flag nonzero): lines are cut into boxes
// at gaps of four average glyph widths or one and a half times the font
// size, whichever is smaller, touching boxes gather into blocks
// (columns, paragraphs: a box joins a block it touches when it also lies
// under the box that joined last, so two columns below a common heading
// stay two blocks), blocks are written left to right where they sit
// side by side and top to bottom where they overlap horizontally, the lines
// of a block joined with spaces and each block ended by a line break (an
// empty line before a block that lies more than a line below the last).
// Simple layout: one output line per text line, top of the page first.
//
// All orders are strict and sorted by stable insertion or merge sorts, so
// inconsistent geometry gives some order, never undefined behaviour.
//
// Thread-safety: a collector belongs to one interpreter.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct pdf_sink;

struct pdf_text_run {
  std::string text;  // UTF-8
  double x;
  double width;
  double glyph_width;  // average width of the run's glyphs, rounded up
  double word_space;   // the least gap before the run that is a word space
  double box_gap;      // the least gap before the run that starts a box
};

struct pdf_line {
  double y;
  double height;                   // the largest run height added
  std::vector<pdf_text_run> runs;  // in the order added
  std::vector<uint32_t> order;     // run indices by x
  bool ordered;
};

struct pdf_text_runs {
  std::vector<pdf_line> lines;  // records reused from stream to stream
  uint32_t used;
  uint32_t glyphs;
};

void pdf_text_runs_reset(pdf_text_runs* runs);
// Adds a measured run of `glyphs` glyphs to its line.
void pdf_text_runs_add(pdf_text_runs* runs, const char* text, uint64_t length, double x, double y,
                       double width, double height, uint32_t glyphs);
// Lays out the collected runs through the sink.
void pdf_text_runs_flush(pdf_text_runs* runs, pdf_sink* sink);
