// A record file assembled in memory: header, user header, records numbered
// from 1, the ascending free chain, and trees and date lists built the way
// the board builds them (median-first tree, descending list).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "le_writer.h"

namespace kzgen {

class RecordBuilder {
 public:
  RecordBuilder(uint16_t recordSize, int32_t userHeaderSize);

  // Appends a record in use (status 0) and answers its number.
  int32_t AddRecord();
  // Appends a free record.
  int32_t AddFree();
  Bytes& Record(int32_t n) { return records_.at(static_cast<std::size_t>(n) - 1); }
  Bytes& UserHeader() { return userHeader_; }
  int32_t Count() const { return static_cast<int32_t>(records_.size()); }
  int32_t FreeHead() const { return freeHead_; }
  void SetFreeHeadField(int32_t v) { freeHead_ = v; }
  std::vector<int32_t> FreeRecords() const;

  // Links every free record in ascending order and sets the head.
  void ChainFree();
  // Builds the name tree over the records in use, keyed by the short
  // string at `keyOffset`: sorted, then inserted middle first. Writes root
  // and count into the tree header. Answers the insertion order.
  std::vector<int32_t> BuildTree(std::size_t keyOffset);
  // Builds the descending date list (3-byte date at `dateOffset`), as
  // inserting the records in number order gives it: a later record goes
  // before equal dates. Answers the list from the head.
  std::vector<int32_t> BuildDateList(std::size_t dateOffset);

  int32_t Root() { return userHeader_.get32(0); }
  // The whole file.
  std::vector<uint8_t> Serialise() const;
  // Header fields as they will be written (damage may change them).
  uint16_t recordSizeField;
  int32_t dataStartField;

 private:
  uint16_t recordSize_;
  Bytes userHeader_;
  std::vector<Bytes> records_;
  int32_t freeHead_ = 0;
};

// Day number from 1987 of a 3-byte date (year - 1900, month, day).
int32_t DayNumberOf(uint8_t year, uint8_t month, uint8_t day);

}  // namespace kzgen
