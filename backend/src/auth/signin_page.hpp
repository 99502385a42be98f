#pragma once
// The browser pages of the desktop sign-in.
#include <string>

namespace orv {

enum class NoticeKind { None, Error, Info };

struct SigninForm {
  std::string username;     // shown again after a failed attempt
  std::string notice;       // message above the form
  NoticeKind notice_kind = NoticeKind::None;
  bool manual = false;      // "show the token instead of opening the app" was ticked
};

std::string render_signin_page(const SigninForm &form);
// The page after a successful sign-in: the link that opens the app and the token itself. Without
// the redirect (the "show the token" choice) it also runs kHandoffScript.
std::string render_token_page(const std::string &username, const std::string &one_time_token,
                              const std::string &deep_link, bool redirecting);

// The one script the sign-in pages run: on the token page it posts the token (read from the page)
// on the browser channel "orvantide-auth" and, once an Orvantide tab answers that it has it, says
// so. A BroadcastChannel only reaches pages of the same origin: the client served by this server
// (ORVANTIDE_CLIENT_DIR), never another site.
extern const char *const kHandoffScript;
std::string html_escape(const std::string &text);

} // namespace orv
