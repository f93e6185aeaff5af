// Helpers of the posting, killing and trimming tests: a message buffer
// that frees itself, a header to post, reading headers and thread order
// back, patching fields of a data set's files, and kzcheck over one area.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kz/area_format.h"
#include "kz/handle.h"
#include "kz/le_view.h"
#include "kz/message_area.h"
#include "kz/msg_buffer.h"
#include "kzcheck/kzcheck.h"
#include "support/area_fixture.h"
#include "support/dataset.h"

namespace kz_test {

using HeaderBytes = std::array<uint8_t, lark::kz::kMsgHeaderSize>;

struct Buffer {
  KzMsgBuffer msg;
  Buffer() { lark::kz::ClearMsg(msg); }
  explicit Buffer(const std::vector<std::string>& lines, const std::string& address = "") : Buffer() {
    for (const auto& l : lines) lark::kz::AddLine(msg, l);
    if (!address.empty()) lark::kz::AddIAddr(msg, address);
  }
  ~Buffer() { lark::kz::DisposeMsg(msg); }
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;
  std::vector<std::string> Lines() const {
    std::vector<std::string> out;
    for (uint16_t i = 0; i < msg.count; ++i) out.emplace_back(lark::kz::ShortStringText(msg.lines[i]));
    return out;
  }
};

// A header as the board fills it before posting: from, to, subject, date
// 2024-03-04 and the given time, kind.
inline HeaderBytes NewHeader(const std::string& from, const std::string& to, const std::string& subject,
                             uint8_t kind = 0, uint8_t hour = 12, uint8_t minute = 0) {
  HeaderBytes h{};
  lark::kz::ByteView v(h);
  v.SetPStr(lark::kz::msghdr::kFrom, lark::kz::msghdr::kNameField, from);
  v.SetPStr(lark::kz::msghdr::kTo, lark::kz::msghdr::kNameField, to);
  v.SetPStr(lark::kz::msghdr::kSubject, lark::kz::msghdr::kSubjectField, subject);
  v.SetU8(lark::kz::msghdr::kHour, hour);
  v.SetU8(lark::kz::msghdr::kMinute, minute);
  v.SetU8(lark::kz::msghdr::kDate, 124);
  v.SetU8(lark::kz::msghdr::kDate + 1, 3);
  v.SetU8(lark::kz::msghdr::kDate + 2, 4);
  v.SetU8(lark::kz::msghdr::kKind, kind);
  return h;
}

// An area fixture whose posts get message ids 0, 1, 2, ... (modulo 128)
// instead of random ones, with a handle opened on an area by name.
class PostingAreaTest : public AreaTest {
 protected:
  void SetUp() override {
    AreaTest::SetUp();
    auto next = std::make_shared<int>(0);
    lark::kz::SetMessageIdRandomForTests([next] { return (*next)++ & 127; });
  }
  void TearDown() override {
    lark::kz::SetMessageIdRandomForTests(nullptr);
    AreaTest::TearDown();
  }
  lark::kz::Handle* Open(const std::string& area) {
    lark::kz::Handle* h = NewHandle();
    EXPECT_TRUE(lark::kz::OpenSub(*h, area, true, true, true)) << area;
    return h;
  }
};

inline int32_t Field(const HeaderBytes& h, std::size_t off) { return lark::kz::ConstByteView(h).I32(off); }

// kzcheck over one area of the data set: its report as lines ("" = holds).
inline std::string CheckArea(const DataSet& ds, const std::string& area, bool lenient = false) {
  kzcheck::Options o;
  o.lenient = lenient;
  std::string out;
  for (const auto& p : kzcheck::CheckDataSet(ds.dir(), o, area)) out += kzcheck::Format(p) + "\n";
  return out;
}

// Writes a 32-bit value (or a byte) at a file offset.
inline void PatchI32(const std::string& path, std::size_t at, int32_t value) {
  auto b = ReadBytes(path);
  ASSERT_LE(at + 4, b.size());
  lark::kz::StoreLe32(b.data() + at, static_cast<uint32_t>(value));
  WriteBytes(path, b);
}
inline void PatchBytes(const std::string& path, std::size_t at, const std::vector<uint8_t>& bytes) {
  auto b = ReadBytes(path);
  ASSERT_LE(at + bytes.size(), b.size());
  std::copy(bytes.begin(), bytes.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
  WriteBytes(path, b);
}
inline std::vector<uint8_t> ShortString(const std::string& s) {
  std::vector<uint8_t> b{static_cast<uint8_t>(s.size())};
  b.insert(b.end(), s.begin(), s.end());
  return b;
}
inline std::size_t HdrOffset(int32_t record) { return 8332 + static_cast<std::size_t>(record - 1) * 256; }
inline std::size_t SubtypeOffset(std::size_t field) { return 12 + field; }

}  // namespace kz_test
