#pragma once
/// Replacing a file safely: the one way every writer of a result file (forms, command-line outputs,
/// pictures) puts its bytes where a path names.
///
///   - A path that names no regular file but a device, a FIFO, a socket or a terminal, and the
///     names of a descriptor (/dev/stdout, /dev/fd/N, /proc/self/fd/N), is written through as a
///     stream: no temporary file, nothing replaced (`-o /dev/null` leaves /dev/null a device).
///   - A symbolic link is followed: the file it names is replaced and the link stays.
///   - Otherwise the bytes go to a new file in the target's directory, which is put in place of
///     the target in one step once complete, so a failed or interrupted write leaves the old file as
///     it was. The new file is unnamed while it is written (O_TMPFILE) where the file system has
///     it: a process killed outright leaves nothing behind. Elsewhere it has a short name of its
///     own, ".zembrol-HOST-PID-N.part", never longer than the directory allows whatever the
///     target's length; the first temporary a process makes in a directory removes those that
///     processes on this host left there when they were killed (their PID is not running).
///   - The replacement keeps the old file's permission bits, and its owner and group where the
///     process may give them; a new file gets 0666 less the umask, as any new file.
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>

namespace zembrol::platform {

/// A write that failed: what() is "STEP: REASON" ("cannot write: No space left on device"), and
/// Error() the errno value.
class EFileWriteError : public std::runtime_error {
public:
    EFileWriteError(const std::string& step, int error);
    int Error() const { return FError; }

private:
    int FError;
};

class TReplacingFile {
public:
    /// How a finished file is put in place.
    enum class TPlace {
        Replace,  // over whatever file the path names
        New,      // only where no file of that name exists: Commit returns false otherwise
    };
    /// Opens the stream or the new file for `path`. `durable` syncs the file to the disk before it
    /// takes the old one's place (a form a user saved); results a program can make again skip it.
    /// Throws EFileWriteError.
    explicit TReplacingFile(const std::string& path, TPlace place = TPlace::Replace, bool durable = false);
    /// Without a Commit, the new file is dropped and the old one stays.
    ~TReplacingFile();
    TReplacingFile(const TReplacingFile&) = delete;
    TReplacingFile& operator=(const TReplacingFile&) = delete;

    /// Whether a replacement of `path` would write it through as a stream (see above), without
    /// opening anything.
    static bool WritesThrough(const std::string& path);

    /// Appends `bytes`; throws EFileWriteError.
    void Write(std::string_view bytes);
    /// The descriptor being written, for other ways of writing (pwrite, fallocate on a new file).
    int Descriptor() const { return FFd; }
    /// True when the path is written through as a stream (no new file: no pwrite, no size reserved).
    bool IsStream() const { return FStream; }
    /// Closes the file and puts it in place. False only with TPlace::New when the name is taken
    /// (nothing changed then). Throws EFileWriteError.
    bool Commit();

private:
    void Drop();

    std::string FTarget;         // the file that is replaced: the path with its links followed
    std::string FDirectory;      // the target's, with its '/', or ""
    std::string FTemporaryName;  // of the new file while it has a name; "" when unnamed
    TPlace FPlace;
    bool FDurable;
    bool FStream = false;
    int FFd = -1;
};

/// Writes `pieces` one after another to `path` as TReplacingFile does. Throws EFileWriteError.
void ReplaceFileWith(const std::string& path, std::initializer_list<std::string_view> pieces);

/// Removes the temporaries that killed processes of this host left in `directory` ("" is the
/// current one), as the first new file in a directory does.
void RemoveStaleTemporaries(const std::string& directory);

/// The name of a temporary of process `pid` (for the tests of the cleaning).
std::string TemporaryNameOf(long pid, unsigned long long serial);

}  // namespace zembrol::platform
