/*
 * Writes JSON values as text, reads JSON text back, and repairs broken UTF-8 on both paths. One
 * decoder, utf8Sequence, decides what is valid for the writer, the length function and the repair;
 * a byte that begins no valid sequence turns into one replacement character, and scanning resumes
 * at the next byte. Reading repairs the text before parsing, so positions in error messages refer
 * to the repaired text.
 */
#include "vuveru/json_writer.h"

#include <charconv>
#include <cmath>
#include <sstream>

#include <fmt/format.h>

namespace vuveru {

namespace {

constexpr char hexDigits[] = "0123456789abcdef";

// Length of the valid UTF-8 sequence at the start of s and its code point, or 0
// when the first byte begins none (overlong forms and surrogates are invalid).
size_t utf8Sequence(std::string_view s, char32_t& cp) {
  // `s` must not be empty, since its first byte is read at once; the callers check that.
  const auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char c = b(0);
  size_t n = 0;
  // These bounds apply to the second byte alone and are narrowed below for E0, ED, F0 and F4;
  // later bytes may be anything from 80 to BF.
  unsigned char lo = 0x80, hi = 0xBF;
  if (c < 0x80) {
    cp = c;
    return 1;
  } else if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
    cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    cp = c & 0x0F;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    cp = c & 0x07;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    // Reached by continuation bytes, by C0 and C1, which could only begin overlong forms, and by
    // F5 and above, which would pass U+10FFFF.
    return 0;
  }
  // A sequence cut off by the end of the text is invalid, and the check keeps the loop from
  // reading past it.
  if (s.size() < n) return 0;
  for (size_t i = 1; i < n; ++i) {
    const unsigned char d = b(i);
    if (d < (i == 1 ? lo : 0x80) || d > (i == 1 ? hi : 0xBF)) return 0;
    // Each byte adds six bits: E2 80 A8 goes from 2 to 0x80 to 0x2028.
    cp = (cp << 6) | (d & 0x3F);
  }
  return n;
}

void appendString(std::string& out, std::string_view s) {
  out += '"';
  size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
          // The markup characters are escaped so a file pasted into a web page stays inert.
          if (c < 0x20 || c == '<' || c == '>' || c == '&') {
            out += "\\u00";
            out += hexDigits[c >> 4];
            out += hexDigits[c & 0xF];
          } else {
            out += char(c);
          }
      }
      ++i;
      continue;
    }
    char32_t cp = 0;
    const size_t n = utf8Sequence(s.substr(i), cp);
    if (n == 0) {
      out += "\\ufffd";
      ++i;
      continue;
    }
    // U+2028 and U+2029 are legal in JSON but ended a line in older JavaScript strings, so they
    // are escaped; the low digit, 8 or 9, completes the escape.
    if (cp == 0x2028 || cp == 0x2029) {
      out += "\\u202";
      out += hexDigits[cp & 0xF];
    } else {
      out.append(s.substr(i, n));
    }
    i += n;
  }
  out += '"';
}

void newline(std::string& out, int indent, int depth) {
  out += '\n';
  out.append(size_t(indent) * size_t(depth), ' ');
}

