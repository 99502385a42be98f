/*
 * Builds simulated market content from the market model's prices: fundamentals, company and market
 * news, insider trades, institutional and insider "whale" flows, bond yields and currency rates.
 * Each value comes from an Rng seeded by combining the market seed with per-item keys and tags, so
 * repeated calls for the same moment return the same content. Where the market holds provider data
 * for a symbol (metrics, profile or news), the fundamentals and news paths return that data
 * instead. News, insider and institutional items carry a publication or filing time and are
 * dropped while that time lies after the clock's now, so they appear as the clock advances.
 */
#include "market/content.hpp"

#include "util/random.hpp"
#include "util/time.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace orv {

namespace {

// Rounds to two decimals, half away from zero, e.g. 3.14159 gives round(314.159) = 314, then 3.14;
// r4 does the same to four places.
double r2(double v) { return std::round(v * 100.0) / 100.0; }
double r4(double v) { return std::round(v * 10000.0) / 10000.0; }

// Prints only the magnitude with one decimal, so -0.0234 becomes "2.3%"; callers convey the
// direction through the wording around it.
std::string pct_text(double fraction) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f%%", std::abs(fraction) * 100.0);
  return buf;
}
// Always two decimals, e.g. 182.4 becomes "$182.40".
std::string money_text(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "$%.2f", v);
  return buf;
}
// Sixteen zero-padded lowercase hex digits; the 20-byte buffer fits them plus the terminator.
std::string hex_id(uint64_t v) {
  char buf[20];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(v));
  return buf;
}
// Replaces every occurrence of key; the next search starts past the inserted value, so a value
// that itself contains the key is not expanded again. Example: fill("{X}-{X}", "{X}", "a") gives
// "a-a".
std::string fill(std::string tpl, const std::string &key, const std::string &value) {
  for (size_t pos = tpl.find(key); pos != std::string::npos; pos = tpl.find(key, pos + value.size()))
    tpl.replace(pos, key.size(), value);
  return tpl;
}

// The key selects a URL pattern in news_url; the name is what news items show as their source.
struct Source {
  const char *key;
  const char *name;
};
// Six entries; company_news indexes this table modulo 6, so its size and that modulo must agree.
const Source kSources[] = {{"yahoo", "Yahoo Finance"}, {"seekingalpha", "Seeking Alpha"}, {"benzinga", "Benzinga"},
                           {"chartmill", "ChartMill"},   {"reuters", "Reuters"},             {"bloomberg", "Bloomberg"}};

// Each array holds three phrases, and a story's variant (0..2) picks the same slot across them so
// one title stays consistent.
struct SectorText {
  const char *sector;
  const char *up[3];
  const char *down[3];
  const char *topic[3];
};
const SectorText kSectorText[] = {
    {"Technology",
     {"strong demand for AI infrastructure", "an upbeat cloud growth outlook", "a surprise margin beat"},
     {"a softer enterprise spending outlook", "concerns over chip export rules", "a cautious revenue forecast"},
     {"AI spending plans", "data-center capacity", "software renewal trends"}},
    {"Communication Services",
     {"subscriber growth ahead of estimates", "a rebound in advertising revenue", "a new content licensing deal"},
     {"slowing ad sales", "higher content costs", "subscriber churn worries"},
     {"advertising trends", "streaming economics", "user engagement figures"}},
    {"Consumer Discretionary",
     {"resilient holiday spending", "better-than-expected same-store sales", "an upbeat full-year guide"},
     {"a weaker consumer outlook", "rising inventory levels", "a guidance cut"},
     {"consumer spending data", "pricing power", "store traffic"}},
    {"Consumer Staples",
     {"steady volume growth", "easing input costs", "a dividend increase"},
     {"volume declines", "higher commodity costs", "private-label competition"},
     {"pricing trends", "input costs", "shelf-space competition"}},
    {"Energy",
     {"a jump in crude prices", "higher refining margins", "a raised buyback plan"},
     {"falling oil prices", "weaker natural gas demand", "a production shortfall"},
     {"OPEC+ output policy", "crude inventories", "capital spending discipline"}},
    {"Financials",
     {"higher net interest income", "strong trading revenue", "improving credit quality"},
     {"rising loan-loss provisions", "deposit outflows", "a slowdown in deal activity"},
     {"the rate outlook", "capital requirements", "credit card spending"}},
    {"Health Care",
     {"positive late-stage trial data", "an FDA approval", "strong prescription trends"},
     {"a disappointing trial readout", "drug pricing pressure", "higher medical cost trends"},
     {"the drug pipeline", "reimbursement rates", "patient volumes"}},
    {"Industrials",
     {"a record order backlog", "a large defense contract", "improving freight volumes"},
     {"softer order intake", "supply chain delays", "weaker freight demand"},
     {"infrastructure spending", "aerospace deliveries", "factory activity"}},
    {"Materials",
     {"higher metal prices", "firm pricing for building materials", "a capacity expansion"},
     {"weaker commodity prices", "lower shipment volumes", "rising energy costs"},
     {"commodity prices", "construction demand", "China demand"}},
    {"Real Estate",
     {"strong leasing activity", "falling bond yields", "an accretive acquisition"},
     {"rising vacancy rates", "higher financing costs", "tenant weakness"},
     {"occupancy trends", "interest rates", "rent growth"}},
    {"Utilities",
     {"rising power demand from data centers", "a favorable rate case", "lower bond yields"},
     {"a regulatory setback", "higher financing costs", "weather-related outages"},
     {"power demand", "rate cases", "renewables investment"}},
};
// Used for any sector not listed above; its empty sector name never matches a lookup.
const SectorText kGenericText = {"",
                                 {"strong buying interest", "an upbeat outlook", "a broad market rally"},
                                 {"a broad market pullback", "profit-taking", "a cautious outlook"},
                                 {"the macro backdrop", "fund flows", "positioning"}};

// Exact, case-sensitive match on the sector name; anything else, including "Unknown", gets the
// generic phrases.
const SectorText &sector_text(const std::string &sector) {
  for (const auto &t : kSectorText)
    if (sector == t.sector) return t;
  return kGenericText;
}

// Pools that insider_name draws a first and a last name from.
const char *const kFirstNames[] = {"James", "Maria", "Robert", "Linda", "Michael", "Sarah", "David", "Karen",
                                   "Thomas", "Nancy", "Daniel", "Laura", "Paul", "Emily", "Mark", "Susan",
                                   "Steven", "Rachel", "Kevin", "Helen", "Brian", "Diane", "George", "Amy",
                                   "Edward", "Julia", "Ronald", "Claire", "Anthony", "Monica"};
const char *const kLastNames[] = {"Harmon", "Okafor", "Lindqvist", "Moreau", "Castellano", "Whitfield", "Brennan",
                                  "Takahashi", "Delacroix", "Sorensen", "Abernathy", "Kowalski", "Vance", "Ashworth",
                                  "Marchetti", "Halvorsen", "Pemberton", "Quintero", "Ellsworth", "Nakamura",
                                  "Fairbanks", "Rasmussen", "Calloway", "Oyelaran", "Strand", "Beaumont",
                                  "Gallagher", "Ivanova", "Thornbury", "Wexler"};
