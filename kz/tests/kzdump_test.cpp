// kzdump shows the fields kzgen's manifest says each file holds.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <regex>

#include "support/dataset.h"

using kz_test::DataSet;

namespace {

std::string Dump(const std::string& file, const std::string& kind = "") {
  std::string cmd = std::string(LARK_BIN_DIR) + "/kzdump " + (kind.empty() ? "" : "--kind " + kind + " ") + "'" + file + "'";
  std::string out;
  FILE* p = ::popen(cmd.c_str(), "r");
  // If the command cannot be started, an empty string comes back and every field lookup then
  // fails.
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  ::pclose(p);
  return out;
}

// "key: value" lines.
std::map<std::string, std::string> Fields(const std::string& text) {
  std::map<std::string, std::string> out;
  // Keys allow only lowercase letters, digits, underscores and spaces, so lines with other
  // characters before the colon are skipped. A repeated key keeps its last value.
  std::regex line("^([a-z0-9_ ]+): (.*)$", std::regex::multiline);
  for (auto it = std::sregex_iterator(text.begin(), text.end(), line); it != std::sregex_iterator(); ++it)
    out[(*it)[1]] = (*it)[2];
  return out;
}

std::string DumpField(const std::string& recordLine, const std::string& name) {
  std::smatch m;
  // The leading space keeps "name" from matching inside a longer field such as "files_name".
  // Quoted values are tried first, so spaces inside quotes survive.
  std::regex quoted(" " + name + "=\"([^\"]*)\"");
  if (std::regex_search(recordLine, m, quoted)) return m[1];
  std::regex plain(" " + name + "=([^ ]*)");
  if (std::regex_search(recordLine, m, plain)) return m[1];
  // A sentinel that never equals an expected value, so an absent field fails visibly.
  return "<missing>";
}

}  // namespace

TEST(Kzdump, ListFilesShowTheManifestsEntries) {
  DataSet ds;
  for (const char* list : {"areas", "directories"}) {
    const auto& m = ds.manifest()["lists"][list];
    auto f = Fields(Dump(ds / m["file"].get<std::string>()));
    EXPECT_EQ(f["record_size"], std::to_string(m["record_size"].get<int>())) << list;
    EXPECT_EQ(f["data_start"], std::to_string(m["data_start"].get<int>())) << list;
    EXPECT_EQ(f["records"], std::to_string(m["records"].get<int>())) << list;
    EXPECT_EQ(f["free_head"], std::to_string(m["free_head"].get<int>())) << list;
    EXPECT_EQ(f["tree_root"], std::to_string(m["tree_root"].get<int>())) << list;
    EXPECT_EQ(f["tree_count"], std::to_string(m["tree_count"].get<int>())) << list;
    // Every record on the free list must show a next link of 0.
    for (int free : m["free"]) EXPECT_EQ(f["record " + std::to_string(free)], "free next=0") << list;
    for (const auto& e : m["entries"]) {
      std::string line = f["record " + std::to_string(e["record"].get<int>())];
      EXPECT_EQ(DumpField(line, "name"), e["name"].get<std::string>()) << line;
      EXPECT_EQ(DumpField(line, "data_path"), e["data_path"].get<std::string>()) << line;
      EXPECT_EQ(DumpField(line, "title"), e["title"].get<std::string>()) << line;
      EXPECT_EQ(DumpField(line, "byte108"), std::to_string(e["byte108"].get<int>())) << line;
      EXPECT_EQ(DumpField(line, "value110"), std::to_string(e["value110"].get<int>())) << line;
      // Only entries whose manifest has these fields are checked for them.
      if (e.contains("files_path")) {
        EXPECT_EQ(DumpField(line, "files_path"), e["files_path"].get<std::string>()) << line;
      }
      if (e.contains("string114")) {
        EXPECT_EQ(DumpField(line, "string114"), e["string114"].get<std::string>()) << line;
      }
    }
  }
}

