#pragma once
// Small text helpers for the analyses' sentences: printf-style formatting, ordinals ("71st") and
// thousands separators ("1,260").
#include <cstddef>
#include <string>

namespace orv::quant {

std::string format(const char *f, ...) __attribute__((format(printf, 1, 2)));
std::string ordinal(double v); // rounded to a whole number
std::string grouped(size_t n);

} // namespace orv::quant
