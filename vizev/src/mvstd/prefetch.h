// Asks the processor for a cache line before it is read.
#pragma once

// Asks for the cache line at p. (GCC 12 drops __builtin_prefetch of an
// address read from a vector's fields; the instruction is written out.)
inline void prefetch_line(const void* p) {
#if defined(__x86_64__) || defined(__i386__)
  asm volatile("prefetcht0 %0" : : "m"(*static_cast<const char*>(p)));
#else
  __builtin_prefetch(p);
#endif
}
