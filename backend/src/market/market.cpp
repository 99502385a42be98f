/*
 * Prices every instrument from a deterministic simulation seeded once, overridden by imported
 * candles or by an outside provider's data where those exist. The constructor draws a market
 * factor and thirteen sector, bond and gold factors for each calendar index. series() builds a
 * model for each symbol lazily, and ensure() extends its cumulative log returns in either
 * direction from a fixed anchor day, so a simulated price depends only on the seed, the symbol and
 * the day. daily() chooses imported, provided or simulated bars; daily_at, quote and candles build
 * on it and cut a running session using minute paths. import_mutex_ guards the symbol maps,
 * series_mutex_ guards the series map, and each Series guards itself with its own mutex.
 */
#include "market/market.hpp"

#include "util/random.hpp"
#include "util/time.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace orv {

namespace {

constexpr int kSessionMinutes = Calendar::kSessionMinutes;

// Factor indexes: the eleven sectors, then bonds and gold.
const char *const kSectorNames[] = {"Technology",  "Communication Services", "Consumer Discretionary",
                                    "Consumer Staples", "Energy",           "Financials",
                                    "Health Care", "Industrials",            "Materials",
                                    "Real Estate", "Utilities"};
// Rows of sector_f_: 0 to 10 follow kSectorNames, 11 is bonds and 12 is gold, 13 rows in all.
constexpr int kSectors = 11;
constexpr int kBond = 11;
constexpr int kGold = 12;
constexpr int kFactors = 13;

// One entry per sector, in kSectorNames order: the market beta and the daily idiosyncratic
// volatility of a typical stock.
struct SectorProfile {
  double beta;
  double idio;
};
const SectorProfile kProfiles[kSectors] = {{1.20, 0.017}, {1.05, 0.016}, {1.15, 0.016}, {0.60, 0.009},
                                           {0.85, 0.015}, {1.10, 0.012}, {0.75, 0.013}, {1.05, 0.012},
                                           {1.00, 0.013}, {0.90, 0.012}, {0.55, 0.009}};

constexpr double kMarketSigma = 0.0095;
constexpr double kSectorSigma = 0.006;
constexpr double kBondSigma = 0.008;
constexpr double kGoldSigma = 0.009;
// On about 4% of days the market factor's draw is multiplied by 2.5. The sector, bond and gold
// factors are never scaled this way.
constexpr double kVolatileDayChance = 0.04;
constexpr double kVolatileDayFactor = 2.5;

// An unknown sector name gives -1. series() then uses a beta of 1.0, an idiosyncratic volatility
// of 0.016 and no sector loading.
int sector_index(const std::string &name) {
  for (int i = 0; i < kSectors; ++i)
    if (name == kSectorNames[i]) return i;
  return -1;
}

// Funds that follow a sector: their sector factor.
int fund_sector(const std::string &symbol) {
  // Maps each sector fund's symbol to its sector row; any other symbol gives -1.
  static const std::pair<const char *, int> map[] = {{"XLK", 0}, {"XLC", 1}, {"XLY", 2}, {"XLP", 3},
                                                     {"XLE", 4}, {"XLF", 5}, {"XLV", 6}, {"XLI", 7},
                                                     {"XLB", 8}, {"XLRE", 9}, {"XLU", 10}};
  for (auto &[s, i] : map)
    if (symbol == s) return i;
  return -1;
}

} // namespace

// Prices of 1 or more round to cents and lower ones to four decimals: 12.3456 becomes 12.35 and
// 0.123456 becomes 0.1235.
double round_price(double p) {
  if (p >= 1.0) return std::round(p * 100.0) / 100.0;
  return std::round(p * 10000.0) / 10000.0;
}

// Matching ignores case, so "ytd" and "YTD" both give YTD; any other text gives nullopt.
std::optional<Timeframe> parse_timeframe(std::string_view text) {
  std::string t(text);
  for (char &ch : t) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  if (t == "1D") return Timeframe::D1;
  if (t == "5D") return Timeframe::D5;
  if (t == "1M") return Timeframe::M1;
  if (t == "3M") return Timeframe::M3;
  if (t == "6M") return Timeframe::M6;
  if (t == "YTD") return Timeframe::YTD;
  if (t == "1Y") return Timeframe::Y1;
  if (t == "5Y") return Timeframe::Y5;
  if (t == "MAX") return Timeframe::MAX;
  return std::nullopt;
}

const char *timeframe_name(Timeframe tf) {
  switch (tf) {
  case Timeframe::D1: return "1D";
  case Timeframe::D5: return "5D";
  case Timeframe::M1: return "1M";
  case Timeframe::M3: return "3M";
  case Timeframe::M6: return "6M";
  case Timeframe::YTD: return "YTD";
  case Timeframe::Y1: return "1Y";
  case Timeframe::Y5: return "5Y";
  case Timeframe::MAX: return "MAX";
  }
  // Reached only for a value outside the listed enumerators.
  return "1M";
}

// cum[k] is the log of the close at calendar index lo + k divided by the model's reference price.
// The anchor holds 0, so the anchor day closes exactly at the reference price. mutex guards lo and
// cum.
struct Market::Series {
  InstrumentModel model;
  std::mutex mutex;
  long lo = 0; // calendar index of cum[0]
  std::vector<double> cum; // log of close / reference price
};

