// The user profiles through the real server on the demo site: showing the
// own record, registering, updating, changing a password, the list of
// users, who is here, what pages escape, and the FIELDS sync. Each visitor
// comes from a loopback address of its own, so that the realm store never
// takes one visitor's login for another's.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "site.h"
#include "userdb/password_hash.h"

namespace lark::test {
namespace {

using Texts = std::vector<std::string>;

// An empty user makes Request send no Authorization header, so the server sees this visitor as
// anonymous.
const Visitor kAnonymous{"127.0.0.3", "", ""};
// Alice's password only exists after a test calls SetPassword with it before Start; the password
// test builds a new Visitor at this same address once the password changes.
const Visitor kAlice{"127.0.0.2", "alice", "wonderland"};


// A profile page's record, list rows and who rows as the demo's templates
// write them.
std::string Login(const Page& p) { return p.First("<td id=\"login\">", "</td>"); }
std::string Nick(const Page& p) { return p.First("<td id=\"nick\">", "</td>"); }
// Every login cell of the page in page order, or an empty vector when the page lists nobody.
Texts Logins(const Page& p) { return p.All("<td class=\"login\">", "</td>"); }

// "%XX" for every byte.
std::string Encoded(std::string_view bytes) {
  // Every byte is escaped, letters included, so control bytes and any other byte reach the form
  // decoder unchanged.
  std::string out;
  char hex[4];
  for (unsigned char c : bytes) {
    // The four-byte buffer holds exactly "%", two upper-case hex digits and the NUL, e.g. byte
    // 0x41 ('A') becomes "%41".
    std::snprintf(hex, sizeof hex, "%%%02X", c);
    out += hex;
  }
  return out;
}

// A password whose hash is 0: a prefix and four bytes found by running the
// CRC backwards from the register 0. The bytes hold no lower-case letter
// (the hash upper-cases) and no NUL.
std::string ZeroHashPassword() {
  // The byte-indexed table of the reflected CRC-32 polynomial: entry i is the register after
  // shifting byte i through eight single-bit steps.
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[i] = c;
  }
  // Maps the top byte of each entry back to the entry's index; the backward walk below relies on
  // each top byte occurring once among the 256 entries.
  std::array<std::uint8_t, 256> byTopByte{};
  for (std::uint32_t i = 0; i < 256; ++i) byTopByte[table[i] >> 24] = static_cast<std::uint8_t>(i);
  std::array<std::uint8_t, 4> index{};
  // The walk runs from the last byte to the first, so r starts as the register wanted after all
  // four bytes: zero.
  std::uint32_t r = 0;  // the register after the four bytes
  for (int k = 3; k >= 0; --k) {
    // A forward step leaves table[index] ^ (reg >> 8), whose top byte comes from the table entry
    // alone, so the register's top byte picks the index.
    index[k] = byTopByte[r >> 24];
    // XOR removes that entry and the left shift undoes the forward right shift, giving the
    // register before this byte.
    r = (r ^ table[index[k]]) << 8;
  }
  // Up to 26 × 26 upper-case two-letter prefixes are tried; each prefix sets a different register,
  // and so different tail bytes, for the four steps.
  for (char first = 'A'; first <= 'Z'; ++first) {
    for (char second = 'A'; second <= 'Z'; ++second) {
      std::string password{first, second};
      // reg is the register after the prefix, started from the same kPasswordStart value the hash
      // uses.
      std::uint32_t reg = userdb::UserCrc(password, userdb::kPasswordStart);
      bool usable = true;
      for (int k = 0; k < 4; ++k) {
        // A forward step indexes the table with (reg ^ byte) & 0xFF, so the byte that lands on
        // index[k] is the low byte of reg ^ index[k].
        const auto b = static_cast<std::uint8_t>((reg ^ index[k]) & 0xFF);
        // A NUL would cut the password short and a lower-case byte would change under
        // upper-casing, so a prefix that yields either is skipped.
        usable = usable && b != 0 && !(b >= 'a' && b <= 'z');
        password += static_cast<char>(b);
        reg = table[index[k]] ^ (reg >> 8);
      }
      // The full PasswordHash is checked rather than trusted to the register walk, so a prefix is
      // returned only when the real hash is zero.
      if (usable && userdb::PasswordHash(password) == 0) return password;
    }
  }
  // An empty result makes the test's size check of 6 (two prefix letters plus four bytes) fail.
  return {};
}

// Each test gets a freshly installed site; it prepares users and tables through Larkuser,
// SetPassword or UserTables first, then calls Start, and TearDown stops the server.
class ProfileE2e : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(site_.InstallError(), ""); }
  // A nonzero exit status of the server fails the test, with the server's output attached.
  void TearDown() override { EXPECT_EQ(site_.Stop(), 0) << site_.lark.Out() << site_.lark.Err(); }
  void Start() { ASSERT_TRUE(site_.Start()) << site_.lark.Out() << site_.lark.Err(); }
  std::string Larkuser(const std::vector<std::string>& args, std::string_view password = {}) {
    return site_.Larkuser(args, password);
  }

  ProfileSite site_;
};

