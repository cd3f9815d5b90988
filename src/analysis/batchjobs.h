// Runs the program itself as child processes, several at once: kelvora-analyse analyses each video
// of a parallel run in a child of its own, so that the videos share no library state and each
// failure keeps its own reason.
//
// Each child gets "--record FILE" before its arguments, a file for its results; its standard output
// and error go to files as well. All of them live in a private temporary folder that the runner
// removes. Children end with the runner's process (they get SIGTERM when it dies).
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

struct CChildResult
{
    int status = -1; // exit status; -1 when the child did not exit by itself
    int signal = 0;  // the signal that ended it, or 0
    std::string out;
    std::string err;
    std::string record;
};

class CChildRunner
{
public:
    // Runs every argument list through the program at /proc/self/exe, at most jobs at a time.
    // finished is called as each child ends (in the order they end), inOrder for the children in
    // the order of the lists, as soon as all before them have ended. Both on the calling thread.
    // False, with why, when the temporary folder cannot be made.
    static bool Run(const std::vector<std::vector<std::string>>& tasks, int jobs,
                    const std::function<void(size_t, const CChildResult&)>& finished,
                    const std::function<void(size_t, const CChildResult&)>& inOrder,
                    std::string& why);
};
