#include "tools/zembrol/commands/BatchRun.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <new>
#include <optional>
#include <utility>

#include "platform/Batch.hpp"
#include "platform/SafeFile.hpp"
#include "series/SeriesInput.hpp"
#include "tools/zembrol/Interrupt.hpp"
#include "tools/zembrol/commands/Command.hpp"
#include "tools/zembrol/io/NpyFormat.hpp"

namespace zembrol::cli {

namespace fs = std::filesystem;

namespace {

// What the workers share: the next input to take, the count done and the failures, and standard
// error, where a message and the progress line must not cut into each other.
class BatchState {
public:
    BatchState(const BatchJob& job) : FJob(job) {}

    void Done() {
        std::lock_guard lock(FMutex);
        ++FDone;
        DrawProgress();
    }
    void Written() { ++FWritten; }
    // `unwritten`: the input was good, its output could not be written.
    void Failed(std::size_t index, const std::string& message, bool unwritten = false) {
        std::lock_guard lock(FMutex);
        (unwritten ? FUnwritten : FFailed).push_back(index);
        if (FProgressOpen) std::fputc('\n', stderr);
        FProgressOpen = false;
        std::fprintf(stderr, "%s: %s\n", FJob.who.c_str(), message.c_str());
        ++FDone;
        DrawProgress();
    }
    void EndProgress() {
        if (FProgressOpen) std::fputc('\n', stderr);
        FProgressOpen = false;
    }

    // In the order of the command line, whichever worker failed first.
    std::vector<std::string> FailedInputs() { return InOrder(FFailed, false); }
    std::vector<std::string> UnwrittenOutputs() { return InOrder(FUnwritten, true); }
    std::size_t WrittenCount() const { return FWritten; }

private:
    std::vector<std::string> InOrder(std::vector<std::size_t>& indices, bool outputs) {
        std::sort(indices.begin(), indices.end());
        std::vector<std::string> names;
        for (const std::size_t i : indices)
            names.push_back(outputs ? BatchOutputPath(FJob, FJob.inputs[i]) : FJob.inputs[i]);
        return names;
    }
    void DrawProgress() {
        if (!FJob.progress) return;
        std::fprintf(stderr, "\r%s: %zu/%zu series", FJob.who.c_str(), FDone, FJob.inputs.size());
        std::fflush(stderr);
        FProgressOpen = true;
    }

