/*
 * Builds the two browser pages of the desktop sign-in as strings: the sign-in form, and the page
 * shown after success with the app link and the one-time token. Both are passed through page(),
 * which wraps a body in a fixed document with the inline style sheet and branding. Every value
 * that comes from the request or the account (user name, notice, token, link, title) goes through
 * html_escape before it enters the markup. Fixed markup and the handoff script are inserted as
 * they are. The token page embeds kHandoffScript only when the browser is not being redirected to
 * the app.
 */
#include "auth/signin_page.hpp"

namespace orv {

// Kept free of anything that varies: the page's Content-Security-Policy allows exactly this text by
// its hash. The token comes from the page itself, never from the script's text.
const char *const kHandoffScript = R"js(
(function () {
  var token = document.querySelector("code.token");
  var notice = document.getElementById("handoff");
  if (!token || !notice || typeof BroadcastChannel !== "function") return;
  var channel = new BroadcastChannel("orvantide-auth");
  channel.onmessage = function (event) {
    if (!event.data || event.data.type !== "received") return;
    notice.textContent = "Orvantide has your sign-in. You can return to the Orvantide tab.";
    notice.hidden = false;
    channel.close();
  };
  channel.postMessage({ type: "token", token: token.textContent });
})();
)js";

// Replaces the five characters that can end a text node or a quoted attribute value, so the result
// can go between tags or inside double- or single-quoted attributes. For example, a"<b becomes
// a&quot;&lt;b. Other bytes, UTF-8 included, pass through unchanged.
std::string html_escape(const std::string &t) {
  std::string out;
  // Reserves only the input length; each escape grows the string beyond it.
  out.reserve(t.size());
  for (char c : t) {
    switch (c) {
    case '&': out += "&amp;"; break;
    case '<': out += "&lt;"; break;
    case '>': out += "&gt;"; break;
    case '"': out += "&quot;"; break;
    case '\'': out += "&#39;"; break;
    default: out += c;
    }
  }
  return out;
}

