// Moving an MGN server back one phase, as an operator does when a test or a
// cutover is not accepted:
// - from "Test passed" or "Test failed": marked ready for test, its test
//   instances terminated; it stands in sync again, held after replication;
// - from "Cutover finalizing" (not finalized): marked ready for cutover, its
//   cutover instances terminated; it stands at "Test passed", held after the test.
// The life cycle is changed before the termination, which MGN refuses while a
// server is testing or cutting over. Every step is in the history and log and
// on disk before its request; a revert interrupted half-way is done again the
// same way (a life cycle already changed is not changed again).
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "provider/provider.h"

namespace varnmoor {

// What a revert needs of its caller.
struct RevertHooks {
  // The server's newest record, to be kept (the journal).
  std::function<void(const SourceServer& server)> record;
  // Returns once the server's records are on disk.
  std::function<void(const SourceServer& server)> make_durable;
  std::function<void(const std::string& message, LogLevel level, const SourceServer& server)> log;
};

// Why the server cannot be moved back, as a sentence naming it; absent when it can.
std::optional<std::string> revert_refusal(const SourceServer& server);

// Moves the server (one revert_refusal allows) back one phase in place.
// Throws AWSError when a request fails; the record shows how far it got.
void revert_server(Provider& aws, SourceServer& server, const RevertHooks& hooks);

}  // namespace varnmoor
