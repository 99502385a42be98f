#pragma once
// Trade calls: each user's own calls, their resolution against the market (target or stop
// reached, horizon elapsed) and the public feed of all users' calls.
#include "auth/auth.hpp"
#include "db/db.hpp"
#include "market/market.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace orv {

struct CallInput {
  std::string symbol;
  std::string call_type;
  double entry_price = 0, target_price = 0, stop_loss = 0;
  std::string time_horizon;
  std::string reasoning;
  double quantity = 1;
  std::string portfolio_id = "default-portfolio";
  std::string visibility = "public";
};

struct CallRecord {
  std::string id;
  int64_t user_id = 0;
  std::string author;
  CallInput in;
  std::string status = "ACTIVE";
  std::optional<std::string> outcome; // TARGET_HIT, STOP_HIT, EXPIRED, MANUAL
  std::optional<double> exit_price;
  int64_t created_at = 0;
  std::optional<int64_t> closed_at;
};

class CallsStore {
public:
  CallsStore(db::Pool &pool, Market &market);

  // Validates a request body; raises ApiError 400 with a message naming the first fault.
  CallInput parse_input(const nlohmann::json &body) const;

  CallRecord create(const User &user, const CallInput &in);
  // The user's calls, newest first, resolved up to now.
  std::vector<CallRecord> list(const User &user);
  // Closes one of the user's calls (MANUAL_CLOSE at the current price); a call that is already
  // closed is answered as it is. nullopt when the user has no call with this id.
  std::optional<CallRecord> close(const User &user, const std::string &id);
  // Public calls of all users, newest first.
  std::vector<CallRecord> feed(size_t limit);

  // The answer form of a call, with the current price and the result in percent.
  nlohmann::json to_json(const CallRecord &c);

  static int64_t horizon_ms(const std::string &horizon);

private:
  void resolve(std::vector<CallRecord> &calls);
  bool resolve_one(CallRecord &c, int64_t now);
  std::optional<double> current_price(const std::string &symbol);
  std::vector<CallRecord> query(db::Statement &st);

  db::Pool &pool_;
  Market &market_;
};

} // namespace orv
