/*
 * Maps between zero-based grid positions and ids such as "B12", and turns a Style into the JSON
 * object the grid reads. Sheet records a model's cells and charts at positions relative to its
 * origin, checking each absolute position against the grid. occupied_cells reads which positions
 * of a stored cells map hold a value. find_free_area scans those positions for the first corner
 * with room for a given size.
 */
#include "assistant/sheet.hpp"

#include <algorithm>
#include <stdexcept>

namespace orv::assistant {

std::string cell_id(int col, int row) {
  if (col < 0 || col >= kGridCols || row < 0 || row >= kGridRows)
    throw std::out_of_range("cell outside the grid");
  // One letter per column suffices because kGridCols stays within A..T; col 1, row 11 gives "B12".
  return std::string(1, static_cast<char>('A' + col)) + std::to_string(row + 1);
}

std::optional<std::pair<int, int>> parse_cell_id(std::string_view id) {
  // An id has two or three characters: one upper-case column letter and a row of one or two
  // digits; lower-case letters are rejected.
  if (id.size() < 2 || id.size() > 3 || id[0] < 'A' || id[0] >= 'A' + kGridCols) return std::nullopt;
  if (id[1] < '1' || id[1] > '9') return std::nullopt; // no leading zeros
  int row = 0;
  for (size_t i = 1; i < id.size(); ++i) {
    if (id[i] < '0' || id[i] > '9') return std::nullopt;
    row = row * 10 + (id[i] - '0');
  }
  // "T51" fails here since 51 > kGridRows.
  if (row < 1 || row > kGridRows) return std::nullopt;
  return std::make_pair(id[0] - 'A', row - 1);
}

nlohmann::json Style::to_json() const {
  // Starting from an empty object makes a default Style serialize as {} rather than null.
  nlohmann::json j = nlohmann::json::object();
  if (bold) j["bold"] = true;
  if (italic) j["italic"] = true;
  if (border) j["border"] = true;
  if (!color.empty()) j["color"] = color;
  if (!bg.empty()) j["bg"] = bg;
  return j;
}

namespace styles {
namespace {
Style make(bool bold, bool italic, bool border, std::string color, std::string bg) {
  Style s;
  s.bold = bold;
  s.italic = italic;
  s.border = border;
  s.color = std::move(color);
  s.bg = std::move(bg);
  return s;
}
} // namespace
Style title() { return make(true, false, false, "#22c55e", ""); }
Style header() { return make(true, false, false, "inherit", "rgba(255, 255, 255, 0.05)"); }
Style input() { return make(false, false, true, "#3b82f6", ""); }
Style key() { return make(true, false, true, "#22c55e", "rgba(34, 197, 94, 0.1)"); }
Style output() { return make(true, false, false, "", ""); }
Style computed() { return make(false, true, false, "#a1a1aa", ""); }
Style negative() { return make(false, false, false, "#ef4444", "rgba(239, 68, 68, 0.1)"); }
} // namespace styles

void Sheet::put(int col, int row, std::string value, Style style) {
  // cell_id checks that the absolute position lies in the grid.
  (void)cell_id(origin_col_ + col, origin_row_ + row);
  auto same = [&](const WrittenCell &c) { return c.col == origin_col_ + col && c.row == origin_row_ + row; };
  // Writing a position again replaces its value and style in place, so each position has one entry
  // and keeps its first place in cells_.
  if (auto it = std::find_if(cells_.begin(), cells_.end(), same); it != cells_.end()) {
    it->value = std::move(value);
    it->style = std::move(style);
  } else {
    cells_.push_back({origin_col_ + col, origin_row_ + row, std::move(value), std::move(style)});
  }
  // The extent grows to cover every relative position written; putting (3, 9) makes width at least
  // 4 and height at least 10.
  width_ = std::max(width_, col + 1);
  height_ = std::max(height_, row + 1);
}

void Sheet::chart(std::string title, std::string type, int col0, int row0, int col1, int row1) {
  // range() throws out_of_range for a corner outside the grid before the chart is added.
  charts_.push_back({std::move(title), std::move(type), range(col0, row0, col1, row1)});
}

std::set<std::pair<int, int>> occupied_cells(const nlohmann::json &grid) {
  std::set<std::pair<int, int>> out;
  if (!grid.is_object()) return out;
  for (const auto &[id, cell] : grid.items()) {
    const auto pos = parse_cell_id(id);
    if (!pos || !cell.is_object()) continue;
    const auto v = cell.find("value");
    if (v == cell.end() || v->is_null()) continue;
    // Null values and empty strings count as free; numbers, booleans and non-empty strings count
    // as occupied.
    if (v->is_string() && v->get_ref<const std::string &>().empty()) continue;
    out.insert(*pos);
  }
  return out;
}

std::optional<std::pair<int, int>> find_free_area(const std::set<std::pair<int, int>> &occupied, int width, int height) {
  if (width < 1 || height < 1 || width > kGridCols || height > kGridRows) return std::nullopt;
  // Rows are scanned in the outer loop, so the corner returned is the topmost one with room, and
  // the leftmost within that row.
  for (int row = 0; row + height <= kGridRows; ++row) {
    for (int col = 0; col + width <= kGridCols; ++col) {
      bool free = true;
      // The check reaches one row above and one column to the left, clamped at 0, so a corner on
      // row 0 or column 0 needs no margin on that side. An occupied (4, 5) blocks the corner (5,
      // 6) through its margin alone.
      for (int r = std::max(0, row - 1); free && r < row + height; ++r)
        for (int c = std::max(0, col - 1); free && c < col + width; ++c)
          if (occupied.count({c, r})) free = false;
      if (free) return std::make_pair(col, row);
    }
  }
  return std::nullopt;
}

} // namespace orv::assistant