TEST(Kzdump, ConfigurationNodesAndTreeFixtures) {
  DataSet ds;
  const auto& c = ds.manifest()["config"];
  auto f = Fields(Dump(ds / "CONFIG.KZ2"));
  EXPECT_EQ(f["kind"], "config");
  EXPECT_EQ(f["node_count"], std::to_string(c["node_count"].get<int>()));
  EXPECT_EQ(f["nodes_open"], std::to_string(c["nodes_open"].get<int>()));
  // String settings are shown with surrounding quotes; the manifest holds them bare.
  EXPECT_EQ(f["system_dir"], "\"" + c["system_dir"].get<std::string>() + "\"");
  EXPECT_EQ(f["attach_dir"], "\"" + c["attach_dir"].get<std::string>() + "\"");
  EXPECT_EQ(f["speed_bits"], std::to_string(c["speed_bits"].get<int>()));
  // The boolean markers_set is shown as the digit 1 or 0.
  EXPECT_EQ(f["marker_step5"], c["markers_set"].get<bool>() ? "1" : "0");

  auto n = Fields(Dump(ds / ds.manifest()["nodes"]["file"].get<std::string>()));
  EXPECT_EQ(n["records"], std::to_string(ds.manifest()["nodes"]["records"].get<int>()));

  const auto& d = ds.manifest()["trees"]["dates"];
  auto t = Fields(Dump(ds / d["file"].get<std::string>()));
  EXPECT_EQ(t["tree_root"], std::to_string(d["root"].get<int>()));
  EXPECT_EQ(t["tree_list_head"], std::to_string(d["list"][0].get<int>()));
  // The date list is walked in manifest order: each record's prev must be the record before it,
  // starting from 0.
  int32_t prev = 0;
  for (size_t i = 0; i < d["list"].size(); ++i) {
    int32_t rec = d["list"][i];
    std::string line = t["record " + std::to_string(rec)];
    // Names in the manifest are indexed by record number minus 1.
    EXPECT_EQ(DumpField(line, "key17"), d["names"][static_cast<size_t>(rec) - 1].get<std::string>());
    EXPECT_EQ(DumpField(line, "prev"), std::to_string(prev));
    prev = rec;
  }
}

TEST(Kzdump, DamagedHeadersAreReportedNotRead) {
  DataSet ds({}, {"list-recsize0"});
  std::string out = Dump(ds / "SYS/SUBBOARD.KZ2");
  // A header whose record size or data start does not fit gives an error line in place of records.
  EXPECT_NE(out.find("error: record size or data start does not fit the file"), std::string::npos) << out;
}

