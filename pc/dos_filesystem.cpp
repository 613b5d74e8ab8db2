// DOS drives, directories and read-only files on the host's file system.
//
// Paths: "X:" picks the drive (else the current one), "\" and "/" both separate components, a
// path without a leading separator starts from the drive's current directory, and "." and ".."
// are resolved on the DOS side before anything touches the host, so no path reaches above the
// drive's root (the root is the sandbox; links the sysop placed inside it are followed). Each
// component is then looked up in its host directory: the exact spelling if it exists, else the
// upper-case or the lower-case one, else the first (in byte order) of the names that match
// without regard to ASCII case, else as written; a directory is read for that at most once a
// run.
//
// Files: text mode drops every CR and ends at the first Ctrl-Z; binary mode gives the bytes as
// they are. Seek positions are offsets in the host file in both modes, so in text mode they
// count the CR bytes that reads drop, as the DOS runtime's own text-mode positions do; a seek
// clears the end-of-file indicator and, in text mode, lets reading go on past a Ctrl-Z.
// The end-of-file indicator is set only by a read that found the end (or an error: a read that
// fails ends the file, so a loop waiting for the end always ends).
#include "pc/dos_filesystem.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace pc {

namespace {

constexpr int kDriveC = 2;
constexpr int kDrives = 26;

char ascii_upper(char c) {
    return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
}

bool is_separator(char c) {
    return c == '\\' || c == '/';
}

// Applies the components of text (separated by "\" or "/") to components, resolving "." and
// ".." and never going above the root.
void apply_components(std::string_view text, std::vector<std::string>& components) {
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && is_separator(text[i]))
            ++i;
        size_t end = i;
        while (end < text.size() && !is_separator(text[end]))
            ++end;
        std::string_view part = text.substr(i, end - i);
        i = end;
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (!components.empty()) components.pop_back();
            continue;
        }
        components.emplace_back(part);
    }
}

// Whether name matches a DOS wildcard pattern ('*' any run, '?' any one character), any case.
bool matches_wildcard(std::string_view name, std::string_view pattern) {
    size_t n = 0, p = 0, star = std::string_view::npos, star_n = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            star_n = n;
        } else if (p < pattern.size() &&
                   (pattern[p] == '?' || ascii_upper(pattern[p]) == ascii_upper(name[n]))) {
            ++p;
            ++n;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            n = ++star_n;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

// Whether the path names anything, a link itself included (a link is not followed); info
// receives what it is.
bool exists_no_follow(const std::string& p, struct stat& info) {
    return ::lstat(p.c_str(), &info) == 0;
}

// name inside dir (a component: never empty, no separator), as a host path.
std::string joined(const std::string& dir, std::string_view name) {
    std::string path;
    path.reserve(dir.size() + 1 + name.size());
    path = dir;
    if (!path.empty() && path.back() != '/') path += '/';
    path += name;
    return path;
}

// Calls visit(name, type) for each entry of a host directory but "." and ".." (none when it
// cannot be read); type is the entry's d_type.
template <typename Visit>
void for_each_entry(const std::string& dir, Visit visit) {
    DIR* listing = ::opendir(dir.c_str());
    if (!listing) return;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") visit(name, entry->d_type);
    }
    ::closedir(listing);
}

// Whether an entry of dir of the given d_type is a directory: a link or an entry of unknown
// type is looked at through stat.
bool is_directory_entry(const std::string& dir, std::string_view name, unsigned char type) {
    if (type != DT_LNK && type != DT_UNKNOWN) return type == DT_DIR;
    struct stat info;
    return ::stat(joined(dir, name).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// A string the C library allocated, freed; empty for none.
std::string taken(char* text) {
    std::string s = text ? text : "";
    std::free(text);
    return s;
}

// The host process's working folder; empty when it has none.
std::string working_folder() {
    return taken(::getcwd(nullptr, 0));
}

// path with every link resolved; empty when it does not exist or cannot be reached.
std::string real_path(const std::string& path) {
    return taken(::realpath(path.c_str(), nullptr));
}

// The components of a host path, empty ones left out.
std::vector<std::string_view> host_components(std::string_view path) {
    std::vector<std::string_view> parts;
    for (size_t at = 0; at < path.size();) {
        const size_t end = std::min(path.find('/', at), path.size());
        if (end > at) parts.push_back(path.substr(at, end - at));
        at = end + 1;
    }
    return parts;
}

std::string upper_case(std::string_view name) {
    std::string upper(name);
    std::transform(upper.begin(), upper.end(), upper.begin(), ascii_upper);
    return upper;
}

std::string lower_case(std::string_view name) {
    std::string lower(name);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; });
    return lower;
}

}  // namespace

