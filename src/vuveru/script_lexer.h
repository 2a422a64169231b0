#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "vuveru/error.h"

namespace vuveru {

enum tokKind : int { tokEnd = 0, tokIdent = 1, tokNumber = 2, tokText = 3, tokPunct = 4 };

struct token {
  tokKind kind = tokEnd;
  std::string s;  // quoted text keeps its quotes and escapes; punctuation is one character or "=>"
  int64_t start = 0;
  int64_t end = 0;
  int64_t line = 1;

  // Keyword and punctuation tests match identifiers and punctuation by text.
  bool is(std::string_view text) const { return (kind == tokIdent || kind == tokPunct) && s == text; }
  bool isPunct(std::string_view text) const { return kind == tokPunct && s == text; }
};

// Splits script text into tokens; the last token is always the end token.
Result<std::vector<token>> lex(std::string_view src);

}  // namespace vuveru
