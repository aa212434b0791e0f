// SPDX-License-Identifier: MIT
#pragma once
// Text helpers. Text is UTF-8; "ignoring letter case" means Unicode case folding, and the
// *Ascii helpers change only the letters a to z.
#include <cstdint>
#include <string>
#include <string_view>

namespace cmp {

// Unicode case folding (full folding, NFC-stable). Bytes that are not valid UTF-8 fold as
// ASCII so the result is still deterministic.
std::string FoldCase(std::string_view s);
bool SameText(std::string_view a, std::string_view b);
// <0, 0, >0 comparing the folded texts.
int CompareText(std::string_view a, std::string_view b);

std::string UpperCaseAscii(std::string_view s);
std::string LowerCaseAscii(std::string_view s);

bool IsValidUtf8(std::string_view s);
// Invalid input becomes U+FFFD per bad byte.
std::u16string Utf8ToUtf16(std::string_view s);
// Unpaired surrogates become U+FFFD.
std::string Utf16ToUtf8(std::u16string_view s);

// Text safe to print on a terminal or in a one-line record: control characters (C0, DEL,
// C1, line and paragraph separators) and invisible format characters (bidirectional
// overrides, zero-width marks) become \xHH or \uHHHH, and so does each byte that is not valid
// UTF-8. Printable text, backslashes included, is unchanged.
std::string PrintableText(std::string_view s);
// Valid UTF-8 unchanged; each byte that is not valid UTF-8 becomes the text \xHH, so the
// result can go into JSON and still says what was there.
std::string ValidUtf8Text(std::string_view s);
// True when s holds a control character (C0, DEL or C1).
bool HasControlChars(std::string_view s);

// Removes leading and trailing characters up to and including the blank (codes 0..32).
std::string Trim(std::string_view s);
// Encloses in quote, doubling every quote inside: O'Brien -> 'O''Brien'.
std::string QuotedStr(std::string_view s, char quote = '\'');

std::string IntToStr(int64_t v);
// Whole text must be a decimal integer (blanks around allowed); otherwise def.
int64_t StrToIntDef(std::string_view s, int64_t def);

}  // namespace cmp
