// Decoding form bodies: every body gives the same form whole, in small
// blocks and cut at every position; the limits; packing and the checksum.
#include <gtest/gtest.h>

#include <string>

#include "form_probe.h"
#include "support/counting_alloc.h"

using namespace lark::plugin;
using namespace lark::plugin::test;

namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

// One body with the fields it must give, its overflow mark and its byte limit.
struct Case {
  std::string body;
  Fields fields;
  bool overflowed = false;
  int32_t maxBytes = 1000000;
};

// Every way of feeding the body that the decoder must not notice.
std::vector<std::pair<std::string, std::vector<std::string_view>>> Feeds(std::string_view body) {
  std::vector<std::pair<std::string, std::vector<std::string_view>>> feeds;
  feeds.emplace_back("whole", std::vector<std::string_view>{body});
  // Small block sizes split escapes such as %F6 at every offset.
  for (std::size_t size : {1, 2, 3, 7}) feeds.emplace_back("blocks of " + std::to_string(size), Blocks(body, size));
  // Cuts run from 0 through body.size(), so an empty first or second piece is fed as well.
  for (std::size_t cut = 0; cut <= body.size(); ++cut) {
    feeds.emplace_back("cut at " + std::to_string(cut),
                       std::vector<std::string_view>{body.substr(0, cut), body.substr(cut)});
  }
  return feeds;
}

}  // namespace

TEST(FormDecode, EveryBodyDecodesTheSameHoweverItIsCut) {
  const std::string longName(40, 'n');
  // Names are upper-cased and values unescaped; a second '=' in a value is dropped, so "x=y" gives
  // "xy". An empty piece between two '&' gives an empty field, but a leading '&' does not, and a
  // '%' without two hex digits after it stays as it is. The 40-byte name is kept to 32. With a
  // limit of 10, the two 5-byte values fill it, so B's sixth byte is dropped and sets the overflow
  // mark.
  const std::vector<Case> cases = {
      {"name=two+words&City=K%F6ln", {{"NAME", "two words"}, {"CITY", "K\xF6ln"}}},
      {"n=%4a%4A", {{"N", "JJ"}}},
      {"a=x=y", {{"A", "xy"}}},
      {"a=1&&b=2", {{"A", "1"}, {"", ""}, {"B", "2"}}},
      {"&a=1", {{"A", "1"}}},
      {"a=%3D%26%2B%25", {{"A", "=&+%"}}},
      {"a=100%", {{"A", "100%"}}},
      {"a=10%4", {{"A", "10%4"}}},
      {"a=%zz&b=1", {{"A", "%zz"}, {"B", "1"}}},
      {"a=%4&b=1", {{"A", "%4"}, {"B", "1"}}},
      {"a=%%41%4%41", {{"A", "%A%4A"}}},
      {"a=%=1", {{"A", "%1"}}},
      {"a+b%41=1+2", {{"A BA", "1 2"}}},
      {longName + "=v", {{std::string(32, 'N'), "v"}}},
      {"a=1%00b", {{"A", std::string("1\0b", 3)}}},
      {"=v&x", {{"", "v"}, {"X", ""}}},
      {"a=12345&b=678901", {{"A", "12345"}, {"B", "67890"}}, true, 10},
  };
  for (const Case& c : cases) {
    const FormProbe expected{c.fields, c.overflowed};
    for (const auto& [how, blocks] : Feeds(c.body)) {
      auto form = DecodeForm(blocks, c.maxBytes);
      ASSERT_TRUE(form);
      ASSERT_EQ(Probe(*form), expected) << c.body << ", " << how;
    }
  }
}