    const BatchJob& FJob;
    std::atomic<std::size_t> FWritten{0};
    std::mutex FMutex;
    std::size_t FDone = 0;
    bool FProgressOpen = false;
    std::vector<std::size_t> FFailed, FUnwritten;
};

// The new file an output is written to (platform/SafeFile.hpp), put in place only when kept.
class PartFile {
public:
    PartFile(const std::string& target) {
        try {
            FFile.emplace(target);
        } catch (const platform::EFileWriteError& e) {
            throw OutputError(e.Error());
        }
    }
    // A descriptor of its own for the Output, which closes it: the file's stays open to be linked.
    int Fd() const {
        const int fd = ::fcntl(FFile->Descriptor(), F_DUPFD_CLOEXEC, 0);
        if (fd < 0) throw OutputError(errno);
        return fd;
    }
    void Keep() {
        try {
            FFile->Commit();
        } catch (const platform::EFileWriteError& e) {
            throw OutputError(e.Error());
        }
    }

private:
    std::optional<platform::TReplacingFile> FFile;
};

// One input through `step` into its output, renamed into place only when it went to the end.
void RunOne(const BatchJob& job, const BatchStep& step, BatchState& state, std::size_t index) {
    const std::string& input = job.inputs[index];
    const std::string target = BatchOutputPath(job, input);
    try {
        PartFile part(target);
        Output out(part.Fd());  // closes the descriptor whatever happens
        if (!step(input, out) || InterruptScope::Requested()) return;
        out.Close();
        part.Keep();
        state.Written();
        state.Done();
    } catch (const InputError& e) {
        state.Failed(index, e.what());
    } catch (const OutputError& e) {
        state.Failed(index, target + ": " + e.what(), true);
    } catch (const NoMemoryError& e) {
        state.Failed(index, input + ": " + e.what());
    } catch (const std::bad_alloc&) {
        state.Failed(index, input + ": out of memory");
    }
}

// The reason the batch cannot start, or "".
std::string Refusal(const BatchJob& job) {
    std::map<std::string, std::string> claimed;  // output -> input
    for (const std::string& input : job.inputs) {
        if (input.empty() || input == "-")
            return "standard input cannot be one of several inputs; name a file";
        const std::string output = BatchOutputPath(job, input);
        const auto [at, fresh] = claimed.emplace(fs::path(output).lexically_normal().string(), input);
        if (!fresh)
            return QuoteText(at->second) + " and " + QuoteText(input) + " would both write " +
                   QuoteText(output);
    }
    // Each file stated once, not each pair: a batch may have many thousand inputs.
    std::map<std::pair<dev_t, ino_t>, std::string> files;  // (device, inode) of each input
    for (const std::string& input : job.inputs) {
        struct stat info {};
        if (::stat(input.c_str(), &info) == 0) files.emplace(std::pair(info.st_dev, info.st_ino), input);
    }
    for (const auto& [output, writer] : claimed) {
        struct stat info {};
        if (::stat(output.c_str(), &info) != 0) continue;
        if (const auto at = files.find(std::pair(info.st_dev, info.st_ino)); at != files.end())
            return QuoteText(writer) + " would replace the input " + QuoteText(at->second) +
                   " with its output; choose another --out-dir";
    }
    return {};
}

}  // namespace

bool IsBatch(const std::vector<std::string>& inputs, const std::string& outDir) {
    return !outDir.empty() || inputs.size() > 1;
}

std::string BatchInputsProblem(const std::vector<std::string>& inputs, const std::string& outDir) {
    if (outDir.empty())
        return std::to_string(inputs.size()) + " inputs need --out-dir DIR, for one output file each";
    if (inputs.empty()) return "--out-dir needs the input files on the command line";
    return {};
}

void WriteNpyTo(Output& out, const std::vector<std::size_t>& shape, const std::vector<double>& values) {
    out.Write(NpyHeader(shape));
    constexpr std::size_t kPiece = std::size_t{1} << 13;
    std::string bytes;
    for (std::size_t at = 0; at < values.size(); at += kPiece) {
        bytes.clear();
        AppendRawFloat64(bytes, values.data() + at, std::min(kPiece, values.size() - at));
        out.Write(bytes);
    }
}

std::string BatchOutputPath(const BatchJob& job, const std::string& input) {
    const std::string& extension =
        !job.npyExtension.empty() && IsNpyName(input) ? job.npyExtension : job.extension;
    return (fs::path(job.outDir) / (fs::path(input).stem().string() + extension)).string();
}

int RunBatch(const BatchJob& job, const BatchStep& step) {
    if (const std::string refusal = Refusal(job); !refusal.empty()) {
        std::fprintf(stderr, "%s: %s\n", job.who.c_str(), refusal.c_str());
        return kExitUsage;
    }
    std::error_code error;
    fs::create_directories(job.outDir, error);
    if (error || !fs::is_directory(job.outDir)) {
        std::fprintf(stderr, "%s: cannot make the output directory %s: %s\n", job.who.c_str(),
                     QuoteText(job.outDir).c_str(),
                     (error ? error : std::make_error_code(std::errc::not_a_directory)).message().c_str());
        return kExitUsage;
    }

    BatchState state(job);
    platform::TBatch batch(job.inputs.size(), job.jobs);
    batch.SetStopCheck(&InterruptScope::Requested);
    // RunOne reports every failure of an input itself: nothing reaches the batch.
    batch.Run([&] {
        for (std::size_t i = batch.Next(); i < job.inputs.size(); i = batch.Next())
            RunOne(job, step, state, i);
    });
    state.EndProgress();

    if (InterruptScope::Requested()) {
        std::fprintf(stderr, "%s: interrupted; %zu of %zu outputs written, none partial\n", job.who.c_str(),
                     state.WrittenCount(), job.inputs.size());
        return InterruptScope::ExitStatus();
    }
    // As for one run: an output that could not be written is status 1, a bad input 2; the write
    // failure decides when there are both.
    const auto list = [](const std::vector<std::string>& names) {
        std::string text;
        for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
        return text;
    };
    const std::vector<std::string> failed = state.FailedInputs(), unwritten = state.UnwrittenOutputs();
    if (!failed.empty())
        std::fprintf(stderr, "%s: %zu of %zu inputs failed: %s\n", job.who.c_str(), failed.size(),
                     job.inputs.size(), list(failed).c_str());
    if (!unwritten.empty())
        std::fprintf(stderr, "%s: cannot write %zu of %zu outputs: %s\n", job.who.c_str(), unwritten.size(),
                     job.inputs.size(), list(unwritten).c_str());
    return !unwritten.empty() ? kExitFailure : !failed.empty() ? kExitUsage : kExitOk;
}

}  // namespace zembrol::cli
