// The value modifiers of field names, one row per case: the body carries
// the name and the value percent-encoded, as a browser sends them.
#include <gtest/gtest.h>

#include <string>

#include "form_probe.h"
#include "http_client.h"

using namespace lark::plugin;
using namespace lark::plugin::test;

TEST(FormModifiers, ApplyFromTheEndOfTheNameAndCutIt) {
  const struct {
    const char* name;
    std::string value;
    const char* field;
    std::string result;
  } rows[] = {
      {"ZIP@5", "1234567", "ZIP", "12345"},
      {"ZIP@5", "123", "ZIP", "123"},
      {"NICK@!", "", "NICK", ""},
      {"NAME@!@10", "abcdefghijklmnop", "NAME", "ABCDEFGHIJ"},
      {"@X", "v", "@X", "v"},
      {"T@#", "  a b\r\n", "T", "a b"},
      {"T@#", " \r\n ", "T", ""},
      {"T@^", "  a b  ", "T", "  a b"},
      {"C@$", "hELLO wORLD", "C", "Hello World"},
      {"L@%", "ABC", "L", "abc"},
      {"Q@&", "say \"hi\"", "Q", "say 'hi'"},
      {"D@Q", "a\"b", "D", "a\"\"b"},
      {"D@q", "\"\"", "D", "\"\"\"\""},
      {"I@I", "  -12abc", "I", "-12"},
      {"I@I", "abc", "I", "0"},
      {"I@I", "99999999999", "I", "2147483647"},
      {"I@I", "-99999999999", "I", "-2147483648"},
      {"U@x", "abc", "U", "abc"},
      {"Z@0", "abc", "Z", ""},
      {"Z@99999999999", "abc", "Z", "abc"},
      {"E@", "abc", "E", "abc"},
      {"N@I@!", "12x", "N", "12"},
      {"B@%", std::string("A\0B", 3), "B", std::string("a\0b", 3)},
  };
  for (const auto& r : rows) {
    // Both the name and the value are percent-encoded, so '@', quotes and the NUL byte reach the
    // decoder as escapes.
    auto form = DecodeForm(lark::test::FormEncoded(r.name) + "=" + lark::test::FormEncoded(r.value));
    form->Interpret();
    ASSERT_EQ(form->FieldCount(), 1) << r.name;
    EXPECT_STREQ(form->Field(0).name, r.field) << r.name;
    EXPECT_EQ(form->Field(0).ValueBytes(), r.result) << r.name << " with " << r.value;
    // The value stays NUL-terminated at valueLength after a modifier shortens it.
    EXPECT_EQ(form->Field(0).Value()[form->Field(0).valueLength], '\0') << r.name;
    EXPECT_FALSE(form->Overflowed()) << r.name;
  }
}
