/*
 * Checks a user's workspace document for the shapes the grid reads, then stores it as one JSON
 * text per user. validate looks only at the keys cells, colWidths, messages and charts, and only
 * when they are present; every other key passes through unchecked. save serialises the document
 * and upserts it in a transaction. load parses that text back together with its last update time.
 */
#include "store/workspace.hpp"

#include "http/errors.hpp"

namespace orv {

void WorkspaceStore::validate(const nlohmann::json &doc) {
  // The document itself must be an object; an array or scalar is refused before any key is looked
  // up.
  if (!doc.is_object()) throw bad_request("Field 'data' must be an object holding the workspace document.");
  if (auto it = doc.find("cells"); it != doc.end()) {
    if (!it->is_object()) throw bad_request("Field 'data.cells' must be an object.");
    // Any cell id is kept: the assistant may write entries outside the grid, which the grid
    // stores like any other. Refusing one would refuse every later save of the whole document.
    for (auto &[id, cell] : it->items()) {
      // Ids are cut to 32 characters in the message so that an over-long key cannot swell the
      // error answer.
      if (!cell.is_object()) throw bad_request("Cell '" + id.substr(0, 32) + "' must be an object.");
      // A missing value is accepted, and so are numbers, booleans and null, although the message
      // speaks only of text.
      if (auto v = cell.find("value"); v != cell.end() && !(v->is_string() || v->is_number() || v->is_boolean() || v->is_null()))
        throw bad_request("The value of cell '" + id.substr(0, 32) + "' must be text.");
      if (auto s = cell.find("style"); s != cell.end() && !(s->is_object() || s->is_null()))
        throw bad_request("The style of cell '" + id.substr(0, 32) + "' must be an object.");
    }
  }
  if (auto it = doc.find("colWidths"); it != doc.end()) {
    if (!it->is_object()) throw bad_request("Field 'data.colWidths' must be an object.");
    for (auto &[col, w] : it->items())
      if (!w.is_number()) throw bad_request("The width of column '" + col + "' must be a number.");
  }
  if (auto it = doc.find("messages"); it != doc.end()) {
    if (!it->is_array()) throw bad_request("Field 'data.messages' must be an array.");
    for (auto &m : *it)
      if (!m.is_object()) throw bad_request("Every message must be an object.");
  }
  if (auto it = doc.find("charts"); it != doc.end()) {
    if (!it->is_array()) throw bad_request("Field 'data.charts' must be an array.");
    for (auto &c : *it)
      if (!c.is_object()) throw bad_request("Every chart must be an object.");
  }
}

std::optional<StoredWorkspace> WorkspaceStore::load(int64_t user_id) {
  auto conn = pool_.acquire();
  auto st = conn->prepare("SELECT document, updated_at FROM workspaces WHERE user_id = ?");
  st.bind(1, user_id);
  // No row means the user has never saved, so the caller gets nullopt rather than an empty
  // document.
  if (!st.step()) return std::nullopt;
  StoredWorkspace w;
  // The stored text was written by save through dump, so it parses back as JSON;
  // nlohmann::json::parse throws if it does not.
  w.document = nlohmann::json::parse(st.get_text(0));
  w.updated_at = st.get_int(1);
  return w;
}

void WorkspaceStore::save(int64_t user_id, const nlohmann::json &document, int64_t now_ms) {
  // The document is serialised before a connection is taken, so the connection is held only for
  // the write.
  const std::string text = document.dump();
  auto conn = pool_.acquire();
  db::Transaction tx(*conn);
  // There is one row per user: a second save for the same user_id overwrites document and
  // updated_at instead of adding a row.
  conn->prepare("INSERT INTO workspaces(user_id, document, updated_at) VALUES (?, ?, ?) "
                "ON CONFLICT(user_id) DO UPDATE SET document = excluded.document, updated_at = excluded.updated_at")
      .bind_all(user_id, text, now_ms)
      .run();
  // Commit comes only after run returns; an exception from the statement leaves the transaction
  // uncommitted.
  tx.commit();
}

} // namespace orv