TEST(Kzdump, AreaHeadersLinksBucketsAndTextsAsTheManifestSays) {
  DataSet ds;
  for (const char* area : {"GENERAL", "GENEALOG", "MAIL"}) {
    const auto& a = ds.manifest()["areas"][area];
    std::string out = Dump(ds / a["hdr"].get<std::string>());
    auto f = Fields(out);
    EXPECT_EQ(f["kind"], "area");
    const auto& s = a["subtype"];
    for (const char* key : {"count", "highest", "first", "last", "maximum", "value108", "last_record"})
      EXPECT_EQ(f[key], std::to_string(s[key].get<int>())) << area << " " << key;
    EXPECT_EQ(f["title"], "\"" + s["title"].get<std::string>() + "\"");
    EXPECT_EQ(f["pack_lines"], std::to_string(s["pack"].get<int>()));
    for (const char* index : {"index0", "index1"}) {
      const auto& buckets = a["buckets"][index];
      EXPECT_EQ(f[std::string(index) + "_buckets_used"], std::to_string(buckets.size())) << area;
      // Bucket numbers are the manifest's keys; the dump shows the first record in each bucket.
      for (const auto& [bucket, records] : buckets.items())
        EXPECT_EQ(f[std::string(index) + " bucket " + bucket], std::to_string(records[0].get<int>()));
    }
    for (const auto& m : a["messages"]) {
      std::string rec = std::to_string(m["record"].get<int>());
      std::string line = f["record " + rec];
      EXPECT_EQ(DumpField(line, "number"), std::to_string(m["number"].get<int>())) << line;
      EXPECT_EQ(DumpField(line, "id"), std::to_string(m["id"].get<int>())) << line;
      EXPECT_EQ(DumpField(line, "text"), std::to_string(m["text"].get<int>())) << line;
      EXPECT_EQ(DumpField(line, "replies"), std::to_string(m["replies"].get<int>())) << line;
      for (const auto& [link, value] : m["links"].items())
        EXPECT_EQ(DumpField(line, link), std::to_string(value.get<int>())) << link << " in " << line;
      // The text, unpacked line by line.
      const auto* owner = &m;
      for (const auto& o : a["messages"])
        if (o["number"] == m["shares_text_of"]) owner = &o;
      std::vector<std::string> expected;
      if (!(*owner)["address"].get<std::string>().empty()) expected.push_back((*owner)["address"]);
      for (const auto& l : (*owner)["lines"]) expected.push_back(l);
      for (size_t k = 0; k < expected.size(); ++k) {
        std::string shown = f["text " + rec + " line " + std::to_string(k + 1)];
        std::string quoted = "\"";
        // Tabs appear in the dump as \x09, so the expectation escapes them the same way.
        for (char c : expected[k]) quoted += c == '\t' ? std::string("\\x09") : std::string(1, c);
        EXPECT_EQ(shown, quoted + "\"") << area << " record " << rec;
      }
      // The text must end exactly after the expected lines, with no extra line.
      EXPECT_EQ(f.count("text " + rec + " line " + std::to_string(expected.size() + 1)), 0u);
    }
    // Freed header records must be shown starting with "free".
    for (int free : a["free_headers"]) EXPECT_EQ(f["record " + std::to_string(free)].rfind("free", 0), 0u);
  }
}

TEST(Kzdump, TextMembersUsersAndAliases) {
  DataSet ds;
  const auto& g = ds.manifest()["areas"]["GENEALOG"];
  auto t = Fields(Dump(ds / g["msg"].get<std::string>()));
  EXPECT_EQ(t["kind"], "text");
  EXPECT_EQ(t["records"], std::to_string(g["msg_records"].get<int>()));
  for (const auto& m : g["messages"]) {
    std::string line = t["record " + std::to_string(m["text"].get<int>())];
    // Two headers own the shared text.
    bool shared = m["shares_text_of"] != 0;
    for (const auto& o : g["messages"]) shared = shared || o["shares_text_of"] == m["number"];
    // The count is 2 when the message shares another's text or another message shares its text.
    int refs = shared ? 2 : 1;
    // A space is prepended because refs can come first in the value, and DumpField needs a space
    // before the name.
    EXPECT_EQ(DumpField(" " + line, "refs"), std::to_string(refs)) << line;
  }

  const auto& mail = ds.manifest()["areas"]["MAIL"];
  auto mb = Fields(Dump(ds / mail["members_file"].get<std::string>()));
  EXPECT_EQ(mb["kind"], "members");
  EXPECT_EQ(mb["tree_count"], std::to_string(mail["members"].size()));
  for (const auto& m : mail["members"]) {
    std::string line = mb["record " + std::to_string(m["record"].get<int>())];
    EXPECT_EQ(DumpField(line, "name"), m["name"].get<std::string>());
    for (const char* key : {"high_read", "first_mail", "last_mail", "last_mail_record"})
      EXPECT_EQ(DumpField(line, key), std::to_string(m[key].get<int>())) << key;
  }

  const auto& people = ds.manifest()["people"];
  auto u = Fields(Dump(ds / people["users"]["file"].get<std::string>()));
  EXPECT_EQ(u["kind"], "users");
  EXPECT_EQ(u["record_size"], std::to_string(people["users"]["record_size"].get<int>()));
  for (const auto& x : people["users"]["records"]) {
    std::string line = u["record " + std::to_string(x["record"].get<int>())];
    EXPECT_EQ(DumpField(line, "name"), x["name"].get<std::string>());
    EXPECT_EQ(DumpField(line, "alias"), x["alias"].get<std::string>());
  }
  auto al = Fields(Dump(ds / people["aliases"]["file"].get<std::string>()));
  EXPECT_EQ(al["kind"], "aliases");
  EXPECT_EQ(al["records"], std::to_string(people["aliases"]["count"].get<int>()));
  for (const auto& x : people["aliases"]["records"]) {
    std::string line = al["record " + std::to_string(x["record"].get<int>())];
    EXPECT_EQ(DumpField(line, "alias"), x["alias"].get<std::string>());
    EXPECT_EQ(DumpField(line, "owner"), x["owner"].get<std::string>());
  }
}