// Indexed by the insider slot 0..5 drawn in insider_trades_on, so the title stays tied to that
// slot's name.
const char *const kInsiderTitles[] = {"Chief Executive Officer", "Chief Financial Officer", "Chief Operating Officer",
                                      "Director", "General Counsel", "EVP, Global Sales"};

// The third field is assets under management in dollars; whale_stats sums it.
std::vector<Content::Institution> make_institutions() {
  return {{"Northbridge Capital Management", "Asset Manager", 412e9},
          {"Granite Peak Advisors", "Hedge Fund", 38e9},
          {"Bluewater Asset Management", "Asset Manager", 655e9},
          {"Harborline Partners", "Hedge Fund", 21e9},
          {"Summit Ridge Investments", "Asset Manager", 148e9},
          {"Ironbark Quantitative", "Hedge Fund", 57e9},
          {"Silver Birch Holdings", "Family Office", 9e9},
          {"Crescent Tide Capital", "Hedge Fund", 26e9},
          {"Redstone Global Advisors", "Asset Manager", 233e9},
          {"Meridian Oak Partners", "Hedge Fund", 44e9},
          {"Clearwater Point Capital", "Asset Manager", 97e9},
          {"Tall Pines Asset Management", "Asset Manager", 181e9},
          {"Cobalt Harbor Fund", "Hedge Fund", 15e9},
          {"Westgate Equity Partners", "Private Equity", 63e9},
          {"Lantern Hill Capital", "Hedge Fund", 12e9},
          {"Eastbrook Investment Group", "Asset Manager", 302e9},
          {"Stonebridge Teachers' Pension", "Pension Fund", 288e9},
          {"Juniper Valley Advisors", "Asset Manager", 74e9},
          {"Fairhaven Quant Strategies", "Hedge Fund", 33e9},
          {"Cedar Creek Partners", "Hedge Fund", 18e9},
          {"Polaris Street Capital", "Asset Manager", 126e9},
          {"Riverton Public Employees Fund", "Pension Fund", 341e9},
          {"Sagebrush Investors", "Asset Manager", 52e9},
          {"Kingsport Sovereign Fund", "Sovereign Fund", 890e9},
          {"Alder Lane Advisors", "Asset Manager", 41e9},
          {"Foxglove Partners", "Hedge Fund", 11e9},
          {"Aspen Crest Capital", "Asset Manager", 88e9},
          {"Bright Harbor Endowment", "Endowment", 47e9},
          {"Copperline Investments", "Asset Manager", 69e9},
          {"Vantage Ridge Multi-Strategy", "Hedge Fund", 61e9}};
}

} // namespace

// Built once on first use; later calls return the same vector.
const std::vector<Content::Institution> &Content::institutions() {
  static const std::vector<Institution> all = make_institutions();
  return all;
}

// With no symbol, each source maps to a general market page; with a symbol, to that symbol's page.
// Dots in share-class symbols become dashes for most sources (e.g. "BRK.B" becomes "BRK-B"), two
// sources take the symbol unchanged, and the final branch uses slashes. Any unrecognised key falls
// through to the final branch.
std::string news_url(const std::string &source_key, const std::string &symbol) {
  std::string dashed = symbol;
  std::replace(dashed.begin(), dashed.end(), '.', '-');
  if (symbol.empty()) {
    if (source_key == "yahoo") return "https://finance.yahoo.com/topic/stock-market-news/";
    if (source_key == "seekingalpha") return "https://seekingalpha.com/market-news";
    if (source_key == "benzinga") return "https://www.benzinga.com/markets";
    if (source_key == "chartmill") return "https://www.chartmill.com/stock/stock-market-news";
    if (source_key == "reuters") return "https://www.reuters.com/markets/us/";
    return "https://www.bloomberg.com/markets";
  }
  if (source_key == "yahoo") return "https://finance.yahoo.com/quote/" + dashed + "/news/";
  if (source_key == "seekingalpha") return "https://seekingalpha.com/symbol/" + dashed + "/news";
  if (source_key == "benzinga") return "https://www.benzinga.com/quote/" + symbol + "/news";
  if (source_key == "chartmill") return "https://www.chartmill.com/stock/quote/" + dashed + "/technical-analysis";
  if (source_key == "reuters") return "https://www.reuters.com/site-search/?query=" + symbol;
  std::string slash = symbol;
  std::replace(slash.begin(), slash.end(), '.', '/');
  return "https://www.bloomberg.com/quote/" + slash + ":US";
}

// The form goes into the query unchanged, so callers pass it already URL-encoded, e.g. "SC+13G"
// where the plus stands for a space.
std::string edgar_url(const std::string &symbol, const std::string &form) {
  std::string dashed = symbol;
  std::replace(dashed.begin(), dashed.end(), '.', '-');
  return "https://www.sec.gov/cgi-bin/browse-edgar?action=getcompany&CIK=" + dashed + "&type=" + form +
         "&dateb=&owner=include&count=40";
}

// "datetime" is whole seconds, since the integer division drops the milliseconds.
json NewsItem::to_json() const {
  json j = {{"id", id},
            {"title", title},
            {"summary", summary},
            {"url", url},
            {"source", source},
            {"publishedAt", iso_time(published_ms)},
            {"datetime", published_ms / 1000},
            {"provider", provider}};
  // Optional keys are emitted only when set; a symbol appears under both "symbol" and "related".
  if (!image.empty()) j["image"] = image;
  if (!symbol.empty()) {
    j["symbol"] = symbol;
    j["related"] = symbol;
  }
  return j;
}

// The category follows the insider flag; institutional and insider flows share this shape.
json WhaleTransaction::to_json() const {
  return {{"id", id},
          {"symbol", symbol},
          {"entityName", entity},
          {"position", position},
          {"type", type},
          {"shares", shares},
          {"price", price},
          {"totalValue", value},
          {"filingDate", iso_time(filing_ms)},
          {"sourceUrl", source_url},
          {"category", insider ? "insider" : "institution"},
          {"provider", "simulated"}};
}

// marketCap is null when the quote has no cap. The provider label is the outside provider's name
// if any, else "imported" for imported quotes, else "simulated".
json Content::stock_record(const Instrument &in, const Quote &q) const {
  json j = {{"symbol", in.symbol},
            {"name", in.name},
            {"price", q.price},
            {"change", q.change},
            {"percentChange", q.percent_change},
            {"marketCap", q.market_cap_m ? json(*q.market_cap_m) : json(nullptr)},
            {"currency", "USD"},
            {"provider", !q.provider.empty() ? q.provider : q.imported ? "imported" : "simulated"},
            {"timestamp", iso_time(q.timestamp_ms)},
            {"sector", in.sector},
            {"type", in.etf ? "etf" : "stock"},
            {"previousClose", q.prev_close},
            {"open", q.open},
            {"dayHigh", q.high},
            {"dayLow", q.low},
            {"volume", q.volume},
            {"marketStatus", q.market_open ? "open" : "closed"}};
  // Only outside-provider quotes carry staleness and fetch time; simulated and imported quotes
  // omit both keys.
  if (!q.provider.empty()) {
    // From an outside provider: whether it is older than the provider's refresh interval (the
    // provider could not be reached), and when it was fetched.
    j["stale"] = q.stale;
    j["fetchedAt"] = iso_time(q.fetched_ms);
  }
  return j;
}

