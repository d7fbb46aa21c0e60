#include "input_files.hpp"

namespace group {

bool InputFiles::open(const std::vector<std::string>& names, platform::Failure& failure) {
    if (names.empty()) {
        sources_.push_back({"standard input", {}});
        return true;
    }
    for (const std::string& name : names) {
        if (name == "-") {
            sources_.push_back({"standard input", {}});
            continue;
        }
        platform::OpenResult opened = platform::open_for_reading(name.c_str());
        if (!opened.file) {
            failure.note(nullptr, opened.failed() ? opened.error : opened.reason, name);
            return false;
        }
        sources_.push_back({name, std::move(opened.file)});
    }
    return true;
}

}  // namespace group
