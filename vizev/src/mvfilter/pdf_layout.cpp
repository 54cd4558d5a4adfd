#include "mvfilter/pdf_layout.h"

#include <algorithm>
#include <cmath>

#include "mvfilter/pdf_sink.h"

namespace {

struct box {
  double llx, lly, urx, ury;
  uint32_t line;
};

struct block {
  std::vector<box> boxes;
  box bounds;
};

bool overlap_x(const box& a, const box& b) {
  return std::min(a.urx, b.urx) - std::max(a.llx, b.llx) > 0;
}
bool overlap_y(const box& a, const box& b) {
  return std::min(a.ury, b.ury) - std::max(a.lly, b.lly) > 0;
}

// Strictly before: side by side, the left one; stacked, the upper one.
// Differences of half a unit or less count as equal.
bool block_before(const block& a, const block& b) {
  if (!overlap_x(a.bounds, b.bounds)) return std::nearbyint(a.bounds.llx - b.bounds.llx) < 0;
  return std::nearbyint(b.bounds.ury - a.bounds.ury) < 0;
}

void order_line(pdf_line& line) {
  if (line.ordered) return;
  line.order.resize(line.runs.size());
  for (uint32_t i = 0; i < line.order.size(); ++i) line.order[i] = i;
  std::stable_sort(line.order.begin(), line.order.end(),
                   [&](uint32_t a, uint32_t b) { return line.runs[a].x < line.runs[b].x; });
  line.ordered = true;
}

// A word space: a gap of at least the run's word-space width.
bool spaced(const pdf_text_run& run, const pdf_text_run& before) {
  return run.glyph_width > 0 && run.x - (before.x + before.width) >= run.word_space;
}

void put(pdf_sink* sink, const std::string& s, double x, double y, double w, double h) {
  pdf_sink_write(sink, s.data(), s.size(), x, y, w, h);
}

void space(pdf_sink* sink) { pdf_sink_write(sink, " ", 1, 0, 0, 0, 0); }
void newline(pdf_sink* sink) { pdf_sink_write(sink, "\n", 1, 0, 0, 0, 0); }

}  // namespace

void pdf_text_runs_reset(pdf_text_runs* runs) {
  for (uint32_t i = 0; i < runs->used; ++i) {
    runs->lines[i].runs.clear();
    runs->lines[i].order.clear();
    runs->lines[i].height = 0;
    runs->lines[i].ordered = false;
  }
  runs->used = 0;
  runs->glyphs = 0;
}

void pdf_text_runs_add(pdf_text_runs* runs, const char* text, uint64_t length, double x, double y,
                       double width, double height, uint32_t glyphs) {
  const double h = std::fabs(height);
  pdf_line* line = nullptr;
  for (uint32_t i = 0; i < runs->used && line == nullptr; ++i) {
    const double ly = runs->lines[i].y;
    if (ly > y - 0.30000000000000004 * h && ly < y + 0.7 * h) line = &runs->lines[i];
  }
  if (line == nullptr) {
    if (runs->used == runs->lines.size()) runs->lines.emplace_back();
    line = &runs->lines[runs->used++];
    line->runs.clear();
    line->order.clear();
    line->ordered = false;
    line->height = 0;
    line->y = y;
  }
  const double g = glyphs == 0 ? 0 : std::ceil(width / glyphs);
  // A typeset word space is about a quarter of the font size, and justified
  // lines shrink it further, while the average glyph is about half of it
  // wide: words set apart by moving the text position rather than by a
  // space character would run together under the glyph width alone. Kerning
  // moves glyphs by a few hundredths of the size, so a gap of a tenth of it
  // separates words too.
  const double word_space = h > 0 ? std::min(g, 0.1 * h) : g;
  // Columns set a gutter of one and a half to three times the font size
  // apart, often less than four average glyphs; the spaces of a justified
  // line rarely reach the size.
  const double box_gap = h > 0 ? std::min(4 * g, 1.5 * h) : 4 * g;
  line->runs.push_back(pdf_text_run{std::string(text, length), x, width, g, word_space, box_gap});
  line->ordered = false;
  line->height = std::max(line->height, height);
  runs->glyphs += glyphs;
}

