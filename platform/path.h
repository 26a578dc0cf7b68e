// Lexical operations on slash-separated paths; nothing here touches the file system.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace tpa::platform {

// The shortest path naming the same file by lexical processing alone: repeated
// "/" merged, "." elements dropped, each ".." removing the element before it
// (".." just after a leading "/" is dropped), no trailing "/". An empty path,
// or one that cleans to nothing, gives ".".
std::string Clean(std::string_view path);

// The non-empty elements joined with "/" and cleaned; "" when every element is empty.
std::string Join(std::initializer_list<std::string_view> elements);

// The last element of the path, trailing slashes ignored: "." for an empty
// path, "/" for a path of slashes only.
std::string Base(std::string_view path);

// Everything but the last element, cleaned: "." when there is no directory part.
std::string Dir(std::string_view path);

}  // namespace tpa::platform
