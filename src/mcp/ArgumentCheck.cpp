#include "mcp/ArgumentCheck.h"

#include <sys/stat.h>

#include <cmath>
#include <string_view>
#include <vector>

#include "base/Text.h"

namespace mirvane::mcp {
namespace {

constexpr char kOutputPathTaken[] =
    "outputPath names something that already exists; this tool never replaces a file: pass a path that does not "
    "exist yet, or leave outputPath out for a new file in the capture folder";

bool hasType(const Json& value, ParamType type) {
  switch (type) {
    case ParamType::string: return value.is_string();
    case ParamType::number: return value.is_number();
    case ParamType::boolean: return value.is_boolean();
    case ParamType::integer:
      if (value.is_number_integer()) return true;
      // JSON Schema counts 3.0 as an integer too.
      return value.is_number_float() && std::isfinite(value.get<double>()) &&
             value.get<double>() == std::trunc(value.get<double>());
  }
  return false;
}

const char* typeWords(ParamType type) {
  switch (type) {
    case ParamType::string: return "a string";
    case ParamType::integer: return "an integer";
    case ParamType::number: return "a number";
    case ParamType::boolean: return "a boolean (true or false)";
  }
  return "";
}

std::string joined(const std::vector<std::string_view>& words) {
  std::string out;
  for (auto word : words) {
    if (!out.empty()) out += ", ";
    out += word;
  }
  return out;
}

// The methods compare their words case-insensitively, so the check does too. Blanks around a
// word are refused: not every method trims them, and " right" would click the left button.
bool isOneOf(const std::string& value, const std::vector<std::string_view>& words) {
  std::string wanted = text::lower(value);
  for (auto word : words)
    if (wanted == word) return true;
  return false;
}

}  // namespace

std::string argumentProblems(const MethodSpec& method, const Json& arguments) {
  std::vector<std::string> problems;
  for (auto it = arguments.begin(); it != arguments.end(); ++it) {
    const ParamSpec* param = method.param(it.key());
    if (!param) {
      std::vector<std::string_view> names;
      for (const auto& p : method.params) names.push_back(p.name);
      problems.push_back("unknown argument '" + it.key() + "'" +
                         (names.empty() ? " (this tool takes no arguments)" : " (accepted: " + joined(names) + ")"));
      continue;
    }
    const Json& value = it.value();
    if (!hasType(value, param->type)) {
      // null too: the schema says the type, and a member meant to be left out is left out.
      problems.push_back("argument '" + it.key() + "' must be " + typeWords(param->type) +
                         (value.is_null() ? ", not null" : ""));
    } else if (!param->words.empty() && !isOneOf(value.get<std::string>(), param->words)) {
      problems.push_back("argument '" + it.key() + "' must be one of: " + joined(param->words));
    }
  }
  for (const auto& p : method.params) {
    if (!p.required) continue;
    auto it = arguments.find(p.name);
    if (it == arguments.end()) problems.push_back("missing required argument '" + std::string(p.name) + "'");
  }
  std::string message;
  for (const auto& problem : problems) {
    if (!message.empty()) message += "; ";
    message += problem;
  }
  return message;
}

std::string outputPathProblem(const Json& arguments) {
  auto path = arguments.find("outputPath");
  if (path == arguments.end() || !path->is_string()) return "";
  // lstat: a dangling link counts as taken too, since writing there would create its target.
  // The file is written under the name's composed form, so both spellings are looked at.
  const std::string& asGiven = path->get_ref<const std::string&>();
  struct stat info;
  if (::lstat(asGiven.c_str(), &info) != 0 && ::lstat(text::nfc(asGiven).c_str(), &info) != 0) return "";
  return kOutputPathTaken;
}

}  // namespace mirvane::mcp
