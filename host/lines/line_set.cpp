// The four COM ports' lines: made from the --comN texts, attached, pumped and finished together.
#include "host/lines/line_set.h"

#include "host/lines/line_factory.h"
#include "pc/machine.h"

namespace host {

bool LineSet::open(const std::array<std::string, 4>& texts, std::string& error,
                   std::FILE* messages) {
    for (size_t i = 0; i < texts.size(); ++i) {
        std::string reason;
        // An empty text skips the parser, as it means an unattached port. A bad text at index 2 is
        // reported as "--com3=...".
        if (!texts[i].empty() && !parse_line_description(texts[i], reason)) {
            error = "--com" + std::to_string(i + 1) + "=" + texts[i] + ": " + reason;
            return false;
        }
    }
    for (size_t i = 0; i < texts.size(); ++i) {
        const int com = static_cast<int>(i + 1);
        lines_[i] = texts[i].empty() ? make_unattached_line(com, messages)
                                     : make_line(com, texts[i], error, messages);
        // If COM3 fails, the lines made for COM1 and COM2 stay in their slots until finish() or
        // the destructor ends them.
        if (!lines_[i]) return false;
    }
    return true;
}

void LineSet::attach(pc::Machine& machine) {
    for (size_t i = 0; i < lines_.size(); ++i) {
        // The machine gets a bare pointer and the set keeps ownership; a slot is null until open()
        // fills it.
        if (lines_[i]) machine.attach_line(static_cast<int>(i + 1), lines_[i].get());
    }
}

void LineSet::replace(int com, std::unique_ptr<Line> line, pc::Machine& machine) {
    // com must be 1 to 4, as nothing here checks it.
    std::unique_ptr<Line>& slot = lines_[static_cast<size_t>(com - 1)];
    // The new line is attached before the old one is finished and destroyed, so the machine isn't
    // left pointing at a dead line.
    machine.attach_line(com, line.get());
    if (slot) slot->finish();
    slot = std::move(line);
}

void LineSet::pump() {
    for (auto& line : lines_)
        if (line) line->pump();
}

void LineSet::write_out() {
    for (auto& line : lines_)
        if (line) line->write_out();
}

void LineSet::add_poll_fds(std::vector<pollfd>& fds) {
    for (auto& line : lines_)
        if (line) line->add_poll_fds(fds);
}

// Runs again from the destructor, so a line's finish() must bear a second call.
void LineSet::finish() {
    for (auto& line : lines_)
        if (line) line->finish();
}

bool LineSet::served_without_call() const {
    for (const auto& line : lines_)
        if (line && line->served_without_call()) return true;
    return false;
}

}  // namespace host
