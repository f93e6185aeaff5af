// The multipart body of an upload form, read as a stream: the boundary
// from the request's Content-Type, then each part's header block and
// value. The fields of the upload form keep what the file library keeps of
// them; the bytes of the first "userfile" part go to a sink (the extract
// file). Blocks may be cut anywhere: a delimiter split between two blocks
// is still found.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lark::filelib {

inline constexpr std::size_t kBoundaryMax = 151;
// A part's header block, its blank line included.
inline constexpr std::size_t kPartHeadMax = 8192;
// The spool is read in blocks of this size.
inline constexpr std::size_t kSpoolBlock = 4096;
// The long description as posted (every line).
inline constexpr std::size_t kLongTextMax = 100000;
// What a field keeps of its value line.
inline constexpr std::size_t kPasswordMax = 59;
inline constexpr std::size_t kReturnMax = 59;
inline constexpr std::size_t kDestinationMax = 15;
inline constexpr std::size_t kFilenameMax = 31;
inline constexpr std::size_t kShortMax = 75;
inline constexpr std::size_t kLongLineMax = 10231;

// The parameter `name` of a header value ("type; a=1; b=\"x y\""), compared
// without case, its quotes removed; nullopt when it is missing.
std::optional<std::string> HeaderParameter(std::string_view value, std::string_view name);

// The boundary of a Content-Type value: its boundary parameter, 1 to
// kBoundaryMax characters; nullopt otherwise.
std::optional<std::string> BoundaryOf(std::string_view contentType);

// The text after the last "\" or "/" and after a leading drive ("X:").
std::string_view WithoutFolder(std::string_view path);

struct UploadFields {
  std::string password;     // upper-cased
  std::string returnPage;   // as posted
  std::string destination;  // upper-cased
  std::string filename;     // its folder part removed
  std::string shortText;
  std::string longText;     // every line, "\n" between them
  bool translate = false;
  bool force = false;
  bool longTooLong = false;  // the long description passed kLongTextMax
};

enum class MultipartStatus : int {
  kComplete,      // the closing delimiter came
  kUnterminated,  // the body ended before it
  kBadPart,       // a part's header block over kPartHeadMax
  kWriteFailed,   // the sink refused file bytes
};

class MultipartParser {
 public:
  // The form's fields (in the .cpp).
  enum class Field : int;
  // Writes file bytes; false stops the parse (kWriteFailed).
  using FileSink = bool (*)(void* context, std::string_view bytes);

  MultipartParser(std::string_view boundary, UploadFields& fields, FileSink sink, void* sinkContext);

  // The next bytes of the body. False once the parse has ended (closed or
  // failed): later bytes are not needed.
  bool Feed(std::string_view bytes);
  // The body has ended.
  MultipartStatus Finish() const;
  // The first userfile part was closed by its delimiter.
  bool FileExtracted() const noexcept { return fileDone_; }

 private:
  enum class State { kPreamble, kAfterDelimiter, kHeaders, kBody, kClosed, kFailed };

  bool Step();
  void BeginBody();
  void BodyBytes(std::string_view bytes);
  void EndPart();
  void EndLine();

  std::string delimiter_;  // CR LF "--" boundary
  UploadFields& fields_;
  FileSink sink_;
  void* sinkContext_;
  State state_ = State::kPreamble;
  MultipartStatus failure_ = MultipartStatus::kUnterminated;
  std::string pending_;  // bytes not yet taken
  std::size_t headBytes_ = 0;
  std::string partName_;
  Field field_{};
  bool fileOpen_ = false;  // this part is the first userfile
  bool fileDone_ = false;
  std::string line_;      // the current value line, cut
  bool lineCut_ = false;  // a CR came: the rest of the line is dropped
  bool longStarted_ = false;  // a long line was kept (the next one follows a "\n")
};

}  // namespace lark::filelib
