#pragma once
#include <initializer_list>
#include <utility>
#include <vector>

namespace career {

// A list that remembers whether it ever held anything: one that never did is written as null,
// one emptied later as an empty list, so a file reads back as it was written.
template <class T>
struct List {
  std::vector<T> items;
  bool null = true;

  List() = default;
  List(std::initializer_list<T> l) : items(l), null(false) {}

  size_t size() const { return items.size(); }
  bool empty() const { return items.empty(); }
  auto begin() { return items.begin(); }
  auto end() { return items.end(); }
  auto begin() const { return items.begin(); }
  auto end() const { return items.end(); }
  T& operator[](size_t i) { return items[i]; }
  const T& operator[](size_t i) const { return items[i]; }
  T& back() { return items.back(); }
  const T& back() const { return items.back(); }
  void push_back(T v) {
    items.push_back(std::move(v));
    null = false;
  }
  // Leaves an empty list, never null.
  void clear() {
    items.clear();
    null = false;
  }
  bool operator==(const List&) const = default;
};

}  // namespace career