Market::Market(uint64_t seed, const Universe &universe, const Clock &clock)
    : seed_(seed), universe_(universe), clock_(clock) {
  const Calendar &cal = Calendar::instance();
  anchor_ = cal.index_on_or_before(days_from_civil(2025, 6, 2));
  const size_t n = cal.size();
  market_f_.resize(n);
  sector_f_.assign(kFactors, std::vector<double>(n));
  const uint64_t mk = hash_text("market-factor");
  for (size_t i = 0; i < n; ++i) {
    // Each day's generator is seeded from the seed and the day index alone, so the factors do not
    // depend on construction order. Within a day the order of draws (market, volatile-day chance,
    // then the thirteen factors) fixes every value, so changing that order changes them all.
    Rng r(combine(seed_, mk, i));
    const double z = r.normal();
    const double mult = r.chance(kVolatileDayChance) ? kVolatileDayFactor : 1.0;
    market_f_[i] = z * kMarketSigma * mult;
    for (int f = 0; f < kFactors; ++f) {
      const double sigma = f == kBond ? kBondSigma : f == kGold ? kGoldSigma : kSectorSigma;
      sector_f_[static_cast<size_t>(f)][i] = r.normal() * sigma;
    }
  }
  // known_ starts with the universe; set_provided and set_imported add extra instruments to it
  // later.
  for (const auto &in : universe_.all()) known_[in.symbol] = std::make_shared<const Instrument>(in);
}

Market::~Market() = default;

bool Provenance::stale(int64_t now_ms) const {
  // Data older than fresh_ms is normally stale. For data that follows sessions, however, a fetch
  // made after the last session's close cannot be overtaken while the market stays closed, so it
  // still counts as fresh.
  if (now_ms - fetched_ms <= fresh_ms) return false;
  if (follows_sessions) {
    const MarketMoment m = market_moment(now_ms);
    if (!m.open && m.session >= 0 && fetched_ms >= Calendar::session_close_ms(m.session_day)) return false;
  }
  return true;
}

int64_t eastern_day(int64_t ms) {
  // Both divisions round toward minus infinity, so negative times fall on the previous day. The
  // offset is chosen by the UTC day: 02:00 UTC with a -5 hour offset becomes 21:00 local time on
  // the previous day.
  const int64_t utc_day = ms >= 0 ? ms / kMsPerDay : -((-ms + kMsPerDay - 1) / kMsPerDay);
  const int64_t local = ms + static_cast<int64_t>(us_eastern_offset_seconds(utc_day)) * 1000;
  return local >= 0 ? local / kMsPerDay : -((-local + kMsPerDay - 1) / kMsPerDay);
}

std::shared_ptr<const Instrument> Market::instrument(std::string_view symbol) const {
  std::shared_lock lock(import_mutex_);
  const std::string key(symbol);
  auto it = known_.find(key);
  if (it == known_.end()) return nullptr;
  auto p = provided_.find(key);
  // A symbol the provider flagged unknown is hidden unless candles were imported for it.
  if (p != provided_.end() && p->second->unknown && !imported_.count(key)) return nullptr;
  return it->second;
}

std::vector<std::shared_ptr<const Instrument>> Market::instruments() const {
  std::vector<std::shared_ptr<const Instrument>> out;
  std::shared_lock lock(import_mutex_);
  out.reserve(universe_.all().size() + extra_.size());
  auto listed = [this](const std::string &symbol) {
    auto p = provided_.find(symbol);
    return p == provided_.end() || !p->second->unknown || imported_.count(symbol) > 0;
  };
  // Universe instruments come first, in universe order, then extras sorted by symbol. Both pass
  // the same listing rule as instrument().
  for (const auto &in : universe_.all())
    if (listed(in.symbol)) out.push_back(known_.at(in.symbol));
  std::vector<std::shared_ptr<const Instrument>> extra;
  for (auto &[k, v] : extra_)
    if (listed(k)) extra.push_back(v);
  std::sort(extra.begin(), extra.end(), [](auto &a, auto &b) { return a->symbol < b->symbol; });
  out.insert(out.end(), extra.begin(), extra.end());
  return out;
}

