// Fuzzing the profile request: a request path through the parser and the
// template-path rule, with each segment also tried as a form's ALT. Checks
// the parser's limits and that every template path starts with
// "profile/", holds no ".." component, ends in ".htm" and fits the 127
// characters of the template record.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "profile/request.h"

namespace {

using namespace lark::profile;

void Check(bool ok) {
  if (!ok) std::abort();
}

void CheckPath(const std::string& path) {
  Check(path.size() <= 127);
  Check(path.compare(0, kTemplateFolder.size(), kTemplateFolder) == 0);
  Check(path.size() >= 4 && path.compare(path.size() - 4, 4, ".htm") == 0);
  const std::string_view name = std::string_view(path).substr(kTemplateFolder.size());
  Check(name.find('/') == std::string_view::npos && name.find('\\') == std::string_view::npos);
  Check(name.find("..") == std::string_view::npos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const ProfileRequest request = ParseProfileRequest(input);
  Check(request.prefix.size() <= kMaxPrefix);
  Check(request.segmentCount <= 3);
  Check(request.command != Command::kNone || request.segmentCount == 0);
  for (std::size_t i = 0; i < request.segmentCount; ++i) {
    const std::string_view segment = request.Segment(i);
    Check(!segment.empty() && segment.size() <= kMaxSegment && segment.find('.') == std::string_view::npos);
    for (std::string_view fallback : {kShowTemplate, kListTemplate, kWhoTemplate}) {
      CheckPath(TemplatePath(segment, fallback));
    }
  }
  CheckPath(TemplatePath(request.Segment(0), kShowTemplate));
  CheckPath(AltTemplatePath(input, kListTemplate));
  return 0;
}
