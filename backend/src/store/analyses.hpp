#pragma once
// Analyses kept for later lookups, one per kind, symbol and variant (the latest replaces the
// one before).
#include "db/db.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace orv {

struct StoredAnalysis {
  nlohmann::json body;
  int64_t created_at = 0;
};

class AnalysesStore {
public:
  explicit AnalysesStore(db::Pool &pool) : pool_(pool) {}
  std::optional<StoredAnalysis> load(const std::string &kind, const std::string &symbol, const std::string &variant);
  void save(const std::string &kind, const std::string &symbol, const std::string &variant,
            const nlohmann::json &body, int64_t created_at);

private:
  db::Pool &pool_;
};

} // namespace orv