// Looks the series up under a shared lock first. A missing model is built without holding any
// lock, and try_emplace keeps whichever series another thread inserted first, discarding this one.
Market::Series &Market::series(const Instrument &in) {
  {
    std::shared_lock lock(series_mutex_);
    auto it = series_.find(in.symbol);
    if (it != series_.end()) return *it->second;
  }
  auto s = std::make_unique<Series>();
  InstrumentModel &m = s->model;
  m.key = hash_text(in.symbol);
  // The generator is seeded by symbol, so a symbol's beta, loadings and drift are the same in
  // every run that uses the same seed.
  Rng r(combine(seed_, m.key, 1));
  m.ref_price = in.ref_price > 0 ? in.ref_price : 100.0;
  const double cap = in.ref_market_cap_m;
  // Variance of the market factor including volatile days: kMarketSigma² × (0.96 + 0.04 × 6.25) =
  // 1.21 × kMarketSigma².
  double sigma_m2 = kMarketSigma * kMarketSigma *
                    (1 - kVolatileDayChance + kVolatileDayChance * kVolatileDayFactor * kVolatileDayFactor);
  // Funds never jump. SPY, QQQ, DIA, IWM, TLT, GLD and the sector funds get fixed betas and
  // loadings; any other fund follows the market with a beta of 1.
  if (in.etf) {
    m.sector = -1;
    m.sector_loading = 0;
    m.idio_sigma = 0.004;
    m.beta = 1.0;
    m.jump_probability = 0;
    const int fs = fund_sector(in.symbol);
    if (in.symbol == "SPY") m.idio_sigma = 0.0012;
    else if (in.symbol == "QQQ") { m.beta = 1.12; m.sector = 0; m.sector_loading = 0.5; m.idio_sigma = 0.003; }
    else if (in.symbol == "DIA") { m.beta = 0.92; m.idio_sigma = 0.003; }
    else if (in.symbol == "IWM") { m.beta = 1.18; m.idio_sigma = 0.006; }
    else if (in.symbol == "TLT") { m.beta = -0.15; m.bond_loading = 1; m.idio_sigma = 0.001; }
    else if (in.symbol == "GLD") { m.beta = 0.05; m.gold_loading = 1; m.idio_sigma = 0.001; }
    else if (fs >= 0) { m.beta = kProfiles[fs].beta; m.sector = fs; m.sector_loading = 1; m.idio_sigma = 0.002; }
    // Annual drifts spread over 252 sessions.
    m.drift = (in.symbol == "TLT" ? 0.01 : in.symbol == "GLD" ? 0.05 : 0.08) / 252.0;
    const double turnover = in.symbol == "SPY" || in.symbol == "QQQ" ? 0.05 : 0.02;
    // ref_market_cap_m is in millions, so a cap of 2000 with 2% turnover trades 40 million dollars
    // a day. Without a cap the figure is 50 million.
    m.dollar_volume = cap > 0 ? cap * 1e6 * turnover : 5e7;
  } else {
    const int si = sector_index(in.sector);
    const SectorProfile p = si >= 0 ? kProfiles[si] : SectorProfile{1.0, 0.016};
    m.sector = si;
    m.beta = p.beta * r.uniform(0.8, 1.2);
    m.sector_loading = si >= 0 ? r.uniform(0.7, 1.25) : 0;
    // Smaller companies get more idiosyncratic volatility: ×1.3 below 20000 million or with no
    // cap, ×1.1 below 100000, ×0.85 above 500000, and ×1 otherwise.
    const double size = cap <= 0 ? 1.3 : cap < 20000 ? 1.3 : cap < 100000 ? 1.1 : cap > 500000 ? 0.85 : 1.0;
    m.idio_sigma = p.idio * size * r.uniform(0.8, 1.25);
    m.jump_probability = 0.012;
    m.drift = r.uniform(0.03, 0.14) / 252.0;
    const double turnover = cap > 0 && cap < 50000 ? 0.0072 : 0.0045;
    m.dollar_volume = cap > 0 ? cap * 1e6 * turnover : 5e7;
  }
  const double sl2 = m.sector_loading * m.sector_loading * kSectorSigma * kSectorSigma;
  const double jumps = m.jump_probability * std::pow(3.5 * m.idio_sigma, 2);
  // Total daily volatility is the square root of the summed component variances, with jumps
  // counted as their probability times their squared size. daily_return uses it for the drift
  // correction, and sim_bar uses it for the gap, the range and the volume.
  m.sigma = std::sqrt(m.beta * m.beta * sigma_m2 + sl2 + m.bond_loading * m.bond_loading * kBondSigma * kBondSigma +
                      m.gold_loading * m.gold_loading * kGoldSigma * kGoldSigma + m.idio_sigma * m.idio_sigma + jumps);
  // A new series covers only the anchor day; ensure() grows it on demand.
  s->lo = anchor_;
  s->cum = {0.0};

  std::unique_lock lock(series_mutex_);
  auto [it, inserted] = series_.try_emplace(in.symbol, std::move(s));
  return *it->second;
}

double Market::bond_factor(long idx) const { return sector_f_[kBond][static_cast<size_t>(idx)]; }

const InstrumentModel &Market::model(const Instrument &in) { return series(in).model; }

double Market::daily_return(const Series &s, long idx) const {
  const InstrumentModel &m = s.model;
  // Seeded by seed, symbol and day, so a day's return is the same whether it is computed while
  // extending forward or backward.
  Rng r(combine(seed_, m.key, static_cast<uint64_t>(idx), 2));
  const double z = r.normal();
  const double jump_u = r.uniform();
  const double jump_z = r.normal();
  const auto i = static_cast<size_t>(idx);
  // Subtracting half the variance makes the expected growth of the price match the drift, rather
  // than the growth of its log.
  double ret = m.drift - 0.5 * m.sigma * m.sigma + m.beta * market_f_[i] + m.idio_sigma * z;
  if (m.sector >= 0) ret += m.sector_loading * sector_f_[static_cast<size_t>(m.sector)][i];
  if (m.bond_loading != 0) ret += m.bond_loading * sector_f_[kBond][i];
  if (m.gold_loading != 0) ret += m.gold_loading * sector_f_[kGold][i];
  // On jump_probability of days a jump is added, sized at 3.5 idiosyncratic sigmas per standard
  // normal draw.
  if (jump_u < m.jump_probability) ret += jump_z * 3.5 * m.idio_sigma;
  return ret;
}

// Makes sure cum covers [lo, hi]; the caller holds s.mutex.
void Market::ensure(Series &s, long lo, long hi) const {
  // Days before calendar index 0 are never generated.
  lo = std::max(lo, 0L);
  const long cur_hi = s.lo + static_cast<long>(s.cum.size()) - 1;
  if (hi > cur_hi) {
    s.cum.reserve(static_cast<size_t>(hi - s.lo + 1));
    // Forward: each new day adds its return to the previous cumulative value.
    for (long i = cur_hi + 1; i <= hi; ++i) s.cum.push_back(s.cum.back() + daily_return(s, i));
  }
  // Backward: cum at i - 1 is cum at i minus day i's return. With lo at 100 and a request from 98,
  // day 100's return gives index 99 and day 99's return gives index 98, and both are placed before
  // the old values.
  if (lo < s.lo) {
    std::vector<double> front(static_cast<size_t>(s.lo - lo));
    double v = s.cum.front();
    for (long i = s.lo; i > lo; --i) {
      v -= daily_return(s, i);
      front[static_cast<size_t>(i - 1 - lo)] = v;
    }
    front.insert(front.end(), s.cum.begin(), s.cum.end());
    s.cum.swap(front);
    s.lo = lo;
  }
}

