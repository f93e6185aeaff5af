// OpenView, LookupViewTemplate and the start key of a view's main cursor.
#include "larkdb/views.h"

#include <algorithm>
#include <string>

#include "larkdb/filter_params.h"
#include "larkdb/status_text.h"
#include "larkdb/template_path.h"
#include "larkdb/view_tables.h"
#include "pluginlib/ascii.h"
#include "pluginlib/html_escape.h"
#include "pluginlib/log.h"
#include "pluginlib/security.h"

namespace lark::larkdb {
namespace {

constexpr std::string_view kModule = "LARKDB";
constexpr std::string_view kQueryAction = "QUERY";

std::string ViewNameOf(std::string_view requested) {
  // The name is cut to kViewNameMax and upper-cased, so the ldviews key and the name shown agree.
  std::string name(requested.substr(0, kViewNameMax));
  for (char& c : name) c = plugin::UpperChar(c);
  return name;
}

// The command a view type serves.
bool TypeFits(std::string_view vtype, int command) {
  // Only the first letter of VTYPE counts: "Q" and "Query" both serve kQuery, and an empty or
  // unknown type serves no command.
  if (vtype.empty()) return false;
  switch (vtype.front()) {
    case 'Q':
      return command == kQuery;
    case 'A':
      return command == kAdd;
    case 'E':
      return command == kEdit;
    case 'D':
      return command == kDelete;
    default:
      return false;
  }
}

// The rows of one view in ldlinks: FindFirst goes to the first, Next from
// row to row while they belong to the view.
class ViewRows {
 public:
  // The object holds the links cursor and its columns by reference, so it must not outlive them;
  // the view name is copied.
  ViewRows(plugin::Cursor& links, const LinkColumns& cols, std::string_view view)
      : links_(links), cols_(cols), view_(view) {}
  // The key search alone is not enough: Belongs also checks VNAME, so landing on another view's
  // row counts as not found.
  bool FindFirst() { return links_.FindKey(view_) == dbe::kOk && Belongs(); }
  // Stepping stops at the first row of another view, because ldlinks rows of one view are read in
  // key order.
  bool Next() { return links_.Next() == dbe::kOk && Belongs(); }
  std::string Text(std::uint16_t column) { return ColumnText(links_, column); }
  bool Flag(std::uint16_t column) { return ColumnFlag(links_, column); }
  std::string Token() { return Text(cols_.vtoken).substr(0, kVTokenMax); }
  dbe::Status Status() const { return links_.LastStatus(); }

