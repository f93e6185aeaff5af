// The fixed texts of requests and replies: method and version codes and
// texts, and the status texts (reason phrases) of the reply line.
#pragma once

#include <cstdint>
#include <string_view>

namespace lark::server {

enum Method : uint8_t { kMethodOther = 0, kMethodGet = 1, kMethodHead = 2, kMethodPost = 3 };
enum Version : uint8_t { kVersionOther = 0, kVersion09 = 1, kVersion10 = 2 };

// "GET", "HEAD", "POST"; "" for any other code.
std::string_view MethodText(int method) noexcept;
// "HTTP/0.9", "HTTP/1.0"; "" for any other code.
std::string_view HttpVersionText(int version) noexcept;
// The reason phrase of a status; "" for a code without one.
std::string_view StatusText(int32_t status) noexcept;

// The method code of an (upper-cased) method word.
uint8_t MethodCode(std::string_view upperWord) noexcept;
// The version code of an (upper-cased) version word.
uint8_t VersionCode(std::string_view upperWord) noexcept;

}  // namespace lark::server
