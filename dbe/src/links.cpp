// Master/detail links: a detail cursor restricted to the records whose
// field equals its master's field on the master's current record.
#include <algorithm>

#include "errors.h"
#include "internal.h"

namespace dbe {

using namespace detail;

// Only sets the cursor's linkMode flag once Check passes; the link itself, the position and the
// current record are left as they are.
Status BeginLinkMode(Cursor* cursor) noexcept {
  if (Status s = Check(cursor); s != kOk) return s;
  cursor->linkMode = true;
  return kOk;
}

Status EndLinkMode(Cursor* cursor) noexcept {
  if (Status s = Check(cursor); s != kOk) return s;
  cursor->linkMode = false;
  return kOk;
}

// Both field numbers are 1-based and are stored 0-based in the LinkSpec, so field 3 is kept as 2;
// both cursors must share a session and be distinct.
Status LinkDetail(Cursor* master, std::uint16_t mField, Cursor* detail, std::uint16_t dField) noexcept {
  return Guarded([&]() -> Status {
    if (Status s = Check(master); s != kOk) return s;
    if (Status s = Check(detail); s != kOk) return s;
    if (master == detail || master->db->session != detail->db->session) {
      return SetError(kNotSupported, detail->table->name, {}, "a detail links to another cursor of its session");
    }
    if (mField < 1 || mField > master->table->fields.size()) {
      return SetError(kNoSuchField, master->table->name, {}, "master field number");
    }
    if (dField < 1 || dField > detail->table->fields.size()) {
      return SetError(kNoSuchField, detail->table->name, {}, "detail field number");
    }
    // Walks up the chain of masters starting at the new master. If A is already B's master,
    // linking A as B's detail starts at B, reaches A, and is refused.
    for (const Cursor* m = master; m; m = m->link ? m->link->master : nullptr) {
      if (m == detail) return SetError(kNotSupported, detail->table->name, {}, "links may not form a circle");
    }
    // Relinking first drops the detail from its former master's details list, so that no master
    // keeps a pointer to a cursor it no longer drives.
    if (detail->link) {
      auto& d = detail->link->master->details;
      d.erase(std::remove(d.begin(), d.end(), detail), d.end());
    }
    detail->link = LinkSpec{master, static_cast<std::uint16_t>(mField - 1), static_cast<std::uint16_t>(dField - 1)};
    master->details.push_back(detail);
    // The old position belongs to the old restriction, so the detail is reset to the default
    // position and its current record is forgotten.
    detail->pos = Position{};
    ForgetCurrent(detail);
    return kOk;
  });
}

// Unlinking a cursor that has no link succeeds without changing anything. Otherwise it undoes
// LinkDetail: it drops the cursor from its master's list, clears the link and resets the position.
Status UnlinkDetail(Cursor* detail) noexcept {
  return Guarded([&]() -> Status {
    if (Status s = Check(detail); s != kOk) return s;
    if (!detail->link) return kOk;
    auto& d = detail->link->master->details;
    d.erase(std::remove(d.begin(), d.end(), detail), d.end());
    detail->link.reset();
    detail->pos = Position{};
    ForgetCurrent(detail);
    return kOk;
  });
}

}  // namespace dbe
