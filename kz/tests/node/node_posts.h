// The subject and lines of kznode's K-th post, shared by kznode and the
// tests that read its posts back.
#pragma once

#include <string>
#include <vector>

namespace kz_node {

inline std::string NodePostSubject(int k) { return "Node post " + std::to_string(k); }

inline std::vector<std::string> NodePostLines(int k) {
  return {"Posted by the other node, number " + std::to_string(k) + ".", "", "  indented second paragraph"};
}

}  // namespace kz_node
