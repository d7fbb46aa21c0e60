// coltrim's stream against the trimming rules written out the plain way, one
// byte at a time into a chunk buffer: both must give the same bytes.
#include <cstdint>
#include <string>
#include <string_view>
#include <unistd.h>

#include "coltrim/coltrim.hpp"
#include "fuzz_support.hpp"
#include "platform/text_stream.hpp"

namespace {

std::string trimmed_the_plain_way(std::string_view input, std::int16_t skip) {
    std::string out;
    std::string chunk;
    const auto write_chunk = [&] {
        for (std::size_t i = 0; i < chunk.size(); ++i) {
            if (skip <= 0 || i >= static_cast<std::size_t>(skip)) out += chunk[i];
        }
    };
    // Reading as a text stream drops each CR before an LF; the rules drop every CR anyway.
    for (const char raw : input) {
        char c = raw;
        if (c == 26) break;
        if (c == '\r') continue;
        if (c == '\0') c = ' ';
        if (c == '\n' || chunk.size() == coltrim::CHUNK_LIMIT) {
            write_chunk();
            chunk.clear();
            if (c == '\n') {
                out += "\r\n";
                continue;
            }
        }
        chunk += c;
    }
    if (!chunk.empty()) {
        write_chunk();
        out += "\r\n";
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    static platform::TextReader reader;
    static platform::TextWriter writer;
    // Long lines matter more than long counts: most counts are small.
    const auto wide = static_cast<std::int16_t>((data[0] | data[1] << 8) % 20'000 - 10'000);
    const std::int16_t count = (data[0] & 0x80) != 0 ? wide : static_cast<std::int16_t>(data[1] % 24 - 4);
    const std::string_view input(reinterpret_cast<const char*>(data + 2), size - 2);
    static fuzz_support::MemoryFile in;
    static fuzz_support::MemoryFile out;
    in.reset(input);
    out.reset();
    reader.attach(in.fd());
    writer.attach(out.fd(), false);
    coltrim::trim_stream(reader, writer, count);
    FUZZ_CHECK(writer.flush());
    writer.detach();
    FUZZ_CHECK(out.contents() == trimmed_the_plain_way(input, count));
    return 0;
}
