// DOS drives, directories and files on the host's file system. A DOS path becomes a host
// path through the drive table (every drive is "/" unless set), backslashes become slashes,
// and each component is matched without regard to case, an exact match first.
#pragma once

#include <sys/stat.h>

#include <array>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "pc/dos_file.h"
#include "pc/pc.h"

namespace pc {

class DosFileSystem {
  public:
    // Current drive C:, its current directory the host's working directory.
    DosFileSystem();
    ~DosFileSystem();

    void set_drive_root(char letter, std::string host_dir);
    // The host path of a DOS path (relative paths start from the drive's current directory).
    // Components that exist are matched case-insensitively; the rest are kept as written.
    std::string to_host_path(std::string_view dos_path) const;
    // The host directory of the current drive's current directory (where a child starts).
    std::string host_cwd() const;

    DosFile* open(const char* path, const char* mode);
    int close(DosFile* file);
    int getc(DosFile* file) { return file ? file->getc() : -1; }
    char* gets(char* buffer, int size, DosFile* file);
    size_t read(void* buffer, size_t size, size_t count, DosFile* file);
    int seek(DosFile* file, long offset, int whence);  // host-file offsets, also in text mode
    int eof(DosFile* file) const { return file ? (file->at_end() ? 1 : 0) : 1; }
    bool exists(const char* path) const;  // anything but a directory; readable or not
    // The host spellings of the files in the folder of pattern matching its last component
    // (wildcards '*' and '?', any case), sorted.
    std::vector<std::string> find(const char* pattern) const;
    // The host path of the file the program last looked for (exists or open); empty before.
    const std::string& looked_for() const { return looked_for_; }
    // The same file's DOS path, as the program gave it.
    const std::string& looked_for_as_given() const { return looked_for_as_given_; }
    // The host path of the file the program failed to find or open at its last look for a
    // file (exists or open), or of the file whose end a read or a line last came to (a read
    // short of what it asked, a line that ended at the end of the file); empty before, and
    // after a look that found its file.
    const std::string& failed_path() const { return failed_; }

    int drive() const;  // 0 = A:
    void set_drive(int drive);
    bool getcwd(int drive, char* buffer, size_t size) const;  // 0 = current, 1 = A:
    int chdir(const char* path);

  private:
    // A DOS path taken apart: its drive (0 = A:) and its components below the drive's root,
    // with "." and ".." already resolved (never above the root).
    struct DosPath {
        int drive;
        std::vector<std::string> components;
    };
    DosPath parse(std::string_view dos_path) const;
    // The host path of a parsed path, each existing component matched to its host spelling;
    // found and info, when given, as match_component gives them for the last component.
    std::string host_path(const DosPath& path, std::vector<std::string>* matched = nullptr,
                          struct stat* info = nullptr, bool* found = nullptr) const;
    // The host path of the folder a parsed path's last component is in, matched the same way.
    std::string folder_path(const DosPath& path, std::vector<std::string>* matched = nullptr) const;
    // The host spelling of one component inside the host directory dir; found_one, when
    // given, tells whether that names something (otherwise the name comes back as written),
    // and info receives what lstat says of it.
    std::string match_component(const std::string& dir, const std::string& name,
                                bool* found_one = nullptr, struct stat* info = nullptr) const;
    // The exact, upper-case and lower-case spellings of a component, each once, in that order.
    static std::vector<std::string> spellings(const std::string& name);
    // match_component's last resort, once none of the spellings exists: the listing of dir.
    std::string match_listed(const std::string& dir, const std::string& name, bool* found_one,
                             struct stat& info) const;
    // The file at a parsed path opened as DosFile::open opens it, its last component matched
    // as match_component would; looked_for_ is left at its host path.
    std::unique_ptr<DosFile> open_matched(const DosPath& path, bool text);
    // Where the host's working directory lies under the root of drive, as "\" or "\BBS\DOOR";
    // its folders are kept as matched (folders_), each being there under its own spelling.
    std::string cwd_from_host(int drive) const;

    // The file at index i of open_ is at open_paths_[i] on the host.
    std::vector<std::string> open_paths_;
    mutable std::string failed_;
    void read_failed(const DosFile* file) const;

    std::array<std::string, 26> roots_;  // host folder of each drive
    std::array<std::string, 26> cwd_;    // current directory of each drive, "\" or "\BBS\DOOR"
    int drive_ = 2;
    std::vector<std::unique_ptr<DosFile>> open_;  // every file still open, closed at the end
    mutable std::string looked_for_;
    mutable std::string looked_for_as_given_;
    // The host directories read so far, each by its path: every upper-cased name in it and
    // its spellings there in byte order.
    using Listing = std::unordered_map<std::string, std::vector<std::string>>;
    mutable std::unordered_map<std::string, Listing> listings_;
    // The folders on the way to a path matched so far: each host path as written (its
    // folders already matched) and its host spelling there. Only names that exist.
    mutable std::unordered_map<std::string, std::string> folders_;
};

}  // namespace pc