// Recurses once per nesting level, with `depth` setting the indentation. An indent of 0 gives
// compact text with no line breaks and no space after the colon.
void write(std::string& out, const ordered_json& v, int indent, int depth) {
  using t = nlohmann::json::value_t;
  switch (v.type()) {
    // Binary and discarded values have no JSON form, so they are written as null to keep the
    // output valid.
    case t::null:
    case t::discarded:
    case t::binary:
      out += "null";
      return;
    case t::boolean:
      out += v.get<bool>() ? "true" : "false";
      return;
    case t::number_integer:
      out += std::to_string(v.get<int64_t>());
      return;
    // Kept apart from signed integers so values above the int64_t maximum stay exact.
    case t::number_unsigned:
      out += std::to_string(v.get<uint64_t>());
      return;
    case t::number_float:
      out += jsonNumber(v.get<double>());
      return;
    case t::string:
      appendString(out, v.get_ref<const std::string&>());
      return;
    case t::array: {
      if (v.empty()) {
        out += "[]";
        return;
      }
      out += '[';
      bool first = true;
      for (const auto& e : v) {
        if (!first) out += ',';
        first = false;
        if (indent > 0) newline(out, indent, depth + 1);
        write(out, e, indent, depth + 1);
      }
      if (indent > 0) newline(out, indent, depth);
      out += ']';
      return;
    }
    case t::object: {
      if (v.empty()) {
        out += "{}";
        return;
      }
      out += '{';
      bool first = true;
      for (const auto& [key, e] : v.items()) {
        if (!first) out += ',';
        first = false;
        if (indent > 0) newline(out, indent, depth + 1);
        appendString(out, key);
        out += indent > 0 ? ": " : ":";
        write(out, e, indent, depth + 1);
      }
      if (indent > 0) newline(out, indent, depth);
      out += '}';
      return;
    }
  }
  out += "null";
}

}  // namespace

// Gives the shortest digits that read back as the same double, whatever the locale. Infinities and
// NaN become null, and a whole value has no fraction, so 2.0 is written 2.
std::string jsonNumber(double x) {
  if (!std::isfinite(x)) return "null";
  const double a = std::fabs(x);
  const bool exponent = a != 0 && (a < 1e-6 || a >= 1e21);
  // Large enough for both forms: fixed notation is used only from 1e-6 to below 1e21 and for zero,
  // which stays under 30 characters, as does the scientific form.
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, x,
                         exponent ? std::chars_format::scientific : std::chars_format::fixed);
  std::string s(buf, r.ptr);
  // One exponent digit is enough: 1e-07 is written 1e-7.
  const size_t n = s.size();
  // For "1e-07" the zero at n - 2 is removed; "1e-10" and "1e-300" fail the test and stay whole.
  if (exponent && n >= 4 && s[n - 4] == 'e' && s[n - 3] == '-' && s[n - 2] == '0') s.erase(n - 2, 1);
  return s;
}

// A negative indent counts as 0, the compact form.
std::string WriteJSON(const ordered_json& value, int indent) {
  std::string out;
  write(out, value, indent < 0 ? 0 : indent, 0);
  return out;
}

// Returns 0 both for an empty text and for an invalid start.
size_t utf8SequenceLength(std::string_view text) {
  if (text.empty()) return 0;
  char32_t cp = 0;
  return utf8Sequence(text, cp);
}

std::string ToValidUTF8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    char32_t cp = 0;
    const size_t n = utf8Sequence(text.substr(i), cp);
    if (n == 0) {
      // The UTF-8 bytes of U+FFFD. One bad byte becomes three, so the result can outgrow the
      // reserved size.
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(text.substr(i, n));
      i += n;
    }
  }
  return out;
}

Result<nlohmann::json> ReadJSON(std::string_view text) {
  std::istringstream in(ToValidUTF8(text));
  nlohmann::json j;
  try {
    // The stream reader stops after the first value, so trailing bytes are ignored.
    in >> j;
  } catch (const nlohmann::json::parse_error& e) {
    // The library reports a cut-off text only in its message, so this depends on that wording;
    // without a match, the position is reported instead.
    if (std::string_view(e.what()).find("unexpected end of input") != std::string_view::npos)
      return fail("unexpected end of JSON input");
    const std::string s = in.str();
    const size_t at = e.byte == 0 ? 0 : std::min<size_t>(e.byte - 1, s.size());
    int64_t line = 1, column = 1;
    for (size_t i = 0; i < at; ++i) {
      if (s[i] == '\n') {
        ++line;
        column = 1;
      } else {
        ++column;
      }
    }
    return fail(fmt::format("invalid JSON at line {}, column {}", line, column));
  } catch (const nlohmann::json::exception&) {
    // Catches what is not a parse_error, such as a number too large for a double; it must follow
    // the parse_error handler, whose type derives from this one.
    return fail("invalid JSON");
  }
  return j;
}

}  // namespace vuveru
