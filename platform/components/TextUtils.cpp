// SPDX-License-Identifier: MIT
#include "platform/components/TextUtils.h"

#include <utf8proc.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace cmp {

// Folds, compares, converts, validates and escapes UTF-8 text. Comparison takes an ASCII path
// where it can and otherwise compares folded copies made by utf8proc. The escaping functions share
// one walker that hands each code point or bad byte to a callback, so malformed input is reported
// byte by byte instead of stopping the walk. Numbers and quoting are handled by small helpers that
// work on plain characters.
std::string FoldCase(std::string_view s) {
  bool ascii = true;
  for (unsigned char c : s)
    if (c >= 0x80) {
      ascii = false;
      break;
    }
  if (ascii) return LowerCaseAscii(s);
  utf8proc_uint8_t* out = nullptr;
  // The length is passed and no null-terminated option is set, so a NUL inside the text is folded
  // like other characters.
  utf8proc_ssize_t n = utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(s.data()),
                                    static_cast<utf8proc_ssize_t>(s.size()), &out,
                                    static_cast<utf8proc_option_t>(UTF8PROC_CASEFOLD |
                                                                   UTF8PROC_COMPOSE |
                                                                   UTF8PROC_STABLE));
  // A negative result is an error code, such as for invalid UTF-8; only A to Z are lowered then.
  if (n < 0) return LowerCaseAscii(s);
  // utf8proc allocates the result with malloc, so it must go back through free, also when building
  // the string throws.
  std::unique_ptr<utf8proc_uint8_t, decltype(&std::free)> guard(out, &std::free);
  return std::string(reinterpret_cast<const char*>(out), static_cast<size_t>(n));
}

