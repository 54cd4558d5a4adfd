// References and owners: the one implementation of the engine's counting
// rules, and owning handles for C++ callers.
//
// Engine records keep a plain 32-bit reference count and an owner id in
// fixed-layout fields (images store them as they stand). Every change of a
// count goes through the functions below, which operate atomically on that
// field (std::atomic_ref), so that holders on several threads may take and
// drop references to one shared, finished object.
//
// Two release rules exist and each is written once here:
// - ref_release_shared (finite-state records, alphabets): the last holder
//   (count 0 or 1) frees, whatever owner it passes; another holder drops one
//   count only when it passes the record's owner; anything else does nothing.
// - ref_release_owned (kind objects and containers): only a holder that
//   passes the object's owner acts; it frees when the count is 0 or 1, else
//   drops one count.
// Both return true when the caller must free the object now.
//
// Owning handles:
// - owner_ptr<T, release>: a unique_ptr whose deleter calls release(p, 0),
//   the type's release function with owner 0 (release_as_owner_fn passes
//   the record's own owner instead);
// - ref_ptr<T, release>: a shared handle; each copy takes one count
//   (ref_take) and each destruction calls release(p, 0).
//
// Thread safety: every function is safe to call from several threads on one
// count. Freeing stays the caller's job and must happen once.
#ifndef MVSTD_REF_COUNT_H
#define MVSTD_REF_COUNT_H

#include <atomic>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <utility>

// Counts are 32-bit integer fields (a few records keep them unsigned).
template <class I>
concept ref_counter = std::is_integral_v<I> && sizeof(I) == 4;

// Takes one count.
template <ref_counter I>
inline void ref_take(I& count) {
  std::atomic_ref<I>(count).fetch_add(1, std::memory_order_relaxed);
}
// Takes one count when the object has no owner (owner 0): the rule by which a
// holder keeps an object it did not create.
template <ref_counter I>
inline void ref_take_unowned(I& count, int32_t owner) {
  if (owner == 0) ref_take(count);
}
// Drops one count without freeing (a holder that leaves the object to its
// other holders).
template <ref_counter I>
inline void ref_drop(I& count) {
  std::atomic_ref<I>(count).fetch_sub(1, std::memory_order_acq_rel);
}

namespace ref_detail {
// Drops one count unless it is 0 or 1 (as a signed value); true when the
// caller must free.
template <ref_counter I>
inline bool drop_or_last(I& count) {
  std::atomic_ref<I> c(count);
  I now = c.load(std::memory_order_acquire);
  while (static_cast<int32_t>(now) > 1)
    if (c.compare_exchange_weak(now, now - 1, std::memory_order_acq_rel)) return false;
  return true;
}
}  // namespace ref_detail

// The finite-state record and alphabet rule (see above).
template <ref_counter I>
inline bool ref_release_shared(I& count, int32_t object_owner, int32_t owner) {
  std::atomic_ref<I> c(count);
  I now = c.load(std::memory_order_acquire);
  while (static_cast<int32_t>(now) > 1) {
    if (owner != object_owner) return false;
    if (c.compare_exchange_weak(now, now - 1, std::memory_order_acq_rel)) return false;
  }
  return true;
}
// The kind object rule (see above).
template <ref_counter I>
inline bool ref_release_owned(I& count, int32_t object_owner, int32_t owner) {
  if (owner != object_owner) return false;
  return ref_detail::drop_or_last(count);
}

// Calls release(p, 0) for a non-null p.
template <auto release>
struct release_fn {
  template <class T>
  void operator()(T* p) const noexcept {
    release(p, 0);
  }
};

// Calls release(p, p->owner) for a non-null p: frees a record that its maker
// still holds alone (one being built or read), whatever owner it was given.
template <auto release>
struct release_as_owner_fn {
  template <class T>
  void operator()(T* p) const noexcept {
    release(p, p->owner);
  }
};

// A sole owner released with the type's release function (owner 0).
template <class T, auto release>
using owner_ptr = std::unique_ptr<T, release_fn<release>>;

// A counted handle: T has an int32_t `refcount` member; copies take a count,
// destruction releases with owner 0.
template <class T, auto release>
class ref_ptr {
 public:
  ref_ptr() = default;
  // Adopts p with the count it already holds for the caller (no count taken).
  static ref_ptr adopt(T* p) {
    ref_ptr r;
    r.p_ = p;
    return r;
  }
  // Shares p: takes one count.
  static ref_ptr share(T* p) {
    if (p != nullptr) ref_take(p->refcount);
    return adopt(p);
  }
  ref_ptr(const ref_ptr& o) : p_(o.p_) {
    if (p_ != nullptr) ref_take(p_->refcount);
  }
  ref_ptr(ref_ptr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  ref_ptr& operator=(ref_ptr o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  ~ref_ptr() {
    if (p_ != nullptr) release(p_, 0);
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  // Hands the count to the caller.
  T* release_ref() { return std::exchange(p_, nullptr); }

 private:
  T* p_ = nullptr;
};

#endif  // MVSTD_REF_COUNT_H
