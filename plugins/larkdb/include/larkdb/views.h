// Views: OpenView builds a page's cursors from the view's rows of ldviews
// and ldlinks (access, type, macro flag, then the cursors in VTOKEN order
// with their filters and the main cursor's start key, then the
// master/detail links); LookupViewTemplate does the part a page-cache
// lookup needs (the row, the access check, the template folder).
//
// The errors of the filter, link and no-master steps leave the result 0:
// the template runs and shows them with $ERROR. After any failed open,
// filter or link step every cursor of the page is unusable, so no cursor
// is ever shown unfiltered or unlinked.
#pragma once

#include "lark/serverdata.h"
#include "larkdb/page.h"
#include "larkdb/request.h"
#include "pluginlib/cursor.h"

namespace lark::larkdb {

enum ViewResult : int {
  kViewOpened = 0,
  kViewRefused = 2,          // the access check refused: 401
  kViewNotFound = 3,         // no such view (or no connection record)
  kViewTablesNotOpened = 4,  // ldviews or ldlinks did not open
  kViewTypeMismatch = 5,     // VTYPE does not fit the command
  kViewLinkError = 6,        // no ldlinks row, or a cursor did not open
  kViewOwnerOnly = 7,        // an "E" view refused, open for records the client owns
};

int OpenView(const SERVERDATA* sd, PageType& page, RequestType& request);
int LookupViewTemplate(const SERVERDATA* sd, PageType& page, RequestType& request);

// Blanks the cursor's record buffer and puts arguments 1, 2, ... into the
// key fields of its current index, converted by type, while both last (and
// while the puts succeed). Answers the number of fields put.
int KeyFromArguments(const RequestType& request, plugin::Cursor& cursor);

}  // namespace lark::larkdb
