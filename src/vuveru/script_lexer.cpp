/*
 * Cuts script text into tokens that remember their byte span and line, and quotes text for error
 * messages. lex makes one pass, and the first branch that fits consumes the characters, so longer
 * forms must be tested before the single-character case at the end. Blanks and comments leave no
 * token. Only an unclosed comment or text makes it fail; other odd characters are left for the
 * parser to reject.
 */
#include "vuveru/script_lexer.h"

#include <fmt/format.h>

namespace vuveru {

namespace {

bool isLetter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// A byte outside ASCII stands for the character with that code, as UTF-8.
std::string byteChar(unsigned char c) {
  // Byte 0xE9 becomes the two bytes 0xC3 0xA9, so a stray byte still prints as valid UTF-8.
  if (c < 0x80) return std::string(1, char(c));
  std::string s;
  s += char(0xC0 | (c >> 6));
  s += char(0x80 | (c & 0x3F));
  return s;
}

}  // namespace

std::string quote(std::string_view s) {
  std::string out = "\"";
  for (size_t i = 0; i < s.size(); i++) {
    unsigned char c = s[i];
    switch (c) {
      // continue moves on to the next character of the loop, while the default's break falls
      // through to the control character tests below.
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\n': out += "\\n"; continue;
      case '\t': out += "\\t"; continue;
      case '\r': out += "\\r"; continue;
      case '\a': out += "\\a"; continue;
      case '\b': out += "\\b"; continue;
      case '\f': out += "\\f"; continue;
      case '\v': out += "\\v"; continue;
      default: break;
    }
    if (c < 0x20 || c == 0x7F) {
      out += fmt::format("\\x{:02x}", c);
    } else if (c == 0xC2 && i + 1 < s.size() && (unsigned char)s[i + 1] >= 0x80 && (unsigned char)s[i + 1] < 0xA0) {
      // C1 control characters U+0080..U+009F
      out += fmt::format("\\u{:04x}", (unsigned char)s[i + 1]);
      i++;
    } else {
      out += char(c);
    }
  }
  out += '"';
  return out;
}

Result<std::vector<token>> lex(std::string_view src) {
  std::vector<token> toks;
  const int64_t n = int64_t(src.size());
  int64_t line = 1;
  int64_t i = 0;
  // Reads as 0 past the end, which is neither letter nor digit, so look-ahead needs no bounds
  // check and the scanning loops stop.
  auto at = [&](int64_t k) -> unsigned char { return k < n ? (unsigned char)src[k] : 0; };
  auto push = [&](tokKind kind, int64_t start, int64_t end, std::string s) {
    toks.push_back(token{kind, std::move(s), start, end, line});
  };
  while (i < n) {
    unsigned char c = src[i];
    if (c == ' ' || c == '\t' || c == '\r') {
      i++;
      continue;
    }
    if (c == '\n') {
      line++;
      i++;
      continue;
    }
    if (c == '/' && at(i + 1) == '/') {
      while (i < n && src[i] != '\n') i++;
      continue;
    }
    if (c == '/' && at(i + 1) == '*') {
      size_t close = src.find("*/", size_t(i + 2));
      if (close == std::string_view::npos) return fail(fmt::format("line {}: comment not closed", line));
      // Line ends inside the comment are counted so that later tokens keep the right line.
      for (int64_t k = i; k < int64_t(close); k++)
        if (src[k] == '\n') line++;
      i = int64_t(close) + 2;
      continue;
    }
    if (c == '"') {
      // A backslash skips the character after it, so \" does not end the text. A backslash as the
      // last byte moves k past n, which the check below catches too.
      int64_t k = i + 1;
      while (k < n && src[k] != '"') k += (src[k] == '\\') ? 2 : 1;
      if (k >= n) return fail(fmt::format("line {}: text not closed", line));
      push(tokText, i, k + 1, std::string(src.substr(i, k + 1 - i)));
      i = k + 1;
      continue;
    }
    if (isLetter(c)) {
      int64_t k = i + 1;
      while (k < n && (isLetter(at(k)) || isDigit(at(k)))) k++;
      push(tokIdent, i, k, std::string(src.substr(i, k - i)));
      i = k;
      continue;
    }
    // ".5" is a number, but the dot in "units.rpm" is punctuation, because a letter follows it.
    if (isDigit(c) || (c == '.' && isDigit(at(i + 1)))) {
      int64_t k = i;
      while (k < n && (isDigit(at(k)) || at(k) == '.')) k++;
      if (at(k) == 'e' || at(k) == 'E') {
        // The exponent belongs to the number only if a digit follows: "1e-3" is one token, while
        // "2em" gives the number 2 and the identifier em.
        int64_t e = k + 1;
        if (at(e) == '+' || at(e) == '-') e++;
        if (isDigit(at(e))) {
          while (isDigit(at(e))) e++;
          k = e;
        }
      }
      push(tokNumber, i, k, std::string(src.substr(i, k - i)));
      i = k;
      continue;
    }
    if (c == '=' && at(i + 1) == '>') {
      push(tokPunct, i, i + 2, "=>");
      i += 2;
      continue;
    }
    push(tokPunct, i, i + 1, byteChar(c));
    i++;
  }
  // Script::tok answers out-of-range indices with the last token, so this end token must be there
  // even for empty text.
  toks.push_back(token{tokEnd, "", n, n, line});
  return toks;
}

}  // namespace vuveru
