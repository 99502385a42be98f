/*
 * Builds spreadsheet models and a chat message from an assistant request. answer() parses the
 * query into an intent and symbols, then hands off to one builder per intent. Each builder fetches
 * daily history from MarketData, works out the headline figures in C++ for the message, and passes
 * a layout lambda to place(). place() runs that lambda twice: once on a probe sheet to learn its
 * size, and again at a free spot in the user's grid. It then turns the cells and charts into a
 * Reply. The cells hold formulas that point at each other, so user edits flow through. Where the
 * grid lacks sqrt, ln, exp or the normal distribution, the code writes series expansions or fixed
 * computed values.
 */
#include "assistant/assistant.hpp"

#include "assistant/figures.hpp"
#include "util/time.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <set>

namespace orv::assistant {

namespace {

using json = nlohmann::json;

// sqrt(252): trading days in a year, for annualising daily figures.
const std::string kSqrtTradingYear = "15.874507866387544";

// ---------------------------------------------------------------------------------------------
// Writing helpers

// Text from outside (names, user names, scanner summaries) as a plain cell: bounded, one line,
// and never read as a formula (a value that begins with "=" is one; a leading blank is not).
std::string plain_text(std::string_view text, size_t limit = 80) {
  // Truncation counts bytes of the output, not characters. Bytes below 0x20 (newline, tab,
  // carriage return) each become one blank, so the text stays on one line.
  std::string out;
  for (char c : text) {
    if (out.size() >= limit) break;
    out += (static_cast<unsigned char>(c) < 0x20) ? ' ' : c;
  }
  // The blank is added after truncation, so a result that starts with "=" can be one byte longer
  // than limit.
  if (!out.empty() && out[0] == '=') out.insert(out.begin(), ' ');
  return out;
}

// Formats the price after round_price, so the cell shows the same rounding as the stop and target
// worked out elsewhere.
std::string price_text(double p) { return number_text(round_price(p)); }

// "$50,000" or "$1,000.00".
std::string money(double v, int decimals = 0) {
  // Formats the absolute value so the comma loop never meets a minus sign; the sign goes back on
  // in front of "$". Example: -1234567.5 with 2 decimals gives "1234567.50", then whole
  // "1,234,567", then "-$1,234,567.50".
  std::string digits = fixed(std::abs(v), decimals);
  const size_t dot = digits.find('.');
  std::string whole = digits.substr(0, dot), rest = dot == std::string::npos ? "" : digits.substr(dot);
  // Commas are inserted from the right so the indexes still to be visited, which lie further left,
  // stay valid. For "1234567", inserts happen at 4 and then at 1.
  for (int i = static_cast<int>(whole.size()) - 3; i > 0; i -= 3) whole.insert(static_cast<size_t>(i), ",");
  return std::string(v < 0 ? "-" : "") + "$" + whole + rest;
}

std::string percent_text(double v) {
  // Whole numbers get no decimals and others get two: 2 gives "2%" and 1.5 gives "1.50%".
  std::string s = fixed(v, v == std::round(v) ? 0 : 2);
  return s + "%";
}

// Formula pieces. The formula language has + - * / and parentheses, a few functions that must
// stand alone (SUM, AVERAGE, RISK, POSITION_SIZE, PNL, RR, COUNT; no nesting, no ranges), and no
// exponent notation in numbers.
std::string joined(const std::vector<std::string> &refs, const char *sep) {
  // The separator goes only between items, and an empty list gives an empty string. For
  // {"B3","B4"} and "+" the result is "B3+B4".
  std::string out;
  for (size_t i = 0; i < refs.size(); ++i) out += (i ? sep : "") + refs[i];
  return out;
}

// Two Newton steps towards sqrt(value) from `seed`: exact at the seed it was written with, and
// still right to many digits after an edit moves the value by a few tens of percent.
std::string sqrt_formula(const std::string &value, const std::string &seed) {
  // The seed is a cell holding a fixed number, while value follows edits. Example: variance 0.0004
  // and seed 0.02 stay at exactly 0.02. If the variance is edited to 0.0005, the first step gives
  // 0.0225 and the second 0.0223611, against a true root of 0.0223607.
  const std::string step = "(" + seed + "+" + value + "/" + seed + ")/2";
  return "=(" + step + "+" + value + "/(" + step + "))/2";
}

// ln(a/b) = 2 artanh(u) with u = (a-b)/(a+b), to the u^5 term: exact to about 1e-7 for daily moves.
std::string log_ratio_formula(const std::string &a, const std::string &b) {
  // Example: a=101, b=100 gives u=1/201≈0.0049751, and 2(u+u³/3+u⁵/5)≈0.00995033, which matches
  // ln(1.01).
  const std::string u = "((" + a + "-" + b + ")/(" + a + "+" + b + "))";
  return "=2*(" + u + "+" + u + "*" + u + "*" + u + "/3+" + u + "*" + u + "*" + u + "*" + u + "*" + u + "/5)";
}

// The range of cells the model ended up in. moved is set when it did not start at the top-left
// corner. replaced is set when no free area existed and the model was laid over the top-left
// corner.
struct Placement {
  std::string area; // "A1:F19"
  bool moved = false;
  bool replaced = false;
};

using Build = std::function<std::string(Sheet &)>;

// Builds the model once to learn its size, finds room for it in the grid, and builds it there.
Reply place(const Request &request, Intent intent, const Build &build) {
  // The probe's message and cells are thrown away; only its width and height matter. build must
  // lay out the same shape on both runs, or the area found for the probe would not fit the real
  // model.
  Sheet probe(0, 0);
  build(probe);
  // Origins are (column, row) pairs, as the bounds check on cleared cells below shows.
  const auto occupied = occupied_cells(request.grid);
  auto origin = find_free_area(occupied, probe.width(), probe.height());
  Placement where;
  // With no free area of that size, the model goes at the top-left corner over existing content.
  if (!origin) {
    origin = std::make_pair(0, 0);
    where.replaced = true;
  }
  where.moved = origin->first != 0 || origin->second != 0;
  Sheet sheet(origin->first, origin->second);
  std::string message = build(sheet);
  where.area = sheet.range(0, 0, sheet.width() - 1, sheet.height() - 1);

  Reply reply;
  reply.intent = intent;
  // Collects the cells the model writes so that only the leftovers get cleared below.
  std::set<std::pair<int, int>> written;
  for (const auto &cell : sheet.cells()) {
    reply.updates.push_back({{"id", cell_id(cell.col, cell.row)}, {"value", cell.value}, {"style", cell.style.to_json()}});
    written.insert({cell.col, cell.row});
  }
  if (where.replaced) {
    // What stood in the model's area and is not overwritten is cleared, so no stale figure sits
    // among the model's cells.
    for (const auto &[col, row] : occupied) {
      // Skips occupied cells outside the model's rectangle and cells the model already overwrote.
      // What remains is a stale value inside the rectangle, such as a blank gap row in the layout,
      // which then gets an empty value and style.
      if (col < origin->first || col >= origin->first + sheet.width() || row < origin->second ||
          row >= origin->second + sheet.height() || written.count({col, row}))
        continue;
      reply.updates.push_back({{"id", cell_id(col, row)}, {"value", ""}, {"style", json::object()}});
    }
  }
  // Chart ids are the request's prefix plus a counter from 1, so the second chart with prefix "c"
  // gets "c-2".
  int n = 0;
  for (const auto &chart : sheet.charts())
    reply.charts.push_back({{"id", request.chart_id_prefix + "-" + std::to_string(++n)},
                            {"title", chart.title},
                            {"type", chart.type},
                            {"range", chart.range}});
  // Replacement takes precedence over the "beside" note, because a replaced model also never
  // counts as moved.
  if (where.replaced)
    message += "\n\nThe sheet had no free area of this size, so the model replaces what stood in " + where.area + ".";
  else if (where.moved)
    message += "\n\nIt sits in " + where.area + ", beside what the sheet already held.";
  reply.message = std::move(message);
  return reply;
}

// A reply with no cell updates or charts, used whenever a model cannot be built.
Reply chat_only(Intent intent, std::string message) {
  Reply reply;
  reply.intent = intent;
  reply.message = std::move(message);
  return reply;
}

// Follows the reply to a query whose intent cannot be told, and is also the text returned when the
// switch in answer() falls through.
const char *kCapabilities =
    "I build working models straight into the grid, with formulas you can edit:\n"
    "- Position sizing: \"Build an AAPL position sizing model with 2% risk and $50k capital\"\n"
    "- Moving-average crossover: \"Create a moving average crossover strategy for TSLA\" (add \"10/25\" for other "
    "averages)\n"
    "- Historical volatility: \"Analyze QQQ historical volatility over the last 30 days\"\n"
    "- Sharpe ratio of a two-asset portfolio: \"Calculate the Sharpe ratio of a 60/40 SPY/TLT portfolio\"\n"
    "- Black-Scholes option pricing: \"Set up an options pricing model using Black-Scholes for NVDA\" (add a strike "
    "or days to expiry)\n"
    "- A trading model or the active signals for any symbol: \"Set up a trading model for MSFT\", \"Show me the "
    "active signals for AAPL\"";

// ---------------------------------------------------------------------------------------------
// Position sizing

struct SizingInputs {
  // Capital in dollars.
  double capital;
  // Risk per trade in percent, so 2 means 2% of the capital.
  double risk_percent;
};

// A parsed value replaces the default only when it lies in range; anything else, NaN included,
// keeps the default. Example: capital 50 keeps 10000, risk 0 or 150 keeps the default, and capital
// 50000 with risk 2 is taken as given.
SizingInputs sizing_inputs(const ParsedRequest &p, double default_capital, double default_risk) {
  SizingInputs in{default_capital, default_risk};
  if (p.capital && *p.capital >= 100 && *p.capital <= 1e12) in.capital = *p.capital;
  if (p.risk_percent && *p.risk_percent > 0 && *p.risk_percent <= 100) in.risk_percent = *p.risk_percent;
  return in;
}

// Stop two average true ranges below the entry (or 5% below when the range is unknown), target
// at twice the risk above it.
std::pair<double, double> stop_and_target(const DailySeries &s, double entry) {
  // Example: entry 100 with ATR 3 gives stop 94 and target 100+2·6=112. With ATR 60 the stop would
  // be -20, so it falls back to 95 and the target becomes 110. A NaN ATR fails !(atr>0) and also
  // falls back.
  double atr = average_true_range(s.high, s.low, s.close, 14);
  double stop = round_price(entry - 2 * atr);
  if (!(atr > 0) || stop <= 0 || stop >= entry) stop = round_price(entry * 0.95);
  const double target = round_price(entry + 2 * (entry - stop));
  return {stop, target};
}

// Entry is the latest close; answer() has already checked that the series holds at least two
// closes. The layout fills columns 0–5 and rows 0–18.
Reply position_sizing(const Request &request, const ParsedRequest &p, const DailySeries &s, const std::string &note) {
  const SizingInputs in = sizing_inputs(p, 10000, 1);
  const double entry = s.close.back();
  // Named apart (not as a structured binding) so the lambdas below may capture them.
  const auto levels = stop_and_target(s, entry);
  const double stop = levels.first, target = levels.second;
  // Recomputed only to show the figure in the ATR cell; the stop itself came from stop_and_target.
  const double atr = average_true_range(s.high, s.low, s.close, 14);

  // The lambda captures the figures by reference and runs twice inside place(), so it must only
  // write to the sheet it is given.
  return place(request, Intent::PositionSizing, [&](Sheet &x) {
    x.put(0, 0, s.symbol + " position sizing", styles::title());
    x.put(0, 1, "Input", styles::header());
    x.put(1, 1, "Value", styles::header());
    x.put(0, 2, "Symbol");
    x.put(1, 2, s.symbol, styles::output());
    x.put(0, 3, "Account capital ($)");
    x.put(1, 3, number_text(in.capital), styles::input());
    x.put(0, 4, "Risk per trade (%)");
    x.put(1, 4, number_text(in.risk_percent), styles::input());
    x.put(0, 5, "Entry price");
    x.put(1, 5, price_text(entry), styles::input());
    x.put(0, 6, "Stop-loss price");
    x.put(1, 6, price_text(stop), styles::input());
    x.put(0, 7, "Target price");
    x.put(1, 7, price_text(target), styles::input());
    x.put(0, 8, "ATR, 14 days");
    x.put(1, 8, fixed(atr, 2), styles::computed());

    // ref turns model-relative (column, row) into the cell names the formulas use. Because of
    // that, the formulas stay consistent wherever place() puts the model.
    const std::string capital = x.ref(1, 3), risk = x.ref(1, 4), e = x.ref(1, 5), sl = x.ref(1, 6), tp = x.ref(1, 7);
    const std::string distance = x.ref(1, 12), size = x.ref(1, 13), shares = x.ref(1, 14);
    x.put(0, 10, "Result", styles::header());
    x.put(1, 10, "Value", styles::header());
    x.put(0, 11, "Risk amount ($)");
    x.put(1, 11, "=RISK(" + capital + "," + risk + ")", styles::output());
    x.put(0, 12, "Stop distance (%)");
    // Stop distance in percent. Example: entry 100 and stop 94 give 6.
    x.put(1, 12, "=(" + e + "-" + sl + ")/" + e + "*100");
    x.put(0, 13, "Position size ($)");
    // Position size from capital, risk percent and stop distance percent. Example: 10000, 1 and 6
    // give 100/0.06 ≈ 1666.67, the same figure the message works out in C++.
    x.put(1, 13, "=POSITION_SIZE(" + capital + "," + risk + "," + distance + ")", styles::key());
    x.put(0, 14, "Shares");
    // Shares can be fractional; 1666.67/100 is about 16.67.
    x.put(1, 14, "=" + size + "/" + e, styles::output());
    x.put(0, 15, "Share of capital (%)");
    x.put(1, 15, "=" + size + "/" + capital + "*100");
    x.put(0, 16, "Reward : risk");
    x.put(1, 16, "=RR(" + e + "," + sl + "," + tp + ")", styles::output());
    x.put(0, 17, "Loss at stop ($)");
    x.put(1, 17, "=PNL(" + e + "," + sl + "," + shares + ")", styles::negative());
    x.put(0, 18, "Gain at target ($)");
    x.put(1, 18, "=PNL(" + e + "," + tp + "," + shares + ")");

    // P&L at exits between the stop and the target, in steps of half the risk per share.
    x.put(3, 1, "Scenario", styles::header());
    x.put(4, 1, "Exit price", styles::header());
    x.put(5, 1, "P&L ($)", styles::header());
    // Parenthesised so that the multiplier applies to the whole entry-minus-stop difference.
    const std::string r_per_share = "(" + e + "-" + sl + ")";
    const struct {
      const char *label;
      std::string price;
    } exits[] = {{"Stop", "=" + sl},
                 {"-0.5R", "=" + e + "-" + r_per_share + "*0.5"},
                 {"Entry", "=" + e},
                 {"+0.5R", "=" + e + "+" + r_per_share + "*0.5"},
                 {"+1R", "=" + e + "+" + r_per_share},
                 {"+1.5R", "=" + e + "+" + r_per_share + "*1.5"},
                 {"Target", "=" + tp}};
    // Seven exits fill rows 2–8, which is the range the chart and the message name.
    int row = 2;
    for (const auto &exit : exits) {
      x.put(3, row, exit.label);
      x.put(4, row, exit.price);
      x.put(5, row, "=PNL(" + e + "," + x.ref(4, row) + "," + shares + ")");
      ++row;
    }
    x.chart(s.symbol + " P&L by exit ($)", "bar", 3, 2, 5, row - 1);

    // Mirrors the grid's RISK and POSITION_SIZE so the message can quote figures. Example: 10000
    // at 1% with entry 100 and stop 94 gives 100 at risk, a 1666.67 position and 16.7 shares.
    const double risk_amount = in.capital * in.risk_percent / 100;
    const double position = risk_amount / ((entry - stop) / entry);
    std::string m = note + "Built a position-sizing model for " + s.symbol + " in " +
                    x.range(0, 0, 5, 18) + ". Risking " + percent_text(in.risk_percent) + " of " +
                    money(in.capital) + " (" + money(risk_amount, 2) + ") with the stop at $" +
                    price_text(stop) + " (two 14-day average true ranges below the entry of $" + price_text(entry) +
                    ") gives a position of " + money(position, 2) + ", about " + fixed(position / entry, 1) +
                    " shares, and a 2.00 reward-to-risk to the target of $" + price_text(target) + ".\n\n" +
                    "Change the capital, risk, entry, stop or target in " + x.range(1, 3, 1, 7) +
                    " (blue cells): the position size in " + size + ", the P&L table in " + x.range(3, 1, 5, 8) +
                    " and its chart follow.";
    return m;
  });
}

// ---------------------------------------------------------------------------------------------
// Moving-average crossover

Reply crossover(const Request &request, const ParsedRequest &p, MarketData &market, const std::string &symbol,
                const std::string &note) {
  // The grid has 50 rows: a title, a heading and at most 47 closes, of which the last 20 show the
  // slow average, so the slow average spans at most 27 sessions.
  constexpr int kMaxSlow = 27;
  // Defaults used when the query names no windows.
  int fast = 5, slow = 20;
  std::string capped;
  if (p.windows) {
    fast = p.windows->first;
    slow = p.windows->second;
    // Only the slow window is capped; fast is then held between 2 and slow/2 (13). A "10/50" query
    // becomes 10/27, "20/40" becomes 13/27 and "1/30" becomes 2/27. Uncapped windows are used as
    // parsed.
    if (slow > kMaxSlow) {
      capped = "The grid holds 50 rows, so I capped the " + std::to_string(fast) + "/" + std::to_string(slow) +
               " averages at ";
      slow = kMaxSlow;
      fast = std::max(2, std::min(fast, slow / 2));
      capped += std::to_string(fast) + "/" + std::to_string(slow) + " sessions. ";
    }
  }
  // Asks for 20 closes beyond the slow window, up to 47. With the title and header row that stays
  // within 50 rows; slow 27 asks for exactly 47.
  const int count = std::min(47, slow + 20);
  const auto series = market.daily(symbol, count);
  // The series needs slow+2 closes so the crossover scan below has at least one day-to-day
  // comparison of both averages.
  if (!series || static_cast<int>(series->close.size()) < slow + 2)
    return chat_only(Intent::Crossover, "There is not enough price history for " + symbol + " to build the averages yet.");
  const DailySeries &s = *series;
  const int n = static_cast<int>(s.close.size());

  // The averages as the grid shows them (two decimals), to name the latest crossover.
  auto average_at = [&](int end, int len) {
    // Rounding to cents matches the displayed averages: 101.234 becomes 101.23.
    return std::round(moving_average(s.close, static_cast<size_t>(end), static_cast<size_t>(len)) * 100) / 100;
  };
  // Default text used when the scan finds no sign change. It counts the sessions that carry a slow
  // average.
  std::string last_cross = "none in these " + std::to_string(n - slow + 1) + " sessions";
  // Walks back from the latest session, so the first sign change found is the most recent. A
  // spread of exactly zero on the later day is not counted, while a move from zero to above zero
  // is. Example: before -0.05 and now 0.12 gives "fast above slow".
  for (int i = n - 1; i >= slow; --i) {
    const double now = average_at(i, fast) - average_at(i, slow);
    const double before = average_at(i - 1, fast) - average_at(i - 1, slow);
    if ((now > 0) != (before > 0) && now != 0) {
      last_cross = date_text(s.days[static_cast<size_t>(i)]) + (now > 0 ? ", fast above slow" : ", fast below slow");
      break;
    }
  }
  // The spread on the latest session decides the "Signal when built" text, which does not follow
  // later edits.
  const double spread_now = average_at(n - 1, fast) - average_at(n - 1, slow);
  const std::string fast_name = "SMA " + std::to_string(fast), slow_name = "SMA " + std::to_string(slow);

  return place(request, Intent::Crossover, [&](Sheet &x) {
    x.put(0, 0, s.symbol + " " + std::to_string(fast) + "/" + std::to_string(slow) + " moving-average crossover",
          styles::title());
    // The two null slots are the average headings, which are built at run time from the window
    // lengths.
    const char *heads[] = {"Date", "Close", nullptr, nullptr, "Spread"};
    for (int c = 0; c < 5; ++c)
      x.put(c, 1, heads[c] ? heads[c] : (c == 2 ? fast_name : slow_name), styles::header());
    const int first = 2, last = first + n - 1;
    for (int i = 0; i < n; ++i) {
      const int row = first + i;
      x.put(0, row, date_text(s.days[static_cast<size_t>(i)]));
      x.put(1, row, price_text(s.close[static_cast<size_t>(i)]), styles::input());
      // AVERAGE gets each cell listed one by one, since the formula language has no ranges. At row
      // 10 with length 5 it lists column 1 rows 6–10.
      auto window = [&](int len) {
        std::vector<std::string> refs;
        for (int k = row - len + 1; k <= row; ++k) refs.push_back(x.ref(1, k));
        return "=AVERAGE(" + joined(refs, ",") + ")";
      };
      // A row gets the fast average only once it has fast closes up to it, and the slow average
      // and spread only once it has slow closes.
      if (i >= fast - 1) x.put(2, row, window(fast));
      if (i >= slow - 1) {
        x.put(3, row, window(slow));
        x.put(4, row, "=" + x.ref(2, row) + "-" + x.ref(3, row));
      }
    }
    x.put(6, 1, "Summary", styles::header());
    x.put(7, 1, "Value", styles::header());
    // References to the summary cells are taken first, so the percentage formulas can name them.
    const std::string close = x.ref(7, 2), f = x.ref(7, 3), sl = x.ref(7, 4), spread = x.ref(7, 5);
    x.put(6, 2, "Latest close");
    x.put(7, 2, "=" + x.ref(1, last));
    x.put(6, 3, fast_name);
    x.put(7, 3, "=" + x.ref(2, last));
    x.put(6, 4, slow_name);
    x.put(7, 4, "=" + x.ref(3, last));
    x.put(6, 5, "Spread (fast - slow)");
    x.put(7, 5, "=" + f + "-" + sl, styles::key());
    x.put(6, 6, "Spread (%)");
    x.put(7, 6, "=" + spread + "/" + sl + "*100");
    x.put(6, 7, "Close vs " + slow_name + " (%)");
    x.put(7, 7, "=(" + close + "-" + sl + ")/" + sl + "*100");
    x.put(6, 8, "Signal when built");
    // Fixed text from the figures at build time, unlike the formulas around it.
    x.put(7, 8, spread_now > 0 ? "Bullish" : spread_now < 0 ? "Bearish" : "Flat", styles::computed());
    x.put(6, 9, "Latest crossover");
    x.put(7, 9, last_cross, styles::computed());

    x.chart(s.symbol + " close", "line", 0, first, 1, last);
    // The spread chart starts at the first row that holds a slow average and spread.
    x.chart(fast_name + " minus " + slow_name, "bar", 0, first + slow - 1, 4, last);

    // Uses the first character of each heading cell's name to name its column in the message.
    return note + capped + "Built a " + std::to_string(fast) + "/" + std::to_string(slow) +
           "-session moving-average crossover for " + s.symbol + " over its last " + std::to_string(n) +
           " closes. Column " + x.ref(2, 1).substr(0, 1) + " holds the fast average, column " +
           x.ref(3, 1).substr(0, 1) + " the slow one and column " + x.ref(4, 1).substr(0, 1) +
           " their spread: above zero the fast average leads (bullish), below zero it lags (bearish). Right now the "
           "spread is " +
           fixed(spread_now, 2) + " (" + (spread_now > 0 ? "bullish" : spread_now < 0 ? "bearish" : "flat") +
           "); latest crossover: " + last_cross + ".\n\nEdit any close in " + x.range(1, first, 1, last) +
           " and the averages, the summary in " + x.range(6, 1, 7, 9) + " and both charts follow.";
  });
}

// ---------------------------------------------------------------------------------------------
// Historical volatility

Reply volatility(const Request &request, const ParsedRequest &p, MarketData &market, const std::string &symbol,
                 const std::string &note) {
  // The window is clamped to 5–45 returns, and one close more is requested. The default of 30 asks
  // for 31 closes; a request for 60 days asks for 46.
  const int window = std::clamp(p.days.value_or(30), 5, 45);
  const auto series = market.daily(symbol, window + 1);
  // At least 6 closes give 5 returns, so the variance below divides by at least 4.
  if (!series || series->close.size() < 6)
    return chat_only(Intent::Volatility, "There is not enough price history for " + symbol + " yet.");
  const DailySeries &s = *series;
  const int n = static_cast<int>(s.close.size());
  const int returns = n - 1;
  const auto r = log_returns(s.close);
  const double variance = sample_variance(r);
  // Annualised percent. Example: a daily deviation of 0.0126 gives 0.0126·15.87·100 ≈ 20.0.
  const double annual = std::sqrt(variance) * std::sqrt(252.0) * 100;

  return place(request, Intent::Volatility, [&](Sheet &x) {
    x.put(0, 0, s.symbol + " historical volatility, " + std::to_string(returns) + " sessions", styles::title());
    const char *heads[] = {"Date", "Close", "Log return", "Squared deviation"};
    for (int c = 0; c < 4; ++c) x.put(c, 1, heads[c], styles::header());
    const int first = 2, last = first + n - 1;
    // These statistic cells are named before they are written because every row's squared
    // deviation points at the mean cell.
    const std::string mean_cell = x.ref(6, 3), variance_cell = x.ref(6, 4), seed = x.ref(6, 5), daily = x.ref(6, 6);
    std::vector<std::string> return_refs, deviation_refs;
    for (int i = 0; i < n; ++i) {
      const int row = first + i;
      x.put(0, row, date_text(s.days[static_cast<size_t>(i)]));
      x.put(1, row, price_text(s.close[static_cast<size_t>(i)]), styles::input());
      // The first close has no earlier close, so its row holds no return.
      if (i == 0) continue;
      x.put(2, row, log_ratio_formula(x.ref(1, row), x.ref(1, row - 1)));
      x.put(3, row, "=(" + x.ref(2, row) + "-" + mean_cell + ")*(" + x.ref(2, row) + "-" + mean_cell + ")");
      return_refs.push_back(x.ref(2, row));
      deviation_refs.push_back(x.ref(3, row));
    }
    x.put(5, 1, "Statistic", styles::header());
    x.put(6, 1, "Value", styles::header());
    x.put(5, 2, "Daily returns");
    x.put(6, 2, std::to_string(returns));
    x.put(5, 3, "Mean daily return");
    // The mean is written as an explicit sum because functions cannot take ranges here.
    x.put(6, 3, "=(" + joined(return_refs, "+") + ")/" + std::to_string(returns));
    x.put(5, 4, "Daily variance");
    // Divides by returns-1 (the sample variance), so 30 returns divide by 29.
    x.put(6, 4, "=(" + joined(deviation_refs, "+") + ")/" + std::to_string(returns - 1));
    x.put(5, 5, "Volatility estimate (computed)");
    // This fixed number seeds the Newton steps in the next cell, which is what keeps the daily
    // volatility exact when the closes are left unedited.
    x.put(6, 5, number_text(std::sqrt(variance)), styles::computed());
    x.put(5, 6, "Daily volatility");
    x.put(6, 6, sqrt_formula(variance_cell, seed), styles::output());
    x.put(5, 7, "Annualised volatility (%)");
    // √252 is written as a literal because the grid has no square root.
    x.put(6, 7, "=" + daily + "*" + kSqrtTradingYear + "*100", styles::key());
    x.put(5, 8, "Annualised variance");
    x.put(6, 8, "=" + variance_cell + "*252");
    x.put(5, 9, "Change over the window (%)");
    x.put(6, 9, "=(" + x.ref(1, last) + "-" + x.ref(1, first) + ")/" + x.ref(1, first) + "*100");
    x.put(5, 10, "Latest close");
    x.put(6, 10, "=" + x.ref(1, last));

    x.chart(s.symbol + " close", "line", 0, first, 1, last);
    x.chart(s.symbol + " daily log return", "bar", 0, first + 1, 2, last);

    return note + "Built a " + std::to_string(returns) + "-session historical volatility model for " + s.symbol +
           ": " + std::to_string(n) + " closes in " + x.range(1, first, 1, last) + ", their daily log returns in " +
           x.range(2, first + 1, 2, last) + " and the statistics in " + x.range(5, 1, 6, 10) +
           ". Annualised volatility is " + fixed(annual, 2) + "% (daily volatility × √252), in " + x.ref(6, 7) +
           ".\n\nEdit any close and everything follows. The grid has no square root, so " + daily +
           " refines the estimate in " + seed + " with two Newton steps; it stays exact for edits that move the "
           "variance by a few tens of percent.";
  });
}

// ---------------------------------------------------------------------------------------------
// Sharpe ratio of a two-asset portfolio

Reply sharpe(const Request &request, const ParsedRequest &p, MarketData &market, const std::vector<std::string> &symbols,
             const std::string &note) {
  // Defaults to SPY, and pairs it with TLT unless the first symbol is TLT, which then gets SPY. So
  // {"TLT"} gives TLT/SPY and {} gives SPY/TLT.
  const std::string a = symbols.size() > 0 ? symbols[0] : "SPY";
  const std::string b = symbols.size() > 1 ? symbols[1] : (a == "TLT" ? "SPY" : "TLT");
  double wa = 60, wb = 40;
  // Weights are taken only when both are non-negative, and they are not scaled to a total of 100.
  // A 70/50 mix keeps 0.7 and 0.5, which the "Weights sum" cell shows as 1.2.
  if (p.weights && p.weights->first >= 0 && p.weights->second >= 0) {
    wa = p.weights->first;
    wb = p.weights->second;
  }
  // Asks for 11–48 closes, which the fetch then caps at 45. The default of 44 days gives 45.
  const int closes = std::clamp(p.days.value_or(44), 10, 47) + 1;
  const auto sa = market.daily(a, std::min(closes, 45));
  const auto sb = market.daily(b, std::min(closes, 45));
  if (!sa || !sb) return chat_only(Intent::Sharpe, "There is no price history for " + (!sa ? a : b) + " yet.");
  // Pair the two histories by trading day.
  std::vector<int64_t> days;
  std::vector<double> pa, pb;
  // A merge over both day lists keeps only the days present in both, so it relies on each series
  // being in ascending day order. Days {1,2,3,5} and {2,3,4,5} pair as {2,3,5}.
  for (size_t i = 0, j = 0; i < sa->days.size() && j < sb->days.size();) {
    if (sa->days[i] < sb->days[j]) ++i;
    else if (sb->days[j] < sa->days[i]) ++j;
    else {
      days.push_back(sa->days[i]);
      pa.push_back(sa->close[i++]);
      pb.push_back(sb->close[j++]);
    }
  }
  // Six shared days give five returns, the least the variance divisor of m-1 is written for.
  if (days.size() < 6) return chat_only(Intent::Sharpe, "There is not enough shared price history for " + a + " and " + b + ".");
  const int n = static_cast<int>(days.size());
  const auto risk_free = market.risk_free_rate();
  const double rf = risk_free.first;
  const std::string &rf_name = risk_free.second;
  // The rate is rounded to the two decimals the cell shows, so the ratio quoted in the message
  // matches the grid's.
  const double rf_written = std::round(rf * 100) / 100;

  std::vector<double> portfolio;
  const auto ra = simple_returns(pa), rb = simple_returns(pb);
  // The portfolio return is rebuilt each day from fixed weights, the same weighted sum as the
  // grid's portfolio column.
  for (size_t i = 0; i < ra.size(); ++i) portfolio.push_back(wa / 100 * ra[i] + wb / 100 * rb[i]);
  const double daily_sd = std::sqrt(sample_variance(portfolio));
  // Excess daily return over its deviation, times √252; a flat portfolio gives 0 instead of
  // dividing by zero. Example: mean 0.0005, 4% rate (0.000159 a day) and deviation 0.01 give about
  // 0.54.
  const double ratio = daily_sd > 0 ? (mean(portfolio) - rf_written / 100 / 252) / daily_sd * std::sqrt(252.0) : 0;
  const std::string mix = number_text(wa) + "/" + number_text(wb) + " " + a + "/" + b;

  return place(request, Intent::Sharpe, [&](Sheet &x) {
    x.put(0, 0, "Sharpe ratio of a " + mix + " portfolio", styles::title());
    const std::string heads[] = {"Date", a + " close", b + " close", a + " return", b + " return", "Portfolio return",
                                 "Squared deviation", "Growth of $1"};
    for (int c = 0; c < 8; ++c) x.put(c, 1, heads[c], styles::header());
    const std::string weight_a = x.ref(10, 2), weight_b = x.ref(10, 3), rate = x.ref(10, 4), rf_daily = x.ref(10, 5),
                      mean_cell = x.ref(10, 6), variance_cell = x.ref(10, 7), seed = x.ref(10, 8), daily = x.ref(10, 9);
    const int first = 2, last = first + n - 1;
    std::vector<std::string> return_refs, deviation_refs;
    for (int i = 0; i < n; ++i) {
      const int row = first + i;
      x.put(0, row, date_text(days[static_cast<size_t>(i)]));
      x.put(1, row, price_text(pa[static_cast<size_t>(i)]), styles::input());
      x.put(2, row, price_text(pb[static_cast<size_t>(i)]), styles::input());
      if (i == 0) {
        // The growth column starts at 1 on the first day and compounds each portfolio return after
        // it.
        x.put(7, row, "1");
        continue;
      }
      x.put(3, row, "=" + x.ref(1, row) + "/" + x.ref(1, row - 1) + "-1");
      x.put(4, row, "=" + x.ref(2, row) + "/" + x.ref(2, row - 1) + "-1");
      x.put(5, row, "=" + weight_a + "*" + x.ref(3, row) + "+" + weight_b + "*" + x.ref(4, row));
      x.put(6, row, "=(" + x.ref(5, row) + "-" + mean_cell + ")*(" + x.ref(5, row) + "-" + mean_cell + ")");
      x.put(7, row, "=" + x.ref(7, row - 1) + "*(1+" + x.ref(5, row) + ")");
      return_refs.push_back(x.ref(5, row));
      deviation_refs.push_back(x.ref(6, row));
    }
    const int m = n - 1;
    x.put(9, 1, "Portfolio", styles::header());
    x.put(10, 1, "Value", styles::header());
    x.put(9, 2, a + " weight");
    x.put(10, 2, number_text(wa / 100), styles::input());
    x.put(9, 3, b + " weight");
    x.put(10, 3, number_text(wb / 100), styles::input());
    x.put(9, 4, "Risk-free rate (% a year)");
    x.put(10, 4, fixed(rf_written, 2), styles::input());
    x.put(9, 5, "Daily risk-free rate");
    // Turns the annual percent into a daily fraction: 4 becomes 0.04/252.
    x.put(10, 5, "=" + rate + "/100/252");
    x.put(9, 6, "Mean daily return");
    x.put(10, 6, "=(" + joined(return_refs, "+") + ")/" + std::to_string(m));
    x.put(9, 7, "Daily variance");
    // Divides by m-1, the same sample divisor as in the C++ figure.
    x.put(10, 7, "=(" + joined(deviation_refs, "+") + ")/" + std::to_string(m - 1));
    x.put(9, 8, "Volatility estimate (computed)");
    x.put(10, 8, number_text(daily_sd), styles::computed());
    x.put(9, 9, "Daily volatility");
    x.put(10, 9, sqrt_formula(variance_cell, seed));
    x.put(9, 10, "Annualised return (%)");
    x.put(10, 10, "=" + mean_cell + "*252*100");
    x.put(9, 11, "Annualised volatility (%)");
    x.put(10, 11, "=" + daily + "*" + kSqrtTradingYear + "*100");
    x.put(9, 12, "Sharpe ratio (annualised)");
    // The grid counterpart of ratio, using the Newton-refined deviation and the literal √252.
    x.put(10, 12, "=(" + mean_cell + "-" + rf_daily + ")/" + daily + "*" + kSqrtTradingYear, styles::key());
    x.put(9, 13, "Growth over the window (%)");
    x.put(10, 13, "=(" + x.ref(7, last) + "-1)*100");
    x.put(9, 14, "Weights sum");
    x.put(10, 14, "=" + weight_a + "+" + weight_b);

    x.chart("Growth of $1, " + mix, "line", 0, first, 7, last);

    return note + "Built the Sharpe ratio of a " + mix + " portfolio from " + std::to_string(m) +
           " daily returns (rebalanced daily). The annualised Sharpe ratio is " + fixed(ratio, 2) + ", in " +
           x.ref(10, 12) + ", against a risk-free rate of " + fixed(rf_written, 2) + "% (" + rf_name +
           ").\n\nChange the weights in " + weight_a + " and " + weight_b + " or the rate in " + rate +
           " and the returns, the ratio and the growth chart follow; the closes are in " +
           x.range(1, first, 2, last) + ". " + daily + " refines the volatility estimate in " + seed +
           " with two Newton steps (the grid has no square root).";
  });
}

// ---------------------------------------------------------------------------------------------
// Black-Scholes

double strike_step(double price) {
  // The strike rounding step grows with the price. Example: spot 187.3 uses step 5, so the default
  // strike is round(37.46)·5=185.
  if (price < 25) return 0.5;
  if (price < 100) return 1;
  if (price < 250) return 5;
  if (price < 1000) return 10;
  return 50;
}

Reply options(const Request &request, const ParsedRequest &p, MarketData &market, const std::string &symbol,
              const std::string &note) {
  const auto series = market.daily(symbol, 31);
  if (!series || series->close.size() < 6)
    return chat_only(Intent::Options, "There is not enough price history for " + symbol + " to price its options yet.");
  const DailySeries &s = *series;
  const double spot = round_price(s.close.back());
  const double step = strike_step(spot);
  double strike = std::round(spot / step) * step;
  // A requested strike is used only when it is positive and below twenty times the spot.
  if (p.strike && *p.strike > 0 && *p.strike < spot * 20) strike = *p.strike;
  // Expiry is held between 1 day and 3650 days.
  const int days = std::clamp(p.days.value_or(30), 1, 3650);
  const auto risk_free = market.risk_free_rate();
  const double rf = risk_free.first;
  const std::string &rf_name = risk_free.second;
  // Inputs as written into the cells; every figure below is worked out from these.
  const double rate = std::round(rf * 100) / 100;
  // Annualised volatility in percent, rounded to two decimals as the cell shows it. Example: a
  // daily variance of 0.0001 gives √0.0252·100 ≈ 15.87.
  const double vol = std::round(std::sqrt(sample_variance(log_returns(s.close)) * 252) * 100 * 100) / 100;
  const double years = days / 365.0;
  // Priced from the rounded inputs the cells hold, so the quoted call and put match the grid and
  // the N(d) cells fit them.
  const BlackScholes bs = black_scholes(spot, strike, rate / 100, vol / 100, years);

  return place(request, Intent::Options, [&](Sheet &x) {
    x.put(0, 0, s.symbol + " Black-Scholes option pricing", styles::title());
    x.put(0, 1, "Input", styles::header());
    x.put(1, 1, "Value", styles::header());
    x.put(0, 2, "Spot price (S)");
    x.put(1, 2, price_text(spot), styles::input());
    x.put(0, 3, "Strike (K)");
    x.put(1, 3, number_text(strike), styles::input());
    x.put(0, 4, "Risk-free rate (r, % a year)");
    x.put(1, 4, fixed(rate, 2), styles::input());
    x.put(0, 5, "Volatility (σ, % a year)");
    x.put(1, 5, fixed(vol, 2), styles::input());
    x.put(0, 6, "Days to expiry");
    x.put(1, 6, std::to_string(days), styles::input());
    const std::string S = x.ref(1, 2), K = x.ref(1, 3), r = x.ref(1, 4), v = x.ref(1, 5), d = x.ref(1, 6);
    // Working and result cells are named ahead so the formulas can point at one another regardless
    // of the order they are written in.
    const std::string T = x.ref(1, 9), seed = x.ref(1, 10), root = x.ref(1, 11), spread = x.ref(1, 12),
                      u = x.ref(1, 13), ln = x.ref(1, 14), d1 = x.ref(1, 15), d2 = x.ref(1, 16), n1 = x.ref(1, 17),
                      n2 = x.ref(1, 18), df = x.ref(1, 19), call = x.ref(1, 22), put = x.ref(1, 23);

    x.put(0, 8, "Working", styles::header());
    x.put(1, 8, "Value", styles::header());
    x.put(0, 9, "Time to expiry (T, years)");
    x.put(1, 9, "=" + d + "/365");
    x.put(0, 10, "√T estimate (computed)");
    // A fixed seed for √T; the next cell refines it so an edit to the days still gives the right
    // root.
    x.put(1, 10, number_text(std::sqrt(years)), styles::computed());
    x.put(0, 11, "√T");
    x.put(1, 11, sqrt_formula(T, seed));
    x.put(0, 12, "σ√T");
    x.put(1, 12, "=" + v + "/100*" + root);
    x.put(0, 13, "(S - K) / (S + K)");
    x.put(1, 13, "=(" + S + "-" + K + ")/(" + S + "+" + K + ")");
    // ln(S/K) = 2 artanh(u): to the u^7 term, right to 1e-6 for strikes within half and twice the spot.
    x.put(0, 14, "ln(S / K)");
    // Example: S=100 and K=90 give u=10/190≈0.05263 and a series of about 0.10536, which matches
    // ln(100/90).
    x.put(1, 14, "=2*(" + u + "+" + u + "*" + u + "*" + u + "/3+" + u + "*" + u + "*" + u + "*" + u + "*" + u + "/5+" +
                     u + "*" + u + "*" + u + "*" + u + "*" + u + "*" + u + "*" + u + "/7)");
    x.put(0, 15, "d1");
    // d1 = (ln(S/K) + (r + σ²/2)T) / (σ√T), with both percentages turned into fractions.
    x.put(1, 15, "=(" + ln + "+(" + r + "/100+" + v + "/100*" + v + "/100/2)*" + T + ")/" + spread);
    x.put(0, 16, "d2");
    x.put(1, 16, "=" + d1 + "-" + spread);
    x.put(0, 17, "N(d1) (computed)");
    // Taken from the C++ d1 and d2, not from the cells, so these two stay fixed after edits.
    x.put(1, 17, number_text(normal_cdf(bs.d1)), styles::computed());
    x.put(0, 18, "N(d2) (computed)");
    x.put(1, 18, number_text(normal_cdf(bs.d2)), styles::computed());
    // e^(-rT) by its series to the fourth power: exact to 1e-9 for any rate and year a trader uses.
    const std::string rt = "(" + r + "/100*" + T + ")";
    x.put(0, 19, "Discount factor e^(-rT)");
    // Example: 4% and 30 days give rT≈0.003288 and a factor of about 0.99672.
    x.put(1, 19, "=1-" + rt + "+" + rt + "*" + rt + "/2-" + rt + "*" + rt + "*" + rt + "/6+" + rt + "*" + rt + "*" + rt +
                     "*" + rt + "/24");

    x.put(0, 21, "Result", styles::header());
    x.put(1, 21, "Value", styles::header());
    x.put(0, 22, "Call value");
    // Call = S·N(d1) − K·e^(−rT)·N(d2).
    x.put(1, 22, "=" + S + "*" + n1 + "-" + K + "*" + df + "*" + n2, styles::key());
    x.put(0, 23, "Put value (put-call parity)");
    // Parity gives put = call − S + K·e^(−rT), so the put follows the call cell.
    x.put(1, 23, "=" + call + "-" + S + "+" + K + "*" + df, styles::key());
    x.put(0, 24, "Call delta");
    x.put(1, 24, "=" + n1);
    x.put(0, 25, "Put delta");
    x.put(1, 25, "=" + n1 + "-1");
    x.put(0, 26, "Call break-even at expiry");
    x.put(1, 26, "=" + K + "+" + call);
    x.put(0, 27, "Put break-even at expiry");
    x.put(1, 27, "=" + K + "-" + put);

    // The bought call's result at expiry for prices around the strike it was built with.
    x.put(3, 1, "Price at expiry", styles::header());
    x.put(4, 1, "Call P&L ($ per share)", styles::header());
    int row = 2;
    for (int k = -4; k <= 4; ++k) {
      // Nine fixed levels from −20% to +20% of the strike in 5% steps: strike 185 gives 148 up to
      // 222 in rows 2–10.
      const double level = round_price(strike * (1 + 0.05 * k));
      x.put(3, row, number_text(level));
      // Above the strike the payoff is the price minus K minus the premium; at or below it, the
      // whole premium is lost. K and the premium are cell references, but the levels are fixed
      // numbers.
      x.put(4, row, level > strike ? "=" + x.ref(3, row) + "-" + K + "-" + call : "=-" + call);
      ++row;
    }
    x.chart(s.symbol + " call P&L at expiry", "bar", 3, 2, 4, row - 1);

    return note + "Built a Black-Scholes model for a " + s.symbol + " option struck at $" + number_text(strike) +
           ", " + std::to_string(days) + " days out: spot $" + price_text(spot) + ", volatility " + fixed(vol, 2) +
           "% (annualised from the last 30 daily log returns) and a risk-free rate of " + fixed(rate, 2) + "% (" +
           rf_name + "). The call is worth $" + fixed(bs.call, 2) + " (" + call + ") and the put $" +
           fixed(bs.put, 2) + " (" + put + ").\n\nChange the inputs in " + x.range(1, 2, 1, 6) +
           ". The grid has no logarithm, square root or normal distribution: ln(S/K), √T and e^(-rT) are written as "
           "series that follow your edits, while N(d1) and N(d2) in " + n1 + " and " + n2 +
           " are worked out for the inputs as built, so ask me again after a large change to refresh them. The P&L "
           "table in " + x.range(3, 1, 4, 10) + " is laid out around the strike as built.";
  });
}

// ---------------------------------------------------------------------------------------------
// A symbol's market data and a trade plan (the stock page's "Send to Workspace")

std::optional<double> finite_number(const json &j, std::initializer_list<const char *> path) {
  // Walks nested object keys. Any step that is not an object, a missing key, a value that is not a
  // number, or an infinite or NaN number gives nothing. {"priceStats":{"eps":"3"}} gives nothing
  // for priceStats.eps because the value is a string.
  const json *at = &j;
  for (const char *key : path) {
    if (!at->is_object()) return std::nullopt;
    auto it = at->find(key);
    if (it == at->end()) return std::nullopt;
    at = &*it;
  }
  if (!at->is_number()) return std::nullopt;
  const double v = at->get<double>();
  return std::isfinite(v) ? std::optional<double>(v) : std::nullopt;
}

// Only string values are read; they pass through plain_text with its default limit of 80.
std::string text_at(const json &j, const char *key) {
  if (!j.is_object()) return "";
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? plain_text(it->get<std::string>()) : "";
}

Reply symbol_model(const Request &request, const ParsedRequest &p, MarketData &market, const std::string &symbol) {
  // Twelve closes are needed so the 10-session average exists and momentum spans at least 11
  // sessions.
  const auto series = market.daily(symbol, 30);
  if (!series || series->close.size() < 12)
    return chat_only(Intent::SymbolModel, "There is not enough price history for " + symbol + " to build a model yet.");
  const DailySeries &s = *series;
  const int n = static_cast<int>(s.close.size());

  // What the page that sent the user saw wins over the backend's own figures.
  Fundamentals f = market.fundamentals(symbol);
  std::string price_source = "the latest market price";
  double price = s.close.back();
  if (request.context.is_object()) {
    // The page's price wins only when it is a finite number above zero.
    if (auto v = finite_number(request.context, {"price"}); v && *v > 0) {
      price = *v;
      price_source = "the price on the stock page";
    }
    // Each page figure replaces the backend's only when the page has it, so missing page fields
    // keep the backend values.
    if (auto it = request.context.find("fundamentals"); it != request.context.end() && it->is_object()) {
      const Fundamentals given = fundamentals_from_json(*it);
      if (!given.name.empty()) f.name = given.name;
      if (!given.sector.empty()) f.sector = given.sector;
      for (auto [mine, theirs] : {std::pair{&f.pe, &given.pe}, {&f.eps, &given.eps}, {&f.beta, &given.beta},
                                  {&f.high_52w, &given.high_52w}, {&f.low_52w, &given.low_52w},
                                  {&f.dividend_yield, &given.dividend_yield}, {&f.market_cap_m, &given.market_cap_m}})
        if (*theirs) *mine = *theirs;
    }
  }
  // Falls back to the series name when neither source gave one.
  if (f.name.empty()) f.name = s.name;
  const SizingInputs in = sizing_inputs(p, 10000, 1);
  // Named apart (not as a structured binding) so the lambdas below may capture them.
  const auto levels = stop_and_target(s, price);
  const double stop = levels.first, target = levels.second;

  return place(request, Intent::SymbolModel, [&](Sheet &x) {
    x.put(0, 0, s.symbol + " " + plain_text(f.name, 60) + ": trading model", styles::title());
    x.put(0, 1, "Market data", styles::header());
    x.put(1, 1, "Value", styles::header());
    // A running row, because the number of market-data rows depends on which figures are present.
    // The same f feeds both builds in place(), so the probe and the real model match.
    int row = 2;
    const std::string price_cell = x.ref(1, row);
    x.put(0, row, "Price");
    x.put(1, row++, price_text(price), styles::input());
    x.put(0, row, "Day change (%)");
    x.put(1, row++, fixed(s.change_percent, 2));
    // Kept so the "below 52-week high" row is written only when a high exists;
    // fundamentals_from_json drops highs that are not positive.
    std::string high_cell;
    if (f.high_52w) {
      high_cell = x.ref(1, row);
      x.put(0, row, "52-week high");
      x.put(1, row++, price_text(*f.high_52w));
    }
    if (f.low_52w) {
      x.put(0, row, "52-week low");
      x.put(1, row++, price_text(*f.low_52w));
    }
    if (f.pe) {
      x.put(0, row, "P/E ratio");
      x.put(1, row++, fixed(*f.pe, 2));
    }
    if (f.eps) {
      x.put(0, row, "EPS ($)");
      x.put(1, row++, fixed(*f.eps, 2));
    }
    if (f.beta) {
      x.put(0, row, "Beta");
      x.put(1, row++, fixed(*f.beta, 2));
    }
    if (f.dividend_yield) {
      x.put(0, row, "Dividend yield (%)");
      x.put(1, row++, fixed(*f.dividend_yield, 2));
    }
    if (!f.sector.empty()) {
      x.put(0, row, "Sector");
      x.put(1, row++, plain_text(f.sector, 40));
    }
    if (!high_cell.empty()) {
      x.put(0, row, "Below 52-week high (%)");
      x.put(1, row++, "=(" + high_cell + "-" + price_cell + ")/" + high_cell + "*100");
    }

    // Price history beside it: closes, a 10-session average and daily returns.
    const int first = 2, last = first + n - 1;
    const char *heads[] = {"Date", "Close", "SMA 10", "Daily return (%)"};
    for (int c = 0; c < 4; ++c) x.put(3 + c, 1, heads[c], styles::header());
    for (int i = 0; i < n; ++i) {
      const int r = first + i;
      x.put(3, r, date_text(s.days[static_cast<size_t>(i)]));
      x.put(4, r, price_text(s.close[static_cast<size_t>(i)]));
      // The 10-session average starts at the tenth close.
      if (i >= 9) {
        std::vector<std::string> refs;
        for (int k = r - 9; k <= r; ++k) refs.push_back(x.ref(4, k));
        x.put(5, r, "=AVERAGE(" + joined(refs, ",") + ")");
      }
      if (i >= 1) x.put(6, r, "=(" + x.ref(4, r) + "/" + x.ref(4, r - 1) + "-1)*100");
    }
    x.put(0, row, "SMA 10");
    const std::string sma_cell = x.ref(1, row);
    // Points at the last row's average, which exists because n is at least 12.
    x.put(1, row++, "=" + x.ref(5, last));
    x.put(0, row, "Price vs SMA 10 (%)");
    x.put(1, row++, "=(" + price_cell + "-" + sma_cell + ")/" + sma_cell + "*100");
    // Momentum spans 20 sessions, or fewer for short histories: n=12 gives 11.
    const int back = std::min(20, n - 1);
    x.put(0, row, std::to_string(back) + "-session momentum (%)");
    x.put(1, row++, "=(" + x.ref(4, last) + "/" + x.ref(4, last - back) + "-1)*100");

    ++row;
    x.put(0, row, "Trade plan", styles::header());
    x.put(1, row++, "Value", styles::header());
    const std::string capital = x.ref(1, row);
    x.put(0, row, "Account capital ($)");
    x.put(1, row++, number_text(in.capital), styles::input());
    const std::string risk = x.ref(1, row);
    x.put(0, row, "Risk per trade (%)");
    x.put(1, row++, number_text(in.risk_percent), styles::input());
    const std::string entry = x.ref(1, row);
    x.put(0, row, "Entry");
    // Entry follows the price cell and the target follows entry and stop. The stop is a fixed
    // number, so editing the price moves the target but not the stop.
    x.put(1, row++, "=" + price_cell);
    const std::string sl = x.ref(1, row);
    x.put(0, row, "Stop (2 x ATR 14)");
    x.put(1, row++, price_text(stop), styles::input());
    const std::string tp = x.ref(1, row);
    x.put(0, row, "Target (2R)");
    x.put(1, row++, "=" + entry + "+2*(" + entry + "-" + sl + ")");
    const std::string distance = x.ref(1, row);
    x.put(0, row, "Stop distance (%)");
    x.put(1, row++, "=(" + entry + "-" + sl + ")/" + entry + "*100");
    x.put(0, row, "Risk amount ($)");
    x.put(1, row++, "=RISK(" + capital + "," + risk + ")");
    const std::string size = x.ref(1, row);
    x.put(0, row, "Position size ($)");
    x.put(1, row++, "=POSITION_SIZE(" + capital + "," + risk + "," + distance + ")", styles::key());
    const std::string shares = x.ref(1, row);
    x.put(0, row, "Shares");
    x.put(1, row++, "=" + size + "/" + entry, styles::output());
    x.put(0, row, "Reward : risk");
    x.put(1, row++, "=RR(" + entry + "," + sl + "," + tp + ")");
    x.put(0, row, "Gain at target ($)");
    x.put(1, row++, "=PNL(" + entry + "," + tp + "," + shares + ")");
    x.put(0, row, "Loss at stop ($)");
    x.put(1, row++, "=PNL(" + entry + "," + sl + "," + shares + ")", styles::negative());

    x.chart(s.symbol + " close", "line", 3, first, 4, last);
    x.chart(s.symbol + " daily return (%)", "bar", 3, first + 1, 6, last);

    // The C++ counterpart of the position-size cell, for the message, using the chosen price as
    // entry.
    const double position = in.capital * in.risk_percent / 100 / ((price - stop) / price);
    return "Imported " + s.symbol + " (" + plain_text(f.name, 60) + ") into " + x.range(0, 0, 6, x.height() - 1) +
           ": the market data and " + std::to_string(n) + " daily closes with a 10-session average, and a trade plan "
           "from " + price_source + " of $" + price_text(price) + " with the stop two average true ranges lower, at $" +
           price_text(stop) + ", and the target at twice the risk, $" + price_text(target) + ". Risking " +
           percent_text(in.risk_percent) + " of " + money(in.capital) + " gives a position of " + money(position, 2) +
           " (" + size + ").\n\nChange the capital, risk or stop (blue cells) and the plan follows; edit the price in " +
           price_cell + " to move the entry.";
  });
}

// ---------------------------------------------------------------------------------------------
// A symbol's active signals (a community signal card's "Workspace" button)

std::string day_and_time(int64_t ms) {
  // Splits milliseconds since the epoch into a day number and the minute of that day. Example:
  // 90,000,000 ms is day 1 at minute 60, giving " 01:00 UTC" after the date.
  const int64_t day = ms / 86'400'000;
  const int64_t minute = (ms % 86'400'000) / 60'000;
  char buf[16];
  std::snprintf(buf, sizeof buf, " %02d:%02d UTC", static_cast<int>(minute / 60), static_cast<int>(minute % 60));
  return date_text(day) + buf;
}

// Only two closes are required, since this model has no averages that need a long window.
Reply signals(const Request &request, MarketData &market, const std::string &symbol) {
  const auto series = market.daily(symbol, 30);
  if (!series || series->close.size() < 2)
    return chat_only(Intent::Signals, "There is no price history for " + symbol + " yet.");
  const DailySeries &s = *series;
  const int n = static_cast<int>(s.close.size());
  auto calls = market.active_calls(symbol);
  // At most 12 signals and 6 scanner notes, which keeps the tables short.
  if (calls.size() > 12) calls.resize(12);
  auto notes = market.scanner_notes(symbol);
  if (notes.size() > 6) notes.resize(6);

  return place(request, Intent::Signals, [&](Sheet &x) {
    x.put(0, 0, s.symbol + " " + plain_text(s.name, 60) + ": active signals", styles::title());
    x.put(0, 1, "Market", styles::header());
    x.put(1, 1, "Value", styles::header());
    const std::string price = x.ref(1, 2);
    x.put(0, 2, "Price");
    x.put(1, 2, price_text(s.close.back()), styles::input());
    x.put(0, 3, "Day change (%)");
    x.put(1, 3, fixed(s.change_percent, 2));
    // Closes at the right, for the averages and the chart.
    const int first = 2, last = first + n - 1;
    x.put(10, 1, "Date", styles::header());
    x.put(11, 1, "Close", styles::header());
    for (int i = 0; i < n; ++i) {
      x.put(10, first + i, date_text(s.days[static_cast<size_t>(i)]));
      x.put(11, first + i, price_text(s.close[static_cast<size_t>(i)]));
    }
    // The average covers the last 20 closes, or every close when there are fewer.
    const int span = std::min(20, n);
    std::vector<std::string> refs;
    for (int r = last - span + 1; r <= last; ++r) refs.push_back(x.ref(11, r));
    const std::string average = x.ref(1, 4);
    x.put(0, 4, std::to_string(span) + "-session average");
    x.put(1, 4, "=AVERAGE(" + joined(refs, ",") + ")");
    x.put(0, 5, "Price vs average (%)");
    x.put(1, 5, "=(" + price + "-" + average + ")/" + average + "*100");
    // Momentum runs from the first to the last close shown, n-1 sessions apart.
    x.put(0, 6, std::to_string(n - 1) + "-session momentum (%)");
    x.put(1, 6, "=(" + x.ref(11, last) + "/" + x.ref(11, first) + "-1)*100");

    const char *heads[] = {"Community signal", "Direction", "Entry", "Target", "Stop", "Reward : risk",
                           "To target (%)", "P&L per share ($)"};
    for (int c = 0; c < 8; ++c) x.put(c, 8, heads[c], styles::header());
    int row = 9;
    if (calls.empty()) x.put(0, row++, "No active community signals on " + s.symbol + ".", styles::computed());
    for (const auto &call : calls) {
      const std::string e = x.ref(2, row), t = x.ref(3, row), st = x.ref(4, row);
      // The author's name is bounded and the creation time is reduced to its day.
      x.put(0, row, plain_text(call.author, 32) + ", " + date_text(call.created_ms / 86'400'000));
      x.put(1, row, plain_text(call.direction, 8));
      x.put(2, row, price_text(call.entry));
      x.put(3, row, price_text(call.target));
      x.put(4, row, price_text(call.stop));
      x.put(5, row, "=RR(" + e + "," + st + "," + t + ")");
      // Distance to target is measured from the price cell, so editing the price updates every
      // row.
      x.put(6, row, "=(" + t + "-" + price + ")/" + price + "*100");
      // A sell gains when the price falls.
      x.put(7, row, call.direction == "SELL" ? "=PNL(" + price + "," + e + ",1)" : "=PNL(" + e + "," + price + ",1)",
            styles::output());
      ++row;
    }
    ++row;
    x.put(0, row, "Scanner note", styles::header());
    x.put(1, row, "Type", styles::header());
    x.put(2, row, "Confidence (%)", styles::header());
    x.put(3, row, "Time", styles::header());
    ++row;
    if (notes.empty()) x.put(0, row++, "No scanner notes on " + s.symbol + " in the last sessions.", styles::computed());
    for (const auto &note : notes) {
      x.put(0, row, plain_text(note.summary, 120));
      x.put(1, row, plain_text(note.type, 12));
      // Confidence is stored as a fraction: 0.8 shows as "80".
      x.put(2, row, fixed(note.confidence * 100, 0));
      x.put(3, row, day_and_time(note.timestamp_ms));
      ++row;
    }
    x.chart(s.symbol + " close, " + std::to_string(n) + " sessions", "line", 10, first, 11, last);

    std::string m = "Imported " + s.symbol + " with its last " + std::to_string(n) + " closes (" +
                    x.range(10, first, 11, last) + ") and ";
    // The named range runs from the header row 8 down to the last signal row, at 8 plus the number
    // of calls.
    m += calls.empty() ? "found no active community signals on it"
                       : std::to_string(calls.size()) + " active community signal" + (calls.size() == 1 ? "" : "s") +
                             " in " + x.range(0, 8, 7, 8 + static_cast<int>(calls.size()));
    m += notes.empty() ? ", and the scanners have no recent notes on it."
                       : ", with " + std::to_string(notes.size()) + " recent scanner note" +
                             (notes.size() == 1 ? "" : "s") + " below them.";
    m += "\n\nEach signal's reward-to-risk, distance to target and P&L per share are formulas over the price in " + price +
         ": change it to see where the signals stand at another price.";
    return m;
  });
}

} // namespace

// A record that is not an object gives empty fundamentals. Each field is read from its own nested
// path and is absent unless it holds a finite number.
Fundamentals fundamentals_from_json(const json &record) {
  Fundamentals f;
  if (!record.is_object()) return f;
  f.name = text_at(record, "name");
  f.sector = text_at(record, "sector");
  f.market_cap_m = finite_number(record, {"marketCap"});
  f.pe = finite_number(record, {"valuation", "peRatio"});
  f.eps = finite_number(record, {"priceStats", "eps"});
  f.beta = finite_number(record, {"priceStats", "beta"});
  f.high_52w = finite_number(record, {"priceStats", "high52Week"});
  f.low_52w = finite_number(record, {"priceStats", "low52Week"});
  f.dividend_yield = finite_number(record, {"priceStats", "dividendYield"});
  // 52-week prices that are not positive are dropped. Example: high52Week 0 leaves high_52w empty,
  // so the "below high" formula, which divides by it, is not written.
  for (auto *price : {&f.high_52w, &f.low_52w})
    if (*price && !(**price > 0)) price->reset();
  return f;
}

// The intent is not part of the JSON.
json Reply::to_json() const { return {{"updates", updates}, {"message", message}, {"charts", charts}}; }

Reply answer(const Request &request, MarketData &market) {
  // Symbols are sorted into known and unknown through MarketData::known.
  const ParsedRequest p = parse_request(request.query, [&](const std::string &s) { return market.known(s); });
  if (p.intent == Intent::Unknown) {
    return chat_only(Intent::Unknown, std::string("I could not tell which model to build from that. ") + kCapabilities);
  }
  // An error is returned only when every named symbol is unknown; if any is known, the first known
  // one is used.
  if (p.symbols.empty() && !p.unknown_symbols.empty()) {
    return chat_only(p.intent, "I could not find " + p.unknown_symbols.front() +
                                   " in the market data. Check the ticker (for example AAPL, MSFT or SPY) and ask "
                                   "again.");
  }
  // SPY stands in when no symbol was named, and the note tells the user so.
  std::string symbol = p.symbols.empty() ? "SPY" : p.symbols.front();
  const std::string note = p.symbols.empty() ? "No symbol was named, so I used SPY. " : "";

  switch (p.intent) {
  case Intent::PositionSizing: {
    // Position sizing is the one intent whose history is fetched here, 30 closes, before the
    // builder runs.
    const auto series = market.daily(symbol, 30);
    if (!series || series->close.size() < 2)
      return chat_only(p.intent, "There is no price history for " + symbol + " yet.");
    return position_sizing(request, p, *series, note);
  }
  case Intent::Crossover: return crossover(request, p, market, symbol, note);
  case Intent::Volatility: return volatility(request, p, market, symbol, note);
  // Sharpe gets every symbol and a note of its own that names both of its defaults.
  case Intent::Sharpe: return sharpe(request, p, market, p.symbols, p.symbols.empty() ? "No symbols were named, so I used SPY and TLT. " : "");
  case Intent::Options: return options(request, p, market, symbol, note);
  // The signals and symbol-model builders take no note, so their messages do not mention the SPY
  // default.
  case Intent::Signals: return signals(request, market, symbol);
  case Intent::SymbolModel: return symbol_model(request, p, market, symbol);
  case Intent::Unknown: break;
  }
  return chat_only(Intent::Unknown, kCapabilities);
}

} // namespace orv::assistant
