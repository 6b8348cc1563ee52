#include "platform/SafeFile.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>
#include <set>
#include <utility>

namespace zembrol::platform {

EFileWriteError::EFileWriteError(const std::string& step, int error)
    : std::runtime_error(step + ": " + std::strerror(error)), FError(error) {}

namespace {

[[noreturn]] void Fail(const std::string& step, int error) {
    throw EFileWriteError(step, error);
}

// The descriptor a name stands for: /dev/stdout, /dev/fd/N, /proc/self/fd/N; -1 for any other.
// Written through a copy of that descriptor, an output shares its offset and O_APPEND, as the
// shell that opened it meant (`>> log`); opened again by name it would start at 0.
int DescriptorNamed(const std::string& path) {
    if (path == "/dev/stdout") return STDOUT_FILENO;
    if (path == "/dev/stderr") return STDERR_FILENO;
    for (const std::string_view prefix : {"/dev/fd/", "/proc/self/fd/"}) {
        if (path.compare(0, prefix.size(), prefix) != 0) continue;
        const std::string_view digits = std::string_view(path).substr(prefix.size());
        if (digits.empty() || digits.size() > 9 ||
            digits.find_first_not_of("0123456789") != std::string_view::npos)
            return -1;
        return std::stoi(std::string(digits));
    }
    return -1;
}

// The file a path names once its symbolic links are followed; the path itself for a file that does
// not exist yet, or for a link that names one that does not exist yet (the write creates it).
std::string FollowLinks(const std::string& fileName) {
    std::string path = fileName;
    for (int depth = 0; depth < 40; ++depth) {
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
        std::string target(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : 4096), '\0');
        const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
        if (length < 0) Fail("cannot write", errno);
        target.resize(static_cast<std::size_t>(length));
        const std::string::size_type slash = path.rfind('/');
        path =
            target.front() == '/' || slash == std::string::npos ? target : path.substr(0, slash + 1) + target;
    }
    Fail("cannot write", ELOOP);
}

// This host's name as it may stand in a file name: a shared directory (NFS) holds the temporaries
// of other machines, whose processes this one cannot see.
const std::string& HostTag() {
    static const std::string tag = [] {
        char name[256] = {};
        if (::gethostname(name, sizeof name - 1) != 0) return std::string("host");
        std::string out;
        for (const char* c = name; *c != '\0' && out.size() < 32; ++c) {
            const bool plain =
                (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9');
            out += plain ? *c : '_';
        }
        return out.empty() ? std::string("host") : out;
    }();
    return tag;
}

constexpr std::string_view kTemporaryPrefix = ".zembrol-";
constexpr std::string_view kTemporarySuffix = ".part";

std::atomic<unsigned long long> gSerial{0};

// The directories whose stale temporaries this process has removed already: once is enough, and a
// batch of many thousand outputs into one directory must not read it once per output.
std::mutex gCleanedMutex;
std::set<std::string> gCleaned;

void CleanOnce(const std::string& directory) {
    {
        const std::lock_guard lock(gCleanedMutex);
        if (!gCleaned.insert(directory).second) return;
    }
    RemoveStaleTemporaries(directory);
}

mode_t NewFileMode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

}  // namespace

std::string TemporaryNameOf(long pid, unsigned long long serial) {
    return std::string(kTemporaryPrefix) + HostTag() + "-" + std::to_string(pid) + "-" +
           std::to_string(serial) + std::string(kTemporarySuffix);
}

void RemoveStaleTemporaries(const std::string& directory) {
    DIR* dir = ::opendir(directory.empty() ? "." : directory.c_str());
    if (dir == nullptr) return;
    const std::string ours = std::string(kTemporaryPrefix) + HostTag() + "-";
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        // .zembrol-HOST-PID-SERIAL.part, HOST this one's, PID a process that is not running.
        if (name.size() <= ours.size() + kTemporarySuffix.size() || name.compare(0, ours.size(), ours) != 0 ||
            name.substr(name.size() - kTemporarySuffix.size()) != kTemporarySuffix)
            continue;
        const std::string_view rest =
            name.substr(ours.size(), name.size() - ours.size() - kTemporarySuffix.size());
        const std::size_t dash = rest.find('-');
        if (dash == 0 || dash == std::string_view::npos || dash > 9) continue;
        const std::string_view pid = rest.substr(0, dash), serial = rest.substr(dash + 1);
        if (pid.find_first_not_of("0123456789") != std::string_view::npos || serial.empty() ||
            serial.find_first_not_of("0123456789") != std::string_view::npos)
            continue;
        const long number = std::stol(std::string(pid));
        if (number <= 0 || number == static_cast<long>(::getpid())) continue;
        if (::kill(static_cast<pid_t>(number), 0) == 0 || errno != ESRCH)
            continue;  // running, or not ours to ask
        ::unlinkat(::dirfd(dir), entry->d_name, 0);
    }
    ::closedir(dir);
}

bool TReplacingFile::WritesThrough(const std::string& path) {
    if (DescriptorNamed(path) >= 0) return true;
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode);
}

