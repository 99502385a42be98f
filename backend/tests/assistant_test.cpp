// The workspace assistant: reading requests, laying models out in the grid, the figures it works
// out itself, and the route. Whether the formulas it writes evaluate in the grid's own formula
// language is checked by the client's suite against this server's answers
// (client/screens/ai/workspace/assistantAnswers.test.ts).
#include "assistant/assistant.hpp"
#include "assistant/figures.hpp"
#include "test_server.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <regex>
#include <set>

using namespace orvtest;
namespace as = orv::assistant;

namespace {

// ---------------------------------------------------------------------------------------------
// Reading requests

bool known(const std::string &s) {
  // The tickers every test here treats as real; parse_request gets this predicate directly and
  // FixtureMarket answers through it. "ALL" is in the set so that "show all the volatility" proves
  // a lower-case word is not taken as a ticker unless it follows "for", "of" or "on", even when it
  // names a known symbol.
  static const std::set<std::string> universe = {"AAPL", "TSLA", "QQQ", "SPY", "TLT", "NVDA", "MSFT", "BRK.B", "GLD", "ALL"};
  return universe.count(s) > 0;
}

// One table row: the request text, the intent it must yield, and the tickers in the order they
// must be found, upper-cased ("tsla" must come back as "TSLA").
struct ParseCase {
  const char *text;
  as::Intent intent;
  std::vector<std::string> symbols;
};

class ReadsRequests : public ::testing::TestWithParam<ParseCase> {};

// Each row goes through parse_request with the same known-ticker predicate, so a symbol outside
// the set is not listed in symbols (see UnknownTickersAreReported).
TEST_P(ReadsRequests, IntentAndSymbols) {
  const auto &c = GetParam();
  const auto p = as::parse_request(c.text, known);
  // Comparing intent names rather than enum values makes a failing row print readable text, and
  // the request text streamed after each check tells the rows apart.
  EXPECT_EQ(as::intent_name(p.intent), std::string(as::intent_name(c.intent))) << c.text;
  // Vector equality: order and count both matter, so "SPY/TLT" must give SPY before TLT, with no
  // repeats.
  EXPECT_EQ(p.symbols, c.symbols) << c.text;
}

// "MSFT." must give MSFT without the sentence's full stop, while "BRK.B" keeps its inner dot; an
// empty text gives Unknown and no symbols.
INSTANTIATE_TEST_SUITE_P(
    Table, ReadsRequests,
    ::testing::Values(
        // The five example requests and the two that arrive from other pages.
        ParseCase{"Build an AAPL position sizing model with 2% risk and $50k capital", as::Intent::PositionSizing, {"AAPL"}},
        ParseCase{"Create a moving average crossover strategy for TSLA", as::Intent::Crossover, {"TSLA"}},
        ParseCase{"Analyze QQQ historical volatility over the last 30 days", as::Intent::Volatility, {"QQQ"}},
        ParseCase{"Calculate the Sharpe ratio of a 60/40 SPY/TLT portfolio", as::Intent::Sharpe, {"SPY", "TLT"}},
        ParseCase{"Set up an options pricing model using Black-Scholes for NVDA", as::Intent::Options, {"NVDA"}},
        ParseCase{"Import market data and set up a trading model for MSFT.", as::Intent::SymbolModel, {"MSFT"}},
        ParseCase{"Import data for BRK.B and show me the active signals.", as::Intent::Signals, {"BRK.B"}},
        // A ticker in lower case is taken only right after "for", "of" or "on".
        ParseCase{"crossover for tsla please", as::Intent::Crossover, {"TSLA"}},
        ParseCase{"show all the volatility", as::Intent::Volatility, {}},
        // "$AAPL" is a ticker, "$50k" is money; words written in capitals are not tickers.
        ParseCase{"RSI and ATR for $aapl", as::Intent::SymbolModel, {"AAPL"}},
        ParseCase{"What is the weather like?", as::Intent::Unknown, {}},
        ParseCase{"", as::Intent::Unknown, {}}));

// parse_request also pulls figures out of the text: money with "$", "k", "m" and comma separators,
// percentages kept as percent (2% gives 2, not 0.02), and durations in days, where 3 months gives
// 90.
TEST(ReadsRequests, Figures) {
  auto p = as::parse_request("Build an AAPL position sizing model with 2% risk and $50k capital", known);
  EXPECT_EQ(p.risk_percent, 2);
  EXPECT_EQ(p.capital, 50000);
  p = as::parse_request("size a TSLA position: account of 1,250,000 and risk 0.5 percent", known);
  EXPECT_EQ(p.capital, 1250000);
  EXPECT_EQ(p.risk_percent, 0.5);
  p = as::parse_request("$1.5m capital, 1% risk on MSFT", known);
  EXPECT_EQ(p.capital, 1.5e6);
  // "60/40" fills weights in a Sharpe request and leaves windows empty, while the same slash shape
  // in the crossover request below fills windows instead.
  p = as::parse_request("Calculate the Sharpe ratio of a 60/40 SPY/TLT portfolio", known);
  ASSERT_TRUE(p.weights);
  EXPECT_EQ(p.weights->first, 60);
  EXPECT_EQ(p.weights->second, 40);
  EXPECT_FALSE(p.windows);
  p = as::parse_request("Sharpe of 70% SPY and 30% TLT", known);
  ASSERT_TRUE(p.weights);
  EXPECT_EQ(p.weights->first, 70);
  p = as::parse_request("a 10/30 moving average crossover for TSLA", known);
  ASSERT_TRUE(p.windows);
  EXPECT_EQ(*p.windows, std::make_pair(10, 30));
  // Windows are also read from words: "the 8 and 21 day averages" gives (8, 21).
  p = as::parse_request("TSLA crossover of the 8 and 21 day averages", known);
  ASSERT_TRUE(p.windows);
  EXPECT_EQ(*p.windows, std::make_pair(8, 21));
  p = as::parse_request("Analyze QQQ historical volatility over the last 30 days", known);
  EXPECT_EQ(p.days, 30);
  p = as::parse_request("Black-Scholes for NVDA with strike 150 expiring in 3 months", known);
  EXPECT_EQ(p.strike, 150);
  EXPECT_EQ(p.days, 90);
  // "risk 2" is no strike: the k of "risk" does not start a word.
  EXPECT_FALSE(as::parse_request("risk 2% of $10k on SPY", known).strike);
}

// ZZZZ is written like a ticker but is not in the known set, so it goes to unknown_symbols instead
// of symbols; RequestsItCannotReadGetTheListAndNoCells checks that answer names it.
TEST(ReadsRequests, UnknownTickersAreReported) {
  const auto p = as::parse_request("Create a moving average crossover strategy for ZZZZ", known);
  EXPECT_TRUE(p.symbols.empty());
  EXPECT_EQ(p.unknown_symbols, std::vector<std::string>{"ZZZZ"});
}

// ---------------------------------------------------------------------------------------------
// Grid ids and placement

TEST(Sheet, CellIds) {
  // cell_id takes a zero-based column and row: column 19 is T and row 49 is row 50, the last cell
  // of a 20-by-50 grid; one step past either edge throws.
  EXPECT_EQ(as::cell_id(0, 0), "A1");
  EXPECT_EQ(as::cell_id(19, 49), "T50");
  EXPECT_THROW(as::cell_id(20, 0), std::out_of_range);
  EXPECT_THROW(as::cell_id(0, 50), std::out_of_range);
  // parse_cell_id is the inverse and returns (column, row) or nothing: "B12" gives (1, 11).
  EXPECT_EQ(as::parse_cell_id("B12"), std::make_pair(1, 11));
  // Rejected: empty or partial ids, row 0, a leading zero, rows past 50, columns past T, lower
  // case, two letters, a trailing space and an overlong row.
  for (const char *bad : {"", "A", "A0", "A01", "A51", "U1", "a1", "AA1", "A1 ", "A1000"})
    EXPECT_FALSE(as::parse_cell_id(bad)) << bad;
}

// find_free_area takes the occupied cells, the model's width in columns and height in rows, and
// returns the top-left (column, row) or nothing.
TEST(Sheet, ModelsGoWhereTheGridIsFree) {
  // Empty grid: top left.
  EXPECT_EQ(as::find_free_area({}, 6, 19), std::make_pair(0, 0));
  // Content in A1:C3: the first free area with a blank column between, to its right.
  const auto grid = json{{"A1", {{"value", "x"}}}, {"C3", {{"value", "=A1"}}}, {"B2", {{"value", ""}}},
                         {"Z99", {{"value", "outside"}}}, {"D1", "not a cell"}};
  // Only A1 and C3 count as occupied: B2's value is empty, Z99 lies outside the grid and D1's
  // entry is not an object.
  const auto occupied = as::occupied_cells(grid);
  EXPECT_EQ(occupied, (std::set<std::pair<int, int>>{{0, 0}, {2, 2}}));
  // The content reaches column C (index 2) and column D stays blank, so a 6-wide model starts at
  // E1, index (4, 0), and ends at J. In the next check 4 + 17 = 21 columns would pass T, so the
  // area goes below instead: content reaches row 3 (index 2), row 4 stays blank, and the model
  // starts at A5, index (0, 4).
  EXPECT_EQ(as::find_free_area(occupied, 6, 19), std::make_pair(4, 0));
  // Too wide for the right: below, with a blank row between.
  EXPECT_EQ(as::find_free_area(occupied, 17, 5), std::make_pair(0, 4));
  // No room at all, or a model larger than the grid.
  std::set<std::pair<int, int>> full;
  // A cell at every third column and row leaves no 4-by-4 block free: any four consecutive columns
  // and any four consecutive rows each include a multiple of 3, so every such block holds a marked
  // cell.
  for (int c = 0; c < 20; c += 3)
    for (int r = 0; r < 50; r += 3) full.insert({c, r});
  EXPECT_FALSE(as::find_free_area(full, 4, 4));
  // 21 columns exceed the grid's 20, so even an empty grid has no area.
  EXPECT_FALSE(as::find_free_area({}, 21, 1));
}

// ---------------------------------------------------------------------------------------------
// Figures

TEST(Figures, NormalDistributionAndBlackScholes) {
  EXPECT_NEAR(as::normal_cdf(0), 0.5, 1e-15);
  EXPECT_NEAR(as::normal_cdf(1.96), 0.9750021048517795, 1e-12);
  EXPECT_NEAR(as::normal_cdf(-1), 0.15865525393145707, 1e-12);
  // Hull's textbook case: S = K = 100, r = 5%, sigma = 20%, one year.
  const auto bs = as::black_scholes(100, 100, 0.05, 0.2, 1);
  EXPECT_NEAR(bs.call, 10.450583572185565, 1e-9);
  EXPECT_NEAR(bs.put, 5.573526022256971, 1e-9);
  // Put-call parity ties the two prices together: C − P = S − K·e^(−rT), here 100 − 100·e^(−0.05),
  // a check that does not lean on the quoted figures.
  EXPECT_NEAR(bs.call - bs.put, 100 - 100 * std::exp(-0.05), 1e-9); // put-call parity
}

TEST(Figures, Statistics) {
  const std::vector<double> closes = {100, 110, 99};
  // Three closes give two log returns, the first being ln(110/100).
  const auto r = as::log_returns(closes);
  ASSERT_EQ(r.size(), 2u);
  EXPECT_NEAR(r[0], std::log(1.1), 1e-15);
  // Sample variance divides by n − 1: the mean is 2.5, the squared deviations 2.25 + 0.25 + 0.25 +
  // 2.25 = 5, and 5 over 3; a single value gives 0.
  EXPECT_NEAR(as::sample_variance({1, 2, 3, 4}), 5.0 / 3, 1e-15);
  EXPECT_EQ(as::sample_variance({7}), 0);
  // The moving average covers the 2 values ending at index 4, (4 + 5) / 2. In the true-range check
  // the expected 3 equals the second day's true range, max(13 − 12, |13 − 10|, |12 − 10|); the
  // first day's own range of 2 would pull a plain mean of both days to 2.5, even though 14 days
  // are asked for.
  EXPECT_NEAR(as::moving_average({1, 2, 3, 4, 5}, 4, 2), 4.5, 1e-15);
  // True range widens to the previous close: gap up from 10 to a 12-13 day is a range of 3.
  EXPECT_NEAR(as::average_true_range({11, 13}, {9, 12}, {10, 12.5}, 14), 3, 1e-15);
}

TEST(Figures, NumberTexts) {
  // number_text writes the shortest text that reads back as the same double: whole numbers without
  // a decimal point, negative zero as "0", and 0.1 + 0.2 with 17 significant digits, because "0.3"
  // would read back as a different double.
  EXPECT_EQ(as::number_text(189.34), "189.34");
  EXPECT_EQ(as::number_text(50000), "50000");
  EXPECT_EQ(as::number_text(-0.0), "0");
  EXPECT_EQ(as::number_text(0.1 + 0.2), "0.30000000000000004");
  // fixed drops the minus sign when every rounded digit is zero.
  EXPECT_EQ(as::fixed(-0.001, 2), "0.00");
  // round_price keeps four decimals for the small price and two for the larger one.
  EXPECT_EQ(as::round_price(0.123456), 0.1235);
  EXPECT_EQ(as::round_price(123.456), 123.46);
}

// ---------------------------------------------------------------------------------------------
// Answers over a fixed market

class FixtureMarket : public as::MarketData {
public:
  bool known(const std::string &s) override { return ::known(s); }
  // Builds a repeatable series for a known symbol: each close is base × (1 + 0.02·sin(0.7·i +
  // symbol length)), so closes stay within 2% of 90 for TLT or 200 for the rest, symbols of
  // different lengths get shifted waves, and highs and lows sit 1% either side.
  std::optional<as::DailySeries> daily(const std::string &symbol, int sessions) override {
    if (!known(symbol)) return std::nullopt;
    as::DailySeries s;
    s.symbol = symbol;
    // MSFT's name starts with "=" so TextFromOutsideNeverBecomesAFormula can check it reaches the
    // grid as plain text; StockPageContextWins checks that a name from the request context
    // replaces it.
    s.name = symbol == "MSFT" ? "=HYPERLINK(\"x\")" : symbol + " Inc.";
    s.change_percent = 1.25;
    const double base = symbol == "TLT" ? 90 : 200;
    for (int i = 0; i < sessions; ++i) {
      const double c = as::round_price(base * (1 + 0.02 * std::sin(i * 0.7 + static_cast<double>(symbol.size()))));
      // Day numbers rise by one per session.
      s.days.push_back(20'000 + i);
      s.close.push_back(c);
      s.high.push_back(as::round_price(c * 1.01));
      s.low.push_back(as::round_price(c * 0.99));
    }
    return s;
  }
  // The rate and its source label, the same on every call.
  std::pair<double, std::string> risk_free_rate() override { return {4.123, "fixture rate"}; }
  // Fixed figures for any symbol; StockPageContextWins expects the context's P/E of 35.25 to be
  // shown instead.
  as::Fundamentals fundamentals(const std::string &) override {
    as::Fundamentals f;
    f.pe = 31.5;
    f.high_52w = 250;
    f.low_52w = 150;
    return f;
  }
  // The first call's leading field begins with "=" and contains "calc", the word
  // TextFromOutsideNeverBecomesAFormula searches for.
  std::vector<as::ActiveCall> active_calls(const std::string &) override {
    return {{"=cmd|' /c calc'!A0", "SELL", 205, 180, 215, "SHORT", 1772643600000},
            {"bob", "BUY", 195, 230, 185, "MEDIUM", 1772643600000}};
  }
  std::vector<as::ScannerNote> scanner_notes(const std::string &) override {
    return {{"ALPHA", "Breakout above the 20-day high", 0.82, 1772643600000}};
  }
};

// One request per model; tests below pick out index 0 (position sizing), 5 (MSFT) and 6 (signals).
const char *kRequests[] = {
    "Build an AAPL position sizing model with 2% risk and $50k capital",
    "Create a moving average crossover strategy for TSLA",
    "Analyze QQQ historical volatility over the last 30 days",
    "Calculate the Sharpe ratio of a 60/40 SPY/TLT portfolio",
    "Set up an options pricing model using Black-Scholes for NVDA",
    "Import market data and set up a trading model for MSFT.",
    "Import data for AAPL and show me the active signals.",
};

// A request with only the query set; grid, messages and context keep their defaults.
as::Request ask(const char *query) {
  as::Request request;
  request.query = query;
  return request;
}

// Keys updates by cell id, so a repeated id keeps only its last update; that is how the size
// comparison below finds a cell written twice.
std::map<std::string, json> cells_of(const as::Reply &reply) {
  std::map<std::string, json> out;
  for (const auto &u : reply.updates) out[u["id"].get<std::string>()] = u;
  return out;
}

class EveryModel : public ::testing::TestWithParam<const char *> {};

// Checks every reply's shape: cells inside A1–T50, string values and style objects, formulas that
// read only cells the same reply writes, and charts whose ranges point at written cells.
TEST_P(EveryModel, WritesGridCellsChartsOverWhatItWroteAndAReply) {
  FixtureMarket market;
  as::Request request;
  request.query = GetParam();
  const auto reply = as::answer(request, market);
  ASSERT_NE(reply.intent, as::Intent::Unknown);
  ASSERT_FALSE(reply.updates.empty()) << reply.message;
  EXPECT_FALSE(reply.message.empty());
  const auto cells = cells_of(reply);
  EXPECT_EQ(cells.size(), reply.updates.size()) << "each cell is written once";
  // Matches a digit or point followed by "E" and then a digit or sign, as in "1E5" or "2.5E-3".
  static const std::regex exponent(R"([0-9.]E[0-9+-])");
  for (const auto &[id, u] : cells) {
    EXPECT_TRUE(as::parse_cell_id(id)) << id << " lies in A1-T50";
    ASSERT_TRUE(u["value"].is_string());
    ASSERT_TRUE(u["style"].is_object());
    const std::string v = u["value"];
    // Only values starting with "=" are formulas; plain values are not searched for references.
    if (v.rfind("=", 0) == 0) {
      // The formula language reads "1E5" as a number followed by a reference.
      EXPECT_FALSE(std::regex_search(v, exponent)) << id << ": " << v;
      // Every reference names a cell the model wrote.
      static const std::regex ref(R"([A-Z][0-9]+)");
      // Each capital letter followed by digits is read as a cell reference and must be one of the
      // cells this reply writes, so no formula reads a cell left over from the earlier content of
      // the grid.
      for (auto it = std::sregex_iterator(v.begin(), v.end(), ref); it != std::sregex_iterator(); ++it) {
        const std::string name = it->str();
        if (name == "SUM" || name == "RR") continue;
        EXPECT_TRUE(cells.count(name)) << id << " " << v << " reads " << name << ", which the model did not write";
      }
    }
  }
  ASSERT_FALSE(reply.charts.empty());
  std::set<std::string> ids;
  // Each chart range "from:to" must name two valid cells with from above to, and every row between
  // them in the to-cell's column must be written.
  for (const auto &chart : reply.charts) {
    ids.insert(chart["id"].get<std::string>());
    EXPECT_TRUE(chart["type"] == "line" || chart["type"] == "bar");
    const std::string range = chart["range"];
    const auto colon = range.find(':');
    ASSERT_NE(colon, std::string::npos);
    const auto from = as::parse_cell_id(range.substr(0, colon)), to = as::parse_cell_id(range.substr(colon + 1));
    ASSERT_TRUE(from && to) << range;
    EXPECT_LT(from->second, to->second) << range << " runs down the rows";
    for (int row = from->second; row <= to->second; ++row)
      EXPECT_TRUE(cells.count(as::cell_id(to->first, row))) << range << " has a value in every row";
  }
  // The set drops repeated ids, so its size equals the chart count only when every id is distinct.
  EXPECT_EQ(ids.size(), reply.charts.size()) << "chart ids are unique";
}

INSTANTIATE_TEST_SUITE_P(SevenRequests, EveryModel, ::testing::ValuesIn(kRequests));

TEST(Answers, PositionSizingUsesTheFiguresAsked) {
  FixtureMarket market;
  const auto reply = as::answer(ask(kRequests[0]), market);
  const auto cells = cells_of(reply);
  // B4 holds the capital and B5 the risk percent from the request, B14's formula reads them
  // together with B13, and the message shows 2% of 50,000, $1,000.00.
  EXPECT_EQ(cells.at("B4")["value"], "50000");
  EXPECT_EQ(cells.at("B5")["value"], "2");
  EXPECT_EQ(cells.at("B14")["value"], "=POSITION_SIZE(B4,B5,B13)");
  EXPECT_NE(reply.message.find("$1,000.00"), std::string::npos) << reply.message;
}

TEST(Answers, TextFromOutsideNeverBecomesAFormula) {
  FixtureMarket market;
  // Counting matches makes the test fail if neither text was written, instead of passing with
  // nothing checked.
  int seen = 0;
  for (const char *query : {kRequests[5], kRequests[6]}) {
    const auto reply = as::answer(ask(query), market);
    for (const auto &u : reply.updates) {
      const std::string v = u["value"];
      if (v.find("HYPERLINK") != std::string::npos || v.find("calc") != std::string::npos) {
        ++seen;
        EXPECT_NE(v[0], '=') << v;
      }
    }
  }
  EXPECT_GE(seen, 2) << "the company name and the signal's author were written";
}

TEST(Answers, StockPageContextWins) {
  FixtureMarket market;
  as::Request request = ask(kRequests[5]);
  // The page's price, name and P/E replace the market's; a beta given as text and an infinite eps
  // are passed too, and the lookups below need a reply built despite them.
  request.context = {{"price", 321.5}, {"fundamentals", {{"name", "Microsoft Corp."}, {"valuation", {{"peRatio", 35.25}}},
                                                           {"priceStats", {{"beta", "not a number"}, {"eps", std::numeric_limits<double>::infinity()}}}}}};
  const auto reply = as::answer(request, market);
  const auto cells = cells_of(reply);
  EXPECT_EQ(cells.at("B3")["value"], "321.5");
  EXPECT_NE(cells.at("A1")["value"].get<std::string>().find("Microsoft Corp."), std::string::npos);
  bool pe = false;
  for (const auto &[id, u] : cells) pe = pe || u["value"] == "35.25";
  EXPECT_TRUE(pe) << "the P/E passed on by the stock page is shown";
}

TEST(Answers, OccupiedGridKeepsItsCells) {
  FixtureMarket market;
  as::Request request = ask(kRequests[0]);
  request.grid = {{"A1", {{"value", "my notes"}}}, {"B2", {{"value", "=A1"}}}};
  auto reply = as::answer(request, market);
  auto cells = cells_of(reply);
  // A1 and B2 hold content and column C stays blank, so the model's title lands at D1 and the
  // user's cells are absent from the updates.
  EXPECT_FALSE(cells.count("A1"));
  EXPECT_FALSE(cells.count("B2"));
  EXPECT_EQ(cells.at("D1")["value"], "AAPL position sizing");
  EXPECT_NE(reply.message.find("beside what the sheet already held"), std::string::npos);

  // A full grid: the model replaces what stood in its area, clearing cells it does not write.
  for (int c = 0; c < 20; ++c)
    for (int r = 0; r < 50; ++r) request.grid[as::cell_id(c, r)] = {{"value", "x"}};
  // With all 1000 cells filled find_free_area has no room, so the model takes the top left, the
  // same 6-by-19 size used in the find_free_area checks above.
  reply = as::answer(request, market);
  cells = cells_of(reply);
  EXPECT_EQ(cells.at("A1")["value"], "AAPL position sizing");
  // Cleared cells come back as updates with an empty value rather than being left out.
  EXPECT_EQ(cells.at("C1")["value"], "") << "inside the area, not written by the model: cleared";
  EXPECT_FALSE(cells.count("G1")) << "outside the area: left alone";
  EXPECT_NE(reply.message.find("replaces what stood in A1:F19"), std::string::npos) << reply.message;
}

TEST(Answers, RequestsItCannotReadGetTheListAndNoCells) {
  FixtureMarket market;
  // Neither an unreadable request nor one whose only ticker is unknown writes cells or charts; the
  // first answer lists the models on offer and the second names the ticker.
  auto reply = as::answer(ask("Write me a poem about bonds"), market);
  EXPECT_TRUE(reply.updates.empty());
  EXPECT_TRUE(reply.charts.empty());
  EXPECT_NE(reply.message.find("Position sizing"), std::string::npos);
  EXPECT_NE(reply.message.find("Black-Scholes"), std::string::npos);
  reply = as::answer(ask("Create a moving average crossover strategy for ZZZZ"), market);
  EXPECT_TRUE(reply.updates.empty());
  EXPECT_NE(reply.message.find("ZZZZ"), std::string::npos);
}

// ---------------------------------------------------------------------------------------------
// The route

class AssistantRoute : public SharedServerSuite<AssistantRoute> {
public:
  static constexpr const char *kUser = "assistant";
};

// Sends each of the seven requests through HTTP with the shared session and expects a filled reply
// for every one.
TEST_F(AssistantRoute, AnswersEveryRequestInTheEnvelope) {
  for (const char *query : kRequests) {
    // The body the client sends: a query plus an empty grid, message list and context, each of the
    // type the route accepts.
    const json body = {{"query", query}, {"grid", json::object()}, {"messages", json::array()}, {"context", json::object()}};
    auto r = server_->post("/api/workspace/ai", token_, body.dump());
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200) << query << ": " << r->body;
    // Replies come wrapped as success plus data, and data carries the updates, message and charts.
    const json answer = json::parse(r->body);
    EXPECT_EQ(answer["success"], true);
    const json &data = answer["data"];
    EXPECT_FALSE(data["updates"].empty()) << query << ": " << data["message"];
    EXPECT_TRUE(data["message"].is_string());
    EXPECT_FALSE(data["charts"].empty()) << query;
  }
}

// An empty token gives 401 even for a well-formed body.
TEST_F(AssistantRoute, NeedsASession) {
  auto r = server_->post("/api/workspace/ai", "", R"({"query":"x"})");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 401);
}