// idx must lie within the range that ensure() has covered.
double Market::sim_close(Series &s, long idx) {
  return s.model.ref_price * std::exp(s.cum[static_cast<size_t>(idx - s.lo)]);
}

// Needs both idx - 1 and idx covered by cum. The open gaps from the previous close by 0.3σ of
// noise, and the high and low widen the open-close span by half-normal moves of 0.45σ. Volume is
// the dollar volume converted to shares, scattered lognormally and raised on big moves: a 2σ move
// multiplies it by 4 before the division by 2.2.
Bar Market::sim_bar(Series &s, long idx) {
  const Calendar &cal = Calendar::instance();
  const double prev = sim_close(s, idx - 1);
  const double close = sim_close(s, idx);
  const double sigma = s.model.sigma;
  Rng r(combine(seed_, s.model.key, static_cast<uint64_t>(idx), 3));
  const double gap = r.normal() * 0.3 * sigma;
  const double open = prev * std::exp(gap);
  const double up = std::abs(r.normal()) * 0.45 * sigma;
  const double down = std::abs(r.normal()) * 0.45 * sigma;
  Bar b;
  b.day = cal.day_at(static_cast<size_t>(idx));
  b.o = round_price(open);
  b.c = round_price(close);
  b.h = round_price(std::max(open, close) * std::exp(up));
  b.l = round_price(std::min(open, close) * std::exp(-down));
  const double move = std::abs(std::log(close / prev)) / sigma;
  const double shares = s.model.dollar_volume / close;
  b.v = std::round(shares * std::exp(0.3 * r.normal()) * (1 + 1.5 * move) / 2.2);
  return b;
}

namespace {
// The bar of the quote's session, from the live quote (and the provider's bar of that day, when
// there is one, for the volume and a wider range).
Bar live_bar(const ProvidedQuote &q, int64_t day, const Bar *same_day) {
  Bar b;
  b.day = day;
  // The open falls back from the quote to the provider's bar and then to the price. The low
  // ignores a zero quote low, and volume comes only from the provider's bar.
  b.o = q.open > 0 ? q.open : same_day ? same_day->o : q.price;
  b.c = q.price;
  b.h = std::max({q.high, b.o, b.c, same_day ? same_day->h : 0.0});
  b.l = std::min({q.low > 0 ? q.low : b.c, b.o, b.c});
  if (same_day && same_day->l > 0) b.l = std::min(b.l, same_day->l);
  b.v = same_day ? same_day->v : 0;
  return b;
}
} // namespace

std::shared_ptr<const ProvidedData> Market::provided(std::string_view symbol) const {
  std::shared_lock lock(import_mutex_);
  auto it = provided_.find(std::string(symbol));
  return it == provided_.end() ? nullptr : it->second;
}

// Null data removes the symbol's provider entry. Otherwise an extra instrument is created when the
// symbol is new, or renamed when it is already an extra and the name differs. This happens only
// for data that has prices, is not flagged unknown and belongs to a symbol without imports;
// universe instruments are never replaced.
void Market::set_provided(const std::string &symbol, std::shared_ptr<const ProvidedData> data, const std::string &name,
                          const std::string &sector) {
  std::unique_lock lock(import_mutex_);
  if (!data) {
    provided_.erase(symbol);
  } else {
    provided_[symbol] = data;
    const bool from_import = imported_.count(symbol) > 0;
    auto known = known_.find(symbol);
    const bool extra = extra_.count(symbol) > 0;
    if (!symbol.empty() && !data->unknown && data->has_prices() && !from_import &&
        (known == known_.end() || (extra && !name.empty() && known->second->name != name))) {
      Instrument in;
      in.symbol = symbol;
      in.name = name.empty() ? symbol : name;
      in.sector = sector.empty() ? "Unknown" : sector;
      in.ref_price = data->quote ? data->quote->value->price : data->daily->value->back().c;
      auto p = std::make_shared<const Instrument>(in);
      extra_[symbol] = p;
      known_[symbol] = p;
    }
  }
  // Counts every change to provided data, removals included.
  generation_.fetch_add(1);
}

// The provider's bars are expected to be sorted by day. The quote's session replaces or follows
// them when it is not older than their last bar and lies within the requested range.
std::vector<Bar> Market::provided_daily(const Instrument &in, const ProvidedData &p, int64_t from_day, int64_t to_day) {
  const Calendar &cal = Calendar::instance();
  std::vector<Bar> out;
  const ProvidedQuote *q = p.quote ? p.quote->value.get() : nullptr;
  const int64_t quote_day = q ? eastern_day(q->time_ms) : 0;
  if (p.daily && p.daily->value && !p.daily->value->empty()) {
    const std::vector<Bar> &bars = *p.daily->value;
    auto first = std::lower_bound(bars.begin(), bars.end(), from_day, [](const Bar &b, int64_t d) { return b.day < d; });
    for (auto it = first; it != bars.end() && it->day <= to_day; ++it) out.push_back(*it);
    if (q && quote_day >= bars.back().day && quote_day >= from_day && quote_day <= to_day) {
      const Bar *same = bars.back().day == quote_day ? &bars.back() : nullptr;
      const Bar live = live_bar(*q, quote_day, same);
      if (!out.empty() && out.back().day == quote_day) out.back() = live;
      else out.push_back(live);
    }
    return out;
  }
  if (!q) return out;
  // A quote without bars: the simulated history, scaled so that it ends at the quote's previous
  // close, and the quote's own session.
  Series &s = series(in);
  std::lock_guard lock(s.mutex);
  // iq is the last session before the quote's day. i1 stops there, so the simulation never
  // produces the quote's own session; live_bar supplies that one.
  const long iq = cal.index_on_or_before(quote_day - 1);
  long i0 = cal.index_on_or_before(from_day - 1) + 1;
  if (i0 < 1) i0 = 1;
  const long i1 = std::min(cal.index_on_or_before(to_day), iq);
  if (iq >= 1) {
    // i0 - 1 is needed because each simulated bar opens from the previous close.
    ensure(s, std::min(i0 - 1, iq), std::max(i1, iq));
    // k rescales the simulated path onto the real price: a simulated close of 80 before a previous
    // close of 100 gives k = 1.25, so every simulated price is multiplied by 1.25.
    const double k = q->prev_close / sim_close(s, iq);
    for (long i = i0; i <= i1; ++i) {
      Bar b = sim_bar(s, i);
      b.o = round_price(b.o * k);
      b.h = round_price(b.h * k);
      b.l = round_price(b.l * k);
      b.c = round_price(b.c * k);
      out.push_back(b);
    }
  }
  if (quote_day >= from_day && quote_day <= to_day) out.push_back(live_bar(*q, quote_day, nullptr));
  return out;
}

