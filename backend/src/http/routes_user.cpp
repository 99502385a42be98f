// Each user's own records: calls and the workspace document.
//
// Answer shape of "/api/calls": the envelope {"success": true, "data": ...} everywhere. The list
// is data (an array of calls). A created or closed call is data and, in addition, the same call's
// fields at the top level of the answer, so that readers of the bare object find `id`, `status`,
// `createdAt` and `closedAt` without unwrapping.
#include "http/app.hpp"

#include <regex>

namespace orv {

namespace {
json with_top_level(json call) {
  json body = envelope(call);
  for (auto &[k, v] : call.items())
    if (!body.contains(k)) body[k] = v;
  return body;
}
} // namespace

void register_user_routes(AppCore &app) {
  app.route("GET", "/api/calls/feed", Access::User, [&app](RequestCtx &c) {
    const int64_t limit = int_param(c.req, "limit", 100, 1, 500);
    app.sync_imports();
    json list = json::array();
    for (const auto &call : app.calls->feed(static_cast<size_t>(limit))) list.push_back(app.calls->to_json(call));
    send_json(c.res, envelope(list));
  });

  app.route("GET", "/api/calls", Access::User, [&app](RequestCtx &c) {
    app.sync_imports();
    json list = json::array();
    for (const auto &call : app.calls->list(*c.user)) list.push_back(app.calls->to_json(call));
    send_json(c.res, envelope(list));
  });

  app.route("POST", "/api/calls", Access::User, [&app](RequestCtx &c) {
    const json body = parse_json_body(c.req, app.config.json_body_limit);
    const CallInput in = app.calls->parse_input(body);
    const CallRecord call = app.calls->create(*c.user, in);
    send_json(c.res, with_top_level(app.calls->to_json(call)), 201);
  });

  app.route("POST", R"(/api/calls/([^/]+)/close)", Access::User, [&app](RequestCtx &c) {
    static const std::regex id_re(R"(^[A-Za-z0-9_-]{1,64}$)");
    const std::string id = c.req.matches[1];
    if (!std::regex_match(id, id_re)) throw not_found("No call with this id.");
    if (c.req.body.size() > app.config.json_body_limit)
      throw payload_too_large("The request body is larger than " + std::to_string(app.config.json_body_limit) + " bytes.");
    const auto call = app.calls->close(*c.user, id);
    if (!call) throw not_found("No call with this id.");
    send_json(c.res, with_top_level(app.calls->to_json(*call)));
  });

  app.route("GET", "/api/workspace", Access::User, [&app](RequestCtx &c) {
    const auto ws = app.workspace->load(c.user->id);
    json data = json::object();
    if (ws) {
      data["data"] = ws->document;
      data["updatedAt"] = ws->updated_at;
    } else {
      data["updatedAt"] = nullptr;
    }
    send_json(c.res, envelope(data));
  });

  app.route("POST", "/api/workspace", Access::User, [&app](RequestCtx &c) {
    const json body = parse_json_body(c.req, app.config.workspace_body_limit);
    if (!body.is_object() || !body.contains("data"))
      throw bad_request("The body must be an object with the key 'data' holding the workspace document.");
    const json &doc = body["data"];
    WorkspaceStore::validate(doc);
    const int64_t now = app.now();
    app.workspace->save(c.user->id, doc, now);
    send_json(c.res, envelope({{"updatedAt", now}}));
  });
}

} // namespace orv