// An anonymous request must get 401, while Alice sees her own record, with the login upper-cased
// and the nick set through larkuser.
TEST_F(ProfileE2e, ShowNeedsALoginAndShowsTheOwnRecord) {
  site_.SetPassword("alice", kAlice.password);
  ASSERT_EQ(Larkuser({"set", site_.Data(), "alice", "NICK", "Ally"}), "");
  Start();
  EXPECT_EQ(site_.Get(kAnonymous, "/$PROFILE.show").status, "HTTP/1.0 401 Unauthorized");
  const Page own = site_.Get(kAlice, "/$PROFILE.show");
  ASSERT_TRUE(own.Ok()) << own.status << own.body;
  EXPECT_EQ(Login(own), "ALICE");
  EXPECT_EQ(Nick(own), "Ally");
  // Any "<$" left in the body means a template tag was not expanded.
  EXPECT_EQ(own.body.find("<$"), std::string::npos) << "every tag expanded";
  // A lower-case marker and a command word that only begins with "show" still mean show, and the
  // segment CARD selects the demo's card template.
  const Page card = site_.Get(kAlice, "/$profile.SHOWME.CARD");
  EXPECT_NE(card.body.find("<i>Ally</i>"), std::string::npos) << card.body;
}

TEST_F(ProfileE2e, RegistrationFromTheForm) {
  Start();
  // VERIFY differs from PASSHASH only in case and is still accepted, because the hash upper-cases
  // the password.
  const Page eve = site_.Post(kAnonymous, "/$PROFILE.new", "LOGINNAME=eve&PASSHASH=s3cret&VERIFY=S3CRET&CITY=Oslo");
  ASSERT_TRUE(eve.Ok()) << eve.status << eve.body;
  EXPECT_EQ(Login(eve), "EVE");
  EXPECT_EQ(Nick(eve), "newbie");
  // Eve logs in from an address of her own with the lower-case password, which proves the stored
  // hash matches.
  EXPECT_TRUE(site_.Get({"127.0.0.4", "eve", "s3cret"}, "/$PROFILE.show").Ok());
  {
    // The database is opened in this process while the server runs; the block closes it before the
    // next request.
    UserTables tables(site_.Data());
    auto row = tables.User("EVE");
    const auto defaults = tables.User("DEFAULT");
    EXPECT_EQ(TextOf(row["NICK"]), "newbie");
    EXPECT_EQ(TextOf(row["CITY"]), "Oslo");
    const std::string groups = TextOf(row["SECGROUPS"]);
    EXPECT_EQ(groups, TextOf(defaults.at("SECGROUPS")));
    EXPECT_NE(groups.find("USERS"), std::string::npos);
    // find and rfind agree only when USERS occurs exactly once in the group list.
    EXPECT_EQ(groups.find("USERS"), groups.rfind("USERS")) << "the groups once: " << groups;
    EXPECT_EQ(row["PASSHASH"].integer(), userdb::PasswordHash("s3cret"));
    EXPECT_EQ(row["PASSTYPE"].integer(), 1);
  }
  // The same name again, from a fresh address, is refused as DUPLICATE.
  EXPECT_EQ(site_.Post({"127.0.0.5", "", ""}, "/$PROFILE.new", "LOGINNAME=eve&PASSHASH=s3cret&VERIFY=S3CRET&CITY=Oslo").Error(),
            "DUPLICATE");

  const std::string zero = ZeroHashPassword();
  // Two prefix letters plus the four computed bytes make 6.
  ASSERT_EQ(zero.size(), 6u);
  // Forms that must be refused, with the plug-in's error code: a repeated login without a
  // password, an empty password, a password whose hash is zero, ':' or space in the name, the
  // template user DEFAULT, and a 32-character name all give MISSING; a VERIFY that differs gives
  // PASSWORD.
  const struct {
    std::string form;
    std::string error;
  } refused[] = {
      {"LOGINNAME=m1&LOGINNAME=m2", "MISSING"},
      {"LOGINNAME=m3&PASSHASH=&VERIFY=", "MISSING"},
      {"LOGINNAME=m4&PASSHASH=" + Encoded(zero) + "&VERIFY=" + Encoded(zero), "MISSING"},
      {"LOGINNAME=a%3Ab&PASSHASH=pw&VERIFY=pw", "MISSING"},
      {"LOGINNAME=a+b&PASSHASH=pw&VERIFY=pw", "MISSING"},
      {"LOGINNAME=default&PASSHASH=pw&VERIFY=pw", "MISSING"},
      {"LOGINNAME=" + std::string(32, 'n') + "&PASSHASH=pw&VERIFY=pw", "MISSING"},
      {"LOGINNAME=m5&PASSHASH=pw&VERIFY=px", "PASSWORD"},
  };
  for (const auto& r : refused) {
    EXPECT_EQ(site_.Post(kAnonymous, "/$PROFILE.new", r.form).Error(), r.error) << r.form;
  }
  {
    UserTables tables(site_.Data());
    // Upper-cased forms of the refused names, because stored logins are upper case.
    for (const char* name : {"M1", "M2", "M3", "M4", "A:B", "A B", "M5"}) EXPECT_TRUE(tables.User(name).empty()) << name;
  }

  // Only the first of each field counts, and is what is stored.
  EXPECT_EQ(Login(site_.Post(kAnonymous, "/$PROFILE.new", "LOGINNAME=eve2&LOGINNAME=%01&PASSHASH=pw2&VERIFY=pw2")),
            "EVE2");
  // The trailing empty PASSHASH is ignored because only the first counts; the login with pw3 below
  // proves pw3 was stored.
  EXPECT_EQ(Login(site_.Post(kAnonymous, "/$PROFILE.new", "LOGINNAME=eve3&PASSHASH=pw3&VERIFY=pw3&PASSHASH=")),
            "EVE3");
  EXPECT_TRUE(site_.Get({"127.0.0.6", "eve3", "pw3"}, "/$PROFILE.show").Ok());
  // VISITS is marked "X": not stored.
  EXPECT_EQ(Login(site_.Post(kAnonymous, "/$PROFILE.new", "LOGINNAME=eve4&PASSHASH=pw4&VERIFY=pw4&VISITS=100")),
            "EVE4");
  {
    UserTables tables(site_.Data());
    // blank() is true because User maps a blank field to a default Value.
    EXPECT_TRUE(tables.User("EVE4")["VISITS"].blank());
  }
  // With LOGINNAME marked "X" nobody registers.
  ASSERT_EQ(Larkuser({"fieldaccess", site_.Data(), "LOGINNAME", "X"}), "");
  // The same form that worked before now fails once LOGINNAME is marked "X".
  EXPECT_EQ(site_.Post(kAnonymous, "/$PROFILE.new", "LOGINNAME=eve5&PASSHASH=pw5&VERIFY=pw5").Error(), "MISSING");
}