struct BadBody {
  const char *why;
  std::string body;
};

class AssistantBadBody : public AssistantRoute, public ::testing::WithParamInterface<BadBody> {};

// Each malformed body gets 400 with success false and an error text; why is streamed so a failing
// row is named.
TEST_P(AssistantBadBody, Answers400NamingTheProblem) {
  auto r = server_->post("/api/workspace/ai", token_, GetParam().body);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 400) << GetParam().why << ": " << r->body;
  const json answer = json::parse(r->body);
  EXPECT_EQ(answer["success"], false);
  EXPECT_TRUE(answer["error"].is_string());
}

// A query of spaces counts as blank and 2001 characters is too long; grid, messages and context
// may be left out, but when present they must be an object, a list and an object.
INSTANTIATE_TEST_SUITE_P(
    Table, AssistantBadBody,
    ::testing::Values(BadBody{"no JSON", "query=hello"}, BadBody{"not an object", R"(["query"])"},
                      BadBody{"no query", R"({"grid":{}})"}, BadBody{"query not text", R"({"query":42})"},
                      BadBody{"blank query", R"({"query":"   "})"},
                      BadBody{"query too long", json{{"query", std::string(2001, 'a')}}.dump()},
                      BadBody{"grid not an object", R"({"query":"x","grid":[]})"},
                      BadBody{"messages not a list", R"({"query":"x","messages":{}})"},
                      BadBody{"context not an object", R"({"query":"x","context":"AAPL"})"}));

} // namespace
