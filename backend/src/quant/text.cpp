/*
 * Formats the analyses' sentences: printf-style text, ordinals and digit groups.
 */
#include "quant/text.hpp"

#include <cmath>
#include <cstdarg>
#include <cstdio>

namespace orv::quant {

std::string format(const char *f, ...) {
  va_list args;
  va_start(args, f);
  va_list again;
  // The measuring vsnprintf consumes args, so the copy feeds the writing pass.
  va_copy(again, args);
  const int n = std::vsnprintf(nullptr, 0, f, args);
  va_end(args);
  std::string out(n > 0 ? static_cast<size_t>(n) : 0, '\0');
  if (n > 0) std::vsnprintf(out.data(), out.size() + 1, f, again);
  va_end(again);
  return out;
}

std::string ordinal(double v) {
  const long n = std::lround(v);
  const char *suffix = "th";
  // Endings 11 to 13 keep "th" (112 gives "112th"), while 21 gives "21st".
  if (n % 100 < 11 || n % 100 > 13) {
    if (n % 10 == 1) suffix = "st";
    else if (n % 10 == 2) suffix = "nd";
    else if (n % 10 == 3) suffix = "rd";
  }
  return std::to_string(n) + suffix;
}

std::string grouped(size_t n) {
  const std::string digits = std::to_string(n);
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    // A comma precedes each digit that has a multiple of three digits after it: 1260 gives
    // "1,260".
    if (i && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

} // namespace orv::quant
