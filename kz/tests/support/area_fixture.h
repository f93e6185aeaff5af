// The fixture of the handle and area tests: a loaded kzgen data set,
// handles freed at the end, manifest look-ups, snapshots of every file of
// the set, and a file wrapper that counts reads and live descriptors.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kz/handle.h"
#include "support/dataset.h"

namespace kz_test {

// Every regular file under a folder but the engine's area markers
// (NAME.RUN): relative path -> bytes.
using Snapshot = std::map<std::string, std::vector<uint8_t>>;
Snapshot TakeSnapshot(const std::string& dir);

// Counts, per file name (the last path component), reads and descriptors
// still open. Installed while the object lives.
class FileWatch {
 public:
  struct Counts {
    int opened = 0;
    int live = 0;
    int reads = 0;
  };
  FileWatch();
  ~FileWatch();
  Counts Of(const std::string& name) const;
  // Names of every file opened while watched.
  std::vector<std::string> Opened() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

class AreaTest : public EngineTest {
 protected:
  void TearDown() override;
  // Loads the shared state from the data set (no order files).
  void Load(const DataSet& ds);
  lark::kz::Handle* NewHandle();
  // Frees the handles and returns the engine to its state after load (with
  // this fixture's instant pauses and log sink), for loops over data sets.
  void Restart();
  // The manifest entry of message `number` in `area`.
  static const nlohmann::json& Message(const DataSet& ds, const std::string& area, int32_t number);
  static int32_t Record(const DataSet& ds, const std::string& area, int32_t number) {
    return Message(ds, area, number)["record"].get<int32_t>();
  }
  static int32_t Id(const DataSet& ds, const std::string& area, int32_t number) {
    return Message(ds, area, number)["id"].get<int32_t>();
  }
  static int32_t Text(const DataSet& ds, const std::string& area, int32_t number) {
    return Message(ds, area, number)["text"].get<int32_t>();
  }
  // The lines a reader gives for a message: its address first when it has one.
  static std::vector<std::string> ExpectedLines(const DataSet& ds, const std::string& area, int32_t number);

  std::vector<lark::kz::Handle*> handles_;
};

}  // namespace kz_test
