#pragma once

#include <cstdio>
#include <string>

namespace orv::util {

// One number written into a printf format ("%.2f", "RSI at %.1f"), for the texts of answers.
inline std::string format_number(const char *format, double value) {
  const int size = std::snprintf(nullptr, 0, format, value);
  if (size <= 0) return {};
  std::string text(static_cast<size_t>(size) + 1, '\0');
  std::snprintf(text.data(), text.size(), format, value);
  text.resize(static_cast<size_t>(size));
  return text;
}

} // namespace orv::util
