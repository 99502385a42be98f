#pragma once
// What the workspace assistant accepts: {query: text, grid: cells map, messages: chat history,
// context: object}, read and checked. Every fault is an ApiError with status 400, never another
// exception.
#include "assistant/assistant.hpp"
#include "http/errors.hpp"

#include <nlohmann/json.hpp>

#include <cstddef>

namespace orv {

// The longest question the assistant reads.
inline constexpr size_t kAssistantQueryLimit = 2000;

assistant::Request read_assistant_request(const nlohmann::json &body);

} // namespace orv
