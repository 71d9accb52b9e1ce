// Storage types of the shared blocks: 1-based arrays and blank-padded texts.
//
// Arr1<T, N>   a(i),    i = 1..N
// Arr2<T, M, N> a(k, i), k = 1..M, i = 1..N; the M entries of one i are
//                        contiguous (a per-atom row, or a matrix column).
// FText<N>     a text of N characters, blank-padded when set; a text that was
//              never set holds NULs, which every text routine reads as the end.
//
// All three are trivially copyable and have no constructors, so a block made
// of them lives in static storage, zero at start, and is reset by zero-filling.
#pragma once

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace mdveltor {

template <class T, int N>
struct Arr1 {
  T v[N];
  T& operator()(int i) {
    assert(i >= 1 && i <= N);
    return v[i - 1];
  }
  const T& operator()(int i) const {
    assert(i >= 1 && i <= N);
    return v[i - 1];
  }
  T* data() { return v; }
  const T* data() const { return v; }
  static constexpr int size() { return N; }
  T* begin() { return v; }
  T* end() { return v + N; }
  const T* begin() const { return v; }
  const T* end() const { return v + N; }
};

template <class T, int M, int N>
struct Arr2 {
  T v[N][M];
  T& operator()(int k, int i) {
    assert(k >= 1 && k <= M && i >= 1 && i <= N);
    return v[i - 1][k - 1];
  }
  const T& operator()(int k, int i) const {
    assert(k >= 1 && k <= M && i >= 1 && i <= N);
    return v[i - 1][k - 1];
  }
  // The M entries of column i.
  T* col(int i) {
    assert(i >= 1 && i <= N);
    return v[i - 1];
  }
  const T* col(int i) const {
    assert(i >= 1 && i <= N);
    return v[i - 1];
  }
  T* data() { return &v[0][0]; }
  const T* data() const { return &v[0][0]; }
  static constexpr int rows() { return M; }
  static constexpr int cols() { return N; }
};

template <int N>
struct FText {
  char c[N];
  static constexpr int size() { return N; }
  // Cut to N characters or pad with blanks.
  void set(std::string_view s) {
    std::size_t n = std::min<std::size_t>(s.size(), N);
    std::copy_n(s.data(), n, c);
    std::fill(c + n, c + N, ' ');
  }
  void blank() { std::fill(c, c + N, ' '); }
  // All N characters.
  std::string_view view() const { return std::string_view(c, N); }
  std::span<char> span() { return std::span<char>(c, N); }
  // The text up to its last character above blank (before any NUL).
  std::string trimmed() const {
    int n = 0;
    for (int i = 0; i < N && c[i] != '\0'; ++i)
      if (static_cast<unsigned char>(c[i]) > ' ') n = i + 1;
    return std::string(c, n);
  }
  // Compares as blank-padded texts (a NUL counts as the end).
  bool operator==(std::string_view s) const { return trimmed() == trim(s); }
  char& operator()(int i) {
    assert(i >= 1 && i <= N);
    return c[i - 1];
  }
  char operator()(int i) const {
    assert(i >= 1 && i <= N);
    return c[i - 1];
  }

 private:
  static std::string_view trim(std::string_view s) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < s.size() && s[i] != '\0'; ++i)
      if (static_cast<unsigned char>(s[i]) > ' ') n = i + 1;
    return s.substr(0, n);
  }
};

}  // namespace mdveltor
