// The handle and area test fixture.
#include "support/area_fixture.h"

#include <filesystem>
#include <mutex>

#include "kz/file_backend.h"
#include "kz/shared_state.h"

namespace kz_test {

// Walks the folder recursively and keys each regular file by its path relative to `dir`. Two
// snapshots of the same set compare equal only when the same files hold the same bytes. Folders
// and other non-regular entries never appear.
Snapshot TakeSnapshot(const std::string& dir) {
  Snapshot s;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
    // The markers of areas being written (NAME.RUN) are the engine's, not data.
    if (!e.is_regular_file() || e.path().extension() == ".RUN") continue;
    s[std::filesystem::relative(e.path(), dir).string()] = ReadBytes(e.path().string());
  }
  return s;
}

// The watch and every WatchedFile it creates share this state through shared_ptr, so a wrapped
// file that outlives the watch still updates valid memory.
struct FileWatch::State {
  std::mutex mutex;
  // Keyed by base name, so files with the same last component in different folders share one
  // entry.
  std::map<std::string, Counts> counts;
  // Full paths in open order, with repeats kept.
  std::vector<std::string> opened;
};

namespace {

// With no '/' in the path, find_last_of gives npos and npos + 1 wraps to 0, so the whole path is
// returned.
std::string BaseName(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

class WatchedFile final : public lark::kz::ForwardingFile {
 public:
  WatchedFile(std::unique_ptr<lark::kz::IFile> inner, std::shared_ptr<FileWatch::State> state)
      : ForwardingFile(std::move(inner)), state_(std::move(state)), name_(BaseName(Path())) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    ++state_->counts[name_].opened;
    ++state_->counts[name_].live;
    state_->opened.push_back(Path());
  }
  // Only `live` goes down, so `live` is the number of wrapped opens not yet destroyed, while
  // `opened` and `reads` keep growing.
  ~WatchedFile() override {
    std::lock_guard<std::mutex> lock(state_->mutex);
    --state_->counts[name_].live;
  }
  int ReadAt(int64_t pos, std::span<uint8_t> out) override {
    {
      std::lock_guard<std::mutex> lock(state_->mutex);
      ++state_->counts[name_].reads;
    }
    return Inner().ReadAt(pos, out);
  }

 private:
  std::shared_ptr<FileWatch::State> state_;
  std::string name_;
};

}  // namespace

FileWatch::FileWatch() : state_(std::make_shared<State>()) {
  // The lambda captures a copy of the shared_ptr rather than `this`, so the wrapper keeps the
  // state alive on its own.
  auto state = state_;
  lark::kz::SetFileWrapperForTests([state](std::unique_ptr<lark::kz::IFile> f) -> std::unique_ptr<lark::kz::IFile> {
    return std::make_unique<WatchedFile>(std::move(f), state);
  });
}

// Clears whatever wrapper is installed at that moment, even one installed after this watch.
FileWatch::~FileWatch() { lark::kz::SetFileWrapperForTests(nullptr); }

FileWatch::Counts FileWatch::Of(const std::string& name) const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  auto it = state_->counts.find(name);
  // An unknown name gives zeroed Counts and adds no entry.
  return it == state_->counts.end() ? Counts{} : it->second;
}

std::vector<std::string> FileWatch::Opened() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->opened;
}

void AreaTest::TearDown() {
  for (lark::kz::Handle* h : handles_) lark::kz::Handle::Free(h);
  handles_.clear();
  EngineTest::TearDown();
}

void AreaTest::Restart() {
  // EngineTest::SetUp shuts the engine down itself, so TearDown is not needed here. The file
  // wrapper and the pause counter are carried over unchanged.
  for (lark::kz::Handle* h : handles_) lark::kz::Handle::Free(h);
  handles_.clear();
  EngineTest::SetUp();
}

void AreaTest::Load(const DataSet& ds) {
  std::string error;
  // A failed ASSERT only returns from this helper, so the calling test keeps running unless it
  // checks for a fatal failure.
  ASSERT_TRUE(lark::kz::Shared().Load(ds.dir(), "", "", &error)) << error;
}

lark::kz::Handle* AreaTest::NewHandle() {
  lark::kz::Handle* h = lark::kz::Handle::Create();
  // A null handle fails the test non-fatally and is returned without being recorded for freeing.
  EXPECT_NE(h, nullptr);
  if (h) handles_.push_back(h);
  return h;
}

const nlohmann::json& AreaTest::Message(const DataSet& ds, const std::string& area, int32_t number) {
  for (const auto& m : ds.manifest()["areas"][area]["messages"])
    if (m["number"].get<int32_t>() == number) return m;
  // Gives a reference that stays valid when the number is absent, so the caller can still index
  // it.
  static const nlohmann::json none;
  ADD_FAILURE() << "no message " << number << " in " << area;
  return none;
}

std::vector<std::string> AreaTest::ExpectedLines(const DataSet& ds, const std::string& area, int32_t number) {
  const nlohmann::json* msg = &Message(ds, area, number);
  // A nonzero shares_text_of takes the address and lines from that owner message. Only one level
  // of sharing is followed.
  if (int32_t owner = (*msg)["shares_text_of"].get<int32_t>()) msg = &Message(ds, area, owner);
  const auto& m = *msg;
  std::vector<std::string> lines;
  std::string address = m["address"].get<std::string>();
  if (!address.empty()) lines.push_back(address);
  for (const auto& l : m["lines"]) lines.push_back(l.get<std::string>());
  return lines;
}

}  // namespace kz_test
