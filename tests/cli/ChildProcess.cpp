#include "tests/cli/ChildProcess.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace zembrol::testing {

namespace {

// Close-on-exec drops the original pipe ends in the child, while the copies made by dup2 stay
// open. Otherwise the child would hold a write end of its own input and never see its end.
void MakePipe(int fds[2]) {
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv) {
    // A child that exits before reading all its input must not take the test down with SIGPIPE.
    ::signal(SIGPIPE, SIG_IGN);
    int in[2], out[2], err[2];
    MakePipe(in);
    MakePipe(out);
    MakePipe(err);
    FPid = ::fork();
    if (FPid < 0) throw std::runtime_error("fork failed");
    if (FPid == 0) {
        ::dup2(in[0], STDIN_FILENO);
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(err[1], STDERR_FILENO);
        // The test runner may ignore SIGINT or SIGPIPE; the tool must start with the defaults.
        ::signal(SIGINT, SIG_DFL);
        ::signal(SIGPIPE, SIG_DFL);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    FIn = in[1];
    FOutFd = out[0];
    FErrFd = err[0];
    ::fcntl(FIn, F_SETFL, O_NONBLOCK);
}

ChildProcess::~ChildProcess() {
    CloseFd(FIn);
    CloseFd(FOutFd);
    CloseFd(FErrFd);
    if (FPid > 0) {
        ::kill(FPid, SIGKILL);
        ::waitpid(FPid, nullptr, 0);
    }
}

// Setting the descriptor to -1 marks it closed for Pump and makes a second call harmless.
void ChildProcess::CloseFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

bool ChildProcess::Pump(std::chrono::milliseconds timeout, const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (done && done()) return true;
        // Closing waits for the queue to drain, since the child takes the close as the end of its
        // input.
        if (FIn >= 0 && FPending.empty() && FCloseWhenDrained) CloseFd(FIn);
        if (FOutFd < 0 && FErrFd < 0) return !done;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;

        pollfd fds[3];
        int count = 0;
        if (FOutFd >= 0) fds[count++] = {FOutFd, POLLIN, 0};
        if (FErrFd >= 0) fds[count++] = {FErrFd, POLLIN, 0};
        // Input is polled only while text is queued; an idle pipe is writable at once and would
        // make the loop spin.
        if (FIn >= 0 && !FPending.empty()) fds[count++] = {FIn, POLLOUT, 0};
        if (::poll(fds, static_cast<nfds_t>(count), static_cast<int>(left.count())) < 0 && errno != EINTR)
            throw std::runtime_error("poll failed");
        for (int i = 0; i < count; ++i) {
            if (fds[i].revents == 0) continue;
            if (fds[i].fd == FIn) {
                const ssize_t n = ::write(FIn, FPending.data(), FPending.size());
                if (n > 0)
                    FPending.erase(0, static_cast<std::size_t>(n));
                else if (n < 0 && errno != EAGAIN && errno != EINTR) {  // the child closed its input
                    FPending.clear();
                    CloseFd(FIn);
                }
                continue;
            }
            int& fd = fds[i].fd == FOutFd ? FOutFd : FErrFd;
            std::string& sink = fds[i].fd == FOutFd ? FOut : FErr;
            char buffer[65536];
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n > 0)
                sink.append(buffer, static_cast<std::size_t>(n));
            else if (n == 0 || errno != EINTR)
                CloseFd(fd);
        }
    }
}

bool ChildProcess::WaitUntilInputRead(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int unread = 0;
        if (FIn < 0 || ::ioctl(FIn, FIONREAD, &unread) != 0) return false;
        if (FPending.empty() && unread == 0) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        // The child's reading raises no event on this side of the pipe: look again shortly.
        Pump(std::chrono::milliseconds(2));
    }
}

void ChildProcess::Signal(int signal) {
    if (FPid > 0) ::kill(FPid, signal);
}

ProcessResult ChildProcess::Wait(std::chrono::milliseconds timeout) {
    CloseInput();
    const bool finished = Pump(timeout);
    // A child that outlives the timeout is killed first, or the wait below could block forever.
    if (!finished) ::kill(FPid, SIGKILL);
    int status = 0;
    ::waitpid(FPid, &status, 0);
    // The child is reaped, so the destructor must not signal this id, which the system may give to
    // another process.
    FPid = -1;
    ProcessResult result;
    if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    result.out = FOut;
    result.err = FErr;
    return result;
}

ProcessResult RunProcess(const std::vector<std::string>& argv, std::string_view input) {
    ChildProcess child(argv);
    child.Write(input);
    return child.Wait();
}

}  // namespace zembrol::testing
