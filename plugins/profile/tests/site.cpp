// The demo site with the user profiles, driven from a test.
#include "site.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <atomic>
#include <cstdlib>

#include "demo_instance.h"
#include "http_client.h"

namespace lark::test {
namespace {

// Wraps the argument in single quotes for the shell; each quote inside becomes '\'' (close,
// escaped quote, reopen), e.g. it's gives 'it'\''s'.
std::string Quoted(std::string_view arg) {
  std::string q = "'";
  for (char c : arg) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

}  // namespace

// Each search resumes after the last close found, so matches never overlap; an open with no close
// after it ends the scan.
std::vector<std::string> Page::All(std::string_view open, std::string_view close) const {
  std::vector<std::string> found;
  for (std::size_t at = body.find(open); at != std::string::npos; at = body.find(open, at)) {
    at += open.size();
    const std::size_t end = body.find(close, at);
    if (end == std::string::npos) break;
    found.push_back(body.substr(at, end - at));
    at = end + close.size();
  }
  return found;
}

std::string Page::First(std::string_view open, std::string_view close) const {
  const std::vector<std::string> all = All(open, close);
  return all.empty() ? "<none>" : all.front();
}

std::string Page::Error() const {
  const std::vector<std::string> codes = All("<p id=\"error\">", "</p>");
  // "" on any page without the error paragraph, so a success compares unequal to every error code.
  return codes.empty() ? "" : codes.front();
}

// The error page shows the plug-in's code as it is, for the tests to read
// (the demo's own page says each in words; the demo's tests check those).
ProfileSite::ProfileSite() {
  // The error page is written only after a successful install, over the demo's own.
  installError_ = InstallDemoSite(lark.dir.path(), lark.port);
  if (installError_.empty()) WriteFile(lark.dir / "profile/error.htm", "<p id=\"error\"><$ERROR></p>\n");
}

// The demo's board on drive K:, as ./run.sh maps it: registration reads the
// names of its user files.
bool ProfileSite::Start() {
  ::setenv("KZDRIVES", ("K=" + (lark.dir / "kzbbs")).c_str(), 1);
  // KZDRIVES is set in this process just before the instance starts, so it is in place when the
  // server begins.
  return lark.Start();
}

std::string ProfileSite::Larkuser(const std::vector<std::string>& args, std::string_view password) {
  // The counter numbers each run's password and log files, so calls in one process never overwrite
  // each other's files.
  static std::atomic<int> runs{0};
  const std::string n = std::to_string(++runs);
  std::string command = std::string(LARK_BIN_DIR) + "/larkuser";
  for (const std::string& a : args) command += " " + Quoted(a);
  if (!password.empty()) {
    const std::string file = ProcessScratch() + "/password-" + n;
    // The password is written with a trailing newline, and the file is restricted to its owner
    // before larkuser is run.
    WriteFile(file, std::string(password) + "\n");
    ::chmod(file.c_str(), 0600);
    command += " --password-file " + Quoted(file);
  }
  const std::string log = ProcessScratch() + "/larkuser-" + n + ".txt";
  // stdout and stderr both go to the log, which is read back only on failure.
  command += " >" + Quoted(log) + " 2>&1";
  const int status = std::system(command.c_str());
  // Only a normal exit with status 0 counts as success; a signal or any other status returns the
  // command and its log.
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
  const std::string out = FileExists(log) ? ReadFile(log) : "";
  return "larkuser failed: " + command + "\n" + out;
}

void ProfileSite::SetPassword(std::string_view user, std::string_view password) {
  const std::string failed = Larkuser({"passwd", Data(), std::string(user)}, password);
  // ADD_FAILURE records the failure but lets the test go on.
  if (!failed.empty()) ADD_FAILURE() << failed;
}

// head ends in CRLF already; credentials are added only for a named visitor, then the empty line
// ends the headers before the body.
std::string ProfileSite::Request(const Visitor& who, std::string_view head, std::string_view body) {
  std::string request(head);
  if (!who.user.empty()) request += "Authorization: Basic " + Base64(who.user + ":" + who.password) + "\r\n";
  request += "\r\n";
  request += body;
  // The request is sent from the visitor's own loopback address, which is how the server tells
  // visitors apart.
  return ExchangeFrom(who.address, lark.port, request);
}

Page ProfileSite::Get(const Visitor& who, std::string_view path) {
  const std::string answer = Request(who, "GET " + std::string(path) + " HTTP/1.0\r\n", "");
  return {StatusLine(answer), Body(answer)};
}

Page ProfileSite::Post(const Visitor& who, std::string_view path, std::string_view body) {
  // Content-Length is the body's byte count; the body is sent as given, already form-encoded.
  const std::string head = "POST " + std::string(path) +
                           " HTTP/1.0\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                           std::to_string(body.size()) + "\r\n";
  const std::string answer = Request(who, head, body);
  return {StatusLine(answer), Body(answer)};
}

UserTables::UserTables(const std::string& folder) {
  // started_ records whether Init worked, so the destructor calls Exit only after a successful
  // Init.
  started_ = dbe::Init() == dbe::kOk;
  // db_ stays null when opening fails, and every method checks it before use.
  if (started_ && dbe::OpenDatabase(folder, &db_) != dbe::kOk) db_ = nullptr;
}

UserTables::~UserTables() {
  // The held cursor is closed first, then the database, then the engine, in reverse order of
  // opening.
  Release();
  if (db_) dbe::CloseDatabase(db_);
  if (started_) dbe::Exit();
}

std::map<std::string, dbe::Value> UserTables::User(std::string_view name) {
  std::map<std::string, dbe::Value> fields;
  dbe::Cursor* c = nullptr;
  // No database, no table or no record all give an empty map.
  if (!db_ || dbe::OpenTable(db_, "USERS", true, false, &c) != dbe::kOk) return fields;
  std::vector<dbe::FieldDesc> descs;
  dbe::Record r;
  if (dbe::GetFieldDescs(c, &descs) == dbe::kOk &&
      dbe::GetRecordForKey(c, 1, {dbe::Value::Text(name)}, dbe::LockReq::None, &r) == dbe::kOk) {
    for (std::size_t i = 0; i < descs.size(); ++i) {
      dbe::Value v;
      bool blank = true;
      // Engine fields are numbered from 1 in descriptor order, so descriptor i is field i + 1; a
      // blank field is stored as a default Value.
      dbe::GetField(c, r, static_cast<std::uint16_t>(i + 1), &v, &blank);
      fields[descs[i].name] = blank ? dbe::Value() : v;
    }
  }
  dbe::CloseCursor(c);
  return fields;
}

std::string UserTables::FieldAccess(std::string_view field) {
  dbe::Cursor* c = nullptr;
  // "<no table>" when FIELDS cannot be opened, and "" when the field has no row, so the two cases
  // differ.
  if (!db_ || dbe::OpenTable(db_, "FIELDS", true, false, &c) != dbe::kOk) return "<no table>";
  dbe::Record r;
  std::string access;
  if (dbe::GetRecordForKey(c, 1, {dbe::Value::Text(field)}, dbe::LockReq::None, &r) == dbe::kOk) {
    dbe::Value v;
    bool blank = true;
    dbe::GetField(c, r, 2, &v, &blank);
    // Field 2 of a FIELDS row holds the access letter.
    access = std::string(v.text());
  }
  dbe::CloseCursor(c);
  return access;
}

dbe::Status UserTables::Put(std::string_view user, std::string_view field, const dbe::Value& value) {
  dbe::Cursor* c = nullptr;
  if (!db_) return dbe::kNotInitialized;
  dbe::Status s = dbe::OpenTable(db_, "USERS", false, false, &c);
  if (s != dbe::kOk) return s;
  std::vector<dbe::FieldDesc> descs;
  dbe::Record r;
  s = dbe::GetFieldDescs(c, &descs);
  // The record is write-locked for the change; the lock ends when the cursor closes below.
  if (s == dbe::kOk) s = dbe::GetRecordForKey(c, 1, {dbe::Value::Text(user)}, dbe::LockReq::Write, &r);
  std::uint16_t n = 0;
  for (std::size_t i = 0; i < descs.size(); ++i)
    if (descs[i].name == field) n = static_cast<std::uint16_t>(i + 1);
  // A field name with no exact match gives kNoSuchField instead of writing.
  if (s == dbe::kOk) s = n ? dbe::PutField(c, r, n, value) : dbe::kNoSuchField;
  if (s == dbe::kOk) s = dbe::ModifyRecord(c, r, true);
  // The cursor is closed on every path once the table has opened.
  dbe::CloseCursor(c);
  return s;
}

dbe::Status UserTables::AddFieldRow(std::string_view field, std::string_view letter) {
  dbe::Cursor* c = nullptr;
  if (!db_) return dbe::kNotInitialized;
  dbe::Status s = dbe::OpenTable(db_, "FIELDS", false, false, &c);
  if (s != dbe::kOk) return s;
  dbe::Record r;
  // A blank record, then field 1 (the name) and field 2 (the letter), each step only if the last
  // one worked.
  s = dbe::InitRecord(c, &r);
  if (s == dbe::kOk) s = dbe::PutField(c, r, 1, dbe::Value::Text(field));
  if (s == dbe::kOk) s = dbe::PutField(c, r, 2, dbe::Value::Text(letter));
  if (s == dbe::kOk) s = dbe::InsertRecord(c, r, dbe::LockReq::None);
  dbe::CloseCursor(c);
  return s;
}

dbe::Status UserTables::DeleteFieldRow(std::string_view field) {
  dbe::Cursor* c = nullptr;
  if (!db_) return dbe::kNotInitialized;
  dbe::Status s = dbe::OpenTable(db_, "FIELDS", false, false, &c);
  if (s != dbe::kOk) return s;
  dbe::Record r;
  s = dbe::GetRecordForKey(c, 1, {dbe::Value::Text(field)}, dbe::LockReq::None, &r);
  // DeleteRecord removes the record the cursor was positioned on by the lookup.
  if (s == dbe::kOk) s = dbe::DeleteRecord(c);
  dbe::CloseCursor(c);
  return s;
}

dbe::Status UserTables::LockUser(std::string_view name) {
  // Any earlier hold is released first, so at most one cursor is held.
  Release();
  if (!db_) return dbe::kNotInitialized;
  dbe::Cursor* c = nullptr;
  dbe::Status s = dbe::OpenTable(db_, "USERS", false, false, &c);
  if (s != dbe::kOk) return s;
  // The cursor is kept even when the lookup then fails, so Release still closes it.
  held_ = c;
  dbe::Record r;
  // The write lock on the record stays until Release closes the cursor.
  return dbe::GetRecordForKey(held_, 1, {dbe::Value::Text(name)}, dbe::LockReq::Write, &r);
}

dbe::Status UserTables::HoldTable(std::string_view table) {
  Release();
  if (!db_) return dbe::kNotInitialized;
  dbe::Cursor* c = nullptr;
  // The last argument asks for the table for exclusive use; held_ is set only when that worked.
  const dbe::Status s = dbe::OpenTable(db_, table, false, true, &c);
  if (s == dbe::kOk) held_ = c;
  return s;
}

void UserTables::Release() {
  if (held_) dbe::CloseCursor(held_);
  // Clearing held_ makes a second Release, as the destructor does, do nothing.
  held_ = nullptr;
}

std::string TextOf(const dbe::Value& v) {
  // A BLOB is copied byte for byte; any other kind is read as text.
  if (v.kind() == dbe::Value::Kind::Bytes) return std::string(v.bytes().begin(), v.bytes().end());
  return std::string(v.text());
}

}  // namespace lark::test
