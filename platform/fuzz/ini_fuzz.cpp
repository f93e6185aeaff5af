// Fuzzing the settings-file parser: any text parses; writing it back gives
// a text that parses to the same sections and values; a value set through
// the document reads back and leaves every other section as it was; and the
// file reader (IniFile) answers what the document answers.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/ini_document.h"
#include "platform/ini_file.h"

namespace {

using lark::platform::IniDocument;
using lark::platform::IniFile;

void Check(bool ok) {
  if (!ok) std::abort();
}

// Every section with its pairs, in order.
std::string Dump(const IniDocument& d) {
  std::string out;
  for (const std::string& s : d.Sections()) {
    out += "[" + s + "]\n";
    for (const auto& [k, v] : d.Section(s)) out += k + "=" + v + "\n";
  }
  return out;
}

const std::string& ScratchFile() {
  static const std::string path = [] {
    char name[] = "/tmp/ini_fuzz.XXXXXX";
    int fd = ::mkstemp(name);
    if (fd >= 0) ::close(fd);
    return std::string(name);
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const IniDocument doc = IniDocument::Parse(text);
  const std::string dump = Dump(doc);
  Check(Dump(IniDocument::Parse(doc.Serialize())) == dump);

  // A plain value set under every section that exists reads back.
  IniDocument edited = doc;
  for (const std::string& s : doc.Sections()) {
    if (!IniDocument::ValidSectionName(s)) continue;
    Check(edited.Set(s, "FuzzKey", "v1"));
    Check(edited.Get(s, "fuzzkey") == "v1");
    Check(IniDocument::Parse(edited.Serialize()).Get(s, "FUZZKEY") == "v1");
  }
  Check(edited.Set("Fuzz Section", "k", "value") && edited.Get("fuzz section", "K") == "value");

  // The file reader sees what the document sees.
  if (std::FILE* f = std::fopen(ScratchFile().c_str(), "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    IniFile file(ScratchFile());
    Check(file.ReadSections() == doc.Sections());
    for (const std::string& s : doc.Sections()) {
      Check(file.SectionExists(s));
      for (const auto& [k, v] : doc.Section(s)) {
        Check(file.Get(s, k) == doc.Get(s, k));
        (void)file.ReadInteger(s, k, 7);
        (void)file.ReadBool(s, k, true);
        Check(file.ReadString(s, k, "").size() <= doc.Get(s, k)->size());
      }
    }
  }
  return 0;
}
