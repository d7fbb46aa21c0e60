// The input of quorbel-group: the lines of its files in turn, as one list.
//
// A line ends in LF or CR LF (the CR of a CR LF is not part of the line); a
// last line without a line end still counts; every other byte, CR and
// Ctrl-Z included, is the line's. Lines may be of any length.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/files.hpp"
#include "platform/process.hpp"
#include "platform/text_stream.hpp"

namespace group {

class LineInput {
public:
    // Opens every file ("-" or none: standard input) before anything is read;
    // false, with the first that cannot be read noted, when one fails.
    bool open(const std::vector<std::string>& names, platform::Failure& failure);

    // Calls on_line(line) for every line of every file, in order; false,
    // with the failure noted, when a read fails (the lines before it count).
    template <class OnLine>
    bool read_all(OnLine on_line, platform::Failure& failure);

private:
    struct Source {
        std::string name;
        platform::FileHandle file;  // empty: standard input
    };
    std::vector<Source> sources_;
    platform::TextReader reader_;
    std::string carried_;  // the start of a line that goes on in the next block
};

template <class OnLine>
bool LineInput::read_all(OnLine on_line, platform::Failure& failure) {
    const auto emit = [&on_line](std::string_view line) {
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        return on_line(line);
    };
    for (Source& source : sources_) {
        reader_.attach(source.file ? source.file.fd() : 0, platform::LineEnds::lf);
        for (std::string_view block = reader_.available(); !block.empty(); block = reader_.available()) {
            reader_.consume(block.size());
            for (std::size_t lf = block.find('\n'); lf != std::string_view::npos; lf = block.find('\n')) {
                bool go_on;
                if (carried_.empty()) {
                    go_on = emit(block.substr(0, lf));
                } else {
                    carried_.append(block.substr(0, lf));
                    go_on = emit(carried_);
                    carried_.clear();
                }
                if (!go_on) return true;
                block.remove_prefix(lf + 1);
            }
            carried_.append(block);
        }
        if (reader_.failed()) {
            failure.note("reading", reader_.error(), source.name);
            return false;
        }
        if (!carried_.empty()) {
            const bool go_on = emit(carried_);
            carried_.clear();
            if (!go_on) return true;
        }
    }
    return true;
}

}  // namespace group
