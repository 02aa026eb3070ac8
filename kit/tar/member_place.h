// Where a member of an archive belongs on the disk: its name as stored,
// made relative unless absolute paths are asked for, and refused when it
// climbs out with "..".
#pragma once

#include <string>

#include "kit/tar/disk/names.h"
#include "kit/tar/output/report.h"

namespace kit::tar {

enum class Placing { Ok, Refused, Nothing };

// Sets out to where name belongs; Refused with the reason reported for a
// name with "..", Nothing for a name that is only the root.  A leading '/'
// is dropped (noted once) unless keepAbsolute.  linkOf: the member whose
// link target name is, for the message.
Placing placeMember(const SplitName& name, bool keepAbsolute, Report& report, SplitName& out,
                    const std::string& linkOf = "");

}  // namespace kit::tar