// A new web user never takes a name under which the board stores what
// someone else wrote: a name the board reserves, a name of its own user
// files (the demo board's alias AL), a login that the board's 25
// characters make equal to a user's, or a name that looks like one of them.
TEST_F(ProfileE2e, NamesTheBoardOrAnotherUserHoldsAreNotRegistered) {
  Start();
  // A 29-character name; the board keeps its first 25, "longnamedvictimuser012345", so any later
  // name with that start collides with it.
  const std::string longName = "longnamedvictimuser0123456789";
  ASSERT_EQ(Login(site_.Post(kAnonymous, "/$PROFILE.new", "LOGINNAME=" + longName + "&PASSHASH=pw&VERIFY=pw")),
            "LONGNAMEDVICTIMUSER0123456789");
  // Nor one that looks like such a name (a login is ASCII: digits and
  // letters that look alike).
  for (const std::string name : {"sysop", "SysOp", "guest", "all", "al", "Al", "longnamedvictimuser012345",
                                 "LONGNAMEDVICTIMUSER012345zz", "SYS0P", "A1", "a11", "longnamedvictimuserO12345",
                                 "LONGNAMEDVICTIMUSERO123456789"}) {
    // Reserved names (sysop, guest, all), the alias al in any case, longer or shorter names with
    // the same first 25 characters, and look-alikes with 0 for O or 1 for L must all give
    // DUPLICATE.
    EXPECT_EQ(site_.Post(kAnonymous, "/$PROFILE.new", "LOGINNAME=" + name + "&PASSHASH=pw&VERIFY=pw").Error(),
              "DUPLICATE")
        << name;
  }
  UserTables tables(site_.Data());
  // None of the refused names left a row behind, in upper case as stored.
  for (const char* name : {"SYSOP", "GUEST", "ALL", "AL", "LONGNAMEDVICTIMUSER012345", "LONGNAMEDVICTIMUSER012345ZZ",
                           "SYS0P", "A1", "LONGNAMEDVICTIMUSERO123456789"})
    EXPECT_TRUE(tables.User(name).empty()) << name;
}

