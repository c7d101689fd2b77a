/*
 * Checks two outward forms of Error. Its JSON value form must dump with members sorted by key,
 * exact 64-bit numbers and escaped strings, and carry a "kind" equal to kind_name. Its I/O text
 * must join the system message with "(os error N)" for system errors and use a category's own
 * message for anything else.
 */
#include "base/error.h"

#include <cerrno>
#include <filesystem>
#include <future>
#include <limits>

#include <gtest/gtest.h>

namespace pelmoran {
namespace {

TEST(AppErrorValue, EveryVariantWithSortedMembers) {
  // Exercises both ends of the 64-bit range; no_space takes the needed amount first and the
  // available amount second, as the dumped "needed" and "available" show.
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  const struct {
    Error error;
    const char* json;
  } cases[] = {
      {Error::cancelled(), R"({"kind":"cancelled"})"},
      {Error::no_space(kMax, 12), R"({"available":12,"kind":"no_space","needed":18446744073709551615})"},
      {Error::no_space(0, kMax), R"({"available":18446744073709551615,"kind":"no_space","needed":0})"},
      {Error::link_expired(), R"({"kind":"link_expired"})"},
      {Error::signature("bad signature"), R"({"kind":"signature","message":"bad signature"})"},
      {Error::files_changed({}), R"({"files":[],"kind":"files_changed"})"},
      {Error::files_changed({"b/x.pak", "a.exe"}), R"({"files":["b/x.pak","a.exe"],"kind":"files_changed"})"},
      {Error::already_running(), R"({"kind":"already_running"})"},
      {Error::not_installed(), R"({"kind":"not_installed"})"},
      {Error::other("Нет места \"C:\\\" \n\x01\x1f"),
       "{\"kind\":\"other\",\"message\":\"Нет места \\\"C:\\\\\\\" \\n\\u0001\\u001f\"}"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(app_error_to_value(c.error).dump(), c.json);
  }
}

TEST(AppErrorValue, KindsAreWireNames) {
  const Error all[] = {Error::cancelled(),     Error::no_space(1, 2),    Error::link_expired(),
                       Error::signature("s"),  Error::files_changed({}), Error::already_running(),
                       Error::not_installed(), Error::other("o")};
  // Parallel to `all` by index.
  const char* names[] = {"cancelled",     "no_space",        "link_expired",  "signature",
                         "files_changed", "already_running", "not_installed", "other"};
  for (std::size_t i = 0; i < std::size(all); ++i) {
    EXPECT_EQ(all[i].kind_name(), names[i]);
    EXPECT_EQ(app_error_to_value(all[i])["kind"], names[i]);
  }
}

TEST(IoErrorText, OsErrorsCarryTheSystemTextAndCode) {
  EXPECT_EQ(io_error_text(ENOENT), "No such file or directory (os error 2)");
  EXPECT_EQ(Error::io(ENOENT).text(), "No such file or directory (os error 2)");
  EXPECT_EQ(Error::io(ENOENT).os_error(), ENOENT);
  EXPECT_EQ(io_error_text(std::error_code(EACCES, std::system_category())), "Permission denied (os error 13)");

  // A real filesystem failure, so the error_code comes from the library rather than being built by
  // hand.
  std::error_code ec;
  (void)std::filesystem::file_size("/nonexistent/pelmoran/file", ec);
  ASSERT_TRUE(ec);
  // An Error built from a system error_code equals one built from the same errno value.
  EXPECT_EQ(Error::io(ec), Error::io(ENOENT));
}

TEST(IoErrorText, OtherCategoriesUseTheirOwnMessage) {
  // A future error is not a system error, so Error::io turns it into an Error::other carrying the
  // category's message.
  const auto ec = std::make_error_code(std::future_errc::no_state);
  EXPECT_EQ(io_error_text(ec), ec.message());
  EXPECT_EQ(Error::io(ec), Error::other(ec.message()));
}

}  // namespace
}  // namespace pelmoran