TEST(Kzdump, DirectoriesWithTheirDescriptions) {
  DataSet ds;
  for (const char* name : {"UPLOADS", "UTILS", "EMPTY"}) {
    SCOPED_TRACE(name);
    const auto& d = ds.manifest()["directories"][name];
    auto f = Fields(Dump(ds / d["kz2"].get<std::string>()));
    EXPECT_EQ(f["kind"], "dir");
    EXPECT_EQ(f["records"], std::to_string(d["records"].get<int>()));
    EXPECT_EQ(f["tree_root"], std::to_string(d["tree_root"].get<int>()));
    EXPECT_EQ(f["tree_count"], std::to_string(d["tree_count"].get<int>()));
    // An empty date list shows a head of 0.
    EXPECT_EQ(f["tree_list_head"], d["list"].empty() ? "0" : std::to_string(d["list"][0].get<int>()));
    EXPECT_EQ(f["files_path"], "\"" + d["files_path"].get<std::string>() + "\"");
    EXPECT_EQ(f["title"], "\"" + d["title"].get<std::string>() + "\"");
    EXPECT_EQ(f["byte12"], std::to_string(d["byte12"].get<int>()));
    EXPECT_EQ(f["value13"], std::to_string(d["value13"].get<int>()));
    for (const auto& file : d["files"]) {
      std::string rec = std::to_string(file["record"].get<int>());
      std::string line = f["record " + rec];
      EXPECT_EQ(DumpField(line, "name"), file["name"].get<std::string>()) << line;
      EXPECT_EQ(DumpField(line, "size128"), std::to_string(file["size128"].get<int>())) << line;
      EXPECT_EQ(DumpField(line, "downloads"), std::to_string(file["downloads"].get<int>())) << line;
      EXPECT_EQ(DumpField(line, "missing"), file["missing"].get<bool>() ? "1" : "0") << line;
      EXPECT_EQ(DumpField(line, "description"), std::to_string(file["description"].get<int>())) << line;
      const auto& lines = file["description_lines"];
      for (std::size_t k = 0; k < lines.size(); ++k)
        EXPECT_EQ(f["description " + rec + " line " + std::to_string(k + 1)], "\"" + lines[k].get<std::string>() + "\"");
      // Each description must stop at its last manifest line.
      EXPECT_EQ(f.count("description " + rec + " line " + std::to_string(lines.size() + 1)), 0u);
    }
    for (int free : d["free"]) EXPECT_EQ(f["record " + std::to_string(free)].rfind("free", 0), 0u);
  }
  // The shared description chain counts its two owners.
  const auto& u = ds.manifest()["directories"]["UPLOADS"];
  auto t = Fields(Dump(ds / u["edf"].get<std::string>()));
  EXPECT_EQ(t["kind"], "text");
  // Index 1 of description_heads is the shared chain, so its reference count is 2.
  EXPECT_EQ(DumpField(" " + t["record " + std::to_string(u["description_heads"][1].get<int>())], "refs"),
            "2");
}
