// Where the profile in use was named decides whether it is the only source of
// keys, and how its failures name that place.
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>

#include "credentials/credential_chain.h"
#include "scoped_environment.h"
#include "support/test_files.h"

namespace varnmoor::credentials {
namespace {

// Shared files holding one profile "p" with static keys, and the environment's
// own keys beside them.
class ProfileChoiceTest : public ::testing::Test {
 protected:
  // Only the credentials file is written. The config path handed out by environment() names a file
  // that does not exist, which counts as an empty one.
  ProfileChoiceTest() {
    std::ofstream(folder_.path() / "credentials")
        << "[p]\naws_access_key_id = AKIAPROFILEKEY000001\naws_secret_access_key = profile-secret\n";
  }
  std::vector<std::pair<std::string, std::string>> environment(const std::string& aws_profile) const {
    // Both paths lead into the test's own folder, so the real files of whoever runs the test are
    // not read. The environment's keys are complete in each case, so the source that resolves
    // shows whether the profile or the environment came first.
    std::vector<std::pair<std::string, std::string>> values = {
        {"AWS_SHARED_CREDENTIALS_FILE", (folder_.path() / "credentials").string()},
        {"AWS_CONFIG_FILE", (folder_.path() / "config").string()},
        {"AWS_ACCESS_KEY_ID", "AKIAENVIRONMENTKEY01"},
        {"AWS_SECRET_ACCESS_KEY", "environment-secret"}};
    // An empty argument leaves AWS_PROFILE unset, which is not the same as setting it to an empty
    // string.
    if (!aws_profile.empty()) values.emplace_back("AWS_PROFILE", aws_profile);
    return values;
  }
  const std::vector<std::string> cleared_ = {"AWS_PROFILE", "AWS_SESSION_TOKEN", "AWS_ROLE_ARN",
                                             "AWS_WEB_IDENTITY_TOKEN_FILE"};
  varnmoor::testing::TempFolder folder_;
};

TEST_F(ProfileChoiceTest, AProfileNamedForTheRunIsTheOnlySourceAndAwsProfileComesAfterTheEnvironment) {
  // given_by is what the caller passes in and origin is what must come out. They differ when no
  // name is given: the third case passes COMMAND_LINE and gets AWS_PROFILE.
  const struct {
    std::optional<std::string> named;
    ProfileOrigin given_by;
    std::string aws_profile;
    ProfileOrigin origin;
    std::string source;
  } cases[] = {
      {"p", ProfileOrigin::COMMAND_LINE, "", ProfileOrigin::COMMAND_LINE, "profile 'p'"},
      {"p", ProfileOrigin::WINDOW, "other", ProfileOrigin::WINDOW, "profile 'p'"},
      {std::nullopt, ProfileOrigin::COMMAND_LINE, "p", ProfileOrigin::AWS_PROFILE, "environment"},
      {std::nullopt, ProfileOrigin::WINDOW, "", ProfileOrigin::DEFAULT, "environment"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(to_string(c.given_by) + " / AWS_PROFILE=" + c.aws_profile);
    const ScopedEnvironment scoped(cleared_, environment(c.aws_profile));
    const ProfileChoice choice = choose_profile(c.named, c.given_by);
    EXPECT_EQ(choice.given_by, c.origin);
    // The expected name follows the same order of choice: the name given, then AWS_PROFILE, then
    // "default". The last case has neither of the first two and expects "default", which is
    // accepted although the files hold only "p".
    EXPECT_EQ(choice.name, c.named.value_or(c.aws_profile.empty() ? "default" : c.aws_profile));
    const auto resolved = resolve_credentials(choice, ChainContext{});
    ASSERT_TRUE(resolved);
    EXPECT_EQ(resolved->source, c.source);
  }
}

TEST_F(ProfileChoiceTest, AMissingProfileNamesWhereItWasNamed) {
  // An empty name is an error of its own, unlike std::nullopt, which falls through to AWS_PROFILE
  // or the default.
  const struct {
    std::optional<std::string> named;
    ProfileOrigin given_by;
    std::string aws_profile;
    std::string message;
  } cases[] = {
      {"absent", ProfileOrigin::COMMAND_LINE, "", "the profile 'absent' (from --profile) is not in "},
      {"absent", ProfileOrigin::WINDOW, "p", "the profile 'absent' (from the window) is not in "},
      {std::nullopt, ProfileOrigin::COMMAND_LINE, "absent", "the profile 'absent' (from AWS_PROFILE) is not in "},
      {"", ProfileOrigin::COMMAND_LINE, "", "--profile needs a profile name"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    const ScopedEnvironment scoped(cleared_, environment(c.aws_profile));
    try {
      choose_profile(c.named, c.given_by);
      ADD_FAILURE() << "chosen";
    } catch (const std::runtime_error& error) {
      // rfind with position 0 matches only at the start of the text. The rest of the message is
      // left open because it follows "is not in " and may vary with the folder.
      EXPECT_EQ(std::string(error.what()).rfind(c.message, 0), 0u) << error.what();
    }
  }
}

}  // namespace
}  // namespace varnmoor::credentials