 private:
  bool Belongs() { return ColumnText(links_, cols_.vname) == view_; }
  plugin::Cursor& links_;
  const LinkColumns& cols_;
  std::string view_;
};

// Pass 1: the cursors in VTOKEN order, their filters and the main cursor's
// start key. Ends at the first error; answers kViewLinkError when a cursor
// does not open, else kViewOpened.
int OpenCursors(PageType& page, RequestType& request, ViewRows& rows, const LinkColumns& cols,
                std::string_view main, const std::string& name) {
  const bool isPost = page.postSlot >= 0;
  ViewParamResolver params(request, isPost, page.form.get());
  // The loop ends after the view's last row, or once errorText is set, which also ends it after a
  // filter failure.
  for (bool more = rows.FindFirst(); more && page.errorText.empty(); more = rows.Next()) {
    const std::string token = rows.Token();
    // The first row with a given token wins; a later row with the same token is skipped entirely,
    // filter included.
    if (page.cursors.Find(token)) continue;
    const std::string table = rows.Text(cols.vtable);
    const std::string database = rows.Text(cols.vdatabase);
    dbe::Status s = dbe::kNoSuchDatabase;
    // A database on a drive path is logged and refused; s stays kNoSuchDatabase, so it takes the
    // open-error path below.
    if (IsDrivePath(database)) {
      plugin::LogLine("view " + name + ": database on a drive that cannot be opened: " + database);
    } else {
      s = page.cursors.Add(token, table, database, false, rows.Text(cols.vindex));
    }
    if (s != dbe::kOk) {
      page.AppendError("Error opening " + database + "::" + table);
      page.AppendDetail(DatabaseErrorText(s));
      // A cursor that fails to open returns kViewLinkError at once; a filter failure only breaks
      // and leaves errorText for OpenView to find.
      return kViewLinkError;
    }
    plugin::Cursor* cursor = page.cursors.Find(token);
    if (rows.Flag(cols.vreread)) cursor->ForceReread();
    const std::string expr = rows.Text(cols.vexpr);
    if (!expr.empty() && cursor->ActivateFilter(expr, &params) != dbe::kOk) {
      page.AppendError("Error activating filter " + ExpandedFilterText(expr, params));
      page.AppendDetail(DatabaseErrorText(cursor->LastStatus()));
      break;
    }
    // Selecting and positioning apply only to the view's main cursor.
    if (token != main) continue;
    page.cursors.Select(token);
    // A start key applies only to a GET without a filter, with a first argument, on a table whose
    // props.seqNums is set.
    const bool startKey = !isPost && expr.empty() && !request.Argument(1).empty() && cursor->Table() &&
                          cursor->Table()->props.seqNums;
    if (!startKey) continue;
    // For ".CITIES.Berlin", KeyFromArguments puts "Berlin" in the first index field and gives 1,
    // so the cursor goes to the first record with a key at or after it.
    if (const int n = KeyFromArguments(request, *cursor); n > 0) {
      if (cursor->SetToKey(plugin::kKeyGreaterOrEqual, static_cast<std::uint16_t>(n)) == dbe::kOk) cursor->Next();
    }
  }
  return kViewOpened;
}

// Pass 2: each detail linked to its master, and positioned on it.
void LinkCursors(PageType& page, ViewRows& rows, const LinkColumns& cols) {
  // Linking is a second pass, so a detail can name a master whose row comes later in VTOKEN order.
  for (bool more = rows.FindFirst(); more && page.errorText.empty(); more = rows.Next()) {
    const std::string masterName = rows.Text(cols.masttable);
    // Rows without MASTTABLE are not details and are left alone.
    if (masterName.empty()) continue;
    const std::string detailName = rows.Token();
    plugin::Cursor* master = page.cursors.Find(masterName);
    plugin::Cursor* detail = page.cursors.Find(detailName);
    if (!master) {
      page.AppendError("Master table " + masterName + " not open.");
    } else if (!detail) {
      page.AppendError("Detail table " + detailName + " not open.");
    } else if (master->LinkDetail(rows.Text(cols.mastfield), detail, rows.Text(cols.detlfield)) != dbe::kOk) {
      page.AppendError("Error linking master " + masterName + " to detail " + detailName);
      page.AppendDetail(DatabaseErrorText(master->LastStatus()));
    } else if (detail->SetToBegin() == dbe::kOk) {
      detail->Next();
    }
  }
}

// Step 10: a main cursor at either end goes to its first record.
void PositionMain(PageType& page, const std::string& escapedName) {
  // The current cursor is the one Select chose in pass 1; with no VMAIN match there is none.
  plugin::Cursor* main = page.cursors.Current();
  if (!main) {
    page.AppendError("No master cursor in view " + escapedName);
    return;
  }
  // Only a main cursor at BOF or EOF is moved, so one placed by a start key keeps its record.
  if (main->OpenStatus() != dbe::kOk || !(main->Bof() || main->Eof())) return;
  main->SetToBegin();
  main->Next();
  // In an empty table, Next reaches EOF, so the cursor goes back to its beginning.
  if (main->Eof()) main->SetToBegin();
}

}  // namespace

int OpenView(const SERVERDATA* sd, PageType& page, RequestType& request) {
  plugin::Cursor views(kViewsTable, false, kViewDatabase);
  plugin::Cursor links(kLinksTable, false, kViewDatabase);
  for (plugin::Cursor* c : {&views, &links}) {
    if (c->OpenStatus() == dbe::kOk) continue;
    page.AppendError("Error opening " + std::string(kViewDatabase) + "::" +
                     std::string(c == &views ? kViewsTable : kLinksTable));
    page.AppendDetail(DatabaseErrorText(c->OpenStatus()));
    return kViewTablesNotOpened;
  }
  const std::string name = ViewNameOf(request.ViewName());
  const std::string shown = plugin::HtmlEscape(name);
  page.viewName = name;
  const ViewColumns& vc = ViewColumnNumbers(views);
  // page.status keeps the result of the view lookup for the caller.
  page.status = views.FindKey(name);
  if (page.status != dbe::kOk) {
    page.AppendError("Error finding view " + shown + ".");
    page.AppendDetail(DatabaseErrorText(page.status));
    return kViewNotFound;
  }
  const std::string vtype = ColumnText(views, vc.vtype);
  int result = kViewOpened;
  // A view the caller may not query opens anyway only if it is an edit view with VALLOWOWNER set,
  // and then as kViewOwnerOnly; every other view is refused here.
  if (!plugin::CheckAccess(sd, kModule, name, kQueryAction, 0, 1)) {
    if (vtype.starts_with('E') && ColumnFlag(views, vc.vallowowner)) {
      result = kViewOwnerOnly;
    } else {
      page.status = plugin::kLibFailure;
      page.AppendError("Unauthorized access to view " + shown);
      return kViewRefused;
    }
  }
  // The type check comes after the access check, so a refused caller learns nothing about the
  // view's type.
  if (!TypeFits(vtype, request.command)) {
    page.status = plugin::kLibFailure;
    page.AppendError("View type does not match command for view " + shown);
    return kViewTypeMismatch;
  }
  page.allowMacros = ColumnFlag(views, vc.vallowmacros);

  const LinkColumns& lc = LinkColumnNumbers(links);
  ViewRows rows(links, lc, name);
  if (!rows.FindFirst()) {
    page.AppendError("Error finding tables for view " + shown);
    // When the key search itself succeeded but landed on another view's row, the detail reports
    // kRecordNotFound.
    page.AppendDetail(DatabaseErrorText(rows.Status() == dbe::kOk ? dbe::kRecordNotFound : rows.Status()));
    return kViewLinkError;
  }
  page.templateFolder = ColumnText(views, vc.vtmplpath).substr(0, kTemplateFolderMax);
  const std::string main = ColumnText(views, vc.vmain);
  // An open failure in pass 1 makes every page cursor unusable before returning.
  if (OpenCursors(page, request, rows, lc, main, name) != kViewOpened) {
    page.MarkAllUnusable();
    return kViewLinkError;
  }
  // Linking runs only when pass 1 left no error text, such as one from a filter.
  if (page.errorText.empty()) LinkCursors(page, rows, lc);
  if (!page.errorText.empty()) {
    page.MarkAllUnusable();
    // With errors in errorText, the cursors are made unusable, but result is still kViewOpened or
    // kViewOwnerOnly; the error text carries the failure.
    return result;
  }
  PositionMain(page, shown);
  return result;
}

int LookupViewTemplate(const SERVERDATA* sd, PageType& page, RequestType& request) {
  if (!sd) return kViewNotFound;
  // The view component is upper-cased in place, so whatever reads the request later sees the
  // upper-case name.
  if (request.componentCount >= 2) {
    for (char* c = request.components[1]; *c; ++c) *c = plugin::UpperChar(*c);
  }
  const std::string name = ViewNameOf(request.ViewName());
  page.viewName = name;
  plugin::Cursor views(kViewsTable, false, kViewDatabase);
  if (views.OpenStatus() != dbe::kOk || views.FindKey(name) != dbe::kOk) {
    page.AppendError("Error finding view " + plugin::HtmlEscape(name) + ".");
    return kViewNotFound;
  }
  if (!plugin::CheckAccess(sd, kModule, name, kQueryAction, 0, 1)) return kViewRefused;
  // The kept column number is used once ViewColumnNumbers has run; before that, the number is
  // looked up on this cursor.
  std::uint16_t column = KeptTemplatePathColumn();
  if (column == 0) column = views.FieldNumber("VTMPLPATH");
  // The folder is cut one character shorter here than in OpenView.
  page.templateFolder = ColumnText(views, column).substr(0, kTemplateFolderMax - 1);
  return kViewOpened;
}

int KeyFromArguments(const RequestType& request, plugin::Cursor& cursor) {
  // The record is initialised first, so index fields with no argument stay at their initial
  // values; a failure gives 0.
  if (cursor.InitRecord() != dbe::kOk) return 0;
  dbe::IndexDesc index;
  if (dbe::GetCurrentIndex(cursor.Handle(), &index) != dbe::kOk) return 0;
  // Components after the first two are arguments, so componentCount 5 gives 3 and anything below 2
  // gives 0.
  const int arguments = std::max(0, request.componentCount - 2);
  int put = 0;
  // Arguments 1, 2 and so on fill the index fields in order until either runs out or a put fails:
  // 3 arguments on a 2-field index give 2.
  while (put < arguments && put < static_cast<int>(index.fields.size())) {
    if (cursor.PutField(index.fields[static_cast<std::size_t>(put)], request.Argument(put + 1)) != dbe::kOk) break;
    ++put;
  }
  return put;
}

}  // namespace lark::larkdb
