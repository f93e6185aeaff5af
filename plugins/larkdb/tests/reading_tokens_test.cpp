// The reading tokens called directly on the fixture's views: fields by
// type, the cursor named by the argument, moves, key texts and searches,
// bookmarks, $SELECT and $CLOSE, the posted form and the text tokens; and
// list templates run through the page-script engine.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "larkdb/exec_token.h"
#include "larkdb/key_text.h"
#include "larkdb/token_table.h"
#include "larkdb/views.h"
#include "larkdb_fixture.h"
#include "pluginlib/blob_text.h"
#include "pluginlib/log.h"
#include "pluginlib/post_slots.h"

namespace lark::larkdb::test {
namespace {

// The fixture adds two helpers. Open fails the test unless the view opens. PutMemo edits the table
// through a cursor of its own, outside any page, and FieldsPrintByType calls it before it parses
// the request and opens the view.
class ReadingTokens : public LarkdbTest {
 protected:
  // Opens the view of the url on `page` (constructed by the caller on r).
  void Open(PageType& page, RequestType& r) { ASSERT_EQ(OpenView(&sd_, page, r), kViewOpened); }

  // Writes a memo into ALLTYPES row `id`.
  static void PutMemo(int id, const std::string& text) {
    plugin::Cursor c("ALLTYPES", false, "LarkData");
    ASSERT_EQ(c.OpenStatus(), dbe::kOk);
    // The row's key is its id as decimal text. FindKey must succeed so that the edit lands on row
    // `id` and on no other.
    ASSERT_EQ(c.FindKey(std::to_string(id)), dbe::kOk);
    // The record is locked before the blob is opened. ModifyRecord comes last and writes the
    // changed row back.
    ASSERT_EQ(c.LockRecord(), dbe::kOk);
    plugin::BlobText blob;
    ASSERT_EQ(c.OpenBlob(c.FieldNumber("M"), blob, false, true), dbe::kOk);
    // Truncate(0) empties the old memo, so the appended text replaces it rather than extending it.
    blob.Truncate(0);
    blob.Append(text);
    // The blob is stored, then closed, and only then is the record modified. The steps run in that
    // order.
    ASSERT_EQ(c.PutBlob(blob), dbe::kOk);
    ASSERT_EQ(c.CloseBlob(blob, true), dbe::kOk);
    ASSERT_EQ(c.ModifyRecord(true, true), dbe::kOk);
  }
};

// Row 3 gets a memo holding a CR LF pair. Row 4 gets one of 1901 characters, which the cases
// expect to print as "(BLOB TOO BIG)".
TEST_F(ReadingTokens, FieldsPrintByType) {
  PutMemo(3, "a\r\nb");
  PutMemo(4, std::string(1901, 'm'));
  RequestType& r = Parse("$LARKDB.query.list.ALLTYPES");
  PageType page(&r, -1);
  Open(page, r);
  struct Case {
    const char* id;
    int32_t code;
    const char* args;
    const char* expected;
  };
  // An unknown field prints "" for $FIELD but "1" for $ISNULL, and "" for $FIELDTYPE. $XFIELD
  // prints the same value as $FIELD for I16.
  const Case cases[] = {
      {"1", kTokField, "S", "text"},
      {"1", kTokField, "I16", "-5"},
      {"1", kTokField, "U32", "4000000000"},
      {"1", kTokField, "F", "2.5"},
      {"1", kTokField, "D", "2451973"},  // 3/4/2001 as its day number
      {"1", kTokField, "L", "Y"},
      {"1", kTokField, "M", "memo\n"},
      {"1", kTokField, "NOSUCH", ""},
      {"1", kTokXField, "I16", "-5"},
      {"2", kTokField, "I32", "0"},  // blank 16-bit, 32-bit, float, bytes and time fields print "0"
      {"2", kTokField, "I16", "0"},
      {"2", kTokField, "F", "0"},
      {"2", kTokField, "BY", "0"},
      {"2", kTokField, "T", "0"},
      {"2", kTokField, "S", ""},  // other blank fields nothing
      {"2", kTokField, "U16", ""},
      {"2", kTokField, "D", ""},
      {"2", kTokField, "L", ""},
      {"2", kTokField, "M", ""},
      {"3", kTokField, "F", "3"},
      {"3", kTokField, "L", ""},  // false
      {"3", kTokField, "M", "a\n\nb\n"},  // a, CR, LF, b: three lines, the middle one empty
      {"4", kTokField, "M", "(BLOB TOO BIG)"},
      {"1", kTokIsNull, "S", ""},
      {"2", kTokIsNull, "S", "1"},
      {"1", kTokIsNull, "NOSUCH", "1"},
      {"1", kTokFieldType, "S", "1"},
      {"1", kTokFieldSize, "S", "11"},  // the engine's length: with the terminator
      {"1", kTokFieldType, "NOSUCH", ""},
      {"1", kTokFieldType, "", ""},  // no field walked yet
  };
  // Every case finds its row again first, so no case depends on where the one before it left the
  // cursor. The stream message names the failing case.
  for (const Case& c : cases) {
    Exec(page, kTokFindEq, c.id);
    EXPECT_EQ(Exec(page, c.code, c.args), c.expected) << c.id << " " << c.code << " " << c.args;
  }
}

TEST_F(ReadingTokens, TheFieldWalk) {
  RequestType& r = Parse("$LARKDB.query.list.PAIRS");
  PageType page(&r, -1);
  Open(page, r);
  std::string walk;
  // The walk starts with $BEGFIELDS and goes on while $NEXTFIELD answers "1". The name, type and
  // size tokens with no argument read the field that the walk stands on.
  Exec(page, kTokBegFields, "");
  while (Exec(page, kTokNextField, "") == "1") {
    walk += Exec(page, kTokFieldName, "") + ":" + Exec(page, kTokFieldType, "") + ":" + Exec(page, kTokFieldSize, "") + " ";
  }
  // The three fields of PAIRS print as name:type:size. The trailing space comes from the loop's
  // own separator.
  EXPECT_EQ(walk, "A:1:11 B:6:4 V:1:21 ");
  EXPECT_EQ(Exec(page, kTokFieldName, ""), "V") << "the walk stays on the last field";

  // A current cursor whose opening failed has no fields.
  PageType failed(&r, -1);
  // This cursor is on a table that does not exist. Its OpenStatus is not kOk, yet it can still be
  // added to the page and selected.
  auto missing = plugin::MakeCounted<plugin::Cursor>("test", "NOSUCH", false, "LarkData");
  ASSERT_NE(missing->OpenStatus(), dbe::kOk);
  // The cursor is added under the name X and made current, so the tokens below run against it.
  ASSERT_EQ(failed.cursors.Add("X", missing), dbe::kOk);
  ASSERT_EQ(failed.cursors.Select("X"), dbe::kOk);
  EXPECT_EQ(Exec(failed, kTokIsNull, "NAME"), "1");
  EXPECT_EQ(Exec(failed, kTokNextField, ""), "");
  // fieldIndex is set by hand, as if a walk had reached field 1. This shows that the field tokens
  // still print nothing on a cursor with no fields.
  failed.fieldIndex = 1;
  EXPECT_EQ(Exec(failed, kTokFieldName, ""), "");
  EXPECT_EQ(Exec(failed, kTokFieldType, ""), "");
  EXPECT_EQ(Exec(failed, kTokFieldSize, ""), "");
  EXPECT_EQ(Exec(failed, kTokField, "NAME"), "");
}

// COUNTRY.FR opens a master on France and a detail C on its cities, and C starts on Lyon.
TEST_F(ReadingTokens, TheArgumentNamesTheCursor) {
  RequestType& r = Parse("$LARKDB.query.list.COUNTRY.FR");
  PageType page(&r, -1);
  Open(page, r);
  EXPECT_EQ(Exec(page, kTokField, "NAME"), "France");
  // A cursor name and a dot before the field name pick the cursor to read from. "c.NAME" shows
  // that the name matches case-insensitively.
  EXPECT_EQ(Exec(page, kTokField, "C.NAME"), "Lyon");
  EXPECT_EQ(Exec(page, kTokXField, "c.NAME"), "Lyon");
  EXPECT_EQ(Exec(page, kTokField, "NAME"), "France") << "the current cursor stays";
  // $NEXTREC with a cursor name moves only that cursor. The detail goes on to Marseille while the
  // master stays on France.
  Exec(page, kTokNextRec, "C");
  EXPECT_EQ(Exec(page, kTokField, "C.NAME"), "Marseille");
  EXPECT_EQ(Exec(page, kTokField, "NAME"), "France");
  Exec(page, kTokNextRec, "orders");
  EXPECT_EQ(Exec(page, kTokField, "NAME"), "Ireland") << "no cursor orders: the current one moves";
  EXPECT_EQ(Exec(page, kTokField, "C.NAME"), "Cork") << "and its details follow";
}

TEST_F(ReadingTokens, MovesFoundAndTheEnds) {
  RequestType& r = Parse("$LARKDB.query.list.CITIES");
  PageType page(&r, -1);
  Open(page, r);
  // In this fixture CITIES holds 25 records, and the view opens on Berlin.
  EXPECT_EQ(Exec(page, kTokRecCount, ""), "25");
  EXPECT_EQ(Exec(page, kTokTable, ""), "CITIES");
  EXPECT_EQ(Exec(page, kTokFound, ""), "T");
  EXPECT_EQ(Exec(page, kTokField, "NAME"), "Berlin");
  // $RELREC 3 moves three records forward, from Berlin to Cork. $PREVREC then goes back one, to
  // Cologne.
  Exec(page, kTokRelRec, "3");
  EXPECT_EQ(Exec(page, kTokField, "NAME"), "Cork");
  Exec(page, kTokPrevRec, "");
  EXPECT_EQ(Exec(page, kTokField, "NAME"), "Cologne");
  // $BOF answers "" on Cologne and "T" only after $SETBEG.
  EXPECT_EQ(Exec(page, kTokBof, ""), "");
  Exec(page, kTokSetBeg, "");
  EXPECT_EQ(Exec(page, kTokBof, ""), "T");
  Exec(page, kTokSetEnd, "");
  EXPECT_EQ(Exec(page, kTokEof, ""), "T");
  // $NEXTREC past the end leaves lastStatus at a failure. $FOUND reports that failure as "".
  Exec(page, kTokNextRec, "");
  EXPECT_NE(page.lastStatus, dbe::kOk);
  EXPECT_EQ(Exec(page, kTokFound, ""), "") << "after a failed move";
  EXPECT_EQ(page.lastStatus, dbe::kOk) << "$FOUND resets the status either way";
  // From past the end, $PREVREC reaches the last record, Washington.
  Exec(page, kTokPrevRec, "");
  EXPECT_EQ(Exec(page, kTokFound, ""), "T");
  EXPECT_EQ(Exec(page, kTokField, "NAME"), "Washington");

  // With every cursor marked unusable, a move fails with kLibFailure, and $FOUND and $RECCOUNT
  // print nothing.
  page.MarkAllUnusable();
  // lastStatus is reset first, so the check below sees only the status of this move.
  page.lastStatus = dbe::kOk;
  Exec(page, kTokNextRec, "");
  EXPECT_EQ(page.lastStatus, plugin::kLibFailure) << "no usable cursor";
  EXPECT_EQ(Exec(page, kTokFound, ""), "");
  EXPECT_EQ(Exec(page, kTokRecCount, ""), "");
}

TEST_F(ReadingTokens, KeyTextsFindTheirRecordAgain) {
  struct Case {
    const char* view;
    const char* key;  // $FINDEQ's argument
    const char* text;  // $KEY's output on that record
  };
  // An unescaped "$" in the argument is accepted, but $KEY writes it escaped as "~24". The text
  // then differs from the argument yet still finds the same record.
  const Case cases[] = {
      {"CITIES", "Rome", "Rome"},
      {"CITIES", "New~20York", "New~20York"},
      {"CITIES", "O~27Brien~20City", "O~27Brien~20City"},
      {"CITIES", "Macro~20~3c$VIEW~3e~20Town", "Macro~20~3c~24VIEW~3e~20Town"},
      {"PAIRS", "x.2", "x.2"},
      {"PAIRS", "y.1", "y.1"},
      {"PAIRS", "S~c3~a3o~20Paulo.7", "S~c3~a3o~20Paulo.7"},
  };
  for (const Case& c : cases) {
    RequestType& r = Parse(std::string("$LARKDB.query.list.") + c.view);
    PageType page(&r, -1);
    Open(page, r);
    Exec(page, kTokFindEq, c.key);
    ASSERT_EQ(Exec(page, kTokFound, ""), "T") << c.key;
    const std::string key = Exec(page, kTokKey, "");
    EXPECT_EQ(key, c.text);
    // PAIRS has no NAME field, so FieldNumber gives 0 there and V is read instead.
    const std::string record = Exec(page, kTokField, page.cursors.Current()->FieldNumber("NAME") ? "NAME" : "V");
    // The cursor moves to the end first, so the second $FINDEQ has to reach the record from the
    // key text alone.
    Exec(page, kTokSetEnd, "");
    Exec(page, kTokFindEq, key);
    EXPECT_EQ(Exec(page, kTokFound, ""), "T") << key;
    EXPECT_EQ(Exec(page, kTokField, page.cursors.Current()->FieldNumber("NAME") ? "NAME" : "V"), record) << key;
  }
}

TEST_F(ReadingTokens, KeySearches) {
  RequestType& r = Parse("$LARKDB.query.list.PAIRS");
  PageType page(&r, -1);
  Open(page, r);
  struct Case {
    int32_t code;
    const char* args;
    const char* v;  // V of the record reached; "" when none is found
  };
  // $FINDREC takes comma-separated values, with or without spaces after the comma. $FINDEQ takes
  // dotted key text and fails on "x.3" and on "z". $FINDGT "x" compares the first field alone, so
  // it passes every x record. $FINDGE "x.9" lands on the next key, the one whose V is three.
  const Case cases[] = {
      {kTokFindRec, "x, 2", "two"},
      {kTokFindRec, "x,2", "two"},
      {kTokFindRec, "y", "three"},
      {kTokFindRec, "x,   1", "one"},
      {kTokFindEq, "x.1", "one"},
      {kTokFindEq, "x.3", ""},
      {kTokFindEq, "z", ""},
      {kTokFindGt, "x.1", "two"},
      {kTokFindGt, "x", "three"},  // greater on the first field alone
      {kTokFindGe, "x.2", "two"},
      {kTokFindGe, "x.9", "three"},
  };
  for (const Case& c : cases) {
    // Each search starts from the beginning, so its result rests only on the key it was given.
    Exec(page, kTokSetBeg, "");
    Exec(page, c.code, c.args);
    // An empty expected V means the search must fail, which is checked through lastStatus.
    if (*c.v) {
      EXPECT_EQ(page.lastStatus, dbe::kOk) << c.args;
      EXPECT_EQ(Exec(page, kTokField, "V"), c.v) << c.args;
    } else {
      EXPECT_NE(page.lastStatus, dbe::kOk) << c.args;
    }
  }
}

TEST_F(ReadingTokens, KeyTextsStopAtThePartThatDoesNotFit) {
  plugin::Cursor pairs("PAIRS", false, "LarkData");
  ASSERT_EQ(pairs.OpenStatus(), dbe::kOk);
  ASSERT_EQ(pairs.FindKey("S\xc3\xa3o Paulo"), dbe::kOk);
  // With kKeyTokenLimit the whole key fits. It is the escaped first field, then ".", then the
  // second field 7.
  EXPECT_EQ(CreateKey(pairs, kKeyTokenLimit), "S~c3~a3o~20Paulo.7");
  // "S~c3~a3o~20Paulo" is 16 characters: with 3 more it must stay below the limit.
  EXPECT_EQ(CreateKey(pairs, 20), "S~c3~a3o~20Paulo");
  // At 19 even the first field fails, because 16 + 3 is not below 19. The result is then empty.
  EXPECT_EQ(CreateKey(pairs, 19), "") << "never the later part alone";
  // "~2e" gives a "." inside a value instead of splitting there, and a trailing separator yields a
  // last empty value. With commas, the space after a comma is dropped.
  EXPECT_EQ(SplitKeyValues("a.~2e.", KeySeparator::kDot), (std::vector<std::string>{"a", ".", ""}));
  EXPECT_EQ(SplitKeyValues("a, b,c", KeySeparator::kComma), (std::vector<std::string>{"a", "b", "c"}));
}

// COUNTRY.DE opens the master on Germany and the detail C on its first city, Berlin. $NEXTREC C
// then moves C to Bonn.
TEST_F(ReadingTokens, BookmarksSelectAndClose) {
  RequestType& r = Parse("$LARKDB.query.list.COUNTRY.DE");
  PageType page(&r, -1);
  Open(page, r);
  Exec(page, kTokNextRec, "C");
  Exec(page, kTokGetBook, "C");  // names the cursor: no bookmark name
  EXPECT_EQ(Exec(page, kTokField, "C.NAME"), "Bonn");
  // Bookmark x is taken on the current cursor, the master on Germany. Two moves take the master to
  // Ireland, and $SETTOBOOK x brings it back.
  Exec(page, kTokGetBook, "x");
  Exec(page, kTokNextRec, "");
  Exec(page, kTokNextRec, "");
  EXPECT_EQ(Exec(page, kTokField, "NAME"), "Ireland");
  Exec(page, kTokSetToBook, "x");
  EXPECT_EQ(Exec(page, kTokField, "NAME"), "Germany");

  // Selecting an unknown cursor fails with kLibFailure and sets noCache to 1. The request's
  // cacheType is left at 0.
  Exec(page, kTokSelect, "nosuch");
  EXPECT_EQ(page.lastStatus, plugin::kLibFailure);
  EXPECT_EQ(page.noCache, 1);
  EXPECT_EQ(r.cacheType, 0);
  // noCache and fieldIndex are set by hand. This shows that a successful $SELECT resets fieldIndex
  // to 0 and leaves noCache alone.
  page.noCache = 0;
  page.fieldIndex = 2;
  // The lower-case "c" selects cursor C, so the name matches case-insensitively.
  Exec(page, kTokSelect, "c");
  EXPECT_EQ(page.lastStatus, dbe::kOk);
  EXPECT_EQ(page.fieldIndex, 0);
  EXPECT_EQ(page.noCache, 0);
  EXPECT_EQ(page.cursors.Current(), page.cursors.Find("C"));
  EXPECT_EQ(Exec(page, kTokField, "NAME"), "Berlin") << "the detail followed its master back";
  Exec(page, kTokSelect, "");
  EXPECT_EQ(page.noCache, 1) << "$SELECT without a cursor name";

  // Closing an unknown name, or no name at all, leaves the cursor count and the current cursor
  // unchanged.
  const std::size_t before = page.cursors.Size();
  Exec(page, kTokClose, "nosuch");
  Exec(page, kTokClose, "");
  EXPECT_EQ(page.cursors.Size(), before);
  EXPECT_EQ(page.cursors.Current(), page.cursors.Find("C"));
  Exec(page, kTokClose, "C");  // the current cursor: the list's head becomes current
  EXPECT_EQ(page.cursors.Size(), before - 1);
  EXPECT_EQ(page.cursors.Find("C"), nullptr);
  EXPECT_EQ(page.cursors.Current(), page.cursors.Find("M"));
}

// A detail removed from the page leaves nothing pointing at it: its
// master moves on afterwards, and the page ends clean.
TEST_F(ReadingTokens, ClosingADetailThenMovingItsMaster) {
  // Once detail C is closed, moving master M still succeeds. C.NAME then prints nothing, because
  // no cursor C is left.
  RequestType& r = Parse("$LARKDB.query.list.COUNTRY.FR");
  PageType page(&r, -1);
  Open(page, r);
  Exec(page, kTokClose, "C");
  ASSERT_EQ(page.cursors.Find("C"), nullptr);
  Exec(page, kTokNextRec, "M");
  EXPECT_EQ(page.lastStatus, dbe::kOk);
  EXPECT_EQ(Exec(page, kTokField, "NAME"), "Ireland");
  EXPECT_EQ(Exec(page, kTokField, "C.NAME"), "");
}

TEST_F(ReadingTokens, ThePostedForm) {
  // The form is stored in post slot 7, and the page is built with 7 so that it reads that form.
  // NAME is percent-encoded, and BIG holds 1901 characters.
  Post(7, "$LARKDB.query.list.CITIES", "NAME=a%3C%24b&CITY=Rome&BIG=" + std::string(1901, 'x'));
  RequestType& r = Parse("$LARKDB.query.list.CITIES");
  PageType page(&r, 7);
  Open(page, r);
  EXPECT_EQ(Exec(page, kTokFormData, "CITY"), "Rome");
  EXPECT_EQ(Exec(page, kTokFormData, "city"), "Rome");
  // The decoded "<" is printed HTML-escaped as "&lt;", while "$" is left as it is.
  EXPECT_EQ(Exec(page, kTokFormData, "NAME"), "a&lt;$b");
  EXPECT_EQ(Exec(page, kTokFormData, "BIG"), "(DATA TOO BIG)");
  EXPECT_EQ(Exec(page, kTokFormData, "NONE"), "");
  std::string walk;
  // The form walk runs $BEGINFORM, then $MOREFORM while it answers "Y", then $INCFORM. $FORMFIELD
  // and $FORMDATA with no argument read the field that the walk stands on, here cut to six
  // characters.
  for (Exec(page, kTokBeginForm, ""); Exec(page, kTokMoreForm, "") == "Y"; Exec(page, kTokIncForm, "")) {
    walk += Exec(page, kTokFormField, "") + "=" + Exec(page, kTokFormData, "").substr(0, 6) + " ";
  }
  EXPECT_EQ(walk, "NAME=a&lt;$ CITY=Rome BIG=(DATA  ");
  // $BEGINFORM with a name sets formIndex to that field's position: 1 for CITY, and 0 for an
  // unknown name. $MOREFORM with a name answers "Y" only while the walk stands on that field.
  Exec(page, kTokBeginForm, "CITY");
  EXPECT_EQ(page.formIndex, 1);
  EXPECT_EQ(Exec(page, kTokMoreForm, "city"), "Y");
  EXPECT_EQ(Exec(page, kTokMoreForm, "NAME"), "");
  Exec(page, kTokBeginForm, "NONE");
  EXPECT_EQ(page.formIndex, 0);

  // A page built with -1 has no posted form, so the form tokens below print nothing.
  PageType get(&r, -1);
  Open(get, r);
  EXPECT_EQ(Exec(get, kTokFormData, "CITY"), "");
  EXPECT_EQ(Exec(get, kTokMoreForm, ""), "");
  EXPECT_EQ(Exec(get, kTokFormField, ""), "");
  // The slot is freed because this test posted into it.
  plugin::FreePost(7);
}

// This collects each line sent to the log sink, so the test can read what $DEBUG wrote.
std::vector<std::string> g_tokenLog;
void CaptureTokenLog(const char* line) { g_tokenLog.emplace_back(line); }

TEST_F(ReadingTokens, TextTokens) {
  RequestType& r = Parse("$LARKDB.query.list.CITIES");
  PageType page(&r, -1);
  Open(page, r);
  struct Case {
    int32_t code;
    std::string args;
    std::string expected;
  };
  // $ZPADL takes a width and a value separated by spaces, and pads the value on the left with
  // zeros. A value already as wide or wider is kept as it is. With width 1234 the result is cut to
  // 123 characters: 122 zeros, then the x.
  const Case cases[] = {
      {kTokZPadL, "5 42", "00042"},
      {kTokZPadL, "  3   7", "007"},
      {kTokZPadL, "2 12345", "12345"},
      {kTokZPadL, "0005 42", "42"},  // three characters of the width: "000"
      {kTokZPadL, "1234 x", std::string(122, '0') + "x"},
      {kTokXString, "a b", "a~20b"},
      {kTokXString, "<$VIEW>", "~3c~24VIEW~3e"},
      {kTokXString, std::string(1000, ' '), [] {
         // The 1000 spaces escape to 633 "~20" groups, which is 1899 characters, so the escaped
         // text is cut short of the full 3000.
         std::string s;
         for (int i = 0; i < 633; ++i) s += "~20";
         return s;
       }()},
      {kTokMaxHits, "x", ""},
      {kTokVSql, "x", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Exec(page, c.code, c.args), c.expected) << c.code << " " << c.args;

  g_tokenLog.clear();
  plugin::SetLogSink(&CaptureTokenLog);
  // The tab and the control byte each become a space in the log line, and the token itself prints
  // nothing.
  EXPECT_EQ(Exec(page, kTokDebug, "a\tb\x01"), "");
  // The sink is reset before the asserts, so a failed assert cannot leave the capture installed.
  plugin::SetLogSink(nullptr);
  ASSERT_EQ(g_tokenLog.size(), 1u);
  EXPECT_EQ(g_tokenLog[0], "a b ") << "the module's name is the log's to add";
}

TEST_F(ReadingTokens, ListTemplates) {
  // The template prints each NAME in brackets while $FOUND holds, moving on with $NEXTREC. Run
  // answers 1 for each page made here.
  WriteTemplate("LarkDB/names.htm", "<$while $FOUND>[<$FIELD NAME>]<$NEXTREC><$end>\n");
  EXPECT_EQ(Run("$LARKDB.query.names.BIGCITIES.3000000"), 1);
  EXPECT_EQ(output_, "[Berlin][New York][Tokyo]");
  EXPECT_EQ(Run("$LARKDB.query.names.PREFIX.Ma"), 1);
  // The field's "<" is HTML-escaped, and its "<$VIEW>" is printed, not run as a token.
  EXPECT_EQ(output_, "[Macro &lt;$VIEW> Town][Marseille]");
  EXPECT_EQ(Run("$LARKDB.query.names.MACROS.Macro"), 1);
  // In the MACROS view, the same text in a field is expanded and gives the view's name.
  EXPECT_EQ(output_.substr(0, 24), "[Macro MACROS Town][Mars") << "a view that allows macros";
  // Views whose filter or link fails still make a page, with Run returning 1, but they list no
  // record.
  for (const char* failed : {"BADFILTER", "BADLINK", "BADMASTERFILTER"}) {
    EXPECT_EQ(Run(std::string("$LARKDB.query.names.") + failed), 1) << failed;
    EXPECT_EQ(output_, "") << failed << ": no record";
  }
}

}  // namespace
}  // namespace lark::larkdb::test