// Combines provider metrics and profile with the live quote. Either part may be missing, and
// missing parts read as empty. Figures are looked up by the provider's metric names and rounded to
// two decimals.
json Content::provided_fundamentals(const Instrument &in, const MarketMoment &at, const ProvidedData &p) {
  const Quote q = market_.quote(in, at);
  // Static empty objects give a reference to read when a part is absent, so the code below needs
  // no branches for it.
  static const CompanyMetrics none;
  const CompanyMetrics &m = p.metrics ? *p.metrics->value : none;
  static const CompanyProfile no_profile;
  const CompanyProfile &prof = p.profile ? *p.profile->value : no_profile;
  // The first of the provider's names for a figure that it gave.
  auto figure = [&m](std::initializer_list<const char *> names) -> json {
    for (const char *n : names) {
      auto it = m.find(n);
      if (it != m.end()) return r2(it->second);
    }
    return nullptr;
  };
  json hi = figure({"52WeekHigh"}), lo = figure({"52WeekLow"});
  // A missing 52-week extreme is computed from the last 12 months of daily bars. The loop starts
  // from the current price, so the range always contains it.
  if (hi.is_null() || lo.is_null()) {
    double h = q.price, l = q.price;
    for (const Bar &b : market_.daily_at(in, months_before(at.session_day, 12), at)) {
      h = std::max(h, b.h);
      l = std::min(l, b.l);
    }
    if (hi.is_null()) hi = h;
    if (lo.is_null()) lo = l;
  }
  json avg_volume = figure({"10DayAverageTradingVolume", "3MonthAverageTradingVolume"});
  // The provider gives the volume in millions, so 2.5 becomes 2500000; with no figure, the current
  // quote's volume is used.
  if (avg_volume.is_number()) avg_volume = std::round(avg_volume.get<double>() * 1e6); // given in millions
  else avg_volume = q.volume;

  json j;
  j["symbol"] = in.symbol;
  j["name"] = prof.name.empty() ? in.name : prof.name;
  // Keeps the instrument's sector unless it is "Unknown" and the profile names an industry.
  j["sector"] = in.sector != "Unknown" || prof.industry.empty() ? in.sector : prof.industry;
  j["industry"] = prof.industry.empty() ? in.sector : prof.industry;
  j["exchange"] = prof.exchange.empty() ? json(nullptr) : json(prof.exchange);
  j["currency"] = prof.currency.empty() ? "USD" : prof.currency;
  if (!prof.country.empty()) j["country"] = prof.country;
  if (!prof.weburl.empty()) j["weburl"] = prof.weburl;
  if (!prof.logo.empty()) j["logo"] = prof.logo;
  if (!prof.ipo.empty()) j["ipo"] = prof.ipo;
  // The quote's market cap wins; the profile's cap is the fallback, then null.
  j["marketCap"] = q.market_cap_m ? json(*q.market_cap_m) : prof.market_cap_m ? json(*prof.market_cap_m) : json(nullptr);
  j["sharesOutstanding"] = prof.shares_m ? json(r2(*prof.shares_m)) : json(nullptr);
  j["valuation"] = {{"peRatio", figure({"peTTM", "peBasicExclExtraTTM", "peNormalizedAnnual"})},
                    {"forwardPe", figure({"forwardPE"})},
                    {"pbRatio", figure({"pbQuarterly", "pbAnnual"})},
                    {"psRatio", figure({"psTTM", "psAnnual"})},
                    {"pegRatio", figure({"pegTTM", "pegRatio"})}};
  j["profitability"] = {{"roe", figure({"roeTTM", "roeRfy"})},
                        {"roa", figure({"roaTTM", "roaRfy"})},
                        {"grossMargin", figure({"grossMarginTTM", "grossMarginAnnual"})},
                        {"operatingMargin", figure({"operatingMarginTTM", "operatingMarginAnnual"})},
                        {"netMargin", figure({"netProfitMarginTTM", "netProfitMarginAnnual"})}};
  j["priceStats"] = {{"current", q.price},
                     {"previousClose", q.prev_close},
                     {"change", q.change},
                     {"percentChange", q.percent_change},
                     {"eps", figure({"epsTTM", "epsBasicExclExtraItemsTTM", "epsInclExtraItemsTTM"})},
                     {"beta", figure({"beta"})},
                     {"high52Week", hi},
                     {"low52Week", lo},
                     {"dividendYield", figure({"dividendYieldIndicatedAnnual", "currentDividendYieldTTM"})},
                     {"avgVolume", avg_volume}};
  // Relies on at least one of metrics and profile being present, which fundamentals checks before
  // calling here; metrics take priority as the provenance reported.
  const Provenance &from = p.metrics ? p.metrics->from : p.profile->from;
  const int64_t now = market_.clock().now_ms();
  j["provider"] = from.provider;
  // Marked stale if the metrics source, the profile, or the price quote is stale.
  j["stale"] = from.stale(now) || (p.profile && p.profile->from.stale(now)) || q.stale;
  j["fetchedAt"] = iso_time(from.fetched_ms);
  j["priceProvider"] = !q.provider.empty() ? q.provider : q.imported ? "imported" : "simulated";
  j["timestamp"] = iso_time(q.timestamp_ms);
  return j;
}

