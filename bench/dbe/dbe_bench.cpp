// Benchmarks of the database engine on a table of 100 000 records in a
// temporary folder: next and prior in index order, set-to-key on a random
// key, insert and modify under record locks, filtered counts, and the
// sequence number of a record deep in 100 000 filtered records. Every
// figure is the time of one operation.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>

#include "dbe/dbe.h"
#include "pluginlib/expr_type.h"

namespace {

// Also the modulus that spreads the keys, and the count the whole-table read checks against.
constexpr int kRecords = 100000;

// Zero-padding keeps the text order of CODE equal to the numeric order. For example, 42 gives
// K00000042, which sorts before K00000100.
std::string Code(int i) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "K%08d", i);
  return buf;
}

// A status other than kOk prints the label, the number and the engine's message, then ends the
// process. So no benchmark goes on past a failed step.
void Check(dbe::Status s, const char* what) {
  if (s != dbe::kOk) {
    std::fprintf(stderr, "%s: %u %s\n", what, s, std::string(dbe::StatusMessage(s)).c_str());
    std::exit(1);
  }
}

// The engine, a database folder and ITEMS (CODE primary; GRP, N; index
// BYGRP on GRP, N), made once for all benchmarks.
struct Bench {
  std::string dir;
  dbe::Database* db = nullptr;

  Bench() {
    char tmpl[] = "/tmp/dbe-bench-XXXXXX";
    // The folder holds both the database and the alias file set below, so removing it in the
    // destructor takes everything away.
    dir = mkdtemp(tmpl);
    dbe::InitParams p;
    p.aliasFile = dir + "/aliases.conf";
    Check(dbe::Init(&p), "init");
    Check(dbe::OpenDatabase(dir, &db), "open database");
    dbe::TableDef def;
    def.name = "ITEMS";
    auto field = [&](const char* name, dbe::FieldType t, std::uint16_t size) {
      dbe::FieldDesc f;
      f.name = name;
      f.type = t;
      // Strings get their length here (12 and 30); the Int32 fields get 0.
      f.units1 = size;
      def.fields.push_back(f);
    };
    field("CODE", dbe::FieldType::String, 12);
    field("GRP", dbe::FieldType::Int32, 0);
    field("N", dbe::FieldType::Int32, 0);
    field("NAME", dbe::FieldType::String, 30);
    dbe::IndexDesc primary;
    primary.primary = true;
    // Field numbers start at 1, as in PutField, so the primary index is on CODE alone.
    primary.fields = {1};
    dbe::IndexDesc byGrp;
    byGrp.name = "BYGRP";
    // BYGRP orders by GRP, then by N within a group.
    byGrp.fields = {2, 3};
    def.indexes = {primary, byGrp};
    Check(dbe::CreateTable(db, def, false), "create");
    // All 100 000 inserts go into one transaction, committed once after the loop.
    Check(dbe::BeginTransaction(db), "begin");
    dbe::Cursor* c = Open();
    dbe::Record r;
    for (int i = 0; i < kRecords; ++i) {
      // 7919 shares no factor with 100 000 (2^5·5^5), so every key from 0 to 99 999 comes out
      // exactly once. For example, i=1 gives 7919, i=2 gives 15838, and i=13 gives 102947 mod
      // 100000 = 2947.
      const int k = static_cast<int>((static_cast<long>(i) * 7919) % kRecords);  // shuffled keys
      dbe::InitRecord(c, &r);
      dbe::PutField(c, r, 1, dbe::Value::Text(Code(k)));
      // k % 100 makes 100 groups of 1000 records each.
      dbe::PutField(c, r, 2, dbe::Value::Integer(k % 100));
      dbe::PutField(c, r, 3, dbe::Value::Integer(k));
      dbe::PutField(c, r, 4, dbe::Value::Text("name " + std::to_string(k)));
      Check(dbe::InsertRecord(c, r, dbe::LockReq::None), "insert");
    }
    dbe::CloseCursor(c);
    Check(dbe::CommitTransaction(db), "commit");
  }
  ~Bench() {
    dbe::Exit();
    std::filesystem::remove_all(dir);
  }

  dbe::Cursor* Open() {
    dbe::Cursor* c = nullptr;
    Check(dbe::OpenTable(db, "ITEMS", false, false, &c), "open table");
    return c;
  }

