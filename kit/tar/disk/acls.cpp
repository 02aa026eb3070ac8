// ACLs through libacl.
#include "kit/tar/disk/acls.h"

#include <acl/libacl.h>
#include <sys/acl.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <type_traits>

namespace kit::tar {

namespace {

// Carries POSIX ACLs between libacl's form, lists of AclEntry and archive entries, and fits mode
// bits to them. Reading runs from readAcls through readOne to entriesOf, and setting from setAcls
// through toSystem; putAcls and aclsOf write and read an archive entry, with Owners turning
// numbers into names and back. Lists from the disk and from an archive are both sorted, so they
// compare equal whatever order their entries came in. The mode helpers look only at the mask in
// the access list.
struct AclFree {
    void operator()(void* acl) const { acl_free(acl); }
};
using AclPtr = std::unique_ptr<std::remove_pointer_t<acl_t>, AclFree>;

struct Tag {
    acl_tag_t system;
    int archive;
};
constexpr Tag kTags[] = {
    {ACL_USER_OBJ, ARCHIVE_ENTRY_ACL_USER_OBJ},   {ACL_USER, ARCHIVE_ENTRY_ACL_USER},
    {ACL_GROUP_OBJ, ARCHIVE_ENTRY_ACL_GROUP_OBJ}, {ACL_GROUP, ARCHIVE_ENTRY_ACL_GROUP},
    {ACL_MASK, ARCHIVE_ENTRY_ACL_MASK},           {ACL_OTHER, ARCHIVE_ENTRY_ACL_OTHER},
};
struct Perm {
    acl_perm_t system;
    int archive;
};
constexpr Perm kPerms[] = {
    {ACL_READ, ARCHIVE_ENTRY_ACL_READ}, {ACL_WRITE, ARCHIVE_ENTRY_ACL_WRITE}, {ACL_EXECUTE, ARCHIVE_ENTRY_ACL_EXECUTE}};

bool unsupported(int e) { return e == ENOTSUP || e == ENOSYS; }

bool named(int tag) { return tag == ARCHIVE_ENTRY_ACL_USER || tag == ARCHIVE_ENTRY_ACL_GROUP; }

// The entries of a libacl ACL; false when one cannot be read.
bool entriesOf(acl_t acl, std::vector<AclEntry>& out) {
    acl_entry_t e;
    for (int got = acl_get_entry(acl, ACL_FIRST_ENTRY, &e); got == 1; got = acl_get_entry(acl, ACL_NEXT_ENTRY, &e)) {
        acl_tag_t tag;
        acl_permset_t permset;
        if (acl_get_tag_type(e, &tag) != 0 || acl_get_permset(e, &permset) != 0) return false;
        AclEntry entry;
        for (const Tag& t : kTags)
            if (t.system == tag) entry.tag = t.archive;
        // The tag starts at 0, which no row of kTags gives, so 0 here means libacl returned a tag
        // the table lacks, and the entry is left out.
        if (entry.tag == 0) continue;
        for (const Perm& p : kPerms)
            if (acl_get_perm(permset, p.system) == 1) entry.perms |= p.archive;
        if (named(entry.tag)) {
            void* qualifier = acl_get_qualifier(e);
            if (!qualifier) return false;
            entry.id = *static_cast<unsigned*>(qualifier);
            acl_free(qualifier);
        }
        out.push_back(entry);
    }
    std::sort(out.begin(), out.end());
    return true;
}

int readOne(int fd, const std::string& path, acl_type_t type, std::vector<AclEntry>& out) {
    // acl_get_fd reads only the access ACL, so defaults are asked by path even when a descriptor
    // is open.
    AclPtr acl(fd >= 0 && type == ACL_TYPE_ACCESS ? acl_get_fd(fd) : acl_get_file(path.c_str(), type));
    if (!acl) return unsupported(errno) ? 0 : errno;
    // acl_equiv_mode gives 0 when the mode bits alone express the ACL, as with a plain rw-r-----;
    // out then stays empty.
    if (type == ACL_TYPE_ACCESS && acl_equiv_mode(acl.get(), nullptr) == 0) return 0;
    if (!entriesOf(acl.get(), out)) return errno ? errno : EINVAL;
    return 0;
}

const AclEntry* find(const std::vector<AclEntry>& entries, int tag) {
    for (const AclEntry& e : entries)
        if (e.tag == tag) return &e;
    return nullptr;
}

AclPtr toSystem(const std::vector<AclEntry>& entries) {
    acl_t raw = acl_init(static_cast<int>(entries.size()));
    if (!raw) return nullptr;
    bool ok = true;
    for (const AclEntry& entry : entries) {
        acl_entry_t e;
        acl_permset_t permset;
        if (acl_create_entry(&raw, &e) != 0) {
            ok = false;
            break;
        }
        for (const Tag& t : kTags)
            if (t.archive == entry.tag) acl_set_tag_type(e, t.system);
        if (named(entry.tag)) acl_set_qualifier(e, &entry.id);
        acl_get_permset(e, &permset);
        acl_clear_perms(permset);
        for (const Perm& p : kPerms)
            if (entry.perms & p.archive) acl_add_perm(permset, p.system);
        acl_set_permset(e, permset);
    }
    // Named entries need a mask; one not given is the union of theirs.
    bool needsMask = std::any_of(entries.begin(), entries.end(), [](const AclEntry& e) { return named(e.tag); }) &&
                     !find(entries, ARCHIVE_ENTRY_ACL_MASK);
    // The owning group counts too: a named user with rw- and an owning group with r-x make the
    // mask rwx.
    if (ok && needsMask) ok = acl_calc_mask(&raw) == 0;
    // acl_create_entry and acl_calc_mask may move the ACL and change raw, so the smart pointer
    // takes it only after both; taken earlier, it could free a stale address. The failure path
    // comes through here as well, so a half-built ACL is released.
    AclPtr acl(raw);
    if (!ok) return nullptr;
    return acl;
}

}  // namespace

bool isAclXattr(const std::string& name) { return name.rfind("system.posix_acl_", 0) == 0; }

int readAcls(int fd, const std::string& path, bool directory, Acls& out) {
    out = Acls{};
    if (int e = readOne(fd, path, ACL_TYPE_ACCESS, out.access)) return e;
    // The /proc/self/fd path leads to the directory already open, even if its name has since come
    // to mean something else.
    if (directory)
        if (int e = readOne(-1, fd >= 0 ? "/proc/self/fd/" + std::to_string(fd) : path, ACL_TYPE_DEFAULT, out.defaults))
            return e;
    return 0;
}

void putAcls(archive_entry* entry, const Acls& acls, Owners& owners) {
    auto put = [&](int type, const std::vector<AclEntry>& entries) {
        for (const AclEntry& e : entries) {
            const char* name = nullptr;
            if (e.tag == ARCHIVE_ENTRY_ACL_USER) name = owners.userName(e.id).c_str();
            if (e.tag == ARCHIVE_ENTRY_ACL_GROUP) name = owners.groupName(e.id).c_str();
            // The name points into the Owners cache, whose strings stay where they are as it
            // grows. A number without a name gives an empty string there and goes in as null,
            // leaving the number alone to identify it.
            archive_entry_acl_add_entry(entry, type, e.perms, e.tag, named(e.tag) ? static_cast<int>(e.id) : -1,
                                        name && *name ? name : nullptr);
        }
    };
    put(ARCHIVE_ENTRY_ACL_TYPE_ACCESS, acls.access);
    put(ARCHIVE_ENTRY_ACL_TYPE_DEFAULT, acls.defaults);
}

Acls aclsOf(archive_entry* entry, Owners& owners) {
    Acls acls;
    auto take = [&](int want, std::vector<AclEntry>& out) {
        if (archive_entry_acl_reset(entry, want) <= 0) return;
        int type, permset, tag, id;
        const char* name;
        while (archive_entry_acl_next(entry, want, &type, &permset, &tag, &id, &name) == ARCHIVE_OK) {
            AclEntry e{tag, 0,
                       permset & (ARCHIVE_ENTRY_ACL_READ | ARCHIVE_ENTRY_ACL_WRITE | ARCHIVE_ENTRY_ACL_EXECUTE)};
            if (tag == ARCHIVE_ENTRY_ACL_USER) e.id = owners.userId(name, static_cast<uid_t>(id));
            if (tag == ARCHIVE_ENTRY_ACL_GROUP) e.id = owners.groupId(name, static_cast<gid_t>(id));
            out.push_back(e);
        }
        std::sort(out.begin(), out.end());
    };
    take(ARCHIVE_ENTRY_ACL_TYPE_ACCESS, acls.access);
    take(ARCHIVE_ENTRY_ACL_TYPE_DEFAULT, acls.defaults);
    // Only the three entries the mode holds: no ACL.
    if (acls.access.size() <= 3) acls.access.clear();
    return acls;
}

mode_t modeWithAcls(mode_t perm, const Acls& acls) {
    const AclEntry* mask = find(acls.access, ARCHIVE_ENTRY_ACL_MASK);
    if (!mask) return perm;
    // Permissions are r=4, w=2, x=1, so a shift by 3 puts them in the group's place: 0640 with the
    // mask r-x becomes 0600 | 0050 = 0650.
    return (perm & ~mode_t{070}) | (static_cast<mode_t>(mask->perms) << 3);
}

mode_t modeWithoutAcls(mode_t perm, const Acls& acls) {
    const AclEntry* mask = find(acls.access, ARCHIVE_ENTRY_ACL_MASK);
    if (!mask) return perm;
    // Clears the group bits the mask withholds: for 0670 and the mask r-x, ~5 & 7 is 2, so 0020
    // goes and 0650 is left.
    return perm & ~(static_cast<mode_t>(~mask->perms & 7) << 3);
}

// An empty list leaves that ACL on the file as it was; it does not remove it. The access ACL is
// set first, so when the defaults fail the error comes back with the access ACL already changed.
int setAcls(int fd, const std::string& path, const Acls& acls) {
    if (!acls.access.empty()) {
        AclPtr acl = toSystem(acls.access);
        int rc = !acl      ? -1
                 : fd >= 0 ? acl_set_fd(fd, acl.get())
                           : acl_set_file(path.c_str(), ACL_TYPE_ACCESS, acl.get());
        if (rc != 0) return errno ? errno : EINVAL;
    }
    if (!acls.defaults.empty()) {
        AclPtr acl = toSystem(acls.defaults);
        if (!acl || acl_set_file(path.c_str(), ACL_TYPE_DEFAULT, acl.get()) != 0) return errno ? errno : EINVAL;
    }
    return 0;
}

}  // namespace kit::tar
