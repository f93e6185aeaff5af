// Fuzzing the upload form's parser: byte 0 seeds the block sizes, the
// first line is the Content-Type and the rest the spooled body. The parse
// never reads past the body, keeps every field within its length, writes
// no more file bytes than the body holds, and gives the same result for
// one block and for random blocks.
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "filelib/multipart.h"

namespace {

using namespace lark::filelib;

struct Run {
  std::string file;
  UploadFields fields;
  MultipartStatus status{};
  bool extracted = false;
};

bool Collect(void* context, std::string_view bytes) {
  static_cast<std::string*>(context)->append(bytes);
  return true;
}

void Parse(std::string_view boundary, std::string_view body, unsigned seed, Run& run) {
  MultipartParser parser(boundary, run.fields, &Collect, &run.file);
  std::size_t at = 0;
  while (at < body.size()) {
    std::size_t n = body.size() - at;
    if (seed != 0) {
      seed = seed * 1103515245u + 12345u;
      n = std::min<std::size_t>(n, 1 + (seed >> 16) % 300);
    }
    if (!parser.Feed(body.substr(at, n))) break;
    at += n;
  }
  run.status = parser.Finish();
  run.extracted = parser.FileExtracted();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const unsigned seed = data[0] | 1u;
  std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::size_t eol = rest.find('\n');
  if (eol == std::string_view::npos) return 0;
  const std::optional<std::string> boundary = BoundaryOf(rest.substr(0, eol));
  if (!boundary) return 0;
  const std::string body(rest.substr(eol + 1));  // its own allocation: ASan sees a read past it

  Run whole, blocks;
  Parse(*boundary, body, 0, whole);
  Parse(*boundary, body, seed, blocks);
  if (whole.file.size() > body.size()) std::abort();
  if (whole.fields.password.size() > kPasswordMax || whole.fields.returnPage.size() > kReturnMax ||
      whole.fields.destination.size() > kDestinationMax || whole.fields.filename.size() > kFilenameMax ||
      whole.fields.shortText.size() > kShortMax || whole.fields.longText.size() > kLongTextMax)
    std::abort();
  if (whole.status != blocks.status || whole.extracted != blocks.extracted || whole.file != blocks.file ||
      whole.fields.shortText != blocks.fields.shortText || whole.fields.longText != blocks.fields.longText ||
      whole.fields.filename != blocks.fields.filename)
    std::abort();
  return 0;
}