// Whatever access letter the fixed columns carry, W or I, a form can never set SECGROUPS or
// PASSTYPE at registration, nor rename or rewrite anyone on update.
TEST_F(ProfileE2e, TheFixedColumnsAreNeverWrittenFromAForm) {
  site_.SetPassword("alice", kAlice.password);
  Start();
  for (const char* letter : {"W", "I"}) {
    for (const char* field : {"LOGINNAME", "PASSHASH", "PASSTYPE", "SECGROUPS"})
      ASSERT_EQ(Larkuser({"fieldaccess", site_.Data(), field, letter}), "");
    // fixedW and fixedI are stored as FIXEDW and FIXEDI.
    const std::string name = std::string("fixed") + letter;
    const Page page = site_.Post(kAnonymous, "/$PROFILE.new",
                                 "LOGINNAME=" + name + "&PASSHASH=pw&VERIFY=pw&SECGROUPS=ADMINS&PASSTYPE=7");
    ASSERT_TRUE(page.Ok()) << letter << page.body;
    UserTables tables(site_.Data());
    auto row = tables.User("FIXED" + std::string(letter));
    // The groups still come from the template user DEFAULT and the type stays 1, although the form
    // asked for ADMINS and 7.
    EXPECT_EQ(TextOf(row["SECGROUPS"]), TextOf(tables.User("DEFAULT")["SECGROUPS"])) << letter;
    EXPECT_EQ(row["PASSTYPE"].integer(), 1) << letter;
  }

  // Every fixed column is now writable, the strongest case for the update below.
  for (const char* field : {"LOGINNAME", "PASSHASH", "PASSTYPE", "SECGROUPS"})
    ASSERT_EQ(Larkuser({"fieldaccess", site_.Data(), field, "W"}), "");
  // Whole-row snapshots, so the comparison after the post catches a change to any field.
  std::map<std::string, dbe::Value> alice, bob;
  {
    UserTables tables(site_.Data());
    alice = tables.User("ALICE");
    bob = tables.User("BOB");
  }
  // The post itself succeeds; what matters is that neither row changed, not even BOB's, which the
  // form tried to name.
  EXPECT_TRUE(site_.Post(kAlice, "/$PROFILE.post", "LOGINNAME=BOB&PASSHASH=0&SECGROUPS=ADMINS&PASSTYPE=7").Ok());
  UserTables tables(site_.Data());
  EXPECT_EQ(tables.User("ALICE"), alice);
  EXPECT_EQ(tables.User("BOB"), bob);
}

