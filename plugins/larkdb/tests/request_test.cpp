// The request grammar: commands matched by prefix, components with quotes,
// "~" escapes and over-long components, requests that are no command, and
// the page-cache key KEY1 of the parsed components.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "larkdb/request.h"

namespace lark::larkdb {
namespace {

// Components are numbered from 1 through componentCount, so this loop returns them in order.
std::vector<std::string> Components(const RequestType& r) {
  std::vector<std::string> out;
  for (int i = 1; i <= r.componentCount; ++i) out.emplace_back(r.Component(i));
  return out;
}

// "$LARKDB" and the command match case-insensitively. The text must begin with the whole command
// word, so "QUERYX" is a query but "qu" is no command. A "!" before the command sets cacheLookup.
// "~" with two hex digits decodes, and any other "~" stays as it is. Quotes keep dots inside a
// component. A component over 79 characters is cut, and the rest up to the next dot is dropped.
// Query, add and edit need a component after the command.
TEST(LarkdbRequest, CommandsAndComponents) {
  const std::string long85(85, 'a');
  struct Case {
    std::string url;
    int command;
    int lookup;
    std::vector<std::string> components;
  } cases[] = {
      {"$larkdb.QUERYX.list.cities", kQuery, 0, {"list", "cities"}},
      {"$LARKDB.!query.list.CITIES", kQuery, 1, {"list", "CITIES"}},
      {"$LARKDB.query.a~2Eb.\"a.b\".~7E.x~4", kQuery, 0, {"a.b", "a.b", "~", "x~4"}},
      {"$LARKDB.query.x~2.~zz1", kQuery, 0, {"x~2", "~zz1"}},
      {"$LARKDB.query." + long85 + "tail.next.last", kQuery, 0, {std::string(79, 'a'), "next", "last"}},
      {"$LARKDB.query.\"" + long85 + ".x\".next", kQuery, 0, {std::string(79, 'a'), "next"}},
      {"$LARKDB.query..CITIES", kQuery, 0, {"", "CITIES"}},
      {"$LARKDB.add.list.CITIES", kAdd, 0, {"list", "CITIES"}},
      {"$LARKDB.EDIT.form.GUESTS.7", kEdit, 0, {"form", "GUESTS", "7"}},
      {"$LARKDB.delete.a.b", kDelete, 0, {}},
      {"$LARKDB.reread", kReread, 0, {}},
      {"$LARKDB.memory.x.y", kMemory, 0, {}},
      {"$LARKDB.shutdown", kShutdown, 0, {}},
      {"$LARKDB", kNoCommand, 0, {}},
      {"$LARKDB.", kNoCommand, 0, {}},
      {"$LARKDB.query", kNoCommand, 0, {}},
      {"$LARKDB.!query.", kNoCommand, 0, {}},
      {"$LARKDB.frobnicate.a.b", kNoCommand, 0, {}},
      {"/index.html", kNoCommand, 0, {}},
      {"$LARKDB.qu.a.b", kNoCommand, 0, {}},
  };
  for (const Case& c : cases) {
    RequestType r;
    ParseRequest(c.url, &r);
    EXPECT_EQ(r.command, c.command) << c.url;
    EXPECT_EQ(r.cacheLookup, c.lookup) << c.url;
    // Components are compared only for the commands from kQuery to kEdit. The other cases list
    // none.
    if (c.command >= kQuery && c.command <= kEdit) {
      EXPECT_EQ(Components(r), c.components) << c.url;
    }
  }
}

// The URL has 18 components, t, v and 1 to 16, but only 16 are kept, so 15 and 16 are dropped.
// Argument(n) is component n + 2. Argument(0), Argument(15) and Component(17) fall outside the
// range and give "".
TEST(LarkdbRequest, SixteenComponentsAtMostAndArgumentsAfterTheView) {
  std::string url = "$LARKDB.query.t.v";
  for (int i = 1; i <= 16; ++i) url += "." + std::to_string(i);
  RequestType r;
  ParseRequest(url, &r);
  ASSERT_EQ(r.componentCount, 16);
  EXPECT_EQ(r.TemplateName(), "t");
  EXPECT_EQ(r.ViewName(), "v");
  EXPECT_EQ(r.Argument(1), "1");
  EXPECT_EQ(r.Argument(14), "14");
  EXPECT_EQ(r.Argument(15), "");
  EXPECT_EQ(r.Argument(0), "");
  EXPECT_EQ(r.Component(17), "");
}

// Any text before "$LARKDB" is kept in prefix. The cache key is the same with or without a prefix
// or "!". It changes with the command or with an added argument.
TEST(LarkdbRequest, ThePrefixIsKeptAndTakesNoPartInTheKey) {
  RequestType plain, prefixed, lookup, add, paris, longPrefix;
  ParseRequest("$LARKDB.query.list.CITIES", &plain);
  ParseRequest("x$larkdb.query.list.CITIES", &prefixed);
  ParseRequest("$LARKDB.!query.list.CITIES", &lookup);
  ParseRequest("$LARKDB.add.list.CITIES", &add);
  ParseRequest("$LARKDB.query.list.CITIES.Paris", &paris);
  ParseRequest(std::string(100, 'p') + "$LARKDB.query.list.CITIES", &longPrefix);
  EXPECT_STREQ(prefixed.prefix, "x");
  // Of the 100 prefix characters only 79 are kept.
  EXPECT_EQ(std::string(longPrefix.prefix), std::string(79, 'p'));
  EXPECT_EQ(plain.cacheKey, 0x6A339AB3u);
  EXPECT_EQ(prefixed.cacheKey, 0x6A339AB3u);
  EXPECT_EQ(lookup.cacheKey, 0x6A339AB3u);
  EXPECT_EQ(longPrefix.cacheKey, 0x6A339AB3u);
  EXPECT_EQ(add.cacheKey, 0x6EC64A8Eu);
  EXPECT_EQ(paris.cacheKey, 0xAD6AB81Bu);

  RequestType escaped, lower;
  ParseRequest("$LARKDB.query.list.CITIES.P~61ris", &escaped);
  ParseRequest("$LARKDB.query.list.cities", &lower);
  EXPECT_EQ(escaped.cacheKey, 0xAD6AB81Bu) << "the key is computed from the decoded components";
  EXPECT_NE(lower.cacheKey, plain.cacheKey) << "case is kept";
}

// ReadComponent reads from pos up to the next dot outside quotes and drops the quotes. Here it
// gives "ab", then "c.de", with the quoted part joined to the e, then "" between the two final
// dots, and finally false with buf emptied.
TEST(LarkdbRequest, ReadComponentStopsAtTheEndAndDropsQuotes) {
  const std::string text = "ab.\"c.d\"e..";
  std::size_t pos = 0;
  char buf[8];
  EXPECT_TRUE(ReadComponent(text, pos, buf, sizeof buf));
  EXPECT_STREQ(buf, "ab");
  EXPECT_TRUE(ReadComponent(text, pos, buf, sizeof buf));
  EXPECT_STREQ(buf, "c.de");
  EXPECT_TRUE(ReadComponent(text, pos, buf, sizeof buf));
  EXPECT_STREQ(buf, "");
  EXPECT_FALSE(ReadComponent(text, pos, buf, sizeof buf));
  EXPECT_STREQ(buf, "");
  pos = 0;
  // A buffer of 4 holds three characters and the terminator, so "defghij" is skipped and the next
  // call starts at "k".
  EXPECT_TRUE(ReadComponent("abcdefghij.k", pos, buf, 4));
  EXPECT_STREQ(buf, "abc");
  EXPECT_TRUE(ReadComponent("abcdefghij.k", pos, buf, 4));
  EXPECT_STREQ(buf, "k") << "the tail of a cut component is dropped";
}

}  // namespace
}  // namespace lark::larkdb
