// Copying records field by field as typed values.
#include "record_copy.h"

namespace lark::userdb {

void CopyRecordFields(Table& source, Table& target) {
  for (const dbe::FieldDesc& f : source.Fields()) {
    const std::uint16_t n = target.FieldNo(f.name);
    if (n == 0) continue;
    const dbe::Value v = source.Get(f.number);
    if (!v.blank()) target.Put(n, v);
  }
}

}  // namespace lark::userdb