TEST_F(ProfileE2e, UpdateWritesTheWritableCustomFieldsAndLeavesNoLock) {
  site_.SetPassword("alice", kAlice.password);
  ASSERT_EQ(Larkuser({"set", site_.Data(), "alice", "CITY", "Paris"}), "");
  Start();
  // The birthday arrives as "3/15/97" once decoded, and is stored as a Date for 15 March 1997.
  const Page updated = site_.Post(kAlice, "/$PROFILE.post", "NICK=Al&CITY=Rome&BIRTHDAY=3%2F15%2F97");
  ASSERT_TRUE(updated.Ok()) << updated.status << updated.body;
  EXPECT_EQ(Nick(updated), "Al");
  dbe::Date birthday;
  // The expected date is built through the engine, so the comparison does not depend on how the
  // engine lays dates out.
  ASSERT_EQ(dbe::EncodeDate(3, 15, 1997, &birthday), dbe::kOk);
  {
    UserTables tables(site_.Data());
    auto row = tables.User("ALICE");
    EXPECT_EQ(TextOf(row["NICK"]), "Al");
    EXPECT_EQ(TextOf(row["CITY"]), "Paris") << "CITY is set at registration only";
    EXPECT_EQ(row["BIRTHDAY"].kind(), dbe::Value::Kind::Date);
    EXPECT_EQ(row["BIRTHDAY"].date(), birthday);
  }
  // Only "X" fields: nothing changes, and no lock stays behind.
  EXPECT_TRUE(site_.Post(kAlice, "/$PROFILE.post", "VISITS=5").Ok());
  // This update succeeds only if the previous post released the record.
  EXPECT_EQ(Nick(site_.Post(kAlice, "/$PROFILE.post", "NICK=Again")), "Again");
  {
    UserTables tables(site_.Data());
    EXPECT_TRUE(tables.User("ALICE")["VISITS"].blank());
    // Another program holds the record: no login prompt, but 502.
    ASSERT_EQ(tables.LockUser("ALICE"), dbe::kOk);
    // Only the status code is compared, the first 12 characters; a locked record must not look
    // like a login failure (401).
    EXPECT_EQ(site_.Post(kAlice, "/$PROFILE.post", "NICK=Locked").status.substr(0, 12), "HTTP/1.0 502");
    tables.Release();
    // After Release the nick is unchanged, so the refused update wrote nothing.
    EXPECT_EQ(TextOf(tables.User("ALICE")["NICK"]), "Again");
  }
}

TEST_F(ProfileE2e, PasswordChange) {
  site_.SetPassword("alice", kAlice.password);
  site_.SetPassword("bob", "bob-word");
  {
    UserTables tables(site_.Data());
    // A known hash on DEFAULT, so the test can try to log in as the template user with a real
    // password.
    ASSERT_EQ(tables.Put("DEFAULT", "PASSHASH", dbe::Value::Integer(userdb::PasswordHash("tmpl-pw"))), dbe::kOk);
  }
  Start();
  const std::string path = "/$PROFILE.password";
  // A wrong old password, a VERIFY that differs and an empty new password each give PASSWORD and
  // change nothing.
  EXPECT_EQ(site_.Post(kAlice, path, "OLDPASSWORD=nope&PASSHASH=new1&VERIFY=new1").Error(), "PASSWORD");
  EXPECT_TRUE(site_.Get(kAlice, "/$PROFILE.show").Ok()) << "the old password still works";
  EXPECT_EQ(site_.Post(kAlice, path, "OLDPASSWORD=wonderland&PASSHASH=new1&VERIFY=new2").Error(), "PASSWORD");
  EXPECT_EQ(site_.Post(kAlice, path, "OLDPASSWORD=wonderland&PASSHASH=&VERIFY=").Error(), "PASSWORD");

  // VERIFY matches PASSHASH without regard to case, as at registration.
  const Page changed = site_.Post(kAlice, path, "OLDPASSWORD=wonderland&PASSHASH=n3w&VERIFY=N3W");
  ASSERT_TRUE(changed.Ok()) << changed.body;
  EXPECT_EQ(Login(changed), "ALICE");
  const Visitor newAlice{kAlice.address, "alice", "n3w"};
  EXPECT_TRUE(site_.Get(newAlice, "/$PROFILE.show").Ok());
  // Once changed, the old password is refused.
  EXPECT_EQ(site_.Get(kAlice, "/$PROFILE.show").status, "HTTP/1.0 401 Unauthorized");

  // DEFAULT is no account, whatever password it holds.
  EXPECT_EQ(site_.Post({"127.0.0.7", "DEFAULT", "tmpl-pw"}, path, "OLDPASSWORD=tmpl-pw&PASSHASH=x1&VERIFY=x1").Error(),
            "PASSWORD");
  {
    UserTables tables(site_.Data());
    // DEFAULT's hash is still the one set above, so the refused change wrote nothing.
    EXPECT_EQ(tables.User("DEFAULT")["PASSHASH"].integer(), userdb::PasswordHash("tmpl-pw"));
  }
  // Credentials the server refused, from an address that never logged in:
  // the old password is the proof.
  const Page bob = site_.Post({"127.0.0.8", "bob", "wrong"}, path, "OLDPASSWORD=bob-word&PASSHASH=b0b&VERIFY=b0b");
  // Bob's Basic credentials are wrong, yet the right OLDPASSWORD lets the change through.
  ASSERT_TRUE(bob.Ok()) << bob.body;
  EXPECT_EQ(Login(bob), "BOB");
  // The new password works from yet another fresh address.
  EXPECT_TRUE(site_.Get({"127.0.0.9", "bob", "b0b"}, "/$PROFILE.show").Ok());

  UserTables tables(site_.Data());
  ASSERT_EQ(tables.LockUser("ALICE"), dbe::kOk);
  // A locked record gives 502 here too, and the hash below proves the password stayed "n3w".
  EXPECT_EQ(site_.Post(newAlice, path, "OLDPASSWORD=n3w&PASSHASH=z&VERIFY=z").status.substr(0, 12), "HTTP/1.0 502");
  tables.Release();
  EXPECT_EQ(tables.User("ALICE")["PASSHASH"].integer(), userdb::PasswordHash("n3w"));
}

