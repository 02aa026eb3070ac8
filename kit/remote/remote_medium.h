// A tape medium on another host: the st drive or the virtual tape running
// over a tape server session, wrapped so that a failed session shows as
// the failure it is ("lost the connection to backup ...") rather than as
// the bare errno the medium saw, and so that no result of a failed session
// passes for a good one.
#pragma once

#include <memory>
#include <string>

#include "kit/media/holder_lock.h"
#include "kit/media/st_drive.h"
#include "kit/media/tape_medium.h"
#include "kit/media/virtual_tape.h"
#include "kit/remote/rmt_client.h"
#include "kit/remote/rmt_mtio.h"

namespace kit::remote {

class RemoteMedium : public media::TapeMedium {
public:
    media::TapeResult load() override { return check(inner().load()); }
    media::TapeResult unload() override { return check(inner().unload()); }
    media::TapeResult status(media::TapeStatus& out) override { return check(inner().status(out)); }
    media::TapeResult setBlockSize(uint32_t bytes) override { return check(inner().setBlockSize(bytes)); }
    media::TapeResult rewind() override { return check(inner().rewind()); }
    media::TapeResult retension() override { return check(inner().retension()); }
    media::TapeResult erase() override { return check(inner().erase()); }
    media::TapeResult spaceFiles(long count) override { return check(inner().spaceFiles(count)); }
    media::TapeResult spaceRecords(long count) override { return check(inner().spaceRecords(count)); }
    media::TapeResult toEndOfData() override { return check(inner().toEndOfData()); }
    media::TapeResult tell(media::TapePosition& out) override { return check(inner().tell(out)); }
    media::TapeResult locate(const media::TapePosition& where) override { return check(inner().locate(where)); }
    media::TapeResult writeMark() override { return check(inner().writeMark()); }
    media::TapeResult readRecord(uint8_t* buffer, size_t capacity, size_t& length) override;
    media::TapeResult writeRecord(const uint8_t* data, size_t size) override {
        return check(inner().writeRecord(data, size));
    }
    media::TapeResult flush() override { return check(inner().flush()); }

protected:
    virtual media::TapeMedium& inner() = 0;
    // Why the session failed; empty while it has not.
    virtual std::string failure() const = 0;
    media::TapeResult check(media::TapeResult r) const;
};

// A drive: the st drive over the session's mtio calls.  The protocol
// carries no block address, so a position is found again by spacing over
// tape files and records from where the tape stands.
class RemoteDrive : public RemoteMedium {
public:
    RemoteDrive(std::unique_ptr<RmtMtio> mtio, std::unique_ptr<media::StDrive> drive)
        : mtio_(std::move(mtio)), drive_(std::move(drive)) {}
    ~RemoteDrive() override { close(); }
    media::TapeResult locate(const media::TapePosition& where) override;
    media::TapeResult close() override { return check(drive_->close()); }

private:
    media::TapeMedium& inner() override { return *drive_; }
    std::string failure() const override { return mtio_->failure(); }

    std::unique_ptr<RmtMtio> mtio_;
    std::unique_ptr<media::StDrive> drive_;
};

// An image: the virtual tape over the session's image store, kept for
// itself by the lock beside it on the host.
class RemoteImage : public RemoteMedium {
public:
    RemoteImage(std::unique_ptr<RmtClient> session, media::HolderLock lock, std::unique_ptr<media::VirtualTape> tape)
        : session_(std::move(session)), lock_(std::move(lock)), tape_(std::move(tape)) {}
    ~RemoteImage() override { close(); }
    // The tape's state kept, the lock released, the session ended.
    media::TapeResult close() override;

private:
    media::TapeMedium& inner() override { return *tape_; }
    std::string failure() const override { return session_->failure(); }

    std::unique_ptr<RmtClient> session_;
    media::HolderLock lock_;
    std::unique_ptr<media::VirtualTape> tape_;
    bool closed_ = false;
};

}  // namespace kit::remote
