#include "pc/dos_filesystem.h"

namespace pc {

struct DosFile {};

DosFileSystem::DosFileSystem() {
    roots_.fill("/");
    cwd_.fill("\\");
}
DosFileSystem::~DosFileSystem() = default;
void DosFileSystem::set_drive_root(char letter, std::string host_dir) {
    if (letter >= 'a' && letter <= 'z') letter = char(letter - 'a' + 'A');
    if (letter >= 'A' && letter <= 'Z') roots_[letter - 'A'] = std::move(host_dir);
}
std::string DosFileSystem::to_host_path(std::string_view dos_path) const {
    return std::string(dos_path);
}
std::string DosFileSystem::host_cwd() const {
    return ".";
}
DosFile* DosFileSystem::open(const char*, const char*) {
    return nullptr;
}
int DosFileSystem::close(DosFile*) {
    return -1;
}
int DosFileSystem::getc(DosFile*) {
    return -1;
}
char* DosFileSystem::gets(char*, int, DosFile*) {
    return nullptr;
}
size_t DosFileSystem::read(void*, size_t, size_t, DosFile*) {
    return 0;
}
int DosFileSystem::seek(DosFile*, long, int) {
    return -1;
}
int DosFileSystem::eof(DosFile*) const {
    return 1;
}
bool DosFileSystem::exists(const char*) const {
    return false;
}
int DosFileSystem::drive() const {
    return drive_;
}
void DosFileSystem::set_drive(int drive) {
    if (drive >= 0 && drive < 26) drive_ = drive;
}
bool DosFileSystem::getcwd(int, char*, size_t) const {
    return false;
}
int DosFileSystem::chdir(const char*) {
    return -1;
}

}  // namespace pc
