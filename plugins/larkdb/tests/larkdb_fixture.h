// A fresh database-page tree for each test, over the session pool's
// fixture and the user tables (db_fixture.h): LarkDB/ (alias LARKDB: the
// view tables made from tables/larkdb.txt with the views below, and the
// templates), the user tables with the views' rules (alias Larkspire),
// htdocs/database/ (alias LarkData: fixture_data.txt), tmpl2/ (a second
// template folder), temp/ (output files), and the real page-script engine
// of the build as the program folder's weaver32.so.
//
// Views: CITIES (one cursor, no filter); CITYNAME, PREFIX, BIGCITIES and
// BYFORM (filters with parameters); COUNTRY (master M on COUNTRIES, detail
// C on CITIES, C's row first); DUPTOKEN (two rows of one VTOKEN); MACROS
// (VALLOWMACROS); OTHERDIR (VTMPLPATH tmpl2); GUEST_ADD, GUEST_EDIT (an
// enforced rule for BOB and VALLOWOWNER) on GUESTBOOK, GUEST_FILTER (an
// edit view filtered by the posted NAME) and GUEST_DEL; PAIRS_EDIT (an
// edit view of PAIRS); NOMAIN_ADD (an add view without its VMAIN); the
// failing BADFILTER,
// BADMASTERFILTER, BADLINK, BADMASTER, BADTABLE, NOMAIN and NOLINKS;
// NORULE (no rule); MEMBERS (enforced, group SALES); ALLTYPES and PAIRS
// (a table of every field type, a key of two fields).
#pragma once

#include <string>
#include <string_view>

#include "db_fixture.h"
#include "lark/serverdata.h"
#include "larkdb/page.h"
#include "larkdb/request.h"
#include "userdb/user_routines.h"

namespace lark::larkdb::test {

class LarkdbTest : public plugin::test::UserTablesTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::string Root() const { return tmp_.path(); }
  void WriteTemplate(const std::string& relative, std::string_view text);
  // Stores an access rule (ENFORCE "Y" with the users given).
  void AddRule(const userdb::RuleKey& key, bool enforce, std::initializer_list<std::string> users = {});

  // A request parsed from the url (kept by the fixture).
  RequestType& Parse(std::string_view url);
  // Runs the command of the url on this thread; answers its result and
  // leaves the output file's text in output_.
  int Run(std::string_view url, int postSlot = -1);
  // A posted form for connection cid with the body given.
  void Post(int cid, std::string_view url, std::string_view body);

  // Calls a token through the page-script callback (the "<$" escape
  // included) and answers its output.
  std::string Exec(PageType& page, int32_t code, std::string_view args);

  // The visible records of a cursor, by its field NAME (or the first field).
  static std::vector<std::string> Names(plugin::Cursor& cursor);

  SERVERDATA sd_{};
  char login_[LARK_NAME_BUF] = {};
  char password_[LARK_NAME_BUF] = {};
  char sent_[LARK_NAME_BUF] = {};
  char tempDir_[LARK_PATH_BUF] = {};
  std::string outPath_;
  std::string output_;
  RequestType request_{};
};

}  // namespace lark::larkdb::test
