// The streaming multipart parser of the upload form.
#include "filelib/multipart.h"

#include <array>

#include "pluginlib/ascii.h"
#include "pluginlib/charset.h"

namespace lark::filelib {

// Part names the parser acts on; kOther stands for any unlisted name, whose body is discarded.
enum class MultipartParser::Field : int {
  kOther,
  kPassword,
  kReturn,
  kDestination,
  kTranslate,
  kForce,
  kFilename,
  kShort,
  kLong,
  kUserfile,
};

namespace {

using Field = MultipartParser::Field;

// The filename line is kept whole up to this before its folder part goes.
constexpr std::size_t kClientPathMax = 1024;
// Blanks after a delimiter before its line end.
constexpr std::size_t kPaddingMax = 1024;

// Maps a part name to its field and to how many characters of each value line are kept; 0 means no
// line text is kept.
struct FieldEntry {
  std::string_view name;
  Field field;
  std::size_t keep;  // characters of a value line kept
};

// translate, force and userfile keep no text: the first two take effect from the part's presence,
// and userfile's body goes to the sink.
constexpr std::array<FieldEntry, 9> kFields{{
    {"password", Field::kPassword, kPasswordMax},
    {"return", Field::kReturn, kReturnMax},
    {"destination", Field::kDestination, kDestinationMax},
    {"translate", Field::kTranslate, 0},
    {"force", Field::kForce, 0},
    {"filename", Field::kFilename, kClientPathMax},
    {"short", Field::kShort, kShortMax},
    {"long", Field::kLong, kLongLineMax},
    {"userfile", Field::kUserfile, 0},
}};

// The strings are equal when their lengths match and each character pair matches after UpperChar.
bool SameNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (plugin::UpperChar(a[i]) != plugin::UpperChar(b[i])) return false;
  return true;
}

// Only blanks and tabs are trimmed.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// A linear, case-insensitive lookup; an unknown or empty name gives null.
const FieldEntry* FindField(std::string_view name) {
  for (const FieldEntry& e : kFields)
    if (SameNoCase(e.name, name)) return &e;
  return nullptr;
}

std::size_t KeepOf(Field f) {
  for (const FieldEntry& e : kFields)
    if (e.field == f) return e.keep;
  return 0;
}

std::string Upper(std::string s) {
  for (char& c : s) c = plugin::UpperChar(c);
  return s;
}

}  // namespace

// The value is scanned one character at a time. Text up to the first ";" is skipped, then
// name=value pairs are read, and the first pair whose trimmed name matches without regard to case
// gives its value. Example: 'form-data; name="a;b"' gives a;b.
std::optional<std::string> HeaderParameter(std::string_view value, std::string_view name) {
  // Parameters come after the first ";"; a quoted value may hold ";".
  enum class P { kSkipType, kName, kValue, kQuoted, kQuotedEscape, kAfterQuote };
  P state = P::kSkipType;
  std::string key, val;
  auto done = [&]() -> bool { return SameNoCase(Trim(key), name); };
  for (char c : value) {
    switch (state) {
      case P::kSkipType:
        if (c == ';') state = P::kName;
        break;
      case P::kName:
        if (c == '=') {
          state = P::kValue;
          val.clear();
        } else if (c == ';') {
          // A name with no "=" before the next ";" is dropped.
          key.clear();
        } else {
          key += c;
        }
        break;
      case P::kValue:
        // A quote opens a quoted value only when nothing but blanks came before it; a later quote
        // is kept as a plain character.
        if (c == '"' && Trim(val).empty()) {
          val.clear();
          state = P::kQuoted;
        } else if (c == ';') {
          if (done()) return std::string(Trim(val));
          key.clear();
          state = P::kName;
        } else {
          val += c;
        }
        break;
      case P::kQuoted:
        if (c == '\\') state = P::kQuotedEscape;
        else if (c == '"') state = P::kAfterQuote;
        else val += c;
        break;
      // After a backslash the next character is kept literally, even a quote.
      case P::kQuotedEscape:
        val += c;
        state = P::kQuoted;
        break;
      case P::kAfterQuote:
        // Anything after the closing quote, up to the next ";", is ignored.
        if (c == ';') {
          if (done()) return val;
          key.clear();
          state = P::kName;
        }
        break;
    }
  }
  // End of input finishes the last pair just as a ";" would.
  if (state == P::kValue && done()) return std::string(Trim(val));
  if (state == P::kAfterQuote && done()) return val;
  return std::nullopt;
}

