// Test fixture for the session pool and cursors.
#include "db_fixture.h"

#include <mutex>

namespace lark::plugin::test {
namespace {

std::mutex g_pauseMu;
std::vector<std::chrono::milliseconds> g_pauses;

}  // namespace

void Pauses::Record(std::chrono::milliseconds ms) {
  std::lock_guard lock(g_pauseMu);
  g_pauses.push_back(ms);
}

void Pauses::Reset() {
  std::lock_guard lock(g_pauseMu);
  g_pauses.clear();
}

std::vector<std::chrono::milliseconds> Pauses::Taken() {
  std::lock_guard lock(g_pauseMu);
  return g_pauses;
}

dbe::TableDef Table(std::string name, std::vector<Column> columns, std::vector<std::uint16_t> primary,
                    std::vector<dbe::IndexDesc> secondary) {
  dbe::TableDef def;
  def.name = std::move(name);
  for (const Column& c : columns) {
    dbe::FieldDesc f;
    f.name = c.name;
    f.type = c.type;
    f.units1 = c.size;
    f.blob = c.blob;
    def.fields.push_back(f);
  }
  if (!primary.empty()) {
    dbe::IndexDesc p;
    p.primary = true;
    p.unique = true;
    p.fields = std::move(primary);
    def.indexes.push_back(p);
  }
  for (auto& s : secondary) def.indexes.push_back(std::move(s));
  return def;
}

void PoolTest::SetUp() {
  folder_ = tmp_ / "db";
  lark::test::MakeDirs(folder_);
  dbe::InitParams params;
  params.aliasFile = tmp_ / "aliases.conf";
  ASSERT_EQ(dbe::Init(&params), dbe::kOk);
  ASSERT_EQ(dbe::AddAlias("TESTDB", "PATH:" + folder_, false), dbe::kOk);
  ASSERT_EQ(InitDatabaseLayer(1, limit_, policy_), dbe::kOk);
  Pauses::Reset();
  SetDatabaseSleep(&Pauses::Record);
  if (hold_) {
    slot_ = AcquireSessionSlot(0);
    ASSERT_NE(slot_, 0);
  }
}

void PoolTest::TearDown() {
  if (slot_ != 0) ReleaseSessionSlot(slot_);
  SetDatabaseSleep(nullptr);
  ExitDatabaseLayer();
  while (dbe::IsInitialized()) dbe::Exit();
}

void PoolTest::Create(const dbe::TableDef& def, const std::string& folder) {
  dbe::Database* db = nullptr;
  ASSERT_EQ(dbe::OpenDatabase(folder.empty() ? folder_ : folder, &db), dbe::kOk);
  EXPECT_EQ(dbe::CreateTable(db, def, false), dbe::kOk) << def.name;
  dbe::CloseDatabase(db);
}

void PoolTest::Insert(std::string_view table, const std::vector<dbe::Value>& values, const std::string& folder) {
  dbe::Database* db = nullptr;
  ASSERT_EQ(dbe::OpenDatabase(folder.empty() ? folder_ : folder, &db), dbe::kOk);
  dbe::Cursor* c = nullptr;
  ASSERT_EQ(dbe::OpenTable(db, table, false, false, &c), dbe::kOk);
  dbe::Record r;
  ASSERT_EQ(dbe::InitRecord(c, &r), dbe::kOk);
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (!values[i].blank()) {
      EXPECT_EQ(dbe::PutField(c, r, static_cast<std::uint16_t>(i + 1), values[i]), dbe::kOk) << table << " " << i;
    }
  }
  EXPECT_EQ(dbe::InsertRecord(c, r, dbe::LockReq::None), dbe::kOk);
  dbe::CloseCursor(c);
  dbe::CloseDatabase(db);
}

std::uint32_t PoolTest::EngineSessions() {
  dbe::SysInfo info;
  EXPECT_EQ(dbe::GetSysInfo(&info), dbe::kOk);
  return info.sessions;
}

}  // namespace lark::plugin::test
