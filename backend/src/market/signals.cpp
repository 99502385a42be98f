/*
 * Scans the simulated market's instruments for trading signals, and builds the terminal's top pick
 * and market-regime cards. scan() reads up to about 80 days of daily bars per instrument from
 * market_. It looks at the last three bars for breakouts, breakdowns, volume surges and RSI
 * extremes. It then adds news-driven, insider-buying and block-trade signals from content_. Signal
 * ids are hashed from the market seed, the instrument key and the day or item, so rescanning the
 * same moment gives the same ids. regime() calls breadth(), and breadth() and top_pick() use quant
 * helpers over closing prices.
 */
#include "market/signals.hpp"
#include "util/format.hpp"

#include "quant/indicators.hpp"
#include "quant/regime.hpp"

#include "util/random.hpp"
#include "util/time.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

namespace orv {

namespace {
constexpr auto fmt = util::format_number;
// snprintf cuts the output to fit the 200-byte buffer, so an oversized format gives truncated text
// rather than overflow.
std::string fmt2(const char *f, double a, double b) {
  char buf[200];
  std::snprintf(buf, sizeof buf, f, a, b);
  return buf;
}
// For example, 2.345e9 gives "$2.35B", 1.5e8 gives "$150.0M", and 950 gives "$950".
std::string money_compact(double v) {
  char buf[32];
  if (v >= 1e9) std::snprintf(buf, sizeof buf, "$%.2fB", v / 1e9);
  else if (v >= 1e6) std::snprintf(buf, sizeof buf, "$%.1fM", v / 1e6);
  else std::snprintf(buf, sizeof buf, "$%.0f", v);
  return buf;
}
std::string quote_url(const std::string &symbol) {
  std::string s = symbol;
  // Dots in symbols become dashes, so "BRK.B" gives the path segment "BRK-B".
  std::replace(s.begin(), s.end(), '.', '-');
  return "https://finance.yahoo.com/quote/" + s + "/";
}
double rsi14(const std::vector<Bar> &bars, size_t end) {
  // The loop reads bars[end-15], so fewer than 15 earlier bars returns the neutral 50. With no
  // losses the result is 100. For example, gains of 6 and losses of 2 give rs=3 and an RSI of 75.
  if (end < 15) return 50;
  double gain = 0, loss = 0;
  for (size_t i = end - 14; i <= end; ++i) {
    const double d = bars[i].c - bars[i - 1].c;
    (d > 0 ? gain : loss) += std::abs(d);
  }
  if (loss <= 1e-12) return 100;
  const double rs = gain / loss;
  return 100 - 100 / (1 + rs);
}
std::string hex_id(uint64_t v) {
  char buf[20];
  // The output is always 16 lowercase hex digits with zero padding, which fills the 20-byte
  // buffer.
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(v));
  return buf;
}
quant::Series closes_of(const std::vector<Bar> &bars) {
  quant::Series c;
  c.reserve(bars.size());
  for (const Bar &b : bars) c.push_back(b.c);
  return c;
}
} // namespace

nlohmann::json TerminalSignal::to_json() const {
  // Confidence is rounded to three decimals. Symbol, detail and the source object are added only
  // when non-empty.
  nlohmann::json j = {{"id", id},
                      {"timestamp", iso_time(timestamp_ms)},
                      {"type", type},
                      {"stream", stream},
                      {"summary", summary},
                      {"confidence", std::round(confidence * 1000) / 1000},
                      {"provider", "simulated"}};
  if (!symbol.empty()) j["symbol"] = symbol;
  if (!detail.empty()) j["detail"] = detail;
  if (!source_url.empty()) j["source"] = {{"label", source_label}, {"url", source_url}};
  return j;
}

