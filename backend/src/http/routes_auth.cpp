// Desktop sign-in: the browser page, its form, and the JSON session endpoints the client calls.
#include "auth/crypto.hpp"
#include "auth/signin_page.hpp"
#include "http/app.hpp"
#include "util/csv.hpp"
#include "util/log.hpp"

namespace orv {

namespace {

// No script but the token hand-over (allowed by its hash), no framing, no outside resources; the
// form may only post here and the redirect may only lead to the app's own link scheme.
const std::string &page_policy() {
  static const std::string policy = "default-src 'none'; script-src 'sha256-" + crypto::sha256_base64(kHandoffScript) +
                                    "'; style-src 'unsafe-inline'; img-src data:; form-action 'self' orvantide:; "
                                    "frame-ancestors 'none'; base-uri 'none'";
  return policy;
}

void send_page(httplib::Response &res, const std::string &html, int status) {
  res.status = status;
  res.set_header("Content-Security-Policy", page_policy());
  res.set_header("X-Frame-Options", "DENY");
  // same-origin: a stricter policy makes browsers send "Origin: null" with the form post.
  res.set_header("Referrer-Policy", "same-origin");
  res.set_header("Cache-Control", "no-store");
  res.set_content(html, "text/html; charset=utf-8");
}

} // namespace

void register_auth_routes(AppCore &app) {
  // "?manual=1" ticks "show the token" beforehand: the client asks for it when it runs in a plain
  // browser, where no app can take the orvantide link.
  app.route("GET", "/api/auth/desktop/initiate", Access::Public, [](RequestCtx &c) {
    SigninForm form;
    form.manual = !text_param(c.req, "manual").empty();
    send_page(c.res, render_signin_page(form), 200);
  });

  app.route("POST", "/api/auth/desktop/login", Access::Public, [&app](RequestCtx &c) {
    SigninForm form;
    if (c.req.body.size() > app.config.form_body_limit) {
      form.notice = "The form was too large.";
      form.notice_kind = NoticeKind::Error;
      send_page(c.res, render_signin_page(form), 413);
      return;
    }
    // A browser sends Origin with every form post: refuse posts made from other sites' pages.
    const std::string origin = c.req.get_header_value("Origin");
    if (!origin.empty() && origin != "http://" + c.req.get_header_value("Host")) {
      form.notice = "This sign-in form must be sent from this server's own page.";
      form.notice_kind = NoticeKind::Error;
      send_page(c.res, render_signin_page(form), 403);
      return;
    }
    auto fields = parse_form(c.req.body);
    form.username = fields["username"];
    form.manual = !fields["manual"].empty();
    const bool create = fields.count("create") > 0;
    LoginResult r = app.auth->login(form.username, fields["password"], create, c.req.remote_addr);
    switch (r.outcome) {
    case LoginOutcome::Ok: {
      const std::string link = "orvantide://auth?token=" + r.one_time_token;
      const std::string name = trim(form.username);
      if (form.manual) {
        send_page(c.res, render_token_page(name, r.one_time_token, link, false), 200);
      } else {
        send_page(c.res, render_token_page(name, r.one_time_token, link, true), 303);
        c.res.set_header("Location", link);
      }
      return;
    }
    case LoginOutcome::RateLimited:
      c.res.set_header("Retry-After", std::to_string((r.retry_after_ms + 999) / 1000));
      form.notice = r.message;
      form.notice_kind = NoticeKind::Error;
      send_page(c.res, render_signin_page(form), 429);
      return;
    default:
      form.notice = r.message;
      form.notice_kind = NoticeKind::Error;
      send_page(c.res, render_signin_page(form),
                r.outcome == LoginOutcome::WrongCredentials ? 401
                : r.outcome == LoginOutcome::UsernameTaken  ? 409
                                                            : 400);
      return;
    }
  });

  app.route("POST", "/api/auth/desktop/exchange", Access::Public, [&app](RequestCtx &c) {
    const json body = parse_json_body(c.req, app.config.json_body_limit);
    const Session s = app.auth->exchange(string_field(body, "token"), c.req.remote_addr);
    send_json(c.res, envelope({{"sessionToken", s.token},
                               {"expiresAt", s.expires_at},
                               {"user", {{"id", s.user.id}, {"username", s.user.username}}}}));
  });

  app.route("POST", "/api/auth/desktop/validate", Access::Public, [&app](RequestCtx &c) {
    const json body = parse_json_body(c.req, app.config.json_body_limit);
    const auto s = app.auth->session(string_field(body, "sessionToken"));
    if (!s) throw unauthorized("The session token is invalid or has expired.");
    send_json(c.res, envelope({{"valid", true},
                               {"expiresAt", s->expires_at},
                               {"user", {{"id", s->user.id}, {"username", s->user.username}}}}));
  });

  app.route("POST", "/api/auth/desktop/signout", Access::Public, [&app](RequestCtx &c) {
    const json body = parse_json_body(c.req, app.config.json_body_limit);
    app.auth->signout(string_field(body, "sessionToken"));
    send_json(c.res, envelope({{"signedOut", true}}));
  });
}

} // namespace orv