TReplacingFile::TReplacingFile(const std::string& path, TPlace place, bool durable)
    : FPlace(place), FDurable(durable) {
    if (place == TPlace::Replace) {
        if (const int named = DescriptorNamed(path); named >= 0) {
            FStream = true;
            FFd = ::fcntl(named, F_DUPFD_CLOEXEC, 0);
            if (FFd < 0) Fail("cannot write", errno);
            return;
        }
    }
    // A new file is made at the name itself; a replacement replaces the file a link names.
    FTarget = place == TPlace::Replace ? FollowLinks(path) : path;
    struct stat old {};
    const bool exists = place == TPlace::Replace && ::stat(FTarget.c_str(), &old) == 0;
    if (exists && !S_ISREG(old.st_mode)) {
        FStream = true;
        FFd = ::open(FTarget.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
        if (FFd < 0) Fail("cannot write", errno);
        return;
    }
    const std::string::size_type slash = FTarget.rfind('/');
    FDirectory = slash == std::string::npos ? std::string() : FTarget.substr(0, slash + 1);
#if defined(O_TMPFILE)
    FFd = ::open(FDirectory.empty() ? "." : FDirectory.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (FFd < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
        Fail("cannot create a file beside it", errno);
#endif
    if (FFd < 0) {
        CleanOnce(FDirectory);
        for (int attempt = 0; FFd < 0; ++attempt) {
            FTemporaryName = FDirectory + TemporaryNameOf(::getpid(), gSerial++);
            FFd = ::open(FTemporaryName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (FFd < 0 && (errno != EEXIST || attempt > 100)) {
                const int error = errno;
                FTemporaryName.clear();
                Fail("cannot create a file beside it", error);
            }
        }
    }
    // The old file's owner where the process may give it (its group at least), then its mode: a
    // change of owner clears the set-user-ID bits, so the mode comes last.
    if (exists && ::fchown(FFd, old.st_uid, old.st_gid) != 0)
        static_cast<void>(::fchown(FFd, -1, old.st_gid));
    if (::fchmod(FFd, exists ? old.st_mode & 07777 : NewFileMode()) != 0) {
        const int error = errno;
        Drop();
        Fail("cannot set the permissions", error);
    }
}

TReplacingFile::~TReplacingFile() {
    Drop();
}

void TReplacingFile::Drop() {
    if (FFd >= 0) ::close(std::exchange(FFd, -1));
    if (!FTemporaryName.empty()) ::unlink(std::exchange(FTemporaryName, {}).c_str());
}

void TReplacingFile::Write(std::string_view bytes) {
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t put = ::write(FFd, bytes.data() + done, bytes.size() - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) Fail("cannot write", put < 0 ? errno : EIO);
        done += static_cast<std::size_t>(put);
    }
}

bool TReplacingFile::Commit() {
    auto failWith = [this](const char* step, int error) {
        Drop();
        Fail(step, error);
    };
    if (FStream) {
        if (::close(std::exchange(FFd, -1)) != 0 && errno != EINTR) Fail("cannot write", errno);
        return true;
    }
    if (FDurable && ::fsync(FFd) != 0) failWith("cannot write", errno);
    if (FTemporaryName.empty()) {
        // Unnamed: it gets a name by a link, the target's own for a new file (which fails, and
        // changes nothing, where one exists) or a short one to rename over the target.
        const std::string self = "/proc/self/fd/" + std::to_string(FFd);
        if (FPlace == TPlace::New) {
            if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, FTarget.c_str(), AT_SYMLINK_FOLLOW) != 0) {
                const int error = errno;
                Drop();
                if (error == EEXIST) return false;
                Fail("cannot write", error);
            }
            if (::close(std::exchange(FFd, -1)) != 0 && errno != EINTR) Fail("cannot write", errno);
            return true;
        }
        for (int attempt = 0;; ++attempt) {
            std::string name = FDirectory + TemporaryNameOf(::getpid(), gSerial++);
            if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
                FTemporaryName = std::move(name);
                break;
            }
            if (errno != EEXIST || attempt > 100) failWith("cannot write", errno);
        }
    }
    if (::close(std::exchange(FFd, -1)) != 0 && errno != EINTR) failWith("cannot write", errno);
    if (FPlace == TPlace::New) {
        // One step that fails if the name exists, so two writers racing for it cannot both win. A
        // file system without RENAME_NOREPLACE gets a hard link, which fails the same way.
        int error = 0;
        if (::renameat2(AT_FDCWD, FTemporaryName.c_str(), AT_FDCWD, FTarget.c_str(), RENAME_NOREPLACE) == 0) {
            FTemporaryName.clear();
            return true;
        }
        error = errno;
        if (error == EINVAL || error == ENOSYS || error == ENOTSUP)
            error = ::link(FTemporaryName.c_str(), FTarget.c_str()) != 0 ? errno : 0;
        Drop();  // after a link, the name stays with the new file
        if (error == EEXIST) return false;
        if (error != 0) Fail("cannot write", error);
        return true;
    }
    if (::rename(FTemporaryName.c_str(), FTarget.c_str()) != 0) failWith("cannot replace", errno);
    FTemporaryName.clear();
    return true;
}

void ReplaceFileWith(const std::string& path, std::initializer_list<std::string_view> pieces) {
    TReplacingFile file(path);
    for (const std::string_view bytes : pieces) file.Write(bytes);
    file.Commit();
}

}  // namespace zembrol::platform
