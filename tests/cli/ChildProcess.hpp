#pragma once
// A child process with pipes on its standard input, output and error, for tests that run a
// command-line tool as a user would: feed input while it runs, watch what it prints, signal it.
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace zembrol::testing {

struct ProcessResult {
    int exitCode = -1;  // -1 when killed by a signal
    int signal = 0;     // the signal that killed it, 0 otherwise
    std::string out;
    std::string err;
};

class ChildProcess {
public:
    explicit ChildProcess(const std::vector<std::string>& argv);  // argv[0] is the program's path
    ~ChildProcess();                                              // kills and reaps a child still running
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    /// Queues text for the child's standard input; it is written while Pump runs.
    void Write(std::string_view text) { FPending.append(text); }
    /// Closes standard input once everything queued has been written.
    void CloseInput() { FCloseWhenDrained = true; }
    /// Moves data between the pipes until `done` holds, both outputs are closed or `timeout` passes.
    /// Returns whether `done` held (true also when `done` is empty and the outputs closed).
    bool Pump(std::chrono::milliseconds timeout, const std::function<bool()>& done = {});
    /// Pumps until the child has read everything queued for its standard input (none of it left
    /// here nor in the pipe); false when `timeout` passes first or the input is closed.
    bool WaitUntilInputRead(std::chrono::milliseconds timeout);
    void Signal(int signal);
    pid_t Pid() const { return FPid; }
    /// Closes standard input, reads the outputs to their end and reaps the child.
    ProcessResult Wait(std::chrono::milliseconds timeout = std::chrono::seconds(60));

    const std::string& Out() const { return FOut; }
    const std::string& Err() const { return FErr; }

private:
    void CloseFd(int& fd);
    pid_t FPid = -1;
    int FIn = -1, FOutFd = -1, FErrFd = -1;
    std::string FPending;
    bool FCloseWhenDrained = false;
    std::string FOut, FErr;
};

/// Runs the program with `input` on its standard input and returns what it did.
ProcessResult RunProcess(const std::vector<std::string>& argv, std::string_view input = {});

}  // namespace zembrol::testing