// The host spelling of name inside dir: the exact spelling if it exists, else the upper-case
// or the lower-case spelling, else the first in byte order of the names that match without
// regard to ASCII case, else as written. (The upper-case spelling is the first match in byte
// order anyway: an upper-case letter sorts before its lower-case one.)
//
// The three spellings are tried before the directory is read, so that a crowded folder (/tmp)
// is not read for a component written in the other case. The listing is read once a run and
// keeps each upper-cased name's spellings in byte order; a name that came after it is still
// found under its exact, upper-case or lower-case spelling.
std::string DosFileSystem::match_component(const std::string& dir, const std::string& name,
                                           bool* found_one, struct stat* info) const {
    struct stat unused;
    struct stat& found_info = info ? *info : unused;
    if (found_one) *found_one = true;
    for (const std::string& spelling : spellings(name))
        if (exists_no_follow(joined(dir, spelling), found_info)) return spelling;
    return match_listed(dir, name, found_one, found_info);
}

// The exact, the upper-case and the lower-case spelling of name, each once.
std::vector<std::string> DosFileSystem::spellings(const std::string& name) {
    std::vector<std::string> all{name};
    std::string upper = upper_case(name);
    if (upper != name) all.push_back(std::move(upper));
    std::string lower = lower_case(name);
    if (lower != name) all.push_back(std::move(lower));
    return all;
}

// match_component once none of the three spellings exists: the directory's listing.
std::string DosFileSystem::match_listed(const std::string& dir, const std::string& name,
                                        bool* found_one, struct stat& info) const {
    const auto [at, first_look] = listings_.try_emplace(dir);
    Listing& listing = at->second;
    if (first_look) {
        for_each_entry(dir, [&listing](std::string_view candidate, unsigned char) {
            listing[upper_case(candidate)].emplace_back(candidate);
        });
        for (auto& [key, spellings] : listing)
            std::sort(spellings.begin(), spellings.end());
    }
    if (const auto found = listing.find(upper_case(name)); found != listing.end())
        for (const std::string& spelling : found->second)
            if (exists_no_follow(joined(dir, spelling), info)) return spelling;
    if (found_one) *found_one = false;
    return name;
}

namespace {

// host_dir made absolute from the working folder (left relative when there is none), with
// "." and ".." resolved lexically and repeated or trailing separators dropped.
std::string normal_root(const std::string& host_dir) {
    std::string path = host_dir;
    if (path.front() != '/')
        if (const std::string here = working_folder(); !here.empty()) path = joined(here, host_dir);
    const bool absolute = path.front() == '/';
    std::vector<std::string_view> parts;
    for (std::string_view part : host_components(path)) {
        if (part == ".") continue;
        if (part == ".." && !parts.empty() && parts.back() != "..") {
            parts.pop_back();
        } else if (part != ".." || !absolute) {
            parts.push_back(part);  // a relative path keeps the ".." it starts with
        }
    }
    std::string normal = absolute ? "/" : "";
    for (std::string_view part : parts) {
        if (!normal.empty() && normal.back() != '/') normal += '/';
        normal += part;
    }
    return normal.empty() ? "." : normal;
}

}  // namespace

DosFileSystem::DosFileSystem() {
    roots_.fill("/");
    cwd_.fill("\\");
    cwd_[kDriveC] = cwd_from_host(kDriveC);
}

DosFileSystem::~DosFileSystem() = default;  // closes the files still open