// Uses provider data when the symbol has metrics or a profile; otherwise it synthesises ratios
// from sector baselines and a per-instrument Rng.
json Content::fundamentals(const Instrument &in, const MarketMoment &at) {
  if (auto p = market_.provided(in.symbol); p && (p->metrics || p->profile)) return provided_fundamentals(in, at, *p);
  const Quote q = market_.quote(in, at);
  const InstrumentModel &model = market_.model(in);
  const std::vector<Bar> year = market_.daily_at(in, months_before(at.session_day, 12), at);
  // The extremes start at the current price, so an empty year of bars still gives a range equal to
  // the price.
  double hi = q.price, lo = q.price, vol_sum = 0;
  int vol_n = 0;
  for (size_t i = 0; i < year.size(); ++i) {
    hi = std::max(hi, year[i].h);
    lo = std::min(lo, year[i].l);
    // Averages volume over the bars just before the last one. For 100 bars that is indices 70..98,
    // 29 bars, and the last bar is left out; with fewer than 2 bars nothing is summed and the
    // quote's volume is used.
    if (i + 31 > year.size() && i + 1 < year.size()) {
      vol_sum += year[i].v;
      ++vol_n;
    }
  }
  struct Base {
    const char *sector;
    double pe, roe, margin, yield;
  };
  // Per-sector baselines: price/earnings multiple, return on equity, net margin and dividend
  // yield, the last three in percent.
  static const Base bases[] = {{"Technology", 32, 28, 22, 0.6},  {"Communication Services", 22, 18, 16, 0.9},
                               {"Consumer Discretionary", 26, 22, 9, 0.8}, {"Consumer Staples", 22, 25, 8, 2.6},
                               {"Energy", 13, 15, 10, 3.4},      {"Financials", 15, 12, 20, 2.2},
                               {"Health Care", 24, 18, 12, 1.5}, {"Industrials", 23, 20, 11, 1.4},
                               {"Materials", 20, 14, 10, 1.9},   {"Real Estate", 35, 7, 25, 3.6},
                               {"Utilities", 19, 10, 14, 3.3}};
  // The baseline for sectors not in the table.
  Base base{"", 22, 15, 10, 1.2};
  for (const auto &b : bases)
    if (in.sector == b.sector) base = b;
  // Seeded only by market seed, model key and a fixed tag, so an instrument's draws do not change
  // from day to day. Every later draw depends on this order, so inserting or reordering draws
  // changes all the values that follow.
  Rng r(combine(market_.seed(), model.key, 21));
  const double pe_ref = base.pe * r.uniform(0.6, 1.5);
  // Only non-ETF instruments with a known reference cap under 100000 (millions) can be
  // loss-makers, with an 8% chance.
  const bool losses = !in.etf && in.ref_market_cap_m > 0 && in.ref_market_cap_m < 100000 && r.chance(0.08);
  // EPS is fixed against the reference price, so the reported P/E follows the live price. Example:
  // reference 100 with pe_ref 25 gives EPS 4; at a price of 110 the P/E is 27.5.
  const double eps = losses ? -model.ref_price / r.uniform(20, 80) : model.ref_price / pe_ref;
  const double roe = losses ? -r.uniform(2, 25) : base.roe * r.uniform(0.5, 1.6);
  const double margin = losses ? -r.uniform(2, 20) : base.margin * r.uniform(0.6, 1.4);
  // ETFs get the sector baseline yield unchanged; stocks pay none 25% of the time, otherwise 0.4
  // to 1.6 times the baseline.
  const double yield = in.etf ? base.yield : (r.chance(0.25) ? 0.0 : base.yield * r.uniform(0.4, 1.6));
  const double pe = eps > 0 ? q.price / eps : 0;
  // Emits the rounded value, or null when the figure does not apply.
  auto opt = [](bool ok, double v) { return ok ? json(r2(v)) : json(nullptr); };

  json j;
  j["symbol"] = in.symbol;
  j["name"] = in.name;
  j["sector"] = in.sector;
  j["industry"] = in.etf ? "Exchange Traded Fund" : in.sector;
  // The exchange label is fixed per instrument by its model key.
  j["exchange"] = (model.key % 3 == 0) ? "NASDAQ" : "NYSE";
  j["currency"] = "USD";
  j["marketCap"] = q.market_cap_m ? json(*q.market_cap_m) : json(nullptr);
  // Reference cap divided by reference price, so with the cap in millions the share count is also
  // in millions.
  j["sharesOutstanding"] = in.ref_market_cap_m > 0 ? json(r2(in.ref_market_cap_m / in.ref_price)) : json(nullptr);
  // P/B is derived as P/E times ROE and P/S as P/E times net margin. The random arguments are
  // drawn even when the result is null, which keeps the draw sequence the same for every
  // instrument.
  j["valuation"] = {{"peRatio", opt(eps > 0, pe)},
                    {"forwardPe", opt(eps > 0, pe * r.uniform(0.75, 0.95))},
                    {"pbRatio", opt(eps > 0 && !in.etf, pe * roe / 100.0)},
                    {"psRatio", opt(eps > 0 && !in.etf, pe * margin / 100.0)},
                    {"pegRatio", opt(eps > 0 && !in.etf, r.uniform(0.8, 3.2))}};
  j["profitability"] = {{"roe", opt(!in.etf, roe)},
                        {"roa", opt(!in.etf, roe * r.uniform(0.25, 0.6))},
                        {"grossMargin", opt(!in.etf, std::min(90.0, std::abs(margin) * 2.4 + 15))},
                        {"operatingMargin", opt(!in.etf, margin * 1.3)},
                        {"netMargin", opt(!in.etf, margin)}};
  j["priceStats"] = {{"current", q.price},
                     {"previousClose", q.prev_close},
                     {"change", q.change},
                     {"percentChange", q.percent_change},
                     {"eps", r2(eps)},
                     {"beta", r2(model.beta)},
                     {"high52Week", hi},
                     {"low52Week", lo},
                     {"dividendYield", r2(yield)},
                     {"avgVolume", vol_n ? std::round(vol_sum / vol_n) : q.volume}};
  j["provider"] = q.imported ? "imported" : "simulated";
  j["timestamp"] = iso_time(q.timestamp_ms);
  return j;
}

namespace {
// A provider's news as news items, published by `now`, newest first.
std::vector<NewsItem> provided_news(const ProvidedPart<std::vector<ProvidedNews>> &part, const std::string &symbol,
                                    int64_t now) {
  // Items published after now are dropped; ids are prefixed with the provider name so they cannot
  // collide with generated ids.
  std::vector<NewsItem> out;
  for (const ProvidedNews &p : *part.value) {
    if (p.published_ms > now) continue;
    NewsItem n;
    n.id = part.from.provider + "-" + p.id;
    n.symbol = symbol;
    n.title = p.title;
    n.summary = p.summary;
    // A missing per-item source falls back to the provider's name.
    n.source = p.source.empty() ? part.from.provider : p.source;
    n.url = p.url;
    n.image = p.image;
    n.provider = part.from.provider;
    n.published_ms = p.published_ms;
    out.push_back(std::move(n));
  }
  // A stable sort keeps the provider's own order among items with the same time.
  std::stable_sort(out.begin(), out.end(), [](const NewsItem &a, const NewsItem &b) { return a.published_ms > b.published_ms; });
  return out;
}
} // namespace

