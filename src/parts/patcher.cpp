/*
 * Turns script text into tokens with byte offsets, finds declarations, calls and arguments by
 * token pattern, and splices replacements back into the original bytes. The usual path is
 * parseScript, then the finders, then a list of edits handed to applyEdits, so text outside the
 * edits, comments and spacing included, survives unchanged. Token indexes and byte offsets are
 * both plain int64_t and must not be mixed: finders walk tokens, edits take bytes. All of them
 * refer to the text as parsed and are stale once edits are applied.
 */
#include "parts/patcher.h"

#include <algorithm>
#include <fmt/format.h>

namespace parts {

namespace {

bool isLetter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// A byte outside ASCII stands for the character with that code, as UTF-8.
std::string byteChar(unsigned char c) {
  if (c < 0x80) return std::string(1, char(c));
  std::string s;
  // 0xE9 becomes the two bytes 0xC3 0xA9. A token's s can therefore be longer than its span in the
  // source, so measure tokens by start and end, not by s.
  s += char(0xC0 | (c >> 6));
  s += char(0x80 | (c & 0x3F));
  return s;
}

std::string closerOf(std::string_view open) {
  if (open == "(") return ")";
  if (open == "{") return "}";
  if (open == "[") return "]";
  return {};
}

}  // namespace

Result<std::vector<token>> lex(std::string_view src) {
  std::vector<token> toks;
  const int64_t n = int64_t(src.size());
  // Reads outside the text give 0, which lets the lookahead below test the next byte without its
  // own bounds check.
  auto at = [&](int64_t k) -> unsigned char { return k >= 0 && k < n ? (unsigned char)src[size_t(k)] : 0; };
  auto push = [&](tokKind kind, int64_t a, int64_t b, std::string s) { toks.push_back(token{kind, std::move(s), a, b}); };
  int64_t i = 0;
  while (i < n) {
    unsigned char c = at(i);
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      i++;
      continue;
    }
    if (c == '/' && at(i + 1) == '/') {
      while (i < n && at(i) != '\n') i++;
      continue;
    }
    if (c == '/' && at(i + 1) == '*') {
      size_t close = src.find("*/", size_t(i + 2));
      if (close == std::string_view::npos) return fail(fmt::format("comment not closed at byte {}", i));
      i = int64_t(close) + 2;
      continue;
    }
    if (c == '"') {
      // A backslash skips the byte after it, so an escaped quote does not end the string. A
      // backslash as the very last byte pushes k past n, which the check below also reports as not
      // closed.
      int64_t k = i + 1;
      while (k < n && at(k) != '"') k += at(k) == '\\' ? 2 : 1;
      if (k >= n) return fail(fmt::format("string not closed at byte {}", i));
      push(tokText, i, k + 1, std::string(src.substr(size_t(i), size_t(k + 1 - i))));
      i = k + 1;
      continue;
    }
    if (isLetter(c)) {
      int64_t k = i + 1;
      while (k < n && (isLetter(at(k)) || isDigit(at(k)))) k++;
      push(tokIdent, i, k, std::string(src.substr(size_t(i), size_t(k - i))));
      i = k;
      continue;
    }
    if (isDigit(c) || (c == '.' && isDigit(at(i + 1)))) {
      // Looser than the script reader: exponent letters and their sign always belong
      // to the number, so "1e" and "2e+" are single tokens.
      int64_t k = i;
      // A sign is taken just after an exponent letter: "1e-5" is one token, while "3-2" is three.
      while (k < n) {
        unsigned char d = at(k);
        if (isDigit(d) || d == '.' || d == 'e' || d == 'E') {
          k++;
        } else if ((d == '+' || d == '-') && k - 1 > i && (at(k - 1) == 'e' || at(k - 1) == 'E')) {
          k++;
        } else {
          break;
        }
      }
      push(tokNumber, i, k, std::string(src.substr(size_t(i), size_t(k - i))));
      i = k;
      continue;
    }
    if ((c == '=' && at(i + 1) == '>') || (c == '=' && at(i + 1) == '=')) {
      push(tokPunct, i, i + 2, std::string(src.substr(size_t(i), 2)));
      i += 2;
      continue;
    }
    push(tokPunct, i, i + 1, byteChar(c));
    i++;
  }
  // The end token keeps the list from being empty, even for empty text, and script::tok relies on
  // that when it answers an index out of range with the last token.
  push(tokEnd, n, n, "");
  return toks;
}

