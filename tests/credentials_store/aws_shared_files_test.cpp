/*
 * Checks how the shared AWS files become profiles, in two layers that treat repeats differently.
 * The text layer, parse_ini and find_profile, is lenient: a repeated section is merged and the
 * later value wins. The file layer, load_shared_files and load_profile, refuses repeated sections,
 * repeated keys and two headers for one profile. The lookups by profile or section name work on
 * the parsed SharedFiles, in which nested settings appear under dotted keys. Tests that need real
 * files work in a temporary folder made for each test.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "credentials_store/aws_shared_files.h"
#include "util/file_io.h"

namespace varnmoor::credentials_store {
namespace {

namespace fs = std::filesystem;

struct ProfileCase {
  const char* what;
  const char* profile;
  const char* credentials;
  const char* config;
  bool found;
  // A field left out of a case is expected to be empty, so each case also proves that nothing else
  // was picked up.
  SharedProfile expected;  // name filled in from `profile`
};

TEST(AwsSharedFiles, ProfilesReadAsTheAwsToolsReadThem) {
  // Each case passes the text of both files straight to find_profile. The two are merged key by
  // key: where the credentials file gives FROM-CREDENTIALS and the config file gives FROM-CONFIG
  // and only-in-config, the profile gets the first and the last. The headers differ by file, as
  // config needs [profile NAME] for any name but default, while credentials uses the bare [NAME].
  const ProfileCase cases[] = {
      {"credentials file alone", "dev", "[dev]\naws_access_key_id = AKIADEV\naws_secret_access_key = s3cret\n", "",
       true, {.access_key_id = "AKIADEV", .secret_access_key = "s3cret"}},
      {"config's [profile NAME] gives the region, the credentials file the keys", "dev",
       "[default]\naws_access_key_id = AKIADEFAULT\n[dev]\naws_access_key_id=AKIADEV\naws_secret_access_key=x\n",
       "[default]\nregion = us-west-1\n[profile dev]\nregion = eu-west-2\n", true,
       {.access_key_id = "AKIADEV", .secret_access_key = "x", .region = "eu-west-2"}},
      {"the credentials file wins over the config file", "dev", "[dev]\naws_access_key_id = FROM-CREDENTIALS\n",
       "[profile dev]\naws_access_key_id = FROM-CONFIG\naws_secret_access_key = only-in-config\n", true,
       {.access_key_id = "FROM-CREDENTIALS", .secret_access_key = "only-in-config"}},
      {"config [default] is the default profile", "default", "", "[default]\nregion = ap-south-1\n", true,
       {.region = "ap-south-1"}},
      {"config [NAME] without 'profile' is not that profile", "dev", "", "[dev]\nregion = eu-west-1\n", false, {}},
      {"'profiledev' and 'profiles dev' are not 'profile dev'", "dev", "",
       "[profiledev]\nregion = a\n[profiles dev]\nregion = b\n", false, {}},
      {"a quoted name and extra blanks in the config header", "my dev", "",
       "[profile   \"my dev\" ]\nregion = sa-east-1\n", true, {.region = "sa-east-1"}},
      {"a session token, keys in any letter case, ':' as delimiter", "t", "",
       "[profile t]\nAWS_Access_Key_ID: ASIATEMP\naws_secret_access_key : sec\nAws_Session_Token = tok\n", true,
       {.access_key_id = "ASIATEMP", .secret_access_key = "sec", .session_token = "tok"}},
      {"values keep '=' and ':' after the first delimiter", "dev",
       "[dev]\naws_secret_access_key = ab/c+d==:e\naws_session_token=FwoG//Zz==\n", "", true,
       {.secret_access_key = "ab/c+d==:e", .session_token = "FwoG//Zz=="}},
      {"comments, blank lines, CR LF and a byte order mark", "dev",
       "\xEF\xBB\xBF# keys\r\n\r\n[dev]\r\n; old key below\r\naws_access_key_id = AKIACRLF\r\n", "", true,
       {.access_key_id = "AKIACRLF"}},
      {"lone CR line ends", "dev", "[dev]\raws_access_key_id = AKIACR\rregion = us-east-2\r", "", true,
       {.access_key_id = "AKIACR", .region = "us-east-2"}},
      {"nested settings under a key do not replace the profile's own", "dev", "",
       "[profile dev]\ns3 =\n  region = nested-region\n  max_concurrent_requests = 20\nregion = eu-north-1\n", true,
       {.region = "eu-north-1"}},
      {"keys indented alike are keys, not nested settings", "dev", "[dev]\n  aws_access_key_id = A\n  region = r\n", "",
       true, {.access_key_id = "A", .region = "r"}},
      {"keys before any section and lines without a delimiter are ignored", "dev",
       "aws_access_key_id = STRAY\n[dev]\njust some words\naws_secret_access_key = kept\n", "", true,
       {.secret_access_key = "kept"}},
      {"keys under a damaged header belong to no profile", "dev",
       "[dev\naws_access_key_id = DAMAGED\n[other]\n", "", false, {}},
      {"a repeated section adds to the first, later values winning", "dev",
       "[dev]\naws_access_key_id = OLD\nregion = r1\n[x]\n[dev]\naws_access_key_id = NEW\n", "", true,
       {.access_key_id = "NEW", .region = "r1"}},
      {"a section without keys still names the profile", "empty", "[empty]\n", "", true, {}},
      {"no such profile", "missing", "[dev]\naws_access_key_id = A\n", "[profile dev]\n", false, {}},
      {"an empty name is never found", "", "[]\n", "[profile ]\n", false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto profile = find_profile(c.profile, c.credentials, c.config);
    // Stops the test on a mismatch, so the fields below are read only from a profile that is
    // there. Cases that expect none end at the next line.
    ASSERT_EQ(profile.has_value(), c.found);
    if (!profile) continue;
    EXPECT_EQ(profile->name, c.profile);
    EXPECT_EQ(profile->access_key_id, c.expected.access_key_id);
    EXPECT_EQ(profile->secret_access_key, c.expected.secret_access_key);
    EXPECT_EQ(profile->session_token, c.expected.session_token);
    EXPECT_EQ(profile->region, c.expected.region);
  }
}

TEST(AwsSharedFiles, SectionsAndKeysOfTheParsedText) {
  // The blanks around "a" are dropped and K becomes k. The second k in [b] replaces 2 with 3. The
  // empty header starts no section, so "lost" is not added to [b] either, and two sections remain.
  const IniFile file = parse_ini("[ a ]\nK = 1\n[b]\nk=2\nk = 3\n[]\nlost = 4\n");
  ASSERT_EQ(file.size(), 2u);
  EXPECT_EQ(file.at("a"), (IniSection{{"k", "1"}}));
  EXPECT_EQ(file.at("b"), (IniSection{{"k", "3"}}));
}

TEST(AwsSharedFiles, NestedSettingsNamedSectionsAndProfileNames) {
  SharedFiles files;
  // An indented line below a key with an empty value is a setting of that key and is stored as
  // "s3.max_concurrent_requests". The sts lines show that one blank of indent is enough and that
  // no blanks are needed around the equals sign.
  files.config = parse_ini(
      "[profile dev]\nregion = eu-north-1\ns3 =\n  max_concurrent_requests = 20\n  multipart_chunksize = 16MB\n"
      "services = local\n[services local]\nec2 =\n  endpoint_url = https://ec2.local\nsts=\n endpoint_url=https://sts\n"
      "[sso-session \"corp\"]\nsso_region = eu-west-1\n[default]\nregion = us-east-2\n[profiles x]\n");
  files.credentials = parse_ini("[dev]\nregion = ap-south-1\n[ops]\naws_access_key_id = A\n");
  const auto dev = profile_section(files, "dev");
  ASSERT_TRUE(dev.has_value());
  // Only the repeated key is overridden. The s3 settings checked next come from the config file's
  // section of the same profile.
  EXPECT_EQ(value_of(*dev, "region"), "ap-south-1") << "the credentials file wins";
  EXPECT_EQ(value_of(*dev, "s3.max_concurrent_requests"), "20");
  EXPECT_EQ(value_of(*dev, "s3.multipart_chunksize"), "16MB");
  // The nested lines must not become part of the parent key's own value.
  EXPECT_EQ(value_of(*dev, "s3"), "");
  const auto services = named_section(files, "services", "local");
  ASSERT_TRUE(services.has_value());
  EXPECT_EQ(value_of(*services, "ec2.endpoint_url"), "https://ec2.local");
  EXPECT_EQ(value_of(*services, "sts.endpoint_url"), "https://sts");
  // The header quotes the name as "corp", while the lookup uses the bare name.
  EXPECT_EQ(value_of(*named_section(files, "sso-session", "corp"), "sso_region"), "eu-west-1");
  EXPECT_FALSE(named_section(files, "services", "other").has_value());
  EXPECT_FALSE(profile_section(files, "absent").has_value());
  // The names come from both files, and dev is listed once although both have it. The services,
  // sso-session and "profiles x" headers name no profile. The order is not that of the files,
  // since config has dev before default.
  EXPECT_EQ(profile_names(files), (std::vector<std::string>{"default", "dev", "ops"}));
}

class SharedFileReading : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array and not a string literal, because mkdtemp writes the name it chose over the
    // XXXXXX.
    char folder_template[] = "/tmp/varnmoor-aws-XXXXXX";
    ASSERT_NE(mkdtemp(folder_template), nullptr);
    folder_ = folder_template;
  }
  void TearDown() override { fs::remove_all(folder_); }
  fs::path folder_;
};

TEST_F(SharedFileReading, MissingFileIsEmptyAndOversizedOrFolderIsRefusedWithoutItsText) {
  // A user without one of the files is an ordinary case, so absence gives empty text and no
  // failure.
  EXPECT_EQ(read_shared_file(folder_ / "absent"), "");

  // The limit is inclusive: a file of exactly this size is read whole.
  const std::string at_limit(MAX_SHARED_FILE_BYTES, '#');
  write_file_atomic(folder_ / "at-limit", at_limit);
  EXPECT_EQ(read_shared_file(folder_ / "at-limit").size(), MAX_SHARED_FILE_BYTES);

  const std::string secret = "aws_secret_access_key = TOPSECRETVALUE\n";
  write_file_atomic(folder_ / "too-big", "[dev]\n" + secret + std::string(MAX_SHARED_FILE_BYTES, '#'));
  try {
    read_shared_file(folder_ / "too-big");
    FAIL() << "an oversized file was read";
  } catch (const std::runtime_error& error) {
    const std::string message = error.what();
    EXPECT_NE(message.find((folder_ / "too-big").string()), std::string::npos) << message;
    EXPECT_NE(message.find("larger than 1 MiB"), std::string::npos) << message;
    EXPECT_EQ(message.find("TOPSECRETVALUE"), std::string::npos) << message;
  }
  // The folder exists but is no file, so it must fail and not pass for a missing file, which would
  // read as empty.
  EXPECT_THROW(read_shared_file(folder_), std::runtime_error);
}

// Which of two sections or two values the operator meant cannot be told: the
// AWS command line refuses such a file, and so do the readers of real files.
TEST_F(SharedFileReading, RepeatedSectionsKeysAndProfilesRefuseTheFile) {
  struct Case {
    const char* file;  // "config" or "credentials"
    const char* text;
    const char* message;  // after "Unable to parse config file: PATH: "; empty when the file is read
  };
  const Case cases[] = {
      {"config", "[profile dev]\nregion = a\n[profile ops]\n\n[profile dev]\naws_secret_access_key = TOPSECRET\n",
       "line 5 repeats the section [profile dev] of line 1. The AWS command line refuses such a file too: merge them "
       "into one section"},
      {"config", "[default]\nregion = a\n[profile default]\nregion = b\n",
       "the sections [default] (line 1) and [profile default] (line 3) are both the profile 'default'"},
      {"config", "[profile dev]\n[profile   \"dev\"]\n",
       "the sections [profile dev] (line 1) and [profile   \"dev\"] (line 2) are both the profile 'dev'"},
      {"config", "[sso-session corp]\nsso_region = a\n[sso-session corp]\n",
       "line 3 repeats the section [sso-session corp] of line 1"},
      {"credentials", "[dev]\naws_secret_access_key = TOPSECRET\nAWS_Secret_Access_Key = OTHERSECRET\n",
       "line 3 repeats the key aws_secret_access_key of the section [dev] of line 2. The AWS command line refuses "
       "such a file too: keep the line with the value meant and remove the other"},
      {"credentials", "[dev]\r\n[x]\r\n[dev]\r\n", "line 3 repeats the section [dev] of line 1"},
      // What the AWS command line reads.
      {"config", "[profile dev]\ns3 =\n  max_bandwidth = 1\n  max_bandwidth = 2\n", ""},
      {"config", "[profile dev]\n[sso-session dev]\n[services dev]\n[dev]\n", ""},
      {"credentials", "[dev]\naws_access_key_id = A\n[profile dev]\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const SharedFilePaths paths{.credentials = folder_ / "credentials", .config = folder_ / "config"};
    // Both files go before each case, since one left by the case before could be refused in place
    // of the one under test. Removing a file that is not there is no error.
    fs::remove(paths.credentials);
    fs::remove(paths.config);
    const fs::path written = std::string(c.file) == "config" ? paths.config : paths.credentials;
    write_file_atomic(written, c.text);
    if (*c.message == '\0') {
      EXPECT_NO_THROW(load_shared_files(paths));
      continue;
    }
    // Both ways of loading must refuse the file. load_profile asks for "dev" even where the repeat
    // is in another section, such as [sso-session corp], so one repeat anywhere refuses the whole
    // file and not just the profile it touches.
    for (const auto& read : {std::function<void()>([&] { load_shared_files(paths); }),
                             std::function<void()>([&] { load_profile("dev", paths); })}) {
      try {
        read();
        ADD_FAILURE() << "the file was read";
      } catch (const std::runtime_error& error) {
        const std::string message = error.what();
        EXPECT_NE(message.find("Unable to parse config file: " + written.string() + ": " + c.message),
                  std::string::npos)
            << message;
        // The search is case-sensitive. It catches TOPSECRET and OTHERSECRET but not the key name,
        // which the message gives in small letters and is allowed to show.
        EXPECT_EQ(message.find("SECRET"), std::string::npos) << message;
      }
    }
  }
  // Only the config file is written anew. The credentials file of the last case is still there,
  // but it has no s3 settings, so the value read below can come only from config.
  write_file_atomic(folder_ / "config", "[profile dev]\ns3 =\n  max_bandwidth = 1\n  max_bandwidth = 2\n");
  const SharedFiles files = load_shared_files({.credentials = folder_ / "credentials", .config = folder_ / "config"});
  EXPECT_EQ(value_of(*profile_section(files, "dev"), "s3.max_bandwidth"), "2") << "the last nested value, as botocore";
}

TEST_F(SharedFileReading, FilesUnderHomeOrNamedByTheEnvironment) {
  // Copied into a string at once, because the pointer from getenv may no longer hold the old value
  // after the setenv below.
  const std::string saved_home = std::getenv("HOME") ? std::getenv("HOME") : "";
  ::setenv("HOME", folder_.c_str(), 1);
  ::unsetenv("AWS_SHARED_CREDENTIALS_FILE");
  ::unsetenv("AWS_CONFIG_FILE");
  const SharedFilePaths defaults = shared_file_paths();
  EXPECT_EQ(defaults.credentials, folder_ / ".aws" / "credentials");
  EXPECT_EQ(defaults.config, folder_ / ".aws" / "config");

  fs::create_directories(folder_ / ".aws");
  write_file_atomic(folder_ / ".aws" / "config", "[profile ops]\nregion = eu-west-3\n");
  // This file lies outside .aws, so its key can be found only through the variable set next. The
  // leading ~ reaches the program as written, with no shell to expand it. Taken literally, the
  // path would name no file and the profile would have no key.
  write_file_atomic(folder_ / "elsewhere", "[ops]\naws_access_key_id = AKIAOPS\n");
  ::setenv("AWS_SHARED_CREDENTIALS_FILE", "~/elsewhere", 1);
  // Each path is chosen on its own: the credentials file comes from the variable while config
  // stays at its default under HOME. The load has to come before the two lines that restore the
  // environment.
  const auto profile = load_profile("ops", shared_file_paths());
  ::unsetenv("AWS_SHARED_CREDENTIALS_FILE");
  ::setenv("HOME", saved_home.c_str(), 1);
  // Checked only after HOME is put back, because a failing ASSERT returns at once and would leave
  // the changed HOME to the tests that follow.
  ASSERT_TRUE(profile.has_value());
  EXPECT_EQ(profile->access_key_id, "AKIAOPS");
  EXPECT_EQ(profile->region, "eu-west-3");
}

}  // namespace
}  // namespace varnmoor::credentials_store