namespace {
// Placed inline in a style element of every page rather than served as a file; it holds no
// variable text.
const char *kStyle = R"css(
:root { color-scheme: dark; }
* { box-sizing: border-box; }
body { margin: 0; min-height: 100vh; display: flex; align-items: center; justify-content: center;
  background: radial-gradient(ellipse at top, #1d1d1d 0%, #121212 60%); color: #fafafa;
  font-family: "Poppins", system-ui, -apple-system, "Segoe UI", Roboto, sans-serif; }
main { width: 100%; max-width: 420px; padding: 24px; }
.brand { text-align: center; margin-bottom: 28px; }
.wordmark { font-family: "Libre Caslon Display", Georgia, serif; font-size: 40px; letter-spacing: 0.08em; margin: 0; }
.wordmark span { color: rgba(250, 250, 250, 0.8); }
.tagline { margin: 6px 0 0; color: #999; font-size: 14px; }
.card { background: #1a1a1a; border: 1px solid #333; border-radius: 14px; padding: 28px; box-shadow: 0 20px 50px rgba(0,0,0,0.45); }
h1 { font-family: "Libre Caslon Display", Georgia, serif; font-weight: 400; font-size: 22px; margin: 0 0 4px; }
.sub { color: #999; font-size: 13px; margin: 0 0 20px; }
label { display: block; font-size: 12px; color: #bbb; margin: 14px 0 6px; letter-spacing: 0.04em; text-transform: uppercase; }
input[type=text], input[type=password] { width: 100%; padding: 11px 12px; border-radius: 8px; border: 1px solid #3a3a3a;
  background: #111; color: #fafafa; font-size: 15px; outline: none; }
input[type=text]:focus, input[type=password]:focus { border-color: #fafafa; }
.check { display: flex; gap: 8px; align-items: flex-start; margin-top: 16px; font-size: 13px; color: #aaa; text-transform: none; letter-spacing: 0; }
.check input { margin-top: 2px; }
.actions { display: flex; gap: 10px; margin-top: 22px; }
button { flex: 1; white-space: nowrap; padding: 11px 12px; border-radius: 8px; font-size: 14px; font-weight: 600; cursor: pointer; border: 1px solid #fafafa; }
.primary { background: #fafafa; color: #121212; }
.secondary { background: transparent; color: #fafafa; border-color: #444; }
.secondary:hover { border-color: #fafafa; }
.notice { border-radius: 8px; padding: 10px 12px; font-size: 13px; margin-bottom: 16px; }
.notice.error { background: rgba(239, 68, 68, 0.12); border: 1px solid rgba(239, 68, 68, 0.5); color: #fca5a5; }
.notice.info { background: rgba(34, 197, 94, 0.1); border: 1px solid rgba(34, 197, 94, 0.45); color: #86efac; }
.hint { color: #777; font-size: 12px; margin: 18px 0 0; line-height: 1.5; }
code, .token { font-family: ui-monospace, "DejaVu Sans Mono", Menlo, Consolas, monospace; }
.token { display: block; word-break: break-all; background: #111; border: 1px solid #3a3a3a; border-radius: 8px;
  padding: 12px; font-size: 14px; margin: 10px 0 16px; user-select: all; }
a.open { display: block; text-align: center; text-decoration: none; padding: 11px 12px; border-radius: 8px;
  background: #fafafa; color: #121212; font-weight: 600; font-size: 14px; }
footer { text-align: center; color: #666; font-size: 12px; margin-top: 18px; }
)css";

// head_extra is inserted without escaping, so it must be markup the caller built. The title is
// escaped. Neither render function in this file passes head_extra.
std::string page(const std::string &title, const std::string &body, const std::string &head_extra = "") {
  return "<!doctype html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">" +
         head_extra + "<title>" + html_escape(title) + "</title><style>" + kStyle +
         "</style></head><body><main><div class=\"brand\"><p class=\"wordmark\">ORVANT<span>IDE</span></p>"
         "<p class=\"tagline\">Intelligent Market Analysis.</p></div>" +
         body + "<footer>Orvantide desktop sign-in</footer></main></body></html>\n";
}
} // namespace

std::string render_signin_page(const SigninForm &form) {
  std::string notice;
  // A notice shows only when it has both a kind and text; an Error kind with an empty message
  // yields no box. The kind picks the error or info class, and role="alert" makes assistive tools
  // announce it.
  if (form.notice_kind != NoticeKind::None && !form.notice.empty())
    notice = std::string("<div class=\"notice ") + (form.notice_kind == NoticeKind::Error ? "error" : "info") +
             "\" role=\"alert\">" + html_escape(form.notice) + "</div>";
  // Both buttons submit the same form; only the second adds create=1. The user name typed before
  // is refilled, escaped, into the value attribute. The minlength, maxlength and pattern
  // attributes match the hint text, but they are checked by the browser only, so a request sent
  // without this page is not held to them.
  std::string body =
      "<div class=\"card\"><h1>Sign in to Orvantide</h1>"
      "<p class=\"sub\">Use your account, or create one. The desktop app opens when you are done.</p>" +
      notice +
      "<form method=\"post\" action=\"/api/auth/desktop/login\" autocomplete=\"on\">"
      "<label for=\"username\">User name</label>"
      "<input id=\"username\" name=\"username\" type=\"text\" required minlength=\"3\" maxlength=\"32\" "
      "pattern=\"[A-Za-z0-9_.\\-]{3,32}\" autocomplete=\"username\" autofocus value=\"" +
      html_escape(form.username) +
      "\">"
      "<label for=\"password\">Password</label>"
      "<input id=\"password\" name=\"password\" type=\"password\" required minlength=\"8\" maxlength=\"1024\" "
      "autocomplete=\"current-password\">"
      "<label class=\"check\"><input type=\"checkbox\" name=\"manual\" value=\"1\"" +
      std::string(form.manual ? " checked" : "") +
      "> Show the one-time token here instead of opening the app</label>"
      "<div class=\"actions\">"
      "<button class=\"primary\" type=\"submit\">Sign in</button>"
      "<button class=\"secondary\" type=\"submit\" name=\"create\" value=\"1\">Create account</button>"
      "</div></form>"
      "<p class=\"hint\">User names are 3 to 32 letters, digits, dots, dashes or underscores; passwords have at "
      "least 8 characters. Your user name is shown with the calls you publish.</p></div>";
  return page("Sign in - Orvantide", body);
}

// The deep link goes into an href attribute and is escaped so that a quote or ampersand in it
// cannot end the attribute early.
std::string render_token_page(const std::string &username, const std::string &token, const std::string &deep_link,
                              bool redirecting) {
  const std::string link = html_escape(deep_link);
  // redirecting only changes the wording and whether the script is added; the page itself performs
  // no redirect. The token sits in a code element with class token, the selector the handoff
  // script reads it from through textContent, so renaming that element or class cuts the script
  // off from the token.
  std::string body = "<div class=\"card\"><h1>Signed in as " + html_escape(username) + "</h1>" +
                     std::string(redirecting ? "<p class=\"sub\">Your browser should now offer to open Orvantide.</p>"
                                             : "<p class=\"sub\">Open the app with the link below.</p>") +
                     "<a class=\"open\" href=\"" + link +
                     "\">Open Orvantide</a>"
                     "<p class=\"hint\">If the app does not open, copy this one-time token into it. It works once "
                     "and expires in 5 minutes.</p>"
                     "<code class=\"token\">" +
                     html_escape(token) + "</code>";
  // Only in manual mode. The hidden notice paragraph with id handoff must be present, since the
  // script stops early without it. The script text must stay exactly kHandoffScript, because the
  // page's policy allows it by its hash.
  if (!redirecting) body += std::string("<p id=\"handoff\" class=\"notice info\" role=\"status\" hidden></p><script>") +
                            kHandoffScript + "</script>";
  body += "</div>";
  // The fixed title is still escaped inside page.
  return page("Signed in - Orvantide", body);
}

} // namespace orv