// Imported candles win over provider prices. nullptr means that imports or the simulation price
// the symbol.
std::shared_ptr<const ProvidedData> Market::provided_prices(const Instrument &in) const {
  std::shared_lock lock(import_mutex_);
  if (imported_.count(in.symbol)) return nullptr;
  auto p = provided_.find(in.symbol);
  return p != provided_.end() && p->second->has_prices() ? p->second : nullptr;
}

// The order of priority is imported candles, then provider prices, then simulation. The shared_ptr
// copies keep the data alive if another thread replaces it after the lock is released.
std::vector<Bar> Market::daily(const Instrument &in, int64_t from_day, int64_t to_day) {
  const Calendar &cal = Calendar::instance();
  std::vector<Bar> out;
  std::shared_ptr<const std::vector<Bar>> imported;
  std::shared_ptr<const ProvidedData> provided;
  {
    std::shared_lock lock(import_mutex_);
    auto it = imported_.find(in.symbol);
    if (it != imported_.end()) imported = it->second;
    auto p = provided_.find(in.symbol);
    if (p != provided_.end()) provided = p->second;
  }
  if (!imported && provided && provided->has_prices()) return provided_daily(in, *provided, from_day, to_day);
  Series &s = series(in);
  std::lock_guard lock(s.mutex);
  // An empty imported set falls through to plain simulation, and because imported is non-null,
  // provider prices are not used either.
  if (imported && !imported->empty()) {
    for (const Bar &b : *imported)
      if (b.day >= from_day && b.day <= to_day) out.push_back(b);
    const Bar &last = imported->back();
    // After the last imported day the simulation continues, scaled so that the last imported close
    // and the simulated close of that session coincide.
    if (to_day > last.day) {
      long il = cal.index_on_or_before(last.day);
      // Index 0 has no previous close for sim_bar, so the continuation starts at index 1 at the
      // earliest.
      if (il < 1) il = 1;
      const long ie = cal.index_on_or_before(to_day);
      if (ie > il) {
        ensure(s, il, ie);
        const double k = last.c / sim_close(s, il);
        for (long i = il + 1; i <= ie; ++i) {
          if (cal.day_at(static_cast<size_t>(i)) < from_day) continue;
          Bar b = sim_bar(s, i);
          b.o = round_price(b.o * k);
          b.h = round_price(b.h * k);
          b.l = round_price(b.l * k);
          b.c = round_price(b.c * k);
          out.push_back(b);
        }
      }
    }
    return out;
  }
  // This gives the first session on or after from_day. For a Saturday, the session on or before
  // Friday plus one is Monday's.
  long i0 = cal.index_on_or_before(from_day - 1) + 1;
  if (i0 < 1) i0 = 1;
  const long i1 = cal.index_on_or_before(to_day);
  if (i1 < i0) return out;
  ensure(s, i0 - 1, i1);
  out.reserve(static_cast<size_t>(i1 - i0 + 1));
  for (long i = i0; i <= i1; ++i) out.push_back(sim_bar(s, i));
  return out;
}

// The path is deterministic per symbol and day and does not depend on the minute asked for, so the
// prefix shown during a session is part of the same path that completes it.
std::vector<double> Market::minute_path(const Instrument &in, const Bar &bar) const {
  const uint64_t key = hash_text(in.symbol);
  Rng r(combine(seed_, key, static_cast<uint64_t>(bar.day), 11));
  const int n = kSessionMinutes;
  std::vector<double> path(static_cast<size_t>(n) + 1, bar.o);
  // The high and low times are distinct minutes inside the session, never its first or last point.
  // A collision moves the low 97 minutes on, wrapped back into 1..n-1.
  int th = 1 + static_cast<int>(r.below(static_cast<uint64_t>(n - 1)));
  int tl = 1 + static_cast<int>(r.below(static_cast<uint64_t>(n - 1)));
  if (tl == th) tl = (th + 97) % (n - 1) + 1;
  struct Point {
    int t;
    double v;
  };
  std::vector<Point> anchors = {{0, bar.o}, {th, bar.h}, {tl, bar.l}, {n, bar.c}};
  std::sort(anchors.begin(), anchors.end(), [](const Point &a, const Point &b) { return a.t < b.t; });
  const double scale = (bar.h - bar.l) * 0.04;
  for (size_t a = 0; a + 1 < anchors.size(); ++a) {
    const Point p = anchors[a], q = anchors[a + 1];
    const int len = q.t - p.t;
    std::vector<double> w(static_cast<size_t>(len) + 1, 0.0);
    for (int k = 1; k <= len; ++k) w[static_cast<size_t>(k)] = w[static_cast<size_t>(k - 1)] + r.normal();
    for (int k = 1; k <= len; ++k) {
      const double f = static_cast<double>(k) / len;
      // Brownian bridge: a straight line between the anchors plus a random walk with its endpoint
      // share removed, so the path hits both anchors. The noise is scaled by 4% of the day's range
      // and clamped to that range.
      const double x = p.v + (q.v - p.v) * f + scale * (w[static_cast<size_t>(k)] - f * w[static_cast<size_t>(len)]);
      path[static_cast<size_t>(p.t + k)] = round_price(std::clamp(x, bar.l, bar.h));
    }
  }
  // Rounding can shift the anchors, so they are written back exactly.
  path[0] = bar.o;
  path[static_cast<size_t>(th)] = bar.h;
  path[static_cast<size_t>(tl)] = bar.l;
  path[static_cast<size_t>(n)] = bar.c;
  return path;
}

