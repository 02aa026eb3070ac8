// Telling a remote tape name from a local one, and checking its parts.
#include "kit/remote/remote_name.h"

namespace kit::remote {

// Splits a tape name into user, host and path, then judges the parts in a separate step. Parsing
// decides only whether the name is remote, so it lets an empty path or a leading '-' through;
// checkRemoteName must follow before the parts are used. For example, "op@vault:/dev/nst0" gives
// user "op", host "vault" and path "/dev/nst0", and describeHost joins the first two again for
// messages.
std::optional<RemoteName> parseRemoteName(const std::string& name) {
    size_t colon = name.find(':');
    if (colon == std::string::npos || colon < 2) return std::nullopt;
    std::string before = name.substr(0, colon);
    if (before.find('/') != std::string::npos) return std::nullopt;
    RemoteName remote;
    // The last '@' divides, so "a@b@vault:t" gives user "a@b" and host "vault".
    size_t at = before.rfind('@');
    if (at == std::string::npos || at == 0) {
        remote.host = before;  // "@host" is refused by checkRemoteName
    } else {
        remote.user = before.substr(0, at);
        remote.host = before.substr(at + 1);
    }
    remote.path = name.substr(colon + 1);
    return remote;
}

namespace {

bool hasControl(const std::string& text) {
    // Read as unsigned, since a signed char would make UTF-8 bytes negative and count them as
    // control characters.
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7F) return true;
    return false;
}

bool hasBlank(const std::string& text) { return text.find(' ') != std::string::npos; }

// Whether one part of the path, between slashes, is "..".
bool climbs(const std::string& path) {
    for (size_t at = 0; at <= path.size();) {
        size_t slash = path.find('/', at);
        if (slash == std::string::npos) slash = path.size();
        if (path.compare(at, slash - at, "..") == 0 && slash - at == 2) return true;
        at = slash + 1;
    }
    return false;
}

}  // namespace

bool checkRemoteName(const RemoteName& name, std::string& why) {
    std::string shown = describeHost(name) + ":" + name.path;
    if (name.host.empty()) {
        why = "no host before the colon in " + shown;
    } else if (name.path.empty()) {
        why = "no path after the colon in " + shown;
    } else if (name.host[0] == '-' || (!name.user.empty() && name.user[0] == '-')) {
        why = "a host or user name may not begin with '-': " + shown;
    } else if (hasControl(name.host) || hasControl(name.user) || hasBlank(name.host) || hasBlank(name.user)) {
        why = "a host or user name may not hold blanks or control characters: " + shown;
    } else if (hasControl(name.path)) {
        why = "a remote path may not hold control characters";
    } else if (climbs(name.path)) {
        // The host resolves ".." after the links on the way, which this
        // end cannot see: where the path leads is not known here.
        why = "a remote path may not hold \"..\": " + shown;
    } else if (name.host.find('@') != std::string::npos) {
        why = "no user before the '@' in " + shown;
    } else {
        return true;
    }
    return false;
}

std::string describeHost(const RemoteName& name) { return name.user.empty() ? name.host : name.user + "@" + name.host; }

}  // namespace kit::remote
