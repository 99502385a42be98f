/*
 * Reads the assistant request body: the question in 'query' is required, trimmed and bounded,
 * while 'grid' and 'context' are copied in only when present, not null and objects. Every shape
 * fault is a 400.
 */
#include "http/assistant_request.hpp"

#include "util/csv.hpp"

namespace orv {

using json = nlohmann::json;

assistant::Request read_assistant_request(const json &body) {
  if (!body.is_object()) throw bad_request("The body must be a JSON object with the field 'query'.");
  const auto query = body.find("query");
  if (query == body.end() || !query->is_string()) throw bad_request("Field 'query' must be text.");
  const std::string text = trim(query->get<std::string>());
  if (text.empty()) throw bad_request("Field 'query' must not be empty.");
  // The limit applies to the trimmed text and counts bytes of the string, not characters.
  if (text.size() > kAssistantQueryLimit)
    throw bad_request("Field 'query' must be at most " + std::to_string(kAssistantQueryLimit) + " characters.");
  assistant::Request request;
  request.query = text;
  if (auto grid = body.find("grid"); grid != body.end() && !grid->is_null()) {
    if (!grid->is_object()) throw bad_request("Field 'grid' must be an object of cells.");
    request.grid = *grid;
  }
  // 'messages' is only checked for type here; null or absent passes.
  if (auto messages = body.find("messages"); messages != body.end() && !messages->is_null() && !messages->is_array())
    throw bad_request("Field 'messages' must be an array.");
  if (auto context = body.find("context"); context != body.end() && !context->is_null()) {
    if (!context->is_object()) throw bad_request("Field 'context' must be an object.");
    request.context = *context;
  }
  return request;
}

} // namespace orv
