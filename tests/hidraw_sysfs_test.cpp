// SPDX-FileCopyrightText: 2026 The dmx-terminal authors
// SPDX-License-Identifier: MIT
// The sysfs walk over a fake /sys/class/hidraw tree.
#include <gtest/gtest.h>

#include "case_name.h"

#include <filesystem>
#include <fstream>
#include <string>

#include "hidraw_sysfs.h"

namespace {

namespace fs = std::filesystem;

class SysfsTree : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process ID and the test's name keep each test's tree apart, and remove_all first clears
    // anything already at that path.
    root_ =
        fs::temp_directory_path() / ("dmx-sysfs-" + std::to_string(::getpid()) + "-" +
                                     testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_ / "class");
  }
  void TearDown() override { fs::remove_all(root_); }

  // Makes class/NAME/device and, when uevent is not null, writes it as that device's uevent file;
  // a null uevent leaves the entry with no such file at all.
  void AddNode(const std::string& name, const char* uevent) {
    fs::create_directories(root_ / "class" / name / "device");
    if (uevent != nullptr) std::ofstream(root_ / "class" / name / "device" / "uevent") << uevent;
  }
  // Lists the fake class folder with nodes named under /dev, so an entry hidrawN reads back as
  // /dev/hidrawN.
  std::vector<HidrawEntry> List() { return ListHidrawEntries((root_ / "class").string(), "/dev"); }

  fs::path root_;
};

TEST_F(SysfsTree, EntriesComeInNumericOrderWithTheirIdentifiers) {
  AddNode("hidraw10", "DRIVER=hid-generic\nHID_ID=0003:00000F48:00004201\nHID_NAME=DMX\n");
  AddNode("hidraw2", "HID_ID=0003:0000046D:0000C31C\n");
  AddNode("hidraw1", nullptr);                   // no uevent at all
  AddNode("hidraw3", "HID_ID=0003:nonsense\n");  // odd uevent
  AddNode("hidrawx", "HID_ID=0003:00000F48:00004201\n");
  AddNode("input0", "HID_ID=0003:00000F48:00004201\n");

  const std::vector<HidrawEntry> entries = List();
  // Of the six folders only the four named hidraw plus a number are listed, hidrawx and input0
  // left out; they sort by number, so hidraw10 comes after hidraw3, not after hidraw1.
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].node, "/dev/hidraw1");
  // An entry with no uevent, or with a HID_ID that cannot be read, is still listed, only
  // unidentified.
  EXPECT_FALSE(entries[0].identified);
  EXPECT_EQ(entries[1].node, "/dev/hidraw2");
  EXPECT_TRUE(entries[1].identified);
  EXPECT_EQ(entries[1].vendor_id, 0x046D);
  EXPECT_EQ(entries[1].product_id, 0xC31C);
  EXPECT_EQ(entries[2].node, "/dev/hidraw3");
  EXPECT_FALSE(entries[2].identified);
  EXPECT_EQ(entries[3].node, "/dev/hidraw10");
  // sysfs_dir is the entry's folder in the class tree, not its device subfolder.
  EXPECT_EQ(entries[3].sysfs_dir, (root_ / "class" / "hidraw10").string());
  EXPECT_TRUE(entries[3].identified);
  EXPECT_EQ(entries[3].vendor_id, 0x0F48);
  EXPECT_EQ(entries[3].product_id, 0x4201);
}

TEST_F(SysfsTree, MissingClassDirectoryGivesNoEntries) {
  // A class folder that does not exist gives an empty list.
  EXPECT_TRUE(ListHidrawEntries((root_ / "absent").string(), "/dev").empty());
}

struct HidIdCase {
  const char* name;
  std::string uevent;
  bool ok;
  std::uint16_t vendor;
  std::uint16_t product;
};

class ParseHidIdTest : public testing::TestWithParam<HidIdCase> {};

TEST_P(ParseHidIdTest, ReadsVendorAndProduct) {
  const HidIdCase& c = GetParam();
  // Vendor and product start at values no case expects, so a parse that succeeds without writing
  // them would show.
  std::uint16_t vendor = 1, product = 2;
  EXPECT_EQ(ParseHidId(c.uevent, &vendor, &product), c.ok);
  if (c.ok) {
    EXPECT_EQ(vendor, c.vendor);
    EXPECT_EQ(product, c.product);
  }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Uevent, ParseHidIdTest,
    testing::Values(HidIdCase{"Usb", "HID_ID=0003:00000F48:00004201\n", true, 0x0F48, 0x4201},
                    HidIdCase{"LowerCaseNoNewline", "HID_ID=0005:0000abcd:0000ef01", true, 0xABCD, 0xEF01},
                    HidIdCase{"AmongOtherLines", "A=1\nHID_ID=3:F48:4201\nB=2\n", true, 0x0F48, 0x4201},
                    HidIdCase{"Missing", "DRIVER=hid-generic\n", false, 0, 0},
                    HidIdCase{"TooFewFields", "HID_ID=0003:00000F48\n", false, 0, 0},
                    HidIdCase{"NotHex", "HID_ID=0003:00000G48:00004201\n", false, 0, 0},
                    HidIdCase{"EmptyField", "HID_ID=0003::00004201\n", false, 0, 0},
                    HidIdCase{"VendorBeyond16Bits", "HID_ID=0003:00010F48:00004201\n", false, 0, 0},
                    HidIdCase{"TrailingJunk", "HID_ID=0003:00000F48:00004201 x\n", false, 0, 0},
                    HidIdCase{"KeyMustStartTheLine", "XHID_ID=0003:00000F48:00004201\n", false, 0, 0}),
    CaseName());
// clang-format on

// The serial number, product and location come from KEY=value lines; a key
// that only begins like the one asked for is another key.
TEST(UeventField, TakesTheValueOfTheWholeKeyOnly) {
  // HID_UNIQUE comes before HID_UNIQ and begins with all of it, so a prefix match would give
  // not-this; EMPTY= ends the text with no value and no newline.
  const std::string uevent =
      "HID_ID=0003:00000F48:00004201\nHID_NAME=Lorund DMX\nHID_PHYS=usb-0000:00:14.0-1/input0\n"
      "HID_UNIQUE=not-this\nHID_UNIQ=SN-42\nEMPTY=";
  EXPECT_EQ(UeventField(uevent, "HID_UNIQ"), "SN-42");
  EXPECT_EQ(UeventField(uevent, "HID_NAME"), "Lorund DMX");
  EXPECT_EQ(UeventField(uevent, "HID_PHYS"), "usb-0000:00:14.0-1/input0");
  EXPECT_EQ(UeventField(uevent, "EMPTY"), "");
  // HID begins several keys but is none itself, so it gives the same empty result as the absent
  // DRIVER and as EMPTY with its empty value.
  EXPECT_EQ(UeventField(uevent, "HID"), "");
  EXPECT_EQ(UeventField(uevent, "DRIVER"), "");
}

}  // namespace
