// The S3 key of a server's disk image: its own for every distinct uid, made of
// characters S3 keeps safe, and within S3's key length.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "real_aws/resource_naming.h"

namespace varnmoor {
namespace {

SourceServer server_of(const std::string& hostname, const std::string& ip, const std::string& image_path) {
  SourceServer server;
  server.hostname = hostname;
  server.ip_address = ip;
  server.image_path = image_path;
  return server;
}

bool key_safe(const std::string& key) {
  for (const unsigned char c : key) {
    const bool alnum = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (!alnum && c != '.' && c != '-' && c != '_' && c != '/') return false;
  }
  return true;
}

TEST(ImageObjectKey, NamesTheServerBeforeTheFileName) {
  struct Case {
    const char* what;
    std::string host;
    std::string ip;
    std::string path;
    std::string key;
  };
  const Case cases[] = {
      {"plain", "web01", "10.0.0.5", "/img/hostA/disk.vmdk", "vmie/web01-10.0.0.5/disk.vmdk"},
      {"hyphens kept in the host", "web-lb-01", "10.0.0.5", "disk.vmdk", "vmie/web-lb-01-10.0.0.5/disk.vmdk"},
      {"no IP address", "web01", "", "/img/disk.vmdk", "vmie/web01-/disk.vmdk"},
      {"slash, space and underscore in the host", "a/b c_d", "10.0.0.5", "/i/x.raw",
       "vmie/a_2Fb_20c_5Fd-10.0.0.5/x.raw"},
      {"IPv6 address", "db01", "fe80::1", "/i/x.vhd", "vmie/db01-fe80_3A_3A1/x.vhd"},
      {"hyphen in the IP address", "db01", "10-0-0-5", "/i/x.vhd", "vmie/db01-10_2D0_2D0_2D5/x.vhd"},
      {"unicode host", "\xD1\x81\xD0\xB5", "10.0.0.5", "/i/x.ova", "vmie/_D1_81_D0_B5-10.0.0.5/x.ova"},
      {"unicode and space in the file name", "h", "1.2.3.4", "/i/my disk \xC3\xBC_2.vmdk",
       "vmie/h-1.2.3.4/my_20disk_20_C3_BC_2.vmdk"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(image_object_key(server_of(c.host, c.ip, c.path)), c.key) << c.what;
  }
}

// Pieces that a naive joining or replacing would confuse: every pairing of
// them as host name and IP address is a distinct uid and must get its own key.
TEST(ImageObjectKey, DistinctServersNeverShareAKey) {
  const std::string long_host(300, 'x');
  const std::string pieces[] = {"",  "a",   "a-b",   "a_b",         "a b",         "A",        "-",
                                "_", "_2D", "a_20b", "\xC3\xA9",    long_host,     long_host + "y",
                                "10.0.0.5", "10.0.0.6", "fe80::1", long_host + "_-"};
  std::set<std::string> keys;
  std::size_t servers = 0;
  for (const std::string& host : pieces) {
    for (const std::string& ip : pieces) {
      const std::string key = image_object_key(server_of(host, ip, "/img/disk.vmdk"));
      ++servers;
      EXPECT_TRUE(keys.insert(key).second) << "host '" << host << "' ip '" << ip << "' shares " << key;
      EXPECT_TRUE(key_safe(key)) << key;
      EXPECT_TRUE(key.starts_with("vmie/") && key.ends_with("/disk.vmdk")) << key;
    }
  }
  EXPECT_EQ(keys.size(), servers);

  // A host named as a shortened folder reads is not taken for the long host.
  const std::string key = image_object_key(server_of(std::string(2000, 'q'), "10.0.0.5", "/img/disk.vmdk"));
  const std::string folder = key.substr(5, key.rfind('/') - 5);
  EXPECT_NE(image_object_key(server_of(folder, "", "/img/disk.vmdk")), key);
}

TEST(ImageObjectKey, LongNamesStayWithinTheKeyLimit) {
  std::string unicode_host;
  for (int i = 0; i < 2000; ++i) unicode_host += "\xC3\xA9";  // escaped to six bytes each
  std::string longest_file;
  for (int i = 0; i < 125; ++i) longest_file += "\xC3\xBC";  // 250 bytes, escaped to 750
  longest_file += ".vmdk";
  const std::string file_key = "/" + std::string(750, '?') + ".vmdk";  // its length, as escaped

  for (const std::string& host : {unicode_host, std::string(5000, 'h'), std::string("short")}) {
    const std::string key = image_object_key(server_of(host, "10.0.0.5", "/img/" + longest_file));
    EXPECT_LE(key.size(), MAX_OBJECT_KEY_BYTES) << host.size();
    EXPECT_TRUE(key.ends_with(".vmdk")) << "the file name is kept whole";
    EXPECT_EQ(key.size() - key.rfind('/'), file_key.size());
    EXPECT_TRUE(key_safe(key));
  }
  // Two long hosts that differ only at their ends.
  const std::string a = image_object_key(server_of(std::string(3000, 'h') + "1", "10.0.0.5", "/img/disk.vmdk"));
  const std::string b = image_object_key(server_of(std::string(3000, 'h') + "2", "10.0.0.5", "/img/disk.vmdk"));
  EXPECT_NE(a, b);
  EXPECT_TRUE(a.starts_with("vmie/hhhh")) << "the folder keeps the start of the host name: " << a;
}

}  // namespace
}  // namespace varnmoor
