#include "host/failures.h"

#include <cstdio>

#include "pc/pc.h"

namespace host {

namespace {

std::string& name() {
    static std::string text = "door";
    return text;
}

std::function<void(std::string_view)>& hook() {
    static std::function<void(std::string_view)> function;
    return function;
}

}  // namespace

void set_host_error_hook(std::function<void(std::string_view)> function) {
    hook() = std::move(function);
}

void set_program_name(std::string program) {
    name() = std::move(program);
}

const std::string& program_name() {
    return name();
}

int report_host_error(std::string_view message) {
    std::fprintf(stderr, "%s: %.*s\n", name().c_str(), int(message.size()), message.data());
    std::fflush(stderr);
    if (hook()) hook()(message);
    return 2;
}

void end_with_host_error(std::string_view message) {
    pc::dos_exit(report_host_error(message));
}

}  // namespace host