// Returns provider news when the symbol has any; otherwise it generates up to three stories for
// each of the last `sessions` daily bars, shaped by that day's price move.
std::vector<NewsItem> Content::company_news(const Instrument &in, const MarketMoment &at, int sessions) {
  const int64_t now = market_.clock().now_ms();
  if (auto p = market_.provided(in.symbol); p && p->news) return provided_news(*p->news, in.symbol, now);
  const InstrumentModel &model = market_.model(in);
  // Fetches about twice as many calendar days as sessions, plus 10, so that weekends and holidays
  // still leave enough trading bars.
  std::vector<Bar> bars = market_.daily(in, at.session_day - sessions * 2 - 10, at.session_day);
  std::vector<NewsItem> out;
  // Starts so that only the last `sessions` bars get stories and bars[i-1] always exists. Example:
  // sessions 3 with 20 bars gives indices 17..19; with only 4 bars it starts at 1; with 1 bar the
  // loop does not run.
  const size_t first = bars.size() > static_cast<size_t>(sessions) + 1 ? bars.size() - static_cast<size_t>(sessions) : 1;
  const SectorText &text = sector_text(in.sector);
  const std::string short_name = in.name;
  for (size_t i = first; i < bars.size(); ++i) {
    const Bar &bar = bars[i];
    const double prev = bars[i - 1].c;
    // Seeded per instrument and day, so a given day always yields the same stories.
    Rng r(combine(market_.seed(), model.key, static_cast<uint64_t>(bar.day), 51));
    // The day's log return in units of the model's volatility. A move beyond 2 sigma guarantees
    // one story, and two further chances of 35% and 12% give 0 to 3 stories per day.
    const double z = std::log(bar.c / prev) / model.sigma;
    int count = (std::abs(z) > 2.0 ? 1 : 0) + (r.chance(0.35) ? 1 : 0) + (r.chance(0.12) ? 1 : 0);
    std::vector<double> path;
    // Drawn once per day; adding k makes several stories on one day use different sources and
    // templates.
    const uint64_t first_variant = r.below(3);
    const uint64_t first_source = r.below(6);
    for (int k = 0; k < count; ++k) {
      // Minutes relative to the open, from -90 to 509, so stories fall before, during or after the
      // session.
      const int pm = -90 + static_cast<int>(r.below(600)); // minutes from the open
      const int64_t published = Calendar::session_open_ms(bar.day) + static_cast<int64_t>(pm) * kMsPerMinute;
      const bool analyst = r.chance(0.2);
      const Source &src = kSources[(first_source + static_cast<uint64_t>(k)) % 6];
      const uint64_t variant = (first_variant + static_cast<uint64_t>(k)) % 3;
      // All draws for a story happen before the time check below, so the random sequence, and with
      // it later stories, does not depend on the current clock.
      const double target_factor = r.uniform(1.05, 1.3);
      if (published > now) continue;
      NewsItem n;
      n.id = hex_id(combine(market_.seed(), model.key, static_cast<uint64_t>(bar.day), 52, k));
      n.symbol = in.symbol;
      n.source = src.name;
      n.url = news_url(src.key, in.symbol);
      n.published_ms = published;
      // The clamp maps pre-open times to minute 0, where the move is 0 and the pre-market template
      // applies, and maps after-close times to the closing minute 390.
      const int m = std::clamp(pm, 0, Calendar::kSessionMinutes);
      double move = 0;
      if (m > 0) {
        // The minute path is computed lazily, at most once per day, and only when a story falls
        // after the open.
        if (path.empty()) path = market_.minute_path(in, bar);
        move = path[static_cast<size_t>(m)] / prev - 1.0;
      }
      // The intraday move in sigma units picks the template: beyond ±2 is a big move, beyond ±0.6
      // a normal one, anything else flat.
      const double mz = move / model.sigma;
      std::string t;
      if (analyst) {
        // The target is the day's close times 1.05 to 1.3, rounded to whole dollars, e.g. 200 ×
        // 1.12 gives $224.00.
        const double pt = std::round(bar.c * target_factor);
        t = mz >= 0 ? "Analysts lift {SYM} price target to {PT}, citing {TOPIC}"
                    : "Analysts stay constructive on {SYM} with {PT} target despite {CONCERN}";
        t = fill(t, "{PT}", money_text(pt));
      } else if (m == 0) {
        static const char *const pre[] = {"What to watch for {NAME} ({SYM}) as {TOPIC} comes into focus",
                                          "{NAME} in focus ahead of the open as investors weigh {TOPIC}",
                                          "Pre-market: {SYM} traders look to {TOPIC}"};
        t = pre[variant];
      } else if (mz > 2.0) {
        static const char *const big_up[] = {"{NAME} shares surge {PCT} as investors cheer {UP}",
                                             "{SYM} jumps {PCT} on heavy volume after {UP}",
                                             "{NAME} rallies {PCT}, its best session in weeks, on {UP}"};
        t = big_up[variant];
      } else if (mz > 0.6) {
        static const char *const up[] = {"{NAME} climbs {PCT} as investors weigh {TOPIC}",
                                         "{SYM} edges higher, up {PCT}, with {UP} in focus",
                                         "{NAME} gains {PCT} as sentiment improves on {TOPIC}"};
        t = up[variant];
      } else if (mz < -2.0) {
        static const char *const big_down[] = {"{NAME} tumbles {PCT} after {DOWN}",
                                               "{SYM} sinks {PCT} on {DOWN}",
                                               "{NAME} slides {PCT}; investors fret over {DOWN}"};
        t = big_down[variant];
      } else if (mz < -0.6) {
        static const char *const down[] = {"{NAME} slips {PCT} amid {CONCERN}",
                                           "{SYM} falls {PCT} as investors weigh {CONCERN}",
                                           "{NAME} drifts lower, down {PCT}, on worries about {TOPIC}"};
        t = down[variant];
      } else {
        static const char *const flat[] = {"{NAME} holds steady as traders weigh {TOPIC}",
                                           "{SYM} little changed; investors look ahead to {TOPIC}",
                                           "{NAME} trades flat as the market digests {TOPIC}"};
        t = flat[variant];
      }
      // Placeholders a template lacks are left alone.
      t = fill(t, "{NAME}", short_name);
      t = fill(t, "{SYM}", in.symbol);
      t = fill(t, "{PCT}", pct_text(move));
      t = fill(t, "{UP}", text.up[variant]);
      t = fill(t, "{DOWN}", text.down[variant]);
      // {CONCERN} takes the next slot's "down" phrase, so it differs from the {DOWN} phrase of the
      // same variant.
      t = fill(t, "{CONCERN}", text.down[(variant + 1) % 3]);
      t = fill(t, "{TOPIC}", text.topic[variant]);
      n.title = t;
      char summary[256];
      // The price shown is the path price at the story's minute, or the previous close for
      // pre-market stories; snprintf truncates to the 256-byte buffer if the name is very long.
      std::snprintf(summary, sizeof summary, "%s (%s) traded at $%.2f, %s%.2f%% from the previous close of $%.2f.",
                    in.name.c_str(), in.symbol.c_str(), m > 0 ? path[static_cast<size_t>(m)] : prev,
                    move >= 0 ? "+" : "-", std::abs(move) * 100, prev);
      n.summary = summary;
      out.push_back(std::move(n));
    }
  }
  // Newest first; equal times have no defined order.
  std::sort(out.begin(), out.end(), [](const NewsItem &a, const NewsItem &b) { return a.published_ms > b.published_ms; });
  return out;
}

