// DOS file, drive and directory services (INT 21h) on the machine's DOS file system.
#include <cstring>
#include <string>

#include "pc/dos_filesystem.h"
#include "pc/machine_state.h"

namespace pc {

namespace {

// The machine's file system, once the call's boundary has passed. Inline with the boundary's
// fast path and DosFile::getc, so a byte read costs a few instructions beyond the boundary.
DosFileSystem& files() {
    return call_state().files;
}

}  // namespace

DosFile* dos_fopen(const char* path, const char* mode) {
    return files().open(path, mode);
}

int dos_fclose(DosFile* file) {
    return files().close(file);
}

int detail::fgetc_slow(DosFile* file) {
    return files().getc(file);
}

char* dos_fgets(char* buffer, int size, DosFile* file) {
    return files().gets(buffer, size, file);
}

size_t dos_fread(void* buffer, size_t size, size_t count, DosFile* file) {
    return files().read(buffer, size, count, file);
}

int dos_fseek(DosFile* file, long offset, int whence) {
    return files().seek(file, offset, whence);
}

int detail::feof_slow(DosFile* file) {
    return files().eof(file);
}

bool dos_file_exists(const char* path) {
    return files().exists(path);
}

int dos_find_files(const char* pattern, char (*names)[kDosFoundName], int max) {
    int found = 0;
    for (const std::string& name : files().find(pattern)) {
        if (name.size() >= size_t(kDosFoundName)) continue;
        if (found < max) std::memcpy(names[found], name.c_str(), name.size() + 1);
        ++found;
    }
    return found;
}

int dos_get_drive() {
    return files().drive();
}

void dos_set_drive(int drive) {
    files().set_drive(drive);
}

bool dos_getcwd(int drive, char* buffer, size_t size) {
    return files().getcwd(drive, buffer, size);
}

int dos_chdir(const char* path) {
    return files().chdir(path);
}

}  // namespace pc
