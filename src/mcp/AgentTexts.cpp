#include "mcp/AgentTexts.h"

#include <array>
#include <cctype>
#include <string_view>
#include <utility>

namespace mirvane::mcp {
namespace {

// Names of the other server's tools, and ours that do the same job.
constexpr std::array<std::pair<std::string_view, std::string_view>, 2> kToolNames{{
    {"mouse_click_verify", "ax_click"},  // a click that proves it landed
    {"uia_list", "ax_list"},
}};

bool isWordByte(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

std::string translated(const std::string& text) {
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    if (!isWordByte(text[i])) {
      out.push_back(text[i++]);
      continue;
    }
    size_t end = i;
    while (end < text.size() && isWordByte(text[end])) ++end;
    std::string_view word(text.data() + i, end - i);
    std::string_view replacement = word;
    for (const auto& [theirs, ours] : kToolNames)
      if (word == theirs) replacement = ours;
    out.append(replacement);
    i = end;
  }
  return out;
}

}  // namespace

const char kPermissionToolAdvice[] = " The permissions_request tool asks the system for it in one call.";

Json withOurToolNames(const Json& value) {
  switch (value.type()) {
    case Json::value_t::string: return translated(value.get_ref<const std::string&>());
    case Json::value_t::array: {
      Json out = Json::array();
      for (const auto& element : value) out.push_back(withOurToolNames(element));
      return out;
    }
    case Json::value_t::object: {
      Json out = Json::object();
      for (auto it = value.begin(); it != value.end(); ++it) out[it.key()] = withOurToolNames(it.value());
      return out;
    }
    default: return value;
  }
}

}  // namespace mirvane::mcp