TerminalScan SignalEngine::scan(const MarketMoment &at) {
  const auto started = std::chrono::steady_clock::now();
  const int64_t now = market_.clock().now_ms();
  TerminalScan out;
  out.scanners = kScanners;
  const auto instruments = market_.instruments();
  const Calendar &cal = Calendar::instance();
  for (const auto &in : instruments) {
    const InstrumentModel &model = market_.model(*in);
    // Instruments with fewer than 25 bars are skipped. Each examined bar needs the 20 bars before
    // it plus the bar before that for its return.
    const std::vector<Bar> bars = market_.daily_at(*in, at.session_day - 80, at);
    if (bars.size() < 25) continue;
    const uint64_t key = model.key;
    // Only the last three bars are examined. The j<21 guard keeps the 20-bar window inside the
    // vector.
    for (size_t j = bars.size() >= 3 ? bars.size() - 3 : 21; j < bars.size(); ++j) {
      if (j < 21) continue;
      const Bar &b = bars[j];
      // A bar is partial when it is today's session and the session is still open. Its signal is
      // then stamped at the current minute instead of the session close.
      const bool partial = b.day == at.session_day && at.minute < Calendar::kSessionMinutes;
      const int64_t when = partial ? now / kMsPerMinute * kMsPerMinute : Calendar::session_close_ms(b.day);
      double hi20 = 0, lo20 = 1e300, v20 = 0;
      // High, low and average volume are taken over the 20 bars before j, excluding j itself, so
      // "above hi20" means a new 20-day high.
      for (size_t k = j - 20; k < j; ++k) {
        hi20 = std::max(hi20, bars[k].h);
        lo20 = std::min(lo20, bars[k].l);
        v20 += bars[k].v / 20.0;
      }
      const double ret = b.c / bars[j - 1].c - 1;
      // z is the day's log return in units of the model's sigma. A |z| above 3 makes the signal
      // CRITICAL.
      const double z = std::log(b.c / bars[j - 1].c) / model.sigma;
      // During a partial session, the average volume is scaled by how much of the session has
      // passed, with a floor of 0.05. For example, at a quarter of the session, 1M shares against
      // a 2M average gives a ratio of 2.
      const double day_fraction = partial ? std::max(0.05, at.minute / static_cast<double>(Calendar::kSessionMinutes)) : 1.0;
      const double vol_ratio = v20 > 0 ? b.v / (v20 * day_fraction) : 1.0;
      auto make = [&](const char *kind, const char *stream, const char *type, double conf) {
        TerminalSignal s;
        // The id mixes the seed, instrument, bar day and signal kind. A kind repeats at most once
        // per bar, and rescans reproduce the same id.
        s.id = hex_id(combine(market_.seed(), key, static_cast<uint64_t>(b.day), hash_text(kind)));
        s.stream = stream;
        s.type = type;
        s.symbol = in->symbol;
        s.confidence = std::clamp(conf, 0.5, 0.99);
        s.timestamp_ms = when;
        s.source_label = "Price feed";
        s.source_url = quote_url(in->symbol);
        return s;
      };
      // For example, a close of 102 against hi20=100 adds 0.16, and a volume ratio of 3 adds 0.08,
      // giving a confidence of 0.84.
      if (b.c > hi20) {
        auto s = make("breakout", "neural", std::abs(z) > 3 ? "CRITICAL" : "ALPHA",
                      0.6 + std::min(0.3, (b.c / hi20 - 1) * 8) + std::min(0.08, (vol_ratio - 1) * 0.04));
        s.summary = in->symbol + " breaks out above its 20-day high";
        s.detail = fmt2("close %.2f vs 20d high %.2f", b.c, hi20) + fmt(", volume %.1fx average", vol_ratio);
        out.signals.push_back(std::move(s));
      } else if (b.c < lo20) {
        auto s = make("breakdown", "neural", std::abs(z) > 3 ? "CRITICAL" : "WARNING",
                      0.6 + std::min(0.3, (1 - b.c / lo20) * 8) + std::min(0.08, (vol_ratio - 1) * 0.04));
        s.summary = in->symbol + " breaks down below its 20-day low";
        s.detail = fmt2("close %.2f vs 20d low %.2f", b.c, lo20) + fmt(", volume %.1fx average", vol_ratio);
        out.signals.push_back(std::move(s));
      }
      // The volume signal is independent of breakout or breakdown, so one bar can give both. For
      // example, a ratio of 4.2 gives a confidence of 0.79.
      if (vol_ratio > 2.2) {
        auto s = make("volume", "flow", vol_ratio > 4 && std::abs(z) > 3 ? "CRITICAL" : ret >= 0 ? "ALPHA" : "WARNING",
                      0.55 + std::min(0.4, (vol_ratio - 2.2) * 0.12));
        s.summary = "Unusual volume in " + in->symbol +
                    (ret >= 0 ? " on an up move" : " on a down move");
        s.detail = fmt("%.1fx the 20-day average", vol_ratio) + fmt(", price %+.2f%%", ret * 100);
        out.signals.push_back(std::move(s));
      }
      const double rsi = rsi14(bars, j);
      // RSI above 78 or below 22 qualifies. For example, an RSI of 85 gives a confidence of 0.9.
      // The RSI signal overrides the source label and address set by make().
      if (rsi > 78 || rsi < 22) {
        auto s = make("rsi", "neural", rsi > 78 ? "WARNING" : "ALPHA", 0.55 + std::min(0.35, std::abs(rsi - 50) / 100));
        s.summary = in->symbol + (rsi > 78 ? " looks overbought" : " looks oversold");
        s.detail = fmt("RSI(14) %.0f", rsi);
        s.source_label = "Technical scan";
        std::string sym = in->symbol;
        std::replace(sym.begin(), sym.end(), '.', '-');
        s.source_url = "https://www.chartmill.com/stock/quote/" + sym + "/technical-analysis";
        out.signals.push_back(std::move(s));
      }
    }
    // ETFs get no news or insider signals.
    if (!in->etf) {
      // Headlines on large moves of the last sessions.
      for (const auto &n : content_.company_news(*in, at, 3)) {
        const Bar *day_bar = nullptr;
        size_t pos = 0;
        // A headline matches a session from 2 hours before its open to 22 hours after. The loop
        // keeps the last match, and starting at k=1 makes bars[pos-1] valid.
        for (size_t k = 1; k < bars.size(); ++k)
          if (Calendar::session_open_ms(bars[k].day) - 2 * 3600 * 1000 <= n.published_ms &&
              n.published_ms < Calendar::session_open_ms(bars[k].day) + 22 * 3600 * 1000) {
            day_bar = &bars[k];
            pos = k;
          }
        if (!day_bar) continue;
        const double z = std::log(day_bar->c / bars[pos - 1].c) / model.sigma;
        // Moves under 1.5 sigma are ignored. For example, |z|=2 gives a confidence of 0.75.
        if (std::abs(z) < 1.5) continue;
        TerminalSignal s;
        s.id = hex_id(combine(market_.seed(), key, hash_text(n.id), 77));
        s.stream = "sentiment";
        s.type = std::abs(z) > 3 ? "CRITICAL" : z > 0 ? "ALPHA" : "WARNING";
        s.symbol = in->symbol;
        s.summary = n.title;
        s.detail = fmt("session move %+.2f%%", (day_bar->c / bars[pos - 1].c - 1) * 100) +
                   fmt(", %.1f standard deviations", std::abs(z));
        s.confidence = std::clamp(0.55 + std::abs(z) * 0.1, 0.5, 0.99);
        s.timestamp_ms = n.published_ms;
        s.source_label = n.source;
        s.source_url = n.url;
        out.signals.push_back(std::move(s));
      }
      // Clusters of insider purchases.
      const auto trades = content_.insider_trades(*in, at.session_day - 14, at);
      int buys = 0;
      double value = 0;
      int64_t latest = 0;
      for (const auto &t : trades)
        if (t.type == "BUY") {
          ++buys;
          value += t.value;
          latest = std::max(latest, t.filing_ms);
        }
      if (buys >= 2) {
        TerminalSignal s;
        s.id = hex_id(combine(market_.seed(), key, static_cast<uint64_t>(latest), 78));
        s.stream = "flow";
        s.type = "ALPHA";
        s.symbol = in->symbol;
        s.summary = "Insider buying cluster at " + in->name;
        s.detail = std::to_string(buys) + " open-market purchases in two weeks, " + money_compact(value);
        s.confidence = std::clamp(0.65 + buys * 0.08, 0.5, 0.97);
        s.timestamp_ms = latest;
        s.source_label = "SEC Form 4";
        s.source_url = edgar_url(in->symbol, "4");
        out.signals.push_back(std::move(s));
      }
    }
  }
  // Block trades by institutions filed in the last two days.
  for (const auto &w : content_.whale_transactions(at, 4)) {
    // Insider trades, values under 1.5e8 and filings older than two days before now are skipped.
    if (w.insider || w.value < 1.5e8 || w.filing_ms < now - 2 * kMsPerDay) continue;
    TerminalSignal s;
    s.id = hex_id(combine(market_.seed(), hash_text(w.id), 79));
    s.stream = "flow";
    s.type = w.type == "BUY" ? "ALPHA" : "WARNING";
    s.symbol = w.symbol;
    s.summary = std::string("Block ") + (w.type == "BUY" ? "purchase" : "sale") + " of " + w.symbol + " by " + w.entity;
    s.detail = money_compact(w.value) + " (" + fmt("%.0f shares", w.shares) + ")";
    // Confidence grows with the log of the size. For example, 1.5e9 gives 0.6+0.3=0.9, and 1.5e8
    // gives 0.6.
    s.confidence = std::clamp(0.6 + std::log10(w.value / 1.5e8) * 0.3, 0.5, 0.97);
    s.timestamp_ms = w.filing_ms;
    s.source_label = "SEC filing";
    s.source_url = w.source_url;
    out.signals.push_back(std::move(s));
  }
  // The order is newest first, then higher confidence, then id. This makes it total, so equal
  // scans list signals identically.
  std::sort(out.signals.begin(), out.signals.end(), [](const TerminalSignal &a, const TerminalSignal &b) {
    if (a.timestamp_ms != b.timestamp_ms) return a.timestamp_ms > b.timestamp_ms;
    if (a.confidence != b.confidence) return a.confidence > b.confidence;
    return a.id < b.id;
  });
  // Evaluations in the last 24 hours: every scanner runs over every instrument each 5 minutes
  // of trading time.
  int64_t minutes = 0;
  // Trading minutes are summed over up to the three latest sessions, each clipped to the last 24
  // hours and to now. For example, 300 minutes gives 61 evaluations per scanner and instrument.
  for (long i = at.session; i >= 0 && i > at.session - 3; --i) {
    const int64_t day = cal.day_at(static_cast<size_t>(i));
    const int64_t open = Calendar::session_open_ms(day);
    const int64_t close = std::min(Calendar::session_close_ms(day), now);
    const int64_t start = std::max(open, now - kMsPerDay);
    if (close > start) minutes += (close - start) / kMsPerMinute;
  }
  out.processed_24h = static_cast<int64_t>(instruments.size()) * kScanners * (minutes / 5 + 1);
  out.latency_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
  return out;
}

