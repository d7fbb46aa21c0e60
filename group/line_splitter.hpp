// Lines out of blocks of bytes: a line ends in LF or CR LF (the CR of a CR
// LF is not part of the line), a last line without a line end still
// counts, and every other byte, CR and Ctrl-Z included, is the line's: a
// last line's final CR too, as it is no line end without its LF.
#pragma once

#include <string>
#include <string_view>

#include "group/records.hpp"

namespace group {

class LineSplitter {
public:
    // Calls on_record(record) for every line the bytes complete; false from
    // it stops, and feed returns false.
    template <class OnRecord>
    bool feed(std::string_view bytes, OnRecord on_record);
    // The file's last line, if it had no line end; the next file starts anew.
    template <class OnRecord>
    bool finish(OnRecord on_record);

private:
    template <class OnRecord>
    bool emit(std::string_view line, OnRecord& on_record, bool ended_by_lf = true) {
        if (ended_by_lf && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        const bool first = first_;
        first_ = false;
        return on_record(Record{.raw = line, .first_of_file = first});
    }

    std::string carried_;  // the start of a line that goes on in the next block
    bool first_ = true;
};

template <class OnRecord>
bool LineSplitter::feed(std::string_view bytes, OnRecord on_record) {
    for (std::size_t lf = bytes.find('\n'); lf != std::string_view::npos; lf = bytes.find('\n')) {
        bool go_on;
        if (carried_.empty()) {
            go_on = emit(bytes.substr(0, lf), on_record);
        } else {
            carried_.append(bytes.substr(0, lf));
            go_on = emit(carried_, on_record);
            carried_.clear();
        }
        if (!go_on) return false;
        bytes.remove_prefix(lf + 1);
    }
    carried_.append(bytes);
    return true;
}

template <class OnRecord>
bool LineSplitter::finish(OnRecord on_record) {
    bool go_on = true;
    if (!carried_.empty()) go_on = emit(carried_, on_record, false);
    carried_.clear();
    first_ = true;
    return go_on;
}

}  // namespace group
