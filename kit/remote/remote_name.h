// The name of a tape on another host, [user@]host:path, as TAPE gives it.
#pragma once

#include <optional>
#include <string>

namespace kit::remote {

struct RemoteName {
    std::string user;  // empty: the remote shell's default
    std::string host;
    std::string path;  // on the host, passed to the server as it stands
    bool operator==(const RemoteName&) const = default;
};

// The name as a remote one: when the part before the first colon is longer
// than one character and holds no slash.  A single letter before the colon
// is a drive letter, and a slash before it makes a local path ("./a:b").
std::optional<RemoteName> parseRemoteName(const std::string& name);

// False with the reason when a remote name cannot be used safely: an empty
// host or path, a host or user that the remote shell would take for an
// option, characters that would break the protocol's lines, or a ".."
// in the path (so that where it leads is told from the path alone).
bool checkRemoteName(const RemoteName& name, std::string& why);

// host, or user@host, for messages.
std::string describeHost(const RemoteName& name);

}  // namespace kit::remote
