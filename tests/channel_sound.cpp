#include "channel_sound.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace channel_sound {

namespace {

constexpr const char* python = "/usr/bin/python3";

// Starts `args` (argument zero the program), its output into `log`: its
// process, or -1.
pid_t start(const std::vector<std::string>& args, const std::string& log) {
    std::vector<char*> argv;
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int none = open("/dev/null", O_RDONLY);
        if (fd < 0 || none < 0 || dup2(none, 0) < 0 || dup2(fd, 1) < 0 || dup2(fd, 2) < 0)
            _exit(127);
        execv(argv[0], argv.data());
        _exit(127);
    }
    return child;
}

// Its exit status, or -1 where it did not exit.
int finish(pid_t child) {
    if (child < 0)
        return -1;
    int status = 0;
    while (waitpid(child, &status, 0) < 0)
        if (errno != EINTR)
            return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int run_quietly(const std::vector<std::string>& args, const std::string& log) {
    return finish(start(args, log));
}

std::string contents(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The sidecar's JSON, read by python's own parser, as plain lines:
//   sound RATE CHANNELS DURATION SPEED-PERCENT DRIFT-PERCENT
//   block SAVE NUMBER ADDRESS LENGTH START END DAMAGED
const char* flatten = R"(import json, sys
d = json.load(open(sys.argv[1]))
p = d['params']
print('sound', d['rate'], d['channels'], d['duration'], p.get('speed', 0), p.get('drift', 0))
for b in d['blocks']:
    print('block', b['save'], b['number'], int(b['address'], 16), b['length'], b['start'], b['end'],
          1 if b['damaged'] else 0)
)";

// The model takes seconds a tape, the decoder milliseconds: a recording
// made once is kept in the build's folder and used again by the next run.
// It is keyed by all that makes it: the model's own text, its options, the
// tape and the kind of file.
std::string cache_key(const std::string& model, const std::vector<std::uint8_t>& cas,
                      const std::vector<std::string>& options, const std::string& extension) {
    std::string all = contents(model);
    for (const std::string& option : options)
        all += '\0' + option;
    all += '\0' + extension + '\0';
    all.append(cas.begin(), cas.end());
    char key[32];
    std::snprintf(key, sizeof key, "%016zx-%zu", std::hash<std::string>{}(all), cas.size());
    return std::string(CAS_TO_TAP_CHANNEL_CACHE) + "/" + key;
}

// Takes a recording from the cache into `out`'s folder: whether it was there.
bool from_cache(const std::string& key, const std::string& extension, sound& out) {
    std::error_code failed;
    if (!std::filesystem::exists(key + ".json", failed))
        return false;
    if (out.folder.empty()) {
        char name[] = "/tmp/cas-to-tap-channel-XXXXXX";
        if (mkdtemp(name) == nullptr)
            return false;
        out.folder = name;
    }
    out.path = out.folder + "/tape" + extension;
    const auto overwrite = std::filesystem::copy_options::overwrite_existing;
    return std::filesystem::copy_file(key + extension, out.path, overwrite, failed) &&
           std::filesystem::copy_file(key + ".json", out.folder + "/tape.json", overwrite, failed);
}

// Keeps a recording made. The sound goes first and the sidecar last, each
// under a name of its own then renamed, so a run beside this one finds
// either both whole or no sidecar.
void to_cache(const std::string& key, const std::string& extension, const sound& made) {
    std::error_code failed;
    std::filesystem::create_directories(CAS_TO_TAP_CHANNEL_CACHE, failed);
    const std::string mine = "." + std::to_string(getpid());
    for (const auto& [from, to] : {std::pair{made.path, key + extension},
                                   std::pair{made.folder + "/tape.json", key + ".json"}}) {
        std::filesystem::copy_file(from, to + mine, std::filesystem::copy_options::overwrite_existing, failed);
        if (failed)
            return;
        std::filesystem::rename(to + mine, to, failed);
        if (failed)
            return;
    }
}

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

namespace {

// Writes the tape into the sound's scratch folder and starts the model on
// it: its process, or -1 with `why`.
pid_t start_recording(const std::string& model, const std::vector<std::uint8_t>& cas,
                      const std::vector<std::string>& options, sound& out, std::string& why,
                      const std::string& extension) {
    if (out.folder.empty()) {
        char name[] = "/tmp/cas-to-tap-channel-XXXXXX";
        if (mkdtemp(name) == nullptr) {
            why = "no scratch folder can be made";
            return -1;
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
            return -1;
        }
    }
    out.path = out.folder + "/tape" + extension;
    std::vector<std::string> args = {python, model};
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.end(), {"--json", out.folder + "/tape.json", cas_path, out.path});
    const pid_t child = start(args, out.folder + "/model.log");
    if (child < 0)
        why = "the cassette channel model cannot be started";
    return child;
}

// Reads the sidecar of a recording made.
bool read_sidecar(sound& out, std::string& why, bool& missing) {
    const std::string log = contents(out.folder + "/model.log");
    const std::string sidecar = out.folder + "/tape.json";
    if (access(sidecar.c_str(), R_OK) != 0) {
        why = "the cassette channel model failed: " + log;
        // Without numpy it cannot run at all: that is a missing tool, not
        // a failure of the decoder.
        missing = log.find("No module named") != std::string::npos;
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
            double percent = 0, drift = 0;
            lines >> out.rate >> out.channels >> out.duration >> percent >> drift;
            // The tape's mean speed: it drifts linearly.
            out.speed = 1.0 + (percent + drift / 2.0) / 100.0;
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

}  // namespace

bool record(const std::vector<std::uint8_t>& cas, const std::vector<std::string>& options, sound& out,
            std::string& why, bool& missing, const std::string& extension) {
    missing = false;
    const std::string model = model_path(why);
    if (model.empty()) {
        missing = true;
        return false;
    }
    const std::string key = cache_key(model, cas, options, extension);
    if (from_cache(key, extension, out))
        return read_sidecar(out, why, missing);
    const pid_t child = start_recording(model, cas, options, out, why, extension);
    if (child < 0)
        return false;
    if (finish(child) != 0) {
        read_sidecar(out, why, missing);
        why = "the cassette channel model failed: " + contents(out.folder + "/model.log");
        return false;
    }
    if (!read_sidecar(out, why, missing))
        return false;
    to_cache(key, extension, out);
    return true;
}

bool record_all(const std::vector<recording>& tapes, std::vector<sound>& out, std::string& why, bool& missing) {
    missing = false;
    const std::string model = model_path(why);
    if (model.empty()) {
        missing = true;
        return false;
    }
    std::vector<pid_t> children;
    std::vector<std::string> keys;
    for (std::size_t i = 0; i < tapes.size(); ++i) {
        keys.push_back(cache_key(model, tapes[i].cas, tapes[i].options, ".wav"));
        const bool kept = from_cache(keys[i], ".wav", out[i]);
        children.push_back(kept ? 0 : start_recording(model, tapes[i].cas, tapes[i].options, out[i], why, ".wav"));
    }
    bool all = true;
    for (std::size_t i = 0; i < tapes.size(); ++i) {
        const bool made = children[i] == 0 || finish(children[i]) == 0;
        if (all && !made) {
            read_sidecar(out[i], why, missing);
            why = "the cassette channel model failed: " + contents(out[i].folder + "/model.log");
        }
        all = all && made && read_sidecar(out[i], why, missing);
        if (all && children[i] != 0)
            to_cache(keys[i], ".wav", out[i]);
    }
    return all;
}

}  // namespace channel_sound
