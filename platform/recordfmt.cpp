#include "platform/recordfmt.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "platform/recordfile.h"

namespace rec {

namespace {

void stars(std::string& out, int w) { out.append(static_cast<std::size_t>(w > 0 ? w : 0), '*'); }

// Right-aligns s in w columns; asterisks when it does not fit. w <= 0: as is.
void fit(std::string& out, std::string_view s, int w) {
  if (w <= 0) {
    out.append(s);
    return;
  }
  if (s.size() > static_cast<std::size_t>(w)) {
    stars(out, w);
    return;
  }
  out.append(static_cast<std::size_t>(w) - s.size(), ' ');
  out.append(s);
}

// Drops the optional zero before the decimal point when only that makes the
// number fit ("0.5" -> ".5", "-0.5" -> "-.5").
void fitNumber(std::string& out, std::string& s, int w) {
  if (w > 0 && s.size() > static_cast<std::size_t>(w)) {
    if (s.size() >= 2 && s[0] == '0' && s[1] == '.') {
      s.erase(0, 1);
    } else if (s.size() >= 3 && s[0] == '-' && s[1] == '0' && s[2] == '.') {
      s.erase(1, 1);
    }
  }
  fit(out, s, w);
}

bool putNonFinite(std::string& out, double v, int w) {
  if (std::isnan(v)) {
    if (w > 0 && w < 3)
      stars(out, w);
    else
      fit(out, "NaN", w);
    return true;
  }
  if (std::isinf(v)) {
    bool neg = v < 0;
    int room = w - (neg ? 1 : 0);
    const char* word = nullptr;
    if (w <= 0 || room >= 8)
      word = "Infinity";
    else if (room >= 3)
      word = "Inf";
    if (word == nullptr) {
      stars(out, w);
    } else {
      std::string s(neg ? "-" : "");
      s += word;
      fit(out, s, w);
    }
    return true;
  }
  return false;
}

}  // namespace

void putI(std::string& out, long long v, int w) {
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  fit(out, std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)), w);
}

void putF(std::string& out, double v, int w, int d) {
  if (putNonFinite(out, v, w)) return;
  if (d < 0) d = 0;
  if (d > 100) d = 100;
  // Enough for the largest double in fixed form. The shortest exact
  // conversion of the standard library, correctly rounded as printf's
  // "%#.*f" (and much faster); the point stays when d is 0.
  char buf[320 + 104];
  const auto r = std::to_chars(buf, buf + sizeof buf - 1, v, std::chars_format::fixed, d);
  std::size_t n = r.ec == std::errc() ? static_cast<std::size_t>(r.ptr - buf) : 0;
  if (n > 0 && d == 0) buf[n++] = '.';
  std::string s(buf, n);
  fitNumber(out, s, w);
}

void putE(std::string& out, double v, int w, int d, char letter) {
  if (putNonFinite(out, v, w)) return;
  if (d < 1) d = 1;
  if (d > 100) d = 100;
  // The field is built in place: sign, "0.", d digits, exponent (at most
  // 1 + 2 + 100 + 4 characters).
  char s[128];
  std::size_t n = 0;
  if (std::signbit(v)) s[n++] = '-';
  s[n++] = '0';
  s[n++] = '.';
  int exp10 = 0;
  if (v == 0.0) {
    for (int k = 0; k < d; ++k) s[n++] = '0';
  } else {
    // d significant digits, correctly rounded as printf's "%.*e" would:
    // "D.DDDe+XX".
    char buf[160];
    const auto r =
        std::to_chars(buf, buf + sizeof buf - 1, std::fabs(v), std::chars_format::scientific, d - 1);
    *r.ptr = '\0';
    const char* e = buf;
    while (*e != 'e') {
      if (*e >= '0' && *e <= '9') s[n++] = *e;
      ++e;
    }
    exp10 = std::atoi(e + 1) + 1;  // 0.DDDD form
  }
  int a = exp10 < 0 ? -exp10 : exp10;
  const char sign = exp10 < 0 ? '-' : '+';
  if (a <= 99) {  // letter, sign, two digits
    s[n++] = letter;
    s[n++] = sign;
  } else if (a <= 999) {  // sign, three digits
    s[n++] = sign;
    s[n++] = static_cast<char>('0' + a / 100);
  } else {
    stars(out, w);
    return;
  }
  s[n++] = static_cast<char>('0' + a / 10 % 10);
  s[n++] = static_cast<char>('0' + a % 10);
  // As fitNumber: the zero before the point goes when only that makes it fit.
  std::string_view text(s, n);
  if (w > 0 && n > static_cast<std::size_t>(w)) {
    if (s[0] == '0') {
      text.remove_prefix(1);
    } else {
      s[1] = '-';
      text = std::string_view(s + 1, n - 1);
    }
  }
  fit(out, text, w);
}

