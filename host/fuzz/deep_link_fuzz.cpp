// The start link and the hand-over from a second copy: an argument list of any texts. Only a
// first argument that is a link becomes the start link or reaches the (listening) page, and the
// window is always brought to the front.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/deep_link.hpp"
#include "fake_shell.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // NUL separates the texts: the working directory first, then the arguments.
  std::vector<std::string> parts(1);
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0) parts.emplace_back();
    else parts.back().push_back(static_cast<char>(data[i]));
  }
  const std::string cwd = parts.front();
  const std::vector<std::string> argv(parts.begin() + 1, parts.end());

  const auto link = orvantide::start_link(argv);
  const bool first_is_link = argv.size() >= 2 && orvantide::is_link(argv[1]);
  if (link.has_value() != first_is_link || (link && *link != argv[1])) std::abort();

  orvantide::testing::FakeShell shell;
  orvantide::LinkRelay links(shell);
  links.on_page_listening(orvantide::kDeepLinkEvent, true);
  orvantide::on_second_instance(shell, links, argv, cwd);
  if (shell.emitted.size() != (first_is_link ? 1u : 0u)) std::abort();
  if (first_is_link && shell.emitted[0].second != argv[1]) std::abort();
  return 0;
}
