#pragma once
// One workspace document per user, stored whole.
#include "db/db.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace orv {

struct StoredWorkspace {
  nlohmann::json document;
  int64_t updated_at = 0;
};

class WorkspaceStore {
public:
  explicit WorkspaceStore(db::Pool &pool) : pool_(pool) {}
  // Checks the document's shape; raises ApiError 400 naming the first fault.
  static void validate(const nlohmann::json &document);
  std::optional<StoredWorkspace> load(int64_t user_id);
  // Replaces the user's document in one transaction.
  void save(int64_t user_id, const nlohmann::json &document, int64_t now_ms);

private:
  db::Pool &pool_;
};

} // namespace orv