  // A filter compiled from text onto the cursor.
  void Filter(dbe::Cursor* c, std::string_view text) {
    std::vector<dbe::FieldDesc> d;
    dbe::GetFieldDescs(c, &d);
    std::vector<std::pair<std::string, std::uint16_t>> names;
    for (const auto& f : d) names.emplace_back(f.name, static_cast<std::uint16_t>(f.type));
    lark::plugin::FilterFieldTable fields(names);
    lark::plugin::ExprType e(fields);
    if (!e.Encode(text)) Check(dbe::kInvalidFilter, "compile");
    lark::plugin::FilterBuffer b = e.MakeFilter();
    dbe::Filter* f = nullptr;
    Check(dbe::AddFilter(c, b.data(), b.size(), 1, &f), "add filter");
    Check(dbe::ActivateFilter(c, f), "activate filter");
  }
};

// The function-local static is built on the first call. That call comes before the first
// benchmark's timed loop, so loading the table is never timed.
Bench& B() {
  static Bench b;
  return b;
}

void BM_NextPrimaryIndex(benchmark::State& state) {
  dbe::Cursor* c = B().Open();
  dbe::Record r;
  for (auto _ : state) {
    // At the end of the index the cursor is moved back to the start. That iteration times a failed
    // read plus the repositioning.
    if (dbe::GetNext(c, dbe::LockReq::None, &r) != dbe::kOk) dbe::SetToBegin(c);
  }
  dbe::CloseCursor(c);
}
BENCHMARK(BM_NextPrimaryIndex);

void BM_PriorPrimaryIndex(benchmark::State& state) {
  dbe::Cursor* c = B().Open();
  dbe::SetToEnd(c);
  dbe::Record r;
  for (auto _ : state) {
    if (dbe::GetPrior(c, dbe::LockReq::None, &r) != dbe::kOk) dbe::SetToEnd(c);
  }
  dbe::CloseCursor(c);
}
BENCHMARK(BM_PriorPrimaryIndex);

void BM_NextTwoFieldIndex(benchmark::State& state) {
  dbe::Cursor* c = B().Open();
  Check(dbe::SwitchToIndex(c, "BYGRP", false), "switch");
  dbe::Record r;
  for (auto _ : state) {
    if (dbe::GetNext(c, dbe::LockReq::None, &r) != dbe::kOk) dbe::SetToBegin(c);
  }
  dbe::CloseCursor(c);
}
BENCHMARK(BM_NextTwoFieldIndex);

void BM_WholeTableInIndexOrder(benchmark::State& state) {
  dbe::Cursor* c = B().Open();
  dbe::Record r;
  for (auto _ : state) {
    dbe::SetToBegin(c);
    int n = 0;
    while (dbe::GetNext(c, dbe::LockReq::None, &r) == dbe::kOk) ++n;
    // A short count ends the run through Check with a non-ok status.
    if (n != kRecords) Check(dbe::kIoError, "record count");
  }
  // This lets the library report records per second next to the time per full pass.
  state.SetItemsProcessed(state.iterations() * kRecords);
  dbe::CloseCursor(c);
}
BENCHMARK(BM_WholeTableInIndexOrder)->Unit(benchmark::kMillisecond);

void BM_SetToKeyRandom(benchmark::State& state) {
  dbe::Cursor* c = B().Open();
  // A fixed seed repeats the same key sequence on every run. The Eq search always finds its
  // record, because every key below kRecords was inserted.
  std::mt19937 rng(1);
  dbe::Record r;
  for (auto _ : state) {
    const dbe::Key key{dbe::Value::Text(Code(static_cast<int>(rng() % kRecords)))};
    Check(dbe::SetToKey(c, dbe::Search::Eq, 0, key), "set to key");
    Check(dbe::GetNext(c, dbe::LockReq::None, &r), "read");
  }
  dbe::CloseCursor(c);
}
BENCHMARK(BM_SetToKeyRandom);

