// The tape directory file (-D): where every member of every archive on the
// tape lies (volume, tape file, record, offset of its headers) with its
// size, modification time, type and name, and the tape files it has seen
// (their records and where locate() finds their start) with an identity of
// the tape's first archive, so that a quick restore goes straight to a
// member and can tell a directory that is not the tape's own.
//
// The file is plain text, one line each:
//
//   KOVRANEX-TAPE-DIRECTORY 1
//   identity DIGEST LENGTH                 the first record of tape file 0 of volume 1
//   file VOLUME FILE RECORDS LOCATOR KIND  KIND: plain or compressed; - for not known
//   member VOLUME FILE RECORD OFFSET TYPE SIZE MTIME "NAME"
//   end FILES MEMBERS                      the counts: a cut file is told
//
// TYPE is f, d, l (symbolic link), h (hard link), c, b, p, s or ?; RECORD
// and OFFSET are - in a compressed tape file; NAME is quoted as in
// quoted_text.h; the tape files come before the members, both in tape
// order.
#pragma once

#include <archive_entry.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "tape_records.h"

namespace kit::tar {

struct DirectoryMember {
    TapePlace place;
    char type = 'f';
    int64_t size = 0;
    int64_t mtime = 0;  // seconds
    std::string name;   // as stored in the archive
    bool operator==(const DirectoryMember&) const = default;
};

struct DirectoryFile {
    int volume = 1;
    long file = 0;
    long records = -1;     // as the medium counts them; -1: not known
    int64_t locator = -1;  // -1: not known
    bool compressed = false;
    bool operator==(const DirectoryFile&) const = default;
};

struct TapeDirectory {
    RecordDigest identity;  // of volume 1, tape file 0; length 0: not known
    std::vector<DirectoryFile> files;
    std::vector<DirectoryMember> members;
    bool operator==(const TapeDirectory&) const = default;

    const DirectoryFile* fileAt(int volume, long file) const;
    // Forgets every tape file from (volume, file) on, and its members: the
    // tape no longer holds them.  True when there were any.
    bool dropFrom(int volume, long file);
};

// The member as the directory keeps it.
DirectoryMember directoryMember(archive_entry* entry, const TapePlace& place);
char memberType(archive_entry* entry);
// Two names of one member: a directory's trailing '/' does not count.
bool sameName(std::string_view a, std::string_view b);

// Which members to keep of those read, by name; empty: all of them.  Every
// line is checked all the same.
using MemberFilter = std::function<bool(std::string_view name)>;

std::string formatDirectory(const TapeDirectory& directory);

// A directory made as a full read of the tape goes, each member's line as
// it is read and nothing else of it kept: finish() gives the text that
// formatDirectory() gives of the same directory.
class DirectoryText {
public:
    RecordDigest identity;
    void member(archive_entry* entry, const TapePlace& place);
    void file(const DirectoryFile& file) { files_.push_back(file); }
    size_t members() const { return members_; }
    size_t files() const { return files_.size(); }
    // The whole file; the text starts empty again.
    std::string finish();

private:
    std::vector<DirectoryFile> files_;
    std::string lines_;  // the member lines so far
    size_t members_ = 0;
};
// False with the line and what is wrong with it.
bool parseDirectory(std::string_view text, TapeDirectory& out, std::string& why, const MemberFilter& keep = {});

// The file: reads it (missing: false with exists false), writes it beside
// and renames it over the old one.  why is a sentence for the user.
bool loadDirectory(const std::string& hostPath, TapeDirectory& out, bool& exists, std::string& why,
                   const MemberFilter& keep = {});
bool saveDirectory(const std::string& hostPath, const TapeDirectory& directory, std::string& why);
bool saveDirectoryText(const std::string& hostPath, const std::string& text, std::string& why);

}  // namespace kit::tar
