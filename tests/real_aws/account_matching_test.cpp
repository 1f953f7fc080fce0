// How what the account lists is tied to the project's servers: by the ids the
// records keep, by a launch token, by MGN's tag, by this tool's tag or naming;
// what no server owns and carries none of these is left out, and a recorded id
// the account no longer holds is gone unless its listing failed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "real_aws/account_resources.h"
#include "real_aws/real_aws.h"
#include "real_aws/resource_naming.h"

namespace varnmoor {
namespace {

// web01 went by MGN and launched an instance; db01 by VM Import, mid-upload and
// mid-import; both records keep what their runs made.
MigrationProject two_server_project() {
  SourceServer web;
  web.hostname = "web01";
  web.ip_address = "10.0.0.5";
  RunRecord& web_run = web.run.edit();
  web_run.mgn_source_server_id = "s-web";
  web_run.target_instance_ids = {"i-web"};
  // Keyed by the operation the token was sent with. An instance that carries this ClientToken is
  // tied to web01 even when its id was never recorded.
  web_run.client_tokens = {{"RunInstances", "token-web"}};

  SourceServer db;
  db.hostname = "db01";
  db.ip_address = "10.0.0.6";
  db.method = MigrationMethod::VMIE;
  db.image_path = "/images/db01.vmdk";
  RunRecord& db_run = db.run.edit();
  db_run.import_task_id = "import-ami-db";
  db_run.ami_id = "ami-db";
  db_run.image_upload = ImageUpload{.upload_id = "upload-db", .bucket = "images", .key = "vmie/db01-10.0.0.6/db01.vmdk"};

  MigrationProject project;
  // The order matters: reports list web01 before db01 because the project does.
  project.servers = {web, db};
  return project;
}

// Tags as EC2 lists them, an array of Key and Value pairs. MGN source servers carry theirs as a
// plain object instead, so their case below spells the tag out.
const Json OURS = Json::array({{{"Key", MANAGED_BY_TAG}, {"Value", RealAWS::MANAGED_BY}}});

// Members of extra are laid over the running instance, replacing those of the same name, so a case
// can add a token or tags without repeating the rest.
Json instance(const std::string& id, Json extra = Json::object()) {
  Json record = {{"InstanceId", id}, {"State", {{"Name", "running"}}}};
  record.update(extra);
  return record;
}

// Copies the shared tag list before adding the Name tag, so OURS stays as it is for the other
// cases. The result is meant for the extra argument of instance().
Json named(const std::string& name) {
  Json tags = OURS;
  tags.push_back({{"Key", "Name"}, {"Value", name}});
  return {{"Tags", tags}};
}

// "server kind id found-by", one per resource, in report order.
std::vector<std::string> rows_of(const ResourceReport& report) {
  // A resource that no server owns has an empty server name, so its row starts with a blank, as in
  // " instance i-odd tag".
  std::vector<std::string> rows;
  for (const AccountResource& r : report.resources) {
    rows.push_back(r.server + " " + to_string(r.kind) + " " + r.id + " " + to_string(r.found_by));
  }
  return rows;
}

// Like rows_of, but without a found-by word: a gone resource is known only from the id in a
// record. The rows keep the order of the report.
std::vector<std::string> gone_of(const ResourceReport& report) {
  std::vector<std::string> rows;
  for (const GoneResource& g : report.gone) rows.push_back(g.server + " " + to_string(g.kind) + " " + g.id);
  return rows;
}

// The listing fills only the kinds a case is about; the others stay empty, which means listed with
// no results. Recorded ids missing from them are not looked at here, since the test compares
// resources alone.
struct MatchCase {
  const char* what;
  AccountListing listing;
  std::vector<std::string> resources;
};

TEST(MatchResources, TiesEachKindToItsServerTheWaysItCanBeFound) {
  const MigrationProject project = two_server_project();
  // The last word of a row tells which link was found. A tag proves that a resource is ours but
  // not whose it is: with a host the project lacks, or no host at all, the server stays empty. An
  // image can also inherit its owner from an import task, either through the task's ImageId or
  // because the image is named after the task. A terminated instance is left out even when its id
  // is recorded.
  const std::vector<MatchCase> cases = {
      {"instance by its recorded id", {.instances = {instance("i-web")}}, {"web01 instance i-web record"}},
      {"instance by the recorded launch token",
       {.instances = {instance("i-lost", {{"ClientToken", "token-web"}})}},
       {"web01 instance i-lost token"}},
      {"instance by MGN's tag of a recorded source server",
       {.instances = {instance("i-mgn", {{"Tags", {{{"Key", MGN_SOURCE_SERVER_TAG}, {"Value", "s-web"}}}}})}},
       {"web01 instance i-mgn MGN tag"}},
      {"instance by this tool's tag and a project host name", {.instances = {instance("i-tag", named("db01"))}},
       {"db01 instance i-tag tag"}},
      {"instance by this tool's tag, a host the project lacks", {.instances = {instance("i-odd", named("other"))}},
       {" instance i-odd tag"}},
      {"someone else's instance", {.instances = {instance("i-theirs")}}, {}},
      {"a recorded instance terminated while listed",
       {.instances = {{{"InstanceId", "i-web"}, {"State", {{"Name", "terminated"}}}}}},
       {}},
      {"import task by its recorded id", {.import_tasks = {{{"ImportTaskId", "import-ami-db"}}}},
       {"db01 import task import-ami-db record"}},
      {"import task by its description",
       {.import_tasks = {{{"ImportTaskId", "import-ami-new"}, {"Description", import_description("db01")}}}},
       {"db01 import task import-ami-new name"}},
      {"import task by this tool's tag", {.import_tasks = {{{"ImportTaskId", "import-ami-tag"}, {"Tags", OURS}}}},
       {" import task import-ami-tag tag"}},
      {"someone else's import task", {.import_tasks = {{{"ImportTaskId", "import-ami-theirs"}}}}, {}},
      {"image by its recorded id", {.images = {{{"ImageId", "ami-db"}}}}, {"db01 image ami-db record"}},
      {"image an import of ours made",
       {.import_tasks = {{{"ImportTaskId", "import-ami-db"}, {"ImageId", "ami-made"}}},
        .images = {{{"ImageId", "ami-made"}}}},
       {"db01 import task import-ami-db record", "db01 image ami-made name"}},
      {"image named after an import of ours",
       {.import_tasks = {{{"ImportTaskId", "import-ami-new"}, {"Description", import_description("web01")}}},
        .images = {{{"ImageId", "ami-named"}, {"Name", "import-ami-new"}}}},
       {"web01 import task import-ami-new name", "web01 image ami-named name"}},
      {"image by this tool's tag", {.images = {{{"ImageId", "ami-tag"}, {"Tags", OURS}}}}, {" image ami-tag tag"}},
      {"someone else's image", {.images = {{{"ImageId", "ami-theirs"}}}}, {}},
      {"source server by its recorded id", {.source_servers = {{{"sourceServerID", "s-web"}}}},
       {"web01 source server s-web record"}},
      {"source server by this tool's tag and its host name hint",
       {.source_servers = {{{"sourceServerID", "s-new"},
                            {"tags", {{MANAGED_BY_TAG, RealAWS::MANAGED_BY}}},
                            {"sourceProperties", {{"identificationHints", {{"hostname", "db01"}}}}}}}},
       {"db01 source server s-new tag"}},
      {"someone else's source server", {.source_servers = {{{"sourceServerID", "s-theirs"}}}}, {}},
      {"upload by its recorded id", {.uploads = {{{"Key", "vmie/x"}, {"UploadId", "upload-db"}}}},
       {"db01 multipart upload upload-db record"}},
      {"upload by the server's image key",
       {.uploads = {{{"Key", "vmie/db01-10.0.0.6/db01.vmdk"}, {"UploadId", "upload-new"}}}},
       {"db01 multipart upload upload-new name"}},
      {"upload under the prefix no server names", {.uploads = {{{"Key", "vmie/other"}, {"UploadId", "upload-x"}}}},
       {" multipart upload upload-x name"}},
  };
  // Runs all cases against the same project, so a match can only come from what the case's own
  // listing holds.
  for (const MatchCase& c : cases) {
    EXPECT_EQ(rows_of(match_resources(project, c.listing)), c.resources) << c.what;
  }
}

TEST(MatchResources, ListsByServerInProjectOrderThenKindThenIdWithUnownedLast) {
  // The instances are given as i-web, i-odd, i-db, so the expected order below cannot come from
  // the listing itself.
  const AccountListing listing{
      .instances = {instance("i-web"), instance("i-odd", named("other")), instance("i-db", named("db01"))},
      .import_tasks = {{{"ImportTaskId", "import-ami-db"}}},
      .images = {{{"ImageId", "ami-db"}}},
      .source_servers = {{{"sourceServerID", "s-web"}}},
      .uploads = {{{"Key", "vmie/x"}, {"UploadId", "upload-db"}}}};
  const ResourceReport report = match_resources(two_server_project(), listing);
  // Within a server the kinds follow the course of a migration: source server, upload, import
  // task, image, instance. i-odd has our tag but no owner and goes last.
  EXPECT_EQ(rows_of(report), (std::vector<std::string>{
                                 "web01 source server s-web record",
                                 "web01 instance i-web record",
                                 "db01 multipart upload upload-db record",
                                 "db01 import task import-ami-db record",
                                 "db01 image ami-db record",
                                 "db01 instance i-db tag",
                                 " instance i-odd tag",
                             }));
  // Each id recorded in the two run records appears in the listing, so nothing counts as gone.
  EXPECT_TRUE(report.gone.empty());
}

// An id missing from a listing that succeeded is gone; one missing from a listing that failed is
// simply unknown and must not be reported.
TEST(MatchResources, RecordedIdsMissingAreGoneUnlessTheirListingFailed) {
  const MigrationProject project = two_server_project();
  const ResourceReport empty = match_resources(project, AccountListing{});
  // Uploads are never gone: one no longer open was completed or aborted.
  EXPECT_EQ(gone_of(empty), (std::vector<std::string>{"web01 instance i-web", "db01 import task import-ami-db",
                                                      "db01 image ami-db", "web01 source server s-web"}));

  AccountListing failed;
  // With instances and images not listed, i-web and ami-db drop out of the four gone rows above,
  // and the import task and the source server remain.
  failed.failed = {{ResourceKind::instance, "denied"}, {ResourceKind::image, "throttled"}};
  const ResourceReport partial = match_resources(project, failed);
  EXPECT_EQ(gone_of(partial),
            (std::vector<std::string>{"db01 import task import-ami-db", "web01 source server s-web"}));
  // The reasons are passed on in the report, so a reader can tell "nothing there" from "could not
  // look".
  EXPECT_EQ(partial.failed, failed.failed);
}

}  // namespace
}  // namespace varnmoor