void BM_InsertLocked(benchmark::State& state) {
  dbe::Cursor* c = B().Open();
  dbe::Record r;
  // The static keeps counting across the library's repeated calls of this function. New CODE
  // values therefore start at K00100000 and never repeat a primary key.
  static int next = kRecords;  // new keys across the runs of the benchmark
  for (auto _ : state) {
    dbe::InitRecord(c, &r);
    dbe::PutField(c, r, 1, dbe::Value::Text(Code(next++)));
    dbe::PutField(c, r, 3, dbe::Value::Integer(next));
    Check(dbe::InsertRecord(c, r, dbe::LockReq::Write), "insert");
    Check(dbe::ReleaseRecordLock(c), "release");
  }
  dbe::CloseCursor(c);
}
BENCHMARK(BM_InsertLocked);

void BM_ModifyLocked(benchmark::State& state) {
  dbe::Cursor* c = B().Open();
  std::mt19937 rng(2);
  dbe::Record r;
  for (auto _ : state) {
    // The seeds differ from those of the other benchmarks, so each one locks its own key sequence.
    const dbe::Key key{dbe::Value::Text(Code(static_cast<int>(rng() % kRecords)))};
    Check(dbe::GetRecordForKey(c, 0, key, dbe::LockReq::Write, &r), "lock");
    dbe::PutField(c, r, 4, dbe::Value::Text("changed"));
    Check(dbe::ModifyRecord(c, r, true), "modify");
  }
  dbe::CloseCursor(c);
}
BENCHMARK(BM_ModifyLocked);

void BM_ModifyLockedAndSaved(benchmark::State& state) {
  dbe::Cursor* c = B().Open();
  std::mt19937 rng(3);
  dbe::Record r;
  for (auto _ : state) {
    const dbe::Key key{dbe::Value::Text(Code(static_cast<int>(rng() % kRecords)))};
    Check(dbe::GetRecordForKey(c, 0, key, dbe::LockReq::Write, &r), "lock");
    dbe::PutField(c, r, 4, dbe::Value::Text("saved"));
    Check(dbe::ModifyRecord(c, r, true), "modify");
    // This is the only difference from BM_ModifyLocked, so the gap between the two figures is the
    // cost of SaveChanges.
    Check(dbe::SaveChanges(c), "save");
  }
  dbe::CloseCursor(c);
}
BENCHMARK(BM_ModifyLockedAndSaved);

void BM_FilteredCount(benchmark::State& state, const char* text) {
  dbe::Cursor* c = B().Open();
  B().Filter(c, text);
  std::uint32_t n = 0;
  // The count is taken again on every iteration, and the last result is reported. Of the 100 000
  // loaded records, GRP = 7 matches 1000 and N > 10 matches 99 989. Benchmarks registered earlier,
  // such as BM_InsertLocked, may have added more.
  for (auto _ : state) Check(dbe::GetRecordCount(c, &n), "count");
  state.counters["records"] = n;
  dbe::CloseCursor(c);
}
BENCHMARK_CAPTURE(BM_FilteredCount, grp_eq_7, "GRP = 7")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_FilteredCount, n_gt_10, "N > 10")->Unit(benchmark::kMicrosecond);

void BM_NextSparseFilter(benchmark::State& state) {
  dbe::Cursor* c = B().Open();
  B().Filter(c, "GRP = 7");
  dbe::Record r;
  for (auto _ : state) {
    // In CODE order the matches are 100 keys apart (7, 107, 207, …).
    if (dbe::GetNext(c, dbe::LockReq::None, &r) != dbe::kOk) dbe::SetToBegin(c);
  }
  dbe::CloseCursor(c);
}
BENCHMARK(BM_NextSparseFilter);

void BM_SeqNoDeepInFiltered(benchmark::State& state) {
  dbe::Cursor* c = B().Open();
  B().Filter(c, "N >= 0 && NotBlank NAME");  // every one of the 100 000
  dbe::Record r;
  // The cursor is put on key 99000, which has 99 000 smaller keys before it among the loaded
  // records. Each timed call then asks for its sequence number under the filter.
  Check(dbe::SetToKey(c, dbe::Search::Ge, 0, {dbe::Value::Text(Code(99000))}), "set to key");
  Check(dbe::GetNext(c, dbe::LockReq::None, &r), "read");
  std::uint32_t seq = 0;
  for (auto _ : state) Check(dbe::GetSeqNo(c, &seq), "sequence number");
  state.counters["seqno"] = seq;
  dbe::CloseCursor(c);
}
BENCHMARK(BM_SeqNoDeepInFiltered)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
