/*
 * Connects to Discord's local IPC on Windows through overlapped named-pipe I/O, so that each read
 * or write waits no longer than its timeout. `open` refuses a pipe whose server process runs as
 * another user. `write_all` and `read_some` start one overlapped operation at a time, each with
 * its own event, and `finish_overlapped` waits for it, cancelling it at the deadline.
 * `connect_discord` tries the numbered pipes in turn.
 */
#ifdef _WIN32

#include "platform/windows/discord_pipe.hpp"

#include <windows.h>

#include <vector>

namespace orvantide::windows_platform {

namespace {

using Clock = std::chrono::steady_clock;

std::string error_text(DWORD code) { return "Windows error " + std::to_string(code); }

// Clamped at 0, so once the deadline has passed the wait below only checks the event.
DWORD wait_ms(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<DWORD>(left) : 0;
}

// The user a process token belongs to.
std::vector<unsigned char> token_user(HANDLE token) {
  // The first call only reports the size needed; the second fills the buffer.
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> buffer(size);
  if (size == 0 || !GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) return {};
  return buffer;
}

std::vector<unsigned char> user_of_process(HANDLE process) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(process, TOKEN_QUERY, &token)) return {};
  auto user = token_user(token);
  CloseHandle(token);
  return user;
}

// True when the pipe's server process runs as the same user as this program.
bool served_by_this_user(HANDLE pipe) {
  ULONG server = 0;
  if (!GetNamedPipeServerProcessId(pipe, &server)) return false;
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, server);
  if (process == nullptr) return false;
  const auto theirs = user_of_process(process);
  CloseHandle(process);
  const auto mine = user_of_process(GetCurrentProcess());
  if (theirs.empty() || mine.empty()) return false;
  const auto* a = reinterpret_cast<const TOKEN_USER*>(theirs.data());
  const auto* b = reinterpret_cast<const TOKEN_USER*>(mine.data());
  // The two users are compared by SID, the identity the tokens carry.
  return EqualSid(a->User.Sid, b->User.Sid) != FALSE;
}

// Runs one overlapped operation to its end or its deadline (then it is cancelled).
Result<DWORD> finish_overlapped(HANDLE pipe, OVERLAPPED& overlapped, BOOL started, Clock::time_point deadline) {
  // `started` is true when the operation finished at once; only a pending one is waited for.
  if (!started) {
    const DWORD error = GetLastError();
    if (error != ERROR_IO_PENDING) return make_error(error_text(error));
    if (WaitForSingleObject(overlapped.hEvent, wait_ms(deadline)) != WAIT_OBJECT_0) {
      CancelIoEx(pipe, &overlapped);
      DWORD ignored = 0;
      // Waits for the cancel itself to finish, because the caller's OVERLAPPED and buffer are on
      // its stack and must not be written after return.
      GetOverlappedResult(pipe, &overlapped, &ignored, TRUE);
      // A count of 0 means nothing moved before the deadline; each caller decides what that means.
      return static_cast<DWORD>(0);
    }
  }
  DWORD transferred = 0;
  if (!GetOverlappedResult(pipe, &overlapped, &transferred, FALSE)) return make_error(error_text(GetLastError()));
  return transferred;
}

}  // namespace

Result<std::unique_ptr<NamedPipeTransport>> NamedPipeTransport::open(const std::wstring& name) {
  // FILE_FLAG_OVERLAPPED is what lets the reads and writes below be waited on with a deadline.
  HANDLE pipe = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                            FILE_FLAG_OVERLAPPED, nullptr);
  if (pipe == INVALID_HANDLE_VALUE) return make_error(error_text(GetLastError()));
  if (!served_by_this_user(pipe)) {
    CloseHandle(pipe);
    return make_error("the pipe belongs to another user");
  }
  return std::unique_ptr<NamedPipeTransport>(new NamedPipeTransport(pipe));
}

NamedPipeTransport::~NamedPipeTransport() { close(); }

Result<Done> NamedPipeTransport::write_all(std::string_view bytes, std::chrono::milliseconds timeout) {
  if (pipe_ == nullptr) return make_error("the connection is closed");
  // One deadline covers all the pieces, so a slow peer that takes the bytes bit by bit still ends
  // at `timeout`.
  const auto deadline = Clock::now() + timeout;
  while (!bytes.empty()) {
    OVERLAPPED overlapped{};
    overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (overlapped.hEvent == nullptr) return make_error(error_text(GetLastError()));
    const BOOL started = WriteFile(pipe_, bytes.data(), static_cast<DWORD>(bytes.size()), nullptr, &overlapped);
    auto written = finish_overlapped(pipe_, overlapped, started, deadline);
    CloseHandle(overlapped.hEvent);
    if (!written) return make_error(written.error());
    if (written.value() == 0) return make_error("the peer did not take the message in time");
    bytes.remove_prefix(written.value());
  }
  return Done{};
}

Result<std::string> NamedPipeTransport::read_some(std::chrono::milliseconds timeout) {
  if (pipe_ == nullptr) return make_error("the connection is closed");
  char buffer[4096];
  OVERLAPPED overlapped{};
  overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (overlapped.hEvent == nullptr) return make_error(error_text(GetLastError()));
  const BOOL started = ReadFile(pipe_, buffer, sizeof(buffer), nullptr, &overlapped);
  // A timeout gives an empty string, not an error.
  auto read = finish_overlapped(pipe_, overlapped, started, Clock::now() + timeout);
  CloseHandle(overlapped.hEvent);
  if (!read) return make_error("the peer closed the connection: " + read.error());
  return std::string(buffer, read.value());
}

void NamedPipeTransport::close() noexcept {
  if (pipe_ != nullptr) CloseHandle(pipe_);
  pipe_ = nullptr;
}

std::unique_ptr<DiscordClient> connect_discord(std::string_view application_id, std::uint32_t pid,
                                               std::chrono::milliseconds timeout) {
  try {
    // Tries "discord-ipc-0" to "discord-ipc-9". The first pipe that opens and passes the user
    // check decides; a failed handshake there returns null without trying the others.
    for (int n = 0; n < 10; ++n) {
      auto transport = NamedPipeTransport::open(L"\\\\?\\pipe\\discord-ipc-" + std::to_wstring(n));
      if (!transport) continue;
      auto client = DiscordIpcClient::connect(std::move(transport).value(), application_id, pid, timeout);
      if (!client) return nullptr;
      return std::move(client).value();
    }
  } catch (...) {
  }
  return nullptr;
}

}  // namespace orvantide::windows_platform

#endif  // _WIN32
