/*
 * Starts a program in a child process and gathers its exit status and both output streams, with
 * helpers that probe the system and make temporary folders. The output goes to temporary files,
 * which are read and deleted once the child has ended. Where a user is given, a copy that anyone
 * may execute runs instead, and the child gives up root just before it becomes the program.
 */
#include "run.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fcntl.h>
#include <fstream>
#include <grp.h>
#include <signal.h>
#include <sstream>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::string slurp_and_remove(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    std::remove(path.c_str());
    return text.str();
}

}  // namespace

long unprivileged_user() {
    return geteuid() == 0 ? 65534 : -1;  // nobody
}

bool on_path(const std::string& tool) {
    return std::system(("command -v '" + tool + "' >/dev/null 2>&1").c_str()) == 0;
}

std::string file_shorter_than_measured() {
    const std::string candidate = "/sys/kernel/mm/transparent_hugepage/enabled";
    std::error_code error;
    // On failure file_size returns the largest value of its type, never 4096, so a missing file
    // gives "".
    return std::filesystem::file_size(candidate, error) == 4096 ? candidate : "";
}

scratch_folder::scratch_folder() {
    // mkdtemp writes the real name over the X's, so this must be a writable array.
    char name[] = "/tmp/cas-to-tap-test-XXXXXX";
    if (mkdtemp(name) == nullptr)
        throw std::runtime_error("cannot make a scratch folder");
    path = name;
}

scratch_folder::~scratch_folder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

std::string runnable_by_anyone(const std::string& program) {
    // Made on the first call; later calls return the same path whatever program they name.
    static std::string copy;
    if (!copy.empty())
        return copy;
    char folder[] = "/tmp/cas-to-tap-bin-XXXXXX";
    if (mkdtemp(folder) == nullptr)
        throw std::runtime_error("cannot make a folder for the program");
    const std::string path = std::string(folder) + "/cas-to-tap";
    std::filesystem::copy_file(program, path);
    // mkdtemp makes a folder that only its owner can enter.
    std::filesystem::permissions(folder, std::filesystem::perms(0755));
    std::filesystem::permissions(path, std::filesystem::perms(0755));
    copy = path;
    // Removed when the tests end.
    static const struct remover {
        std::string folder;
        ~remover() {
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
        }
    } removes{folder};
    return copy;
}

run_result run(const std::string& given_program, const std::vector<std::string>& args,
               const std::string& directory, const run_options& options) {
    const std::string program = options.user >= 0 ? runnable_by_anyone(given_program) : given_program;
    // Files, unlike pipes, let the child print any amount while nobody reads.
    char out_template[] = "/tmp/cas-to-tap-out-XXXXXX";
    char err_template[] = "/tmp/cas-to-tap-err-XXXXXX";
    const int out_fd = mkstemp(out_template);
    const int err_fd = mkstemp(err_template);
    if (out_fd < 0 || err_fd < 0)
        throw std::runtime_error("cannot make capture files");

    // The pointers lead into args, which must stay unchanged until execv.
    std::vector<char*> argv;
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    int pipe_fds[2] = {-1, -1};
    if (options.stdin_is_pipe && pipe(pipe_fds) != 0)
        throw std::runtime_error("cannot make a pipe");

    const pid_t child = fork();
    if (child < 0)
        throw std::runtime_error("cannot fork");
    if (child == 0) {
        // While the child held a write end itself, it would never see the end of its input.
        if (options.stdin_is_pipe)
            close(pipe_fds[1]);
        const int in_fd = options.stdin_is_pipe ? pipe_fds[0] : open("/dev/null", O_RDONLY);
        // The folder is entered before root is given up, since the new user may have no right to
        // enter it.
        if (in_fd < 0 || dup2(in_fd, 0) < 0 || dup2(out_fd, 1) < 0 || dup2(err_fd, 2) < 0 ||
            chdir(directory.c_str()) != 0)
            _exit(127);
        // Groups go first: after setuid the process may no longer change them.
        if (options.user >= 0 && (setgroups(0, nullptr) != 0 || setgid(static_cast<gid_t>(options.user)) != 0 ||
                                  setuid(static_cast<uid_t>(options.user)) != 0))
            _exit(126);
        if (options.file_size_limit >= 0) {
            // A write past the limit then fails with EFBIG, or kills the
            // process unless the program itself ignores the signal.
            signal(SIGXFSZ, options.default_file_size_signal ? SIG_DFL : SIG_IGN);
            const rlimit limit{static_cast<rlim_t>(options.file_size_limit),
                               static_cast<rlim_t>(options.file_size_limit)};
            // The limit also covers the capture files, so long printed output can meet it too.
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        // A relative program path is looked up from `directory`, already entered above.
        execv(program.c_str(), argv.data());
        // _exit skips the destructors of statics, one of which would delete the shared copy the
        // parent still needs.
        _exit(127);
    }
    if (options.stdin_is_pipe) {
        // With a read end left open here, writing to a child that has gone would not fail with
        // EPIPE.
        close(pipe_fds[0]);
        // The child may have gone before it reads: that is a closed pipe
        // here, not a signal that ends the tests.
        signal(SIGPIPE, SIG_IGN);
        if (write(pipe_fds[1], options.stdin_data.data(), options.stdin_data.size()) < 0 && errno != EPIPE)
            throw std::runtime_error("cannot write to the pipe");
        // Closing the write end gives the child its end of input.
        close(pipe_fds[1]);
    }
    // By now all input is written and the pipe closed, but the child may not have reached execv
    // yet.
    if (options.while_running)
        options.while_running();
    int wait_status = 0;
    waitpid(child, &wait_status, 0);
    close(out_fd);
    close(err_fd);

    run_result result;
    // A signal's end gives -1; 127 can mean that the set-up or execv failed, 126 that the change
    // of user did.
    result.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
    result.out = slurp_and_remove(out_template);
    result.err = slurp_and_remove(err_template);
    return result;
}
