// The run journal and resumed runs against the simulated account: what is on
// disk before each creating request, and that a run interrupted at any step
// finishes on the next one without creating anything twice.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

#include <stdlib.h>

#include "models/project.h"
#include "models/project_journal.h"
#include "models/run_attempt.h"
#include "orchestrator/run_journal.h"
#include "run_fixture.h"
#include "util/file_io.h"
#include "util/json.h"

namespace varnmoor {
namespace {

using namespace testing;
namespace fs = std::filesystem;

// A fresh folder under the system's temporary folder, removed with the object.
class TempFolder {
 public:
  TempFolder() {
    // A std::string with writable data, because mkdtemp replaces the X characters in place. The
    // length does not change, so the string can be used as the path afterwards.
    std::string pattern = (fs::temp_directory_path() / "varnmoor-journal-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempFolder() {
    // The overload with an error code keeps remove_all from throwing for a file system error,
    // since an exception leaving a destructor would end the test program.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

MigrationProject project_of(const std::vector<SourceServer>& servers) {
  MigrationProject project;
  project.servers = servers;
  project.target = complete_target();
  return project;
}

// Returns a reference into the given project. With a temporary, as in
// server_named(MigrationProject::load(file), "web"), it is valid only to the end of that full
// expression, so copy what is needed later.
const SourceServer& server_named(const MigrationProject& project, const std::string& host) {
  for (const auto& server : project.servers) {
    if (server.hostname == host) return server;
  }
  // Throwing makes a server missing from the file fail the test with its name, and spares the
  // callers a null check.
  throw std::runtime_error("no server " + host);
}

// ---- the journal alone -----------------------------------------------------------

TEST(RunJournal, ChangesWaitForTheIntervalButABarrierWritesAtOnce) {
  TempFolder folder;
  const fs::path file = folder.path() / "fleet.json";
  SourceServer web = make_server("web");
  // With an hour as the interval the timer cannot fire during the test, so each write counted
  // below was caused by a barrier or by flush.
  RunJournal journal(project_of({web, make_server("db")}), file, {.interval = std::chrono::hours(1)});

  for (int i = 0; i < 50; ++i) {
    web.progress = i;
    journal.record(web);
  }
  EXPECT_EQ(journal.writes(), 0u) << "changes nobody waits for gather for the interval";
  // Creating the journal does not write the project either: the file appears with the first real
  // write.
  EXPECT_FALSE(fs::exists(file));

  web.run.edit().target_instance_ids = {"i-0123"};
  journal.record(web);
  // The barrier returns only when this server's latest record is on disk. It takes the uid, so a
  // caller waits for its own server and need not know what else is pending.
  journal.make_durable(web.uid());
  EXPECT_EQ(journal.writes(), 1u) << "fifty-one changes, one write";
  const MigrationProject on_disk = MigrationProject::load(file);
  EXPECT_EQ(server_named(on_disk, "web").run->target_instance_ids, std::vector<std::string>{"i-0123"});
  // The loop ends at 49, so the one write holds the newest value and none of those in between.
  EXPECT_EQ(server_named(on_disk, "web").progress, 49);
  EXPECT_EQ(on_disk.servers.size(), 2u) << "servers the run does not touch stay in the file";

  // web's last record is already on disk and db was never recorded, so neither barrier has
  // anything to wait for and the count stays at 1.
  journal.make_durable(web.uid());
  journal.make_durable(make_server("db").uid());
  EXPECT_EQ(journal.writes(), 1u) << "nothing new to write for either server";

  // Unchanged servers' parts of the file are kept from the last write: the
  // text stays what saving the whole project gives.
  SourceServer db = make_server("db");
  // A key the model does not know, with a line break inside its value: it has to come out of the
  // kept parts in the same bytes as out of a whole save.
  db.unknown_keys = Json{{"note", "line one\nline two"}};
  journal.record(db);
  journal.flush();
  EXPECT_EQ(read_file(file), journal.project().to_text());
}

TEST(RunJournal, WritesWithinTheIntervalAndOnDestruction) {
  TempFolder folder;
  const fs::path file = folder.path() / "fleet.json";
  SourceServer web = make_server("web");
  {
    // Short enough for the timer to fire soon. No barrier or flush is called in this test, so the
    // first write can come only from the interval.
    RunJournal journal(project_of({web}), file, {.interval = std::chrono::milliseconds(20)});
    web.run.edit().import_task_id = "import-ami-1";
    journal.record(web);
    // Waits for the writer's own timer (the bound only fails a hung writer).
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (journal.writes() == 0 && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::yield();
    }
    // One change gives exactly one write. The assertion also ends the test here if the loop above
    // ran into its time limit.
    ASSERT_EQ(journal.writes(), 1u);
    EXPECT_EQ(server_named(MigrationProject::load(file), "web").run->import_task_id, "import-ami-1");

    web.run.edit().ami_id = "ami-1";
    // The block ends right after this, most likely before the interval is over. Whichever comes
    // first, the timer or the destructor, the change must be on disk once the journal is gone.
    journal.record(web);
  }
  EXPECT_EQ(server_named(MigrationProject::load(file), "web").run->ami_id, "ami-1")
      << "the last change is kept at the end";
}

TEST(RunJournal, AFailedWriteStopsTheBarrierWithTheReason) {
  TempFolder folder;
  // The folder "gone" is never created, so every write to this path fails.
  const fs::path file = folder.path() / "gone" / "fleet.json";
  SourceServer web = make_server("web");
  RunJournal journal(project_of({web}), file, {.interval = std::chrono::hours(1)});
  web.run.edit().client_tokens["RunInstances"] = "t-1";
  journal.record(web);
  try {
    journal.make_durable(web.uid());
    // FAIL records the failure and returns without throwing, so the handler below cannot mistake
    // it for the error the barrier should raise.
    FAIL() << "a barrier whose write failed returned";
  } catch (const std::runtime_error& error) {
    // The message has to name the file and say that creating stops, because an engine that went on
    // without a durable token could not recognise its own request after a crash.
    EXPECT_NE(std::string(error.what()).find(file.string()), std::string::npos) << error.what();
    EXPECT_NE(std::string(error.what()).find("nothing more is created"), std::string::npos) << error.what();
  }
  // The reason stays readable after the throw. The journal is then destroyed with the folder still
  // missing, so its destructor has to cope with a write that cannot succeed.
  EXPECT_FALSE(journal.last_error().empty());
}

// The journal's lines, one per record appended.
std::vector<Json> journal_lines(const fs::path& project_file) {
  std::vector<Json> lines;
  const std::string text = read_file(journal_path_of(project_file));
  // Each pass moves on to the character behind a line break. Every record must therefore end with
  // one, including the last.
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find('\n', at);
    lines.push_back(parse_json(std::string_view(text).substr(at, end - at)));
    at = end + 1;
  }
  return lines;
}

TEST(RunJournal, ABarrierAppendsOnlyTheChangedRecordsAndTheEndFoldsThemIntoTheProject) {
  TempFolder folder;
  const fs::path file = folder.path() / "fleet.json";
  SourceServer web = make_server("web");
  SourceServer db = make_server("db");
  // Three servers, of which app is never recorded: no line for it may turn up in the journal.
  RunJournal journal(project_of({web, db, make_server("app")}), file, {.interval = std::chrono::hours(1)});

  web.run.edit().client_tokens["RunInstances"] = "t-1";
  journal.record(web);
  journal.make_durable(web.uid());
  EXPECT_FALSE(fs::exists(journal_path_of(file))) << "the first write is the whole project";
  // Kept as bytes, to show further down that the barriers after the first leave the project file
  // alone.
  const std::string first_write = read_file(file);

  web.run.edit().target_instance_ids = {"i-1"};
  journal.record(web);
  journal.make_durable(web.uid());
  db.run.edit().import_task_id = "import-ami-1";
  journal.record(db);
  journal.make_durable(db.uid());
  // Rewriting the whole project at each barrier would cost more with every server in it. Appending
  // costs one record.
  EXPECT_EQ(read_file(file), first_write) << "the project file is not rewritten at a barrier";
  const std::vector<Json> lines = journal_lines(file);
  ASSERT_EQ(lines.size(), 2u) << "one line per changed record";
  EXPECT_EQ(lines[0]["uid"], web.uid());
  EXPECT_EQ(lines[1]["uid"], db.uid());
  // A load puts the project file and its lines together, so both changes are visible although the
  // file itself holds neither.
  const MigrationProject loaded = MigrationProject::load(file);
  EXPECT_EQ(server_named(loaded, "web").run->target_instance_ids, std::vector<std::string>{"i-1"});
  EXPECT_EQ(server_named(loaded, "db").run->import_task_id, "import-ami-1");

  journal.flush();
  EXPECT_FALSE(fs::exists(journal_path_of(file))) << "the end leaves no journal";
  EXPECT_EQ(read_file(file), journal.project().to_text());
  // The first whole write counts as one compaction and the fold at flush as the second. The two
  // appends in between do not count.
  EXPECT_EQ(journal.stats().compactions, 2u);
}

// Every barrier's record is readable by a load, whether it went to the journal
// or into a compaction, which comes when the journal outgrows the project.
TEST(RunJournal, ACompactionComesWhenTheJournalOutgrowsItsShareOfTheProject) {
  TempFolder folder;
  const fs::path file = folder.path() / "fleet.json";
  SourceServer web = make_server("web");
  // A share of 1.0 lets the journal grow to the size of the project file, and a floor of 0 keeps
  // the small size of this project from putting the compaction off.
  RunJournal journal(project_of({web, make_server("db")}), file,
                     {.interval = std::chrono::hours(1), .compact_share = 1.0, .compact_floor_bytes = 0});
  for (int i = 0; i < 12; ++i) {
    web.run.edit().target_instance_ids = {"i-" + std::to_string(i)};
    journal.record(web);
    journal.make_durable(web.uid());
    // Loaded after every barrier, because the record must be found both in the rounds that append
    // and in those that rewrite the project.
    EXPECT_EQ(server_named(MigrationProject::load(file), "web").run->target_instance_ids,
              std::vector<std::string>{"i-" + std::to_string(i)});
    // Right after a compaction there is no journal, and asking for the size of a missing file
    // would throw.
    if (fs::exists(journal_path_of(file))) {
      EXPECT_LE(fs::file_size(journal_path_of(file)), fs::file_size(file)) << "at barrier " << i;
    }
  }
  const RunJournalStats stats = journal.stats();
  // One compaction is the first whole write, so more than two means that growth caused at least
  // two others within the twelve barriers.
  EXPECT_GT(stats.compactions, 2u);
  EXPECT_LT(stats.compactions, 12u) << "most barriers only append";
}

// A file replaced behind the run (a window saving over it) has a new stamp, so
// lines appended for the old one would be ignored: the next write is whole.
TEST(RunJournal, AProjectFileReplacedBehindTheRunIsRewrittenWholeNotAppendedTo) {
  TempFolder folder;
  const fs::path file = folder.path() / "fleet.json";
  SourceServer web = make_server("web");
  RunJournal journal(project_of({web}), file, {.interval = std::chrono::hours(1)});
  journal.record(web);
  journal.make_durable(web.uid());
  MigrationProject other = MigrationProject::load(file);
  // Saving gives the file a new stamp although its servers are the same. That alone makes lines
  // with the old stamp worthless.
  other.save(file);

  web.run.edit().target_instance_ids = {"i-1"};
  journal.record(web);
  journal.make_durable(web.uid());
  // Had i-1 been appended under the old stamp, the load would ignore that line and web would come
  // back without an instance.
  EXPECT_EQ(server_named(MigrationProject::load(file), "web").run->target_instance_ids,
            std::vector<std::string>{"i-1"});
}

// ---- the engine with a journal ----------------------------------------------------

// Checks, at each creating request and each wait, what the journal holds: the
// request's token on disk before it goes out, the answered id recorded before
// any wait on it.
class WatchedAccount : public SimulatedAWS {
 public:
  // The high speed and the latency of zero keep the simulated waits short, so whole migrations fit
  // into a test.
  WatchedAccount(fs::path file) : SimulatedAWS(valid_credentials(), {.speed = 100000.0, .latency_scale = 0.0}), file_(std::move(file)) {}
  // Set by the test after construction and before the engine starts. expect_recorded dereferences
  // it, so it may not be empty while a run is on.
  std::shared_ptr<RunJournal> journal;
  // Collected during the run instead of stopping it, so one test shows every broken rule. Written
  // under mutex_, and read without it once run_batch has returned.
  std::vector<std::string> faults;

  std::string start_instance(const SourceServer& server, const std::string& ami, const std::string& type,
                             const TargetConfig& target, const std::string& token) override {
    expect_on_disk(
        server.hostname,
        [&](const SourceServer& s) {
          // The presence of the key is checked first because at throws without it. The token must
          // equal the one in this request: any other on disk would not help a resumed run to
          // recognise the launch. VMIE also needs its import ids, since it launches the image that
          // the import made.
          return s.run->client_tokens.contains("RunInstances") && s.run->client_tokens.at("RunInstances") == token &&
                 (server.method != MigrationMethod::VMIE || (!s.run->import_task_id.empty() && !s.run->ami_id.empty()));
        },
        "RunInstances token (and the import's ids) on disk before RunInstances");
    // The real call comes after the check. The other way round, a token written too late could
    // pass unnoticed.
    return SimulatedAWS::start_instance(server, ami, type, target, token);
  }
  InstanceInfo wait_for_instance(const std::string& id, const ProgressCallback& on_progress) override {
    // A wait is given only the id, not the server, so it is enough that some server's record holds
    // it.
    expect_recorded(
        id,
        [&](const SourceServer& s) {
          return std::find(s.run->target_instance_ids.begin(), s.run->target_instance_ids.end(), id) !=
                 s.run->target_instance_ids.end();
        },
        "instance id recorded before the wait for it to run");
    return SimulatedAWS::wait_for_instance(id, on_progress);
  }
  std::string vmie_upload_image(const SourceServer& server, const std::string& bucket, const ProgressCallback& on_progress,
                                const ImageUploadOptions& options) override {
    if (options.resume) fault(server.hostname + ": a fresh upload asked to resume");
    const ImageUpload begun{"upload-1", bucket, vmie_object_key(server), 8 << 20, false};
    // Hands the engine the upload's id before the simulated upload begins. The callback has to
    // make it durable before it returns, as the next check reads the disk at once.
    options.on_record(begun);
    expect_on_disk(
        server.hostname, [&](const SourceServer& s) { return s.run->image_upload == begun; },
        "the upload id on disk before the first part is sent");
    return SimulatedAWS::vmie_upload_image(server, bucket, on_progress, options);
  }
  std::string vmie_import_image(const SourceServer& server, const std::string& bucket, const std::string& key,
                                const std::string& role, const std::string& token) override {
    expect_on_disk(
        server.hostname, [&](const SourceServer& s) { return s.run->client_tokens.contains("ImportImage"); },
        "ImportImage token on disk before ImportImage");
    return SimulatedAWS::vmie_import_image(server, bucket, key, role, token);
  }
  // The wait creates nothing, so the id need only be in the journal's memory. Were it lost in a
  // crash, the token on disk could still lead back to the task.
  ImportTaskInfo vmie_wait_for_import(const std::string& id, const ProgressCallback& on_progress, double timeout) override {
    expect_recorded(
        id, [&](const SourceServer& s) { return s.run->import_task_id == id; },
        "import task id recorded before the wait");
    return SimulatedAWS::vmie_wait_for_import(id, on_progress, timeout);
  }
  JobInfo mgn_wait_for_job(const std::string& id, const ProgressCallback& on_progress, double timeout) override {
    expect_recorded(
        id,
        [&](const SourceServer& s) {
          return std::find(s.run->mgn_job_ids.begin(), s.run->mgn_job_ids.end(), id) != s.run->mgn_job_ids.end();
        },
        "job id recorded before the wait");
    return SimulatedAWS::mgn_wait_for_job(id, on_progress, timeout);
  }
  std::string mgn_start_cutover(SourceServer& server) override {
    // The whole list of job ids is compared, so a job that the engine knows and the file lacks is
    // a fault. Otherwise a crash after this request could leave the test job without a record.
    expect_on_disk(
        server.hostname, [&](const SourceServer& s) { return s.run->mgn_job_ids == server.run->mgn_job_ids; },
        "the test job's id on disk before StartCutover");
    return SimulatedAWS::mgn_start_cutover(server);
  }

 private:
  void expect_on_disk(const std::string& host, const std::function<bool(const SourceServer&)>& holds,
                      const std::string& what) {
    // Loads afresh for each check, just as a program started after a crash would, with the lines
    // of the journal applied. Nothing in memory can hide a missing write.
    if (!holds(server_named(MigrationProject::load(file_), host))) fault(host + ": " + what);
  }
  void expect_recorded(const std::string& id, const std::function<bool(const SourceServer&)>& holds,
                       const std::string& what) {
    // Kept in a local so that begin and end below belong to the same project.
    const MigrationProject recorded = journal->project();
    if (std::none_of(recorded.servers.begin(), recorded.servers.end(), holds)) fault(id + ": " + what);
  }
  void fault(const std::string& text) {
    // Faults can come from the engine's own threads, so the list is changed under the lock.
    std::lock_guard lock(mutex_);
    faults.push_back(text);
  }
  fs::path file_;
  std::mutex mutex_;
};

TEST(DurableRun, TokensAreOnDiskBeforeEachCreatingRequestAndIdsRecordedBeforeEachWait) {
  TempFolder folder;
  const fs::path file = folder.path() / "fleet.json";
  // One server for each method, so that each kind of creating request and wait is passed at least
  // once.
  const std::vector<SourceServer> fleet{planned("mgn1", MigrationMethod::MGN), planned("img1", MigrationMethod::VMIE),
                                        planned("new1", MigrationMethod::EC2)};
  auto account = std::make_shared<WatchedAccount>(file);
  // An interval far beyond the run: every write the checks see comes from a barrier.
  account->journal = std::make_shared<RunJournal>(project_of(fleet), file, RunJournalOptions{.interval = std::chrono::hours(1)});
  OrchestratorOptions options = run_options();
  // The engine writes to the same journal that the account reads, which is why its checks see
  // exactly what the engine recorded.
  options.journal = account->journal;
  // A fixed id makes the beginning of the tokens predictable for the check further down.
  options.run_id = "run-0123456789ab";
  Orchestrator engine(account, options);
  const RunResult run = run_batch(engine, fleet);
  EXPECT_TRUE(account->faults.empty()) << ::testing::PrintToString(account->faults);

  account->journal->flush();
  const MigrationProject saved = MigrationProject::load(file);
  for (const auto& server : saved.servers) EXPECT_EQ(server.state, ServerState::COMPLETED) << server.hostname;
  const auto& tokens = server_named(saved, "img1").run->client_tokens;
  // Checked first because at throws for an absent key.
  ASSERT_TRUE(tokens.contains("ImportImage") && tokens.contains("RunInstances"));
  EXPECT_TRUE(tokens.at("RunInstances").starts_with("run-0123456789ab-RunInstances-")) << "made from the run";
  // Both servers belong to one run and make the same request. With equal tokens EC2 would take the
  // second launch for a repeat of the first.
  EXPECT_NE(tokens.at("RunInstances"), server_named(saved, "new1").run->client_tokens.at("RunInstances"))
      << "and from the server";
  EXPECT_LE(tokens.at("RunInstances").size(), 64u) << "EC2 takes at most 64 characters";
}

// A run stopped right after the named request was answered: the file as it
// was on disk at that moment (a kill), or the run's final record (a cancel).
struct Interruption {
  const char* name;
  MigrationMethod method;
  const char* after;       // the request whose answer the interruption follows
  bool kill;               // take the file on disk; else the cancelled run's final records
  ServerState resumes_at;  // as the log of the second run says
};

// Breaks one chosen step of a run by throwing in place of the answer. The simulated account keeps
// what it has created, as the real one would, so the next run with the same object meets those
// leftovers.
class InterruptingAccount : public SimulatedAWS {
 public:
  InterruptingAccount(fs::path file, std::string after, bool kill)
      : SimulatedAWS(valid_credentials(), {.speed = 100000.0, .latency_scale = 0.0}),
        file_(std::move(file)), after_(std::move(after)), kill_(kill) {}
  // Good for one interruption: interrupt clears it, so a later run on the same account gets
  // through. Still being true after a run means that the named point was not reached. It has no
  // lock, as each test with this account runs a single server.
  bool armed = true;
  MigrationProject crash_copy;  // what a load of the destination (and its journal) gave at the interruption
  // Each upload: whether it was asked to resume, and the upload its server's record named.
  std::vector<std::pair<bool, std::optional<ImageUpload>>> uploads;

  std::string vmie_upload_image(const SourceServer& s, const std::string& b, const ProgressCallback& p,
                                const ImageUploadOptions& o) override {
    // Noted before anything else happens, so the record shown is the one the engine came with.
    uploads.push_back({o.resume, s.run->image_upload});
    // Only a fresh upload announces its id. A resumed one must already have it in the server's
    // record.
    if (!o.resume) o.on_record({"upload-1", b, vmie_object_key(s), 8 << 20, false});
    auto key = SimulatedAWS::vmie_upload_image(s, b, p, o);
    // The upload is done but the engine does not learn of it. Its record still names an unfinished
    // upload, so the next run has to ask for it again.
    interrupt("upload");
    return key;
  }
  std::string vmie_import_image(const SourceServer& s, const std::string& b, const std::string& k, const std::string& r,
                                const std::string& t) override {
    auto id = SimulatedAWS::vmie_import_image(s, b, k, r, t);
    // The task exists in the account while its id is lost with the exception. Only the token saved
    // before the request can lead the next run to it.
    interrupt("ImportImage");
    return id;
  }
  std::string start_instance(const SourceServer& s, const std::string& a, const std::string& ty,
                             const TargetConfig& tg, const std::string& t) override {
    auto id = SimulatedAWS::start_instance(s, a, ty, tg, t);
    interrupt("RunInstances");
    return id;
  }
  InstanceInfo wait_for_instance(const std::string& id, const ProgressCallback& p) override {
    // Placed before the wait: the engine has its answer from RunInstances by now, so the instance
    // id is known, unlike at the "RunInstances" point.
    interrupt("wait for instance");
    return SimulatedAWS::wait_for_instance(id, p);
  }
  void mgn_start_replication(SourceServer& s) override {
    SimulatedAWS::mgn_start_replication(s);
    interrupt("StartReplication");
  }
  std::string mgn_start_test(SourceServer& s) override {
    // Two points around one request: at the first no job exists yet, at the second the job exists
    // but its id was not returned.
    interrupt("before StartTest");
    auto id = SimulatedAWS::mgn_start_test(s);
    interrupt("StartTest");
    return id;
  }
  std::string mgn_start_cutover(SourceServer& s) override {
    interrupt("before StartCutover");
    auto id = SimulatedAWS::mgn_start_cutover(s);
    interrupt("StartCutover");
    return id;
  }

 private:
  void interrupt(const std::string& point) {
    if (!armed || point != after_) return;
    // Cleared before the throw, so that no further call of this run or the next is broken.
    armed = false;
    // Read before the throw, because the engine records the cancel afterwards. The copy holds only
    // what was on disk at this moment, which is all that a killed program leaves.
    if (kill_) crash_copy = MigrationProject::load(file_);
    // The cancel code ends the run in an orderly way for kills as well. What makes a row a kill is
    // that the test goes on from crash_copy and drops the records written later.
    throw AWSError("cancelled by operator", CODE_CANCELLED);
  }
  fs::path file_;
  std::string after_;
  bool kill_;
};

class ResumeTable : public ::testing::TestWithParam<Interruption> {};

TEST_P(ResumeTable, TheNextRunFinishesWithoutCreatingAnythingTwice) {
  const Interruption& row = GetParam();
  TempFolder folder;
  const fs::path file = folder.path() / "fleet.json";
  const SourceServer server = planned("host1", row.method);
  // One account serves both runs, so its counts cover them together, while the journal and the
  // engine are new for each run as after a restart.
  auto account = std::make_shared<InterruptingAccount>(file, row.after, row.kill);

  // Declared outside the block so that the first engine and journal are destroyed before the file
  // is replaced. A writer still alive could overwrite it.
  MigrationProject left;
  {
    auto journal = std::make_shared<RunJournal>(project_of({server}), file);
    OrchestratorOptions options = run_options();
    options.journal = journal;
    Orchestrator engine(account, options);
    const RunResult first = run_batch(engine, {server});
    // Expected for the kill rows too, as both kinds stop the engine with the same exception.
    ASSERT_EQ(first.final_snapshot(server.uid())["state"], "Cancelled");
    journal->flush();
    left = row.kill ? account->crash_copy : MigrationProject::load(file);
  }
  // Without this a misspelt point would let the first run go through, and nothing would have been
  // interrupted.
  ASSERT_FALSE(account->armed) << "the run never reached " << row.after;
  ASSERT_TRUE(is_interrupted(left.servers.front()));
  // For a kill the file now holds the later, cancelled records, so the state at the interruption
  // is put back. The flush above has already folded the journal away, so no old lines are left
  // beside it.
  write_file_atomic(file, left.to_text());

  auto journal = std::make_shared<RunJournal>(left, file);
  OrchestratorOptions options = run_options();
  options.journal = journal;
  Orchestrator engine(account, options);
  // The engine gets the same servers that the journal was created with, just as a program does
  // after loading the file.
  const RunResult second = run_batch(engine, left.servers);
  EXPECT_EQ(second.final_snapshot(server.uid())["state"], "Migrated") << second.final_snapshot(server.uid())["last_error"];
  const auto lines = second.log_lines("host1");
  // The whole log line must match, so a resume at a later or earlier state fails even if the run
  // still ends well.
  EXPECT_TRUE(std::find(lines.begin(), lines.end(), "resuming at " + to_string(row.resumes_at)) != lines.end())
      << ::testing::PrintToString(lines);

  const auto calls = account->api_calls();
  // Counts over both runs, since the call list belongs to the shared account. A second StartTest
  // in the resumed run would give 2 here.
  const auto called = [&](const std::string& entry) {
    return std::count_if(calls.begin(), calls.end(), [&](const std::string& c) { return c.find(entry) != std::string::npos; });
  };
  const bool launches = row.method != MigrationMethod::MGN;
  // An MGN server's test launch and cutover start one instance each.
  EXPECT_EQ(account->instance_count(), launches ? 1u : 2u) << "one instance per launch";
  EXPECT_EQ(account->import_task_count(), row.method == MigrationMethod::VMIE ? 1u : 0u);
  EXPECT_EQ(called("mgn.start_test"), row.method == MigrationMethod::MGN ? 1 : 0) << "one test job";
  EXPECT_EQ(called("mgn.start_cutover"), row.method == MigrationMethod::MGN ? 1 : 0) << "one cutover job";

  // Holds for the row killed after the upload. The rows killed later have the upload behind them
  // and do not ask for it again.
  if (row.resumes_at == ServerState::REPLICATING && row.method == MigrationMethod::VMIE) {
    ASSERT_EQ(account->uploads.size(), 2u);
    EXPECT_FALSE(account->uploads[0].first);
    EXPECT_TRUE(account->uploads[1].first) << "the second run finishes the first one's upload";
    const auto& recorded = account->uploads[1].second;
    EXPECT_TRUE(recorded && recorded->upload_id == "upload-1" && recorded->key == "vmie/host1.ova")
        << "with the upload the first run recorded";
  }

  journal->flush();
  const SourceServer done = MigrationProject::load(file).servers.front();
  EXPECT_EQ(done.state, ServerState::COMPLETED);
  EXPECT_EQ(done.run->target_instance_ids.size(), launches ? 1u : done.run->target_instance_ids.size());
}

// The state follows from the step whose answer was lost. For VMIE a lost upload resumes at
// REPLICATING, a lost import at TESTING and a lost launch at CUTTING_OVER. The rows that cancel
// instead go on from the final records, which may hold ids that a kill would have lost.
INSTANTIATE_TEST_SUITE_P(
    KillsAndCancels, ResumeTable,
    ::testing::Values(
        Interruption{"VmieKilledAfterUpload", MigrationMethod::VMIE, "upload", true, ServerState::REPLICATING},
        Interruption{"VmieKilledAfterImportImage", MigrationMethod::VMIE, "ImportImage", true, ServerState::TESTING},
        Interruption{"VmieKilledAfterRunInstances", MigrationMethod::VMIE, "RunInstances", true,
                     ServerState::CUTTING_OVER},
        Interruption{"RebuildKilledAfterRunInstances", MigrationMethod::EC2, "RunInstances", true,
                     ServerState::CUTTING_OVER},
        Interruption{"RebuildCancelledWhileWaitingForTheInstance", MigrationMethod::EC2, "wait for instance", false,
                     ServerState::CUTTING_OVER},
        Interruption{"VmieCancelledAfterImportImage", MigrationMethod::VMIE, "ImportImage", false,
                     ServerState::TESTING},
        Interruption{"MgnKilledAfterStartReplication", MigrationMethod::MGN, "StartReplication", true,
                     ServerState::REPLICATING},
        Interruption{"MgnKilledAfterStartTest", MigrationMethod::MGN, "StartTest", true, ServerState::TESTING},
        Interruption{"MgnKilledAfterStartCutover", MigrationMethod::MGN, "StartCutover", true,
                     ServerState::CUTTING_OVER},
        Interruption{"MgnCancelledAfterStartCutover", MigrationMethod::MGN, "StartCutover", false,
                     ServerState::CUTTING_OVER}),
    [](const ::testing::TestParamInfo<Interruption>& info) { return std::string(info.param.name); });

// A server migrated once, run again (a new attempt, after its image changed),
// killed at the named point of the new attempt, then resumed.
struct StartOver {
  const char* name;
  MigrationMethod method;
  const char* killed_at;   // the second attempt's interruption (a kill: the file as on disk)
  ServerState resumes_at;  // as the log of the resumed run says
};

void PrintTo(const StartOver& row, std::ostream* out) { *out << row.name; }

class StartOverTable : public ::testing::TestWithParam<StartOver> {};

// Three runs on one account: a full migration, a second attempt killed on its way, and the resume
// of that attempt.
TEST_P(StartOverTable, TheResumeAdoptsOnlyWhatTheNewAttemptMade) {
  const StartOver& row = GetParam();
  TempFolder folder;
  const fs::path file = folder.path() / "fleet.json";
  const std::string planned_ami = "ami-0planned000000001";
  SourceServer server = planned("host1", row.method);
  // Only a rebuild starts from a given image. It must come through the start-over unchanged, as
  // checked near the end.
  if (row.method == MigrationMethod::EC2) server.run.edit().ami_id = planned_ami;  // the operator's image
  auto account = std::make_shared<InterruptingAccount>(file, row.killed_at, /*kill=*/true);
  // Off for the first migration, which has to finish. It is switched on just before the second
  // attempt.
  account->armed = false;
  // Each call builds its own journal and engine and flushes before both are destroyed, so nothing
  // writes to the file between two runs.
  const auto run_once = [&](const MigrationProject& project) {
    auto journal = std::make_shared<RunJournal>(project, file);
    OrchestratorOptions options = run_options();
    options.journal = journal;
    Orchestrator engine(account, options);
    const RunResult run = run_batch(engine, project.servers);
    journal->flush();
    return run;
  };

  const Json first = run_once(project_of({server})).final_snapshot(server.uid());
  ASSERT_EQ(first["state"], "Migrated") << first["last_error"];
  // The final snapshot is turned back into a record, complete with the ids of the finished
  // attempt. Those are what the new attempt must not take for its own.
  SourceServer again = SourceServer::from_dict(first);
  again.image_path = "/images/host1-v2.ova";
  account->armed = true;
  // The result is not used: what counts is the copy taken at the interruption, which replaces the
  // file below.
  run_once(project_of({again}));
  ASSERT_FALSE(account->armed) << "the second attempt never reached " << row.killed_at;
  const MigrationProject left = account->crash_copy;
  write_file_atomic(file, left.to_text());

  const RunResult resumed = run_once(left);
  const Json final = resumed.final_snapshot(server.uid());
  ASSERT_EQ(final["state"], "Migrated") << final["last_error"];
  const auto lines = resumed.log_lines("host1");
  EXPECT_TRUE(std::find(lines.begin(), lines.end(), "resuming at " + to_string(row.resumes_at)) != lines.end())
      << ::testing::PrintToString(lines);

  // Nothing of the first attempt is adopted: the second made its own of everything.
  const auto disjoint = [](const Json& a, const Json& b) {
    // True when the lists share no id, and also when either is empty, as the job ids of a VMIE or
    // EC2 server are.
    return std::none_of(a.begin(), a.end(), [&](const Json& id) { return std::find(b.begin(), b.end(), id) != b.end(); });
  };
  EXPECT_TRUE(disjoint(final["target_instance_ids"], first["target_instance_ids"])) << final["target_instance_ids"];
  EXPECT_TRUE(disjoint(final["mgn_job_ids"], first["mgn_job_ids"])) << final["mgn_job_ids"];
  const auto calls = account->api_calls();
  const auto called = [&](const std::string& entry) {
    return std::count_if(calls.begin(), calls.end(), [&](const std::string& c) { return c.find(entry) != std::string::npos; });
  };
  const bool mgn = row.method == MigrationMethod::MGN;
  // Two attempts with a test launch and a cutover each make 4 for MGN, and one launch each makes 2
  // for the others. An id adopted from the first attempt would lower the count, and a repeated
  // launch would raise it.
  EXPECT_EQ(account->instance_count(), mgn ? 4u : 2u) << "each attempt's own launches, once each";
  EXPECT_EQ(called("mgn.start_test"), mgn ? 2 : 0) << "each attempt tested";
  EXPECT_EQ(called("mgn.start_cutover"), mgn ? 2 : 0);
  if (row.method == MigrationMethod::VMIE) {
    // Three runs but two attempts: the resumed run must find the import of the attempt it
    // continues.
    EXPECT_EQ(account->import_task_count(), 2u);
    EXPECT_NE(final["import_task_id"], first["import_task_id"]) << "the new upload's import, not the old task";
  }
  if (row.method == MigrationMethod::EC2) EXPECT_EQ(final["ami_id"], planned_ami) << "the plan survives a start-over";

  // The first attempt's ids stay findable in the history.
  const auto earlier = earlier_attempts(SourceServer::from_dict(final));
  // One mark, from the start of the second attempt. The resume continues that attempt and so may
  // not add another.
  ASSERT_EQ(earlier.size(), 1u);
  EXPECT_EQ(Json(earlier[0].target_instance_ids), first["target_instance_ids"]);
  EXPECT_EQ(Json(earlier[0].mgn_job_ids), first["mgn_job_ids"]);
  EXPECT_EQ(earlier[0].import_task_id, first["import_task_id"]);
}

// The two MGN rows stop before the request, when the new attempt has no job of its own for that
// step. Taking up the first attempt's job there would skip the step, and the call count would be 1
// instead of 2.
INSTANTIATE_TEST_SUITE_P(
    SecondAttempts, StartOverTable,
    ::testing::Values(
        StartOver{"VmieKilledDuringTheNewImportImage", MigrationMethod::VMIE, "ImportImage", ServerState::TESTING},
        StartOver{"VmieKilledDuringTheNewLaunch", MigrationMethod::VMIE, "RunInstances", ServerState::CUTTING_OVER},
        StartOver{"RebuildKilledDuringTheNewLaunch", MigrationMethod::EC2, "RunInstances", ServerState::CUTTING_OVER},
        StartOver{"MgnKilledBeforeTheNewTestLaunch", MigrationMethod::MGN, "before StartTest", ServerState::TESTING},
        StartOver{"MgnKilledBeforeTheNewCutover", MigrationMethod::MGN, "before StartCutover",
                  ServerState::CUTTING_OVER}),
    [](const ::testing::TestParamInfo<StartOver>& info) { return std::string(info.param.name); });

TEST(DurableRun, ACancelledLaunchKeepsItsInstanceIdAndSaysSo) {
  TempFolder folder;
  const fs::path file = folder.path() / "fleet.json";
  const SourceServer server = planned("new1", MigrationMethod::EC2);
  auto account = std::make_shared<InterruptingAccount>(file, "wait for instance", false);
  // No journal is set here: the id has to reach the final snapshot without one.
  Orchestrator engine(account, run_options());
  const RunResult run = run_batch(engine, {server});
  const Json final = run.final_snapshot(server.uid());
  ASSERT_EQ(final["state"], "Cancelled");
  // Ends the test if the list is empty, because the next statement reads its first element.
  ASSERT_EQ(final["target_instance_ids"].size(), 1u) << "the instance launched before the cancel is in the record";
  const std::string id = final["target_instance_ids"][0];
  const auto lines = run.log_lines("new1");
  EXPECT_TRUE(std::find(lines.begin(), lines.end(), "launched instance " + id) != lines.end());
}

TEST(DurableRun, StartingOverMakesNewTokensWhileResumingKeepsThem) {
  const SourceServer original = planned("new1", MigrationMethod::EC2);
  // The same interrupted launch is continued in two ways, each with a new account so that the
  // instance counts do not mix.
  for (const bool resume : {true, false}) {
    TempFolder folder;
    const fs::path file = folder.path() / "fleet.json";
    // Stops after the instance was created but before its id was returned, so only the token in
    // the record still points to it.
    auto account = std::make_shared<InterruptingAccount>(file, "RunInstances", false);
    Json first_record;
    {
      Orchestrator engine(account, run_options());
      first_record = run_batch(engine, {original}).final_snapshot(original.uid());
    }
    OrchestratorOptions options = run_options();
    options.resume = resume;
    Orchestrator engine(account, options);
    // Both passes feed in the cancelled record with its token. Whether that token is used again
    // depends on the resume option alone.
    const Json second = run_batch(engine, {SourceServer::from_dict(first_record)}).final_snapshot(original.uid());
    EXPECT_EQ(second["state"], "Migrated");
    // Compares two truths: the tokens must be equal when resuming and must differ when starting
    // over.
    EXPECT_EQ(second["client_tokens"]["RunInstances"] == first_record["client_tokens"]["RunInstances"], resume);
    // With the old token the account answers with the instance it already has, which leaves 1. A
    // new token is a new request, so starting over makes 2.
    EXPECT_EQ(account->instance_count(), resume ? 1u : 2u) << (resume ? "resumed" : "started over");
  }
}

}  // namespace
}  // namespace varnmoor
