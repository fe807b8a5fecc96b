// SPDX-License-Identifier: MIT
// Tables of (name, value) pairs, as the command line names regions, rounding
// modes and pieces: the value of a name, the name of a value, all names.
#ifndef KCOS_SUPPORT_NAME_TABLE_H
#define KCOS_SUPPORT_NAME_TABLE_H

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kcos {

template <class V, std::size_t N>
using NameTable = std::array<std::pair<std::string_view, V>, N>;

template <class V, std::size_t N>
std::optional<V> value_named(const NameTable<V, N>& table, std::string_view name) {
  for (const auto& [n, v] : table)
    if (n == name) return v;
  return std::nullopt;
}

template <class V, std::size_t N>
std::string_view name_of(const NameTable<V, N>& table, V value) {
  for (const auto& [n, v] : table)
    if (v == value) return n;
  return "?";
}

template <class V, std::size_t N>
std::vector<std::string> names_of(const NameTable<V, N>& table) {
  std::vector<std::string> names;
  for (const auto& [n, v] : table) names.emplace_back(n);
  return names;
}

}  // namespace kcos

#endif
