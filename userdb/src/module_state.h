// The state of a UserDb (the open flag, the database, its four tables,
// the field positions, the rebuild counter) and the helpers its routines
// share: the filtered list read, the checked list write, a transaction.
#pragma once

#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dbe/dbe.h"
#include "table.h"
#include "userdb/user_routines.h"

namespace lark::userdb {

// A transaction on the module's database, rolled back unless committed.
class Transaction {
 public:
  explicit Transaction(dbe::Database* db);
  ~Transaction() { Rollback(); }
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  void Commit();
  void Rollback() noexcept;

 private:
  dbe::Database* db_;
  bool active_ = false;
};

// Hides the progress window when the routine ends, however it ends.
class ProgressShown {
 public:
  explicit ProgressShown(Progress* progress) : progress_(progress) {}
  ~ProgressShown() {
    if (progress_) progress_->Hide();
  }
  ProgressShown(const ProgressShown&) = delete;
  ProgressShown& operator=(const ProgressShown&) = delete;

 private:
  Progress* progress_;
};

// Texts compared without regard to ASCII case.
class NoCaseSet {
 public:
  void Add(std::string_view text);
  bool Contains(std::string_view text) const;

 private:
  std::set<std::string, std::less<>> upper_;
};

struct UserDb::State {
  Progress* progress = nullptr;
  bool open = false;
  bool engine = false;  // holds one reference to the engine
  std::string name;
  std::string reason;
  dbe::Database* db = nullptr;
  Table users, groups, access, fields;
  // USERS
  std::uint16_t passHash = 0, secGroups = 0;
  // ACCESS
  std::uint16_t module = 0, resource = 0, action = 0, ipAction = 0, enforce = 0, ruleGroups = 0,
                ruleUsers = 0, ipAddr = 0;
  std::uint32_t rebuildCount = 0;
  RebuildFault fault;

  // Clears the reason and raises DbError unless the database is open.
  State& Begin();
  bool Refuse(std::string why) {
    reason = std::move(why);
    return false;
  }
  // Inserts the new record and saves it; a refused insert is cancelled
  // and answers false, "<what> exists already" for a key that exists.
  bool Post(Table& table, const std::string& what);
  // Opens the module's USERS and looks up its field positions.
  void OpenUsers();
  // Closes every table and the database, and ends the open state.
  void CloseAll() noexcept;

  // Finds a user by the upper-cased name on the module's USERS.
  bool FindUser(std::string_view name, bool lockForWrite = false);
  // Makes the FIELDS row of the name, compared without case, the current
  // record of FIELDS; false when there is none.
  bool FindFieldsRow(std::string_view name);
  // Sets the FIELDS row of the name (found without case, else added) to
  // the name as given and the letter, and saves it.
  void PutFieldsRow(std::string_view name, char letter);
  // A list field of the current record, read as the administration
  // programs read it; with `keys`, an entry is kept only when its
  // upper-cased text is a key of that table.
  std::vector<std::string> ReadList(Table& table, std::uint16_t field, Table* keys,
                                    std::string* dropped = nullptr);
  // Puts a list into a field of the current buffer; raises DbError for an
  // entry that holds CR or NUL.
  void PutList(Table& table, std::uint16_t field, std::span<const std::string> entries);
  // Every GROUPS display form in key order that `taken` does not hold.
  std::vector<std::string> OtherGroups(std::span<const std::string> taken);
};

}  // namespace lark::userdb
