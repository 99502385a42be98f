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
// The page after a successful sign-in: the link that opens the app and the token itself.
std::string render_token_page(const std::string &username, const std::string &one_time_token,
                              const std::string &deep_link, bool redirecting);
std::string html_escape(const std::string &text);

} // namespace orv
