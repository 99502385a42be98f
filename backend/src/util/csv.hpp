#pragma once
// Minimal CSV reading: comma-separated fields, double quotes around fields that contain commas
// or quotes ("" inside quotes is one quote).
#include <string>
#include <string_view>
#include <vector>

namespace orv {

// Splits one line; returns false when a quoted field is not closed.
bool split_csv_line(std::string_view line, std::vector<std::string> &out);
std::string trim(std::string_view s);
std::string to_upper(std::string_view s);
std::string to_lower(std::string_view s);

} // namespace orv
