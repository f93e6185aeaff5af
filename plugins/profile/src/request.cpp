// Reading a profile request from its path, and the template paths of its
// pages.
#include "profile/request.h"

#include <algorithm>
#include <cstring>

#include "pluginlib/ascii.h"
#include "pluginlib/template_name.h"
#include "pluginlib/text_search.h"

namespace lark::profile {
namespace {

constexpr std::string_view kMarker = "$PROFILE";

struct CommandName {
  std::string_view name;
  Command command;
  std::size_t segments;  // segments the command reads
};
constexpr CommandName kCommands[] = {
    {"show", Command::kShow, 1},         {"post", Command::kPost, 1}, {"new", Command::kNew, 1},
    {"list", Command::kList, 3},         {"password", Command::kPassword, 1}, {"who", Command::kWho, 3},
};

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) { return plugin::SameNoCase(a, b); });
}

// Reads one "."-ended segment of `path` from `pos`. A segment that reaches
// `limit` keeps what it has and drops the rest up to the next ".", which
// is stepped over like the one ending a segment of any length. An empty
// segment (at a "." or at the end) answers false and leaves `pos` as it is.
bool ReadSegment(std::string_view path, std::size_t& pos, std::size_t limit, std::string& out) {
  enum class State { kCopying, kDropping };
  if (pos >= path.size() || path[pos] == '.') return false;
  out.clear();
  State state = State::kCopying;
  std::size_t at = pos;
  for (; at < path.size(); ++at) {
    const char c = path[at];
    if (c == '.') {
      ++at;
      break;
    }
    switch (state) {
      case State::kCopying:
        if (out.size() < limit) out.push_back(c);
        else state = State::kDropping;
        break;
      case State::kDropping:
        break;
    }
  }
  pos = at;
  return true;
}

const CommandName* MatchCommand(std::string_view word) {
  for (const CommandName& c : kCommands) {
    if (StartsWithNoCase(word, c.name)) return &c;
  }
  return nullptr;
}

}  // namespace

ProfileRequest ParseProfileRequest(std::string_view path) {
  ProfileRequest request;
  const long at = plugin::IndexOfText(kMarker, path);
  if (at < 0) return request;
  const auto marker = static_cast<std::size_t>(at);
  request.prefix = std::string(path.substr(0, std::min(marker, kMaxPrefix)));
  std::size_t pos = marker;
  std::string word;
  ReadSegment(path, pos, kMaxWord, word);  // the marker's own segment
  if (!ReadSegment(path, pos, kMaxWord, word)) return request;
  const CommandName* command = MatchCommand(word);
  if (!command) return request;
  request.command = command->command;
  while (request.segmentCount < command->segments &&
         ReadSegment(path, pos, kMaxSegment, request.segments[request.segmentCount])) {
    ++request.segmentCount;
  }
  if ((request.command == Command::kList || request.command == Command::kWho) && request.segmentCount > 0) {
    for (char& c : request.segments[0]) c = plugin::UpperChar(c);
  }
  return request;
}

std::string TemplatePath(std::string_view name, std::string_view fallback) {
  std::string plain(name);
  plugin::StripPath(plain.data());
  plain.resize(std::strlen(plain.c_str()));
  std::string path(kTemplateFolder);
  if (plugin::IsPlainTemplateName(plain, kMaxTemplateName)) {
    path.append(plain).append(".htm");
  } else {
    path.append(fallback);
  }
  return path;
}

std::string AltTemplatePath(std::string_view alt, std::string_view fallback) {
  return TemplatePath(alt.size() <= kMaxAlt ? alt : std::string_view(), fallback);
}

}  // namespace lark::profile
