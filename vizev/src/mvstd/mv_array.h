// An array that either owns its elements or views elements that live
// elsewhere, read-only: the arrays of a mapped image lie in place in the
// mapping (the term index's, mvidx/mv_index_image.h; the term tables of a
// full-text index opened from its image, mvix/vix/vix_serialized.h).
//
// Reading is the same for both forms and never changes the array: data(),
// size(), operator[], iteration and comparison are const and return const
// elements. Every change first gives a view an owned copy of its elements
// (so a view's bytes are never written), except that shrinking a view with
// resize shrinks the view. A copy of an array owns its elements.
//
// A view does not keep its elements alive: whoever made it keeps them for
// as long as the array (or a copy of its data pointer) is used.
//
// Thread safety: const reads may run in parallel; a change needs the array
// to itself.
#ifndef MVSTD_MV_ARRAY_H
#define MVSTD_MV_ARRAY_H
#include <cstddef>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

template <class T>
class mv_array {
 public:
  using value_type = T;
  using size_type = std::size_t;
  using reference = const T&;
  using const_reference = const T&;
  using iterator = const T*;
  using const_iterator = const T*;

  mv_array() = default;
  mv_array(std::vector<T> v) : own_(std::move(v)) {}  // NOLINT: implicit by design
  mv_array(std::initializer_list<T> l) : own_(l) {}
  mv_array(std::size_t n, const T& v) : own_(n, v) {}
  mv_array(const std::basic_string<T>& s)  // NOLINT: implicit by design
      requires std::is_same_v<T, char> : own_(s.begin(), s.end()) {}
  template <class It>
  requires(!std::is_integral_v<It>) mv_array(It first, It last) : own_(first, last) {}
  mv_array(const mv_array& o) : own_(o.begin(), o.end()) {}
  mv_array(mv_array&& o) noexcept
      : own_(std::move(o.own_)), view_(o.view_), view_size_(o.view_size_), is_view_(o.is_view_) {
    o.drop_view();
  }
  mv_array& operator=(const mv_array& o) {
    if (this != &o) *this = std::vector<T>(o.begin(), o.end());
    return *this;
  }
  mv_array& operator=(mv_array&& o) noexcept {
    if (this != &o) {
      own_ = std::move(o.own_);
      view_ = o.view_;
      view_size_ = o.view_size_;
      is_view_ = o.is_view_;
      o.drop_view();
    }
    return *this;
  }
  mv_array& operator=(std::vector<T> v) {
    own_ = std::move(v);
    drop_view();
    return *this;
  }
  mv_array& operator=(std::initializer_list<T> l) { return *this = std::vector<T>(l); }

  // An array viewing n elements at p (p may be null only when n is 0).
  static mv_array view_of(const T* p, std::size_t n) {
    mv_array a;
    a.view_ = p;
    a.view_size_ = n;
    a.is_view_ = true;
    return a;
  }
  // 1 when the array views elements it does not own.
  bool is_view() const { return is_view_; }

  std::size_t size() const { return is_view_ ? view_size_ : own_.size(); }
  bool empty() const { return size() == 0; }
  const T* data() const { return is_view_ ? view_ : own_.data(); }
  const T& operator[](std::size_t i) const { return data()[i]; }
  const T* begin() const { return data(); }
  const T* end() const { return data() + size(); }
  const T& front() const { return data()[0]; }
  const T& back() const { return data()[size() - 1]; }
  // The elements as text (byte arrays).
  std::basic_string_view<T> view() const requires std::is_same_v<T, char> {
    return {data(), size()};
  }
  operator std::basic_string_view<T>() const  // NOLINT
      requires std::is_same_v<T, char> {
    return view();
  }

  // ---- changes (a view gets an owned copy first) ----
  // The owned elements, to change in place.
  std::vector<T>& vec() {
    if (is_view_) {
      std::vector<T> c(view_, view_ + view_size_);
      own_.swap(c);
      drop_view();
    }
    return own_;
  }
  T* mutable_data() { return vec().data(); }
  T& mut(std::size_t i) { return vec()[i]; }
  void push_back(const T& v) { vec().push_back(v); }
  void resize(std::size_t n, const T& v = T()) {
    if (is_view_ && n <= view_size_) {
      view_size_ = n;
      return;
    }
    vec().resize(n, v);
  }
  void reserve(std::size_t n) { vec().reserve(n); }
  void assign(std::size_t n, const T& v) { *this = std::vector<T>(n, v); }
  template <class It>
  requires(!std::is_integral_v<It>) void assign(It first, It last) {
    *this = std::vector<T>(first, last);
  }
  void append(const T* p, std::size_t n) {
    std::vector<T>& v = vec();
    v.insert(v.end(), p, p + n);
  }
  void append(std::span<const T> s) { append(s.data(), s.size()); }
  void clear() { *this = std::vector<T>(); }

  friend bool operator==(const mv_array& a, const mv_array& b) { return equal(a, b); }
  friend bool operator==(const mv_array& a, const std::vector<T>& b) { return equal(a, b); }

 private:
  static bool equal(std::span<const T> a, std::span<const T> b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
      if (!(a[i] == b[i])) return false;
    return true;
  }
  void drop_view() {
    view_ = nullptr;
    view_size_ = 0;
    is_view_ = false;
  }

  std::vector<T> own_;
  const T* view_ = nullptr;
  std::size_t view_size_ = 0;
  bool is_view_ = false;
};

#endif  // MVSTD_MV_ARRAY_H
