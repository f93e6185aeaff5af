// The upload form's multipart parser over crafted bodies, the boundary of a
// Content-Type, the folder part of client names and the return page names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "filelib/multipart.h"
#include "filelib/upload.h"

namespace lark::filelib {
namespace {

// What one Parse run yields: the status Finish reports, whether the parser says the file part was
// extracted, every byte the write callback received, and the form fields the parser filled in.
struct Parsed {
  MultipartStatus status;
  bool extracted;
  std::string file;
  UploadFields fields;
};

// Write callback for the parser. Its context is the std::string the caller passed in (Parse passes
// &p.file), and each chunk is appended in arrival order. Answering true lets the parse continue.
bool Collect(void* context, std::string_view bytes) {
  static_cast<std::string*>(context)->append(bytes);
  return true;
}

// Write callback that rejects every chunk. ARefusedWriteStopsTheParse expects this to end in
// kWriteFailed with no file extracted.
bool Refuse(void*, std::string_view) { return false; }

// The body fed in blocks of `block` bytes.
Parsed Parse(std::string_view body, std::string_view boundary, std::size_t block = kSpoolBlock) {
  Parsed p;
  // The parser gets p.fields and &p.file as the callback context, so the fields and the file bytes
  // both land in the Parsed value that is returned.
  MultipartParser parser(boundary, p.fields, &Collect, &p.file);
  // substr clamps the last block. A 10-byte body with block 4 is fed as 4, 4, then 2 bytes.
  // Feeding stops at the first false from Feed, but Finish still runs so the status records why.
  for (std::size_t at = 0; at < body.size(); at += block) {
    if (!parser.Feed(body.substr(at, block))) break;
  }
  // Finish comes before FileExtracted, so the extracted flag reflects the whole parse, including a
  // body that ended early.
  p.status = parser.Finish();
  p.extracted = parser.FileExtracted();
  return p;
}

// Builds one part: delimiter line, Content-Disposition header, blank line, value. The trailing
// CRLF belongs to the next delimiter "\r\n--boundary", not to the value.
std::string Part(std::string_view boundary, std::string_view disposition, std::string_view value) {
  return "--" + std::string(boundary) + "\r\nContent-Disposition: form-data; " + std::string(disposition) +
         "\r\n\r\n" + std::string(value) + "\r\n";
}

std::string Field(std::string_view boundary, std::string_view name, std::string_view value) {
  return Part(boundary, "name=\"" + std::string(name) + "\"", value);
}

// The name defaults to "userfile", the part the parser treats as the upload. A filename parameter
// and a Content-Type header are added to the head.
std::string FilePart(std::string_view boundary, std::string_view bytes, std::string_view name = "userfile") {
  return "--" + std::string(boundary) + "\r\nContent-Disposition: form-data; name=\"" + std::string(name) +
         "\"; filename=\"blob.bin\"\r\nContent-Type: application/octet-stream\r\n\r\n" + std::string(bytes) + "\r\n";
}

std::string Close(std::string_view boundary) { return "--" + std::string(boundary) + "--\r\n"; }

// Gives a repeatable byte string. Because 131 is odd, every run of 256 consecutive i yields all
// 256 byte values, including CR, LF and '-'. For example, i = 0 gives 7 and i = 2 gives 269 & 0xFF
// = 13 (CR).
std::string Binary(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + 7) & 0xFF);
  return s;
}

// The preamble and epilogue around the parts must be ignored. The CRLF inside the long field is
// expected back as a bare LF.
TEST(Multipart, TheFilePartLastBeforeTheClosingDelimiterKeepsItsExactBytes) {
  const std::string b = "----b0undary";
  const std::string bytes = Binary(10000);
  const std::string body = "preamble\r\n" + Field(b, "filename", "NEW.BIN") + Field(b, "short", "Test") +
                           Field(b, "long", "line one\r\nline two") + FilePart(b, bytes) + Close(b) + "epilogue";
  const Parsed p = Parse(body, b);
  EXPECT_EQ(p.status, MultipartStatus::kComplete);
  EXPECT_TRUE(p.extracted);
  EXPECT_EQ(p.file, bytes);
  EXPECT_EQ(p.fields.filename, "NEW.BIN");
  EXPECT_EQ(p.fields.shortText, "Test");
  EXPECT_EQ(p.fields.longText, "line one\nline two");
}

