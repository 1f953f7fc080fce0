/*
 * Holds a small example inventory as CSV text: a header of 16 columns and ten servers that mix
 * physical and virtual machines, operating systems and all three migration methods.
 */
#include "inventory/inventory_csv.h"

namespace varnmoor::inventory {

// Adjacent literals join into one text, so a row ends only at its \n, not at the end of a source
// line. Disks values are quoted because they hold commas: bare, boot=200,/;data=1000,/u01 would
// turn its row into 18 fields. Rows without notes keep the trailing comma, and physical servers
// leave hypervisor empty, so that each row still has 16 fields.
const std::string_view SAMPLE_CSV =
    "hostname,ip_address,server_type,hypervisor,os_name,os_version,architecture,cpus,ram_gb,disks,method,wave,"
    "priority,app_name,environment,notes\n"
    "erp-app-01,10.20.1.11,Virtual,VMware vSphere/ESXi,RHEL,8.8,x86_64,8,32,\"boot=200,/;data=1000,/u01\",MGN,1,1,"
    "SAP ERP,production,Critical - plan maintenance window\n"
    "erp-db-01,10.20.1.12,Virtual,VMware vSphere/ESXi,RHEL,8.8,x86_64,16,128,\"boot=200,/;data=4000,/u02\",MGN,1,1,"
    "SAP ERP,production,Oracle 19c RAC node 1\n"
    "erp-db-02,10.20.1.13,Virtual,VMware vSphere/ESXi,RHEL,8.8,x86_64,16,128,\"boot=200,/;data=4000,/u02\",MGN,1,1,"
    "SAP ERP,production,Oracle 19c RAC node 2\n"
    "web-lb-01,10.20.1.21,Virtual,Microsoft Hyper-V,Ubuntu Server,22.04,x86_64,4,16,\"boot=100,/\",MGN,2,3,"
    "Web Tier,production,nginx reverse proxy\n"
    "web-app-01,10.20.1.22,Virtual,Microsoft Hyper-V,Ubuntu Server,22.04,x86_64,4,16,\"boot=100,/\",MGN,2,3,"
    "Web Tier,production,\n"
    "web-app-02,10.20.1.23,Virtual,Microsoft Hyper-V,Ubuntu Server,22.04,x86_64,4,16,\"boot=100,/\",MGN,2,3,"
    "Web Tier,production,\n"
    "win-file-01,10.20.1.31,Physical,,Windows Server,2019,x86_64,12,64,\"boot=500,C:;data=8000,D:\",MGN,3,4,"
    "File Share,production,Physical Dell R740 - agent install needs reboot\n"
    "win-sql-01,10.20.1.32,Virtual,VMware vSphere/ESXi,Windows Server,2016,x86_64,8,64,\"boot=200,C:;data=2000,D:\","
    "VMIE,3,2,SQL Reporting,production,Has exported OVA at /exports/win-sql-01.ova\n"
    "legacy-aix-01,10.20.1.41,Physical,,AIX,7.2,power,8,32,\"boot=500,/\",EC2,4,5,Legacy Batch,staging,"
    "Power architecture - rebuild only\n"
    "dev-jenkins-01,10.20.1.51,Virtual,VMware vSphere/ESXi,Ubuntu Server,20.04,x86_64,4,8,\"boot=150,/\",MGN,5,6,"
    "CI,staging,\n";

}  // namespace varnmoor::inventory