void putA(std::string& out, std::string_view s, int w) {
  std::size_t n = s.size();
  if (w > 0 && n > static_cast<std::size_t>(w)) n = static_cast<std::size_t>(w);
  if (w > 0 && n < static_cast<std::size_t>(w)) out.append(static_cast<std::size_t>(w) - n, ' ');
  // A fixed text that was never set holds NULs: they print as blanks.
  for (std::size_t i = 0; i < n; ++i) out.push_back(s[i] == '\0' ? ' ' : s[i]);
}

bool write(int unit, const Record& r) {
  bool ok = true;
  for (const std::string& line : r.lines()) ok = writeRecord(unit, line) && ok;
  return ok;
}

bool writeEmpty(int unit) { return writeRecord(unit, std::string_view()); }

// ---- layouts -----------------------------------------------------------------

namespace lay {
Item I(int w, int repeat) { return Item{Item::Int, w, 0, repeat, {}, {}}; }
Item F(int w, int d, int repeat) { return Item{Item::Fix, w, d, repeat, {}, {}}; }
Item E(int w, int d, int repeat) { return Item{Item::Exp, w, d, repeat, {}, {}}; }
Item D(int w, int d, int repeat) { return Item{Item::Dbl, w, d, repeat, {}, {}}; }
Item A(int w, int repeat) { return Item{Item::Text, w, 0, repeat, {}, {}}; }
Item X(int n) { return Item{Item::Blank, n, 0, 1, {}, {}}; }
Item L(std::string text) { return Item{Item::Lit, 0, 0, 1, std::move(text), {}}; }
Item slash(int repeat) { return Item{Item::Slash, 0, 0, repeat, {}, {}}; }
Item group(int repeat, std::vector<Item> items) {
  return Item{Item::Group, 0, 0, repeat, {}, std::move(items)};
}
}  // namespace lay

namespace {

struct Formatter {
  std::span<const Value> values;
  std::size_t next = 0;
  Record out;

  template <class T>
  const T& take() {
    const T* p = std::get_if<T>(&values[next]);
    if (p == nullptr) throw std::invalid_argument("record layout: value of the wrong kind");
    ++next;
    return *p;
  }

  // False when a data field found no value left (output ends there).
  bool run(const std::vector<Item>& items, std::size_t from) {
    for (std::size_t k = from; k < items.size(); ++k) {
      const Item& it = items[k];
      for (int r = 0; r < it.repeat; ++r) {
        switch (it.kind) {
          case Item::Int:
          case Item::Fix:
          case Item::Exp:
          case Item::Dbl:
          case Item::Text:
            if (next >= values.size()) return false;
            if (it.kind == Item::Int)
              putI(out.cur(), take<long long>(), it.w);
            else if (it.kind == Item::Fix)
              putF(out.cur(), take<double>(), it.w, it.d);
            else if (it.kind == Item::Exp)
              putE(out.cur(), take<double>(), it.w, it.d, 'E');
            else if (it.kind == Item::Dbl)
              putE(out.cur(), take<double>(), it.w, it.d, 'D');
            else
              putA(out.cur(), take<std::string_view>(), it.w);
            break;
          case Item::Blank: out.X(it.w); break;
          case Item::Lit: out.L(it.lit); break;
          case Item::Slash: out.br(); break;
          case Item::Group:
            if (!run(it.items, 0)) return false;
            break;
        }
      }
    }
    return true;
  }
};

}  // namespace

Record format(const Layout& layout, std::span<const Value> values) {
  Formatter f{values, 0, Record()};
  // Reversion point: the last top-level group, else the start.
  std::size_t again = 0;
  for (std::size_t k = 0; k < layout.size(); ++k)
    if (layout[k].kind == Item::Group) again = k;
  std::size_t from = 0;
  for (;;) {
    std::size_t before = f.next;
    if (!f.run(layout, from)) break;
    if (f.next >= values.size() || f.next == before) break;
    f.out.br();
    from = again;
  }
  return std::move(f.out);
}

// ---- free-format reads -------------------------------------------------------

namespace {
inline bool isSep(char c) { return static_cast<unsigned char>(c) <= ' ' || c == ','; }
inline bool isBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }
inline bool isDigit(char c) { return c >= '0' && c <= '9'; }
}  // namespace

