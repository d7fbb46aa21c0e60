/*
 * Builds the HTML page as text in three steps that must run in order. write_page_head writes the
 * markup and the facts, and leaves the groups' script element open. PageData then appends one line
 * of JSON a group to a caller's string: begin_group, add_member for each member, end_group.
 * write_page_tail closes that element and adds the sizes and the script. Text bound for markup is
 * escaped as it is appended, while JSON is escaped in one pass once it is complete.
 */
#include "html_page.hpp"

#include <charconv>

#include "group/match_rules.hpp"
#include "group/review_assets.hpp"
#include "platform/byte_scan.hpp"

namespace group {
namespace {

// JSON that stands inside a <script> element: no "</script" nor "<!--"
// can close or hide the element when no <, > or & is left bare. In JSON
// they only occur inside strings, where \u escapes mean the same.
void make_script_safe(std::string& json, std::size_t from) {
    // With none of the three found this equals json.size(), and the string is left as it is
    // without a copy.
    const std::size_t bare = from + platform::first_of(std::string_view(json).substr(from), '<', '>', '&');
    if (bare == json.size()) return;
    std::string safe(json, 0, bare);
    for (std::size_t i = bare; i < json.size(); ++i) {
        switch (json[i]) {
            case '<': safe += "\\u003c"; break;
            case '>': safe += "\\u003e"; break;
            case '&': safe += "\\u0026"; break;
            default: safe += json[i];
        }
    }
    json.swap(safe);
}

void append_number(std::string& out, std::uint64_t number) {
    // The largest 64-bit number, 18446744073709551615, has 20 digits, so to_chars cannot run out
    // of room and its error needs no check.
    char digits[20];
    out.append(digits, std::to_chars(digits, digits + sizeof digits, number).ptr);
}

}  // namespace

// Text must pass through here once only: a second pass would turn "&lt;" into "&amp;lt;".
void append_html_text(std::string& out, std::string_view text) {
    for (const char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out += c;
        }
    }
}

PageData::PageData(const PageFacts& facts, Encoding encoding, char delimiter)
    : with_files_(facts.files.size() > 1), with_rules_(facts.rules), csv_(facts.csv), json_(encoding), fields_(delimiter) {}

void PageData::begin_group(std::string& out, std::string_view key) {
    // Kept for end_group, which escapes from here on: out must not be cleared or shortened in
    // between.
    group_start_ = out.size();
    out += '[';
    json_.append(out, key);
}

void PageData::add_member(std::string& out, std::uint64_t line, std::string_view text, std::size_t file,
                          std::uint32_t rules) {
    // The key stands before every member, so the comma is right for the first one too.
    out += ",[";
    append_number(out, line);
    out += ',';
    if (csv_) {
        out += '[';
        // Lives outside the callback, so that the commas run on whether feed or finish hands over
        // the values.
        bool first_field = true;
        const auto take = [&](const Record& record) {
            for (const std::string_view value : record.values) {
                if (!first_field) out += ',';
                first_field = false;
                json_.append(out, value);
            }
            return true;
        };
        // A kept record is without its line end: the reader ends it here.
        fields_.feed(text, take);
        fields_.finish(take);
        out += ']';
    } else {
        json_.append(out, text);
    }
    if (with_files_) {
        out += ',';
        append_number(out, file);
    }
    if (with_rules_) {
        out += ",[";
        append_rule_numbers(out, rules, ',');
        out += ']';
    }
    out += ']';
}

void PageData::end_group(std::string& out) {
    out += "]\n";
    make_script_safe(out, group_start_);
}

void write_page_head(platform::TextWriter& out, const PageFacts& facts) {
    std::string page;
    page += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
            "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>Groups to review: ";
    std::string files;
    for (std::size_t i = 0; i < facts.files.size(); ++i) {
        if (i > 0) files += ", ";
        files += facts.files[i];
    }
    append_html_text(page, files);
    page += "</title>\n<style>\n";
    page += REVIEW_PAGE_CSS;
    page += "</style>\n</head>\n<body>\n<header>\n<h1>Groups to review</h1>\n<dl class=\"facts\">\n<dt>Files</dt><dd>";
    append_html_text(page, files);
    page += "</dd>\n<dt>Command</dt><dd><code>";
    append_html_text(page, facts.command);
    page += "</code></dd>\n";
    for (const auto& [name, value] : facts.summary) {
        page += "<dt>";
        append_html_text(page, name);
        page += "</dt><dd>";
        append_html_text(page, value);
        page += "</dd>\n";
    }
    page += "</dl>\n</header>\n";
    page += REVIEW_PAGE_BODY;
    page += "<script type=\"application/json\" id=\"facts\">{\"files\":[";
    // Taken after the opening tag, which must stay markup.
    const std::size_t facts_start = page.size();
    JsonText json;
    for (std::size_t i = 0; i < facts.files.size(); ++i) {
        if (i > 0) page += ',';
        json.append(page, facts.files[i]);
    }
    page += "],\"first_lines\":[";
    for (std::size_t i = 0; i < facts.first_lines.size(); ++i) {
        if (i > 0) page += ',';
        append_number(page, facts.first_lines[i]);
    }
    page += "],\"columns\":[";
    for (std::size_t i = 0; i < facts.columns.size(); ++i) {
        if (i > 0) page += ',';
        json.append(page, facts.columns[i]);
    }
    page += "],\"csv\":";
    page += facts.csv ? "true" : "false";
    page += ",\"rules\":";
    page += facts.rules ? "true" : "false";
    page += "}";
    // Has to come before the closing tag is appended, or that would be escaped as well and the
    // element never end.
    make_script_safe(page, facts_start);
    // Left open on purpose: the groups' lines follow, and write_page_tail closes it.
    page += "</script>\n<script type=\"text/plain\" id=\"groups\">\n";
    out.write_verbatim(page);
}

void write_page_tail(platform::TextWriter& out, std::span<const std::pair<std::uint64_t, std::uint64_t>> sizes) {
    std::string page = "</script>\n<script type=\"application/json\" id=\"sizes\">[";
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        if (i > 0) page += ',';
        // Sizes {2,5} and {3,1} give [[2,5],[3,1]]; being numbers only, they need no escaping.
        page += '[';
        append_number(page, sizes[i].first);
        page += ',';
        append_number(page, sizes[i].second);
        page += ']';
    }
    page += "]</script>\n<script>\n";
    // An inline script runs as soon as it is parsed, so it stands after the elements that hold its
    // data.
    page += REVIEW_PAGE_SCRIPT;
    page += "</script>\n</body>\n</html>\n";
    out.write_verbatim(page);
}

}  // namespace group
