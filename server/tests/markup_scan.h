// The start tags a browser reads from a page, with their attribute names,
// found as an HTML tokenizer finds them: attribute values quoted with
// either quote or unquoted, comments, and the raw text of script, style,
// title and textarea. Tests use it to see whether text a visitor sent
// became markup: an element or an attribute the page's author never wrote.
#pragma once

#include <cctype>
#include <string>
#include <string_view>
#include <vector>

namespace lark::test {

struct ScannedTag {
  std::string name;                     // lower case
  std::vector<std::string> attributes;  // their names, lower case
};

inline std::vector<ScannedTag> ScanStartTags(std::string_view html) {
  enum class State {
    kData,
    kTagOpen,
    kEndTagOpen,
    kTagName,
    kBeforeAttrName,
    kAttrName,
    kAfterAttrName,
    kBeforeAttrValue,
    kAttrValueDouble,
    kAttrValueSingle,
    kAttrValueUnquoted,
    kAfterAttrValue,
    kSelfClosing,
    kMarkupDeclaration,
    kComment,
    kBogusComment,
  };
  const auto lower = [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); };
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; };
  const auto alpha = [](char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; };

  std::vector<ScannedTag> tags;
  ScannedTag tag;
  bool endTag = false;
  State state = State::kData;
  // A finished tag: a start tag is kept, and the raw-text elements' text
  // is stepped over up to their end tag.
  std::size_t i = 0;
  const auto finishTag = [&] {
    state = State::kData;
    if (endTag) return;
    tags.push_back(tag);
    const std::string& n = tag.name;
    if (n != "script" && n != "style" && n != "title" && n != "textarea") return;
    std::size_t at = i + 1;
    while (at < html.size()) {
      const std::size_t lt = html.find("</", at);
      if (lt == std::string::npos) {
        at = html.size();
        break;
      }
      std::string name;
      for (std::size_t k = lt + 2; k < html.size() && name.size() < n.size(); ++k) name += lower(html[k]);
      const std::size_t after = lt + 2 + n.size();
      if (name == n && (after >= html.size() || blank(html[after]) || html[after] == '/' || html[after] == '>')) {
        at = lt;
        break;
      }
      at = lt + 2;
    }
    i = at - 1;  // the loop steps onto the "<" of the end tag
  };

  for (; i < html.size(); ++i) {
    const char c = html[i];
    switch (state) {
      case State::kData:
        if (c == '<') state = State::kTagOpen;
        break;
      case State::kTagOpen:
        if (c == '!') {
          state = State::kMarkupDeclaration;
        } else if (c == '/') {
          state = State::kEndTagOpen;
        } else if (alpha(c)) {
          tag = {std::string(1, lower(c)), {}};
          endTag = false;
          state = State::kTagName;
        } else if (c == '?') {
          state = State::kBogusComment;
        } else {
          state = State::kData;
          --i;
        }
        break;
      case State::kEndTagOpen:
        if (alpha(c)) {
          tag = {std::string(1, lower(c)), {}};
          endTag = true;
          state = State::kTagName;
        } else {
          state = c == '>' ? State::kData : State::kBogusComment;
        }
        break;
      case State::kTagName:
        if (blank(c)) state = State::kBeforeAttrName;
        else if (c == '/') state = State::kSelfClosing;
        else if (c == '>') finishTag();
        else tag.name += lower(c);
        break;
      case State::kBeforeAttrName:
        if (blank(c)) break;
        if (c == '/' || c == '>') {
          state = State::kAfterAttrName;
          --i;
        } else {
          tag.attributes.emplace_back(1, lower(c));
          state = State::kAttrName;
        }
        break;
      case State::kAttrName:
        if (blank(c) || c == '/' || c == '>') {
          state = State::kAfterAttrName;
          --i;
        } else if (c == '=') {
          state = State::kBeforeAttrValue;
        } else {
          tag.attributes.back() += lower(c);
        }
        break;
      case State::kAfterAttrName:
        if (blank(c)) break;
        if (c == '/') {
          state = State::kSelfClosing;
        } else if (c == '=') {
          state = State::kBeforeAttrValue;
        } else if (c == '>') {
          finishTag();
        } else {
          tag.attributes.emplace_back(1, lower(c));
          state = State::kAttrName;
        }
        break;
      case State::kBeforeAttrValue:
        if (blank(c)) break;
        if (c == '"') {
          state = State::kAttrValueDouble;
        } else if (c == '\'') {
          state = State::kAttrValueSingle;
        } else if (c == '>') {
          finishTag();
        } else {
          state = State::kAttrValueUnquoted;
        }
        break;
      case State::kAttrValueDouble:
        if (c == '"') state = State::kAfterAttrValue;
        break;
      case State::kAttrValueSingle:
        if (c == '\'') state = State::kAfterAttrValue;
        break;
      case State::kAttrValueUnquoted:
        if (blank(c)) state = State::kBeforeAttrName;
        else if (c == '>') finishTag();
        break;
      case State::kAfterAttrValue:
        if (blank(c)) {
          state = State::kBeforeAttrName;
        } else if (c == '/') {
          state = State::kSelfClosing;
        } else if (c == '>') {
          finishTag();
        } else {
          state = State::kBeforeAttrName;
          --i;
        }
        break;
      case State::kSelfClosing:
        if (c == '>') {
          finishTag();
        } else {
          state = State::kBeforeAttrName;
          --i;
        }
        break;
      case State::kMarkupDeclaration:
        if (html.substr(i, 2) == "--") {
          state = State::kComment;
          i += 1;
        } else {
          state = State::kBogusComment;
          --i;
        }
        break;
      case State::kComment:
        if (html.substr(i, 3) == "-->") {
          state = State::kData;
          i += 2;
        }
        break;
      case State::kBogusComment:
        if (c == '>') state = State::kData;
        break;
    }
  }
  return tags;
}

// What of `html` a visitor's text made markup: the start tags among
// `elements` and the attributes among `attributes` that the page holds,
// one per line; empty when there are none.
inline std::string ForeignMarkup(std::string_view html, const std::vector<std::string>& elements,
                                 const std::vector<std::string>& attributes) {
  std::string found;
  for (const ScannedTag& t : ScanStartTags(html)) {
    for (const std::string& e : elements)
      if (t.name == e) found += "element <" + t.name + ">\n";
    for (const std::string& a : t.attributes)
      for (const std::string& wanted : attributes)
        if (a == wanted) found += "attribute " + a + " of <" + t.name + ">\n";
  }
  return found;
}

}  // namespace lark::test