bool parseInt(std::string_view t, long long& v) {
  std::size_t i = 0;
  bool neg = false;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) neg = t[i++] == '-';
  if (i == t.size()) return false;
  for (std::size_t k = i; k < t.size(); ++k)
    if (!isDigit(t[k])) return false;
  unsigned long long u = 0;
  auto r = std::from_chars(t.data() + i, t.data() + t.size(), u);
  if (r.ec != std::errc() || r.ptr != t.data() + t.size()) return false;
  if (neg) {
    if (u > 9223372036854775808ull) return false;
    v = u == 9223372036854775808ull ? (-9223372036854775807ll - 1) : -static_cast<long long>(u);
  } else {
    if (u > 9223372036854775807ull) return false;
    v = static_cast<long long>(u);
  }
  return true;
}

bool parseReal(std::string_view t, double& v) {
  std::string s;
  std::size_t i = 0, n = t.size();
  if (i < n && (t[i] == '+' || t[i] == '-')) {
    if (t[i] == '-') s.push_back('-');
    ++i;
  }
  int mant = 0;
  while (i < n && isDigit(t[i])) s.push_back(t[i++]), ++mant;
  if (i < n && t[i] == '.') {
    s.push_back(t[i++]);
    while (i < n && isDigit(t[i])) s.push_back(t[i++]), ++mant;
  }
  if (mant == 0) return false;
  if (i < n) {
    char c = t[i];
    if (c == 'E' || c == 'e' || c == 'D' || c == 'd' || c == 'Q' || c == 'q') {
      ++i;
    } else if (c != '+' && c != '-') {
      return false;
    }
    s.push_back('e');
    if (i < n && (t[i] == '+' || t[i] == '-')) s.push_back(t[i++]);
    int ed = 0;
    while (i < n && isDigit(t[i])) s.push_back(t[i++]), ++ed;
    if (ed == 0 || i != n) return false;
  }
  double x = std::strtod(s.c_str(), nullptr);
  if (!std::isfinite(x)) return false;
  v = x;
  return true;
}

bool FreeReader::next(std::string_view& token, bool& null) {
  if (status_ != FreeStatus::Complete) return false;
  std::size_t p = pos_, n = text_.size();
  while (p < n && isBlank(text_[p])) ++p;
  if (p == n) {
    status_ = FreeStatus::End;
    return false;
  }
  first_ = false;
  if (text_[p] == ',') {  // nothing between two separators: a null value
    pos_ = p + 1;
    null = true;
    token = {};
    return true;
  }
  std::size_t s = p;
  if (text_[p] == '\'' || text_[p] == '"') {
    char q = text_[p++];
    for (;;) {
      if (p >= n) break;
      if (text_[p] == q) {
        if (p + 1 < n && text_[p + 1] == q) {
          p += 2;
          continue;
        }
        ++p;
        break;
      }
      ++p;
    }
  } else {
    while (p < n && !isSep(text_[p])) ++p;
  }
  token = text_.substr(s, p - s);
  // The separator after the token: blanks with at most one comma.
  while (p < n && isBlank(text_[p])) ++p;
  if (p < n && text_[p] == ',') ++p;
  pos_ = p;
  null = false;
  return true;
}

FreeStatus FreeReader::read(long long& v) {
  std::string_view t;
  bool null = false;
  if (!next(t, null)) return status_;
  if (!null) {
    long long x;
    if (!parseInt(t, x)) return status_ = FreeStatus::Error;
    v = x;
  }
  ++count_;
  return status_;
}

FreeStatus FreeReader::read(int& v) {
  std::string_view t;
  bool null = false;
  if (!next(t, null)) return status_;
  if (!null) {
    long long x;
    if (!parseInt(t, x) || x < -2147483648ll || x > 2147483647ll) return status_ = FreeStatus::Error;
    v = static_cast<int>(x);
  }
  ++count_;
  return status_;
}

FreeStatus FreeReader::read(double& v) {
  std::string_view t;
  bool null = false;
  if (!next(t, null)) return status_;
  if (!null) {
    double x;
    if (!parseReal(t, x)) return status_ = FreeStatus::Error;
    v = x;
  }
  ++count_;
  return status_;
}

FreeStatus FreeReader::read(std::string& v) {
  std::string_view t;
  bool null = false;
  if (!next(t, null)) return status_;
  if (!null) {
    if (!t.empty() && (t[0] == '\'' || t[0] == '"')) {
      char q = t[0];
      if (t.size() < 2 || t.back() != q) return status_ = FreeStatus::Error;
      std::string s;
      for (std::size_t i = 1; i + 1 < t.size(); ++i) {
        s.push_back(t[i]);
        if (t[i] == q) ++i;  // a doubled quote
      }
      v = std::move(s);
    } else {
      v.assign(t);
    }
  }
  ++count_;
  return status_;
}

}  // namespace rec
