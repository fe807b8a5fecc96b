// SPDX-License-Identifier: MIT
// Lists of words in messages and help texts: "a, b, c", and "a, b or c".
#ifndef KCOS_TOOL_WORD_LIST_H
#define KCOS_TOOL_WORD_LIST_H

#include <string>
#include <string_view>
#include <vector>

namespace kcos::tool {

// "a, b, c".
std::string comma_list(const std::vector<std::string>& words);

// "a", "a or b", "a, b or c": the last two joined by `last` ("or", "and").
std::string spoken_list(const std::vector<std::string>& words, std::string_view last);

}  // namespace kcos::tool

#endif