TEST(Multipart, ADelimiterAcrossEveryBlockBorderIsFound) {
  const std::string b = "xyz";
  // CR LF, "--" and the boundary's first letters inside the file.
  const std::string bytes = "a\r\n-\r\n--\r\n--x\r\n--xy--\nz\r\n\r\n--";
  const std::string body = Field(b, "filename", "A.BIN") + FilePart(b, bytes) + Close(b);
  // Trying every block size from 1 to the whole body puts a block border at each offset of every
  // delimiter and of each near-match in the file bytes.
  for (std::size_t block = 1; block <= body.size(); ++block) {
    const Parsed p = Parse(body, b, block);
    ASSERT_EQ(p.status, MultipartStatus::kComplete) << block;
    ASSERT_TRUE(p.extracted) << block;
    ASSERT_EQ(p.file, bytes) << block;
    ASSERT_EQ(p.fields.filename, "A.BIN") << block;
  }
}

TEST(Multipart, TheDelimiterStraddlingOffset4096) {
  const std::string b = "boundary42";
  const std::string head = FilePart(b, "");
  // FilePart ends in "\r\n\r\n" plus an empty value plus "\r\n". Dropping the last two bytes
  // leaves the head up to where the value starts.
  const std::string headNoValue = head.substr(0, head.size() - 2);  // up to the value
  // The delimiter "\r\n--boundary42" starts a few bytes before 4096.
  for (std::size_t before = 1; before < 16; ++before) {
    // The size makes head plus file end `before` bytes short of kSpoolBlock. The 14-byte delimiter
    // "\r\n--boundary42" then crosses the block border for before 1 to 13, ends exactly on it at
    // 14, and fits in the first block at 15.
    const std::size_t size = kSpoolBlock - headNoValue.size() - before;
    const std::string bytes = Binary(size);
    const std::string body = headNoValue + bytes + "\r\n" + Close(b);
    const Parsed p = Parse(body, b);
    ASSERT_EQ(p.status, MultipartStatus::kComplete) << before;
    ASSERT_EQ(p.file, bytes) << before;
  }
}

// A filename of "short", and "short" quoted inside another part's value, must not fill the short
// field. Only the part named "Short" does, so the name is expected to match regardless of case.
TEST(Multipart, AFilePartNamedShortLeavesTheShortFieldAlone) {
  const std::string b = "B";
  const std::string body = Part(b, "name=\"userfile\"; filename=\"short\"", "file bytes") +
                           Part(b, "name=\"other\"; filename=\"x\"", "\"short\" quoted in a value") +
                           Field(b, "Short", "The real one") + Close(b);
  const Parsed p = Parse(body, b);
  EXPECT_EQ(p.status, MultipartStatus::kComplete);
  EXPECT_EQ(p.file, "file bytes");
  EXPECT_EQ(p.fields.shortText, "The real one");
}

// The expected results: the password upper-cased from its first non-empty line, the folder
// stripped from the filename, the short field cut at a bare CR, the first of two short fields
// kept, an empty force still setting force, the long field capped at kLongLineMax, and only the
// first file part written.
TEST(Multipart, FieldsKeepTheirFirstNonEmptyLineCutAsTheFormSays) {
  const std::string b = "q";
  const std::string body = Field(b, "password", "\r\nsecret\r\nother") + Field(b, "return", "thanks.htm") +
                           Field(b, "destination", "docs") + Field(b, "filename", "C:\\TEMP\\A.ZIP") +
                           Field(b, "short", "first\rcut here") + Field(b, "short", "second") +
                           Field(b, "force", "") + Field(b, "long", std::string(10300, 'w')) +
                           FilePart(b, "1") + FilePart(b, "2") + Close(b);
  const Parsed p = Parse(body, b);
  ASSERT_EQ(p.status, MultipartStatus::kComplete);
  EXPECT_EQ(p.fields.password, "SECRET");
  EXPECT_EQ(p.fields.returnPage, "thanks.htm");
  EXPECT_EQ(p.fields.destination, "DOCS");
  EXPECT_EQ(p.fields.filename, "A.ZIP");
  EXPECT_EQ(p.fields.shortText, "first");
  EXPECT_TRUE(p.fields.force);
  EXPECT_FALSE(p.fields.translate);
  EXPECT_EQ(p.fields.longText.size(), kLongLineMax);
  EXPECT_EQ(p.file, "1");  // the first file part only
}

