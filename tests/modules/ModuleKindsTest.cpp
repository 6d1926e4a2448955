// The module kinds' table against what else names the kinds outside the program: the udev rule
// that lets the operator open the boards must admit exactly the kinds the scan knows.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "core/ModuleKinds.h"

namespace orv {
namespace {

std::string RuleText() {
    std::ifstream in(ORV_UDEV_RULE);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(ModuleKinds, TheUdevRuleAdmitsExactlyTheKindsOfTheTable) {
    const std::string rule = RuleText();
    ASSERT_FALSE(rule.empty()) << ORV_UDEV_RULE;
    std::set<std::string> kinds;
    for (const ModuleKind& k : kModuleKinds) kinds.insert(std::string(k.SerialPrefix) + "*");
    // Every rule line that matches boards by serial number names the same patterns, and the board.
    const std::regex serial(R"re(ATTRS?\{serial\}=="([^"]*)")re");
    const std::regex product(R"re(ATTRS?\{product\}=="([^"]*)")re");
    int lines = 0;
    for (auto it = std::sregex_iterator(rule.begin(), rule.end(), serial); it != std::sregex_iterator(); ++it) {
        std::set<std::string> patterns;
        std::stringstream list((*it)[1].str());
        for (std::string p; std::getline(list, p, '|');) patterns.insert(p);
        EXPECT_EQ(patterns, kinds) << (*it)[0];
        ++lines;
    }
    EXPECT_EQ(lines, 2) << "the device rule and the driver-unbinding rule";
    for (auto it = std::sregex_iterator(rule.begin(), rule.end(), product); it != std::sregex_iterator(); ++it)
        EXPECT_EQ((*it)[1].str(), std::string(kModuleBoardDescription) + "*");
    char vendorProduct[32];
    std::snprintf(vendorProduct, sizeof vendorProduct, "\"%04x\"", static_cast<unsigned>(kModuleUsbId >> 16));
    EXPECT_NE(rule.find(std::string("idVendor}==") + vendorProduct), std::string::npos);
    std::snprintf(vendorProduct, sizeof vendorProduct, "\"%04x\"", static_cast<unsigned>(kModuleUsbId & 0xFFFF));
    EXPECT_NE(rule.find(std::string("idProduct}==") + vendorProduct), std::string::npos);
}

TEST(ModuleKinds, ASerialNamesItsKindByItsPrefixOnly) {
    struct Case {
        const char* serial;
        const char* kind;  // nullptr: no module of ours
    } cases[] = {
        {"USB_ADC_0001", "ADC"},   {"USB_TMR_0001", "timer"}, {"USB_ADC_", "ADC"},
        {"usb_adc_0001", nullptr}, {"USB_AD", nullptr},       {"XUSB_ADC_1", nullptr},
    };
    for (const Case& c : cases) {
        const ModuleKind* k = ModuleKindOfSerial(c.serial);
        if (!c.kind) {
            EXPECT_EQ(k, nullptr) << c.serial;
            continue;
        }
        ASSERT_NE(k, nullptr) << c.serial;
        EXPECT_EQ(k->Name, c.kind) << c.serial;
    }
    // A timer takes its code in the high nibble, an ADC never does; MP and the codes add up.
    EXPECT_EQ(ModuleCommandByte(true, false, 3), 0x30);
    EXPECT_EQ(ModuleCommandByte(false, true, 3), kCmdMP);
    EXPECT_EQ(ModuleCommandByte(true, true, 15), 0xF0 | kCmdMP);
}

}  // namespace
}  // namespace orv