// Compares in place without allocating as long as both texts are ASCII, and folds only when a byte
// of 0x80 or above turns up.
bool SameText(std::string_view a, std::string_view b) {
  if (a.size() == b.size()) {
    bool eq = true;
    for (size_t i = 0; i < a.size(); ++i) {
      unsigned char x = a[i], y = b[i];
      // Equal byte lengths do not settle it here: "ss" and "ß" are both two bytes and fold to the
      // same text, so the full folding below must decide.
      if (x >= 0x80 || y >= 0x80) {
        eq = false;
        break;
      }
      if (x >= 'A' && x <= 'Z') x += 32;
      if (y >= 'A' && y <= 'Z') y += 32;
      if (x != y) return false;
    }
    if (eq) return true;
  } else {
    // ASCII folds to ASCII of the same length: names of other lengths differ without folding
    // either (property and component look-ups compare many such pairs).
    auto ascii = [](std::string_view s) {
      return std::all_of(s.begin(), s.end(),
                         [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    };
    if (ascii(a) && ascii(b)) return false;
  }
  return FoldCase(a) == FoldCase(b);
}

int CompareText(std::string_view a, std::string_view b) {
  // Orders by the bytes of the folded UTF-8, which is code point order and not the alphabetical
  // order of a language.
  return FoldCase(a).compare(FoldCase(b));
}

std::string UpperCaseAscii(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return r;
}

std::string LowerCaseAscii(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return r;
}

bool IsValidUtf8(std::string_view s) {
  const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(s.data());
  utf8proc_ssize_t left = static_cast<utf8proc_ssize_t>(s.size());
  while (left > 0) {
    // ASCII bytes are valid by themselves and skip the library call.
    if (*p < 0x80) {
      ++p;
      --left;
      continue;
    }
    utf8proc_int32_t cp;
    utf8proc_ssize_t n = utf8proc_iterate(p, left, &cp);
    if (n <= 0 || cp < 0) return false;
    p += n;
    left -= n;
  }
  return true;
}

std::u16string Utf8ToUtf16(std::string_view s) {
  std::u16string out;
  // Enough for all input: a sequence of n bytes gives at most n units, four bytes giving two.
  out.reserve(s.size());
  const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(s.data());
  utf8proc_ssize_t left = static_cast<utf8proc_ssize_t>(s.size());
  while (left > 0) {
    utf8proc_int32_t cp;
    utf8proc_ssize_t n = utf8proc_iterate(p, left, &cp);
    if (n <= 0 || cp < 0) {
      out.push_back(u'\uFFFD');
      // Moves on by one byte only, so a sequence cut short after two bytes gives two replacement
      // characters and a valid character after it is still found.
      ++p;
      --left;
      continue;
    }
    if (cp >= 0x10000) {
      // Splits into a surrogate pair: U+1F600 less 0x10000 is 0xF600, whose upper bits 0x3D give
      // D83D and whose lower ten bits 0x200 give DE00.
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
    p += n;
    left -= n;
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char32_t cp = s[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 &&
        s[i + 1] <= 0xDFFF) {
      // Joins the pair again: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The low half is
      // then skipped.
      cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      // A high half without a low one after it, or a low half on its own, cannot be encoded in
      // UTF-8.
      cp = 0xFFFD;
    }
    utf8proc_uint8_t buf[4];
    utf8proc_ssize_t n = utf8proc_encode_char(static_cast<utf8proc_int32_t>(cp), buf);
    out.append(reinterpret_cast<const char*>(buf), static_cast<size_t>(n));
  }
  return out;
}

std::string Trim(std::string_view s) {
  // Text of blanks only leaves b equal to e, giving an empty result.
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return std::string(s.substr(b, e - b));
}

std::string QuotedStr(std::string_view s, char quote) {
  std::string r;
  r.reserve(s.size() + 2);
  r += quote;
  for (char c : s) {
    if (c == quote) r += quote;
    r += c;
  }
  r += quote;
  return r;
}

std::string IntToStr(int64_t v) { return std::to_string(v); }

int64_t StrToIntDef(std::string_view s, int64_t def) {
  std::string t = Trim(s);
  if (t.empty()) return def;
  const char* b = t.data();
  const char* e = t.data() + t.size();
  // from_chars does not accept a leading plus, so it is stepped over.
  if (*b == '+') ++b;
  int64_t v = 0;
  auto [ptr, ec] = std::from_chars(b, e, v);
  // Refuses overflow through ec, and leftover characters through ptr: "12a" stops at the a and
  // gives def.
  if (ec != std::errc() || ptr != e) return def;
  return v;
}

namespace {

void AppendEscape(std::string& out, uint32_t code, bool byte) {
  // The longest form is \U with eight digits, eleven characters with the terminating NUL.
  char buf[12];
  if (byte || code < 0x100)
    std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned>(code));
  else if (code < 0x10000)
    std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(code));
  else
    std::snprintf(buf, sizeof buf, "\\U%08x", static_cast<unsigned>(code));
  out += buf;
}

// Covers control, format, line separator and paragraph separator characters; ordinary spaces
// belong to another category and pass.
bool Unprintable(utf8proc_int32_t cp) {
  switch (utf8proc_category(cp)) {
    case UTF8PROC_CATEGORY_CC:
    case UTF8PROC_CATEGORY_CF:
    case UTF8PROC_CATEGORY_ZL:
    case UTF8PROC_CATEGORY_ZP:
      return true;
    default:
      return false;
  }
}

// Walks s, passing each valid code point (with its bytes) or invalid byte (cp < 0) to f.
template <class F>
void EachCodePoint(std::string_view s, F f) {
  const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(s.data());
  utf8proc_ssize_t left = static_cast<utf8proc_ssize_t>(s.size());
  while (left > 0) {
    utf8proc_int32_t cp = *p;
    utf8proc_ssize_t n = 1;
    if (*p >= 0x80) {
      n = utf8proc_iterate(p, left, &cp);
      if (n <= 0 || cp < 0) {
        // A bad byte travels as a negative number: 0x80 becomes -129, and callers get it back with
        // -(cp + 1) = 128.
        f(-static_cast<int32_t>(*p) - 1, std::string_view(reinterpret_cast<const char*>(p), 1));
        ++p;
        --left;
        continue;
      }
    }
    f(cp, std::string_view(reinterpret_cast<const char*>(p), static_cast<size_t>(n)));
    p += n;
    left -= n;
  }
}

}  // namespace

std::string PrintableText(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  EachCodePoint(s, [&](int32_t cp, std::string_view bytes) {
    if (cp < 0)
      AppendEscape(out, static_cast<uint32_t>(-(cp + 1)), true);
    else if (Unprintable(cp))
      AppendEscape(out, static_cast<uint32_t>(cp), false);
    else
      out += bytes;
  });
  return out;
}

std::string ValidUtf8Text(std::string_view s) {
  // Valid text is copied whole; the walk is needed only when something must be escaped.
  if (IsValidUtf8(s)) return std::string(s);
  std::string out;
  EachCodePoint(s, [&](int32_t cp, std::string_view bytes) {
    if (cp < 0)
      AppendEscape(out, static_cast<uint32_t>(-(cp + 1)), true);
    else
      out += bytes;
  });
  return out;
}

bool HasControlChars(std::string_view s) {
  bool found = false;
  EachCodePoint(s, [&](int32_t cp, std::string_view) {
    // Bad bytes are skipped: a lone byte 0x85 does not count, though the character U+0085 does.
    if (cp >= 0 && utf8proc_category(cp) == UTF8PROC_CATEGORY_CC) found = true;
  });
  return found;
}

}  // namespace cmp