// Returns provider market news when present; otherwise it builds closing, mover and midday stories
// for SPY's last five sessions, adds company stories for a fixed watch list, and keeps the newest
// 60.
std::vector<NewsItem> Content::general_news(const MarketMoment &at) {
  const int64_t now = market_.clock().now_ms();
  if (auto p = market_.provided(""); p && p->news) return provided_news(*p->news, "", now);
  std::vector<NewsItem> out;
  auto spy = market_.instrument("SPY");
  // Without SPY, or with fewer than two bars, only empty output is possible, since every story
  // measures SPY's move from the prior close.
  if (!spy) return out;
  const std::vector<Bar> spy_bars = market_.daily(*spy, at.session_day - 20, at.session_day);
  if (spy_bars.size() < 2) return out;
  // funds and fund_sectors are parallel arrays: index f names fund f's sector.
  static const char *const funds[] = {"XLK", "XLC", "XLY", "XLP", "XLE", "XLF", "XLV", "XLI", "XLB", "XLRE", "XLU"};
  static const char *const fund_sectors[] = {"technology", "communication services", "consumer discretionary",
                                             "consumer staples", "energy", "financials", "health care",
                                             "industrials", "materials", "real estate", "utilities"};
  // The last five sessions, or from index 1 when there are too few bars, so spy_bars[i-1] always
  // exists.
  const size_t first = spy_bars.size() > 6 ? spy_bars.size() - 5 : 1;
  const auto everything = market_.instruments();
  for (size_t i = first; i < spy_bars.size(); ++i) {
    const Bar &bar = spy_bars[i];
    const int64_t day = bar.day;
    // One Rng per day, keyed by a fixed text hash, so the day's source picks and midday topic
    // repeat across calls.
    Rng r(combine(market_.seed(), hash_text("general-news"), static_cast<uint64_t>(day)));
    const int64_t close_ms = Calendar::session_close_ms(day);
    // Session moves of the sector funds and of the larger stocks.
    int best = 0, worst = 0;
    double best_ret = -1e9, worst_ret = 1e9;
    for (int f = 0; f < 11; ++f) {
      auto fund = market_.instrument(funds[f]);
      if (!fund) continue;
      auto b = market_.daily(*fund, day - 7, day);
      if (b.size() < 2 || b.back().day != day) continue;
      const double ret = b.back().c / b[b.size() - 2].c - 1;
      if (ret > best_ret) { best_ret = ret; best = f; }
      if (ret < worst_ret) { worst_ret = ret; worst = f; }
    }
    const double spy_ret = bar.c / spy_bars[i - 1].c - 1;
    // The three sources are drawn before any time check, so the draws do not shift as the clock
    // passes each publication time.
    const Source &s1 = r.pick(kSources);
    const Source &s2 = r.pick(kSources);
    const Source &s3 = r.pick(kSources);
    // The closing wrap is published 10 minutes after the close.
    if (close_ms + 10 * kMsPerMinute <= now) {
      NewsItem n;
      n.id = hex_id(combine(market_.seed(), static_cast<uint64_t>(day), 61));
      // Thresholds on SPY's daily return: +0.5% gives "climb" and -1.5% gives "tumble".
      const char *verb = spy_ret > 0.01 ? "rally" : spy_ret > 0.002 ? "climb" : spy_ret > -0.002 ? "end mixed"
                       : spy_ret > -0.01 ? "slip" : "tumble";
      char t[256];
      // An up day credits the best sector as leading; a down day blames the worst as lagging.
      std::snprintf(t, sizeof t, "Stocks %s: S&P 500 %s %.2f%% as %s stocks %s", verb, spy_ret >= 0 ? "up" : "down",
                    std::abs(spy_ret) * 100, fund_sectors[spy_ret >= 0 ? best : worst],
                    spy_ret >= 0 ? "lead" : "lag");
      n.title = t;
      std::snprintf(t, sizeof t, "The S&P 500 closed %s %.2f%%. Best sector: %s (%+.2f%%); weakest: %s (%+.2f%%).",
                    spy_ret >= 0 ? "up" : "down", std::abs(spy_ret) * 100, fund_sectors[best], best_ret * 100,
                    fund_sectors[worst], worst_ret * 100);
      n.summary = t;
      n.source = s1.name;
      n.url = news_url(s1.key, "");
      n.published_ms = close_ms + 10 * kMsPerMinute;
      out.push_back(n);
    }
    // Biggest movers among the larger companies.
    if (close_ms + 25 * kMsPerMinute <= now) {
      std::shared_ptr<const Instrument> up, down;
      double up_ret = -1e9, down_ret = 1e9;
      for (const auto &in : everything) {
        if (in->etf || in->ref_market_cap_m < 50000) continue;
        auto b = market_.daily(*in, day - 7, day);
        if (b.size() < 2 || b.back().day != day) continue;
        const double ret = b.back().c / b[b.size() - 2].c - 1;
        if (ret > up_ret) { up_ret = ret; up = in; }
        if (ret < down_ret) { down_ret = ret; down = in; }
      }
      // A story is written only when the top gainer actually rose or the worst decliner actually
      // fell.
      if (up && up_ret > 0) {
        NewsItem n;
        n.id = hex_id(combine(market_.seed(), static_cast<uint64_t>(day), 62));
        n.symbol = up->symbol;
        n.title = up->name + " leads large-cap gainers, up " + pct_text(up_ret);
        n.summary = up->name + " (" + up->symbol + ") was the best performer among large companies this session.";
        n.source = s2.name;
        n.url = news_url(s2.key, up->symbol);
        n.published_ms = close_ms + 25 * kMsPerMinute;
        out.push_back(n);
      }
      if (down && down_ret < 0) {
        NewsItem n;
        n.id = hex_id(combine(market_.seed(), static_cast<uint64_t>(day), 63));
        n.symbol = down->symbol;
        n.title = down->name + " tops the decliners, down " + pct_text(down_ret);
        n.summary = down->name + " (" + down->symbol + ") was the weakest large company this session.";
        n.source = s3.name;
        n.url = news_url(s3.key, down->symbol);
        n.published_ms = close_ms + 26 * kMsPerMinute;
        out.push_back(n);
      }
    }
    // Midday check on the running session.
    const int64_t midday = Calendar::session_open_ms(day) + 180 * kMsPerMinute;
    if (midday <= now) {
      auto path = market_.minute_path(*spy, bar);
      const double mid_ret = path[180] / spy_bars[i - 1].c - 1;
      NewsItem n;
      n.id = hex_id(combine(market_.seed(), static_cast<uint64_t>(day), 64));
      char t[200];
      std::snprintf(t, sizeof t, "Midday markets: S&P 500 %s %.2f%% as investors weigh %s", mid_ret >= 0 ? "up" : "down",
                    std::abs(mid_ret) * 100, r.pick(kSectorText).topic[r.below(3)]);
      n.title = t;
      n.summary = "A look at the market at midday.";
      const Source &s4 = r.pick(kSources);
      n.source = s4.name;
      n.url = news_url(s4.key, "");
      n.published_ms = midday;
      out.push_back(n);
    }
  }
  // Company stories about the best-known names of the last sessions.
  static const char *const watch[] = {"AAPL", "MSFT", "NVDA", "GOOGL", "AMZN", "META", "TSLA", "AVGO", "JPM",
                                      "GS",   "BAC",  "V",    "MA",    "WMT",  "COST", "KO",   "PEP",  "NFLX",
                                      "BRK.B", "XOM", "CVX",  "JNJ",   "UNH",  "GE",   "AMD"};
  for (const char *s : watch) {
    auto in = market_.instrument(s);
    if (!in) continue;
    for (auto &n : company_news(*in, at, 3)) out.push_back(std::move(n));
  }
  // The merged stories are sorted newest first and cut to the 60 most recent.
  std::sort(out.begin(), out.end(), [](const NewsItem &a, const NewsItem &b) { return a.published_ms > b.published_ms; });
  if (out.size() > 60) out.resize(60);
  return out;
}

// Seeded by symbol and slot only, so a slot keeps the same person across every trade day.
std::string Content::insider_name(const Instrument &in, int slot) const {
  Rng r(combine(market_.seed(), hash_text(in.symbol), static_cast<uint64_t>(slot), 41));
  return std::string(r.pick(kFirstNames)) + " " + r.pick(kLastNames);
}

