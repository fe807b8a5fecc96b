// SPDX-License-Identifier: MIT
#include "text/word_list.h"

namespace kcos::tool {

std::string comma_list(const std::vector<std::string>& words) {
  std::string s;
  // The separator precedes every word but the first, so an empty list gives "".
  for (std::size_t k = 0; k < words.size(); ++k) s += (k == 0 ? "" : ", ") + words[k];
  return s;
}

std::string spoken_list(const std::vector<std::string>& words, std::string_view last) {
  std::string s;
  // Testing k == 0 first keeps `last` away from a lone word, which is also the final one.
  for (std::size_t k = 0; k < words.size(); ++k)
    s += (k == 0 ? "" : k + 1 == words.size() ? " " + std::string(last) + " " : ", ") + words[k];
  return s;
}

}  // namespace kcos::tool
