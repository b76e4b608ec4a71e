/*
 * Opens the system math library through SharedLibrary and calls a function resolved from it, then
 * checks that a failed open and a failed symbol lookup both return an error text naming what was
 * asked for.
 */
#include "core/runtime/shared_library.hpp"

#include <cmath>

#include <gtest/gtest.h>

namespace plivor::runtime {
namespace {

TEST(SharedLibrary, ResolvesAFunctionOfALoadedLibrary) {
  auto libm = SharedLibrary::open("libm.so.6");
  ASSERT_TRUE(libm) << libm.error();
  auto cosine = libm->function<double (*)(double)>("cos");
  ASSERT_TRUE(cosine) << cosine.error();
  EXPECT_DOUBLE_EQ((*cosine)(0.0), 1.0);
}

TEST(SharedLibrary, ErrorsNameWhatWasMissing) {
  auto missing = SharedLibrary::open("libplivor-none-such.so.0");
  ASSERT_FALSE(missing);
  // Only the prefix and one later fragment are matched, so the rest of the message may vary.
  EXPECT_TRUE(missing.error().starts_with("could not load libplivor-none-such.so.0: ")) << missing.error();
  EXPECT_NE(missing.error().find("No such file"), std::string::npos) << missing.error();

  auto libm = SharedLibrary::open("libm.so.6");
  ASSERT_TRUE(libm);
  auto symbol = libm->symbol("plivor_none_such");
  ASSERT_FALSE(symbol);
  EXPECT_TRUE(symbol.error().starts_with("could not find plivor_none_such in libm.so.6: ")) << symbol.error();
}

}  // namespace
}  // namespace plivor::runtime
