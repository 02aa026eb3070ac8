// The tape directory file (-D): every tape it has seen, each known by its
// identity (its first record: that of tape file 0 of volume 1), with the
// tape files of it that the directory covers and where every member of
// those lies (volume, tape file, record, offset of its headers), so that a
// quick restore goes straight to a member of the tape in the drive and
// knows which of that tape's files it must read because the directory does
// not cover them, and a verify checks a tape without the disk.
//
// The file is plain text, one line each:
//
//   KOVRANEX-TAPE-DIRECTORY 2
//   tape DIGEST LENGTH "NAME"
//   file VOLUME FILE RECORDS LOCATOR KIND FIRST LENGTH WRITTEN LIST
//   member VOLUME FILE RECORD OFFSET TYPE SIZE MTIME SHA256 "NAME"
//   end TAPES FILES MEMBERS
//
// A tape line gives the tape's first record (a 64-bit FNV-1a digest in
// hexadecimal, and its length) and the TAPE it was last used as; the tape
// files it covers follow it in tape order, each file line followed by the
// member lines of that tape file in tape order.  KIND is plain, compressed
// or continued (the archive goes on in the next file line, on the next
// volume); FIRST and LENGTH are the tape file's first record, as for the
// tape; WRITTEN is when the create of its archive began (seconds); LIST is
// the SHA-256 of the member lines that follow, each with its newline, so
// that a changed, added or missing member line is told: that tape file is
// then left out, as if the directory did not cover it.  SHA256 is the
// digest of a regular file's data.  - stands for what is not known.  TYPE
// is f, d, l (symbolic link), h (hard link), c, b, p, s or ?; RECORD and
// OFFSET are - in a compressed tape file; NAME is quoted as in
// quoted_text.h; the end line counts the lines before it, so a file cut
// short is told.
//
// Files of version 1, which know one tape, are read as well:
//
//   KOVRANEX-TAPE-DIRECTORY 1
//   identity DIGEST LENGTH
//   file VOLUME FILE RECORDS LOCATOR plain|compressed
//   member VOLUME FILE RECORD OFFSET TYPE SIZE MTIME "NAME"
//   end FILES MEMBERS
#pragma once

#include <archive_entry.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/tar/files/content_digest.h"
#include "kit/tar/records/tape_place.h"

namespace kit::tar {

struct DirectoryMember {
    TapePlace place;
    char type = 'f';
    int64_t size = 0;
    int64_t mtime = 0;  // seconds
    std::string name;   // as stored in the archive
    bool hasDigest = false;
    ContentDigest digest{};  // of a regular file's data
    bool operator==(const DirectoryMember&) const = default;
};

struct DirectoryFile {
    int volume = 1;
    long file = 0;
    long records = -1;     // as the medium counts them; -1: not known
    int64_t locator = -1;  // -1: not known
    bool compressed = false;
    bool continues = false;  // the archive goes on in the next tape file, on the next volume
    RecordDigest first;      // its first record; length 0: not known
    int64_t written = -1;    // when its archive's create began, in seconds; -1: not known
    bool operator==(const DirectoryFile&) const = default;
};

// A tape and what the directory knows of it.
struct DirectoryTape {
    RecordDigest identity;  // length 0: not known
    // A file of version 1 without an identity line: its tape is whichever
    // is in the drive.
    bool anyTape = false;
    std::string name;  // TAPE when the tape was last used; empty: not known
    std::vector<DirectoryFile> files;
    std::vector<DirectoryMember> members;
    bool operator==(const DirectoryTape&) const = default;

    const DirectoryFile* fileAt(int volume, long file) const;
    // Forgets every tape file from (volume, file) on, and its members, and
    // an archive that went on there: the tape no longer holds them.  True
    // when there were any.
    bool dropFrom(int volume, long file);
};

// A file as fstat saw it: another file, or one written since, differs.
struct FileSeen {
    uint64_t device = 0, inode = 0;
    int64_t size = -1;                  // -1: no file seen
    int64_t modified = 0, changed = 0;  // nanoseconds
    bool operator==(const FileSeen&) const = default;
};

struct TapeDirectory {
    std::vector<DirectoryTape> tapes;
    // What was left out as the file was read: tape files whose member
    // lines are not those written.  Not part of what the file holds.
    std::vector<std::string> notes;
    // The file read, where it holds tapes just as they are written: of
    // version 2, every member kept and nothing left out.  Not part of what
    // the file holds.
    FileSeen readFrom;
    bool operator==(const TapeDirectory& other) const { return tapes == other.tapes; }

    // The tape of that identity, else one of a version 1 file without an
    // identity; nullptr when none.
    const DirectoryTape* tapeFor(const RecordDigest& identity) const;
    DirectoryTape* tapeFor(const RecordDigest& identity);
};

// The member as the directory keeps it (without a digest).
DirectoryMember directoryMember(archive_entry* entry, const TapePlace& place);
char memberType(archive_entry* entry);
// Two names of one member: a directory's trailing '/' does not count.
bool sameName(std::string_view a, std::string_view b);
// "tape 0123456789abcdef", "a tape without a first record".
std::string tapeText(const RecordDigest& identity);

// Which members to keep of those read, by name; empty: all of them.  Every
// line is checked all the same.
using MemberFilter = std::function<bool(std::string_view name)>;

// Always of version 2.  Tapes without a tape file are left out.
std::string formatDirectory(const TapeDirectory& directory);
// False with the line and what is wrong with it.
bool parseDirectory(std::string_view text, TapeDirectory& out, std::string& why, const MemberFilter& keep = {});

// The file: reads it (missing: false with exists false), writes it beside
// and renames it over the old one.  why is a sentence for the user.
bool loadDirectory(const std::string& hostPath, TapeDirectory& out, bool& exists, std::string& why,
                   const MemberFilter& keep = {});
// asRead: the caller changed nothing of the tapes loadDirectory read into
// directory; while the file is the one read (readFrom) it is only synced.
bool saveDirectory(const std::string& hostPath, const TapeDirectory& directory, std::string& why, bool asRead = false);

}  // namespace kit::tar
