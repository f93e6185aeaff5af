// What the console's dialogs and the administration programs ask of the
// operator in message boxes (questions and notices) and through the folder
// and file choosers. The windows answer with Qt dialogs; tests answer with
// fixed choices.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace lark::console {

class MessageBoxes {
 public:
  virtual ~MessageBoxes() = default;
  // A question with the buttons Yes and No: true for Yes.
  virtual bool Confirm(std::string_view text) = 0;
  // A notice with the buttons OK and Cancel: true for OK.
  virtual bool Acknowledge(std::string_view text) = 0;
  virtual void Error(std::string_view text) = 0;
  // A warning with the button OK.
  virtual void Warning(std::string_view text) = 0;
  virtual void Info(std::string_view text) = 0;
};

class FolderChooser {
 public:
  virtual ~FolderChooser() = default;
  // A folder chosen starting at `start`, or nullopt when cancelled.
  virtual std::optional<std::string> ChooseFolder(std::string_view start) = 0;
};

class FileChooser {
 public:
  virtual ~FileChooser() = default;
  // A file chosen starting in `folder`, or nullopt when cancelled.
  virtual std::optional<std::string> ChooseFile(std::string_view folder) = 0;
};

}  // namespace lark::console