// ETFs have no insiders. Each trading day has a 3.5% chance of activity, and 20% of active days
// carry two trades.
std::vector<InsiderTrade> Content::insider_trades_on(const Instrument &in, const Bar &bar, const MarketMoment &) {
  std::vector<InsiderTrade> out;
  if (in.etf) return out;
  const uint64_t key = hash_text(in.symbol);
  Rng r(combine(market_.seed(), key, static_cast<uint64_t>(bar.day), 31));
  if (!r.chance(0.035)) return out;
  const int count = r.chance(0.2) ? 2 : 1;
  const Calendar &cal = Calendar::instance();
  const long idx = cal.index_on_or_before(bar.day);
  // Instruments without a reference cap are treated as 5000 (millions) for sizing.
  const double cap = in.ref_market_cap_m > 0 ? in.ref_market_cap_m : 5000;
  for (int k = 0; k < count; ++k) {
    InsiderTrade t;
    const int slot = static_cast<int>(r.below(6));
    const double u = r.uniform();
    // Lognormal dollar value with median 1.5M × (cap/1e5)^0.3: a cap of 1e5 gives a median of
    // 1.5M, and a cap of 5000 about 0.61M.
    const double value = std::exp(r.normal() * 0.9 + std::log(1.5e6 * std::pow(cap / 1e5, 0.3)));
    // Within ±1% of the close, clamped to the day's high-low range, then rounded as a price.
    const double price = round_price(std::clamp(bar.c * r.uniform(0.99, 1.01), bar.l, bar.h));
    // Filed 1 or 2 sessions later, 30 to 179 minutes after that session's close.
    const int lag = 1 + static_cast<int>(r.below(2));
    const int after_close = 30 + static_cast<int>(r.below(150));
    // The holdings base comes from a slot-keyed Rng independent of the day, so an insider's
    // holdings size is stable.
    Rng hold(combine(market_.seed(), key, static_cast<uint64_t>(slot), 43));
    double base = std::round(hold.uniform(40e3, 2.5e6) * std::pow(cap / 1e5, 0.2));
    t.symbol = in.symbol;
    t.company = in.name;
    t.insider_name = insider_name(in, slot);
    t.insider_title = kInsiderTitles[slot];
    // Split by u: 60% sales, 25% purchases, 8% option exercises, 7% gifts.
    if (u < 0.60) { t.type = "SELL"; t.code = "S"; }
    else if (u < 0.85) { t.type = "BUY"; t.code = "P"; }
    else if (u < 0.93) { t.type = "OPTION_EXERCISE"; t.code = "M"; }
    else { t.type = "GIFT"; t.code = "G"; }
    t.price = t.type == "GIFT" ? 0 : price;
    // Shares come from the drawn price even for gifts, rounded to tens with a floor of 100.
    // Example: 1.5M at 150 gives 10000 shares.
    t.shares = std::max(100.0, std::round(value / price / 10) * 10);
    t.value = r2(t.shares * t.price);
    const bool adds = t.type == "BUY" || t.type == "OPTION_EXERCISE";
    // A disposal larger than the base raises the base to 2.5 times the shares, so holdings stay
    // positive: 10000 shares against a base of 8000 gives a base of 25000 and 15000 after.
    if (!adds && t.shares > base) base = std::round(t.shares * 2.5);
    t.holdings_after = adds ? base + t.shares : base - t.shares;
    t.transaction_day = bar.day;
    // The filing session is clamped to the calendar's last day.
    const long fi = std::min<long>(idx + lag, static_cast<long>(cal.size()) - 1);
    t.filing_ms = Calendar::session_close_ms(cal.day_at(static_cast<size_t>(fi))) + after_close * kMsPerMinute;
    t.filing_url = edgar_url(in.symbol, "4");
    t.id = in.symbol + "-" + date_text(bar.day) + "-" + std::to_string(k);
    out.push_back(std::move(t));
  }
  return out;
}

// Collects trades from every daily bar from from_day to the current session, keeps those already
// filed, and orders them by newest filing with the id as tiebreaker so the order is deterministic.
std::vector<InsiderTrade> Content::insider_trades(const Instrument &in, int64_t from_day, const MarketMoment &at) {
  const int64_t now = market_.clock().now_ms();
  std::vector<InsiderTrade> out;
  for (const Bar &bar : market_.daily(in, from_day, at.session_day))
    for (auto &t : insider_trades_on(in, bar, at))
      if (t.filing_ms <= now) out.push_back(std::move(t));
  std::sort(out.begin(), out.end(), [](const InsiderTrade &a, const InsiderTrade &b) {
    return a.filing_ms != b.filing_ms ? a.filing_ms > b.filing_ms : a.id < b.id;
  });
  return out;
}

// Mixes simulated institutional trades for each trading day since `days` calendar days ago with
// insider trades worth at least $1M, newest filing first.
std::vector<WhaleTransaction> Content::whale_transactions(const MarketMoment &at, int days) {
  const int64_t now = market_.clock().now_ms();
  const Calendar &cal = Calendar::instance();
  const int64_t from_day = at.session_day - days;
  std::vector<WhaleTransaction> out;
  // Stocks weighted by the square root of their size, so that large names trade more often.
  std::vector<std::shared_ptr<const Instrument>> stocks;
  std::vector<double> cumulative;
  double total = 0;
  for (const auto &in : market_.instruments()) {
    if (in->etf || in->ref_market_cap_m <= 0) continue;
    total += std::sqrt(in->ref_market_cap_m);
    stocks.push_back(in);
    cumulative.push_back(total);
  }
  const auto &inst = institutions();
  // The first trading day on or after from_day, never below index 1; the loop runs through the
  // current session.
  const long i0 = std::max(1L, cal.index_on_or_before(from_day - 1) + 1);
  const long i1 = at.session;
  for (long i = i0; i <= i1 && !stocks.empty(); ++i) {
    const int64_t day = cal.day_at(static_cast<size_t>(i));
    Rng r(combine(market_.seed(), hash_text("institutional-flow"), static_cast<uint64_t>(day)));
    // Between 6 and 12 institutional trades per day.
    const int count = 6 + static_cast<int>(r.below(7));
    for (int k = 0; k < count; ++k) {
      const double pick = r.uniform() * total;
      const size_t si = static_cast<size_t>(std::lower_bound(cumulative.begin(), cumulative.end(), pick) - cumulative.begin());
      // The min keeps the index in range if lower_bound returns the end.
      const auto &in = stocks[std::min(si, stocks.size() - 1)];
      const auto &who = inst[r.below(inst.size())];
      const double u = r.uniform();
      // Lognormal dollar size with median 35M, scaled by (cap/1e5)^0.25.
      const double size = std::exp(r.normal() * 0.8 + std::log(3.5e7)) * std::pow(in->ref_market_cap_m / 1e5, 0.25);
      const int lag = 1 + static_cast<int>(r.below(3));
      const int after_close = 60 + static_cast<int>(r.below(180));
      const long fi = std::min<long>(i + lag, static_cast<long>(cal.size()) - 1);
      const int64_t filing = Calendar::session_close_ms(cal.day_at(static_cast<size_t>(fi))) + after_close * kMsPerMinute;
      // The skip comes after the draws, so this day's later trades do not depend on the clock.
      if (filing > now) continue;
      const auto bars = market_.daily(*in, day, day);
      if (bars.empty()) continue;
      const Bar &b = bars.back();
      // The day's open-to-close return times 10, clamped to ±0.15, tilts the buy probability
      // between 37% and 67%; a +1% day gives a 62% chance of BUY.
      const double tilt = std::clamp((b.c / b.o - 1) * 10, -0.15, 0.15);
      WhaleTransaction w;
      w.id = "inst-" + date_text(day) + "-" + std::to_string(k);
      w.symbol = in->symbol;
      w.entity = who.name;
      w.position = who.kind;
      w.type = u < 0.52 + tilt ? "BUY" : "SELL";
      w.price = b.c;
      w.shares = std::round(size / b.c);
      w.value = r2(w.shares * w.price);
      w.filing_ms = filing;
      w.source_url = edgar_url(in->symbol, "SC+13G");
      out.push_back(std::move(w));
    }
  }
  // Large insider transactions.
  for (const auto &in : stocks) {
    for (const auto &t : insider_trades(*in, from_day, at)) {
      if (t.value < 1e6) continue;
      WhaleTransaction w;
      w.id = "ins-" + t.id;
      w.symbol = t.symbol;
      w.entity = t.insider_name;
      w.position = t.insider_title;
      w.type = t.type;
      w.price = t.price;
      w.shares = t.shares;
      w.value = t.value;
      w.filing_ms = t.filing_ms;
      w.source_url = t.filing_url;
      w.insider = true;
      out.push_back(std::move(w));
    }
  }
  // Same ordering as insider trades: newest filing first, id as tiebreaker.
  std::sort(out.begin(), out.end(), [](const WhaleTransaction &a, const WhaleTransaction &b) {
    return a.filing_ms != b.filing_ms ? a.filing_ms > b.filing_ms : a.id < b.id;
  });
  return out;
}