TEST_F(ProfileE2e, TheListPagesOnThroughItsForm) {
  // With these three deleted, ALICE, BOB, DEFAULT and DEMO remain, which is what the row checks
  // below count on.
  for (const char* gone : {"carol", "mod", "admin"}) ASSERT_EQ(Larkuser({"deluser", site_.Data(), gone}), "");
  // An ALT template that lists every row, DEFAULT included, unlike the demo's list template; it is
  // written before Start.
  WriteFile(site_.lark.dir / "profile/altlist.htm", "alt:<$while $LIST><$COUNT>[<$PFIELD LOGINNAME>]<$end>\n");
  Start();
  // Segments LIST and 2: the list template with pages of two, so the first page is ALICE and BOB.
  const Page first = site_.Get(kAnonymous, "/$PROFILE.list.LIST.2");
  ASSERT_TRUE(first.Ok()) << first.body;
  EXPECT_EQ(Logins(first), (Texts{"ALICE", "BOB"}));
  // The form on the page carries the last login shown and the page size, so posting it fetches the
  // next page.
  EXPECT_EQ(first.First("name=\"LOGINNAME\" value=\"", "\""), "BOB");
  EXPECT_EQ(first.First("name=\"RANGE\" value=\"", "\""), "2");
  // The page after BOB: DEFAULT follows, but the demo's template hides it, so only DEMO shows.
  const Page second = site_.Post(kAnonymous, "/$PROFILE.list", "LOGINNAME=BOB&RANGE=2");
  EXPECT_EQ(Logins(second), (Texts{"DEMO"})) << "the demo's list leaves DEFAULT, the template user, out";
  EXPECT_EQ(second.body.find("id=\"next\""), std::string::npos) << "no next page";

  // The list starts after the given login: after ALICE come BOB and DEMO.
  EXPECT_EQ(Logins(site_.Post(kAnonymous, "/$PROFILE.list", "LOGINNAME=ALICE&RANGE=10")),
            (Texts{"BOB", "DEMO"}));
  // A start that is no login, B, begins at the first login after it, BOB, and this template shows
  // DEFAULT.
  EXPECT_EQ(site_.Post(kAnonymous, "/$PROFILE.list", "LOGINNAME=B&RANGE=10&ALT=altlist").body,
            "alt:[BOB][DEFAULT][DEMO]");
  // A start after the last login gives NOT_FOUND.
  EXPECT_EQ(site_.Post(kAnonymous, "/$PROFILE.list", "LOGINNAME=ZZZ&RANGE=10").Error(), "NOT_FOUND");
  const Page noRange = site_.Post(kAnonymous, "/$PROFILE.list", "LOGINNAME=ALICE");
  ASSERT_TRUE(noRange.Ok());
  // Without RANGE the page is served but lists nobody.
  EXPECT_EQ(Logins(noRange), Texts{});
}

