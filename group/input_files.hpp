// The input of quorbel-group: its files in turn ("-" or none: standard
// input), every one opened before anything is read, read in blocks.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/files.hpp"
#include "platform/process.hpp"
#include "platform/text_stream.hpp"

namespace group {

class InputFiles {
public:
    // False, with the first file that cannot be read noted, when one fails.
    bool open(const std::vector<std::string>& names, platform::Failure& failure);

    // For each file in turn: on_bytes(block) for every block of its bytes
    // (false from it stops everything), then on_end(). False, with the
    // failure noted, when a read fails; what came before it counts.
    template <class OnBytes, class OnEnd>
    bool read_all(OnBytes on_bytes, OnEnd on_end, platform::Failure& failure);

private:
    struct Source {
        std::string name;
        platform::FileHandle file;  // empty: standard input
    };
    std::vector<Source> sources_;
    platform::TextReader reader_;
};

template <class OnBytes, class OnEnd>
bool InputFiles::read_all(OnBytes on_bytes, OnEnd on_end, platform::Failure& failure) {
    for (Source& source : sources_) {
        reader_.attach(source.file ? source.file.fd() : 0, platform::LineEnds::lf);
        for (std::string_view block = reader_.available(); !block.empty(); block = reader_.available()) {
            reader_.consume(block.size());
            if (!on_bytes(block)) return true;
        }
        if (reader_.failed()) {
            failure.note("reading", reader_.error(), source.name);
            return false;
        }
        if (!on_end()) return true;
    }
    return true;
}

}  // namespace group
