/* Writes libthai's words of each line of a UTF-8 text, separated by one
 * space, for boundary_agreement.py; reports on standard error the load
 * time, the segmentation time, MB/s and the number of words, as cjk_seg
 * does. Built by run_thai_bench.sh against libthai-dev.
 *
 * usage: thai_brk_words [-c] < text    (-c: count only, no words written)
 */
#include <locale.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <thai/thbrk.h>
#include <thai/thwbrk.h>
#include <time.h>
#include <wchar.h>

static double now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

int main(int argc, char** argv) {
  const int count_only = argc > 1 && strcmp(argv[1], "-c") == 0;
  if (!setlocale(LC_CTYPE, "C.UTF-8")) return 2;
  /* The whole input first, as cjk_seg reads it. */
  size_t cap = 1 << 20, len = 0;
  char* all = malloc(cap);
  size_t got;
  while (all && (got = fread(all + len, 1, cap - len, stdin)) > 0) {
    len += got;
    if (len == cap && !(all = realloc(all, cap *= 2))) return 1;
  }
  if (!all) return 1;
  const double t0 = now();
  ThBrk* brk = th_brk_new(NULL);
  if (!brk) return 1;
  const double t1 = now();
  unsigned long long words = 0;
  size_t wcap = 1024;
  wchar_t* w = malloc(wcap * sizeof *w);
  int* pos = malloc(wcap * sizeof *pos);
  char* out = malloc(wcap * 8);
  for (char *line = all, *end; line < all + len; line = end + 1) {
    end = memchr(line, '\n', all + len - line);
    if (!end) end = all + len;
    *end = 0;
    size_t n = mbstowcs(NULL, line, 0);
    if (n == (size_t)-1) continue;
    if (n + 1 > wcap) {
      wcap = 2 * (n + 1);
      w = realloc(w, wcap * sizeof *w);
      pos = realloc(pos, wcap * sizeof *pos);
      out = realloc(out, wcap * 8);
      if (!w || !pos || !out) return 1;
    }
    mbstowcs(w, line, n + 1);
    const int k = th_brk_wc_find_breaks(brk, (const thwchar_t*)w, pos, n);
    /* Words: the pieces between breaks, cut again at blanks. */
    size_t o = 0;
    int in_word = 0, b = 0;
    for (size_t i = 0; i < n; ++i) {
      if (b < k && (size_t)pos[b] == i) {
        ++b;
        if (in_word) out[o++] = ' ', in_word = 0;
      }
      if (w[i] == L' ' || w[i] == L'\t') {
        if (in_word) out[o++] = ' ', in_word = 0;
        continue;
      }
      if (!in_word) ++words;
      in_word = 1;
      o += wctomb(out + o, w[i]);
    }
    if (o > 0 && out[o - 1] == ' ') --o;
    out[o++] = '\n';
    if (!count_only && fwrite(out, 1, o, stdout) != o) return 1;
  }
  const double t2 = now();
  fprintf(stderr, "load %.3f s, segment %.3f s, %.2f MB/s, %llu words\n", t1 - t0, t2 - t1,
          len / 1e6 / (t2 - t1), words);
  th_brk_delete(brk);
  return 0;
}