std::optional<std::string> BoundaryOf(std::string_view contentType) {
  std::optional<std::string> b = HeaderParameter(contentType, "boundary");
  // An empty boundary, or one longer than kBoundaryMax, is refused.
  if (!b || b->empty() || b->size() > kBoundaryMax) return std::nullopt;
  return b;
}

std::string_view WithoutFolder(std::string_view path) {
  // A drive prefix such as "C:" is removed first, then everything up to the last slash or
  // backslash. Example: "C:\docs\a.zip" gives "a.zip".
  if (path.size() >= 2 && path[1] == ':' &&
      ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')))
    path.remove_prefix(2);
  const std::size_t slash = path.find_last_of("\\/");
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The delimiter includes the line end before the dashes, so each body ends before that CRLF and
// the sink never receives it.
MultipartParser::MultipartParser(std::string_view boundary, UploadFields& fields, FileSink sink, void* sinkContext)
    : delimiter_("\r\n--" + std::string(boundary)), fields_(fields), sink_(sink), sinkContext_(sinkContext) {
  // The first delimiter may open the body: it then has no line end before
  // it.
  pending_ = "\r\n";
}

bool MultipartParser::Feed(std::string_view bytes) {
  // Once the parser is closed or has failed, further bytes are refused.
  if (state_ == State::kClosed || state_ == State::kFailed) return false;
  pending_.append(bytes);
  // Steps run until one needs more bytes or the parser ends.
  while (Step()) {
  }
  return state_ != State::kClosed && state_ != State::kFailed;
}

// Without a closing delimiter the result is kUnterminated, even if every part was read.
MultipartStatus MultipartParser::Finish() const {
  if (state_ == State::kClosed) return MultipartStatus::kComplete;
  return state_ == State::kFailed ? failure_ : MultipartStatus::kUnterminated;
}

// One move of the state machine over pending_; false when it needs more
// bytes or has ended.
bool MultipartParser::Step() {
  switch (state_) {
    case State::kPreamble: {
      const std::size_t at = pending_.find(delimiter_);
      if (at == std::string::npos) {
        // Holding back delimiter size minus one bytes lets a delimiter split across two Feed calls
        // still be found.
        const std::size_t keep = delimiter_.size() - 1;
        if (pending_.size() > keep) pending_.erase(0, pending_.size() - keep);
        return false;
      }
      // Preamble bytes before the first delimiter are discarded.
      pending_.erase(0, at + delimiter_.size());
      state_ = State::kAfterDelimiter;
      return true;
    }
    case State::kAfterDelimiter: {
      if (pending_.size() < 2) return false;
      // "--" right after a delimiter marks the closing one, and any epilogue is dropped.
      if (pending_.compare(0, 2, "--") == 0) {
        state_ = State::kClosed;
        pending_.clear();
        return false;
      }
      const std::size_t end = pending_.find('\n');
      if (end == std::string::npos) {
        // The rest of the delimiter line is skipped up to "\n"; if more than kPaddingMax bytes
        // arrive without one, the part fails.
        if (pending_.size() > kPaddingMax) {
          failure_ = MultipartStatus::kBadPart;
          state_ = State::kFailed;
        }
        return false;
      }
      pending_.erase(0, end + 1);
      headBytes_ = 0;
      partName_.clear();
      state_ = State::kHeaders;
      return true;
    }
    case State::kHeaders: {
      const std::size_t end = pending_.find('\n');
      const std::size_t used = end == std::string::npos ? pending_.size() : end + 1;
      // The part's whole header block, including an unfinished line, is counted against
      // kPartHeadMax, so a header line with no end fails without waiting for its end.
      if (headBytes_ + used > kPartHeadMax) {
        failure_ = MultipartStatus::kBadPart;
        state_ = State::kFailed;
        return false;
      }
      if (end == std::string::npos) return false;
      headBytes_ += used;
      std::string_view line(pending_.data(), end);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      // A blank line ends the headers and starts the body.
      if (line.empty()) {
        pending_.erase(0, used);
        BeginBody();
        return true;
      }
      const std::size_t colon = line.find(':');
      // Only Content-Disposition is read, for its name parameter; other headers are dropped.
      if (colon != std::string_view::npos && SameNoCase(Trim(line.substr(0, colon)), "content-disposition")) {
        if (std::optional<std::string> n = HeaderParameter(line.substr(colon + 1), "name")) partName_ = *n;
      }
      pending_.erase(0, used);
      return true;
    }
    case State::kBody: {
      const std::size_t at = pending_.find(delimiter_);
      if (at == std::string::npos) {
        const std::size_t keep = delimiter_.size() - 1;
        if (pending_.size() > keep) {
          // Bytes that cannot begin a delimiter are handed on, and only the tail is held back.
          BodyBytes(std::string_view(pending_).substr(0, pending_.size() - keep));
          pending_.erase(0, pending_.size() - keep);
        }
        return false;
      }
      BodyBytes(std::string_view(pending_).substr(0, at));
      // A sink failure stops the parser before the part is closed.
      if (state_ == State::kFailed) return false;
      pending_.erase(0, at + delimiter_.size());
      EndPart();
      state_ = State::kAfterDelimiter;
      return true;
    }
    case State::kClosed:
    case State::kFailed:
      return false;
  }
  return false;
}

void MultipartParser::BeginBody() {
  const FieldEntry* e = FindField(partName_);
  field_ = e ? e->field : Field::kOther;
  // translate and force are set by the part's presence alone; their bodies are not read.
  if (field_ == Field::kTranslate) fields_.translate = true;
  if (field_ == Field::kForce) fields_.force = true;
  // Only the first userfile part reaches the sink; a later one keeps no text, so its body is
  // dropped.
  fileOpen_ = field_ == Field::kUserfile && !fileDone_;
  line_.clear();
  lineCut_ = false;
  state_ = State::kBody;
}

void MultipartParser::BodyBytes(std::string_view bytes) {
  if (bytes.empty()) return;
  if (fileOpen_) {
    // Raw bytes, CR and LF included, go to the sink unchanged; a false return fails the whole
    // upload.
    if (!sink_(sinkContext_, bytes)) {
      failure_ = MultipartStatus::kWriteFailed;
      state_ = State::kFailed;
    }
    return;
  }
  const std::size_t keep = KeepOf(field_);
  // Fields that keep no text discard their body.
  if (keep == 0) return;
  for (char c : bytes) {
    if (c == '\n') {
      EndLine();
    } else if (c == '\r') {
      // Characters from a "\r" up to the next "\n" are dropped, and a line stops growing at keep
      // characters.
      lineCut_ = true;
    } else if (!lineCut_ && line_.size() < keep) {
      line_ += c;
    }
  }
}

// A value line ends: the field takes it as the Part's table says.
void MultipartParser::EndLine() {
  // A field takes a line only while it is still empty, so the first non-empty line wins.
  auto firstLine = [this](std::string& value) {
    if (value.empty()) value = line_;
  };
  switch (field_) {
    case Field::kPassword:
      if (fields_.password.empty()) fields_.password = Upper(line_);
      break;
    case Field::kReturn:
      firstLine(fields_.returnPage);
      break;
    case Field::kDestination:
      if (fields_.destination.empty()) fields_.destination = Upper(line_);
      break;
    case Field::kFilename:
      // The folder part is removed from the client's path, then the name is cut to kFilenameMax.
      if (fields_.filename.empty()) fields_.filename = std::string(WithoutFolder(line_).substr(0, kFilenameMax));
      break;
    case Field::kShort:
      if (fields_.shortText.empty()) {
        fields_.shortText = line_;
        // Translation uses fields_.translate as set so far, so a translate part that arrives after
        // this one does not apply.
        if (fields_.translate) plugin::TranslateCharset(fields_.shortText.data(), plugin::kAnsiToDos);
      }
      break;
    case Field::kLong: {
      std::string text = line_;
      if (fields_.translate) plugin::TranslateCharset(text.data(), plugin::kAnsiToDos);
      // Lines are joined with "\n". A line that would push longText past kLongTextMax is left out
      // and sets longTooLong, but later shorter lines may still fit.
      const std::size_t add = text.size() + (longStarted_ ? 1 : 0);
      if (fields_.longText.size() + add > kLongTextMax) {
        fields_.longTooLong = true;
      } else {
        if (longStarted_) fields_.longText += '\n';
        fields_.longText += text;
        longStarted_ = true;
      }
      break;
    }
    default:
      break;
  }
  line_.clear();
  lineCut_ = false;
}

void MultipartParser::EndPart() {
  // The file part is closed for good; for other parts the last line, which has no "\n" before the
  // delimiter, is ended here.
  if (fileOpen_) {
    fileOpen_ = false;
    fileDone_ = true;
  } else {
    EndLine();
  }
}

}  // namespace lark::filelib