std::string DosFileSystem::cwd_from_host(int drive) const {
    // The working folder as getcwd gives it is canonical already (no link, "." or ".."), and
    // so is the root "/"; another root may be reached through links. A root that does not
    // exist (yet) cannot hold the working folder, which does.
    const std::string host = working_folder();
    const std::string real_root = roots_[drive] == "/" ? "/" : real_path(roots_[drive]);
    if (host.empty() || real_root.empty()) return "\\";
    const std::vector<std::string_view> inside = host_components(host);
    const std::vector<std::string_view> root = host_components(real_root);
    if (root.size() > inside.size() || !std::equal(root.begin(), root.end(), inside.begin()))
        return "\\";
    std::string cwd;
    std::string folder = roots_[drive];
    for (size_t i = root.size(); i < inside.size(); ++i) {
        std::string name(inside[i]);
        cwd += '\\';
        cwd += name;
        std::string key = joined(folder, name);
        folder = key;
        folders_.emplace(std::move(key), std::move(name));
    }
    return cwd.empty() ? "\\" : cwd;
}

void DosFileSystem::set_drive_root(char letter, std::string host_dir) {
    const int drive = ascii_upper(letter) - 'A';
    if (drive < 0 || drive >= kDrives || host_dir.empty()) return;
    roots_[drive] = normal_root(host_dir);
    // The current drive starts where the host process stands, when that is inside its root.
    cwd_[drive] = drive == drive_ ? cwd_from_host(drive) : "\\";
}

DosFileSystem::DosPath DosFileSystem::parse(std::string_view dos_path) const {
    DosPath path{drive_, {}};
    if (dos_path.size() >= 2 && dos_path[1] == ':') {
        const int drive = ascii_upper(dos_path[0]) - 'A';
        if (drive >= 0 && drive < kDrives) {
            path.drive = drive;
            dos_path.remove_prefix(2);
        }
    }
    if (dos_path.empty() || !is_separator(dos_path.front()))
        apply_components(cwd_[path.drive], path.components);
    apply_components(dos_path, path.components);
    return path;
}

std::string DosFileSystem::folder_path(const DosPath& path,
                                       std::vector<std::string>* matched) const {
    std::string host = roots_[path.drive];
    const size_t count = path.components.empty() ? 0 : path.components.size() - 1;
    for (size_t i = 0; i < count; ++i) {
        // A folder on the way: matched once a run (the door's folders stay put while it
        // runs), so each file in it costs the lookups of its own name only.
        const std::string& component = path.components[i];
        std::string key = joined(host, component);
        std::string name;
        if (const auto kept = folders_.find(key); kept != folders_.end()) {
            name = kept->second;
        } else {
            bool found = false;
            name = match_component(host, component, &found);
            if (found) folders_.emplace(std::move(key), name);
        }
        host = joined(host, name);
        if (matched) matched->push_back(std::move(name));
    }
    return host;
}

std::string DosFileSystem::host_path(const DosPath& path, std::vector<std::string>* matched,
                                     struct stat* info, bool* found) const {
    std::string host = folder_path(path, matched);
    if (path.components.empty()) {
        if (found) *found = false;
        return host;
    }
    std::string name = match_component(host, path.components.back(), found, info);
    host = joined(host, name);
    if (matched) matched->push_back(std::move(name));
    return host;
}

std::string DosFileSystem::to_host_path(std::string_view dos_path) const {
    return host_path(parse(dos_path));
}

std::string DosFileSystem::host_cwd() const {
    DosPath path{drive_, {}};
    apply_components(cwd_[drive_], path.components);
    return host_path(path);
}

DosFile* DosFileSystem::open(const char* path, const char* mode) {
    if (!path || !*path || !mode || mode[0] != 'r') return nullptr;
    // Only reading is offered: "r", "rt", "rb" (and "rbt"-like spellings of the same).
    if (std::strspn(mode + 1, "bt") != std::strlen(mode + 1)) return nullptr;
    const bool binary = std::strchr(mode, 'b') != nullptr;

    looked_for_as_given_ = path;
    std::unique_ptr<DosFile> file = open_matched(parse(path), !binary);
    if (!file) {
        failed_ = looked_for_;
        return nullptr;
    }
    failed_.clear();
    open_.push_back(std::move(file));
    open_paths_.push_back(looked_for_);
    return open_.back().get();
}

