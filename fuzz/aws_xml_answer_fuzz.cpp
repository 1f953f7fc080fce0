// Fuzzes the reading of XML answers (EC2 and STS Query answers, S3's
// multipart answers and upload listings) with hostile bodies: the parse with namespaces stripped,
// then every EC2 reader, the STS identity and the look-ups the clients make on
// the root. Besides the sanitizers' checks: a body that is not XML fails with
// XmlParseError only, and a reader fails with std::invalid_argument at most (a
// count that is not a whole number); the maps read can always be written.
#include <cstddef>
#include <cstdint>
#include <stdexcept>

#include "fuzz_input.h"
#include "stdlib_aws/ec2_launch_readers.h"
#include "stdlib_aws/ec2_readers.h"
#include "stdlib_aws/s3_readers.h"
#include "stdlib_aws/xml.h"
#include "util/json.h"

namespace {

namespace readers = varnmoor::ec2_readers;
namespace wire = varnmoor::wire;

using Reader = varnmoor::Json (*)(pugi::xml_node);
constexpr Reader READERS[] = {readers::regions,         readers::vpcs,       readers::subnets,
                               readers::security_groups, readers::key_pairs,  readers::created_key_pair,
                               readers::launched_instances, readers::reservations, readers::import_image_tasks,
                               readers::images,          readers::instance_from,   wire::tags,
                               readers::launch_template_versions, readers::created_launch_template_version,
                               readers::instance_type_offerings,
                               varnmoor::s3_readers::multipart_uploads_page, varnmoor::s3_readers::parts_page};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  varnmoor::XmlDocument document;
  try {
    document = wire::xml(varnmoor::fuzz::as_text(data, size));
  } catch (const varnmoor::XmlParseError&) {
    return 0;
  }
  const pugi::xml_node root = document.root();
  for (const Reader reader : READERS) {
    try {
      (void)varnmoor::dump_json(reader(root));
    } catch (const std::invalid_argument&) {
      // a count that is not a whole number: the answer is refused
    }
  }
  const pugi::xml_node identity = wire::first(root, {"GetCallerIdentityResult"});
  for (const char* name : {"Account", "Arn", "UserId"}) (void)wire::text(identity, name);
  for (const char* name : {"groupId", "importTaskId", "UploadId", "return"}) (void)wire::text(root, name);
  (void)wire::children(root, "item");
  return 0;
}
