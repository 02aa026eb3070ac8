// Opening a tape that TAPE names on another host, [user@]host:path: the
// host's drive through the st drive, or an image on the host through the
// virtual tape, with the image's lock on the host (the one a local program
// there takes too) and its drive state kept here.
#pragma once

#include <string>

#include "kit/media/tape_environment.h"
#include "kit/media/tape_state.h"
#include "kit/remote/remote_name.h"
#include "kit/remote/remote_settings.h"
#include "kit/remote/rmt_mtio.h"

namespace kit::remote {

// Fills out as openTape does for a local tape; env.devicePath() is the
// remote name.  The settings come from the process environment
// ($KOVRANEX_RSH, $KOVRANEX_RMT, $KOVRANEX_RMT_TIMEOUT), the state
// directory from env.
media::TapeResult openRemoteTape(const media::TapeEnvironment& env, media::TapeAccess access, media::OpenedTape& out);
media::TapeResult openRemoteTape(const media::TapeEnvironment& env, const RemoteSettings& settings,
                                 const std::string& stateHome, media::TapeAccess access, media::OpenedTape& out);

// The drive device ([user@]host:path) over session, a new session from
// reconnect for each open after a close.
media::TapeResult openRemoteDrive(std::unique_ptr<RmtClient> session, RmtMtio::Connect reconnect,
                                  const std::string& device, media::TapeAccess access, int waitMs,
                                  media::OpenedTape& out);

// The image name.path on the session's host, with its lock (asked for
// through a second session from connect); env gives the wait for the lock
// and the capacity.
media::TapeResult openRemoteImage(std::unique_ptr<RmtClient> session, const RmtMtio::Connect& connect,
                                  const RemoteName& name, const media::TapeEnvironment& env,
                                  const std::string& stateHome, media::TapeAccess access, media::OpenedTape& out);

// Where the drive state and the index of a remote image are kept: in
// stateHome/kovranex/remote/, one pair for each host and path (and user,
// for a path relative to the user's home on the host).
media::StateFiles remoteStateFiles(const std::string& stateHome, const RemoteName& name);

}  // namespace kit::remote
