#pragma once
// Reading a long JSON text whose bulk is one string value (a request carrying a text to type or
// to put on the clipboard) with about one copy of it in memory: the ordinary parser would hold
// the text, its token buffer (grown by doubling) and the value's own copy at once. Here the long
// string's escapes are undone inside the text's own buffer, which then becomes the value; the
// rest of the text is parsed as usual.
#include <string>

#include "base/Json.h"

namespace mirvane {

// The value Json::parse(text) gives (a discarded Json when `text` is not JSON), built without a
// copy of the longest string value when that one is at least `minimumBytes` long and lies inside
// a member of the top-level value (the top level's own members stay as the parser makes them: a
// request's id is echoed from its text). `text` then holds the rest of the JSON text, that
// string written as a short placeholder; otherwise, and whenever it is not JSON, it is left as it
// was.
Json readJsonTakingLongString(std::string& text, size_t minimumBytes);

}  // namespace mirvane
