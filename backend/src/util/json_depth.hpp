#pragma once
// A guard to run before parsing JSON from outside: the depth of bracket nesting of a text,
// counting only brackets outside strings. The parser recurses per level, so a deep enough text
// would exhaust the stack; such a text is refused before it is parsed.
#include <string_view>

namespace orv {

inline bool json_nested_deeper_than(std::string_view text, int limit) {
  int depth = 0;
  bool in_string = false, escaped = false;
  for (char c : text) {
    if (in_string) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') in_string = false;
      continue;
    }
    if (c == '"') in_string = true;
    else if (c == '[' || c == '{') {
      if (++depth > limit) return true;
    } else if (c == ']' || c == '}') --depth;
  }
  return false;
}

} // namespace orv
