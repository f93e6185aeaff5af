// The filter-expression buffer (version 2), declared once for the filter
// compiler that writes it and the engine that reads it. All fields are
// little-endian.
//
//   header, 10 bytes   version = 2; total size; number of nodes; node area
//                      start = 10; literal area start (16 bits each)
//   node area          the nodes in pre-order; every node starts with its
//                      class and its operator code (32 bits each)
//   literal area       the field names and constants' bytes
//
// Node layouts after the class and the code (offsets count from the start
// of their area): unary: child (16); binary: left, right (16 each); compare:
// case-insensitive flag, partial length, left, right (16 each); field:
// field number, literal offset of its name (16 each); constant: type code,
// size, literal offset (16 each).
#pragma once

#include <cstddef>
#include <cstdint>

namespace dbe {

inline constexpr std::uint16_t kFilterVersion = 2;
inline constexpr std::size_t kFilterHeaderSize = 10;
inline constexpr std::size_t kFilterMaxSize = 65535;
// Trees deeper than this are refused by the compiler and the engine alike.
inline constexpr int kFilterMaxDepth = 200;

enum class FilterNode : std::uint32_t { Unary = 1, Binary = 2, Compare = 3, Field = 4, Constant = 5 };

// Bytes a node of the class takes in the node area.
constexpr std::size_t FilterNodeSize(FilterNode cls) noexcept {
  switch (cls) {
    case FilterNode::Unary: return 10;
    case FilterNode::Binary: return 12;
    case FilterNode::Compare: return 16;
    case FilterNode::Field: return 12;
    case FilterNode::Constant: return 14;
  }
  return 0;
}

// Operator codes: the second word of every node.
enum FilterOp : std::uint16_t {
  kIsBlank = 1,
  kNotBlank = 2,
  kEq = 3,
  kNe = 4,
  kGt = 5,
  kLt = 6,
  kGe = 7,
  kLe = 8,
  kNot = 9,
  kAnd = 10,
  kOr = 11,
  kReservedUnary = 12,  // has no word
  kFieldOp = 13,        // a field node
  kConstOp = 14,        // a constant node
  kMinus = 15,          // the negation
  kAdd = 16,
  kSub = 17,
  kMul = 18,
  kDiv = 19,
  kMod = 20,
  kReservedBinary = 21,  // has no word
  kSum = 22,
  kCount = 23,
  kMin = 24,
  kMax = 25,
  kAvg = 26,
  kCont = 27,
  kUdf = 28,
  kContinue = 29,
  kLike = 30,
};

// Type codes of constants: the engine's field type numbers.
enum FilterConstType : std::uint16_t {
  kFilterString = 1,  // with its terminator
  kFilterDate = 2,    // day number, 32 bits
  kFilterLogical = 4,  // 32 bits
  kFilterInt16 = 5,
  kFilterInt32 = 6,
  kFilterFloat = 7,  // 64-bit IEEE
  kFilterTime = 10,  // milliseconds after midnight, 32 bits
  kFilterUInt16 = 12,
  kFilterUInt32 = 13,
};

}  // namespace dbe