// The same bytes are sent before and after "translate". Only the long field, which comes after it,
// is expected to change, and its ASCII prefix "caf" must survive.
TEST(Multipart, TranslateTurnsOnlyTheFieldsAfterIt) {
  const std::string b = "t";
  const std::string ansi = "caf\xE9";
  const std::string body = Field(b, "short", ansi) + Field(b, "translate", "on") + Field(b, "long", ansi) +
                           Close(b);
  const Parsed p = Parse(body, b);
  EXPECT_EQ(p.fields.shortText, ansi);
  EXPECT_TRUE(p.fields.translate);
  EXPECT_NE(p.fields.longText, ansi);
  EXPECT_EQ(p.fields.longText.substr(0, 3), "caf");
}

TEST(Multipart, AZeroByteFileIsExtractedEmpty) {
  const std::string b = "z";
  const Parsed p = Parse(FilePart(b, "") + Close(b), b);
  EXPECT_EQ(p.status, MultipartStatus::kComplete);
  EXPECT_TRUE(p.extracted);
  EXPECT_TRUE(p.file.empty());
}

// In "no closing delimiter", the file part is closed by the following field's delimiter, so it is
// extracted even though the body as a whole is unterminated.
TEST(Multipart, BrokenBodiesFail) {
  const std::string b = "k";
  struct Case {
    const char* what;
    std::string body;
    MultipartStatus status;
    bool extracted;
  } cases[] = {
      {"no closing delimiter", FilePart(b, "abc") + Field(b, "short", "s"), MultipartStatus::kUnterminated, true},
      {"file part not closed", FilePart(b, "abc"), MultipartStatus::kUnterminated, false},
      {"file part cut", "--k\r\nContent-Disposition: form-data; name=\"userfile\"\r\n\r\nabc",
       MultipartStatus::kUnterminated, false},
      {"no delimiter at all", "just bytes", MultipartStatus::kUnterminated, false},
      {"head over 8 KiB",
       "--k\r\nContent-Disposition: form-data; name=\"userfile\"\r\nX-Pad: " + std::string(kPartHeadMax, 'p') +
           "\r\n\r\nabc\r\n--k--",
       MultipartStatus::kBadPart, false},
      {"head without its blank line", "--k\r\n" + std::string(kPartHeadMax + 1, 'h'), MultipartStatus::kBadPart,
       false},
  };
  for (const Case& c : cases) {
    const Parsed p = Parse(c.body, b);
    EXPECT_EQ(p.status, c.status) << c.what;
    EXPECT_EQ(p.extracted, c.extracted) << c.what;
  }
}

TEST(Multipart, ARefusedWriteStopsTheParse) {
  const std::string b = "w";
  UploadFields fields;
  // A null context is enough here because Refuse never reads it.
  MultipartParser parser(b, fields, &Refuse, nullptr);
  parser.Feed(FilePart(b, "abc") + Close(b));
  EXPECT_EQ(parser.Finish(), MultipartStatus::kWriteFailed);
  EXPECT_FALSE(parser.FileExtracted());
}

// The boundary is taken only from a parameter named exactly "boundary", in any letter case, after
// the media type. Quotes allow spaces and semicolons, an empty quoted value answers nothing, and
// the length may reach kBoundaryMax but not exceed it.
TEST(Multipart, TheBoundaryComesFromTheContentTypeParameterOnly) {
  struct Case {
    std::string contentType;
    std::optional<std::string> boundary;
  } cases[] = {
      {"multipart/form-data; boundary=abc", "abc"},
      {"multipart/form-data; BOUNDARY=\"a b;c\"", "a b;c"},
      {"multipart/form-data; charset=x; boundary=\"q\"; other=1", "q"},
      {"multipart/form-data;boundary=x;", "x"},
      {"multipart/form-data; xboundary=abc", std::nullopt},
      {"multipart/form-data", std::nullopt},
      {"boundary=abc", std::nullopt},  // the type comes first
      {"multipart/form-data; boundary=\"\"", std::nullopt},
      {"multipart/form-data; boundary=" + std::string(kBoundaryMax, 'b'), std::string(kBoundaryMax, 'b')},
      {"multipart/form-data; boundary=" + std::string(kBoundaryMax + 1, 'b'), std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(BoundaryOf(c.contentType), c.boundary) << c.contentType;
}

// Everything up to the last '/', '\\' or drive colon is cut. A name with none of these, such as
// "..", comes back unchanged.
TEST(Multipart, TheFolderPartOfAClientName) {
  const std::pair<const char*, const char*> cases[] = {
      {"C:\\TEMP\\A.ZIP", "A.ZIP"}, {"/home/u/b.txt", "b.txt"}, {"c:A.ZIP", "A.ZIP"},
      {"dir/sub\\X", "X"},          {"plain", "plain"},         {"..", ".."},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(WithoutFolder(in), out) << in;
}

}  // namespace
}  // namespace lark::filelib
