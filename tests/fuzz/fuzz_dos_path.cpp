// DOS paths through the PC's file system on any input: every host path a DOS path becomes lies
// inside its drive's root folder with no "." or ".." left in it, whatever the current
// directory; the current directory stays a DOS path of the drive; existence tests, opens,
// reads and directory searches end.
//
// Input: NUL-separated steps, each an operation byte (chdir, host path, existence, open and
// read, search, change of drive) and then a DOS path. Every drive's root is a folder of its
// own holding a few names in several cases.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"

namespace {

namespace fs = std::filesystem;

const fs::path& drives() {
    static const fs::path dir = [] {
        const fs::path root = fuzz::scratch() / "drives";
        for (char letter = 'A'; letter <= 'Z'; ++letter)
            fs::create_directories(root / std::string(1, letter));
        const fs::path c = root / "C";
        fs::create_directories(c / "BBS" / "Node1");
        fs::create_directories(c / "bbs" / "node2");
        fs::create_directories(c / "a b" / "...");
        std::ofstream(c / "BBS" / "Node1" / "DOOR.SYS") << "COM1:\r\n";
        std::ofstream(c / "bbs" / "node2" / "door.sys") << "COM2:\r\n\x1a";
        std::ofstream(c / "README") << "x";
        std::ofstream(c / "readme") << "y";
        fs::create_symlink(c / "BBS", c / "link");
        return root;
    }();
    return dir;
}

bool inside_a_root(const std::string& host) {
    const std::string root = drives().string() + "/";
    if (host.compare(0, root.size(), root) != 0 || host.size() < root.size() + 1) return false;
    const char letter = host[root.size()];
    if (letter < 'A' || letter > 'Z') return false;
    if (host.size() > root.size() + 1 && host[root.size() + 1] != '/') return false;
    for (const fs::path& part : fs::path(host.substr(root.size())))
        if (part == "." || part == "..") return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    pc::DosFileSystem files;
    for (char letter = 'A'; letter <= 'Z'; ++letter)
        files.set_drive_root(letter, (drives() / std::string(1, letter)).string());
    files.set_drive(2);

    std::vector<std::string> steps(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0)
            steps.emplace_back();
        else
            steps.back() += char(data[i]);
    }
    for (const std::string& step : steps) {
        if (step.empty()) continue;
        const std::string path = step.substr(1);
        switch (uint8_t(step[0]) % 6) {
            case 0:
                (void)files.chdir(path.c_str());
                break;
            case 1:
                FUZZ_CHECK(inside_a_root(files.to_host_path(path)));
                break;
            case 2:
                (void)files.exists(path.c_str());
                FUZZ_CHECK(path.empty() || inside_a_root(files.looked_for()));
                break;
            case 3:
                if (pc::DosFile* file = files.open(path.c_str(), "r")) {
                    char buffer[16];
                    while (files.gets(buffer, sizeof buffer, file)) {
                    }
                    FUZZ_CHECK(files.close(file) == 0);
                }
                break;
            case 4:
                for (const std::string& name : files.find(path.c_str()))
                    FUZZ_CHECK(!name.empty() && name.find('/') == std::string::npos);
                break;
            case 5:
                files.set_drive(uint8_t(step[0]) / 6 % 26);
                break;
        }
        FUZZ_CHECK(inside_a_root(files.host_cwd()));
        char cwd[256];
        if (files.getcwd(0, cwd, sizeof cwd)) {
            FUZZ_CHECK(cwd[0] >= 'A' && cwd[0] <= 'Z' && cwd[1] == ':' && cwd[2] == '\\');
            FUZZ_CHECK(cwd[0] - 'A' == files.drive());
        }
    }
    return 0;
}
