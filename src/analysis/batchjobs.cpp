/*
 * Runs the program as child processes, at most jobs at a time, and collects what each one leaves
 * behind. Run makes a private folder, and Spawn forks a child for each task whose output, error
 * and record go to files named after the task's index. When waitpid reports a child, Run reads its
 * three files, deletes them and passes the result to complete. complete calls finished at once but
 * holds each result until all earlier indices have ended, so inOrder sees 0, 1, 2 in turn.
 */
#include "analysis/batchjobs.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// A file that is missing or was never written reads as an empty string.
std::string ReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

struct CSpawn
{
    std::string out, err, record;
};

// Starts one child; its pid, or -1 with errno set.
pid_t Spawn(const std::string& program, const std::vector<std::string>& arguments,
            const CSpawn& files)
{
    // Everything the child needs is made before the fork: after it, the child may only make
    // calls that are safe in a copy of a process that may have had other threads.
    std::vector<std::string> argv = {"kelvora-analyse", "--record", files.record};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> pointers;
    for (std::string& argument : argv)
        pointers.push_back(argument.data());
    pointers.push_back(nullptr);
    // Taken before the fork because the death signal covers only deaths after prctl; if the parent
    // already died, getppid differs and the child gives up.
    const pid_t parent = ::getpid();

    const pid_t child = ::fork();
    if (child != 0)
        return child;
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent)
        ::_exit(127);
    // The original descriptors close at exec; the dup2 copies on 1 and 2 do not carry O_CLOEXEC,
    // so they survive into the new program.
    const int out = ::open(files.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int err = ::open(files.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (out < 0 || err < 0 || ::dup2(out, STDOUT_FILENO) < 0 || ::dup2(err, STDERR_FILENO) < 0)
        ::_exit(127);
    ::execv(program.c_str(), pointers.data());
    ::_exit(127);
}

} // namespace

bool CChildRunner::Run(const std::vector<std::vector<std::string>>& tasks, int jobs,
                       const std::function<void(size_t, const CChildResult&)>& finished,
                       const std::function<void(size_t, const CChildResult&)>& inOrder,
                       std::string& why)
{
    const char* tmp = std::getenv("TMPDIR");
    // mkdtemp rewrites the XXXXXX in place, so pattern becomes the folder's path.
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/kelvora-analyse-XXXXXX";
    if (!::mkdtemp(pattern.data())) {
        why = "cannot make a temporary folder in " + fs::path(pattern).parent_path().string() +
              ": " + std::strerror(errno);
        return false;
    }
    const fs::path folder = pattern;
    std::error_code error;
    // If the link cannot be read, program is empty, every execv fails and each child exits with
    // 127.
    const std::string program = fs::read_symlink("/proc/self/exe", error).string();

    std::map<pid_t, size_t> running;
    std::vector<std::optional<CChildResult>> results(tasks.size());
    size_t next = 0;      // the next task to start
    size_t delivered = 0; // tasks handed to inOrder
    auto files = [&](size_t index) {
        const std::string stem = (folder / std::to_string(index)).string();
        return CSpawn{stem + ".out", stem + ".err", stem + ".record"};
    };
    auto complete = [&](size_t index, CChildResult result) {
        finished(index, result);
        results[index] = std::move(result);
        // Example: tasks 0, 1 and 2 end in the order 2, 0, 1. inOrder gets 0 when 0 ends, then 1
        // and 2 together when 1 ends.
        while (delivered < results.size() && results[delivered]) {
            inOrder(delivered, *results[delivered]);
            results[delivered].reset(); // its text is not needed any more
            // Frees the text but keeps the slot engaged, so it still counts as ended.
            results[delivered].emplace();
            ++delivered;
        }
    };

    // A jobs value below 1 runs one child at a time.
    jobs = std::max(jobs, 1);
    while (next < tasks.size() || !running.empty()) {
        while (next < tasks.size() && int(running.size()) < jobs) {
            const size_t index = next++;
            const pid_t child = Spawn(program, tasks[index], files(index));
            if (child < 0) {
                CChildResult result;
                result.err = std::string("cannot start the analysis: ") + std::strerror(errno);
                // A failed fork ends the task at once with status -1 and the reason in err, and
                // starting goes on.
                complete(index, std::move(result));
                continue;
            }
            running[child] = index;
        }
        // When every start failed, there is nothing to wait for, and the outer condition is
        // checked again.
        if (running.empty())
            continue;
        int status = 0;
        const pid_t child = ::waitpid(-1, &status, 0);
        if (child < 0) {
            if (errno == EINTR)
                continue;
            break; // no children left to wait for: nothing more will end
        }
        const auto it = running.find(child);
        // A pid that is not in running is skipped, so it never reaches the callbacks.
        if (it == running.end())
            continue;
        const size_t index = it->second;
        running.erase(it);
        const CSpawn spawned = files(index);
        CChildResult result;
        if (WIFEXITED(status))
            result.status = WEXITSTATUS(status);
        else if (WIFSIGNALED(status))
            result.signal = WTERMSIG(status);
        result.out = ReadAll(spawned.out);
        result.err = ReadAll(spawned.err);
        result.record = ReadAll(spawned.record);
        // Files are deleted once read, so the folder holds only the files of children still
        // running.
        fs::remove(spawned.out, error);
        fs::remove(spawned.err, error);
        fs::remove(spawned.record, error);
        complete(index, std::move(result));
    }
    fs::remove_all(folder, error);
    return true;
}
