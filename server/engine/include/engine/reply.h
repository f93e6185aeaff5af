// The reply record of a connection slot and the reply head.
//
// The head is built within the 2,048 bytes of the send queue. Room for the
// server's own lines, the blank line and the one-line body of a non-200
// reply is always kept: header lines added by libraries go in only while
// they fit, and are dropped first. An added line ends at its first CR or LF;
// one that is then empty is left out, as it would end the head.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace lark::server {

// ResetReply sets every field: a field added here is reset there too.
struct ReplyRec {
  int32_t status = 0;
  std::string file;           // the reply file
  int64_t fileSize = 0;       // set when the head of a 200 reply is written
  bool directReturn = false;  // the file carries its own status line and head
  int32_t statusOverride = -1;
  std::string mimeExt;        // when not empty, the key of the MIME look-up
};

// Prepares the record for a new connection (the status included).
void ResetReply(ReplyRec& reply);

struct HeadInput {
  uint8_t method = 0;
  std::span<const std::string> addedLines;
  // The MIME type of an upper-cased extension key, if MIME.INI lists it.
  std::function<std::optional<std::string>(std::string_view key)> mimeType;
  // The size of a file, nullopt when it is not there.
  std::function<std::optional<int64_t>(const std::string& path)> fileSize;
  std::size_t capacity = 2048;
  // The request reached a plug-in: a 500 answer (its page could not be
  // written, or the plug-in failed inside) says that a change it asked for
  // may have been stored.
  bool pluginCalled = false;
};

// The reply head (and, for a status other than 200, its short body).
// Applies StatusOverride and, for 200, records the file size. Answers an
// empty text when DirectReturn holds for a 200 reply to GET or POST: the
// file then goes out as its own head.
std::string ComposeReplyHead(ReplyRec& reply, const HeadInput& in);

// The upper-cased extension of the last component of `path` without its
// dot; empty when it has none.
std::string FileExtensionKey(std::string_view path);

}  // namespace lark::server