Result<script> parseScript(std::string_view src) {
  auto toks = lex(src);
  if (!toks) return std::unexpected(toks.error());
  script sc;
  sc.src = std::string(src);
  sc.toks = std::move(*toks);
  // Brackets of each kind pair up on their own, so one stack per kind gives every
  // opening bracket the partner a forward walk counting that kind would find.
  sc.partner.assign(sc.toks.size(), -1);
  std::vector<int64_t> stacks[3];
  static constexpr std::string_view opens[3] = {"(", "{", "["}, closes[3] = {")", "}", "]"};
  for (int64_t i = 0; i < sc.count(); i++) {
    const token& t = sc.toks[size_t(i)];
    if (t.kind != tokPunct) continue;
    // Since kinds are independent, "( { ) }" pairs token 0 with 2 and 1 with 3. A closing bracket
    // without an opener is ignored, and an opener left on its stack keeps -1.
    for (int k = 0; k < 3; k++) {
      if (t.s == opens[k]) {
        stacks[k].push_back(i);
      } else if (t.s == closes[k] && !stacks[k].empty()) {
        sc.partner[size_t(stacks[k].back())] = i;
        stacks[k].pop_back();
      }
    }
  }
  return sc;
}

std::string_view script::text(int64_t a, int64_t b) const {
  if (b <= a) return {};
  return bytes(tok(a).start, tok(b - 1).end);
}

// Start is clamped first because it is the lower bound for end, so a reversed range comes out
// empty. The view points into this script's own src and must not outlive it.
std::string_view script::bytes(int64_t start, int64_t end) const {
  start = std::clamp<int64_t>(start, 0, int64_t(src.size()));
  end = std::clamp<int64_t>(end, start, int64_t(src.size()));
  return std::string_view(src).substr(size_t(start), size_t(end - start));
}

// The answer -1 covers both an unclosed bracket and a token that is no opening bracket; callers
// treat the two alike.
int64_t script::matchParen(int64_t i) const {
  if (i < 0 || i >= count() || toks[size_t(i)].kind != tokPunct || closerOf(toks[size_t(i)].s).empty()) return -1;
  return partner[size_t(i)];
}

// The body is taken to begin at the first "{" after the name, skipping whatever stands between. An
// unclosed body gets -1 as its end, so the range test in findDecls matches nothing inside it. A
// later node of the same name replaces the earlier one.
std::map<std::string, std::pair<int64_t, int64_t>> script::nodeSpans() const {
  std::map<std::string, std::pair<int64_t, int64_t>> spans;
  for (int64_t i = 0; i + 2 < count(); i++) {
    if (!(tok(i).isIdent() && tok(i).s == "node" && tok(i + 1).isIdent())) continue;
    for (int64_t k = i + 2; k < count(); k++) {
      if (tok(k).s == "{") {
        spans[tok(i + 1).s] = {k, matchParen(k)};
        break;
      }
    }
  }
  return spans;
}

std::vector<decl> script::findDecls(const std::vector<std::string>& types) const {
  std::vector<decl> out;
  std::map<std::string, std::pair<int64_t, int64_t>> spans;
  bool spansMade = false;
  for (int64_t j = 0; j + 2 < count(); j++) {
    const token& t = tok(j);
    if (!t.isIdent() || std::find(types.begin(), types.end(), t.s) == types.end()) continue;
    if (j > 0) {
      // Rules out a member access, a value after an argument name and the definition of a node,
      // which can otherwise look like TYPE NAME( as well.
      const std::string& before = tok(j - 1).s;
      if (before == "." || before == ":" || before == "node") continue;
    }
    if (!tok(j + 1).isIdent() || tok(j + 2).s != "(") continue;
    int64_t close = matchParen(j + 2);
    if (close < 0) continue;
    // The node walk is put off until a first declaration matches, so a text without one does not
    // pay for it.
    if (!spansMade) {
      spans = nodeSpans();
      spansMade = true;
    }
    decl d;
    d.typ = t.s;
    d.name = tok(j + 1).s;
    d.tStart = j;
    d.tEnd = close;
    d.start = t.start;
    d.end = tok(close).end;
    d.open = j + 2;
    for (const auto& [name, span] : spans) {
      if (span.first < j && j < span.second) {
        d.node = name;
        break;
      }
    }
    out.push_back(std::move(d));
  }
  return out;
}

