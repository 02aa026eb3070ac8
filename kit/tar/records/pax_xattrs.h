// Extended attributes in pax records.  Written as GNU tar writes them:
// SCHILY.xattr.NAME with '%' and '=' in NAME as %25 and %3D (a keyword
// ends at its first '='), the value as it is.  Read from those, with the
// same names, or from libarchive's LIBARCHIVE.xattr.NAME records (NAME
// URL-encoded, the value in base64), which are exact where bsdtar's
// SCHILY.xattr beside them are not; and RHT.security.selinux.
#pragma once

#include <string>

#include "kit/tar/disk/disk_info.h"
#include "kit/tar/records/pax_records.h"

namespace kit::tar {

// The records of the attributes, in their order.
PaxRecords xattrRecords(const Xattrs& xattrs);
// Whether a record is one of extended attributes.
bool isXattrRecord(const std::string& key);
// The attributes the records hold, sorted by name, each name once.
Xattrs xattrsOf(const PaxRecords& records);

}  // namespace kit::tar
