// $FIELD, $XFIELD and the field walk.
#include "larkdb/tokens_fields.h"

#include <string>

#include "pluginlib/blob_text.h"
#include "pluginlib/hex_escape.h"

namespace lark::larkdb {
namespace {

using dbe::FieldType;

// Int16, Int32, Float, Bytes and Time fields print "0" when blank; every other type prints
// nothing.
bool BlankPrintsZero(FieldType type) noexcept {
  switch (type) {
    case FieldType::Int16:
    case FieldType::Int32:
    case FieldType::Float:
    case FieldType::Bytes:
    case FieldType::Time:
      return true;
    default:
      return false;
  }
}

void WriteBlob(TokenCall& call, std::uint16_t n) {
  plugin::BlobText blob;
  plugin::Cursor& c = *call.cursor;
  if (c.OpenBlob(n, blob, true) != dbe::kOk) {
    c.CloseBlob(blob, true);
    call.out.Write("* BLOB ERROR*\n");
    return;
  }
  if (blob.Size() > kCopyTextMax) {
    call.out.Write("(BLOB TOO BIG)");
  } else {
    for (std::size_t i = 1; i <= blob.LineCount(); ++i) {
      call.out.Write(blob.Line(i));
      call.out.Write("\n");
    }
  }
  c.CloseBlob(blob, true);
}

// The argument is resolved as a field name. Field number 0 means no such field, and nothing is
// printed.
void WriteField(TokenCall& call, bool hexStrings) {
  if (!call.Usable()) return;
  plugin::Cursor& c = *call.cursor;
  const std::uint16_t n = c.FieldNumber(call.args);
  if (n == 0) return;
  const auto type = static_cast<FieldType>(c.FieldType(n));
  if (c.IsBlank(n)) {
    if (BlankPrintsZero(type)) call.out.Write("0");
    return;
  }
  switch (type) {
    case FieldType::Blob:
      WriteBlob(call, n);
      break;
    case FieldType::String: {
      const dbe::Value& v = c.GetField(n);
      if (!hexStrings) {
        call.out.Write(v.text());
        break;
      }
      // The string is cut to kXFieldSize - 1 bytes in a zeroed buffer, which HexEncode then
      // rewrites in place before it is written.
      char buf[kXFieldSize] = {};
      v.text().copy(buf, sizeof buf - 1);
      plugin::HexEncode(buf, sizeof buf);
      call.out.Write(buf);
      break;
    }
    case FieldType::Logical:
      // A logical field prints "Y" when true and nothing when false.
      if (c.GetField(n).logical()) call.out.Write("Y");
      break;
    default:
      call.out.Write(c.GetFieldText(n));
  }
}

// A current cursor that opened; the field walk needs no more.
plugin::Cursor* Opened(TokenCall& call) noexcept {
  return call.cursor && call.cursor->OpenStatus() == dbe::kOk ? call.cursor : nullptr;
}

// The field the argument names, else field fieldIndex; 0 for none.
std::uint16_t NamedOrWalked(TokenCall& call, plugin::Cursor& c) {
  if (!call.args.empty()) return c.FieldNumber(call.args);
  const int i = call.page.fieldIndex;
  // fieldIndex counts from 1. A 0 left by $BEGFIELDS, or an index past FieldCount, gives 0,
  // meaning no field.
  return i > 0 && i <= c.FieldCount() ? static_cast<std::uint16_t>(i) : 0;
}

}  // namespace

void TokField(TokenCall& call) { WriteField(call, false); }

void TokXField(TokenCall& call) { WriteField(call, true); }

// Prints "1" for a blank field, and also when the cursor did not open or the name matches no
// field. It prints nothing only when there is no cursor at all or the field holds a value.
void TokIsNull(TokenCall& call) {
  if (!call.cursor) return;
  plugin::Cursor* c = Opened(call);
  const std::uint16_t n = c ? c->FieldNumber(call.args) : 0;
  if (n == 0 || c->IsBlank(n)) call.out.Write("1");
}

void TokBegFields(TokenCall& call) { call.page.fieldIndex = 0; }

// Each call moves fieldIndex on by one and prints "1" while fields remain. With 5 fields, the call
// made at index 5 prints nothing and leaves the index at 5, which ends a walk begun by $BEGFIELDS.
void TokNextField(TokenCall& call) {
  plugin::Cursor* c = Opened(call);
  if (!c || call.page.fieldIndex < 0 || call.page.fieldIndex >= c->FieldCount()) return;
  ++call.page.fieldIndex;
  call.out.Write("1");
}

// Reads entry fieldIndex - 1 of the table's field list, so it names a field only after at least
// one $NEXTFIELD.
void TokFieldName(TokenCall& call) {
  plugin::Cursor* c = Opened(call);
  if (!c || !c->Table()) return;
  const int i = call.page.fieldIndex;
  if (i > 0 && static_cast<std::size_t>(i) <= c->Table()->fields.size()) {
    call.out.WriteRequestText(c->Table()->fields[static_cast<std::size_t>(i - 1)].name);
  }
}

// Takes the field from the argument or from the walk, and prints the cursor's number for it in
// decimal.
void TokFieldType(TokenCall& call) {
  plugin::Cursor* c = Opened(call);
  if (!c) return;
  if (const std::uint16_t n = NamedOrWalked(call, *c)) call.out.Write(std::to_string(c->FieldType(n)));
}

void TokFieldSize(TokenCall& call) {
  plugin::Cursor* c = Opened(call);
  if (!c) return;
  if (const std::uint16_t n = NamedOrWalked(call, *c)) call.out.Write(std::to_string(c->FieldSize(n)));
}

}  // namespace lark::larkdb