// The file's last component is matched by opening it: each spelling in turn is opened
// without following a link, so that a name there is told from no name by the open itself
// (ENOENT), and the open that finds the file is the one that opens it. A link, or any other
// error, is matched and opened as the lookup alone would (lstat, then the open).
std::unique_ptr<DosFile> DosFileSystem::open_matched(const DosPath& path, bool text) {
    if (path.components.empty()) {
        looked_for_ = host_path(path);
        return DosFile::open(looked_for_, text);
    }
    const std::string folder = folder_path(path);
    const std::string& name = path.components.back();
    for (const std::string& spelling : spellings(name)) {
        looked_for_ = joined(folder, spelling);
        int error = 0;
        auto file = DosFile::open(looked_for_, text, false, &error);
        if (error == 0) return file;  // that spelling is there: the file, or not a regular one
        if (error != ENOENT) {
            looked_for_ = joined(folder, match_component(folder, name));
            return DosFile::open(looked_for_, text);
        }
    }
    struct stat info;
    looked_for_ = joined(folder, match_listed(folder, name, nullptr, info));
    return DosFile::open(looked_for_, text);
}

int DosFileSystem::close(DosFile* file) {
    auto it = std::find_if(open_.begin(), open_.end(),
                           [file](const std::unique_ptr<DosFile>& f) { return f.get() == file; });
    if (!file || it == open_.end()) return -1;  // never opened, or closed already
    const int result = file->close();
    open_paths_.erase(open_paths_.begin() + (it - open_.begin()));
    open_.erase(it);
    return result;
}

char* DosFileSystem::gets(char* buffer, int size, DosFile* file) {
    if (!buffer || !file || size < 1) return nullptr;
    char* line = file->gets(buffer, size);
    if (!line || file->at_end()) read_failed(file);
    return line;
}

size_t DosFileSystem::read(void* buffer, size_t size, size_t count, DosFile* file) {
    if (!buffer || !file || size == 0 || count == 0) return 0;
    count = std::min(count, std::numeric_limits<size_t>::max() / size);
    const size_t read = file->read(static_cast<unsigned char*>(buffer), size * count) / size;
    if (read < count) read_failed(file);
    return read;
}

int DosFileSystem::seek(DosFile* file, long offset, int whence) {
    return file ? file->seek(offset, whence) : -1;
}

bool DosFileSystem::exists(const char* path) const {
    if (!path || !*path) return false;
    // An existence test, not a test of readability; a directory is not a file. What the
    // lookup found there is the answer unless it is a link, whose target is asked for.
    struct stat info;
    bool named = false;
    looked_for_ = host_path(parse(path), nullptr, &info, &named);
    looked_for_as_given_ = path;
    const bool found = named && !S_ISLNK(info.st_mode)
                           ? !S_ISDIR(info.st_mode)
                           : ::stat(looked_for_.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
    if (found)
        failed_.clear();
    else
        failed_ = looked_for_;
    return found;
}

void DosFileSystem::read_failed(const DosFile* file) const {
    for (size_t i = 0; i < open_.size(); ++i)
        if (open_[i].get() == file) failed_ = open_paths_[i];
}

std::vector<std::string> DosFileSystem::find(const char* pattern) const {
    std::vector<std::string> names;
    if (!pattern || !*pattern) return names;
    DosPath path = parse(pattern);
    if (path.components.empty()) return names;
    const std::string wildcard = path.components.back();
    path.components.pop_back();
    const std::string dir = host_path(path);
    for_each_entry(dir, [&](std::string_view name, unsigned char type) {
        if (matches_wildcard(name, wildcard) && !is_directory_entry(dir, name, type))
            names.emplace_back(name);
    });
    std::sort(names.begin(), names.end());
    return names;
}

int DosFileSystem::drive() const {
    return drive_;
}

void DosFileSystem::set_drive(int drive) {
    if (drive >= 0 && drive < kDrives) drive_ = drive;
}

bool DosFileSystem::getcwd(int drive, char* buffer, size_t size) const {
    const int d = drive == 0 ? drive_ : drive - 1;
    if (d < 0 || d >= kDrives || !buffer) return false;
    std::string text = std::string(1, char('A' + d)) + ":" + cwd_[d];
    std::transform(text.begin(), text.end(), text.begin(), ascii_upper);
    if (text.size() + 1 > size) return false;
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return true;
}

int DosFileSystem::chdir(const char* path) {
    if (!path || !*path) return -1;
    const DosPath dos = parse(path);
    std::vector<std::string> matched;
    struct stat info;
    if (::stat(host_path(dos, &matched).c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return -1;
    std::string cwd;
    for (const std::string& name : matched)
        cwd += "\\" + name;
    cwd_[dos.drive] = cwd.empty() ? "\\" : cwd;
    return 0;
}

}  // namespace pc
