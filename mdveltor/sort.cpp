// sort, sortrkey, sortikey, sortabs, sortmod, sorttext, sorttkey
//
// All are the classic heapsort: the heap is built from the middle down, then
// the largest element is moved to the end repeatedly. Equal values end in the
// order this leaves them, which callers may rely on for reproducible output.
#include <cstdlib>
#include <utility>

#include "mdveltor/numeric.h"

namespace mdveltor {

namespace {

// Sorts v[1..n] by less(a, b); every move of v is mirrored on key when given.
template <class T, class Less>
void heapsort(int n, T* v, int* key, Less less) {
  if (n <= 1) return;
  T* list = v - 1;  // 1-based view
  int* keys = key != nullptr ? key - 1 : nullptr;
  int k = n / 2 + 1;
  int index = n;
  for (;;) {
    T held;
    int heldkey = 0;
    if (k > 1) {
      --k;
      held = list[k];
      if (keys) heldkey = keys[k];
    } else {
      held = list[index];
      list[index] = list[1];
      if (keys) {
        heldkey = keys[index];
        keys[index] = keys[1];
      }
      --index;
      if (index <= 1) {
        list[1] = held;
        if (keys) keys[1] = heldkey;
        return;
      }
    }
    int i = k;
    int j = k + k;
    while (j <= index) {
      if (j < index && less(list[j], list[j + 1])) ++j;
      if (less(held, list[j])) {
        list[i] = list[j];
        if (keys) keys[i] = keys[j];
        i = j;
        j += j;
      } else {
        j = index + 1;
      }
    }
    list[i] = held;
    if (keys) keys[i] = heldkey;
  }
}

void setKeys(int n, int* key) {
  for (int i = 1; i <= n; ++i) key[i - 1] = i;
}

// Blank-padded comparison.
bool textLess(const std::string& a, const std::string& b) {
  std::size_t n = a.size() > b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n; ++i) {
    unsigned char ca = i < a.size() ? static_cast<unsigned char>(a[i]) : ' ';
    unsigned char cb = i < b.size() ? static_cast<unsigned char>(b[i]) : ' ';
    if (ca != cb) return ca < cb;
  }
  return false;
}

}  // namespace

void sort(int n, int* list) {
  heapsort(n, list, nullptr, [](int a, int b) { return a < b; });
}

void sortrkey(int n, double* list, int* key) {
  setKeys(n, key);
  heapsort(n, list, key, [](double a, double b) { return a < b; });
}

void sortikey(int n, int* list, int* key) {
  setKeys(n, key);
  heapsort(n, list, key, [](int a, int b) { return a < b; });
}

void sortabs(int n, int* list) {
  heapsort(n, list, nullptr, [](int a, int b) { return std::llabs(a) < std::llabs(b); });
}

void sortmod(int n, int* list, int m) {
  if (m == 0) {  // no modulus: plain order
    sort(n, list);
    return;
  }
  heapsort(n, list, nullptr, [m](int a, int b) {
    int ra = a % m, rb = b % m;
    return ra != rb ? ra < rb : a < b;
  });
}

void sorttext(int n, std::string* list) { heapsort(n, list, nullptr, textLess); }

void sorttkey(int n, std::string* list, int* key) {
  setKeys(n, key);
  heapsort(n, list, key, textLess);
}

}  // namespace mdveltor
