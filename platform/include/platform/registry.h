// Per-user values that stood in the registry: a settings file under
// $XDG_CONFIG_HOME (default ~/.config), in a folder named after the key.
// The key "\Software\Tallowbrook Software\Larkspire" is the file
// $XDG_CONFIG_HOME/Tallowbrook Software/Larkspire/registry.ini, its values
// the keys of the section [Values]. A subkey is a folder inside its key's
// folder.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lark::platform {

inline constexpr const char* kLarkspireKey = "\\Software\\Tallowbrook Software\\Larkspire";
inline constexpr const char* kMessageHandleValue = "MessageHandle";
inline constexpr const char* kRealmsKey = "\\Software\\Tallowbrook Software\\Larkspire\\Realms";

class RegistryKey {
 public:
  explicit RegistryKey(std::string_view keyPath = kLarkspireKey);
  // The file behind the key.
  const std::string& File() const noexcept { return file_; }
  std::optional<std::string> Read(std::string_view name) const;
  // Creates the folder (mode 0700) and the file as needed.
  bool Write(std::string_view name, std::string_view value);
  bool Delete(std::string_view name);
  // Deletes the value only while it is `value` (checked again under the
  // file's lock), so that a process removes what it wrote and never what
  // another process wrote since. True when the value is gone or another.
  bool DeleteIfEquals(std::string_view name, std::string_view value);
  // Creates the key (its folder, mode 0700) when absent.
  bool Create();
  // The names of the key's subkeys, in no particular order; empty when the
  // key does not exist.
  std::vector<std::string> Subkeys() const;

 private:
  std::string file_;
};

// $XDG_CONFIG_HOME, or $HOME/.config.
std::string ConfigHome();

}  // namespace lark::platform
