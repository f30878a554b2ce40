// The fake kernel answers the sequences that the real parport driver
// answered in the test machine, step for step.
#include <gtest/gtest.h>

#include "fake_parport.h"
#include "ppdev_answers.h"

namespace {

class FakeAnswers : public fakeport::PortTest {};

TEST_F(FakeAnswers, AsTheRealDriverDid) {
  struct Case {
    const char* name;
    bool lp;
    const std::vector<ppdev_answers::Step>* steps;
  };
  const Case cases[] = {{"alone", false, &ppdev_answers::alone()},
                        {"beside lp", true, &ppdev_answers::beside_lp()}};
  for (const Case& c : cases) {
    kernel.other_driver = c.lp;
    kernel.lines = 0xFF;  // the emulated port's lines as inputs
    auto wrong = ppdev_answers::run(*c.steps, [&] { kernel.fire(1); }, false);
    for (const std::string& w : wrong) ADD_FAILURE() << c.name << ": " << w;
  }
}

}  // namespace
