// The test-data generator: writes a small, valid bulletin-board data set
// from the file layouts (independently of the engine's code), with chosen
// variants and damage, and a manifest.json of what it made.
#pragma once

#include <set>
#include <string>
#include <vector>

namespace kzgen {

struct Options {
  std::string outDir;
  int nodes = 2;
  // Variants: see VariantNames() ("fresh", "short", "nodes-empty",
  // "nodes-sys", "user128", "user300", "user60", "alias-absent",
  // "alias-badformat", "general-changed", "general-anonymous", "general-full",
  // "uploads-changed"; and "demo",
  // the demo site's board, which takes no other variant, damage or --big).
  std::set<std::string> variants;
  // Damage to chosen structures; see DamageNames().
  std::set<std::string> damage;
  // When above 0: an area BIG of this many messages (five lines each,
  // every fourth a reply to an earlier one), for benchmarks.
  int bigMessages = 0;
};

// Every damage option with a one-line description.
std::vector<std::pair<std::string, std::string>> DamageNames();
std::vector<std::pair<std::string, std::string>> VariantNames();

// Writes the data set; false with `error` set when a file cannot be written
// or an option is unknown.
bool Generate(const Options& options, std::string* error);

}  // namespace kzgen
