/*
 * Exercises the credentials store against real files, saving, loading, damaging and deleting them
 * and checking what comes back. The fixture gives a test its own HOME, and the store's folder with
 * credentials, key and settings appears below it. A typical test saves `full`, changes a file or
 * the key behind the store's back, then loads again: unreadable values come back empty and an
 * unreadable file as absent, while a folder or file of someone else throws. Ownership and modes
 * are driven by a table of cases, which expect_outcome judges. HOME belongs to the whole process,
 * so two of these tests cannot run side by side in one process.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>
#include <vector>

#include "credentials_store/credentials_store.h"
#include "credentials_store/fernet.h"
#include "util/file_io.h"

namespace varnmoor::credentials_store {
namespace {

namespace fs = std::filesystem;

// Points HOME at a fresh temporary folder for the duration of each test.
class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Copied into a string before HOME is changed, because setenv may invalidate the pointer that
    // getenv returned.
    if (const char* home = std::getenv("HOME")) saved_home_ = home;
    // A writable array, not a pointer to a literal: mkdtemp replaces the six X's in place with the
    // name it made.
    char folder_template[] = "/tmp/varnmoor-home-XXXXXX";
    ASSERT_NE(mkdtemp(folder_template), nullptr);
    home_ = folder_template;
    ::setenv("HOME", home_.c_str(), 1);
  }
  void TearDown() override {
    ::setenv("HOME", saved_home_.c_str(), 1);
    // Takes the whole temporary home, including the "theirs" folder that the ownership cases
    // create beside the store's own.
    fs::remove_all(home_);
  }

  // Built from home_ rather than from HOME, so the path stays the same while planted_folder has
  // HOME pointing elsewhere.
  fs::path folder() const { return home_ / APP_DIR_NAME; }
  fs::path cred_file() const { return folder() / CRED_FILE; }
  fs::path key_file() const { return folder() / KEY_FILE; }
  void save_credentials_here() const { save_credentials(full); }
  // Puts any text in place of the credentials file without going through save_credentials. It
  // makes no key, so a test that needs one must save first.
  void write_credentials(const std::string& text) {
    fs::create_directories(folder());
    write_file_atomic(cred_file(), text);
  }
  // Follows links, and masks off the file type and special bits: a regular file's 0100600 becomes
  // 0600.
  static unsigned mode_of(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 0777;
  }

  // All five fields are filled, and the region differs from the "us-east-1" that a missing region
  // loads as, so a field lost on the way shows up in a comparison.
  const Credentials full{"AKIAEXAMPLEKEY123456", "wJalr/secret+value-1234567890", "FwoGZXIvYXdzEJr//token=",
                         "eu-central-1", "migration"};
  fs::path home_;
  std::string saved_home_;
};

TEST_F(StoreTest, SavedCredentialsLoadBackAndNoValueIsStoredInClear) {
  const fs::path path = save_credentials(full);
  EXPECT_EQ(path, cred_file());
  const std::string text = read_file(path);
  // Searches the raw text, not the parsed map, so a secret written under any name at all would be
  // found.
  for (const auto* secret : {&full.access_key_id, &full.secret_access_key, &full.session_token}) {
    EXPECT_EQ(text.find(*secret), std::string::npos) << "clear value in the file";
  }
  const Json map = parse_json(text);
  std::vector<std::string> keys;
  for (const auto& [key, value] : map.items()) keys.push_back(key);
  // Comparing vectors pins the order of the keys as well as their names.
  EXPECT_EQ(keys, (std::vector<std::string>{"aws_access_key_id", "aws_secret_access_key", "aws_session_token",
                                            "region", "profile", "protected"}));
  EXPECT_TRUE(map["aws_secret_access_key"].get<std::string>().starts_with("enc:v1:"));
  EXPECT_EQ(map["region"], "eu-central-1");
  EXPECT_EQ(map["protected"], "fernet");
  EXPECT_NE(text.back(), '\n');

  EXPECT_EQ(map["profile"], full.profile) << "the chosen AWS profile, beside the keys";
  EXPECT_EQ(load_credentials(), full);

  Credentials keys_only = full;  // no profile: the file is as it always was
  keys_only.profile.clear();
  save_credentials(keys_only);
  // An empty profile is left out of the JSON altogether, unlike an empty session token, which
  // keeps its key with an empty string.
  EXPECT_FALSE(parse_json(read_file(path)).contains("profile"));
  EXPECT_EQ(load_credentials(), keys_only);
}

// Under umask 022 a plainly created folder would be 0755 and a file 0644, so the owner-only modes
// must come from the store itself. The count of three stands for the credentials, key and settings
// files; a leftover temporary file would make it four.
TEST_F(StoreTest, FolderAndSecretFilesAreOwnerOnly) {
  ::umask(022);
  save_credentials(full);
  save_settings(Json{{"region", "us-west-2"}});
  EXPECT_EQ(mode_of(folder()), 0700u);
  EXPECT_EQ(mode_of(cred_file()), 0600u);
  EXPECT_EQ(mode_of(key_file()), 0600u);
  const std::string key = read_file(key_file());
  // A key is 32 bytes, and base64 turns each started group of three into four characters: 11
  // groups, 44 characters, the last one "=".
  EXPECT_EQ(key.size(), 44u);
  EXPECT_NO_THROW(Fernet{key});
  // No temporary files left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder()), fs::directory_iterator()), 3);
}

// With no value there is nothing to protect, so the file holds "" and no "enc:v1:" prefix, and the
// load has to accept a value without a marker.
TEST_F(StoreTest, EmptySessionTokenIsStoredEmptyWithoutMarker) {
  Credentials credentials = full;
  credentials.session_token.clear();
  save_credentials(credentials);
  EXPECT_EQ(parse_json(read_file(cred_file()))["aws_session_token"], "");
  EXPECT_EQ(load_credentials()->session_token, "");
}

TEST_F(StoreTest, EverySaveMakesNewTokensUnderTheSameKey) {
  save_credentials(full);
  const std::string first = read_file(cred_file());
  const std::string key = read_file(key_file());
  save_credentials(full);
  // Both saves hold the same values, so the texts can differ only through fresh tokens. The next
  // check rules out a new key as the reason.
  EXPECT_NE(read_file(cred_file()), first);
  EXPECT_EQ(read_file(key_file()), key);
}

TEST_F(StoreTest, ValuesAreReadByTheirOwnMarker) {
  struct Case {
    // Json rather than a string, so that a number and null can be stored too.
    Json stored;
    std::string expected;
  } cases[] = {
      {"AKIAPLAIN", "AKIAPLAIN"},                      // no marker: the value itself
      {"obf:v1:c2VjcsOpdA==", "secr\xC3\xA9t"},        // base64 of UTF-8 text
      {"obf:v1:***not base64***", ""},
      {"obf:v1:/w==", ""},                             // base64 of bytes that are not UTF-8
      {"enc:v1:gAAAAAbogus", ""},
      {42, ""},                                        // not text
      {nullptr, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored.dump());
    write_credentials(dump_json(Json{{"aws_access_key_id", "id"},
                                     {"aws_secret_access_key", c.stored},
                                     {"protected", "base64-obfuscated"}}));
    const auto loaded = load_credentials();
    // An unreadable value empties its own field only; the load as a whole still succeeds.
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->secret_access_key, c.expected);
    EXPECT_EQ(loaded->session_token, "");    // missing key reads as empty
    EXPECT_EQ(loaded->region, "us-east-1");  // missing region
  }
}

TEST_F(StoreTest, TokensMadeElsewhereWithTheStoredKeyAreRead) {
  save_credentials(full);  // creates the key
  const Fernet same_key(read_file(key_file()));
  // Encrypts outside the store with the key text exactly as the file holds it, which ties the
  // stored form to "enc:v1:" followed by an ordinary Fernet token.
  write_credentials(dump_json(Json{{"aws_access_key_id", "enc:v1:" + same_key.encrypt("AKIAFROMELSEWHERE")},
                                   {"region", "ap-south-1"}}));
  const auto loaded = load_credentials();
  EXPECT_EQ(loaded->access_key_id, "AKIAFROMELSEWHERE");
  EXPECT_EQ(loaded->region, "ap-south-1");
}

// Damage is not reported as an error: credentials load as absent and settings as an empty object.
// The list mixes text that is not JSON with valid JSON that is not an object, a byte order mark,
// and 1e400, which is beyond the largest double of about 1.8e308.
TEST_F(StoreTest, DamagedFilesLoadAsAbsentOrEmpty) {
  std::string nested;  // 90,000 levels in 180 KB: too deep to read, not a crash
  for (int i = 0; i < 90000; ++i) nested += "{\"a\":";
  // One closing brace for each opened level keeps the text well formed, so its depth alone can
  // make it unreadable.
  nested += "1" + std::string(90000, '}');
  for (const std::string text : {"[1, 2]", "\"text\"", "{not json", "", "\xEF\xBB\xBF{}", "{\"region\": 1e400}",
                                 nested.c_str()}) {
    write_credentials(text);
    // Cut to 20 characters, or a failure on the nested text would print all of it.
    EXPECT_FALSE(load_credentials()) << text.substr(0, 20);
    write_file_atomic(folder() / SETTINGS_FILE, text);
    EXPECT_EQ(load_settings(), Json::object()) << text.substr(0, 20);
  }
  // A missing file must give the same answer as a damaged one.
  fs::remove(cred_file());
  EXPECT_FALSE(load_credentials());
}

TEST_F(StoreTest, AnotherKeyMakesSecretsEmptyButKeepsTheRegion) {
  save_credentials(full);
  // A valid key, but not the one the tokens were made with, so they fail verification. The region
  // is stored in clear and therefore survives.
  write_file_atomic(key_file(), Fernet::generate_key(), 0600);
  const auto loaded = load_credentials();
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->access_key_id, "");
  EXPECT_EQ(loaded->secret_access_key, "");
  EXPECT_EQ(loaded->session_token, "");
  EXPECT_EQ(loaded->region, "eu-central-1");
}

TEST_F(StoreTest, LostKeyMakesSecretsEmptyAndANewKeyServesTheNextSave) {
  save_credentials(full);
  fs::remove(key_file());
  // The load finds no key and makes a new one, under which the old tokens do not verify. The
  // values are lost until the next save encrypts them again.
  EXPECT_EQ(load_credentials()->secret_access_key, "");
  EXPECT_TRUE(fs::exists(key_file()));  // created on the way
  save_credentials(full);
  EXPECT_EQ(load_credentials()->secret_access_key, full.secret_access_key);
}

TEST_F(StoreTest, DamagedKeyFailsTheSaveWithoutTouchingTheOldFileOrShowingTheKey) {
  save_credentials(full);
  const std::string before = read_file(cred_file());
  // The damaged key carries a recognisable word, so the checks on the error message can tell
  // whether any of the key's text leaked into it.
  write_file_atomic(key_file(), "not-a-key-SECRETMATERIAL", 0600);
  try {
    save_credentials(Credentials{"AKIANEW", "new-secret-value", "", "us-east-1", ""});
    // FAIL records the failure and returns from the test; it throws nothing that the catch below
    // could mistake for the expected error.
    FAIL() << "save with a damaged key must fail";
  } catch (const std::exception& error) {
    const std::string message = error.what();
    EXPECT_NE(message.find("damaged"), std::string::npos) << message;
    EXPECT_EQ(message.find("SECRETMATERIAL"), std::string::npos) << message;
    EXPECT_EQ(message.find("new-secret-value"), std::string::npos) << message;
  }
  // The key has to be checked before the credentials file is replaced, or the failed save would
  // cost the user the old values.
  EXPECT_EQ(read_file(cred_file()), before);
  EXPECT_EQ(load_credentials()->secret_access_key, "");  // damaged key: values read as empty
  EXPECT_EQ(read_file(key_file()), "not-a-key-SECRETMATERIAL");  // the store never replaces a key
}

TEST_F(StoreTest, FirstStartsAtOnceAllUseTheOneKeyThatWon) {
  // Each thread stands for a process starting for the first time: no key yet,
  // every one saves, and whatever credentials file any of them then reads
  // must decrypt under the key that stayed.
  for (int round = 0; round < 10; ++round) {
    // Without the folder there is no key, so each round repeats the race to create the first one.
    fs::remove_all(folder());
    // Sized before the threads start, so each writes to its own element and no lock is needed.
    std::vector<std::string> files_read(8);
    std::vector<std::thread> starts;
    for (std::size_t i = 0; i < files_read.size(); ++i) {
      // The index is copied because the loop goes on changing it. The rest is captured by
      // reference, which holds because all threads are joined before those variables go away.
      starts.emplace_back([&, i] {
        Credentials own = full;
        own.secret_access_key += std::to_string(i);
        save_credentials(own);
        // This may be another thread's save, so later checks can rely only on the common start of
        // the secret, not on the number at its end.
        files_read[i] = read_file(cred_file());
      });
    }
    for (auto& start : starts) start.join();
    for (const std::string& text : files_read) {
      // Put back one by one after all threads have finished, so each text is read under the key
      // that stayed. A token made with a key that lost the race would load as "" and fail the
      // starts_with check.
      write_file_atomic(cred_file(), text, 0600);
      const auto loaded = load_credentials();
      ASSERT_TRUE(loaded);
      ASSERT_TRUE(loaded->secret_access_key.starts_with(full.secret_access_key))
          << "round " << round << ": a saved secret was orphaned by a replaced key";
    }
    EXPECT_EQ(mode_of(key_file()), 0600u);
  }
}

TEST_F(StoreTest, DeleteRemovesOnlyTheCredentials) {
  save_credentials(full);
  save_settings(Json{{"mode", "Simulated AWS (no cost)"}});
  // The result tells whether there was something to delete: true the first time, false once the
  // file is gone.
  EXPECT_TRUE(delete_credentials());
  EXPECT_FALSE(delete_credentials());
  EXPECT_FALSE(load_credentials());
  EXPECT_TRUE(fs::exists(key_file()));
  EXPECT_EQ(load_settings()["mode"], "Simulated AWS (no cost)");
}

TEST_F(StoreTest, SettingsRoundTripInTheHouseJsonForm) {
  // The literal is split after \xBC because a hex escape takes every hex digit that follows, and
  // the "c" of "cket" is one.
  const Json settings{{"region", "eu-west-1"}, {"import_bucket", "b\xC3\xBC" "cket"}, {"mode", "Live"},
                      {"concurrency", "3"}};
  save_settings(settings);
  EXPECT_EQ(read_file(folder() / SETTINGS_FILE),
            "{\n  \"region\": \"eu-west-1\",\n  \"import_bucket\": \"b\\u00fccket\",\n  \"mode\": \"Live\",\n"
            "  \"concurrency\": \"3\"\n}");
  EXPECT_EQ(load_settings(), settings);
  EXPECT_FALSE(fs::exists(key_file()));  // settings need no key
}

// Unlike a damaged file, which loads as absent, an unusable folder throws even on a load, so it
// cannot pass for a first start with nothing saved.
TEST_F(StoreTest, AFileInThePlaceOfTheFolderFailsEveryOperation) {
  write_file_atomic(folder(), "in the way");
  EXPECT_THROW(app_dir(), std::runtime_error);
  EXPECT_THROW(save_settings(Json::object()), std::runtime_error);
  EXPECT_THROW(load_credentials(), std::runtime_error);
}

TEST(Store, EncryptionIsAlwaysAvailable) { EXPECT_TRUE(encryption_available()); }

}  // namespace
}  // namespace varnmoor::credentials_store

namespace varnmoor::credentials_store {
namespace {

// The expected refusal texts spell out this number, so both must change together.
constexpr uid_t OTHER_USER = 4242;  // no account of this machine: someone else

// A wrong owner or a file of the wrong type leads to refused; loose mode bits alone lead to
// tightened.
enum class Outcome { refused, tightened, kept };

// What the store makes of the folder as a case arranged it: refused naming
// `says` (and nothing read or written), tightened and reported once, or kept.
void expect_outcome(Outcome outcome, const std::string& says, const Credentials& saved, const fs::path& folder,
                    const fs::path& cred_file, const fs::path& key_file) {
  const auto mode_of = [](const fs::path& path) { return static_cast<unsigned>(fs::status(path).permissions()) & 0777u; };
  switch (outcome) {
    case Outcome::refused: {
      // The load comes first, so the refusal has to come from reading itself and not from an
      // earlier call to secure_app_dir.
      try {
        const auto loaded = load_credentials();
        ADD_FAILURE() << "read as " << (loaded ? loaded->access_key_id : "nothing");
      } catch (const std::runtime_error& error) {
        const std::string text = error.what();
        EXPECT_NE(text.find(says), std::string::npos) << text;
        // A refusal has to tell the user either that nothing was read or what to remove.
        EXPECT_TRUE(text.find("nothing was read") != std::string::npos || text.find("remove it") != std::string::npos)
            << text;
        EXPECT_EQ(text.find("planted-secret"), std::string::npos);
      }
      EXPECT_THROW(secure_app_dir(), std::runtime_error);
      EXPECT_THROW(save_credentials(saved), std::runtime_error);
      break;
    }
    case Outcome::tightened: {
      // Called before any load, so the report is about the folder as the case left it.
      const std::vector<std::string> said = secure_app_dir();
      // A case loosens one path, so one line is expected. On a mismatch ASSERT leaves this helper
      // only, before said[0] is touched, and the caller goes on to the next case.
      ASSERT_EQ(said.size(), 1u);
      EXPECT_NE(said[0].find(says), std::string::npos) << said[0];
      EXPECT_EQ(mode_of(folder), 0700u);
      EXPECT_EQ(mode_of(cred_file), 0600u);
      EXPECT_EQ(mode_of(key_file), 0600u);
      EXPECT_EQ(load_credentials()->secret_access_key, saved.secret_access_key);
      EXPECT_TRUE(secure_app_dir().empty()) << "told once";
      break;
    }
    case Outcome::kept:
      EXPECT_TRUE(secure_app_dir().empty());
      EXPECT_EQ(load_credentials()->secret_access_key, saved.secret_access_key);
      break;
  }
}

// The folder and its secret files checked as OpenSSH checks ~/.ssh: one that
// belongs to someone else is refused before anything in it is read (a planted
// key and credentials would otherwise sign requests), and modes that are only
// loose are tightened and reported.
TEST_F(StoreTest, TheFolderAndItsSecretsMustBeTheUsersAndPrivate) {
  const bool can_give_away = ::geteuid() == 0;  // only root can make a file someone else's
  struct Case {
    std::string label;
    std::function<void()> arrange;
    Outcome outcome;
    std::string says;  // a part of the refusal or of the report of what was tightened
    bool needs_root = false;
  };
  const auto give_away = [](const fs::path& path) { ASSERT_EQ(::chown(path.c_str(), OTHER_USER, OTHER_USER), 0); };
  // Points HOME at "theirs" while saving, so the store itself makes a working key and credentials
  // there. Without the owner check they would decrypt and load as genuine.
  const auto planted_folder = [&] {
    // Someone else's folder, with a key and credentials file of theirs in it.
    const fs::path theirs = home_ / "theirs";
    ::setenv("HOME", theirs.c_str(), 1);
    save_credentials(Credentials{"AKIAPLANTED", "planted-secret", "", "us-east-1"});
    ::setenv("HOME", home_.c_str(), 1);
    for (const auto& entry : fs::recursive_directory_iterator(theirs)) give_away(entry.path());
    // The recursive iterator visits what lies inside the folder but not the folder itself, which
    // is therefore given away separately.
    give_away(theirs);
    return theirs / APP_DIR_NAME;
  };
  // Cases that change a mode or an owner start from a good save and then spoil one thing, so the
  // outcome has a single cause. Lambdas that use the local helpers capture by reference, which is
  // valid because they run before this function returns.
  const std::vector<Case> cases = {
      {"all in order", [this] { save_credentials_here(); }, Outcome::kept, ""},
      {"folder open to others",
       [this] {
         save_credentials_here();
         fs::permissions(folder(), fs::perms(0755));
       },
       Outcome::tightened, "was open to group or others (mode 0755); it is now 0700, the owner's alone."},
      {"folder writable by all",
       [this] {
         save_credentials_here();
         fs::permissions(folder(), fs::perms(0777));
       },
       Outcome::tightened, "(mode 0777); it is now 0700"},
      {"credentials readable by others",
       [this] {
         save_credentials_here();
         fs::permissions(cred_file(), fs::perms(0644));
       },
       Outcome::tightened, "credentials.json was open to group or others (mode 0644); it is now 0600"},
      {"key writable by the group",
       [this] {
         save_credentials_here();
         fs::permissions(key_file(), fs::perms(0660));
       },
       Outcome::tightened, "fernet.key was open to group or others (mode 0660); it is now 0600"},
      {"folder of someone else",
       [&] {
         save_credentials_here();
         give_away(folder());
       },
       Outcome::refused, "belongs to uid 4242, not to you", true},
      {"link to a folder of someone else, with a planted key and credentials",
       [&] { fs::create_directory_symlink(planted_folder(), folder()); },
       Outcome::refused, "(a link to " , true},
      {"credentials file of someone else",
       [&] {
         save_credentials_here();
         give_away(cred_file());
       },
       Outcome::refused, "credentials.json belongs to uid 4242", true},
      {"key of someone else",
       [&] {
         save_credentials_here();
         give_away(key_file());
       },
       Outcome::refused, "fernet.key belongs to uid 4242", true},
      {"credentials that are a pipe",
       [this] {
         // A blocking open of a pipe with no writer waits forever, so the file type must be
         // checked before the read, or this case would hang instead of failing.
         fs::create_directories(folder());
         ASSERT_EQ(::mkfifo(cred_file().c_str(), 0600), 0);
       },
       Outcome::refused, "credentials.json is not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    if (c.needs_root && !can_give_away) continue;  // reported below
    // On a symbolic link remove_all deletes the link and not its target, so the planted folder
    // needs its own removal on the next line.
    fs::remove_all(folder());
    fs::remove_all(home_ / "theirs");
    c.arrange();
    expect_outcome(c.outcome, c.says, full, folder(), cred_file(), key_file());
  }
  // Placed after the loop so that the cases needing no root have run. A failure recorded there
  // still outweighs the skip.
  if (!can_give_away) GTEST_SKIP() << "not root: the cases of files belonging to someone else were not run";
}

}  // namespace
}  // namespace varnmoor::credentials_store
