// What the console shows and asks, as an interface: the Qt window
// implements it over ConsoleState; without a display HeadlessView writes the
// on-screen log to standard output. Every call comes on the server thread.
#pragma once

#include <string_view>

namespace lark::console {

class ConsoleView {
 public:
  virtual ~ConsoleView() = default;
  // The on-screen log gained `line` (ConsoleState already dropped its first
  // line when it held 96). A view may show lines in batches: Flush() then
  // shows what waits.
  virtual void LogAdded(std::string_view line) = 0;
  // Shows what the view gathered. Called after each pass of the event loop
  // and at Stop and Exit.
  virtual void Flush() {}
  virtual void LogCleared() {}
  virtual void CaptionChanged(std::string_view /*caption*/) {}
  // The Server menu's first item: "Start" or "Stop".
  virtual void ServerMenuChanged(std::string_view /*caption*/) {}
  // Whether a window shows the console: without one the console keeps no
  // connection rows and leaves the caption's connection count as it is.
  virtual bool ShowsWindow() const { return true; }
  virtual void ConnectionRowChanged(int /*cid*/) {}
  virtual void ConnectionRowsResized(int /*rows*/) {}
  virtual void AcceptedCountChanged(int /*count*/) {}
  virtual void ResourcesChanged() {}
  virtual void DLLRowChanged(int /*entry*/) {}
  virtual void MonitoredModeChanged(std::string_view /*text*/) {}
  // An error that a message box showed; must not block the loop.
  virtual void Notice(std::string_view text) = 0;
  // The bounded pump: up to 10 waiting window and timer events and up to 10
  // control messages, never socket or completion events. Nothing headless.
  virtual void Pump() {}
  // Exit: store the window placement and the page shown.
  virtual void SavePlacement() {}
  // Exit: end the program's loop.
  virtual void Terminate() = 0;
};

// Questions the console asks the operator.
class CommandPrompter {
 public:
  virtual ~CommandPrompter() = default;
  // "You must enter a network address." and the settings dialog. True when
  // an address may now be stored; false abandons the Start.
  virtual bool AskForAddress() = 0;
  // The stop dialog: 1 stop accepting new connections, 2 abort all
  // connections, anything else: no stop.
  virtual int AskStopMode() = 0;
};

}  // namespace lark::console
