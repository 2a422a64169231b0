/*
 * Checks how settings are sorted into basic, standard and expert levels and how they are grouped
 * into the editor's categories. The first two tests build bare settings with made(), so each rule
 * can be tried without a script. The last one runs a real parse through groupCategories() to show
 * that discovery supplies the fields these rules depend on.
 */
#include <gtest/gtest.h>

#include "vuveru/script.h"
#include "vuveru/setting_levels.h"

using namespace vuveru;

namespace {

// Fills only the fields passed in. No script is attached, so the functions under test have to work
// from these values alone.
std::shared_ptr<Setting> made(std::string id, std::string arg = "", std::string meta = "", Kind kind = KindLiteral,
                              std::string category = "", std::string name = "") {
  auto s = std::make_shared<Setting>();
  s->ID = std::move(id);
  s->argName = std::move(arg);
  s->metaKind = std::move(meta);
  s->kind = kind;
  s->Category = std::move(category);
  s->Name = std::move(name);
  return s;
}

}  // namespace

// The rules are tried in order and the first match decides, so rows with the same name can differ.
// A literal lift is basic, but a read-only lift is expert, and lift under a runtime identifier is
// expert too. Moving a rule in settingLevel() can therefore change rows that seem unrelated to it.
TEST(SettingLevels, TestsInOrder) {
  struct Case {
    std::shared_ptr<Setting> s;
    int64_t want;
    const char* why;
  } cases[] = {
      {made("build:bore", "moment_of_inertia"), levelBasic, "build settings are basic whatever their name"},
      {made("fuel:type"), levelBasic, "fuel type"},
      {made("runtime:volume"), levelBasic, "volume"},
      {made("runtime:convolution"), levelBasic, "convolution"},
      {made("runtime:knock", "lift"), levelExpert, "other runtime settings"},
      {made("_:label:crank_angle", "crank_angle", "", KindReadOnly), levelExpert, "read-only"},
      {made("n:c/lift", "lift", "cam", KindReadOnly), levelExpert, "read-only before basic names"},
      {made("n:f/molecular_afr", "molecular_afr", "intake"), levelExpert, "expert wherever it sits"},
      {made("n:h.add_flow_sample[0]/@1", "", "head"), levelExpert, "flow points"},
      {made("n:t.add_sample[0]/@1", "", "fuel"), levelExpert, "fuel curve points"},
      {made("_:label:twice", "twice", "", KindFormula), levelExpert, "a label holding a formula"},
      {made("_:label:bore", "bore"), levelStandard, "a plain label"},
      {made("n:c/lift", "lift", "cam"), levelBasic, "lift"},
      {made("n:v/mass", "mass", "vehicle"), levelBasic, "mass"},
      {made("n:e/impulse_response", "impulse_response", "exhaust", KindChoice), levelBasic, "recording"},
      {made("n:p/legacy", "legacy", "pipes", KindChoice, "", "Exhaust sound"), levelBasic, "named Exhaust sound"},
      {made("n:timing.add_sample[0]/@1", "", "timing"), levelBasic, "timing points"},
      {made("n:f/max_turbulence_effect", "max_turbulence_effect", "fuel"), levelStandard, "everything else"},
  };
  for (const auto& c : cases) EXPECT_EQ(settingLevel(*c.s), c.want) << c.why;
  // The argument name lift is basic in the table above, so the expert result can only come from
  // the level stored on the setting.
  auto own = made("dt:gear1", "lift");
  own->hasLvl = true;
  own->lvl = levelExpert;
  EXPECT_EQ(settingLevel(*own), levelExpert) << "a level set by its maker wins";
}

TEST(SettingLevels, CategoriesInTheEditorsOrder) {
  std::vector<std::shared_ptr<Setting>> list;
  // The titles are deliberately out of order. Other comes first here but must end up last, and
  // Cylinder 10 appears twice and must become one group of two.
  for (auto title : {"Other", "Cylinder 10", "Suspension", "Cylinder 9", "Fuel system and cooling", "Camshaft",
                     "Cylinder bank 2", "Zebra", "Fuel", "Cylinder bank 1", "", "Build", "Cylinder 10", "Exhaust 2",
                     "Exhaust"}) {
    list.push_back(made("x", "", "", KindLiteral, title));
  }
  // A category whose settings are all hidden must not appear, not even as an empty group.
  auto hidden = made("h", "", "", KindLiteral, "Hidden only");
  hidden->Hidden = true;
  list.push_back(hidden);
  std::vector<std::string> got;
  for (const auto& c : groupCategories(list)) got.push_back(c.Name + "=" + std::to_string(c.Settings.size()));
  // Equal ranks keep the order of first appearance: Suspension, Zebra and the
  // empty title all rank with "Parts in this file".
  EXPECT_EQ(got, (std::vector<std::string>{"Build=1", "Fuel system and cooling=1", "Fuel=1", "Cylinder bank 1=1",
                                           "Cylinder bank 2=1", "Camshaft=1", "Exhaust=1", "Exhaust 2=1",
                                           "Cylinder 9=1", "Cylinder 10=2", "Suspension=1", "Zebra=1", "=1",
                                           "Other=1"}));
}

TEST(SettingLevels, GroupsAnEngine) {
  auto sc = ParseScript(
      "label rot_y(90 * units.deg)\n"
      "node e {\n"
      "  engine engine(redline: 7000 * units.rpm)\n"
      "  camshaft cam(lift: 500 * units.thou)\n"
      "}\n");
  ASSERT_TRUE(sc) << sc.error().msg;
  auto cats = groupCategories((*sc)->Settings);
  // The size is asserted before any indexing, because a shorter list would be read out of bounds
  // below.
  ASSERT_EQ(cats.size(), 3u);
  EXPECT_EQ(cats[0].Name, "Engine");
  // The written redline comes before the parameters that discovery adds for the same call.
  EXPECT_EQ(cats[0].Settings[0]->ID, "e:engine/redline");
  EXPECT_EQ(cats[1].Name, "Camshaft");
  // Nothing in the script mentions sound. This group comes from unwritten engine parameters such
  // as noise, which discovery adds with their defaults.
  EXPECT_EQ(cats[2].Name, "Sound engine");
  for (const auto& c : cats)
    for (const auto& s : c.Settings) EXPECT_NE(s->ID, "_:label:rot_y") << "hidden settings are never listed";
}