TEST_F(ProfileE2e, StoredTextIsEscapedAndThePasswordHashNeverShown) {
  // Each user's stored nick and how pages must show it: < and > as entities, an apostrophe as
  // &#39;, and a template-like tag as plain text.
  const struct {
    Visitor who;
    std::string nick;
    std::string shown;
  } users[] = {{kAlice, "<script>x", "&lt;script&gt;x"},
               {{"127.0.0.4", "bob", "bob-word"}, "'x'", "&#39;x&#39;"},
               {{"127.0.0.5", "carol", "carol-word"}, "<$KIT.cid>", "&lt;$KIT.cid&gt;"}};
  for (const auto& u : users) {
    site_.SetPassword(u.who.user, u.who.password);
    ASSERT_EQ(Larkuser({"set", site_.Data(), u.who.user, "NICK", u.nick}), "");
  }
  // The HASH template asks for PASSHASH in three spellings through both FIELD and PFIELD.
  WriteFile(site_.lark.dir / "profile/hash.htm",
            "<$FIELD LOGINNAME>[<$FIELD PASSHASH>|<$FIELD passhash>|<$FIELD PassHash>]"
            "<$while $LIST><$COUNT><$PFIELD LOGINNAME>{<$PFIELD PASSHASH>|<$PFIELD passhash>|<$PFIELD PassHash>}"
            "<$end>\n");
  Start();
  for (const auto& u : users) {
    const Page own = site_.Get(u.who, "/$PROFILE.show");
    ASSERT_TRUE(own.Ok()) << u.nick;
    EXPECT_EQ(Nick(own), u.shown);
  }
  // Page size 10 lists every demo user, so all three nicks must appear.
  const Page list = site_.Get(kAnonymous, "/$PROFILE.list.LIST.10");
  const Page who = site_.Get(kAnonymous, "/$PROFILE.who");
  // Both the list and the who page must show the escaped nicks and never the raw text.
  for (const Page& page : {list, who}) {
    const Texts nicks = page.All("<td class=\"nick\">", "</td>");
    for (const auto& u : users) {
      EXPECT_NE(std::find(nicks.begin(), nicks.end(), u.shown), nicks.end()) << u.shown << page.body;
    }
    EXPECT_EQ(page.body.find("<script>"), std::string::npos);
    EXPECT_EQ(page.body.find("<$KIT"), std::string::npos);
  }

  // Every spelling of the hash field comes out empty; the show page has no list, so the loop
  // writes nothing.
  EXPECT_EQ(site_.Get(kAlice, "/$PROFILE.show.HASH").body, "ALICE[||]\n");
  // An anonymous list has no own record, so "[||]" comes first with an empty login, then two rows
  // with empty hashes.
  EXPECT_EQ(site_.Get(kAnonymous, "/$PROFILE.list.HASH.2").body, "[||]ADMIN{||}ALICE{||}");
}

// FIELDS as a stopped instance leaves it: a USERS column without a row and
// a row without a column.
void UnsyncFields(ProfileSite& site) {
  // larkuser adds the column EXTRA to USERS, together with its FIELDS row.
  ASSERT_EQ(site.Larkuser({"field", site.Data(), "EXTRA", "string", "10"}), "");
  UserTables tables(site.Data());
  // Deleting that row leaves a USERS column without a FIELDS row.
  ASSERT_EQ(tables.DeleteFieldRow("EXTRA"), dbe::kOk);
  // A FIELDS row for a column USERS does not have.
  ASSERT_EQ(tables.AddFieldRow("GHOSTCOL", "W"), dbe::kOk);
}

