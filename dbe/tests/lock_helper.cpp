// A second process for the engine's tests: reads one command per line from
// standard input, runs it on its own engine and answers the status on
// standard output. Commands:
//   open FOLDER TABLE shared|exclusive     close
//   lock KEY        (reads the record of that first key field, locked)
//   modify KEY N    (puts N into field 2 of that record and writes it)
//   release         alias NAME FOLDER
//   rebuild FOLDER  (starts the USERS rebuild of the tests and stops midway)
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>

#include "dbe/dbe.h"

namespace {

dbe::Database* gDb = nullptr;
dbe::Cursor* gCursor = nullptr;

dbe::Status Open(const std::string& folder, const std::string& table, bool exclusive) {
  if (dbe::Status s = dbe::OpenDatabase(folder, &gDb); s != dbe::kOk) return s;
  return dbe::OpenTable(gDb, table, false, exclusive, &gCursor);
}

dbe::Status Lock(const std::string& key) {
  dbe::Record r;
  return dbe::GetRecordForKey(gCursor, 1, {dbe::Value::Text(key)}, dbe::LockReq::Write, &r);
}

dbe::Status Modify(const std::string& key, long n) {
  dbe::Record r;
  if (dbe::Status s = dbe::GetRecordForKey(gCursor, 1, {dbe::Value::Text(key)}, dbe::LockReq::None, &r);
      s != dbe::kOk) {
    return s;
  }
  if (dbe::Status s = dbe::PutField(gCursor, r, 2, dbe::Value::Integer(n)); s != dbe::kOk) return s;
  return dbe::ModifyRecord(gCursor, r, true);
}

// Copies USERS into a new TEMP table inside a transaction, then waits to be
// killed with the transaction open.
dbe::Status Rebuild(const std::string& folder) {
  if (dbe::Status s = dbe::OpenDatabase(folder, &gDb); s != dbe::kOk) return s;
  if (dbe::Status s = dbe::BeginTransaction(gDb); s != dbe::kOk) return s;
  dbe::Cursor* users = nullptr;
  if (dbe::Status s = dbe::OpenTable(gDb, "USERS", false, true, &users); s != dbe::kOk) return s;
  std::vector<dbe::FieldDesc> fields;
  dbe::GetFieldDescs(users, &fields);
  dbe::TableDef def;
  def.name = "TEMP";
  def.fields = fields;
  if (dbe::Status s = dbe::CreateTable(gDb, def, true); s != dbe::kOk) return s;
  dbe::Cursor* temp = nullptr;
  if (dbe::Status s = dbe::OpenTable(gDb, "TEMP", false, true, &temp); s != dbe::kOk) return s;
  dbe::Record r;
  while (dbe::GetNext(users, dbe::LockReq::None, &r) == dbe::kOk) {
    dbe::Record copy;
    dbe::InitRecord(temp, &copy);
    for (std::uint16_t n = 1; n <= r.FieldCount(); ++n) dbe::PutField(temp, copy, n, r.Field(n));
    if (dbe::Status s = dbe::InsertRecord(temp, copy, dbe::LockReq::None); s != dbe::kOk) return s;
  }
  // The old USERS goes too, before the process dies.
  if (dbe::Status s = dbe::CloseCursor(users); s != dbe::kOk) return s;
  return dbe::DeleteTable(gDb, "USERS");
}

}  // namespace

int main(int argc, char** argv) {
  dbe::InitParams p;
  if (argc > 1) p.aliasFile = argv[1];
  if (dbe::Init(&p) != dbe::kOk) return 2;
  dbe::Session* session = nullptr;
  dbe::StartSession(&session);
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string cmd, a, b, c;
    in >> cmd >> a >> b >> c;
    dbe::Status s = dbe::kOk;
    if (cmd == "open") {
      s = Open(a, b, c == "exclusive");
    } else if (cmd == "close") {
      s = dbe::CloseCursor(gCursor);
    } else if (cmd == "lock") {
      s = Lock(a);
    } else if (cmd == "modify") {
      s = Modify(a, std::stol(b));
    } else if (cmd == "release") {
      s = dbe::ReleaseRecordLock(gCursor);
    } else if (cmd == "alias") {
      s = dbe::AddAlias(a, "PATH:" + b, true);
    } else if (cmd == "rebuild") {
      s = Rebuild(a);
    } else if (cmd == "exit") {
      break;
    } else {
      s = 1;
    }
    std::cout << s << std::endl;
  }
  dbe::Exit();
  return 0;
}