// In "g(a: 1, 2)" the first argument has the name a and its value ends at the comma, with sepEnd
// just past it; the second has no name and its sepEnd equals valEnd. An unclosed call has close
// -1, so the loop never runs and the list is empty.
std::vector<arg> script::callArgs(int64_t open) const {
  std::vector<arg> out;
  int64_t close = matchParen(open);
  int64_t a = open + 1;
  while (a < close) {
    arg g;
    if (tok(a).isIdent() && tok(a + 1).s == ":") {
      g.name = tok(a).s;
      g.nameStart = tok(a).start;
      a += 2;
    } else {
      g.nameStart = tok(a).start;
    }
    // Commas inside nested brackets do not split, so "h(1, 2), 3" is two arguments. The call's own
    // closing bracket is outside the loop and never lowers depth.
    int64_t j = a, depth = 0;
    for (; j < close; j++) {
      const token& t = tok(j);
      if (t.kind != tokPunct) continue;
      if (t.s == "(" || t.s == "[" || t.s == "{") {
        depth++;
      } else if (t.s == ")" || t.s == "]" || t.s == "}") {
        depth--;
      } else if (t.s == "," && depth == 0) {
        break;
      }
    }
    g.valStart = tok(a).start;
    // An empty value (only in broken text) still gets an empty span at its place.
    g.valEnd = j > a ? tok(j - 1).end : g.valStart;
    g.tValStart = a;
    g.tValEnd = j;
    g.sepEnd = g.valEnd;
    if (j < close && tok(j).isPunct(",")) {
      g.sepEnd = tok(j).end;
      j++;
    }
    out.push_back(std::move(g));
    a = j;
  }
  return out;
}

// Walks left from a dot to the name a chain of calls starts on. For the second dot of
// "b.add(x).add(y)" it skips back over "(x)", sees that add follows a dot, and goes on to b. A
// chain hanging directly on a declaration "TYPE b(...)" also yields b, the name before the
// bracket. Empty means the chain does not start on a plain name.
std::string script::chainReceiver(int64_t dot) const {
  int64_t k = dot - 1;
  while (k >= 0) {
    const token& t = tok(k);
    if (!t.isPunct(")")) return t.isIdent() ? t.s : std::string();
    int64_t depth = 0, m = k;
    for (; m >= 0; m--) {
      const token& u = tok(m);
      if (u.isPunct(")")) {
        depth++;
      } else if (u.isPunct("(")) {
        if (--depth == 0) break;
      }
    }
    // Either no opening bracket matched or nothing stands before it, so there is no name to read.
    if (m <= 0) return {};
    const token& called = tok(m - 1);
    if (m - 2 >= 0 && tok(m - 2).isPunct(".")) {
      k = m - 3;
      continue;
    }
    return called.isIdent() ? called.s : std::string();
  }
  return {};
}

Result<std::vector<bankInfo>> script::findBanks() const {
  std::vector<bankInfo> banks;
  std::map<std::string, size_t> byName;  // of two banks with one name the later wins
  // All banks are collected before any cylinder is looked at, so a call can be matched whatever
  // its place relative to the declaration.
  for (const decl& d : findDecls({"cylinder_bank"})) {
    byName[d.name] = banks.size();
    banks.push_back(bankInfo{d.name, int64_t(banks.size()), {}});
  }
  if (banks.empty()) return fail("no cylinder_bank found in script");
  for (int64_t j = 0; j + 2 < count(); j++) {
    if (!(tok(j).s == "." && tok(j + 1).s == "add_cylinder" && tok(j + 2).s == "(")) continue;
    std::string recv = chainReceiver(j);
    auto it = byName.find(recv);
    if (it == byName.end()) return fail(fmt::format("add_cylinder on unknown bank {}", quote(recv)));
    bankInfo& b = banks[it->second];
    // The position is the list's size before this cylinder is added, so it counts from 0 within
    // each bank.
    b.cylinders.push_back(cylinderCall{recv, j + 2, callArgs(j + 2), int64_t(b.cylinders.size())});
  }
  return banks;
}

