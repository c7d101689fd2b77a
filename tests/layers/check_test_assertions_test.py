#!/usr/bin/env python3
"""What check_test_assertions.py takes for a test that reaches an assertion, on small sources."""
import sys
import unittest

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
from check_test_assertions import silent_cases


def silent(*sources):
    return [name for _, _, name in silent_cases({f"x/tests/f{i}.cpp": s for i, s in enumerate(sources)})]


class SilentCases(unittest.TestCase):
    CASES = [
        # Silent: nothing checks anything, or only text or a comment names a check.
        ("TEST(A, Nothing) { int x = 1; (void)x; }", ["A.Nothing"]),
        ('TEST(A, OnlyText) {\n  // EXPECT_EQ(1, 2);\n  const char* s = "ASSERT_TRUE(x)";\n}', ["A.OnlyText"]),
        ("void run() { go(); }\nTEST(A, HelperChecksNothing) { run(); }", ["A.HelperChecksNothing"]),
        ("TEST(A, Fine) { EXPECT_EQ(1, 1); }\nTEST(A, Silent) { go(); }", ["A.Silent"]),
        ("struct F : ::testing::Test { void SetUp() override { go(); } };\nTEST_F(F, Silent) { go(); }", ["F.Silent"]),
        # Reaches one: itself, in a lambda, through helpers, through its fixture.
        ("TEST(A, Itself) { ASSERT_TRUE(ok()); }", []),
        ("TEST(A, Lambda) { auto f = [&] { EXPECT_THAT(v, IsEmpty()); }; f(); }", []),
        ("TEST(A, Fails) { if (bad()) FAIL() << 1; }", []),
        ("TEST(A, Mock) { EXPECT_CALL(m, f()).Times(1); }", []),
        ("TEST(A, Skips) { GTEST_SKIP() << \"no display\"; }", []),
        ("void check(int v) { EXPECT_EQ(v, 1); }\nvoid twice() { check(1); check(1); }\nTEST(A, Deep) { twice(); }", []),
        ("template <typename T>\nT value_of(const R<T>& r) { EXPECT_TRUE(r); return *r; }\nTEST(A, Tmpl) { use(value_of<int>(r)); }", []),
        ("class F : public ::testing::Test {\n protected:\n  void TearDown() override { EXPECT_TRUE(clean()); }\n};\n"
         "TEST_F(F, ByTearDown) { go(); }", []),
        ("class Base : public ::testing::Test {};\nvoid Base::TearDown() { ASSERT_EQ(n, 0); }\n"
         "class G : public Base {};\nTEST_F(G, ByBase) { go(); }", []),
    ]

    def test_cases(self):
        for code, expected in self.CASES:
            with self.subTest(code=code):
                self.assertEqual(silent(code), expected)

    def test_a_helper_in_another_test_source_counts(self):
        self.assertEqual(silent("TEST(A, Uses) { expect_served(s); }",
                                "void expect_served(S& s) { EXPECT_EQ(s.count(), 1); }"), [])

    def test_the_named_case_that_asserts_by_ending(self):
        self.assertEqual(silent("TEST(StreamSha256, EndsCleanlyWithWorkStillQueued) { StreamSha256 sha(true); }"), [])


if __name__ == "__main__":
    unittest.main()