void pdf_text_runs_flush(pdf_text_runs* runs, pdf_sink* sink) {
  std::vector<uint32_t> lines(runs->used);
  for (uint32_t i = 0; i < runs->used; ++i) lines[i] = i;
  std::stable_sort(lines.begin(), lines.end(),
                   [&](uint32_t a, uint32_t b) { return runs->lines[a].y > runs->lines[b].y; });
  for (const uint32_t i : lines) order_line(runs->lines[i]);

  if (sink->layout == 0) {
    for (const uint32_t i : lines) {
      const pdf_line& line = runs->lines[i];
      for (uint32_t k = 0; k < line.order.size(); ++k) {
        const pdf_text_run& r = line.runs[line.order[k]];
        if (k > 0) {
          const pdf_text_run& p = line.runs[line.order[k - 1]];
          if (spaced(r, p)) space(sink);
        }
        put(sink, r.text, r.x, line.y, r.width, line.height);
      }
      newline(sink);
    }
    return;
  }

  // Boxes: each line cut at wide gaps.
  std::vector<box> boxes;
  for (const uint32_t i : lines) {
    const pdf_line& line = runs->lines[i];
    for (uint32_t k = 0; k < line.order.size(); ++k) {
      const uint32_t r = line.order[k];
      const pdf_text_run& run = line.runs[r];
      // The gap is measured from the run added just before; the first run
      // added has none, and is measured from its left neighbour instead.
      bool starts = k == 0;
      if (!starts) {
        const pdf_text_run& before = line.runs[r != 0 ? r - 1 : line.order[k - 1]];
        starts = run.glyph_width > 0 && run.x - (before.x + before.width) >= run.box_gap;
      }
      if (starts)
        boxes.push_back(box{run.x, line.y, run.x + run.width, line.y + 2 * line.height, i});
      else
        boxes.back().urx = std::max(boxes.back().urx, run.x + run.width);
    }
  }
  // Blocks: one pass over the remaining boxes per block.
  std::vector<block> blocks;
  while (!boxes.empty()) {
    block b;
    std::vector<box> rest;
    for (const box& x : boxes) {
      // A box joins when it touches the block and lies under the box that
      // joined last: so the lines of two columns that touch the same text
      // above them form two blocks instead of one interleaved block.
      if (b.boxes.empty() ||
          (overlap_x(x, b.bounds) && overlap_y(x, b.bounds) && overlap_x(x, b.boxes.back()))) {
        if (b.boxes.empty()) {
          b.bounds = x;
        } else {
          b.bounds.llx = std::min(b.bounds.llx, x.llx);
          b.bounds.lly = std::min(b.bounds.lly, x.lly);
          b.bounds.urx = std::max(b.bounds.urx, x.urx);
          b.bounds.ury = std::max(b.bounds.ury, x.ury);
        }
        b.boxes.push_back(x);
      } else {
        rest.push_back(x);
      }
    }
    blocks.push_back(std::move(b));
    boxes.swap(rest);
  }
  // Insertion sort: any outcome of an inconsistent order is still an order.
  for (size_t i = 1; i < blocks.size(); ++i)
    for (size_t j = i; j > 0 && block_before(blocks[j], blocks[j - 1]); --j)
      std::swap(blocks[j], blocks[j - 1]);

  double top = 0;
  for (const block& b : blocks) {
    for (size_t n = 0; n < b.boxes.size(); ++n) {
      const box& x = b.boxes[n];
      const pdf_line& line = runs->lines[x.line];
      if (n > 0) top = b.boxes[n - 1].ury;
      if (line.height < top - x.ury) newline(sink);
      for (uint32_t k = 0; k < line.order.size(); ++k) {
        const uint32_t r = line.order[k];
        const pdf_text_run& run = line.runs[r];
        if (run.x > x.urx) break;
        if (run.x < x.llx) continue;
        if (k > 0 && spaced(run, line.runs[line.order[k - 1]])) space(sink);
        put(sink, run.text, run.x, line.y, run.width, line.height);
      }
      space(sink);
    }
    top = b.bounds.ury;
    newline(sink);
  }
}

pdf_sink* pdf_sink_new() {
  auto* s = new pdf_sink{};
  s->layout = 1;
  s->fold = 1;
  return s;
}

pdf_sink* pdf_sink_new_with(void* user, void (*destructor)(void* user),
                            void (*begin_document)(pdf_doc* doc, void* user),
                            void (*end_document)(pdf_doc* doc, void* user),
                            void (*begin_page)(uint32_t page, void* user),
                            void (*end_page)(uint32_t page, void* user),
                            void (*text)(const char* text, uint64_t length, double x, double y,
                                         double width, double height, void* user),
                            void (*notice)(int32_t kind, void* user)) {
  pdf_sink* s = pdf_sink_new();
  s->user = user;
  s->destructor = destructor;
  s->begin_document = begin_document;
  s->end_document = end_document;
  s->begin_page = begin_page;
  s->end_page = end_page;
  s->text = text;
  s->notice = notice;
  return s;
}

void pdf_sink_free(pdf_sink* sink) {
  if (sink == nullptr) return;
  if (sink->destructor != nullptr) sink->destructor(sink->user);
  delete sink;
}

void pdf_sink_set_layout(pdf_sink* sink, int32_t flag) { sink->layout = flag; }
void pdf_sink_set_fold(pdf_sink* sink, int32_t flag) { sink->fold = flag; }

void pdf_sink_write(pdf_sink* sink, const char* text, uint64_t length, double x, double y,
                    double width, double height) {
  if (sink->text != nullptr) sink->text(text, length, x, y, width, height, sink->user);
}
