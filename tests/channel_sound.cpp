#include "channel_sound.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace channel_sound {

namespace {

constexpr const char* python = "/usr/bin/python3";

// Runs `args` (argument zero the program), its output into `log`; its
// exit status, or -1 where it did not exit.
int run_quietly(const std::vector<std::string>& args, const std::string& log) {
    std::vector<char*> argv;
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    const pid_t child = fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int none = open("/dev/null", O_RDONLY);
        if (fd < 0 || none < 0 || dup2(none, 0) < 0 || dup2(fd, 1) < 0 || dup2(fd, 2) < 0)
            _exit(127);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0)
        if (errno != EINTR)
            return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string contents(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The sidecar's JSON, read by python's own parser, as plain lines:
//   sound RATE CHANNELS DURATION
//   block SAVE NUMBER ADDRESS LENGTH START END DAMAGED
const char* flatten = R"(import json, sys
d = json.load(open(sys.argv[1]))
print('sound', d['rate'], d['channels'], d['duration'])
for b in d['blocks']:
    print('block', b['save'], b['number'], int(b['address'], 16), b['length'], b['start'], b['end'],
          1 if b['damaged'] else 0)
)";

}  // namespace

sound::~sound() {
    if (!folder.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
}

std::string model_path(std::string& why) {
    std::string path;
    if (const char* given = std::getenv("CAS_TO_TAP_TAPE_CHANNEL"); given != nullptr && *given != '\0')
        path = given;
    else
        path = std::string(CAS_TO_TAP_SOURCE_DIR) + "/../shared/tools/tape_channel.py";
    if (access(path.c_str(), R_OK) != 0) {
        why = "the cassette channel model is not found (" + path + "; set CAS_TO_TAP_TAPE_CHANNEL)";
        return "";
    }
    if (access(python, X_OK) != 0) {
        why = std::string("the cassette channel model needs ") + python;
        return "";
    }
    return path;
}

bool record(const std::vector<std::uint8_t>& cas, const std::vector<std::string>& options, sound& out,
            std::string& why, bool& missing, const std::string& extension) {
    missing = false;
    const std::string model = model_path(why);
    if (model.empty()) {
        missing = true;
        return false;
    }
    if (out.folder.empty()) {
        char name[] = "/tmp/cas-to-tap-channel-XXXXXX";
        if (mkdtemp(name) == nullptr) {
            why = "no scratch folder can be made";
            return false;
        }
        out.folder = name;
    }
    const std::string cas_path = out.folder + "/tape.cas";
    {
        std::ofstream file(cas_path, std::ios::binary);
        file.write(reinterpret_cast<const char*>(cas.data()), static_cast<std::streamsize>(cas.size()));
        file.close();
        if (!file) {
            why = "the tape cannot be written to " + cas_path;
            return false;
        }
    }
    out.path = out.folder + "/tape" + extension;
    const std::string sidecar = out.folder + "/tape.json";
    std::vector<std::string> args = {python, model};
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.end(), {"--json", sidecar, cas_path, out.path});
    const std::string log = out.folder + "/model.log";
    if (run_quietly(args, log) != 0) {
        why = "the cassette channel model failed: " + contents(log);
        // Without numpy it cannot run at all: that is a missing tool, not
        // a failure of the decoder.
        missing = contents(log).find("No module named") != std::string::npos;
        return false;
    }
    const std::string flat = out.folder + "/tape.txt";
    if (run_quietly({python, "-c", flatten, sidecar}, flat) != 0) {
        why = "the model's sidecar cannot be read: " + contents(flat);
        return false;
    }
    std::istringstream lines(contents(flat));
    out.blocks.clear();
    for (std::string kind; lines >> kind;) {
        if (kind == "sound") {
            lines >> out.rate >> out.channels >> out.duration;
        } else if (kind == "block") {
            block b;
            int address = 0, damaged = 0;
            lines >> b.save >> b.number >> address >> b.length >> b.start >> b.end >> damaged;
            b.address = static_cast<std::uint16_t>(address);
            b.damaged = damaged != 0;
            out.blocks.push_back(b);
        }
    }
    if (out.rate <= 0) {
        why = "the model's sidecar says nothing of the sound";
        return false;
    }
    return true;
}

}  // namespace channel_sound