std::vector<double> Market::minute_volume(const Instrument &in, const Bar &bar) const {
  const uint64_t key = hash_text(in.symbol);
  Rng r(combine(seed_, key, static_cast<uint64_t>(bar.day), 12));
  std::vector<double> w(kSessionMinutes);
  double total = 0;
  for (int k = 0; k < kSessionMinutes; ++k) {
    // x runs from -1 at the open to 1 at the close, which gives a U shape: weights near 3.0 at the
    // ends and 0.6 in mid-session, with a floor of 0.1.
    const double x = (k + 0.5) / kSessionMinutes * 2 - 1;
    const double v = std::max(0.1, 0.6 + 2.4 * x * x + 0.3 * r.normal());
    w[static_cast<size_t>(k)] = v;
    total += v;
  }
  // Each minute is rounded on its own, so the minutes need not sum exactly to the bar's volume.
  for (double &v : w) v = std::round(v / total * bar.v);
  return w;
}

namespace {
// The bar of a session that has run `minute` minutes.
Bar cut_bar(const Bar &full, const std::vector<double> &path, const std::vector<double> &vol, int minute) {
  Bar b = full;
  // Minute 0 yields a bar at the open with no volume. Minute m includes prices through path[m] and
  // the volumes of the minutes before m.
  b.c = path[static_cast<size_t>(minute)];
  b.h = b.l = path[0];
  b.v = 0;
  for (int k = 0; k <= minute; ++k) {
    b.h = std::max(b.h, path[static_cast<size_t>(k)]);
    b.l = std::min(b.l, path[static_cast<size_t>(k)]);
  }
  for (int k = 0; k < minute; ++k) b.v += vol[static_cast<size_t>(k)];
  return b;
}
} // namespace

std::vector<Bar> Market::daily_at(const Instrument &in, int64_t from_day, const MarketMoment &at) {
  std::vector<Bar> bars = daily(in, from_day, at.session_day);
  // A provider's bar of a running session is already as of its fetch.
  if (!bars.empty() && bars.back().day == at.session_day && at.minute < kSessionMinutes && !provided_prices(in)) {
    const Bar full = bars.back();
    bars.back() = cut_bar(full, minute_path(in, full), minute_volume(in, full), at.minute);
  }
  return bars;
}

std::optional<double> Market::market_cap_m(const Instrument &in, double price) const {
  if (in.ref_market_cap_m <= 0 || in.ref_price <= 0) return std::nullopt;
  // Scales the reference cap by price: a cap of 1000 million at a reference price of 50 becomes
  // 1100 at 55, rounded to two decimals.
  return std::round(in.ref_market_cap_m * price / in.ref_price * 100.0) / 100.0;
}

namespace {
void fill_change(Quote &q) {
  q.change = round_price(q.price - q.prev_close);
  if (std::abs(q.change) < 1e-9) q.change = 0;
  // A move from 100 to 101.5 gives 1.5, rounded to hundredths of a percent; a previous close that
  // is not positive gives 0.
  q.percent_change = q.prev_close > 0 ? std::round((q.price - q.prev_close) / q.prev_close * 10000.0) / 100.0 : 0;
}
} // namespace

Quote Market::provided_quote(const Instrument &in, const ProvidedData &p, const MarketMoment &at) {
  // A 40-calendar-day window leaves room for the previous session that the change is measured
  // against.
  const std::vector<Bar> bars = provided_daily(in, p, at.session_day - 40, at.session_day);
  const ProvidedQuote *live = p.quote ? p.quote->value.get() : nullptr;
  const int64_t live_day = live ? eastern_day(live->time_ms) : 0;
  // The live quote is used unless it belongs to a later session than the one requested or a
  // provider bar is newer than it.
  const bool use_live = live && live_day <= at.session_day && (bars.empty() || live_day >= bars.back().day);
  if (bars.empty() && !use_live) throw std::out_of_range("no prices for " + in.symbol + " at this time");
  const int64_t now = clock_.now_ms();
  Quote q;
  const Provenance *from = nullptr;
  if (use_live) {
    q.price = live->price;
    q.prev_close = live->prev_close;
    q.session_day = live_day;
    q.timestamp_ms = live->time_ms;
    const Bar *b = !bars.empty() && bars.back().day == live_day ? &bars.back() : nullptr;
    q.open = b ? b->o : live->open;
    q.high = b ? b->h : live->high;
    q.low = b ? b->l : live->low;
    q.volume = b ? b->v : 0;
    from = &p.quote->from;
  } else {
    const Bar &last = bars.back();
    q.price = last.c;
    q.prev_close = bars.size() >= 2 ? bars[bars.size() - 2].c : last.o;
    q.open = last.o;
    q.high = last.h;
    q.low = last.l;
    q.volume = last.v;
    q.session_day = last.day;
    from = p.daily ? &p.daily->from : &p.quote->from;
    // A running session is dated at its fetch time, capped at now; an older session is dated at
    // its close.
    q.timestamp_ms = last.day == at.session_day && at.open ? std::min(from->fetched_ms, now)
                                                          : Calendar::session_close_ms(last.day);
  }
  fill_change(q);
  q.market_open = at.open && q.session_day == at.session_day;
  // When the provider gives a share count (in millions), the cap is that count times the price;
  // otherwise it is the reference cap scaled by price.
  if (p.profile && p.profile->value->shares_m && *p.profile->value->shares_m > 0)
    q.market_cap_m = std::round(*p.profile->value->shares_m * q.price * 100.0) / 100.0;
  else
    q.market_cap_m = market_cap_m(in, q.price);
  q.provider = from->provider;
  q.stale = from->stale(now);
  q.fetched_ms = from->fetched_ms;
  return q;
}

