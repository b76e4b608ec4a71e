/*
 * Checks two functions: one splits a CSS font-family value into plain names, the other keeps the
 * names that Fontconfig neither has a font for nor maps to another family. The availability tests
 * first ask Fontconfig for a family that is installed, so their expectations are built from the
 * machine they run on. One test loads an extra rule into the process-wide configuration, where it
 * stays for later tests, so it uses family names of its own.
 */
#include "core/fonts/font_availability.hpp"

#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

namespace plivor::fonts {
namespace {

// The library keeps its configuration for the process; handing it back at the end keeps the
// leak checker's report to the code under test.
class FontconfigRelease : public ::testing::Environment {
 public:
  void TearDown() override { FcFini(); }
};
// GoogleTest takes ownership of the environment and deletes it after the run. The variable exists
// so that registration happens during static initialization.
const auto* const release = ::testing::AddGlobalTestEnvironment(new FontconfigRelease);

TEST(CssFontFamilyNames, SplitsAListAsTheStyleEngineReadsIt) {
  // Escapes are decoded after splitting: \53 is S and the space behind it only ends the escape,
  // while \2c is a comma that does not split the name.
  const std::pair<std::string_view, std::vector<std::string>> cases[] = {
      {"system-ui, -apple-system, 'Segoe UI', Roboto, sans-serif",
       {"system-ui", "-apple-system", "Segoe UI", "Roboto", "sans-serif"}},
      {R"("Fira, Code", monospace)", {"Fira, Code", "monospace"}},
      {R"('It\'s', "A\"B")", {"It's", "A\"B"}},
      {R"(\53 egoe UI, 'x\2c y')", {"Segoe UI", "x,y"}},
      {" , ,Noto Sans ,", {"Noto Sans"}},
      {"", {}},
  };
  for (const auto& [value, names] : cases) EXPECT_EQ(css_font_family_names(value), names) << value;
}

// The first family the configuration lists: installed on any machine that runs the suite.
std::string an_installed_family() {
  FcPattern* all = FcPatternCreate();
  FcObjectSet* families = FcObjectSetBuild(FC_FAMILY, nullptr);
  FcFontSet* set = FcFontList(nullptr, all, families);
  std::string name;
  FcChar8* family = nullptr;
  // The string belongs to the pattern inside the set, so it must be copied before the set is
  // destroyed.
  if (set && set->nfont > 0 && FcPatternGetString(set->fonts[0], FC_FAMILY, 0, &family) == FcResultMatch)
    name = reinterpret_cast<const char*>(family);
  if (set) FcFontSetDestroy(set);
  FcObjectSetDestroy(families);
  FcPatternDestroy(all);
  return name;
}

TEST(UnavailableFontFamilies, NamesOnlyWhatNeitherAFontNorAnAliasDraws) {
  const std::string installed = an_installed_family();
  ASSERT_FALSE(installed.empty()) << "the suite needs one installed font";
  std::string shouted = installed;
  // toupper is undefined for negative values, which the bytes of a non-ASCII family name can be
  // where char is signed.
  for (char& c : shouted) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::vector<std::string> names{installed, shouted, "Plivor Missing Family 7f3a", "sans-serif", "System-UI",
                                       "monospace", "-apple-system"};
  EXPECT_EQ(unavailable_font_families(names),
            (std::vector<std::string>{"Plivor Missing Family 7f3a", "-apple-system"}));
}

TEST(UnavailableFontFamilies, KeepsANameTheConfigurationBindsToAnotherFamily) {
  // A rule as the metric aliases write them, in a configuration of this test's own.
  const std::string installed = an_installed_family();
  const std::string rule = "<?xml version=\"1.0\"?><!DOCTYPE fontconfig SYSTEM \"fonts.dtd\"><fontconfig>"
                           "<alias binding=\"same\"><family>Plivor Alias 1c2d</family><accept><family>" +
                           installed + "</family></accept></alias></fontconfig>";
  // The current configuration is borrowed, not referenced, so nothing is released here.
  FcConfig* config = FcConfigGetCurrent();
  ASSERT_TRUE(FcConfigParseAndLoadFromMemory(config, reinterpret_cast<const FcChar8*>(rule.c_str()), FcTrue));
  const std::vector<std::string> names{"Plivor Alias 1c2d", "Plivor Missing Family 9e8b"};
  EXPECT_EQ(unavailable_font_families(names), (std::vector<std::string>{"Plivor Missing Family 9e8b"}));
}

}  // namespace
}  // namespace plivor::fonts