// Sums the last week's filed buy and sell value from ten calendar days of transactions. Gifts and
// option exercises count toward the transaction count but toward neither total.
json Content::whale_stats(const MarketMoment &at) {
  const int64_t now = market_.clock().now_ms();
  double buy = 0, sell = 0;
  int count = 0;
  for (const auto &w : whale_transactions(at, 10)) {
    // Only filings within the last 7 days of now are counted.
    if (w.filing_ms < now - 7 * kMsPerDay) continue;
    ++count;
    if (w.type == "BUY") buy += w.value;
    else if (w.type == "SELL") sell += w.value;
  }
  double aum = 0;
  for (const auto &i : institutions()) aum += i.aum;
  // The tracked AUM is reported under two keys with the same value.
  return {{"weeklyBuyIn", std::round(buy)},
          {"weeklySellOff", std::round(sell)},
          {"netFlow", std::round(buy - sell)},
          {"totalAumTracked", aum},
          {"aumTracked", aum},
          {"institutionsTracked", institutions().size()},
          {"transactionsThisWeek", count},
          {"asOf", iso_time(now)},
          {"provider", "simulated"}};
}

// Simulates six government bond yields as mean-reverting walks from reference levels, stepped once
// per trading session and interpolated within the current session.
json Content::macro(const MarketMoment &at) {
  struct Yield {
    const char *symbol;
    const char *name;
    double level;     // percent on the reference date
    double bond_link; // share of the move that follows the bond factor
    double sigma;     // own daily noise, percentage points
  };
  static const Yield yields[] = {{"US2Y", "US 2-Year Treasury", 3.95, 0.6, 0.035},
                                 {"US10Y", "US 10-Year Treasury", 4.45, 0.9, 0.02},
                                 {"US30Y", "US 30-Year Treasury", 4.95, 1.0, 0.02},
                                 {"DE10Y", "German 10-Year Bund", 2.55, 0.4, 0.03},
                                 {"GB10Y", "UK 10-Year Gilt", 4.65, 0.5, 0.035},
                                 {"JP10Y", "Japan 10-Year JGB", 1.45, 0.2, 0.015}};
  const Calendar &cal = Calendar::instance();
  // The walk starts at the last trading day on or before a fixed reference day, where each yield
  // equals its reference level.
  const long anchor = cal.index_on_or_before(days_from_civil(2025, 6, 2));
  json list = json::array();
  for (const auto &y : yields) {
    // Mean-reverting walk from the reference level; long Treasury moves mirror the bond factor.
    const uint64_t key = hash_text(y.symbol);
    // prev keeps the level before the final step, i.e. the prior session's close, so the current
    // session can interpolate from it.
    double x = 0, prev = 0;
    const long last = at.session;
    // At or before the anchor session the loop does not run, so the yield stays at its reference
    // level with zero change.
    for (long i = anchor + 1; i <= last; ++i) {
      // Keyed by calendar index, so a session's noise is the same whichever day the walk is
      // evaluated from.
      Rng r(combine(market_.seed(), key, static_cast<uint64_t>(i)));
      // Yields move against the bond factor: a factor of +0.008 lowers the yield by 0.06 ×
      // bond_link percentage points before noise.
      const double step = -market_.bond_factor(i) / 0.008 * 0.06 * y.bond_link + r.normal() * y.sigma;
      prev = x;
      x = x * 0.996 + step;
    }
    // The fraction of the session elapsed, e.g. minute 195 of 390 places the level halfway through
    // the session's step.
    const double frac = at.minute / static_cast<double>(Calendar::kSessionMinutes);
    const double now_level = y.level + prev + (x - prev) * frac;
    const double prev_level = y.level + prev;
    list.push_back({{"symbol", y.symbol},
                    {"name", y.name},
                    {"price", std::round(now_level * 1000) / 1000},
                    {"change", std::round((now_level - prev_level) * 1000) / 1000},
                    {"changeBp", std::round((now_level - prev_level) * 1000) / 10},
                    {"unit", "percent"},
                    {"provider", "simulated"}});
  }
  return list;
}

// Simulates USD exchange rates as mean-reverting log walks around reference rates. Rates change
// once per session, with no intraday interpolation.
json Content::fx(const MarketMoment &at) {
  struct Pair {
    const char *code;
    double rate;
    double sigma;
  };
  static const Pair pairs[] = {{"INR", 85.6, 0.0025}, {"EUR", 0.88, 0.004}, {"JPY", 144.0, 0.005}, {"GBP", 0.74, 0.004}};
  const Calendar &cal = Calendar::instance();
  const long anchor = cal.index_on_or_before(days_from_civil(2025, 6, 2));
  // USD is the base and always 1.0.
  json rates = {{"USD", 1.0}};
  for (const auto &p : pairs) {
    const uint64_t key = hash_text(std::string("fx-") + p.code);
    double x = 0;
    // From the anchor forward, the walk adds noise for each later session; before the anchor, it
    // walks backwards from the anchor and subtracts each session's noise.
    if (at.session >= anchor) {
      // Mean-reverting around the reference rate, so that rates stay in a plausible band.
      for (long i = anchor + 1; i <= at.session; ++i)
        x = x * 0.995 + Rng(combine(market_.seed(), key, static_cast<uint64_t>(i))).normal() * p.sigma;
    } else {
      for (long i = anchor; i > at.session; --i)
        x = x * 0.995 - Rng(combine(market_.seed(), key, static_cast<uint64_t>(i))).normal() * p.sigma;
    }
    // The rate is the reference times exp(x), rounded to four places: x = 0.01 on 85.6 gives
    // 86.4603.
    rates[p.code] = r4(p.rate * std::exp(x));
  }
  return {{"base", "USD"},
          {"rates", rates},
          {"generatedAt", iso_time(market_.clock().now_ms())},
          {"asOf", date_text(at.session_day)},
          {"provider", "simulated"}};
}

} // namespace orv
