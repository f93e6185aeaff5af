// The names a game link or form may carry: the two piece images and the
// template. Only plain names pass; any other takes its default.
#pragma once

#include <string>
#include <string_view>

namespace lark::flipgame {

inline constexpr std::string_view kDefaultVisitorImage = "rvw.gif";
inline constexpr std::string_view kDefaultComputerImage = "rvb.gif";
inline constexpr std::string_view kDefaultTemplate = "board";

inline constexpr std::size_t kMaxImageName = 64;
// "flipgame/" + name + ".htm" fits the 63 characters of a template path.
inline constexpr std::size_t kMaxTemplateName = 50;

// 1 to 64 letters, digits, ".", "_" or "-", not beginning with ".".
bool IsPlainImageName(std::string_view name);

// The name when it is plain, else the default.
std::string ImageOrDefault(std::string_view name, std::string_view fallback);
std::string TemplateOrDefault(std::string_view name);

// "flipgame/" + name + ".htm".
std::string TemplatePath(std::string_view name);

}  // namespace lark::flipgame
