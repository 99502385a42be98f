/*
 * Keeps one JSON analysis per kind, symbol and variant: save upserts the serialised body with its
 * creation time, and load parses it back.
 */
#include "store/analyses.hpp"

namespace orv {

std::optional<StoredAnalysis> AnalysesStore::load(const std::string &kind, const std::string &symbol,
                                                  const std::string &variant) {
  auto conn = pool_.acquire();
  auto st = conn->prepare("SELECT body, created_at FROM analyses WHERE kind = ? AND symbol = ? AND variant = ?");
  st.bind_all(kind, symbol, variant);
  // No row for that triple gives nullopt; a stored body that is not valid JSON makes parse throw.
  if (!st.step()) return std::nullopt;
  StoredAnalysis a;
  a.body = nlohmann::json::parse(st.get_text(0));
  a.created_at = st.get_int(1);
  return a;
}

void AnalysesStore::save(const std::string &kind, const std::string &symbol, const std::string &variant,
                         const nlohmann::json &body, int64_t created_at) {
  const std::string text = body.dump();
  auto conn = pool_.acquire();
  // The upsert needs a unique key over the three columns, and it overwrites the earlier body and
  // time.
  conn->prepare("INSERT INTO analyses(kind, symbol, variant, body, created_at) VALUES (?, ?, ?, ?, ?) "
                "ON CONFLICT(kind, symbol, variant) DO UPDATE SET body = excluded.body, created_at = excluded.created_at")
      .bind_all(kind, symbol, variant, text, created_at)
      .run();
}

} // namespace orv
