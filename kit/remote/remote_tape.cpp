// Telling a remote drive from a remote image, and opening each.
#include "kit/remote/remote_tape.h"

#include <fcntl.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

#include "kit/common/files.h"
#include "kit/media/holder_lock.h"
#include "kit/media/image_tape.h"
#include "kit/media/open_file_id.h"
#include "kit/media/st_device_names.h"
#include "kit/media/tape_state.h"
#include "kit/remote/remote_medium.h"
#include "kit/remote/rmt_host_files.h"
#include "kit/remote/rmt_image_store.h"

namespace kit::remote {

namespace {

// Writes to a remote image are on the host's storage when they are
// answered: the protocol has no request that syncs a file.
constexpr int kImageSync = O_DSYNC;

media::TapeResult failure(RmtClient& session, const std::string& what, int e) {
    if (session.failed()) return media::TapeResult::fail(media::TapeCondition::IoError, session.failure());
    return media::TapeResult::fail(media::TapeCondition::IoError, what + ": " + std::strerror(e));
}

// Below /dev, however the path spells it ("//dev/x", "/./dev/x"); a ".."
// never comes here (checkRemoteName).
bool isDevicePath(const std::string& path) {
    std::string plain;
    for (size_t at = 0; at < path.size();) {
        size_t slash = path.find('/', at);
        if (slash == std::string::npos) slash = path.size();
        std::string part = path.substr(at, slash - at);
        if (!part.empty() && part != ".") plain += "/" + part;
        at = slash + 1;
    }
    return !path.empty() && path[0] == '/' && plain.rfind("/dev/", 0) == 0;
}

enum class Kind { Drive, Image };

// Whether the path names a tape drive: one that answers a status request.
media::TapeResult probe(RmtClient& session, const std::string& path, const std::string& shown, Kind& kind) {
    kind = Kind::Image;
    int r = session.open(path, O_RDONLY | O_NONBLOCK);
    if (session.failed()) return media::TapeResult::fail(media::TapeCondition::IoError, session.failure());
    if (r == -EBUSY) {
        kind = Kind::Drive;  // in use: the drive's open waits for it
    } else if (r >= 0) {
        struct mtget st {};
        if (session.status(st) == 0) {
            kind = Kind::Drive;
        } else if (session.failed()) {
            return media::TapeResult::fail(media::TapeCondition::IoError, session.failure());
        } else if (isDevicePath(path)) {
            return media::TapeResult::fail(media::TapeCondition::Invalid,
                                           shown + " is neither a tape image file nor a tape device");
        }
    } else if (isDevicePath(path)) {
        // No image is made among the host's devices.
        return media::TapeResult::fail(media::TapeCondition::IoError,
                                       "cannot open " + shown + ": " + std::strerror(-r));
    }
    return {};
}

struct ImageOpen {
    int flags = 0;
    bool created = false;
};

// A missing image is made blank, as a local one is; it is opened for
// reading only when asked to be or when it cannot be written.
media::TapeResult openImageFile(RmtClient& session, const std::string& path, const std::string& shown, bool canCreate,
                                bool readOnly, ImageOpen& how) {
    // Without blocking, which a regular file does not notice: a FIFO
    // opened for reading would hold the server until a writer came.
    auto openIt = [&] {
        int r = -EACCES;
        if (!readOnly) {
            how.flags = O_RDWR | kImageSync | O_NONBLOCK;
            r = session.open(path, how.flags);
        }
        if (r == -EACCES || r == -EROFS || r == -EPERM) {
            how.flags = O_RDONLY | O_NONBLOCK;
            r = session.open(path, how.flags);
        }
        return r;
    };
    int r = openIt();
    if (r == -ENOENT && canCreate && !session.failed()) {
        // A failure here (another program made it first, or its place
        // cannot be written) shows in the open that follows.
        how.created = session.open(path, O_RDWR | O_CREAT | O_EXCL) >= 0;
        r = openIt();
    }
    if (r == -EISDIR)
        return media::TapeResult::fail(media::TapeCondition::Invalid,
                                       shown + " is neither a tape image file nor a tape device");
    if (r < 0) return failure(session, "cannot open the tape image " + shown, -r);
    return {};
}

// The image file open on the session and checked to be one: a directory,
// a FIFO or a socket is none.
media::TapeResult openCheckedImage(RmtClient& session, const std::string& path, const std::string& shown,
                                   bool canCreate, bool readOnly, ImageOpen& how) {
    if (media::TapeResult r = openImageFile(session, path, shown, canCreate, readOnly, how); !r.ok()) return r;
    if ((how.flags & O_ACCMODE) == O_RDONLY) {
        // A directory opens for reading (for writing it is EISDIR): a
        // read of its first byte says which it is.  The image store seeks
        // before it reads.
        uint8_t byte = 0;
        ssize_t r = session.read(&byte, 1);
        if (r == -EISDIR && !session.failed())
            return media::TapeResult::fail(media::TapeCondition::Invalid,
                                           shown + " is neither a tape image file nor a tape device");
        if (r < 0) return failure(session, "cannot read the tape image " + shown, static_cast<int>(-r));
    }
    int64_t size = session.seek(0, SEEK_END);
    if (size == -ESPIPE && !session.failed())  // a FIFO or a socket
        return media::TapeResult::fail(media::TapeCondition::Invalid,
                                       shown + " is neither a tape image file nor a tape device");
    if (size < 0) return failure(session, "cannot find the size of the tape image " + shown, static_cast<int>(-size));
    return {};
}

// The lock of the image the session holds open, taken for the session's
// server process (server, started at start; 0 where the host has no
// /proc).  It is named for what the host says the image is (its device and
// inode), so that every name of it in its directory, and a local program,
// meet in it; where the host does not say, for the path.  The host is
// asked through the second session asker, since the next open of this one
// would close the image: the server's descriptor that stands at a mark set
// here is the image's.  The asker is ended once the lock is taken.
media::TapeResult lockOpenImage(RmtClient& session, std::unique_ptr<RmtClient> asker, const RemoteName& name,
                                long server, uint64_t start, int waitMs, media::HolderLock& lock,
                                std::vector<std::string>& notices, media::LockRefusal& refusal) {
    const std::string shown = describeHost(name) + ":" + name.path;
    refusal = media::LockRefusal::Failed;
    RmtHostFiles files(*asker);
    std::string lockPath = name.path + ".lock";
    std::random_device random;
    const int64_t mark = (int64_t(1) << 40) + int64_t(random() & 0xFFFFFF) * 4096;
    if (server > 0 && session.seek(mark, SEEK_SET) == mark) {
        if (std::optional<media::OpenFileId> id =
                media::openFileIdAt(files, std::to_string(server), static_cast<uint64_t>(mark), 1024))
            lockPath = media::lockFileIn(parentDirectory(name.path), *id);
    }
    if (session.failed()) return media::TapeResult::fail(media::TapeCondition::IoError, session.failure());
    media::TapeResult r = media::HolderLock::acquire(files, lockPath, shown, media::newHolder(server, start), waitMs,
                                                     lock, notices, refusal);
    // Its work is on the host's disk: how its end goes (a close with no
    // file open answers an error) changes nothing.
    asker->close();
    return r;
}

// The image opened on the session, once its lock is taken (or none can
// be); its drive state and index from here.
media::TapeResult openLockedImage(RmtClient& session, const RemoteName& name, const std::string& stateHome,
                                  media::TapeAccess access, const ImageOpen& how, std::optional<uint64_t> capacity,
                                  std::unique_ptr<media::VirtualTape>& tape, std::vector<std::string>& notices) {
    const std::string shown = describeHost(name) + ":" + name.path;
    // Another program may have written while this one waited.
    int64_t size = session.seek(0, SEEK_END);
    if (size < 0) return failure(session, "cannot find the size of the tape image " + shown, static_cast<int>(-size));

    const media::StateFiles files = remoteStateFiles(stateHome, name);
    media::ImageIdentity opened;
    opened.size = static_cast<uint64_t>(size);
    media::LoadedState loaded;
    std::optional<media::TapeIndex> index;
    if (!how.created) {
        loaded = media::loadState(files.state, opened);
        index = media::loadIndex(files.index, opened);
    }

    std::unique_ptr<RmtImageStore> store;
    if (int e = RmtImageStore::open(session, name.path, how.flags, opened.size, store); e != 0)
        return failure(session, "cannot read the tape image " + shown, e);
    media::ImageTapeSetup setup{shown, files, loaded, opened, std::move(index), capacity, access};
    tape = media::makeImageTape(std::move(store), std::move(setup), notices);
    return {};
}

}  // namespace

media::TapeResult openRemoteImage(std::unique_ptr<RmtClient> session, const RmtMtio::Connect& connect,
                                  const RemoteName& name, const media::TapeEnvironment& env,
                                  const std::string& stateHome, media::TapeAccess access, media::OpenedTape& out) {
    const std::string shown = describeHost(name) + ":" + name.path;
    std::optional<uint64_t> capacity;
    if (!media::parseCapacity(env.capacityText, capacity))
        return media::TapeResult::fail(media::TapeCondition::Invalid,
                                       "KOVRANEX_TAPE_CAPACITY must be a positive number of bytes");

    // The second session, started now so that its remote shell connects
    // while this one opens the image.
    std::unique_ptr<RmtClient> asker;
    if (std::string why; connect(asker, why) != 0) return media::TapeResult::fail(media::TapeCondition::IoError, why);
    // The server process that will hold the image, told before the image
    // is opened (an open closes what the session had open).
    RmtHostFiles files(*session);
    long server = 0;
    uint64_t start = 0;
    media::processStart(files, "self", server, start);
    if (session->failed()) return media::TapeResult::fail(media::TapeCondition::IoError, session->failure());

    ImageOpen how;
    bool readOnly = access == media::TapeAccess::Read;
    if (media::TapeResult r = openCheckedImage(*session, name.path, shown, true, readOnly, how); !r.ok()) return r;
    if (how.created) out.notices.push_back("created a blank tape image " + shown);

    media::HolderLock lock;
    media::LockRefusal refusal = media::LockRefusal::None;
    media::TapeResult locked =
        lockOpenImage(*session, std::move(asker), name, server, start, env.waitMs, lock, out.notices, refusal);
    if (refusal == media::LockRefusal::CannotCreate) {
        // Where no lock file can be made, nothing can be written either:
        // the image is only read.
        out.notices.push_back(locked.detail + "; the tape is used read-only");
        if ((how.flags & O_ACCMODE) != O_RDONLY) {
            if (media::TapeResult r = openCheckedImage(*session, name.path, shown, false, true, how); !r.ok()) return r;
        }
    } else if (!locked.ok()) {
        return locked;
    }

    std::unique_ptr<media::VirtualTape> tape;
    media::TapeResult r = openLockedImage(*session, name, stateHome, access, how, capacity, tape, out.notices);
    if (!r.ok()) {
        // Not left for the next program to find stale.
        lock.release(files);
        return r;
    }
    out.medium = std::make_unique<RemoteImage>(std::move(session), std::move(lock), std::move(tape));
    return {};
}

media::TapeResult openRemoteDrive(std::unique_ptr<RmtClient> session, RmtMtio::Connect reconnect,
                                  const std::string& device, media::TapeAccess access, int waitMs,
                                  media::OpenedTape& out) {
    std::optional<RemoteName> name = parseRemoteName(device);
    if (name && media::rewindingDeviceName(name->path)) return media::rewindingDeviceRefused(device);
    auto mtio = std::make_unique<RmtMtio>(std::move(session), std::move(reconnect));
    std::unique_ptr<media::StDrive> drive;
    media::TapeResult r = media::StDrive::open(*mtio, device, access, waitMs, drive);
    if (!r.ok()) {
        if (!mtio->failure().empty()) return media::TapeResult::fail(media::TapeCondition::IoError, mtio->failure());
        return r;
    }
    out.medium = std::make_unique<RemoteDrive>(std::move(mtio), std::move(drive));
    return {};
}

media::StateFiles remoteStateFiles(const std::string& stateHome, const RemoteName& name) {
    std::string key = name.host + ":" + name.path;
    if (!name.path.empty() && name.path[0] != '/' && !name.user.empty()) key = name.user + "@" + key;
    std::string file;
    for (unsigned char c : key) {
        if (std::isalnum(c) || c == '.' || c == '-' || c == '_') {
            file += static_cast<char>(c);
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            file += hex;
        }
    }
    if (file.size() > 200) {
        // A name too long for the file system: its start, and a hash of it all.
        uint64_t hash = 1469598103934665603ull;
        for (unsigned char c : key) hash = (hash ^ c) * 1099511628211ull;
        char tail[24];
        std::snprintf(tail, sizeof tail, "-%016llx", static_cast<unsigned long long>(hash));
        file = file.substr(0, 160) + tail;
    }
    media::StateFiles files;
    files.directory = stateHome + "/kovranex/remote";
    files.state = files.directory + "/" + file + ".state";
    files.index = files.directory + "/" + file + ".index";
    return files;
}

media::TapeResult openRemoteTape(const media::TapeEnvironment& env, media::TapeAccess access, media::OpenedTape& out) {
    RemoteSettings settings;
    std::string why;
    if (!RemoteSettings::fromProcess(settings, why)) return media::TapeResult::fail(media::TapeCondition::Invalid, why);
    return openRemoteTape(env, settings, env.stateDirectory(), access, out);
}

media::TapeResult openRemoteTape(const media::TapeEnvironment& env, const RemoteSettings& settings,
                                 const std::string& stateHome, media::TapeAccess access, media::OpenedTape& out) {
    std::optional<RemoteName> name = parseRemoteName(env.devicePath());
    if (!name)
        return media::TapeResult::fail(media::TapeCondition::Invalid,
                                       env.devicePath() + " does not name a remote tape");
    std::string why;
    if (!checkRemoteName(*name, why)) return media::TapeResult::fail(media::TapeCondition::Invalid, why);
    const std::string shown = describeHost(*name) + ":" + name->path;
    // Refused by its name, before the host is asked anything: opened on
    // the host to be told from an image and closed again, it would rewind.
    if (isDevicePath(name->path) && media::rewindingDeviceName(name->path)) return media::rewindingDeviceRefused(shown);

    std::unique_ptr<RmtClient> session;
    if (RmtClient::connect(*name, settings, session, why) != 0)
        return media::TapeResult::fail(media::TapeCondition::IoError, why);
    // An image's lock is asked for through a second session: outside /dev,
    // where images are, it is started at once, so that both remote shells
    // connect at the same time.
    std::unique_ptr<RmtClient> early;
    if (!isDevicePath(name->path) && RmtClient::connect(*name, settings, early, why) != 0) early.reset();
    Kind kind;
    if (media::TapeResult r = probe(*session, name->path, shown, kind); !r.ok()) return r;
    auto reconnect = [name = *name, settings](std::unique_ptr<RmtClient>& client, std::string& why) {
        return RmtClient::connect(name, settings, client, why);
    };
    if (kind == Kind::Drive) return openRemoteDrive(std::move(session), reconnect, shown, access, env.waitMs, out);
    auto asker = [&early, &reconnect](std::unique_ptr<RmtClient>& client, std::string& why) {
        if (!early) return reconnect(client, why);
        client = std::move(early);
        return 0;
    };
    return openRemoteImage(std::move(session), asker, *name, env, stateHome, access, out);
}

}  // namespace kit::remote
