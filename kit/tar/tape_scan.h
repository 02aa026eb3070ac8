// Reading every archive on the tape in order, from the beginning to the end
// of data, and handing each selected member to an operation.
#pragma once

#include <archive.h>
#include <archive_entry.h>

#include "names.h"
#include "operations.h"
#include "tape_records.h"

namespace tar {

class MemberHandler {
public:
    virtual ~MemberHandler() = default;
    virtual void beginArchive(long /*tapeFile*/) {}
    // A selected member; its data can be read from a until the next one.
    virtual void member(archive* a, archive_entry* entry, const SplitName& name, const TapePlace& place) = 0;
};

// The member's name as stored, for messages.
const char* memberName(archive_entry* entry);

// Leaves the tape at the end of data, or where a fatal error stopped it.
void scanTape(TarRun& run, MemberHandler& handler);

// "file 2 record 14 offset 1536: ", the -R prefix.
std::string placeText(const TapePlace& place);

}  // namespace tar
