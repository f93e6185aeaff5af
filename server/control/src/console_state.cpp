// The console's state.
#include "control/console_state.h"

namespace lark::console {

void ConsoleState::AddLog(std::string line) {
  while (log_.size() >= kMaxLogLines) log_.pop_front();
  log_.push_back(std::move(line));
  // The view receives a view of the stored string, not of the argument that was moved from.
  view_.LogAdded(log_.back());
}

void ConsoleState::ClearLog() {
  log_.clear();
  view_.LogCleared();
}

void ConsoleState::SetCaption(std::string_view caption) {
  caption_ = caption;
  view_.CaptionChanged(caption_);
}

void ConsoleState::SetServerMenu(std::string_view caption) {
  serverMenu_ = caption;
  view_.ServerMenuChanged(serverMenu_);
}

void ConsoleState::EnsureRows(int rows) {
  // Rows only grow. A request for the same or fewer rows changes nothing and tells the view
  // nothing.
  if (rows <= RowCount()) return;
  rows_.resize(static_cast<size_t>(rows));
  view_.ConnectionRowsResized(rows);
}

ConnectionRow& ConsoleState::MutableRow(int cid) {
  // Grows the rows to include cid, so any non-negative id can be written.
  EnsureRows(cid + 1);
  return rows_[static_cast<size_t>(cid)];
}

void ConsoleState::CountAccepted() {
  ++accepted_;
  view_.AcceptedCountChanged(accepted_);
}

void ConsoleState::SetResources(const Resources& r) {
  resources_ = r;
  // Marks the resources as having been filled at least once.
  resources_.shown = true;
  view_.ResourcesChanged();
}

void ConsoleState::SetMonitoredText(std::string_view text) {
  monitored_ = text;
  view_.MonitoredModeChanged(monitored_);
}

}  // namespace lark::console
