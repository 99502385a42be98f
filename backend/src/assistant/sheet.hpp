#pragma once
// What the workspace assistant writes into the grid: cells with styles and charts over ranges,
// laid out relative to an origin so that a model can be placed wherever the grid has room.
#include <nlohmann/json.hpp>

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orv::assistant {

// The grid: columns A..T, rows 1..50.
constexpr int kGridCols = 20;
constexpr int kGridRows = 50;

// "A1" for column 0, row 0 (both zero-based).
std::string cell_id(int col, int row);
// Zero-based column and row of a grid id ("B12"); nullopt for anything else or outside A1–T50.
std::optional<std::pair<int, int>> parse_cell_id(std::string_view id);

// Display style of a cell, as the grid reads it (every key optional; unset keys are left out).
struct Style {
  bool bold = false;
  bool italic = false;
  bool border = false;
  std::string color;
  std::string bg;
  nlohmann::json to_json() const;
};

namespace styles {
Style title();    // the model's heading
Style header();   // a table's column headings
Style input();    // a value the user is meant to change
Style key();      // the figure the model is built for
Style output();   // a result worth reading
Style computed(); // a value worked out by the assistant that no formula of the grid can express
Style negative(); // a figure that is a loss
} // namespace styles

struct WrittenCell {
  int col = 0; // absolute, zero-based
  int row = 0;
  std::string value;
  Style style;
};

struct ChartSpec {
  std::string title;
  std::string type; // "line" or "bar"
  std::string range; // "A3:B32"
};

// A model being written. Positions given to it are relative to the model's own top-left corner;
// `ref` turns them into the grid ids that formulas and messages name.
class Sheet {
public:
  Sheet(int origin_col, int origin_row) : origin_col_(origin_col), origin_row_(origin_row) {}

  std::string ref(int col, int row) const { return cell_id(origin_col_ + col, origin_row_ + row); }
  // A range "A3:B32" from two relative positions.
  std::string range(int col0, int row0, int col1, int row1) const { return ref(col0, row0) + ":" + ref(col1, row1); }

  void put(int col, int row, std::string value, Style style = {});
  void chart(std::string title, std::string type, int col0, int row0, int col1, int row1);

  // Extent in relative positions: one past the largest column and row written.
  int width() const { return width_; }
  int height() const { return height_; }
  const std::vector<WrittenCell> &cells() const { return cells_; }
  const std::vector<ChartSpec> &charts() const { return charts_; }

private:
  int origin_col_;
  int origin_row_;
  int width_ = 0;
  int height_ = 0;
  std::vector<WrittenCell> cells_;
  std::vector<ChartSpec> charts_;
};

// The grid positions that hold something (a non-empty value) in a workspace cells map; entries
// outside A1–T50 and malformed entries are ignored.
std::set<std::pair<int, int>> occupied_cells(const nlohmann::json &grid);

// Where a model of `width` × `height` cells goes: the first top-left corner, row by row, whose
// area and a one-cell margin above and to the left hold nothing; nullopt when the grid has no
// such room (or the model is larger than the grid).
std::optional<std::pair<int, int>> find_free_area(const std::set<std::pair<int, int>> &occupied, int width, int height);

} // namespace orv::assistant
