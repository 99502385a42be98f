/*
 * Keeps users' BUY, SELL and HOLD calls in the calls table and settles them against the market's
 * minute price paths. parse_input turns a JSON body into a checked CallInput, and create inserts
 * it as ACTIVE. list, feed and close read rows through query, then pass them through resolve.
 * resolve marks each call whose target or stop was touched, or whose horizon ran out, and writes
 * only those changes back, and only to rows still ACTIVE. to_json renders a record with its live
 * price and percentage return.
 */
#include "store/calls.hpp"

#include "auth/crypto.hpp"
#include "http/errors.hpp"
#include "util/csv.hpp"
#include "util/time.hpp"

#include <cmath>

namespace orv {

namespace {
// Column positions here are the indexes query reads. The trailing space lets each caller append
// its WHERE clause, and the inner join drops calls whose user row is missing.
constexpr const char *kSelect =
    "SELECT c.id, c.user_id, u.username, c.symbol, c.call_type, c.entry_price, c.target_price, c.stop_loss, "
    "c.time_horizon, c.reasoning, c.quantity, c.portfolio_id, c.visibility, c.status, c.outcome, c.exit_price, "
    "c.created_at, c.closed_at FROM calls c JOIN users u ON u.id = c.user_id ";

// A missing or null field throws only when required, otherwise it yields the fallback. Any value
// given must be finite and in (0, 1e9].
double price_field(const nlohmann::json &body, const char *name, bool required, double fallback) {
  auto it = body.find(name);
  if (it == body.end() || it->is_null()) {
    if (required) throw bad_request(std::string("Field '") + name + "' is required.");
    return fallback;
  }
  if (!it->is_number()) throw bad_request(std::string("Field '") + name + "' must be a number.");
  const double v = it->get<double>();
  if (!std::isfinite(v) || v <= 0 || v > 1e9)
    throw bad_request(std::string("Field '") + name + "' must be a number above 0.");
  return v;
}

// Characters (Unicode code points) of a UTF-8 text: every byte that does not continue a sequence.
size_t characters(const std::string &utf8) {
  size_t n = 0;
  for (unsigned char c : utf8)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

// An absent or null field returns the fallback without the length check. The limit counts code
// points, not bytes.
std::string text_field(const nlohmann::json &body, const char *name, size_t max_len, const std::string &fallback) {
  auto it = body.find(name);
  if (it == body.end() || it->is_null()) return fallback;
  if (!it->is_string()) throw bad_request(std::string("Field '") + name + "' must be a string.");
  std::string v = it->get<std::string>();
  if (characters(v) > max_len)
    throw bad_request(std::string("Field '") + name + "' is longer than " + std::to_string(max_len) + " characters.");
  return v;
}
} // namespace

CallsStore::CallsStore(db::Pool &pool, Market &market) : pool_(pool), market_(market) {}

// SHORT is 7 days, LONG is 90, and any other text, MEDIUM included, is 30.
int64_t CallsStore::horizon_ms(const std::string &h) {
  const int64_t days = h == "SHORT" ? 7 : h == "LONG" ? 90 : 30;
  return days * kMsPerDay;
}

// Checks run field by field, so the first bad field is the one reported. The symbol is trimmed and
// upper-cased, and it must both be well formed and be known to the market.
CallInput CallsStore::parse_input(const nlohmann::json &body) const {
  if (!body.is_object()) throw bad_request("The request body must be a JSON object.");
  CallInput in;
  in.symbol = to_upper(trim(text_field(body, "symbol", 16, "")));
  if (in.symbol.empty()) throw bad_request("Field 'symbol' is required.");
  if (!valid_symbol(in.symbol) || !market_.instrument(in.symbol))
    throw bad_request("Unknown symbol '" + in.symbol + "'.");
  std::string type = text_field(body, "callType", 8, "");
  // "type" is read only when "callType" is absent, null or empty.
  if (type.empty()) type = text_field(body, "type", 8, "");
  in.call_type = to_upper(type);
  if (in.call_type != "BUY" && in.call_type != "SELL" && in.call_type != "HOLD")
    throw bad_request("Field 'callType' must be BUY, SELL or HOLD.");
  in.entry_price = price_field(body, "entryPrice", true, 0);
  in.target_price = price_field(body, "targetPrice", true, 0);
  in.stop_loss = price_field(body, "stopLoss", true, 0);
  // Prices must bracket the entry in the call's direction: a BUY at 100 with target 110 and stop
  // 95 passes, while target 100 fails. HOLD calls take any order.
  if (in.call_type == "BUY") {
    if (in.target_price <= in.entry_price) throw bad_request("Target must be above entry for a BUY call.");
    if (in.stop_loss >= in.entry_price) throw bad_request("Stop must be below entry for a BUY call.");
  } else if (in.call_type == "SELL") {
    if (in.target_price >= in.entry_price) throw bad_request("Target must be below entry for a SELL call.");
    if (in.stop_loss <= in.entry_price) throw bad_request("Stop must be above entry for a SELL call.");
  }
  in.time_horizon = to_upper(text_field(body, "timeHorizon", 8, ""));
  if (in.time_horizon != "SHORT" && in.time_horizon != "MEDIUM" && in.time_horizon != "LONG")
    throw bad_request("Field 'timeHorizon' must be SHORT, MEDIUM or LONG.");
  in.reasoning = text_field(body, "reasoning", 2000, "");
  auto q = body.find("quantity");
  // Without a quantity field, the CallInput's default value stays.
  if (q != body.end() && !q->is_null()) {
    if (!q->is_number()) throw bad_request("Field 'quantity' must be a number.");
    const double v = q->get<double>();
    if (!std::isfinite(v) || v <= 0 || v > 1e12) throw bad_request("Field 'quantity' must be a number above 0.");
    in.quantity = v;
  }
  in.portfolio_id = text_field(body, "portfolioId", 100, "default-portfolio");
  // An explicitly empty id also falls back to the default portfolio.
  if (in.portfolio_id.empty()) in.portfolio_id = "default-portfolio";
  in.visibility = text_field(body, "visibility", 10, "public");
  if (in.visibility != "public" && in.visibility != "private")
    throw bad_request("Field 'visibility' must be public or private.");
  return in;
}

CallRecord CallsStore::create(const User &user, const CallInput &in) {
  CallRecord c;
  c.id = "call_" + crypto::random_hex(12);
  c.user_id = user.id;
  c.author = user.username;
  c.in = in;
  // The creation time comes from the market clock, the same clock resolve measures horizons
  // against.
  c.created_at = market_.clock().now_ms();
  auto conn = pool_.acquire();
  db::Transaction tx(*conn);
  conn->prepare("INSERT INTO calls(id, user_id, symbol, call_type, entry_price, target_price, stop_loss, time_horizon, "
                "reasoning, quantity, portfolio_id, visibility, status, created_at) "
                "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 'ACTIVE', ?)")
      .bind_all(c.id, user.id, in.symbol, in.call_type, in.entry_price, in.target_price, in.stop_loss,
                in.time_horizon, in.reasoning, in.quantity, in.portfolio_id, in.visibility, c.created_at)
      .run();
  tx.commit();
  return c;
}

// Fills records by kSelect's column order. Outcome, exit price and close time stay unset when
// their column is NULL.
std::vector<CallRecord> CallsStore::query(db::Statement &st) {
  std::vector<CallRecord> out;
  while (st.step()) {
    CallRecord c;
    c.id = st.get_text(0);
    c.user_id = st.get_int(1);
    c.author = st.get_text(2);
    c.in.symbol = st.get_text(3);
    c.in.call_type = st.get_text(4);
    c.in.entry_price = st.get_double(5);
    c.in.target_price = st.get_double(6);
    c.in.stop_loss = st.get_double(7);
    c.in.time_horizon = st.get_text(8);
    c.in.reasoning = st.get_text(9);
    c.in.quantity = st.get_double(10);
    c.in.portfolio_id = st.get_text(11);
    c.in.visibility = st.get_text(12);
    c.status = st.get_text(13);
    if (!st.is_null(14)) c.outcome = st.get_text(14);
    c.exit_price = st.get_opt_double(15);
    c.created_at = st.get_int(16);
    c.closed_at = st.get_opt_int(17);
    out.push_back(std::move(c));
  }
  return out;
}

std::vector<CallRecord> CallsStore::list(const User &user) {
  std::vector<CallRecord> calls;
  {
    auto conn = pool_.acquire();
    // Newest first, with ties broken by id so the order is stable.
    auto st = conn->prepare(std::string(kSelect) + "WHERE c.user_id = ? ORDER BY c.created_at DESC, c.id");
    st.bind(1, user.id);
    // The block releases this connection before resolve acquires one for its updates.
    calls = query(st);
  }
  resolve(calls);
  return calls;
}

std::vector<CallRecord> CallsStore::feed(size_t limit) {
  std::vector<CallRecord> calls;
  {
    auto conn = pool_.acquire();
    auto st = conn->prepare(std::string(kSelect) +
                            "WHERE c.visibility = 'public' ORDER BY c.created_at DESC, c.id LIMIT ?");
    st.bind(1, static_cast<int64_t>(limit));
    calls = query(st);
  }
  resolve(calls);
  return calls;
}

// Finds only a call the user owns, giving nullopt for any other id. A call already settled,
// including one resolve settles just now, comes back unchanged.
std::optional<CallRecord> CallsStore::close(const User &user, const std::string &id) {
  std::vector<CallRecord> found;
  {
    auto conn = pool_.acquire();
    auto st = conn->prepare(std::string(kSelect) + "WHERE c.id = ? AND c.user_id = ?");
    st.bind_all(id, user.id);
    found = query(st);
  }
  if (found.empty()) return std::nullopt;
  // Without this, a call whose target was hit earlier would be closed manually at today's price.
  resolve(found); // a target or stop reached before the close counts first
  CallRecord c = found.front();
  if (c.status != "ACTIVE") return c;
  const int64_t now = market_.clock().now_ms();
  const auto price = current_price(c.in.symbol);
  auto conn = pool_.acquire();
  db::Transaction tx(*conn);
  // The ACTIVE guard makes this update lose to any resolve or close that committed first.
  // changes() then tells whether this request won.
  conn->prepare("UPDATE calls SET status = 'MANUAL_CLOSE', outcome = 'MANUAL', exit_price = ?, closed_at = ? "
                "WHERE id = ? AND user_id = ? AND status = 'ACTIVE'")
      .bind_all(price, now, c.id, user.id)
      .run();
  const bool changed = conn->changes() == 1;
  tx.commit();
  if (changed) {
    c.status = "MANUAL_CLOSE";
    c.outcome = "MANUAL";
    c.exit_price = price;
    c.closed_at = now;
    return c;
  }
  // Closed by a concurrent request in the meantime: answer with the stored state.
  auto again = pool_.acquire();
  auto st = again->prepare(std::string(kSelect) + "WHERE c.id = ? AND c.user_id = ?");
  st.bind_all(id, user.id);
  auto latest = query(st);
  // Empty only if the row disappeared between the two reads.
  return latest.empty() ? std::optional<CallRecord>() : latest.front();
}

// Gives nullopt for a symbol the market does not know, or for a moment outside its calendar.
std::optional<double> CallsStore::current_price(const std::string &symbol) {
  auto in = market_.instrument(symbol);
  if (!in) return std::nullopt;
  try {
    return market_.quote(*in, market_moment(market_.clock().now_ms())).price;
  } catch (const std::out_of_range &) {
    return std::nullopt;
  }
}

// Scans from creation to the earlier of now and expiry. It returns true only when it has changed
// c, and the first minute touching either level settles the call.
bool CallsStore::resolve_one(CallRecord &c, int64_t now) {
  auto in = market_.instrument(c.in.symbol);
  if (!in) return false;
  const int64_t expiry = c.created_at + horizon_ms(c.in.time_horizon);
  const int64_t end = std::min(now, expiry);
  // Created at or after the end moment means no time has elapsed, so nothing changes.
  if (end <= c.created_at) return false;
  const MarketMoment from = market_moment(c.created_at);
  const MarketMoment to = market_moment(end);
  // HOLD calls are never stopped out or taken profit; they can only expire.
  if (c.in.call_type != "HOLD" && to.session >= from.session) {
    const bool buy = c.in.call_type == "BUY";
    for (const Bar &bar : market_.daily(*in, from.session_day, to.session_day)) {
      int m0 = 0, m1 = Calendar::kSessionMinutes;
      if (bar.day == from.session_day) {
        // A creation minute at or past the session's length means the call came after that session
        // closed, so its bar is skipped.
        if (from.minute >= Calendar::kSessionMinutes) continue; // created after that session
        // Scanning starts after the creation minute, so the entry minute itself never settles the
        // call.
        m0 = from.minute + 1;
      }
      // On the last day, minutes after the end moment are left out.
      if (bar.day == to.session_day) m1 = std::min(m1, to.minute);
      if (m0 > m1) continue;
      const bool whole = m0 == 0 && m1 == Calendar::kSessionMinutes;
      const bool touched = buy ? (bar.h >= c.in.target_price || bar.l <= c.in.stop_loss)
                               : (bar.l <= c.in.target_price || bar.h >= c.in.stop_loss);
      // A full session whose high and low never reach either level is skipped without loading its
      // minute path. For a BUY with target 110 and stop 95, a bar with high 108 and low 96 is
      // passed over. Partial sessions are always scanned, because their high or low may come from
      // minutes outside the window.
      if (whole && !touched) continue;
      const auto path = market_.minute_path(*in, bar);
      for (int m = m0; m <= m1; ++m) {
        const double p = path[static_cast<size_t>(m)];
        const bool stop = buy ? p <= c.in.stop_loss : p >= c.in.stop_loss;
        const bool target = buy ? p >= c.in.target_price : p <= c.in.target_price;
        if (stop || target) {
          c.status = "CLOSED";
          c.outcome = stop ? "STOP_HIT" : "TARGET_HIT";
          c.exit_price = p;
          // The close time is the start of minute m after that session's open.
          c.closed_at = Calendar::session_open_ms(bar.day) + static_cast<int64_t>(m) * kMsPerMinute;
          return true;
        }
      }
    }
  }
  // Here end equals expiry, so the exit price is the quote at the expiry moment. A quote that
  // throws out_of_range is caught by resolve.
  if (now >= expiry) {
    c.status = "EXPIRED";
    c.outcome = "EXPIRED";
    c.exit_price = market_.quote(*in, to).price;
    c.closed_at = expiry;
    return true;
  }
  return false;
}

// Settles calls in memory, then writes them in one transaction. Pointers into calls stay valid
// because the vector is never resized here.
void CallsStore::resolve(std::vector<CallRecord> &calls) {
  const int64_t now = market_.clock().now_ms();
  std::vector<CallRecord *> changed;
  for (auto &c : calls) {
    if (c.status != "ACTIVE") continue;
    try {
      if (resolve_one(c, now)) changed.push_back(&c);
    } catch (const std::out_of_range &) {
      // Outside the market's calendar: stays active.
    }
  }
  if (changed.empty()) return;
  auto conn = pool_.acquire();
  db::Transaction tx(*conn);
  for (CallRecord *c : changed)
    conn->prepare("UPDATE calls SET status = ?, outcome = ?, exit_price = ?, closed_at = ? "
                  "WHERE id = ? AND status = 'ACTIVE'")
        .bind_all(c->status, c->outcome, c->exit_price, c->closed_at, c->id)
        .run();
  tx.commit();
}

// The mark is the live price for an active call and the exit price otherwise. The return is
// rounded to two decimals and negated for SELL. A BUY at 100 marked at 103.456 gives
// round(345.6)/100 = 3.46, and a SELL at 100 marked at 95 gives 5.0. HOLD is counted like BUY.
nlohmann::json CallsStore::to_json(const CallRecord &c) {
  using nlohmann::json;
  const std::optional<double> current = current_price(c.in.symbol);
  const std::optional<double> mark = c.status == "ACTIVE" ? current : c.exit_price;
  json pnl = nullptr;
  if (mark && c.in.entry_price > 0) {
    const double sign = c.in.call_type == "SELL" ? -1.0 : 1.0;
    pnl = std::round(sign * (*mark - c.in.entry_price) / c.in.entry_price * 10000.0) / 100.0;
  }
  return {{"id", c.id},
          {"symbol", c.in.symbol},
          {"callType", c.in.call_type},
          {"type", c.in.call_type},
          {"entryPrice", c.in.entry_price},
          {"targetPrice", c.in.target_price},
          {"stopLoss", c.in.stop_loss},
          {"timeHorizon", c.in.time_horizon},
          {"reasoning", c.in.reasoning},
          {"quantity", c.in.quantity},
          {"portfolioId", c.in.portfolio_id},
          {"visibility", c.in.visibility},
          {"status", c.status},
          {"outcome", c.outcome ? json(*c.outcome) : json(nullptr)},
          {"createdAt", c.created_at},
          {"closedAt", c.closed_at ? json(*c.closed_at) : json(nullptr)},
          {"authorId", c.author},
          {"currentPrice", current ? json(*current) : json(nullptr)},
          {"exitPrice", c.exit_price ? json(*c.exit_price) : json(nullptr)},
          {"pnlPercent", pnl}};
}

} // namespace orv