Quote Market::quote(const Instrument &in, const MarketMoment &at) {
  if (auto p = provided_prices(in)) return provided_quote(in, *p, at);
  const std::vector<Bar> bars = daily_at(in, at.session_day - 40, at);
  if (bars.empty()) throw std::out_of_range("no prices for " + in.symbol + " at this time");
  const Bar &last = bars.back();
  Quote q;
  q.price = last.c;
  // With a single bar, the open stands in for the previous close.
  q.prev_close = bars.size() >= 2 ? bars[bars.size() - 2].c : last.o;
  q.change = round_price(q.price - q.prev_close);
  if (std::abs(q.change) < 1e-9) q.change = 0;
  q.percent_change = q.prev_close > 0 ? std::round((q.price - q.prev_close) / q.prev_close * 10000.0) / 100.0 : 0;
  q.open = last.o;
  q.high = last.h;
  q.low = last.l;
  q.volume = last.v;
  q.session_day = last.day;
  q.market_open = at.open && last.day == at.session_day;
  // An open session is dated now, so its timestamp follows the clock as the minutes pass.
  q.timestamp_ms = q.market_open ? clock_.now_ms() : Calendar::session_close_ms(last.day);
  q.imported = last.imported;
  q.market_cap_m = market_cap_m(in, q.price);
  return q;
}

namespace {
// Appends one candle to the parallel arrays of Candles, keeping them all the same length.
void push(Candles &c, int64_t t, double o, double h, double l, double cl, double v) {
  c.t.push_back(t);
  c.o.push_back(o);
  c.h.push_back(h);
  c.l.push_back(l);
  c.c.push_back(cl);
  c.v.push_back(v);
}

// Splits a session into bars of `step` minutes, up to `minutes` minutes.
void intraday_bars(Candles &out, const Bar &bar, const std::vector<double> &path, const std::vector<double> &vol,
                   int minutes, int step) {
  // Times are Unix seconds, and each bar starts step minutes after the one before.
  const int64_t open_s = Calendar::session_open_ms(bar.day) / 1000;
  // Before the first minute, a single flat bar at the open is shown.
  if (minutes == 0) {
    push(out, open_s, path[0], path[0], path[0], path[0], 0);
    return;
  }
  // The high and low span path[start] through path[end], and the volume covers minutes start to
  // end - 1. With step 5 and 12 minutes, bars start at 0, 5 and 10, and the last covers only
  // minutes 10 to 12.
  for (int start = 0; start < minutes; start += step) {
    const int end = std::min(start + step, minutes);
    double h = path[static_cast<size_t>(start)], l = h, v = 0;
    for (int k = start; k <= end; ++k) {
      h = std::max(h, path[static_cast<size_t>(k)]);
      l = std::min(l, path[static_cast<size_t>(k)]);
    }
    for (int k = start; k < end; ++k) v += vol[static_cast<size_t>(k)];
    push(out, open_s + start * 60, path[static_cast<size_t>(start)], h, l, path[static_cast<size_t>(end)], v);
  }
}
} // namespace

namespace {
// The provider's intraday bars of its latest `sessions` sessions up to `last_day`.
bool provided_intraday(Candles &out, const std::vector<IntradayBar> &bars, int sessions, int64_t last_day) {
  // Assumes the bars are in time order: a day is recorded when it first differs from the previous
  // bar's day, and days after last_day are skipped.
  std::vector<int64_t> days;
  for (const IntradayBar &b : bars) {
    const int64_t d = eastern_day(b.t * 1000);
    if (d <= last_day && (days.empty() || days.back() != d)) days.push_back(d);
  }
  if (days.empty()) return false;
  // The window starts at the sessions-th newest day, or at the oldest day when there are fewer.
  const int64_t first_day = days.size() > static_cast<size_t>(sessions) ? days[days.size() - static_cast<size_t>(sessions)] : days.front();
  for (const IntradayBar &b : bars) {
    const int64_t d = eastern_day(b.t * 1000);
    if (d >= first_day && d <= last_day) push(out, b.t, b.o, b.h, b.l, b.c, b.v);
  }
  // Returns false when no bar fell in the window, so the caller falls back to minute paths.
  return !out.t.empty();
}
} // namespace

