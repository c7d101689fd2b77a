/*
 * Checks that machine_device_id turns a machine identity file into "dev-" plus 32 hex digits. A
 * fake reader built from a path-to-content map lets each case decide which of the two identity
 * files exist and what they hold. One parameterised table pins the rules: which file wins, which
 * trailing bytes are dropped or kept, and the fixed id returned when nothing usable is read. A
 * last test uses the real reader and checks only the id's form and its stability.
 */
#include "ticket/device_id.h"

#include <map>
#include <regex>

#include <gtest/gtest.h>

namespace pelmoran::ticket {
namespace {

constexpr const char* kEtc = "/etc/machine-id";
constexpr const char* kDbus = "/var/lib/dbus/machine-id";
// The id expected whenever neither file gives a usable identity: missing files, or files that are
// empty once the line end is dropped.
constexpr const char* kUnreadable = "dev-3a86310398add57b80610f65e4c71168";

// Files that exist in the fake file system; every other path is unreadable.
ports::IdentityFileReader files(std::map<std::string, std::string> contents) {
  // The map moves into the closure, so the reader outlives the map it was built from; lookups use
  // the exact path, with no normalising.
  return [contents = std::move(contents)](const std::string& path) -> std::optional<std::string> {
    auto it = contents.find(path);
    if (it == contents.end()) return std::nullopt;
    return it->second;
  };
}

struct IdentityCase {
  const char* name;
  std::map<std::string, std::string> files;
  const char* expected;  // python3: "dev-" + sha256(b"pelmoran-device-v1:" + identity).hexdigest()[:32]
};

// Lets gtest print a failing parameter by its name instead of by the map's bytes.
void PrintTo(const IdentityCase& c, std::ostream* os) { *os << c.name; }

class DeviceIdTest : public ::testing::TestWithParam<IdentityCase> {};

TEST_P(DeviceIdTest, DerivesFromTheMachineIdentity) {
  EXPECT_EQ(machine_device_id(files(GetParam().files)), GetParam().expected);
}

// Taken together, the cases expect a trailing "\n" or NUL to be dropped; a leading space and
// letter case to be kept; the /etc file to win and the dbus file to be used when /etc is missing
// or empty; and "\n" alone to count as empty. The last argument names each instance after its
// case.
INSTANTIATE_TEST_SUITE_P(Identities, DeviceIdTest,
                         ::testing::Values(IdentityCase{"Unreadable", {}, kUnreadable},
                                           IdentityCase{"BothEmpty", {{kEtc, ""}, {kDbus, "\n"}}, kUnreadable},
                                           IdentityCase{"MachineIdWithNewline",
                                                        {{kEtc, "0123456789abcdef0123456789abcdef\n"}},
                                                        "dev-801a54ca28c9e5c5ac87feb54121c9cf"},
                                           IdentityCase{"WithoutTerminator",
                                                        {{kEtc, "0123456789abcdef0123456789abcdef"}},
                                                        "dev-801a54ca28c9e5c5ac87feb54121c9cf"},
                                           IdentityCase{"TrailingNul",
                                                        {{kEtc, std::string("0123456789abcdef0123456789abcdef\0", 33)}},
                                                        "dev-801a54ca28c9e5c5ac87feb54121c9cf"},
                                           IdentityCase{"UpperCaseIsNotNormalised",
                                                        {{kEtc, "0123456789ABCDEF0123456789ABCDEF\n"}},
                                                        "dev-5cf46d675dd960e6a26906fee75ed633"},
                                           IdentityCase{"LeadingSpaceIsKept",
                                                        {{kEtc, " 0123456789abcdef0123456789abcdef\n"}},
                                                        "dev-cef180e575e6de01b237a8475cf68e8a"},
                                           IdentityCase{"EtcWinsOverDbus",
                                                        {{kEtc, "0123456789abcdef0123456789abcdef\n"},
                                                         {kDbus, "fedcba9876543210fedcba9876543210\n"}},
                                                        "dev-801a54ca28c9e5c5ac87feb54121c9cf"},
                                           IdentityCase{"DbusWhenEtcMissing",
                                                        {{kDbus, "fedcba9876543210fedcba9876543210\n"}},
                                                        "dev-9f6740e6ddb0583393ee65bbacc9eced"},
                                           IdentityCase{"DbusWhenEtcEmpty",
                                                        {{kEtc, ""}, {kDbus, "fedcba9876543210fedcba9876543210\n"}},
                                                        "dev-9f6740e6ddb0583393ee65bbacc9eced"},
                                           IdentityCase{"InvalidUtf8BecomesReplacementCharacter",
                                                        {{kEtc,
                                                          "ab\xff"
                                                          "cd\n"}},
                                                        "dev-7fee62d981207edab49160df4694c9e6"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The real machine's identity is unknown here, so only the form is checked, along with the same
// result on three more calls.
TEST(MachineDeviceId, RealMachineGivesAStableWellFormedId) {
  const std::string first = machine_device_id();
  EXPECT_TRUE(std::regex_match(first, std::regex("dev-[0-9a-f]{32}"))) << first;
  for (int i = 0; i < 3; ++i) EXPECT_EQ(machine_device_id(), first);
}

}  // namespace
}  // namespace pelmoran::ticket
