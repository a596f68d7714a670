// The names of the temporary files, the same on every host, and which file
// systems pass locks between machines.

#include <string>
#include <string_view>

#include "runtime/replacement_file.h"
#include "runtime/temporary_files.h"

namespace tovrin::temporary_files {

std::string TemporaryName(std::string_view base, int number) {
  std::string name = ".";
  name += base;
  name += kTemporaryMark;
  name += "00000";
  name += static_cast<char>('0' + number);
  return name;
}

bool LocksSharedOn(long file_system_type) {
  // statfs's f_type values (linux/magic.h and the file systems' own
  // headers); taken as 32 bits, as the kernel fills them.
  switch (static_cast<unsigned long>(file_system_type) & 0xFFFFFFFFul) {
    case 0x6969ul:      // NFS: locks pass only as the mount options allow
    case 0x517Bul:      // SMB
    case 0xFF534D42ul:  // CIFS
    case 0xFE534D42ul:  // SMB2
    case 0x564Cul:      // NCP
    case 0x01021997ul:  // 9P
    case 0x00C36400ul:  // Ceph
    case 0x5346414Ful:  // AFS
    case 0x6B414653ul:  // kAFS
    case 0x73757245ul:  // Coda
    case 0x0BD00BD0ul:  // Lustre
    case 0x01161970ul:  // GFS2 (localflocks keeps them on each machine)
    case 0x7461636Ful:  // OCFS2
    case 0x65735546ul:  // FUSE: sshfs as well as a local FAT image
      return false;
    default:
      return true;
  }
}

}  // namespace tovrin::temporary_files
