/*
 * Splits one CSV line into fields with a small state machine and provides trimming and ASCII case
 * helpers. Fields outside quotes are trimmed, and quoted fields are kept exactly as written.
 */
#include "util/csv.hpp"

#include <cctype>

namespace orv {

bool split_csv_line(std::string_view line, std::vector<std::string> &out) {
  out.clear();
  // Drops a trailing carriage return so that lines from CRLF files split like LF ones.
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  std::string field;
  bool quoted = false;
  bool was_quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted) {
      if (c == '"') {
        // Inside quotes a doubled quote is one literal quote, so the field "x""y" gives x"y.
        if (i + 1 < line.size() && line[i + 1] == '"') {
          field.push_back('"');
          ++i;
        } else {
          quoted = false;
        }
      } else {
        field.push_back(c);
      }
    } else if (c == '"' && field.empty() && !was_quoted) {
      quoted = true;
      was_quoted = true;
    } else if (c == ',') {
      out.push_back(was_quoted ? field : trim(field));
      field.clear();
      was_quoted = false;
    } else {
      field.push_back(c);
    }
  }
  // An unclosed quote fails the whole line, and out then holds only the fields before it.
  if (quoted) return false;
  // The last field is always pushed, so an empty line yields one empty field.
  out.push_back(was_quoted ? field : trim(field));
  return true;
}

std::string trim(std::string_view s) {
  size_t b = 0;
  size_t e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return std::string(s.substr(b, e - b));
}

std::string to_upper(std::string_view s) {
  std::string r(s);
  for (char &c : r) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return r;
}

std::string to_lower(std::string_view s) {
  std::string r(s);
  for (char &c : r) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return r;
}

} // namespace orv