nlohmann::json SignalEngine::top_pick(const MarketMoment &at) {
  std::shared_ptr<const Instrument> best;
  double best_score = 0, best_ret = 0, best_gap = 0, best_price = 0;
  for (const auto &in : market_.instruments()) {
    // Only non-ETFs with a reference market cap of at least 20000 (in the units of
    // ref_market_cap_m) and 50 bars qualify. The strict > keeps the earlier instrument on ties.
    if (in->etf || in->ref_market_cap_m < 20000) continue;
    const auto bars = market_.daily_at(*in, at.session_day - 90, at);
    if (bars.size() < 50) continue;
    const InstrumentModel &m = market_.model(*in);
    const quant::Series closes = closes_of(bars);
    const double score = *quant::volatility_scaled_momentum(closes, m.sigma);
    if (std::abs(score) > std::abs(best_score)) {
      best_score = score;
      best = in;
      // closes[size-21] is 20 bars back, so this is the 20-bar return.
      best_ret = closes.back() / closes[closes.size() - 21] - 1;
      best_gap = closes.back() / *quant::sma(closes, 50) - 1;
      best_price = closes.back();
    }
  }
  // A null result means no instrument qualified, or none scored above zero.
  if (!best) return nullptr;
  // For example, a score of 2.5 gives 55+30=85, which is capped at 95 and rounded.
  const double confidence = std::round(std::min(95.0, 55 + std::abs(best_score) * 12));
  return {{"symbol", best->symbol},
          {"name", best->name},
          {"bias", best_score >= 0 ? "Bullish" : "Bearish"},
          {"confidence", confidence},
          {"score", std::round(best_score * 100) / 100},
          {"price", best_price},
          {"timeHorizon", "Medium"},
          {"reason", fmt("20-day return %+.1f%%", best_ret * 100) + fmt(", price %+.1f%% versus its 50-day average", best_gap * 100)},
          {"generatedAt", iso_time(market_.clock().now_ms())},
          {"provider", "simulated"}};
}