Result<std::string> applyEdits(std::string_view src, std::vector<edit> edits) {
  // Stable, so insertions at one offset land in the order they were made.
  std::stable_sort(edits.begin(), edits.end(), [](const edit& a, const edit& b) {
    // At equal starts the shorter edit goes first. An insertion at 5 thus precedes a replacement
    // of [5, 9); the other way round it would start before c = 9 and be refused as overlapping.
    return a.start != b.start ? a.start < b.start : a.end < b.end;
  });
  const int64_t n = int64_t(src.size());
  std::string out;
  out.reserve(src.size());
  int64_t c = 0;
  for (const edit& e : edits) {
    // An edit may start exactly where the last one ended. Since c begins at 0, a negative start is
    // refused here too.
    if (e.start < c) return fail(fmt::format("overlapping edits at byte {}", e.start));
    if (e.end < e.start || e.end > n) return fail(fmt::format("edit outside the text at byte {}", e.start));
    out.append(src.substr(size_t(c), size_t(e.start - c)));
    out += e.text;
    c = e.end;
  }
  out.append(src.substr(size_t(c)));
  return out;
}

// In "ab\ncd", position 0 gives 3 and position 3 gives 5. The line feed is included, so cutting
// from lineStart to lineEnd removes a whole line.
int64_t lineEnd(std::string_view src, int64_t pos) {
  if (pos < 0) pos = 0;
  if (pos >= int64_t(src.size())) return int64_t(src.size());
  size_t k = src.find('\n', size_t(pos));
  return k == std::string_view::npos ? int64_t(src.size()) : int64_t(k) + 1;
}

// A line feed belongs to the line it ends: in "ab\ncd", position 2 gives 0 and position 3 gives 3.
int64_t lineStart(std::string_view src, int64_t pos) {
  pos = std::clamp<int64_t>(pos, 0, int64_t(src.size()));
  while (pos > 0 && src[size_t(pos - 1)] != '\n') pos--;
  return pos;
}

std::string indentOf(std::string_view src, int64_t pos) {
  int64_t a = lineStart(src, pos), b = a;
  while (b < int64_t(src.size()) && (src[size_t(b)] == ' ' || src[size_t(b)] == '\t')) b++;
  return std::string(src.substr(size_t(a), size_t(b - a)));
}

// 2.5 is first "2.5000" and ends as "2.5"; 3 shrinks to "3." and gets a zero back. Anything that
// rounds away in four decimals, such as 0.00004, is written "0.0".
std::string f(double x) {
  std::string s = fmt::format("{:.4f}", x);
  if (s.find('.') == std::string::npos) return s;  // inf and nan carry no decimals
  while (!s.empty() && s.back() == '0') s.pop_back();
  if (!s.empty() && s.back() == '.') s += '0';
  return s;
}

std::string quote(std::string_view s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    switch (c) {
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
    // Remaining control characters become two hex digits, as in \x01. Bytes from 0x80 up pass
    // unchanged, which keeps UTF-8 text intact.
    if (c < 0x20 || c == 0x7F) {
      out += fmt::format("\\x{:02x}", c);
    } else {
      out += char(c);
    }
  }
  out += '"';
  return out;
}

// With 2 as the text, "g()" becomes "g(2)", "g(1)" becomes "g(1, 2)" and "g(1, )" becomes "g(1, 2,
// )". The args must come from callArgs on the same script, since their offsets are used directly.
edit appendArgument(const script& sc, int64_t close, const std::vector<arg>& args, std::string text) {
  int64_t at = sc.tok(close).start;
  if (args.empty()) return edit{at, at, std::move(text)};
  const arg& last = args.back();
  // A list ending in a comma takes the new argument right after its last value, so
  // the comma stays trailing instead of doubling.
  if (last.sepEnd > last.valEnd) return edit{last.valEnd, last.valEnd, ", " + text};
  return edit{at, at, ", " + text};
}

}  // namespace parts