Candles Market::candles(const Instrument &in, Timeframe tf, const MarketMoment &at) {
  Candles out;
  const auto provided = provided_prices(in);
  const int64_t now = clock_.now_ms();
  auto mark = [&out, now](const Provenance &from) {
    out.provider = from.provider;
    out.stale = from.stale(now);
    out.fetched_ms = from.fetched_ms;
  };
  if (tf == Timeframe::D1 || tf == Timeframe::D5) {
    // 1D shows one session in 5-minute bars; 5D shows five sessions in 15-minute bars.
    const int sessions = tf == Timeframe::D1 ? 1 : 5;
    const int step = tf == Timeframe::D1 ? 5 : 15;
    out.resolution = std::to_string(step);
    if (provided) {
      auto it = provided->intraday.find(step);
      if (it != provided->intraday.end() && it->second.value &&
          provided_intraday(out, *it->second.value, sessions, at.session_day)) {
        mark(it->second.from);
        return out;
      }
    }
    // Otherwise minute paths through the day's bars (the provider's, when it gives daily bars).
    std::vector<Bar> bars = daily(in, at.session_day - 30, at.session_day);
    // Only the last `sessions` bars of the window are expanded into intraday bars.
    const size_t first = bars.size() > static_cast<size_t>(sessions) ? bars.size() - static_cast<size_t>(sessions) : 0;
    for (size_t i = first; i < bars.size(); ++i) {
      const Bar &b = bars[i];
      // Past sessions run all their minutes and today's runs only up to at.minute. The path is
      // made for the whole day, so it matches what cut_bar shows.
      const int minutes = b.day == at.session_day ? at.minute : kSessionMinutes;
      std::vector<double> path = minute_path(in, b);
      std::vector<double> volume = minute_volume(in, b);
      if (provided && minutes > 0 && minutes < kSessionMinutes) {
        // A provided bar of a running session ends at the current price: its path is drawn over
        // the minutes that have passed.
        std::vector<double> p(static_cast<size_t>(minutes) + 1), v(static_cast<size_t>(minutes));
        // Compresses the full-day path onto the elapsed minutes. With half the session gone, p[k]
        // = path[2k] and v[k] sums minutes 2k and 2k+1, so the path still ends at the provider's
        // current close.
        for (int k = 0; k <= minutes; ++k) p[static_cast<size_t>(k)] = path[static_cast<size_t>(k * kSessionMinutes / minutes)];
        for (int k = 0; k < minutes; ++k)
          for (int j = k * kSessionMinutes / minutes; j < (k + 1) * kSessionMinutes / minutes; ++j)
            v[static_cast<size_t>(k)] += volume[static_cast<size_t>(j)];
        path.swap(p);
        volume.swap(v);
      }
      intraday_bars(out, b, path, volume, minutes, step);
      out.imported = out.imported || b.imported;
    }
    return out;
  }
  // Longer timeframes take their provenance from the provider's daily bars, when there are any.
  if (provided && provided->daily) mark(provided->daily->from);
  const Calendar &cal = Calendar::instance();
  // MAX starts at the calendar's first day.
  int64_t from = cal.day_at(0);
  switch (tf) {
  case Timeframe::M1: from = months_before(at.session_day, 1); break;
  case Timeframe::M3: from = months_before(at.session_day, 3); break;
  case Timeframe::M6: from = months_before(at.session_day, 6); break;
  case Timeframe::Y1: from = months_before(at.session_day, 12); break;
  case Timeframe::Y5: from = months_before(at.session_day, 60); break;
  case Timeframe::YTD: from = days_from_civil(civil_from_days(at.session_day).year, 1, 1); break;
  default: break;
  }
  const std::vector<Bar> bars = daily_at(in, from, at);
  for (const Bar &b : bars) out.imported = out.imported || b.imported;
  if (tf == Timeframe::Y5 || tf == Timeframe::MAX) {
    // Weekly (5Y) or monthly (MAX) bars.
    out.resolution = tf == Timeframe::Y5 ? "W" : "M";
    // Bars in one group share a key: the start day of the week for 5Y, and year × 12 + month for
    // MAX. Bars are grouped while consecutive keys match, so they must be in day order.
    auto group_of = [tf](int64_t day) -> int64_t {
      if (tf == Timeframe::Y5) return day - (weekday(day) + 6) % 7; // Monday of the week
      const CivilDate c = civil_from_days(day);
      return c.year * 12 + static_cast<int64_t>(c.month);
    };
    size_t i = 0;
    while (i < bars.size()) {
      const int64_t g = group_of(bars[i].day);
      const Bar &first = bars[i];
      double h = first.h, l = first.l, v = 0, c = first.c;
      while (i < bars.size() && group_of(bars[i].day) == g) {
        h = std::max(h, bars[i].h);
        l = std::min(l, bars[i].l);
        v += bars[i].v;
        c = bars[i].c;
        ++i;
      }
      // Each group opens at its first bar, closes at its last, and is timed at the open of its
      // first session.
      push(out, Calendar::session_open_ms(first.day) / 1000, first.o, h, l, c, v);
    }
    return out;
  }
  out.resolution = "D";
  for (const Bar &b : bars) push(out, Calendar::session_open_ms(b.day) / 1000, b.o, b.h, b.l, b.c, b.v);
  return out;
}

void Market::set_imported(const std::string &symbol, std::vector<Bar> bars) {
  // Sorted so that daily() can treat the last element as the newest imported day.
  std::sort(bars.begin(), bars.end(), [](const Bar &a, const Bar &b) { return a.day < b.day; });
  for (Bar &b : bars) b.imported = true;
  std::unique_lock lock(import_mutex_);
  // A symbol outside known_ becomes an extra named after itself, priced at its last imported
  // close, or at 100 when there are no bars.
  if (!known_.count(symbol)) {
    Instrument in;
    in.symbol = symbol;
    in.name = symbol;
    in.sector = "Unknown";
    in.ref_price = bars.empty() ? 100.0 : bars.back().c;
    auto p = std::make_shared<const Instrument>(in);
    extra_[symbol] = p;
    known_[symbol] = p;
  }
  // Replaces any earlier import of the symbol as a whole.
  imported_[symbol] = std::make_shared<const std::vector<Bar>>(std::move(bars));
  generation_.fetch_add(1);
}

bool Market::has_imported(const std::string &symbol) const {
  std::shared_lock lock(import_mutex_);
  return imported_.count(symbol) > 0;
}

} // namespace orv
