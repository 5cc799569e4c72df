/*
 * Finds the bracket that closes a leading "(" by counting depth, jumping over quoted text; an
 * unclosed quote leaves the depth above 0 and so fails.
 */
#include "expr/parenthesized.h"

#include "platform/text.h"

namespace tavrin {

bool TakeParenthesized(std::string_view& text, std::string_view& inner, bool cut) {
  text = TrimView(text);
  if (text.empty() || text.front() != '(') return false;
  int depth = 1;
  std::size_t i = 1;
  for (; i < text.size() && depth > 0; ++i) {
    const char c = text[i];
    if (c == '"' || c == '\'') {
      const std::size_t close = text.find(c, i + 1);
      if (close == std::string_view::npos) {
        i = text.size();
        break;
      }
      i = close;
    } else if (c == '(') {
      ++depth;
    } else if (c == ')') {
      --depth;
    }
  }
  if (depth != 0) return false;
  // i is one past the closing bracket: for "(ab)c" it is 4, so two characters are taken.
  inner = TrimView(text.substr(1, i - 2));
  if (cut) text = TrimView(text.substr(i));
  return true;
}

}  // namespace tavrin