TEST(FormDecode, FieldsBeyondTheLimitAreDroppedWithEveryLaterByte) {
  std::string body;
  // Two thousand fields against kMaxFormFields; the checks on F1024 show the limit is 1024, and
  // the later fields set the mark.
  for (int i = 1; i <= 2000; ++i) body += (i > 1 ? "&f" : "f") + std::to_string(i) + "=" + std::to_string(i);
  // Every feed, from the whole body down to single bytes, must stop at the same field.
  for (std::size_t size : {body.size(), std::size_t{4096}, std::size_t{1}, std::size_t{2}, std::size_t{3},
                           std::size_t{7}}) {
    auto form = DecodeForm(Blocks(body, size));
    ASSERT_EQ(form->FieldCount(), kMaxFormFields) << size;
    EXPECT_STREQ(form->Field(0).name, "F1");
    EXPECT_STREQ(form->Field(kMaxFormFields - 1).name, "F1024") << size;
    EXPECT_EQ(form->Field(kMaxFormFields - 1).ValueBytes(), "1024") << size;
    EXPECT_TRUE(form->Overflowed()) << size;
  }
  // Exactly 1,024 fields fit.
  std::string full;
  // Exactly kMaxFormFields fields, with no byte beyond them, leave the mark unset.
  for (int i = 1; i <= kMaxFormFields; ++i) full += (i > 1 ? "&f" : "f") + std::to_string(i) + "=1";
  auto form = DecodeForm(full);
  EXPECT_EQ(form->FieldCount(), kMaxFormFields);
  EXPECT_FALSE(form->Overflowed());
}

TEST(FormDecode, AByteLostToAFailedAllocationMarksTheForm) {
  auto form = FormType::Create(1, "u", "o", 1000000);
  ASSERT_TRUE(form);
  // No pause between allocation retries, so the failing attempts finish at once; the pause is set
  // back before Finish.
  lark::mem::SetRetryPauseForTest(0);
  form->Decode("a=");
  lark::mem::FailNextAttemptsForTest(151);  // every attempt of the first chunk
  // The chunk for 'x' cannot be had, so 'x' is lost. 'y' gets a chunk once allocation succeeds,
  // leaving A="y" with the overflow mark.
  form->Decode("xy");
  lark::mem::SetRetryPauseForTest(100);
  form->Finish();
  EXPECT_EQ(Probe(*form), (FormProbe{{{"A", "y"}}, true}));
}

TEST(FormDecode, PackingAgainKeepsTheValuesAndLooksUpIgnoreCase) {
  auto form = DecodeForm("name=two+words&City=K%F6ln&name=again");
  form->PackData();
  // ValueAt does not count a fetch: fetched stays 0 until FieldValue finds the field.
  EXPECT_STREQ(form->ValueAt(0), "two words");
  EXPECT_EQ(form->FindField("city"), 1);
  EXPECT_EQ(form->FindField("NAME"), 0) << "the first of two fields of one name";
  EXPECT_EQ(form->FindField("missing"), -1);
  // Index 3 of three fields, and -1, are out of range and give an empty string.
  EXPECT_STREQ(form->ValueAt(3), "");
  EXPECT_STREQ(form->ValueAt(-1), "");
  EXPECT_EQ(form->Field(0).fetched, 0);
  EXPECT_STREQ(form->FieldValue("Name"), "two words");
  EXPECT_EQ(form->Field(0).fetched, 1);
  EXPECT_STREQ(form->FieldValue("nothing"), "");
  EXPECT_STREQ(form->Url(), "$POSTFORM.x");
  EXPECT_STREQ(form->OutPath(), "/tmp/out.htm");
}

TEST(FormDecode, ChecksumChainsNamesAndValuesCaseKept) {
  // The checksums are fixed values, so any change to how names and values feed it changes these
  // numbers.
  EXPECT_EQ(static_cast<uint32_t>(DecodeForm("name=two+words&City=K%F6ln")->Checksum()), 0xFC9BC1C5u);
  EXPECT_EQ(static_cast<uint32_t>(DecodeForm("CONTINENT=Europe")->Checksum()), 0x89693E9Au);
  // A value that differs only in case changes the checksum. Names that differ only in case, and
  // escapes in either hex case, do not.
  EXPECT_NE(DecodeForm("name=Two+words&City=K%F6ln")->Checksum(), DecodeForm("name=two+words&City=K%F6ln")->Checksum());
  EXPECT_EQ(DecodeForm("name=two+words&City=K%F6ln")->Checksum(), DecodeForm("NAME=two+words&city=K%f6ln")->Checksum())
      << "names are upper-cased when decoded";
}