// One request is enough: EXTRA gets a row marked "X", the GHOSTCOL row is gone (FieldAccess gives
// ""), and rows that match columns keep their letters.
TEST_F(ProfileE2e, TheFirstRequestSyncsFields) {
  site_.SetPassword("alice", kAlice.password);
  UnsyncFields(site_);
  Start();
  EXPECT_TRUE(site_.Get(kAlice, "/$PROFILE.show").Ok());
  UserTables tables(site_.Data());
  EXPECT_EQ(tables.FieldAccess("EXTRA"), "X");
  EXPECT_EQ(tables.FieldAccess("GHOSTCOL"), "");
  EXPECT_EQ(tables.FieldAccess("LOGINNAME"), "I") << "rows that exist stay";
}

// With FIELDS held exclusively by this process the first request still succeeds but cannot sync;
// once released, the next request does.
TEST_F(ProfileE2e, FieldsHeldElsewhereIsSyncedByALaterRequest) {
  site_.SetPassword("alice", kAlice.password);
  UnsyncFields(site_);
  UserTables tables(site_.Data());
  // The hold lasts past Start, so the server's first request meets a held table.
  ASSERT_EQ(tables.HoldTable("FIELDS"), dbe::kOk);
  Start();
  EXPECT_TRUE(site_.Get(kAlice, "/$PROFILE.show").Ok());
  // After Release the same UserTables reads FIELDS again without reopening the database.
  tables.Release();
  EXPECT_EQ(tables.FieldAccess("EXTRA"), "") << "FIELDS was held";
  EXPECT_TRUE(site_.Get(kAlice, "/$PROFILE.show").Ok());
  EXPECT_EQ(tables.FieldAccess("EXTRA"), "X");
  EXPECT_EQ(tables.FieldAccess("GHOSTCOL"), "");
}

TEST_F(ProfileE2e, WhoListsTheRealmsVisitors) {
  site_.SetPassword("alice", kAlice.password);
  ASSERT_EQ(Larkuser({"set", site_.Data(), "alice", "NICK", "Ally"}), "");
  // zed is created with a password file through larkuser.
  ASSERT_EQ(Larkuser({"adduser", site_.Data(), "zed"}, "zed-word"), "");
  Start();
  EXPECT_TRUE(site_.Get(kAlice, "/$PROFILE.show").Ok());
  EXPECT_TRUE(site_.Get(kAnonymous, "/register.html").Ok());
  // zed logs in, then the account is deleted while the server still remembers the visit.
  EXPECT_TRUE(site_.Get({"127.0.0.4", "zed", "zed-word"}, "/register.html").Ok());
  ASSERT_EQ(Larkuser({"deluser", site_.Data(), "zed"}), "");

  const Page who = site_.Get(kAnonymous, "/$PROFILE.who");
  ASSERT_TRUE(who.Ok()) << who.body;
  // One anonymous visitor and two known ones, Alice and zed; zed counts although his record is
  // gone.
  EXPECT_EQ(who.First("<span id=\"anon\">", "</span>"), "1");
  EXPECT_EQ(who.First("<span id=\"known\">", "</span>"), "2");
  // The plain who page lists only visitors whose record still exists, here Alice at her address.
  EXPECT_EQ(Logins(who), Texts{"ALICE"});
  EXPECT_EQ(who.All("<td class=\"address\">", "</td>"), Texts{"127.0.0.2"});

  // WHOALL lists every visitor: Alice, the anonymous one and zed's address with an empty login and
  // nick.
  const Page all = site_.Get(kAnonymous, "/$PROFILE.who.WHOALL");
  ASSERT_TRUE(all.Ok()) << all.body;
  const Texts addresses = all.All("<td class=\"address\">", "</td>");
  const Texts logins = Logins(all);
  const Texts nicks = all.All("<td class=\"nick\">", "</td>");
  ASSERT_EQ(addresses.size(), 3u) << all.body;
  ASSERT_EQ(logins.size(), 3u);
  ASSERT_EQ(nicks.size(), 3u);
  Texts rows;
  // Rows are joined and sorted because the page's order is not checked.
  for (std::size_t i = 0; i < 3; ++i) rows.push_back(addresses[i] + " " + logins[i] + " " + nicks[i]);
  std::sort(rows.begin(), rows.end());
  EXPECT_EQ(rows, (Texts{"127.0.0.2 ALICE Ally", "127.0.0.3  ", "127.0.0.4  "}));
}

}  // namespace
}  // namespace lark::test
