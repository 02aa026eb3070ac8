// A file's POSIX ACLs: read from the disk with libacl, carried in an
// archive entry (libarchive writes and reads them as the SCHILY.acl.access
// and SCHILY.acl.default text GNU tar, star and bsdtar use), set on a file
// and compared.  An access ACL that the mode says whole is no ACL.
#pragma once

#include <archive.h>
#include <archive_entry.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "kit/tar/disk/disk_info.h"

namespace kit::tar {

struct AclEntry {
    int tag = 0;      // ARCHIVE_ENTRY_ACL_USER_OBJ, ..._USER, ..._GROUP_OBJ, ..._GROUP, ..._MASK, ..._OTHER
    unsigned id = 0;  // the user or group of ..._USER and ..._GROUP
    int perms = 0;    // ARCHIVE_ENTRY_ACL_READ | _WRITE | _EXECUTE
    auto operator<=>(const AclEntry&) const = default;
};

struct Acls {
    std::vector<AclEntry> access;    // sorted; empty when the mode says it all
    std::vector<AclEntry> defaults;  // of a directory; sorted
    bool empty() const { return access.empty() && defaults.empty(); }
    bool operator==(const Acls&) const = default;
};

// Whether an extended attribute is the kernel's form of an ACL
// (system.posix_acl_access, system.posix_acl_default).
bool isAclXattr(const std::string& name);

// The ACLs of an open file (or of path, not following a symbolic link,
// when fd is -1); defaults are asked of directories only.  0 or errno; a
// file system without ACLs gives none.
int readAcls(int fd, const std::string& path, bool directory, Acls& out);

// Into the entry, with the names of the users and groups.  libarchive
// keeps the owner, group and other entries in the entry's mode.
void putAcls(archive_entry* entry, const Acls& acls, Owners& owners);
// Out of the entry, each user and group by its name here where it has
// one, else by its number.
Acls aclsOf(archive_entry* entry, Owners& owners);

// The file's permission bits as its mode had them: with an access ACL the
// group bits are the mask's, the entry's are the owning group's.
mode_t modeWithAcls(mode_t perm, const Acls& acls);
// The bits that give no one more than the ACL gave, for a file restored
// without it: the owning group's bits as far as the mask lets them.
mode_t modeWithoutAcls(mode_t perm, const Acls& acls);

// Sets the ACLs on an open file, or on path (following no symbolic link
// there is none) when fd is -1; defaults need the path (a directory's
// /proc/self/fd entry serves).  0 or errno.
int setAcls(int fd, const std::string& path, const Acls& acls);

}  // namespace kit::tar
