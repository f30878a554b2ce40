/*
 * Checks how the kernel's text files about parallel ports become a list of port numbers, base
 * addresses and IRQs. Two tables hand raw text to the parsers, and the fixture tests then run the
 * whole scan on a fake kernel's files. The fake must be installed before a scan, so the fixture
 * does that around each test.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_parport.h"
#include "platform/lpt/backend_choice.h"
#include "platform/lpt/real.h"

namespace {

TEST(ParportFind, BaseAddressFiles) {
  struct Case {
    const char* text;
    bool ok;
    uint16_t base;
  };
  // Only the first number counts: 888 is 3*256 + 7*16 + 8, or 0x378, and the number after the tab
  // is dropped. Both 0 and 65536 are refused, so an accepted base is nonzero and fits 16 bits.
  const Case cases[] = {
      {"888\t1912\n", true, 0x378},
      {"956\t1980\n", true, 0x3BC},
      {"632\n", true, 0x278},
      {"53264\t53256\n", true, 0xD010},  // a PCIe card
      {"65535\n", true, 0xFFFF},
      {"  888\n", true, 0x378},
      {"", false, 0},
      {"\n", false, 0},
      {"0x378\n", false, 0},
      {"378h\n", false, 0},
      {"abc\n", false, 0},
      {"-888\n", false, 0},
      {"0\n", false, 0},
      {"65536\n", false, 0},
      {"99999999999999999999999\n", false, 0},
  };
  for (const Case& c : cases) {
    uint16_t base = 0;
    EXPECT_EQ(pc::parse_base_addr(c.text, base), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(base, c.base) << c.text;
    }
  }
}

TEST(ParportFind, IrqFiles) {
  struct Case {
    const char* text;
    bool ok;
    int irq;
  };
  // -1 is accepted and means no IRQ, while -2 is refused. Unlike in a base address file, a second
  // number makes the text invalid.
  const Case cases[] = {
      {"7\n", true, 7}, {"5", true, 5},   {"-1\n", true, -1}, {"17\n", true, 17},
      {"", false, 0},   {"x\n", false, 0}, {"7 5\n", false, 0}, {"-2\n", false, 0},
  };
  for (const Case& c : cases) {
    // No case expects 99, so a parser that reports success without storing a result fails.
    int irq = 99;
    EXPECT_EQ(pc::parse_irq(c.text, irq), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(irq, c.irq) << c.text;
    }
  }
}

class ParportScan : public ::testing::Test {
 protected:
  void SetUp() override { fakeport::install(kernel); }
  void TearDown() override { fakeport::uninstall(); }
  fakeport::Kernel kernel;
};

TEST_F(ParportScan, WithoutTheModulesThereIsNothing) {
  std::vector<pc::Parport> ports;
  EXPECT_FALSE(pc::find_parports(ports));
  EXPECT_TRUE(ports.empty());
  EXPECT_TRUE(pc::real_port_bases().empty());
}

TEST_F(ParportScan, ListsEveryReadablePortWithItsIrq) {
  kernel.set_port(0, "888\t1912\n", "7\n");
  kernel.set_port(1, "junk\n", "5\n");            // skipped
  kernel.set_port(3, "53264\t53256\n", "-1\n");  // numbers need not be dense
  // With the file gone there is no text to parse, so the -1 expected below has to come from the
  // scan itself.
  kernel.files.erase("/proc/sys/dev/parport/parport3/irq");
  std::vector<pc::Parport> ports;
  ASSERT_TRUE(pc::find_parports(ports));
  ASSERT_EQ(ports.size(), 2u);
  EXPECT_EQ(ports[0].number, 0);
  EXPECT_EQ(ports[0].base, 0x378);
  EXPECT_EQ(ports[0].irq, 7);
  EXPECT_EQ(ports[1].number, 3);
  EXPECT_EQ(ports[1].base, 0xD010);
  EXPECT_EQ(ports[1].irq, -1);  // an unreadable irq file means none
  EXPECT_EQ(pc::parport_device(3), "/dev/parport3");
  EXPECT_EQ(pc::real_port_bases(), (std::vector<uint16_t>{0x378, 0xD010}));
}

}  // namespace
