// A tape medium on another host: the st drive or the virtual tape running
// over a tape server session, wrapped so that a failed session shows as
// the failure it is ("lost the connection to backup ...") rather than as
// the bare errno the medium saw, and so that no result of a failed session
// passes for a good one.
#pragma once

#include <memory>
#include <string>

#include "remote_lock.h"
#include "rmt_client.h"
#include "rmt_mtio.h"
#include "st_drive.h"
#include "tape_medium.h"
#include "virtual_tape.h"

namespace kit::remote {

class RemoteMedium : public TapeMedium {
public:
    TapeResult load() override { return check(inner().load()); }
    TapeResult unload() override { return check(inner().unload()); }
    TapeResult status(TapeStatus& out) override { return check(inner().status(out)); }
    TapeResult setBlockSize(uint32_t bytes) override { return check(inner().setBlockSize(bytes)); }
    TapeResult rewind() override { return check(inner().rewind()); }
    TapeResult retension() override { return check(inner().retension()); }
    TapeResult erase() override { return check(inner().erase()); }
    TapeResult spaceFiles(long count) override { return check(inner().spaceFiles(count)); }
    TapeResult spaceRecords(long count) override { return check(inner().spaceRecords(count)); }
    TapeResult toEndOfData() override { return check(inner().toEndOfData()); }
    TapeResult tell(TapePosition& out) override { return check(inner().tell(out)); }
    TapeResult locate(const TapePosition& where) override { return check(inner().locate(where)); }
    TapeResult writeMark() override { return check(inner().writeMark()); }
    TapeResult readRecord(uint8_t* buffer, size_t capacity, size_t& length) override;
    TapeResult writeRecord(const uint8_t* data, size_t size) override { return check(inner().writeRecord(data, size)); }
    TapeResult flush() override { return check(inner().flush()); }

protected:
    virtual TapeMedium& inner() = 0;
    // Why the session failed; empty while it has not.
    virtual std::string failure() const = 0;
    TapeResult check(TapeResult r) const;
};

// A drive: the st drive over the session's mtio calls.  The protocol
// carries no block address, so a position is found again by spacing over
// tape files and records from where the tape stands.
class RemoteDrive : public RemoteMedium {
public:
    RemoteDrive(std::unique_ptr<RmtMtio> mtio, std::unique_ptr<StDrive> drive)
        : mtio_(std::move(mtio)), drive_(std::move(drive)) {}
    ~RemoteDrive() override { close(); }
    TapeResult locate(const TapePosition& where) override;
    TapeResult close() override { return check(drive_->close()); }

private:
    TapeMedium& inner() override { return *drive_; }
    std::string failure() const override { return mtio_->failure(); }

    std::unique_ptr<RmtMtio> mtio_;
    std::unique_ptr<StDrive> drive_;
};

// An image: the virtual tape over the session's image store, kept for
// itself by the remote lock.
class RemoteImage : public RemoteMedium {
public:
    RemoteImage(std::unique_ptr<RmtClient> session, RemoteLock lock, std::unique_ptr<VirtualTape> tape)
        : session_(std::move(session)), lock_(std::move(lock)), tape_(std::move(tape)) {}
    ~RemoteImage() override { close(); }
    // The tape's state kept, the lock released, the session ended.
    TapeResult close() override;

private:
    TapeMedium& inner() override { return *tape_; }
    std::string failure() const override { return session_->failure(); }

    std::unique_ptr<RmtClient> session_;
    RemoteLock lock_;
    std::unique_ptr<VirtualTape> tape_;
    bool closed_ = false;
};

}  // namespace kit::remote
