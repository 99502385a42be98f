// The sign-in form post: any body parses into fields, and whatever the user name holds, the page
// that shows it again adds no markup of its own (it is escaped, never interpreted).
#include "auth/signin_page.hpp"
#include "http/app.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {
std::size_t tags(const std::string &html) { return static_cast<std::size_t>(std::count(html.begin(), html.end(), '<')); }
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::string body(reinterpret_cast<const char *>(data), size);
  auto fields = orv::parse_form(body);

  orv::SigninForm plain;
  plain.manual = !fields["manual"].empty();
  orv::SigninForm filled = plain;
  filled.username = fields["username"];
  filled.notice = "x" + fields["password"];
  filled.notice_kind = orv::NoticeKind::Error;
  plain.notice = "x";
  plain.notice_kind = orv::NoticeKind::Error;
  if (tags(orv::render_signin_page(filled)) != tags(orv::render_signin_page(plain))) std::abort();
  return 0;
}
