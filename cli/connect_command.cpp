/*
 * Builds the `connect` command, which resolves a live session from the options, opens the provider
 * and makes one connection test. The account details go to standard output, retry notices and the
 * failure message to standard error. Session problems leave as exceptions, while an AWSError from
 * the test becomes exit status 1.
 */
#include <iostream>

#include <fmt/format.h>

#include "commands.h"
#include "live_session.h"
#include "provider/aws_error.h"

namespace varnmoor::cli {

Command connect_command() {
  std::vector<OptionSyntax> options{REGION_OPTION};
  // The range-for keeps the returned vector alive for the whole loop, so its elements can be moved
  // out.
  for (auto& option : live_connection_options()) options.push_back(std::move(option));
  return {{.name = "connect",
           .summary = "Test the connection to the live AWS account: check the credentials with STS and EC2 and\n"
                      "print the account, ARN, user id and region. Exit status 1 when the test fails.",
           .options = std::move(options)},
          [](const ParsedArgs& args) {
            // The retry hook set below must be in place before live_account(), which hands
            // session.options to the provider factory.
            LiveSession session = resolve_live_session(args);
            // A peer that does not answer takes a minute per attempt: say which one it is on.
            session.options.transport.on_retry = [](const RetryNotice& notice) {
              std::cerr << fmt::format("varnmoor-cli: {}: attempt {} of {} failed ({}); trying again, attempt {} of {}\n",
                                       notice.what, notice.failed_attempt, notice.max_attempts, notice.reason,
                                       notice.failed_attempt + 1, notice.max_attempts)
                        << std::flush;
            };
            // An endpoint URL the transport refuses is a usage error, told before any request.
            const std::shared_ptr<Provider> live = live_account(session);
            AccountInfo account;
            try {
              account = live->test_connection();
            } catch (const AWSError& error) {
              // Exceptions of other types are not caught here and pass on to the caller of the
              // command.
              std::cerr << "varnmoor-cli: connection test failed: " << error.display() << "\n";
              return EXIT_PROBLEMS;
            }
            std::cout << fmt::format(
                "Account:     {}\nARN:         {}\nUser ID:     {}\nRegion:      {}\nCredentials: {}\n{}\n",
                account.account_id, account.arn, account.user_id, account.region, session.credentials_source,
                account.detail);
            return EXIT_OK;
          }};
}

}  // namespace varnmoor::cli
