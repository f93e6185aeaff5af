// kzgen: writes the test data set.
//   kzgen <outdir> [--nodes N] [--variant NAME]... [--damage LIST] [--big N]
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "kzgen/generator.h"

namespace {

// Prints the synopsis and then every variant and damage name with its description, taken from the
// generator's own tables. It returns 2, which main hands back as the exit status for any malformed
// command line.
int Usage() {
  std::fprintf(stderr, "usage: kzgen <outdir> [--nodes N] [--variant NAME]... [--damage A,B,...] [--big N]\n");
  std::fprintf(stderr, "  --big N          adds the area BIG of N messages (five lines each, every fourth a reply)\n");
  std::fprintf(stderr, "variants:\n");
  for (const auto& [n, d] : kzgen::VariantNames()) std::fprintf(stderr, "  %-16s %s\n", n.c_str(), d.c_str());
  std::fprintf(stderr, "damage:\n");
  for (const auto& [n, d] : kzgen::DamageNames()) std::fprintf(stderr, "  %-16s %s\n", n.c_str(), d.c_str());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  kzgen::Options o;
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    // Consumes the argument after the option and advances i so the loop skips it. At the end of
    // argv it returns an empty string, and every option treats that as a usage error, as it does
    // an explicit empty argument.
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) return {};
      return argv[++i];
    };
    if (a == "--nodes") {
      std::string v = value();
      if (v.empty()) return Usage();
      // The count is stored as atoi gives it, so text that is not a number becomes 0.
      o.nodes = std::atoi(v.c_str());
    } else if (a == "--big") {
      std::string v = value();
      // The message count must be positive: "0", "-3" and "x" (which atoi turns into 0) all end in
      // Usage.
      if (v.empty() || std::atoi(v.c_str()) <= 0) return Usage();
      o.bigMessages = std::atoi(v.c_str());
    } else if (a == "--variant") {
      std::string v = value();
      if (v.empty()) return Usage();
      o.variants.insert(v);
    } else if (a == "--damage") {
      std::string v = value();
      if (v.empty()) return Usage();
      // Splits the list on commas and skips empty items, so "a,,b," adds a and b. Because damage
      // is a set, naming an item twice adds it once.
      std::size_t start = 0;
      while (start <= v.size()) {
        std::size_t comma = v.find(',', start);
        std::string item = v.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (!item.empty()) o.damage.insert(item);
        if (comma == std::string::npos) break;
        start = comma + 1;
      }
    } else if (a.starts_with("-")) {
      return Usage();
    } else if (o.outDir.empty()) {
      o.outDir = std::string(a);
    } else {
      return Usage();
    }
  }
  if (o.outDir.empty()) return Usage();
  std::string error;
  if (!kzgen::Generate(o, &error)) {
    std::fprintf(stderr, "kzgen: %s\n", error.c_str());
    // A generator failure exits with 1, which keeps it apart from the 2 used for usage errors.
    return 1;
  }
  return 0;
}
