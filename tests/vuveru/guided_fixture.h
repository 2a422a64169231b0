// What the guided builder's tests share: fixture files, one-place text edits, option lookups and a
// guided editor on a test car.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "test_files.h"
#include "vuveru/editor.h"
#include "vuveru/guided.h"
#include "vuveru/script.h"

namespace vuveru::testing {

inline std::string fixture(const std::string& name) {
  return readBytes(std::filesystem::path(VANTORY_FIXTURES) / name);
}
inline std::string engineFile(const std::string& name) {
  return readBytes(std::filesystem::path(VANTORY_SOURCE_DIR) / "engines" / name);
}

// The text with its first `from` replaced; a `from` that is not there fails the test.
inline std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

inline ScriptRef parse(const std::string& text) {
  auto sc = ParseScript(text);
  EXPECT_TRUE(sc) << sc.error().msg;
  return sc ? *sc : nullptr;
}

inline std::vector<std::string> names(const GuideStep& st) {
  std::vector<std::string> out;
  for (const auto& o : st.Options) out.push_back(o.Name);
  return out;
}

inline const GuideOption& option(const GuideStep& st, const std::string& name) {
  for (const auto& o : st.Options)
    if (o.Name == name) return o;
  ADD_FAILURE() << "no option " << name;
  static const GuideOption none{"", "", [](CarSpec&) {}};
  return none;
}

struct Guided {
  std::shared_ptr<CarSpec> car = std::make_shared<CarSpec>(NewCar("Test car", "orvel:test.mr"));
  std::unique_ptr<Editor> ed;
  explicit Guided(const std::string& source) {
    auto e = NewEditor(car, source);
    EXPECT_TRUE(e) << e.error().msg;
    if (e) ed = std::move(*e);
  }
  const GuideStep* step(const std::string& name) const {
    for (const auto& st : ed->steps)
      if (st->Name == name) return st.get();
    return nullptr;
  }
  // Chooses the option through the framework and gives what it says.
  std::string choose(const std::string& stepName, const std::string& name) {
    const GuideStep* st = step(stepName);
    EXPECT_NE(st, nullptr) << "no step " << stepName;
    if (!st) return "";
    for (size_t i = 0; i < st->Options.size(); i++)
      if (st->Options[i].Name == name) return ed->applyOption(*st, int64_t(i)).text;
    ADD_FAILURE() << "no option " << name;
    return "";
  }
  std::vector<std::string> names(const std::string& stepName) const {
    const GuideStep* st = step(stepName);
    return st ? testing::names(*st) : std::vector<std::string>{};
  }
  std::string key(int64_t code) { return ed->Key(code).text; }
  void goTo(const std::string& stepName) {
    for (size_t i = 0; i < ed->steps.size(); i++)
      if (ed->steps[i]->Name == stepName) ed->gi = int64_t(i);
  }
};

}  // namespace vuveru::testing