std::pair<int, int> SignalEngine::breadth(const MarketMoment &at) {
  int above = 0, counted = 0;
  for (const auto &in : market_.instruments()) {
    if (in->etf) continue;
    // Instruments without enough closes for a 50-day average are left out of both counts. A close
    // equal to the average does not count as above.
    const quant::Series c = closes_of(market_.daily_at(*in, at.session_day - 80, at));
    const auto s50 = quant::sma(c, 50);
    if (!s50) continue;
    ++counted;
    if (c.back() > *s50) ++above;
  }
  return {above, counted};
}

nlohmann::json SignalEngine::regime(const MarketMoment &at) {
  auto spy = market_.instrument("SPY");
  if (!spy) return nullptr;
  const quant::Series closes = closes_of(market_.daily_at(*spy, at.session_day - 320, at));
  // SPY must exist and have at least 200 closes, or the card is null.
  if (closes.size() < 200) return nullptr;
  const double price = closes.back();
  const double s50 = *quant::sma(closes, 50), s200 = *quant::sma(closes, 200);
  const double vol = *quant::realised_volatility(closes, 20);
  const auto [above, counted] = breadth(at);
  // With no instruments counted, breadth shows 50%.
  const double breadth_pct = counted ? 100.0 * above / counted : 50.0;
  // The card's rule: the two moving-average votes and the level of volatility (breadth is shown,
  // not voted).
  quant::RegimeEvidence evidence;
  evidence.price = price;
  evidence.sma50 = s50;
  evidence.sma200 = s200;
  evidence.volatility = vol;
  const quant::RegimeCall call = quant::classify_regime(evidence);
  // The two trend regimes get card-specific names. Any other regime uses quant::regime_name.
  const char *regime = call.regime == quant::Regime::Bull   ? "Bull Trend"
                       : call.regime == quant::Regime::Bear ? "Bear Trend"
                                                            : quant::regime_name(call.regime);
  const double confidence = call.confidence;
  // This is the distance from the 200-day average. For example, a price of 110 against 100 is
  // shown as "+10.0%".
  const double dist = price / s200 - 1;
  return {{"regime", regime},
          {"confidence", confidence},
          {"index", "S&P 500"},
          {"symbol", "SPY"},
          {"price", price},
          {"indicators",
           {{{"name", "50-day vs 200-day average"}, {"status", s50 > s200 ? "Bullish" : "Bearish"}},
            {{"name", "Price vs 200-day average"}, {"status", fmt("%+.1f%%", dist * 100)}},
            {{"name", "Realized volatility (20d)"}, {"status", fmt("%.1f%%", vol * 100)}},
            {{"name", "Breadth: stocks above 50-day"}, {"status", fmt("%.0f%%", breadth_pct)}}}},
          {"asOf", date_text(at.session_day)},
          {"generatedAt", iso_time(market_.clock().now_ms())},
          {"provider", "simulated"}};
}

} // namespace orv
