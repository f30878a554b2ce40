// The "u" key: which axis, then "Base unit of X: in or mm". The base unit
// says what the count unit measures; the count unit and so the position
// stay; a conversion that contradicts the new base is switched off.
#include <gtest/gtest.h>

#include <string>

#include "file_fixture.h"
#include "platform/screen/headless.h"
#include "readout/functions/base_unit.h"
#include "readout/state/functions_state.h"
#include "readout/state/state.h"
#include "readout/store/vantor_cfg.h"

namespace {

using BaseUnitTest = FunctionFileTest;

constexpr int16_t in = kBaseInch, mm = kBaseMm;
constexpr int kEscKey = 27;

struct BaseCase {
  const char* name;
  int16_t base, unit_mode;
  int answer;  // the key at "Base unit of X: in or mm"
  int16_t base_after, unit_mode_after;
  const char* unit;   // at columns 13-14 after
  const char* value;  // X at 1.0 in its count unit
};
void PrintTo(const BaseCase& c, std::ostream* out) { *out << c.name; }

class BaseUnitKey : public BaseUnitTest, public ::testing::WithParamInterface<BaseCase> {};

TEST_P(BaseUnitKey, SaysWhatTheCountUnitIsIn) {
  const BaseCase& c = GetParam();
  base_unit_X = c.base;
  counter_X.unit_mode = c.unit_mode;
  encoder_X = 1.0L;
  const long double unit = unit_X;
  show();
  pc::push_keys({'u'});
  EXPECT_THROW(readout_pass(), KeysRanOut);
  EXPECT_EQ(pc::screen_row(18), "    Base unit of which axis? X, Y or Z  ");
  pc::keyboard_clear();
  pc::push_keys({'u', 'x'});
  EXPECT_THROW(readout_pass(), KeysRanOut);
  EXPECT_EQ(pc::screen_row(18), "        Base unit of X: in or mm        ");
  pc::keyboard_clear();
  keys({'u', 'x', c.answer});
  EXPECT_EQ(base_unit_X, c.base_after);
  EXPECT_EQ(counter_X.unit_mode, c.unit_mode_after);
  EXPECT_EQ(pc::screen_text(10, 13, 2), c.unit);
  EXPECT_EQ(shown(10), c.value);
  EXPECT_EQ(unit_X, unit) << "the count unit is not changed";
  EXPECT_EQ(encoder_X, 1.0L);
  EXPECT_EQ(base_unit_Y, in);
  EXPECT_EQ(pc::screen_row(18), std::string(40, ' '));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BaseUnitKey,
    ::testing::Values(BaseCase{"InchesMadeMillimetres", in, 0, 'm', mm, 0, "mm", "1.0000"},
                      BaseCase{"MillimetresMadeInches", mm, 0, 'i', in, 0, "in", "1.0000"},
                      // inch TO mm on a millimetre axis would be mm x 25.4.
                      BaseCase{"ConversionFromInchesEndsOnMm", in, 1, 'm', mm, 0, "mm", "1.0000"},
                      BaseCase{"ConversionFromMmEndsOnInches", mm, 2, 'i', in, 0, "in", "1.0000"},
                      BaseCase{"TheSameBaseKeepsTheConversion", in, 1, 'i', in, 1, "mm", "25.4000"},
                      BaseCase{"EscKeepsIt", mm, 0, kEscKey, mm, 0, "mm", "1.0000"},
                      BaseCase{"AnyOtherKeyKeepsIt", in, 0, 'q', in, 0, "in", "1.0000"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(BaseUnitTest, ARotaryAxisHasNone) {
  rotary_Z = 1;
  show();
  keys({'u', 'z'});
  EXPECT_EQ(pc::screen_row(18), "      A rotary axis counts degrees      ");
  EXPECT_EQ(base_unit_Z, in);
  EXPECT_EQ(pc::screen_text(14, 13, 2), "\xF8 ");
}

TEST_F(BaseUnitTest, IsKeptInVantorCfg) {
  show();
  keys({'u', 'y', 'm'});
  ASSERT_TRUE(save_vantor_cfg());
  functions_defaults();
  EXPECT_EQ(read_vantor_cfg(), "");
  EXPECT_EQ(base_unit_Y, mm);
  EXPECT_EQ(base_unit_X, in);
}

}  // namespace
