// The read-only probe scripts sent to source hosts, exactly as sent.
//
// Both print markers "@@TAG@@" and end with "@@END@@", whose presence tells
// that the script ran to its end. The Linux script prints each marker alone on
// a line with its section on the following lines; the Windows script prints each
// marker at the start of a line with its value after it on the same line.
#pragma once

#include <string_view>

namespace varnmoor {

// Shell script for Linux hosts: an empty line, then ten lines.
inline constexpr std::string_view LINUX_PROBE = R"probe(
echo '@@HOSTNAME@@'; hostname -f 2>/dev/null || hostname
echo '@@OS@@'; (cat /etc/os-release 2>/dev/null | tr '\n' '|')
echo '@@KERNEL@@'; uname -srm
echo '@@CPU@@'; (nproc 2>/dev/null || grep -c ^processor /proc/cpuinfo)
echo '@@MEM@@'; (grep MemTotal /proc/meminfo | awk '{print $2}')
echo '@@ARCH@@'; uname -m
echo '@@DISKS@@'; (lsblk -bdn -o NAME,SIZE,TYPE,MOUNTPOINT 2>/dev/null || df -P -BG 2>/dev/null)
echo '@@VIRT@@'; (systemd-detect-virt 2>/dev/null; (cat /sys/class/dmi/id/product_name 2>/dev/null); (cat /sys/class/dmi/id/sys_vendor 2>/dev/null))
echo '@@IPS@@'; (hostname -I 2>/dev/null || ip -4 -o addr show 2>/dev/null | awk '{print $4}')
echo '@@END@@'
)probe";

// PowerShell script for Windows hosts: twelve statements joined by ";" on one line.
inline constexpr std::string_view WINDOWS_PROBE =
    R"probe($ErrorActionPreference='SilentlyContinue';)probe"
    R"probe($cs=Get-CimInstance Win32_ComputerSystem;)probe"
    R"probe($os=Get-CimInstance Win32_OperatingSystem;)probe"
    R"probe($cpu=Get-CimInstance Win32_Processor;)probe"
    R"probe(Write-Output ('@@HOSTNAME@@'+$cs.Name);)probe"
    R"probe(Write-Output ('@@OS@@'+$os.Caption+'|'+$os.Version);)probe"
    R"probe(Write-Output ('@@CPU@@'+[int]($cpu|Measure-Object -Property NumberOfLogicalProcessors -Sum).Sum);)probe"
    R"probe(Write-Output ('@@MEM@@'+[int]($cs.TotalPhysicalMemory/1MB));)probe"
    R"probe(Write-Output ('@@ARCH@@'+$os.OSArchitecture);)probe"
    R"probe(Get-CimInstance Win32_LogicalDisk -Filter 'DriveType=3' | ForEach-Object {Write-Output ('@@DISK@@'+$_.DeviceID+'|'+[int]($_.Size/1GB)+'|'+[int]($_.FreeSpace/1GB))};)probe"
    R"probe(Write-Output ('@@VIRT@@'+$cs.Manufacturer+' '+$cs.Model);)probe"
    R"probe(Write-Output '@@END@@')probe";

}  // namespace varnmoor
